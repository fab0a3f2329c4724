/*
 * Checks how CHTParam answers questions about a page. The tests set up page records over a fake
 * host, bind a CHTParam to their init block and compare its answers with the prepared data.
 * Parameter requests are served from the custom records of the selected conversion or passed on to
 * the host, whose call counts show which path was taken. The remaining tests cover the lookup of
 * conversions, images and channels by index.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/htlib/HTParam.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;

namespace {

// Returns -1 when the parameter is absent, so a missing value cannot pass for one of the small
// positive numbers the tests expect.
int32_t ValueOf(const CHTParam& p, PARAM_ID id) {
  void* v = nullptr;
  int32_t n = 0;
  EXPECT_EQ(p.GetValue(id, &v, &n), 0);
  return v != nullptr && n > 0 ? *static_cast<int32_t*>(v) : -1;
}

}  // namespace

// Custom parameters of the selected conversion answer before the host; the
// last of two with the same id wins; other ids and conversions without
// customs go to the host.
TEST(HTParam, CustomParametersOverrideTheHost) {
  FakeHtHost host;
  host.Int(1543, 11).Int(1537, 12);
  // Counting makes the route visible: zero host calls for 1543 prove that the custom record with
  // id 607 answered it alone.
  host.CountGets(1543);
  host.CountGets(1537);
  PageRecords page(host);
  int32_t first = 70, second = 80;
  page.custom = {{607, 1, &first}, {607, 1, &second}};
  page.Rebind();

  CHTParam p(&page.init);
  EXPECT_EQ(ValueOf(p, 1543), 80);
  EXPECT_EQ(host.GetCalls(1543), 0);
  EXPECT_EQ(ValueOf(p, 1537), 12);
  EXPECT_EQ(host.GetCalls(1537), 1);

  // The custom record is still in memory, but a count of 0 hides it, so 1543 now yields the host's
  // 11 and its call count rises from 0 to 1.
  page.convs[0].custom_param_num = 0;
  CHTParam plain(&page.init);
  EXPECT_EQ(ValueOf(plain, 1543), 11);
  EXPECT_EQ(host.GetCalls(1543), 1);
}

TEST(HTParam, RefusesWithoutGetterOrOutputs) {
  FakeHtHost host;
  PageRecords page(host);
  int32_t custom = 5;
  page.custom = {{607, 1, &custom}};
  page.Rebind();
  void* v = nullptr;
  int32_t n = 0;
  EXPECT_EQ(CHTParam(&page.init).GetValue(1543, nullptr, &n), HTIF_ERR_PARAM);
  EXPECT_EQ(CHTParam(&page.init).GetValue(1543, &v, nullptr), HTIF_ERR_PARAM);
  // The custom value for 1543 is still there, yet the request is refused: a missing getter
  // outweighs a custom answer.
  page.init.get_value_func = nullptr;
  EXPECT_EQ(CHTParam(&page.init).GetValue(1543, &v, &n), HTIF_ERR_PARAM);
  EXPECT_EQ(CHTParam(nullptr).GetValue(1543, &v, &n), HTIF_ERR_PARAM);
  page.init.set_value_func = nullptr;
  EXPECT_EQ(CHTParam(&page.init).SetValue(1627, &custom, 1), HTIF_ERR_PARAM);
}

TEST(HTParam, AbsentParameterGivesNullAndZero) {
  FakeHtHost host;
  PageRecords page(host);
  CHTParam p(&page.init);
  // Both outputs start with other values, so the null and the zero must have been written by
  // GetValue. It still returns 0, so a caller has to test the pointer or the count to notice
  // absence.
  void* v = &host;
  int32_t n = 7;
  EXPECT_EQ(p.GetValue(999, &v, &n), 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p.GetInt(999, -5), -5);
}

// A one-byte value is read as one byte (reading an int32 would pass its end).
TEST(HTParam, ByteParameterReadAsOneByte) {
  FakeHtHost host;
  host.Bytes(820, {7});
  PageRecords page(host);
  EXPECT_EQ(CHTParam(&page.init).GetInt(820, 0), 7);
}

struct IndexCase {
  const char* name;
  int32_t conv_index;
  int32_t image_index;
  bool conv_selected;
  bool image_selected;
};

class HTParamIndexes : public ::testing::TestWithParam<IndexCase> {};

TEST_P(HTParamIndexes, OutOfRangeIndexesSelectNothing) {
  const IndexCase& c = GetParam();
  FakeHtHost host;
  PageRecords page(host, {ZRHR_DATA_RGB, ZRHR_DATA_CMYK});
  page.init.ht_conv_index = c.conv_index;
  // The guard keeps the test itself from indexing page.convs with -1 or 2.
  if (c.conv_index >= 0 && c.conv_index < 2) page.convs[c.conv_index].image_index = c.image_index;
  CHTParam p(&page.init);
  // Conversion and image are judged separately: with conversion 0 and image index 2 of two images,
  // the conversion is found and only the image is null.
  EXPECT_EQ(p.GetConvertInfo() != nullptr, c.conv_selected);
  EXPECT_EQ(p.GetImageInfo() != nullptr, c.image_selected);
  if (c.image_selected) {
    EXPECT_EQ(p.GetImageInfo(), &page.images[c.image_index]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HTParamIndexes,
    ::testing::Values(IndexCase{"Second", 1, 1, true, true}, IndexCase{"ConvNegative", -1, 0, false, false},
                      IndexCase{"ConvPastEnd", 2, 0, false, false}, IndexCase{"ImagePastEnd", 0, 2, true, false},
                      IndexCase{"ImageNegative", 1, -1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HTParam, CccImagesAndExtraChannel) {
  FakeHtHost host;
  PageRecords page(host, {ZRHR_DATA_RGB, ZRHR_DATA_SINGLE});
  int32_t conv = 0, value = 1;
  // The first field is an image index. Entry 0 names image 1 and resolves to it; entry 1 names
  // image 5 of two, so its slot stays null while the entry itself still counts.
  std::vector<ZRHR_COLOR_CONVERT_CH_INFO> ccc = {{1, 1, &conv, &value}, {5, 1, &conv, &value}};
  page.init.ccc_info_num = 2;
  page.init.p_ccc_info = ccc.data();
  CHTParam p(&page.init);
  ASSERT_NE(p.GetCCCImageInfo(), nullptr);
  EXPECT_EQ(p.GetCCCImageInfo()[0], &page.images[1]);
  EXPECT_EQ(p.GetCCCImageInfo()[1], nullptr);
  EXPECT_EQ(p.GetCCCInfo(nullptr), 0);
  ZRHR_COLOR_CONVERT_CH_INFO* info = nullptr;
  EXPECT_EQ(p.GetCCCInfo(&info), 2);
  EXPECT_EQ(info, ccc.data());
  // One single-channel image of channel 3 marks every image.
  EXPECT_EQ(p.ExistXCh(page.images[0]), 1);

  PageRecords rgb(host, {ZRHR_DATA_RGB});
  CHTParam q(&rgb.init);
  EXPECT_EQ(q.GetCCCImageInfo(), nullptr);
  EXPECT_EQ(q.ExistXCh(rgb.images[0]), 0);
  // The same q changes its answer from 0 to 1, so the channel list is read at each call and not
  // remembered from construction.
  rgb.channels[0][1] = 3;
  EXPECT_EQ(q.ExistXCh(rgb.images[0]), 1);
}
