// LUT data manager: at job start one LUT per dither area, built by the type
// the output family asks for (3D, 4D or XMTP), after the per-area duty blocks
// have been checked. The family (Rastel2, Rastel3, RH) fills each area's
// creation parameters and finishes each built LUT through its hooks; the
// converters and the double-gamma query take the LUTs back by type.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/HtcJobInfo.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

struct RscReadController;
struct RscAdjustmentParser;

// Duty blocks. An MDF block holds one duty per output colour (each at most
// 4096); a duty-factor block the identifier, a factor 128..8192 and
// 0xFFFFFFFF in words 5..31.
inline constexpr uint32_t kDutyMdfMax = 4096;
inline constexpr uint32_t kDutyFactorMin = 128;
inline constexpr uint32_t kDutyFactorMax = 8192;
// 0 valid (also for null), 1 not an MDF block for that colour count.
uint32_t Dcm_CheckMDFParam(const uint32_t* block, uint32_t colourCount);
// 0 valid (also for null), 1 identifier or tail wrong, 2 factor out of range.
uint32_t Dcm_CheckDutyFactorParam(const uint32_t* block);
// The factor of a valid block, 1024 for an MDF block, 0xFFFFFFFF out of range.
uint32_t Dcm_GetDutyFactorValue(const uint32_t* block);

// Duty status of a job.
inline constexpr uint32_t kDutyStatusMdf = 1;
inline constexpr uint32_t kDutyStatusFactor = 2;
// 0 and the status, or 71/10 (block 0 not a duty-factor block), 71/11 (its
// factor out of range), 71/12 (MDF and other blocks mixed), each also
// recorded as the error detail. blocks: areaNum x 32 words.
template <class B>
uint32_t Dcls_MdfDfCheck(uint32_t* status, const uint32_t* blocks, uint32_t areaNum, const CgrClrMgr* colourManager);

// One area's LUT: the built record and its type (0 when the build failed).
struct DclLutEntry {
  void* lut;
  uint32_t type;
};

struct DclLutJob;

// What an output family does around each area's build. Either hook may be
// null: a missing parameter hook refuses the family, a missing finishing hook
// leaves the LUT as built.
struct DclFamilyHooks {
  uint32_t (*getCreateLutParam)(DclLutCreateParam* param, const RscLutParser* lutParser,
                                const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index);
  uint32_t (*afterCreateLut)(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                             const DclLutJob* job, uint32_t index);
};

// The creation parameters every output family fills the same way: the LUT
// type from the halftone controller, the rebuild grid count (the resource's
// own when the family takes it, else the converter's; a family that does not
// take it refuses a different one), the area's clear flag and colour-control
// flag. codes: missing argument, no clear-flag list, no rebuild grid for the
// type, grid count differs.
struct DclFamilyCodes {
  uint32_t missing, noClearFlags, noGrid, gridDiffers;
  bool takesResourceGrid;
};
uint32_t Dcl_FillCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                                const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index,
                                const DclFamilyCodes& codes);

// Builds the XMTP LUT of an area (null on failure); supplied by the XMTP code.
using DclXmtpBuilder = void* (*)(const RscLutParser* lutParser, const DclLutCreateParam* param, const DclLutJob* job);

// A job's LUT build: the instance records, the read controller, and by output
// kind (1 Rastel2, 2 Rastel3, 4 RH) the family hooks.
struct DclLutJob {
  const RscReadController* readController;
  const HtcJobInfo* htc;
  const _QVS_CPR_HALFTONE_INFO* halftoneInfo;
  const _QVS_CPR_OPTION_INFO* optionInfo;
  const DclDutyHolder* dutyHolder;
  const _QVS_CPR_JOB_SETTING* jobSetting;
  uint32_t mode;
  uint32_t areaNum;
  const CgrClrMgr* colourManager;
  MgrMemMgr* memoryManager;
  const DclFamilyHooks* families[5];  // indexed by mode
  DclXmtpBuilder xmtpBuilder;
};

// 0, or the first failure: the duty check's code; 71/21 an unknown mode; the
// family's own codes; 71/31 no memory; 71/32 a 3D/4D build failed; 71/33 an
// XMTP build failed; 71/34 another type. entries: areaNum slots.
template <class B>
uint32_t Dcl_CreateLutDataMgr(DclLutEntry** entries, const DclLutJob* job, uint32_t* status);
template <class B>
uint32_t Dcl_CreateLutPerType(DclLutEntry** entries, const RscLutParser* lutParser, const DclLutCreateParam* param,
                              const DclLutJob* job, uint32_t index);

const ColorCvtLutInfo* Dcl_GetLut3DColor(const DclLutEntry* entry);
const ColorCvtLutInfo* Dcl_GetLut4DColor(const DclLutEntry* entry);
const void* Dcl_GetLutXMTP(const DclLutEntry* entry);
// 0 with the LUT's pair (100/100 for XMTP); 1 with 0xFFFFFFFF for another type
// or a null argument.
uint32_t Dcl_GetLutDoubleGamma(const DclLutEntry* entry, uint32_t* gamma0, uint32_t* gamma255);

}  // namespace zr::hte
