// The Q3 family's hand-over of a halftoned band as band records, and the
// writer's way back to output records. Expected records are written out by
// hand from the page, parameter and output values of each case.
#include <gtest/gtest.h>

#include <vector>

#include "render/jobctl/BandHandOver.h"
#include "render/jobctl/HTOutputSet.h"

namespace {

using zr::handover::BandRecordsToOutput;
using zr::handover::GetHalftoneData;
using zr::handover::Values;

// Checks both directions of the band hand-over: GetHalftoneData turns a pending output set and the
// page's values into area, bitmap and image records, and BandRecordsToOutput turns such records
// into one layer of output groups. Pending builds the input set, Page the values and Out the
// caller's arrays. These are linked by raw pointers, so the plane memory, the Page and the Out
// must outlive the calls that use them. The counts passed to GetHalftoneData go both ways: too
// small a count gives kSizes and the numbers needed, and a second call with enough room fills the
// records.
constexpr int kSizes = 0x02000000, kParam = 0x0A000000, kInternal = 0x7F000000;

// g output groups of `inks` inks, `line` bytes per ink line, planes `gap`
// bytes apart, band at rows [top, top + lines).
CHTOutputSet Pending(int groups, int inks, int line, int gap, int top, int lines, std::vector<uint8_t>* memory) {
  // The memory is sized before a pointer into it is taken, since a later resize could move it. Two
  // groups of 3 inks with planes 1000 bytes apart take 6001 bytes here.
  memory->assign(static_cast<size_t>(groups) * inks * gap + 1, 0);
  CHTOutputSet set;
  set.v_pos = top;
  set.line_num = lines;
  set.layers.resize(1);
  for (int g = 0; g < groups; ++g) {
    HT_DO_OUTPUT_ST o{};
    // Groups lie one after another, each taking inks * gap bytes: with 3 inks and a gap of 1000,
    // group 1 starts at byte 3000.
    o.outputData = memory->data() + static_cast<size_t>(g) * inks * gap;
    o.outputLineNum = lines;
    // The line size covers one line of every ink in the group, 3 * 90 = 270 bytes, while the band
    // records checked below carry the 90 bytes of a single ink.
    o.outputLineSize = inks * line;
    o.vPos = top;
    o.inkNum = inks;
    // Codes differ between groups as well as inks, 100 to 102 and then 200 to 202, so a record
    // filled from the wrong group shows up.
    for (int k = 0; k < inks; ++k) o.inkCode[k] = 100 * (g + 1) + k;
    o.inkOffset = gap;
    set.layers[0].group_output.push_back(o);
  }
  return set;
}

// The page: 2 images of 300 x 400 px at 360 dpi and 500 x 200 at 180 dpi.
struct Page {
  ZRHR_IMAGE_INFO images[3] = {{360, 360, 300, 400, 1, 3, nullptr, 3},
                               {180, 180, 500, 200, 1, 3, nullptr, 3},
                               {720, 720, 100, 100, 1, 3, nullptr, 3}};
  // The has_ flags tell a value that is present from one that is missing, and the tests clear them
  // one at a time. The result points at this Page's images, so the Page must stay alive while it
  // is used.
  Values values(int32_t bits = 1) const {
    Values v;
    v.has_res_x = v.has_res_y = v.has_bits = true;
    v.res_x = 720;
    v.res_y = 1440;
    v.bits = bits;
    v.page_images = images;
    v.page_image_num = 3;
    return v;
  }
};

// Caller-side arrays of n records.
struct Out {
  // Gives each record 20 code slots and 20 plane slots in the shared vectors. Codes start at -7
  // and planes at null, so an untouched slot can be told from a written one. A copy of an Out
  // would still point into the vectors of its source.
  explicit Out(int n)
      : images(static_cast<size_t>(n)), bmps(static_cast<size_t>(n)), codes(static_cast<size_t>(n) * 20, -7),
        planes(static_cast<size_t>(n) * 20, nullptr) {
    for (int i = 0; i < n; ++i) {
      images[i].p_data_ch_code = &codes[static_cast<size_t>(i) * 20];
      bmps[i].pp_bits = &planes[static_cast<size_t>(i) * 20];
    }
  }
  ZRHR_AREA_INFO area{};
  std::vector<ZRHR_IMAGE_INFO> images;
  std::vector<ZRHR_BANDBMP_INFO_2> bmps;
  std::vector<int32_t> codes;
  std::vector<uint8_t*> planes;
};

TEST(BandRecords, ZeroCountsReportTheSizes) {
  Page page;
  struct Row {
    int groups, layers, areas, bmps, images;
  } rows[] = {{1, 0, 1, 1, 1}, {2, 1, 1, 2, 2}, {3, 1, 1, 3, 3}, {2, 2, 1, 4, 4}, {3, 3, 1, 9, 9}};
  // The records needed are the groups times the layers, with 0 layers counting as one: 1 group and
  // 0 layers need 1, 2 and 2 need 4, 3 and 3 need 9. The area count stays at 1 throughout.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.groups * 10 + r.layers);
    std::vector<uint8_t> mem;
    const CHTOutputSet set = Pending(r.groups, 4, 10, 64, 5, 8, &mem);
    Values v = page.values();
    v.layers = r.layers;
    int a = 0, b = 0, i = 0;
    // Null arrays are accepted while the counts are too small. The result is not 0, so a caller
    // can tell this size report from a filled band.
    EXPECT_EQ(GetHalftoneData(&set, v, &a, nullptr, &b, nullptr, &i, nullptr), kSizes);
    EXPECT_EQ(a, r.areas);
    EXPECT_EQ(b, r.bmps);
    EXPECT_EQ(i, r.images);
    // Too few of either kind also only reports.
    a = 1, b = r.bmps - 1, i = r.images;
    EXPECT_EQ(GetHalftoneData(&set, v, &a, nullptr, &b, nullptr, &i, nullptr), kSizes);
    EXPECT_EQ(b, r.bmps);
  }
}

TEST(BandRecords, NothingPendingAndMissingValues) {
  Page page;
  std::vector<uint8_t> mem;
  CHTOutputSet set = Pending(1, 4, 10, 64, 0, 8, &mem);
  Out out(1);
  int a = 1, b = 1, i = 1;
  EXPECT_EQ(GetHalftoneData(&set, page.values(), nullptr, &out.area, &b, out.bmps.data(), &i, out.images.data()),
            kParam);
  CHTOutputSet held = set;
  // A line count of 0 is what marks the set as having nothing pending; its layers are still filled
  // in. The result is then 0 and not kSizes.
  held.line_num = 0;
  a = b = i = 0;
  EXPECT_EQ(GetHalftoneData(&held, page.values(), &a, nullptr, &b, nullptr, &i, nullptr), 0);
  EXPECT_EQ(a + b + i, 0) << "nothing pending reports no records";
  struct Row {
    const char* what;
    bool x, y, bits;
    int32_t bit_value;
    int expected;
  } rows[] = {{"770 missing", false, true, true, 1, kInternal}, {"771 missing", true, false, true, 1, kInternal},
              {"1568 missing", true, true, false, 1, kInternal}, {"1568 = 3", true, true, true, 3, kInternal},
              {"1568 = 0", true, true, true, 0, kInternal},      {"1568 = 2", true, true, true, 2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Values v = page.values(r.bit_value);
    v.has_res_x = r.x;
    v.has_res_y = r.y;
    v.has_bits = r.bits;
    // The counts are written by the call, so they are set again for each row. One of each is
    // enough for one group, which leaves the missing or refused value to decide the result.
    a = b = i = 1;
    EXPECT_EQ(GetHalftoneData(&set, v, &a, &out.area, &b, out.bmps.data(), &i, out.images.data()), r.expected);
  }
}

TEST(BandRecords, RecordsOfTwoGroups) {
  Page page;
  for (int32_t bits : {1, 2}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> mem;
    const CHTOutputSet set = Pending(2, 3, 90, 1000, 37, 12, &mem);
    Out out(2);
    int a = 1, b = 2, i = 2;
    ASSERT_EQ(GetHalftoneData(&set, page.values(bits), &a, &out.area, &b, out.bmps.data(), &i, out.images.data()), 0);
    EXPECT_EQ(a, 1);
    // Page width: 720 x 300 / 360 = 600.
    EXPECT_EQ(out.area.band_rect.left, 0);
    // Band rows are page rows: the band starts at 37 and its 12 lines end at 49, exclusive.
    EXPECT_EQ(out.area.band_rect.top, 37);
    EXPECT_EQ(out.area.band_rect.right, 600);
    EXPECT_EQ(out.area.band_rect.bottom, 49);
    // The clip counts from the band's own corner, so its bottom is 12 and not 49.
    EXPECT_EQ(out.area.clip_rect.left, 0);
    EXPECT_EQ(out.area.clip_rect.top, 0);
    EXPECT_EQ(out.area.clip_rect.right, 600);
    EXPECT_EQ(out.area.clip_rect.bottom, 12);
    // Image heights are scaled to the output resolution: 1440 * 400 / 360 and 1440 * 200 / 180
    // both give 1600.
    const int heights[2] = {1440 * 400 / 360, 1440 * 200 / 180};
    for (int g = 0; g < 2; ++g) {
      SCOPED_TRACE(g);
      const ZRHR_IMAGE_INFO& im = out.images[g];
      EXPECT_EQ(im.image_res_x, 720);
      EXPECT_EQ(im.image_res_y, 1440);
      // This is the byte length of one ink line, not the 600 pixels of the page width.
      EXPECT_EQ(im.image_size_x, 90);
      EXPECT_EQ(im.image_size_y, heights[g]);
      EXPECT_EQ(im.data_type, 8);
      EXPECT_EQ(im.data_ch_num, 3);
      // The pixel step is the negated bit depth, as pixels of 1 or 2 bits have no whole-byte step.
      EXPECT_EQ(im.bytes_for_next_pixel, bits == 1 ? -1 : -2);
      EXPECT_EQ(im.p_data_ch_code, &out.codes[static_cast<size_t>(g) * 20]) << "the caller's array is kept";
      for (int k = 0; k < 3; ++k) EXPECT_EQ(im.p_data_ch_code[k], 100 * (g + 1) + k);
      EXPECT_EQ(im.p_data_ch_code[3], -7) << "no code past the ink count";
      const ZRHR_BANDBMP_INFO_2& bmp = out.bmps[g];
      // The planes point into the pending memory and nothing is copied: group 1, ink 2 is at 3000
      // + 2000 = 5000.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(bmp.pp_bits[k], mem.data() + g * 3000 + k * 1000);
      EXPECT_EQ(bmp.pp_bits[3], nullptr);
      EXPECT_EQ(bmp.bytes_for_next_line, 90);
      EXPECT_EQ(bmp.area_info_index, 0);
    }
  }
}

TEST(BandRecords, LaterLayersOfAGroupCarryNoOutput) {
  Page page;
  std::vector<uint8_t> mem;
  const CHTOutputSet set = Pending(1, 2, 40, 100, 0, 4, &mem);
  Values v = page.values();
  v.layers = 2;
  Out out(2);
  int a = 1, b = 2, i = 2;
  ASSERT_EQ(GetHalftoneData(&set, v, &a, &out.area, &b, out.bmps.data(), &i, out.images.data()), 0);
  EXPECT_EQ(out.images[0].data_type, 8);
  EXPECT_EQ(out.images[0].data_ch_num, 2);
  // The second layer still takes up a record, told apart by type 9 instead of 8, with no channels
  // and no plane pointers, so a reader has to look at the type before the planes.
  EXPECT_EQ(out.images[1].data_type, 9);
  EXPECT_EQ(out.images[1].data_ch_num, 0);
  EXPECT_EQ(out.bmps[1].pp_bits[0], nullptr);
}

// Band records back to output records: one per bitmap, the inks of its
// image, the plane distance as the ink offset.
TEST(BandRecords, BandRecordsBecomeOutputRecords) {
  std::vector<uint8_t> mem(4000);
  int32_t codes_a[3] = {11, 12, 13}, codes_b[1] = {21};
  ZRHR_IMAGE_INFO images[2] = {{720, 720, 50, 0, 8, 3, codes_a, -1}, {720, 720, 50, 0, 8, 1, codes_b, -1}};
  // The ink offset comes from the distance between planes, 700 here, and the line size from the
  // inks times the pitch, 3 * 50 = 150.
  uint8_t* planes_a[3] = {mem.data(), mem.data() + 700, mem.data() + 1400};
  uint8_t* planes_b[1] = {mem.data() + 3000};
  ZRHR_BANDBMP_INFO_2 bmps[2] = {{planes_a, 50, 0}, {planes_b, 50, 0}};
  // The band's top becomes the vertical position 20, and 34 - 20 gives the 14 lines.
  ZRHR_AREA_INFO area{{0, 20, 400, 34}, {0, 0, 400, 14}};
  CHTOutputSet set;
  ASSERT_EQ(BandRecordsToOutput(1, &area, 2, bmps, 2, images, &set), 0);
  EXPECT_EQ(set.v_pos, 20);
  EXPECT_EQ(set.line_num, 14);
  ASSERT_EQ(set.layers.size(), 1u);
  ASSERT_EQ(set.layers[0].group_output.size(), 2u);
  const HT_DO_OUTPUT_ST& a = set.layers[0].group_output[0];
  EXPECT_EQ(a.outputData, mem.data());
  EXPECT_EQ(a.bufferHeight, 0);
  EXPECT_EQ(a.outputLineNum, 14);
  EXPECT_EQ(a.outputHeadNum, 1);
  EXPECT_EQ(a.outputLineSize, 150);
  EXPECT_EQ(a.vPos, 20);
  EXPECT_EQ(a.inkNum, 3);
  EXPECT_EQ(a.inkCode[0], 11);
  EXPECT_EQ(a.inkCode[2], 13);
  EXPECT_EQ(a.inkOffset, 700);
  const HT_DO_OUTPUT_ST& b = set.layers[0].group_output[1];
  EXPECT_EQ(b.outputData, mem.data() + 3000);
  EXPECT_EQ(b.inkNum, 1);
  EXPECT_EQ(b.inkOffset, 0) << "one plane has no distance";
}

// More bitmaps than output groups, or than image records, are refused
// before anything is read from them.
TEST(BandRecords, BandRecordLimits) {
  std::vector<uint8_t> mem(64);
  int32_t codes[1] = {1};
  uint8_t* planes[1] = {mem.data()};
  std::vector<ZRHR_IMAGE_INFO> images(5, ZRHR_IMAGE_INFO{720, 720, 8, 0, 8, 1, codes, -1});
  std::vector<ZRHR_BANDBMP_INFO_2> bmps(5, ZRHR_BANDBMP_INFO_2{planes, 8, 0});
  ZRHR_AREA_INFO area{{0, 0, 64, 2}, {0, 0, 64, 2}};
  struct Row {
    int bmp_num, image_num, expected;
  } rows[] = {{3, 3, 0}, {4, 4, kParam}, {3, 2, kParam}, {0, 1, kParam}};
  // Three bitmaps pass and four do not, even with four images to match. Fewer images than bitmaps,
  // or no bitmap at all, is refused too.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bmp_num * 10 + r.image_num);
    CHTOutputSet set;
    EXPECT_EQ(BandRecordsToOutput(1, &area, r.bmp_num, bmps.data(), r.image_num, images.data(), &set), r.expected);
    if (r.expected != 0) {
      // A refusal leaves the caller's set as it was, with no half-built layer.
      EXPECT_TRUE(set.layers.empty());
    }
  }
  CHTOutputSet set;
  // A bitmap without a plane array is refused even when the counts are right.
  ZRHR_BANDBMP_INFO_2 none{nullptr, 8, 0};
  EXPECT_EQ(BandRecordsToOutput(1, &area, 1, &none, 1, images.data(), &set), kParam);
  ZRHR_IMAGE_INFO too_many = images[0];
  // One channel more than the 20 slots that Out sets aside for a record.
  too_many.data_ch_num = 21;
  EXPECT_EQ(BandRecordsToOutput(1, &area, 1, bmps.data(), 1, &too_many, &set), kParam);
}

}  // namespace
