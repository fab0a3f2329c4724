// How a band's clip range is shared among the workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/stage/NormalHalftoneData.h"

namespace {

using zr::stage::BandShare;
using zr::stage::ClearPlaneLines;
using zr::stage::LastDeliveringWorker;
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

// The band buffer is cleared in parts, one per share: together the parts
// clear every byte whatever the layout, and each part touches only its own
// lines of every plane (the tails past the planes' lines go to the last).
TEST(BandSplit, ClearingPartsCoverTheBufferAndKeepToTheirLines) {
  struct Layout {
    const char* what;
    size_t size;
    int64_t planes, lines;
  } layouts[] = {
      {"4 planes of 256 lines of 1000 bytes", 4 * 256 * 1000, 4, 256},
      {"lines not dividing by the parts, a tail after the planes", 3 * 37 * 10 + 7, 3, 37},
      {"plane padding past its whole lines", 2 * (20 * 9 + 5), 2, 20},
      {"fewer bytes than lines: cleared whole by the last part", 30, 2, 64},
      {"unknown plane count", 1000, 0, 10},
  };
  for (const Layout& l : layouts)
    for (int parts : {1, 2, 3, 8, 16}) {
      SCOPED_TRACE(std::string(l.what) + ", parts " + std::to_string(parts));
      const size_t plane = l.planes > 0 ? l.size / static_cast<size_t>(l.planes) : 0;
      const size_t line = l.lines > 0 ? plane / static_cast<size_t>(l.lines) : 0;
      // The part a byte belongs to: its line's part, the tails the last part's.
      const auto owner = [&](size_t at) {
        if (line == 0 || at >= plane * static_cast<size_t>(l.planes)) return parts - 1;
        const size_t within = at % plane;
        if (within >= line * static_cast<size_t>(l.lines)) return parts - 1;
        const int64_t y = static_cast<int64_t>(within / line);
        int part = 0;
        while (l.lines * (part + 1) / parts <= y) ++part;
        return part;
      };
      std::vector<uint8_t> all(l.size, 0xFF);
      for (int part = 0; part < parts; ++part) {
        std::vector<uint8_t> one(l.size, 0xFF);
        ClearPlaneLines(one.data(), one.size(), l.planes, l.lines, part, parts);
        ClearPlaneLines(all.data(), all.size(), l.planes, l.lines, part, parts);
        size_t wrong = 0;
        for (size_t at = 0; at < l.size; ++at) wrong += (one[at] == 0) != (owner(at) == part);
        EXPECT_EQ(wrong, 0u) << "part " << part;
      }
      EXPECT_EQ(std::count(all.begin(), all.end(), 0), static_cast<std::ptrdiff_t>(l.size));
    }
}

// The band keeps the records of its last share (in share order, from the
// current worker on) that delivered lines.
TEST(BandSplit, LastDeliveringShare) {
  struct Case {
    const char* what;
    std::vector<int32_t> done;
    int workers, current, expected;
  } cases[] = {
      {"one worker: the current one", {0, 0, 0, 5}, 1, 3, 3},
      {"one worker that delivered nothing", {7, 0, 0, 0}, 1, 1, -1},
      {"shares 2, 3, 0, 1: the last one is worker 1", {4, 4, 4, 4}, 4, 2, 1},
      {"worker 1 empty: the share before it, worker 0", {4, 0, 4, 4}, 4, 2, 0},
      {"only the first share delivered", {0, 0, 4, 0}, 4, 2, 2},
      {"none delivered", {0, 0, 0, 0}, 4, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> done = c.done;
    done.resize(16, 0);
    EXPECT_EQ(LastDeliveringWorker(done.data(), c.workers, c.current), c.expected);
  }
}

}  // namespace
