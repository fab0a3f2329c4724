#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Block(std::uint32_t seed, std::size_t n) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 97 < 60 ? i / 7 : rng() % 8);
  return b;
}

// Each call has its own working set: encodings running at the same time give
// exactly the bytes that one encoding alone gives.
TEST(RscCoderThreaded, ConcurrentEncodingsMatchSequentialOnes) {
  const Bytes a = Block(1, 70000), b = Block(2, 50000);
  const Bytes expectA = zr::rsc::CompressToVector(a.data(), a.size());
  const Bytes expectB = zr::rsc::CompressToVector(b.data(), b.size());
  Bytes gotA[4], gotB[4];
  std::thread ta([&] {
    for (auto& g : gotA) g = zr::rsc::CompressToVector(a.data(), a.size());
  });
  std::thread tb([&] {
    for (auto& g : gotB) g = zr::rsc::CompressToVector(b.data(), b.size());
  });
  ta.join();
  tb.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gotA[i], expectA);
    EXPECT_EQ(gotB[i], expectB);
  }
}

}  // namespace
