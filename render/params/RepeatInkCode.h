// Marks repeated ink codes in an ink-code list (the Q3 family's rule): the
// k-th repeat of a code c becomes c | k << 16, the first occurrence stays as
// it is. Codes compare as whole 32-bit values, and a repeat is rewritten as
// soon as it is found, so a marked code never matches a later one again:
// {1, 2, 1, 1} becomes {1, 2, 0x00010001, 0x00020001}.
#pragma once
#include <cstdint>

namespace zr::params {

inline void MarkRepeatInkCodes(int32_t* values, int count) {
  if (values == nullptr) return;
  for (int i = 0; i < count; ++i) {
    uint16_t repeat = 1;  // a 16-bit counter, as the list's upper half holds it
    for (int j = i + 1; j < count; ++j) {
      if (values[j] != values[i]) continue;
      values[j] = static_cast<int32_t>(static_cast<uint32_t>(values[i]) | uint32_t{repeat} << 16);
      ++repeat;
    }
  }
}

}  // namespace zr::params
