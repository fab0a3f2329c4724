// The controller behind the MWIF exports, called in-process.
#include <filesystem>
#include <random>
#include <set>
#include <tuple>

#include "microweave/controller/Controller.h"
#include "testkit/microweave/CommandDecoder.h"
#include "tests/microweave/MwControllerFixture.h"

namespace {

namespace mw = zr::testkit::mw;
using V = std::vector<std::int32_t>;

// Each case edits the store, initialises once and compares the values found in the store
// afterwards. The first element of a result is the value and the second a 0 or 1 that is compared
// as well. With base 2880 and 771 at 1440, the expected 2320 is 2880 / 1440 = 2 and 2319 is 2880 /
// 720 = 4.
TEST_F(MwCaller, DerivedValuesOfTheSimpleTransform) {
  struct Case {
    const char* what;
    std::function<void(ParamStore&)> edit;
    // Lists just the ids that a case cares about; the other values in the store go unchecked.
    std::map<int, V> expect;
  };
  const Case cases[] = {
      {"314 absent: 2880 kept",
       [](ParamStore& s) { s.ints[771] = {1440}; },
       {{2318, {2880, 0}}, {2329, {4, 1}}, {2330, {2, 1}}, {2331, {4, 1}}, {2339, {2880, 1}}, {2319, {4, 0}},
        {2320, {2, 0}}}},
      {"770 = 700: lcm written",
       [](ParamStore& s) {
         // 2880 is not a multiple of 700, so the base in 2318 is replaced by the least common
         // multiple of 1440 and 700, which is 50400. The quotients follow from it: 50400 / 700 =
         // 72, 50400 / 1440 = 35 and 50400 / 720 = 70.
         s.ints[771] = {1440};
         s.ints[770] = {700};
       },
       {{2318, {50400, 0}}, {2329, {70, 1}}, {2330, {35, 1}}, {2331, {72, 1}}, {2319, {72, 0}}, {2320, {35, 0}}}},
      {"no 2318: header base 14400",
       [](ParamStore& s) { s.ints.erase(2318); },
       {{2319, {20, 0}}, {2320, {20, 0}}, {2329, {4, 1}}}},
      {"values the store lacks are skipped",
       [](ParamStore& s) { s.ints.erase(2330); },
       {{2329, {4, 1}}, {2331, {4, 1}}}},
      {"page values",
       [](ParamStore& s) {
         s.ints[515] = {72};  // 72 of 720: 0.1 inch above
         s.ints[528] = {4};
         // The expected 2336 is the 72 of value 515 plus the image height of 20, which makes 92.
         s.ints[774] = {3};
       },
       {{2327, {5, 1}}, {2324, {0, 1}}, {2325, {0, 1}}, {2332, {72, 1}}, {2333, {16, 1}}, {2334, {64, 1}},
        {2335, {20, 1}}, {2336, {92, 1}}}},
  };
  for (const Case& c : cases) {
    // The library writes into the store and the edit may erase ids, so the whole store is copied
    // here and put back at the end of the round. Assigning to store_ keeps its address, and
    // init_.m_getValueParam stays valid.
    ParamStore saved = store_;
    c.edit(store_);
    void* h = nullptr;
    ASSERT_EQ(MWIF_Initialize(&h, &init_), 0) << c.what;
    // escLineNum is an output: Initialize fills it in the caller's record, with the same 8 in each
    // case.
    EXPECT_EQ(init_.escLineNum, 8) << c.what;
    // operator[] inserts an empty entry for an id that is absent. The case that erases 2330 must
    // therefore not list it in expect, or the count check below would find an entry the test
    // itself had made.
    for (const auto& [id, v] : c.expect) EXPECT_EQ(store_.ints[id], v) << c.what << " value " << id;
    EXPECT_EQ(store_.ints.count(2330), c.what == std::string("values the store lacks are skipped") ? 0u : 1u);
    EXPECT_EQ(MWIF_Terminate(h, 0), 0);
    store_ = saved;
  }
}

// Breaks one input at a time: ids erased, values set to zero, image resolutions set to zero. Each
// must give the internal error and leave the handle null, while a missing model path is reported
// as a parameter error instead.
TEST_F(MwCaller, MissingOrZeroValuesFailTheInitialisation) {
  const std::function<void()> edits[] = {
      [&] { store_.ints.erase(770); }, [&] { store_.ints.erase(1568); }, [&] { store_.ints[512] = {0}; },
      [&] { store_.ints[513] = {0}; }, [&] { image_.image_res_x = 0; }, [&] { image_.image_res_y = 0; },
  };
  for (const auto& edit : edits) {
    ParamStore saved = store_;
    // The last two edits change image_ and not the store, so it needs a copy of its own. init_
    // refers to image_ by pointer, which is how the edit reaches the library.
    const ZRHR_IMAGE_INFO image = image_;
    edit();
    void* h = reinterpret_cast<void*>(1);
    h = nullptr;
    EXPECT_EQ(MWIF_Initialize(&h, &init_), MWIF_ERR_INTERNAL);
    EXPECT_EQ(h, nullptr);
    store_ = saved;
    image_ = image;
  }
  // The loop has restored store and image, so the missing path is the one fault left.
  store_.strs.erase(266);
  void* h = nullptr;
  EXPECT_EQ(MWIF_Initialize(&h, &init_), MWIF_ERR_PARAM);
}

// Calls Initialize five times on one handle and tells from the trace what each call restarted. The
// handle is kept throughout, so the records gather in the first trace file and the counts are
// running totals.
TEST_F(MwCaller, ReinitialisationKeepsOrRestartsTheJob) {
  UseLog();
  void* h = nullptr;
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);  // the same values: a page, no new job
  std::string t = Read(TracePath(1));
  EXPECT_EQ(Count(t, "[MW_StartJob]"), 1);
  EXPECT_EQ(Count(t, "[MW_StartPage]"), 2);
  ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
  // With 777 at 1, the third call adds no page start and the total stays at 2.
  store_.ints[777] = {1};
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);  // pages continue: no page start
  t = Read(TracePath(1));
  EXPECT_EQ(Count(t, "[MW_StartPage]"), 2);
  store_.ints[777] = {0};
  // A changed margin and then a changed repeat flag each end the running job and begin another.
  // Together with the first call that makes three job starts and two job ends; the third end would
  // come with Terminate, after the trace is read.
  init_.leftMargin = 8;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
  init_.m_repeatModeFlg = 1;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  t = Read(TracePath(1));
  EXPECT_EQ(Count(t, "[MW_EndJob]"), 2);
  EXPECT_EQ(Count(t, "[MW_StartJob]"), 3);
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
}

TEST_F(MwCaller, BandCallsAndPageEnd) {
  UseLog();
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  std::vector<std::uint8_t> lines(5 * 8, 0);
  lines[0] = 0x80;
  MW_DO_PARAM_ST band{1, 8, lines.data(), 8, 5, 3, 0};
  ASSERT_EQ(MWIF_DoMicroWeave(h, &band), 0);
  std::string t = Read(TracePath(1));
  EXPECT_EQ(Count(t, "[MW_DrawData]"), 3);
  EXPECT_EQ(Count(t, "v_size = 2"), 2);
  EXPECT_EQ(Count(t, "v_size = 1"), 1);
  for (const char* p : {"v_position = 3", "v_position = 5", "v_position = 7"}) EXPECT_EQ(Count(t, p), 1) << p;
  MW_DO_PARAM_ST withData{1, 8, lines.data(), 8, 1, 8, 1};
  ASSERT_EQ(MWIF_DoMicroWeave(h, &withData), 0);  // page-end flag with data: only draws
  EXPECT_EQ(Count(Read(TracePath(1)), "[MW_EndPage]"), 0);
  // A zeroed record carries no lines, and the flag alone then ends the page.
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
  EXPECT_EQ(Count(Read(TracePath(1)), "[MW_EndPage]"), 1);
  mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(sent_)) << d.error;
  // The fixture's transform resource pairs ink code 1 with command colour 0x11, which is the key
  // used here.
  EXPECT_EQ(d.dots[0x11].size(), 2u);  // line 3 and line 8
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
}

TEST_F(MwCaller, ResultCodes) {
  UseLog();
  MW_DO_PARAM_ST band{};
  EXPECT_EQ(MWIF_DoMicroWeave(nullptr, &band), MWIF_ERR_PARAM);
  EXPECT_EQ(MWIF_MoveDown(nullptr, 1, 0), MWIF_ERR_PARAM);
  EXPECT_EQ(MWIF_Flush(nullptr), MWIF_ERR_PARAM);
  EXPECT_EQ(MWIF_Terminate(nullptr, 0), MWIF_ERR_PARAM);
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  std::vector<std::uint8_t> lines(3 * 8, 0x10);
  MW_DO_PARAM_ST three{1, 8, lines.data(), 8, 3, 0, 0};
  EXPECT_EQ(MWIF_DoMicroWeave(h, &three), 0);
  MW_DO_PARAM_ST back{1, 8, lines.data(), 8, 1, -1, 0};
  // A refused draw answers 1; the engine's code goes to the error log.
  EXPECT_EQ(MWIF_DoMicroWeave(h, &back), MWIF_DRAW_FAILED);
  EXPECT_NE(Read(log_.GetErrLogPath()).find("MW : Unknown Error(90109)\n"), std::string::npos);
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
  // The handle is cleared so that Initialize makes a new instance; a handle still set would be
  // taken as a reinitialisation. MoveDown is then called before anything has been drawn.
  h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(MWIF_MoveDown(h, 4, 0), MWIF_ERR_INTERNAL);
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);

  CIRACModuleController c;
  // The controller writes the error text through its trace object, so the log must be attached
  // before the conversions whose lines are looked up.
  c.Trace().SetLogPtr(&log_);
  // A nonzero code is put into the low bits under 0x7F200000: 10130 is 0x2792 and gives
  // 0x7F202792, and 61 is 0x3D. Zero passes through as success. The log text differs too, with 61
  // named a core module error and 10130 an unknown one.
  EXPECT_EQ(c.ConvertErrorCode(10130), static_cast<std::int32_t>(0x7F202792));
  EXPECT_EQ(c.ConvertErrorCode(0), 0);
  EXPECT_NE(Read(log_.GetErrLogPath()).find("MW : Unknown Error(10130)\n"), std::string::npos);
  EXPECT_EQ(c.ConvertErrorCode(61), static_cast<std::int32_t>(0x7F20003D));
  EXPECT_NE(Read(log_.GetErrLogPath()).find("MW : Core Module Error(61)\n"), std::string::npos);
}

// Shows that the model may be stored plain or compressed, and that a stream which does not decode
// to a model makes Initialize fail with no handle made.
TEST_F(MwCaller, ModelResourcePlainCompressedOrDamaged) {
  void* h = nullptr;
  WriteModel(mw::Build(mw::SmallModel(1, 6)));  // plain: used as it is
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
  // Ten bytes are the nine header bytes and one byte of stream. The header with its size field is
  // whole, so the failure comes in decoding: 80607 is the decoder's signature code, here combined
  // with the engine error bits.
  const std::vector<std::uint8_t> full = mw::BuildCompressed(mw::SmallModel(1, 6));
  // The stream cut to its first byte: the rest reads as zero bits, which do
  // not give the decoded form's signature.
  WriteModel(std::vector<std::uint8_t>(full.begin(), full.begin() + 10));
  h = nullptr;
  const std::int32_t r = MWIF_Initialize(&h, &init_);
  EXPECT_EQ(r, MWIF_ERR_ENGINE | 80607);
  EXPECT_EQ(h, nullptr);
}

TEST_F(MwCaller, TraceFilesAndLevels) {
  UseLog(0x1);  // no internal-API bit: no trace file
  void* a = nullptr;
  // An instance without a trace takes up no number, which is why b below still gets the first
  // file.
  ASSERT_EQ(MWIF_Initialize(&a, &init_), 0);
  EXPECT_EQ(MWIF_Terminate(a, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(TracePath(1)));

  // init_ points at log_, so the new level holds for the instances made after this line.
  log_.SetLogLevel(0x4);
  void* b = nullptr;
  void* c = nullptr;
  ASSERT_EQ(MWIF_Initialize(&b, &init_), 0);
  ASSERT_EQ(MWIF_Initialize(&c, &init_), 0);
  EXPECT_TRUE(std::filesystem::exists(TracePath(1)));
  EXPECT_TRUE(std::filesystem::exists(TracePath(2)));
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(MWIF_DoMicroWeave(b, &end), 0);
  EXPECT_EQ(MWIF_Terminate(b, 0), 0);
  EXPECT_EQ(MWIF_Terminate(c, 0), 0);
  // Read after the terminations so that the closing record is in the text. The rfind from position
  // 0 checks that the file begins with the record of Initialize.
  const std::string t = Read(TracePath(1));
  // Exported calls at the left edge, the engine calls they make one deeper.
  EXPECT_EQ(t.rfind("[MWIF_Initialize]\n", 0), 0u);
  EXPECT_NE(t.find("\n\t[MW_StartJob]\n"), std::string::npos);
  EXPECT_NE(t.find("\n\t\t p_identifier\n"), std::string::npos);
  EXPECT_NE(t.find("\n\t[MW_StartPage]\n"), std::string::npos);
  EXPECT_NE(t.find("\n[MWIF_DoMicroWeave]\n"), std::string::npos);
  EXPECT_NE(t.find("\n\t[MW_EndPage]\n"), std::string::npos);
  EXPECT_NE(t.find("\n[MWIF_Terminate]\n"), std::string::npos);
  EXPECT_NE(t.find("\t return_code = 0\n\n"), std::string::npos);
}

// The trace writer called as the controller would call it: zero-margin,
// switching-position and head-use results, and the initialise record with
// its page records in the record-dump layout, one level below the record.
TEST_F(MwCaller, TraceWritesValueKindsAndTheInitialiseRecord) {
  UseLog();
  CMwDebugLog trace;
  trace.SetLogPtr(&log_);
  // Six different-looking fields in declaration order, with a negative one to show that the sign
  // is printed. Kinds 0 and 1 take the same record and differ in the printed kind name alone.
  ZEROS_IRAC_INFO z{11, 12, -13, 1, 0, 1};
  trace.DumpAPI_IRAC_GetValue(0, &z);
  trace.DumpAPI_ReturnCode(0);
  trace.DumpAPI_IRAC_GetValue(1, &z);
  trace.DumpAPI_ReturnCode(0);
  // The largest 32-bit value is printed in full as 2147483647, with no special wording.
  std::int32_t positions[2] = {5, 0x7FFFFFFF};
  IRACS_SWITCHING_POSITION sw{2, positions};
  trace.DumpAPI_IRAC_GetValue(7, &sw);
  trace.DumpAPI_ReturnCode(0);
  const std::uint8_t heads[3] = {1, 0, 1};
  IRACS_USE_HEAD use{3, heads};
  trace.DumpAPI_IRAC_GetValue(8, &use);
  // Return codes are printed in upper-case hexadecimal without a prefix, so this one reads
  // 7F200000.
  trace.DumpAPI_ReturnCode(0x7F200000);

  std::int32_t groupInks[2] = {201, 202}, groupConvs[1] = {0}, convInks[2] = {201, 202}, chCodes[1] = {50};
  ZRHR_OUT_GROUP_INFO group{2, groupInks, 1, groupConvs};
  ZRHR_BASE_INFO base{3, 640, 480, 1, &group, 0, nullptr};
  ZRHR_IMAGE_INFO image{720, 360, 64, 20, 1, 1, chCodes, 3};
  std::int32_t customValue[1] = {7};
  ZRHR_CUSTOM_PARAM custom{624, 1, customValue};
  ZRHR_CONVERT_INFO conv{0, 2, convInks, 4, 1, &custom};
  // The ink arrays hold four codes each, but inkNum limits the printed list to the first two, 200
  // 201 and 1 2.
  init_.inkNum = 2;
  init_.leftMargin = 8;
  init_.m_repeatModeFlg = 1;
  init_.ht_conv_info_num = 1;
  init_.p_base_info = &base;
  init_.p_image_info = &image;
  init_.p_conv_info = &conv;
  trace.DumpAPI_Initialize(&init_);
  trace.DumpAPI_ReturnCode(0);

  // Pointers appear in the trace as lower-case hexadecimal with an h at the end. The cast keeps
  // the low 32 bits, so on a 64-bit build the expected text is cut in the same way as the trace.
  auto hex = [](const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%xh", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
    return std::string(b);
  };
  const std::string zero =
      "\t CorrectLowerPosition = 11\n\t StartRaster = 12\n\t PositioningGap = -13\n\t Upper = 1\n\t Lower = 0\n"
      "\t AutoLower = 1\n";
  // A list record sits one tab deeper than the record that holds it, and a blank line follows each
  // return code.
  const std::string want =
      "[MW_GetValue]\n\t kind = ZERO_STARTJOB\n" + zero + "\t return_code = 0\n\n" +
      "[MW_GetValue]\n\t kind = ZERO_STARTPAGE\n" + zero + "\t return_code = 0\n\n" +
      "[MW_GetValue]\n\t kind = SWITCHING_POSITION\n\t num = 2\n\t p_switching_position = 5 2147483647 \n"
      "\t return_code = 0\n\n"
      "[MW_GetValue]\n\t kind = USE_HEAD\n\t num = 3\n\t p_enable = 1 0 1 \n\t return_code = 7F200000\n\n"
      "[MWIF_Initialize]\n\t initParam\n"
      "\t\t m_getValueParam = " + hex(init_.m_getValueParam) + "\n"
      "\t\t m_getValueFunc = " + hex(reinterpret_cast<const void*>(init_.m_getValueFunc)) + "\n"
      "\t\t leftMargin = 8\n\t\t inkNum = 2\n\t\t hr_inkCode = 200 201 \n\t\t ht_inkCode = 1 2 \n"
      "\t\t rasterOut = " + hex(reinterpret_cast<const void*>(init_.rasterOut)) + "\n"
      "\t\t rasterOutParam = " + hex(init_.rasterOutParam) + "\n"
      "\t\t m_repeatModeFlg = 1\n\t\t ht_image_info_num = 1\n\t\t ht_conv_info_num = 1\n"
      "\t\t p_base_info\n"
      "\t\t\t paper_size_id = 3\n\t\t\t paper_size_x = 640\n\t\t\t paper_size_y = 480\n"
      "\t\t\t out_group_info_num = 1\n"
      "\t\t\t p_out_group_info[0]\n"
      "\t\t\t\t out_ink_num = 2\n\t\t\t\t p_out_ink_code = 201 202 \n\t\t\t\t use_conv_num = 1\n"
      "\t\t\t\t p_use_conv_index = 0 \n"
      "\t\t\t color_conv_ch_info_num = 0\n"
      "\t\t p_image_info[0]\n"
      "\t\t\t image_res_x = 720\n\t\t\t image_res_y = 360\n\t\t\t image_size_x = 64\n"
      "\t\t\t image_size_y = 20\n\t\t\t data_type = 1\n\t\t\t data_ch_num = 1\n\t\t\t p_data_ch_code = 50 \n"
      "\t\t\t bytes_for_next_pixel = 3\n"
      "\t\t p_conv_info[0]\n"
      "\t\t\t image_index = 0\n\t\t\t out_ink_num = 2\n\t\t\t p_out_ink_code = 201 202 \n"
      "\t\t\t color_reproduction = 4\n\t\t\t custom_param_num = 1\n"
      "\t\t\t p_custom_param[0]\n"
      "\t\t\t\t param_id = 624\n\t\t\t\t num = 1\n\t\t\t\t the_value = " + hex(customValue) + "\n"
      "\t\t log = " + hex(&log_) + "\n"
      "\t return_code = 0\n\n";
  // Compares the whole file, so an extra, missing or reordered record fails as well.
  EXPECT_EQ(Read(trace.Path()), want);
}

// Missing page records: a list without its records shows as missing only
// when it has a count, the image and conversion lists whatever their counts.
TEST_F(MwCaller, TraceShowsMissingPageRecords) {
  UseLog();
  CMwDebugLog trace;
  trace.SetLogPtr(&log_);
  // Two groups are counted but their pointer is null, so a NULL line is expected. The colour
  // conversion list is null with a count of 0, and just its count is printed.
  ZRHR_BASE_INFO base{3, 640, 480, 2, nullptr, 0, nullptr};
  ZRHR_CONVERT_INFO conv{0, 1, nullptr, 4, 2, nullptr};
  // A count of 0 does not hide the missing image list; it is still reported as NULL.
  init_.ht_image_info_num = 0;
  init_.ht_conv_info_num = 1;
  init_.p_base_info = &base;
  init_.p_image_info = nullptr;
  init_.p_conv_info = &conv;
  trace.DumpAPI_Initialize(&init_);
  const std::string t = Read(trace.Path());
  const std::size_t from = t.find("\t\t p_base_info\n"), to = t.find("\t\t log = ");
  // substr throws when its start is npos, so both marks are asserted before the cut.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(t.substr(from, to - from),
            "\t\t p_base_info\n"
            "\t\t\t paper_size_id = 3\n\t\t\t paper_size_x = 640\n\t\t\t paper_size_y = 480\n"
            "\t\t\t out_group_info_num = 2\n\t\t\t p_out_group_info == NULL\n"
            "\t\t\t color_conv_ch_info_num = 0\n"
            "\t\t p_image_info == NULL\n"
            "\t\t p_conv_info[0]\n"
            "\t\t\t image_index = 0\n\t\t\t out_ink_num = 1\n\t\t\t p_out_ink_code = (NULL) \n"
            "\t\t\t color_reproduction = 4\n\t\t\t custom_param_num = 2\n\t\t\t p_custom_param == NULL\n");
}

}  // namespace

namespace {

// Sends random bands for two inks through the exports, decodes the collected commands and compares
// the dots with those put in, at one and at two bits per dot.
TEST_F(MwCaller, EveryDotSentThroughTheExportsArrivesOnce) {
  std::mt19937 rng(21);
  for (int bits : {1, 2}) {
    store_.ints[1568] = {bits};
    init_.inkNum = 2;  // ink codes 1 and 2: command colours 0x11 and 0x12
    const int lineBytes = (64 * bits + 7) / 8;
    // The sink appends, so without this the second round would decode the first round's commands
    // too.
    sent_.clear();
    void* h = nullptr;
    ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
    std::set<std::tuple<int, std::int64_t, std::int64_t, int>> expected;
    int y = 0;
    while (y < 20) {
      // Band heights run from 1 to 5 and are capped by what is left of the 20 lines: at y = 18 at
      // most 2.
      const int n = std::min(1 + static_cast<int>(rng() % 5), 20 - y);
      // Two planes one after the other, n lines each.
      std::vector<std::uint8_t> band(static_cast<std::size_t>(2 * n * lineBytes));
      // About three bytes in four are zero, which mixes blank stretches with dots.
      for (auto& b : band) b = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < n; ++i)
          for (int k = 0; k < lineBytes * 8 / bits; ++k) {
            const std::uint8_t byte = band[static_cast<std::size_t>((j * n + i) * lineBytes + k * bits / 8)];
            // Dots are packed from the top bits down. With 2 bits and k = 1 the shift is 8 - 2 * 2
            // = 4, so byte 0x1B yields 1. A zero value is no dot and is left out of the expected
            // set.
            const int v = (byte >> (8 - bits * (k % (8 / bits) + 1))) & ((1 << bits) - 1);
            if (v != 0) expected.insert({j == 0 ? 0x11 : 0x12, y + i, k, v});
          }
      // The second plane begins n * lineBytes after the first, in step with the index used above.
      MW_DO_PARAM_ST p{2, n * lineBytes, band.data(), 2 * lineBytes, n, y, 0};
      ASSERT_EQ(MWIF_DoMicroWeave(h, &p), 0);
      y += n;
    }
    MW_DO_PARAM_ST end{};
    end.bPageEnd = 1;
    ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
    EXPECT_EQ(MWIF_Terminate(h, 0), 0);
    mw::CommandDecoder d;
    ASSERT_TRUE(d.Feed(sent_)) << d.error;
    std::set<std::tuple<int, std::int64_t, std::int64_t, int>> got;
    for (const auto& [colour, dots] : d.dots)
      for (const auto& [r, x, v] : dots) got.insert({colour, r, x, v});
    // A set would swallow a dot sent twice, so the decoder's own count is compared as well as the
    // positions.
    EXPECT_EQ(d.dot_count, expected.size()) << bits;
    EXPECT_EQ(got, expected) << bits;
  }
}

}  // namespace
