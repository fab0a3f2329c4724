/*
 * Decodes UTF-8 in one forward pass, taking the sequence length from the lead byte, gathering six
 * bits from each continuation byte and handing the finished value to Append, which writes one or
 * two UTF-16 units.
 */
#include "render/loader/Utf8ToUtf16.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void Append(std::uint32_t value, std::vector<std::uint16_t>& out) {
  if (value >= 0x10000 && value <= 0x10FFFF) {
    // U+1F600 minus 0x10000 is 0xF600, so the units are 0xD83D and 0xDE00; the low ten bits need
    // no subtraction, since 0x10000 does not touch them.
    out.push_back(static_cast<std::uint16_t>(0xD800 + ((value - 0x10000) >> 10)));
    out.push_back(static_cast<std::uint16_t>(0xDC00 + (value & 0x3FF)));
  } else {
    out.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
  }
}

}  // namespace

int ConvUtf8ToUtf16(std::string_view text, std::vector<std::uint16_t>& out) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (IsContinuation(lead)) {
      while (i < n && IsContinuation(static_cast<unsigned char>(text[i]))) ++i;
      if (i == n) return 0;
      continue;
    }
    ++i;
    int follow;
    std::uint32_t value;
    if (lead < 0x80) {
      follow = 0, value = lead;
    } else if (lead < 0xE0) {
      follow = 1, value = lead & 0x1F;
    } else if (lead < 0xF0) {
      follow = 2, value = lead & 0x0F;
    } else if (lead < 0xF8) {
      follow = 3, value = lead & 0x07;
    } else if (lead < 0xFC) {
      follow = 4, value = lead & 0x03;
    } else if (lead < 0xFE) {
      follow = 5, value = lead & 0x01;
    } else {
      follow = 0, value = 0xFFFD;
    }
    for (int k = 0; k < follow; ++k) {
      if (i >= n) break;
      const auto c = static_cast<unsigned char>(text[i++]);
      if (!IsContinuation(c)) break;  // the offending byte is consumed with the sequence
      // For the bytes E2 82 AC value goes from 0x2 to 0x82 to 0x20AC.
      value = (value << 6) | (c & 0x3F);
    }
    Append(value, out);
  }
  return 1;
}
