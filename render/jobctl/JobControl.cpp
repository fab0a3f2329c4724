/*
 * Drives a print job by joining a halftone stage, which turns host bands into planes, with a
 * writer, which turns planes into print data. Calls run from CreateInstance and StartJob through
 * StartPage, BandOut and EndPage for each page to EndJob and DeleteInstance. A band is checked and
 * copied into working records, 16-bit samples are reduced, and the result is halftoned and
 * written; the last band's end line is kept to notice gaps. The normal and stacked controls share
 * this path and differ in gaps and page ends. Rastel3 gives the writer the band itself and
 * halftones for dot counts alone.
 */
#include "render/jobctl/JobControl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "render/debuglog/DebugLog.h"
#include "render/jobctl/BandHandOver.h"
#include "render/jobctl/BandKernels.h"
#include "render/jobctl/HTOutputSet.h"
#include "render/jobctl/HalftoneData.h"
#include "render/jobctl/PrintData.h"
#include "render/params/IPrtInfoSet.h"
#include "render/api/ZRHR_Types.h"

namespace {
constexpr int kOk = 0;
constexpr int kUnsupported = ZRHR_ERR_UNSUPPORTED;
constexpr int kArgument = ZRHR_ERR_ARGUMENT;
constexpr int kMemory = ZRHR_ERR_MEMORY;
constexpr int kParam = ZRHR_ERR_PARAM;
constexpr int kDumpFailed = ZRHR_ERR_OUTPUT;
constexpr int kInternal = ZRHR_ERR_INTERNAL;
// The module value beside the internal-error class tells which side was absent: the stage here,
// the writer in the next constant.
constexpr int kNoStage = int{ZRHR_ERR_INTERNAL} | ZRHR_MOD_HALFTONE;
constexpr int kNoWriter = int{ZRHR_ERR_INTERNAL} | ZRHR_MOD_PRINTDATA;

enum : PARAM_ID {
  kIdImageDumpFolder = 299,
  kIdHtResX = 770,
  kIdHtResY = 771,
  kIdSpoolTypes = 303,
  kIdPageValue = 777,
  kIdSpotColor = 836,
  kIdPrtResX = 1566,
  kIdPrtResY = 1567,
  kIdBitsPerColor = 1568,
  kIdStackedLayers = 1610,
};

int BandWidth(const ZRHR_AREA_INFO& a) { return a.band_rect.right - a.band_rect.left; }
int BandHeight(const ZRHR_AREA_INFO& a) { return a.band_rect.bottom - a.band_rect.top; }
// A single edge of -1 is enough to mark the whole rectangle as carrying no clip.
bool HasNoClip(const ZRHR_RECT& c) { return c.left == -1 || c.top == -1 || c.right == -1 || c.bottom == -1; }

// Linear search that gives the first match, so a code listed twice resolves to its earlier place.
// A null or empty list gives -1, the same answer as a code that is not listed. Ink codes and image
// data types are both looked up this way.
int InkPosition(int count, const int32_t* codes, int32_t code) {
  if (codes == nullptr || count < 1) return -1;
  for (int i = 0; i < count; ++i)
    if (codes[i] == code) return i;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Factory.

IJobControl* IJobControl::CreateJobControl(int spool_type, int* stacked_count) {
  try {
#if ZR_RDQ3
    // The Q3 family has the normal job control only.
    (void)spool_type;
    (void)stacked_count;
    return new CNormalJobControl();
#endif
    // Type 5 is tested before the stacked count, so a type 5 job with stacked layers still gets
    // the Rastel3 control, which reads the layer count parameter itself.
    if (spool_type == 5) return new CRastel3JobControl();
    if (stacked_count != nullptr && *stacked_count >= 1) return new CStackedJobControl();
    return new CNormalJobControl();
  } catch (...) {
    // A throwing constructor or allocation ends as null, so the caller has one failure form to
    // test.
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Base job control.

CJobControl::CJobControl() = default;

// The qualified call names the base version, since the derived parts are already gone here. The
// derived destructors have deleted the stage and the writer by now; what remains is the image
// buffers.
CJobControl::~CJobControl() { CJobControl::ReleaseObjects(); }

// Formats into m_message, where the text stays until the next failure, logs it and hands the code
// back, so that a check can report and return in one statement. Text longer than the buffer is cut
// by vsnprintf.
int CJobControl::Fail(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(m_message, sizeof(m_message), fmt, ap);
  va_end(ap);
  Log(m_message);
  return code;
}

void CJobControl::Log(const char* text) {
  if (m_log != nullptr) m_log->DumpErrSTR(text);
}

// The exports return only the class byte, so a code without one would reach
// the host as success: such a code becomes an internal error.
int CJobControl::StageError(int code) {
  // A code of 5 has an empty top byte and so gains the internal class as well as the module value;
  // 0x0A000005 keeps its class byte and gains the module value alone. WriterError below works
  // alike for the other module.
  if (code == kOk) return kOk;
  code |= ZRHR_MOD_HALFTONE;
  return (code & 0xFF000000) != 0 ? code : code | kInternal;
}

int CJobControl::WriterError(int code) {
  if (code == kOk) return kOk;
  code |= ZRHR_MOD_PRINTDATA;
  return (code & 0xFF000000) != 0 ? code : code | kInternal;
}

// The count is asked first, then the pointer, and the four bytes are copied out so that the value
// need not be aligned. A missing value and a stored one equal to the fallback look the same to the
// caller; where that matters, HasValue tells them apart.
int CJobControl::ReadInt(PARAM_ID id, int fallback) const {
  if (m_prt == nullptr) return fallback;
  int count = 0;
  void* p = nullptr;
  if (m_prt->GetValueNum(id, &count, 0) != kOk || count < 1) return fallback;
  if (m_prt->GetValue(id, &p, 0) != kOk || p == nullptr) return fallback;
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Makes the same tests as ReadInt without looking at the value, so a stored 0 counts as present.
bool CJobControl::HasValue(PARAM_ID id) const {
  if (m_prt == nullptr) return false;
  int count = 0;
  void* p = nullptr;
  return m_prt->GetValueNum(id, &count, 0) == kOk && count >= 1 && m_prt->GetValue(id, &p, 0) == kOk && p != nullptr;
}

// The derived control must have created the stage before this runs. The stage is opened first, and
// the writer is built only once that has succeeded; any earlier writer is deleted, since m_writer
// owns it. After a failure the objects stay in place until they are released.
int CJobControl::CreateInstance(int spool_type, void* callback, void* context) {
  if (m_halftone == nullptr) return kInternal;
  int r = m_halftone->CreateInstance();
  if (r != kOk) return r;
  delete m_writer;
  m_writer = nullptr;
  int listed = 0;
  int* types = nullptr;
  if (m_prt != nullptr) {
    void* p = nullptr;
    if (m_prt->GetValueNum(kIdSpoolTypes, &listed, 0) == kOk && listed > 0 &&
        m_prt->GetValue(kIdSpoolTypes, &p, 0) == kOk)
      types = static_cast<int*>(p);
    // Count and list are kept in step: a count whose list could not be fetched is passed on as 0.
    if (types == nullptr) listed = 0;
  }
  m_writer = CPrintData::Create(spool_type, listed, types);
  if (m_writer == nullptr) return kMemory;
  // This writer did not exist when the setters were called, so it gets the stored pointers now,
  // before it is opened.
  m_writer->SetPRTInfoSet(m_prt);
  m_writer->SetDebugLog(m_log);
  m_writer->SetCorvelStruct(m_holder);
  return m_writer->CreateInstance(spool_type, callback, context);
}

int CJobControl::StartJob() {
  if (m_halftone == nullptr || m_writer == nullptr) return kInternal;
  int r = m_halftone->StartJob();
  if (r != kOk) return r;
  r = m_writer->StartJob();
  if (r != kOk) return r;
  // Flag 1 is passed at job start and flag 0 at page start. The result is dropped here, so a
  // failed update does not stop the job.
  UpdateParam(1);
  // The mere presence of the folder parameter switches the dumps on; its text is not read here.
  const int on = HasValue(kIdImageDumpFolder) ? 1 : 0;
  for (CBufferWriter& d : m_dump) d.Initialize(on);
  return kOk;
}

// Tests just pointers and counts, so no image record is read yet. With check_resolution set, a
// missing resolution parameter reads as 0 and fails like a stored 0 does. Stacked pages pass false
// and go without that test.
int CJobControl::StartPageErrCheck(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                                   int conv_num, const ZRHR_CONVERT_INFO* convs, bool check_resolution) {
  if (base == nullptr) return Fail(kArgument, "BaseInfo = ZR_NULL\n");
  if (convs == nullptr) return Fail(kArgument, "ConvInfo = ZR_NULL\n");
  if (images == nullptr) return Fail(kArgument, "ImageInfo = ZR_NULL\n");
  if (image_num == 0) return Fail(kArgument, "ImageInfo num = 0\n");
  if (conv_num == 0) return Fail(kArgument, "ConvInfo num = 0\n");
  if (check_resolution) {
    const int rx = ReadInt(kIdPrtResX, 0);
    if (rx < 1) return Fail(kParam, "ht_prt_resolution_x [0 >= %d]\n", rx);
    const int ry = ReadInt(kIdPrtResY, 0);
    if (ry < 1) return Fail(kParam, "ht_prt_resolution_y [0 >= %d]\n", ry);
  }
  return kOk;
}

// Shared page start of the normal and stacked controls; with_dumps switches the resolution test
// together with the plane dumps. The stage has to start before the writer, because the writer's
// page start takes the ink order that the stage supplies.
int CJobControl::StartPageCommon(CCorvelStructCTRL* holder, bool with_dumps) {
  if (m_writer == nullptr) return kInternal;
  int r = m_writer->PreStartPage(holder);
  if (r != kOk) return r;
  m_holder = holder;
  if (holder == nullptr) return Fail(kArgument, "BaseInfo = ZR_NULL\n");
  m_pageValue = ReadInt(kIdPageValue, 0);
  r = StartPageErrCheck(holder->GetBaseInfo(), holder->GetImageNum(), holder->GetImageInfo(), holder->GetConvNum(),
                        holder->GetConvInfo(), with_dumps);
  if (r != kOk) return r;
  // 0 also means that no band has come on this page yet; the band paths test for it before they
  // compare line positions.
  m_lastBandEnd = 0;
  if (m_halftone == nullptr) return kInternal;
  r = m_halftone->StartPage(holder, m_pageValue);
  if (r != kOk) return r;
  m_inkNum = 0;
  r = m_halftone->GetHalftoneInkOrder(&m_inkNum, m_inkCodes, m_inkFlags, 0, nullptr);
  if (r != kOk) return r;
  // The code and flag arrays are handed on with this count, so a value outside 0..kInkMax is cut
  // before the writer receives it.
  m_inkNum = std::clamp(m_inkNum, 0, kInkMax);
  r = m_writer->StartPage(holder, m_inkNum, m_inkCodes, m_inkFlags, nullptr, m_pageValue);
  if (r != kOk) return r;
  UpdateParam(0);
  if (!with_dumps) return kOk;

  const int rx = ReadInt(kIdPrtResX, 0), ry = ReadInt(kIdPrtResY, 0), bits = ReadInt(kIdBitsPerColor, 0);
  const ZRHR_IMAGE_INFO& im = holder->GetImageInfo()[0];
  // Page size in print dots: 4960 pixels at 300 printed at 600 give 600 * 4960 / 300 = 9920. The
  // product is formed in 64 bits, and an image resolution of 0 or below gives a size of 0 instead
  // of a division by it.
  const int w = im.image_res_x > 0 ? static_cast<int>(static_cast<int64_t>(rx) * im.image_size_x / im.image_res_x) : 0;
  const int h = im.image_res_y > 0 ? static_cast<int>(static_cast<int64_t>(ry) * im.image_size_y / im.image_res_y) : 0;
  // One dump per output group, at most 3. EndPage repeats the same bound, so the dumps started
  // here are the ones ended there.
  const int groups = std::clamp(holder->GetOutGroupNum(), 0, 3);
  for (int g = 0; g < groups; ++g) {
    char name[16];
    std::snprintf(name, sizeof(name), "HT[%d]", g);
    char* folder = m_log != nullptr ? m_log->GetImagePath() : nullptr;
    // A dump that cannot start fails the page, unlike the plane dumps in DumpHandedPlanes, whose
    // failure is just logged. Stage and writer have already started the page at this point.
    if (m_dump[g].StartPageHalftoneData(folder, name, rx, ry, w, h, m_inkNum, m_inkCodes, 1, bits) != 0) {
      Log("Fail [Debug] file open()\n");
      return kDumpFailed;
    }
  }
  return kOk;
}

int CJobControl::StartPage(CCorvelStructCTRL* holder) { return StartPageCommon(holder, true); }

int CJobControl::SetPreInitCommand() {
  if (m_writer == nullptr) return kInternal;
  return m_writer->SetPreInitCommand();
}

// Normal and stacked pages drain alike: what the stage still holds goes to
// the writer marked as the last lines, so that the multi-level converter
// completes its open block row (blank below the page's last line); that
// happens also when the stage held nothing but the converter does. Without
// the mark the converter's last lines of a page were never printed.
int CJobControl::RemainData() {
#if ZR_RDQ3
  if (m_writer == nullptr) return kInternal;
  // Without a library instance there is nothing to drain, and the page can still be ended.
  if (m_halftone == nullptr || m_halftone->GetHalftoneHandle(0, 0) == nullptr) return kOk;
  const int drained = m_halftone->RemainData();
  if (drained != kOk) return StageError(drained);
  // Whether lines were really handed over matters to HalftoneBand; a drain succeeds either way, so
  // the flag is not looked at.
  bool handed = false;
  return HandOverHalftoned(&handed);
#endif
  if (m_halftone == nullptr || m_halftone->GetHalftoneHandle(0, 0) == nullptr) return kOk;
  int r = m_halftone->RemainData();
  if (r != kOk) return StageError(r);
  CHTOutputSet* set = m_halftone->GetHalftoneData();
  const bool lines = set != nullptr && set->HasLines();
  if (!lines && (m_writer == nullptr || !m_writer->GetRemaindMlhtData())) return kOk;
  if (m_writer == nullptr) return kNoWriter;
  // The set is passed by reference, so one must exist even when it holds no lines and the call is
  // made for the converter's sake.
  if (set == nullptr) return kNoStage;
  return WriterError(
      m_writer->CreatePrintData(*set, m_halftone->GetOutputInkNum(), m_halftone->GetOutputInkCode(), 1));
}

// The drain comes first because the lines still held belong to this page and must reach the writer
// before its page end. A failure of the drain or of the writer returns before the stage and the
// dumps are ended.
int CJobControl::EndPage(int terminate) {
  int r = RemainData();
  if (r != kOk) return r;
  if (m_writer == nullptr) return kNoWriter;
  r = m_writer->EndPage(terminate, m_pageValue);
  if (r != kOk) return WriterError(r);
  if (m_halftone == nullptr) return kNoStage;
  // The stage's result is held back until the dumps are closed, so a stage failure does not leave
  // them open. A dump failure is then returned in its place.
  const int stage = StageError(m_halftone->EndPage(terminate));
  const int groups = m_holder != nullptr ? std::clamp(m_holder->GetOutGroupNum(), 0, 3) : 0;
  bool dump_failed = false;
  // The call stands to the left of ||, so each group's dump is ended even after an earlier one has
  // failed.
  for (int g = 0; g < groups; ++g) dump_failed = m_dump[g].EndPageHalftoneData() != 0 || dump_failed;
  if (dump_failed) {
    Log("Fail [Debug] file terminate()\n");
    return kDumpFailed;
  }
  return stage;
}

// Both ends run; a writer failure (job-end commands lost) is reported first.
int CJobControl::EndJobCommon() {
  // A missing writer counts as success, a missing stage as an error.
  const int writer = m_writer != nullptr ? WriterError(m_writer->EndJob()) : kOk;
  const int stage = m_halftone != nullptr ? StageError(m_halftone->EndJob()) : kNoStage;
  return writer != kOk ? writer : stage;
}

int CJobControl::EndJob() { return EndJobCommon(); }

// Closes the writer before the stage, the reverse of DeleteStageFirst. A failure on either side
// returns before anything is released, so both objects stay until a later call or the destructor.
int CJobControl::DeleteInstance() {
  if (m_writer == nullptr || m_halftone == nullptr) return kInternal;
  int r = m_writer->DeleteInstance();
  if (r != kOk) return r;
  r = m_halftone->DeleteInstance();
  if (r != kOk) return r;
  return ReleaseObjects();
}

// Stacked and Rastel3 order: the stage first, then the writer, whose result
// is the operation's.
int CJobControl::DeleteStageFirst() {
  // A failing stage ends the operation with both objects kept. A failing writer does not: its code
  // is saved, the objects are released all the same, and the code is returned afterwards.
  if (m_halftone != nullptr) {
    int r = m_halftone->DeleteInstance();
    if (r != kOk) return r;
  }
  const int writer = m_writer != nullptr ? m_writer->DeleteInstance() : kOk;
  ReleaseObjects();
  return writer;
}

int CJobControl::GetColorConvertData(unsigned char* buffer, const void* key) {
  return m_halftone != nullptr ? m_halftone->GetColorConvertData(buffer, key) : kOk;
}

int CJobControl::GetDoubleGamma(int* a, int* b, int* c, int* d, int count) {
  return m_halftone != nullptr ? m_halftone->GetDoubleGamma(a, b, c, d, count) : kOk;
}

// The writer enters repeat mode only once the stage has done so. The two calls below keep the same
// order, and each returns the first failure.
int CJobControl::StartRepeatMode() {
  if (m_halftone == nullptr || m_writer == nullptr) return kInternal;
  int r = m_halftone->StartRepeatMode();
  return r != kOk ? r : m_writer->StartRepeatMode();
}

int CJobControl::DoRepeat() {
  if (m_halftone == nullptr || m_writer == nullptr) return kInternal;
  int r = m_halftone->DoRepeat();
  return r != kOk ? r : m_writer->DoRepeat();
}

int CJobControl::EndRepeatMode() {
  if (m_halftone == nullptr || m_writer == nullptr) return kInternal;
  int r = m_halftone->EndRepeatMode();
  return r != kOk ? r : m_writer->EndRepeatMode();
}

// Both sides are updated even if the stage fails; its code is then reported ahead of the writer's.
int CJobControl::UpdateParam(int flag) {
  int r = m_halftone != nullptr ? m_halftone->UpdateParam(flag) : kOk;
  int w = m_writer != nullptr ? m_writer->UpdateParam(flag) : kOk;
  return r != kOk ? r : w;
}

int CJobControl::SetDebugLog(CDebugLog* log) {
  // The pointer is stored for objects created later and forwarded to those that already exist, so
  // a setter may be called before or after CreateInstance. The two setters below follow the same
  // pattern.
  m_log = log;
  if (m_halftone != nullptr) m_halftone->SetDebugLog(log);
  if (m_writer != nullptr) m_writer->SetDebugLog(log);
  return kOk;
}

int CJobControl::SetCorvelStruct(CCorvelStructCTRL* holder) {
  m_holder = holder;
  if (m_halftone != nullptr) m_halftone->SetCorvelStruct(holder);
  if (m_writer != nullptr) m_writer->SetCorvelStruct(holder);
  return kOk;
}

int CJobControl::SetPRTInfoSet(IPrtInfoSet* set) {
  m_prt = set;
  if (m_halftone != nullptr) m_halftone->SetPRTInfoSet(set);
  if (m_writer != nullptr) m_writer->SetPRTInfoSet(set);
  return kOk;
}

// Makes a normal stage ahead of CreateInstance. The normal control then goes on using it, while
// the stacked and Rastel3 controls delete it and create their own kind. A second call changes
// nothing.
int CJobControl::SetHalftoneData() {
  if (m_halftone != nullptr) return kOk;
  m_halftone = NewNormalHalftoneData();
  return m_halftone != nullptr ? kOk : kMemory;
}

int CJobControl::ReleaseObjects() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (ImageWork& w : m_imageWork) std::vector<uint8_t>().swap(w.buffer);
  return kOk;
}

// ---------------------------------------------------------------------------
// Band records.

int CJobControl::ModifySettingInfoForInkAmount(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                               const ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                                               const ZRHR_IMAGE_INFO* images, bool* nothing_left) {
  *nothing_left = false;
  // The band is copied into m_work so that rectangles and plane pointers can be moved without
  // touching the host's records. The copies are fixed arrays, so the counts must have been bounded
  // first, as BandPrologue does.
  m_work.area_num = area_num;
  m_work.bmp_num = bmp_num;
  std::copy(areas, areas + area_num, m_work.areas);
  for (int k = 0; k < bmp_num; ++k) {
    m_work.bmps[k] = bmps[k];
    // The channel pointers are copied so that they can be moved for this band.
    const int n = k < image_num ? std::clamp(images[k].data_ch_num, 0, kInkMax) : 0;
    // The whole row is cleared, so no pointer of an earlier band with more channels stays behind
    // this band's own.
    std::fill(std::begin(m_work.planes[k]), std::end(m_work.planes[k]), nullptr);
    if (bmps[k].pp_bits != nullptr) std::copy(bmps[k].pp_bits, bmps[k].pp_bits + n, m_work.planes[k]);
    m_work.bmps[k].pp_bits = bmps[k].pp_bits != nullptr ? m_work.planes[k] : nullptr;
    // Bytes a host line holds from the plane pointer on. It is kept apart from the pitch because
    // sampling multiplies the pitch while the host's lines stay as long as they were.
    m_work.line_room[k] = bmps[k].bytes_for_next_line;
  }
  const int skip = m_holder != nullptr && m_holder->IsCalcInkAmount() ? m_holder->GetInkAmountSkipPixel() : 0;
  if (skip <= 0) return kOk;
  // A skip of 3 gives a sampling distance of 4: one host pixel in four is used, across and down.
  const int s = skip + 1;

  // Offsets of the first sampled pixel from the band's corner, in host pixels.
  int64_t dx[kAreaMax], dy[kAreaMax];
  for (int i = 0; i < area_num; ++i) {
    ZRHR_AREA_INFO& a = m_work.areas[i];
    const ZRHR_RECT band = a.band_rect;
    a.band_rect = {InkAmountSample(band.left, s), InkAmountSample(band.top, s), InkAmountSample(band.right, s),
                   InkAmountSample(band.bottom, s)};
    // Sampled column q stands for host column s * q. With s = 4, a band left of 10 and a sampled
    // left of 3, the first sampled pixel lies 12 - 10 = 2 host pixels inside the band; dy works
    // alike for lines.
    dx[i] = int64_t{s} * a.band_rect.left - band.left;
    dy[i] = int64_t{s} * a.band_rect.top - band.top;
    const ZRHR_RECT clip = a.clip_rect;
    auto rel = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (clip.left >= 0 && clip.top >= 0 && clip.right >= 0 && clip.bottom >= 0) {
      // Clip edges count from the band's corner, so each is moved to page position, sampled there
      // and made relative to the sampled corner again. Sampling the relative value directly would
      // use a different grid whenever the band does not start on a multiple of s.
      a.clip_rect = {rel(int64_t{InkAmountSample(int64_t{clip.left} + band.left, s)} - a.band_rect.left),
                     rel(int64_t{InkAmountSample(int64_t{clip.top} + band.top, s)} - a.band_rect.top),
                     rel(int64_t{InkAmountSample(int64_t{clip.right} + band.left, s)} - a.band_rect.left),
                     rel(int64_t{InkAmountSample(int64_t{clip.bottom} + band.top, s)} - a.band_rect.top)};
    } else {
      // Any negative edge is taken as no clip, which gives the whole sampled band.
      a.clip_rect = {0, 0, rel(int64_t{a.band_rect.right} - a.band_rect.left),
                     rel(int64_t{a.band_rect.bottom} - a.band_rect.top)};
    }
  }
  bool any = false;
  bool unchecked = false;
  for (int k = 0; k < bmp_num; ++k) {
    ZRHR_BANDBMP_INFO_2& b = m_work.bmps[k];
    const int idx = b.area_info_index;
    // An index outside the band is left for the band checks to report, so
    // such a band never counts as having nothing left.
    if (idx < 0 || idx >= area_num || k >= image_num) {
      // Keeps *nothing_left false, so that the caller goes on to the checks instead of returning
      // early with success.
      unchecked = true;
      continue;
    }
    // With steps above 10000 the sampling formula can pick a pixel in front
    // of the band, which the host's buffer does not hold.
    if (dx[idx] < 0 || dy[idx] < 0)
      return Fail(kUnsupported, "p_area_info[%d]: first sample (%d, %d) lies before band_rect (%d, %d)\n", idx,
                  m_work.areas[idx].band_rect.left, m_work.areas[idx].band_rect.top, areas[idx].band_rect.left,
                  areas[idx].band_rect.top);
    const int64_t host_pitch = b.bytes_for_next_line;
    // One step down now spans s host lines: a pitch of 3000 with s = 4 becomes 12000. A product
    // past 32 bits is clamped to the field's range.
    b.bytes_for_next_line = static_cast<int32_t>(
        std::clamp<int64_t>(host_pitch * s, INT32_MIN, INT32_MAX));
    // The image copy's pixel distance already spans s host pixels; the
    // offset dx counts host pixels.
    const int64_t host_step = images[k].bytes_for_next_pixel / s;
    // With dy = 1, a host pitch of 3000, dx = 2 and a host pixel of 3 bytes, the first sample lies
    // 3000 + 6 = 3006 bytes behind the host's pointer.
    const int64_t offset = dy[idx] * host_pitch + dx[idx] * host_step;
    // The later steps read every sampled line of the band with the scaled
    // pitch, so the host's own line must hold the band's sampled pixels from
    // the moved pointer.
    const ZRHR_RECT& sampled = m_work.areas[idx].band_rect;
    const int64_t band_pixels = int64_t{sampled.right} - sampled.left;
    // Negative data types carry 16-bit samples; SetupImageInfo flips the sign once an image is to
    // be reduced.
    const int64_t sample_bytes = images[k].data_type < 0 ? 2 : 1;
    // Subtracting the whole lines leaves the offset within a line. With 6 bytes of offset, 100
    // sampled pixels 12 bytes apart and 1 byte a sample, the last byte read ends at 6 + 99 * 12 +
    // 1 = 1195, which must not pass the host's pitch.
    const int64_t line_end =
        offset - dy[idx] * host_pitch + (band_pixels - 1) * images[k].bytes_for_next_pixel + sample_bytes;
    if (band_pixels > 0 && host_pitch >= 1 && images[k].bytes_for_next_pixel > 0 && line_end > host_pitch)
      return Fail(kUnsupported, "BandBmpInfo[%d].bytes_for_next_line(%d) < sampled line of %d pixels\n", k,
                  static_cast<int>(host_pitch), static_cast<int>(band_pixels));
    // The start within the line uses up part of the room: a pitch of 3000 and 6 bytes of offset
    // leave 2994.
    m_work.line_room[k] = host_pitch - (offset - dy[idx] * host_pitch);
    const int n = std::clamp(images[k].data_ch_num, 0, kInkMax);
    for (int c = 0; c < n; ++c)
      if (m_work.planes[k][c] != nullptr) m_work.planes[k][c] += offset;
    const ZRHR_AREA_INFO& a = m_work.areas[idx];
    // One bitmap with a non-empty sampled band and clip is enough to carry on. A band smaller than
    // the sampling distance can hold no sampled line at all; the band calls then return 0 without
    // any halftoning or writing.
    any = any || (a.band_rect.top < a.band_rect.bottom && a.band_rect.left < a.band_rect.right &&
                  a.clip_rect.top < a.clip_rect.bottom && a.clip_rect.left < a.clip_rect.right);
  }
  *nothing_left = !any && !unchecked;
  return kOk;
}

// Pairs area i with image i, which is why there must be at least as many images as areas. Right
// and bottom edges are exclusive, so they may equal the image size but not pass it, and a band
// without width or height is refused.
int CJobControl::CheckAreaInfo(int n_area, const ZRHR_AREA_INFO* areas, int n_img, const ZRHR_IMAGE_INFO* images) {
  if (areas == nullptr || images == nullptr) return kParam;
  if (n_img < n_area) return Fail(kUnsupported, "image_info_num(%d) <  area_info_num(%d)\n", n_img, n_area);
  for (int i = 0; i < n_area; ++i) {
    const ZRHR_RECT& b = areas[i].band_rect;
    const ZRHR_IMAGE_INFO& im = images[i];
    if (b.left < 0) return Fail(kUnsupported, "p_area_info[%d].band_rect.left(%d) < 0\n", i, b.left);
    if (b.top < 0) return Fail(kUnsupported, "p_area_info[%d].band_rect.top(%d) < 0\n", i, b.top);
    if (b.right < 1) return Fail(kUnsupported, "p_area_info[%d].band_rect.right(%d) < 1\n", i, b.right);
    if (b.bottom < 1) return Fail(kUnsupported, "p_area_info[%d].band_rect.bottom(%d) < 1\n", i, b.bottom);
    if (im.image_size_x < b.left)
      return Fail(kUnsupported, "p_area_info[%d]: image_size_x(%d) < band_rect.left(%d)]\n", i, im.image_size_x,
                  b.left);
    if (im.image_size_y < b.top)
      return Fail(kUnsupported, "p_area_info[%d]: image_size_y(%d) < band_rect.top(%d)\n", i, im.image_size_y, b.top);
    if (im.image_size_x < b.right)
      return Fail(kUnsupported, "p_area_info[%d]: image_size_x(%d) < band_rect.right(%d)\n", i, im.image_size_x,
                  b.right);
    if (im.image_size_y < b.bottom)
      return Fail(kUnsupported, "p_area_info[%d]: image_size_y(%d) < band_rect.bottom(%d)\n", i, im.image_size_y,
                  b.bottom);
    if (b.right <= b.left)
      return Fail(kUnsupported, "p_area_info[%d]: band_rect.right(%d) > band_rect.left(%d)\n", i, b.right, b.left);
    if (b.bottom <= b.top)
      return Fail(kUnsupported, "p_area_info[%d]: band_rect.bottom(%d) > band_rect.top(%d)\n", i, b.bottom, b.top);
    // Measuring each area against the first makes all heights equal; SetupImageInfo and the later
    // steps never have to compare them again.
    if (BandHeight(areas[i]) != BandHeight(areas[0]))
      return Fail(kUnsupported, "p_area_info[%d].band_height(%d) != p_area_info[%d].band_height(%d)\n", 0,
                  BandHeight(areas[0]), i, BandHeight(areas[i]));
  }
  return CheckClipRect(n_area, areas);
}

int CJobControl::CheckClipRect(int n_area, const ZRHR_AREA_INFO* areas) {
  // The first area alone decides whether clips are tested: an edge of -1 there passes the whole
  // list.
  if (n_area < 1 || HasNoClip(areas[0].clip_rect)) return kOk;
  for (int i = 0; i < n_area; ++i) {
    const ZRHR_RECT& c = areas[i].clip_rect;
    // Clip edges are relative to the band, so they are held against its width and height, not its
    // page position. A band 100 wide takes a clip of 10..100 but not one of 10..101.
    const int w = BandWidth(areas[i]), h = BandHeight(areas[i]);
    if (c.left < 0) return Fail(kUnsupported, "p_area_info[%d].clip_rect.left(%d) < 0\n", i, c.left);
    if (c.top < 0) return Fail(kUnsupported, "p_area_info[%d].clip_rect.top(%d) < 0\n", i, c.top);
    if (c.right < 1) return Fail(kUnsupported, "p_area_info[%d].clip_rect.right(%d) < 1\n", i, c.right);
    if (c.bottom < 1) return Fail(kUnsupported, "p_area_info[%d].clip_rect.bottom(%d) < 1\n", i, c.bottom);
    if (w < c.left) return Fail(kUnsupported, "p_area_info[%d]: band_width(%d) < clip_rect.left(%d)\n", i, w, c.left);
    if (w < c.right)
      return Fail(kUnsupported, "p_area_info[%d]: band_width(%d) < clip_rect.right(%d)\n", i, w, c.right);
    if (h < c.top) return Fail(kUnsupported, "p_area_info[%d]: band_height(%d) < clip_rect.top(%d)\n", i, h, c.top);
    if (h < c.bottom)
      return Fail(kUnsupported, "p_area_info[%d]: band_height(%d) < clip_rect.bottom(%d)\n", i, h, c.bottom);
    if (c.right <= c.left)
      return Fail(kUnsupported, "p_area_info[%d].clip_rect.left(%d) > clip_rect.right(%d)\n", i, c.left, c.right);
    if (c.bottom <= c.top)
      return Fail(kUnsupported, "p_area_info[%d].clip_rect.top(%d) > clip_rect.bottom(%d)\n", i, c.top, c.bottom);
    if (c.right - c.left > w)
      return Fail(kUnsupported, "p_area_info[%d].clip_width(%d) > band_width(%d)\n", i, c.right - c.left, w);
    if (c.bottom - c.top > h)
      return Fail(kUnsupported, "p_area_info[%d].clip_height(%d) > band_height(%d)\n", i, c.bottom - c.top, h);
    const int h0 = areas[0].clip_rect.bottom - areas[0].clip_rect.top;
    if (c.bottom - c.top != h0)
      return Fail(kUnsupported, "p_area_info[%d].clip_height(%d) != p_area_info[%d].clip_height(%d)\n", 0, h0, i,
                  c.bottom - c.top);
  }
  return kOk;
}

int CJobControl::BandOutErrCheck(int n_area, const ZRHR_AREA_INFO* areas, int n_bmp, const ZRHR_BANDBMP_INFO_2* bmps,
                                 int n_img, const ZRHR_IMAGE_INFO* images) {
  int type_num = 0;
  const int32_t* types = nullptr;
  if (m_holder == nullptr || m_holder->GetSupportDataType(&type_num, &types) != kOk) return kParam;
  if (areas == nullptr) return Fail(kArgument, "AreaInfo = ZR_NULL\n");
  if (bmps == nullptr) return Fail(kArgument, "BandBmpInfo = ZR_NULL\n");
  if (images == nullptr) return Fail(kArgument, "ImageInfo = ZR_NULL\n");
  // Images whose type the page supports must match the bitmaps in number. An empty type list
  // accepts none, so it passes this test only with no bitmaps. The first message is for a plain
  // count mismatch, the second for images of other types among those given.
  int accepted = 0;
  for (int i = 0; i < n_img; ++i)
    if (InkPosition(type_num, types, images[i].data_type) >= 0) ++accepted;
  if (accepted != n_bmp) {
    if (accepted == n_img) return Fail(kUnsupported, "image_info_num(%d) != bandbmp_info_num(%d)\n", n_img, n_bmp);
    return Fail(kUnsupported, "image_info_num(%d) with support data type != bandbmp_info_num(%d)\n", accepted, n_bmp);
  }
  int r = CheckAreaInfo(n_area, areas, n_img, images);
  if (r != kOk) return r;
  // Every bitmap names an area of this band.
  for (int k = 0; k < n_bmp; ++k) {
    // ReduceAll and the Rastel3 band path use this index on the area array without a test of their
    // own, so a bad one has to be refused here.
    const int idx = bmps[k].area_info_index;
    if (idx < 0) return Fail(kUnsupported, "p_bandbmp_info[%d].area_info_index(%d) < 0\n", k, idx);
    if (idx >= n_area)
      return Fail(kUnsupported, "p_bandbmp_info[%d].area_info_index(%d) >= area_info_num(%d)\n", k, idx, n_area);
  }
  for (int k = 0; k < n_bmp; ++k) {
    if (bmps[k].pp_bits == nullptr) return Fail(kArgument, "BandBmpInfo[%d].p_bits = ZR_NULL\n", k);
    if (bmps[k].bytes_for_next_line < 1)
      return Fail(kUnsupported, "p_area_info[%d].bytes_for_next_line(%d) <= 0\n", k, bmps[k].bytes_for_next_line);
    // Each channel of the image has its own pointer.
    const int n = std::clamp(images[k].data_ch_num, 0, kInkMax);
    // The channel count is cut to kInkMax exactly as the pointer copy and SetupImageInfo cut it,
    // so the pointers tested are those used later.
    for (int c = 0; c < n; ++c)
      if (bmps[k].pp_bits[c] == nullptr) return Fail(kArgument, "BandBmpInfo[%d].pp_bits[%d] = ZR_NULL\n", k, c);
  }
  return kOk;
}

void CJobControl::CopyAreaInfo(int n_area, const ZRHR_AREA_INFO* areas) {
  m_areaNum = n_area;
  for (int i = 0; i < n_area; ++i) {
    m_areas[i] = areas[i];
    ZRHR_RECT& c = m_areas[i].clip_rect;
    const ZRHR_RECT& b = areas[i].band_rect;
    auto add = [](int32_t v, int32_t d) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
    };
    if (HasNoClip(c)) {
      c = b;
    } else {
      c = {add(c.left, b.left), add(c.top, b.top), add(c.right, b.left), add(c.bottom, b.top)};
    }
  }
}

int CJobControl::SetupImageInfo(int n_img, const ZRHR_IMAGE_INFO* images) {
  m_imageNum = n_img;
  for (int i = 0; i < n_img; ++i) {
    ZRHR_IMAGE_INFO& copy = m_images[i];
    copy = images[i];
    const int n = std::clamp(images[i].data_ch_num, 0, kInkMax);
    // Entries without a code hold -1, also when the host gave no code list at all.
    std::fill(std::begin(m_imageCodes[i]), std::end(m_imageCodes[i]), -1);
    if (images[i].p_data_ch_code != nullptr) std::copy(images[i].p_data_ch_code, images[i].p_data_ch_code + n, m_imageCodes[i]);
    copy.data_ch_num = n;
    // The copy points at the job's own code array, so it does not depend on the host's list
    // staying in place.
    copy.p_data_ch_code = m_imageCodes[i];
    ImageWork& w = m_imageWork[i];
    const int32_t t = images[i].data_type;
    w.reduce = (t == ZRHR_DATA_RGB16 || t == ZRHR_DATA_CMYK16 || t == ZRHR_DATA_INK16 || t == ZRHR_DATA_SINGLE16) ? 1 : 0;
    if (w.reduce) {
      // From here on the copy describes the data as it will be after the reduction: the 8-bit type
      // and one byte per channel from pixel to pixel. The host's own step is kept apart, because
      // the 16-bit samples are still to be read with it.
      copy.data_type = -t;
      copy.bytes_for_next_pixel = n;
      w.host_pixel_step = images[i].bytes_for_next_pixel;
    }
  }
  return kOk;
}

int CJobControl::ReduceImageBits(int i, const ZRHR_AREA_INFO& area, ZRHR_BANDBMP_INFO_2& bmp) {
  ImageWork& work = m_imageWork[i];
  const ZRHR_IMAGE_INFO& im = m_images[i];
  // The last sample of a line decides whether the pitch is enough: 100 pixels 6 bytes apart need
  // 99 * 6 + 2 = 596 bytes. A step below 2 cannot hold a 16-bit sample.
  const int w = BandWidth(area), h = BandHeight(area), n = im.data_ch_num;
  const int64_t step = work.host_pixel_step;
  // Every sample read lies within the band's lines as the pitch describes them.
  if (w < 1 || h < 1 || n < 1 || step < 2 || (w - 1) * step + 2 > bmp.bytes_for_next_line)
    return Fail(kUnsupported, "BandBmpInfo[%d].bytes_for_next_line(%d) < band line of %d pixels\n", i,
                bmp.bytes_for_next_line, w);
  const size_t need = static_cast<size_t>(w) * static_cast<size_t>(n) * static_cast<size_t>(h);
  try {
    // The buffer grows when needed and is otherwise reused from band to band. The old memory is
    // given back before the larger block is requested, so both never exist together and no old
    // bytes are copied over.
    if (work.buffer.size() < need) {
      std::vector<uint8_t>().swap(work.buffer);
      work.buffer.resize(need);
    }
  } catch (const std::bad_alloc&) {
    return kMemory;
  }
  std::fill(work.buffer.begin(), work.buffer.begin() + static_cast<std::ptrdiff_t>(need), 0);
  // A gap (or a first band below line 0) moves the generator over the
  // skipped lines, so that a pixel's noise depends only on its position.
  if (area.band_rect.top > m_lastBandEnd)
    work.dither = zr::jobctl::DitherJump::Of(static_cast<uint64_t>(area.band_rect.top - m_lastBandEnd) *
                                             static_cast<uint64_t>(std::max(im.image_size_x, 0)))
                      .Apply(work.dither);
  zr::jobctl::Reduce16Band band{};
  band.planes = bmp.pp_bits;
  band.channels = n;
  band.pitch = bmp.bytes_for_next_line;
  band.pixel_step = step;
  band.left = area.band_rect.left;
  band.right = area.band_rect.right;
  // The generator also walks the columns right of the band. Taking the larger of the two widths
  // keeps that remainder from going below 0, which the kernel would turn into a huge unsigned step
  // count.
  band.image_width = std::max(im.image_size_x, area.band_rect.right);
  band.lines = h;
  band.out = work.buffer.data();
  // The generator state lives in the image's work record and comes back advanced past the last
  // line, so the next band carries on the same sequence.
  zr::jobctl::ReduceBand16To8(band, work.dither);
  // This must follow the reduction, which reads the 16-bit planes through the same pointer array.
  // Afterwards channel c starts c bytes into the interleaved buffer; 100 pixels of 3 channels make
  // a line of 300 bytes.
  for (int c = 0; c < n; ++c) bmp.pp_bits[c] = work.buffer.data() + c;
  bmp.bytes_for_next_line = w * n;
  m_images[i].bytes_for_next_pixel = n;
  return kOk;
}

// Stops at the first image that fails, with the earlier ones already pointing at their reduced
// data. It relies on BandOutErrCheck for the area index and on SetupImageInfo for the reduce
// marks, so both must have run for this band.
int CJobControl::ReduceAll() {
  for (int k = 0; k < m_work.bmp_num && k < m_imageNum; ++k) {
    if (!m_imageWork[k].reduce) continue;
    ZRHR_BANDBMP_INFO_2& b = m_work.bmps[k];
    int r = ReduceImageBits(k, m_work.areas[b.area_info_index], b);
    if (r != kOk) return r;
  }
  return kOk;
}

// The checks of every band path, up to the copy of its areas; the working
// copies hold the band's areas and bitmaps afterwards.
int CJobControl::BandPrologue(int n_area, ZRHR_AREA_INFO* areas, int n_bmp, ZRHR_BANDBMP_INFO_2* bmps, int n_img,
                              ZRHR_IMAGE_INFO* images, bool* nothing_left) {
  *nothing_left = false;
  // Null pointers and counts are refused before the first copy, because the next step reads these
  // arrays and fills fixed ones. A count that is too small gives the unsupported class, one that
  // is too large the parameter class.
  if (areas == nullptr) return Fail(kArgument, "AreaInfo = ZR_NULL\n");
  if (bmps == nullptr) return Fail(kArgument, "BandBmpInfo = ZR_NULL\n");
  if (images == nullptr) return Fail(kArgument, "ImageInfo = ZR_NULL\n");
  // The job's copies hold at most kAreaMax areas and kImageMax bitmaps and images.
  if (n_area < 1 || n_area > kAreaMax)
    return Fail(n_area < 1 ? kUnsupported : kParam, "area_info_num (%d) out of 1..%d\n", n_area, kAreaMax);
  if (n_bmp < 0 || n_bmp > kImageMax)
    return Fail(n_bmp < 0 ? kUnsupported : kParam, "bandbmp_info_num (%d) out of 0..%d\n", n_bmp, kImageMax);
  if (n_img < 1 || n_img > kImageMax)
    return Fail(n_img < 1 ? kUnsupported : kParam, "image_info_num (%d) out of 1..%d\n", n_img, kImageMax);
  int r = ModifySettingInfoForInkAmount(n_area, areas, n_bmp, bmps, n_img, images, nothing_left);
  // An empty sampled band returns 0 with the flag set and m_areas unchanged, so a caller has to
  // look at the flag and not at the code alone.
  if (r != kOk || *nothing_left) return r;
  // The checks get the sampled areas and moved pointers, since those are what the later steps work
  // with.
  r = BandOutErrCheck(m_work.area_num, m_work.areas, m_work.bmp_num, m_work.bmps, n_img, images);
  if (r != kOk) return r;
  CopyAreaInfo(m_work.area_num, m_work.areas);
  return kOk;
}

// The caller must have a stage. A set without lines counts as success, because a stage may hold a
// band's lines back until more arrive or the page is drained.
int CJobControl::PrintHalftoned(int flush) {
  CHTOutputSet* set = m_halftone->GetHalftoneData();
  if (set == nullptr || !set->HasLines()) return kOk;
  if (m_writer == nullptr) return kNoWriter;
  if (flush == 0) m_writer->SetBandOutArea(m_areas);
  return WriterError(m_writer->CreatePrintData(*set, m_halftone->GetOutputInkNum(), m_halftone->GetOutputInkCode(), flush));
}

// Runs the band as slices: the workers halftone later ones while this thread writes the finished
// ones in line order. The loop ends at the first writer failure, at a failed slice, or at the null
// set that follows the last slice.
int CJobControl::HalftoneSlices() {
  m_halftone->StartSlices();
  int w = kOk, h = kOk;
  bool written = false;
  while (w == kOk) {
    CHTOutputSet* set = nullptr;
    h = m_halftone->NextSlices(&set);
    if (h != kOk || set == nullptr) break;
    // A set without lines does not count as written, so the first one that has lines still opens
    // the band.
    if (!set->HasLines()) continue;
    try {
      if (!written) m_writer->SetBandOutArea(m_areas);
      // The first set goes through CreatePrintData and each later one through ContinuePrintData:
      // three sets with lines make one call of the first kind and two of the second.
      w = WriterError(written ? m_writer->ContinuePrintData(*set, m_halftone->GetOutputInkNum(),
                                                            m_halftone->GetOutputInkCode())
                              : m_writer->CreatePrintData(*set, m_halftone->GetOutputInkNum(),
                                                          m_halftone->GetOutputInkCode(), 0));
    } catch (int code) {
      // These throws are caught inside the loop, although HalftoneBand catches them too, because
      // leaving from here would skip EndSlices while workers still read the host's band.
      w = code;
    } catch (const std::bad_alloc&) {
      w = kMemory;
    }
    written = true;
  }
  // The slices still out read the host's band: every one is waited for
  // before the call returns, whatever the writer did. A slice that failed
  // to write is the band's failure: nothing after it is written.
  const int rest = m_halftone->EndSlices();
  // A writer failure comes first, then the code of the slice that ended the loop, then a failure
  // found while waiting for the rest.
  if (w != kOk) return w;
  if (h != kOk) return StageError(h);
  return rest != kOk ? StageError(rest) : kOk;
}

int CJobControl::HandOverHalftoned(bool* handed) {
  *handed = false;
  zr::handover::Values v;
  v.has_res_x = HasValue(kIdHtResX);
  v.has_res_y = HasValue(kIdHtResY);
  v.has_bits = HasValue(kIdBitsPerColor);
  v.res_x = ReadInt(kIdHtResX, 0);
  v.res_y = ReadInt(kIdHtResY, 0);
  v.bits = ReadInt(kIdBitsPerColor, 0);
  v.layers = ReadInt(kIdStackedLayers, 0);
  if (m_holder != nullptr) {
    v.page_images = m_holder->GetImageInfo();
    v.page_image_num = m_holder->GetImageNum();
  }
  // An instance standing before the page has nothing valid to give.
  if (m_halftone->CurrentVPosition() < 0) return kOk;
  const CHTOutputSet* set = m_halftone->GetHalftoneData();
  int area_num = 0, bmp_num = 0, image_num = 0;
  // The zero counts make this the sizing call, whose expected answer is the buffer code; the next
  // test masks that code off. A set with nothing pending answers 0 and leaves the counts at 0,
  // which ends the hand-over with *handed still false.
  int r = zr::handover::GetHalftoneData(set, v, &area_num, nullptr, &bmp_num, nullptr, &image_num, nullptr);
  if ((r & ~int{ZRHR_ERR_BUFFER}) != 0) return r;
  if (area_num == 0 || bmp_num == 0 || image_num == 0) return kOk;
  std::vector<ZRHR_AREA_INFO> out_areas(static_cast<size_t>(area_num));
  std::vector<ZRHR_IMAGE_INFO> out_images(static_cast<size_t>(image_num));
  // One flat array serves all records in pieces of kCodesPerImage: record 2 starts at entry 40.
  // The plane pointers are cut the same way. Both must be tied to the records before the second
  // call, which writes through them.
  std::vector<int32_t> codes(static_cast<size_t>(image_num) * zr::handover::kCodesPerImage);
  std::vector<ZRHR_BANDBMP_INFO_2> out_bmps(static_cast<size_t>(bmp_num));
  std::vector<uint8_t*> planes(static_cast<size_t>(bmp_num) * zr::handover::kPlanesPerBitmap);
  for (int i = 0; i < image_num; ++i)
    out_images[i].p_data_ch_code = &codes[static_cast<size_t>(i) * zr::handover::kCodesPerImage];
  for (int i = 0; i < bmp_num; ++i)
    out_bmps[i].pp_bits = &planes[static_cast<size_t>(i) * zr::handover::kPlanesPerBitmap];
  r = zr::handover::GetHalftoneData(set, v, &area_num, out_areas.data(), &bmp_num, out_bmps.data(), &image_num,
                                    out_images.data());
  if (r != kOk) return StageError(r);
  // Taken: the records point into the stage's buffers, which stay as they
  // are until the next band; the stage holds nothing more to hand over.
  m_halftone->ClearOutputPending();
  m_writer->SetBandOutArea(m_areas);
  // The record arrays are local, so they are there for the writer only until this function
  // returns.
  r = m_writer->CreatePrintData(area_num, out_areas.data(), bmp_num, out_bmps.data(), image_num, out_images.data(), 0);
  if (r != kOk) return WriterError(r);
  *handed = true;
  DumpHandedPlanes(bmp_num, out_bmps.data(), out_images.data(),
                   out_areas[0].band_rect.bottom - out_areas[0].band_rect.top);
  return kOk;
}

void CJobControl::DumpHandedPlanes(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps, const ZRHR_IMAGE_INFO* images,
                                   int lines) {
  // The planes are read straight from the stage's buffers, so the dump has to run before the next
  // band reuses them.
  if (m_log == nullptr || !m_log->IsLogLevel(CDebugLog::kPlaneDumpLevel)) return;
  // An ink-amount page hands over ink amounts; any other its halftoned planes.
  const bool amounts = m_holder != nullptr && m_holder->IsCalcInkAmount();
  for (int g = 0; g < bmp_num; ++g) {
    const unsigned char* const* planes = bmps[g].pp_bits;
    const int n = images[g].data_ch_num, pitch = bmps[g].bytes_for_next_line;
    const int r = amounts ? m_log->WriteInkAmount(g, n, planes, pitch, lines)
                          : m_log->WriteHalftoned(g, n, planes, pitch, lines);
    // A dump is a diagnosis aid: its failure is logged, the page goes on.
    if (r != 0) m_log->DumpErrSTR(amounts ? "ink-amount dump not written\n" : "halftone dump not written\n");
  }
}

int CJobControl::HtBandOut() {
#if ZR_RDQ3
  return m_writer != nullptr ? kOk : kInternal;
#else
  return kOk;
#endif
}

int CJobControl::BandOut(int n_area, ZRHR_AREA_INFO* areas, int n_bmp, ZRHR_BANDBMP_INFO_2* bmps, int n_img,
                         ZRHR_IMAGE_INFO* images, int n_conv, unsigned int /*flag*/) {
#if ZR_RDQ3
  // The Q3 family hands the halftoned band to the writer as band records.
  if (m_writer == nullptr) return kInternal;
#endif
  bool nothing_left = false;
  int r = BandPrologue(n_area, areas, n_bmp, bmps, n_img, images, &nothing_left);
  if (r != kOk || nothing_left) return r;
  if (m_halftone == nullptr) return kNoStage;
  // A band that does not begin where the last one ended breaks the run of lines, so what the stage
  // holds is drained first. With a last end of 500, a top of 500 carries on while 520 or 480
  // drains.
  if (m_lastBandEnd != 0 && AreaClipTop() != m_lastBandEnd) {
    r = RemainData();
    if (r != kOk) return r;
  }
  SetupImageInfo(n_img, images);
  // Preparation gets the job's image copies, which describe the reduced data; the step after the
  // halftoning gets the host's records.
  return HalftoneBand(m_imageNum, m_images, n_img, images, n_conv);
}

bool CJobControl::CopyInterleaveImageData(const ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int width,
                                          int height, std::vector<uint8_t>* out) {
  // The pixel step doubles as the sample size, so just planes of 1 or 2 bytes a pixel are taken;
  // for anything else the result is false and *out is untouched.
  const int s = image.bytes_for_next_pixel;
  if ((s != 1 && s != 2) || out == nullptr || bmp.pp_bits == nullptr || width < 1 || height < 1) return false;
  const int n = std::clamp(image.data_ch_num, 0, kInkMax);
  int slots = 4;
  int slot[kInkMax];
  // By default channel c goes to slot c of four, and channels past the fourth are left out.
  for (int c = 0; c < n; ++c) slot[c] = c < slots ? c : -1;
  const ZRHR_IMAGE_INFO* first = m_holder != nullptr && m_holder->GetImageNum() > 0 ? m_holder->GetImageInfo() : nullptr;
  if (first != nullptr && (first->data_type == ZRHR_DATA_INK || first->data_type == ZRHR_DATA_INK16) &&
      first->data_ch_num >= 2) {
    // When the page's first image is ink data with two or more channels, the slots follow the
    // page's full ink set instead. A channel whose code is not in that set gets -1 and is not
    // copied.
    const CCorvelStructCTRL::InkSet& order = m_holder->GetInkSetAll();
    slots = order.num;
    for (int c = 0; c < n; ++c) slot[c] = InkPosition(order.num, order.code, image.p_data_ch_code[c]);
  }
  if (slots < 1) return false;
  // The width counts bytes, so a line of 200 bytes holds 100 samples of 16 bits.
  const int pixels = s == 2 ? width / 2 : width;
  // Zeroing matters because the interleaving leaves slots without a channel as they are; they read
  // as 0.
  out->assign(static_cast<size_t>(height) * pixels * slots * s, 0);
  zr::jobctl::InterleaveBand band{bmp.pp_bits, slot, n, slots, s, bmp.bytes_for_next_line, s, pixels, height,
                                  out->data()};
  zr::jobctl::InterleavePlanes(band);
  return true;
}

// ---------------------------------------------------------------------------
// Normal job control.

CNormalJobControl::~CNormalJobControl() { CNormalJobControl::ReleaseObjects(); }

int CNormalJobControl::CreateInstance(int spool_type, void* callback, void* context) {
  if (m_halftone == nullptr) {
    m_halftone = NewNormalHalftoneData();
    if (m_halftone == nullptr) return kMemory;
  }
  // The stage gets its parameters, log and holder here because the base call opens it at once.
  m_halftone->SetPRTInfoSet(m_prt);
  m_halftone->SetDebugLog(m_log);
  m_halftone->SetCorvelStruct(m_holder);
  return CJobControl::CreateInstance(spool_type, callback, context);
}

int CNormalJobControl::ReleaseObjects() {
  // The pointers are nulled because this runs again from the destructor after DeleteInstance; a
  // second delete must then find null.
  delete m_halftone;
  m_halftone = nullptr;
  delete m_writer;
  m_writer = nullptr;
  return CJobControl::ReleaseObjects();
}

// ---------------------------------------------------------------------------
// Stacked job control.

CStackedJobControl::~CStackedJobControl() { CStackedJobControl::ReleaseObjects(); }

int CStackedJobControl::CreateInstance(int spool_type, void* callback, void* context) {
  // An existing stage is not kept, since SetHalftoneData may have made a normal one.
  delete m_halftone;
  m_halftone = NewStackedHalftoneData(1, 0);
  if (m_halftone == nullptr) return kMemory;
  m_halftone->SetPRTInfoSet(m_prt);
  m_halftone->SetDebugLog(m_log);
  m_halftone->SetCorvelStruct(m_holder);
  return CJobControl::CreateInstance(spool_type, callback, context);
}

int CStackedJobControl::DeleteInstance() { return DeleteStageFirst(); }

// False leaves out the resolution test and the dumps, and accordingly EndPage of this control ends
// no dumps.
int CStackedJobControl::StartPage(CCorvelStructCTRL* holder) { return StartPageCommon(holder, false); }

int CStackedJobControl::BandOut(int n_area, ZRHR_AREA_INFO* areas, int n_bmp, ZRHR_BANDBMP_INFO_2* bmps, int n_img,
                                ZRHR_IMAGE_INFO* images, int n_conv, unsigned int /*flag*/) {
  bool nothing_left = false;
  int r = BandPrologue(n_area, areas, n_bmp, bmps, n_img, images, &nothing_left);
  if (r != kOk || nothing_left) return r;
  if (m_halftone == nullptr) return kNoStage;
  if (m_writer == nullptr) return kNoWriter;
  // Keep the writer's lines continuous: empty lines before the band are
  // skipped, after a flush of what the previous band left.
  const int top = AreaClipTop(), last = m_lastBandEnd;
  if (last == 0) {
    if (top >= 1) {
      r = m_writer->SkipVPos(0, top);
      if (r != kOk) return WriterError(r);
    }
  } else if (top != last) {
    r = RemainData();
    if (r != kOk) return r;
    if (top > last) {
      r = m_writer->SkipVPos(last, top);
      if (r != kOk) return WriterError(r);
    }
  }
  SetupImageInfo(n_img, images);
  // Unlike the normal control, this one passes the host's image records to the preparation as
  // well.
  return HalftoneBand(n_img, images, n_img, images, n_conv);
}

// The common tail of a band: reduce, prepare, halftone, print, post. A band
// whose preparation failed is not halftoned.
int CJobControl::HalftoneBand(int prep_img_num, ZRHR_IMAGE_INFO* prep_images, int n_img, ZRHR_IMAGE_INFO* images,
                              int n_conv) {
#if ZR_RDQ3
  // The Q3 family's stage runs the bit reduction inside its preparation,
  // once its buffers are ready: a failing one leaves the stage no output.
  const CHalftoneData::BandReduction reduction{[](void* job) { return static_cast<CJobControl*>(job)->ReduceAll(); },
                                               this};
  // The record and its context are local to this call, so the stage can use them only during
  // PrepareHalftone.
  const CHalftoneData::BandReduction* reduce = &reduction;
  int r = kOk;
#else
  const CHalftoneData::BandReduction* reduce = nullptr;
  // Reduction replaces the plane pointers and pitches in m_work, so it has to finish before the
  // preparation is given them.
  int r = ReduceAll();
  if (r != kOk) return r;
#endif
  try {
    r = m_halftone->PrepareHalftone(m_areaNum, m_areas, m_work.bmp_num, m_work.bmps, prep_img_num, prep_images,
                                    n_conv, reduce);
    if (r != kOk) return r;
#if ZR_RDQ3
    // Band records, whole bands: the Q3 family's writers take no parts.
    r = m_halftone->Halftone();
    if (r != kOk) return StageError(r);
    bool printed = true;
    // When the flag comes back false with code 0, the function returns without PostHalftone and
    // leaves m_lastBandEnd where it was.
    r = HandOverHalftoned(&printed);
    // A band whose lines the stage still holds all is not finished here.
    if (r != kOk || !printed) return r;
#else
    // The writer's answer is the line multiple for the slices: with 16, each slice but the last
    // has a multiple of 16 lines. An answer of 0 or a missing writer keeps the band whole, as does
    // a plan of one slice.
    const int parts = m_writer != nullptr ? m_writer->TakesBandParts() : 0;
    const int slices = parts > 0 ? m_halftone->PlanSlices(parts) : 1;
    if (slices > 1) {
      r = HalftoneSlices();
      if (r != kOk) return r;
    } else {
      r = m_halftone->Halftone();
      if (r != kOk) return StageError(r);
      r = PrintHalftoned(0);
      if (r != kOk) return r;
    }
#endif
  } catch (int code) {
    return code;
  } catch (const std::bad_alloc&) {
    return kMemory;
  }
  r = m_halftone->PostHalftone(m_work.area_num, m_work.areas, m_work.bmp_num, m_work.bmps, n_img, images, n_conv);
  // The end moves on even if PostHalftone failed, because the band's lines have gone through the
  // halftoning and writing by then.
  m_lastBandEnd = AreaClipBottom();
  return r;
}

int CStackedJobControl::EndPage(int terminate) {
  // Drains and then ends the page on the writer alone; the stage's EndPage is not called on this
  // path.
  int r = RemainData();
  if (r != kOk) return r;
  if (m_writer == nullptr) return kNoWriter;
  return WriterError(m_writer->EndPage(terminate, m_pageValue));
}

int CStackedJobControl::EndJob() {
  const int writer = m_writer != nullptr ? WriterError(m_writer->EndJob()) : kOk;
  // A missing stage counts as success here, whereas EndJobCommon reports it.
  const int stage = m_halftone != nullptr ? StageError(m_halftone->EndJob()) : kOk;
  return writer != kOk ? writer : stage;
}

int CStackedJobControl::ReleaseObjects() {
  delete m_halftone;
  m_halftone = nullptr;
  delete m_writer;
  m_writer = nullptr;
  return CJobControl::ReleaseObjects();
}

// ---------------------------------------------------------------------------
// Rastel3 job control.

CRastel3JobControl::~CRastel3JobControl() { CRastel3JobControl::ReleaseObjects(); }

// m_stacked and m_rastel3 are typed second pointers to the objects behind m_halftone and m_writer.
// They are just cleared; deleting through them as well would free an object twice.
int CRastel3JobControl::ReleaseObjects() {
  delete m_halftone;
  m_halftone = nullptr;
  m_stacked = nullptr;
  delete m_writer;
  m_writer = nullptr;
  m_rastel3 = nullptr;
  return CJobControl::ReleaseObjects();
}

int CRastel3JobControl::CreateInstance(int spool_type, void* callback, void* context) {
  delete m_halftone;
  m_halftone = nullptr;
  m_stacked = nullptr;
  int32_t layers = 0;
  void* p = nullptr;
  int count = 0;
  // The stacked-layers parameter picks the stage: 1 or more gives a stacked one, 0 or less a
  // normal one. Without the parameter no stage is made and the call ends with the memory code.
  if (m_prt != nullptr && m_prt->GetValueNum(kIdStackedLayers, &count, 0) == kOk && count >= 1 &&
      m_prt->GetValue(kIdStackedLayers, &p, 0) == kOk && p != nullptr) {
    std::memcpy(&layers, p, sizeof(layers));
    if (layers >= 1) {
      // S-LUT mode; halftoning (for dot counts) only for ink-amount output.
      m_stacked = NewStackedHalftoneData(spool_type == 2 ? 1 : 0, 1);
      m_halftone = m_stacked;
    } else {
      m_halftone = NewNormalHalftoneData();
    }
  }
  if (m_halftone == nullptr) return kMemory;
  m_halftone->SetPRTInfoSet(m_prt);
  m_halftone->SetDebugLog(m_log);
  m_halftone->SetCorvelStruct(m_holder);
  delete m_writer;
  m_writer = nullptr;
  // The base CreateInstance is not used in this control, as it would build the writer through
  // CPrintData::Create. The typed pointer is kept because BandOut calls the Rastel3 form that
  // takes the band itself.
  m_rastel3 = NewRastel3PrintData();
  if (m_rastel3 == nullptr) return kMemory;
  m_writer = m_rastel3;
  m_writer->SetPRTInfoSet(m_prt);
  m_writer->SetDebugLog(m_log);
  m_writer->SetCorvelStruct(m_holder);
  int r = m_halftone->CreateInstance();
  if (r != kOk) return r;
  return m_writer->CreateInstance(spool_type, callback, context);
}

int CRastel3JobControl::DeleteInstance() { return DeleteStageFirst(); }

int CRastel3JobControl::Rastel3PageErrCheck() {
  m_spotColor = 0;
#if !ZR_RDQ7
  // Set before the image loop, which depends on it; StartPage and CopyInterleaveImageData read it
  // later for the whole page.
  m_spotColor = ReadInt(kIdSpotColor, 0) != 0 ? 1 : 0;
  const auto& src_all = m_holder->GetInkSetSrcAll();
  const auto& src_color = m_holder->GetInkSetSrcColor();
  int colour_images = 0;
  const int n = m_holder->GetImageNum();
  for (int i = 0; i < n; ++i) {
    const ZRHR_IMAGE_INFO& im = m_holder->GetImageInfo()[i];
    switch (im.data_type) {
      case ZRHR_DATA_RGB:
      case ZRHR_DATA_CMYK:
      case ZRHR_DATA_RGB16:
      case ZRHR_DATA_CMYK16:
        ++colour_images;
        break;
      case ZRHR_DATA_INK:
      case ZRHR_DATA_INK16:
        // With 6 inks in the full source set and 4 in the colour set, an ink image of 6 or 4
        // channels passes at once; one of 5 is refused.
        if (im.data_ch_num == src_all.num || im.data_ch_num == src_color.num) break;
        // A single ink plane is a spot colour, which only spot-colour mode
        // prints; there it must be an ink outside the colour set.
        if (im.data_ch_num != 1 || !m_spotColor)
          return Fail(kUnsupported, "%s", "p_image_info->data_ch_num is not spupport for Rastel3");
        if (m_spotColor && src_color.Contains(im.p_data_ch_code[0]))
          return Fail(kUnsupported, "%s", "p_image_info->p_data_ch_code is not spupport for Rastel3 spot color");
        break;
      default:
        break;
    }
  }
  // Tested ahead of the next rule, so two RGB images are reported as colour images even without
  // spot-colour mode. In that mode one colour image may still be joined by single ink planes.
  if (colour_images >= 2) {
    return Fail(kUnsupported, "%s", "multiple CMYK or RGB image is not spupport for Rastel3");
  }
  if (n >= 2 && !m_spotColor) {
    return Fail(kUnsupported, "%s", "multiple image is not spupport for Rastel3(no spot color mode)");
  }
#endif
  return kOk;
}

int CRastel3JobControl::StartPage(CCorvelStructCTRL* holder) {
  m_holder = holder;
  if (holder == nullptr) return Fail(kArgument, "BaseInfo = ZR_NULL\n");
  int r = StartPageErrCheck(holder->GetBaseInfo(), holder->GetImageNum(), holder->GetImageInfo(),
                            holder->GetConvNum(), holder->GetConvInfo(), true);
  if (r != kOk) return r;
  // Must come before the holder is copied below, because it settles m_spotColor for this page.
  r = Rastel3PageErrCheck();
  if (r != kOk) return r;
  m_pageValue = ReadInt(kIdPageValue, 0);
  m_lastBandEnd = 0;
  if (m_halftone == nullptr || m_writer == nullptr) return kInternal;
  CCorvelStructCTRL* stage_holder = holder;
#if !ZR_RDQ7
  // The stage gets a copy of the holder whose image records are rewritten below; the writer's page
  // start still receives the holder passed in.
  m_holderCopy = *holder;
  stage_holder = &m_holderCopy;
  if (!m_spotColor) {
    // The stage sees ink planes as one interleaved 8-bit buffer with one
    // byte per ink of the halftone input set.
    const auto& set = m_holderCopy.GetInkSetHtIn();
    ZRHR_IMAGE_INFO* im = m_holderCopy.GetImageInfo();
    for (int i = 0; i < m_holderCopy.GetImageNum(); ++i) {
      if (im[i].data_type != ZRHR_DATA_INK && im[i].data_type != ZRHR_DATA_INK16) continue;
      im[i].data_type = ZRHR_DATA_INK;
      im[i].data_ch_num = set.num;
      im[i].bytes_for_next_pixel = set.num;
      // Writes through the record's own pointer, so that array needs room for set.num codes. With
      // 6 inks in the set, the stage is told of 6 channels and 6 bytes a pixel.
      std::copy(set.code, set.code + set.num, im[i].p_data_ch_code);
    }
  }
#endif
  r = m_halftone->StartPage(stage_holder, m_pageValue);
  if (r != kOk) return r;
  m_inkNum = 0;
  r = m_halftone->GetHalftoneInkOrder(&m_inkNum, m_inkCodes, m_inkFlags, 0, nullptr);
  if (r != kOk) return r;
  m_inkNum = std::clamp(m_inkNum, 0, kInkMax);
  r = m_writer->StartPage(holder, m_inkNum, m_inkCodes, m_inkFlags, nullptr, m_pageValue);
  if (r != kOk) return r;
  UpdateParam(0);
  return kOk;
}

bool CRastel3JobControl::CopyInterleaveImageData(const ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch,
                                                 int height, std::vector<uint8_t>* out) {
  const int n = std::clamp(image.data_ch_num, 0, kInkMax);
  const int32_t type = image.data_type;
  // False means that the band's planes are used as they stand: a single channel needs no
  // interleaving, and 16-bit RGB and CMYK become interleaved in the bit reduction.
  if (n == 1 || type == ZRHR_DATA_RGB16 || type == ZRHR_DATA_CMYK16) return false;
  int slots = n;
  int slot[kInkMax];
  for (int c = 0; c < n; ++c) slot[c] = c;
  if (type == ZRHR_DATA_INK || type == ZRHR_DATA_INK16) {
#if ZR_RDQ7
    const auto& list = m_holder->GetInkSetSrcAll();
#else
    const auto& list = m_spotColor ? m_holder->GetInkSetSrcAll() : m_holder->GetInkSetHtIn();
    // Without spot-colour mode each ink of the halftone input set gets a slot, whether or not the
    // host gave a plane for it. In spot-colour mode the slots stay as many as the planes.
    if (!m_spotColor) slots = list.num;
#endif
    bool in_place = true;
    for (int c = 0; c < n; ++c) {
      slot[c] = InkPosition(list.num, list.code, image.p_data_ch_code[c]);
      // With list codes 1, 2, 3, 4 and planes 3, 1 the slots are 2 and 0. If there are just two
      // slots, position 2 lies outside them, so that plane is dropped.
      if (slot[c] >= slots) slot[c] = -1;
      in_place = in_place && slot[c] == c;
    }
    // 16-bit planes already in slot order need no copy, since ReduceImageBits reads separate
    // planes and interleaves its output. 8-bit planes have no such step after them and are copied
    // even when in order.
    if (in_place && type == ZRHR_DATA_INK16) return false;
  } else if (type != ZRHR_DATA_RGB && type != ZRHR_DATA_CMYK) {
    return false;
  }
  if (slots < 1) return false;
  const int s = type == ZRHR_DATA_INK16 ? 2 : 1;
  // The bool result can only tell whether a copy was made, so errors below leave as a thrown code,
  // which BandOut catches and returns.
  const int64_t step = image.bytes_for_next_pixel;
  // Every sample read lies within its plane's lines; a sampled band's lines
  // lie within the host's own lines.
  if (image.image_size_x < 1 || step < s || (image.image_size_x - 1) * step + s > pitch)
    throw Fail(kUnsupported, "BandBmpInfo.bytes_for_next_line(%d) < image line of %d pixels\n", pitch,
               image.image_size_x);
  // For a sampled band the pitch was multiplied, so passing the test above does not show that a
  // host line is long enough. copy_room holds the bytes really left in that line from the moved
  // pointer on.
  if ((image.image_size_x - 1) * step + s > m_work.copy_room)
    throw Fail(kUnsupported, "BandBmpInfo.bytes_for_next_line(%d) < sampled line of %d pixels\n",
               static_cast<int>(std::clamp<int64_t>(m_work.copy_room, INT32_MIN, INT32_MAX)), image.image_size_x);
  out->assign(static_cast<size_t>(height) * image.image_size_x * slots * s, 0);
  zr::jobctl::InterleaveBand band{bmp.pp_bits, slot, n, slots, s, pitch, step, image.image_size_x, height, out->data()};
  zr::jobctl::InterleavePlanes(band);
  // Tells the caller how many slots each pixel now has; this can be more than the planes the host
  // gave.
  image.data_ch_num = slots;
  return true;
}

// On a stacked stage, changes to the image come back through the reference; the normal stage's
// form takes the record by value, so they do not. A stage must exist, which BandOut has tested.
int CRastel3JobControl::LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch, int lines) {
  // The stacked stage's form takes the image by reference (both forms share
  // the name, so the by-reference one is named explicitly).
  using ByReference = int (CStackedHalftoneData::*)(ZRHR_BANDBMP_INFO_2&, ZRHR_IMAGE_INFO&, int, int);
  if (m_stacked != nullptr)
    return (m_stacked->*static_cast<ByReference>(&CStackedHalftoneData::LimitTotalInk))(bmp, image, pitch, lines);
  // A normal stage has the single form of the limit.
  return m_halftone->LimitTotalInk(bmp, image, pitch, lines);
}

int CRastel3JobControl::BandOut(int n_area, ZRHR_AREA_INFO* areas, int n_bmp, ZRHR_BANDBMP_INFO_2* bmps, int n_img,
                                ZRHR_IMAGE_INFO* images, int n_conv, unsigned int /*flag*/) {
  bool nothing_left = false;
  int r = BandPrologue(n_area, areas, n_bmp, bmps, n_img, images, &nothing_left);
  if (r != kOk || nothing_left) return r;
  if (m_writer == nullptr || m_rastel3 == nullptr) return kInternal;
  if (m_halftone == nullptr) return kNoStage;
  if (m_lastBandEnd != 0 && AreaClipTop() != m_lastBandEnd) {
    r = RemainData();
    if (r != kOk) return r;
  }
  SetupImageInfo(n_img, images);
  // Interleaved copies of this band; released on every way out.
  std::vector<uint8_t> interleaved[kImageMax];
  try {
    for (int k = 0; k < m_work.bmp_num && k < n_img; ++k) {
      ZRHR_BANDBMP_INFO_2& b = m_work.bmps[k];
      const ZRHR_AREA_INFO& area = m_work.areas[b.area_info_index];
      // A private copy, since the call below may change its channel count while the host's record
      // must stay as it is.
      ZRHR_IMAGE_INFO given = images[k];
      m_work.copy_room = m_work.line_room[k];
      if (CopyInterleaveImageData(b, given, b.bytes_for_next_line, BandHeight(area), &interleaved[k])) {
        const int s = images[k].data_type == ZRHR_DATA_INK16 ? 2 : 1;
        const int n = given.data_ch_num;
        // Redirects the band to the interleaved copy: with 6 slots of 2 bytes, channel c starts 2
        // * c bytes in, a pixel takes 12 bytes and a line of 100 pixels 1200.
        for (int c = 0; c < n; ++c) m_work.planes[k][c] = interleaved[k].data() + c * s;
        m_images[k].data_ch_num = n;
        m_images[k].bytes_for_next_pixel = s * n;
        b.bytes_for_next_line = images[k].image_size_x * s * n;
        // The reduction that follows reads the samples with this step, so it has to describe the
        // copy now and no longer the host's planes.
        m_imageWork[k].host_pixel_step = s * n;
      }
      if (m_imageWork[k].reduce) {
        r = ReduceImageBits(k, area, b);
        if (r != kOk) return r;
      }
    }
    // The ink limit works on interleaved data, so it waits until the images have been interleaved
    // and reduced.
    for (int k = 0; k < m_work.bmp_num && k < n_img; ++k) {
      ZRHR_BANDBMP_INFO_2& b = m_work.bmps[k];
      r = LimitTotalInk(b, m_images[k], b.bytes_for_next_line, BandHeight(m_work.areas[b.area_info_index]));
      if (r != kOk) return StageError(r);
    }
    // Halftoning serves the dot counts alone here; the band itself goes to the writer further
    // down, whether or not this block runs.
    if (m_writer->IsEnableDotCount()) {
      // A band whose preparation failed is not halftoned.
      r = m_halftone->PrepareHalftone(m_areaNum, m_areas, m_work.bmp_num, m_work.bmps, m_imageNum, m_images, n_conv);
      if (r != kOk) return r;
      r = m_halftone->Halftone();
      if (r != kOk) return StageError(r);
      CHTOutputSet* set = m_halftone->GetHalftoneData();
      if (set != nullptr && set->HasLines()) {
        r = m_writer->CreatePrintData(*set, m_halftone->GetOutputInkNum(), m_halftone->GetOutputInkCode(), 0);
        if (r != kOk) return WriterError(r);
      }
      r = m_halftone->PostHalftone(m_areaNum, m_areas, m_work.bmp_num, m_work.bmps, m_imageNum, m_images, n_conv);
      if (r != kOk) return StageError(r);
    }
  } catch (int code) {
    return code;
  } catch (const std::bad_alloc&) {
    return kMemory;
  }
  m_writer->SetBandOutArea(m_areas);
  // The plane pointers may lead into the interleaved copies, which is why those vectors are
  // declared outside the try block and live until this call is done.
  r = m_rastel3->CreatePrintData(m_work.area_num, m_work.areas, m_work.bmp_num, m_work.bmps, m_imageNum, m_images);
  // The end is recorded whatever the writer returned.
  m_lastBandEnd = AreaClipBottom();
  return r;
}

int CRastel3JobControl::RemainData() {
  if (m_writer == nullptr) return kArgument;
  // With dot counting off no band was halftoned, so the stage holds nothing to drain.
  if (!m_writer->IsEnableDotCount() || m_halftone == nullptr || m_halftone->GetHalftoneHandle(0, 0) == nullptr)
    return kOk;
  int r = m_halftone->RemainData();
  if (r != kOk) return StageError(r);
  CHTOutputSet* set = m_halftone->GetHalftoneData();
  if (set == nullptr || !set->HasLines()) return kOk;
  return WriterError(m_writer->CreatePrintData(*set, m_halftone->GetOutputInkNum(), m_halftone->GetOutputInkCode(), 0));
}

int CRastel3JobControl::EndPage(int terminate) {
  // Just dot-count lines can be left at this point, because each band was handed to the writer
  // within its own BandOut call.
  int r = RemainData();
  if (r != kOk) return r;
  if (m_writer == nullptr) return kNoWriter;
  return WriterError(m_writer->EndPage(terminate, m_pageValue));
}

int CRastel3JobControl::EndJob() { return EndJobCommon(); }
