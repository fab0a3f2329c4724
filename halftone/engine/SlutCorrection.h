// The printer-side correction of the level-3 SML sections: for every real
// output colour of kind 0, area 0, the correction-identifier positions and
// the two rate points of each dot size, taken from the configuration and
// rate resources when the job has a correction mode, and their writers.
#pragma once
#include <cstdint>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/EngineRecords.h"

namespace zr::hte {

struct CgrClrMgr;
struct DcmController;
struct RscReadController;

inline constexpr uint32_t kR3CrctColours = 32;
inline constexpr uint32_t kR3CrctDots = 6;

struct R3CrctData {
  uint32_t on;      // 1: the sections carry identifiers and coefficients
  uint32_t idSize;  // 1 or 2 bytes per identifier
  uint32_t dots[kR3CrctColours];
  RscCorrectResult where[kR3CrctColours][kR3CrctDots];
  int32_t points[kR3CrctColours][kR3CrctDots][4];  // x0, y0, x1, y1
};

// 0, or 1130006 when the correction mode names a colour or dot size it
// cannot place. Without a rate parser, a configuration, the precision
// correction or a correction mode the correction is off (0 returned).
template <class B>
uint32_t R3s_MakeCrctData(R3CrctData* out, const RscReadController* rc, const _QVS_CPR_HALFTONE_INFO* halftone,
                          RscStrncmpFn strncmpFn, const DcmController* data, const CgrClrMgr* colours);

// Bytes of a colour's identifier list (even) and coefficient list; 0 when
// the correction is off. With a null cursor they only count.
uint32_t R3s_WriteCrctIds(uint8_t** c, const R3CrctData* d, uint32_t outIndex);
uint32_t R3s_WriteCrctCoefficients(uint8_t** c, const R3CrctData* d, uint32_t outIndex);

}  // namespace zr::hte
