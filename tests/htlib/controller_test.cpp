/*
 * Runs the halftone controllers against a scripted engine and a fake host, and checks what
 * Initialize works out from the job's records. A test builds an HtJob, changes its records or the
 * host's answers, and then initializes a controller, which reaches both through job.init. Results
 * are read back from the controller's getters, from the records the engine received, or from
 * ScriptedEngine::Get(), the state the engines share. The job is declared before the controller
 * throughout, so the controller is destroyed first, while the records it was given still exist.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "halftone/htlib/HTModuleController.h"
#include "testkit/htlib/ScriptedEngine.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;
using zr::testkit::ScriptedEngine;

namespace {

// One RGB image of `width` pixels at 360 dpi, printed with four inks; the
// host answers what the controller asks for.
struct HtJob {
  ScriptedEngine::Guard engines;
  FakeHtHost host;
  std::vector<int32_t> channels{0, 1, 2};
  std::vector<int32_t> out_inks{200, 201, 202, 203};
  ZRHR_IMAGE_INFO image{};
  ZRHR_CONVERT_INFO conv{};
  std::vector<ZRHR_CUSTOM_PARAM> custom;
  HT_INIT_PARAM_ST init{};

  // init points at this object's own image and conv, and those point into its vectors, so a copied
  // HtJob would still refer to the original. in_res goes into the image for both axes, while h_res
  // is the host's answer for 1566 and 1567; the ratio tests vary these two against each other.
  explicit HtJob(int32_t width = 8, int32_t h_res = 360, int32_t in_res = 360) {
    image = ZRHR_IMAGE_INFO{in_res, in_res, width, 100, ZRHR_DATA_RGB, 3, channels.data(), 3};
    conv = ZRHR_CONVERT_INFO{0, 4, out_inks.data(), 0, 0, nullptr};
    host.Ints(786, {200, 201, 202, 203}).Ints(518, {200, 201, 202, 203}).Ints(517, {0, 1, 2});
    host.Int(1575, 3).Int(1574, 4).Int(1573, 5).Int(1577, 104).Int(1569, 0).Int(1559, 1).Int(1536, 1);
    host.Int(1566, h_res).Int(1567, h_res).Int(1568, 1).Int(258, 1).Text(264, "/nonexistent/ht.tdf");
    for (PARAM_ID id : {1543, 1537, 1538, 1539, 1540, 1541, 1542}) host.Int(id, 0);
    host.Ints(1555, {1024, 1024, 1024, 1024}).Slot(1626).Slot(1627);
    host.Bind(init);
    Rebind();
  }
  // The count and pointer of custom are snapshots, so this must run again after custom changes. An
  // empty list is passed as count 0 with a null pointer.
  void Rebind() {
    init.image_info_num = 1;
    init.p_image_info = &image;
    init.conv_info_num = 1;
    init.p_conv_info = &conv;
    conv.custom_param_num = static_cast<int32_t>(custom.size());
    conv.p_custom_param = custom.empty() ? nullptr : custom.data();
  }
  // Gives null when fewer than i + 1 engines were created, so tests assert that Initialize
  // succeeded before they dereference the result.
  ScriptedEngine* Engine(size_t i = 0) const {
    return i < ScriptedEngine::Get().created.size() ? ScriptedEngine::Get().created[i] : nullptr;
  }
};

}  // namespace

struct RatioCase {
  const char* name;
  int32_t in_res, h_res, width;
  int32_t code, expansion, scale, h_size_max;
};

class HTControllerRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(HTControllerRatio, Table) {
  const RatioCase& c = GetParam();
  HtJob job(c.width, c.h_res, c.in_res);
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), c.code);
  // Rows that expect an error carry zeros in the remaining columns, which are not compared.
  if (c.code != 0) return;
  EXPECT_EQ(ctl.GetHalftoneRecord().h_expansion, c.expansion);
  EXPECT_EQ(ctl.GetScalePercent(), c.scale);
  EXPECT_EQ(ctl.GetImageRecord().h_size_max, c.h_size_max);
  EXPECT_EQ(job.Engine()->image().h_size_max, c.h_size_max);
}

// The deciding value is h_res / in_res. 720 / 360 is a whole 2, so the engine expands and the
// width stays 8; 720 / 480 is 1.5, so the image is scaled to 150 percent first and 8 pixels become
// 12. 360 / 720 uses the half code, with the odd width 101 raised to 102. 504 / 720 is 0.7 and is
// refused, as is an input resolution of 0.
INSTANTIATE_TEST_SUITE_P(
    Ratios, HTControllerRatio,
    ::testing::Values(RatioCase{"Same", 360, 360, 8, 0, 1, 100, 8}, RatioCase{"Double", 360, 720, 8, 0, 2, 100, 8},
                      RatioCase{"OneAndHalf", 480, 720, 8, 0, 1, 150, 12},
                      RatioCase{"Seven", 720, 504, 8, HTIF_ERR_MISMATCH, 0, 0, 0},
                      RatioCase{"HalfOddWidth", 720, 360, 101, 0, kQvsHalfCode, 100, 102},
                      RatioCase{"NoInputResolution", 0, 360, 8, HTIF_ERR_MISMATCH, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The resolutions are those of the OneAndHalf row, which gives 150 percent; with this ht_mode the
// scale stays at 100.
TEST(HTController, ConvertedOutputUsesEightBitsUnscaled) {
  HtJob job(8, 720, 480);
  job.init.ht_mode = 0x10000001;
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  EXPECT_EQ(ctl.GetOutputBits(), 8);
  EXPECT_EQ(ctl.GetScalePercent(), 100);
  EXPECT_EQ(ctl.GetHalftoneRecord().h_expansion, 1);
}

struct InputCase {
  const char* name;
  int32_t data_type;
  int32_t channels;
  int32_t code;
  int32_t input_type;
};

class HTControllerInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(HTControllerInput, Table) {
  const InputCase& c = GetParam();
  HtJob job;
  job.channels = {0, 1, 2, 3, 4};
  job.image.data_type = c.data_type;
  job.image.data_ch_num = c.channels;
  // Assigning five codes can move the vector's storage, so the pointer taken in the constructor
  // has to be set again.
  job.image.p_data_ch_code = job.channels.data();
  job.image.bytes_for_next_pixel = c.channels;
  job.host.Ints(516, {4, 5, 6, 7});
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), c.code);
  if (c.code == 0) {
    EXPECT_EQ(ctl.GetImageRecord().input_type, c.input_type);
  }
}

// The sign of data_type goes with an extra channel: 1 takes three and -1 four, 2 takes four and -2
// five. Both CMYK forms end as input type 5, while the two RGB forms stay apart as 3 and 4. An RGB
// image with two channels is an input error, just like an unknown type.
INSTANTIATE_TEST_SUITE_P(
    Types, HTControllerInput,
    ::testing::Values(InputCase{"Rgb", 1, 3, 0, 3}, InputCase{"Rgb4", -1, 4, 0, 4}, InputCase{"Cmyk", 2, 4, 0, 5},
                      InputCase{"Cmyk5", -2, 5, 0, 5}, InputCase{"Ink", 3, 4, 0, 104},
                      InputCase{"Single", 4, 1, 0, 0}, InputCase{"RgbTwo", 1, 2, HTIF_ERR_INPUT, 0},
                      InputCase{"Unknown", 9, 3, HTIF_ERR_INPUT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Duties from the per-ink scale, rounded half up and held to 0..4096.
TEST(HTController, DutyRoundingAndClamps) {
  // The host's base duty is 1024 for each ink and 1635 holds percentages: 150 gives 1536 and 50
  // gives 512. 500 would give 5120 and is held to 4096; -10 would be negative and becomes 0.
  HtJob job;
  job.host.Ints(1635, {150, 50, 500, -10});
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  const uint32_t* duty = job.Engine()->option().multi_duty;
  EXPECT_EQ(duty[0], 1536u);
  EXPECT_EQ(duty[1], 512u);
  EXPECT_EQ(duty[2], 4096u);
  EXPECT_EQ(duty[3], 0u);
}

// Without a per-ink scale every ink takes its duty from 1555 as given (the
// engine's own default is 1024 for each).
TEST(HTController, DutiesFromMdfWithoutScale) {
  // Four different values, none of them 1024, so neither the engine's default nor a mixed-up ink
  // order could pass.
  HtJob job;
  job.host.Ints(1555, {1000, 1001, 1002, 1003});
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  const uint32_t* duty = job.Engine()->option().multi_duty;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(duty[i], 1000u + static_cast<uint32_t>(i)) << i;
}

struct MapCase {
  const char* name;
  std::vector<int32_t> map;
  int32_t code;
};

class HTControllerMdfMap : public ::testing::TestWithParam<MapCase> {};

// 1643 names the source entry for an ink and 1644 says whether the ink uses it. With the reversed
// map, ink 0 takes entry 3 (1003), but ink 1 has flag 0 and keeps its own 1001 instead of entry
// 2's 1002.
TEST_P(HTControllerMdfMap, Table) {
  HtJob job;
  job.host.Ints(1555, {1000, 1001, 1002, 1003}).Ints(1635, {100, 100, 100, 100});
  job.host.Ints(1643, GetParam().map).Ints(1644, {1, 0, 1, 1});
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), GetParam().code);
  if (GetParam().code == 0) {
    const uint32_t* duty = job.Engine()->option().multi_duty;
    EXPECT_EQ(duty[0], 1003u);
    EXPECT_EQ(duty[1], 1001u);
  }
}

// With four inks an entry must lie in 0..3 and the map needs four entries. The negative entry sits
// at ink 1, whose flag is 0, so entries are checked even where they are not used.
INSTANTIATE_TEST_SUITE_P(Maps, HTControllerMdfMap,
                         ::testing::Values(MapCase{"Reversed", {3, 2, 1, 0}, 0},
                                           MapCase{"EntryEqualsCount", {0, 1, 2, 4}, HTIF_ERR_INTERNAL},
                                           MapCase{"Negative", {0, -1, 2, 3}, HTIF_ERR_INTERNAL},
                                           MapCase{"Short", {0, 1, 2}, HTIF_ERR_INTERNAL}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CustomCase {
  const char* name;
  int32_t id;
  int32_t code;
};

class HTControllerCustom : public ::testing::TestWithParam<CustomCase> {};

TEST_P(HTControllerCustom, Ids) {
  HtJob job;
  int32_t value = 1;
  job.custom = {{GetParam().id, 1, &value}};
  // conv still holds the empty list from the constructor; without this call the controller would
  // not see the parameter.
  job.Rebind();
  CNormalHTModuleController ctl;
  EXPECT_EQ(ctl.Initialize(&job.init), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Ids, HTControllerCustom,
                         ::testing::Values(CustomCase{"Gamma", 607, 0}, CustomCase{"Id616", 616, 0},
                                           CustomCase{"Id617", 617, 0}, CustomCase{"Id618", 618, HTIF_ERR_MISMATCH}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second Initialize with the same record creates no new engine. Changing the host's answer for
// 1536 makes ReInitCheck ask for a rebuild, and after the next Initialize the totals are two
// creations and one deletion.
TEST(HTController, UnchangedRecordKeepsEngines) {
  HtJob job;
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  EXPECT_EQ(ScriptedEngine::Get().creates, 1);
  // Starts at a value the check does not give here, so the 0 below shows that it was written.
  int32_t need = -1;
  EXPECT_EQ(ctl.ReInitCheck(CHTParam(&job.init), &need), 0);
  EXPECT_EQ(need, 0);
  job.host.Int(1536, 2);
  EXPECT_EQ(ctl.ReInitCheck(CHTParam(&job.init), &need), 0);
  EXPECT_EQ(need, 1);
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  EXPECT_EQ(ScriptedEngine::Get().creates, 2);
  EXPECT_EQ(ScriptedEngine::Get().deletes, 1);
  // The engine's colour order reaches the host.
  EXPECT_EQ(job.host.Find(1626)->count, 4);
}

TEST(HTController, HalftonedImageDropsEnginesAndResources) {
  HtJob job;
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  ASSERT_NE(ctl.GetAccess8(), nullptr);
  // init points at job.image, so the change is seen without Rebind. The call still succeeds, but
  // what the first Initialize had loaded is released.
  job.image.data_type = ZRHR_HALFTONE_DIRECT;
  EXPECT_EQ(ctl.Initialize(&job.init), 0);
  EXPECT_EQ(ctl.GetAccess8(), nullptr);
  EXPECT_EQ(ctl.GetResource(), nullptr);
}

TEST(HTController, MissingOutInkAndInkSets) {
  {
    HtJob job;
    // 299 is not among the inks 200 to 203 that the host lists.
    job.out_inks[3] = 299;
    CNormalHTModuleController ctl;
    EXPECT_EQ(ctl.Initialize(&job.init), HTIF_ERR_PARAM);
  }
  {
    HtJob job;
    job.host.Slot(786);
    CNormalHTModuleController ctl;
    EXPECT_EQ(ctl.Initialize(&job.init), HTIF_ERR_INKSET);
  }
}

// The arguments after the size are lines and inks. For ink data at width 10, 3 lines count as 4,
// so two inks need 80 bytes; zeros give the size for 2 lines of all four inks, also 80.
TEST(HTController, BufferSizes) {
  HtJob job(10);
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  uint32_t size = 0;
  EXPECT_EQ(ctl.GetInkBufferSize(&size, 3, 2), 0);
  EXPECT_EQ(size, 2u * 4 * 10);
  EXPECT_EQ(ctl.GetInkBufferSize(&size, 0, 0), 0);
  EXPECT_EQ(size, 4u * 2 * 10);
  EXPECT_EQ(ctl.GetOutputBufferSize(&size, 2, 1), 0);
  EXPECT_EQ(size, 2u * 2);  // 10 one-bit pixels: 2 bytes per line
  size = 7;
  // 2 bytes times 2^30 lines times 4 inks is 2^33, too large for 32 bits. The call fails and sets
  // the size to 0 instead of leaving the 7 or a wrapped value.
  EXPECT_EQ(ctl.GetOutputBufferSize(&size, 0x40000000, 4), HTIF_ERR_MEMORY);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(ctl.GetInkBufferSize(nullptr, 1, 1), HTIF_ERR_PARAM);
}

struct GammaCase {
  const char* name;
  int32_t engine_code;
  std::vector<int32_t> sml0;
  int32_t code;
};

class HTControllerGamma : public ::testing::TestWithParam<GammaCase> {};

// Only the SML values are used: positive values for every ink are a success
// whatever the engine said of the LUT's own values (a monochrome-photo LUT has
// none); otherwise the engine's code is reported, and a success stays one.
TEST_P(HTControllerGamma, Table) {
  const GammaCase& c = GetParam();
  HtJob job;
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  // The script is changed after Initialize, so it affects just the gamma query. Asking for three
  // inks is a mismatch because the job prints four.
  ScriptedEngine::Get().dg_code = c.engine_code;
  ScriptedEngine::Get().sml0 = c.sml0;
  int32_t dg0[4], dg255[4];
  EXPECT_EQ(ctl.GetDoubleGamma(4, dg0, dg255), c.code);
  EXPECT_EQ(ctl.GetDoubleGamma(3, dg0, dg255), HTIF_ERR_MISMATCH);
}

// A reported engine code is combined with 0x7F100000. 1504 with four positive values turns into
// success, while 1505 with a zero among them is passed on; a zero entry alone does not make a
// success fail.
INSTANTIATE_TEST_SUITE_P(Cases, HTControllerGamma,
                         ::testing::Values(GammaCase{"Positive", 0, {1, 2, 3, 4}, 0},
                                           GammaCase{"ZeroEntry", 0, {1, 0, 3, 4}, 0},
                                           GammaCase{"EngineFailure", 92501, {0, 0, 0, 0}, 92501 | 0x7F100000},
                                           GammaCase{"FailureWithAZero", 1505, {1, 2, 0, 4}, 1505 | 0x7F100000},
                                           GammaCase{"LutValuesUnknown", 1504, {1, 2, 3, 4}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// W-print records go to the 32-colour build under its own kinds.
TEST(HTController, WPrintRecordsReachBothBuilds) {
  HtJob job;
  job.host.Int(1597, 1).Int(1046, 2);
  job.host.Ints(1598, {1, 2}).Ints(1599, {3, 4}).Int(1600, 100).Int(1601, 10).Int(1602, 3);
  CStackedHTModuleController ctl(1, 1);
  ASSERT_EQ(ctl.Initialize(&job.init), 0);
  const auto& sets = ScriptedEngine::Get().set_values;
  // The first number is the record's kind times 100 plus the build's colour count: 102408 is kind
  // 1024 in the 8-colour build, 409632 is kind 4096 in the 32-colour one. The vectors are compared
  // in order, so both 8-colour calls must come first.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {1024 * 100 + 8, 2}, {1025 * 100 + 8, 1}, {4096 * 100 + 32, 2}, {4112 * 100 + 32, 1}};
  EXPECT_EQ(sets, expected);
}
