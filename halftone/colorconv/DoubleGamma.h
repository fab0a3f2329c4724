// Ink codes and ink amounts: a LUT's decode table turns an 8-bit code into an
// amount in 8.8 fixed point (0..0xFF00), its 257-entry encode table turns an
// amount back into a code by linear interpolation in 1/32 units.
#pragma once
#include <cstdint>

constexpr std::uint32_t kCnvAmountMax = 0xFF00u;

// The code of amount v. Amounts above 0xFF00 (a decode table or a curve out of
// range) are taken as 0xFF00, so the table is never read past entry 256.
[[gnu::always_inline]] inline std::uint32_t EncodeDoubleGamma(const std::uint32_t* table, std::uint32_t v) {
  if (v > kCnvAmountMax) v = kCnvAmountMax;
  const std::uint32_t i = v >> 8;
  const std::uint32_t f = v & 0xFF;
  return (table[i] + (((table[i + 1] - table[i]) * f) >> 8) + 16) >> 5;
}

// The decoded mean of two codes, brought back through enc. 0xFFFFFFFF for a
// null argument. The sum is taken at most twice the largest amount, for the
// same reason as above.
inline std::uint32_t GetMeanInkValueDecodeEncode(const std::uint32_t* values, const std::uint32_t* const* decode,
                                                 const std::uint32_t* enc) {
  if (values == nullptr || decode == nullptr || decode[0] == nullptr || decode[1] == nullptr || enc == nullptr)
    return 0xFFFFFFFFu;
  std::uint32_t sum = decode[0][values[0] & 0xFF] + decode[1][values[1] & 0xFF];
  if (sum > 2 * kCnvAmountMax) sum = 2 * kCnvAmountMax;
  const std::uint32_t m = (sum << 6) & 0x7FFFFF80u;
  const std::uint32_t i = m >> 15;
  const std::uint32_t f = (m >> 7) & 0xFF;
  return (enc[i] + (((enc[i + 1] - enc[i]) * f) >> 8) + 16) >> 5;
}
