// Mode decision and the rewritten page records of the geometric path.
#include <gtest/gtest.h>

#include <optional>

#include "EdgeTestUtil.h"

namespace {

std::optional<int32_t> None() { return std::nullopt; }

// Rows are filled by position, so the field order has to match the table below. In expect, 0 means
// the geometric path is off, 1 is resolution mode and 3 is stacked mode; no row expects 2.
struct ModeCase {
    const char* what;
    int outputMode, imageCount, conversionCount, resX, resY;
    std::optional<int32_t> p1610, p1079, p1080, p1081;
    int expect;
};

// Turns an empty optional into a null pointer, so the call can tell an unset record from one that
// holds 0. The pointer leads into v itself, so v has to outlive the call that uses it; the table
// rows do.
const int32_t* Ptr(const std::optional<int32_t>& v) { return v ? &*v : nullptr; }

TEST(GeometricMode, Table)
{
    // Resolution mode needs the target to be a whole multiple of the image resolution on each
    // axis, but the factors may differ: 360 x 180 against 720 gives 2 and 4, while 720 / 480
    // leaves a remainder and 720 / 1440 is below one. A stacked count of 0 acts like an unset one.
    // Counts 2 and 3 demand an image already at the target, and counts 1 and -1 turn the path off
    // instead of falling back to mode 1.
    const ModeCase cases[] = {
        {"at target", 6, 1, 1, 720, 720, None(), 1, 720, 720, 1},
        {"half target, whole factors", 6, 1, 1, 360, 360, None(), 1, 720, 720, 1},
        {"mixed factors", 6, 1, 1, 360, 180, None(), 1, 720, 720, 1},
        {"480 does not divide 720", 6, 1, 1, 480, 360, None(), 1, 720, 720, 0},
        {"finer than target", 6, 1, 1, 1440, 1440, None(), 1, 720, 720, 0},
        {"finer one way only", 6, 1, 1, 360, 1440, None(), 1, 720, 720, 0},
        {"stacked count 0 goes on", 6, 1, 1, 360, 360, 0, 1, 720, 720, 1},
        {"stacked at target", 6, 1, 1, 720, 720, 2, 1, 720, 720, 3},
        {"stacked 3 at target", 6, 1, 1, 720, 720, 3, 1, 720, 720, 3},
        {"stacked below target", 6, 1, 1, 360, 360, 2, 1, 720, 720, 0},
        {"stacked count 1", 6, 1, 1, 720, 720, 1, 1, 720, 720, 0},
        {"stacked count negative", 6, 1, 1, 720, 720, -1, 1, 720, 720, 0},
        {"not requested", 6, 1, 1, 720, 720, None(), 0, 720, 720, 0},
        {"request unset", 6, 1, 1, 720, 720, None(), None(), 720, 720, 0},
        {"not a DTF file", 2, 1, 1, 720, 720, None(), 1, 720, 720, 0},
        {"spool type 0", 0, 1, 1, 720, 720, None(), 1, 720, 720, 0},
        {"two images", 6, 2, 1, 720, 720, None(), 1, 720, 720, 0},
        {"two conversions", 6, 1, 2, 720, 720, None(), 1, 720, 720, 0},
        {"target unset", 6, 1, 1, 720, 720, None(), 1, None(), 720, 0},
        {"zero resolution", 6, 1, 1, 0, 0, None(), 1, 720, 720, 0},
        {"zero target", 6, 1, 1, 360, 360, None(), 1, 0, 0, 0},
    };
    for (const ModeCase& c : cases) {
        // Fields other than the two resolutions stay zero, so the expected mode cannot depend on
        // size, channels or data type.
        tagZRHR_IMAGE_INFO image{};
        image.image_res_x = c.resX;
        image.image_res_y = c.resY;
        EXPECT_EQ(CEdgeTreatment::GetGeometricMode(c.outputMode, c.imageCount, &image, c.conversionCount,
                                                   nullptr, Ptr(c.p1610), Ptr(c.p1079), nullptr, nullptr,
                                                   Ptr(c.p1080), Ptr(c.p1081), nullptr, nullptr),
                  c.expect)
            << c.what;
    }
    // The table always passes an image record, so the null one is tried here with values that
    // would otherwise give mode 1.
    const int32_t on = 1, t = 720;
    EXPECT_EQ(CEdgeTreatment::GetGeometricMode(6, 1, nullptr, 1, nullptr, nullptr, &on, nullptr, nullptr, &t, &t,
                                               nullptr, nullptr),
              0)
        << "no image";
}

// Source records as a page would supply them. The image and conversion records point at the arrays
// of this same object, so a copied PageRecords would still point into the one it was copied from.
// The tests change the arrays after a call to see whether the treatment kept its own codes.
struct PageRecords {
    int32_t channels[3] = {210, 211, 212};
    int32_t inks[2] = {220, 221};
    // At 360 x 180 this image needs factors 2 and 4 to reach a 720 x 720 target; unequal factors
    // expose swapped axes. The size is 100 x 50.
    tagZRHR_IMAGE_INFO image{360, 180, 100, 50, ZRHR_DATA_INK, 3, channels, 3};
    tagZRHR_CONVERT_INFO conversion{0, 2, inks, 7, 0, nullptr};
};

TEST(GeometricRecords, ModeInfoStoresFactorsAndLists)
{
    PageRecords page;
    CEdgeTreatment et;
    const int32_t mode = 1, r1080 = 720, r1081 = 720, stacked = 0;
    EXPECT_EQ(et.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, &stacked, &mode, nullptr, nullptr,
                                      &r1080, &r1081, nullptr, nullptr),
              1);
    // 720 / 360 gives 2 across and 720 / 180 gives 4 down.
    EXPECT_EQ(et.FactorX(), 2);
    EXPECT_EQ(et.FactorY(), 4);
    EXPECT_EQ(et.ImageChannelCodes(), (std::vector<int32_t>{210, 211, 212}));
    EXPECT_EQ(et.OutputInkCodes(), (std::vector<int32_t>{220, 221}));

    // A refresh without optional values keeps the mode and factors.
    page.channels[0] = 299;
    // Only the optional values are kept from before. The code lists are taken from the records on
    // each call while the mode is on, which is why the changed 299 shows up.
    EXPECT_EQ(et.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(et.FactorX(), 2);
    EXPECT_EQ(et.ImageChannelCodes()[0], 299);
    EXPECT_EQ(et.StackedCount(), 0);

    // Mode 0 stores nothing more.
    CEdgeTreatment off;
    const int32_t zero = 0;
    EXPECT_EQ(off.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, nullptr, &zero, nullptr, nullptr,
                                       &r1080, &r1081, nullptr, nullptr),
              0);
    // Factor 1 and empty lists are the state of a treatment that never took a mode, even though
    // valid targets were passed along with the zero.
    EXPECT_EQ(off.FactorX(), 1);
    EXPECT_TRUE(off.ImageChannelCodes().empty());
    tagZRHR_IMAGE_INFO* images = nullptr;
    // With the mode off the setter reports success but builds nothing, so callers have to go by
    // the count from the getter, not by the setter's return value.
    EXPECT_EQ(off.SetGeometricImageInfo(&page.image), 0);
    EXPECT_EQ(off.GetGeometricImageInfo(&images), 0);

    // A mode that does not exist counts as off.
    const int32_t two = 2;
    EXPECT_EQ(off.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, nullptr, &two, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr),
              0);
}

TEST(GeometricRecords, ResolutionModeImageGrowsToOutputResolution)
{
    PageRecords page;
    CEdgeTreatment et;
    // The output resolution (r1566, r1567) is twice the target (r1080, r1081), so the size must
    // grow in two stages: from image to target, then from target to output.
    const int32_t mode = 1, r1566 = 1440, r1567 = 1440, r1080 = 720, r1081 = 720;
    ASSERT_EQ(et.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, nullptr, &mode, &r1566, &r1567, &r1080,
                                      &r1081, nullptr, nullptr),
              1);
    ASSERT_EQ(et.SetGeometricImageInfo(&page.image), 0);
    tagZRHR_IMAGE_INFO* images = nullptr;
    ASSERT_EQ(et.GetGeometricImageInfo(&images), 1);
    // The record carries the output resolution, not the target. Across, 100 pixels become 2 x 2 x
    // 100 = 400; down, 50 lines become 2 x 4 x 50 = 400.
    EXPECT_EQ(images[0].image_res_x, 1440);
    EXPECT_EQ(images[0].image_res_y, 1440);
    EXPECT_EQ(images[0].image_size_x, 2 * 2 * 100);  // (1440 / 720) x fx 2
    EXPECT_EQ(images[0].image_size_y, 2 * 4 * 50);   // (1440 / 720) x fy 4
    EXPECT_EQ(images[0].data_type, ZRHR_DATA_INK);
    ASSERT_EQ(images[0].data_ch_num, 3);
    EXPECT_NE(images[0].p_data_ch_code, page.channels);
    page.channels[1] = 0;  // the records hold their own codes
    EXPECT_EQ(images[0].p_data_ch_code[1], 211);
    // A null destination yields 0 although a record exists at this point.
    EXPECT_EQ(et.GetGeometricImageInfo(nullptr), 0);
}

TEST(GeometricRecords, StackedModeHasTwoImagesAndConversions)
{
    PageRecords page;
    // Stacked mode applies to an image already at the target, so the 360 x 180 of the shared
    // records is raised first.
    page.image.image_res_x = page.image.image_res_y = 720;
    CEdgeTreatment et;
    // The output resolutions differ per axis, so a swap of x and y would show in the loop below.
    const int32_t mode = 3, stacked = 2, r1566 = 720, r1567 = 1440, r720 = 720;
    ASSERT_EQ(et.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, &stacked, &mode, &r1566, &r1567, &r720,
                                      &r720, nullptr, nullptr),
              3);
    EXPECT_EQ(et.StackedCount(), 2);
    ASSERT_EQ(et.SetGeometricImageInfo(&page.image), 0);
    // A value that neither output record may keep: each conversion has to be renumbered to point
    // at its own image, 0 or 1.
    page.conversion.image_index = 5;
    ASSERT_EQ(et.SetGeometricConvertInfo(&page.conversion), 0);
    tagZRHR_IMAGE_INFO* images = nullptr;
    tagZRHR_CONVERT_INFO* conversions = nullptr;
    ASSERT_EQ(et.GetGeometricImageInfo(&images), 2);
    ASSERT_EQ(et.GetGeometricConvertInfo(&conversions), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(images[i].image_res_x, 720);
        EXPECT_EQ(images[i].image_res_y, 1440);
        EXPECT_EQ(images[i].image_size_x, 100) << "stacked mode keeps the size";
        EXPECT_EQ(conversions[i].image_index, i);
        EXPECT_EQ(conversions[i].out_ink_num, 2);
        EXPECT_EQ(conversions[i].color_reproduction, 7);
        EXPECT_NE(conversions[i].p_out_ink_code, page.inks);
        EXPECT_EQ(conversions[i].p_out_ink_code[1], 221);
    }
    // The two records of a pair must not share a code array either, so changing the codes of one
    // leaves the other as it was.
    EXPECT_NE(images[0].p_data_ch_code, images[1].p_data_ch_code);
    EXPECT_NE(conversions[0].p_out_ink_code, conversions[1].p_out_ink_code);
}

TEST(GeometricRecords, RefusedTemplates)
{
    PageRecords page;
    const int32_t mode = 1, r720 = 720;
    {
        // Only the x resolution is missing, which is already enough to refuse the template. The
        // refusal has its own return code and leaves no record to fetch.
        CEdgeTreatment et;  // output resolution never set
        ASSERT_EQ(et.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, nullptr, &mode, nullptr, &r720,
                                          &r720, &r720, nullptr, nullptr),
                  1);
        EXPECT_EQ(et.SetGeometricImageInfo(&page.image), CEdgeTreatment::kNoOutputResolution);
        tagZRHR_IMAGE_INFO* images = nullptr;
        EXPECT_EQ(et.GetGeometricImageInfo(&images), 0);
    }
    CEdgeTreatment et;
    ASSERT_EQ(et.SetGeometricModeInfo(1, &page.image, 1, &page.conversion, nullptr, &mode, &r720, &r720, &r720,
                                      &r720, nullptr, nullptr),
              1);
    EXPECT_EQ(et.SetGeometricImageInfo(nullptr), kEdgeBadArgument);
    EXPECT_EQ(et.SetGeometricConvertInfo(nullptr), kEdgeBadArgument);
    // The first entry spells out the pair type so that the others can be plain braces. With count
    // 21 the array still holds just three codes, so the count has to be refused before any code is
    // read. A count of 2 with a null list is refused as well.
    for (auto [count, codes] : {std::pair<int, int32_t*>{-1, page.channels}, {21, page.channels}, {2, nullptr}}) {
        // Only the count and the list differ from the accepted template, so nothing else can cause
        // the refusal.
        tagZRHR_IMAGE_INFO bad = page.image;
        bad.data_ch_num = count;
        bad.p_data_ch_code = codes;
        EXPECT_EQ(et.SetGeometricImageInfo(&bad), kEdgeBadArgument) << count;
        tagZRHR_CONVERT_INFO badConv = page.conversion;
        badConv.out_ink_num = count;
        badConv.p_out_ink_code = codes;
        EXPECT_EQ(et.SetGeometricConvertInfo(&badConv), kEdgeBadArgument) << count;
    }
    tagZRHR_IMAGE_INFO huge = page.image;
    // The template fits in an int by itself, but factor 2 makes it 2^31, one more than a 32-bit
    // int can hold. The check therefore has to cover the enlarged size.
    huge.image_size_x = 1 << 30;
    EXPECT_EQ(et.SetGeometricImageInfo(&huge), kEdgeBadArgument);
}

}  // namespace
