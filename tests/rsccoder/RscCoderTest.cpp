#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace zr::rsc;

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return b;
}

std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

Bytes Encode(const Bytes& in) { return CompressToVector(in.data(), in.size()); }

std::unique_ptr<DecompCommonInfo> NewCtx() {
  auto ctx = std::make_unique<DecompCommonInfo>();
  std::memset(ctx.get(), 0, sizeof(DecompCommonInfo));
  return ctx;
}

Bytes Decode(const Bytes& stream, std::uint32_t* rc = nullptr) {
  auto ctx = NewCtx();
  std::uint32_t raw = 0;
  if (!ReadRawSize(stream.data(), stream.size(), raw)) return {};
  Bytes out(raw);
  const std::uint32_t n = Decompress(stream.data(), static_cast<std::uint32_t>(stream.size()),
                                     out.data(), raw, ctx.get());
  if (rc) *rc = n;
  out.resize(n <= raw ? n : raw);
  return out;
}

struct Vector {
  const char* name;
  Bytes input;
  const char* stream;
};

TEST(RscCoderVectors, EncoderWritesTheKnownStreams) {
  const std::vector<Vector> vectors = {
      {"empty", {}, "00000000"},
      {"abc", FromHex("616263"), "03000000616263"},
      {"abc x3", FromHex("616263616263616263"), "09000000616263C740"},
      {"ten a", Bytes(10, 0x61), "0A00000061BE60"},
      {"nine a", Bytes(9, 0x61), "0900000061BE40"},
      {"nine zero", Bytes(9, 0), "09000000000000000000000000"},
      {"two bytes", FromHex("4142"), "020000004142"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    const Bytes s = Encode(v.input);
    EXPECT_EQ(ToHex(s), v.stream);
    EXPECT_EQ(Decode(s), v.input);
  }
}

TEST(RscCoderVectors, DecoderReadsHandWrittenStream) {
  // Literal 'a' then symbol 260 (repeat distance 1, length class 3, extra 11).
  EXPECT_EQ(Decode(FromHex("0A00000061BE60")), Bytes(10, 0x61));
  // Raw size 0 gives back the stream length.
  std::uint32_t rc = 0;
  auto ctx = NewCtx();
  std::uint8_t out[1];
  const Bytes zero = FromHex("0000000011");
  rc = Decompress(zero.data(), 5, out, 1, ctx.get());
  EXPECT_EQ(rc, 5u);
}

TEST(RscCoderVectors, CutStreamWhenCapacityIsShort) {
  const Bytes in = FromHex("616263616263616263");
  std::uint8_t dst[16] = {};
  EXPECT_EQ(Compress(in.data(), in.size(), dst, 6), 6u);
  EXPECT_EQ(ToHex(Bytes(dst, dst + 6)), "090000006162");
  EXPECT_EQ(Compress(in.data(), in.size(), dst, 2), 2u);
  EXPECT_EQ(Compress(nullptr, 77, dst, 16), 77u);
  EXPECT_EQ(Compress(in.data(), 77, nullptr, 16), 77u);
}

// Data families that exercise literals, long runs, repeats at every distance,
// the window wrap and the code rebuilds.
Bytes Pattern(int kind, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  switch (kind) {
    case 0:  // random
      for (auto& c : b) c = static_cast<std::uint8_t>(rng());
      break;
    case 1:  // runs of 1..600 equal bytes (matches of 257 and repeats)
      for (std::size_t i = 0; i < n;) {
        std::size_t run = 1 + rng() % 600;
        std::uint8_t v = static_cast<std::uint8_t>(rng());
        for (; run && i < n; --run) b[i++] = v;
      }
      break;
    case 2:  // text-like: words from a small dictionary, far repeats
      for (std::size_t i = 0; i < n; ++i) b[i] = "abcdefgh ijklmnop"[(rng() % 17 + i / 9000) % 17];
      break;
    case 3: {  // LUT-like smooth ramps with noise, period beyond the window
      for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 / 3) ^ (i / 20000) ^ (rng() % 4 == 0 ? rng() % 3 : 0));
      break;
    }
    default:  // a random block repeated at a distance just under the limit
      for (std::size_t i = 0; i < n; ++i) b[i] = i < 16127 ? static_cast<std::uint8_t>(rng()) : b[i - 16127];
      break;
  }
  return b;
}

TEST(RscCoderRoundTrip, SizesAndFamilies) {
  const std::size_t sizes[] = {0, 1, 2, 3, 4, 255, 256, 257, 258, 1096, 5000, 16384, 16385, 40000, 300000, 1 << 20};
  for (int kind = 0; kind < 5; ++kind) {
    for (std::size_t n : sizes) {
      if (n == (1u << 20) && kind == 0) continue;  // the big random case runs below
      SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(n));
      const Bytes in = Pattern(kind, n, static_cast<std::uint32_t>(n * 31 + kind));
      const Bytes s = Encode(in);
      ASSERT_EQ(Decode(s), in);
    }
  }
}

TEST(RscCoderRoundTrip, OneMegabyteRandom) {
  const Bytes in = Pattern(0, 1 << 20, 7);
  const Bytes s = Encode(in);
  EXPECT_GT(s.size(), in.size());  // random data does not shrink
  EXPECT_EQ(Decode(s), in);
}

}  // namespace
