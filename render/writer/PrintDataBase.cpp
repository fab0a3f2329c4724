/*
 * Runs a print job's output sequence: it sends the command phases, counts dots and turns the
 * counts into ink amounts. CreateInstance opens the spooler and command resource, StartJob starts
 * the ring, StartPage resets the counts and sends page commands, CreatePrintData counts finished
 * lines, EndPage computes amounts and EndJob closes the output. The spool type and the mode
 * parameters decide which of these steps run. Counts and amounts live in arrays of the parameter
 * store m_prt, through which the steps share them. CPlanePrintData additionally hands the halftone
 * or ink-amount planes to hosts of spool types 2 and 3.
 */
#include "render/writer/PrintDataBase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "render/debuglog/DebugLog.h"
#include "render/jobctl/BandHandOver.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/params/PrtInfoSet.h"
#include "render/stage/HalftoneDirect.h"
#include "render/stage/StageCore.h"
#include "render/stage/StoreValues.h"

namespace {

enum : PARAM_ID {
  kIdComRes = 268,
  kIdSpoolSize = 300,
  kIdAnModule = 312,
  kIdAnResource = 313,
  kIdDivX = 512,
  kIdDivY = 513,
  kIdPrtResX = 770,
  kIdPageKind = 777,
  kIdInkSetAll = 786,
  kIdRepeatFlag = 795,
  kIdDroplet = 815,
  kIdFactorStep = 1043,
  kIdTargetW = 1065,
  kIdTargetH = 1066,
  kIdKeepAmount = 1079,
  kIdDotMode = 1295,
  kIdDotCounts = 1296,
  kIdAmountMode = 1299,
  kIdInkAmount = 1301,
  kIdFactors = 1303,
  kIdDivisor = 1304,
  kIdRawCounts = 1305,
  kIdAccumulate = 1307,
  kIdAnInkOrder = 1311,
  kIdBitsPerColor = 1568,
  kIdFirstLayer = 1584,
  kIdOutInkSet = 1596,
  kIdPageEndMark = 2356,
};

// Command-resource phases.
enum : int {
  kCrCreate = 0,
  kCrPreInit = 1,
  kCrJobStart = 2,
  kCrPageSetup = 3,
  kCrPage = 4,
  kCrCancel = 6,
  kCrPageEnd = 7,
  kCrBanner = 8,
  kCrJobEnd = 9,
  kCrDelete = 10,
  kCrRepeatStart = 11,
  kCrRepeat = 12,
  kCrRepeatEnd = 13,
  kCrFirstLayer = 14,
};

// Also the result of the parameter methods when no parameter store is attached.
constexpr int kNoSpooler = ZRHR_ERR_INTERNAL;

}  // namespace

CPrintDataBase::~CPrintDataBase() { CPrintDataBase::ReleaseObjects(); }

// Returns the code it was given so that callers can write "return Fail(...)". Text longer than
// m_message is cut off. With ZRHR_OK it just records a message.
int CPrintDataBase::Fail(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_message, sizeof m_message, format, args);
  va_end(args);
  if (m_log != nullptr) m_log->DumpErrSTR(m_message);
  return code;
}

bool CPrintDataBase::ReadInt(PARAM_ID id, int32_t* value) { return zr::stage::ReadIntParam(m_prt, id, value); }

std::vector<int32_t> CPrintDataBase::ReadInts(PARAM_ID id) { return zr::stage::ReadIntsParam(m_prt, id); }

// ---------------------------------------------------------------------------
// Decisions.

int CPrintDataBase::IsEnableCommandCreate() {
  // Without a spooler the type counts as 0, which enables commands, so callers still have to check
  // m_spooler themselves.
  const int type = m_spooler ? m_spooler->SpoolType() : 0;
  return type != 2 && type != 3 ? 1 : 0;
}

// For command hosts, dot mode 0 sends commands without counting, 1 does both and 2 counts without
// sending. The unsigned comparison also rejects negative modes, and a missing parameter disables
// output.
int CPrintDataBase::IsEnableCommandOut() {
  int32_t mode = 0;
  return IsEnableCommandCreate() != 0 && ReadInt(kIdDotMode, &mode) && static_cast<uint32_t>(mode) <= 1 ? 1 : 0;
}

int CPrintDataBase::IsEnableDotCount() {
  int32_t mode = 0;
  return m_spooler && m_spooler->SpoolType() != 2 && ReadInt(kIdDotMode, &mode) && (mode == 1 || mode == 2) ? 1 : 0;
}

// Amounts are derived from dot counts, so this can hold only where counting is enabled.
int CPrintDataBase::IsEnableCalcInkAmount() {
  int32_t mode = 0;
  return IsEnableDotCount() != 0 && ReadInt(kIdAmountMode, &mode) && (mode == 1 || mode == 2) ? 1 : 0;
}

// The output phase is set before the commands are produced because the host receives it along with
// the bytes. SetPhase reports success as 1, whereas this method returns ZRHR_OK.
int CPrintDataBase::SendPhase(int output_phase, int phase) {
  if (!m_spooler) return kNoSpooler;
  if (m_spooler->SetPhase(output_phase) != 1) return kOutputRefused;
  return m_cmd ? m_cmd->SendPhaseCommands(phase, m_spooler.get()) : ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Instance and job.

int CPrintDataBase::CreateInstance(int spool_type, void* callback, void* context) {
  // A spooler left from an earlier call stays in use, with the callback it was made with.
  if (!m_spooler) {
    m_spooler.reset(new (std::nothrow) COutputSpooler(spool_type, callback, context));
    if (!m_spooler) return ZRHR_ERR_MEMORY;
    m_spooler->SetPRTInfoSet(m_prt);
  }
  const std::string path = zr::stage::ReadPathParam(m_prt, kIdComRes);
  void* ctx = nullptr;
  // The command resource gets a reader for the parameter store, so it can look values up itself.
  HT_GET_VALUE_FUNC reader = zr::stage::StoreGetter(m_prt, &ctx);
  std::string message;
  const int r = OpenCommandResource(path.empty() ? nullptr : path.c_str(), ctx, reinterpret_cast<KdValueReader>(reader),
                                    &m_cmd, &message);
  // The message goes through "%s" because a percent sign in it would otherwise be taken as a
  // format.
  if (r != ZRHR_OK) return Fail(r, "%s", message.c_str());
  // Hosts of planes and ink amounts have no channel for command bytes.
  if (IsEnableCommandCreate()) {
    const int sent = SendPhase(kPhaseJob, kCrCreate);
    if (sent != ZRHR_OK) return sent;
  }
  return InitializeInkEstimate();
}

int CPrintDataBase::InitializeInkEstimate() {
#if ZR_RDQ3
  // The Q3 family binds no ink-consumption library.
  return ZRHR_OK;
#else
  // The library is optional: without its path m_estimate stays null and CalcInkAmount works from
  // droplet sizes instead. Once a library is named, its resource path is required.
  auto path = [&](PARAM_ID id) { return zr::stage::ReadPathParam(m_prt, id); };
  const std::string library = path(kIdAnModule);
  if (library.empty()) return ZRHR_OK;
  const std::string resource = path(kIdAnResource);
  if (resource.empty()) return Fail(ZRHR_ERR_PARAM, "Ink consumption calculation resoource path is NULL\n");
  m_estimate.reset(new (std::nothrow) CInkEstimate);
  if (!m_estimate) return Fail(ZRHR_ERR_MEMORY, "Ink consumption calculation memory error\n");
  return m_estimate->Initialize(library.c_str(), resource.c_str(), m_log, m_message);
#endif
}

// The amounts are cleared before any command goes out, and the estimator starts last, so a refused
// job start leaves it untouched.
int CPrintDataBase::StartJob() {
  int r = InitializeInkAmount(0, 1);
  if (r != ZRHR_OK) return r;
  if ((r = StartJobCommands()) != ZRHR_OK) return r;
  if (IsEnableDotCount() && IsEnableCalcInkAmount() && m_estimate) {
    r = m_estimate->StartJob();
    if (r != ZRHR_OK) return r;
  }
  // With m_paramUpdated set, the first page sends its full setup; m_firstPage keeps StartPage from
  // sending kCrBanner ahead of it.
  m_paramUpdated = m_firstPage = m_pageDelivered = m_firstLayerPending = 1;
  return ZRHR_OK;
}

// Failing to get the ring or its thread does not fail the job, since the spooler then calls the
// host synchronously. Fail is used with ZRHR_OK here to log the text alone.
int CPrintDataBase::StartJobCommands() {
  if (!IsEnableCommandOut()) return ZRHR_OK;
  int32_t size = 0;
  // If the parameter is missing the size stays 0, which means no ring.
  ReadInt(kIdSpoolSize, &size);
  if (!m_spooler || m_spooler->Start(&size) != ZRHR_OK) {
    Fail(ZRHR_OK, "Callback thread creatre error\n");
    // The size obtained (0 after a failure) is what the parameter reads.
    if (m_prt != nullptr && m_spooler) m_prt->SetValue(kIdSpoolSize, &size, 1, 0);
  } else if (m_prt != nullptr) {
    // A smaller ring than requested may have been obtained, so the parameter is updated to the
    // real size.
    m_prt->SetValue(kIdSpoolSize, &size, 1, 0);
  }
  if (!m_spooler) return kNoSpooler;
  if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
  if (m_cmd) {
    const int r = SendPhase(kPhaseJob, kCrJobStart);
    if (r != ZRHR_OK) return r;
  }
  // Waits until the job-start commands are delivered, so that a refusal shows up in this call and
  // not in a later one.
  return m_spooler->Flush() == 1 ? ZRHR_OK : kOutputRefused;
}

int CPrintDataBase::SetPreInitCommand() {
  if (!IsEnableCommandOut() || !m_cmd) return ZRHR_OK;
  return SendPhase(kPhaseJob, kCrPreInit);
}

// ---------------------------------------------------------------------------
// Pages.

int CPrintDataBase::StartPageCounts(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes,
                                    int page_value) {
  // The codes are copied because DoDotCount needs them after the caller's arrays may be gone; the
  // clamp limits the copy to kInkMax entries.
  m_inkNum = std::clamp(ink_num, 0, kInkMax);
  for (int i = 0; i < m_inkNum; ++i) {
    m_inkCodes[i] = codes[i];
    m_htCodes[i] = ht_codes[i];
  }
  int r = InitializeInkAmount(page_value, 0);
  if (r != ZRHR_OK) return r;
  if (IsEnableDotCount()) {
    r = InitializeDotCount(m_inkNum, m_inkCodes, reinterpret_cast<signed char*>(m_htCodes));
    if (r != ZRHR_OK) return r;
    // The estimator's page settings come from the first image, so without images it gets no page
    // start.
    if (IsEnableCalcInkAmount() && m_estimate && m_prt != nullptr && holder->GetImageNum() > 0) {
      const ZRHR_IMAGE_INFO& im = holder->GetImageInfo()[0];
      r = m_estimate->StartPage(*m_prt, {im.image_size_x, im.image_size_y, im.image_res_x, im.image_res_y});
      if (r != ZRHR_OK) return r;
    }
  }
  return ZRHR_OK;
}

int CPrintDataBase::StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void*,
                              int page_value) {
  if (holder == nullptr || codes == nullptr || ht_codes == nullptr) return ZRHR_ERR_PARAM;
  m_holder = holder;
  int32_t kind = 0;
  if (!ReadInt(kIdPageKind, &kind)) return ZRHR_ERR_PARAM;
  // In repeat mode a page is handled as kind 0 whatever the parameter says; EndPage makes the same
  // choice.
  if (m_repeatMode != 0) kind = 0;
  if (static_cast<uint32_t>(kind) > 2) return ZRHR_ERR_UNSUPPORTED;
  int r = StartPageCounts(holder, ink_num, codes, ht_codes, page_value);
  if (r != ZRHR_OK) return r;
  if (IsEnableCommandOut() && m_cmd) {
    if (!m_spooler) return kNoSpooler;
    // EndPage sends no closing phase for kind 1, so pages run on until a parameter changes. The
    // banner phase then goes out here before the new setup; on the first page there is nothing to
    // precede it.
    if (kind == 1 && m_paramUpdated != 0 && m_firstPage == 0) {
      r = SendPhase(kPhasePage, kCrBanner);
      if (r != ZRHR_OK) return Fail(r, "Unkown Banner print mode [%d]\n", 1);
    }
    // Setup is sent again only after a parameter change or at job start. Otherwise kinds 0 and 2
    // send just the page phase, and kind 1 sends neither.
    if (m_paramUpdated != 0) {
      r = SendPhase(kPhasePageStart, kCrPageSetup);
      if (r != ZRHR_OK) return r;
      r = SendPhase(kPhasePage, kCrPage);
      if (r != ZRHR_OK) return Fail(r, "Unknown in page command send [%d]\n", kind);
    } else if ((kind == 0 || kind == 2) && m_firstPage == 0) {
      r = SendPhase(kPhasePage, kCrPage);
      if (r != ZRHR_OK) return Fail(r, "Unknown in cut paper or colorbase mode [%d]\n", kind);
    }
    if (m_firstLayerPending != 0) {
      r = SendPhase(kPhasePage, kCrFirstLayer);
      if (r != ZRHR_OK) return Fail(r, "1st layer command send error\n");
    }
  }
  // Reached after the page's commands were accepted. An earlier error return leaves the flags set,
  // so the next attempt sends the setup again.
  m_paramUpdated = m_firstPage = 0;
  int32_t repeat_flag = 0;
  // The first-layer phase is due again on the next page unless the repeat flag is non-zero; a
  // missing flag counts as 0.
  m_firstLayerPending = !ReadInt(kIdRepeatFlag, &repeat_flag) || repeat_flag == 0 ? 1 : 0;
  m_lastPageRepeat = 0;
  m_pageDelivered = 1;
  return ZRHR_OK;
}

int CPrintDataBase::EndPage(int terminate, int page_value) {
  int r;
  if (IsEnableDotCount()) {
    // Has to precede CalcInkAmount, which reads the adjusted counts and not the raw ones.
    m_dotCounter.AdjustmentDotCount();
    if (IsEnableCalcInkAmount()) {
      r = CalcInkAmount();
      if (r != ZRHR_OK) return r;
    }
  }
  const int kind = m_repeatMode != 0 ? 0 : page_value;
  // Kept for EndJob, because EndRepeatMode has usually cleared m_repeatMode by then.
  m_lastPageRepeat = m_repeatMode;
  // A terminate of 0 means a cancelled page: ring output behind the next marker is dropped before
  // the closing commands are written.
  if (terminate == 0 && m_spooler && m_spooler->Cancel() != 1) return kOutputRefused;
  // Just the concrete store class has this step, so other implementations of the interface skip
  // it.
  if (auto* set = dynamic_cast<CPRTInfoSet*>(m_prt)) {
    r = set->SetInternalParameters();
    if (r != ZRHR_OK) return Fail(r, "EndPage: Internal parameter setting error\n");
  }
  if (m_repeatMode == 0 && m_prt != nullptr) {
    // One value of 12, whether the store keeps the parameter as bytes
    // (the first byte of the word) or as an integer.
    int32_t twelve = 12;
    m_prt->SetValue(kIdPageEndMark, &twelve, 1, 0);
  }
  if (IsEnableCommandOut() && m_cmd) {
    if (!m_spooler) return kNoSpooler;
    if ((r = SendPageEndPhases(terminate, kind)) != ZRHR_OK) return r;
  }
  // Waits for the ring, so that a refusal of this page's data is returned for this page.
  if (m_spooler && m_spooler->Flush() != 1) return kOutputRefused;
  return ZRHR_OK;
}

// A cancelled page sends the cancel phase first, whatever its kind. Kind 0 then sends page end and
// banner, kind 2 banner alone and kind 1 nothing, because its closing phases follow in EndJob.
int CPrintDataBase::SendPageEndPhases(int terminate, int kind) {
  int r;
  if (terminate == 0) {
    if ((r = SendPhase(kPhasePage, kCrCancel)) != ZRHR_OK) return r;
    m_pageDelivered = 0;
  }
  if (kind == 0) {
    if ((r = SendPhase(kPhasePage, kCrPageEnd)) != ZRHR_OK) return r;
    return SendPhase(kPhasePage, kCrBanner);
  }
  if (kind == 2) return SendPhase(kPhasePage, kCrBanner);
  return kind == 1 ? ZRHR_OK : ZRHR_ERR_UNSUPPORTED;
}

int CPrintDataBase::EndJob() {
  int r;
  if (IsEnableCalcInkAmount() && m_estimate) {
    int n = 0;
    void* p = nullptr;
    // The library's totals are written straight into the store's array, so its length is fetched
    // first and passed along. Without such an array the estimator's job end is skipped as well.
    if (m_prt != nullptr && m_prt->GetValueNum(kIdInkAmount, &n, 0) == ZRHR_OK && n > 0 &&
        m_prt->GetValue(kIdInkAmount, &p, 0) == ZRHR_OK && p != nullptr) {
      if ((r = m_estimate->EndJob()) != ZRHR_OK) return r;
      if ((r = m_estimate->GetInkAmount(static_cast<int32_t*>(p), &n)) != ZRHR_OK) return r;
    }
  }
  if (IsEnableCommandOut()) {
    if (!m_spooler) return kNoSpooler;
    if (m_spooler->SetEnterApiMaker() != 1 || m_spooler->Flush() != 1) return kOutputRefused;
    if (m_cmd) {
      int32_t kind = 0;
      // If the last page was a repeat it was already closed as kind 0, so the page-kind parameter
      // is not consulted.
      if (m_lastPageRepeat == 0 && !ReadInt(kIdPageKind, &kind)) kind = 0;
      // Sends the closing phases that EndPage left out for kind 1.
      if (kind == 1) {
        if ((r = SendPhase(kPhasePage, kCrPageEnd)) != ZRHR_OK) return r;
        if ((r = SendPhase(kPhasePage, kCrBanner)) != ZRHR_OK) return r;
      } else if (kind != 0 && kind != 2) {
        return ZRHR_ERR_UNSUPPORTED;
      }
      if ((r = SendPhase(kPhaseJob, kCrJobEnd)) != ZRHR_OK) return r;
    }
    // The ring is emptied before End, so a refusal of the job-end commands is reported as refused
    // output. An error return above leaves the ring running until the next Start or the spooler's
    // destructor ends it.
    if (m_spooler->Flush() != 1) return kOutputRefused;
    r = m_spooler->End();
    if (r != ZRHR_OK) return r;
  }
  m_repeatMode = 0;
  return ZRHR_OK;
}

int CPrintDataBase::DeleteInstance() {
  // The delete commands need both the resource and the spooler, so they go out before anything is
  // released. If they are refused the objects stay in place.
  if (IsEnableCommandOut() && m_cmd) {
    const int r = SendPhase(kPhaseJob, kCrDelete);
    if (r != ZRHR_OK) return r;
  }
  const int r = m_estimate ? m_estimate->Terminate() : ZRHR_OK;
  ReleaseObjects();
  return r;
}

int CPrintDataBase::ReleaseObjects() {
  m_cmd.reset();
  // The spooler's destructor flushes a ring that is still running, so the host callback and its
  // context must still be valid here.
  m_spooler.reset();
  m_estimate.reset();
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Repeat mode.

int CPrintDataBase::SendRepeatPhase(int phase) {
  if (!IsEnableCommandOut()) return ZRHR_OK;
  if (!m_spooler) return kNoSpooler;
  // The marker separates earlier output from the repeat commands, and the flush at the end makes a
  // refusal visible in this call.
  if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
  const int r = SendPhase(kPhaseRepeat, phase);
  if (r != ZRHR_OK) return r;
  return m_spooler->Flush() == 1 ? ZRHR_OK : kOutputRefused;
}

int CPrintDataBase::StartRepeatMode() {
  if (IsEnableCalcInkAmount() && m_estimate) m_estimate->StartRepeatMode();
  return StartRepeatCommands();
}

int CPrintDataBase::StartRepeatCommands() {
  const int r = SendRepeatPhase(kCrRepeatStart);
  if (r != ZRHR_OK) return r;
  // Set after the start phase has been accepted, so a failed start leaves normal page handling in
  // force.
  m_repeatMode = 1;
  int32_t zero = 0;
  return m_prt != nullptr ? m_prt->SetValue(kIdFirstLayer, &zero, 1, 0) : ZRHR_OK;
}

int CPrintDataBase::DoRepeat() {
  if (IsEnableCalcInkAmount() && m_estimate) m_estimate->DoRepeat();
  return SendRepeatPhase(kCrRepeat);
}

int CPrintDataBase::EndRepeatMode() {
  if (IsEnableCalcInkAmount() && m_estimate) m_estimate->EndRepeatMode();
  return EndRepeatCommands();
}

int CPrintDataBase::EndRepeatCommands() {
  const int r = SendRepeatPhase(kCrRepeatEnd);
  if (r != ZRHR_OK) return r;
  // If the end phase is refused, repeat mode stays on and pages are still handled as kind 0.
  m_repeatMode = 0;
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Parameters and attachments.

int CPrintDataBase::SetValue(PARAM_ID id, void* value, int num, int check) {
  if (m_prt == nullptr) return kNoSpooler;
  const int r = m_prt->SetValue(id, value, num, check);
  // Makes the next StartPage send the page setup again. Writes made by this class go to m_prt
  // directly and so do not trigger it.
  if (r == ZRHR_OK) m_paramUpdated = 1;
  return r;
}
int CPrintDataBase::GetValueWriteBack(PARAM_ID id, void* value, int* num, int check) {
  return m_prt != nullptr ? m_prt->GetValueWriteBack(id, value, num, check) : kNoSpooler;
}
int CPrintDataBase::GetValue(PARAM_ID id, void** value, int check) {
  return m_prt != nullptr ? m_prt->GetValue(id, value, check) : kNoSpooler;
}
int CPrintDataBase::GetValueNum(PARAM_ID id, int* num, int check) {
  return m_prt != nullptr ? m_prt->GetValueNum(id, num, check) : kNoSpooler;
}
int CPrintDataBase::SetCorvelStruct(CCorvelStructCTRL* holder) {
  m_holder = holder;
  return ZRHR_OK;
}
int CPrintDataBase::SetDebugLog(CDebugLog* log) {
  m_log = log;
  return ZRHR_OK;
}
int CPrintDataBase::SetPRTInfoSet(IPrtInfoSet* set) {
  m_prt = set;
  if (m_spooler) m_spooler->SetPRTInfoSet(set);
  return ZRHR_OK;
}

int CPrintDataBase::SetBandOutArea(ZRHR_AREA_INFO* areas) {
  // Just the first area's clip rectangle is passed on, so areas must hold at least one entry when
  // it is not null.
  if (areas != nullptr && IsEnableCalcInkAmount() && m_estimate) m_estimate->BandOutRect(areas[0].clip_rect);
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Ink amounts and dot counts.

int CPrintDataBase::InitializeInkAmount(int page_kind, int at_job_start) {
  if (m_prt == nullptr) return ZRHR_OK;
  // Gives the amount array one zeroed entry per ink, or leaves it alone while amounts are
  // accumulating. The ink count comes from the first source that yields at least one.
  if (IsEnableCalcInkAmount()) {
#if ZR_RDQ7
    int count = m_holder != nullptr ? m_holder->GetInkSetAll().num : 0;
    if (count < 1) count = static_cast<int>(ReadInts(kIdInkSetAll).size());
#else
    int count = static_cast<int>(ReadInts(kIdAnInkOrder).size());
    if (count < 1 && m_holder != nullptr) count = m_holder->GetInkSetAll().num;
    if (count < 1) count = static_cast<int>(ReadInts(kIdInkSetAll).size());
#endif
    int32_t accumulate = 0;
    ReadInt(kIdAccumulate, &accumulate);
    // Totals carry on when this is not a job start, the array already has the right length, and
    // either page_kind is non-zero or the accumulate parameter is 2 or more. With page_kind 0 and
    // accumulate 0, each page starts from zero.
    int have = 0;
    if (at_job_start == 0 && (page_kind != 0 || accumulate >= 2) &&
        m_prt->GetValueNum(kIdInkAmount, &have, 0) == ZRHR_OK && have == count)
      return ZRHR_OK;  // the amounts accumulate over the pages
    std::vector<int32_t> zeros(static_cast<size_t>(std::max(count, 0)), 0);
    return m_prt->SetValue(kIdInkAmount, zeros.empty() ? nullptr : zeros.data(), count, 0);
  }
  // When no amounts are calculated the array is emptied, so old figures are not read as current
  // ones, unless the keep parameter is set.
  int32_t keep = 0;
  if (ReadInt(kIdKeepAmount, &keep) && keep != 0) return ZRHR_OK;
  m_prt->SetValue(kIdInkAmount, nullptr, 0, 0);
  return ZRHR_OK;
}

int CPrintDataBase::AdjustmentDotcountParam(int n, DOTCOUNT_ADJUSTPARAM_ST* adjust) {
  // With no inks there is nothing to adjust, and the error makes InitializeDotCount fail.
  if (n == 0) return ZRHR_ERR_PARAM;
  *adjust = DOTCOUNT_ADJUSTPARAM_ST();
  // Each factor is multiplied by step + 1: factor 100 with step 3 gives 400, and without a step
  // parameter it stays 100. Inks without a factor keep the structure's default.
  const std::vector<int32_t> factors = ReadInts(kIdFactors);
  int32_t step = 0;
  const bool stepped = ReadInt(kIdFactorStep, &step);
  for (int i = 0; i < n && i < static_cast<int>(factors.size()) && i < DOTCOUNT_ADJUSTPARAM_ST::kInkMax; ++i)
    adjust->factor[i] = static_cast<uint32_t>(factors[i]) * (stepped ? static_cast<uint32_t>(step + 1) : 1u);
  int32_t divisor = 0;
  if (ReadInt(kIdDivisor, &divisor) && divisor != 0) adjust->divisor = static_cast<uint32_t>(divisor);
  int32_t tw = 0, th = 0;
  const ZRHR_IMAGE_INFO* im = m_holder != nullptr && m_holder->GetImageNum() > 0 ? m_holder->GetImageInfo() : nullptr;
  // Target size is resolution divided by divisor, times the target parameter. At resolution 600,
  // divisor 2 and target 8 it is 2400, and an image 1200 wide then gets ratio 2.0. The division is
  // an integer one and comes first, so a remainder is lost.
  if (ReadInt(kIdTargetW, &tw) && ReadInt(kIdTargetH, &th) && tw != 0 && th != 0 && im != nullptr) {
    int32_t dx = 1, dy = 1;
    if (!ReadInt(kIdDivX, &dx) || dx == 0) dx = 1;
    if (!ReadInt(kIdDivY, &dy) || dy == 0) dy = 1;
    adjust->target_width = im->image_res_x / dx * tw;
    adjust->target_height = im->image_res_y / dy * th;
    if (im->image_size_x > 0) adjust->ratio_x = static_cast<double>(adjust->target_width) / im->image_size_x;
    if (im->image_size_y > 0) adjust->ratio_y = static_cast<double>(adjust->target_height) / im->image_size_y;
  } else if (m_holder != nullptr && m_holder->GetInkAmountSkipPixel() >= 1) {
    // With a skip of n pixels one in n + 1 is looked at per axis, so a skip of 1 gives ratio 2 in
    // each direction.
    adjust->ratio_x = adjust->ratio_y = m_holder->GetInkAmountSkipPixel() + 1;
  }
  return ZRHR_OK;
}

int CPrintDataBase::InitializeDotCount(int ink_num, int* codes, signed char* ht_codes) {
  if (m_prt == nullptr || codes == nullptr || ht_codes == nullptr) return ZRHR_ERR_PARAM;
#if ZR_RDQ7
  std::vector<int32_t> all;
  if (m_holder != nullptr) all.assign(m_holder->GetInkSetAll().code, m_holder->GetInkSetAll().code + m_holder->GetInkSetAll().num);
  const int32_t unmapped = 0;
#else
  const std::vector<int32_t> all = ReadInts(kIdInkSetAll);
  const int32_t unmapped = -1;
#endif
  const int n = std::min(static_cast<int>(all.size()), kInkMax);
  // The depth decides the array layout: a 1-bit plane has one 8-byte count per ink and a 2-bit
  // plane three. Four inks thus take 32 or 96 bytes.
  int32_t bits = 0;
  if (!ReadInt(kIdBitsPerColor, &bits) || (bits != 1 && bits != 2))
    return Fail(ZRHR_ERR_INTERNAL, "dotcount initialize error(not support bit_per_color)\n");
  const std::vector<uint8_t> zeros(static_cast<size_t>(n) * (bits == 1 ? 8 : 24), 0);
  int r = m_prt->SetValue(kIdDotCounts, const_cast<uint8_t*>(zeros.data()), static_cast<int>(zeros.size()), 0);
  if (r != ZRHR_OK) return Fail(r, "dotcount initialize error\n");
  m_prt->SetValue(kIdRawCounts, const_cast<uint8_t*>(zeros.data()), static_cast<int>(zeros.size()), 0);
  // Maps a halftone ink code to the ink's index in the full ink list. If that list is 3, 5, 7, the
  // code belonging to ink 5 maps to 1; codes without an ink keep the unmapped value.
  int32_t map[256];
  std::fill(map, map + 256, unmapped);
  for (int i = 0; i < std::clamp(ink_num, 0, kInkMax); ++i) {
    const auto it = std::find(all.begin(), all.begin() + n, codes[i]);
    // The cast to an unsigned byte keeps codes above 127 from indexing before the table.
    if (it != all.begin() + n) map[static_cast<uint8_t>(ht_codes[i])] = static_cast<int32_t>(it - all.begin());
  }
  DOTCOUNT_ADJUSTPARAM_ST adjust;
#if ZR_RDQ7
  const int counted = std::clamp(ink_num, 0, kInkMax);
#else
  const int counted = n;
#endif
  if (AdjustmentDotcountParam(counted, &adjust) != ZRHR_OK) return Fail(ZRHR_ERR_PARAM, "dotcount ajust param error\n");
  void* adjusted = nullptr;
  void* raw = nullptr;
  // The counter gets the store's own arrays, and CalcInkAmount later reads the counts from there.
  // Setting these parameters anew during a page would separate the two.
  m_prt->GetValue(kIdDotCounts, &adjusted, 0);
  m_prt->GetValue(kIdRawCounts, &raw, 0);
  int32_t mode = 0;
  ReadInt(kIdDotMode, &mode);
  r = m_dotCounter.Initialize(mode, static_cast<uint64_t*>(adjusted), static_cast<uint64_t*>(raw), bits, map, counted,
                              adjust);
  if (r != ZRHR_OK) return Fail(r, "dotcount initialize error\n");
  return ZRHR_OK;
}

int CPrintDataBase::CreatePrintData(CHTOutputSet& set, int, int*, int) {
  if (!IsEnableDotCount() || !set.HasLines()) return ZRHR_OK;
  const size_t layers = set.layers.size();
  // With two or more layers the last one is not counted: three layers give two counted ones, while
  // a single layer is counted.
  const size_t counted = layers >= 2 ? layers - 1 : layers;
  const int groups = m_holder != nullptr ? m_holder->GetOutGroupNum() : 1;
  for (size_t k = 0; k < counted; ++k) {
    auto& records = set.layers[k].group_output;
    if (records.empty()) continue;
    const int r = DoDotCount(records.data(), std::min(groups, static_cast<int>(records.size())));
    if (r != ZRHR_OK) return r;
  }
  return ZRHR_OK;
}

int CPrintDataBase::DoDotCount(HT_DO_OUTPUT_ST* output, int group_num) {
  if (output == nullptr) return ZRHR_ERR_PARAM;
  // Line count, head count and strides come from the first record and are applied to all groups,
  // so the groups must share one layout.
  const int lines = output[0].outputLineNum, heads = std::max(output[0].outputHeadNum, 1);
  if (output[0].inkNum < 1 || lines < 1) return ZRHR_OK;
  // A line holds equal shares for its inks: a line size of 400 with 4 inks gives 100 bytes per
  // plane line.
  const int bytes = output[0].outputLineSize / output[0].inkNum;
  const int64_t plane = output[0].inkOffset;
  // Each head's block holds the planes one after another.
  const int64_t head_block = plane * output[0].inkNum;
  std::vector<uint8_t*> rows;
  try {
    // One pointer per head and line, aimed at the first ink's plane. The counter receives the
    // plane distance separately to reach the other inks.
    rows.resize(static_cast<size_t>(lines) * heads);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  for (int g = 0; g < std::max(group_num, 1); ++g) {
    if (output[g].outputData == nullptr) continue;
    for (int h = 0; h < heads; ++h)
      for (int l = 0; l < lines; ++l) rows[static_cast<size_t>(h) * lines + l] = output[g].outputData + h * head_block + int64_t{l} * bytes;
    // The ink number is limited to m_inkNum because m_htCodes is filled only that far.
    const int r = m_dotCounter.DoDotCount(rows.data(), heads, std::min(output[g].inkNum, m_inkNum), m_htCodes, lines,
                                          bytes, plane);
    if (r != ZRHR_OK) return r;
  }
  return ZRHR_OK;
}

// Adds the page's ink use to the job's amounts. With an estimator the counts go to the library and
// the totals arrive in EndJob; otherwise the amounts are computed here from droplet sizes.
int CPrintDataBase::CalcInkAmount() {
  if (m_prt == nullptr) return ZRHR_ERR_INTERNAL;
  const int all = m_holder != nullptr ? m_holder->GetInkSetAll().num : 0;
  int n = 0;
  void* p = nullptr;
  // Creates the array if it is missing; the fetch below then decides whether it is usable.
  if (m_prt->GetValueNum(kIdInkAmount, &n, 0) != ZRHR_OK || n < 1) {
    std::vector<int32_t> zeros(static_cast<size_t>(std::max(all, 0)), 0);
    m_prt->SetValue(kIdInkAmount, zeros.empty() ? nullptr : zeros.data(), all, 0);
  }
  if (m_prt->GetValueNum(kIdInkAmount, &n, 0) != ZRHR_OK || n < 1 || m_prt->GetValue(kIdInkAmount, &p, 0) != ZRHR_OK ||
      p == nullptr)
    return Fail(ZRHR_ERR_INTERNAL, "ZRIDS32_J_INKAMOUNT_DATA pointer error.\n");
  if (n < all) return Fail(ZRHR_ERR_INTERNAL, "ZRIDS32_J_INKAMOUNT_DATA data size error(%d).\n", n);
  auto* amounts = static_cast<int32_t*>(p);
  int32_t bits = 0;
  if (!ReadInt(kIdBitsPerColor, &bits)) return Fail(ZRHR_ERR_INTERNAL, "IDS32_H_PRT_BIT_P_COLOR pointer error.\n");
  if (bits != 1 && bits != 2) return Fail(ZRHR_ERR_INTERNAL, "Not suppoer bit_per_pixel(%d).\n", bits);
  const int per = bits == 1 ? 1 : 3;
  const std::vector<int32_t> out_set = ReadInts(kIdOutInkSet);
  if (out_set.empty()) return Fail(ZRHR_ERR_INTERNAL, "IDS32_H_OUT_INKSET_ALL pointer error.\n");
  const int m = static_cast<int>(out_set.size());
  int count_bytes = 0;
  void* cp = nullptr;
  if (m_prt->GetValueNum(kIdDotCounts, &count_bytes, 0) != ZRHR_OK || count_bytes < 1 ||
      m_prt->GetValue(kIdDotCounts, &cp, 0) != ZRHR_OK || cp == nullptr)
    return Fail(ZRHR_ERR_INTERNAL, "IDU08_J_DOT_COUNT_VALUE pointer error.\n");
  const auto* counts = static_cast<const uint64_t*>(cp);
  // For 2-bit data 96 bytes hold 96 / 8 / 3 = 4 inks. Inks beyond this are skipped, so the count
  // array is not read past its end.
  const int available = count_bytes / 8 / per;  // inks the count array holds
  if (m_estimate) {
    // The library expects three counts per ink, so for 1-bit data the second and third stay 0.
    std::vector<uint64_t> three(static_cast<size_t>(m) * 3, 0);
    for (int i = 0; i < m && i < available; ++i)
      for (int v = 0; v < per; ++v) three[3 * i + v] = counts[per * i + v];
    const DOTCOUNT_ADJUSTPARAM_ST* adjust = m_dotCounter.GetAjustmentParam();
    return m_estimate->AddDotCount(m, three.data(), adjust != nullptr ? adjust->target_width : 0,
                                   adjust != nullptr ? adjust->target_height : 0);
  }
  const std::vector<int32_t> droplet = ReadInts(kIdDroplet);
  if (droplet.empty()) return Fail(ZRHR_ERR_INTERNAL, "IDS32_PRT_INK_DROPLET_SIZE pointer error.\n");
  // The droplet table follows the output ink set, with one size per ink for 1-bit data and three
  // for 2-bit data.
  if (static_cast<int>(droplet.size()) != m * per)
    return Fail(ZRHR_ERR_INTERNAL, "droplet_size_num error (%d).\n", static_cast<int>(droplet.size()));
  const uint64_t skip = m_holder != nullptr && m_holder->GetInkAmountSkipPixel() >= 1
                            ? static_cast<uint64_t>(m_holder->GetInkAmountSkipPixel())
                            : 0;
  // Each counted pixel stands for a square of skipped ones: a skip of 1 multiplies the count by 4.
  const uint64_t k = (skip + 1) * (skip + 1);
  const CCorvelStructCTRL::InkSet* set = m_holder != nullptr ? &m_holder->GetInkSetAll() : nullptr;
  for (int i = 0; set != nullptr && i < set->num && i < n; ++i) {
    // Two orders meet here: i follows the full ink set, as counts and amounts do, while j follows
    // the output ink set, as the droplet table does.
    const auto it = std::find(out_set.begin(), out_set.end(), set->code[i]);
    if (it == out_set.end()) continue;
    const size_t j = static_cast<size_t>(it - out_set.begin());
    if (i >= available) continue;
    uint64_t t;
    if (bits == 1) {
      const uint64_t c = counts[i];
      // A million dots of size 250 give 25, and (25 + 5) / 10 rounds to 3. The floor of 10 makes
      // any ink with at least one dot add 1 or more, so small use is not lost.
      t = c == 0 ? 0 : std::max<uint64_t>(c * k * static_cast<uint64_t>(droplet[j]) / 10000000u, 10);
      amounts[i] += static_cast<int32_t>((t + 5) / 10);
    } else {
      const uint64_t c1 = counts[3 * i], c2 = counts[3 * i + 1], c3 = counts[3 * i + 2];
      if (c1 == 0 && c2 == 0 && c3 == 0) continue;
      // The sizes are stored in the opposite order to the counts, so the first count goes with the
      // third size. With sizes 30, 20, 10 and counts of 10 million, 10 million and 0, the sum
      // gives 30 and adds 3.
      t = (static_cast<uint64_t>(droplet[3 * j + 2]) * c1 + static_cast<uint64_t>(droplet[3 * j + 1]) * c2 +
           static_cast<uint64_t>(droplet[3 * j]) * c3) * k;
      amounts[i] += static_cast<int32_t>((std::max<uint64_t>(t / 10000000u, 10) + 5) / 10);
    }
  }
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Spool types 2 and 3.

int CPlanePrintData::CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) {
  // Dots are counted before the planes are handed over, so a counting error keeps the band from
  // the host. Just the first layer is sent.
  if (set.HasLines()) {
    const int r = CPrintDataBase::CreatePrintData(set, ink_num, ink_codes, flush);
    if (r != ZRHR_OK) return r;
  }
  if (!set.HasLines() || set.layers.empty()) return ZRHR_OK;
  return SpoolOutputData(set.layers[0].group_output, set.v_pos, 0, set.line_num, ink_num, ink_codes);
}

int CPlanePrintData::SpoolOutputData(const std::vector<HT_DO_OUTPUT_ST>& records, int first_line, int line_offset,
                                     int lines, int ink_num, const int* ink_codes) {
  if (ink_num == 0 || ink_codes == nullptr) return ZRHR_ERR_PARAM;
  if (!m_spooler) return kOutputRefused;
  const int type = m_spooler->SpoolType();
  if (type != 2 && type != 3) return kOutputRefused;
  // Without a holder the group count is 0, and the call succeeds without sending anything.
  const int groups = m_holder != nullptr ? std::min<int>(m_holder->GetOutGroupNum(), static_cast<int>(records.size()))
                                         : 0;
  if (groups < 1 || records.empty() || records[0].inkNum < 1) return ZRHR_OK;
  const int w = records[0].outputLineSize / records[0].inkNum;
  const ZRHR_IMAGE_INFO* im = m_holder->GetImageNum() > 0 ? m_holder->GetImageInfo() : nullptr;
  ZRHR_RECT rect{0, first_line + line_offset, 0, first_line + line_offset + lines};
  int bits = 8;
  if (type == 3) {
    int32_t res = 0, b = 2;
    // Halftone width is the image width scaled to print resolution: 1200 pixels at 300 printed at
    // 600 give 2400. The product is formed in 64 bits to avoid overflow.
    rect.right = im != nullptr && im->image_res_x > 0 && ReadInt(kIdPrtResX, &res)
                     ? static_cast<int32_t>(int64_t{im->image_size_x} * res / im->image_res_x)
                     : 0;
    if (ReadInt(kIdBitsPerColor, &b)) bits = b;
    else bits = 2;
  } else {
    rect.right = im != nullptr ? im->image_size_x : 0;
  }
  // The rectangle never claims more pixels than a plane line holds.
  const int64_t held = int64_t{w} * 8 / std::max(bits, 1);
  if (rect.right > held) rect.right = static_cast<int32_t>(held);
  const ZRHR_OUT_GROUP_INFO* info = m_holder->GetOutGroupInfo();
  for (int g = 0; g < groups; ++g) {
    // Records are stored in the reverse order of the group descriptions: with two groups, group 0
    // uses record 1.
    const HT_DO_OUTPUT_ST& rec = records[static_cast<size_t>(groups - 1 - g)];
    if (rec.outputData == nullptr) continue;
    uint8_t* base = rec.outputData + int64_t{line_offset} * w * groups;
    signed char* planes[kInkMax] = {};
    int r;
    if (type == 3) {
      // A type-3 host gets planes in the order of the group's own ink list, each looked up in the
      // band's ink codes.
      const int n = std::clamp(info[g].out_ink_num, 0, kInkMax);
      for (int i = 0; i < n; ++i) {
        const int p = GetInkPosition(ink_num, ink_codes, info[g].p_out_ink_code[i]);
        // An ink the band does not carry has no plane.
        planes[i] = p >= 0 ? reinterpret_cast<signed char*>(base + int64_t{p} * rec.inkOffset) : nullptr;
      }
      if (m_log != nullptr) m_log->DumpAPI_CallbackHalftone(planes, n, info[g].p_out_ink_code, &rect, bits, w, g);
      r = m_spooler->SendHalftoneData(planes, n, info[g].p_out_ink_code, &rect, bits, w, g);
    } else {
      const int n = std::clamp(ink_num, 0, kInkMax);
      // A type-2 host gets the planes in the band's own order, so no lookup is needed.
      for (int k = 0; k < n; ++k) planes[k] = reinterpret_cast<signed char*>(base + int64_t{k} * rec.inkOffset);
      if (m_log != nullptr) m_log->DumpAPI_CallbackInkAmount(planes, n, ink_codes, &rect, bits, w, g);
      r = m_spooler->SendInkAmountData(planes, n, const_cast<int*>(ink_codes), &rect, bits, w, g);
    }
    // A callback result of 0 is a refusal, and the remaining groups are not sent.
    if (r == 0) return kOutputRefused;
  }
  return ZRHR_OK;
}

int CPrintDataBase::CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                    int image_num, ZRHR_IMAGE_INFO* images, int flush) {
  // Converts band records into an output set and continues with the set-based method. The ink list
  // is taken from images[0], so at least one image is needed.
  CHTOutputSet set;
  const int r = zr::handover::BandRecordsToOutput(area_num, areas, bmp_num, bmps, image_num, images, &set);
  if (r != ZRHR_OK) return r;
  return CreatePrintData(set, images[0].data_ch_num, images[0].p_data_ch_code, flush);
}
