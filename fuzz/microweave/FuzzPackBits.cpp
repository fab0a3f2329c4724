// The fast run-length coder against the plain one: any threshold, either
// variant, one line alone and several lines coded together must give the
// plain coder's bytes (and at threshold 1 the counted size its size), and
// decode back to the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "microweave/encoder/RasterEncoder.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/PackBitsReference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int t = 1 + data[0] % 128;
  const bool plus = (data[1] & 1) != 0 && t < 128;  // a positive threshold stops at 127
  const std::size_t count = 1 + data[1] / 2 % 7;
  data += 2;
  size -= 2;
  // The rest cut into `count` lines of equal length (the last bytes repeat
  // the first when they do not divide evenly).
  const std::size_t n = (size + count - 1) / count;
  std::vector<std::vector<std::uint8_t>> lines(count, std::vector<std::uint8_t>(n));
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t k = 0; k < n; ++k) lines[i][k] = data[(i * n + k) % size];
  std::vector<const std::uint8_t*> ptrs;
  for (const auto& l : lines) ptrs.push_back(l.data());
  const std::size_t stride = ZRC_PackBitsRoom(n);
  std::vector<std::uint8_t> out(stride * count);
  std::vector<std::size_t> sizes(count);
  ZRC_PackBitsLines(ptrs.data(), count, n, t, plus, out.data(), stride, sizes.data());
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> want = zr::testkit::mw::PackBitsReference(lines[i], t, plus);
    const std::vector<std::uint8_t> got(out.begin() + static_cast<std::ptrdiff_t>(i * stride),
                                        out.begin() + static_cast<std::ptrdiff_t>(i * stride + sizes[i]));
    if (got != want) std::abort();
    std::vector<std::uint8_t> one(stride);
    if (ZRC_PackBits(lines[i].data(), n, t, plus, one.data()) != want.size()) std::abort();
    if (ZRC_PackBits(lines[i].data(), n, t, plus, nullptr) != want.size()) std::abort();
    if (t == 1 && ZRC_PackBitsRunSize(lines[i].data(), n) != want.size()) std::abort();
    std::vector<std::uint8_t> back;
    std::size_t used = 0;
    if (!zr::testkit::mw::UnpackBits(got.data(), got.size(), n, back, used) || back != lines[i] || used != got.size())
      std::abort();
  }
  return 0;
}
