/*
 * Checks the extra output tables that each build can have registered: Set registers a group of
 * tables, Check reports its state, and the lookups return a pointer into the matching row or null.
 * Registrations outlive a test, so the first test resets both builds before looking and the second
 * resets its own at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ExtraTables.h"

namespace zr::hte {
namespace {

TEST(ExtraTablesTest, EmptyTablesAnswerNotSetAndNotFound) {
  QVSResetExtraOutputTypeTable();
  ExtraOutputTables<CprBuild>::Reset();
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Check(), 0u);
  EXPECT_EQ(ExtraOutputTables<Q8Build>::Check(), 0u);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::BaseOutput(4), nullptr);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::SpecialOutput(4), nullptr);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::SpecialHalftone(4), nullptr);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Lut(4), nullptr);
  EXPECT_EQ(ExtraOutputTables<Q8Build>::SpecialDot(4, 2), nullptr);
}

// Each build has its own set; a 16-colour instance deletion clears only its own.
TEST(ExtraTablesTest, EachBuildOwnsItsTablesAndLookupsMatchRows) {
  std::vector<uint32_t> rows(2 * 34, 0);
  rows[0] = 7;
  rows[1] = 3;
  rows[34] = 8;
  rows[35] = 5;
  std::vector<uint32_t> dots(2 * 35, 0);
  dots[0] = 8;
  dots[1] = 1;
  dots[35] = 8;
  dots[36] = 2;
  dots[37] = 4;
  // Base rows are 34 words with the id first, so a hit on 8 points at rows[34 + 1]. Dot rows are
  // 35 words keyed by their first two, so (8, 2) points at dots[35 + 2].
  CgrExtraTables tables{9, {2, rows.data()}, {}, {}, {1, rows.data()}, {2, dots.data()}};
  ExtraOutputTables<CprBuild>::Set(&tables);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Check(), 1u);
  EXPECT_EQ(ExtraOutputTables<Q8Build>::Check(), 0u);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::BaseOutput(8), &rows[35]);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Lut(8), nullptr);  // one row only
  EXPECT_EQ(ExtraOutputTables<CprBuild>::SpecialOutput(7), nullptr);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::SpecialDot(8, 2), &dots[37]);
  EXPECT_EQ(ExtraOutputTables<CprBuild>::SpecialDot(8, 3), nullptr);
  QVSResetExtraOutputTypeTable();
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Check(), 1u);
  // The change shows in the next Check without another Set, so tables must stay alive until Reset.
  tables.flag = 5;
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Check(), 0xFFFFFFFFu);
  ExtraOutputTables<CprBuild>::Reset();
  EXPECT_EQ(ExtraOutputTables<CprBuild>::Check(), 0u);
}

}  // namespace
}  // namespace zr::hte
