// Double-gamma tables of the LUT builder. An 8-bit ink value is not linear in
// ink amount; the decode table maps it to a linear amount (0..65280) so that
// two values can be interpolated or averaged, and the encode table maps an
// amount back to an ink value in 1/32 steps. a and b are the curve's
// percentages at 0 and at 255; a = b = 100 is the identity.
#pragma once
#include <cstdint>

#include "halftone/colorconv/DoubleGamma.h"

namespace zr::hte {

inline constexpr uint32_t kDbgDecodeSize = 256;
inline constexpr uint32_t kDbgEncodeSize = 257;

// 0 and the table filled, 1 when the curve is refused: b below 1 (it divides
// by zero) or a below b (the curve's unsigned arithmetic would wrap).
uint32_t GetDbgDecTable(uint32_t* dec, uint32_t a, uint32_t b);
uint32_t GetDbgEncTable(uint32_t* enc, uint32_t a, uint32_t b);

// Ink value of the linear amount x (0..65280; larger amounts read the last
// step). The engine and the colour-conversion kernels share one rule.
inline uint8_t EncodeDoubleGamma(const uint32_t* enc, uint32_t x) {
  return static_cast<uint8_t>(::EncodeDoubleGamma(enc, x));
}

}  // namespace zr::hte
