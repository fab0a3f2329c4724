// Logic engine: creation (head geometry), page start (columns, ranks,
// corrections, head top), choosing a logic and the feed-position adjustment.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "microweave/logic/LogicEngine.h"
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
  ASSERT_EQ(a.mle->overlap_range.size(), 1u);
  EXPECT_EQ(a.mle->overlap_range[0], (std::pair<std::uint16_t, std::uint16_t>{170, 180}));
  EXPECT_EQ(a.mle->overlap_weight[0].size(), 10u);
  Rig one(mw::SmallModel(1, 10));
  ASSERT_EQ(one.code, 0);
  EXPECT_TRUE(one.mle->overlap_range.empty());
  EXPECT_TRUE(one.mle->head_start.empty());
  EXPECT_EQ(one.mle->head_state.size(), 1u);
}

TEST(LogicEngine, PageStartColumns) {
  {  // an ink that is no column
    Rig r(Columns({0, 0, 0, 0}));
    const std::uint8_t inks[] = {1, 9};
    EXPECT_EQ(MLE_StartPage(r.mle, 100, 2, inks, nullptr), MLE_ERR_COLUMN);
  }
  {  // equal bases share rank 0; the upper column is 0, none positive
    Rig r(Columns({0, 4, 0, 2}));
    const std::uint8_t inks[] = {1, 2, 3, 4};
    ASSERT_EQ(MLE_StartPage(r.mle, 100, 4, inks, nullptr), 0);
    std::vector<int> ranks;
    std::vector<std::int32_t> offsets;
    for (const auto& u : r.mle->used) {
      ranks.push_back(u.rank);
      offsets.push_back(u.offset);
    }
    EXPECT_EQ(ranks, (std::vector<int>{0, 2, 0, 1}));
    EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, -4, 0, -2}));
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
    EXPECT_EQ((std::vector<std::int32_t>{r.mle->used[0].offset, r.mle->used[1].offset}), c.offsets) << c.correction;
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
  EXPECT_EQ(r.mle->used.size(), 1u);
  EXPECT_EQ(r.mle->ink_stacked, (std::vector<int>{0, 1}));
  const std::uint8_t unlisted[] = {0x11, 0x13};
  EXPECT_EQ(MLE_StartPage(r.mle, 100, 2, unlisted, nullptr), MLE_ERR_COLUMN);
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
  EXPECT_EQ(MLE_GetResouceData(r.mle, 1), MLE_ERR_NO_LOGIC);  // mode 1 has none
  EXPECT_FALSE(r.mle->has_logic);
  ASSERT_EQ(MLE_GetResouceData(r.mle, 0), 0);
  EXPECT_EQ(r.mle->nozzle_count, 180);
  FPA_ChangeLayer(r.mle, -30);
  EXPECT_EQ(r.mle->logic.p_seq[1].start_raster, -40);
  EXPECT_EQ(r.mle->logic.p_seq[1].end_raster, 0);
  EXPECT_EQ(r.mle->logic.p_seq[0].end_raster, -35);
  FPA_ChangeLayer(r.mle, 60);
  EXPECT_EQ(r.mle->logic.p_seq[1].start_raster, 0);  // 20: clamped
  EXPECT_EQ(r.mle->logic.p_seq[1].end_raster, 0);
  EXPECT_EQ(r.mle->logic.p_seq[0].end_raster, 0);
  // The model's own records are untouched.
  EXPECT_EQ(r.rsc->mle->p_logic[0].p_seq[1].start_raster, -10);
}

}  // namespace
