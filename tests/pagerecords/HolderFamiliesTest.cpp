// The page-record holder where the families differ: the Q3 family marks the
// repeated codes of the ink sets it reads and of each copied image's channel
// list (the k-th repeat of c as c | k << 16); the current one keeps repeats.
#include <gtest/gtest.h>

#include "render/pagerecords/BuildVariant.h"
#include "tests/pagerecords/PageFixture.h"

using zr::pagetest::Codes;

namespace {

constexpr bool kQ3 = ZR_RDQ3 != 0;
using V = std::vector<int32_t>;

using HolderFamilies = zr::pagetest::HolderFixture;

TEST_F(HolderFamilies, RepeatedCodes) {
  store.SetInts(786, {201, 202, 203, 204, 218, 219, 201});
  store.SetInts(518, {201, 202, 203, 204, 218, 219, 201});
  store.SetInts(787, {201, 202, 201, 201});
  store.SetInts(519, {201, 202, 203, 204});
  page.AddImage(ZRHR_DATA_INK, {100, 101}, 10);
  page.AddConv(1, {201});
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  struct Row {
    const char* what;
    V got, current, q3;
  } rows[] = {
      {"printer ink set", V(holder.GetInkSetAll().code, holder.GetInkSetAll().code + holder.GetInkSetAll().num),
       {201, 202, 203, 204, 218, 219, 201}, {201, 202, 203, 204, 218, 219, 0x000100C9}},
      {"colour set", V(holder.GetInkSetColor().code, holder.GetInkSetColor().code + holder.GetInkSetColor().num),
       {201, 202, 201, 201}, {201, 202, 0x000100C9, 0x000200C9}},
      // The source sets expanded: all (its repeat already marked in Q3), then
      // colour. The second 201 after the marked one is marked as the first
      // repeat of 201 again: it equals 201, not the marked value, when its
      // turn comes, and the marked value ORed with its own number stays.
      {"image channels", Codes(holder.GetImageInfo()[1].p_data_ch_code, holder.GetImageInfo()[1].data_ch_num),
       {201, 202, 203, 204, 218, 219, 201, 201, 202, 203, 204},
       {201, 202, 203, 204, 218, 219, 0x000100C9, 0x000100C9, 0x000100CA, 0x000100CB, 0x000100CC}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, kQ3 ? r.q3 : r.current) << r.what;
}

TEST_F(HolderFamilies, ImageRecordsThroughTheAccessor) {
  page.AddImage(ZRHR_DATA_RGB, {50}, 3);
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(holder.GetImageInfo(nullptr), 0);
  ZRHR_IMAGE_INFO* images = nullptr;
  EXPECT_EQ(holder.GetImageInfo(&images), 2);
  EXPECT_EQ(images, holder.GetImageInfo());
}

}  // namespace
