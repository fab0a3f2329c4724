/*
 * Builds the LUT entries of a job, one per dither area, and hands out typed views of them.
 * Dcl_CreateLutDataMgr first classifies the job's duty blocks, then for each area lets the family
 * hook of the job's mode fill the creation parameters, builds the LUT from them and runs an
 * optional second hook. The first failing step ends the walk with its code. The type stored in an
 * entry decides how its LUT pointer may be read, so the getters test it before casting.
 */
#include "halftone/engine/LutDataMgr.h"

#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResReadCtrl.h"

namespace zr::hte {

// The count is tested before the block, so a null block passes only with a count in
// 1..kQvsDutyWords. That range also keeps the scan inside one area's block; words past the colour
// count are not looked at.
uint32_t Dcm_CheckMDFParam(const uint32_t* block, uint32_t colourCount) {
  if (colourCount < 1 || colourCount > static_cast<uint32_t>(kQvsDutyWords)) return 1;
  if (block == nullptr) return 0;
  for (uint32_t i = 0; i < colourCount; ++i)
    if (block[i] > kDutyMdfMax) return 1;
  return 0;
}

// Result 1 means the block does not have the duty factor layout, 2 that its id matches but the
// factor is out of range; callers treat the two differently. The id fills words 0 to 3, the factor
// is word 4, and the words after it must be all ones.
uint32_t Dcm_CheckDutyFactorParam(const uint32_t* block) {
  if (block == nullptr) return 0;
  if (std::memcmp(block, kDutyFactorId, 16) != 0) return 1;
  if (block[4] < kDutyFactorMin || block[4] > kDutyFactorMax) return 2;
  for (int i = 5; i < kQvsDutyWords; ++i)
    if (block[i] != 0xFFFFFFFFu) return 1;
  return 0;
}

// A null block or one of another layout yields kDutyOne, but a factor out of range yields kAbsent,
// which a caller must test for before calculating with the result.
uint32_t Dcm_GetDutyFactorValue(const uint32_t* block) {
  if (block == nullptr) return kDutyOne;
  switch (Dcm_CheckDutyFactorParam(block)) {
    case 0: return block[4];
    case 1: return kDutyOne;
    default: return kAbsent;
  }
}

template <class B>
uint32_t Dcls_MdfDfCheck(uint32_t* status, const uint32_t* blocks, uint32_t areaNum, const CgrClrMgr* colourManager) {
  if (status == nullptr || (blocks == nullptr && areaNum > 0)) return B::Detail(71, 10);
  // The masks hold 64 areas, as many as an instance may have.
  if (areaNum > static_cast<uint32_t>(kMaxDitherAreas)) return B::Detail(71, 12);
  // A count outside 1..kQvsDutyWords fails the MDF check in every area, which leads on to the duty
  // factor test.
  const uint32_t n = Cgr_GetOutputColorNum(colourManager);
  uint64_t examined = 0, notMdf = 0;
  for (uint32_t i = 0; i < areaNum; ++i) {
    examined |= uint64_t{1} << i;
    if (Dcm_CheckMDFParam(blocks + uint64_t{i} * kQvsDutyWords, n) != 0) notMdf |= uint64_t{1} << i;
  }
  // Also taken with zero areas, where both masks stay 0.
  if (notMdf == 0) {
    *status = kDutyStatusMdf;
    return 0;
  }
  uint32_t code = 0;
  // Areas may not mix the two kinds. With three areas of which only area 1 fails, examined is 7
  // and notMdf is 2, giving 71/12; if all three fail, both are 7 and the first block is tested as
  // a duty factor.
  if (notMdf != examined) {
    code = B::Detail(71, 12);
  } else {
    switch (Dcm_CheckDutyFactorParam(blocks)) {
      case 0: *status = kDutyStatusFactor; return 0;
      case 2: code = B::Detail(71, 11); break;
      default: code = B::Detail(71, 10); break;
    }
  }
  // Only refused blocks are recorded; the argument checks at the top return their code without
  // passing here.
  ErrorInfo<B>::Set(code);
  return code;
}

template <class B>
uint32_t Dcl_CreateLutPerType(DclLutEntry** entries, const RscLutParser* lutParser, const DclLutCreateParam* param,
                              const DclLutJob* job, uint32_t index) {
  auto* entry = static_cast<DclLutEntry*>(Mgr_AllocMem(job->memoryManager, sizeof(DclLutEntry)));
  if (entry == nullptr) return B::Detail(71, 31);
  // Stored before the build, so a failed build still leaves the entry where the caller can find
  // it.
  entries[index] = entry;
  if (param->type == kDclLut3D || param->type == kDclLut4D) {
    // Initialised by position: the order must follow the fields of DclCreateLutArgs.
    const DclCreateLutArgs args{lutParser,        param, job->halftoneInfo, job->optionInfo,   job->dutyHolder,
                                job->jobSetting, index, job->colourManager, job->memoryManager};
    entry->lut = Dcl_CreateLutData<B>(args);
    entry->type = param->type;
    return entry->lut == nullptr ? B::Detail(71, 32) : 0;
  }
  if (param->type == kDclLutXmtp) {
    // A job without an XMTP builder ends in 71/33, just like a builder that returns null.
    entry->lut = job->xmtpBuilder != nullptr ? job->xmtpBuilder(lutParser, param, job) : nullptr;
    entry->type = kDclLutXmtp;
    return entry->lut == nullptr ? B::Detail(71, 33) : 0;
  }
  // Any other type ends here, kDclLutMono included.
  return B::Detail(71, 34);
}

// On failure nothing is freed: entries of earlier areas stay in the array, which needs room for
// areaNum pointers.
template <class B>
uint32_t Dcl_CreateLutDataMgr(DclLutEntry** entries, const DclLutJob* job, uint32_t* status) {
  if (entries == nullptr || job == nullptr || status == nullptr) return B::Detail(71, 21);
  // A missing duty holder passes null blocks, which the check refuses as soon as there is an area.
  const uint32_t blocksOk = Dcls_MdfDfCheck<B>(
      status, job->dutyHolder != nullptr ? job->dutyHolder->dutyBlocks : nullptr, job->areaNum, job->colourManager);
  if (blocksOk != 0) return blocksOk;
  // The bound keeps a larger mode from indexing the family table; the loop then refuses it.
  const DclFamilyHooks* family = job->mode < 5 ? job->families[job->mode] : nullptr;
  for (uint32_t i = 0; i < job->areaNum; ++i) {
    if (job->mode != 1 && job->mode != 2 && job->mode != 4) return B::Detail(71, 21);
    if (family == nullptr || family->getCreateLutParam == nullptr) return B::Detail(71, 21);
    const RscLutParser* lutParser = Rsc_GetLutParser<B>(job->readController, static_cast<int32_t>(i));
    const RscAdjustmentParser* adjustment = Rsc_GetAdjustmentParser<B>(job->readController, static_cast<int32_t>(i));
    DclLutCreateParam param{};
    // The parsers are handed over untested, so the hook has to deal with a null one.
    uint32_t rc = family->getCreateLutParam(&param, lutParser, adjustment, job, i);
    if (rc != 0) return rc;
    rc = Dcl_CreateLutPerType<B>(entries, lutParser, &param, job, i);
    if (rc != 0) return rc;
    // Runs only after a successful build, so the hook can rely on a non-null LUT in the entry.
    if (family->afterCreateLut != nullptr) {
      rc = family->afterCreateLut(entries[i], lutParser, &param, job, i);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Fills the parameters of one area, reporting failures with the family's own codes. The clear
// flags must reach at least to index, which is not checked here.
uint32_t Dcl_FillCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                                const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index,
                                const DclFamilyCodes& codes) {
  if (param == nullptr || lutParser == nullptr || job == nullptr || job->htc == nullptr || job->dutyHolder == nullptr)
    return codes.missing;
  if (job->dutyHolder->clearFlags == nullptr) return codes.noClearFlags;
  const uint32_t type = job->htc->lutType;
  // Starting from a failure value sends an unknown type to noGrid.
  uint32_t count = 0, rc = kAbsent;
  if (type == kDclLut3D || type == kDclLut4D)
    rc = Rsc_GetColorRebGrid(lutParser, &count, nullptr);
  else if (type == kDclLutMono)
    rc = Rsc_GetMonoRebGrid(lutParser, &count, nullptr);
  else if (type == kDclLutXmtp)
    rc = Rsc_GetXMTPRebGrid(lutParser, &count, nullptr);
  if (rc != 0) return codes.noGrid;
  // A count of 0 or kAbsent means the resource names no grid, and the job's lutGridNum serves.
  // With lutGridNum 17 and a resource count of 33, a family that takes the resource grid gets 33;
  // another gets gridDiffers, with type and grid count already written.
  const bool given = count != kAbsent && count != 0;
  param->type = type;
  param->rebuildGridCount = (given && codes.takesResourceGrid) ? count : job->htc->lutGridNum;
  if (given && !codes.takesResourceGrid && count != job->htc->lutGridNum) return codes.gridDiffers;
  param->clearFlag = job->dutyHolder->clearFlags[index];
  param->colorControlFlag = static_cast<uint32_t>(Rsc_GetColorControlFlag(adjustmentParser));
  return 0;
}

const ColorCvtLutInfo* Dcl_GetLut3DColor(const DclLutEntry* entry) {
  return entry != nullptr && entry->type == kDclLut3D ? static_cast<const ColorCvtLutInfo*>(entry->lut) : nullptr;
}
const ColorCvtLutInfo* Dcl_GetLut4DColor(const DclLutEntry* entry) {
  return entry != nullptr && entry->type == kDclLut4D ? static_cast<const ColorCvtLutInfo*>(entry->lut) : nullptr;
}
const void* Dcl_GetLutXMTP(const DclLutEntry* entry) {
  return entry != nullptr && entry->type == kDclLutXmtp ? entry->lut : nullptr;
}

// Both outputs are written unless an argument is null. A colour entry without a LUT falls through
// to kAbsent and result 1.
uint32_t Dcl_GetLutDoubleGamma(const DclLutEntry* entry, uint32_t* gamma0, uint32_t* gamma255) {
  if (entry == nullptr || gamma0 == nullptr || gamma255 == nullptr) return 1;
  if ((entry->type == kDclLut3D || entry->type == kDclLut4D || entry->type == kDclLutMono) && entry->lut != nullptr) {
    const auto* info = static_cast<const ColorCvtLutInfo*>(entry->lut);
    *gamma0 = info->doubleGamma0;
    *gamma255 = info->doubleGamma255;
    return 0;
  }
  // Fixed values, given without looking at the LUT pointer.
  if (entry->type == kDclLutXmtp) {
    *gamma0 = *gamma255 = 100;
    return 0;
  }
  *gamma0 = *gamma255 = kAbsent;
  return 1;
}

#define ZR_LUTMGR_BUILD(B)                                                                                   \
  template uint32_t Dcls_MdfDfCheck<B>(uint32_t*, const uint32_t*, uint32_t, const CgrClrMgr*);             \
  template uint32_t Dcl_CreateLutPerType<B>(DclLutEntry**, const RscLutParser*, const DclLutCreateParam*,     \
                                            const DclLutJob*, uint32_t);
// The templates are defined in this source, so a build needs its instances here to link.
ZR_LUTMGR_BUILD(CprBuild)
ZR_LUTMGR_BUILD(Q8Build)
#undef ZR_LUTMGR_BUILD
// The area walk asks the build's read controller for its parsers; the
// 16-colour build adds its instance once its controller serves them.
template uint32_t Dcl_CreateLutDataMgr<CprBuild>(DclLutEntry**, const DclLutJob*, uint32_t*);

}  // namespace zr::hte
