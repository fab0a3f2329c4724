// The monochrome-photo LUT: one row per luminance level, one amount per ink
// on the 16-bit scale (0..65280). Built at job start for every dither area
// whose LUT type is 17, from the LUT resource's "xmtp" record, and reshaped by
// the user's monochrome adjustment (tone curve, colour toning, total ink
// limit) in double precision. The converter writes luminance only; the SML
// merge folds these rows into each ink's dot rates.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/LutDataMgr.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

struct CgrClrMgr;
struct RscLutParser;

// Rows the LUT must hold: the resampling and the SML merge read it by level.
inline constexpr uint32_t kXmtpLevels = 256;
inline constexpr uint32_t kXmtpMaxValue = 65280;
inline constexpr uint32_t kXmtpIndexSlots = 64;

struct XMTPLutInfo {
  uint32_t* lut;         // gridNum x ink count values, level after level
  uint32_t gridNum;
  uint32_t inkElement;   // 1: 8-bit ink quantities, 2: 16-bit
  uint32_t unitSize;     // (ink count + 1) / 2
  uint32_t indexTable[kXmtpIndexSlots];
};

// Ink-index slots of the toning groups: codes 1, 4, 2, 5, 3 in this order.
enum XmtpInkSlot { kXmtpInk1, kXmtpInk4, kXmtpInk2, kXmtpInk5, kXmtpInk3, kXmtpInkSlots };

struct DclXMTPLutWork {
  uint32_t* lut;
  uint32_t gridNum;
  uint32_t gridPos[kXmtpLevels];
  uint32_t inkNum;
  uint32_t dimension;
  uint32_t gamma;         // hundredths
  uint32_t totalInkDuty;  // 1/255 of the maximum value; kAbsent: no limit given
  uint32_t maxValue;
  uint32_t ctcnNum;
  uint32_t incDecMode;    // 1 hundredths, 2 thousandths
  int32_t* positions[3];  // per toning group: four tone values and -75, 75
  int32_t* rates[3];
  uint32_t inkIndex[kXmtpInkSlots];  // kAbsent where the code is absent
};

// Null on any failure (the caller reports 710033). kind must be 1.
XMTPLutInfo* Dcl_CreateLutXMTPData(const RscLutParser* lutParser, uint32_t kind, const DclLutCreateParam* param,
                                   const _QVS_CPR_JOB_SETTING* jobSetting, const _QVS_CPR_XMTP_ADJUST_INFO* adjust,
                                   const CgrClrMgr* colours, MgrMemMgr* mem);
// 0, or 1 when a setting is out of range, the toning cannot run, or memory
// runs out. Rewrites work->lut in place.
uint32_t Dcl_AdjustColorXMTP(DclXMTPLutWork* work, const _QVS_CPR_XMTP_ADJUST_INFO* adjust, MgrMemMgr* mem);

// The XMTP builder of the LUT data manager (DclLutJob::xmtpBuilder).
void* Dcl_BuildLutXMTP(const RscLutParser* lutParser, const DclLutCreateParam* param, const DclLutJob* job);

// The tone curve alone (256 values), for the adjustment and its tests:
// 0 and whether any step ran, 1 for a setting out of range.
uint32_t Dcl_XmtpToneCurve(double curve[kXmtpLevels], const _QVS_CPR_XMTP_ADJUST_INFO* adjust, uint32_t gamma,
                           bool* ran);
// Projections of a colour-circle point on the three toning axes.
void Dcl_XmtpProjections(int32_t circleX, int32_t circleY, double out[3]);
// Rate of a projection from a group's six (position, rate) pairs.
double Dcl_XmtpToneRate(const int32_t positions[6], const int32_t rates[6], double p);

}  // namespace zr::hte
