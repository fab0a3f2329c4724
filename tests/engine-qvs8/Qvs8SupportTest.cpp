/*
 * Checks the small memory and string helpers in two ways. The first test calls them directly with
 * null pointers, an oversized count and ordinary strings. The second puts them into an instance's
 * callback table and takes that instance through creation, job start and a query.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/engine/qvs8/Qvs8Support.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

TEST(Qvs8SupportTest, HelpersRefuseWhatTheyCannotServe) {
  // One more than INT_MAX elements is refused even at one byte each.
  EXPECT_EQ(QVS_Calloc(size_t{INT_MAX} + 1, 1), nullptr);
  EXPECT_EQ(QVS_Strcpy(nullptr, "a"), nullptr);
  char buf[4] = "xyz";
  EXPECT_EQ(QVS_Strcpy(buf, nullptr), nullptr);
  EXPECT_EQ(QVS_Strcpy(buf, "ab"), buf);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(QVS_Strlen(nullptr), 0u);
  EXPECT_EQ(QVS_Atoi("42"), 42);
  // The strings differ only in their third character, so a count of 3 sees it and a count of 2
  // stops before it.
  EXPECT_LT(QVS_Strncmp("abc", "abd", 3), 0);
  EXPECT_EQ(QVS_Strncmp("abc", "abd", 2), 0);
  uint32_t size = 7;
  EXPECT_EQ(QVS_GetResource(nullptr, &size, 0, 0), nullptr);
  QVS_FreeResource(nullptr, nullptr);
}

// An instance whose memory and string services are the library's helpers
// (the fake host still serves the resources).
TEST(Qvs8SupportTest, AnInstanceRunsOnTheHelpers) {
  Q8Job job;
  job.cb.Calloc = QVS_Calloc;
  job.cb.Free = QVS_Free;
  job.cb.Memcpy = QVS_Memcpy;
  job.cb.Memset = QVS_Memset;
  job.cb.Memcmp = QVS_Memcmp;
  job.cb.Strcpy = QVS_Strcpy;
  job.cb.Strcmp = QVS_Strcmp;
  job.cb.Strncmp = QVS_Strncmp;
  job.cb.Strlen = QVS_Strlen;
  job.cb.Atoi = QVS_Atoi;
  ASSERT_EQ(job.Create(0), 0u);
  ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
  signed char order[16];
  EXPECT_EQ(QVS_GetOutputColorOrder(job.handle, order), 4);
}

}  // namespace
}  // namespace zr::hte::q8test
