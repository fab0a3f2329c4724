// The debug log's text dumps of the interface calls and host callbacks, read
// back whole against text written here, its page and repeat numbering, and
// the binary dumps of band images and handed planes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/BuildVariant.h"
#include "tests/debuglog/DumpFiles.h"

namespace {

namespace fs = std::filesystem;
using zr::dumptest::DatFiles;
using zr::dumptest::ReadWhole;

// The folder name carries the process id, so parallel test processes stay apart. Tests within one
// process reuse the same path, which is why the folder is emptied both before and after each test.
class ApiDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("zr_apidump_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Success is 1 here, while the plane dump writers return 0. The folder has to be set before
    // the prefix is read below, and a fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(log.SetDataPath(dir.c_str()), 1);
    // The last path component of the prefix is what every dump's file name starts with, so a test
    // finds a dump at dir / (tag + rest).
    tag = fs::path(log.GetLogPtr()->GetPrefix()).filename().string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Reads the file afresh while the log is still open, so the dump calls must have got their text
  // to disk by the time they return. A file that does not exist reads as an empty string.
  std::string Api() const { return ReadWhole(log.GetApiLogPath()); }
  static std::string Hex(const void* p) {
    char text[32];
    // Upper-case digits with no 0x and no leading zeros, as the dumps print addresses. The cast
    // makes the argument match %lX.
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return text;
  }
  fs::path dir;
  CDebugLog log;
  std::string tag;
};

// Value lists: 16 values a line, continuation lines indented, at most 10
// lines, then a line telling that more exist (from 161 values on).
std::string List(const std::vector<int>& values, int shown) {
  // The caller passes how many values to show, at most values.size(), and adds the line about
  // further data itself.
  std::string text = "\t p_value = ";
  for (int i = 0; i < shown; ++i) {
    text += std::to_string(values[static_cast<size_t>(i)]) + " ";
    // The last value ends with a bare newline even when it also fills a line. With 17 shown, value
    // 16 is followed by a break and indent, and value 17 by the newline; with 160 shown, no empty
    // indented line trails.
    if ((i + 1) % 16 == 0 || i + 1 == shown) text += i + 1 == shown ? "\n" : "\n\t\t\t ";
  }
  return text;
}

TEST_F(ApiDump, ParameterValues) {
  std::vector<int> ints(200);
  // Runs from -7 to 590 in steps of 3, so negative numbers and changing widths are covered. The
  // cast comes before the subtraction to keep that step signed.
  for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int>(i * 3) - 7;
  // 200 values pass the limit, so 160 are printed and then the line about more data. The name is
  // printed with ZR in front and the id in brackets.
  log.DumpAPI_SetValue(nullptr, 9050, ints.data(), 200, -1, "IDS32_T_RANGES");
  log.DumpAPI_ReturnCode(0);
  // Exactly 160 values fill ten lines and must not bring the line about more data. With a null
  // name the id stands alone, and as no return code is dumped, the next header follows without a
  // blank line.
  log.DumpAPI_SetValue(nullptr, 9051, ints.data(), 160, -1, nullptr);
  log.DumpAPI_SetValue(nullptr, 9052, ints.data(), 17, 1, nullptr);
  const unsigned char bytes[] = {0x01, 0xAB, 0x00};
  int three = 3;
  // The get calls take the count through a pointer. The argument after it selects the format: -3
  // gives two-digit hex bytes, -4 below gives text, and -1 or 1 gives decimal integers.
  log.DumpAPI_GetValue(nullptr, 77, bytes, &three, -3, "B");
  // The count of 3 takes in the terminating zero, yet the text stops at AB and has no trailing
  // space, unlike the number lists.
  log.DumpAPI_GetValue(nullptr, 78, "AB\0", &three, -4, "S");
  log.DumpAPI_GetValue(nullptr, 79, nullptr, &three, -1, nullptr);
  // The code is printed in hex and then in decimal: 0x03000000 is 3 * 16777216 = 50331648. A blank
  // line closes the record.
  log.DumpAPI_ReturnCode(0x03000000);
  const std::string want =
      "[ZRHR_SetValue]\n\t param_id = ZRIDS32_T_RANGES (9050)\n\t num = 200\n" + List(ints, 160) +
      "\t\t\t ...(more data exist)\n\t return_code = 0h(0)\n\n"
      "[ZRHR_SetValue]\n\t param_id = 9051\n\t num = 160\n" + List(ints, 160) +
      "[ZRHR_SetValue]\n\t param_id = 9052\n\t num = 17\n" + List(ints, 17) +
      "[ZRHR_GetValue]\n\t param_id = ZRB (77)\n\t num = 3\n\t p_value = 01 AB 00 \n"
      "[ZRHR_GetValue]\n\t param_id = ZRS (78)\n\t num = 3\n\t p_value = AB\n"
      "[ZRHR_GetValue]\n\t param_id = 79\n\t num = 3\n\t p_value = NULL\n"
      "\t return_code = 3000000h(50331648)\n\n";
  EXPECT_EQ(Api(), want);
}

TEST_F(ApiDump, CallHeadersAndArguments) {
  // The address of the log merely serves as a non-null handle. Neither it nor the two trailing
  // null arguments show up in the expected text.
  log.DumpAPI_CreateInstance(&log, "/x/a.ini", nullptr, nullptr);
  // The header expected for this call is [CreateInstance2], without the ZRHR_ that the other
  // headers carry.
  log.DumpAPI_CreateInstance2(&log, "/x/b.ini", 3, nullptr, nullptr);
  log.DumpAPI_StartJob(&log);
  log.DumpAPI_EndPage(&log, 0);
  log.DumpAPI_StartRepeatMode(&log);
  log.DumpAPI_DoRepeat(&log);
  log.DumpAPI_EndRepeatMode(&log);
  // Dumped as a bare header: none of its arguments appear in the text.
  log.DumpAPI_HtBandOutIA(&log, 0, nullptr, 0, nullptr, 0);
  log.DumpAPI_EndJob(&log);
  log.DumpAPI_DeleteInstance(&log);
  const int pms[] = {1, 2, 100000001};
  int n = 3;
  log.DumpAPI_EnumPmIndex(&log, pms, &n);
  // A null list still prints the count, then NULL in place of the values.
  log.DumpAPI_EnumPmInfoID(&log, nullptr, &n);
  const int values[] = {720, 360};
  int two = 2;
  log.DumpAPI_GetPmInfoValue(&log, 2, 512, values, &two);
  EXPECT_EQ(Api(),
            "[ZRHR_CreateInstance]\n\t p_ini_filepath = /x/a.ini\n"
            "[CreateInstance2]\n\t p_ini_filepath = /x/b.ini\n\t spool_func_type = 3\n"
            "[ZRHR_StartJob]\n"
            "[ZRHR_EndPage]\n\t terminate = 0\n"
            "[ZRHR_StartRepeatMode]\n[ZRHR_DoRepeat]\n[ZRHR_EndRepeatMode]\n[ZRHR_HtBandOutIA]\n"
            "[ZRHR_EndJob]\n[ZRHR_DeleteInstance]\n"
            "[ZRHR_EnumPmIndex]\n\t num = 3\n\t p_index = 1 2 100000001 \n"
            "[ZRHR_EnumPmInfoID]\n\t num = 3\n\t p_id = NULL\n"
            "[ZRHR_GetPmInfoValue]\n\t pm_index = 2\n\t param_id = 512\n\t num = 2\n\t p_value = 720 360 \n");
}

TEST_F(ApiDump, PageRecordsFieldByField) {
  int32_t group_inks[] = {201, 202}, group_convs[] = {0}, ccc_convs[] = {0}, ccc_values[] = {7};
  // Each list follows its own count. Two inks against one conversion index would expose a dump
  // that used the wrong count for a list.
  ZRHR_OUT_GROUP_INFO group{2, group_inks, 1, group_convs};
  ZRHR_COLOR_CONVERT_CH_INFO ccc{0, 1, ccc_convs, ccc_values};
  ZRHR_BASE_INFO base{3, 100, 200, 1, &group, 1, &ccc};
  int32_t channels[] = {0, 1, 2};
  // The two resolutions differ, as do width and height, so swapped fields would change the text.
  ZRHR_IMAGE_INFO image{720, 360, 16, 4, 1, 3, channels, 3};
  unsigned char custom_value[] = {9, 8};
  ZRHR_CUSTOM_PARAM custom{601, 2, custom_value};
  ZRHR_CONVERT_INFO conv{0, 2, group_inks, 5, 1, &custom};
  log.DumpAPI_StartPage(nullptr, &base, 1, &image, 1, &conv);
  // The channel count stays 3 while the list is null, so the dump has to test the pointer and not
  // the count. It prints (NULL) and goes on to the next field.
  ZRHR_IMAGE_INFO no_codes = image;
  no_codes.p_data_ch_code = nullptr;
  // A null record prints "== NULL" in place of its fields. The conversion count is still 1 here,
  // so the count alone does not mean that there are records to read.
  log.DumpAPI_StartPage(nullptr, nullptr, 1, &no_codes, 1, nullptr);
  EXPECT_EQ(Api(),
            "[ZRHR_StartPage]\n"
            "\t p_base_info\n"
            "\t\t paper_size_id = 3\n\t\t paper_size_x = 100\n\t\t paper_size_y = 200\n"
            "\t\t out_group_info_num = 1\n"
            "\t\t p_out_group_info[0]\n"
            "\t\t\t out_ink_num = 2\n\t\t\t p_out_ink_code = 201 202 \n"
            "\t\t\t use_conv_num = 1\n\t\t\t p_use_conv_index = 0 \n"
            "\t\t color_conv_ch_info_num = 1\n"
            "\t\t p_color_conv_ch_info[0]\n"
            "\t\t\t image_index = 0\n\t\t\t color_conv_index_value_num = 1\n"
            "\t\t\t p_conv_info_index = 0 \n\t\t\t p_color_conv_ch_value = 7 \n"
            "\t image_info_num = 1\n"
            "\t p_image_info\n"
            "\t\t p_image_info[0]\n"
            "\t\t\t image_res_x = 720\n\t\t\t image_res_y = 360\n\t\t\t image_size_x = 16\n"
            "\t\t\t image_size_y = 4\n\t\t\t data_type = 1\n\t\t\t data_ch_num = 3\n"
            "\t\t\t p_data_ch_code = 0 1 2 \n\t\t\t bytes_for_next_pixel = 3\n"
            "\t conv_info_num = 1\n"
            "\t p_conv_info\n"
            "\t\t p_conv_info[0]\n"
            "\t\t\t image_index = 0\n\t\t\t out_ink_num = 2\n\t\t\t p_out_ink_code = 201 202 \n"
            "\t\t\t color_reproduction = 5\n\t\t\t custom_param_num = 1\n"
            "\t\t\t p_custom_param[0]\n"
            "\t\t\t\t param_id = 601\n\t\t\t\t num = 2\n\t\t\t\t the_value = 09 08 \n"
            "[ZRHR_StartPage]\n"
            "\t p_base_info == NULL\n"
            "\t image_info_num = 1\n"
            "\t p_image_info\n"
            "\t\t p_image_info[0]\n"
            "\t\t\t image_res_x = 720\n\t\t\t image_res_y = 360\n\t\t\t image_size_x = 16\n"
            "\t\t\t image_size_y = 4\n\t\t\t data_type = 1\n\t\t\t data_ch_num = 3\n"
            "\t\t\t p_data_ch_code = (NULL) \n\t\t\t bytes_for_next_pixel = 3\n"
            "\t conv_info_num = 1\n"
            "\t p_conv_info == NULL\n");
}

TEST_F(ApiDump, BandRecordsFieldByField) {
  // The clip is one pixel narrower on each side than the band, so the two rectangles cannot be
  // mistaken for each other. They print as corner pairs: (0,8),(16,10) and (1,8),(15,10).
  ZRHR_AREA_INFO area{{0, 8, 16, 10}, {1, 8, 15, 10}};
  unsigned char pixels[96] = {};
  // The second record has no pixels: its address must read NULL, with the remaining fields still
  // printed.
  ZRHR_BANDBMP_INFO one[2] = {{pixels, 48, 0}, {nullptr, 48, 0}};
  log.DumpAPI_BandOut(nullptr, 1, &area, 2, one);
  uint8_t* planes[3] = {pixels, pixels + 1, pixels + 2};
  // This record points to an array of plane addresses but holds no count of them; three are
  // expected, matching the three channels of the image passed along.
  ZRHR_BANDBMP_INFO_2 two{planes, 48, 0};
  int32_t channels[] = {0, 1, 2};
  ZRHR_IMAGE_INFO image{720, 720, 16, 2, 1, 3, channels, 3};
  log.DumpAPI_BandOut2(nullptr, 1, &area, 1, &two, 4, 1, &image);
  log.DumpAPI_BandOut2(nullptr, 1, nullptr, 1, nullptr, 0, 1, &image);
  // The addresses change from run to run, so the expected text is built from the live pointers.
  const std::string p = Hex(pixels), p1 = Hex(pixels + 1), p2 = Hex(pixels + 2);
  EXPECT_EQ(Api(),
            "[ZRHR_BandOut]\n"
            "\t area_info_num = 1\n\t p_area_info\n"
            "\t\t band_rect0 = {(0,8),(16,10)}\n\t\t clip_rect0 = {(1,8),(15,10)}\n"
            "\t bandbmp_info_num = 2\n\t p_bandbmp_info\n"
            "\t\t p_bandbmp_info[0]\n\t\t\t p_bits = " + p + "\n"
            "\t\t\t bytes_for_next_line = 48\n\t\t\t area_info_index = 0\n"
            "\t\t p_bandbmp_info[1]\n\t\t\t p_bits = NULL\n"
            "\t\t\t bytes_for_next_line = 48\n\t\t\t area_info_index = 0\n"
            "[ZRHR_BandOut2]\n"
            "\t area_info_num = 1\n\t p_area_info\n"
            "\t\t band_rect0 = {(0,8),(16,10)}\n\t\t clip_rect0 = {(1,8),(15,10)}\n"
            "\t bandbmp_info_num = 1\n\t p_bandbmp_info\n"
            "\t\t p_bandbmp_info[0]\n\t\t\t pp_bits = " + p + " " + p1 + " " + p2 + " \n"
            "\t\t\t bytes_for_next_line = 48\n\t\t\t area_info_index = 0\n"
            "\t band_flag = 4\n"
            "[ZRHR_BandOut2]\n"
            "\t area_info_num = 1\n\t p_area_info == NULL\n"
            "\t bandbmp_info_num = 1\n\t p_bandbmp_info == NULL\n"
            "\t band_flag = 0\n");
}

// The numbers in the dump names follow the calls: job
// start sets the page to 0, a page start outside a repeat block adds 1, a
// repeat block is one page numbered from repeat 1.
TEST_F(ApiDump, PageAndRepeatNumbers) {
  auto page = [&] { log.DumpAPI_StartPage(nullptr, nullptr, 0, nullptr, 0, nullptr); };
  const struct {
    std::function<void()> calls;
    const char* name;
  } steps[] = {
      {[&] { log.DumpAPI_StartJob(nullptr), page(); }, "HTO_p1_g0_c1.dat"},
      {[&] { log.DumpAPI_StartRepeatMode(nullptr), page(); }, "HTO_p2_r1_g0_c1.dat"},
      {[&] { log.DumpAPI_DoRepeat(nullptr), page(); }, "HTO_p2_r2_g0_c1.dat"},
      {[&] { log.DumpAPI_EndRepeatMode(nullptr), page(); }, "HTO_p3_g0_c1.dat"},
      {[&] { log.DumpAPI_StartJob(nullptr), page(); }, "HTO_p1_g0_c1.dat"},  // a job's pages start from 1
  };
  // The steps share one log and build on each other, so their order matters. The pages run 1, then
  // 2 with repeats 1 and 2, then 3 with no repeat part, and back to 1 with the new job.
  for (const auto& step : steps) {
    step.calls();
    char buffer[2048];
    // Cutting off the tag leaves the part from HTO on. The arguments 0 and 1 are the group and the
    // channel, giving _g0_c1.
    EXPECT_EQ(fs::path(log.GetHtoFilename(buffer, sizeof buffer, 0, 1)).filename().string().substr(tag.size()),
              step.name);
  }
}

// Level 0x2 in the current family: band images appended band by band (an
// interleaved image whole, a planar one per channel, each line as far as its
// pixels reach), the ink-amount callback's text, and the planes handed to the
// host, one file per ink; level 0x1 gives the halftone callback's text.
TEST_F(ApiDump, CallbackAndImageDumps) {
  if (ZR_RDQ3 != 0) GTEST_SKIP() << "the current family's dumps";
  log.DumpAPI_StartJob(nullptr);
  log.DumpAPI_StartPage(nullptr, nullptr, 0, nullptr, 0, nullptr);
  // Two bands of two lines: 3 pixels of 3 bytes in lines of 12 bytes, and a
  // planar image of two channels, pixels one byte apart in lines of 4.
  std::vector<uint8_t> pixels(48), plane0(16), plane1(16);
  // Within each buffer every byte has its own value, so a wrong offset or line step shows up in
  // the file comparison.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < plane0.size(); ++i) {
    plane0[i] = static_cast<uint8_t>(100 + i);
    plane1[i] = static_cast<uint8_t>(200 + i);
  }
  int32_t rgb_codes[] = {0, 1, 2}, ink_codes[] = {201, 202};
  ZRHR_IMAGE_INFO images[2] = {{720, 720, 3, 4, 1, 3, rgb_codes, 3}, {720, 720, 3, 4, 3, 2, ink_codes, 1}};
  // Sends rows 2b to 2b+2 of both images in one call. For b = 1 the interleaved data starts at
  // byte 12 * 2 = 24 and each plane at byte 4 * 2 = 8.
  auto band = [&](int b) {
    ZRHR_AREA_INFO area{{0, 2 * b, 3, 2 * b + 2}, {0, 2 * b, 3, 2 * b + 2}};
    uint8_t* rgb = pixels.data() + 12 * 2 * b;
    uint8_t* rgb_planes[3] = {rgb, rgb + 1, rgb + 2};
    uint8_t* ink_planes[2] = {plane0.data() + 4 * 2 * b, plane1.data() + 4 * 2 * b};
    ZRHR_BANDBMP_INFO_2 bmps[2] = {{rgb_planes, 12, 0}, {ink_planes, 4, 0}};
    log.DumpAPI_BandOut2(nullptr, 1, &area, 2, bmps, 0, 2, images);
  };
  // Sent before the level is set, this band must leave no file. It is sent again afterwards, and
  // the exact comparisons below would show a duplicate.
  band(0);
  EXPECT_TRUE(DatFiles(dir).empty()) << "image dumps are level 0x2";
  log.SetLogLevel(0x2);
  band(0);
  band(1);
  // Keeps the first length bytes of every pitch bytes: 9 of 12 for the interleaved image and 3 of
  // 4 for a plane, so the line padding is left out.
  auto lines = [](const std::vector<uint8_t>& data, size_t pitch, size_t length) {
    std::string text;
    for (size_t at = 0; at < data.size(); at += pitch) text.append(reinterpret_cast<const char*>(&data[at]), length);
    return text;
  };
  EXPECT_EQ(ReadWhole(dir / (tag + "IMG_p1_i0.dat")), lines(pixels, 12, 9));
  EXPECT_EQ(ReadWhole(dir / (tag + "IMG_p1_i1_c0.dat")), lines(plane0, 4, 3));
  EXPECT_EQ(ReadWhole(dir / (tag + "IMG_p1_i1_c1.dat")), lines(plane1, 4, 3));

  signed char ht[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  signed char* planes[2] = {ht[0], ht[1]};
  int codes[2] = {201, 202};
  // 16 pixels at 1 bit take 2 bytes a line, and rows 4 to 6 make two lines, which is the 4 bytes
  // held by each plane of ht.
  ZRHR_RECT rect{0, 4, 16, 6};
  log.DumpAPI_CallbackInkAmount(planes, 2, codes, &rect, 8, 2, 1);
  log.DumpAPI_CallbackHalftone(planes, 2, codes, &rect, 1, 2, 1);
  // Passing one plane the second time makes the files differ: channel 0 gets its 4 bytes twice,
  // channel 1 just once.
  log.DumpAPI_CallbackHalftone(planes, 1, codes, &rect, 1, 2, 1);
  auto text = [&](const char* name, int inks, int bits) {
    std::string t = std::string(name) + "\n";
    for (int i = 0; i < inks; ++i) t += "\t pp_data[" + std::to_string(i) + "] = " + Hex(ht[i]) + "\n";
    t += "\t ink_num = " + std::to_string(inks) + "\n\t p_ink_order = 201 " + (inks > 1 ? "202 " : "") + "\n";
    return t + "\t p_data_rect = {left = 0, top = 4, right = 16, bottom = 6}\n\t bit_per_pixel = " +
           std::to_string(bits) + "\n\t bytes_for_next_line = 2\n\t layer_number = 1\n";
  };
  EXPECT_EQ(ReadWhole(log.GetIkoLogPath()), text("CallBack_InkAmount", 2, 8));
  EXPECT_EQ(ReadWhole(log.GetHtoLogPath()), text("CallBack_Halftone", 2, 1) + text("CallBack_Halftone", 1, 1));
  // Two calls, two lines of 2 bytes each: a file holds the page's lines.
  EXPECT_EQ(ReadWhole(dir / (tag + "HTO_p1_g1_c0.dat")), std::string("\x01\x02\x03\x04\x01\x02\x03\x04", 8));
  EXPECT_EQ(ReadWhole(dir / (tag + "HTO_p1_g1_c1.dat")), std::string("\x05\x06\x07\x08", 4));
  // Three image files and two halftone files. The ink-amount callback adds text to its log but no
  // dump file.
  EXPECT_EQ(DatFiles(dir).size(), 5u);
}

// ZRHR_BandOut's images, level 0x2 in the current family: a line of three
// pixels 4 bytes apart with 3 samples each reaches 11 bytes (the last
// pixel's padding byte is not the image's), and the page's bands follow one
// another in the image's one file.
TEST_F(ApiDump, BandOutImageDumpsStopAtTheLastSample) {
  if (ZR_RDQ3 != 0) GTEST_SKIP() << "the current family's dumps";
  log.DumpAPI_StartJob(nullptr);
  log.DumpAPI_StartPage(nullptr, nullptr, 0, nullptr, 0, nullptr);
  log.SetLogLevel(0x2);
  std::vector<uint8_t> pixels(4 * 16);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  int32_t codes[] = {0, 1, 2};
  // Three channels with a pixel step of 4 leave one unused byte per pixel. A line of three pixels
  // ends at 2 * 4 + 3 = 11.
  ZRHR_IMAGE_INFO image{720, 720, 3, 4, 1, 3, codes, 4};
  for (int b = 0; b < 2; ++b) {
    ZRHR_AREA_INFO area{{0, 2 * b, 3, 2 * b + 2}, {0, 2 * b, 3, 2 * b + 2}};
    ZRHR_BANDBMP_INFO bmp{pixels.data() + 16 * 2 * b, 16, 0};
    log.DumpAPI_BandOut(nullptr, 1, &area, 1, &bmp, 1, &image);
  }
  std::string want;
  // The first line gives the values 1 to 11 and the last 49 to 59. The unused bytes between
  // pixels, such as 4 and 8, stay in the file; what follows the last sample is dropped.
  for (size_t line = 0; line < 4; ++line)
    for (size_t k = 0; k < 11; ++k) want += static_cast<char>(16 * line + k + 1);
  EXPECT_EQ(ReadWhole(dir / (tag + "IMG_p1_i0.dat")), want);
  // The interleaved image is not split by channel, so both bands end up in a single file.
  EXPECT_EQ(DatFiles(dir).size(), 1u);
}

}  // namespace
