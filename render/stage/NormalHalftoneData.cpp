/*
 * Runs the normal halftone stage. StartPage sets up one library instance per conversion and
 * worker; for each band the buffers are sized and marked for clearing, the input lines are split
 * among the workers, and each worker halftones its lines and merges the conversions into the group
 * buffers. A band runs as one share per worker or, where PlanSlices allows it, as slices that are
 * handed over in order while later ones still run. Workers leave results in rows of their own,
 * from which the calling thread takes the band's records. Lines an instance holds back decide
 * which worker starts the next band.
 */
#include "render/stage/NormalHalftoneData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <thread>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/stage/StageThreads.h"

using namespace zr::stage;

namespace zr::stage {
namespace {

// The smallest line count from 1 to n - 1 whose output lines are whole and,
// with a process-line count, fill whole process blocks; -1 when none does.
int32_t FirstFit(int32_t n, int32_t expand, int32_t process_line) {
  // With expand 150 and process blocks of 3, one line gives 1.5 output lines and is skipped, while
  // two give 3, a whole block, so the answer is 2. The loop stops short of n, so callers need
  // their own choice for -1.
  for (int32_t s = 1; s < n; ++s) {
    const int64_t out = int64_t{s} * expand;
    if (out % 100 != 0) continue;
    if (process_line <= 0 || (out / 100) % process_line == 0) return s;
  }
  return -1;
}

}  // namespace

// Cuts the input lines from top to bottom into one share per worker. The first share goes to
// worker current, whose held lines come out first, and the next ones go round from there. The
// result's worker count drops to 1 when no cut completes the held lines.
BandSplit SplitBand(int32_t top, int32_t bottom, int32_t expand, int32_t process_line, int32_t workers,
                    int32_t current, int32_t held) {
  BandSplit split{std::max(workers, 1), {}};
  const int32_t n = bottom - top;
  process_line = std::max(process_line, 1);
  const int32_t fit = FirstFit(n, expand, process_line);
  // Without a fitting cut the step is the whole band: the first share then takes every line and
  // the later ones come out empty.
  const int32_t s = n < 2 ? 1 : (fit > 0 ? fit : n);
  // The even share is rounded up to a whole number of steps. With 100 lines, 3 workers and a step
  // of 8, 34 becomes 40, and the shares are 40, 40 and 20 lines.
  int32_t length = (std::max(n, 0) + split.workers - 1) / split.workers;
  length = (length + s - 1) / s * s;
  int32_t w = current;
  int32_t start = top;
  for (int k = 0; k < split.workers; ++k) {
    int32_t end = start + length;
    if (k == 0 && split.workers >= 2 && held > 0) {
      // The held lines go out first: the first share must complete them
      // into whole process blocks.
      const int32_t whole = FirstFit(n, expand, 0);
      // The first share is shortened in steps that still give whole output lines, each taking d
      // output lines off. With expand 100, blocks of 8, 3 held lines and a length of 40, the sums
      // 43, 42 and 41 fail and 40 fits, so the share gets 37 lines.
      const int32_t s2 = n < 2 ? 1 : (whole > 0 ? whole : n);
      const int32_t d = n < 2 || whole < 0 ? 0 : static_cast<int32_t>(int64_t{whole} * expand / 100);
      const int64_t out = int64_t{length} * expand / 100;
      int32_t first = -1;
      for (int32_t tries = 0, len = length; len > 0; ++tries, len -= s2)
        if ((held + out - int64_t{tries} * d) % process_line == 0) {
          first = len;
          break;
        }
      // No length completes the blocks, so worker current takes the whole band alone; another
      // worker's instance does not have the held lines.
      if (first < 0) {
        split.workers = 1;
        split.shares.push_back({current, top, bottom});
        return split;
      }
      end = start + first;
    }
    end = std::min(end, bottom);
    // The last share runs to the bottom and so picks up whatever the rounding or a shortened first
    // share left over.
    if (k == split.workers - 1) end = bottom;
    split.shares.push_back({w, start, end});
    start = end;
    // Shares follow the page from top to bottom, but worker numbers wrap: with 3 workers and
    // current = 1 the order is 1, 2, 0. Worker order is therefore not line order.
    w = w + 1 >= split.workers ? 0 : w + 1;
  }
  return split;
}

}  // namespace zr::stage

namespace {

constexpr int kLibFailure = ZRHR_MOD_HALFTONE;

}  // namespace

// Working copies of the records for one run, kept on the running thread's stack so that workers do
// not write into each other's. convLine and groupLine hold the bytes from one output line to the
// next and are used to place the output pointers.
struct CNormalHalftoneData::Private {
  Out conv[kConvMax];
  Out group[kGroupMax];
  HT_DO_PARAM_ST in[kConvMax];
  int32_t convLine[kConvMax] = {};
  int32_t groupLine[kGroupMax] = {};
};

CNormalHalftoneData::CNormalHalftoneData() {
  std::memset(m_init, 0, sizeof m_init);
  std::memset(m_in, 0, sizeof m_in);
  std::memset(m_convOut, 0, sizeof m_convOut);
  std::memset(m_groupOut, 0, sizeof m_groupOut);
  // -1 marks a worker without output, since 0 is a valid vertical position.
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
}

CNormalHalftoneData::~CNormalHalftoneData() { ReleaseObjects(); }

void* CNormalHalftoneData::GetHalftoneHandle(int conv, int worker) {
  if (conv < 0 || conv >= kConvMax || worker < 0 || worker >= kWorkerMax) return nullptr;
  return m_handle[conv][worker];
}

// ---------------------------------------------------------------------------
// Page start.

int CNormalHalftoneData::StartPage(CCorvelStructCTRL* holder, int page_value) {
  if (m_prt == nullptr || holder == nullptr) return ZRHR_ERR_PARAM;
  if (!m_module) return ZRHR_ERR_ORDER;
  m_holder = holder;
  m_threadNum = GetThreadNum();
  const ZRHR_IMAGE_INFO* images = holder->GetImageInfo();
  const int image_num = holder->GetImageNum();
  const ZRHR_CONVERT_INFO* convs = holder->GetConvInfo();
  const int conv_num = PageConvNum();
  // The ink list has to exist before any band: its count sizes the group buffers, and the merge
  // finds its inks by these codes.
  int r = BuildOutputInkList(images, image_num, convs, conv_num, &m_outputInkNum, m_outputInkCode);
  if (r != ZRHR_OK) return r;
  r = SetupImageInfo(image_num, images);
  if (r != ZRHR_OK) return r;
  // A non-zero value carries the vertical position on from the page before; repeat mode makes
  // every page start from 0.
  m_continue = m_repeatMode != 0 ? 0 : page_value;
  r = InitializeHalftone(holder->GetBaseInfo(), conv_num, convs);
  if (r != ZRHR_OK) return r;
  for (int c = 0; c < conv_num; ++c)
    for (int t = 0; t < m_threadNum; ++t) {
      r = m_module->StartPage(m_handle[c][t], nullptr);
      if (r != ZRHR_OK) return r | kLibFailure;
    }
  r = m_module->GetProcessLine(m_handle[0][0], &m_processLine);
  if (r != ZRHR_OK) return r;
  // Kept at 1 or more because it serves as a divisor when band heights are rounded and shares are
  // cut.
  m_processLine = std::max(m_processLine, 1);
  // A page that does not continue starts all positions at 0. The loop covers every worker slot and
  // not just this page's thread count, so an instance left from a page with more workers is reset
  // as well.
  if (m_continue == 0) {
    m_pageVOffset = 0;
    m_lowestBottom = 0;
    for (int c = 0; c < conv_num; ++c)
      for (int t = 0; t < kWorkerMax; ++t) {
        if (m_handle[c][t] == nullptr) continue;
        r = m_module->SetVPosition(m_handle[c][t], 0);
        if (r != ZRHR_OK) return r | kLibFailure;
      }
  }
  r = InitializeHalftoneDirect(m_direct, m_workerMessage, m_threadNum, &m_directPage);
  if (r != ZRHR_OK) return r;
  if (m_repeatMode == 0) {
    int32_t zero = 0;
    r = m_prt->SetValue(kIdFirstLayer, &zero, 1, 0);
    if (r != ZRHR_OK) return r;
  }
  SetupCcc(holder->GetBaseInfo());
  m_current = 0;
  return ZRHR_OK;
}

int CNormalHalftoneData::InitializeHalftone(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs) {
  if (base == nullptr || convs == nullptr) return ZRHR_ERR_PARAM;
  int32_t subtypes[kConvMax];
  // Subtypes are worked out for all conversions at once, then handed out one to each conversion's
  // parameters below.
  if (SetCmSubType(subtypes, conv_num, base->p_out_group_info, base->out_group_info_num) != ZRHR_OK)
    return ZRHR_ERR_UNSUPPORTED;
  const int32_t mode = OutputMode() == kOutputModeInkAmount ? 0x10000001 : 3;
  for (int c = 0; c < conv_num; ++c) {
    HT_INIT_PARAM_ST init;
    const int r = SetupHTInitParam(base, m_imageNum, convs, conv_num, &init);
    if (r != ZRHR_OK) return r;
    init.ht_conv_index = c;
    init.ht_input_img_is_white = m_holder->IsConvTintedWhite(c) ? 1 : 0;
    init.cmm_subtype_proper = subtypes[c];
    init.ht_stacked = 0;
    init.ht_mode = mode;
    // Each worker gets its own copy of the parameters, because the reserved pointer leads to data
    // that belongs to that worker alone.
    for (int t = 0; t < m_threadNum; ++t) {
      m_init[c][t] = init;
#if ZR_RDQ3
      m_convCopy[c][t] = convs[c];
      m_init[c][t].reserved_ptr = &m_convCopy[c][t];
#else
      m_init[c][t].reserved_ptr = m_workerMessage[t];
#endif
    }
  }
  // First set-ups run on the workers' threads; later pages only refresh
  // the instances, cheaper in turn than waking the threads.
  bool fresh = false;
  for (int c = 0; c < conv_num; ++c)
    for (int t = 0; t < m_threadNum; ++t) fresh = fresh || m_handle[c][t] == nullptr;
  // Each call touches only its own handle and parameter slot, which is what lets the set-ups run
  // at the same time.
  return SetUpInstances(conv_num, m_threadNum, 1, fresh, [this](int c, int t, int) {
    return m_module->Initialize(&m_handle[c][t], &m_init[c][t]);
  });
}


int CNormalHalftoneData::GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int req_num,
                                             int* req_codes) {
  return LookUpInkOrder(m_handle[0][0], m_outputInkNum, m_outputInkCode, ink_num, codes, flags, req_num, req_codes);
}

int CNormalHalftoneData::GetColorConvertData(unsigned char* buffer, const void* key) {
  if (!m_module) return ZRHR_ERR_ORDER;
  // The instance of conversion 0 and worker 0 answers for the whole stage, so the page must have
  // been started.
  return m_module->GetColorConvertData(m_handle[0][0], buffer, key);
}

int CNormalHalftoneData::GetDoubleGamma(int* lut0, int* lut255, int* sml0, int* sml255, int count) {
  if (!m_module) return ZRHR_ERR_ORDER;
  return m_module->GetDoubleGamma(m_handle[0][0], lut0, lut255, sml0, sml255, count);
}

// ---------------------------------------------------------------------------
// Band preparation.

int CNormalHalftoneData::PrepareHalftoneBuffer(ZRHR_AREA_INFO& area, ZRHR_IMAGE_INFO& image, int image_num) {
  if (!m_module) return ZRHR_ERR_ORDER;
  // Zero band lines make RunShares and PlanSlices do nothing, so a failed preparation cannot lead
  // to a run on buffers of the wrong size.
  auto fail = [&](int r) {
    m_bandLines = 0;
    m_bandWidth = 0;
    return r;
  };
  const int w = area.band_rect.right - area.band_rect.left;
  const int h = area.band_rect.bottom - area.band_rect.top;
  int W = w, H = h;
  const bool amounts = OutputMode() == kOutputModeInkAmount;
  if (!amounts) {
    int32_t rx = 0, ry = 0;
    if (!ReadInt(kIdOutResX, &rx) || !ReadInt(kIdOutResY, &ry)) return fail(ZRHR_ERR_PARAM);
    if (image.image_res_x <= 0 || image.image_res_y <= 0) return fail(ZRHR_ERR_UNSUPPORTED);
    // Rounds up, so a partly covered output line or pixel still gets room: 5 pixels from 400 to
    // 600 dpi are 7.5 and become 8. The product is taken in double, where it cannot overflow int.
    auto up = [](double a, double b, double d) { return static_cast<int>((a * b + d - 1) / d); };
    W = up(rx, w, image.image_res_x);
    H = up(ry, h, image.image_res_y);
  }
  if (W < 0 || H < 0) return fail(ZRHR_ERR_UNSUPPORTED);
  m_workers = H < 16 ? 1 : m_threadNum;
  // The height is rounded up to whole process blocks: 100 lines in blocks of 8 give 104. Buffer
  // sizes, plane distances and the clearing all count these L lines, not H.
  const int L = (H + m_processLine - 1) / m_processLine * m_processLine;
  // Every conversion of the page runs, each on the image it names (several
  // conversions may share one image).
  (void)image_num;
  const int n = PageConvNum();
  const ZRHR_CONVERT_INFO* convs = m_holder != nullptr ? m_holder->GetConvInfo() : nullptr;
  if (convs == nullptr) return fail(ZRHR_ERR_ARGUMENT);
  for (int c = 0; c < n; ++c) {
    uint32_t size = 0;
    const int inks = convs[c].out_ink_num;
    const int r = amounts ? m_module->GetInkBufferSize(m_handle[c][0], &size, L, inks)
                          : m_module->GetOutputBufferSize(m_handle[c][0], &size, L, inks);
    if (r != ZRHR_OK) {
      Log("fail GetBufferSize()\n");
      return fail(r);
    }
    // Line sizes and slice sizes are kept as 32-bit signed values, so a larger buffer is refused
    // here.
    if (size > 0x7FFFFFFFu) return fail(ZRHR_ERR_MEMORY);
    // A buffer is replaced only when the band needs more. The old one is freed before the new one
    // is allocated, so the two do not take memory together; nothing in it is needed, as every band
    // starts from cleared bytes.
    if (size > m_work[c].size()) {
      try {
        std::vector<uint8_t>().swap(m_work[c]);
        m_work[c].resize(size);
      } catch (const std::bad_alloc&) {
        Log("new fail(Alloc Halftone Buffer)\n");
        return fail(ZRHR_ERR_MEMORY);
      }
    }
    // Bytes of one line over all inks and heads; users divide by both to get a single plane's
    // line. An empty band has L = 0 and must not divide.
    m_workLineBytes[c] = L > 0 ? static_cast<int32_t>(size / static_cast<uint32_t>(L)) : 0;
  }
  m_convNum = n;
  m_bandWidth = W;
  m_bandLines = L;
  int32_t in_ht_size = 0, in_ht_lines = 0;
  int r = m_module->GetOutBufSizeInHtBuf(m_handle[0][0], &in_ht_size, &in_ht_lines);
  if (r != ZRHR_OK) {
    LogF("fail GetBufferSize() m_OutputBufSize[%d]\n", 0);
    return fail(r);
  }
  uint32_t slice = 0;
  r = amounts ? m_module->GetInkBufferSize(m_handle[0][0], &slice, L, m_outputInkNum)
              : m_module->GetOutputBufferSize(m_handle[0][0], &slice, L, m_outputInkNum);
  // Without output groups there is still one slice, which takes the merged output of the page.
  const int groups = std::max(GroupNum(), 1);
  // The product is formed in 64 bits, so that many groups cannot wrap it past the limit check.
  if (uint64_t{slice} * groups > 0x7FFFFFFFu) return fail(ZRHR_ERR_MEMORY | kLibFailure);
  if (uint64_t{slice} * groups > m_group.size()) {
    try {
      std::vector<uint8_t>().swap(m_group);
      m_group.resize(size_t{slice} * groups);
    } catch (const std::bad_alloc&) {
      Log("new fail(nozzle split ht buf)\n");
      return fail(ZRHR_ERR_MEMORY | kLibFailure);
    }
  }
  m_sliceSize = static_cast<int32_t>(slice);
  // The groups lie one after another in a single buffer, slice bytes apart. These pointers have to
  // be renewed after each resize, and unused groups get null so that the run leaves them without
  // an output address.
  for (int g = 0; g < kGroupMax; ++g) m_slice[g] = g < groups ? m_group.data() + size_t{slice} * g : nullptr;
  return r;
}

int CNormalHalftoneData::ClearOutputHalftoneBuffer() {
  // Records restart from zero with only the buffer address and height set. This has to follow
  // PrepareHalftoneBuffer, which may have moved the buffers.
  std::memset(m_convOut, 0, sizeof m_convOut);
  std::memset(m_groupOut, 0, sizeof m_groupOut);
  for (int c = 0; c < kConvMax; ++c) {
    m_convOut[c].outputData = m_work[c].empty() ? nullptr : m_work[c].data();
    m_convOut[c].bufferHeight = m_bandLines;
  }
  for (int g = 0; g < kGroupMax; ++g) {
    m_groupOut[g].outputData = m_slice[g];
    m_groupOut[g].bufferHeight = m_bandLines;
  }
  // The bytes are cleared by the band's workers, each a part, before any
  // of them writes (or whole, before anything else reads them).
  m_clearOwed = true;
  return ZRHR_OK;
}

void CNormalHalftoneData::ClearPart(int part, int parts) {
  // Part k holds the lines the band's k-th share writes, so that a worker
  // clears what it writes next in its own cache instead of lines another
  // core then has to fetch.
  const ZRHR_CONVERT_INFO* convs = m_holder != nullptr ? m_holder->GetConvInfo() : nullptr;
  // The head count comes from an earlier run's HalftoneThreadProcess. It is atomic because several
  // workers store it.
  const int64_t heads = m_clearHeads.load(std::memory_order_relaxed);
  for (int c = 0; c < kConvMax; ++c) {
    const int64_t inks = convs != nullptr && c < m_convNum ? std::max(convs[c].out_ink_num, 1) : 0;
    ClearPlaneLines(m_work[c].data(), m_work[c].size(), inks * heads, m_bandLines, part, parts);
  }
  const size_t groups = static_cast<size_t>(std::clamp(GroupNum(), 1, kGroupMax));
  const size_t slice = static_cast<size_t>(std::max(m_sliceSize, 0));
  // The group buffer can be longer than this band's slices, or shorter after a failed allocation,
  // so the smaller of the two limits the loop.
  const size_t sliced = std::min(m_group.size(), slice * groups);
  const int64_t planes = int64_t{std::max(m_outputInkNum, 1)} * heads;
  // Slices are cleared one by one because each has its own set of planes, and a part's lines lie
  // at the same place in every plane.
  for (size_t g = 0; slice > 0 && g * slice < sliced; ++g)
    ClearPlaneLines(m_group.data() + g * slice, std::min(slice, sliced - g * slice), planes, m_bandLines, part, parts);
  // One part alone clears the tail that a larger earlier band left: three slices of 1000 bytes in
  // a buffer of 5000 leave 2000 bytes here.
  if (part + 1 == parts && m_group.size() > sliced) std::memset(m_group.data() + sliced, 0, m_group.size() - sliced);
}

int CNormalHalftoneData::SetDoHalftoneParameter(int area_num, ZRHR_AREA_INFO* areas, int bmp_num,
                                                ZRHR_BANDBMP_INFO_2* bmps, int image_num, ZRHR_IMAGE_INFO* images,
                                                int) {
  if (areas == nullptr || bmps == nullptr || images == nullptr) return ZRHR_ERR_PARAM;
  if (!m_module || m_holder == nullptr) return ZRHR_ERR_ORDER;
  m_bandTop = areas[0].band_rect.top;
  int32_t ry = 0;
  const bool amounts = OutputMode() == kOutputModeInkAmount;
  if (!amounts && !ReadInt(kIdOutResY, &ry)) return ZRHR_ERR_PARAM;

  FindHeldLines([&](int t) { return m_handle[0][t]; }, &m_current, &m_unprocessed);
  // Held lines of a worker that does not take part in this band's split are
  // completed by that worker alone.
  if (m_current >= m_workers) m_workers = 1;
  const IntentPlane intent = FindIntentPlane(bmp_num, bmps, image_num, images);
  TakeCccBitmaps(bmp_num, bmps);

  const ZRHR_CONVERT_INFO* convs = m_holder->GetConvInfo();
  const int n = m_convNum;
  for (int c = 0; c < n; ++c) {
    const int i = convs[c].image_index;
    // The same index picks the image and its band bitmap, so it has to be valid in both arrays.
    if (i < 0 || i >= image_num || i >= bmp_num) return ZRHR_ERR_UNSUPPORTED;
    const ZRHR_BANDBMP_INFO_2& bmp = bmps[i];
    const int a = bmp.area_info_index;
    if (a < 0 || a >= area_num) return ZRHR_ERR_UNSUPPORTED;
    const ZRHR_IMAGE_INFO& image = images[i];
    if (image.image_res_y == 0) return ZRHR_ERR_UNSUPPORTED;
    m_clipOffset = areas[a].clip_rect.top - m_bandTop;
    // On a continued page the lines count on from the pages before, so the clip moves down by that
    // offset. OutputOffset takes it off again, since the buffers start anew with each band.
    const int32_t shift = m_continue != 0 ? m_pageVOffset : 0;
    const int32_t top = areas[a].clip_rect.top + shift, bottom = areas[a].clip_rect.bottom + shift;
    // Output lines per 100 input lines, truncated: 600 over 300 dpi gives 200, 600 over 900 gives
    // 66. Ink amounts keep the input's resolution and so use 100.
    const int32_t e = amounts ? 100 : static_cast<int32_t>(std::trunc(double(ry) / image.image_res_y * 100.0));
    m_convBand[c] = ConvBand{areas[a], bmp, image, top, bottom, e, shift};
  }
  m_intent = intent;
  // A band counts as whole until PlanSlices divides it.
  m_sliceCount = 1;
  return FillShares();
}

int CNormalHalftoneData::FillShares() {
  for (int c = 0; c < m_convNum; ++c) {
    const ConvBand& b = m_convBand[c];
    const BandSplit split = SplitBand(b.top, b.bottom, b.expand, m_processLine, m_workers, m_current, m_unprocessed);
    // A split that cannot complete the held lines falls back to one worker, and the run then has
    // to use that count too.
    m_workers = split.workers;
    for (const BandShare& share : split.shares) {
      HT_DO_PARAM_ST& in = m_in[c][share.worker];
      std::memset(&in, 0, sizeof in);
      in.yExpand = b.expand;
      FillShareRecord(in, b.area, b.bmp, b.image, m_intent, m_bandTop, b.shift, share.start, share.end);
    }
  }
  return ZRHR_OK;
}

void CNormalHalftoneData::FillWorkerRecords(int w, int32_t top, int32_t bottom) {
  for (int c = 0; c < m_convNum; ++c) {
    const ConvBand& b = m_convBand[c];
    // top and bottom count from the conversion's first line and are cut at its end: with 100 lines
    // in slices of 40, the third slice asks for 80 to 120 and gets 80 to 100.
    const int32_t from = std::min(b.bottom, b.top + top), to = std::min(b.bottom, b.top + bottom);
    HT_DO_PARAM_ST& in = m_in[c][w];
    std::memset(&in, 0, sizeof in);
    in.yExpand = b.expand;
    FillShareRecord(in, b.area, b.bmp, b.image, m_intent, m_bandTop, b.shift, from, to);
  }
}

// ---------------------------------------------------------------------------
// Running a band.

int CNormalHalftoneData::Halftone() { return RunShares(false); }

int CNormalHalftoneData::AssignHalftoneDirectData() { return RunShares(true); }

namespace {

// A sliced band gives each worker about this many slices, so that a worker
// held up (by a busy machine) holds up little of the band, but no slice
// less than kSliceLinesMin lines: each costs a hand-over and a library call.
constexpr int32_t kSlicesPerWorker = 3;
constexpr int32_t kSliceLinesMin = 8;

}  // namespace

int CNormalHalftoneData::RunShares(bool direct) {
  if (!m_module || m_convNum < 1 || m_bandLines < 1) {
    // Nothing runs, but the buffers may still be read afterwards, so the clearing that is owed has
    // to happen here.
    FlushClear();
    return ZRHR_OK;
  }
  // Taken before the workers start, since each of them copies its own records from these.
  std::copy(m_convOut, m_convOut + kConvMax, m_convStart);
  std::copy(m_groupOut, m_groupOut + kGroupMax, m_groupStart);
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
  std::fill(m_linesDone, m_linesDone + kWorkerMax, 0);
  const int r = RunWorkers(this, m_workers, m_current, [this](int t, bool held) { return OutputOffset(t, held); },
                           direct, direct ? "Halftone Direct data process error\n" : "Halftone process error\n");
  if (r != ZRHR_OK) return r;
  // The band's records are those of its last share that delivered lines
  // (the line count and position are the band's own, set at hand-over).
  if (const int t = LastDeliveringWorker(m_linesDone, m_workers, m_current); t >= 0)
    CopyBack(m_convDone[t], m_groupDone[t]);
  return ZRHR_OK;
}

// The output line of the band at which worker t starts to write. On a page that does not continue,
// a share 50 input lines down at expand 200 starts at 100. With 3 held lines it starts at 103,
// because those come out ahead of the first share and push the later ones down; the first share
// itself stays at 0.
int32_t CNormalHalftoneData::OutputOffset(int t, bool add_held) const {
  const int32_t cont = m_continue != 0 ? m_pageVOffset : 0;
  const HT_DO_PARAM_ST& in = m_in[0][t];
  const int64_t product = (int64_t{in.yOffset} - m_bandTop - m_clipOffset) * in.yExpand;
  int64_t o = product / 100;
  if (add_held && product >= 100) o += m_unprocessed;
  o -= int64_t{in.yExpand} * cont / 100;
  return static_cast<int32_t>(o);
}

// Returns the number of slices, or 1 when the band has to run whole. It reads the bands and the
// worker count set by SetDoHalftoneParameter, and StartSlices relies on the slice size and workers
// chosen here.
int CNormalHalftoneData::PlanSlices(int multiple) {
  m_sliceCount = 1;
  // A worker takes any slice with its own instance: only where halftoning
  // carries nothing from line to line (ordered dither; error diffusion
  // would restart at every slice edge) and no lines are held from the band
  // before.
  int32_t ht = 0;
  if (multiple < 1 || !m_module || m_convNum < 1 || m_bandLines < 1 || m_workers < 2 || m_unprocessed != 0 ||
      m_directPage || OutputMode() == kOutputModeInkAmount || !ReadInt(kIdHtType, &ht) || ht != kHtTypeDither)
    return 1;
  const ConvBand& b = m_convBand[0];
  // One slice number cuts every conversion at once, so all must cover the same lines at the same
  // scale, and none may be a direct copy.
  for (int c = 0; c < m_convNum; ++c) {
    const ConvBand& o = m_convBand[c];
    if (o.top != b.top || o.bottom != b.bottom || o.expand != b.expand || o.image.data_type == ZRHR_HALFTONE_DIRECT)
      return 1;
  }
  // Each slice but the last ends where whole process blocks of output
  // lines end, so that no instance holds lines at a slice edge, and on a
  // multiple the writer takes.
  const int32_t n = b.bottom - b.top;
  // With blocks of 8 and a multiple of 12 a slice must give a multiple of 24 output lines; at
  // expand 200 that is 12 input lines.
  const int32_t unit = FirstFit(n, b.expand, std::lcm(m_processLine, multiple));
  if (unit < 1) return 1;
  // The calling thread weaves and writes while the slices are halftoned:
  // it keeps a processor of its own, or every slice waits on its writing.
  const auto processors = static_cast<int32_t>(std::thread::hardware_concurrency());
  m_sliceWorkers = processors > 1 ? std::min(m_workers, processors - 1) : m_workers;
  const int32_t per =
      std::max((n + kSlicesPerWorker * m_sliceWorkers - 1) / (kSlicesPerWorker * m_sliceWorkers), kSliceLinesMin);
  // With 200 lines, 4 slice workers and a unit of 12, 12 slices are aimed at: 17 lines each,
  // rounded up to 24, which makes 9 slices, the last with 8 lines.
  m_sliceLines = (per + unit - 1) / unit * unit;
  const int32_t count = (n + m_sliceLines - 1) / m_sliceLines;
  if (count < 2) return 1;
  if (count > m_sliceRoom) {
    // Running out of memory here is no error: the room is noted as 0 and the band runs whole.
    m_slices.reset(new (std::nothrow) Slice[static_cast<size_t>(count)]);
    m_sliceRoom = m_slices ? count : 0;
    if (!m_slices) return 1;
  }
  m_sliceCount = count;
  return count;
}

void CNormalHalftoneData::StartSlices() {
  // The band's buffers are cleared before any slice writes, shared by the
  // slice workers and this thread (on this thread alone, every worker
  // would wait for it).
  ShareClearing(m_sliceWorkers + 1);
  std::copy(m_convOut, m_convOut + kConvMax, m_convStart);
  std::copy(m_groupOut, m_groupOut + kGroupMax, m_groupStart);
  // No worker of this band runs yet, so plain resets are enough; they have to come before Start,
  // after which the flags belong to the workers.
  for (int k = 0; k < m_sliceCount; ++k) {
    m_slices[k].done.store(false, std::memory_order_relaxed);
    m_slices[k].result = ZRHR_OK;
  }
  m_nextSlice.store(0, std::memory_order_relaxed);
  m_sliceStop.store(false, std::memory_order_relaxed);
  m_sliceGiven = 0;
  m_sliceFailed = false;
  // Set to the full number before the start, because every worker takes itself off on leaving and
  // NextSlices reads 0 as the end of all work.
  m_slicesRunning = m_sliceWorkers;
  const auto task = [](void* self, int w) { static_cast<CNormalHalftoneData*>(self)->RunSlices(w); };
  // When the threads cannot be had, the loop below calls RunSlices for each worker on this thread:
  // the first call works through the slices, and the others find none left and only bring the
  // running count down to 0.
  m_slicesOut = m_pool.Start(m_sliceWorkers, task, this);
  if (m_slicesOut) {
    TakeClearing();
    return;
  }
  // No thread for every worker: the slices run here, as a band whose
  // threads could not be started.
  for (int w = 0; w < m_sliceWorkers; ++w) RunSlices(w);
}

void CNormalHalftoneData::RunSlices(int w) {
  // Comes before the first slice, so that no output is written into bytes that are still to be
  // cleared.
  TakeClearing();
  while (!m_sliceStop.load(std::memory_order_acquire)) {
    // The counter gives each slice to exactly one worker. Relaxed order will do, as only the
    // number matters and the slice plan was complete before the start.
    const int k = m_nextSlice.fetch_add(1, std::memory_order_relaxed);
    if (k >= m_sliceCount) break;
    Slice& s = m_slices[k];
    FillWorkerRecords(w, k * m_sliceLines, (k + 1) * m_sliceLines);
    s.offset = OutputOffset(w, true);
    s.result = HalftoneThreadProcess(w, s.offset, nullptr);
    // The worker's own row is overwritten by its next slice, so the results move into the slice
    // before it is marked done.
    s.lines = m_linesDone[w];
    s.first_pos = m_firstPos[w];
    std::copy(m_convDone[w], m_convDone[w] + kConvMax, s.conv);
    std::copy(m_groupDone[w], m_groupDone[w] + kGroupMax, s.group);
    // The other workers finish the slice they have in hand and take no further one.
    if (s.result != ZRHR_OK) m_sliceStop.store(true, std::memory_order_release);
    {
      // Setting the flag under the lock keeps NextSlices from missing the wake-up between its
      // check and its sleep. The release store makes the slice's records visible to whoever sees
      // the flag.
      std::lock_guard<std::mutex> hold(m_sliceLock);
      s.done.store(true, std::memory_order_release);
    }
    m_sliceDone.notify_one();
  }
  {
    std::lock_guard<std::mutex> hold(m_sliceLock);
    // Wakes the waiting thread even when its slice was never run, which happens after a stop;
    // without this count it would wait for ever.
    --m_slicesRunning;
  }
  m_sliceDone.notify_one();
}

// Hands out the next finished slices as one set, in page order, and blocks until the first of them
// is done. A null set with a good result means that all slices have been given out.
int CNormalHalftoneData::NextSlices(CHTOutputSet** set) {
  *set = nullptr;
  if (m_sliceGiven >= m_sliceCount) return ZRHR_OK;
  Slice& first = m_slices[m_sliceGiven];
  {
    std::unique_lock<std::mutex> hold(m_sliceLock);
    m_sliceDone.wait(hold, [&] { return first.done.load(std::memory_order_acquire) || m_slicesRunning == 0; });
  }
  if (!first.done.load(std::memory_order_acquire) || first.result != ZRHR_OK) {
    // This slice failed, or never ran because a later one failed first.
    int r = first.result;
    for (int k = m_sliceGiven; r == ZRHR_OK && k < m_sliceCount; ++k)
      if (m_slices[k].done.load(std::memory_order_acquire)) r = m_slices[k].result;
    // All slices count as given, so a further call returns at once with no set; the flag still
    // tells EndSlices that the band failed.
    m_sliceGiven = m_sliceCount;
    m_sliceFailed = true;
    return r != ZRHR_OK ? r : ZRHR_ERR_INTERNAL;
  }
  // The slices done after it go along: fewer, longer writer calls.
  int end = m_sliceGiven + 1;
  while (end < m_sliceCount && m_slices[end].done.load(std::memory_order_acquire) && m_slices[end].result == ZRHR_OK)
    ++end;
  // Slices without output are left out. The set takes its position and buffer offset from the
  // first slice that delivered and its records from the last; if none did, it is an empty set of 0
  // lines.
  int from = -1, last = -1, lines = 0;
  for (int k = m_sliceGiven; k < end; ++k) {
    if (m_slices[k].lines <= 0) continue;
    if (from < 0) from = k;
    last = k;
    lines += m_slices[k].lines;
  }
  m_sliceGiven = end;
  const Slice& s = m_slices[last >= 0 ? last : end - 1];
  const Slice& f = m_slices[from >= 0 ? from : end - 1];
  if (!FillSet(m_sliceSet, s.conv, s.group, f.offset, std::max(f.first_pos, 0), lines)) return ZRHR_ERR_MEMORY;
  *set = &m_sliceSet;
  return ZRHR_OK;
}

int CNormalHalftoneData::EndSlices() {
  // The stop and the wait come first: only after them does no worker write to the slices read
  // below.
  m_sliceStop.store(true, std::memory_order_release);
  if (m_slicesOut) m_pool.Wait();
  m_slicesOut = false;
  int r = ZRHR_OK;
  // Looks only at slices not yet given out. A failure that NextSlices has already returned is not
  // returned again, but m_sliceFailed still ends the use of the threads.
  for (int k = m_sliceGiven; r == ZRHR_OK && k < m_sliceCount; ++k)
    if (m_slices[k].done.load(std::memory_order_acquire)) r = m_slices[k].result;
  if (r != ZRHR_OK || m_sliceFailed) {
    // A failed band ends the job's use of the threads, as a whole one does.
    m_pool.Stop();
    Log("Halftone process error\n");
  }
  m_sliceGiven = m_sliceCount;
  // The band's records are its last delivering slice's, as for a whole band.
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
  // The lines have already gone out in the slice sets, so the counts return to 0 and
  // GetHalftoneData does not deliver them a second time.
  std::fill(m_linesDone, m_linesDone + kWorkerMax, 0);
  for (int k = m_sliceCount - 1; k >= 0; --k)
    if (m_slices[k].done.load(std::memory_order_acquire) && m_slices[k].lines > 0) {
      CopyBack(m_slices[k].conv, m_slices[k].group);
      break;
    }
  return r;
}

// Halftones worker w's lines into the conversion buffers and merges them into the group buffers,
// pass after pass, until the library delivers no more. offset is the band line at which its output
// starts; shares must not overlap, as nothing here locks the buffers.
int CNormalHalftoneData::HalftoneThreadProcess(int w, int offset, void* mutex) {
  if (w < 0 || w >= kWorkerMax) return ZRHR_ERR_PARAM;
  Private p;
  const int n = m_convNum, groups = std::max(GroupNum(), 1);
  // Every worker starts from the records as the band began: the shared ones
  // take the others' results while the band runs.
  std::copy(m_convStart, m_convStart + kConvMax, p.conv);
  std::copy(m_groupStart, m_groupStart + kGroupMax, p.group);
  for (int c = 0; c < n; ++c) p.in[c] = m_in[c][w];
  m_firstPos[w] = -1;
  m_linesDone[w] = 0;

  int32_t mssht = 0, heads = 1;
  int r = m_module->GetMsshtInfo(m_handle[0][0], &mssht, &heads);
  if (r != ZRHR_OK) return r;
  // Kept for the next band's clearing, which splits the planes by lines.
  m_clearHeads.store(mssht != 0 ? std::max(heads, 1) : 1, std::memory_order_relaxed);
  const ZRHR_CONVERT_INFO* convs = m_holder->GetConvInfo();
  for (int c = 0; c < n; ++c) {
    const int inks = std::max(convs[c].out_ink_num, 1);
    // The line bytes cover all inks and heads: 8000 bytes with 4 inks and 2 heads leave 1000 for
    // one plane's line.
    p.convLine[c] = m_workLineBytes[c] / inks / (mssht != 0 ? std::max(heads, 1) : 1);
  }
  const ZRHR_OUT_GROUP_INFO* ginfo = m_holder->GetOutGroupInfo();
  for (int g = 0; g < groups; ++g) {
    int c = 0;
    // A group starts with the line size of the first conversion it uses; the index is clamped so
    // that it stays within the band's conversions.
    if (GroupNum() > 0 && ginfo[g].p_use_conv_index != nullptr && ginfo[g].use_conv_num > 0)
      c = std::clamp(ginfo[g].p_use_conv_index[0], 0, std::max(n - 1, 0));
    p.groupLine[g] = p.convLine[c];
  }

  // The share's output line count bounds the number of library calls, since a pass without output
  // ends the loop: 40 lines at 200 percent allow at most 80. An empty share gives 0 passes and
  // leaves its counts at 0.
  const int64_t passes = int64_t{p.in[0].height} * p.in[0].yExpand / 100;
  for (int64_t k = 0; passes >= 1; ++k) {
    // Each pass writes behind the lines delivered so far, so the pointers are worked out anew from
    // the share's offset and the running count.
    for (int g = 0; g < groups; ++g)
      p.group[g].outputData =
          m_slice[g] != nullptr ? m_slice[g] + int64_t{p.groupLine[g]} * (offset + m_linesDone[w]) : nullptr;
    r = OutputMode() == kOutputModeInkAmount ? DoConvertColor(w, offset, p, mutex) : DoHalftone(w, offset, p);
    if (r != ZRHR_OK) return r;
    for (int g = 0; g < groups; ++g) p.groupLine[g] = p.convLine[0];
    // Conversion 0 speaks for all of them: its line count ends the loop, moves the share on and
    // gives the position.
    if (p.conv[0].outputLineNum <= 0) break;
    r = Merge2NozzleDivBuf(p.conv, p.group);
    if (r != ZRHR_OK) return r | kLibFailure;
    // From here the line size is what the merge reported, which the next pass uses to place its
    // pointers.
    for (int g = 0; g < groups; ++g) p.groupLine[g] = PerInk(p.group[g]);
    // Only the first pass sets the position, as later ones continue below it.
    if (k == 0) m_firstPos[w] = p.conv[0].vPos;
    m_linesDone[w] += p.conv[0].outputLineNum;
    if (k + 1 >= passes) break;
  }
  // Each worker leaves its records in a row of its own; the calling thread
  // takes the band's from them after the join.
  std::copy(p.conv, p.conv + kConvMax, m_convDone[w]);
  std::copy(p.group, p.group + kGroupMax, m_groupDone[w]);
  return ZRHR_OK;
}

void CNormalHalftoneData::CopyBack(const Out* conv, const Out* group) {
  for (int c = 0; c < kConvMax; ++c) {
    // The band's own pointer is kept: the copied record points into the middle of the buffer, at
    // the lines of one share.
    uint8_t* data = m_convOut[c].outputData;
    m_convOut[c] = conv[c];
    m_convOut[c].outputData = data;
  }
  for (int g = 0; g < kGroupMax; ++g) {
    uint8_t* data = m_groupOut[g].outputData;
    m_groupOut[g] = group[g];
    m_groupOut[g].outputData = data;
  }
}

int CNormalHalftoneData::DoHalftone(int w, int offset, Private& p) {
  const int n = m_convNum;
  for (int c = 0; c < n; ++c)
    p.conv[c].outputData = m_work[c].data() + int64_t{p.convLine[c]} * (offset + m_linesDone[w]);
  for (int c = 0; c < n; ++c) {
    // Images that already carry dots are copied; the others go through the library. Both fill the
    // same kind of record, so the merge does not need to know which it was.
    const int image = m_holder->GetConvInfo()[c].image_index;
    const int r = image >= 0 && image < m_imageNum && m_images[image].data_type == ZRHR_HALFTONE_DIRECT
                      ? DoHalftoneDirect(c, w, p.in[c], p.conv[c], m_linesDone[w], m_work[c])
                      : m_module->DoHalftone(m_handle[c][w], &p.in[c], &p.conv[c]);
    if (r != ZRHR_OK) return r | kLibFailure;
    // Taken from the returned record, so that the next pass steps by the line size really used.
    p.convLine[c] = PerInk(p.conv[c]);
  }
  return ZRHR_OK;
}

int CNormalHalftoneData::DoConvertColor(int w, int offset, Private& p, void* mutex) {
  (void)mutex;
  const int n = m_convNum;
  for (int c = 0; c < n; ++c) {
    // A conversion without an instance gets an empty record, so nothing left over from the band's
    // start is taken for its output.
    if (m_handle[c][w] == nullptr) {
      p.conv[c] = Out{};
      continue;
    }
    p.conv[c].outputData = m_work[c].data() + int64_t{m_in[0][w].width} * (m_linesDone[w] + offset);
    const int r = m_module->DoConvertColor(m_handle[c][w], &m_in[c][w], &p.conv[c]);
    if (r != ZRHR_OK) return r | kLibFailure;
    if (p.conv[c].outputLineNum <= 0) return ZRHR_OK;
    p.convLine[c] = PerInk(p.conv[c]);
  }
  return ZRHR_OK;
}

int CNormalHalftoneData::DoHalftoneDirect(int c, int w, const HT_DO_PARAM_ST& in, Out& out, int done,
                                          const std::vector<uint8_t>& target) {
  int32_t mssht = 0, heads = 1;
  int result = m_module->GetMsshtInfo(m_handle[0][0], &mssht, &heads);
  if (result != ZRHR_OK) mssht = 1;
  heads = std::max(heads, 1);
  const ZRHR_CONVERT_INFO& conv = m_holder->GetConvInfo()[c];
  // The copy below delivers the whole share in one call. When the caller's loop comes back, done
  // equals the height, and a record with 0 lines ends that loop.
  if (done >= in.height) {
    out.inkOffset = out.inkNum = out.outputLineNum = out.outputHeadNum = out.outputLineSize = out.vPos = 0;
    return result;
  }
  if (!m_directPage) return ZRHR_ERR_UNSUPPORTED;
  const int inks = std::clamp(conv.out_ink_num, 0, kInkMax);
  const int dest_bpl = m_workLineBytes[c] / std::max(inks, 1) / heads;
  // One ink of one head, over all the band's lines. The range check below asks for only the
  // share's lines in the last plane: with 8 planes of 10400 bytes, 100 bytes a line and 40 lines,
  // 83200 - 6400 = 76800 bytes must fit.
  const int plane = m_bandLines * dest_bpl;
  const ZRHR_RECT clip{in.clipRect[0], in.clipRect[1], in.clipRect[2], in.clipRect[3]};
  const int bits = m_direct[w].BitsPerPixel();
  // The copy reads the clip from the input lines and writes it at its page
  // position: both must hold it.
  if (clip.left < in.xOffset || int64_t{clip.right} * bits > int64_t{dest_bpl} * 8 ||
      int64_t{clip.right - in.xOffset} * bits > int64_t{in.bpl} * 8 ||
      !Inside(target, out.outputData, int64_t{heads} * inks * plane - (plane - int64_t{in.height} * dest_bpl)))
    return ZRHR_ERR_UNSUPPORTED;
  const int r = m_direct[w].AssignHalftoneDirectData(in.inputData, out.outputData,
                                                      m_images[conv.image_index].p_data_ch_code,
                                                      in.inputChNum, in.xOffset, in.bpl, dest_bpl, plane, heads, clip,
                                                      conv.p_out_ink_code, inks);
  if (r != ZRHR_OK) {
    Log(m_workerMessage[w]);
    return r;
  }
  // No library call fills the record for a direct copy, so it is completed here in the form that
  // the merge and the output set read.
  for (int i = 0; i < inks; ++i) out.inkCode[i] = conv.p_out_ink_code[i];
  out.inkNum = inks;
  // The distance from one ink's plane to the next, the same as plane above.
  out.inkOffset = m_convOut[0].bufferHeight * dest_bpl;
  out.outputHeadNum = heads;
  out.outputLineNum = in.height;
  out.outputLineSize = dest_bpl * inks;
  out.vPos = in.yOffset;
  return ZRHR_OK;
}

int CNormalHalftoneData::HalftoneDirectThreadProcess(int w, int offset, void* mutex) {
  if (w < 0 || w >= kWorkerMax || m_convNum < 1) return ZRHR_ERR_PARAM;
  // With direct data the dots of conversion 0 go straight into the first group's slice, without a
  // merge; the other records are passed on as they were when the band began.
  Out out = m_groupStart[0];
  const int inks = std::max(m_holder->GetConvInfo()[0].out_ink_num, 1);
  out.outputData = m_slice[0] != nullptr ? m_slice[0] + int64_t{m_workLineBytes[0] / inks} * offset : nullptr;
  const int r = DoHalftoneDirect(0, w, m_in[0][w], out, 0, m_group);
  if (r != ZRHR_OK) return r;
  (void)mutex;
  std::copy(m_convStart, m_convStart + kConvMax, m_convDone[w]);
  std::copy(m_groupStart, m_groupStart + kGroupMax, m_groupDone[w]);
  m_groupDone[w][0] = out;
  // A share without lines reports -1, so that its position is not taken for the band's.
  m_firstPos[w] = out.outputLineNum > 0 ? out.vPos : -1;
  m_linesDone[w] = out.outputLineNum;
  return ZRHR_OK;
}

int CNormalHalftoneData::Merge2NozzleDivBuf(const Out* conv, Out* group) {
  return MergeGroups(conv, group, m_convNum, GroupNum(), m_outputInkNum, m_outputInkCode, m_work, m_group);
}

int32_t CNormalHalftoneData::CurrentVPosition() {
  void* h = m_module && m_current >= 0 && m_current < kWorkerMax ? m_handle[0][m_current] : nullptr;
  int32_t pos = 0;
  // Without an instance, or when the library cannot tell, nothing is held back.
  if (h == nullptr || m_module->GetVPosition(h, &pos) != ZRHR_OK) return 0;
  return pos;
}

void CNormalHalftoneData::ClearOutputPending() {
  // Only the counts are reset. The records stay, and the next GetHalftoneData gives a set of 0
  // lines.
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
  std::fill(m_linesDone, m_linesDone + kWorkerMax, 0);
}

CHTOutputSet* CNormalHalftoneData::GetHalftoneData() {
  // Clearing that no worker has done yet must happen before the buffers are handed on to be read.
  FlushClear();
  int32_t pos = -1, lines = 0;
  for (int t = 0; t < kWorkerMax; ++t) {
    lines += m_linesDone[t];
    // The band's position is the smallest among its workers, since the share at the top need not
    // be worker 0's. Worker m_current counts even without lines.
    if (m_firstPos[t] >= 0 && (m_linesDone[t] > 0 || t == m_current) && (pos < 0 || m_firstPos[t] < pos))
      pos = m_firstPos[t];
  }
  // A set that could not grow keeps its last band's records, as before.
  FillSet(m_set, m_convOut, m_groupOut, 0, std::max(pos, 0), lines);
  return &m_set;
}

bool CNormalHalftoneData::FillSet(CHTOutputSet& set, const Out* conv, const Out* group, int64_t first_line,
                                  int32_t v_pos, int32_t lines) {
  const int convs = std::max(m_convNum, 0), groups = std::max(GroupNum(), 1);
  // All growth happens before any record is written, so a failed allocation leaves the set's
  // records as they were.
  try {
    if (set.layers.empty()) set.layers.resize(1);
    CHTOutputLayerElement& layer = set.layers[0];
    if (layer.conv_output.size() < size_t(convs)) layer.conv_output.resize(convs);
    if (layer.group_output.size() < size_t(groups)) {
      layer.group_output.resize(groups);
      layer.group_line.resize(groups);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  CHTOutputLayerElement& layer = set.layers[0];
  // Records over the band buffers, at the set's first line. The data
  // pointers are the buffers' own (a worker's records point at its share).
  const auto at = [first_line](Out o, uint8_t* data) {
    o.outputData = data != nullptr && first_line > 0 ? data + PerInk(o) * first_line : data;
    return o;
  };
  for (size_t g = 0; g < layer.group_output.size(); ++g)
    layer.group_output[g] = g < size_t(kGroupMax) ? at(group[g], m_groupOut[g].outputData) : Out{};
  for (size_t c = 0; c < layer.conv_output.size(); ++c)
    layer.conv_output[c] = c < size_t(kConvMax) ? at(conv[c], m_convOut[c].outputData) : Out{};
  set.v_pos = v_pos;
  set.line_num = lines;
  layer.PlaceBand(set.v_pos, lines);
  return true;
}

// ---------------------------------------------------------------------------
// Held lines, page and job end, release.

int CNormalHalftoneData::RemainData() {
  // Fetches the lines an instance still holds after the last band because they did not fill a
  // process block. Buffers of an earlier band are reused, so without one there is nothing to
  // fetch.
  if (!m_module || m_work[0].empty() || m_group.empty() || m_convNum < 1) return ZRHR_OK;
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
  std::fill(m_linesDone, m_linesDone + kWorkerMax, 0);
  int t = -1;
  // The search ends at the first worker whose instance holds lines and looks only at conversion 0;
  // the same worker is then used for every conversion.
  for (int k = 0; k < kWorkerMax && t < 0; ++k) {
    int32_t u = 0;
    if (m_handle[0][k] != nullptr && m_module->GetUnprocessedLineNum(m_handle[0][k], &u) == ZRHR_OK && u > 0) t = k;
  }
  if (t < 0) return ZRHR_OK;
  m_current = t;
  ClearOutputHalftoneBuffer();
  // No workers run here, so the clearing is done at once, before the library writes.
  FlushClear();
  const int n = m_convNum;
  for (int c = 0; c < n; ++c) {
    int32_t mssht = 0, heads = 1;
    const int r = m_module->GetMsshtInfo(m_handle[c][t], &mssht, &heads);
    if (r != ZRHR_OK) return r;
  }
  Private p;
  std::copy(m_convOut, m_convOut + kConvMax, p.conv);
  std::copy(m_groupOut, m_groupOut + kGroupMax, p.group);
  for (int c = 0; c < n; ++c) {
    // The held lines are the only output of this call, so they go to the start of the buffers.
    p.conv[c].outputData = m_work[c].data();
    p.conv[c].bufferHeight = m_bandLines;
  }
  for (int c = 0; c < n; ++c) {
    const int r = m_module->Remaind(m_handle[c][t], &p.conv[c]);
    if (r != ZRHR_OK) return r | kLibFailure;
    if (p.conv[c].outputLineNum > 0 && p.conv[c].inkNum <= 0) {
      Log("Internal Error: output ink num = 0\n");
      return ZRHR_ERR_INTERNAL;
    }
  }
  // Nothing came out after all; the counts are still 0, so GetHalftoneData gives an empty set.
  if (p.conv[0].outputLineNum <= 0) return ZRHR_OK;
  const int r = Merge2NozzleDivBuf(p.conv, p.group);
  if (r != ZRHR_OK) return r | kLibFailure;
  m_firstPos[t] = p.conv[0].vPos;
  m_linesDone[t] += p.conv[0].outputLineNum;
  m_workers = 1;
  CopyBack(p.conv, p.group);
  return ZRHR_OK;
}

int CNormalHalftoneData::EndPage(int) {
  if (!m_module) return ZRHR_OK;
  // The next page continues below this one: after pages with lowest bottoms of 5000 and 4000 the
  // offset is 9000.
  if (m_continue != 0) {
    m_pageVOffset += m_lowestBottom;
    m_lowestBottom = 0;
  } else {
    m_pageVOffset = 0;
    m_lowestBottom = 0;
    for (auto& row : m_handle)
      for (void* h : row) {
        if (h == nullptr) continue;
        const int r = m_module->SetVPosition(h, 0);
        if (r != ZRHR_OK) return r | kLibFailure;
      }
  }
  int first = ZRHR_OK;
  const int n = PageConvNum();
  for (int c = 0; c < n; ++c)
    for (int t = 0; t < kWorkerMax; ++t) {
      if (m_handle[c][t] == nullptr) continue;
      const int r = m_module->EndPage(m_handle[c][t]);
      // The remaining instances still end their page after a failure, and the first failure is the
      // one returned.
      if (r != ZRHR_OK && first == ZRHR_OK) first = r | kLibFailure;
    }
  return first;
}

int CNormalHalftoneData::TerminateAll(bool report) {
  int position = ZRHR_OK, term = ZRHR_OK;
  // The handle table is passed as one flat array of conversions times workers. A failure to read a
  // position takes precedence over a failure to terminate.
  TerminateInstances(&m_handle[0][0], kConvMax * kWorkerMax, report, &position, &term);
  return position != ZRHR_OK ? position : term;
}

int CNormalHalftoneData::EndJob() {
  // The threads stop before the instances they use are terminated.
  StopWorkers();
  // Every instance is terminated even after a failure, so that none
  // outlives the job; the first failure is reported.
  const int r = m_module ? TerminateAll(true) : ZRHR_OK;
  m_repeatMode = 0;
  return r;
}

int CNormalHalftoneData::ReleaseObjects() {
  StopWorkers();
  // Instances are terminated while m_module is still there, before DeleteBinding. Results are
  // dropped, because the destructor also comes this way and has nobody to report to.
  if (m_module) TerminateAll(false);
  // Swapping with an empty vector gives the memory back; clear() would keep it.
  for (auto& w : m_work) std::vector<uint8_t>().swap(w);
  std::fill(m_workLineBytes, m_workLineBytes + kConvMax, 0);
  DeleteBinding();
  std::vector<uint8_t>().swap(m_group);
  // These pointed into the group buffer just freed.
  std::fill(m_slice, m_slice + kGroupMax, nullptr);
  m_sliceSize = 0;
  m_bandLines = 0;
  m_convNum = 0;
  // No buffer is left to clear, so the debt is cancelled.
  m_clearOwed = false;
  m_set.layers.clear();
  m_set.line_num = 0;
  return ZRHR_OK;
}

int64_t CNormalHalftoneData::BufferBytes() const {
  // Adds up the present buffer sizes, which reflect the largest band since the last release and
  // not the current one.
  int64_t n = static_cast<int64_t>(m_group.size());
  for (const auto& w : m_work) n += static_cast<int64_t>(w.size());
  return n;
}

// Returns null when there is no memory for the object, so the caller has to check.
CHalftoneData* NewNormalHalftoneData() { return new (std::nothrow) CNormalHalftoneData(); }

#if ZR_RDQ3
// The Q3 family has no stacked stage.
CStackedHalftoneData* NewStackedHalftoneData(signed char, signed char) { return nullptr; }
#endif
