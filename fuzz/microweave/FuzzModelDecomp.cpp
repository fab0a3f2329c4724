// Compressed model resources of any shape: the size query and the decoder
// must answer with a code and never write past the destination.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "microweave/decomp/ModelDecomp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto n = static_cast<std::uint32_t>(size);
  std::uint32_t want = 0;
  const std::int32_t q = IRAC_GetResourceDataSize(data, n, &want);
  // An exact-size heap destination: the stated size when it is small, else a
  // size taken from the input, so both fitting and short destinations occur.
  std::uint32_t cap = (q == 0 && want <= (1u << 21)) ? want : (size > 0 ? data[0] * 97u : 16u);
  if (cap == 0) cap = 1;
  std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[cap]);
  const ZRF_COMMON t = MakeZrfCommon();
  const std::int32_t r = IRAC_DecompressResource(data, n, dst.get(), cap, nullptr, &t);
  if (r == 0 && (dst[4] != 0 || dst[9] != 0xAB)) std::abort();
  return 0;
}
