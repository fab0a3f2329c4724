// SML (dot-size mixing) data of a job: per dither area and output colour, for
// every ink level the rate at which each dot size fires (0..4080, 4080 = every
// pixel), the dot weights, and the correction record that maps a target ink
// amount per level back to corrected rates (calibration, printer correction
// ids, multi-duty, run-time BRS curves). Level tables are searched in fixed
// point with s = 16 - ceil(log2 m) fraction bits.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/HtcJobInfo.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

struct CgrClrMgr;
struct RscSmlParser;
struct RscLutParser;
struct RscReadController;

inline constexpr int kSmlColors = 32;
inline constexpr int kSmlDots = 6;
inline constexpr uint32_t kSmlFull = 4080;

// Shared by the 32 colours of one table.
struct SmlFlags {
  uint32_t addDotRate;  // 1: builders turn rates into running sums
  uint32_t orderType;   // by level in the level-3 table block
  uint32_t outdot;
  uint32_t directCalib; // 1: the engine applies the corrected table
};

struct SmlColorData {
  uint32_t gradNum;  // levels: 256, or 65536 in a 16-bit copy
  uint32_t dotNum;   // 1..6
  uint32_t dotWeight[kSmlDots];
  uint32_t* rate;    // gradNum x dotNum, level after level
  SmlFlags* flags;
  uint32_t doubleGamma0, doubleGamma255;          // current (100/100 once linearised)
  uint32_t readDoubleGamma0, readDoubleGamma255;  // as the resource gives them
};

struct SmlData {
  SmlColorData color[kSmlColors];  // by output colour index
};

// ---- level tables ----
uint32_t Dcs_GetSmlUnderDecimalBit(uint32_t m);
// Eight times the per-level slope past the last level (0 for a flat table).
uint32_t Dcss_TailSlope(const uint32_t* t, uint32_t m);
uint32_t Dcss_Interpolation(const uint32_t* t, uint32_t m, int64_t x);
uint32_t Dcss_GetSmlIndex(const uint32_t* t, uint32_t m, uint32_t v, int32_t start);
void Dcss_MakeInkWeightTable(uint32_t* out, const SmlColorData* rec, const uint32_t weight[kSmlDots]);

// ---- tables and colour copies ----
template <class B>
SmlData* Dcs_CreateSmlData(const RscSmlParser* sml, const RscLutParser* lut, const HtcJobInfo* htc, uint32_t mode,
                           const _QVS_CPR_JOB_SETTING* jobSetting, const CgrClrMgr* colours, MgrMemMgr* mem);
uint32_t Dcs_CheckCoordinationSml(const SmlData* a, const SmlData* b);
uint32_t Dcs_CopySmlDataEveryColor(SmlColorData* copy, const SmlData* data, uint32_t index, MgrMemMgr* mem);
uint32_t Dcs_CopySmlDataEveryColor16bit(SmlColorData* copy, const SmlData* data, uint32_t index, MgrMemMgr* mem);
uint32_t Dcs_AddRateSmlDataEveryColor(SmlColorData* copy);
uint32_t Dcs_SplitSmlDataEveryColor(SmlColorData* copy, uint32_t upper);
uint32_t Dcs_CopySmlDotRate(SmlColorData* dst, const SmlColorData* src);
uint32_t Dcs_ExpandSml(SmlColorData* dst, const SmlColorData* src);

// ---- correction ----
struct DcsCrctSml {
  uint32_t* weight[kSmlColors];   // W: ink amount per level of the uncorrected rates
  uint32_t* target2[kSmlColors];
  uint32_t* target3[kSmlColors];
  uint32_t* block;
  uint32_t select1[kSmlColors];   // table holding the current target: 2 or 3
  uint32_t select2[kSmlColors];
  uint32_t scale[kSmlColors];     // multi-duty factor in 1/1024
  uint32_t errorFlag;             // a weight table is not monotonic
  uint32_t levelCount;
};

DcsCrctSml* Dcs_CreateCrctSmlData(const SmlData* data, const CgrClrMgr* colours, MgrMemMgr* mem);
// 16-bit job on an 8-bit LUT resource: rates that lay ink down linearly.
uint32_t Dcs_DecodeSml(SmlData* data, DcsCrctSml* crct, const RscLutParser* lut,
                       const _QVS_CPR_JOB_SETTING* jobSetting, const CgrClrMgr* colours, MgrMemMgr* mem);
// Correction value of a dot size as a 16.16 weight: missing 65536, clamped to
// 32768..98048.
uint32_t Dcs_CorrectWeight(uint32_t value);

struct DcsCrctIdParser {
  uint32_t count;
  const uint8_t* ids;
};
DcsCrctIdParser Dcs_CreateCrctIdParser(const uint8_t* column);
uint32_t Dcs_IsCrctIdAllZero(const DcsCrctIdParser* p);
uint32_t Dcs_GetCrctId(const DcsCrctIdParser* p, int32_t i);

// Everything the correction weights read besides the tables.
struct DcsCrctJob {
  const RscReadController* readController;
  uint32_t area;
  uint32_t dutyMode;
  const _QVS_CPR_HALFTONE_INFO* halftoneInfo;
  const _QVS_CPR_OPTION_INFO* optionInfo;
  const DclDutyHolder* dutyHolder;
  int (*strncmpFn)(const char*, const char*, size_t);
  const CgrClrMgr* colours;
};
template <class B>
uint32_t Dcs_MakeCrctWeightTable(DcsCrctSml* crct, const SmlData* data, const DcsCrctJob* job);
uint32_t Dcs_ExecBrs(DcsCrctSml* crct, const SmlData* data, const uint32_t curve[256], uint32_t code,
                     const CgrClrMgr* colours);
uint32_t Dcs_GetSmlTable(uint32_t* out, const DcsCrctSml* crct, const SmlData* data, uint32_t code,
                         const CgrClrMgr* colours);
uint32_t Dcs_GetSmlIndexTable(uint32_t* out, const SmlData* data, const DcsCrctSml* crct, uint32_t code,
                              const CgrClrMgr* colours);
uint32_t Dcs_PrepareFinalWeightTable(DcsCrctSml* crct, const CgrClrMgr* colours);

// One area and kind.
struct DcsSmlEntry {
  SmlData* sml;
  DcsCrctSml* crct;
  void* xmtp;  // XMTP SML data, or null
};
uint32_t Dcs_GetSmlDoubleGamma(const DcsSmlEntry* entry, const CgrClrMgr* colours, uint8_t code, uint32_t* dg0Read,
                               uint32_t* dg255Read, uint32_t* dg0, uint32_t* dg255);

struct DcsSmlJob {
  const RscReadController* readController;
  const HtcJobInfo* htc;
  const _QVS_CPR_HALFTONE_INFO* halftoneInfo;
  const _QVS_CPR_OPTION_INFO* optionInfo;
  const DclDutyHolder* dutyHolder;
  const _QVS_CPR_JOB_SETTING* jobSetting;
  int (*strncmpFn)(const char*, const char*, size_t);
  uint32_t mode;
  int32_t count;
  const CgrClrMgr* colours;
  MgrMemMgr* mem;
};
// 0 or 81/0..81/8; entries: count slots. Nothing is built without an SML
// parser of this kind for area 0.
template <class B>
uint32_t Dcs_CreateSmlDataMgr(DcsSmlEntry** entries, const DcsSmlJob* job, uint32_t kind, uint32_t dutyMode);

}  // namespace zr::hte
