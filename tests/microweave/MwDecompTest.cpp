// Compressed model resources: the testkit writes them through the resource
// coder's encoder; the library decodes them through the coder's bare-stream
// decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "microweave/decomp/ModelDecomp.h"
#include "testkit/microweave/ModelFileWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A plain resource: version bytes, byte 4 = 0, bytes 5-8 the scrambled size,
// then AB B0 A0 and `body` bytes of random data with repeated stretches (some
// reaching across the whole 16 KB window).
Bytes PlainModel(std::size_t body, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(9 + body);
  b[0] = 1;
  b[1] = 0;
  b[2] = 10;
  b[3] = 0;
  b[4] = 0;
  zr::testkit::StorePackedSize(b.data(), static_cast<std::uint32_t>(body));
  for (std::size_t i = 9; i < b.size(); ++i) {
    const std::size_t back = (rng() % 4 == 0) ? 1 + rng() % 16383 : 0;
    b[i] = (back != 0 && i - 9 >= back && rng() % 2) ? b[i - back] : static_cast<std::uint8_t>(rng());
  }
  const std::uint8_t sig[] = {0xAB, 0xB0, 0xA0};
  for (std::size_t i = 0; i < 3 && 9 + i < b.size(); ++i) b[9 + i] = sig[i];
  return b;
}

std::int32_t Decode(const Bytes& src, Bytes& dst, const void* ident = nullptr) {
  const ZRF_COMMON t = MakeZrfCommon();
  return IRAC_DecompressResource(src.data(), static_cast<std::uint32_t>(src.size()), dst.data(),
                                 static_cast<std::uint32_t>(dst.size()), ident, &t);
}

TEST(CompressedModel, DecodesBackToThePlainBlock) {
  // 1096 symbols to the first code rebuild, 3704 to each later one; random
  // bytes are nearly one symbol each.
  for (std::size_t body : {3u, 500u, 1200u, 5000u, 20000u, 70000u, 1u << 20}) {
    const Bytes plain = PlainModel(body, static_cast<unsigned>(body));
    const Bytes packed = zr::testkit::CompressModelResource(plain);
    std::uint32_t size = 0;
    ASSERT_EQ(IRAC_GetResourceDataSize(packed.data(), static_cast<std::uint32_t>(packed.size()), &size), 0);
    ASSERT_EQ(size, plain.size());
    Bytes out(size);
    ASSERT_EQ(Decode(packed, out), 0) << body;
    EXPECT_TRUE(out == plain) << body;
  }
}

TEST(CompressedModel, ScrambledSizeField) {
  std::uint8_t h[9] = {};
  zr::testkit::StorePackedSize(h, 0x11223344);
  EXPECT_EQ(Bytes(h + 5, h + 9), (Bytes{0x22, 0x44, 0x11, 0x33}));
  h[4] = 1;
  Bytes src(h, h + 9);
  src.push_back(0);
  std::uint32_t size = 0;
  EXPECT_EQ(IRAC_GetResourceDataSize(src.data(), 10, &size), 0);
  EXPECT_EQ(size, 0x1122334Du);
}

TEST(CompressedModel, RefusalsInCheckOrder) {
  const Bytes good = zr::testkit::CompressModelResource(PlainModel(64, 1));
  const std::uint32_t full = 9 + 64;
  auto with = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  const Bytes packed2 = with([](Bytes& b) { zr::testkit::StorePackedSize(b.data(), 2); });
  const Bytes plainByte4 = with([](Bytes& b) { b[4] = 0; });
  // 0xFFFFFFF8 + 9 wraps to 1 in 32 bits.
  const Bytes huge = with([](Bytes& b) { zr::testkit::StorePackedSize(b.data(), 0xFFFFFFF8u); });
  // Symbol 256 under the first code (all counts 1): 120 codes of 8 bits for
  // symbols 0-119, then 9-bit codes from 240, so 256 is 240 + 136 = 101111000.
  Bytes sym256(9, 0);
  sym256[4] = 1;
  zr::testkit::StorePackedSize(sym256.data(), 3);
  sym256.push_back(0xBC);
  sym256.push_back(0x00);
  Bytes noSig = PlainModel(40, 2);
  noSig[9] = 0xAA;
  const Bytes badSig = zr::testkit::CompressModelResource(noSig);

  const ZRF_COMMON t = MakeZrfCommon();
  int ident = 0;
  struct Case {
    const char* what;
    const std::uint8_t* src;
    std::uint32_t srcSize;
    std::uint32_t dstSize;
    const void* ident;
    const ZRF_COMMON* table;
    std::int32_t code;
  };
  const Case cases[] = {
      {"identification code first", nullptr, 0, 0, &ident, nullptr, 80609},
      {"null source", nullptr, 100, full, nullptr, &t, 80601},
      {"null table", good.data(), 100, full, nullptr, nullptr, 80601},
      {"nine bytes", good.data(), 9, full, nullptr, &t, 80805},
      {"packed size 2", packed2.data(), static_cast<std::uint32_t>(packed2.size()), full, nullptr, &t, 80603},
      {"destination one short", good.data(), static_cast<std::uint32_t>(good.size()), full - 1, nullptr, &t, 80604},
      {"size wraps", huge.data(), static_cast<std::uint32_t>(huge.size()), full, nullptr, &t, 80604},
      {"not compressed", plainByte4.data(), static_cast<std::uint32_t>(plainByte4.size()), full, nullptr, &t, 80605},
      {"symbol 256", sym256.data(), static_cast<std::uint32_t>(sym256.size()), 12, nullptr, &t, 80802},
      {"signature", badSig.data(), static_cast<std::uint32_t>(badSig.size()), 49, nullptr, &t, 80607},
  };
  for (const Case& c : cases) {
    // The exact destination size on the heap: no write may pass it.
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[c.dstSize + 1]);
    EXPECT_EQ(IRAC_DecompressResource(c.src, c.srcSize, dst.get(), c.dstSize, c.ident, c.table), c.code) << c.what;
  }
  EXPECT_EQ(IRAC_DecompressResource(good.data(), static_cast<std::uint32_t>(good.size()), nullptr, full, nullptr, &t),
            80601);

  std::uint32_t size = 0;
  EXPECT_EQ(IRAC_GetResourceDataSize(nullptr, 100, &size), 80652);
  EXPECT_EQ(IRAC_GetResourceDataSize(good.data(), 9, &size), 80805);
  EXPECT_EQ(IRAC_GetResourceDataSize(plainByte4.data(), static_cast<std::uint32_t>(plainByte4.size()), &size), 80653);
}

// The bits past the end of a stream read as zeros until the decoded size is
// out: a stream without its trailing zero bytes decodes to the same block, and
// one cut in half still fills the whole decoded size (its start unchanged).
TEST(CompressedModel, BitsPastTheEndReadAsZero) {
  Bytes plain, packed;
  for (unsigned seed = 0; seed < 4000 && (packed.empty() || packed.back() != 0); ++seed) {
    plain = PlainModel(40 + seed % 50, seed);
    packed = zr::testkit::CompressModelResource(plain);
  }
  ASSERT_EQ(packed.back(), 0) << "no stream with a zero last byte among the samples";
  Bytes shortened = packed;
  while (shortened.back() == 0) shortened.pop_back();
  Bytes out(plain.size());
  ASSERT_EQ(Decode(shortened, out), 0);
  EXPECT_TRUE(out == plain);

  const Bytes big = PlainModel(3000, 5);
  Bytes half = zr::testkit::CompressModelResource(big);
  half.resize(9 + (half.size() - 9) / 2);
  Bytes filled(big.size(), 0xEE);
  ASSERT_EQ(Decode(half, filled), 0);
  EXPECT_TRUE(std::equal(big.begin() + 9, big.begin() + 200, filled.begin() + 9));
}

TEST(CompressedModel, WorkAreaRefusedByThePlatformTable) {
  const Bytes good = zr::testkit::CompressModelResource(PlainModel(64, 3));
  ZRF_COMMON t = MakeZrfCommon();
  t.Malloc = [](std::int32_t) -> void* { return nullptr; };
  Bytes dst(9 + 64);
  EXPECT_EQ(IRAC_DecompressResource(good.data(), static_cast<std::uint32_t>(good.size()), dst.data(),
                                    static_cast<std::uint32_t>(dst.size()), nullptr, &t),
            80301);
}

TEST(CompressedModel, DamagedStreamsGiveACodeAndStayInTheDestination) {
  std::mt19937 rng(7);
  const Bytes good = zr::testkit::CompressModelResource(PlainModel(3000, 4));
  for (int round = 0; round < 300; ++round) {
    Bytes b = good;
    if (round % 3 == 0) {
      b.resize(10 + rng() % (b.size() - 10));
    } else if (round % 3 == 1) {
      for (int k = 0; k < 4; ++k) b[9 + rng() % (b.size() - 9)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    } else {
      for (std::size_t i = 9; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(rng());
    }
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[9 + 3000]);
    const ZRF_COMMON t = MakeZrfCommon();
    const std::int32_t code =
        IRAC_DecompressResource(b.data(), static_cast<std::uint32_t>(b.size()), dst.get(), 9 + 3000, nullptr, &t);
    // A cut stream may decode (its missing bits read as zeros); random bits
    // never carry the signature.
    if (round % 3 == 2) {
      EXPECT_NE(code, 0) << round;
    }
  }
}

}  // namespace
