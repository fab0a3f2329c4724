// Text-encoding conversion over iconv. A conversion either gives the whole
// text in the target encoding or fails: unreadable input and characters the
// target cannot hold are failures, never replaced or dropped.
#pragma once
#include <string>
#include <string_view>

namespace zr::text {

enum class Encoding {
  Utf8,
  Utf16LE,   // UTF-16 code units, little-endian bytes
  ShiftJis,  // the multi-byte encoding of the printer tool; 0x5C and 0x7E read as ASCII
  MacRoman,
};

// Converts bytes in `from` to bytes in `to`; false (out cleared) on failure.
bool Convert(std::string_view in, Encoding from, Encoding to, std::string& out);

// UTF-16 strings as code units; the byte form is always little-endian.
std::string U16ToBytesLE(const std::u16string& text);
bool BytesLEToU16(std::string_view bytes, std::u16string& out);

}  // namespace zr::text
