/*
 * Checks the data-shift object in its default state, where a page line is its own nozzle number on
 * a single head and a negative line is outside. The tests also tell the getters, which leave
 * ErrorInfo at 0, from the direct table lookup, which records a detail. ErrorInfo is shared by the
 * whole process, so the checks for 0 must run before the lookup that records.
 */
#include <gtest/gtest.h>

#include "halftone/engine/DataShift.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

using B = CprBuild;

class DataShiftTest : public ::testing::Test, public testing::IndexParse<B> {};

TEST_F(DataShiftTest, DefaultTableUsesThePageLine) {
  DstDataShift* d = Dst_CreateDataShift(nullptr, nullptr, mem);
  ASSERT_NE(d, nullptr);
  for (int32_t line : {0, 123, 0x7FFFFFFF}) {
    EXPECT_EQ(Dst_DataShiftGetCorrection(d, line), 0u) << line;
    EXPECT_EQ(Dst_GetUseHeadNum<B>(d, line, 5), 1u) << line;
    EXPECT_EQ(Dst_GetUseNozzleNumber<B>(d, line, 5, 0), static_cast<uint32_t>(line)) << line;
    EXPECT_EQ(Dst_GetUseNozzleNumber<B>(d, line, 5, 1), kAbsent) << line;
    EXPECT_EQ(Dst_GetUseSmlRate<B>(d, line, 5, 0), 255u) << line;
    EXPECT_EQ(Dst_GetUseSmlRate<B>(d, line, 5, 1), 0u) << line;
  }
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u);
}

TEST_F(DataShiftTest, NegativeLineIsOutside) {
  DstDataShift* d = Dst_CreateDataShift(nullptr, nullptr, mem);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Dst_DataShiftGetCorrection(d, -1), 1u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u) << "the correction check records nothing";
  EXPECT_EQ(Dst_GetUseHeadNum<B>(d, -1, 0), 0u);
  EXPECT_EQ(Dst_GetUseNozzleNumber<B>(d, -1, 0, 0), kAbsent);
  EXPECT_EQ(Dst_GetUseSmlRate<B>(d, -1, 0, 0), 0u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u) << "the getters record nothing";
  EXPECT_EQ(Dsts_GetDataShiftTable<B>(nullptr, 0), nullptr);
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u) << "no table is not a line outside it";
  EXPECT_EQ(Dsts_GetDataShiftTable<B>(d, -1), nullptr);
  EXPECT_EQ(ErrorInfo<B>::Get(), 3010005u) << "the direct lookup records the line outside";
  EXPECT_EQ(Dst_GetUseHeadNum<B>(nullptr, 0, 0), 0u);
  EXPECT_EQ(Dst_DataShiftGetCorrection(nullptr, 0), 1u);
}

TEST_F(DataShiftTest, OnlyAnEmptyRecordIsAccepted) {
  int a = 0, b = 0;
  const _QVS_CPR_DATASHIFT_FUNC full{{&a, &b, nullptr}};
  // The first two pointers decide: full has both set and is refused, while half lacks the second
  // and is accepted although its third is set.
  const _QVS_CPR_DATASHIFT_FUNC half{{&a, nullptr, &b}};
  EXPECT_EQ(Dst_CreateDataShift(&full, nullptr, mem), nullptr);
  DstDataShift* d = Dst_CreateDataShift(&half, nullptr, mem);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Dst_SetDataShiftDataShift(d, &full), 1u);
  EXPECT_EQ(Dst_SetDataShiftDataShift(d, nullptr), 0u);
  EXPECT_EQ(Dst_SetDataShiftDataShift(nullptr, nullptr), 1u);
  EXPECT_EQ(Dst_GetUseNozzleNumber<B>(d, 9, 0, 0), 9u);
}

}  // namespace
}  // namespace zr::hte
