/*
 * Compares the MD5 implementation with the published test strings and with inputs around the block
 * limit. Hex runs the one-shot digest and prints it as lowercase text, so the expected values can
 * stand as plain strings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "inkestimate/ohl/Md5.h"

namespace {

std::string Hex(const std::string& text) {
  std::uint8_t d[16];
  ohl::MD5::CalculateDigest(d, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string out;
  // Two digits and the terminating null that snprintf adds.
  char b[3];
  for (auto v : d) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* in;
    const char* digest;
  } kVectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : kVectors) EXPECT_EQ(Hex(v.in), v.digest) << '"' << v.in << '"';
}

TEST(Md5, PaddingBoundaries) {
  // 55, 56 and 64 bytes put the length field in the first or a second block.
  EXPECT_EQ(Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  // Padding adds one marker byte and eight length bytes: 55 + 9 fills a 64-byte block exactly,
  // while 56 + 9 = 65 needs a second one.
  EXPECT_EQ(Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

}  // namespace
