// The schedule builder on small logics whose counts, ranges and tables are
// worked out by hand on a page of 100 rasters at pitch 1 unless stated.
#include <gtest/gtest.h>

#include <array>

#include "MleFixture.h"
#include "tests/microweave/RefusingTable.h"

namespace {

using namespace mletest;
using Counts = std::array<std::int32_t, MLE_PHASES>;

std::vector<std::int32_t> Range(const MLE_SEQ& s) { return {s.start_raster, s.end_raster}; }

std::vector<std::vector<int>> Lower(const MLE_INSTANCE* m) {
  std::vector<std::vector<int>> out;
  for (std::int32_t j = 0; j < m->count[MLE_LOWER]; ++j) {
    const MLE_NOZZLE_ENTRY& e = m->lower_table[static_cast<std::size_t>(j)];
    out.push_back({e.first, e.end, e.group, e.sub_group});
  }
  return out;
}

void TableC(mw::Logic& g, std::int32_t length) { g.c = {{length}, {0}, {0}, {0}, {}}; }

// Upper 0..3, a short normal phase, and lower passes taking their nozzles from
// a layer record that runs on the lower rasters.
mw::Model UpperNormalLower() {
  return ModelWith({Seq(0, 0, 3, {4}, {{0, 8}}), Seq(1, 4, -92, {4}, {{0, 8}}), Seq(5, -8, 0, {2}, {{0, 8}}),
                    Seq(2, -8, 0, {2}, {{2, 8}})},
                   {4});
}

TEST(MleSchedule, UpperNormalLowerAnchoredByTableB) {
  Engine e;
  ASSERT_EQ(e.Open(UpperNormalLower()), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.mle->count, (Counts{1, 0, 2, 0, 0, 1}));
  EXPECT_EQ(Range(e.Rec(1)), (std::vector<std::int32_t>{4, 8}));
  EXPECT_EQ(Range(e.Rec(2)), (std::vector<std::int32_t>{92, 99}));
  EXPECT_EQ(Range(e.Rec(5)), (std::vector<std::int32_t>{92, 99}));
  // Lower pass 0 (raster 92) starts at nozzle 2, whose raster 94 is layer pass
  // 1's first; pass 1's first raster would be the page end.
  EXPECT_EQ(Lower(e.mle), (std::vector<std::vector<int>>{{2, 8, 1, 0}}));
  EXPECT_EQ(e.mle->virtual_nozzle_num, 8);
  EXPECT_EQ(MLE_EndPage(e.mle), 0);
  EXPECT_TRUE(e.mle->lower_table.empty());
}

TEST(MleSchedule, FtransPhaseTakesLayerNozzlesBeforeTheLowerPhase) {
  mw::Model m = ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -10, {3}, {{0, 8}}),
                           Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, 0, 0, {4}, {{0, 8}})},
                          {4});
  TableC(m.logics[0], 3);
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.mle->count, (Counts{0, 0, 21, 0, 3, 4}));
  EXPECT_EQ(Range(e.Rec(1)), (std::vector<std::int32_t>{0, 80}));
  EXPECT_EQ(Range(e.Rec(10)), (std::vector<std::int32_t>{80, 88}));
  EXPECT_EQ(Range(e.Rec(2)), (std::vector<std::int32_t>{88, 99}));
  ASSERT_EQ(e.mle->ftrans_table.size(), 3u);
  const int ft[3][3] = {{80, 4, 8}, {83, 5, 8}, {86, 2, 8}};
  for (int t = 0; t < 3; ++t) {
    const MLE_FTRANS_ENTRY& f = e.mle->ftrans_table[static_cast<std::size_t>(t)];
    EXPECT_EQ((std::vector<int>{f.raster, f.first, f.end}), (std::vector<int>(ft[t], ft[t] + 3))) << t;
    EXPECT_EQ(f.trim2, 8);
    EXPECT_EQ(f.group, 1);
    EXPECT_EQ(f.pol_index, 65535);  // no trim, no kind-12 record
  }
  EXPECT_EQ(Lower(e.mle), (std::vector<std::vector<int>>{{3, 8, 1, 0}, {4, 8, 1, 0}, {4, 8, 1, 0}, {4, 8, 1, 0}}));
}

TEST(MleSchedule, FourthPhaseAnchoredByTableD) {
  mw::Model m = ModelWith({Seq(1, 0, -30, {4}, {{0, 8}}), Seq(6, -30, -10, {3}, {{0, 8}}),
                           Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, -30, 0, {3}, {{0, 8}})},
                          {4});
  m.logics[0].d = {{5}, {}, {0}, {0}, {}};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.mle->count, (Counts{0, 0, 17, 9, 0, 4}));
  EXPECT_EQ(Range(e.Rec(1)), (std::vector<std::int32_t>{0, 66}));
  EXPECT_EQ(Range(e.Rec(6)), (std::vector<std::int32_t>{66, 90}));
  EXPECT_EQ(Range(e.Rec(2)), (std::vector<std::int32_t>{90, 99}));
  EXPECT_EQ(Lower(e.mle), (std::vector<std::vector<int>>{{3, 8, 1, 0}, {4, 8, 1, 0}, {4, 8, 1, 0}, {3, 8, 1, 0}}));
}

TEST(MleSchedule, FtransWithTheDeltaArray) {
  mw::Model m = ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -10, {3}, {{0, 8}}),
                           Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, 0, 0, {4}, {{0, 8}})},
                          {4}, 1, 0x40);
  m.logics[0].fixed_feed_offset = 4;
  TableC(m.logics[0], 3);
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.mle->count, (Counts{0, 0, 20, 0, 1, 3}));
  EXPECT_EQ(Range(e.Rec(1)), (std::vector<std::int32_t>{0, 78}));
  EXPECT_EQ(Range(e.Rec(10)), (std::vector<std::int32_t>{78, 78}));
  EXPECT_EQ(Range(e.Rec(2)), (std::vector<std::int32_t>{90, 99}));
  ASSERT_EQ(e.mle->ftrans_table.size(), 1u);
  EXPECT_EQ(e.mle->ftrans_table[0].raster, 78);
  EXPECT_EQ(e.mle->ftrans_table[0].first, 2);
  EXPECT_EQ(Lower(e.mle), (std::vector<std::vector<int>>{{2, 8, 1, 0}, {4, 8, 1, 0}, {4, 8, 1, 0}}));
}

TEST(MleSchedule, FoldedLowerCountFollowsTheNormalCycleAcrossPageLengths) {
  // Table B's cycle of 4 moves the page-end phases with the page length; the
  // lower count is the normal passes that still start above the page end.
  struct Case {
    std::int32_t length, normal, lower, lowerStart;
  } cases[] = {{100, 20, 5, 88}, {101, 20, 6, 88}, {102, 21, 5, 92}, {103, 21, 5, 92}};
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(2, -10, 0, {2}, {{0, 8}})}, {4}, 1, 0x100)), 0);
    ASSERT_EQ(e.Page(c.length), 0);
    EXPECT_EQ(e.mle->count, (Counts{0, 0, c.normal, 0, 0, c.lower})) << c.length;
    EXPECT_EQ(e.Rec(2).start_raster, c.lowerStart) << c.length;
  }
}

TEST(MleSchedule, FtransTrimFollowsTheFeedDifference) {
  // Trim of pass 0: 8 nozzles from the kind-4 first nozzle, less the 4
  // rasters of the normal feed. Pass 1 follows a feed of 3 against 4 and
  // loses one; pass 2 follows a feed equal to the normal one and keeps it.
  mw::Model m = ModelWith(
      {Seq(1, 0, -20, {4}, {{0, 8}}), Seq(4, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -10, {4, 3}, {{0, 8}, {0, 8}}),
       Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, 0, 0, {4}, {{0, 8}})},
      {4}, 1, 0x12);
  TableC(m.logics[0], 3);
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_EQ(e.mle->ftrans_table.size(), 3u);
  std::vector<int> rasters, trims;
  for (const MLE_FTRANS_ENTRY& f : e.mle->ftrans_table) {
    rasters.push_back(f.raster);
    trims.push_back(f.trim2);
    EXPECT_EQ(f.trim1, f.trim2);
  }
  EXPECT_EQ(rasters, (std::vector<int>{80, 83, 87}));
  EXPECT_EQ(trims, (std::vector<int>{4, 5, 5}));
}

TEST(MleSchedule, NhcRecordSplitsTheFirstStep) {
  struct Case {
    std::vector<std::int32_t> feeds;
    std::uint16_t fold, pitch;
    std::int32_t a, b;
    int state;
  } cases[] = {
      {{4}, 4, 1, 0, 8, 3},     // 16 rasters fed over 8 nozzles: x = -8
      {{1}, 4, 1, 4, 4, 2},     // x = 4
      {{3, 5}, 2, 2, 4, 4, 2},  // (16 - 8) / 2
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges(c.feeds.size(), {0, 8});
    mw::Model m = ModelWith({Seq(1, 0, 0, c.feeds, ranges)}, {4}, c.pitch);
    m.units[0].fold_cycle = c.fold;
    m.units[0].unit_option = {1u << 5};
    m.units[0].nhc_count = 3;
    Engine e;
    ASSERT_EQ(e.Open(m), 0);
    ASSERT_EQ(e.Page(100), 0);
    ASSERT_TRUE(e.mle->has_nhc);
    EXPECT_EQ(e.mle->nhc.count, 3);
    EXPECT_EQ((std::vector<int>{e.mle->nhc.split[0], e.mle->nhc.split[1], e.mle->nhc.state}),
              (std::vector<int>{c.a, c.b, c.state}));
  }
}

TEST(MleSchedule, PageEndOfZeroEndsTheRange) {
  // End 0 is the last raster; lower kinds end O (the lowest column offset)
  // further down.
  mw::Model m = ModelWith({Seq(1, 0, 0, {4}, {{0, 8}}), Seq(22, -8, 0, {2}, {{0, 8}})}, {4});
  m.column_factor = {1, 1};
  m.units[0].column_ink = {1, 2};
  m.units[0].column_offset = {0, 3};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100, {1, 2}), 0);
  EXPECT_EQ(e.Rec(1).end_raster, 99);
  EXPECT_EQ(e.Rec(22).end_raster, 102);
}

TEST(MleSchedule, WithoutLowerPhaseTheNormalCountTakesInOnePassPastItsRange) {
  struct Case {
    std::int32_t end;
    std::int32_t normal;
  } cases[] = {
      {-10, 24},  // range to 90: passes 0..88, and 92 still lies above the page end
      {-2, 25},   // range to 98: passes 0..96, the next one starts at 100
      {0, 25},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, c.end, {4}, {{0, 8}})}, {4})), 0);
    ASSERT_EQ(e.Page(100), 0);
    EXPECT_EQ(e.mle->count, (Counts{0, 0, c.normal, 0, 0, 0})) << c.end;
  }
}

TEST(MleSchedule, PolPassDistanceFromTheKind3Record) {
  struct Case {
    std::vector<std::uint16_t> groups;
    std::int32_t distance;
  } cases[] = {{{1, 2}, 2}, {{1, 1, 2}, 4}, {{1}, 2}};
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(
        e.Open(ModelWith({Seq(1, 0, 0, {4}, {{0, 8}}), Seq(3, 0, 0, {3, 5}, {{0, 8}, {0, 8}}, c.groups)}, {4}, 2)), 0);
    ASSERT_EQ(e.Page(100), 0);
    EXPECT_EQ(e.mle->pol_distance, c.distance);
  }
}

TEST(MleSchedule, MalformedLogicsAreRefused) {
  mw::Model noSteps = ModelWith({Seq(1, 0, 0, {4}, {{0, 8}}), Seq(2, -8, 0, {}, {})}, {4});
  mw::Model noGroups = ModelWith({Seq(1, 0, 0, {4}, {{0, 8}}, {})}, {4});
  mw::Model noSpan = ModelWith({Seq(1, 0, 0, {4}, {{0, 8}})}, {4});
  noSpan.logics[0].spans.clear();
  mw::Model backwards = ModelWith({Seq(1, 50, 20, {4}, {{0, 8}})}, {4});
  mw::Model ftransNoLower = ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -10, {3}, {{0, 8}})}, {4});
  ftransNoLower.logics[0].c = {{3}, {0}, {0}, {0}, {}};
  mw::Model delta = ModelWith(
      {Seq(1, 0, -20, {4, 4, 4}, {{0, 8}, {0, 8}, {0, 8}}),
       Seq(2, -8, 0, std::vector<std::int32_t>(8, 2), std::vector<std::pair<std::uint16_t, std::uint16_t>>(8, {0, 8}))},
      {4}, 1, 0x40);
  delta.logics[0].fixed_feed_offset = 4;
  struct Case {
    const char* name;
    const mw::Model* model;
    std::int32_t code;
  } cases[] = {
      {"record without steps", &noSteps, MLE_ERR_BAD_RECORD},
      {"record without group numbers", &noGroups, MLE_ERR_BAD_RECORD},
      {"logic without span", &noSpan, MLE_ERR_BAD_RECORD},
      {"end before start", &backwards, MLE_ERR_BAD_RANGE},
      {"FTrans without lower", &ftransNoLower, MLE_ERR_BAD_RECORD},
      {"delta count not dividing lower steps", &delta, MLE_ERR_BAD_FEED},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Open(*c.model), 0) << c.name;
    EXPECT_EQ(e.Page(100), c.code) << c.name;
    EXPECT_EQ(MLE_EndPage(e.mle), 0);
  }
}

TEST(MleSchedule, EmptyPositioningTableFailsBeforeAnyRangeIsSet) {
  Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, -10, {4}, {{0, 8}}), Seq(2, -8, 0, {2}, {{0, 8}})}, {})), 0);
  EXPECT_EQ(e.Page(100), MLE_ERR_BAD_POSITIONING);
  EXPECT_EQ(Range(e.Rec(1)), (std::vector<std::int32_t>{0, -10}));
  EXPECT_EQ(Range(e.Rec(2)), (std::vector<std::int32_t>{-8, 0}));

  Engine zero;
  ASSERT_EQ(zero.Open(ModelWith({Seq(1, 0, -10, {4}, {{0, 8}})}, {0})), 0);
  EXPECT_EQ(zero.Page(100), MLE_ERR_BAD_POSITIONING);
}

TEST(MleSchedule, RebuildMovesThePageEndRanges) {
  Engine e;
  ASSERT_EQ(e.Open(UpperNormalLower()), 0);
  ASSERT_EQ(e.Page(100), 0);
  const std::int32_t before = e.Rec(2).start_raster;
  std::uint8_t finished = 9;
  ASSERT_EQ(MLE_ReCreateSchedulingTable(e.mle, 1, -4, &finished), 0);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(e.Rec(2).start_raster, before - 4);

  // Selector 0 takes a new page length; a current pass beyond the new total
  // reports the page finished.
  e.mle->current_pass = 4;
  ASSERT_EQ(MLE_ReCreateSchedulingTable(e.mle, 0, 96, &finished), 0);
  EXPECT_EQ(e.mle->page_length, 96);
  EXPECT_EQ(e.Rec(2).start_raster, 88);
  EXPECT_EQ(finished, 1);
}

TEST(MleFpa, ChangeLayerMovesPageEndRecords) {
  struct Case {
    int kind;
    std::int32_t delta;
    std::int32_t start, end;
    std::int32_t wantStart, wantEnd;
  } cases[] = {
      {2, -30, -10, 0, -40, 0}, {2, 30, -10, 0, 0, 0}, {222, -5, -10, -2, -15, -2},
      {1, -30, 0, -10, 0, -40}, {1, 30, 0, -10, 0, 0}, {0, -30, -10, -5, -10, -5},
  };
  for (const Case& c : cases) {
    MLE_INSTANCE m;
    MLE_SEQ s;
    s.kind = c.kind;
    s.start_raster = c.start;
    s.end_raster = c.end;
    m.seq = {s};
    FPA_ChangeLayer(&m, c.delta);
    EXPECT_EQ(Range(m.seq[0]), (std::vector<std::int32_t>{c.wantStart, c.wantEnd})) << c.kind << " " << c.delta;
  }
}

// The builder's blocks come from the platform table: failing its n-th
// allocation, for every n the build makes, fails the build with the table
// code (and ASan sees nothing leak); a table that refuses nothing builds.
TEST(MleSchedule, RefusedBlocksFailTheBuildWithTheTableCode) {
  // An FTrans phase, a lower phase and a layer record: FTrans, lower, layer
  // and head tables and the layer-record list.
  const mw::Model m = OverlapByOneModel();
  int blocks = -1;
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    Engine e;
    ASSERT_EQ(e.Open(m), 0);
    e.zrf.Malloc = &mwtest::RefusingMalloc;
    mwtest::Refuse(n);
    const std::int32_t rc = e.Page(100);
    if (rc == 0) {
      blocks = n;
      break;
    }
    ASSERT_EQ(rc, MLE_ERR_MEM_TABLE);
    ASSERT_LT(n, 64);
  }
  EXPECT_GE(blocks, 9);  // five head-table arrays, the list and three tables at least
  mwtest::Refuse(-1);
}

}  // namespace
