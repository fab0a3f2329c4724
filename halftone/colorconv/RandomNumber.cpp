/*
 * Computes a line's seed from n, n / 3 and n / 9 with wrapping 32-bit multiplications; the state
 * only receives the working words and is never read for values of an earlier call.
 */
#include "halftone/colorconv/RandomNumber.h"

RdmRandNum* Rdm_CreateRandNum(const CnvMemoryPort* memory) {
  if (memory == nullptr || memory->allocZeroed == nullptr) return nullptr;
  return static_cast<RdmRandNum*>(memory->allocZeroed(memory->context, sizeof(RdmRandNum)));
}

std::uint32_t Rdm_GetRandNum(RdmRandNum* state, std::uint32_t n) {
  if (state == nullptr) return 0;
  const std::uint32_t q3 = n / 3;
  const std::uint32_t q9 = n / 9;
  const std::uint32_t a = n + q3 + 1;
  std::uint32_t* s = state->word;
  s[0] = a * 0xC02BB292u;
  s[1] = a * 0x18372D95u;
  s[2] = (n + 1) * 0x3A439ADFu;
  // Of s[0] and s[2] only the top bit enters the seed.
  s[3] = (((s[0] >> 31) | ((q9 + q3) * 0xD8417564u)) + 0xD8417564u) ^ ((s[2] >> 31) | (a * 0x306E5B2Au));
  return s[3];
}
