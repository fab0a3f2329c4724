/*
 * Pins the numbers in which the 32-colour and 16-colour builds differ, from host resource types to
 * error details and line lengths, by calling each build's traits directly without an engine
 * object.
 */
#include <gtest/gtest.h>

#include "halftone/engine/EngineBuild.h"

namespace zr::hte {
namespace {

// What the two builds ask their host for, by resource kind.
TEST(BuildTraitsTest, ResourceTypeNumbersOfEachBuild) {
  // -1 means the build has no number for that kind. The Q8 build has none for the read-info kinds,
  // so its numbers close up: Rate is 5 in one and 3 in the other.
  struct Row { ResKind kind; int cpr, q8; };
  const Row rows[] = {
      {ResKind::Index, 0, 0},        {ResKind::Lut, 1, 1},          {ResKind::LutReadInfo, 2, -1},
      {ResKind::Sml, 3, 2},          {ResKind::SmlReadInfo, 4, -1}, {ResKind::Rate, 5, 3},
      {ResKind::RateReadInfo, 6, -1}, {ResKind::Config, 7, 4},      {ResKind::Dither, 8, 5},
      {ResKind::DitherColor, 9, 6},  {ResKind::DitherReadInfo, 10, -1}, {ResKind::DitherOffset, 11, 7},
      {ResKind::DitherOffsetReadInfo, 12, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CprBuild::ResType(r.kind), r.cpr) << static_cast<int>(r.kind);
    EXPECT_EQ(Q8Build::ResType(r.kind), r.q8) << static_cast<int>(r.kind);
  }
}

TEST(BuildTraitsTest, NumbersThatDifferBetweenTheBuilds) {
  static_assert(CprBuild::kMaxColors == 32 && Q8Build::kMaxColors == 16);
  static_assert(CprBuild::kMultiDutyWords == 32 && Q8Build::kMultiDutyWords == 16);
  static_assert(CprBuild::Detail(203, 3) == CprBuild::kDetailReadController);
  // This build leaves four digits for the second number, 42 * 10000 + 55, the other one only two,
  // 42 * 100 + 54.
  static_assert(CprBuild::Detail(42, 55) == 420055 && Q8Build::Detail(42, 54) == 4254);
  // Intermediate line length: the 32-colour build rounds 16-bit lines to 4 values.
  struct Row { int width, element, cpr, q8; };
  const Row rows[] = {{1, 1, 8, 8}, {8, 1, 16, 16}, {10, 2, 12, 16}, {12, 2, 16, 16}, {13, 2, 16, 16}};
  for (const Row& r : rows) {
    EXPECT_EQ(CprBuild::IntermLineLength(r.width, r.element), r.cpr) << r.width;
    EXPECT_EQ(Q8Build::IntermLineLength(r.width, r.element), r.q8) << r.width;
  }
}

}  // namespace
}  // namespace zr::hte
