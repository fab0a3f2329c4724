/*
 * Implements a handle-based C interface that runs halftoning jobs on the engine. An instance
 * copies the caller's records when it is created, the value setter then changes its per-area
 * tables and settings words, and a job start builds the colour manager, the halftone controller
 * and the LUT data from them. Page, halftone, conversion and query calls work on the objects of
 * that job, so they come after a successful start. Instance records and job objects live in two
 * separate memory managers: a start builds the new job completely before it releases the old one.
 * Most calls return 0 for success and a code of their own range otherwise, while the two colour
 * order calls return a count, with 0 for failure.
 */
#include "halftone/engine/QvsCprApi.h"

#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/HtController.h"
#include "halftone/engine/Rastel2Job.h"
#include "halftone/engine/ResReadCtrl.h"
#include "halftone/engine/RhData.h"
#include "halftone/engine/SlutBlock.h"
#include "halftone/engine/WPrintReduction.h"
#include "halftone/engine/XmtpLut.h"

namespace zr::hte {
namespace {

using B = CprBuild;

// Allocated from its own `mem`, so deleting that manager releases the record as well. The block
// arrives zero-filled, which leaves the job pointers null until the first successful start; from
// then on they are replaced together and refer to objects of jobMem.
struct CprInstance {
  MgrMemMgr* mem;  // instance records, released with the instance
  _QVS_CPR_IMAGE_INFO image;
  _QVS_CPR_HALFTONE_INFO halftone;
  _QVS_CPR_OPTION_INFO option;
  _QVS_CALLBACK_FUNC cb;
  uint32_t kind, areaNum;
  uint32_t* duty;
  DcmAdditionalLut* addLut;
  uint32_t* clear;
  uint32_t* settings;
  // Built from the duty, addLut and clear pointers above; the job start passes its address on to
  // the controllers.
  DclDutyHolder holder;
  // The current job; its data live in their own memory manager, which the
  // next job start (or the deletion) releases.
  MgrMemMgr* jobMem;
  CgrClrMgr* colours;
  HtController* htc;
  DcmController* data;
  R2mData* r2;
  R3Data* r3;
  _QVS_CPR_JOB_SETTING job;
};

CprInstance* Inst(void* h) { return static_cast<CprInstance*>(h); }

// Size of an option block, 0 when its form is refused.
uint32_t PrinterIdSize(const uint8_t* b) {
  // '0' is followed by a 16-bit little-endian payload length, ' ' by a single length byte, and the
  // result adds the 3 or 2 header bytes. For example '0', 0x10, 0x01 gives 272 + 3 = 275. Any
  // other first byte yields 0, which CopyOption refuses.
  if (b[0] == '0') return (static_cast<uint32_t>(b[1]) | (static_cast<uint32_t>(b[2]) << 8)) + 3;
  if (b[0] == ' ') return static_cast<uint32_t>(b[1]) + 2;
  return 0;
}
// The size stored in the first four bytes covers those bytes too, hence the lower limit of 4 in
// CopyOption. memcpy reads it without asking for an aligned pointer.
uint32_t CalibSize(const uint8_t* b) {
  uint32_t n;
  std::memcpy(&n, b, 4);
  return n;
}
// A four-byte header, then b[0] times the 16-bit count in b[2] and b[3], doubled when b[1] is 2.
// The bytes 3, 2, 0x11, 0x00 give 3 * 17 * 2 + 4 = 106. The largest result, 255 * 65535 * 2 + 4,
// fits in 32 bits, and the smallest is 4, so a block with zero counts still has its header copied.
uint32_t UserColourSize(const uint8_t* b) {
  const uint32_t m = static_cast<uint32_t>(b[2]) | (static_cast<uint32_t>(b[3]) << 8);
  return uint32_t{b[0]} * m * (b[1] == 2 ? 2u : 1u) + 4;
}

// Null stands for a zero size as well as for a failed allocation; CopyOption reports both with the
// detail of the block concerned.
uint8_t* CopyBlock(MgrMemMgr* mem, const void* src, uint32_t size) {
  if (size == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(Mgr_AllocMem(mem, size));
  if (p != nullptr) std::memcpy(p, src, size);
  return p;
}

// The option record with its three blocks copied into engine memory: 0 or a
// detail.
uint32_t CopyOption(CprInstance* in, const _QVS_CPR_OPTION_INFO* option) {
  // The record copy also brings over the caller's three pointers. They are cleared at once, so the
  // instance refers either to its own copies or to nothing, and never to memory the caller may
  // release after the call.
  in->option = *option;
  in->option.printer_id = nullptr;
  in->option.calib_table = nullptr;
  in->option.user_spec_color = nullptr;
  if (option->printer_id != nullptr) {
    const uint32_t size = PrinterIdSize(option->printer_id);
    if (size == 0 || (in->option.printer_id = CopyBlock(in->mem, option->printer_id, size)) == nullptr)
      return 2060001;
  }
  if (option->calib_table != nullptr) {
    const uint32_t size = CalibSize(option->calib_table);
    if (size < 4 || (in->option.calib_table = CopyBlock(in->mem, option->calib_table, size)) == nullptr)
      return 2060002;
  }
  if (option->user_spec_color != nullptr) {
    const auto* u = static_cast<const uint8_t*>(option->user_spec_color);
    if ((in->option.user_spec_color = CopyBlock(in->mem, u, UserColourSize(u))) == nullptr) return 2060003;
  }
  return 0;
}

// A colour manager for one call, built and dropped on the spot.
struct CallColours {
  explicit CallColours(const CprInstance* in) {
    mem = Mgr_CreateMemMgr(in->cb.Calloc, in->cb.Free, in->cb.Memset);
    m = Cgr_CreateClrMgr<B>(in->halftone.output_type, static_cast<uint32_t>(in->halftone.bit_per_color), 0, mem);
  }
  ~CallColours() { Mgr_DeleteMemMgr(mem); }
  MgrMemMgr* mem;
  CgrClrMgr* m;
};

// Checks the job record against the kind of the instance and against settings made earlier with
// QVS_CPR_SetValue. Every refusal gives the same code, 60002. `job` is not const because an
// accepted record may still be adjusted, see SmlOutdot below.
uint32_t CheckJob(const CprInstance* in, _QVS_CPR_JOB_SETTING* job) {
  if (job == nullptr || (job->InkElement != 1 && job->InkElement != 2)) return 60002;
  if (in->kind == 2) {
    if (job->SlutTableType < 0 || job->SlutTableType > 2) return 60002;
    // A SlutSetting3 of 1 goes with a single area only; with two or more areas just 2 is accepted.
    if ((job->SlutSetting3 != 1 && job->SlutSetting3 != 2) || (job->SlutSetting3 == 1 && in->areaNum >= 2))
      return 60002;
    if (job->SlutSetting4 != 2 && job->SlutSetting4 != 3) return 60002;
  }
  // With kind 1, ink element 2 excludes hybrid halftone types, pattern dither conversion, white
  // print, under-white and text enhancement. The white print type word must hold 0xFFFFFFFF to
  // pass, while the under-white and text enhancement words must be 0.
  if (in->kind == 1 && job->InkElement == 2) {
    const uint32_t* s = in->settings;
    if (CPR_IsHtTypeHybridED(in->halftone.ht_type) != 0 || Cnv_IsPatternDitherColorConvert(s + kCnvSetPatternDither) != 0 ||
        s[kCnvSetWPrintType] != 0xFFFFFFFFu || s[kCnvSetUnderWhite] != 0 || s[kCnvSetTextEnhance] != 0)
      return 60002;
  }
  if (in->kind != 1) {
    const auto bit01 = [](int32_t v) { return v == 0 || v == 1; };
    if ((job->GridTableType != 0 && job->GridTableType != 256) || job->DitherOutbit != 12 ||
        !bit01(job->DitherOrderType) || !bit01(job->SmlDirectCalib) || !bit01(job->SmlOrderType) ||
        (job->SmlOutdot != 1 && job->SmlOutdot != 3) || !bit01(job->Setting11))
      return 60002;
    // Changes the caller's record: a value of 1 survives only for output type 0 with bit_per_color
    // 1 and becomes 3 otherwise. The controllers and the copy kept in the instance see the
    // adjusted value.
    if (!(in->halftone.output_type == 0 && in->halftone.bit_per_color == 1)) job->SmlOutdot = 3;
  }
  return 0;
}

}  // namespace
}  // namespace zr::hte

using namespace zr::hte;

extern "C" {

// Also supplies the options when QVS_CPR_CreateInstance is given none. Clearing the record first
// leaves the three block pointers null, so CopyOption then has nothing to copy.
uint32_t QVS_CPR_GetDefaultValue(_QVS_CPR_OPTION_INFO* option) {
  if (option == nullptr) return 10001;
  *option = {};
  option->color_adj.gamma = -1;
  option->xmtp_adj.mono_gamma = 220;
  for (uint32_t& d : option->multi_duty) d = kDutyOne;
  return 0;
}

// The values are positional, so the order of the fields in _QVS_CPR_JOB_SETTING must not change
// without changing this list.
uint32_t QVS_CPR_GetDefaultJobSetting(_QVS_CPR_JOB_SETTING* job) {
  if (job == nullptr) return 40001;
  *job = {1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0};
  return 0;
}

// Needs no instance: a temporary colour manager supplies the codes and is released before the
// return. `codes` must have room for every output colour of the type.
int32_t QVS_CPR_GetOutputColorOrderRough(int32_t outputType, signed char* codes, const _QVS_CALLBACK_FUNC* cb) {
  if (codes == nullptr || cb == nullptr || cb->Calloc == nullptr || cb->Free == nullptr || cb->Memset == nullptr)
    return 0;
  MgrMemMgr* mem = Mgr_CreateMemMgr(cb->Calloc, cb->Free, cb->Memset);
  if (mem == nullptr) return 0;
  CgrClrMgr* m = Cgr_CreateClrMgr<B>(outputType, 1, 0, mem);
  // An output type for which no colour manager can be made at 1 bit per colour is tried again with
  // the value 34.
  if (m == nullptr) m = Cgr_CreateClrMgr<B>(outputType, 34, 0, mem);
  int32_t count = 0;
  const uint32_t n = Cgr_GetRealOutputColorNum(m);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = Cgr_GetRealOutputColorCode(m, static_cast<int32_t>(i));
    // A code whose low byte is 255 voids the whole result instead of ending the list. The count
    // drops to 0, although codes already written stay in the caller's buffer.
    if ((code & 0xFF) == 255) {
      count = 0;
      break;
    }
    codes[i] = static_cast<signed char>(code);
    ++count;
  }
  Mgr_DeleteMemMgr(mem);
  return count;
}

// Checks the arguments, then gathers copies of the caller's records and the per-area tables in one
// new memory manager. *handle is cleared before any check and set only at the very end, so a
// refused call leaves it null.
uint32_t QVS_CPR_CreateInstance(void** handle, const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                                const _QVS_CPR_OPTION_INFO* option, const _QVS_CALLBACK_FUNC* cb, uint32_t kind,
                                uint32_t areas) {
  if (handle != nullptr) *handle = nullptr;
  if (handle == nullptr || image == nullptr || halftone == nullptr || cb == nullptr) return 20001;
  // Calloc and Free are not in this list; without them Mgr_CreateMemMgr returns null and the call
  // ends with 20003.
  if (cb->Memcpy == nullptr || cb->Memset == nullptr || cb->Memcmp == nullptr || cb->Strcpy == nullptr ||
      cb->Strcmp == nullptr || cb->Strncmp == nullptr || cb->Strlen == nullptr || cb->Atoi == nullptr) {
    ErrorInfo<B>::Set(B::kDetailCallbacks);
    return 20002;
  }
  // Declared at function scope because `option` may point to it until the duty tables are filled
  // further down.
  _QVS_CPR_OPTION_INFO defaults;
  if (option == nullptr) {
    QVS_CPR_GetDefaultValue(&defaults);
    option = &defaults;
  }
  MgrMemMgr* mem = Mgr_CreateMemMgr(cb->Calloc, cb->Free, cb->Memset);
  if (mem == nullptr) {
    ErrorInfo<B>::Set(B::kDetailMemMgr);
    return 20003;
  }
  // Everything below lives in `mem`: a refusal releases it all at once.
  const auto fail = [mem](uint32_t code, uint32_t detail) {
    if (detail != 0) ErrorInfo<B>::Set(detail);
    Mgr_DeleteMemMgr(mem);
    return code;
  };
  // Serves as the check of output type and bit depth and tells the colour format; it is dropped
  // again before the handle is returned.
  CgrClrMgr* colours = Cgr_CreateClrMgr<B>(halftone->output_type, static_cast<uint32_t>(halftone->bit_per_color), 0, mem);
  if (colours == nullptr) return fail(20008, 0);
  auto* in = static_cast<CprInstance*>(Mgr_AllocMem(mem, sizeof(CprInstance)));
  if (in == nullptr) return fail(20004, 0);
  in->mem = mem;
  // Format 2 goes with neither an XMTP intent nor a printer id or calibration table.
  // QVS_CPR_SetValue makes the same test to refuse several of its kinds.
  if (Cgr_GetColorIOFormat(colours) == 2) {
    if (CPR_IsIntentXMTP(halftone->intent_type) != 0) return fail(20005, 21001);
    if (option->printer_id != nullptr || option->calib_table != nullptr) return fail(20005, 21002);
  }
  // The per-area tables hold 64 areas, and level-2 data two.
  if (!QVS_CPR_AreaNumAccepted(static_cast<int32_t>(kind), areas > 0x7FFFFFFF ? -1 : static_cast<int32_t>(areas)))
    return fail(20005, 21003);
  in->image = *image;
  in->halftone = *halftone;
  in->cb = *cb;
  if (const uint32_t detail = CopyOption(in, option); detail != 0) return fail(20005, detail);
  in->kind = kind;
  in->areaNum = areas;
  // Clear flags and additional LUT records keep the zero fill of the allocator as their initial
  // state; only the duties get start values below.
  in->duty = static_cast<uint32_t*>(Mgr_AllocMem(mem, areas * kQvsDutyWords * sizeof(uint32_t)));
  in->addLut = static_cast<DcmAdditionalLut*>(Mgr_AllocMem(mem, areas * sizeof(DcmAdditionalLut)));
  in->clear = static_cast<uint32_t*>(Mgr_AllocMem(mem, areas * sizeof(uint32_t)));
  if (in->duty == nullptr || in->addLut == nullptr || in->clear == nullptr) return fail(20006, 0);
  // Every area starts from the same duties. Rows are kQvsDutyWords apart, whatever the size of
  // multi_duty.
  for (uint32_t a = 0; a < areas; ++a) std::memcpy(in->duty + a * kQvsDutyWords, option->multi_duty, sizeof(option->multi_duty));
  in->settings = static_cast<uint32_t*>(Mgr_AllocMem(mem, kCnvSettingsWords * sizeof(uint32_t)));
  if (in->settings == nullptr) return fail(20007, 0);
  Cnv_SetQVSColorCvtWPrintParamDefaultValue(in->settings);
  in->holder = {in->duty, in->addLut, in->clear};
  Cgr_DeleteClrMgr<B>(colours, mem);
  *handle = in;
  return 0;
}

// The type behind `value` depends on `kind`. An area of -1 passes the range check and is handed on
// as it is; any other area must be below the area count. Setters that report success as 1 are
// translated to 0 or a code of their kind, while the MDF, clear flag and additional LUT setters
// have their own codes returned unchanged.
uint32_t QVS_CPR_SetValue(void* handle, int kind, int area, void* value) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 50001;
  if (value == nullptr) return 50002;
  if (area != -1 && (area < 0 || static_cast<uint32_t>(area) >= in->areaNum)) return 50003;
  const CallColours colours(in);
  if (colours.m == nullptr) return 50004;
  const bool io2 = Cgr_GetColorIOFormat(colours.m) == 2;
  const auto n = static_cast<int32_t>(in->areaNum);
  uint32_t* s = in->settings;
  switch (kind) {
    case QVS_CPR_MDF: return Dcm_SetMDFValue(in->duty, area, n, static_cast<const uint32_t*>(value));
    case QVS_CPR_CLEAR_FLAG:
      if (io2) return 50006;
      return Dcm_SetClearFlag<B>(in->clear, area, n, static_cast<const uint32_t*>(value), in->halftone.output_type,
                                 in->cb.Calloc, in->cb.Free);
    // Gets the instance's memory manager, as the white print reduction does below, and not the one
    // in `colours`, which is released when this call returns.
    case QVS_CPR_ADDITIONAL_LUT:
      return Dcm_SetCopyAdditionalLUT(in->addLut, area, n, in->duty, static_cast<const DcmAdditionalLut*>(value),
                                      static_cast<int32_t>(in->kind), in->mem);
    case QVS_CPR_W_PRINT_OUTPUT:
      if (io2) return 50007;
      return Cnv_SetColorCvtWPrintOutputInfo(s, static_cast<const uint32_t*>(value)) == 1 ? 0 : 50008;
    case QVS_CPR_W_PRINT_W:
      if (io2) return 50010;
      return Cnv_SetColorCvtWPrintWInfo(s, static_cast<const uint32_t*>(value)) == 1 ? 0 : 50011;
    case QVS_CPR_W_PRINT_REDUCTION:
      if (io2) return 50012;
      return Cnv_SetColorCvtWPrintReductionInfo(s, static_cast<const _QVS_CPR_W_PRINT_REDUCTION_INFO*>(value),
                                                in->mem) == 1
                 ? 0
                 : 50013;
    case QVS_CPR_PATTERN_DITHER:
      if (io2) return 50014;
      // The limit here is fixed: only -1, 0 and 1 go on, even when the instance has more areas.
      if (area > 1) return 50015;
      return Cnv_SetPatternDitherInfo(s, area, static_cast<const uint32_t*>(value), colours.m) == 1 ? 0 : 50016;
    case QVS_CPR_UNDER_WHITE:
      if (io2) return 50017;
      return Cnv_SetPixelUnderWhiteMode(s, *static_cast<const uint32_t*>(value), in->image.input_type) == 1 ? 0 : 50018;
    case QVS_CPR_REDUCTION_METHOD:
      return Cnv_SetReductionMethod(s, *static_cast<const uint32_t*>(value), in->halftone.h_expansion) == 1 ? 0 : 50019;
    case QVS_CPR_TEXT_ENHANCE:
      return Txe_SetTextEnhance(s, *static_cast<const uint32_t*>(value), &in->halftone, colours.m) == 1 ? 0 : 50020;
    default: return 50005;
  }
}

// Builds a complete job in a fresh memory manager and installs it last. The order follows the
// dependencies: the print mode gives the black ink code, the colour manager needs that code,
// reading the resources needs the colour manager, and the controllers and the data of the kind
// need all of these.
uint32_t QVS_CPR_StartJob(void* handle, _QVS_CPR_JOB_SETTING* job) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 60001;
  if (const uint32_t rc = CheckJob(in, job); rc != 0) return rc;
  // Refused white-print settings end the start before anything is built.
  if (Cnv_CheckColorCvtWPrintParam(in->settings) != 0) return 60002;
  MgrMemMgr* mem = Mgr_CreateMemMgr(in->cb.Calloc, in->cb.Free, in->cb.Memset);
  if (mem == nullptr) return 60003;
  RscReadController* rc = Rsc_CreateResReadController<B>(&in->cb, mem);
  // A failed start releases what it built and leaves the previous job as it was.
  const auto fail = [&](uint32_t code) {
    // The reader was created from `mem`, so it has to go before the manager does. `rc` is captured
    // by reference, which lets the code below null it to skip this step.
    if (rc != nullptr) Rsc_DeleteResReadController<B>(rc);
    Mgr_DeleteMemMgr(mem);
    return code;
  };
  if (rc == nullptr || Rsc_FindPrintMode<B>(rc, &in->halftone) != 0) return fail(60003);
  // Available only after the print mode has been found; kAbsent means that there is none, and the
  // start fails.
  const uint32_t black = Rsc_GetBlackInkCode(rc);
  if (black == kAbsent) return fail(60003);
  CgrClrMgr* colours = Cgr_CreateClrMgr<B>(in->halftone.output_type, static_cast<uint32_t>(in->halftone.bit_per_color),
                                           black, mem);
  if (colours == nullptr) {
    ErrorInfo<B>::Set(2020002);
    return fail(60003);
  }
  if (Rsc_ReadAllResource<B>(rc, &in->halftone, colours) != 0) return fail(60003);
  HtController* htc = Htc_CreateHtController<B>(&in->image, &in->halftone, &in->option, in->settings, &in->holder, job,
                                                colours, mem);
  if (htc == nullptr) return fail(60004);
  DcmJob dj{rc, Htc_GetJobInfo(htc), &in->halftone, &in->option, job, &in->holder, in->kind, in->areaNum,
            in->cb.Strncmp, colours, mem, {}, &Dcl_BuildLutXMTP};
  // The indices are the kind values of the switch below, so a new kind needs an entry here as well
  // as a case there.
  dj.families[1] = &kR2lHooks;
  dj.families[2] = &kR3lHooks;
  dj.families[4] = &kRhlHooks;
  DcmController* data = Dcm_CreateController<B>(&dj);
  if (data == nullptr) return fail(60005);
  R2mData* r2 = nullptr;
  R3Data* r3 = nullptr;
  switch (in->kind) {
    case 1:
      r2 = R2m_CreateRASTEL2Data(htc, data, &in->image, &in->halftone, &in->option, in->settings, in->clear, job,
                                 colours, mem);
      if (r2 == nullptr) return fail(60006);
      break;
    case 2:
      r3 = R3m_CreateRASTEL3Data<B>(data, htc, &in->halftone, job, colours, mem, rc, in->cb.Strncmp);
      if (r3 == nullptr) return fail(60007);
      break;
    case 4:
      // Only the success is tested, as the instance keeps no pointer for kind 4; r2 and r3 both
      // stay null.
      if (Rhm_CreateRHData<B>(data, htc, &in->halftone, job, colours, mem) == nullptr) return fail(60008);
      break;
    default: return fail(60009);
  }
  if (Rsc_DeleteResReadController<B>(rc) != 0) {
    // The reader has already been handed to its delete function, so `fail` must not delete it a
    // second time.
    rc = nullptr;
    return fail(60010);
  }
  // Nothing can fail from here on, so the previous job may go. All pointers into its memory are
  // overwritten below; one left out would refer to released objects.
  if (in->jobMem != nullptr) Mgr_DeleteMemMgr(in->jobMem);
  in->jobMem = mem;
  in->colours = colours;
  in->htc = htc;
  in->data = data;
  in->r2 = r2;
  in->r3 = r3;
  in->job = *job;
  return 0;
}

// QVS_CPR_SetBRSFunc reads the caller's record as an HtcBrsFunc, so a field added to only one of
// the two types must stop the build.
static_assert(sizeof(_QVS_CPR_BRS_FUNC) == sizeof(HtcBrsFunc));

// The functions go to the controller of the current job, which the next start replaces, so they
// have to be set again after each QVS_CPR_StartJob. The same holds for QVS_CPR_SetDataShiftFunc.
uint32_t QVS_CPR_SetBRSFunc(void* handle, const void* brs) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 3000001;
  return Htc_SetBrs(in->htc, static_cast<const HtcBrsFunc*>(brs)) != 0 ? 3000002 : 0;
}

uint32_t QVS_CPR_SetDataShiftFunc(void* handle, const void* shift) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 3010001;
  return Htc_SetDataShift(in->htc, static_cast<const _QVS_CPR_DATASHIFT_FUNC*>(shift)) != 0 ? 3010002 : 0;
}

uint32_t QVS_CPR_StartPage(void* handle) {
  if (handle == nullptr) return 80001;
  return Htc_StartPage(Inst(handle)->htc) != 0 ? 80002 : 0;
}

// 90002 stands both for a handle without a started job and for a failure inside the controller.
uint32_t QVS_CPR_Halftone(void* handle, unsigned char** output, int* generateFlag, const void** input,
                          const unsigned char** intent, int hSize, int hOffset, int vSize, int vPosition) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 90001;
  if (in->htc == nullptr) return 90002;
  return Htc_Halftone<B>(in->htc, output, generateFlag, reinterpret_cast<const uint8_t* const*>(input), intent, hSize,
                         hOffset, vSize, vPosition) != 0
             ? 90002
             : 0;
}

uint32_t QVS_CPR_ConvertColor(void* handle, unsigned char** inkBuffers, int* startOffset, int* dataSize,
                              const void** input, const unsigned char** intent, int hSize, int hOffset, int vSize,
                              int vPosition) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 90501;
  if (in->htc == nullptr) return 90502;
  return Htc_ConvertColor(in->htc, reinterpret_cast<void* const*>(inkBuffers), startOffset, dataSize,
                          reinterpret_cast<const uint8_t* const*>(input), intent, hSize, hOffset, vSize,
                          vPosition) != 0
             ? 90502
             : 0;
}

uint32_t QVS_CPR_EndPage(void* handle) { return handle == nullptr ? 81001 : Htc_EndPage(); }
// Only the handle is checked. The job's objects stay until the next start or the deletion, so
// colour order and buffer sizes can still be queried afterwards.
uint32_t QVS_CPR_EndJob(void* handle) { return handle == nullptr ? 70001 : 0; }

// A null handle counts as success. The job memory goes first because its pointer is stored in the
// record that the second deletion releases.
uint32_t QVS_CPR_DeleteInstance(void* handle) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 0;
  if (in->jobMem != nullptr) Mgr_DeleteMemMgr(in->jobMem);
  Mgr_DeleteMemMgr(in->mem);
  return 0;
}

// Uses the colour manager of the current job, so the result is 0 until a start has succeeded. A
// code with low byte 255 also gives 0, even if earlier codes were already written.
int32_t QVS_CPR_GetOutputColorOrder(void* handle, signed char* codes) {
  CprInstance* in = Inst(handle);
  if (in == nullptr || codes == nullptr || in->colours == nullptr) return 0;
  const uint32_t n = Cgr_GetRealOutputColorNum(in->colours);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = Cgr_GetRealOutputColorCode(in->colours, static_cast<int32_t>(i));
    if ((code & 0xFF) == 255) return 0;
    codes[i] = static_cast<signed char>(code);
  }
  return static_cast<int32_t>(n);
}

uint32_t QVS_CPR_GetOutputBufferSize(void* handle, int* sizes) {
  CprInstance* in = Inst(handle);
  // Testing htc covers `colours` too, since a job start sets both together.
  if (in == nullptr || sizes == nullptr || in->htc == nullptr) return 91001;
  const uint32_t n = Cgr_GetRealOutputColorNum(in->colours);
  if (n == 0) return 91002;
  // One size per output colour, by the same index as in QVS_CPR_GetOutputColorOrder. A size of 0
  // ends the call with an error, leaving the entries up to that one written.
  for (uint32_t i = 0; i < n; ++i) {
    sizes[i] = static_cast<int>(Htc_GetWriteOutBufSize(in->htc, i));
    if (sizes[i] == 0) return 91003;
  }
  return 0;
}

uint32_t QVS_CPR_GetInkBufferSize(void* handle, int* size) {
  CprInstance* in = Inst(handle);
  if (in == nullptr || size == nullptr || in->htc == nullptr) return 91501;
  *size = static_cast<int>(Htc_GetWriteInkBufSize(in->htc));
  return *size == 0 ? 91502 : 0;
}

uint32_t QVS_CPR_GetDotCount64(void*, unsigned long long*) { return 92003; }

// Each of the four sml arrays receives one value per colour, at most 32, so that is the room the
// caller must provide; lut0 and lut255 take a single value each. When Dcm_GetDoubleGamma fails,
// its code is returned and no output is touched.
uint32_t QVS_CPR_GetDoubleGamma(void* handle, int area, signed char colour, uint32_t* lut0, uint32_t* lut255,
                                uint32_t* smlRead0, uint32_t* smlRead255, uint32_t* sml0, uint32_t* sml255) {
  CprInstance* in = Inst(handle);
  if (in == nullptr || lut0 == nullptr || lut255 == nullptr || smlRead0 == nullptr || smlRead255 == nullptr ||
      sml0 == nullptr || sml255 == nullptr)
    return 92501;
  if (area < 0 || static_cast<uint32_t>(area) >= in->areaNum) return 92502;
  DcmDoubleGamma g{};
  const uint32_t rc = Dcm_GetDoubleGamma(in->data, Htc_GetJobInfo(in->htc), in->colours, static_cast<uint32_t>(area),
                                         static_cast<uint8_t>(colour), &g);
  if (rc != 0) return rc;
  *lut0 = g.lut0;
  *lut255 = g.lut255;
  for (uint32_t i = 0; i < g.colours && i < 32; ++i) {
    smlRead0[i] = g.smlRead0[i];
    smlRead255[i] = g.smlRead255[i];
    sml0[i] = g.sml0[i];
    sml255[i] = g.sml255[i];
  }
  return 0;
}

// The values come from the r3 data, which only a start with kind 2 creates.
uint32_t QVS_CPR_GetSlutGeneralValue(void* handle, _QVS_CPR_SLUT_GENERALVALUE* value) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 200001;
  if (value == nullptr) return 200002;
  return R3m_GetSlutGeneralValue(in->r3, value) != 0 ? 200002 : 0;
}

uint32_t QVS_CPR_GetSlut(void* handle, unsigned char** block, unsigned int* size) {
  CprInstance* in = Inst(handle);
  if (in == nullptr) return 210001;
  if (block == nullptr) return 210002;
  if (size == nullptr) return 210003;
  // The code is passed through unchanged, unlike in QVS_CPR_GetSlutGeneralValue, which folds
  // failures into 200002.
  return R3m_GetSlut(in->r3, block, size);
}

// Runs the colour conversion of the current job on input whose type and element size come from the
// given `image` instead of the instance's own record. Of the kinds a job can start with, 4 is
// refused, and only input types 3 and 4 are taken.
uint32_t QVS_CPR_GetColorConvertData(void* handle, unsigned char* output, const void* input, int area,
                                     const _QVS_CPR_IMAGE_INFO* image) {
  CprInstance* in = Inst(handle);
  if (in == nullptr || output == nullptr || input == nullptr || image == nullptr || in->htc == nullptr) return 93002;
  if (in->kind != 1 && in->kind != 2) return 93003;
  if (image->input_type != 3 && image->input_type != 4) return 93004;
  const uint32_t n = Cgr_GetRealOutputColorNum(in->colours);
  if (n == 0) return 93005;
  if (area < 0 || static_cast<uint32_t>(area) >= in->areaNum) return 93006;
  return Htc_GetHalftoneColorConvertData(in->htc, in->colours, output, static_cast<const uint8_t*>(input),
                                         image->input_type, static_cast<uint32_t>(image->element_size),
                                         static_cast<uint32_t>(area), n) != 0
             ? 93007
             : 0;
}

}  // extern "C"
