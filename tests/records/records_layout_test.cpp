// The records cross library boundaries (host, plug-in, halftone library), so
// their LP64 layouts are fixed. Offsets below are worked out by hand from the
// field lists, not taken from the headers.
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>

#include "halftone/api/HTIF_Records.h"
#include "halftone/api/ZrhrException.h"
#include "render/api/ZRHR_API.h"

// Fixes the memory layout of the shared records at compile time, then checks constants and the
// exception type in ordinary tests. An offset check beside a size check matters because padding
// can absorb a moved or added field and leave the size as it was. A failed assertion stops the
// build, so the tests at the end run just when the layouts hold.
static_assert(sizeof(void*) == 8, "layouts are checked for LP64");

// The count at 12 is followed directly by its pointer at 16. The pointer at 32 needs 8-byte
// alignment and ends the record at 40.
static_assert(sizeof(tagZRHR_BASE_INFO) == 40);
static_assert(offsetof(tagZRHR_BASE_INFO, out_group_info_num) == 12);
static_assert(offsetof(tagZRHR_BASE_INFO, p_out_group_info) == 16);
static_assert(offsetof(tagZRHR_BASE_INFO, color_conv_ch_info_num) == 24);
static_assert(offsetof(tagZRHR_BASE_INFO, p_color_conv_ch_info) == 32);

static_assert(sizeof(tagZRHR_OUT_GROUP_INFO) == 32);
static_assert(offsetof(tagZRHR_OUT_GROUP_INFO, p_out_ink_code) == 8);
static_assert(offsetof(tagZRHR_OUT_GROUP_INFO, use_conv_num) == 16);
static_assert(offsetof(tagZRHR_OUT_GROUP_INFO, p_use_conv_index) == 24);

static_assert(sizeof(tagZRHR_COLOR_CONVERT_CH_INFO) == 24);
static_assert(offsetof(tagZRHR_COLOR_CONVERT_CH_INFO, p_conv_info_index) == 8);
static_assert(offsetof(tagZRHR_COLOR_CONVERT_CH_INFO, p_color_conv_ch_value) == 16);

static_assert(sizeof(tagZRHR_IMAGE_INFO) == 40);
static_assert(offsetof(tagZRHR_IMAGE_INFO, data_type) == 16);
static_assert(offsetof(tagZRHR_IMAGE_INFO, data_ch_num) == 20);
static_assert(offsetof(tagZRHR_IMAGE_INFO, p_data_ch_code) == 24);
static_assert(offsetof(tagZRHR_IMAGE_INFO, bytes_for_next_pixel) == 32);

static_assert(sizeof(tagZRHR_CUSTOM_PARAM) == 16);
static_assert(offsetof(tagZRHR_CUSTOM_PARAM, the_value) == 8);

// color_reproduction at 16 and custom_param_num at 20 share one 8-byte slot, so the pointer lands
// on 24 without padding.
static_assert(sizeof(tagZRHR_CONVERT_INFO) == 32);
static_assert(offsetof(tagZRHR_CONVERT_INFO, p_out_ink_code) == 8);
static_assert(offsetof(tagZRHR_CONVERT_INFO, color_reproduction) == 16);
static_assert(offsetof(tagZRHR_CONVERT_INFO, custom_param_num) == 20);
static_assert(offsetof(tagZRHR_CONVERT_INFO, p_custom_param) == 24);

static_assert(sizeof(tagZRHR_RECT) == 16);
// Two rectangles of 16 bytes back to back: the second, clip_rect, starts at 16 and ends the record
// at 32.
static_assert(sizeof(tagZRHR_AREA_INFO) == 32);
static_assert(offsetof(tagZRHR_AREA_INFO, clip_rect) == 16);
static_assert(sizeof(tagZRHR_BANDBMP_INFO) == 16);
static_assert(offsetof(tagZRHR_BANDBMP_INFO, area_info_index) == 12);
static_assert(sizeof(tagZRHR_BANDBMP_INFO_2) == 16);

// Initialise record: 2 pointers (16), 6 words (40), 2 words (48), 3 pointers
// (72), 2 words (80), pointer (88), 2 words (96), 2 pointers (112), 2 words
// (120), 2 words (128), 2 pointers (144), 2 words (152), 2 bytes (154 -> 160).
static_assert(offsetof(HT_INIT_PARAM_ST, image_info_num) == 40);
// Each running total above is the offset of the next group: two words from 40 lead to p_base_info
// at 48, and three pointers from there lead to ht_conv_index at 72.
static_assert(offsetof(HT_INIT_PARAM_ST, p_base_info) == 48);
static_assert(offsetof(HT_INIT_PARAM_ST, ht_conv_index) == 72);
static_assert(offsetof(HT_INIT_PARAM_ST, p_ccc_info) == 80);
static_assert(offsetof(HT_INIT_PARAM_ST, reserved_ptr) == 96);
static_assert(offsetof(HT_INIT_PARAM_ST, p_log) == 104);
static_assert(offsetof(HT_INIT_PARAM_ST, ht_mode) == 112);
static_assert(offsetof(HT_INIT_PARAM_ST, p_set_value_param) == 128);
static_assert(offsetof(HT_INIT_PARAM_ST, use_alt_media_type) == 144);
static_assert(offsetof(HT_INIT_PARAM_ST, ht_use_cpr) == 152);
static_assert(offsetof(HT_INIT_PARAM_ST, ht_use_8) == 153);
// The fields end at 154, but the pointers give the record 8-byte alignment, so its size rounds up
// to 160.
static_assert(sizeof(HT_INIT_PARAM_ST) == 160);

// Band input: 20 pointers (160), 3 words (172), pad, pointer at 176 (184),
// 7 words (212), clipRect 212..228, reserved 228, ccc_yOffset 232, pad,
// p_ccc_data 240, three buffer/size pairs 248..292, pad, line tables
// 296 + 320 + 16 + 160 = 792, 20 reserved bytes (812), 3 words (824).
static_assert(offsetof(HT_DO_PARAM_ST, inputChNum) == 160);
// The three words from 160 end at 172; a pointer cannot start there, so 4 bytes of padding move it
// to 176.
static_assert(offsetof(HT_DO_PARAM_ST, intentData) == 176);
static_assert(offsetof(HT_DO_PARAM_ST, yExpand) == 208);
// A rectangle of 4-byte words needs no 8-byte boundary, so it follows yExpand (208 + 4) directly.
static_assert(offsetof(HT_DO_PARAM_ST, clipRect) == 212);
static_assert(offsetof(HT_DO_PARAM_ST, ccc_yOffset) == 232);
static_assert(offsetof(HT_DO_PARAM_ST, p_ccc_data) == 240);
static_assert(offsetof(HT_DO_PARAM_ST, input_line_ptr) == 296);
static_assert(offsetof(HT_DO_PARAM_ST, staged_line_num) == 812);
static_assert(offsetof(HT_DO_PARAM_ST, last_band) == 820);
// 824 is already a multiple of 8, so no tail padding follows last_band.
static_assert(sizeof(HT_DO_PARAM_ST) == 824);

// Band output: pointer (8), 6 words (32), 20 codes (112), offset (116), pad,
// 40 pointers from 120.
static_assert(offsetof(HT_DO_OUTPUT_ST, inkCode) == 32);
static_assert(offsetof(HT_DO_OUTPUT_ST, inkOffset) == 112);
static_assert(offsetof(HT_DO_OUTPUT_ST, output_line_ptr) == 120);
// 40 pointers of 8 bytes from 120: 120 + 320 = 440.
static_assert(sizeof(HT_DO_OUTPUT_ST) == 440);

TEST(Records, CodesAndDataTypes) {
  EXPECT_EQ(ZRHR_HALFTONE_DIRECT, 8);
  EXPECT_EQ(ZRHR_HALFTONE_1BIT_PER_PIXEL, -1);
  EXPECT_EQ(ZRHR_HALFTONE_2BIT_PER_PIXEL, -2);
  EXPECT_EQ(ZRHR_CH_RGB, 50);
  EXPECT_EQ(ZRHR_CH_CMYK5, 52);
  EXPECT_EQ(ZRHR_MOD_PMINDEX, 0x00600000);
}

TEST(Records, ExceptionCarriesItsCode) {
  try {
    throw ZrhrException(0x09100000);
  } catch (const std::logic_error& e) {  // a domain error is a logic error
    EXPECT_STREQ(e.what(), "ZRHR_ERR_MEMORY");
    // The cast to a reference throws std::bad_cast if the caught object is of another type, so a
    // sliced or replaced exception fails the test.
    EXPECT_EQ(dynamic_cast<const ZrhrException&>(e).GetCode(), 0x09100000u);
  }
  // 420052 is 0x668D4, which does not overlap the upper part: the sum is 0x7F1668D4, and GetCode
  // must return it unmasked.
  ZrhrException engine(0x7F100000u | 420052u);
  EXPECT_EQ(engine.GetCode(), 0x7F100000u | 420052u);
}
