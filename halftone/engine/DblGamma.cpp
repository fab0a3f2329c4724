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

// A curve with b below 100 decodes 255 above 65280; the encode table ends
// there, so larger amounts read its last step instead of past its end.
uint8_t EncodeDoubleGamma(const uint32_t* enc, uint32_t x) {
  if (x > 65280) x = 65280;
  const uint32_t h = x >> 8;
  const uint32_t f = x & 255;
  return static_cast<uint8_t>((enc[h] + (((enc[h + 1] - enc[h]) * f) >> 8) + 16) >> 5);
}

uint32_t GetMeanInkValueDecodeEncode(DbgValuePair values, DbgDecodePair decode, const uint32_t* enc) {
  if (decode.a == nullptr || decode.b == nullptr || enc == nullptr) return 0xFFFFFFFFu;
  const uint32_t m = ((decode.a[values.a & 255] + decode.b[values.b & 255]) << 6) & 0x7FFFFF80u;
  uint32_t h = m >> 15;
  uint32_t f = (m >> 7) & 255;
  if (h > 255) h = 255, f = 0;
  return (enc[h] + (((enc[h + 1] - enc[h]) * f) >> 8) + 16) >> 5;
}

}  // namespace zr::hte
