// Splitting a decoded stream into the layers of a stacked page, on passes
// written by hand: each pass prints one dot at its own column, so the layer
// it lands in shows which layer the split gave it. And the command decoder
// fed a stream in pieces cut anywhere, as the host's verdict feeds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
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

// A stream written by hand, its dots worked out by hand: a feed of 3, the
// head at dot 2, a PackBits image of two 1-bit lines on colour 0x41, a
// carriage return, a raw 2-bit image on colour 0x42.
const std::vector<std::uint8_t> kStream = {
    0x1B, 0x28, 0x76, 4, 0, 3, 0, 0, 0,                          // feed 3
    0x1B, 0x28, 0x24, 4, 0, 2, 0, 0, 0,                          // head at dot 2
    0x1B, 0x69, 0x41, 1, 1, 2, 0, 2, 0, 0x01, 0xA0, 0x05, 0xFF, 0x81,  // 2 lines of 2 bytes, PackBits
    0x0D,                                                        // back to dot 0
    0x1B, 0x69, 0x42, 0, 2, 1, 0, 1, 0, 0x1B,                    // 1 raw line of 4 2-bit dots
};
using Dot = std::tuple<int, std::int64_t, std::int64_t, int>;  // colour, raster, dot, value
const std::multiset<Dot> kStreamDots = {
    {0x41, 3, 2, 1}, {0x41, 3, 4, 1}, {0x41, 3, 15, 1}, {0x41, 3, 17, 1},
    {0x41, 4, 2, 1}, {0x41, 4, 9, 1}, {0x41, 4, 10, 1}, {0x41, 4, 17, 1},
    {0x42, 3, 1, 1}, {0x42, 3, 2, 2}, {0x42, 3, 3, 3},
};

// Feeds `bytes` cut at `cut` as a host does with a stream that arrives in
// pieces: what the first piece leaves of a cut command goes again with the
// second. The dots go to `dots` (a dot handed over twice shows twice);
// false with `error` as the decoder says.
bool FeedInTwo(const std::vector<std::uint8_t>& bytes, size_t cut, std::multiset<Dot>& dots, std::string& error) {
  CommandDecoder d;
  d.on_image = [&](const DecodedImage& img) {
    d.ForEachDot(img, [&](std::int64_t raster, std::int64_t dot, int v) { dots.insert({img.colour, raster, dot, v}); });
  };
  std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  std::vector<std::uint8_t> rest;
  if (!d.Feed(first)) rest.assign(first.begin() + static_cast<std::ptrdiff_t>(d.fed), first.end());
  d.error.clear();
  rest.insert(rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
  const bool ok = d.Feed(rest);
  error = d.error;
  EXPECT_TRUE(d.images.empty() && d.dots.empty() && d.commands.empty()) << "handed over images are not kept";
  if (ok) {
    EXPECT_EQ(d.taken, bytes.size());
  }
  return ok;
}

TEST(CommandDecoderPieces, AStreamCutAnywhereGivesTheDotsOfTheWhole) {
  for (size_t cut = 0; cut <= kStream.size(); ++cut) {
    std::multiset<Dot> dots;
    std::string error;
    EXPECT_TRUE(FeedInTwo(kStream, cut, dots, error)) << "cut at " << cut << ": " << error;
    EXPECT_EQ(dots, kStreamDots) << "cut at " << cut;
  }
}

TEST(CommandDecoderPieces, AFaultIsNamedAtItsPlaceInTheWholeStream) {
  std::vector<std::uint8_t> stray = kStream;
  stray.push_back(0x00);
  std::vector<std::uint8_t> no_bits = kStream;
  no_bits.insert(no_bits.end(), {0x1B, 0x69, 0x42, 0, 0, 1, 0, 1, 0, 0xFF});  // 0 bits a dot
  const std::string at = "not a command at " + std::to_string(kStream.size());
  for (size_t cut : {size_t{0}, size_t{20}, kStream.size()}) {
    std::multiset<Dot> dots;
    std::string error;
    EXPECT_FALSE(FeedInTwo(stray, cut, dots, error));
    EXPECT_EQ(error, at) << "cut at " << cut;
    EXPECT_FALSE(FeedInTwo(no_bits, cut, dots, error));
    EXPECT_EQ(error, "bits per dot not 1 to 8") << "cut at " << cut;
  }
}

}  // namespace
