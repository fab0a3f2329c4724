/*
 * Writes a page body of m_height lines, each line holding one record of equal length per output
 * ink. PreStartPage settles the ink order m_outOrder and the holder's output groups; StartPage
 * then works out the record length and the body size and stores them as parameters. SpoolPrintData
 * sends the bands' lines, and m_nextLine holds the page line due next: StartPage resets it, bands
 * move it on and EndPage fills up from it. As the body size is fixed before the first band, gaps
 * and absent planes are sent as zeros and bands are cut at the page's end.
 */
#include "render/writer/UvFilePrintData.h"

#include <algorithm>
#include <climits>
#include <new>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"

namespace {

// kIdOutInkNum and kIdLineBytes are both written and read back here: the parameter set carries
// them from one step of a page to the next.
enum : PARAM_ID {
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdInkSetAll = 786,
  kIdInkSetColor = 787,
  kIdBitsPerColor = 1568,
  kIdDuty = 1591,
  kIdSpecialInks = 1632,
  kIdDutyFactor = 1635,
  kIdOutHeight = 2342,
  kIdOutOrder = 2345,
  kIdOutInkNum = 2346,
  kIdLineBytes = 2347,
  kIdColorPresent = 2358,
  kIdInk218Present = 2359,
  kIdVarnishPresent = 2360,
  kIdBodySizeLow = 2362,
  kIdBodySizeHigh = 2363,
  kIdBodySize = 2364,
};

// The file's header, which the command resource writes.
constexpr int64_t kHeaderBytes = 72;

bool Contains(const std::vector<int32_t>& list, int32_t code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Inks of the page.

bool CUvFilePrintData::IsVarnishOnly() {
  // True when varnish has a non-zero effective duty and no other ink has one. An empty ink set
  // gives false.
  const std::vector<int32_t> all = ReadInts(kIdInkSetAll);
  if (all.empty()) return false;
  const std::vector<int32_t> duty = ReadInts(kIdDuty);
  const std::vector<int32_t> factor = ReadInts(kIdDutyFactor);
  bool varnish = false;
  for (size_t i = 0; i < all.size(); ++i) {
    // An ink without a duty entry counts as 100, and a factor is a percentage of the duty: 50 with
    // factor 40 gives 20. The division drops fractions, so duty 1 with factor 50 gives 0 and the
    // ink counts as off.
    int64_t d = i < duty.size() ? duty[i] : 100;
    if (i < factor.size()) d = d * factor[i] / 100;
    if (all[i] == kVarnish) {
      if (d == 0) return false;
      varnish = true;
    } else if (d != 0) {
      return false;
    }
  }
  return varnish;
}

// Goes through each output group, its conversions and their inks, to find which kinds of ink the
// page prints and which inks of each conversion its groups output. The flags are stored as
// parameters and then used by SetOutInkOrder, which therefore comes last.
int CUvFilePrintData::SetExistDataFrag(CCorvelStructCTRL* holder) {
  if (holder == nullptr) return ZRHR_ERR_PARAM;
  m_colorPresent = m_ink218Present = m_varnishPresent = 0;
  // Sized for kConvMax conversions, the bound also put on `convs`, so an index that passes the
  // range test below has a list. The lists of the previous page are emptied here.
  m_convInks.assign(kConvMax, {});
  const bool varnish_only = IsVarnishOnly();
  const std::vector<int32_t> colors = ReadInts(kIdInkSetColor);
  const std::vector<int32_t> specials = ReadInts(kIdSpecialInks);
  const int groups = std::min(holder->GetOutGroupNum(), CCorvelStructCTRL::kGroupMax);
  const int convs = std::min(holder->GetConvNum(), kConvMax);
  const ZRHR_OUT_GROUP_INFO* info = holder->GetOutGroupInfo();
  for (int g = 0; g < groups; ++g) {
    const ZRHR_OUT_GROUP_INFO& group = info[g];
    if (group.out_ink_num < 1 || group.p_out_ink_code == nullptr || group.p_use_conv_index == nullptr) continue;
    const int n_inks = std::min(group.out_ink_num, CCorvelStructCTRL::kInkNumMax);
    const int32_t* inks = group.p_out_ink_code;
    for (int j = 0; j < std::min(group.use_conv_num, kConvMax); ++j) {
      const int c = group.p_use_conv_index[j];
      // A conversion with a bad index, no ink list or no valid image is passed over; the page goes
      // on without it.
      if (c < 0 || c >= convs) continue;
      const ZRHR_CONVERT_INFO& conv = holder->GetConvInfo()[c];
      if (conv.p_out_ink_code == nullptr || conv.image_index < 0 || conv.image_index >= holder->GetImageNum())
        continue;
      const ZRHR_IMAGE_INFO& image = holder->GetImageInfo()[conv.image_index];
      const int32_t t = image.data_type;
      const bool direct = t == ZRHR_DATA_RGB || t == ZRHR_DATA_RGB16 || t == ZRHR_DATA_CMYK || t == ZRHR_DATA_CMYK16;
      auto in_image = [&](int32_t code) {
        // An image without a code table carries no ink by this test.
        for (int k = 0; k < image.data_ch_num && image.p_data_ch_code != nullptr; ++k)
          if (image.p_data_ch_code[k] == code) return true;
        return false;
      };
      // Colour inks of a colour image are printed outright; its special inks
      // when the print mode lists them. Other images print the inks they carry.
      auto colour_rule = [&](int32_t code) { return direct || in_image(code); };
      auto special_rule = [&](int32_t code) { return direct ? Contains(specials, code) : in_image(code); };
      std::vector<int32_t>& collected = m_convInks[static_cast<size_t>(c)];
      for (int k = 0; k < std::min(conv.out_ink_num, CCorvelStructCTRL::kInkNumMax); ++k) {
        const int32_t x = conv.p_out_ink_code[k];
        // An ink the conversion produces counts only when the group outputs it as well.
        if (std::find(inks, inks + n_inks, x) == inks + n_inks) continue;
        // On a varnish-only page the colour and 218 flags stay 0, whatever the images carry.
        if (varnish_only) {
          if (x == kVarnish && special_rule(x)) m_varnishPresent = 1;
        } else if (!colors.empty() && Contains(colors, x)) {
          // The colour set is tested first, so a code listed there is judged as a colour even if
          // it is kInk218 or kVarnish.
          if (colour_rule(x)) m_colorPresent = 1;
        } else if (x == kInk218) {
          if (special_rule(x)) m_ink218Present = 1;
        } else if (x == kVarnish) {
          if (special_rule(x)) m_varnishPresent = 1;
        }
        // Collected whether or not the rules above set a flag. A conversion used by several groups
        // gets each ink once.
        if (!Contains(collected, x) && collected.size() < static_cast<size_t>(CCorvelStructCTRL::kInkNumMax))
          collected.push_back(x);
      }
    }
  }
  int r;
  if ((r = WriteInt(kIdColorPresent, m_colorPresent)) != ZRHR_OK ||
      (r = WriteInt(kIdInk218Present, m_ink218Present)) != ZRHR_OK ||
      (r = WriteInt(kIdVarnishPresent, m_varnishPresent)) != ZRHR_OK)
    return r;
  return SetOutInkOrder();
}

// Keeps those entries of the configured order whose kind is present, and stores their number for
// SetDataSize. The colour flag acts for all colours together: with colours 1 to 4, order 1, 2, 3,
// 4, kInk218 and only the colour flag set, the result is 1, 2, 3, 4 and the stored number 4.
int CUvFilePrintData::SetOutInkOrder() {
  const std::vector<int32_t> order = ReadInts(kIdOutOrder);
  const std::vector<int32_t> colors = ReadInts(kIdInkSetColor);
  if (order.empty() || colors.empty()) return Fail(ZRHR_ERR_INTERNAL, "UV output order or colour ink set missing\n");
  m_outOrder.clear();
  for (const int32_t x : order) {
    if (m_outOrder.size() >= static_cast<size_t>(kInkMax)) break;
    if (m_colorPresent != 0 && Contains(colors, x)) m_outOrder.push_back(x);
    if (x == kInk218) {
      if (m_ink218Present != 0) m_outOrder.push_back(kInk218);
      continue;
    }
    if (x == kVarnish && m_varnishPresent != 0) m_outOrder.push_back(kVarnish);
  }
  return WriteInt(kIdOutInkNum, static_cast<int32_t>(m_outOrder.size()));
}

#if ZR_RDQ3
// The Q3 family prints the union of the output groups' inks (in order of
// first appearance, without the codes 100 and 101) as one group; a page of
// one group keeps it. Its lines hold the print file's ink table (2345) as it
// stands: nothing is decided about the inks the page prints, and nothing is
// published.
int CUvFilePrintData::PreStartPage(CCorvelStructCTRL* holder) {
  if (holder == nullptr) return ZRHR_ERR_PARAM;
  m_outOrder = ReadInts(kIdOutOrder);
  // SpoolPrintData puts the same limit on the inks of a line.
  if (m_outOrder.size() > static_cast<size_t>(kInkMax)) m_outOrder.resize(static_cast<size_t>(kInkMax));
  const int groups = holder->GetOutGroupNum();
  const ZRHR_OUT_GROUP_INFO* info = holder->GetOutGroupInfo();
  const bool merge = groups > 1 && info != nullptr;
  std::vector<int32_t> inks;
  // With `merge` false the loop does not run, which also keeps a null `info` from being read.
  for (int g = 0; merge && g < std::min(groups, CCorvelStructCTRL::kGroupMax); ++g) {
    if (info[g].p_out_ink_code == nullptr)
      return Fail(ZRHR_ERR_ARGUMENT, "out_gourp_info[%d].p_out_ink_code = NULL\n", g);
    for (int k = 0; k < std::min(info[g].out_ink_num, CCorvelStructCTRL::kInkNumMax); ++k) {
      const int32_t code = info[g].p_out_ink_code[k];
      if (code == 100 || code == 101 || std::find(inks.begin(), inks.end(), code) != inks.end()) continue;
      // The page's group holds at most 20 inks: more are refused, not cut.
      if (static_cast<int>(inks.size()) == CCorvelStructCTRL::kInkNumMax)
        return Fail(ZRHR_ERR_PARAM, "UV output groups have more than %d inks\n", CCorvelStructCTRL::kInkNumMax);
      inks.push_back(code);
    }
  }
  // Tested before the empty list: a page of one group leaves `inks` empty too, but has to keep its
  // group.
  if (!merge) return ZRHR_OK;
  if (inks.empty()) {
    holder->DropOutGroups();
    return ZRHR_OK;
  }
  m_allInks = inks;
  // The conversions keep their own inks.
  const int r = holder->MergeOutGroups(m_allInks.data(), static_cast<int>(m_allInks.size()), {});
  if (r != ZRHR_OK) return Fail(r, "UV output group merge error\n");
  return ZRHR_OK;
}
#else
int CUvFilePrintData::PreStartPage(CCorvelStructCTRL* holder) {
  if (holder == nullptr) return ZRHR_ERR_PARAM;
  // Comes first because it fills m_convInks, which the merge takes along with the page's ink set.
  int r = SetExistDataFrag(holder);
  if (r != ZRHR_OK) return r;
  m_allInks = ReadInts(kIdInkSetAll);
  // A longer ink set is cut to what one output group holds.
  if (m_allInks.size() > static_cast<size_t>(CCorvelStructCTRL::kInkNumMax))
    m_allInks.resize(static_cast<size_t>(CCorvelStructCTRL::kInkNumMax));
  r = holder->MergeOutGroups(m_allInks.data(), static_cast<int>(m_allInks.size()), m_convInks);
  if (r != ZRHR_OK) return Fail(r, "UV output group merge error\n");
  return ZRHR_OK;
}
#endif

// ---------------------------------------------------------------------------
// Pages.

int CUvFilePrintData::SetDataSize(int height, int line_bytes) {
  // The ink number must have been stored before this. 7000 lines of 1252 bytes in 4 inks give
  // 35056000 bytes, and with the header 35056072.
  int32_t inks = 0;
  if (!ReadInt(kIdOutInkNum, &inks) || inks == 0) return Fail(ZRHR_ERR_PARAM, "There is no ink to output\n");
  const int64_t size = int64_t{height} * line_bytes * inks + kHeaderBytes;
#if ZR_RDQ7
  // The size is split into two 32-bit halves: 5000000000 is stored as 705032704 in the low one and
  // 1 in the high one.
  int r = WriteInt(kIdBodySizeLow, static_cast<int32_t>(static_cast<uint32_t>(size)));
  if (r == ZRHR_OK) r = WriteInt(kIdBodySizeHigh, static_cast<int32_t>(static_cast<uint64_t>(size) >> 32));
  return r;
#else
  int64_t value = size;
  return m_prt != nullptr ? m_prt->SetValue(kIdBodySize, &value, 2, 0) : ZRHR_ERR_INTERNAL;
#endif
}

int CUvFilePrintData::StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes,
                                void* reserved, int page_value) {
  if (holder == nullptr) return ZRHR_ERR_PARAM;
  m_holder = holder;
  // Every page's body starts at its top line.
  m_nextLine = 0;
  // Read even when no commands go out, because CreatePrintData cuts every band to m_height.
  if (!ReadInt(kIdOutHeight, &m_height) || m_height <= 0) return Fail(ZRHR_ERR_INTERNAL, "UV page height missing\n");
  int r;
  if (IsEnableCommandOut()) {
    if ((r = EnterApi()) != ZRHR_OK) return r;
    int32_t rx = 0, ry = 0, bits = 0;
    if (!ReadInt(kIdPrtResX, &rx) || !ReadInt(kIdPrtResY, &ry) || !ReadInt(kIdBitsPerColor, &bits) || rx == 0 ||
        ry == 0 || bits == 0)
      return Fail(ZRHR_ERR_INTERNAL, "UV line size parameter missing\n");
    const ZRHR_IMAGE_INFO* im = FirstImage();
    if (im == nullptr) return ZRHR_ERR_PARAM;
    // The image's width is converted to the printer's resolution, then rounded up to whole bytes
    // and to a multiple of 4. An image of 1001 pixels at 300, printed at 600 with 2 bits, gives
    // 2002 pixels, 501 bytes and a line of 504.
    const int64_t width = int64_t{rx} * im->image_size_x / im->image_res_x;
    const int64_t bytes = (int64_t{bits} * width + 7) / 8;
    const int64_t line = (bytes + 3) / 4 * 4;
    if (line < 0 || line > INT32_MAX) return ZRHR_ERR_PARAM;
    m_lineBytes = static_cast<int32_t>(line);
    // Stored before the base starts the page; ZeroRecord reads the length back from here for each
    // band and at the page's end.
    if ((r = WriteInt(kIdLineBytes, m_lineBytes)) != ZRHR_OK) return r;
    if ((r = SetDataSize(m_height, m_lineBytes)) != ZRHR_OK) return r;
  }
  r = CPrintDataBase::StartPage(holder, ink_num, codes, ht_codes, reserved, page_value);
  if (r != ZRHR_OK) return r;
  return m_spooler && m_spooler->Flush() == 1 ? ZRHR_OK : kOutputRefused;
}

// Sends m_zeros whole for each ink of each line, so ZeroRecord must have given it the length of
// one record first. A count of 0 or less sends nothing, which SpoolPrintData relies on.
int CUvFilePrintData::SendZeroLines(int64_t count, int inks) {
  for (int64_t i = 0; i < count; ++i)
    for (int k = 0; k < inks; ++k) {
      const int r = SendChunk(m_zeros.data(), m_zeros.size());
      if (r != ZRHR_OK) return r;
    }
  return ZRHR_OK;
}

// Called again for each use, since the line length may change between pages. On success m_zeros
// holds exactly one record, of at least one byte.
int CUvFilePrintData::ZeroRecord(int32_t* line) {
  if (!ReadInt(kIdLineBytes, line) || *line < 1) return Fail(ZRHR_ERR_INTERNAL, "UV line size missing\n");
  try {
    m_zeros.assign(static_cast<size_t>(*line), 0);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  return ZRHR_OK;
}

int CUvFilePrintData::FillBottomBlankData() {
  int32_t ry = 0;
  if (!ReadInt(kIdPrtResY, &ry) || ry < 1) return Fail(ZRHR_ERR_INTERNAL, "UV page end parameter missing\n");
  if (m_nextLine >= m_height) return ZRHR_OK;
  int32_t line = 0;
  int r = ZeroRecord(&line);
  if (r != ZRHR_OK) return r;
  // With a height of 7000 and m_nextLine at 6500, 500 blank lines go out, each with a record for
  // every ink of m_outOrder.
  r = SendZeroLines(int64_t{m_height} - m_nextLine, static_cast<int>(m_outOrder.size()));
  if (r != ZRHR_OK) return r;
  // Marks the page as full, so a second call sends nothing.
  m_nextLine = m_height;
  return ZRHR_OK;
}

int CUvFilePrintData::EndPage(int terminate, int page_value) {
  if (IsEnableCommandOut()) {
    // The blank lines belong to the body and go out before the base ends the page. Any failure
    // here, a missing parameter too, is returned as kOutputRefused.
    if (EnterApi() != ZRHR_OK) return kOutputRefused;
    // A cancelled page is not completed.
    if (terminate != 0 && FillBottomBlankData() != ZRHR_OK) return kOutputRefused;
  }
  return CPrintDataBase::EndPage(terminate, page_value);
}

int CUvFilePrintData::EndJob() {
  if (IsEnableCommandOut() && EnterApi() != ZRHR_OK) return kOutputRefused;
  return CPrintDataBase::EndJob();
}

// ---------------------------------------------------------------------------
// Bands.

int CUvFilePrintData::SpoolPrintData(const HT_DO_OUTPUT_ST* rec, int start, int lines, int ink_num,
                                     const int* ink_codes) {
  if (rec == nullptr || ink_codes == nullptr || ink_num < 1 || !RecordUsable(*rec)) return ZRHR_ERR_PARAM;
  int32_t line = 0;
  int r = ZeroRecord(&line);
  if (r != ZRHR_OK) return r;
  const int n_inks = std::min(ink_num, kInkMax);
  // Lines above the band that no band covered; never past the page, whose
  // body has a fixed size.
  const int64_t gap = int64_t{std::min(start, m_height)} - m_nextLine;
  r = SendZeroLines(gap, n_inks);
  if (r != ZRHR_OK) return r;
  m_nextLine = std::max(m_nextLine, start);
  if (lines < 1) {
    m_nextLine = start + std::max(lines, 0);
    return ZRHR_OK;
  }
  // Only the band's own lines, and only those on the page: the planes hold
  // no more.
  const int count = std::min(lines, rec->outputLineNum);
  const int plane_bytes = PlaneLineBytes(*rec);
  // Each record must have exactly `line` bytes: a longer plane line is cut, a shorter one is
  // topped up from m_zeros. With a line of 504 and a plane line of 500, 500 bytes of data are
  // followed by 4 zeros.
  const size_t data_bytes = static_cast<size_t>(std::min(line, plane_bytes));
  int written = 0;
  // Added in 64 bits so that a large `start` cannot overflow.
  for (; written < count && int64_t{start} + written < m_height; ++written) {
    const int l = written;
    for (int k = 0; k < n_inks; ++k) {
      const int plane = PlaneOf(*rec, ink_codes[k]);
      // An ink without a plane in this record still takes its place as a zero record; without it
      // the records of the inks after it would move forward.
      if (plane < 0 || plane_bytes <= 0) {
        r = SendChunk(m_zeros.data(), m_zeros.size());
      } else {
        r = SendChunk(PlaneLine(*rec, plane, l), data_bytes);
        if (r == ZRHR_OK && data_bytes < static_cast<size_t>(line))
          r = SendChunk(m_zeros.data(), static_cast<size_t>(line) - data_bytes);
      }
      if (r != ZRHR_OK) return r;
    }
  }
  // Lines the band did not hold are left to the next band or the page end.
  m_nextLine = start + written;
  return ZRHR_OK;
}

int CUvFilePrintData::CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) {
  // A band reaching past the page is cut to the page.
  if (int64_t{set.v_pos} + set.line_num > m_height) {
    // A band of 200 lines at 6900 on a page of 7000 keeps 100 lines; one that starts below the
    // page keeps 0. The set itself is changed, ahead of the base call, so the base and the
    // spooling below work on the same lines.
    const int cut = std::max(m_height - set.v_pos, 0);
    set.line_num = cut;
    // The records are cut as well, since SpoolPrintData also goes by their line number; a record
    // that is already shorter keeps its own.
    for (CHTOutputLayerElement& layer : set.layers)
      for (HT_DO_OUTPUT_ST& rec : layer.group_output) rec.outputLineNum = std::min(rec.outputLineNum, cut);
  }
  int r = CPrintDataBase::CreatePrintData(set, ink_num, ink_codes, flush);
  if (r != ZRHR_OK) return r;
  if (!IsEnableCommandOut() || !set.HasLines() || set.layers.empty() || set.layers[0].group_output.empty())
    return ZRHR_OK;
  int inks = static_cast<int>(m_outOrder.size());
  const int* codes = m_outOrder.data();
  // EnterBand receives the addresses of both variables, so the inks spooled are those they hold
  // after the call, with m_outOrder as the starting choice.
  if ((r = EnterBand(&inks, &codes)) != ZRHR_OK) return r;
  // The body takes its lines from the first record of the first layer alone.
  const HT_DO_OUTPUT_ST rec = set.layers[0].group_output[0];
  return SpoolPrintData(&rec, set.v_pos, set.line_num, inks, codes);
}
