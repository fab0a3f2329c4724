// Logic engine: creation (head geometry), page start (columns, ranks,
// corrections, head top), choosing a logic and the feed-position adjustment.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "microweave/logic/MleEngine.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/ModelBuilder.h"

namespace {

namespace mw = zr::testkit::mw;

// A parsed model and a logic engine over it.
struct Rig {
  CIRACResourceData store;
  ZRF_COMMON zrf = MakeZrfCommon();
  RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  MLE_INSTANCE* mle = nullptr;
  std::int32_t code = -1;

  Rig(const mw::Model& model, std::int16_t correction = 0) {
    const std::vector<std::uint8_t> bytes = mw::Build(model);
    std::uint8_t* b = store.AllocResource(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(b, bytes.data(), bytes.size());
    store.AddReplaceResource(256, b, static_cast<std::uint32_t>(bytes.size()));
    zrf.resourceContext = zrf.resourceContext2 = &store;
    code = RSC_Constructor(&rsc, &id, &zrf);
    if (code == 0) code = MLE_Constructor(&mle, correction, &zrf, rsc);
  }
  ~Rig() {
    MLE_Destructor(mle);
    RSC_Destructor(rsc);
  }
};

// Four columns (inks 1-4) over `heads` heads of 180 nozzles.
mw::Model Columns(std::vector<std::uint16_t> offsets, std::vector<std::uint16_t> factors = {1, 1, 1, 1}) {
  mw::Model m = mw::SmallModel(1, 10);
  m.column_factor = factors;
  mw::Unit& u = m.units[0];
  u.v_resolution = 1440;
  u.column_ink = {1, 2, 3, 4};
  u.column_offset = offsets;
  return m;
}

TEST(LogicEngine, HeadGeometry) {
  mw::Model two = mw::SmallModel(1, 10);
  two.head_nozzle_num = {180, 180};
  two.head_overlap = {10};
  two.units[0].use_head = {1, 1};
  two.units[0].more_line_ink = {1};  // the second head's column
  Rig a(two);
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.mle->head_start, (std::vector<std::int16_t>{0, 170}));
  ASSERT_EQ(a.mle->overlap.size(), 1u);
  EXPECT_EQ((std::pair<std::uint16_t, std::uint16_t>{a.mle->overlap[0].start, a.mle->overlap[0].end}),
            (std::pair<std::uint16_t, std::uint16_t>{170, 180}));
  EXPECT_EQ(a.mle->overlap[0].weights.size(), 10u);
  Rig one(mw::SmallModel(1, 10));
  ASSERT_EQ(one.code, 0);
  EXPECT_TRUE(one.mle->overlap.empty());
  EXPECT_TRUE(one.mle->head_start.empty());
  EXPECT_EQ(one.mle->head_state.size(), 1u);
}

TEST(LogicEngine, PageStartColumns) {
  {  // an ink that is no column
    Rig r(Columns({0, 0, 0, 0}));
    const std::uint8_t inks[] = {1, 9};
    EXPECT_EQ(MLE_StartPage(r.mle, 100, 2, inks, nullptr), MLE_ERR_NO_COLUMN);
  }
  {  // equal bases share rank 0; the upper column is 0, none positive
    Rig r(Columns({0, 4, 0, 2}));
    const std::uint8_t inks[] = {1, 2, 3, 4};
    ASSERT_EQ(MLE_StartPage(r.mle, 100, 4, inks, nullptr), 0);
    EXPECT_EQ(r.mle->column_rank, (std::vector<int>{0, 2, 0, 1}));
    EXPECT_EQ(r.mle->column_offset, (std::vector<std::int32_t>{0, -4, 0, -2}));
    EXPECT_EQ(r.mle->ink_priority, (std::vector<int>{3, 2, 1, 0}));
  }
}

TEST(LogicEngine, CorrectionRounding) {
  // Factors 1 and 3 (F = 3), 1440 rasters per inch: column 0 moves by
  // ((3 - 1) * c * 10 / 3) * 1440 / 25400, rounded by tenths.
  struct Case {
    std::int16_t correction;
    std::vector<std::int32_t> offsets;
  };
  const Case cases[] = {
      {100, {0, -4}},   // q = 666, r = 37, (37 + 5) / 10 = 4
      {-100, {-4, 0}},  // q = -666, r = -37, (-37 - 5) / 10 = -4
      {0, {0, 0}},      // no correction: the factors do not apply
  };
  for (const Case& c : cases) {
    mw::Model m = Columns({0, 0, 0, 0}, {1, 3, 1, 1});
    m.units[0].unit_option = {1u << 12};  // column factors on
    Rig r(m, c.correction);
    ASSERT_EQ(r.code, 0);
    const std::uint8_t inks[] = {1, 2};
    ASSERT_EQ(MLE_StartPage(r.mle, 100, 2, inks, nullptr), 0);
    EXPECT_EQ(r.mle->column_offset, c.offsets) << c.correction;
  }
}

TEST(LogicEngine, HeadTopPosition) {
  mw::Model m = Columns({0, 6, 0, 0});
  m.units[0].head_top_base = {100};
  m.units[0].head_top_method = {7};
  Rig r(m);
  const std::uint8_t inks[] = {1, 2};
  std::int32_t top = 0;
  ASSERT_EQ(MLE_StartPage(r.mle, 100, 2, inks, &top), 0);
  // lowest negative base -6, smallest offset -6 after normalising: -6 - (-6) + 100
  EXPECT_EQ(top, 100);
  mw::Model fixed = Columns({0, 6, 0, 0});
  fixed.units[0].head_top_base = {55};
  Rig f(fixed);
  ASSERT_EQ(MLE_StartPage(f.mle, 100, 2, inks, &top), 0);
  EXPECT_EQ(top, 55);
}

TEST(LogicEngine, StackedInkMissingFromTheMapIsRefused) {
  mw::Model m = Columns({0, 0, 0, 0});
  m.units[0].unit_option = {1u << 6};
  m.units[0].stack_column_ink = {1, 1};
  m.units[0].stack_input_ink = {0x11, 0x12};
  m.units[0].stack_column_no = {0, 1};
  Rig r(m);
  ASSERT_EQ(r.code, 0);
  const std::uint8_t listed[] = {0x11, 0x12};
  ASSERT_EQ(MLE_StartPage(r.mle, 100, 2, listed, nullptr), 0);
  EXPECT_EQ(r.mle->used_column_num, 1);
  EXPECT_EQ(r.mle->ink_stack_no, (std::vector<int>{0, 1}));
  const std::uint8_t unlisted[] = {0x11, 0x13};
  EXPECT_EQ(MLE_StartPage(r.mle, 100, 2, unlisted, nullptr), MLE_ERR_NO_COLUMN);
}

TEST(LogicEngine, ChoosingALogicAndMovingPageEndRanges) {
  mw::Model m = mw::SmallModel(1, 10);
  mw::PassSeq lower = m.logics[0].seqs[0];
  lower.stored_kind = 2;
  lower.start_raster = -10;
  lower.end_raster = 0;
  mw::PassSeq normal = m.logics[0].seqs[0];
  normal.stored_kind = 1;
  normal.end_raster = -5;
  m.logics[0].seqs = {normal, lower};
  Rig r(m);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(GetResouceData(r.mle, 1), MLE_ERR_NO_LOGIC);  // mode 1 has none
  EXPECT_FALSE(r.mle->has_logic);
  ASSERT_EQ(GetResouceData(r.mle, 0), 0);
  EXPECT_EQ(r.mle->nozzle_info.nozzle_num, 180);
  FPA_ChangeLayer(r.mle, -30);
  EXPECT_EQ(r.mle->seq[1].start_raster, -40);
  EXPECT_EQ(r.mle->seq[1].end_raster, 0);
  EXPECT_EQ(r.mle->seq[0].end_raster, -35);
  FPA_ChangeLayer(r.mle, 60);
  EXPECT_EQ(r.mle->seq[1].start_raster, 0);  // 20: clamped
  EXPECT_EQ(r.mle->seq[1].end_raster, 0);
  EXPECT_EQ(r.mle->seq[0].end_raster, 0);
  // The model's own records are untouched.
  EXPECT_EQ(r.rsc->mle->p_logic[0].p_seq[1].start_raster, -10);
}

}  // namespace

namespace {

mw::PassSeq Seq(std::uint16_t kind, std::int32_t start, std::int32_t end, std::vector<std::int32_t> feeds) {
  mw::PassSeq s;
  s.stored_kind = kind;
  s.start_raster = start;
  s.end_raster = end;
  s.feed = feeds;
  s.ranges.assign(feeds.size(), {0, 4});
  s.groups = {1};
  s.sub_groups = {0};
  return s;
}

// Pitch 2, four nozzles; upper 0-5 feeding 2, normal from 6 to 20 above the
// page end feeding 3, 5; lower from 10 above the page end to the end feeding
// 1; table B lengths 4, 6 (remainder used by entry 1), offsets 1, 2, phases
// 0, 1.
mw::Model ScheduleModel(bool withLower = true) {
  mw::Model m = mw::SmallModel(1, 10);
  mw::Logic& g = m.logics[0];
  g.nozzle_pitch = 2;
  g.start_offset = 0;
  g.seqs = {Seq(0, 0, 5, {2}), Seq(1, 6, -20, {3, 5})};
  if (withLower) g.seqs.push_back(Seq(2, -10, 0, {1}));
  g.spans = {4};
  g.b.length = {4, 6};
  g.b.use_remainder = {0, 1};
  g.b.offset = {1, 2};
  g.b.phase = {0, 1};
  return m;
}

struct Scheduled {
  Rig rig;
  std::int32_t code = -1;
  // Without `build` the builder stops before the page-end tables, which need
  // layer records that these logics do not have.
  Scheduled(const mw::Model& m, std::int32_t length, bool build = false) : rig(m) {
    const std::uint8_t inks[] = {1};
    if (rig.code != 0 || MLE_StartPage(rig.mle, length, 1, inks, nullptr) != 0 ||
        GetResouceData(rig.mle, 0) != 0)
      return;
    code = CreateSchedule(rig.mle, build);
  }
  const MLE_SEQ& Rec(std::size_t i) const { return rig.mle->seq.at(i); }
  std::int32_t Count(int phase) const { return rig.mle->count[static_cast<std::size_t>(phase)]; }
};

TEST(Schedule, PhaseCountsAndRangesAcrossPageLengths) {
  struct Case {
    std::int32_t length;
    std::int32_t normalEnd, lowerStart, lowerEnd;
    std::int32_t upper, normal, lower;
    std::int32_t pageEnd;
  };
  // L = 100: D = 100 - 6 - 10 = 84, R = 4; B: entry 0 passed (4), entry 1,
  // rest 0, X = 0 + 2; normal end -20 + 4 + 100 - 4 = 80; lower start
  // -10 + 2 + 4 + 100 - 4 = 92. L = 101: R = 5, rest 1, X = 3.
  const Case cases[] = {
      {100, 80, 92, 99, 3, 19, 8, 96},
      {101, 80, 93, 100, 3, 19, 8, 96},
      {109, 86, 97, 108, 3, 21, 12, 106},  // R = 3: B entry 0, X = 1, s_B = 0
  };
  for (const Case& c : cases) {
    Scheduled s(ScheduleModel(), c.length);
    ASSERT_EQ(s.code, 0) << c.length;
    EXPECT_EQ(s.Rec(0).start_raster, 0);
    EXPECT_EQ(s.Rec(0).end_raster, 5);
    EXPECT_EQ(s.Rec(1).end_raster, c.normalEnd) << c.length;
    EXPECT_EQ(s.Rec(2).start_raster, c.lowerStart) << c.length;
    EXPECT_EQ(s.Rec(2).end_raster, c.lowerEnd) << c.length;
    EXPECT_EQ(s.Count(MLE_UPPER), c.upper);
    EXPECT_EQ(s.Count(MLE_NORMAL), c.normal) << c.length;
    EXPECT_EQ(s.Count(MLE_LOWER), c.lower) << c.length;
    EXPECT_EQ(s.rig.mle->page_end_position, c.pageEnd) << c.length;
    EXPECT_EQ(s.rig.mle->virtual_nozzle_num, 4);
    EXPECT_EQ(s.rig.mle->span, 8);
  }
}

TEST(Schedule, WithoutLowerPhaseTheNormalCountTakesInTheFirstPassPastItsRange) {
  Scheduled s(ScheduleModel(false), 100, true);
  ASSERT_EQ(s.code, 0);
  // Range 6..80 holds 19 passes (the last at 78); pass 19 stands at 81, its top
  // nozzle still above the page end.
  EXPECT_EQ(s.Count(MLE_NORMAL), 20);
  EXPECT_EQ(s.Count(MLE_LOWER), 0);
}

TEST(Schedule, EndRasterZeroIsThePageEnd) {
  mw::Model m = ScheduleModel();
  m.logics[0].seqs[1].end_raster = 0;
  m.column_factor = {1, 1};
  m.units[0].column_ink = {1, 2};
  m.units[0].column_offset = {0, 4};
  Rig rig(m);
  const std::uint8_t inks[] = {1, 2};
  ASSERT_EQ(MLE_StartPage(rig.mle, 100, 2, inks, nullptr), 0);
  ASSERT_EQ(GetResouceData(rig.mle, 0), 0);
  ASSERT_EQ(CreateSchedule(rig.mle, false), 0);
  EXPECT_EQ(rig.mle->seq[1].end_raster, 99);
  EXPECT_EQ(rig.mle->seq[2].end_raster, 99 + 4);  // page length - 1 - O, O = -4
}

TEST(Schedule, Refusals) {
  struct Case {
    const char* what;
    std::function<void(mw::Model&)> edit;
    std::int32_t code;
  };
  const Case cases[] = {
      {"no positioning entries", [](mw::Model& m) { m.logics[0].b = {}; }, MLE_ERR_BAD_POSITIONING},
      {"positioning lengths summing to 0", [](mw::Model& m) { m.logics[0].b.length = {0, 0}; }, MLE_ERR_BAD_POSITIONING},
      {"end before start", [](mw::Model& m) { m.logics[0].seqs[0].start_raster = 10; }, MLE_ERR_BAD_RANGE},
      {"record without steps", [](mw::Model& m) { m.logics[0].seqs[0] = Seq(0, 0, 5, {}); }, MLE_ERR_BAD_RECORD},
      {"record without groups", [](mw::Model& m) { m.logics[0].seqs[0].groups = {}; }, MLE_ERR_BAD_RECORD},
      {"delta array not dividing the lower steps",
       [](mw::Model& m) {
         mw::Logic& g = m.logics[0];
         g.flags = 0x40;
         g.fixed_feed_offset = 2;
         g.seqs[1] = Seq(1, 6, -20, {3, 5, 4});
         g.seqs[2] = Seq(2, -10, 0, {1, 1, 1, 1, 1, 1, 1, 1});
       },
       MLE_ERR_BAD_FEED},
      {"FTrans record without a lower record",
       [](mw::Model& m) {
         mw::Logic& g = m.logics[0];
         g.seqs.pop_back();
         g.seqs.push_back(Seq(10, -30, -20, {2}));
         g.c.length = {5};
         g.c.use_remainder = {0};
         g.c.offset = {0};
         g.c.phase = {0};
       },
       MLE_ERR_BAD_RECORD},
  };
  for (const Case& c : cases) {
    mw::Model m = ScheduleModel();
    c.edit(m);
    Scheduled s(m, 100);
    EXPECT_EQ(s.code, c.code) << c.what;
    if (c.code == MLE_ERR_BAD_POSITIONING) {
      EXPECT_EQ(s.Rec(2).start_raster, -10) << "no range set: " << c.what;
    }
  }
}

TEST(Schedule, DeltaArrayShapesTheLowerFeeds) {
  mw::Model m = ScheduleModel();
  mw::Logic& g = m.logics[0];
  g.flags = 0x40;
  g.fixed_feed_offset = 3;  // delta {0, 2}
  g.seqs[2] = Seq(2, -10, 0, {1, 1});
  Scheduled s(m, 100);
  ASSERT_EQ(s.code, 0);
  // R = 4: B entry 1 with s_B = 4; delta index from the normal feeds: 3 <= 4,
  // 3 + 5 > 4 at step 1, so (1 + 1) mod 2 = 0; tail phase 1: feed[1] += 0,
  // feed[0] += 2.
  EXPECT_EQ(s.Rec(2).p_feed, (std::vector<std::int32_t>{3, 1}));
  EXPECT_EQ(s.Rec(2).cycle_length, 4);
  EXPECT_EQ(s.Rec(2).step_phase, 1);
}

}  // namespace
