// Decimal conversions of the engine's resource parsers. Resource texts are
// outside data: every conversion is bounded, so a long digit string can never
// overflow.
#pragma once
#include <cstdint>

namespace zr::hte {

// A text made only of the digits 0 to 9 (at least one) whose value fits a
// signed 32-bit word: true and the value; false for anything else.
bool Dec_ParseDigits(const char* s, uint32_t* value);

// Like the C library's atoi (leading blanks, an optional sign, then digits up
// to the first other character), but saturating at the 32-bit limits.
int32_t Dec_Atoi(const char* s);

}  // namespace zr::hte
