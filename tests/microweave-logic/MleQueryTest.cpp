// Zero-margin values and page-position queries.
#include <gtest/gtest.h>

#include "MleFixture.h"

namespace {

using namespace mletest;

// Checks the MLE query calls against small hand-built models. A test describes record sequences,
// opens an engine on them, builds a 100-raster page where the answer depends on the schedule, then
// compares return codes and outputs. The engine's instance holds the shared state: pass counts,
// phase tables and the head table. Some tests write into it directly, either to force a state or
// to leave a marker that a query must not disturb.
TEST(MleQueries, UpperLowerAndAutoLowerFromTheLogics) {
  Engine plain;
  ASSERT_EQ(plain.Open(ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4})), 0);
  EXPECT_EQ(MLE_BRSUpper(plain.mle), 0);
  EXPECT_EQ(MLE_BRSLower(plain.mle), 0);
  EXPECT_EQ(MLE_BRSAutoLower(plain.mle), 0);

  // Kinds 0, 1 and 2 are set together with the mode pairs and the flag, so a failure here does not
  // tell which of them a query depends on.
  mw::Model m =
      ModelWith({Seq(0, 0, 7, {8}, {{0, 8}}), Seq(1, 8, 0, {8}, {{0, 8}}), Seq(2, -8, 0, {8}, {{0, 8}})}, {4});
  // 0x9 sets bits 0 and 3, matching the two filled entries, 0 and 3, of the pairs below.
  m.units[0].mode_mask = 0x9;
  m.units[0].pairs = {{{{1, 0}, {0, 0}, {0, 0}, {1, 0}}}};
  m.logics[0].zero_margin_flags = 0x8000;
  Engine full;
  ASSERT_EQ(full.Open(m), 0);
  EXPECT_EQ(MLE_BRSUpper(full.mle), 1);
  EXPECT_EQ(MLE_BRSLower(full.mle), 1);
  EXPECT_EQ(MLE_BRSAutoLower(full.mle), 1);
  EXPECT_EQ(MLE_BRS(full.mle), 1);
}

TEST(MleQueries, PositioningGapFollowsTheTransitionFeed) {
  // Folded normal cycle of feed 4; the lower record's start sets where the
  // first lower pass stands against the last normal one.
  struct Case {
    // Negative starts count back from the page end: on 100 rasters, -20, -18 and -10 mean 80, 82
    // and 90. The gap still moves in whole normal feeds of 4, from 4 to 0 to -8.
    std::int32_t lowerStart;
    std::int32_t gap;
    std::int32_t code;
  } cases[] = {{-20, 4, 0}, {-18, 0, 0}, {-10, -8, 30820}};
  for (const Case& c : cases) {
    mw::Model m = ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(2, c.lowerStart, 0, {4}, {{0, 8}})}, {4}, 1, 0x101);
    m.units[0].fold_cycle = 1;
    Engine e;
    ASSERT_EQ(e.Open(m), 0);
    ASSERT_EQ(e.Page(100), 0);
    std::int32_t gap = 99;
    // The gap is compared after a failure too: with -10 the call returns 30820 and still stores -8
    // over the 99.
    EXPECT_EQ(MLE_BRSPositioningGap(e.mle, &gap), c.code) << c.lowerStart;
    EXPECT_EQ(gap, c.gap) << c.lowerStart;
  }
}

TEST(MleQueries, FourthPhaseHasNoGapAndBuildsNoTable) {
  mw::Model m = ModelWith({Seq(1, 0, -30, {4}, {{0, 8}}), Seq(6, -30, -10, {3}, {{0, 8}}),
                           Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, -30, 0, {3}, {{0, 8}})},
                          {4}, 1, 0x1);
  m.logics[0].d = {{5}, {}, {0}, {0}, {}};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  // Without fourth passes in the schedule, the zero gap below would prove nothing about them.
  ASSERT_GT(e.mle->count[MLE_FOURTH], 0);
  e.mle->head_table.vpos = -12345;
  std::int32_t gap = 99;
  EXPECT_EQ(MLE_BRSPositioningGap(e.mle, &gap), 0);
  EXPECT_EQ(gap, 0);
  EXPECT_EQ(e.mle->head_table.vpos, -12345);
}

TEST(MleQueries, ModelValues) {
  mw::Model m = ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4});
  m.length_unit = 100;
  m.units[0].mode_mask = 0x9;  // the fixed extent comes with a mode-3 logic
  m.units[0].pairs = {{{{1, 0}, {0, 0}, {0, 0}, {1, 0}}}};
  m.units[0].auto_bottom_extent = 5;
  m.units[0].zero_margin_method = {0xFFFFFFFFu};
  m.units[0].mask_switch_pos = {3};
  m.units[0].pre_buffering = {0xFFFFFFFFu};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);

  e.mle->head_table.vpos = -12345;
  std::uint32_t record = 0;
  std::int32_t raster = 0;
  EXPECT_EQ(MLE_GetHTMaskSwitchingPosition(e.mle, &record, &raster), 0);
  EXPECT_EQ(record, 3u);
  EXPECT_EQ(raster, 0x7FFFFFFF);
  EXPECT_EQ(e.mle->head_table.vpos, -12345);

  std::int32_t start = 0, length = 0;
  MLE_GetAutoBottomRange(e.mle, &start, &length);
  EXPECT_EQ(e.mle->auto_lower_end, 105);  // no extra length: the page plus the fixed extent

  std::int32_t pre = 0;
  EXPECT_EQ(MLE_GetPreBuffringRasterPos(e.mle, &pre), 0);
  // The stored 0xFFFFFFFF comes back as -1 and counts as success, while 0xFFFFFFFE further down is
  // refused with 30829.
  EXPECT_EQ(pre, -1);
  std::uint32_t min = 1;
  EXPECT_EQ(MLE_GetMinLength(e.mle, &min), 30825);

  m.units[0].pre_buffering = {0xFFFFFFFEu};
  m.units[0].min_length = {50};
  // This engine never builds a page: both queries answer straight after Open.
  Engine f;
  ASSERT_EQ(f.Open(m), 0);
  EXPECT_EQ(MLE_GetPreBuffringRasterPos(f.mle, &pre), 30829);
  EXPECT_EQ(MLE_GetMinLength(f.mle, &min), 0);
  EXPECT_EQ(min, 50u);
}

}  // namespace

namespace {

using namespace mletest;

// Normal, FTrans (four passes from raster 80, 3 apart) and lower phases.
mw::Model FtransLogic(std::uint32_t flags) {
  // The kind-10 record's end decides the pass count: ending at -8 gives passes at 80, 83, 86 and
  // 89, while the same layout ending at -10 gives three in MleScheduleTest.
  mw::Model m = ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -8, {3}, {{0, 8}}),
                           Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, 0, 0, {4}, {{0, 8}})},
                          {4}, 1, flags);
  m.logics[0].c = {{3}, {0}, {0}, {0}, {}};
  return m;
}

TEST(MleQueries, FtransPolIndexes) {
  Engine e;
  ASSERT_EQ(e.Open(FtransLogic(0x10)), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_EQ(e.mle->count[MLE_FTRANS], 4);
  EXPECT_EQ(MLE_GetFtransCalcPassNum(e.mle), 4);
  EXPECT_EQ(MLE_GetFtransCalcPOLIndex(e.mle), 65535);  // no kind-12 record
  // Numbering starts at the second pass: the first keeps 65535, and 7, 8 and 9 go to the rest.
  MLE_SetFtransCalcPOLIndex(e.mle, 7);
  std::vector<int> pol;
  for (const MLE_FTRANS_ENTRY& f : e.mle->ftrans_table) pol.push_back(f.pol_index);
  EXPECT_EQ(pol, (std::vector<int>{65535, 7, 8, 9}));

  Engine plain;
  ASSERT_EQ(plain.Open(FtransLogic(0)), 0);
  ASSERT_EQ(plain.Page(100), 0);
  // Passes exist here, so the -1 and 0 below come from the missing 0x10 flag, not from an empty
  // phase.
  ASSERT_GT(plain.mle->count[MLE_FTRANS], 0);
  EXPECT_EQ(MLE_GetFtransCalcPOLIndex(plain.mle), -1);
  EXPECT_EQ(MLE_GetFtransCalcPassNum(plain.mle), 0);
}

TEST(MleQueries, NullPassesAndInternalValues) {
  mw::Model m = FtransLogic(0);
  m.logics[0].null_kind = {10};
  m.logics[0].null_no = {0};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  // The normal count serves as the zero-based index of the first FTrans pass only because this
  // layout has no upper record.
  const std::int32_t firstFtrans = e.mle->count[MLE_NORMAL];
  EXPECT_EQ(MLE_IsInsertNullPass(e.mle, firstFtrans - 1), 0);
  EXPECT_EQ(MLE_IsInsertNullPass(e.mle, firstFtrans), 1);
  EXPECT_EQ(MLE_IsInsertNullPass(e.mle, firstFtrans + 1), 0);

  std::int32_t v = -1;
  EXPECT_EQ(MLE_GetInternalValue(e.mle, 5, &v), 0);
  EXPECT_EQ(v, e.mle->TotalPasses());
  EXPECT_EQ(MLE_GetInternalValue(e.mle, 4, &v), 0);
  EXPECT_EQ(v, e.mle->count[MLE_LOWER] > 0 ? 1 : 0);
  EXPECT_EQ(MLE_GetInternalValue(e.mle, 6, &v), 30103);
  EXPECT_EQ(MLE_GetInternalValue(e.mle, 0, &v), 30103);
  EXPECT_EQ(MLE_SetInternalValue(e.mle, 1, &v), 30102);
}

TEST(MleQueries, LowerCorrectionWithFourthPassesNeedsASecondRecord) {
  Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  // The count is forced after Page because this model's single kind-1 record yields no fourth
  // phase. The failing call must still overwrite the raster, 5 becoming 0.
  e.mle->count[MLE_FOURTH] = 2;  // a fourth phase with only one record to take its cycle from
  std::int32_t raster = 5;
  EXPECT_EQ(MLE_BRSCorrectLowerPosition(e.mle, &raster), 30819);
  EXPECT_EQ(raster, 0);
}

}  // namespace
