// Head tables of every pass: raster coverage, pass iteration, folding, POL
// numbers and the nozzle information.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "MleFixture.h"
#include "microweave/pol/PolMask.h"

namespace {

using namespace mletest;

struct Marks {
  int plain = 0, first = 0, second = 0;
};
// Per group and raster: the nozzles that print it over all passes.
using Coverage = std::map<int, std::map<std::int64_t, Marks>>;

std::vector<int> States(const MLE_HEAD_TABLE& t) { return std::vector<int>(t.state.begin(), t.state.end()); }

Coverage Walk(Engine& e) {
  Coverage cov;
  MLE_INSTANCE* m = e.mle;
  const std::int64_t p = m->logic.nozzle_pitch;
  for (;;) {
    const MLE_HEAD_TABLE& t = m->head_table;
    const int group = m->head_state[0].group[0];
    for (std::size_t j = 0; j < t.state.size(); ++j) {
      Marks& mk = cov[group][t.vpos + static_cast<std::int64_t>(j) * p];
      switch (t.state[j]) {
        case 1:
          ++mk.plain;
          break;
        case 2:
        case 6:
          ++mk.first;
          break;
        case 3:
        case 7:
          ++mk.second;
          break;
        default:
          break;
      }
    }
    std::uint8_t finished = 0;
    std::int32_t vpos = 0;
    EXPECT_EQ(MLE_Next(m, &vpos, &finished), 0);
    if (finished) break;
  }
  return cov;
}

// Every raster of [from, to) with `want(raster)` is printed once per group:
// by one plain nozzle or by one pair of overlap roles.
void ExpectOnce(const Coverage& cov, int group, std::int64_t from, std::int64_t to, const char* what,
                bool (*want)(std::int64_t) = nullptr) {
  ASSERT_TRUE(cov.count(group)) << what;
  for (std::int64_t r = from; r < to; ++r) {
    if (want != nullptr && !want(r)) continue;
    const auto it = cov.at(group).find(r);
    const Marks mk = it == cov.at(group).end() ? Marks{} : it->second;
    const bool plain = mk.plain == 1 && mk.first == 0 && mk.second == 0;
    const bool pair = mk.plain == 0 && mk.first == 1 && mk.second == 1;
    EXPECT_TRUE(plain || pair) << what << ": raster " << r << " group " << group << " plain " << mk.plain << " pair "
                               << mk.first << "/" << mk.second;
  }
}

TEST(MleHeadTable, EveryRasterIsPrintedOncePerGroup) {
  std::ptrdiff_t mwswPairs = 0;
  for (std::int32_t length : {100, 101, 103, 107}) {
    {
      Engine e;
      ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4})), 0);
      ASSERT_EQ(e.Page(length), 0);
      ExpectOnce(Walk(e), 1, 0, length, "pitch 1");
    }
    {
      // Interleave at pitch 2: even rasters from pass 0, odd ones from raster 7.
      Engine e;
      ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {7, 9}, {{0, 8}, {0, 8}})}, {4}, 2)), 0);
      ASSERT_EQ(e.Page(length), 0);
      ExpectOnce(Walk(e), 1, 0, length, "interleave", [](std::int64_t r) { return r >= 7 || r % 2 == 0; });
    }
    {
      // Four groups taking turns with feed 2: each group's passes stand 8
      // apart, a plain band of 8 from raster 2 × (group - 1).
      Engine e;
      ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {2}, {{0, 8}}, {1, 2, 3, 4})}, {4})), 0);
      ASSERT_EQ(e.Page(length), 0);
      const Coverage cov = Walk(e);
      for (int g = 1; g <= 4; ++g) ExpectOnce(cov, g, 2 * (g - 1), length, "four groups");
    }
    {
      // POL partners: passes 6 apart share two rasters, the upper pass's last
      // two nozzles in role 3 and the lower pass's first two in role 2.
      Engine e;
      ASSERT_EQ(e.Open(ModelWith(
                    {Seq(1, 0, 0, {6}, {{0, 8}}), Seq(3, 0, 0, {6}, {{0, 2}}), Seq(4, 0, 0, {6}, {{6, 8}})}, {4})),
                0);
      ASSERT_EQ(e.Page(length), 0);
      ExpectOnce(Walk(e), 1, 2, length - 2, "POL partners");
    }
    for (const std::int32_t normalEnd : {-31, -30}) {
      // A fourth phase of another sub-group anchored by table D: the last
      // normal pass and the first fourth pass share rasters, the normal
      // nozzles in MWSW role 7 and the fourth ones in role 6 (the kind-7
      // record walks the fourth passes); the lower phase prints the rest.
      // Ending the normal record on the fourth phase's first raster puts a
      // normal pass on the first fourth pass at some lengths (103).
      mw::Model m = ModelWith({Seq(1, 0, normalEnd, {8}, {{0, 8}}), Seq(6, -30, -10, {8}, {{0, 8}}, {1}, {1}),
                               Seq(7, -30, -10, {8}, {{0, 8}}, {1}, {1}), Seq(2, -10, 0, {8}, {{0, 8}}),
                               Seq(5, -30, 0, {8}, {{0, 8}})},
                              {4});
      m.logics[0].d = {{5}, {}, {0}, {0}, {}};
      Engine e;
      ASSERT_EQ(e.Open(m), 0);
      ASSERT_EQ(e.Page(length), 0);
      ASSERT_GT(e.mle->count[MLE_FOURTH], 0);
      const Coverage cov = Walk(e);
      ExpectOnce(cov, 1, 0, length, "fourth phase");
      mwswPairs += std::count_if(cov.at(1).begin(), cov.at(1).end(), [](const auto& r) { return r.second.first == 1; });
    }
  }
  EXPECT_GT(mwswPairs, 0);
}

TEST(MleHeadTable, NextStopsAtTheLastPass) {
  Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  const std::int32_t total = e.mle->TotalPasses();
  ASSERT_EQ(total, 13);
  std::uint8_t finished = 9;
  std::int32_t vpos = 0;
  while (e.mle->current_pass < total - 1) {
    EXPECT_EQ(MLE_IsLastPass(e.mle), 0);
    ASSERT_EQ(MLE_Next(e.mle, &vpos, &finished), 0);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(vpos, 8 * e.mle->current_pass);
  }
  EXPECT_EQ(MLE_IsLastPass(e.mle), 1);
  const std::vector<int> before = States(e.mle->head_table);
  const std::int32_t vposBefore = e.mle->head_table.vpos;
  ASSERT_EQ(MLE_Next(e.mle, &vpos, &finished), 0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(e.mle->current_pass, total);
  EXPECT_EQ(States(e.mle->head_table), before);
  EXPECT_EQ(e.mle->head_table.vpos, vposBefore);
  ASSERT_EQ(MLE_Next(e.mle, &vpos, &finished), 0);
  EXPECT_EQ(e.mle->current_pass, total);
}

TEST(MleHeadTable, FoldedPassesTakeTheirCyclePassTable) {
  // Two upper passes, eight normal passes whose four steps print from nozzle
  // 0, 1, 2, 3, and lower passes counted from the normal cycle; fold cycle 4.
  mw::Model m = ModelWith({Seq(0, 0, 7, {4}, {{0, 8}}), Seq(1, 8, -24, {4, 4, 4, 4}, {{0, 8}, {1, 8}, {2, 8}, {3, 8}}),
                           Seq(2, -8, 0, {4}, {{0, 8}})},
                          {4}, 1, 0x100);
  m.units[0].fold_cycle = 4;
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(60), 0);
  ASSERT_EQ(e.mle->count[MLE_UPPER], 2);
  ASSERT_EQ(e.mle->count[MLE_NORMAL], 8);
  ASSERT_GE(e.mle->TotalPasses(), 13);
  auto table = [&](int pass) {
    EXPECT_EQ(MakeHeadTable(e.mle, pass), 1) << pass;
    return States(e.mle->head_table);
  };
  EXPECT_EQ(table(1), table(5));
  EXPECT_EQ(table(12), table(4));
  // Pass 1 stands one normal step above the normal start, on its own upper
  // raster; pass 12 extrapolates the normal cycle to 48 against its lower
  // raster 60, 12 nozzles up.
  ASSERT_EQ(MakeHeadTable(e.mle, 1), 1);
  EXPECT_EQ(e.mle->head_table.vpos, 4);
  EXPECT_EQ(e.mle->head_table.nozzle_shift, 0);
  ASSERT_EQ(MakeHeadTable(e.mle, 12), 1);
  EXPECT_EQ(e.mle->head_table.vpos, 60);
  EXPECT_EQ(e.mle->head_table.nozzle_shift, -12);
}

TEST(MleHeadTable, NormalPassesCarryTheirPolNumbers) {
  Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {6}, {{0, 8}}), Seq(3, 0, 0, {6}, {{0, 2}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_EQ(e.mle->pol_distance, 1);
  for (std::int32_t k = 0; k < e.mle->TotalPasses(); ++k) {
    ASSERT_EQ(MakeHeadTable(e.mle, k), 1);
    std::int32_t a = -1, b = -1;
    MLE_GetPOLPassNo(e.mle, &a, &b);
    EXPECT_EQ(a, k);
    EXPECT_EQ(b, k + 1);
    EXPECT_EQ(e.mle->head_table.pol_parity, k % 2);
  }
}

TEST(MleNozzleInfo, WindowAndSingleHead) {
  Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_EQ(MLE_Next(e.mle, nullptr, nullptr), 0);  // pass 1 at raster 8
  MLE_NOZZLE_INFO* ni = nullptr;
  ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 0, 0, &ni), 0);
  EXPECT_EQ(ni->used_first, 0);
  EXPECT_EQ(ni->used_end, 8);
  EXPECT_EQ(ni->first_raster, 8);
  EXPECT_EQ(ni->prev_weights, nullptr);
  EXPECT_EQ(ni->next_weights, nullptr);
  EXPECT_EQ(ni->next_overlap_start, 180);
  EXPECT_EQ(ni->next_overlap_end, 180);
  ASSERT_NE(ni->state, nullptr);
  EXPECT_EQ(ni->state[0], 1);
  // The window starts below the pass: nozzles from raster 12 on.
  e.mle->not_print_first = 12;
  ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 0, 0, &ni), 0);
  EXPECT_EQ(ni->used_first, 4);
  EXPECT_EQ(ni->used_end, 8);
  // A pass wholly above the printable start prints nothing.
  e.mle->not_print_first = 16;
  ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 0, 0, &ni), 0);
  EXPECT_EQ(ni->used_first, 0);
  EXPECT_EQ(ni->used_end, 0);
  EXPECT_EQ(ni->state, nullptr);
}

}  // namespace

namespace {

using namespace mletest;

// The upper pass at raster 0 (pitch 2, eight nozzles) against records whose
// passes start two rasters lower, in the order given.
// The kind-4 record (after the lower record, so that it marks what the lower
// pass prints) stands a pass at 77, exactly (V - 1) P above the lower pass at
// 84: its last nozzle reaches the lower pass's nozzle 0, which then prints in
// POL role 2.
TEST(MleLayerBuilders, UsedReachTakesThePassReachingNozzleZero) {
  const mw::Model m = OverlapByOneModel();
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_EQ(e.mle->count[MLE_NORMAL] + e.mle->count[MLE_FTRANS], 13);  // pass 13 is the first lower pass
  ASSERT_EQ(MakeHeadTable(e.mle, 13), 1);
  const MLE_HEAD_TABLE& t = e.mle->head_table;
  ASSERT_EQ(t.vpos, 84);
  ASSERT_EQ(t.state.size(), 8u);
  EXPECT_EQ(t.state[0], 2);
  for (std::size_t j = 1; j < 8; ++j) EXPECT_EQ(t.state[j], 1) << j;
}

TEST(MleLayerBuilders, UpperPassAgainstLaterRecords) {
  const mw::PassSeq upper = Seq(0, 0, 1, {16}, {{0, 8}});
  const mw::PassSeq normalOff = Seq(1, 1, 0, {16}, {{0, 8}});  // odd rasters: never lines up
  const mw::PassSeq normal = Seq(1, 2, 0, {16}, {{0, 8}});
  const mw::PassSeq pol = Seq(3, 2, 0, {16}, {{0, 2}});
  const mw::PassSeq header = Seq(20, 2, 0, {16}, {{0, 2}});
  struct Case {
    const char* what;
    std::vector<mw::PassSeq> seqs;
    std::vector<int> states;
  } cases[] = {
      {"never lined up", {upper, normalOff}, {1, 1, 1, 1, 1, 1, 1, 1}},
      // Nozzle 1 prints raster 2, the normal pass's first: from there on the
      // normal pass takes over; its nozzles past the table are clipped.
      {"update", {upper, normal}, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"POL before update", {upper, pol, normal}, {1, 3, 3, 0, 0, 0, 0, 0}},
      {"POL after update", {upper, normal, pol}, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"header after update", {upper, normal, header}, {1, 2, 2, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Open(ModelWith(c.seqs, {4}, 2)), 0) << c.what;
    ASSERT_EQ(e.Page(100), 0) << c.what;
    ASSERT_EQ(e.mle->current_pass, 0);
    ASSERT_EQ(e.mle->head_table.vpos, 0) << c.what;
    std::vector<int> states(e.mle->head_table.state.begin(), e.mle->head_table.state.end());
    EXPECT_EQ(states, c.states) << c.what;
  }
}

}  // namespace

namespace {

using namespace mletest;

TEST(MleHeadTable, PropagationAreaBoundsTheMarks) {
  // The kind-3 record's area runs from raster 10 to 50: over all passes its
  // nozzles mark exactly those rasters, once each, in the overlap role 2.
  mw::PassSeq pol = Seq(3, 0, 0, {8}, {{0, 8}});
  pol.prop_start_type = 1;
  pol.prop_start_value = 10;
  pol.prop_end_type = 1;
  pol.prop_end_value = 50;
  mw::Model m = ModelWith({Seq(1, 0, 0, {8}, {{0, 8}}), pol}, {4}, 1, 0x200);
  m.logics[0].b.mwsw = {0};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  std::map<std::int64_t, int> marked;
  for (std::int32_t p = 0; p < e.mle->TotalPasses(); ++p) {
    ASSERT_EQ(MakeHeadTable(e.mle, p), 1);
    const MLE_HEAD_TABLE& t = e.mle->head_table;
    EXPECT_EQ(t.vpos, 8 * p);
    for (std::size_t j = 0; j < t.state.size(); ++j) {
      if (t.state[j] == 0) continue;
      EXPECT_EQ(t.state[j], 2);
      ++marked[t.vpos + static_cast<std::int64_t>(j)];
    }
  }
  ASSERT_EQ(marked.size(), 40u);
  EXPECT_EQ(marked.begin()->first, 10);
  EXPECT_EQ(marked.rbegin()->first, 49);
  for (const auto& [raster, count] : marked) EXPECT_EQ(count, 1) << raster;
}

}  // namespace

namespace {

using namespace mletest;

TEST(MleHeadTable, PropagationAreasSetTheLayersOfALayeredModel) {
  // The area's nozzles take their layer from the POL record's values {0, 4}:
  // run indices 0 to 3 lie in layer 0, the rest in the last layer.
  mw::PassSeq pol = Seq(3, 0, 0, {8}, {{0, 8}});
  pol.prop_start_type = 1;
  pol.prop_start_value = 0;
  pol.prop_end_type = 1;
  pol.prop_end_value = 100;
  pol.has_pol_index = 1;
  pol.pol_index = {0};
  mw::Model m = ModelWith({Seq(1, 0, 0, {8}, {{0, 8}}), pol}, {4}, 1, 0x200);
  m.logics[0].b.mwsw = {0};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  auto lht = std::make_unique<LHT>();
  lht->lht_on = true;
  lht->va_num = 1;
  lht->stack_num = 2;
  lht->layer_start = {0, 100};
  lht->layer_ht_index = {20, 21};
  LHT_CreateLayerArrayOfVirtualNozzleArray(e.mle->virtual_nozzle_num, lht.get());
  PMM_STATE st;
  st.crpm_rows = 1;
  st.crpm_columns = 1;
  st.crpm = {0};
  st.records.resize(1);
  st.records[0].values = {0, 4};
  st.records[0].row_num = 2;
  lht->pol_state = &st;
  e.mle->lht = std::move(lht);
  ASSERT_EQ(MakeHeadTable(e.mle, 2), 1);
  const LHT& l = *e.mle->lht;
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(e.mle->head_table.state[static_cast<std::size_t>(j)], 2);
    EXPECT_EQ(l.layer_of_nozzle[0][static_cast<std::size_t>(j)], j < 4 ? 0 : 1) << j;
    EXPECT_EQ(l.ht_index_of_nozzle[0][static_cast<std::size_t>(j)], j < 4 ? 20 : 21) << j;
  }
}

}  // namespace

namespace {

using namespace mletest;

TEST(PolMaskFtrans, LaterFeedTransitionPassesGetRecordsOfTheirOwn) {
  // Three FTrans passes with trims 4, 3, 3 (see the trim test) and a kind-12
  // record giving them POL index 0; the model has one POL index and one mask.
  mw::PassSeq k12 = Seq(12, -20, -10, {4, 3}, {{0, 8}, {0, 8}});
  k12.has_pol_index = 1;
  k12.pol_index = {0, 0};
  mw::Model m = ModelWith(
      {Seq(1, 0, -20, {4}, {{0, 8}}), Seq(4, 0, -20, {4}, {{0, 8}}), Seq(10, -20, -10, {4, 3}, {{0, 8}, {0, 8}}), k12,
       Seq(2, -10, 0, {2}, {{0, 8}}), Seq(5, 0, 0, {4}, {{0, 8}})},
      {4}, 1, 0x12);
  m.logics[0].c = {{3}, {0}, {0}, {0}, {}};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  ASSERT_EQ(MLE_GetFtransCalcPassNum(e.mle), 3);
  ASSERT_EQ(MLE_GetFtransCalcPOLIndex(e.mle), 0);
  PMM_STATE st;
  const std::uint8_t inks[] = {1};
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&st, e.rsc->icm.get(), e.mle, 1, inks), 0);
  // POL 0 keeps mask 0; the later passes are renumbered 1 and 2, each with a
  // record of its own built from mask 0.
  std::vector<int> pol;
  for (const MLE_FTRANS_ENTRY& f : e.mle->ftrans_table) pol.push_back(f.pol_index);
  EXPECT_EQ(pol, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(st.crpm_rows, 3);
  EXPECT_EQ(st.crpm, (std::vector<std::uint16_t>{0, 1, 2}));
  ASSERT_EQ(st.records.size(), 3u);
  for (const PMM_DIS_POL_MASK& r : st.records) EXPECT_EQ(r.entry_index, 0);
}

}  // namespace

namespace {

using namespace mletest;

TEST(MleHeadTable, TwoOverlappingHeads) {
  // Heads of 8 nozzles overlapping by 2: 14 virtual nozzles, head 1 from
  // nozzle 6. The heads-overlap record of head 1 (kind 216) names the shared
  // nozzles 6 and 7 and their POL index.
  mw::PassSeq ol = Seq(216, 0, 0, {14}, {{6, 8}});
  ol.has_pol_index = 1;
  ol.pol_index = {3};
  mw::Model m = ModelWith({Seq(1, 0, 0, {14}, {{0, 14}}), ol}, {4});
  WithTwoHeads(m, 8, 2);
  for (std::int32_t length : {100, 101, 111}) {
    Engine e;
    ASSERT_EQ(e.Open(m), 0);
    ASSERT_EQ(e.Page(length), 0);
    ASSERT_EQ(e.mle->virtual_nozzle_num, 14);
    ExpectOnce(Walk(e), 1, 0, length, "two heads");
    ASSERT_EQ(MakeHeadTable(e.mle, 0), 1);
    EXPECT_EQ(e.mle->head_state[1].first, 6);
    EXPECT_EQ(e.mle->head_state[1].end, 8);
    EXPECT_EQ(e.mle->overlap[0].weights, (std::vector<std::int16_t>{3, 3}));
    MLE_NOZZLE_INFO* ni = nullptr;
    ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 1, 0, &ni), 0);
    EXPECT_EQ(ni->head, 1);
    EXPECT_EQ(ni->prev_overlap_start, 0);
    EXPECT_EQ(ni->prev_overlap_end, 2);
    ASSERT_NE(ni->prev_weights, nullptr);
    EXPECT_EQ(ni->prev_weights[0], 3);
    EXPECT_EQ(ni->first_raster, 6);
    ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 0, 0, &ni), 0);
    EXPECT_EQ(ni->next_overlap_start, 6);
    EXPECT_EQ(ni->next_overlap_end, 8);
  }
}

TEST(MleNozzleInfo, NegativeLineMapShiftCountsBackFromTheLastHead) {
  // Two heads of 8 sharing 2 (head 1 from virtual nozzle 6); the line map
  // shifts ink 1's line, the base line, by -1: head 1 prints what head 0 is
  // asked for, and the vertical position takes head 1's start.
  mw::Model m = ModelWith({Seq(1, 0, 0, {14}, {{0, 14}})}, {4});
  WithTwoHeads(m, 8, 2);
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  auto nlm = std::make_unique<NLM>();
  NLM_SetOnOff(nlm.get(), true);
  ASSERT_EQ(NLM_PrepareBeforeLoadingResource(2, 1, true, nlm.get()), 0);
  const std::uint8_t codes[] = {1};
  ASSERT_EQ(NLM_SetRastelColorCodeInOrderOfNozzleLine(1, codes, nlm.get()), 0);
  nlm->head_kind_valid = true;
  nlm->chip_set = true;
  nlm->line_shift = {-1};
  nlm->base_line = 0;
  ASSERT_TRUE(NLM_IsValid(nlm.get()));
  ASSERT_EQ(NLM_GetHeadVerticalShiftAmount(1, nlm.get()), -1);
  e.mle->nlm = std::move(nlm);
  ASSERT_EQ(MLE_Next(e.mle, nullptr, nullptr), 0);  // pass 1 at raster 14
  EXPECT_EQ(MLE_GetVPos(e.mle), 14 + 6);
  MLE_NOZZLE_INFO* ni = nullptr;
  ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 0, 0, &ni), 0);
  EXPECT_EQ(ni->head, 1);
  EXPECT_EQ(ni->nozzle_num, 8);
  EXPECT_EQ(ni->first_raster, 14 + 6);
}

}  // namespace

namespace {

using namespace mletest;

TEST(MleLayerBuilders, FourthPhaseBuildersActOnlyWithFourthPasses) {
  // The fourth-phase logic of the coverage walk (normal passes up to raster
  // 64, fourth passes from 67, lower passes of sub-group 1) with its lower
  // record moved up to raster 58, among the last normal passes. Without
  // fourth-phase passes none of the update builders changes a state.
  mw::Model m = ModelWith({Seq(1, 0, -31, {8}, {{0, 8}}), Seq(6, -30, -10, {8}, {{0, 8}}, {1}, {1}),
                           Seq(7, -30, -10, {8}, {{0, 8}}, {1}, {1}), Seq(2, -10, 0, {8}, {{0, 8}}),
                           Seq(5, -30, 0, {8}, {{0, 8}}, {1}, {1})},
                          {4});
  m.logics[0].d = {{5}, {}, {0}, {0}, {}};
  Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  const std::int32_t normal = e.mle->count[MLE_NORMAL], fourth = e.mle->count[MLE_FOURTH];
  ASSERT_EQ(normal, 9);
  ASSERT_GT(fourth, 0);
  ASSERT_FALSE(e.mle->lower_table.empty());
  for (MLE_SEQ& r : e.mle->seq)
    if (r.kind == 2) r.start_raster = 58;
  auto states = [&](std::int32_t pass) {
    EXPECT_EQ(MakeHeadTable(e.mle, pass), 1) << pass;
    return std::vector<int>(e.mle->head_table.state.begin(), e.mle->head_table.state.end());
  };
  const std::vector<int> normalWith = states(normal - 1), lowerWith = states(normal + fourth);
  e.mle->count[MLE_FOURTH] = 0;
  const std::vector<int> normalWithout = states(normal - 1), lowerWithout = states(normal);
  // With them the MWSW record suppresses and shares nozzles 3-7 of normal
  // pass 8, the lower passes at 58 and 66 suppress 0-2; normal passes 7 and
  // 8 suppress the lower pass's nozzles 4-7.
  EXPECT_EQ(normalWith, (std::vector<int>{5, 5, 5, 7, 7, 7, 7, 7}));
  EXPECT_EQ(lowerWith, (std::vector<int>{0, 0, 0, 0, 5, 5, 5, 5}));
  EXPECT_EQ(normalWithout, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(lowerWithout, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(MleLayerBuilders, HeadsOverlapBuildersAreInertWithOneHead) {
  // Upper, normal and lower passes with and without heads-overlap records
  // of another group and nozzle range: with one head every pass's table and
  // head state stay as they are.
  const std::vector<mw::PassSeq> plain = {Seq(0, 0, 7, {4}, {{0, 8}}), Seq(1, 8, -24, {4}, {{0, 8}}),
                                          Seq(2, -8, 0, {4}, {{0, 8}})};
  std::vector<mw::PassSeq> overlaps = plain;
  for (const int kind : {15, 16, 17}) overlaps.push_back(Seq(kind, 0, 0, {4}, {{2, 6}}, {3}, {1}));
  auto walk = [](const std::vector<mw::PassSeq>& seqs) {
    mw::Model m = ModelWith(seqs, {4}, 1, 0x100);
    m.units[0].fold_cycle = 4;
    Engine e;
    std::vector<std::vector<int>> out;
    if (e.Open(m) != 0 || e.Page(60) != 0) {
      ADD_FAILURE() << "no schedule";
      return out;
    }
    for (std::int32_t p = 0; p < e.mle->TotalPasses(); ++p) {
      EXPECT_EQ(MakeHeadTable(e.mle, p), 1) << p;
      const MLE_HEAD_TABLE& t = e.mle->head_table;
      const MLE_HEAD_STATE& ps = e.mle->head_state[0];
      std::vector<int> row{t.vpos, t.used_first, t.used_end, ps.group[0], ps.group[1], ps.first, ps.end};
      row.insert(row.end(), t.state.begin(), t.state.end());
      out.push_back(std::move(row));
    }
    return out;
  };
  const auto expected = walk(plain);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(walk(overlaps), expected);
}

}  // namespace
