// UTF-8 text to UTF-16 code units (used to measure texts in UTF-16 units).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// Appends the UTF-16 code units of text to out, without a terminating zero,
// and returns 1; returns 0 when the text ends among stray continuation bytes
// (the units appended so far stay). Malformed input is decoded leniently:
// stray continuation bytes are skipped, a sequence cut short by a byte that is
// not a continuation byte (or by the end of the text) yields the bits gathered
// so far and the offending byte is consumed, and the lead bytes 0xFE and 0xFF,
// which start no sequence, yield U+FFFD.
int ConvUtf8ToUtf16(std::string_view text, std::vector<std::uint16_t>& out);
