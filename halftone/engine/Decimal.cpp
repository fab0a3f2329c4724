/*
 * Reads decimal text in two ways: Dec_ParseDigits refuses anything but digits that fit 31 bits,
 * while Dec_Atoi skips leading blanks, stops at the first non-digit and clamps.
 */
#include "halftone/engine/Decimal.h"

namespace zr::hte {

namespace {
constexpr uint32_t kMaxValue = 0x7FFFFFFFu;
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool Dec_ParseDigits(const char* s, uint32_t* value) {
  if (s == nullptr || value == nullptr || *s == '\0') return false;
  uint32_t v = 0;
  for (; *s != '\0'; ++s) {
    if (!IsDigit(*s)) return false;
    const uint32_t d = static_cast<uint32_t>(*s - '0');
    // Tests before multiplying, so v cannot wrap: after 214748364 a 7 is accepted and an 8
    // refused.
    if (v > (kMaxValue - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

int32_t Dec_Atoi(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  // Accumulate on the negative side, which holds one more value.
  int64_t v = 0;
  for (; IsDigit(*s); ++s) {
    v = v * 10 + (*s - '0');
    // Clamping at 2147483648 after each digit keeps any length of input from overflowing v.
    if (v > static_cast<int64_t>(kMaxValue) + 1) v = static_cast<int64_t>(kMaxValue) + 1;
  }
  if (negative) return static_cast<int32_t>(-v);
  return v > kMaxValue ? static_cast<int32_t>(kMaxValue) : static_cast<int32_t>(v);
}

}  // namespace zr::hte
