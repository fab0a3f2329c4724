// Shapes of the seventeen dispatch tables, their generated kernel names and the
// pair rule, walked over the real tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/DispatchTables.h"

namespace {

// Checks the real dispatch tables against expectations written out by hand. Shapes() gives one
// Shape per table, and the parameterised suite Table runs three tests on each: the row ink counts
// with the closing row, the slots with their kernel names, and the pair that
// Cnvs_GetColorCvtColorFunc picks for a ratio. Halving says what the reduceH slot must hold: a
// kernel named after its own row, or one of two shared dummies. Two plain tests at the end pin
// single names and the answers to bad ids and null arguments.
enum class Halving { Family, Dummy, DummyWp };

// An expected kernel name is prefix, ink count, "C", option and walk joined together. With
// "Cnv_ColorConvert8B4D", 6 inks and option "UnderWhitePd", the Normal slot must be named
// Cnv_ColorConvert8B4D6CUnderWhitePdNormal.
struct Shape {
  CnvTableId id;
  const char* name;
  const char* prefix;  // name of every member up to the ink count
  const char* option;  // between "C" and the walk
  // Compared with the table by position, so the order matters; the closing row is not listed.
  std::vector<std::uint32_t> inks;
  // The row still exists and its 1 still stands in inks; only its kernels are missing.
  bool nullRowFor1;    // a 1-ink row whose kernels are all null
  bool user;           // E and N hold the same user kernel
  Halving halving;
};

// The 1 is put in separately because the ink counts jump from 1 to 4. Range(4, 16, true) gives 1,
// 4, 5 up to 16, which is 14 rows; Range(4, 12, false) gives 9.
std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to, bool with1) {
  std::vector<std::uint32_t> v;
  if (with1) v.push_back(1);
  for (std::uint32_t n = from; n <= to; ++n) v.push_back(n);
  return v;
}

std::vector<Shape> Shapes() {
  using T = CnvTableId;
  // Only the 3D tables have a 1-ink row. The pattern, white-print and under-white tables stop at
  // 12 inks, the others at 16.
  const auto all3 = Range(4, 16, true), all4 = Range(4, 16, false), opt3 = Range(4, 12, true),
             opt4 = Range(4, 12, false);
  // The entries are filled by position, and the two bools sit side by side: nullRowFor1 first,
  // then user. Swapping them still compiles.
  return {
      {T::Color3DFuncTable, "Color3DFuncTable", "Cnv_ColorConvert8B3D", "", all3, false, false, Halving::Family},
      {T::Color16B3DFuncTable, "Color16B3DFuncTable", "Cnv_ColorConvert16B3D", "", all3, false, false,
       Halving::Family},
      {T::Color3DPatternDFuncTable, "Color3DPatternDFuncTable", "Cnv_ColorConvert8B3D", "Pd", opt3, true, false,
       Halving::Family},
      {T::Color3DWprintFuncTable, "Color3DWprintFuncTable", "Cnv_ColorConvert8B3D", "Wp", opt3, false, false,
       Halving::DummyWp},
      {T::Color4DFuncTable, "Color4DFuncTable", "Cnv_ColorConvert8B4D", "", all4, false, false, Halving::Family},
      {T::Color16B4DFuncTable, "Color16B4DFuncTable", "Cnv_ColorConvert16B4D", "", all4, false, false,
       Halving::Family},
      {T::Color4DPatternDFuncTable, "Color4DPatternDFuncTable", "Cnv_ColorConvert8B4D", "Pd", opt4, false, false,
       Halving::Family},
      {T::Color4DUnderWhiteFuncTable, "Color4DUnderWhiteFuncTable", "Cnv_ColorConvert8B4D", "UnderWhite", opt4,
       false, false, Halving::Dummy},
      {T::Color4DUnderWhitePatternDFuncTable, "Color4DUnderWhitePatternDFuncTable", "Cnv_ColorConvert8B4D",
       "UnderWhitePd", opt4, false, false, Halving::Dummy},
      {T::Color3DUserSpecFuncTable, "Color3DUserSpecFuncTable", "Cnv_ColorConvert8B3D", "User", all3, false, true,
       Halving::Dummy},
      {T::Color16B3DUserSpecFuncTable, "Color16B3DUserSpecFuncTable", "Cnv_ColorConvert16B3D", "User", all3, false,
       true, Halving::Dummy},
      {T::Color3DUserSpecPatternDFuncTable, "Color3DUserSpecPatternDFuncTable", "Cnv_ColorConvert8B3D", "UserPd",
       opt3, true, true, Halving::Dummy},
      {T::Color4DUserSpecFuncTable, "Color4DUserSpecFuncTable", "Cnv_ColorConvert8B4D", "User", all4, false, true,
       Halving::Dummy},
      {T::Color16B4DUserSpecFuncTable, "Color16B4DUserSpecFuncTable", "Cnv_ColorConvert16B4D", "User", all4, false,
       true, Halving::Dummy},
      {T::Color4DUserSpecPatternDFuncTable, "Color4DUserSpecPatternDFuncTable", "Cnv_ColorConvert8B4D", "UserPd",
       opt4, false, true, Halving::Dummy},
      {T::Color4DUserSpecUnderWhiteFuncTable, "Color4DUserSpecUnderWhiteFuncTable", "Cnv_ColorConvert8B4D",
       "UserUnderWhite", opt4, false, true, Halving::Dummy},
      {T::Color4DUserSpecUnderWhitePatternDFuncTable, "Color4DUserSpecUnderWhitePatternDFuncTable",
       "Cnv_ColorConvert8B4D", "UserUnderWhitePd", opt4, false, true, Halving::Dummy},
  };
}

class Table : public ::testing::TestWithParam<Shape> {};

TEST_P(Table, RowsInkCountsAndEndRow) {
  const Shape& s = GetParam();
  const CnvDispatchTable* t = Cnv_GetDispatchTable(s.id);
  // Fatal, because the lines below dereference t.
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, s.name);
  // The descriptor and the direct getter must hand out the same array, not merely equal rows.
  EXPECT_EQ(t->rows, Cnv_GetFuncTable(s.id));
  // Fatal, since the loop below would otherwise index s.inks past its end.
  ASSERT_EQ(t->rowCount, s.inks.size());
  for (std::uint32_t r = 0; r < t->rowCount; ++r) EXPECT_EQ(t->rows[r].inkCount, s.inks[r]) << r;
  // rowCount leaves out the closing row, so this index is still inside the array: a table with 13
  // rows has its end row at index 13. Code that walks rows without knowing the count stops on it.
  const ColorCvtFuncEntry& end = t->rows[t->rowCount];
  EXPECT_EQ(end.inkCount, kCnvTableEnd);
  EXPECT_EQ(end.expandH2NxV2, nullptr);
  EXPECT_EQ(end.normal, nullptr);
  EXPECT_EQ(end.reduceH, nullptr);
}

// t->names runs parallel to t->rows, so index r must describe the same row in both.
TEST_P(Table, SlotsAndGeneratedNames) {
  const Shape& s = GetParam();
  const CnvDispatchTable* t = Cnv_GetDispatchTable(s.id);
  for (std::uint32_t r = 0; r < t->rowCount; ++r) {
    const ColorCvtFuncEntry& row = t->rows[r];
    SCOPED_TRACE(row.inkCount);
    if (s.nullRowFor1 && row.inkCount == 1) {
      EXPECT_EQ(row.expandH2NxV2, nullptr);
      EXPECT_EQ(row.normal, nullptr);
      EXPECT_EQ(row.reduceH, nullptr);
      // A row without kernels must skip the checks below, whose first assertion demands a non-null
      // slot.
      continue;
    }
    const std::string stem = std::string(s.prefix) + std::to_string(row.inkCount) + "C" + s.option;
    // The three arrays share one index: 0 expansion, 1 normal, 2 halving. Their order must stay
    // the same.
    const ColorCvtKernel slots[3] = {row.expandH2NxV2, row.normal, row.reduceH};
    const char* names[3] = {t->names[r].expandH2NxV2, t->names[r].normal, t->names[r].reduceH};
    const char* walks[3] = {"ExpandH2NxV2", "Normal", "ReduceH"};
    for (int i = 0; i < 3; ++i) {
      // Every family is built: outside the empty 1-ink rows no slot is empty.
      ASSERT_NE(slots[i], nullptr) << walks[i];
      ASSERT_NE(names[i], nullptr) << walks[i];
      // A shared dummy carries no ink count in its name, so it cannot match the stem; it is
      // checked after the loop.
      if (i == 2 && s.halving != Halving::Family) continue;
      // In a user table slot 0 must also carry the name ending in Normal, because both slots hold
      // one kernel.
      const std::string expected = stem + (s.user ? "Normal" : walks[i]);
      EXPECT_EQ(names[i], expected);
      // Goes the other way, from the function pointer back to its name, so a row holding the wrong
      // kernel shows up even when its name entry is right.
      EXPECT_STREQ(Cnv_GetKernelName(slots[i]), expected.c_str());
    }
    if (s.user) {
      EXPECT_EQ(row.expandH2NxV2, row.normal);
    }
    if (s.halving == Halving::Dummy) {
      EXPECT_EQ(row.reduceH, &Cnv_ColorConvertDummy);
      EXPECT_STREQ(t->names[r].reduceH, "Cnv_ColorConvertDummy");
    }
    if (s.halving == Halving::DummyWp) {
      EXPECT_EQ(row.reduceH, &Cnv_ColorConvertDummyWp);
      EXPECT_STREQ(t->names[r].reduceH, "Cnv_ColorConvertDummyWp");
    }
  }
}

// The pair rule on every row: ratio above 0x10000 both R; odd both N; even
// N then E. A null slot fails the lookup.
TEST_P(Table, PairRuleForEveryRow) {
  const Shape& s = GetParam();
  const ColorCvtFuncEntry* rows = Cnv_GetFuncTable(s.id);
  // Runs to the end marker instead of rowCount, the way a caller holding only the row pointer has
  // to.
  for (const ColorCvtFuncEntry* row = rows; row->inkCount != kCnvTableEnd; ++row) {
    // 0x20001 is odd as well as above 0x10000, so this case shows that the size of the ratio is
    // tested before its parity.
    const struct {
      std::uint32_t ratio;
      ColorCvtKernel slot0, slot1;
    } cases[] = {{1, row->normal, row->normal},
                 {3, row->normal, row->normal},
                 {2, row->normal, row->expandH2NxV2},
                 {0x20001, row->reduceH, row->reduceH}};
    for (const auto& c : cases) {
      // Both slots start out non-null, so a lookup that left one unwritten would fail the
      // comparisons for an empty row.
      ColorCvtKernelPair pair{{&Cnv_ColorConvertDummy, &Cnv_ColorConvertDummy}};
      const int result = Cnvs_GetColorCvtColorFunc(&pair, row->inkCount, c.ratio, rows);
      EXPECT_EQ(pair.slot[0], c.slot0) << row->inkCount << " " << c.ratio;
      EXPECT_EQ(pair.slot[1], c.slot1) << row->inkCount << " " << c.ratio;
      // Only the empty 1-ink rows fail the lookup; every built row answers.
      const bool emptyRow = row->normal == nullptr && row->expandH2NxV2 == nullptr && row->reduceH == nullptr;
      // The lookup returns 0 on success and 1 on failure. A dummy in reduceH counts as a kernel,
      // so halving on such a row still succeeds.
      EXPECT_EQ(result, emptyRow ? 1 : 0) << row->inkCount << " " << c.ratio;
      if (!emptyRow) {
        EXPECT_NE(pair.slot[0], nullptr) << row->inkCount << " " << c.ratio;
      }
    }
  }
  // No table has a row for 2 or 3 inks, nor beyond 16; the pair comes back empty.
  for (std::uint32_t n : {0u, 2u, 3u, 17u, 32u}) {
    // Filled in advance again, so that the null checks prove the failed lookup cleared the pair.
    ColorCvtKernelPair pair{{&Cnv_ColorConvertDummy, &Cnv_ColorConvertDummy}};
    EXPECT_EQ(Cnvs_GetColorCvtColorFunc(&pair, n, 1, rows), 1);
    EXPECT_EQ(pair.slot[0], nullptr);
    EXPECT_EQ(pair.slot[1], nullptr);
  }
}

// The table name becomes the test name suffix, which googletest requires to be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(RealTables, Table, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(DispatchTables, RgbNormalAndUserKernelsAreBuilt) {
  for (CnvTableId id : {CnvTableId::Color3DFuncTable, CnvTableId::Color3DUserSpecFuncTable}) {
    const CnvDispatchTable* t = Cnv_GetDispatchTable(id);
    for (std::uint32_t r = 0; r < t->rowCount; ++r) EXPECT_NE(t->rows[r].normal, nullptr) << t->name << r;
  }
  EXPECT_STREQ(Cnv_GetKernelName(Cnv_GetFuncTable(CnvTableId::Color3DFuncTable)[0].normal),
               "Cnv_ColorConvert8B3D1CNormal");
  // Index 13 is the 16-ink row: index 0 holds 1 ink, and from index 1 on the ink count is the
  // index plus 3.
  EXPECT_STREQ(Cnv_GetKernelName(Cnv_GetFuncTable(CnvTableId::Color3DUserSpecFuncTable)[13].normal),
               "Cnv_ColorConvert8B3D16CUserNormal");
}

TEST(DispatchTables, LookupsOutsideTheTables) {
  // The table count, cast to an id, must be refused like the far larger 99 below.
  EXPECT_EQ(Cnv_GetDispatchTable(static_cast<CnvTableId>(kCnvTableCount)), nullptr);
  EXPECT_EQ(Cnv_GetFuncTable(static_cast<CnvTableId>(99)), nullptr);
  EXPECT_EQ(Cnv_GetKernelName(nullptr), nullptr);
  ColorCvtKernelPair pair{};
  // A null table and a null pair are both reported as a failed lookup, with the same 1 as an
  // unknown ink count.
  EXPECT_EQ(Cnvs_GetColorCvtColorFunc(&pair, 4, 1, nullptr), 1);
  EXPECT_EQ(Cnvs_GetColorCvtColorFunc(nullptr, 4, 1, Cnv_GetFuncTable(CnvTableId::Color3DFuncTable)), 1);
}

}  // namespace
