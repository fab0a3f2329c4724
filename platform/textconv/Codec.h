// Small text codecs shared by the property lists and the HTTP library.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr::text {

// Standard alphabet with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// White space anywhere is skipped; padding only at the end.
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

// Visits each code point of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF); false at the first fault or when
// visit returns false.
template <typename Visit>
bool ForEachCodePoint(std::string_view s, Visit visit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) n = 0, cp = c;
    else if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1Fu;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0Fu;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07u;
    else return false;
    if (i + n >= s.size() && n > 0) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (!visit(cp)) return false;
    i += n + 1;
  }
  return true;
}

inline bool ValidUtf8(std::string_view s) {
  return ForEachCodePoint(s, [](std::uint32_t) { return true; });
}

}  // namespace zr::text
