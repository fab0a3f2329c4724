// Per-line random seeds: a pure function of the line number, so a band's
// dither pattern does not depend on what was converted before it.
#pragma once
#include <cstdint>

#include "halftone/colorconv/CnvEnginePorts.h"

struct RdmRandNum {
  std::uint32_t word[4];  // working words of the last seed computation
};

RdmRandNum* Rdm_CreateRandNum(const CnvMemoryPort* memory);
// The seed of line n; 0 for a null state.
std::uint32_t Rdm_GetRandNum(RdmRandNum* state, std::uint32_t n);
