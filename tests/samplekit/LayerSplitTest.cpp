// Splitting a decoded stream into the layers of a stacked page, on passes
// written by hand: each pass prints one dot at its own column, so the layer
// it lands in shows which layer the split gave it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/microweave/LayerSplit.h"

namespace {

using zr::testkit::mw::CommandDecoder;
using zr::testkit::mw::DecodedImage;

struct Pass {
  std::int64_t feed;
  int colour, head;
};

TEST(LayerSplit, PassesLandInTheirLayers) {
  const struct Case {
    const char* what;
    std::vector<Pass> passes;
    std::vector<size_t> layer;  // per pass
    std::vector<int> order;     // the order the stream shows
  } cases[] = {
      {"same colours in each layer",
       {{0, 0x41, -1}, {0, 0x42, -1}, {0, 0x40, -1}, {0, 0x41, -1}, {0, 0x42, -1}, {0, 0x40, -1}},
       {0, 0, 0, 1, 1, 1},
       {0x41, 0x42, 0x40}},
      {"the later layer lacks the first colour",
       {{0, 0x41, -1}, {0, 0x42, -1}, {0, 0x40, -1}, {0, 0x42, -1}, {0, 0x40, -1}},
       {0, 0, 0, 1, 1},
       {0x41, 0x42, 0x40}},
      {"a colour first seen in a later feed takes its place in the order",
       {{0, 0x41, -1}, {0, 0x42, -1}, {0, 0x40, -1},
        {32, 0x41, -1}, {32, 0x42, -1}, {32, 0x43, -1}, {32, 0x40, -1},
        {32, 0x41, -1}, {32, 0x42, -1}, {32, 0x43, -1}, {32, 0x40, -1}},
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
       {0x41, 0x42, 0x43, 0x40}},
      {"a layer of one colour ranked below the previous layer's one colour",
       {{0, 0x41, -1}, {0, 0x42, -1}, {32, 0x42, -1}, {32, 0x41, -1}},
       {0, 0, 0, 1},
       {0x41, 0x42}},
      {"every feed starts at layer 0",
       {{0, 0x41, -1}, {0, 0x41, -1}, {32, 0x41, -1}, {32, 0x41, -1}, {32, 0x41, -1}},
       {0, 1, 0, 1, 2},
       {0x41}},
      {"the heads of one colour belong to one layer",
       {{0, 0x41, 0}, {0, 0x41, 1}, {0, 0x42, 0}, {0, 0x42, 1}, {0, 0x41, 0}, {0, 0x41, 1}, {0, 0x42, 0}},
       {0, 0, 0, 0, 1, 1, 1},
       {0x41, 0x42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandDecoder d;
    for (size_t i = 0; i < c.passes.size(); ++i) {
      DecodedImage img;
      img.colour = c.passes[i].colour;
      img.head = c.passes[i].head;
      img.vpos = c.passes[i].feed;
      img.hpos = static_cast<std::int64_t>(i) * 8;
      img.rows = {{0x80}};
      d.images.push_back(img);
    }
    EXPECT_EQ(zr::testkit::mw::StreamColourOrder(d), c.order);
    const auto layers = zr::testkit::mw::SplitLayers(d);
    size_t dots = 0;
    for (const auto& layer : layers)
      for (const auto& [colour, set] : layer) dots += set.size();
    EXPECT_EQ(dots, c.passes.size()) << "every dot lands in one layer";
    for (size_t i = 0; i < c.passes.size(); ++i) {
      const size_t k = c.layer[i];
      ASSERT_LT(k, layers.size()) << "pass " << i;
      const auto at = layers[k].find(c.passes[i].colour);
      EXPECT_TRUE(at != layers[k].end() && at->second.count({c.passes[i].feed, static_cast<std::int64_t>(i) * 8, 1}) == 1)
          << "pass " << i << " is not in layer " << k;
    }
  }
}

}  // namespace
