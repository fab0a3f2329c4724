/*
 * Writes little-endian table bytes, fills per-area job arrays, and builds and queries the
 * controller that joins a job's LUT, dither and SML data. The array setters share one index
 * convention: -1 addresses every slot from 0 to count - 1, any other index just its own.
 * Dcm_CreateController settles the duty mode while preparing the LUT side and hands it to the SML
 * step, so that order matters. The getters then read the finished arrays by area, and
 * Dcm_GetDoubleGamma cross-checks the gamma values that the parts carry.
 */
#include "halftone/engine/DataCtrl.h"

#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ResReadCtrl.h"

namespace zr::hte {

uint32_t Dcm_WriteLe4Byte(uint8_t** cursor, uint32_t v) {
  if (cursor != nullptr && *cursor != nullptr) {
    // Shifting instead of copying the word fixes the byte order whatever the host's, and needs no
    // alignment: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) (*cursor)[i] = static_cast<uint8_t>(v >> (8 * i));
    *cursor += 4;
  }
  return 4;
}

// Takes the address itself, not a cursor, and does no null check, so the caller must have one that
// points to two writable bytes. Bits above the low 16 are dropped.
void Dcm_WriteLe2ByteCore(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t Dcm_WriteLe2Byte(uint8_t** cursor, uint32_t v) {
  if (cursor != nullptr && *cursor != nullptr) {
    Dcm_WriteLe2ByteCore(*cursor, v);
    *cursor += 2;
  }
  return 2;
}

uint32_t Dcm_Write1Byte(uint8_t** cursor, uint32_t v) {
  if (cursor != nullptr && *cursor != nullptr) {
    **cursor = static_cast<uint8_t>(v);
    *cursor += 1;
  }
  return 1;
}

uint32_t Dcm_Write0(uint8_t** cursor, uint32_t n) {
  if (cursor != nullptr && *cursor != nullptr) {
    std::memset(*cursor, 0, n);
    *cursor += n;
  }
  return n;
}

// Counts in 32-bit words, not bytes; a count of zero or less copies nothing.
void Dcm_CopyData(uint32_t* dst, const uint32_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

uint32_t Dcm_SetMDFValue(uint32_t* blocks, int32_t index, int32_t count, const uint32_t* value) {
  if (blocks == nullptr || value == nullptr || count < 1 || index < -1 || index >= count) return 50010;
  // A slot in duty-factor mode takes no MDF values; with -1 every slot is
  // examined, so that no slot silently changes mode.
  const int32_t first = index == -1 ? 0 : index, last = index == -1 ? count - 1 : index;
  for (int32_t a = first; a <= last; ++a)
    if (Dcm_CheckDutyFactorParam(blocks + int64_t{a} * kQvsDutyWords) == 0) return 50010;
  // Writing starts only after the whole range has passed the check above, so a refusal leaves all
  // the blocks as they were.
  for (int32_t a = first; a <= last; ++a) Dcm_CopyData(blocks + int64_t{a} * kQvsDutyWords, value, kQvsDutyWords);
  return 0;
}

template <class B>
bool Dcm_OutputTypeHasColour(int32_t outputType, uint32_t code, MgrAllocFn alloc, MgrFreeFn release) {
  // A temporary memory manager backs the colour manager, so deleting it at the end is the only
  // cleanup done here. The answer is held in a plain bool and outlives both.
  MgrMemMgr* mem = Mgr_CreateMemMgr(alloc, release, &std::memset);
  if (mem == nullptr) return false;
  CgrClrMgr* m = Cgr_CreateClrMgr<B>(outputType, 1, 0, mem);
  if (m == nullptr) m = Cgr_CreateClrMgr<B>(outputType, 34, 0, mem);
  bool found = false;
  const uint32_t n = Cgr_GetRealOutputColorNum(m);
  for (uint32_t i = 0; i < n; ++i) found = found || Cgr_GetRealOutputColorCode(m, static_cast<int32_t>(i)) == code;
  Mgr_DeleteMemMgr(mem);
  return found;
}

template <class B>
uint32_t Dcm_SetClearFlag(uint32_t* flags, int32_t index, int32_t count, const uint32_t* value, int32_t outputType,
                          MgrAllocFn alloc, MgrFreeFn release) {
  if (flags == nullptr || value == nullptr || count < 1 || index < -1 || index >= count) return 50030;
  // A zero flag skips the colour lookup and is accepted for any output type; only a nonzero flag
  // requires colour code 10 among the real output colours.
  if (*value != 0 && !Dcm_OutputTypeHasColour<B>(outputType, 10, alloc, release)) return 50031;
  for (int32_t a = index == -1 ? 0 : index; a <= (index == -1 ? count - 1 : index); ++a) flags[a] = *value;
  return 0;
}

uint32_t Dcm_SetCopyAdditionalLUT(DcmAdditionalLut* luts, int32_t index, int32_t count, const uint32_t* dutyBlocks,
                                  const DcmAdditionalLut* value, int32_t kind, MgrMemMgr* mem) {
  if (kind != 4) return 50020;
  if (value == nullptr || value->data == nullptr || luts == nullptr || count < 1 || index < -1 || index >= count)
    return 50021;
  if (dutyBlocks == nullptr || Dcm_CheckDutyFactorParam(dutyBlocks) != 0 ||
      std::memcmp(dutyBlocks, kDutyFactorId, 16) != 0)
    return 50022;
  // Besides limiting the element width, this keeps the remainder below from dividing by zero.
  if (value->elementSize != 1 && value->elementSize != 2) return 50023;
  // Rounds the copy down to whole elements: 7 bytes of 2-byte elements copy 6.
  const uint32_t bytes = value->byteSize - value->byteSize % value->elementSize;
  for (int32_t a = index == -1 ? 0 : index; a <= (index == -1 ? count - 1 : index); ++a) {
    void* copy = Mgr_AllocMem(mem, value->byteSize);
    // The code tells an all-slots request (50024) from a single-slot one (50025). In the first
    // case, slots handled before the failure keep their new copies.
    if (copy == nullptr) return index == -1 ? 50024 : 50025;
    std::memcpy(copy, value->data, bytes);
    luts[a] = {value->byteSize, value->elementSize, copy};
  }
  return 0;
}

// Each step returns null on failure without releasing what came before; those blocks stay with
// job->mem.
template <class B>
DcmController* Dcm_CreateController(const DcmJob* job) {
  if (job == nullptr || job->htc == nullptr || job->count < 1) return nullptr;
  MgrMemMgr* mem = job->mem;
  auto* c = static_cast<DcmController*>(Mgr_AllocMem(mem, sizeof(DcmController)));
  if (c == nullptr) return nullptr;
  c->count = job->count;
  c->doubleGamma0 = Rsc_GetDblGamma0(job->readController);
  c->doubleGamma255 = Rsc_GetDblGamma255(job->readController);
  // Zero in either value refuses the job, since Dcm_GetDoubleGamma later uses this pair as its
  // reference.
  if (c->doubleGamma0 == 0 || c->doubleGamma255 == 0) return nullptr;
  if (job->htc->needLut == 1) {
    c->lut = static_cast<DclLutEntry**>(Mgr_AllocMem(mem, job->count * sizeof(DclLutEntry*)));
    if (c->lut == nullptr) return nullptr;
    DclLutJob lj{job->readController, job->htc,  job->halftoneInfo, job->optionInfo, job->dutyHolder,
                 job->jobSetting,     job->mode, job->count,        job->colours,    mem,
                 {},                  job->xmtpBuilder};
    // An array cannot be copied inside the braced initialiser, so the list starts empty and the
    // five hooks are filled in here, before the job is used.
    for (int i = 0; i < 5; ++i) lj.families[i] = job->families[i];
    // This call also receives the address of dutyMode; without a LUT, the check in the other
    // branch receives it instead. Either way it precedes the SML step that reads the value. Only
    // the first area's entry is required to exist.
    if (Dcl_CreateLutDataMgr<B>(c->lut, &lj, &c->dutyMode) != 0 || c->lut[0] == nullptr) return nullptr;
  } else if (Dcls_MdfDfCheck<B>(&c->dutyMode, job->dutyHolder ? job->dutyHolder->dutyBlocks : nullptr, job->count,
                                job->colours) != 0) {
    return nullptr;
  }
  c->dth = static_cast<DthAreaData**>(Mgr_AllocMem(mem, job->count * sizeof(DthAreaData*)));
  if (c->dth == nullptr) return nullptr;
  const DcdDthJob dj{job->readController, static_cast<int32_t>(job->count), job->mode,   job->htc,
                     job->halftoneInfo,   job->jobSetting,                   job->colours, mem};
  if (Dcd_CreateDthDataMgr<B>(c->dth, &dj) != 0 || c->dth[0] == nullptr) return nullptr;
  const DcsSmlJob sj{job->readController, job->htc,  job->halftoneInfo,                 job->optionInfo,
                     job->dutyHolder,     job->jobSetting, job->strncmpFn, job->mode,
                     static_cast<int32_t>(job->count),     job->colours,   mem};
  for (uint32_t kind = 0; kind < 2; ++kind) {
    c->sml[kind] = static_cast<DcsSmlEntry**>(Mgr_AllocMem(mem, job->count * sizeof(DcsSmlEntry*)));
    if (c->sml[kind] == nullptr) return nullptr;
    if (Dcs_CreateSmlDataMgr<B>(c->sml[kind], &sj, kind, c->dutyMode) != 0) return nullptr;
    // The first SML resource is required; the second may be absent.
    if (kind == 0 && c->sml[0][0] == nullptr) return nullptr;
  }
  return c;
}

namespace {
// One guard for the three LUT getters and the gamma check: a missing controller, a job without
// LUTs and an area past the end all give null.
const DclLutEntry* Entry(const DcmController* c, uint32_t index) {
  return (c == nullptr || c->lut == nullptr || index >= c->count) ? nullptr : c->lut[index];
}
}  // namespace

const ColorCvtLutInfo* Dcm_GetLut3DData(const DcmController* c, uint32_t index) {
  return Dcl_GetLut3DColor(Entry(c, index));
}
const ColorCvtLutInfo* Dcm_GetLut4DData(const DcmController* c, uint32_t index) {
  return Dcl_GetLut4DColor(Entry(c, index));
}
const void* Dcm_GetLutXMTPData(const DcmController* c, uint32_t index) { return Dcl_GetLutXMTP(Entry(c, index)); }

uint32_t Dcm_GetDoubleGamma(const DcmController* c, const HtcJobInfo* htc, const CgrClrMgr* colours, uint32_t area,
                            uint8_t code, DcmDoubleGamma* out) {
  if (c == nullptr || htc == nullptr || colours == nullptr || out == nullptr) return 92503;
  // kAbsent marks "no LUT value", so a job that needs no LUT takes the second comparison below.
  out->lut0 = out->lut255 = kAbsent;
  if (htc->needLut == 1) {
    const DclLutEntry* e = Entry(c, area);
    if (e == nullptr) return 92504;
    if (Dcl_GetLutDoubleGamma(e, &out->lut0, &out->lut255) != 0) return 92505;
  }
  // The area is tested again because Entry ran only if the job needs a LUT.
  if (area >= c->count || c->sml[0] == nullptr || c->sml[0][area] == nullptr) return 92506;
  out->colours = Dcs_GetSmlDoubleGamma(c->sml[0][area], colours, code, out->smlRead0, out->smlRead255, out->sml0,
                                       out->sml255);
  // With no colours the loop below would compare nothing and report success.
  if (out->colours == 0) return 92507;
  // One present value is enough to choose the strict comparison; a half-filled LUT pair then fails
  // it unless the controller's pair matches.
  const bool lut = out->lut0 != kAbsent || out->lut255 != kAbsent;
  for (uint32_t i = 0; i < out->colours; ++i) {
    if (lut) {
      // With a LUT, three sources must agree for every colour: controller, LUT and SML as read. If
      // controller and LUT both hold 100 and 50 but one colour's SML reads 100 and 60, the result
      // is 92508. The current SML values in sml0 and sml255 are returned but not compared.
      if (out->lut0 != c->doubleGamma0 || out->lut255 != c->doubleGamma255 || out->smlRead0[i] != out->lut0 ||
          out->smlRead255[i] != out->lut255)
        return 92508;
    } else if (out->smlRead0[i] != c->doubleGamma0 || out->smlRead255[i] != c->doubleGamma255) {
      // Without a LUT, the SML values as read are held directly against the controller's pair, and
      // a mismatch has its own code.
      return 92509;
    }
  }
  return 0;
}

// The template bodies live in this source file, so a build can link only the instantiations listed
// here; the controller itself is instantiated for CprBuild alone.
template bool Dcm_OutputTypeHasColour<CprBuild>(int32_t, uint32_t, MgrAllocFn, MgrFreeFn);
template bool Dcm_OutputTypeHasColour<Q8Build>(int32_t, uint32_t, MgrAllocFn, MgrFreeFn);
template uint32_t Dcm_SetClearFlag<CprBuild>(uint32_t*, int32_t, int32_t, const uint32_t*, int32_t, MgrAllocFn,
                                             MgrFreeFn);
template uint32_t Dcm_SetClearFlag<Q8Build>(uint32_t*, int32_t, int32_t, const uint32_t*, int32_t, MgrAllocFn,
                                            MgrFreeFn);
template DcmController* Dcm_CreateController<CprBuild>(const DcmJob*);

}  // namespace zr::hte
