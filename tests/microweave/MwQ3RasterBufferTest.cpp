// The older generation's raster buffer: its codes, its one presence word per
// line and the searches over those words.
#include <gtest/gtest.h>

#include <vector>

#include "microweave/core/CoreModule.h"
#include "microweave/raster/RasterBuffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds one raster buffer together with the records it was built from. `code` keeps the
// constructor's answer, so a test checks it before it uses `m`.
struct Rig {
  RBM_RESOURCE res;
  ZRF_COMMON zrf = MakeZrfCommon();
  RBM_INSTANCE* m = nullptr;
  std::int32_t lineLen = 0;
  std::int32_t code = 0;
  int W;

  // `repeat` becomes the ratio of the two resolutions: 2 gives 720 over 360. The product has to
  // fit 16 bits; the largest repeat used here, 16, gives 5760.
  Rig(int repeat, int overlap, int bits = 1, int W_ = 4, int inks = 3, int ring = 8) : W(W_) {
    res.h_resolution = static_cast<std::int16_t>(360 * repeat);
    res.raster_h_resolution = 360;
    res.bit_len = static_cast<std::int16_t>(bits);
    res.line_split_num = static_cast<std::int16_t>(overlap);
    RBM_INPUT in;
    in.line_bytes = W;
    in.ink_num = inks;
    in.band_lines = ring;
    in.out_line_len = &lineLen;
    code = RBM_ConstructorFromRecord(&m, &zrf, &res, &in);
  }
  ~Rig() { RBM_Destructor(m); }

  // Runs before the first Line of a test, since the colour sets apply to the lines stored on that
  // page. A failed ASSERT leaves just this helper, and the calling test goes on.
  void Page(std::uint32_t colour = 0, int monoRun = 1, int similar = 0, std::uint32_t similarSet = 0) {
    RBM_PAGE p;
    p.color_set = colour;
    p.mono_run_length = monoRun;
    p.similar_color_flag = similar;
    p.similar_color_set = similarSet;
    ASSERT_EQ(RBM_StartPage(m, &p), 0);
  }
  // One line of all inks, ink after ink; `inks` says which hold a dot.
  std::int32_t Line(std::int32_t no, std::uint32_t inks) {
    // Room for exactly three inks, so Line suits a Rig that keeps the default ink count.
    Bytes planes(static_cast<std::size_t>(W) * 3, 0);
    for (int i = 0; i < 3; ++i)
      if (inks >> i & 1u) planes[static_cast<std::size_t>(i * W + 1)] = 0x40;
    const std::uint8_t* lines[] = {planes.data()};
    // Starts at -1, so a call that leaves the word untouched cannot pass for a blank line's 0.
    std::int32_t word = -1;
    EXPECT_EQ(RBM_SetRasterdata(m, no, W, lines, 0, &word), 0);
    return word;
  }
};

// The pair (3, 3) is refused here although its two values are equal, while RBM_Constructor accepts
// it in MwRasterBufferTest.cpp.
TEST(MwQ3RasterBuffer, RepeatAndOverlapPairs) {
  struct Case {
    int repeat, overlap;
    std::int32_t code;
  };
  const Case cases[] = {{1, 1, 0},   {1, 2, 0},   {1, 4, 0},    {2, 2, 0},   {2, 4, 0},   {2, 8, 0},
                        {4, 4, 0},   {8, 8, 0},   {16, 16, 0},  {2, 1, 406}, {3, 3, 406}, {4, 2, 406},
                        {1, 8, 406}, {8, 16, 406}};
  for (const Case& c : cases) EXPECT_EQ(Rig(c.repeat, c.overlap).code, c.code) << c.repeat << "/" << c.overlap;
}

TEST(MwQ3RasterBuffer, StoredLineSize) {
  // L = (W + P + D - 2) / P + 2 with D = bits^2 x P.
  Rig a(2, 2, 2, 10);  // D = 8: (10 + 2 + 8 - 2) / 2 + 2
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.lineLen, 11);
  Rig b(1, 1, 1, 4);  // D = 1: (4 + 1 + 1 - 2) + 2
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.lineLen, 6);
}

// An ink takes one bit of a 32-bit word: ink 31 gets the last bit and a 33rd ink has none. A null
// resource record answers the same code and leaves the handle null.
TEST(MwQ3RasterBuffer, MoreInksThanThePresenceWordHoldsAreRefused) {
  EXPECT_EQ(Rig(1, 1, 1, 4, 32).code, 0);
  EXPECT_EQ(Rig(1, 1, 1, 4, 33).code, RBM_ERR_INPUT);
  RBM_INSTANCE* m = nullptr;
  RBM_INPUT in;
  in.line_bytes = 4;
  in.ink_num = 1;
  in.band_lines = 4;
  ZRF_COMMON zrf = MakeZrfCommon();
  EXPECT_EQ(RBM_ConstructorFromRecord(&m, &zrf, nullptr, &in), RBM_ERR_INPUT);
  EXPECT_EQ(m, nullptr);
}

TEST(MwQ3RasterBuffer, PresenceWordAndBlankLine) {
  Rig rig(1, 1);
  ASSERT_EQ(rig.code, 0);
  rig.Page();
  EXPECT_EQ(rig.Line(3, 0b101), 0b101);
  EXPECT_EQ(RBM_GetPresenceWord(rig.m, 3), 0b101u);
  const std::uint8_t* line = nullptr;
  RBM_GetRasterdata(rig.m, 3, 1, 0, 0, &line);
  EXPECT_EQ(line, nullptr);
  RBM_GetRasterdata(rig.m, 3, 2, 0, 0, &line);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(RBM_SetBlankRasterdata(rig.m, 3), 0);
  EXPECT_EQ(RBM_GetPresenceWord(rig.m, 3), 0u);
  // `line` still holds the pointer fetched for ink 2 above, so null here shows that the getter
  // resets it for an absent ink.
  RBM_GetRasterdata(rig.m, 3, 2, 0, 0, &line);
  EXPECT_EQ(line, nullptr);
}

TEST(MwQ3RasterBuffer, SimilarColourSetLimitsTheStoredInks) {
  Rig rig(1, 1);
  ASSERT_EQ(rig.code, 0);
  rig.Page(0, 1, 1, 0b010);
  EXPECT_EQ(rig.Line(0, 0b111), 0b010);
}

TEST(MwQ3RasterBuffer, SearchesOverThePresenceWords) {
  Rig rig(1, 1);
  ASSERT_EQ(rig.code, 0);
  // Inks 1 and 2 count as colour and ink 0 as mono. A mono hit needs a run of two lines.
  rig.Page(0b110, 2);
  //             line: 0      1      2      3      4  5
  const std::uint32_t inks[] = {0b001, 0b000, 0b010, 0b001, 0b001, 0b000};
  for (int l = 0; l < 6; ++l) rig.Line(l, inks[l]);
  // Line 1 is blank in every ink and is passed over.
  EXPECT_EQ(RBM_GetPresenceWord(rig.m, 1), 0u);
  EXPECT_EQ(RBM_SearchNextRaster(rig.m, 1, 4), 2);
  EXPECT_EQ(RBM_SearchNextRaster(rig.m, 1, 1), -1);
  EXPECT_EQ(RBM_SearchNextRaster(rig.m, 5, 1), -1);
  EXPECT_EQ(RBM_SearchNextColorRaster(rig.m, -3, 6), 2);
  EXPECT_EQ(RBM_SearchNextColorRaster(rig.m, -3, 5), -1);
  EXPECT_EQ(RBM_SearchNextMonoRaster(rig.m, 0, 6), 0);
  EXPECT_EQ(RBM_SearchNextMonoRaster(rig.m, 1, 5), 3);
  EXPECT_EQ(RBM_SearchNextMonoRaster(rig.m, 2, 2), -1);
  EXPECT_EQ(RBM_CountBlankRaster(rig.m, 3, 3, 1), 3);
  EXPECT_EQ(RBM_CountBlankRaster(rig.m, 3, 9, 0), 0);
  EXPECT_EQ(RBM_CountBlankRaster(rig.m, 0, 9, 1), 2);

  // The core module's blocks ask for a window [from, to); the buffer's own
  // searches are handed its line count.
  ICM_INSTANCE icm;
  icm.rbm = rig.m;
  ICM_SetRasterSearch(&icm, nullptr);
  const ICM_RASTER_SEARCH& s = icm.search;
  EXPECT_EQ(s.next_raster(s.context, 1, 2), -1);  // line 1 only
  EXPECT_EQ(s.next_raster(s.context, 1, 3), 2);
  EXPECT_EQ(s.next_raster(s.context, 5, 6), -1);
  EXPECT_EQ(s.next_colour(s.context, 3, 5), -1);  // lines 3 and 4 hold ink 0 only
  EXPECT_EQ(s.next_colour(s.context, 0, 3), 2);
  EXPECT_EQ(s.next_mono(s.context, 2, 4), -1);  // line 2 holds colour
  EXPECT_EQ(s.next_mono(s.context, 3, 5), 3);
}

TEST(MwQ3RasterBuffer, NegativeGraphicsWidth) {
  Rig rig(1, 1);
  ASSERT_EQ(rig.code, 0);
  rig.Page();
  std::int32_t start = 0, width = 0;
  EXPECT_EQ(RBM_CalcRasterGraphicsWidth(rig.m, 0, 0, &start, &width), 0);
  EXPECT_EQ(width, rig.lineLen);
  // A margin one byte longer than the stored line would leave a width of -1.
  EXPECT_EQ(RBM_CalcRasterGraphicsWidth(rig.m, 0, rig.lineLen + 1, &start, &width), RBM_ERR_WIDTH);
}

}  // namespace
