/*
 * Compares the colour lists a manager answers with literal ones. Read drains a manager through its
 * getters into a Lists, which the first test checks for eight combinations of output type, dot
 * kind and black code; later tests cover refused creations, reverse lookups, the static tables and
 * extra tables. Extra tables are set per build and not per manager, so both builds must be reset
 * before anything relies on the built-in rows again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ExtraTables.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

using List = std::vector<uint32_t>;
// Answer for an index out of range or a code not in the list, and for a failed check of the extra
// tables.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// What a manager answers, list by list.
struct Lists {
  // The cases fill these fields by position, so a reordered field would compare the wrong lists.
  List output, masks, dthOff, lut, real, halftone;
  uint32_t io;
};

Lists Read(const CgrClrMgr* m) {
  Lists l;
  for (int32_t i = 0; i < static_cast<int32_t>(Cgr_GetOutputColorNum(m)); ++i) {
    l.output.push_back(Cgr_GetOutputColorCode(m, i));
    l.masks.push_back(Cgr_GetOutputDotNum(m, i));
    l.dthOff.push_back(Cgr_GetOutputDthOffOrder(m, i));
  }
  for (int32_t i = 0; i < static_cast<int32_t>(Cgr_GetLutColorNum(m)); ++i) l.lut.push_back(Cgr_GetLutColorCode(m, i));
  // The real list needs its own count because it can be longer than the output list: type 44 has
  // six output colours but eight real ones.
  for (int32_t i = 0; i < static_cast<int32_t>(Cgr_GetRealOutputColorNum(m)); ++i) {
    l.real.push_back(Cgr_GetRealOutputColorCode(m, i));
  }
  for (int32_t i = 0; i < static_cast<int32_t>(Cgr_GetHalftoneColorNum(m)); ++i) {
    l.halftone.push_back(Cgr_GetHalftoneColorCode(m, i));
  }
  l.io = Cgr_GetColorIOFormat(m);
  return l;
}

class ClrMgrTest : public ::testing::Test, public testing::IndexParse<CprBuild> {};

TEST_F(ClrMgrTest, OutputTypesGiveTheirLists) {
  const struct {
    int32_t type;
    // A non-zero black code replaces 0 in the real list only: type 3 with 12 gives 1, 2, 3, 12, 4,
    // 5 there, while the output, LUT and halftone lists keep 0. Dot kind 34 gives the first two
    // colours mask 5 and adds 257 and 258 (256 plus 1 and 2) to the halftone list, where the real
    // list has 4 and 5.
    uint32_t dotKind, black;
    Lists want;
  } cases[] = {
      {1, 1, 0, {{1, 2, 3, 0}, {1, 1, 1, 1}, {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}, 1}},
      {2, 2, 0, {{1, 2, 3}, {3, 3, 3}, {0, 1, 2}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 1}},
      {3, 2, 12, {{1, 2, 3, 0, 4, 5}, {3, 3, 3, 3, 3, 3}, {1, 2, 3, 0, 4, 5}, {1, 4, 2, 5, 3, 0},
                  {1, 2, 3, 12, 4, 5}, {1, 2, 3, 0, 4, 5}, 1}},
      {11, 34, 0, {{1, 2, 3, 0}, {5, 5, 3, 3}, {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0, 4, 5},
                   {1, 2, 3, 0, 257, 258}, 1}},
      {44, 34, 3, {{1, 2, 3, 0, 8, 7}, {5, 5, 3, 3, 3, 3}, {1, 2, 3, 0, 4, 5}, {1, 8, 2, 7, 3, 0},
                   {1, 2, 3, 3, 4, 5, 8, 7}, {1, 2, 3, 0, 257, 258, 8, 7}, 1}},
      {55, 34, 0, {{1, 2, 3, 12, 7, 13}, {5, 5, 3, 3, 3, 3}, {1, 2, 3, 0, 4, 5}, {1, 2, 3, 12, 7, 13},
                   {1, 2, 3, 12, 4, 5, 7, 13}, {1, 2, 3, 12, 257, 258, 7, 13}, 1}},
      {62, 1, 0, {{1, 2, 3, 0, 4, 5, 7, 10, 22, 27}, List(10, 1), {1, 2, 3, 0, 4, 5, 6, 7, 8, 9},
                  {1, 4, 2, 5, 3, 0, 7, 10, 22, 27}, {1, 2, 3, 0, 4, 5, 7, 10, 22, 27},
                  {1, 2, 3, 0, 4, 5, 7, 10, 22, 27}, 1}},
      {1012, 2, 0, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, List(12, 3), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2}},
  };
  for (const auto& k : cases) {
    CgrClrMgr* m = Cgr_CreateClrMgr<CprBuild>(k.type, k.dotKind, k.black, mem);
    ASSERT_NE(m, nullptr) << "output type " << k.type;
    const Lists got = Read(m);
    EXPECT_EQ(got.output, k.want.output) << k.type;
    EXPECT_EQ(got.masks, k.want.masks) << k.type;
    EXPECT_EQ(got.dthOff, k.want.dthOff) << k.type;
    EXPECT_EQ(got.lut, k.want.lut) << k.type;
    EXPECT_EQ(got.real, k.want.real) << k.type;
    EXPECT_EQ(got.halftone, k.want.halftone) << k.type;
    EXPECT_EQ(got.io, k.want.io) << k.type;
    EXPECT_EQ(Cgr_DeleteClrMgr<CprBuild>(m, mem), 0u);
  }
}

// Several rows spoil a combination that works above: type 11 is created with kind 34 but not with
// 2 or 0x12, and type 1012 with kind 2 and black 0 but not with kind 34.
TEST_F(ClrMgrTest, CreationFailures) {
  const struct {
    const char* what;
    int32_t type;
    uint32_t dotKind, black;
  } cases[] = {
      {"no row", 21, 1, 0},
      {"no row above the table", 63, 1, 0},
      {"special output row without a special dot kind", 11, 2, 0},
      {"special dot kind without a special dot row", 1, 34, 0},
      {"special dot kind the dot table does not know", 11, 0x12, 0},
      {"special type with a black code", 1012, 1, 3},
      {"special type with dot kind 34", 1012, 34, 0},
      {"1017 is not special", 1017, 1, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(Cgr_CreateClrMgr<CprBuild>(k.type, k.dotKind, k.black, mem), nullptr) << k.what;
  EXPECT_EQ(Cgr_CreateClrMgr<CprBuild>(1, 1, 0, nullptr), nullptr);
  // The same arguments create a manager in the first test, so the null here comes from the failed
  // first allocation alone.
  host.FailAllocationAt(1);
  EXPECT_EQ(Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem), nullptr);
  EXPECT_EQ(Cgr_DeleteClrMgr<CprBuild>(nullptr, mem), 320001u);
  EXPECT_EQ(Cgr_DeleteClrMgr<Q8Build>(nullptr, mem), 3201u);
}

TEST_F(ClrMgrTest, OrderQueries) {
  CgrClrMgr* m = Cgr_CreateClrMgr<CprBuild>(11, 34, 0, mem);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Cgr_IsV6UpperColor(m, 257), 1u);
  EXPECT_EQ(Cgr_IsV6UpperColor(m, 2), 0u);
  EXPECT_EQ(Cgr_IsV6UpperColor(m, 259), kNone);
  // Halftone index 4 holds 257, whose low 8 bits are 1, the code at output position 0; index 5
  // holds 258 and leads to position 1 in the same way. Index 6 is past the six halftone colours.
  EXPECT_EQ(Cgr_GetOutputColorOrderByHalftoneIndex(m, 4), 0u);
  EXPECT_EQ(Cgr_GetOutputColorOrderByHalftoneIndex(m, 5), 1u);
  EXPECT_EQ(Cgr_GetOutputColorOrderByHalftoneIndex(m, 6), kNone);
  EXPECT_EQ(Cgr_GetHalftoneColorOrder(m, 258), 5u);
  EXPECT_EQ(Cgr_GetHalftoneColorOrder(m, 2 + 512), kNone);  // full code compared
  EXPECT_EQ(Cgr_GetOutputColorOrder(m, 3 + 256), 2u);       // low 8 bits compared
  EXPECT_EQ(Cgr_GetLutColorOrder(m, 0), 3u);
  // The order values are 1, 2, 3, 0, so value 0 sits at position 3, value 3 at position 2, and 4
  // nowhere.
  EXPECT_EQ(Cgr_GetOutputColorOrderByDthOff(m, 0), 3u);
  EXPECT_EQ(Cgr_GetOutputColorOrderByDthOff(m, 3), 2u);
  EXPECT_EQ(Cgr_GetOutputColorOrderByDthOff(m, 4), kNone);
  for (int32_t bad : {-1, 4}) {
    EXPECT_EQ(Cgr_GetOutputColorCode(m, bad), kNone);
    EXPECT_EQ(Cgr_GetOutputDotNum(m, bad), kNone);
    EXPECT_EQ(Cgr_GetOutputDthOffOrder(m, bad), kNone);
  }
  EXPECT_EQ(Cgr_GetRealOutputColorCode(m, 6), kNone);

  const CgrClrMgr* none = nullptr;
  EXPECT_EQ(Cgr_GetOutputColorNum(none), 0u);
  EXPECT_EQ(Cgr_GetHalftoneColorNum(none), 0u);
  EXPECT_EQ(Cgr_GetColorIOFormat(none), 0u);
  EXPECT_EQ(Cgr_GetOutputColorOrder(none, 1), kNone);
  EXPECT_EQ(Cgr_IsV6UpperColor(none, 257), kNone);
}

TEST_F(ClrMgrTest, TableLookups) {
  ASSERT_NE(Cgr_GetBaseOutputTable(7), nullptr);
  // The codes start at word 1; the end pointer is exclusive, so this reads seven codes.
  EXPECT_EQ(List(Cgr_GetBaseOutputTable(7) + 1, Cgr_GetBaseOutputTable(7) + 8), (List{1, 2, 3, 0, 8, 9, 10}));
  EXPECT_EQ(Cgr_GetLutTable(21), nullptr);
  EXPECT_EQ(Cgr_GetSpecialOutputTable(12), nullptr);
  ASSERT_NE(Cgr_GetSpecialDotTable(44, 34), nullptr);
  EXPECT_EQ(Cgr_GetSpecialDotTable(44, 34)[0], 6u);
  EXPECT_EQ(Cgr_GetSpecialDotTable(44, 2), nullptr);
  EXPECT_EQ(Cgr_GetLutTableSp(1007), nullptr);
  ASSERT_NE(Cgr_GetLutTableSp(1016), nullptr);
  EXPECT_EQ(Cgr_GetLutTableSp(1016)[0], 16u);
  EXPECT_EQ(Cgr_CheckExtraOutputTypeTable<CprBuild>(), 0u);
}

// Extra tables, when set, take the place of the built-in ones; the 16-colour
// build refuses a row it cannot hold, and an unknown flag fails creation.
TEST_F(ClrMgrTest, ExtraTablesAndTheBuildsColourLimit) {
  std::vector<uint32_t> row(kCgrRowWords, 0);
  // A row is the output type, the number of colours, then the codes, here 1 to 20.
  row[0] = 5;
  row[1] = 20;
  for (uint32_t i = 0; i < 20; ++i) row[2 + i] = i + 1;
  CgrExtraTables extra{};
  extra.flag = 31;
  extra.base_output = extra.lut = CgrExtraTable{1, row.data()};
  // Set keeps the address and makes no copy, so extra and row must stay alive until Reset; the
  // flag changed further down takes effect without another Set.
  ExtraOutputTables<CprBuild>::Set(&extra);
  ExtraOutputTables<Q8Build>::Set(&extra);
  CgrClrMgr* m = Cgr_CreateClrMgr<CprBuild>(5, 1, 0, mem);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Cgr_GetOutputColorNum(m), 20u);
  EXPECT_EQ(Cgr_GetLutColorCode(m, 19), 20u);
  EXPECT_EQ(Cgr_GetOutputDthOffOrder(m, 19), 19u);
  // The same row has 20 colours, more than the 16 this build can hold.
  EXPECT_EQ(Cgr_CreateClrMgr<Q8Build>(5, 1, 0, mem), nullptr);
  EXPECT_EQ(Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem), nullptr) << "the extra tables have no row for type 1";
  extra.flag = 7;
  EXPECT_EQ(Cgr_CheckExtraOutputTypeTable<CprBuild>(), kNone);
  EXPECT_EQ(Cgr_CreateClrMgr<CprBuild>(5, 1, 0, mem), nullptr);
  ExtraOutputTables<CprBuild>::Reset();
  ExtraOutputTables<Q8Build>::Reset();
  // Type 1016 has no extra row, so its creation shows that the built-in tables are back.
  EXPECT_NE(Cgr_CreateClrMgr<Q8Build>(1016, 1, 0, mem), nullptr);
}

}  // namespace
}  // namespace zr::hte
