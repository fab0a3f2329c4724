// Hybrid error diffusion: an ordered screen votes per pixel for one of two ED
// threshold curves, the accumulated error decides the dot against the chosen
// curve, and the remaining error is spread right and to the next line with a
// filter row chosen by how near the tone is to white or solid. This header is
// the kernel contract, the four dispatch tables and the per-colour control
// (one object per colour: kernel choice, curves, the two error lines). Both
// engine builds use this one source.
#pragma once
#include <cstdint>

#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/engine/DthData.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlData.h"

namespace zr::hte {

// ---- kernels ----
inline constexpr int32_t kBzhDot = 16320;   // one dot on the error scale (255 x 64)
inline constexpr int32_t kBzhMargin = 30;   // error entries kept on each side of a line
inline constexpr uint32_t kBzhLutMax = 4080;

// out, reserved (not read), ink quantities, intent bytes (may be null), error
// line at pixel 0, LUTs of dither sets 0 and 1 (chosen by intent bit 6),
// matrix, offset, ED thresholds (two tables of 256), first pixel, pixel count,
// nozzle number. No result: the control checks everything beforehand.
using BzhBinarizeFunc = void (*)(uint8_t* out, uintptr_t reserved, const uint8_t* ink, const uint8_t* intent,
                                 int32_t* err, const uint32_t* const* lut, const DthMatrix* matrix,
                                 const DthOffset* offset, const int32_t* edThresh, int32_t start, int32_t width,
                                 uint32_t nozzle);

struct BzhFuncEntry {
  uint32_t dotSet;     // 0 SML, 1 ML, 2 L
  uint32_t layoutKey;  // 1 1x1, 2 2x1, 3 4x1, 4 1x2; 0 ends the table
  BzhBinarizeFunc func;
  const char* name;
};

extern const BzhFuncEntry HybridEDFuncTableOut1bit[];
extern const BzhFuncEntry HybridEDAllEDOnlyFuncTableOut1bit[];
extern const BzhFuncEntry HybridEDFuncTableOut2bit[];
extern const BzhFuncEntry HybridEDAllEDOnlyFuncTableOut2bit[];

// 0 when a or b is below 1 or the ratio is none of 1, 2 (either way) and 4.
uint32_t Bzh_LayoutKey(uint32_t hResolution, uint32_t vResolution);
// The table of a section (ht_type 6 HybridED, else AllEDOnly) and depth
// (1 or 2 bits), or null.
const BzhFuncEntry* Bzh_FuncTable(uint32_t htType, uint32_t bitPerColor);
// First matching row: a 1-bit table by layout key only, a 2-bit table by
// layout key and dot set. Null when none.
const BzhFuncEntry* Bzh_FindFunc(const BzhFuncEntry* table, uint32_t bitPerColor, uint32_t dotSet,
                                 uint32_t layoutKey);

// ---- control ----
struct BzhErrorLines {
  int32_t* buff[2];
  uint32_t entries;   // pixels + 60
  uint32_t current;   // line head 0 uses
  uint32_t headNum;   // heads of the previous band line (1 or 2)
  uint32_t color;     // colour code, part of the seed
};

struct BzhHybridED {
  uint32_t cvtMode;
  uint32_t elementSize;
  BzhErrorLines* err;
  int32_t edThresh[2][256];
  BzhBinarizeFunc func;
  int32_t lastLine;
  // Depth the kernel was chosen for: the LUT check before each call needs it.
  uint32_t bitPerColor;
};

// The ED threshold curves (t = 0, 1) and the third, unused one (t = 2).
void Bzh_BuildEdThreshold(int32_t out[256], int t);

// smlTables: [dither set][variant] as loaded. Null on any failure.
BzhHybridED* Bzh_CreateBinarizeHybridED(uint32_t outputType, uint32_t hResolution, uint32_t vResolution,
                                        uint32_t cvtMode, uint32_t elementSize, uint32_t bitPerColor,
                                        uint32_t htType, uint32_t colorCode,
                                        const SmlColorData* const smlTables[2][2],
                                        const IntIntermediateData* interm, RdmRandNum* random, MgrMemMgr* mem);

// smlTables: the per-line tables of dither sets 0 and 1.
uint32_t Bzh_BinarizeHybridED(BzhHybridED* h, uint8_t* out, uintptr_t reserved, const uint8_t* ink,
                              const uint8_t* intent, int32_t start, int32_t width, const DthMatrix* matrix,
                              const DthOffset* offset, const SmlColorData* const smlTables[2], uint32_t nozzle,
                              int32_t headCount, int32_t headIndex, int32_t pageLine, RdmRandNum* random);
uint32_t Bzh_BinarizeHybridED8(BzhHybridED* h, uint8_t* out, uintptr_t reserved, const uint8_t* ink,
                               const uint8_t* intent, int32_t* errLine, int32_t start, int32_t width,
                               const DthMatrix* matrix, const DthOffset* offset,
                               const SmlColorData* const smlTables[2], uint32_t nozzle);
uint32_t Bzh_SwitchHybridEDErrorBuff(BzhHybridED* h, int32_t level);
int32_t* Bzh_GetHybridEDErrorBuffer(BzhHybridED* h, RdmRandNum* random, int32_t pageLine, int32_t headIndex);
uint32_t Bzh_SetHybridEDVPostion(BzhHybridED* h, int32_t pageLine);
uint32_t Bzh_InitHybridEDErrorBuff(BzhHybridED* h, RdmRandNum* random, int32_t pageLine);
void Bzhs_InitHybridEDErrorBuff(BzhErrorLines* lines, RdmRandNum* random, int32_t pageLine);

}  // namespace zr::hte
