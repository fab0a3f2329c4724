#include "halftone/engine/DblGamma.h"

namespace zr::hte {
namespace {

bool Accepted(uint32_t a, uint32_t b) { return b >= 1 && a >= b; }

// Curve denominator at u (0..8160); all arithmetic unsigned 32-bit as the
// tables have always been built, so stored tables stay bit-identical.
uint32_t D(uint32_t a, uint32_t b, uint32_t u) { return ((((a - b) * u) / 100) * u) / 8160 + (b * 8160) / 100; }

}  // namespace

uint32_t GetDbgDecTable(uint32_t* dec, uint32_t a, uint32_t b) {
  if (dec == nullptr || !Accepted(a, b)) return 1;
  for (uint32_t i = 0; i < kDbgDecodeSize; ++i) {
    const uint32_t d = D(a, b, 8160 - 32 * i);
    if (d == 0) return 1;  // a curve so steep that its term wraps to nothing
    dec[i] = (i * 2088960u) / d;
  }
  return 0;
}

uint32_t GetDbgEncTable(uint32_t* enc, uint32_t a, uint32_t b) {
  if (enc == nullptr || !Accepted(a, b)) return 1;
  const uint32_t t = 532684800u / ((b * 8160) / 100);
  uint32_t j = 0;
  uint32_t w = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t target = 256 * i < t ? 256 * i : t;
    while (w < target) {
      ++j;
      if (j > 8160) return 1;
      const uint32_t d = D(a, b, 8160 - j);
      if (d == 0) return 1;
      w = (j * 65280u) / d;
    }
    enc[i] = j;
  }
  enc[256] = enc[255];
  return 0;
}

}  // namespace zr::hte
