// MD5 message digest (RFC 1321), used to protect the ink resource file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ohl {

class MD5 {
 public:
  static constexpr std::size_t kDigestSize = 16;

  // Digest of `length` bytes at `data` into `digest` (16 bytes).
  static void CalculateDigest(std::uint8_t* digest, const std::uint8_t* data, std::size_t length);

  // One 64-byte block step over the four chaining words.
  static void Transform(std::uint32_t state[4], const std::uint8_t block[64]);
};

}  // namespace ohl
