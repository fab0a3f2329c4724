// The benchmarks' letter page at 720 dpi: 5,940 x 7,920 RGB pixels of 8
// bits, smooth ramps with noise on top inside a paper-white margin of 100
// pixels, so that every ink and dot size gets work and the margins give
// blank lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrbench {

constexpr int kLetterWidth = 5940, kLetterHeight = 7920;

inline std::vector<std::uint8_t> LetterPage() {
  std::vector<std::uint8_t> p(std::size_t{kLetterWidth} * 3 * kLetterHeight, 255);
  std::uint32_t h = 12345;
  for (int y = 100; y < kLetterHeight - 100; ++y)
    for (int x = 100; x < kLetterWidth - 100; ++x)
      for (int c = 0; c < 3; ++c) {
        h = h * 1664525u + 1013904223u;
        const int v = (x * (c + 1) * 255 / kLetterWidth + y / 16 + static_cast<int>(h >> 29)) & 255;
        p[(static_cast<std::size_t>(y) * kLetterWidth + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(v);
      }
  return p;
}

}  // namespace zrbench
