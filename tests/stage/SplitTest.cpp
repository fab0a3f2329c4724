// How a band's clip range is shared among the workers.
#include <gtest/gtest.h>

#include "render/stage/NormalHalftoneData.h"

namespace {

using zr::stage::BandShare;
using zr::stage::SplitBand;

TEST(BandSplit, Table) {
  struct Case {
    const char* what;
    int top, bottom, expand, process, workers, current, held;
    int split_workers;
    std::vector<BandShare> shares;
  } cases[] = {
      {"three workers, steps of 4", 0, 20, 100, 4, 3, 0, 0, 3, {{0, 0, 8}, {1, 8, 16}, {2, 16, 20}}},
      {"one held line shortens the first share", 0, 16, 100, 4, 2, 0, 1, 2, {{0, 0, 7}, {1, 7, 16}}},
      {"no first share completes the held line", 0, 16, 100, 32, 2, 1, 1, 1, {{1, 0, 16}}},
      {"the current worker takes the first share", 100, 120, 100, 4, 3, 2, 0, 3,
       {{2, 100, 108}, {0, 108, 116}, {1, 116, 120}}},
      {"doubled lines: steps of 2 input lines", 0, 10, 200, 4, 2, 0, 0, 2, {{0, 0, 6}, {1, 6, 10}}},
      {"more workers than steps: empty shares end at the bottom", 0, 8, 100, 4, 4, 0, 0, 4,
       {{0, 0, 4}, {1, 4, 8}, {2, 8, 8}, {3, 8, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto split = SplitBand(c.top, c.bottom, c.expand, c.process, c.workers, c.current, c.held);
    EXPECT_EQ(split.workers, c.split_workers);
    EXPECT_EQ(split.shares, c.shares);
  }
}

}  // namespace
