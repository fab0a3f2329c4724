#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"
#include "tests/rsccoder/HexBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace zr::rsc;

using zr::testhex::FromHex;
using zr::testhex::ToHex;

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

namespace {

// The encoder's streams read by a reference decoder written separately in
// Python, so that encoder and decoder cannot share one misreading.
TEST(RscCoderReference, IndependentDecoderReadsEncoderStreams) {
  if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  const std::string script = std::string(ZR_SOURCE_DIR) + "/tests/rsccoder/ref_decode.py";
  struct Case {
    const char* name;
    Bytes data;
    int minRebuilds;
    int longestMatch;  // 0: not checked
  };
  // Patterned data of ~12000 symbols crosses the rebuilds after symbols 1096
  // and 1096 + 3704; the long block also wraps the 16 KB window.
  const std::vector<Case> cases = {
      {"abc x3", FromHex("616263616263616263"), 0, 6},
      {"runs", Pattern(1, 30000, 3), 0, 257},
      {"text", Pattern(2, 12000, 4), 2, 0},
      {"ramps", Pattern(3, 40000, 5), 2, 0},
      {"far repeat", Pattern(4, 40000, 6), 2, 257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes s = Encode(c.data);
    // Names unique to this process: other runs of the suite may share the folder.
    const std::string stem = testing::TempDir() + "rsc_ref_" + std::to_string(getpid());
    const std::string in = stem + "_in.bin";
    const std::string out = stem + "_out.bin";
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    FILE* p = popen(("python3 " + script + " " + in + " " + out).c_str(), "r");
    ASSERT_NE(p, nullptr);
    int rebuilds = -1, longest = -1;
    ASSERT_EQ(std::fscanf(p, "%d %d", &rebuilds, &longest), 2);
    ASSERT_EQ(pclose(p), 0);
    EXPECT_GE(rebuilds, c.minRebuilds);
    EXPECT_LE(longest, 257);
    if (c.longestMatch) {
      EXPECT_EQ(longest, c.longestMatch);
    }
    f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes got(c.data.size() + 1);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got, c.data);
  }
}

// The first 1096 symbols use the initial code (8 bits for 0-119, 9 bits
// for the rest); the 1097th already uses the rebuilt one.
TEST(RscCoderReference, FirstRebuildFollowsSymbol1096) {
  // Bytes with no repeated 3-byte sequence, so every symbol is a literal.
  Bytes in;
  std::mt19937 rng(11);
  for (;;) {
    in.clear();
    for (int i = 0; i < 1097; ++i) in.push_back(static_cast<std::uint8_t>(rng() % 119));
    std::set<std::uint32_t> seen;
    bool unique = true;
    for (std::size_t i = 0; i + 2 < in.size() && unique; ++i)
      unique = seen.insert(in[i] << 16 | in[i + 1] << 8 | in[i + 2]).second;
    if (unique) break;
  }
  in[1096] = 119;  // a value the first 1096 never use
  const Bytes s = Encode(in);
  // 1096 literals of 8 bits under the initial code: the bytes themselves.
  ASSERT_GE(s.size(), 4u + 1096);
  EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 4 + 1096), Bytes(in.begin(), in.begin() + 1096));
  // A value still at count 1 after the rebuild gets a longer code than 8.
  EXPECT_GT(s.size(), 4u + 1097);
  EXPECT_EQ(Decode(s), in);
}

}  // namespace

namespace {

std::uint64_t Fnv1a(const Bytes& b) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (auto c : b) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// The parse is part of the format: any change to the encoder that alters its
// output for the same input shows here first.
TEST(RscCoderVectors, LargerStreamsStayByteForByte) {
  struct Pin {
    int kind;
    std::size_t size;
    std::size_t streamSize;
    std::uint64_t hash;
  };
  const Pin pins[] = {
      {1, 30000, 417, 0x5845C117FD024C07ull},
      {2, 12000, 8042, 0x002417B9FA922C09ull},
      {3, 40000, 18531, 0xBEFC125701AC23CFull},
      {4, 40000, 16649, 0x8FF43701DB0FE1A6ull},
  };
  for (const Pin& p : pins) {
    const Bytes s = Encode(Pattern(p.kind, p.size, static_cast<std::uint32_t>(p.kind + 2)));
    EXPECT_EQ(s.size(), p.streamSize) << p.kind;
    EXPECT_EQ(Fnv1a(s), p.hash) << p.kind;
  }
}

}  // namespace

namespace {

// The decoder refuses what it cannot produce and never writes past its
// output, whatever the stream says.
TEST(RscCoderBadInput, RefusedWithoutWritingPastTheOutput) {
  const Bytes block = Pattern(1, 3000, 9);
  const Bytes good = Encode(block);
  struct Case {
    const char* name;
    Bytes stream;
    std::uint32_t capacity;
    DecodeStatus status;
  };
  Bytes cut = good;
  cut.erase(cut.end() - 2, cut.end());
  Bytes huge = good;
  huge[3] = 0x40;  // 1 GiB from a few hundred bytes
  const std::vector<Case> cases = {
      {"shorter than the size field", FromHex("0900"), 64, DecodeStatus::ShortStream},
      {"raw size beyond the capacity", good, 2999, DecodeStatus::OutputFull},
      {"stream cut short", cut, 3000, DecodeStatus::Truncated},
      {"raw size the stream cannot produce", huge, 3000, DecodeStatus::ImpossibleSize},
      {"symbol 256", FromHex("05000000BC00"), 64, DecodeStatus::InvalidSymbol},
      {"size field only", FromHex("05000000"), 64, DecodeStatus::ImpossibleSize},
  };
  auto ctx = NewCtx();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly `capacity` bytes on the heap: a write past them is caught.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[c.capacity]);
    EXPECT_EQ(Decompress(c.stream.data(), static_cast<std::uint32_t>(c.stream.size()), out.get(), c.capacity,
                         ctx.get()),
              0u);
    std::uint32_t raw = 0;
    if (ReadRawSize(c.stream.data(), c.stream.size(), raw)) {
      const DecodeResult r = DecodeBits(c.stream.data() + 4, c.stream.size() - 4, out.get(), c.capacity, raw, *ctx);
      EXPECT_EQ(r.status, c.status);
      EXPECT_LE(r.produced, c.capacity);
    }
  }
  // Bytes after the last symbol are never read as output.
  Bytes longer = good;
  longer.insert(longer.end(), 100, 0xFF);
  Bytes out(3000);
  EXPECT_EQ(Decompress(longer.data(), static_cast<std::uint32_t>(longer.size()), out.data(), 3000, ctx.get()), 3000u);
  EXPECT_EQ(out, block);
  EXPECT_EQ(Decompress(good.data(), static_cast<std::uint32_t>(good.size()), out.data(), 3000, nullptr), 0u);
  EXPECT_EQ(Decompress(nullptr, 10, out.data(), 3000, ctx.get()), 0u);
}

}  // namespace
