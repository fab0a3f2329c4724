// Dot counters: byte tables, counts over planes against a plain per-pixel
// oracle, and the page-end adjustment.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "render/writer/DotCounter.h"

namespace {

TEST(DotCount, ByteTables) {
  CDotCount1dot one;
  CDotCount2dot two;
  one.CreateByte2CountTable();
  two.CreateByte2CountTable();
  EXPECT_EQ(one.TableEntry(0xFF), 8u);
  // 0x1B is 00011011 in binary: four set bits.
  EXPECT_EQ(one.TableEntry(0x1B), 4u);
  EXPECT_EQ(one.TableEntry(0x00), 0u);
  // Each entry packs three counts, eight bits apart: pixels of value 1 lowest, then 2, then 3.
  // 0xFF holds four pixels of value 3, hence 0x040000; 0x1B holds 0, 1, 2 and 3, one of each
  // nonzero value; 0x40 holds a single 1.
  EXPECT_EQ(two.TableEntry(0xFF), 0x040000u);
  EXPECT_EQ(two.TableEntry(0x1B), 0x010101u);
  EXPECT_EQ(two.TableEntry(0x40), 0x000001u);
}

// Random planes of three inks over two heads; ink code 9 is outside the set.
TEST(DotCount, PlanesAgainstAPixelOracle) {
  // A fixed seed keeps the data the same on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  // Whole words and a tail, and lines long enough for the 64-byte steps.
  for (const auto& [bits, bytes] : {std::pair{1, 21}, std::pair{2, 21}, std::pair{1, 213}, std::pair{2, 213}}) {
    SCOPED_TRACE(testing::Message() << bits << " bits, " << bytes << " bytes");
    const int heads = 2, lines = 5, inks = 3;
    // Bytes of one ink on one head, and so also the distance from a line of one ink to the same
    // line of the next. The data is ordered by head, ink, line and byte.
    const int64_t plane = lines * bytes;
    std::vector<uint8_t> data(static_cast<size_t>(heads) * inks * plane);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t*> rows;
    for (int h = 0; h < heads; ++h)
      for (int l = 0; l < lines; ++l) rows.push_back(data.data() + h * inks * plane + l * bytes);
    int32_t map[256];
    // -1 marks an ink code as not counted; code 9 keeps it.
    std::fill(map, map + 256, -1);
    map[4] = 2;  // ink 0 -> position 2
    map[6] = 0;  // ink 1 -> position 0
    const int8_t codes[inks] = {4, 6, 9};
    CDotCounter counter;
    // Room for three positions with three dot sizes each. With 1-bit data a position takes one
    // entry, so only the first three are used.
    std::vector<uint64_t> adjusted(3 * 3), raw(3 * 3);
    ASSERT_EQ(counter.Initialize(1, adjusted.data(), raw.data(), bits, map, 3, DOTCOUNT_ADJUSTPARAM_ST()), 0);
    ASSERT_EQ(counter.DoDotCount(rows.data(), heads, inks, codes, lines, bytes, plane), 0);
    std::vector<uint64_t> want(3 * 3);
    // Counters for each position: one for 1-bit pixels, three for the values 1 to 3 of 2-bit
    // pixels.
    const int per = bits == 1 ? 1 : 3;
    for (int i = 0; i < inks; ++i) {
      // The cast keeps a negative code from indexing before the table.
      const int p = map[static_cast<uint8_t>(codes[i])];
      if (p < 0) continue;
      for (int h = 0; h < heads; ++h)
        for (int64_t b = 0; b < plane; ++b) {
          const uint8_t byte = data[h * inks * plane + i * plane + b];
          for (int px = 0; px < 8 / bits; ++px) {
            // Pixels run from the high bits down: with 2 bits the shifts are 6, 4, 2 and 0. Value
            // 0 is no dot, so value v is counted at index v - 1.
            const int v = (byte >> (8 - bits * (px + 1))) & ((1 << bits) - 1);
            if (v != 0) ++want[per * p + (bits == 1 ? 0 : v - 1)];
          }
        }
    }
    // Position 1 has no ink, so its counters must still be 0 here.
    EXPECT_EQ(raw, want);
    ASSERT_EQ(counter.AdjustmentDotCount(), 0);
    EXPECT_EQ(adjusted, want) << "default adjustment adds the counts unchanged";
  }
}

TEST(DotCount, AdjustmentRounding) {
  struct Case {
    const char* what;
    uint32_t factor, divisor;
    double rx, ry;
    // The expected value is raw * rx * ry * factor / divisor, rounded at the end. In the last case
    // 5 * 1.5 * 3 / 2 = 11.25 gives 11, whereas rounding 7.5 to 8 first would give 12.
    uint64_t raw, adjusted;
  } cases[] = {
      {"3 x 1/2 rounds half up", 1, 2, 1.0, 1.0, 3, 2},
      {"factor 2 doubles", 2, 1, 1.0, 1.0, 7, 14},
      {"skip factor 1: ratios 2 x 2", 1, 1, 2.0, 2.0, 5, 20},
      {"ratios and factor", 3, 2, 1.5, 1.0, 5, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DOTCOUNT_ADJUSTPARAM_ST adjust;
    adjust.factor[0] = c.factor;
    adjust.divisor = c.divisor;
    adjust.ratio_x = c.rx;
    adjust.ratio_y = c.ry;
    int32_t map[256];
    std::fill(map, map + 256, 0);
    // The raw count is put in by hand and no band is counted, so the case depends on Initialize
    // leaving the caller's raw array as it is.
    uint64_t adjusted[1] = {0}, raw[1] = {c.raw};
    CDotCounter counter;
    ASSERT_EQ(counter.Initialize(0, adjusted, raw, 1, map, 1, adjust), 0);
    counter.AdjustmentDotCount();
    EXPECT_EQ(adjusted[0], c.adjusted);
  }
}

TEST(DotCount, WithoutRawCountsBandsGoStraightToThePage) {
  int32_t map[256];
  std::fill(map, map + 256, 0);
  uint64_t adjusted[1] = {0};
  CDotCounter counter;
  ASSERT_EQ(counter.Initialize(0, adjusted, nullptr, 1, map, 1, DOTCOUNT_ADJUSTPARAM_ST()), 0);
  // Eight dots and one dot, which make the 9 expected below.
  uint8_t line[2] = {0xFF, 0x01};
  uint8_t* rows[1] = {line};
  const int8_t code[1] = {0};
  ASSERT_EQ(counter.DoDotCount(rows, 1, 1, code, 1, 2, 2), 0);
  counter.AdjustmentDotCount();
  EXPECT_EQ(adjusted[0], 9u);
  // The raw array may be null, as above, but the adjusted one is required.
  EXPECT_EQ(counter.Initialize(0, nullptr, nullptr, 1, map, 1, DOTCOUNT_ADJUSTPARAM_ST()), 0x0A000000);
}

}  // namespace
