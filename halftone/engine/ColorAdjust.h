// The user's colour adjustment and the duty factor, applied to a resource LUT
// before it is rebuilt. Four tone curves (one common, one per input axis) are
// built from brightness, contrast, gamma and the axis strengths, and the LUT
// is resampled through them by tetrahedral interpolation; saturation stretches
// each grid colour away from its gray. Only 3D LUTs (and the mono cube) are
// colour-adjusted. Integer arithmetic throughout, so every build gives the
// same curves.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

inline constexpr int kAdjCurve8 = 256;
inline constexpr int kAdjCurve16 = 4081;

// 5000 ln n by prime factors (primes up to 509).
uint32_t LogInteger(uint32_t n);
// round(255 (x/255)^(g/1000)) within one step, by integer logarithms.
uint32_t TranslateGamma(uint32_t x, uint32_t g);

// Curve operations. curve: one curve; curves: three consecutive curves.
void Dcls_AdjustBrightness8bit(int32_t* curve, int32_t brightness);
void Dcls_AdjustContrast8bit(int32_t* curve, int32_t contrast);
void Dcls_AdjustGamma8bit(int32_t* curves, uint32_t gamma, uint32_t referenceGamma);
void Dcls_AdjustStrength8bit(int32_t* curves, int32_t r, int32_t g, int32_t b);
void Dcls_AdjustBrightness16bit(int32_t* curve, int32_t brightness);
void Dcls_AdjustContrast16bit(int32_t* curve, int32_t contrast);
uint32_t Dcls_AdjustGamma16bit(int32_t* curves, uint32_t gamma, uint32_t referenceGamma, MgrMemMgr* mem);
void Dcls_AdjustStrength16bit(int32_t* curves, int32_t r, int32_t g, int32_t b);

// 0 or 1. Refusals record 204/1 (a value outside -50..50), 204/2 (gamma
// outside 50..300) and 204/3 (saturation or strength on a mono LUT).
template <class B>
uint32_t Dcl_AdjustColor(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_HALFTONE_INFO* halftoneInfo,
                         const _QVS_CPR_OPTION_INFO* optionInfo, uint32_t elementSize,
                         const DclLutCreateParam* param, MgrMemMgr* mem);
uint32_t Dcl_AdjustColor8bit(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_COLOR_ADJUST_INFO* adjust,
                             MgrMemMgr* mem);
uint32_t Dcl_AdjustColor16bit(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_COLOR_ADJUST_INFO* adjust,
                              MgrMemMgr* mem);

// 0 or 1: the duty factor of `dutyBlock` scales a 3D LUT's values at once and
// is left in the work record for a 4D LUT's rebuild.
uint32_t Dcl_AdjustDuty(DclLutWork* work, DclGrayLutWork* gray, const uint32_t* dutyBlock, uint32_t elementSize,
                        const CgrClrMgr* colourManager);

}  // namespace zr::hte
