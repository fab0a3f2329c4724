// Engine instances are independent: eight instances, each on its own thread
// with its own bands, give the bytes one instance gives for the whole page.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/engine-qvs8/Q8BandSupport.h"

namespace zr::hte::q8test {
namespace {

constexpr int kBands = 16;
using Page = std::vector<std::vector<uint8_t>>;  // per band, its planes one after the other

// Bands first, first + step, ... of the page through one started instance.
void RunBands(int first, int step, Page& page, uint32_t& failures) {
  BandJob job(2);
  if (job.Start() != 0 || QVS_StartPage(job.handle, nullptr) != 0) {
    ++failures;
    return;
  }
  int32_t sizes[4] = {};
  if (QVS_GetOutputBufferSize(job.handle, sizes) != 0) {
    ++failures;
    return;
  }
  const auto bytes = static_cast<size_t>(sizes[0]);
  for (int b = first; b < kBands; b += step) {
    Band band(b);
    std::vector<uint8_t>& planes = page[static_cast<size_t>(b)];
    planes.assign(8 * bytes, 0);
    std::vector<uint8_t*> out;
    for (size_t i = 0; i < 8; ++i) out.push_back(planes.data() + i * bytes);
    if (QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, kWidth - 2, 1, 2, 2 * b) != 0) ++failures;
  }
}

TEST(Qvs8Instances, EightInstancesOnSeparateBandsGiveTheBytesOfOne) {
  Page one(kBands), eight(kBands);
  uint32_t failures = 0;
  RunBands(0, 1, one, failures);
  ASSERT_EQ(failures, 0u);
  std::vector<uint32_t> threadFailures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { RunBands(t, 8, eight, threadFailures[static_cast<size_t>(t)]); });
  for (auto& t : threads) t.join();
  for (uint32_t f : threadFailures) EXPECT_EQ(f, 0u);
  for (int b = 0; b < kBands; ++b) {
    ASSERT_FALSE(one[static_cast<size_t>(b)].empty());
    EXPECT_EQ(eight[static_cast<size_t>(b)], one[static_cast<size_t>(b)]) << "band " << b;
  }
}

}  // namespace
}  // namespace zr::hte::q8test
