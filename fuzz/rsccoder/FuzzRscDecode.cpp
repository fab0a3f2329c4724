// Decoder and container reader on arbitrary bytes; also checks that whatever
// the encoder makes of the input decodes back to it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::rsc;
  std::vector<std::uint8_t> out;
  Unwrap(data, size, out);

  static DecompCommonInfo ctx;
  // An exact-size heap buffer, so any write past the capacity is caught.
  const std::size_t cap = size == 0 ? 1 : (data[0] * 64u) % 70000u + 1;
  std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[cap]);
  Decompress(data, static_cast<std::uint32_t>(size), dst.get(), static_cast<std::uint32_t>(cap), &ctx);
  // The bare stream both ways: a short stream refused, or read on past its
  // end as zero bits until the raw size is out.
  if (size > 4) DecodeBits(data + 4, size - 4, dst.get(), cap, data[1] * 300u, ctx, (data[2] & 1) != 0);

  // A cut encoding never writes past its capacity.
  Compress(data, size, dst.get(), cap);

  if (size <= 65536) {
    const std::vector<std::uint8_t> s = CompressToVector(data, size);
    std::vector<std::uint8_t> back(size + 1);
    const std::uint32_t n = Decompress(s.data(), static_cast<std::uint32_t>(s.size()), back.data(),
                                       static_cast<std::uint32_t>(size), &ctx);
    if (size > 0 && (n != size || std::memcmp(back.data(), data, size) != 0)) std::abort();
  }
  return 0;
}
