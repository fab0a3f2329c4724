// S-LUT blocks from the fuzzer: the first byte picks the layer count and
// the options, the next bytes the lengths of the blocks, the rest is cut into
// the layers' blocks, the conversion instance's and the second-LUT instance's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/stage/SlutSynthesis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int layers = 1 + (data[0] & 3);
  zr::stage::SlutOptions options;
  options.layers = layers;
  options.insert_second_lut = (data[0] & 4) != 0;
  options.conversion_is_second_lut = (data[0] & 8) != 0;
  const size_t count = static_cast<size_t>(layers) + 2;
  size_t at = 1 + 2 * count;
  if (size < at) return 0;
  std::vector<std::vector<uint8_t>> copies(count);
  std::vector<zr::stage::SlutSource> blocks(count);
  for (size_t k = 0; k < count; ++k) {
    size_t n = static_cast<size_t>(data[1 + 2 * k]) | static_cast<size_t>(data[2 + 2 * k]) << 8;
    if (n > size - at) n = size - at;
    // Each block in a buffer of its own, so that reading past it is seen.
    copies[k].assign(data + at, data + at + n);
    blocks[k] = {copies[k].empty() ? nullptr : copies[k].data(), static_cast<uint32_t>(n)};
    at += n;
  }
  std::vector<uint8_t> out;
  zr::stage::SynthesizeSlutBlock(blocks, options, &out);
  return 0;
}
