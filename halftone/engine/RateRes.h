// Rate-change and rate resources. A rate-change resource gives, per area of a
// print mode, three colour-control flags and the identifier of the area's rate
// resource; a rate resource holds per colour code and dot column a point pair
// from which the correction value of an ink level is interpolated.
//
// Every offset and count a resource states is checked against its size before
// anything is read; a resource that points outside itself is refused with the
// family's out-of-bounds detail.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"

namespace zr::hte {

inline constexpr uint32_t kRateMajor = 46;
// Detail minors (the build numbers them major x 10000 or x 100 + minor).
inline constexpr uint32_t kRateSignature = 51;
inline constexpr uint32_t kRateVersion = 52;
inline constexpr uint32_t kRateFormat = 53;
inline constexpr uint32_t kRateColumn = 54;
inline constexpr uint32_t kRateFlatPair = 55;
inline constexpr uint32_t kRateMalformed = 59;  // count, flag or offset outside what the resource allows
inline constexpr int kRateMaxAreas = 64;

struct RscAdjustmentParser {
  int32_t color_control;
  int32_t color_base;
  int32_t precision_correction;
};

struct RscRateReadInfo {
  int32_t area_num;
  RscAdjustmentParser flags[kRateMaxAreas];
  uint32_t rate_id[kRateMaxAreas];
};

struct RscRateParser {
  RscBytes rsc;
  uint32_t rows;
  uint32_t columns;
  int16_t header_value;  // kept for the readers of the rate data
  uint32_t format;
};

// Read info of a rate-change resource (type: the build's rate read info).
// Identifier 0xFFFFFFFF: one area using `defaultRateId`, every flag 1.
template <class B>
RscRateReadInfo* Rsc_GetRateReadInfo(uint32_t rateChgId, uint32_t defaultRateId, RscCompareFn cmp, RscResMgr* res,
                                     MgrMemMgr* mem);
// Fills `info` from a rate-change resource; 0 or the detail stored.
template <class B>
uint32_t Rsc_CreateRateChgResParser(const uint8_t* rsc, uint32_t size, RscRateReadInfo* info, RscCompareFn cmp);
int32_t Rsc_GetRateChgResAreaNum(const RscRateReadInfo* info);  // 0 for null
template <class B>
uint32_t Rsc_DeleteRateReadInfo(RscRateReadInfo* info, MgrMemMgr* mem);  // 460001 for null

// One copy of the flags per area.
RscAdjustmentParser** Rsc_CreateAdjustmentInfoParser(const RscRateReadInfo* info, MgrMemMgr* mem);
int32_t Rsc_GetColorControlFlag(const RscAdjustmentParser* p);          // 1 for null
int32_t Rsc_GetColorBaseFlag(const RscAdjustmentParser* p);             // 1 for null
int32_t Rsc_GetPrecisionCorrectionFlag(const RscAdjustmentParser* p);   // 1 for null
template <class B>
uint32_t Rsc_DeleteAdjustmentParser(RscAdjustmentParser* p, MgrMemMgr* mem);  // 460002 for null

// One rate parser per area whose precision-correction flag is set (areas with
// the same identifier share one); null entries elsewhere. Null on failure.
template <class B>
RscRateParser** Rsc_CreateMultipleAreaRateResParser(const RscRateReadInfo* info, RscResMgr* res, MgrMemMgr* mem,
                                                    RscCompareFn cmp);

template <class B>
RscRateParser* Rsc_CreateRateResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem);
template <class B>
uint32_t Rsc_DeleteRateResParser(RscRateParser* p, MgrMemMgr* mem);  // 460001 for null

// 16.16 correction at ink level x (below 256) from the point pair of the
// colour's row and the column; 0xFFFFFFFF when there is none.
template <class B>
uint32_t Rsc_GetCorrectValue(const RscRateParser* p, uint32_t colorCode, uint32_t column, uint32_t x);
// x0, y0, x1, y1 of the colour's row and column: 0, or 1 when not found.
template <class B>
uint32_t Rsc_GetRateData2Point(const RscRateParser* p, int32_t out[4], uint32_t colorCode, uint32_t column);

}  // namespace zr::hte
