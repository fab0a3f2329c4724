/*
 * Checks the engine's detail words: a nonzero value stays until a write of 0 clears it, and the
 * two builds store theirs apart. The words outlive a test, so each test clears those it uses
 * before and after.
 */
#include <gtest/gtest.h>

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {
namespace {

TEST(ErrorInfoTest, FirstDetailSinceTheLastClearingWins) {
  QVS_CPR_SetErrorInfo(0);
  QVS_CPR_SetErrorInfo(7);
  QVS_CPR_SetErrorInfo(5);
  EXPECT_EQ(QVS_CPR_GetErrorInfo(), 7u);
  QVS_CPR_SetErrorInfo(0);
  EXPECT_EQ(QVS_CPR_GetErrorInfo(), 0u);
  QVS_CPR_SetErrorInfo(5);
  EXPECT_EQ(QVS_CPR_GetErrorInfo(), 5u);
  QVS_CPR_SetErrorInfo(0);
}

TEST(ErrorInfoTest, EachBuildKeepsItsOwnWord) {
  QVS_CPR_SetErrorInfo(0);
  QVSSetErrorInfo(0);
  // Detail(42, 52) is 42 * 10000 + 52 = 420052 in this build, but 42 * 100 + 52 = 4252 in Q8Build.
  QVS_CPR_SetErrorInfo(CprBuild::Detail(42, 52));
  EXPECT_EQ(QVSGetErrorInfo(nullptr), 0u);
  QVSSetErrorInfo(Q8Build::Detail(42, 52));
  const char* text = nullptr;
  EXPECT_EQ(QVSGetErrorInfo(&text), 4252u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(QVS_CPR_GetErrorInfo(), 420052u);
  QVS_CPR_SetErrorInfo(0);
  QVSSetErrorInfo(0);
}

}  // namespace
}  // namespace zr::hte
