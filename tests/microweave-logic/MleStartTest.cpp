// Engine creation and page start: head geometry, column data, correction and
// the choice of a weave logic.
#include <gtest/gtest.h>

#include "MleFixture.h"

namespace {

using namespace mletest;

mw::Model Columns(std::vector<std::uint8_t> inks, std::vector<std::uint16_t> offsets,
                  std::vector<std::uint16_t> factors = {}) {
  mw::Model m = mw::SmallModel(1, 10);
  m.column_factor = factors.empty() ? std::vector<std::uint16_t>(inks.size(), 1) : factors;
  m.units[0].column_ink = inks;
  m.units[0].column_offset = offsets;
  return m;
}

TEST(MleCreate, HeadsStartAfterTheirOverlap) {
  mw::Model m = mw::SmallModel(1, 10);
  WithTwoHeads(m, 180, 10);
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.mle->head_start.size(), 2u);
  EXPECT_EQ(e.mle->head_start[1], 170);
  ASSERT_EQ(e.mle->overlap.size(), 1u);
  EXPECT_EQ(e.mle->overlap[0].start, 170);
  EXPECT_EQ(e.mle->overlap[0].end, 180);
  EXPECT_EQ(e.mle->overlap[0].weights.size(), 10u);

  Engine one;
  ASSERT_EQ(one.Open(mw::SmallModel(1, 10)), 0);
  EXPECT_TRUE(one.mle->overlap.empty());
  EXPECT_TRUE(one.mle->head_start.empty());
}

TEST(MleStartPage, ColumnsAreRankedAndNormalisedToTheUpperColumn) {
  Engine e;
  ASSERT_EQ(e.Open(Columns({1, 2, 3}, {10, 0, 6})), 0);
  const std::uint8_t inks[] = {1, 2, 3};
  std::int32_t top = -1;
  ASSERT_EQ(MLE_StartPage(e.mle, 1000, 3, inks, &top), 0);
  EXPECT_EQ(e.mle->column_offset, (std::vector<std::int32_t>{-10, 0, -6}));
  EXPECT_EQ(e.mle->column_rank, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(e.mle->column_max, 1);
  EXPECT_EQ(e.mle->column_min, 0);
  EXPECT_EQ(e.mle->lowest_negative_base, -10);
  EXPECT_EQ(top, 100);  // fixed head-top base of the small model
  for (std::int32_t o : e.mle->column_offset) EXPECT_LE(o, 0);

  Engine same;
  ASSERT_EQ(same.Open(Columns({1, 2, 3}, {4, 4, 4})), 0);
  ASSERT_EQ(MLE_StartPage(same.mle, 1000, 3, inks, &top), 0);
  EXPECT_EQ(same.mle->column_rank, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(same.mle->column_offset, (std::vector<std::int32_t>{0, 0, 0}));
}

TEST(MleStartPage, UnknownInksAreRefused) {
  Engine e;
  ASSERT_EQ(e.Open(Columns({1, 2}, {0, 0})), 0);
  const std::uint8_t inks[] = {1, 9};
  EXPECT_EQ(MLE_StartPage(e.mle, 1000, 2, inks, nullptr), MLE_ERR_NO_COLUMN);

  // Stacked columns: an input ink the stacked map does not list.
  mw::Model m = Columns({1, 2}, {0, 0});
  m.units[0].unit_option = {1u << 6};
  m.units[0].stack_column_ink = {1, 2};
  m.units[0].stack_input_ink = {5, 6};
  m.units[0].stack_column_no = {0, 1};
  Engine s;
  ASSERT_EQ(s.Open(m), 0);
  const std::uint8_t listed[] = {5, 6};
  EXPECT_EQ(MLE_StartPage(s.mle, 1000, 2, listed, nullptr), 0);
  EXPECT_EQ(s.mle->used_column_num, 2);
  EXPECT_EQ(s.mle->ink_stack_no, (std::vector<int>{0, 1}));
  const std::uint8_t unlisted[] = {5, 7};
  EXPECT_EQ(MLE_StartPage(s.mle, 1000, 2, unlisted, nullptr), MLE_ERR_NO_COLUMN);
}

TEST(MleStartPage, CorrectionRoundsAwayByItsSign) {
  // Factors 10 and 5 at 720 rasters per inch: column 1 moves by
  // ((10 - 5) * c * 10 / 10) * 720 / 25400, rounded in tenths by the sign of c.
  struct Case {
    std::int16_t correction;
    std::uint32_t option;
    std::int32_t col0, col1;
  } cases[] = {
      {200, 1u << 12, -3, 0},  {-200, 1u << 12, 0, -3}, {100, 1u << 12, -1, 0},
      {-100, 1u << 12, 0, -1}, {0, 1u << 12, 0, 0},     {200, 0, 0, 0},
  };
  for (const Case& c : cases) {
    mw::Model m = Columns({1, 2}, {0, 0}, {10, 5});
    m.units[0].unit_option = {c.option};
    Engine e;
    ASSERT_EQ(e.Open(m, c.correction), 0);
    const std::uint8_t inks[] = {1, 2};
    ASSERT_EQ(MLE_StartPage(e.mle, 1000, 2, inks, nullptr), 0);
    EXPECT_EQ(e.mle->column_offset, (std::vector<std::int32_t>{c.col0, c.col1})) << c.correction;
  }
}

TEST(MleStartPage, ModeWithoutLogicBuildsNothing) {
  Engine e;
  ASSERT_EQ(e.Open(mw::SmallModel(1, 10)), 0);
  const std::uint8_t inks[] = {1};
  ASSERT_EQ(MLE_StartPage(e.mle, 1000, 1, inks, nullptr), 0);
  std::int32_t vpos = 0;
  EXPECT_EQ(MLE_CreateSchedulingTable(e.mle, 1, &vpos), MLE_ERR_NO_LOGIC);
  EXPECT_TRUE(e.mle->seq.empty());
  EXPECT_EQ(e.mle->TotalPasses(), 0);
}

// A page that moved its logic down (mode 2 with a base shift) leaves no shift
// behind: the next page's automatic-lower logic (mode 3, which adds the
// page's stored shift) stands its passes as on a fresh engine.
TEST(MleStartPage, PageStartForgetsTheLastPagesBaseShift) {
  mw::Model m = ModelWith({Seq(1, 0, 0, {4}, {{0, 8}})}, {4});
  m.units[0].mode_mask = 0xF;  // one logic for every mode
  m.units[0].pairs = {{{{1, 0}, {1, 0}, {1, 0}, {1, 0}}}};
  m.units[0].auto_bottom_extent = 8;
  m.head_nozzle_num = {8};
  auto lowerPasses = [](Engine& e) {
    std::int32_t start = 0, length = 0, vpos = 0;
    EXPECT_EQ(MLE_GetAutoBottomRange(e.mle, &start, &length), 0);
    EXPECT_EQ(MLE_ChangeMicroWeaveLogic(e.mle, 3, 0, &vpos), 0);
    std::vector<std::int32_t> at{vpos};
    std::uint8_t finished = 0;
    while (!finished && at.size() < 100) {
      EXPECT_EQ(MLE_Next(e.mle, &vpos, &finished), 0);
      if (!finished) at.push_back(vpos);
    }
    return at;
  };
  Engine fresh;
  ASSERT_EQ(fresh.Open(m), 0);
  ASSERT_EQ(fresh.Page(40), 0);
  const std::vector<std::int32_t> want = lowerPasses(fresh);
  ASSERT_GT(want.size(), 1u);

  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(40), 0);
  std::int32_t vpos = 0;
  ASSERT_EQ(MLE_ChangeMicroWeaveLogic(e.mle, 2, 6, &vpos), 0);
  EXPECT_EQ(vpos, 6);  // the shift moves the first pass
  ASSERT_EQ(MLE_EndPage(e.mle), 0);
  ASSERT_EQ(e.Page(40), 0);
  EXPECT_EQ(lowerPasses(e), want);
}

}  // namespace
