// Schedule-time helpers on hand-made instances: the nozzle search, the lower
// pass widening and the propagation-area ends.
#include <gtest/gtest.h>

#include "microweave/logic/MleEngine.h"

namespace {

MLE_SEQ Record(int kind, std::int32_t start, std::int32_t end, std::vector<std::int32_t> feeds, std::uint16_t first,
               std::uint16_t last) {
  MLE_SEQ s;
  s.kind = kind;
  s.start_raster = start;
  s.end_raster = end;
  s.p_feed.assign(feeds.begin(), feeds.end());
  s.p_nozzle_range.assign(feeds.size(), MLE_NOZZLE_RANGE{first, last});
  s.p_group_no = {1};
  s.p_sub_group_no = {0};
  s.cycle_length = 0;
  for (std::int32_t f : feeds) s.cycle_length += f;
  return s;
}

// A schedule table holding the given entries, from the platform's memory.
template <class T>
void Put(ZrfBlock<T>& table, std::vector<T> entries) {
  static const ZRF_COMMON zrf = MakeZrfCommon();
  ASSERT_TRUE(table.Allocate(&zrf, entries.size()));
  std::copy(entries.begin(), entries.end(), table.begin());
}

// One layer record at rasters 10, 14, 18 with nozzles [0, 8) at pitch 1.
struct LayerFixture : ::testing::Test {
  MLE_INSTANCE m;
  void SetUp() override {
    m.logic.nozzle_pitch = 1;
    m.seq = {Record(5, 10, 100, {4}, 0, 8)};
    Put(m.layer_records, {0});
    m.layer_pass_num = 3;
    Put(m.layer_table, std::vector<MLE_NOZZLE_ENTRY>(3, MLE_NOZZLE_ENTRY{0, 8, 1, 0}));
  }
  std::vector<int> Firsts() const {
    std::vector<int> v;
    for (const MLE_NOZZLE_ENTRY& e : m.layer_table) v.push_back(e.first);
    return v;
  }
};

TEST_F(LayerFixture, SearchCutsTheEntryAtTheLimit) {
  int pass = -1;
  EXPECT_EQ(SearchNozzle(&m, m.seq[0], 0, 14, 16, 0, 0, &pass), 1);
  EXPECT_EQ(pass, 1);
  EXPECT_EQ(Firsts(), (std::vector<int>{0, 2, 0}));
  // The rest of that entry answers the next search in its range.
  EXPECT_EQ(SearchNozzle(&m, m.seq[0], 0, 16, 18, 1, 0, &pass), 1);
  EXPECT_EQ(Firsts(), (std::vector<int>{0, 4, 0}));
}

TEST_F(LayerFixture, SearchNoEntryAnswersChangesNothing) {
  int pass = -1;
  EXPECT_EQ(SearchNozzle(&m, m.seq[0], 0, 13, 20, 0, 0, &pass), -1);
  EXPECT_EQ(SearchNozzle(&m, m.seq[0], 0, 14, 20, 2, 0, &pass),
            -1);  // other group
  EXPECT_EQ(Firsts(), (std::vector<int>{0, 0, 0}));
}

TEST_F(LayerFixture, SearchHandsAnEntryOnPastItsEnd) {
  int pass = -1;
  // Entry 0 (raster 10) reaches only to 18; the rest goes to the entry that
  // prints raster 18, which the limit then cuts at its end as well.
  EXPECT_EQ(SearchNozzle(&m, m.seq[0], 0, 10, 30, 0, 0, &pass), 0);
  EXPECT_EQ(pass, 0);
  EXPECT_EQ(Firsts(), (std::vector<int>{8, 0, 8}));
}

struct LowerFixture : ::testing::Test {
  MLE_INSTANCE m;
  MLE_SEQ r = Record(2, 50, 70, {4}, 0, 8);
  void SetUp() override {
    m.logic.nozzle_pitch = 1;
    Put(m.lower_table, {{5, 8, 1, 0}, {6, 8, 1, 1}, {3, 8, 2, 0}});
  }
};

TEST_F(LowerFixture, UpdateWidensTheFirstMatchingEntry) {
  UpdateNozzle(&m, r, 57, 1, 0);  // entry 1 at 54: other sub-group, nozzle 3
  EXPECT_EQ(m.lower_table[0].first, 5);
  EXPECT_EQ(m.lower_table[1].first, 3);
  UpdateNozzle(&m, r, 62, 1, 0);  // nozzle 8 would raise it
  EXPECT_EQ(m.lower_table[1].first, 3);
  UpdateNozzle(&m, r, 40, 1, 0);  // above the pass: nozzle 0, never below
  EXPECT_EQ(m.lower_table[1].first, 0);
}

TEST_F(LowerFixture, UpdateStaysWithinTheLowerTable) {
  // A record with more passes than the table has entries: the raster matches
  // only its fifth pass, which has no entry.
  const MLE_SEQ longer = Record(1, 50, 200, {4}, 0, 8);
  Put(m.lower_table, {m.lower_table[0], m.lower_table[1]});
  UpdateNozzle(&m, longer, 66, 2, 1);
  EXPECT_EQ(m.lower_table[0].first, 5);
  EXPECT_EQ(m.lower_table[1].first, 6);
}

TEST(MlePropArea, RasterEndCountsFromThePageEnd) {
  MLE_INSTANCE m;
  m.page_length = 1000;
  MLE_PROP_CALL call;
  std::int32_t raster = 0;
  ASSERT_TRUE(PropAreaMethod(&m, 2, -10, call, &raster));
  EXPECT_EQ(raster, 990);
  call.o = -3;
  ASSERT_TRUE(PropAreaMethod(&m, 2, 5, call, &raster));
  EXPECT_EQ(raster, 1003);
  EXPECT_FALSE(PropAreaMethod(&m, 3, 0, call, &raster));  // no lower record
  EXPECT_FALSE(PropAreaMethod(&m, 7, 0, call, &raster));
}

TEST(MlePropArea, CalcTypesChooseTheMethod) {
  MLE_INSTANCE m;
  m.slot.fill(-1);
  MLE_PROP_CALL call;
  call.stored = 42;
  struct Case {
    int type, kind, stop;
    bool named;
    int method;
    std::int32_t value;
  } cases[] = {
      {255, 1, 0, false, 0, 0}, {4, 1, 0, false, 0, 0}, {1, 1, 0, true, 1, 42}, {2, 1, 1, true, 2, 42},
      {3, 1, 0, true, 3, 42},   {0, 22, 0, true, 6, 1}, {0, 22, 1, true, 2, 0}, {0, 25, 0, true, 5, 1},
      {0, 20, 1, true, 4, 0},   {0, 3, 0, true, 1, 0},  {0, 3, 1, true, 2, 0},  {0, 7, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    call.kindEnd = c.kind * 2 + c.stop;
    int method = 0;
    std::int32_t value = -1;
    EXPECT_EQ(PropAreaCalcType(&m, c.type, call, &method, &value), c.named) << c.type << "/" << c.kind;
    if (c.named) {
      EXPECT_EQ(method, c.method) << c.type << "/" << c.kind;
      EXPECT_EQ(value, c.value) << c.type << "/" << c.kind;
    }
  }
}

}  // namespace
