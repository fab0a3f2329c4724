// Checks and copies of the page records. Built twice: against the holder of
// each printer family; the differences of the older family are tested beside.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/pagerecords/PageFixture.h"

using zr::pagetest::Codes;
using zr::pagetest::kColorSet;
using zr::pagetest::kFullSet;
using zr::pagetest::Page;
using zr::testkit::FakePrtInfoSet;

namespace {

using PageRecords = zr::pagetest::HolderFixture;

// Pads the six ink codes to exactly 20, the largest list the holder takes: Twenty(230) appends 230
// to 243. A row that adds one more code then lands at 21, just over the limit.
std::vector<int32_t> Twenty(int32_t first_extra) {
  std::vector<int32_t> v = {201, 202, 203, 204, 218, 219};
  for (int32_t c = first_extra; v.size() < 20; ++c) v.push_back(c);
  return v;
}

// One refused page. The setup changes a store and a page that are valid on entry, and both the
// returned code and the whole message, trailing newline included, have to match.
struct FailureRow {
  const char* name;
  std::function<void(FakePrtInfoSet&, Page&)> setup;
  int code;
  std::string message;
};

// The rows start from a page with one image and one conversion, so a row that adds ten records
// reports 11. Where a print-mode limit would answer before the built-in one, the setup raises it
// first, so that the row reaches the check it is named after.
const FailureRow kFailures[] = {
    {"full ink set beyond the built-in maximum",
     [](FakePrtInfoSet& s, Page&) {
       // Twenty codes are still accepted, so the single push of 250 is what makes the count 21.
       auto v = Twenty(230);
       v.push_back(250);
       s.SetInts(786, v);
     },
     0x0A000000, "GetValue(INKSET_ALL) inkcode_num (21) > ZRHR_INK_NUM_MAX (need rebuild)\n"},
    {"empty colour ink set", [](FakePrtInfoSet& s, Page&) { s.Declare(787, PRT_KIND_INT_ARRAY); }, 0x0C000000,
     "GetValue(INKSET_COLOR) inkcode_num = 0\n"},
    {"source colour set unreadable", [](FakePrtInfoSet& s, Page&) { s.Remove(519); }, 0x03000000,
     "GetValue(INKSET_COLOR(src)) inkcode can't get\n"},
    {"no ink-amount mode", [](FakePrtInfoSet& s, Page&) { s.Remove(1299); }, 0x7F000000,
     "GetValue(ZRIDS32_J_INKAMOUNT_CALC_MODE) can't get.\n"},
    {"no output groups allowed", [](FakePrtInfoSet& s, Page&) { s.SetInt(280, 0); }, 0x03000000,
     "GetValue(out_group_info_max num) (0) < 1\n"},
    {"no channel codes", [](FakePrtInfoSet& s, Page&) { s.Declare(287, PRT_KIND_INT_ARRAY); }, 0x03000000,
     "GetValue(support_input_data_ch) (0) < 1\n"},
    {"more images than the holder keeps",
     [](FakePrtInfoSet& s, Page& p) {
       // Raising the print mode's limit in 278 to 20 leaves the built-in limit of 10 as the one
       // that is hit. The next row leaves 278 alone and gets the print mode's refusal, with
       // another code, at seven images.
       s.SetInt(278, 20);
       for (int i = 0; i < 10; ++i) p.AddImage(ZRHR_DATA_RGB, {50}, 3);
     },
     0x0A000000, "image_info_num (11) > 10 (need rebuild)\n"},
    {"more images than the print mode allows",
     [](FakePrtInfoSet&, Page& p) {
       for (int i = 0; i < 6; ++i) p.AddImage(ZRHR_DATA_RGB, {50}, 3);
     },
     0x03000000, "image_info_num (7) > support_image_index_max (6)\n"},
    // Beyond the built-in list of 20 like every other "(need rebuild)" count.
    {"21 channels", [](FakePrtInfoSet&, Page& p) { p.images[0] = {360, 360, 3600, 3600, 3, 21, nullptr, 21}; },
     0x0A000000, "IMAGE_INFO[0] data_ch_num (21) > ZRHR_INK_NUM_MAX  (need rebuild)\n"},
    {"RGB as three codes", [](FakePrtInfoSet&, Page& p) { p.ch_codes[0] = {0, 1, 2}, p.images[0].data_ch_num = 3; },
     0x04000000, "IMAGE_INFO[0] p_data_ch_code (Not found support value)\n"},
    {"repeated channel code",
     [](FakePrtInfoSet&, Page& p) {
       // The repeat is refused in the codes as the host gave them. Repeats that only arise when
       // set codes are expanded are kept, as GroupCodesExpandAndDeduplicate shows.
       p.ch_codes[0] = {201, 201};
       p.images[0].data_type = 3;
       p.images[0].data_ch_num = 2;
     },
     0x04000000, "IMAGE_INFO[0] p_data_ch_code (201). The same value is set.\n"},
    {"negative pixel distance on RGB", [](FakePrtInfoSet&, Page& p) { p.images[0].bytes_for_next_pixel = -1; },
     0x03000000, "IMAGE_INFO[0] bytes_for_next_pixel (-1) < 0\n"},
    {"unlisted resolution", [](FakePrtInfoSet&, Page& p) { p.images[0].image_res_x = 300; }, 0x03000000,
     "Resolution of IMAGE_INFO[0] (300x360) is not supported\n"},
    {"second image at another resolution",
     [](FakePrtInfoSet&, Page& p) {
       p.AddImage(ZRHR_DATA_RGB, {50}, 3);
       p.images[1].image_res_x = 720;
     },
     0x03000000, "IMAGE_INFO[0].image_res_x  (360) != IMAGE_INFO[1].image_res_x (720)\n"},
    {"pre-halftoned beside RGB", [](FakePrtInfoSet&, Page& p) { p.AddImage(ZRHR_HALFTONE_DIRECT, {201}, -1); },
     0x04000000, "IMAGE_INFO[i] data_type is not ZRHR_HALFTONE_DIRECT\n"},
    {"1-bit pixels on a 2-bit print mode",
     [](FakePrtInfoSet& s, Page& p) {
       // With ZRHR_HALFTONE_DIRECT the pixel distance is compared with a constant for the bit
       // depth, so -1 gets a different text here than the negative distance on RGB does.
       s.SetInt(1568, 2);
       p.ch_codes[0] = {201};
       p.images[0].data_type = ZRHR_HALFTONE_DIRECT;
       p.images[0].bytes_for_next_pixel = -1;
     },
     0x03000000, "IMAGE_INFO[0] bytes_for_next_pixel(-1) != ZRHR_HALFTONE_2BIT_PER_PIXEL\n"},
    {"image channels expand beyond 20",
     [](FakePrtInfoSet& s, Page& p) {
       // Code 100 expands to the 20 codes of the source full set in 518, and 220 adds the 21st.
       // The host's own count is only 2, so the limit has to be checked while expanding, not on
       // the count handed over.
       s.SetInts(518, Twenty(230));
       p.ch_codes[0] = {100, 220};
       p.images[0].data_type = 3;
       p.images[0].data_ch_num = 2;
     },
     0x0A000000, "IMAGE_INFO[0] expanded channels (21) > ZRHR_INK_NUM_MAX (need rebuild)\n"},
    {"more conversions than the holder keeps",
     [](FakePrtInfoSet& s, Page& p) {
       // As with the images, 279 is raised so that one conversion plus ten meets the built-in
       // limit of 10 and not the print mode's.
       s.SetInt(279, 20);
       for (int i = 0; i < 10; ++i) p.AddConv(0, {100});
     },
     0x0A000000, "conv_info_num (11) > 10 (need rebuild)\n"},
    {"more conversions than the print mode allows",
     [](FakePrtInfoSet&, Page& p) {
       // One conversion plus four makes five, one more than the print mode allows.
       for (int i = 0; i < 4; ++i) p.AddConv(0, {100});
     },
     0x03000000, "conv_info_num (4) < support_conv_index_max(5)\n"},
    {"conversion of a missing image", [](FakePrtInfoSet&, Page& p) { p.convs[0].image_index = 1; }, 0x03000000,
     "CONV_INFO image_index (1) => image_info_num(1)\n"},
    {"unsupported output ink", [](FakePrtInfoSet&, Page& p) { p.conv_inks[0] = {205}; }, 0x03000000,
     "CONV_INFO[0] out_ink_code (205)\n"},
    {"intent outside the print mode", [](FakePrtInfoSet&, Page& p) { p.convs[0].color_reproduction = 7; }, 0x03000000,
     "CONV_INFO[0] color_reproduction (7) is not supported by current PMI.\n"},
    {"conversion inks expand beyond 20",
     [](FakePrtInfoSet& s, Page& p) {
       // Conversion inks drop repeats while they expand, so the extra code must be one that the
       // full set lacks. 220 is not in Twenty(230); a code such as 201 would be dropped and the
       // list would stay at 20.
       s.SetInts(786, Twenty(230));
       p.conv_inks[0] = {100, 220};
       p.convs[0].out_ink_num = 2;
     },
     0x0A000000, "CONV_INFO[0] out_ink_code list > ZRHR_INK_NUM_MAX (need rebuild)\n"},
    {"per-ink custom parameter beyond 20 elements",
     [](FakePrtInfoSet&, Page& p) {
       // Static because the page keeps only the pointer and the array is read in CopyInto, after
       // this setup has returned.
       static int32_t values[21] = {};
       p.customs[0] = {{624, 21, values}};
     },
     0x0A000000, "CONV_INFO[0] p_custom_param[0].num (21) > ZRHR_INK_NUM_MAX (need rebuild)\n"},
    {"custom parameter unknown to the store",
     [](FakePrtInfoSet&, Page& p) {
       static int32_t value = 1;
       p.customs[0] = {{999, 1, &value}};
     },
     0x03000000, "CONV_INFO[0] p_custom_param[0].param_id is not supported \n"},
    {"custom parameter without elements",
     [](FakePrtInfoSet&, Page& p) {
       static int32_t value = 1;
       // Parameter 700 is accepted with one element in PerInkCustomParametersBecome619, so it is
       // the count of zero that is refused here, not the identifier.
       p.customs[0] = {{700, 0, &value}};
     },
     0x03000000, "CONV_INFO[0] p_custom_param[0].num <= 0\n"},
    {"negative paper size id", [](FakePrtInfoSet&, Page& p) { p.base.paper_size_id = -1; }, 0x03000000,
     "BASE_INFO paper_size_id (-1) < 0]\n"},
    {"four output groups", [](FakePrtInfoSet&, Page& p) { p.base.out_group_info_num = 4; }, 0x03000000,
     "out_group_info_num (4) > max out_group_info num (need rebuild)\n"},
    {"groups beyond the head split",
     [](FakePrtInfoSet&, Page& p) {
       // Two groups against a head split of one are refused only because the test runs in output
       // mode 0; HeadSplitIsNotAskedOfHostOutputModes passes the same two groups in mode 2.
       p.AddGroup({201}, {0});
       p.AddGroup({202}, {0});
     },
     0x03000000, "OUTGROUP num(2) != head split num(1)\n"},
    {"group with 21 inks",
     [](FakePrtInfoSet&, Page& p) {
       p.AddGroup({201}, {0});
       // Only the count is raised. The list behind it still has one code, so the holder must
       // refuse the count before it walks the list.
       p.groups[0].out_ink_num = 21;
     },
     0x0A000000, "OUTGROUP[0].out_ink_num (21) > 20 (need rebuild)\n"},
    {"group with 11 conversions",
     [](FakePrtInfoSet&, Page& p) {
       p.AddGroup({201}, {0});
       p.groups[0].use_conv_num = 11;
     },
     0x03000000, "OUTGROUP[0] use_conv_num (11) > 10 (need rebuild)\n"},
    {"group of a missing conversion", [](FakePrtInfoSet&, Page& p) { p.AddGroup({201}, {1}); }, 0x03000000,
     "OUTGROUP[0].use_conv_index[0] (1) => conv_info num (1)\n"},
    {"eleven colour-convert-channel records",
     [](FakePrtInfoSet& s, Page& p) {
       // Lifts the print mode's limit out of the way, so that 11 records meet the built-in limit
       // of 10.
       s.SetInt(281, 20);
       p.base.color_conv_ch_info_num = 11;
     },
     0x03000000, "CCC num (11) < 10 (need rebuild)\n"},
    {"colour-convert-channel value 256",
     [](FakePrtInfoSet&, Page& p) {
       p.AddImage(ZRHR_DATA_SINGLE, {17}, 1);
       p.ccc_index = {0};
       // 256 is the first value above the allowed 255.
       p.ccc_value = {256};
       p.cccs.push_back({1, 1, nullptr, nullptr});
       p.base.color_conv_ch_info_num = 1;
     },
     0x03000000, "CCC[0] p_color_conv_ch_value > 255\n"},
    {"negative ink-amount skip",
     [](FakePrtInfoSet& s, Page&) {
       // The skip count is given together with mode 2, the mode in which the sampling tests below
       // use it.
       s.SetInt(1299, 2);
       s.SetInt(1300, -3);
     },
     0x03000000, "GetValue(ZRIDS32_J_INKAMOUNT_SKIP_PIXEL) (-3) out of range\n"},
};

// Runs each row on its own store, holder and page instead of the fixture's, because a setup leaves
// its changes behind and would spoil the rows after it. The trace names the row that fails.
TEST_F(PageRecords, RefusedPagesGiveTheirCodeAndText) {
  for (const FailureRow& row : kFailures) {
    SCOPED_TRACE(row.name);
    FakePrtInfoSet s;
    zr::pagetest::SetupPrintMode(s);
    CCorvelStructCTRL h;
    // The store comes before the output mode, because SetOutputMode writes the mode to parameter
    // 308 of that store.
    h.SetPrtInfoSet(&s);
    h.SetOutputMode(0);
    Page p;
    row.setup(s, p);
    EXPECT_EQ(p.CopyInto(h), row.code);
    EXPECT_EQ(std::string(h.GetMessage()), row.message);
  }
}

// A page without output groups gets one made by the holder, with the full ink set and all
// conversions in their order, here 0 and 1. The base record is updated to match: its group count
// becomes 1 and its pointer leads to the holder's group array, not to the host's.
TEST_F(PageRecords, ValidPageIsCopiedWithTheDefaultGroup) {
  page.AddConv(0, {101});
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_STREQ(holder.GetMessage(), "");
  ASSERT_EQ(holder.GetImageNum(), 1);
  EXPECT_EQ(Codes(holder.GetImageInfo()[0].p_data_ch_code, holder.GetImageInfo()[0].data_ch_num),
            (std::vector<int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(holder.GetOutGroupNum(), 1);
  const ZRHR_OUT_GROUP_INFO& g = holder.GetOutGroupInfo()[0];
  EXPECT_EQ(Codes(g.p_out_ink_code, g.out_ink_num), kFullSet);
  EXPECT_EQ(Codes(g.p_use_conv_index, g.use_conv_num), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(holder.GetBaseInfo()->out_group_info_num, 1);
  EXPECT_EQ(holder.GetBaseInfo()->p_out_group_info, holder.GetOutGroupInfo());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(holder.GetGroupInkFlags(0)[k], 1);
  EXPECT_EQ(Codes(holder.GetConvInfo()[1].p_out_ink_code, holder.GetConvInfo()[1].out_ink_num), kColorSet);
}

// Set codes are replaced by their members: 100 by the full set and 101 by the colour set.
// Conversions and groups keep the first occurrence of a code and drop later ones, while image
// channels keep them all, since each channel stands for data in the pixel.
TEST_F(PageRecords, GroupCodesExpandAndDeduplicate) {
  page.conv_inks[0] = {100, 201};
  page.convs[0].out_ink_num = 2;
  page.AddImage(ZRHR_DATA_INK, {100, 101}, 10);
  page.AddConv(1, {101, 203, 204});
  page.AddGroup({204, 101}, {1, 0});
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(Codes(holder.GetConvInfo()[0].p_out_ink_code, holder.GetConvInfo()[0].out_ink_num), kFullSet);
  EXPECT_EQ(Codes(holder.GetConvInfo()[1].p_out_ink_code, holder.GetConvInfo()[1].out_ink_num), kColorSet);
  // Image channels keep repeats: the source full set, then the colour set.
  std::vector<int32_t> expected = kFullSet;
  expected.insert(expected.end(), kColorSet.begin(), kColorSet.end());
  const ZRHR_IMAGE_INFO& im = holder.GetImageInfo()[1];
  EXPECT_EQ(Codes(im.p_data_ch_code, im.data_ch_num), expected);
  const ZRHR_OUT_GROUP_INFO& g = holder.GetOutGroupInfo()[0];
  // 204 comes first as given, then 101 adds 201, 202 and 203 and its own 204 is dropped. The order
  // of first appearance is kept, not the order of the set.
  EXPECT_EQ(Codes(g.p_out_ink_code, g.out_ink_num), (std::vector<int32_t>{204, 201, 202, 203}));
  EXPECT_EQ(Codes(g.p_use_conv_index, g.use_conv_num), (std::vector<int32_t>{1, 0}));
  // The flags follow the positions of the full set, not the order of the group's list: the four
  // colour inks are set and the last two are not.
  EXPECT_EQ(Codes(holder.GetGroupInkFlags(0), 6), (std::vector<int32_t>{1, 1, 1, 1, 0, 0}));
}

TEST_F(PageRecords, HeadSplitIsNotAskedOfHostOutputModes) {
  page.AddGroup({201}, {0});
  page.AddGroup({202}, {0});
  // The mode has to be set before the copy, which decides then whether the number of groups is
  // compared with the head split.
  ASSERT_EQ(holder.SetOutputMode(2), 0);
  EXPECT_EQ(store.Int(308), 2);
  EXPECT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(holder.GetOutGroupNum(), 2);
}

// A skip of 1 means a step of 2. The width 101 gives 50.5 + 0.9999, cut to 51, and the height 50
// gives 25.9999, cut to 25. The pixel distance grows with the step as well, so that reading the
// copy moves on by two of the host's pixels.
TEST_F(PageRecords, InkAmountSamplingShrinksTheImageCopy) {
  store.SetInt(1299, 2);
  store.SetInt(1300, 1);
  page.images[0].image_size_x = 101;
  page.images[0].image_size_y = 50;
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  const ZRHR_IMAGE_INFO& im = holder.GetImageInfo()[0];
  EXPECT_EQ(im.image_size_x, 51);
  EXPECT_EQ(im.image_size_y, 25);
  EXPECT_EQ(im.bytes_for_next_pixel, 6);
  EXPECT_TRUE(holder.IsCalcInkAmount());
  EXPECT_EQ(holder.GetInkAmountSkipPixel(), 1);
  EXPECT_EQ(page.images[0].image_size_x, 101) << "the host's record is not changed";
}

// Sizes follow (int)(size / step + 0.9999), which drops a remainder of at
// most a ten-thousandth of the step.
TEST_F(PageRecords, InkAmountSamplingOfLargeSteps) {
  struct Row {
    int skip, width, height, want_width, want_height;
  };
  // The step is the skip plus one. 40002 / 20000 + 0.9999 comes to exactly 3 on paper, so that row
  // depends on how the arithmetic rounds. 10000 / 9999 + 0.9999 lies just above 2, and a skip of 0
  // leaves the sizes as they are.
  const Row rows[] = {
      {19999, 20001, 40000, 1, 2},  // 1.00005 + 0.9999 stays below 2
      {19999, 20003, 40002, 2, 3},  // 1.00015 + 0.9999 reaches 2
      {9998, 9999, 10000, 1, 2},
      {0, 7, 9, 7, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.skip);
    store.SetInt(1299, 2);
    store.SetInt(1300, r.skip);
    page.images[0].image_size_x = r.width;
    page.images[0].image_size_y = r.height;
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
    EXPECT_EQ(holder.GetImageInfo()[0].image_size_x, r.want_width);
    EXPECT_EQ(holder.GetImageInfo()[0].image_size_y, r.want_height);
  }
}

// The paper must hold the host's image, whatever the ink-amount sampling
// does to the holder's copy.
TEST_F(PageRecords, PaperSizeIgnoresInkAmountSampling) {
  store.SetInt(1299, 2);
  store.SetInt(1300, 1);
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(holder.GetImageInfo()[0].image_size_x, 1800);
  // The paper is 3600 for the image plus 142 for the edges. Computed from the sampled copy, it
  // would come to only 1942.
  EXPECT_EQ(holder.GetBaseInfo()->paper_size_x, 3742);
  EXPECT_EQ(holder.GetBaseInfo()->paper_size_y, 3742);
}

// The paper is enlarged in the holder's copy only; the host's record keeps its 100.
TEST_F(PageRecords, PaperGrowsToHoldImageAndEdges) {
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(holder.GetBaseInfo()->paper_size_x, 3742);
  EXPECT_EQ(holder.GetBaseInfo()->paper_size_y, 3742);
  EXPECT_EQ(page.base.paper_size_x, 100);

  // Set edges count as given; a larger paper stays.
  store.SetInt(515, 10);
  store.SetInts(528, {20});
  store.SetInt(529, 30);
  store.SetInt(530, 40);
  page.base.paper_size_y = 5000;
  ASSERT_EQ(page.CopyInto(holder), 0);
  // With set edges the width is 3670 instead of 3742. The height stays at the host's 5000, which
  // already holds the image and its edges.
  EXPECT_EQ(holder.GetBaseInfo()->paper_size_x, 3600 + 30 + 40);
  EXPECT_EQ(holder.GetBaseInfo()->paper_size_y, 5000);

  store.SetInt(513, 0);
  EXPECT_EQ(page.CopyInto(holder), 0x7F000000);
}

// Parameters 624 to 626 are handed on as 619, with percentages turned into raw values where 100 is
// 1024. 624 brings one ratio for each element and keeps its count. 625 and 626 bring a single
// ratio, which is spread over six elements: 625 fills the first four, 626 the fifth, and the
// others stay at 1024.
TEST_F(PageRecords, PerInkCustomParametersBecome619) {
  int32_t ratios[2] = {50, 100};
  int32_t one[1] = {50};
  page.AddConv(0, {100});
  page.AddConv(0, {100});
  page.customs[0] = {{624, 2, ratios}, {700, 1, one}};
  page.customs[1] = {{625, 1, one}};
  page.customs[2] = {{626, 1, one}};
  store.SetInt(279, 4);
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();

  const ZRHR_CONVERT_INFO* c = holder.GetConvInfo();
  ASSERT_EQ(c[0].custom_param_num, 2);
  EXPECT_EQ(c[0].p_custom_param[0].param_id, 619);
  EXPECT_EQ(c[0].p_custom_param[0].num, 2);
  EXPECT_EQ(Codes(static_cast<int32_t*>(c[0].p_custom_param[0].the_value), 2), (std::vector<int32_t>{512, 1024}));
  EXPECT_EQ(c[0].p_custom_param[1].param_id, 700);
  // The holder keeps the host's pointer for parameters it does not convert, so unlike the code
  // lists this memory must live as long as the record is used.
  EXPECT_EQ(c[0].p_custom_param[1].the_value, one) << "other parameters keep the host's value";

  EXPECT_EQ(c[1].p_custom_param[0].param_id, 619);
  EXPECT_EQ(c[1].p_custom_param[0].num, 6);
  EXPECT_EQ(Codes(static_cast<int32_t*>(c[1].p_custom_param[0].the_value), 6),
            (std::vector<int32_t>{512, 512, 512, 512, 1024, 1024}));
  EXPECT_EQ(Codes(static_cast<int32_t*>(c[2].p_custom_param[0].the_value), 6),
            (std::vector<int32_t>{1024, 1024, 1024, 1024, 512, 1024}));
}

// The second parameter does not build on the first. 627 puts 25 percent, 256, in the sixth element
// and starts the others from 1024, so the 512 that 626 put in the fifth element does not show up
// in it.
TEST_F(PageRecords, LaterPerInkParameterOfAConversion) {
  int32_t a[1] = {50};
  int32_t b[1] = {25};
  page.customs[0] = {{626, 1, a}, {627, 1, b}};
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  const ZRHR_CUSTOM_PARAM* p = holder.GetConvInfo()[0].p_custom_param;
  const std::vector<int32_t> for627 = {1024, 1024, 1024, 1024, 1024, 256};
  EXPECT_EQ(Codes(static_cast<int32_t*>(p[1].the_value), 6), for627);
#if ZR_RDQ7
  // Each record has its own array.
  EXPECT_NE(p[0].the_value, p[1].the_value);
  EXPECT_EQ(Codes(static_cast<int32_t*>(p[0].the_value), 6), (std::vector<int32_t>{1024, 1024, 1024, 1024, 512, 1024}));
#else
  // Both records share the conversion's one array.
  EXPECT_EQ(p[0].the_value, p[1].the_value);
  EXPECT_EQ(Codes(static_cast<int32_t*>(p[0].the_value), 6), for627);
#endif
}

// Geometric mode 3 holds images and conversions to two, although the store allows eight, so one
// conversion plus two is refused. The limits can be read even after the refused copy.
TEST_F(PageRecords, StackedGeometricModeAllowsTwoImagesAndConversions) {
  store.SetInt(278, 8);
  store.SetInt(279, 8);
  holder.SetGeometricMode(3);
  for (int i = 0; i < 2; ++i) page.AddConv(0, {100});
  EXPECT_EQ(page.CopyInto(holder), 0x03000000);
  EXPECT_STREQ(holder.GetMessage(), "conv_info_num (2) < support_conv_index_max(3)\n");
  EXPECT_EQ(holder.GetImageIndexMax(), 2);
  EXPECT_EQ(holder.GetConvInfoMax(), 2);
  EXPECT_EQ(holder.GetAreaInfoMax(), 4);

  // The cap is not kept: in mode 0 the next copy takes the limits from the store again, and the
  // same page passes.
  holder.SetGeometricMode(0);
  EXPECT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(holder.GetConvInfoMax(), 8);
}

// The holder must own all it needs once the copy is done, and a copied holder must own it again.
// Codes are stored expanded and ratios converted, so later changes to the host's arrays have no
// effect.
TEST_F(PageRecords, CopiesOutliveTheHostBuffers) {
  auto host = std::make_unique<Page>();
  int32_t ratio[1] = {50};
  host->customs[0] = {{625, 1, ratio}};
  host->AddImage(ZRHR_DATA_INK, {100}, 6);
  host->AddConv(1, {101, 218});
  host->AddGroup({100}, {1, 0});
  ASSERT_EQ(host->CopyInto(holder), 0) << holder.GetMessage();
  // The host scribbles over and frees everything it handed over.
  for (auto& v : host->ch_codes) std::fill(v.begin(), v.end(), -7);
  for (auto& v : host->conv_inks) std::fill(v.begin(), v.end(), -7);
  for (auto& v : host->group_inks) std::fill(v.begin(), v.end(), -7);
  ratio[0] = 0;
  host.reset();

  CCorvelStructCTRL copy(holder);
  // The object itself remains, with its contents replaced. A pointer that still led into it would
  // read other data without crashing, which is why the addresses are checked below as well.
  holder = CCorvelStructCTRL();  // the original goes away as well
  for (const CCorvelStructCTRL* h : {&copy}) {
    EXPECT_EQ(Codes(h->GetImageInfo()[0].p_data_ch_code, 4), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Codes(h->GetImageInfo()[1].p_data_ch_code, h->GetImageInfo()[1].data_ch_num), kFullSet);
    EXPECT_EQ(Codes(h->GetConvInfo()[1].p_out_ink_code, h->GetConvInfo()[1].out_ink_num),
              (std::vector<int32_t>{201, 202, 203, 204, 218}));
    const ZRHR_OUT_GROUP_INFO& g = h->GetOutGroupInfo()[0];
    EXPECT_EQ(Codes(g.p_out_ink_code, g.out_ink_num), kFullSet);
    EXPECT_EQ(Codes(g.p_use_conv_index, g.use_conv_num), (std::vector<int32_t>{1, 0}));
    const ZRHR_CUSTOM_PARAM& p = h->GetConvInfo()[0].p_custom_param[0];
    EXPECT_EQ(Codes(static_cast<int32_t*>(p.the_value), 6), (std::vector<int32_t>{512, 512, 512, 512, 1024, 1024}));
    // Every pointer of the copy points into the copy itself.
    const char* lo = reinterpret_cast<const char*>(h);
    const char* hi = lo + sizeof(CCorvelStructCTRL);
    for (const void* q : {static_cast<const void*>(h->GetImageInfo()[1].p_data_ch_code),
                          static_cast<const void*>(h->GetConvInfo()[1].p_out_ink_code),
                          static_cast<const void*>(g.p_out_ink_code),
                          static_cast<const void*>(h->GetBaseInfo()->p_out_group_info)}) {
      EXPECT_GE(static_cast<const char*>(q), lo);
      EXPECT_LT(static_cast<const char*>(q), hi);
    }
  }
}

// The image count is known before any image is read: a zero-length array
// with a count of 0 is never touched (the address sanitizer would report it).
TEST_F(PageRecords, ImageCountIsCheckedBeforeAnyImageIsRead) {
  // CopyAPIStParams is called directly here instead of through CopyInto, so the test links the
  // page itself.
  page.Link();
  const size_t none = 0;
  std::unique_ptr<ZRHR_IMAGE_INFO[]> empty(new ZRHR_IMAGE_INFO[none]);
  EXPECT_EQ(holder.CopyAPIStParams(&page.base, 0, empty.get(), 1, page.convs.data()), 0x03000000);
  EXPECT_STREQ(holder.GetMessage(), "image_info_num(0) >= 1\n");
  // Negative counts are refused like zero. A null array with a valid count is a separate case with
  // its own code, 0x0A000000.
  EXPECT_EQ(holder.CopyAPIStParams(&page.base, -5, empty.get(), 1, page.convs.data()), 0x03000000);
  EXPECT_EQ(holder.CopyAPIStParams(&page.base, 1, nullptr, 1, page.convs.data()), 0x0A000000);
}

TEST_F(PageRecords, NoStoreAndStaleTexts) {
  CCorvelStructCTRL bare;
  page.Link();
  EXPECT_EQ(bare.CopyAPIStParams(&page.base, 1, page.images.data(), 1, page.convs.data()), 0x04000000);
  EXPECT_STREQ(bare.GetMessage(), "(CSCtrl)CPRTInfoSet is ZR_NULL\n");

  page.convs[0].color_reproduction = 9;
  // The refusal must really happen, as it leaves the text that the successful copy afterwards has
  // to clear.
  ASSERT_NE(page.CopyInto(holder), 0);
  page.convs[0].color_reproduction = 0;
  ASSERT_EQ(page.CopyInto(holder), 0);
  EXPECT_STREQ(holder.GetMessage(), "") << "a success reports no text of an earlier page";
}

// The print mode's ink set is read from the mode that 258 selects, 7 here, and not from the
// current value of 786. The order of the stored list is kept.
TEST_F(PageRecords, InkSetsOfTheHalftoneAndThePrintMode) {
  store.SetInts(1595, {203, 201});
  store.SetInt(258, 7);
  store.SetPrintModeValue(7, 786, {218, 219, 201});
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  const auto& pm = holder.GetInkSetPrintMode();
  EXPECT_EQ(Codes(pm.code, pm.num), (std::vector<int32_t>{218, 219, 201}));
#if ZR_RDQ7
  EXPECT_EQ(holder.GetInkSetHtIn().num, 0);
  EXPECT_EQ(holder.GetInkSetHtOut().num, 0);
#else
  EXPECT_EQ(Codes(holder.GetInkSetHtIn().code, holder.GetInkSetHtIn().num), (std::vector<int32_t>{203, 201}));
  // An empty output set stands for the full set.
  EXPECT_EQ(Codes(holder.GetInkSetHtOut().code, holder.GetInkSetHtOut().num), kFullSet);
#endif
  // Without the print mode's own list the halftone output (or full) set stands in.
  store.Remove(258);
  ASSERT_EQ(page.CopyInto(holder), 0);
  // With 258 gone there is no mode to ask. The halftone output set is empty in one build and
  // equals the full set in the other, so both end at the full set.
  EXPECT_EQ(Codes(holder.GetInkSetPrintMode().code, holder.GetInkSetPrintMode().num), kFullSet);
}

// Code 102 stands for the set in 789, here the single code 240. The flag is kept for each
// conversion and not for the page: conversion 0 works on the RGB image and stays 0, while
// conversion 1 works on the image with channel 102.
TEST_F(PageRecords, TintedWhiteFlagFollowsTheConversionImage) {
  store.SetInts(789, {240});
  page.AddImage(ZRHR_DATA_INK, {102, 201}, 2);
  page.AddConv(1, {102});
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  EXPECT_EQ(holder.IsConvTintedWhite(0), 0);
  EXPECT_EQ(holder.IsConvTintedWhite(1), 1);
  EXPECT_EQ(Codes(holder.GetConvInfo()[1].p_out_ink_code, 1), (std::vector<int32_t>{240}));
}

// The raw value is the percentage times 1024 / 100, rounded to the nearest integer. Cutting off
// the fraction would pass for 1 but give 30 for 3.
TEST(MdfRatio, RoundsHalfUp) {
  EXPECT_EQ(ConvertMdfRatio2Raw(100), 1024);
  EXPECT_EQ(ConvertMdfRatio2Raw(50), 512);
  EXPECT_EQ(ConvertMdfRatio2Raw(1), 10);  // 10.24
  EXPECT_EQ(ConvertMdfRatio2Raw(3), 31);  // 30.72
}

}  // namespace
