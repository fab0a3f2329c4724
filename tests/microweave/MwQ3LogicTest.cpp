// The older generation's pass-feed record (MLE_GetMIR): its phases and their
// feeds, the lead-in feed, the footer skip list and extension, and the phase
// switch, on small logics laid out by hand (page of 100 lines, pitch 1).
#include <gtest/gtest.h>

#include "tests/microweave-logic/MleFixture.h"

namespace {

using namespace mletest;
using Feeds = std::vector<std::int32_t>;

struct Phase {
  int kind;
  Feeds feed;
  bool operator==(const Phase& o) const { return kind == o.kind && feed == o.feed; }
};

std::vector<Phase> Phases(const MLE_MIR& r) {
  std::vector<Phase> out;
  for (const MLE_MIR_PHASE& p : r.phases) out.push_back({p.kind, p.feed});
  return out;
}

void PrintTo(const Phase& p, std::ostream* os) {
  *os << "{" << p.kind << ":";
  for (std::int32_t f : p.feed) *os << " " << f;
  *os << "}";
}

// A feed cycle of 4 passes: the record's feed arrays hold 4 feeds each.
mw::Model Cycle4(mw::Model m) {
  m.units[0].fold_cycle = 4;
  return m;
}

// Header 0..3 (feed 4: one pass at 0), normal from 4 with feeds 3 and 5, a
// layer and a lower record at the page end.
mw::Model HeaderNormalLower(std::uint32_t flags) {
  return Cycle4(ModelWith({Seq(0, 0, 3, {4}, {{0, 8}}), Seq(1, 4, -92, {3, 5}, {{0, 8}, {0, 8}}),
                           Seq(5, -8, 0, {2}, {{0, 8}}), Seq(2, -8, 0, {2}, {{2, 8}})},
                          {4}, 1, flags));
}

// Normal 0..80 (feed 4, last pass at 80), first footer 80..88 (feed 3: 80, 83,
// 86), second footer from 88 (feed 2: 88, 90, 92, 94).
mw::Model NormalTwoFooters(std::uint32_t flags) {
  mw::Model m = ModelWith({Seq(1, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -10, {3}, {{0, 8}}),
                           Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, 0, 0, {4}, {{0, 8}})},
                          {4}, 1, flags);
  m.logics[0].c = {{3}, {0}, {0}, {0}, {}};
  return Cycle4(m);
}

// Flag 2 switches at the first footer (its first pass at 80 after the last
// normal pass at 80), flag 1 at the second (88 after 86); a logic without
// that footer part has no switch.
TEST(MwQ3Mir, PhasesFeedsAndSwitch) {
  struct Row {
    const char* name;
    mw::Model model;
    std::vector<Phase> phases;
    int switch_phase;
    std::int32_t distance;
  };
  const std::vector<Phase> twoFooters = {{3, {4, 4, 4, 4}}, {5, {3, 3, 3, 3}}, {6, {2, 2, 2, 2}}};
  const std::vector<Phase> headerNormalLower = {{1, {4, 4, 4, 4}}, {3, {3, 5, 3, 5}}, {6, {2, 2, 2, 2}}};
  const Row rows[] = {
      {"header, normal, second footer", HeaderNormalLower(0), headerNormalLower, 0, 0},
      {"normal and two footers", NormalTwoFooters(0), twoFooters, 0, 0},
      {"flag 2", NormalTwoFooters(0x2), twoFooters, 5, 0},
      {"flag 1", NormalTwoFooters(0x1), twoFooters, 6, 2},
      {"flag 2 without a first footer", HeaderNormalLower(0x2), headerNormalLower, 0, 0},
  };
  for (const Row& r : rows) {
    Engine e;
    ASSERT_EQ(e.Open(r.model), 0) << r.name;
    ASSERT_EQ(e.Page(100), 0) << r.name;
    const MLE_MIR* mir = nullptr;
    ASSERT_EQ(MLE_GetMIR(e.mle, &mir), 0) << r.name;
    ASSERT_NE(mir, nullptr);
    EXPECT_EQ(Phases(*mir), r.phases) << r.name;
    EXPECT_EQ(mir->switch_phase, r.switch_phase) << r.name;
    EXPECT_EQ(mir->switch_distance, r.distance) << r.name;
    // Built once per page: a second call refills the same record.
    const MLE_MIR* again = nullptr;
    ASSERT_EQ(MLE_GetMIR(e.mle, &again), 0);
    EXPECT_EQ(again, mir);
    EXPECT_EQ(Phases(*again), r.phases);
  }
}

// Flag 4: the header entry ends with the step from the header pass (line 0)
// to the first normal pass (line 4); the normal entry starts one feed later
// (5, 3, 5) and holds one fewer.
TEST(MwQ3Mir, LeadInFeed) {
  Engine e;
  ASSERT_EQ(e.Open(HeaderNormalLower(0x4)), 0);
  ASSERT_EQ(e.Page(100), 0);
  const std::int32_t vpos = e.mle->head_table.vpos;
  const MLE_MIR* mir = nullptr;
  ASSERT_EQ(MLE_GetMIR(e.mle, &mir), 0);
  EXPECT_EQ(Phases(*mir), (std::vector<Phase>{{1, {4, 4, 4, 4, 4}}, {3, {5, 3, 5}}, {6, {2, 2, 2, 2}}}));
  // The probed head tables leave the current pass's in place.
  EXPECT_EQ(e.mle->head_table.vpos, vpos);
}

// Footer entries: with an extension (null passes listed for the footer) an
// entry holds the footer's count plus the extension; the listed feeds are 0.
TEST(MwQ3Mir, FooterSkipListAndExtension) {
  mw::Model m = NormalTwoFooters(0);
  m.logics[0].null_kind = {10, 2};
  m.logics[0].null_no = {1, 0};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  const MLE_MIR* mir = nullptr;
  ASSERT_EQ(MLE_GetMIR(e.mle, &mir), 0);
  EXPECT_EQ(Phases(*mir), (std::vector<Phase>{{3, {4, 4, 4, 4}}, {5, {3, 0, 3, 3}}, {6, {0, 2, 2, 2, 2}}}));
}

// A head table that cannot be built while the record is filled: 271, and no
// record handed out.
TEST(MwQ3Mir, HeadTableFailure) {
  Engine e;
  ASSERT_EQ(e.Open(HeaderNormalLower(0x4)), 0);
  ASSERT_EQ(e.Page(100), 0);
  // No longer the virtual nozzle count.
  ASSERT_TRUE(e.mle->head_table.state.Allocate(&e.zrf, e.mle->head_table.state.size() - 1));
  const MLE_MIR* mir = nullptr;
  EXPECT_EQ(MLE_GetMIR(e.mle, &mir), 271);
  EXPECT_EQ(mir, nullptr);
  EXPECT_EQ(MLE_GetMIR(nullptr, &mir), MLE_ERR_MEM_INSTANCE);
}

}  // namespace

namespace {

// The page queries that the older core module asks.
TEST(MwQ3PageQueries, FooterTopPosition) {
  struct Row {
    const char* name;
    mw::Model model;
    std::int32_t position, flag;
  };
  // Header 1 + normal 21 passes: pass 21 is the first footer's first (line 80).
  const Row rows[] = {
      {"two footers", NormalTwoFooters(0), 80, 1},
      {"no second footer", ModelWith({Seq(1, 0, 0, {4}, {{0, 8}})}, {4}), 0, 0},
  };
  for (const Row& r : rows) {
    Engine e;
    ASSERT_EQ(e.Open(r.model), 0) << r.name;
    ASSERT_EQ(e.Page(100), 0) << r.name;
    const std::int32_t vpos = e.mle->head_table.vpos;
    std::int32_t position = -1, flag = -1;
    ASSERT_EQ(MLE_GetFooterTopPosition(e.mle, &position, &flag), 0) << r.name;
    EXPECT_EQ(position, r.position) << r.name;
    EXPECT_EQ(flag, r.flag) << r.name;
    EXPECT_EQ(e.mle->head_table.vpos, vpos) << r.name;
  }
  Engine e;
  ASSERT_EQ(e.Open(NormalTwoFooters(0)), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_TRUE(e.mle->head_table.state.Allocate(&e.zrf, e.mle->head_table.state.size() - 1));
  std::int32_t position = 0, flag = 0;
  EXPECT_EQ(MLE_GetFooterTopPosition(e.mle, &position, &flag), 224);
}

TEST(MwQ3PageQueries, FeedsOffsetsAndColourCodes) {
  Engine e;
  ASSERT_EQ(e.Open(HeaderNormalLower(0)), 0);
  EXPECT_EQ(MLE_GetNormalMaxFeed(e.mle), 0);  // no logic loaded yet
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(MLE_GetNormalMaxFeed(e.mle), 5);
  // The header pass (line 0) prints down to the header's end, line 3; the
  // first normal pass of the other logic uses all eight nozzles.
  EXPECT_EQ(MLE_GetNozzleEndPosition(e.mle), 3);
  Engine normal;
  ASSERT_EQ(normal.Open(NormalTwoFooters(0)), 0);
  ASSERT_EQ(normal.Page(100), 0);
  EXPECT_EQ(MLE_GetNozzleEndPosition(normal.mle), 7);

  mw::Model m = mw::SmallModel(1, 10);
  m.column_factor = {1, 1};
  m.units[0].column_ink = {1, 2};
  m.units[0].column_offset = {4, 0};
  Engine plain;
  ASSERT_EQ(plain.Open(m), 0);
  EXPECT_EQ(MLE_GetNozzleOffsetRASTEL(plain.mle, 1), 4);
  EXPECT_EQ(MLE_GetNozzleOffsetRASTEL(plain.mle, 2), 0);
  std::uint8_t codes[4] = {};
  std::int32_t n = 0;
  ASSERT_EQ(MLE_GetRASTELColorCode(plain.mle, &n, codes, 4), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ((std::vector<std::uint8_t>(codes, codes + 2)), (std::vector<std::uint8_t>{1, 2}));

  m.units[0].unit_option = {1u << 6};
  m.units[0].stack_column_ink = {1, 2, 1};
  m.units[0].stack_input_ink = {5, 255, 7};
  m.units[0].stack_column_no = {0, 0, 1};
  Engine remap;
  ASSERT_EQ(remap.Open(m), 0);
  std::uint8_t one = 0;
  ASSERT_EQ(MLE_GetRASTELColorCode(remap.mle, &n, &one, 1), 0);
  EXPECT_EQ(n, 2);  // 5 and 7, without the 255 entry
  EXPECT_EQ(one, 5);  // only as many as the destination holds
}

}  // namespace
