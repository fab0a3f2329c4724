// A plain per-pixel model of the hybrid error-diffusion kernels, written apart
// from them: its own weight rows, a current-line and a next-line array in
// place of the error window, one threshold looked up per pixel from the tile.
// Slow on purpose; tests and benchmarks only.
#pragma once
#include <cstdint>

#include "halftone/engine/DthData.h"

namespace zr::hte::ref {

struct HybridMember {
  int bits;        // 1 or 2
  int dotSet;      // 0 SML, 1 ML, 2 L (2-bit only)
  int layoutKey;   // 1 1x1, 2 2x1, 3 4x1, 4 1x2
  bool allEdOnly;  // section
};

void HybridED(const HybridMember& m, uint8_t* out, const uint8_t* ink, const uint8_t* intent, int32_t* err,
              const uint32_t* const* lut, const DthMatrix* matrix, const DthOffset* offset, const int32_t* edThresh,
              int32_t start, int32_t width, uint32_t nozzle);

// The two threshold curves (level 0-255, error scale x64), table 0 in
// out[0..255] and table 1 in out[256..511], worked out from the curves' knots
// by interpolating each level between the knots around it.
void EdThresholds(int32_t out[512]);

}  // namespace zr::hte::ref
