// LUT data of a job: the resource's colour LUT (3D, 4D, or the mono table held
// on the diagonal of a 3D cube), adjusted and resampled by tetrahedral
// interpolation onto the converter's dense rebuild grid, every entry packed
// into whole 32-bit words, with the tables that turn an input value into a
// grid coordinate. Built once per dither area at job start.
//
// Every grid the builder walks must run from 0 to full scale (255, or 65280 in
// 16-bit data) and rise strictly; rebuild grids hold at most 64 points and in
// 16-bit data rise by at least 256. Anything else is refused before a table is
// touched, so no walk reads before its first or past its last position.
#pragma once
#include <cstdint>

#include "halftone/colorconv/CnvEnginePorts.h"
#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

struct CgrClrMgr;
struct RscLutParser;

inline constexpr uint32_t kDclMaxSourceGrid = 32;
inline constexpr uint32_t kDclMaxGrayGrid = 64;
inline constexpr uint32_t kDclMaxRebuildGrid = 64;
inline constexpr uint32_t kDclMaxInks = 32;
inline constexpr uint32_t kDclFull8 = 255;
inline constexpr uint32_t kDclFull16 = 65280;

// LUT types of the creation parameters.
inline constexpr uint32_t kDclLutMono = 1;
inline constexpr uint32_t kDclLut3D = 3;
inline constexpr uint32_t kDclLut4D = 4;
inline constexpr uint32_t kDclLutXmtp = 17;

// The four words a family builder fills for each area.
struct DclLutCreateParam {
  uint32_t type;
  uint32_t rebuildGridCount;
  uint32_t clearFlag;
  uint32_t colorControlFlag;
};

// The resource LUT as read, while the LUT is built. The colour and duty
// adjustments rewrite it in place.
struct DclSourceLut {
  void* table;  // n bytes (8-bit) or n u16 per grid point, last axis fastest
  uint32_t gridCount;
  uint32_t gridPos[kDclMaxSourceGrid];  // x256 for a 16-bit job on an 8-bit resource
  uint32_t inkCount;
  uint32_t dimension;  // 3 for the mono table too
  uint32_t gamma;
  uint32_t clearZero;   // clear ink to 0 at the paper-white corner
  int32_t clearOrder;   // LUT order of the clear ink, -1 without one
  uint32_t dutyScale;   // 4D: the duty factor the rebuild scales its grid by
  uint32_t colorCodes[kDclMaxInks];  // -1 past the ink count
  uint32_t inkElement;  // of the resource: 1 or 2
};
using DclLutWork = DclSourceLut;

// The resource's gray table, present only when it has one.
struct DclGrayLut {
  uint32_t* table;  // gridCount rows of inkCount values
  uint32_t gridCount;
  uint32_t gridPos[kDclMaxGrayGrid];
  uint32_t inkCount;
  uint32_t gamma;
  uint32_t clearZero;
  int32_t clearOrder;
};
using DclGrayLutWork = DclGrayLut;

// How the clear ink is taken from the resource, by clear flag.
struct DclClearRow {
  uint32_t mode;       // 0 as stored, 1 clear ink forced to 0, 2 clear ink only
  uint32_t zeroWhite;  // clear ink 0 at the paper-white corner
};
DclClearRow Dcl_GetClearRow(uint32_t clearFlag);

// Packing: ink k into word k/4 at shift {0, 16, 8, 24}[k % 4] (8-bit) or word
// k/2 at {0, 16}[k % 2] (16-bit). Return the number of words written.
uint32_t Dcl_RearrangeLut(uint32_t* words, const uint32_t* values, uint32_t n);
uint32_t Dcl_RearrangeLut16bit(uint32_t* words, const uint32_t* values, uint32_t n);
constexpr uint32_t Dcl_GetLutUnitSizeU32(uint32_t n) { return (n + 3) / 4; }
constexpr uint32_t Dcl_GetLutUnitSize16BU32(uint32_t n) { return (n + 1) / 2; }

// Grid checks shared by every walk: count 2..maxCount, first 0, last full,
// each step at least minStep (at least 1).
bool Dcl_IsGridValid(const uint32_t* pos, uint32_t count, uint32_t maxCount, uint32_t full, uint32_t minStep);

// 0 and `count` positions, or 1: a null output, an unsupported count or a
// refused given grid.
uint32_t Dcl_GetRebuildGridPos(uint32_t* out, uint32_t count, const uint32_t* given, int32_t dimension, int32_t p);
// Input level (8-bit, or the high byte of a 16-bit value) -> source grid
// coordinate with 7 (P 1) or 16 (P 2) fraction bits. 1 for null pointers or a
// refused grid.
uint32_t Dcl_GetSrcLutGridPosIndex(uint32_t* out, int32_t p, uint32_t g, const uint32_t* pos);
// Input value -> rebuild-grid coordinate with 8 (P 1) or 16 (P 2) fraction bits.
uint32_t Dcl_GetPreTable(uint32_t* out, const uint32_t* pos, uint32_t p, int32_t g);

// Tetrahedron of the fractions a, b, c (0..one) on axes with strides sA, sB,
// sC: four weights and the offsets of corners 1..3 from the base.
struct DclTetra {
  uint32_t w[4];
  uint32_t off[3];
};
uint32_t Dcl_TetraKey(uint32_t a, uint32_t b, uint32_t c);
void Dcls_GetInterpolateVolAndGridOff(DclTetra* t, uint32_t a, uint32_t b, uint32_t c, uint32_t sA, uint32_t sB,
                                      uint32_t sC, uint32_t one);

// One point of the rebuilt table from the source record: out[k] per ink.
// Positions are on the job's scale (8-bit, or 16-bit for the 16-bit forms).
void Dcls_Interpolate3D(uint32_t* out, int32_t x, int32_t y, int32_t z, const uint32_t* dec, const uint32_t* enc,
                        const DclSourceLut* src, const uint32_t* index);
void Dcl_Interpolate3D16bit(uint32_t* out, int32_t x, int32_t y, int32_t z, const DclSourceLut* src,
                            const uint32_t* index);
void Dcls_Interpolate4D(uint32_t* out, int32_t c, int32_t m, int32_t y, int32_t k, const uint32_t* dec,
                        const uint32_t* enc, const DclSourceLut* src, const uint32_t* index);
void Dcl_Interpolate4D16bit(uint32_t* out, int32_t c, int32_t m, int32_t y, int32_t k, const DclSourceLut* src,
                            const uint32_t* index);

// The dense table on the rebuild grid (positions written to `positions`), or
// null. `gray`/`grayOut` are optional together.
uint32_t* Dcl_RebuildLut(const DclSourceLut* src, const DclGrayLut* gray, uint32_t p, const uint32_t* dec,
                         const uint32_t* enc, const uint32_t* index, uint32_t rebuildCount, uint32_t* positions,
                         const uint32_t* given, MgrMemMgr* mem, void* grayOut);

// Everything the per-area builder reads.
struct DclCreateLutArgs {
  const RscLutParser* lutParser;
  const DclLutCreateParam* param;
  const _QVS_CPR_HALFTONE_INFO* halftoneInfo;
  const _QVS_CPR_OPTION_INFO* optionInfo;
  const DclDutyHolder* dutyHolder;  // may be null: the option record's duty block serves
  const _QVS_CPR_JOB_SETTING* jobSetting;
  uint32_t area;
  const CgrClrMgr* colourManager;
  MgrMemMgr* memoryManager;
};

// The LUT of one area, or null. Error details: 72/1 and 72/2 a missing double
// gamma, 72/3 a dimension other than the LUT type, 72/10 and 72/11 a refused
// dimension or grid while the source is padded.
template <class B>
ColorCvtLutInfo* Dcl_CreateLutData(const DclCreateLutArgs& args);

// The duty block of an area: the holder's when it has one, else the option
// record's multi_duty.
const uint32_t* Dcl_AreaDutyBlock(const DclCreateLutArgs& args);

// Single-point 8-bit lookups in a built LUT (entries in packed byte order,
// inkCount rounded up to 4 per entry); out receives inkCount values in LUT
// order. codes: LUT colour codes for the 4D over-range rule (may be null).
void Dcl_LutInterpolate3D(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, const uint32_t* dec,
                          const uint32_t* enc, const uint32_t* lut, uint32_t gridCount, uint32_t inkCount,
                          const uint32_t* index);
void Dcl_LutInterpolate4D(uint8_t* out, uint32_t c, uint32_t m, uint32_t y, uint32_t k, const uint32_t* dec,
                          const uint32_t* enc, const uint32_t* lut, uint32_t gridCount, uint32_t inkCount,
                          const uint32_t* index, const CnvColourPort* colour);

// The interpolation services of the converter's LUT port, over this builder.
int Dcl_PortRebuildGridPos(std::uint32_t* positions, std::uint32_t gridCount, const std::uint32_t* given,
                           std::uint32_t dimension, std::uint32_t elementSize);
int Dcl_PortSrcLutGridPosIndex(std::uint32_t* indexTable, std::uint32_t elementSize, std::uint32_t gridCount,
                               const std::uint32_t* positions);
void Dcl_PortInterpolate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t channels,
                         const ColorCvtLutInfo* info, std::uint32_t gridCount, std::uint32_t inkCount,
                         const std::uint32_t* indexTable, const CnvColourPort* colour);

}  // namespace zr::hte
