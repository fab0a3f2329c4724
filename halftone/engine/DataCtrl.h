// The job's data controller: per dither area the LUT data, the dither data
// and two SML data sets, built at job start, plus the job values the instance
// keeps per area between jobs (duty blocks, additional LUTs, clear flags) and
// the little-endian cursor writers that size and write the level-3 table
// block. A cursor is the address of the next byte, or null while sizes are
// only counted; a writer returns the bytes it stands for either way.
#pragma once
#include <cstdint>

#include "halftone/engine/DthData.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/HtcJobInfo.h"
#include "halftone/engine/LutDataMgr.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlData.h"

namespace zr::hte {

struct CgrClrMgr;
struct RscReadController;

// ---- cursor writers ----
uint32_t Dcm_WriteLe4Byte(uint8_t** cursor, uint32_t v);
uint32_t Dcm_WriteLe2Byte(uint8_t** cursor, uint32_t v);
void Dcm_WriteLe2ByteCore(uint8_t* at, uint32_t v);
uint32_t Dcm_Write1Byte(uint8_t** cursor, uint32_t v);
uint32_t Dcm_Write0(uint8_t** cursor, uint32_t n);
constexpr uint32_t Dcm_GetBurySizeAlign4(uint32_t n) { return (0u - n) & 3u; }
constexpr uint32_t Dcm_GetBurySizeAlign2(uint32_t n) { return n & 1u; }
void Dcm_CopyData(uint32_t* dst, const uint32_t* src, int32_t n);

// ---- job values ----
// 0 or 50010 (no value, or the target slot is in duty-factor mode).
uint32_t Dcm_SetMDFValue(uint32_t* blocks, int32_t index, int32_t count, const uint32_t* value);
// Whether an output type's real output colours hold the code, by a colour
// manager built and dropped on the spot (dot kind 1, else 34).
template <class B>
bool Dcm_OutputTypeHasColour(int32_t outputType, uint32_t code, MgrAllocFn alloc, MgrFreeFn release);
// 0, 50030 (no value) or 50031 (a clear flag for an output type without clear ink).
template <class B>
uint32_t Dcm_SetClearFlag(uint32_t* flags, int32_t index, int32_t count, const uint32_t* value, int32_t outputType,
                          MgrAllocFn alloc, MgrFreeFn release);
// 0 or 50020..50025. Each slot gets its own copy.
uint32_t Dcm_SetCopyAdditionalLUT(DcmAdditionalLut* luts, int32_t index, int32_t count, const uint32_t* dutyBlocks,
                                  const DcmAdditionalLut* value, int32_t kind, MgrMemMgr* mem);

// ---- controller ----
struct DcmController {
  DclLutEntry** lut;  // null when the converter needs no LUT
  DcsSmlEntry** sml[2];
  DthAreaData** dth;
  uint32_t count;
  uint32_t doubleGamma0, doubleGamma255;
  uint32_t dutyMode;
};

struct DcmJob {
  const RscReadController* readController;
  const HtcJobInfo* htc;
  const _QVS_CPR_HALFTONE_INFO* halftoneInfo;
  const _QVS_CPR_OPTION_INFO* optionInfo;
  const _QVS_CPR_JOB_SETTING* jobSetting;
  const DclDutyHolder* dutyHolder;
  uint32_t mode;
  uint32_t count;
  int (*strncmpFn)(const char*, const char*, size_t);
  const CgrClrMgr* colours;
  MgrMemMgr* mem;
  const DclFamilyHooks* families[5];
  DclXmtpBuilder xmtpBuilder;
};

template <class B>
DcmController* Dcm_CreateController(const DcmJob* job);
const ColorCvtLutInfo* Dcm_GetLut3DData(const DcmController* c, uint32_t index);
const ColorCvtLutInfo* Dcm_GetLut4DData(const DcmController* c, uint32_t index);
const void* Dcm_GetLutXMTPData(const DcmController* c, uint32_t index);

// LUT pair, and per colour the SML pair as read and current (arrays of 32).
struct DcmDoubleGamma {
  uint32_t lut0, lut255;
  uint32_t smlRead0[32], smlRead255[32], sml0[32], sml255[32];
  uint32_t colours;
};
// 0 or 92503..92509.
uint32_t Dcm_GetDoubleGamma(const DcmController* c, const HtcJobInfo* htc, const CgrClrMgr* colours, uint32_t area,
                            uint8_t code, DcmDoubleGamma* out);

}  // namespace zr::hte
