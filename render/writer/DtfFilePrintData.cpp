/*
 * Turns halftoned bands into the raster body of a print file, as line records and packed dot data.
 * StartPage settles the page height and resets the line cursor m_nextLine; CreatePrintData hands
 * each band to SpoolPrintData, directly or through SpoolJoined, and EndPage fills the rest of the
 * page. The cursor ties these steps together: lines between it and the next band go out as bare
 * line records, so bands are expected from top to bottom. The base class handles the job and page
 * phases around this body.
 */
#include "render/writer/DtfFilePrintData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "render/loader/Utf8ToUtf16.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/stage/StoreValues.h"

namespace {

enum : PARAM_ID {
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdMlhtResX = 829,
  kIdMlhtResY = 830,
  kIdComment = 1302,
  kIdHtResX = 1566,
  kIdHtResY = 1567,
  kIdBitsPerColor = 1568,
  kIdStackedNum = 1610,
  kIdMlhtNum = 1645,
  kIdOutWidth = 2341,
  kIdOutHeight = 2342,
  kIdCommentUnits = 2343,
  kIdCommentLength = 2344,
  kIdCodeTable = 2348,
};

// A record starts with two little-endian words, one of these kinds and then a length. Two-bit
// lines are split over kHighBitRecord and kLowBitRecord, and either one is dropped when it holds
// no dots.
constexpr uint32_t kLineRecord = 0x101;
constexpr uint32_t kOneBitRecord = 0x201;
constexpr uint32_t kHighBitRecord = 0x401;
constexpr uint32_t kLowBitRecord = 0x402;

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Byte v with its bit order reversed: the first pixel (bit 7) becomes bit 0.
constexpr std::array<uint8_t, 256> MakeReversed() {
  // Example: 0x50 has bits 6 and 4 set, so its entry has bits 1 and 3 set, which is 0x0A.
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) r |= 1 << (7 - b);
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversed();

// The four two-bit pixels of byte v (first pixel in bits 7-6) as a nibble of
// their high bits and one of their low bits, pixel p at bit p.
struct SplitPixels {
  std::array<uint8_t, 256> high{}, low{};
};
// Example: 0xB1 holds the pixels 2, 3, 0, 1. Pixels 0 and 1 have their high bit set, so high is
// 0x3; pixels 1 and 3 have their low bit set, so low is 0xA.
constexpr SplitPixels MakeSplit() {
  SplitPixels s{};
  for (int v = 0; v < 256; ++v)
    for (int p = 0; p < 4; ++p) {
      const int pixel = (v >> (6 - 2 * p)) & 3;
      if (pixel & 2) s.high[v] = static_cast<uint8_t>(s.high[v] | (1 << p));
      if (pixel & 1) s.low[v] = static_cast<uint8_t>(s.low[v] | (1 << p));
    }
  return s;
}
constexpr SplitPixels kSplit = MakeSplit();

// Starts a record of `words` data words; returns where the data goes.
uint8_t* BeginRecord(std::vector<uint8_t>& record, uint32_t kind, uint32_t words) {
  // assign drops the previous record and zeroes the new one, so bytes the caller does not fill in
  // the last word stay 0. The returned pointer is good only until the vector is next resized.
  record.assign(8 + size_t{words} * 4, 0);
  PutLE32(record.data(), kind);
  PutLE32(record.data() + 4, words);
  return record.data() + 8;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit-data records.

void CDtfFilePrintData::GetHalftoneBitDataFsd(const uint8_t* line, unsigned int bytes, std::vector<uint8_t>& record) {
  // Clearing first means that every early return leaves an empty record, which is how a blank line
  // is reported.
  record.clear();
  if (line == nullptr || bytes == 0 || AllZero(line, bytes)) return;
  // Rounds up to whole words: 5 source bytes take 2 words, a record of 16 bytes whose last 3 are
  // zero padding.
  const uint32_t words = (bytes + 3) / 4;
  uint8_t* out = BeginRecord(record, kOneBitRecord, words);
  for (unsigned int i = 0; i < bytes; ++i) out[i] = kReversed[line[i]];
}

void CDtfFilePrintData::GetHalftoneBitDataVsd(const uint8_t* line, unsigned int bytes, std::vector<uint8_t>& high,
                                              std::vector<uint8_t>& low) {
  high.clear();
  low.clear();
  if (line == nullptr || bytes == 0) return;
  // Eight source bytes (32 pixels) fill one word of each record; two source
  // bytes one record byte.
  const uint32_t words = (bytes + 7) / 8;
  uint8_t* h = BeginRecord(high, kHighBitRecord, words);
  uint8_t* l = BeginRecord(low, kLowBitRecord, words);
  // Two source bytes make one byte of each record, written once.
  unsigned any_high = 0, any_low = 0;
  unsigned int i = 0;
  for (; i + 1 < bytes; i += 2) {
    const uint8_t a = line[i], b = line[i + 1];
    // The first byte's pixels take the low nibble and the second's the high nibble, keeping
    // earlier pixels in lower bits. With a = 0xB1 and b = 0xC0, hb is 0x3 | 0x1 << 4 = 0x13 and lb
    // is 0xA | 0x1 << 4 = 0x1A.
    const auto hb = static_cast<uint8_t>(kSplit.high[a] | kSplit.high[b] << 4);
    const auto lb = static_cast<uint8_t>(kSplit.low[a] | kSplit.low[b] << 4);
    h[i / 2] = hb;
    l[i / 2] = lb;
    any_high |= hb;
    any_low |= lb;
  }
  // An odd last byte fills only the low nibble of its record byte. With 5 bytes the loop stops at
  // i = 4, and pixels 16 to 19 land in record byte 2.
  if (i < bytes) {
    h[i / 2] = kSplit.high[line[i]];
    l[i / 2] = kSplit.low[line[i]];
    any_high |= h[i / 2];
    any_low |= l[i / 2];
  }
  // Headers are already written at this point, so a plane without dots is emptied as a whole; the
  // two planes are judged separately.
  if (any_high == 0) high.clear();
  if (any_low == 0) low.clear();
}

void CDtfFilePrintData::GetHalftoneBitData(const uint8_t* line, unsigned int bytes, int bits,
                                           std::vector<uint8_t>& high, std::vector<uint8_t>& low) {
  // Any depth other than 1 is split as two-bit data. The one-bit case has to clear low, because
  // callers reuse the buffer and would otherwise send the second record of an earlier line.
  if (bits == 1) {
    GetHalftoneBitDataFsd(line, bytes, high);
    low.clear();
  } else {
    GetHalftoneBitDataVsd(line, bytes, high, low);
  }
}

// ---------------------------------------------------------------------------
// Job and page.

int CDtfFilePrintData::SetCommentLength() {
  int n = 0;
  void* p = nullptr;
  if (m_prt == nullptr || m_prt->GetValueNum(kIdCommentLength, &n, 0) != ZRHR_OK || n < 1 ||
      m_prt->GetValue(kIdCommentLength, &p, 0) != ZRHR_OK || p == nullptr)
    return ZRHR_OK;
  const std::string comment = zr::stage::ReadPathParam(m_prt, kIdComment);
  if (comment.empty()) return ZRHR_OK;
  std::vector<uint16_t> units;
  try {
    ConvUtf8ToUtf16(comment, units);
  } catch (const std::bad_alloc&) {
    return ZRHR_OK;
  }
  if (units.empty()) return ZRHR_OK;
  const int bytes = static_cast<int>(units.size() * sizeof(uint16_t));
  if (m_prt->SetValue(kIdCommentUnits, units.data(), bytes, 0) != ZRHR_OK) return ZRHR_OK;
  // Counts UTF-16 code units, not characters: a character outside the basic plane adds 2. It is
  // copied straight into the storage that GetValue returned.
  const auto count = static_cast<int32_t>(units.size());
  std::memcpy(p, &count, sizeof count);
  return ZRHR_OK;
}

int CDtfFilePrintData::StartJob() {
  // Runs ahead of the base class so that the comment parameters are in place when the job start is
  // handled.
  SetCommentLength();
  return CPrintDataBase::StartJob();
}

int CDtfFilePrintData::StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes,
                                 void* reserved, int page_value) {
  if (holder == nullptr) return ZRHR_ERR_PARAM;
  m_holder = holder;
  const ZRHR_IMAGE_INFO* im = FirstImage();
  if (im == nullptr) return ZRHR_ERR_PARAM;
  // Every page's body starts at its top line.
  m_nextLine = 0;
  // Forgets the height of the page before; a page that is neither stacked nor multi-level keeps
  // -1, and SpoolPrintData_End then works out the height itself.
  m_announcedHeight = -1;
  int32_t stacked = 0, levels = 0;
  ReadInt(kIdStackedNum, &stacked);
  ReadInt(kIdMlhtNum, &levels);
  int r;
  // Stacked pages take precedence: when both values are set, the size comes from the converter and
  // not from the halftone resolution.
  if (stacked >= 1) {
    int32_t bits = 0, rx = 0, ry = 0, mx = 0, my = 0;
    if (!ReadInt(kIdBitsPerColor, &bits) || !ReadInt(kIdPrtResX, &rx) || !ReadInt(kIdPrtResY, &ry) ||
        !ReadInt(kIdMlhtResX, &mx) || !ReadInt(kIdMlhtResY, &my) || rx == 0 || ry == 0)
      return Fail(ZRHR_ERR_INTERNAL, "DTF page size parameter missing\n");
    // Scales the source size to the print resolution, multiplying in 64 bits before dividing. A
    // width of 6000 at 300 printed at 1200 gives 1200 x 6000 / 300 = 24000.
    const auto width = static_cast<int>(int64_t{rx} * im->image_size_x / im->image_res_x);
    const auto height = static_cast<int>(int64_t{ry} * im->image_size_y / im->image_res_y);
    int w = 0, h = 0;
    // The point is the whole-number ratio of multi-level to print resolution, 2 for 2400 over
    // 1200. This division is why zero print resolutions are refused above.
    r = CMlhtConverter::GetHtImageSize(ZRHR_POINT{mx / rx, my / ry}, width, height, w, h);
    if (r != ZRHR_OK) return r;
    if ((r = WriteInt(kIdOutWidth, w)) != ZRHR_OK || (r = WriteInt(kIdOutHeight, h)) != ZRHR_OK) return r;
    m_announcedHeight = h;
  } else if (levels >= 1) {
    int32_t rx = 0, ry = 0, hx = 0, hy = 0;
    if (!ReadInt(kIdPrtResX, &rx) || !ReadInt(kIdPrtResY, &ry) || !ReadInt(kIdHtResX, &hx) ||
        !ReadInt(kIdHtResY, &hy))
      return Fail(ZRHR_ERR_INTERNAL, "DTF page size parameter missing\n");
    // Here the announced size is in halftone pixels, so hx and hy do the scaling; the print
    // resolution only has to be present.
    const auto w = static_cast<int32_t>(int64_t{hx} * im->image_size_x / im->image_res_x);
    const auto h = static_cast<int32_t>(int64_t{hy} * im->image_size_y / im->image_res_y);
    if ((r = WriteInt(kIdOutWidth, w)) != ZRHR_OK || (r = WriteInt(kIdOutHeight, h)) != ZRHR_OK) return r;
    m_announcedHeight = h;
  }
  if (IsEnableCommandOut() && (r = EnterApi()) != ZRHR_OK) return r;
  r = CPrintDataBase::StartPage(holder, ink_num, codes, ht_codes, reserved, page_value);
  if (r != ZRHR_OK) return r;
  // The page counts as started only when the flush reports 1; a null spooler also gives
  // kOutputRefused.
  return m_spooler && m_spooler->Flush() == 1 ? ZRHR_OK : kOutputRefused;
}

int CDtfFilePrintData::EndPage(int terminate, int page_value) {
  if (IsEnableCommandOut()) {
    // The page's remaining lines go out also for a cancelled page; a fill
    // that fails loses lines, so the page fails with it.
    int r = SpoolPrintData_End();
    // Returning here skips the base class's page end, whose output has to follow the last raster
    // line.
    if (r != ZRHR_OK) return r;
    if ((r = EnterApi()) != ZRHR_OK) return r;
  }
  return CPrintDataBase::EndPage(terminate, page_value);
}

int CDtfFilePrintData::EndJob() {
  if (IsEnableCommandOut()) {
    const int r = EnterApi();
    if (r != ZRHR_OK) return r;
  }
  return CPrintDataBase::EndJob();
}

// ---------------------------------------------------------------------------
// Bands.

int CDtfFilePrintData::ConvertInkCode(const int* ink_codes, int ink_num, int code) {
  if (ink_codes == nullptr || ink_num < 1) return -1;
  // A code that is not in the list gives at == ink_num and so -1; a repeated code gives its first
  // position. With the list {5, 9, 7}, code 9 is at 1 and yields table[1].
  const int at = static_cast<int>(std::find(ink_codes, ink_codes + ink_num, code) - ink_codes);
  if (at >= ink_num) return -1;
  const std::vector<int32_t> table = ReadInts(kIdCodeTable);
  return at < static_cast<int>(table.size()) ? table[static_cast<size_t>(at)] : -1;
}

int CDtfFilePrintData::SendLineRecord(int32_t code) {
  uint8_t record[12];
  PutLE32(record, kLineRecord);
  // The length word is a fixed 4 for a payload of one 32-bit code, whereas BeginRecord stores a
  // count of words there, so the two headers are built separately.
  PutLE32(record + 4, 4);
  PutLE32(record + 8, static_cast<uint32_t>(code));
  return SendChunk(record, sizeof record);
}

int CDtfFilePrintData::SpoolPrintData(const HT_DO_OUTPUT_ST* rec, int start, int lines, int ink_num,
                                      const int* ink_codes) {
  if (rec == nullptr || ink_codes == nullptr || ink_num < 1) return ZRHR_ERR_PARAM;
  if (!RecordUsable(*rec)) return ZRHR_ERR_PARAM;
  // codes has room for kInkMax entries, so inks past that number are not written.
  const int n_inks = std::min(ink_num, kInkMax);
  // The file codes of the band's inks, looked up once per band.
  int32_t codes[kInkMax];
  const std::vector<int32_t> table = ReadInts(kIdCodeTable);
  for (int i = 0; i < n_inks; ++i) {
    const int at = static_cast<int>(std::find(ink_codes, ink_codes + n_inks, ink_codes[i]) - ink_codes);
    codes[i] = at < static_cast<int>(table.size()) ? table[static_cast<size_t>(at)] : -1;
  }
  // A missing code is reported only when a record for that ink is about to go out, so an empty
  // band with no gap above it still succeeds.
  auto code_of = [&](int i) -> int {
    if (codes[i] == -1) return Fail(ZRHR_ERR_INTERNAL, "DTF ink code of ink %d not found\n", ink_codes[i]);
    return ZRHR_OK;
  };
  int r;
  // Example: with the cursor at 10, start at 13 and 4 inks, 12 bare line records go out. The
  // cursor advances after a whole line, so on failure it still names the line that was not
  // finished.
  for (; m_nextLine < start; ++m_nextLine)
    for (int i = 0; i < n_inks; ++i) {
      if ((r = code_of(i)) != ZRHR_OK) return r;
      if ((r = SendLineRecord(codes[i])) != ZRHR_OK) return r;
    }
  // This also moves the cursor back when a band starts above it; such lines are written again.
  m_nextLine = start;
  // A record holds no more lines than it says: lines past them are not read.
  const int count = std::min(lines, rec->outputLineNum);
  if (count < 1) {
    m_nextLine = start + std::max(count, 0);
    return ZRHR_OK;
  }
  int32_t bits = 2;
  ReadInt(kIdBitsPerColor, &bits);
  const int line_bytes = PlaneLineBytes(*rec);
  for (int l = 0; l < count; ++l) {
    for (int i = 0; i < n_inks; ++i) {
      if ((r = code_of(i)) != ZRHR_OK) return r;
      // The line record precedes the test for dots, so blank lines and inks without a plane in
      // this band still get theirs and the line structure stays complete.
      if ((r = SendLineRecord(codes[i])) != ZRHR_OK) return r;
      const int plane = PlaneOf(*rec, ink_codes[i]);
      if (plane < 0 || line_bytes <= 0) continue;
      // m_high and m_low are overwritten for each ink and line, so both must be sent before the
      // next round.
      GetHalftoneBitData(PlaneLine(*rec, plane, l), static_cast<unsigned int>(line_bytes), bits, m_high, m_low);
      if ((r = SendChunk(m_high.data(), m_high.size())) != ZRHR_OK) return r;
      if ((r = SendChunk(m_low.data(), m_low.size())) != ZRHR_OK) return r;
    }
  }
  m_nextLine = start + count;
  return ZRHR_OK;
}

int CDtfFilePrintData::SpoolPrintData_End() {
  const std::vector<int32_t> table = ReadInts(kIdCodeTable);
  int32_t ry = 0;
  if (table.empty() || !ReadInt(kIdPrtResY, &ry)) return Fail(ZRHR_ERR_INTERNAL, "DTF page end parameter missing\n");
  const ZRHR_IMAGE_INFO* im = FirstImage();
  if (im == nullptr) return ZRHR_ERR_PARAM;
  // The height this page's start announced, else the page at the print
  // resolution.
  const int64_t height =
      m_announcedHeight >= 0 ? m_announcedHeight : int64_t{ry} * im->image_size_y / im->image_res_y;
  // Fills with the inks of the whole code table, since a page may have had no band to supply a
  // list. With the cursor at 7000, a height of 7016 and 4 codes, 64 records go out.
  for (; m_nextLine < height; ++m_nextLine)
    for (const int32_t code : table) {
      const int r = SendLineRecord(code);
      if (r != ZRHR_OK) return r;
    }
  m_nextLine = static_cast<int32_t>(height);
  return ZRHR_OK;
}

int CDtfFilePrintData::SpoolJoined(CHTOutputSet& set, int ink_num, int* ink_codes) {
  int32_t bits = 0, rx = 0, ry = 0, w = 0, h = 0, mx = 0, my = 0;
  if (!ReadInt(kIdBitsPerColor, &bits) || !ReadInt(kIdPrtResX, &rx) || !ReadInt(kIdPrtResY, &ry) ||
      !ReadInt(kIdOutWidth, &w) || !ReadInt(kIdOutHeight, &h) || !ReadInt(kIdMlhtResX, &mx) ||
      !ReadInt(kIdMlhtResY, &my) || rx == 0 || ry == 0)
    return Fail(ZRHR_ERR_INTERNAL, "DTF multi-level parameter missing\n");
  // The converter joins two-bit data only; the buffer below is sized for it.
  if (bits != 2) return Fail(ZRHR_ERR_PARAM, "DTF multi-level data of %d bits per pixel\n", bits);
  const ZRHR_IMAGE_INFO* im = FirstImage();
  // Binds to a copy that lives until the function returns, but the pixel pointer in it still
  // refers to the set's data.
  const HT_DO_OUTPUT_ST& first = set.layers[0].group_output.empty() ? HT_DO_OUTPUT_ST{} : set.layers[0].group_output[0];
  if (im == nullptr || first.inkNum < 1 || !RecordUsable(first) || w < 0) return ZRHR_ERR_PARAM;
  // The last layer is not handed to the converter: three layers give 2 levels, taken from layers 0
  // and 1. A layer without output leaves a null pointer in its place.
  const int levels = static_cast<int>(set.layers.size()) - 1;
  std::vector<unsigned char*> planes(static_cast<size_t>(levels), nullptr);
  for (int i = 0; i < levels; ++i)
    if (!set.layers[static_cast<size_t>(i)].group_output.empty())
      planes[static_cast<size_t>(i)] = set.layers[static_cast<size_t>(i)].group_output[0].outputData;
  // Room for one ink at four pixels per byte, rounded up. For w = 1001, 64 lines and a ratio of 2
  // this is 64 x 2 x 251 = 32128 bytes, and 128512 for four inks.
  const int64_t per_ink = int64_t{set.line_num} * (my / ry) * ((int64_t{w} + 3) / 4);
  const int64_t total = per_ink * first.inkNum;
  if (per_ink < 0) return ZRHR_ERR_PARAM;
  try {
    m_joined.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return Fail(ZRHR_ERR_MEMORY, "DTF multi-level buffer memory error\n");
  } catch (const std::length_error&) {
    return Fail(ZRHR_ERR_MEMORY, "DTF multi-level buffer memory error\n");
  }
  const ZRHR_RECT rect{0, set.v_pos, static_cast<int32_t>(int64_t{rx} * im->image_size_x / im->image_res_x),
                      set.v_pos + set.line_num};
  ZRHR_RECT joined{};
  int line_bytes = 0, ink_bytes = 0;
  const int r = m_mlht.Mlht2Ht(levels, planes.data(), rect, ZRHR_POINT{mx / rx, my / ry}, first.inkNum,
                               const_cast<int32_t*>(first.inkCode), bits, PlaneLineBytes(first), first.inkOffset,
                               m_joined.data(), total, joined, line_bytes, ink_bytes);
  if (r != ZRHR_OK) return r;
  // Keeps the ink list of the first record but describes the joined buffer: its layout and lines
  // come from what the converter reported, not from the source layer.
  HT_DO_OUTPUT_ST rec = first;
  rec.outputData = m_joined.data();
  rec.outputLineSize = first.inkNum * line_bytes;
  rec.inkOffset = ink_bytes;
  rec.vPos = joined.top;
  rec.outputLineNum = joined.bottom - joined.top;
  const int e = EnterApi();
  if (e != ZRHR_OK) return e;
  return SpoolPrintData(&rec, joined.top, rec.outputLineNum, ink_num, ink_codes);
}

int CDtfFilePrintData::CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) {
  int r = CPrintDataBase::CreatePrintData(set, ink_num, ink_codes, flush);
  if (r != ZRHR_OK) return r;
  if (!IsEnableCommandOut()) return ZRHR_OK;
  if (ink_codes == nullptr) return Fail(ZRHR_ERR_INTERNAL, "DTF ink code list is NULL\n");
  // A set without lines writes nothing: the lines above the next band, or
  // the page end's fill, cover its place.
  if (!set.HasLines() || set.layers.empty() || set.layers[0].group_output.empty()) return ZRHR_OK;
  // Two layers do not count as stacked; only the first is then written, by the code below.
  if (set.layers.size() >= 3) return SpoolJoined(set, ink_num, ink_codes);
  const int* inks = ink_codes;
  // The count and the list go in by address, so the band is written with whatever EnterBand leaves
  // in them.
  if ((r = EnterBand(&ink_num, &inks)) != ZRHR_OK) return r;
  const HT_DO_OUTPUT_ST rec = set.layers[0].group_output[0];
  return SpoolPrintData(&rec, set.v_pos, set.line_num, ink_num, inks);
}
