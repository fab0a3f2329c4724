/*
 * Turns page parameters and band images into calls on a page encoder and phases of a command
 * resource. StartPage stores the geometry and scaling parameters first, then sends the set-up
 * phases that InitializePage picks. CreatePrintData reduces each band to one image of a known
 * pixel format, merging or repacking samples where needed, and hands it to m_page; EndPage empties
 * the encoder before the page-end phases go out. The flags m_paramUpdated, m_firstPage and
 * m_repeatMode decide which set-up phases a page gets. The encoder writes through m_spooler, so it
 * is made after the spooler and dropped before it.
 */
#include "render/writer/Rastel3PrintData.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"

namespace {

enum : PARAM_ID {
  kIdThreads = 289,
  kIdScaleStep = 512,
  kIdMarginTop = 515,
  kIdResX = 526,
  kIdResY = 527,
  kIdMarginBottom = 528,
  kIdMarginLeft = 529,
  kIdMarginRight = 530,
  kIdBidirectional = 774,
  kIdPageKind = 777,
  kIdPaperWidth = 784,
  kIdPaperLength = 785,
  kIdPrintableWidth = 817,
  kIdPrintableLength = 818,
  kIdSixChannel = 836,
  kIdTargetW = 1065,
  kIdTargetH = 1066,
  kIdUnidirectional = 2324,
  kIdScaleTemplate = 2349,
  kIdScaleTemplate2 = 2350,
  kIdScaleCommand = 2351,
  kIdScaleCommand2 = 2352,
};

// Command-resource phases of a page.
enum : int { kCrPageSetup = 3, kCrPage = 4, kCrBanner = 8, kCrRepeat = 12, kCrDelete = 10 };

constexpr int kMarginDefault = 71;
constexpr int kNoObject = ZRHR_ERR_INTERNAL;
// Samples of a combined pixel, one byte each: four from the CMYK image, then code 227 at offset 4
// and code 228 at offset 5.
constexpr int kSixSamples = 6;

bool IsColour(int32_t type) {
  return type == ZRHR_DATA_RGB || type == ZRHR_DATA_RGB16 || type == ZRHR_DATA_CMYK || type == ZRHR_DATA_CMYK16;
}

// The -1 for an image without a code table equals none of the codes tested in this writer, so such
// an image fails those tests without a null check at each place.
int32_t Code0(const ZRHR_IMAGE_INFO& im) { return im.p_data_ch_code != nullptr ? im.p_data_ch_code[0] : -1; }

// Samples of one line that lie inside a line of `stride` bytes when `take`
// bytes are read at every `step`: at most `width` pixels.
int32_t PixelsInside(int32_t width, int64_t step, int64_t take, int64_t stride) {
  // The last pixel needs only `take` bytes, not a whole step: with stride 10, step 4 and take 3
  // the result is (10 - 3) / 4 + 1 = 2, as a third pixel at byte 8 would need byte 10. The tests
  // here keep out a zero divisor and a negative difference.
  if (width < 1 || step < 1 || stride < take) return 0;
  return static_cast<int32_t>(std::min<int64_t>(width, (stride - take) / step + 1));
}

}  // namespace

// The call is qualified because a destructor runs its own class's version in any case; it also
// covers an instance that DeleteInstance was not called for.
CRastel3Writer::~CRastel3Writer() { CRastel3Writer::ReleaseObjects(); }

int CRastel3Writer::ReleaseObjects() {
  // The encoder sends its held rows through the spooler: it goes first.
  m_page.reset();
  return CPrintDataBase::ReleaseObjects();
}

// Yields 0 without a spooler, so it can be asked before CreateInstance has run.
int CRastel3Writer::IsEnableCommandCreate() {
  return m_spooler && m_spooler->SpoolType() != 2 && m_spooler->SpoolType() != 3 ? 1 : 0;
}

// The base runs first because the encoder is built on m_spooler; an encoder that already exists is
// kept.
int CRastel3Writer::CreateInstance(int spool_type, void* callback, void* context) {
  const int r = CPrintDataBase::CreateInstance(spool_type, callback, context);
  if (m_spooler && !m_page) {
    m_page.reset(new (std::nothrow) htm2::CR3Page(m_spooler.get()));
    // A failed allocation is only logged and the base's result still returned; the missing encoder
    // shows later as kNoObject from CreatePrintData and EndPage.
    if (!m_page && m_log != nullptr) m_log->DumpErrSTR("new fail(CR3Page)\n");
  }
  return r;
}

int CRastel3Writer::StartJob() {
  int r = InitializeInkAmount(0, 1);
  if (r != ZRHR_OK) return r;
  // The ink estimate starts its job at its first page.
  if ((r = StartJobCommands()) != ZRHR_OK) return r;
  // With m_paramUpdated at 1 the first page takes the full set-up branch of InitializePage, and
  // m_firstPage at 1 keeps the banner phase out of it.
  m_paramUpdated = m_firstPage = m_pageDelivered = 1;
  return ZRHR_OK;
}

int CRastel3Writer::StartRepeatMode() { return StartRepeatCommands(); }
int CRastel3Writer::DoRepeat() { return SendRepeatPhase(kCrRepeat); }
int CRastel3Writer::EndRepeatMode() { return EndRepeatCommands(); }

int CRastel3Writer::SetValue(PARAM_ID id, void* value, int num) {
  return m_prt != nullptr ? m_prt->SetValue(id, value, num, 0) : ZRHR_ERR_INTERNAL;
}
int CRastel3Writer::GetValue(PARAM_ID id, void** value) {
  return m_prt != nullptr ? m_prt->GetValue(id, value, 0) : ZRHR_ERR_INTERNAL;
}
int CRastel3Writer::GetValueNum(PARAM_ID id, int* num) {
  return m_prt != nullptr ? m_prt->GetValueNum(id, num, 0) : ZRHR_ERR_INTERNAL;
}
// A non-zero flag makes the next page send its page-start phase again; StartPage clears it once
// that page has started.
int CRastel3Writer::UpdateParam(int flag) {
  m_paramUpdated = flag != 0 ? 1 : 0;
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Page start.

// Writes one int value into a parameter that has one; false when it has none.
static bool WriteInt(IPrtInfoSet* prt, PARAM_ID id, int32_t value) {
  int n = 0;
  if (prt == nullptr || prt->GetValueNum(id, &n, 0) != ZRHR_OK || n < 1) return false;
  return prt->SetValue(id, &value, 1, 0) == ZRHR_OK;
}

// A printable size is the paper size less both margins: paper 5000 with margins 71 and 100 gives
// 4829. The paper sizes and the right and bottom margins must be present, while the result of
// reading the left and top ones is ignored.
int CRastel3Writer::WritePageGeometry() {
  if (m_holder != nullptr && m_holder->GetImageNum() > 0) {
    const ZRHR_IMAGE_INFO& im = m_holder->GetImageInfo()[0];
    // The results of these two writes are ignored, so a parameter set without resolution entries
    // does not stop the page.
    WriteInt(m_prt, kIdResX, im.image_res_x);
    WriteInt(m_prt, kIdResY, im.image_res_y);
  }
  int32_t paper = 0, near = kMarginDefault, far = 0;
  if (!ReadInt(kIdPaperWidth, &paper) || !ReadInt(kIdMarginRight, &far)) return ZRHR_ERR_INTERNAL;
  ReadInt(kIdMarginLeft, &near);
  if (!WriteInt(m_prt, kIdPrintableWidth, paper - near - far)) return ZRHR_ERR_INTERNAL;
  // Set again so that the left margin does not carry over into the length.
  near = kMarginDefault;
  if (!ReadInt(kIdPaperLength, &paper) || !ReadInt(kIdMarginBottom, &far)) return ZRHR_ERR_INTERNAL;
  ReadInt(kIdMarginTop, &near);
  if (!WriteInt(m_prt, kIdPrintableLength, paper - near - far)) return ZRHR_ERR_INTERNAL;
  int32_t bidirectional = 1;
  const bool have = ReadInt(kIdBidirectional, &bidirectional);
  // Only a value that was read as 0 gives 1; a missing parameter counts as bidirectional.
  WriteInt(m_prt, kIdUnidirectional, have && bidirectional == 0 ? 1 : 0);
  return ZRHR_OK;
}

// The scaling command: copies of the two templates, the first patched with
// the scale step and the target size. A template too short for the patched
// fields gives no command (nothing is written outside it).
void CRastel3Writer::WriteScalingCommand() {
  if (m_prt == nullptr) return;
  // Returns a copy, so the stored template stays unpatched for the next page. A missing, empty or
  // null value gives an empty vector, which makes `wanted` false.
  auto bytes = [&](PARAM_ID id) {
    int n = 0;
    void* p = nullptr;
    if (m_prt->GetValueNum(id, &n, 0) != ZRHR_OK || n < 1 || m_prt->GetValue(id, &p, 0) != ZRHR_OK || p == nullptr)
      return std::vector<uint8_t>();
    return std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
  };
  int32_t w = 0, h = 0, step = 0;
  std::vector<uint8_t> first = bytes(kIdScaleTemplate), second = bytes(kIdScaleTemplate2);
  const bool wanted = ReadInt(kIdTargetW, &w) && w != 0 && ReadInt(kIdTargetH, &h) && h != 0 && !first.empty() &&
                      !second.empty() && ReadInt(kIdScaleStep, &step) && step != 0;
  if (wanted && first.size() >= 14) {
    const size_t n = first.size();
    auto put = [&](size_t at, uint32_t v, int count) {
      // The highest byte goes first: the value 0x1234 with a count of 2 is written as 0x12, 0x34.
      for (int k = 0; k < count; ++k) first[at + k] = static_cast<uint8_t>(v >> (8 * (count - 1 - k)));
    };
    // The fields are placed from the template's end. In one of 20 bytes the step takes bytes 6 to
    // 7, the width 10 to 13 and the height 16 to 19, and the bytes between them keep the
    // template's values. Below 14 bytes, n - 14 would wrap around, hence the size test above.
    put(n - 14, static_cast<uint32_t>(step) & 0xFFFFu, 2);
    put(n - 10, static_cast<uint32_t>(w), 4);
    put(n - 4, static_cast<uint32_t>(h), 4);
    m_prt->SetValue(kIdScaleCommand, first.data(), static_cast<int>(first.size()), 0);
    m_prt->SetValue(kIdScaleCommand2, second.data(), static_cast<int>(second.size()), 0);
    return;
  }
  // The result of Fail is dropped: a short template is reported but does not fail the page.
  if (wanted) Fail(ZRHR_OK, "Scaling command template too short (%d)\n", static_cast<int>(first.size()));
  // An earlier page may have stored commands here, so this path writes both parameters too, with
  // no data and a count of 0.
  m_prt->SetValue(kIdScaleCommand, nullptr, 0, 0);
  m_prt->SetValue(kIdScaleCommand2, nullptr, 0, 0);
}

int CRastel3Writer::StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void*,
                              int page_kind) {
  if (holder == nullptr || codes == nullptr || ht_codes == nullptr) return ZRHR_ERR_PARAM;
  // Stored before WritePageGeometry, which takes the resolution from the holder's first image.
  m_holder = holder;
  int32_t kind = 0;
  if (!ReadInt(kIdPageKind, &kind)) return ZRHR_ERR_PARAM;
  // The cast lets one test refuse negative kinds as well: -1 becomes 4294967295. In repeat mode
  // the kind is not tested, as InitializePage then replaces it by 0.
  if (m_repeatMode == 0 && static_cast<uint32_t>(kind) > 2) return ZRHR_ERR_UNSUPPORTED;
  int r = StartPageCounts(holder, ink_num, codes, ht_codes, page_kind);
  if (r != ZRHR_OK) return r;
  if ((r = WritePageGeometry()) != ZRHR_OK) return Fail(r, "Page geometry parameter missing\n");
  WriteScalingCommand();
  if (IsEnableCommandOut()) {
    if (!m_spooler) return kNoObject;
    if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
    if ((r = InitializePage()) != ZRHR_OK) return r;
    if (m_spooler->Flush() != 1) return kOutputRefused;
  }
  // Reached only when the set-up has gone out, so a page that failed above leaves both flags as
  // they were and the next try sends the same phases.
  m_paramUpdated = m_firstPage = 0;
  m_lastPageRepeat = 0;
  m_pageDelivered = 1;
  return ZRHR_OK;
}

// Picks the phases by kind, 0 to 2. Updated parameters send page start and page, preceded by the
// banner phase when the kind is 1 and this is not the first page. Without an update, a later page
// of kind 0 or 2 sends the page phase alone and one of kind 1 sends nothing.
int CRastel3Writer::InitializePage() {
  int32_t threads = 0, kind = 0;
  if (!ReadInt(kIdThreads, &threads)) return ZRHR_ERR_UNSUPPORTED;
  // Counts below 1 become 1, which leaves the encoding to the calling thread.
  if (m_page && m_page->PrintObject() != nullptr) m_page->PrintObject()->SetThreadNum(std::max(threads, 1));
  if (!ReadInt(kIdPageKind, &kind)) return ZRHR_ERR_UNSUPPORTED;
  if (m_repeatMode != 0) kind = 0;
  if (static_cast<uint32_t>(kind) > 2) return ZRHR_ERR_UNSUPPORTED;
  if (!m_cmd) return ZRHR_OK;
  int r;
  if (kind == 1 && m_paramUpdated != 0 && m_firstPage == 0) {
    r = SendPhase(kPhasePage, kCrBanner);
    if (r != ZRHR_OK) return Fail(r, "Unkown Banner print mode [%d]\n", 1);
  }
  if (m_paramUpdated != 0) {
    if ((r = SendPhase(kPhasePageStart, kCrPageSetup)) != ZRHR_OK) return r;
    return SendPhase(kPhasePage, kCrPage);
  }
  if ((kind == 0 || kind == 2) && m_firstPage == 0) return SendPhase(kPhasePage, kCrPage);
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Bands.

int CRastel3Writer::CombineImages(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                  const ZRHR_BANDBMP_INFO_2* bmps, int image_num, const ZRHR_IMAGE_INFO* images,
                                  int32_t* width, int32_t* rows) {
  // The first area's rectangle sizes the buffer for all images. Pixel x of row y starts at y *
  // line + 6 * x: in a band 100 pixels wide, pixel 2 of row 1 starts at byte 612 and its code 228
  // sample is byte 617.
  const ZRHR_RECT& first = areas[0].band_rect;
  const int32_t w0 = std::max(first.right - first.left, 0), h0 = std::max(first.bottom - first.top, 0);
  const int64_t line = int64_t{w0} * kSixSamples;
  // Zeroed for each band, so samples that no image supplies are 0 and nothing of the previous band
  // shows through.
  m_combined.assign(static_cast<size_t>(line * h0), 0);
  for (int i = 0; i < bmp_num && i < image_num; ++i) {
    const ZRHR_BANDBMP_INFO_2& b = bmps[i];
    const ZRHR_IMAGE_INFO& im = images[i];
    int at = -1, take = 0;  // first sample of the combined pixel, bytes taken
    if (im.data_type == ZRHR_DATA_CMYK ||
        (im.data_type == ZRHR_DATA_INK && (im.data_ch_num == 4 || im.data_ch_num == 6))) {
      at = 0;
      take = 4;
    } else if ((im.data_type == ZRHR_DATA_INK || im.data_type == 16) && im.data_ch_num == 1 &&
               (Code0(im) == 228 || Code0(im) == 227)) {
      at = Code0(im) == 228 ? 5 : 4;
      take = 1;
    }
    // An image of another kind is passed over without an error.
    if (at < 0) continue;
    if (b.area_info_index < 0 || b.area_info_index >= area_num || b.pp_bits == nullptr || b.pp_bits[0] == nullptr)
      return ZRHR_ERR_PARAM;
    const ZRHR_RECT& rect = areas[b.area_info_index].band_rect;
    // Each bitmap writes inside the buffer and reads inside its own lines.
    const int32_t h = std::min(rect.bottom - rect.top, h0);
    // Three limits apply: the image's own area, the buffer's width and what a source line holds.
    const int32_t w = PixelsInside(std::min(rect.right - rect.left, w0), im.bytes_for_next_pixel, take,
                                   b.bytes_for_next_line);
    // An empty band (no pixel to take) has no combined buffer to point into.
    if (w < 1) continue;
    // A rectangle with its bottom above its top gives a negative h, and no row is copied.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = b.pp_bits[0] + int64_t{y} * b.bytes_for_next_line;
      uint8_t* dst = m_combined.data() + y * line + at;
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(dst + int64_t{x} * kSixSamples, src + int64_t{x} * im.bytes_for_next_pixel,
                    static_cast<size_t>(take));
    }
  }
  *width = std::min(images[0].image_size_x, w0);
  *rows = h0;
  return ZRHR_OK;
}

int CRastel3Writer::CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                    int image_num, ZRHR_IMAGE_INFO* images) {
  if (!IsEnableCommandOut()) return ZRHR_OK;
  if (area_num < 1 || areas == nullptr || bmp_num < 1 || bmps == nullptr || image_num < 1 || images == nullptr)
    return ZRHR_ERR_PARAM;
  int32_t six = 0;
  // A single image that is not a colour image takes the plain path even with the parameter set, as
  // there is nothing to combine it with.
  const bool combine = ReadInt(kIdSixChannel, &six) && six != 0 && !(image_num == 1 && !IsColour(images[0].data_type));
  const ZRHR_BANDBMP_INFO_2& b = bmps[0];
  const ZRHR_IMAGE_INFO& im = images[0];
  if (b.area_info_index < 0 || b.area_info_index >= area_num) return ZRHR_ERR_PARAM;
  const ZRHR_RECT& rect = areas[b.area_info_index].band_rect;
  htm2::Band band;
  // Both band buffers may grow in here, so a failed allocation becomes ZRHR_ERR_MEMORY instead of
  // leaving the writer as an exception.
  try {
    if (combine) {
      if (!m_page || m_page->PrintObject() == nullptr) return kNoObject;
      m_page->PrintObject()->SetAlternativeInk(true);
      int32_t width = 0, rows = 0;
      const int r = CombineImages(area_num, areas, bmp_num, bmps, image_num, images, &width, &rows);
      if (r != ZRHR_OK) return r;
      const int32_t line = (areas[0].band_rect.right - areas[0].band_rect.left) * kSixSamples;
      // An empty first rectangle ends here, since its width limits the combined width to 0.
      if (width < 1) return ZRHR_ERR_PARAM;
      band.image.Set(m_combined.data(), static_cast<int32_t>(m_combined.size()), width, rows, line, 100 + kSixSamples);
    } else {
      if (bmp_num > 1 || image_num > 1) return Fail(ZRHR_ERR_UNSUPPORTED, "Rastel3: several images in one band\n");
      // An image without a code table reads as -1 and is refused too.
      if (im.data_type == ZRHR_DATA_INK && im.data_ch_num == 1 && Code0(im) != 100 && Code0(im) != 101)
        return Fail(ZRHR_ERR_UNSUPPORTED, "Rastel3: one-channel image of code %d\n", Code0(im));
      int32_t format;
      // Ink images get 100 plus their channel count, the scheme that makes the combined image 106.
      // Types not listed here are refused.
      if (im.data_type == ZRHR_DATA_RGB) format = 1;
      else if (im.data_type == ZRHR_DATA_CMYK) format = 0;
      else if (im.data_type == ZRHR_DATA_INK && im.data_ch_num >= 1 && im.data_ch_num <= 99) format = 100 + im.data_ch_num;
      else return ZRHR_ERR_PARAM;
      if (b.pp_bits == nullptr || b.pp_bits[0] == nullptr) return ZRHR_ERR_PARAM;
      const int32_t bpp = htm2::RasterImage::BytesPerPixelOf(format);
      const int32_t rows = std::max(rect.bottom - rect.top, 0);
      const int64_t step = im.bytes_for_next_pixel;
      // The strips read the image's width, never more than the band's
      // rectangle or a line holds.
      const int32_t width =
          PixelsInside(std::min(im.image_size_x, rect.right - rect.left), step, std::min<int64_t>(step, bpp),
                       b.bytes_for_next_line);
      if (width < 1) return ZRHR_ERR_PARAM;
      if (step == bpp) {
        // Formed in 64 bits, because the product can pass the image's 32-bit size: 30000 rows of
        // 80000 bytes are 2400000000 bytes, which is cut to INT32_MAX.
        band.image.Set(b.pp_bits[0], static_cast<int32_t>(std::min<int64_t>(int64_t{rows} * b.bytes_for_next_line,
                                                                              INT32_MAX)),
                       width, rows, b.bytes_for_next_line, format);
      } else {
        // Pixels of another size (RGB in three bytes): moved to the
        // format's size, the samples it lacks 0.
        const int64_t line = int64_t{width} * bpp;
        m_repacked.assign(static_cast<size_t>(line * rows), 0);
        // The smaller size is copied, so neither pixel is overrun: with step 3 and bpp 4, pixel 5
        // moves from byte 15 to byte 20 and its fourth byte stays 0.
        const size_t n = static_cast<size_t>(std::min<int64_t>(step, bpp));
        for (int32_t y = 0; y < rows; ++y)
          for (int32_t x = 0; x < width; ++x)
            std::memcpy(m_repacked.data() + y * line + int64_t{x} * bpp,
                        b.pp_bits[0] + int64_t{y} * b.bytes_for_next_line + x * step, n);
        band.image.Set(m_repacked.data(), static_cast<int32_t>(m_repacked.size()), width, rows,
                       static_cast<int32_t>(line), format);
      }
    }
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  } catch (const htm2::Exception&) {
    return ZRHR_ERR_INTERNAL;
  }
  band.object = 0;
  band.resolution = im.image_res_x;
  band.left = rect.left;
  band.top = rect.top;
  // The size comes from the image, which may be narrower than the rectangle after the cuts above;
  // the position comes from the rectangle.
  band.width = band.image.Width();
  band.height = band.image.Height();
  band.dataSize = band.image.Size();
  band.l = 1;
  band.i = 0;
  // The encoder compares this row with the rows it holds: a band that does not continue them makes
  // it send those first.
  band.rowPosition = rect.top;
  if (!m_page) return kNoObject;
  return m_page->PutBand(band);
}

// ---------------------------------------------------------------------------
// Page end and instance end.

int CRastel3Writer::EndPage(int terminate, int page_kind) {
  // Held rows must go out ahead of the page-end phases. A failure is kept in `pending` instead of
  // returned at once, so the spooler is still flushed; the page-end phases are then left out.
  int pending = m_page ? m_page->PutEnd() : kNoObject;
  if (IsEnableDotCount()) {
    m_dotCounter.AdjustmentDotCount();
    if (IsEnableCalcInkAmount()) {
      const int r = CalcInkAmount();
      if (r != ZRHR_OK) return r;
    }
  }
  // A page in repeat mode ends as kind 0, the kind InitializePage started it with.
  const int kind = m_repeatMode != 0 ? 0 : page_kind;
  m_lastPageRepeat = m_repeatMode;
  if (!m_spooler) return kNoObject;
  // A terminate value of 0 cancels the page at the spooler; the steps below still follow.
  if (terminate == 0 && m_spooler->Cancel() != 1) return kOutputRefused;
  if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
  if (IsEnableCommandOut() && pending == ZRHR_OK && m_cmd) {
    const int r = SendPageEndPhases(terminate, kind);
    if (r != ZRHR_OK) return r;
  }
  if (m_spooler->Flush() != 1) return kOutputRefused;
  return pending;
}

// Every step runs even when an earlier one failed, and the first failure is the one returned: the
// held rows, then the delete phase, then the estimate. ReleaseObjects comes last because the steps
// before it use the objects it drops.
int CRastel3Writer::DeleteInstance() {
  // Rows still held are delivered even when the page was never ended.
  int r = m_page ? m_page->PutEnd() : ZRHR_OK;
  if (IsEnableCommandOut() && m_cmd) {
    const int sent = SendPhase(kPhaseJob, kCrDelete);
    if (r == ZRHR_OK) r = sent;
  }
  const int estimate = m_estimate ? m_estimate->Terminate() : ZRHR_OK;
  ReleaseObjects();
  return r != ZRHR_OK ? r : estimate;
}
