// The staging copy of one interleaved channel against a plain loop: every
// pair of steps, spans of every length around the block sizes, buffers cut
// at the span's last byte (so any read or write past it trips the sanitizer)
// and the bytes between the channel's kept.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "halftone/htlib/StridedCopy.h"

TEST(StridedCopy, EqualsThePlainLoopForEveryStepAndLength) {
  std::mt19937 rng(7);
  for (std::ptrdiff_t dst_step = 1; dst_step <= 5; ++dst_step)
    for (std::ptrdiff_t src_step = 1; src_step <= 5; ++src_step)
      for (std::ptrdiff_t n = 0; n <= 120; ++n) {
        SCOPED_TRACE(testing::Message() << "steps " << dst_step << "/" << src_step << ", n " << n);
        const auto span = [n](std::ptrdiff_t step) { return static_cast<size_t>(n > 0 ? (n - 1) * step + 1 : 0); };
        std::vector<uint8_t> from(span(src_step)), to(span(dst_step));
        for (auto& b : from) b = static_cast<uint8_t>(rng());
        for (auto& b : to) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = to;
        for (std::ptrdiff_t i = 0; i < n; ++i) want[static_cast<size_t>(i * dst_step)] = from[static_cast<size_t>(i * src_step)];
        zr::htlib::StridedCopy(to.data(), dst_step, from.data(), src_step, n);
        ASSERT_EQ(to, want);
      }
}
