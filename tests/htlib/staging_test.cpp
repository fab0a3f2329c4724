#include <gtest/gtest.h>

#include <vector>

#include "halftone/htlib/HTModuleController.h"
#include "testkit/htlib/ScriptedEngine.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;
using zr::testkit::ScriptedEngine;

namespace {

// A page of one RGB (or ink) image, channels interleaved, four output inks.
struct Page {
  ScriptedEngine::Guard engines;
  FakeHtHost host;
  std::vector<int32_t> channels{0, 1, 2};
  std::vector<int32_t> out_inks{200, 201, 202, 203};
  ZRHR_IMAGE_INFO image{};
  ZRHR_CONVERT_INFO conv{};
  HT_INIT_PARAM_ST init{};
  // Source rows: channel c of pixel x on row y is x + 40 c + y (mod 256).
  std::vector<uint8_t> pixels;
  int32_t width;

  Page(int32_t w, int32_t rows, int32_t in_res = 360, int32_t h_res = 360, int32_t type = ZRHR_DATA_RGB)
      : width(w) {
    image = ZRHR_IMAGE_INFO{in_res, in_res, w, rows, type, 3, channels.data(), 3};
    conv = ZRHR_CONVERT_INFO{0, 4, out_inks.data(), 0, 0, nullptr};
    host.Ints(786, {200, 201, 202, 203}).Ints(518, {200, 201, 202, 203}).Ints(517, {0, 1, 2});
    host.Int(1575, 3).Int(1577, 103).Int(1569, 0).Int(1559, 1).Int(1536, 1).Int(1566, h_res).Int(1567, h_res);
    host.Int(1568, 1).Int(258, 1).Text(264, "/nonexistent/ht.tdf").Ints(1555, {1024, 1024, 1024, 1024});
    for (PARAM_ID id : {1543, 1537, 1538, 1539, 1540, 1541, 1542}) host.Int(id, 0);
    host.Slot(1626).Slot(1627);
    if (type == ZRHR_DATA_INK) host.Ints(1595, {0, 1, 2});
    host.Bind(init);
    init.image_info_num = 1;
    init.p_image_info = &image;
    init.conv_info_num = 1;
    init.p_conv_info = &conv;
    pixels.resize(static_cast<size_t>(w) * 3 * rows);
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < 3; ++c) pixels[static_cast<size_t>((y * w + x) * 3 + c)] = static_cast<uint8_t>(x + 40 * c + y);
  }
  // A band of source rows [y0, y1) printed within columns [left, right).
  HT_DO_PARAM_ST Band(int32_t y0, int32_t y1, int32_t left, int32_t right, int32_t clip_top = -1) {
    HT_DO_PARAM_ST p{};
    p.inputChNum = 3;
    for (int c = 0; c < 3; ++c) p.inputData[c] = pixels.data() + static_cast<size_t>(y0) * width * 3 + c;
    p.bpl = width * 3;
    p.width = width;
    p.height = y1 - y0;
    p.yOffset = y0;
    p.yExpand = 100;
    p.clipRect[0] = left;
    p.clipRect[1] = clip_top >= 0 ? clip_top : y0;
    p.clipRect[2] = right;
    p.clipRect[3] = y1;
    return p;
  }
};

struct Output {
  std::vector<uint8_t> data = std::vector<uint8_t>(1024, 0);
  HT_DO_OUTPUT_ST out{};
  Output() {
    out.outputData = data.data();
    out.bufferHeight = 2;
  }
};

// Channel c of staged pixel x in a recorded line of an interleaved image.
uint8_t At(const ScriptedEngine::Band& band, int slot, int32_t x) {
  return band.lines[static_cast<size_t>(slot)][static_cast<size_t>(x) * 3];
}

}  // namespace

TEST(HTStaging, OneRowBandHeldUntilFlushed) {
  Page page(8, 4);
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  Output o;
  HT_DO_PARAM_ST band = page.Band(0, 1, 0, 8);
  ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  EXPECT_EQ(o.out.outputLineNum, 0);
  int32_t pending = 0;
  ctl.GetUnprocessedLineNum(&pending);
  EXPECT_EQ(pending, 1);
  EXPECT_TRUE(ScriptedEngine::Get().created[0]->bands().empty());
  ASSERT_EQ(ctl.DoHalftone(nullptr, &o.out, 1), 0);
  EXPECT_EQ(o.out.outputLineNum, 1);
  EXPECT_EQ(o.out.vPos, 0);
  EXPECT_EQ(o.out.inkNum, 4);
  EXPECT_EQ(o.out.inkCode[3], 203);
  ASSERT_EQ(ScriptedEngine::Get().created[0]->bands().size(), 1u);
  EXPECT_EQ(ScriptedEngine::Get().created[0]->bands()[0].v_size, 1);
  // Nothing is left for a second flush.
  ASSERT_EQ(ctl.DoHalftone(nullptr, &o.out, 1), 0);
  EXPECT_EQ(o.out.outputLineNum, 0);
}

TEST(HTStaging, LowerBandDeliversPendingBlockFirst) {
  Page page(8, 20);
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  Output o;
  HT_DO_PARAM_ST first = page.Band(0, 1, 0, 8);
  ASSERT_EQ(ctl.DoHalftone(&first, &o.out, 0), 0);
  HT_DO_PARAM_ST lower = page.Band(10, 12, 0, 8);
  ASSERT_EQ(ctl.DoHalftone(&lower, &o.out, 0), 0);
  EXPECT_EQ(o.out.outputLineNum, 1);
  EXPECT_EQ(o.out.vPos, 0);
  ASSERT_EQ(ctl.DoHalftone(&lower, &o.out, 0), 0);
  EXPECT_EQ(o.out.outputLineNum, 2);
  EXPECT_EQ(o.out.vPos, 10);
  const auto& bands = ScriptedEngine::Get().created[0]->bands();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[1].v_position, 10);
}

// 150 %: source columns 10 to 19 become output pixels 15 to 29, pixel k
// from source pixel k x 100 / 150; the rest of the line is white.
TEST(HTStaging, ScaledClipStagesOnlyTheClip) {
  Page page(24, 4, 480, 720);
  ScriptedEngine::Get().line_bytes = 36 * 3 - 2;
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.GetScalePercent(), 150);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  Output o;
  HT_DO_PARAM_ST band = page.Band(0, 2, 10, 20);
  ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  ASSERT_EQ(o.out.outputLineNum, 2);
  const auto& b = ScriptedEngine::Get().created[0]->bands().at(0);
  EXPECT_EQ(b.h_offset, 15);
  EXPECT_EQ(b.h_size, 15);
  for (int32_t x = 0; x < 36; ++x) {
    const int expected = x >= 15 && x < 30 ? x * 100 / 150 : 255;
    EXPECT_EQ(At(b, 0, x), expected) << x;
  }
  // Second line, channel 2 (input-set slot 3 + 2).
  EXPECT_EQ(b.lines[5][15 * 3], static_cast<uint8_t>(10 + 80 + 1));
}

struct FillCase {
  const char* name;
  int32_t type;
  uint8_t fill;
};

class HTStagingFill : public ::testing::TestWithParam<FillCase> {};

// A pending row that falls above the next band's clip is staged blank:
// white for RGB, no ink for ink amounts.
TEST_P(HTStagingFill, RowOutsideTheClip) {
  Page page(8, 4, 360, 360, GetParam().type);
  ScriptedEngine::Get().line_bytes = 8 * 3 - 2;
  CStackedHTModuleController ctl(1, 0);
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  uint32_t in = 0, intent = 0;
  ASSERT_EQ(ctl.GetInputBufferSize(&in, 2), 0);
  ASSERT_EQ(ctl.GetIntentBufferSize(&intent, 2), 0);
  std::vector<uint8_t> staging(in * 2), intents(intent * 2);
  Output o;
  // The caller keeps one band record (its line tables) across the calls.
  HT_DO_PARAM_ST band = page.Band(0, 4, 0, 8, 0);
  band.clipRect[3] = 1;
  band.p_input_buffer = staging.data();
  band.input_buffer_size = static_cast<int32_t>(staging.size());
  band.p_intent_buffer = intents.data();
  band.intent_buffer_size = static_cast<int32_t>(intents.size());
  band.yExpand = 1;
  // Row 0 is converted but not delivered (not the last band) ...
  ASSERT_EQ(ctl.DoConvertColor(&band, &o.out), 0);
  ASSERT_EQ(band.staged_line_num, 1);
  // ... and the next band's clip starts at row 2: row 1 is staged blank.
  band.clipRect[1] = 2;
  band.clipRect[3] = 4;
  band.staged_line_num = 0;
  ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  ASSERT_EQ(o.out.outputLineNum, 2);
  const auto& bands = ScriptedEngine::Get().created[0]->bands();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(At(bands[0], 0, 5), 5);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(At(bands[0], 3, x), GetParam().fill) << x;
}

INSTANTIATE_TEST_SUITE_P(Types, HTStagingFill,
                         ::testing::Values(FillCase{"Rgb", ZRHR_DATA_RGB, 255}, FillCase{"Ink", ZRHR_DATA_INK, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An intent plane with a pixel step of 3 is read every third byte, scaled or
// not.
TEST(HTStaging, SteppedIntentPlane) {
  for (int32_t h_res : {360, 540}) {
    Page page(8, 4, 360, h_res);
    ScriptedEngine::Get().line_bytes = 8;
    CNormalHTModuleController ctl;
    ASSERT_EQ(ctl.Initialize(&page.init), 0);
    ASSERT_EQ(ctl.StartPage(nullptr), 0);
    std::vector<uint8_t> intents(8 * 3 * 4);
    for (size_t i = 0; i < intents.size(); ++i) intents[i] = static_cast<uint8_t>(i);
    Output o;
    HT_DO_PARAM_ST band = page.Band(0, 2, 0, 8);
    band.intentData = intents.data();
    band.intent_bpl = 24;
    band.intent_next_pixel = 3;
    ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
    const auto& bands = ScriptedEngine::Get().created.back()->bands();
    ASSERT_EQ(bands.size(), 1u);
    const int32_t scale = ctl.GetScalePercent();
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(bands[0].intent[static_cast<size_t>(x)], (x * 100 / scale) * 3) << h_res << " " << x;
  }
}

TEST(HTStaging, ZeroLineBandGivesNoOutput) {
  Page page(8, 4);
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  Output o;
  o.out.outputLineNum = 9;
  o.out.outputLineSize = 9;
  HT_DO_PARAM_ST band = page.Band(0, 2, 0, 8);
  band.bpl = 0;
  EXPECT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  EXPECT_EQ(o.out.outputLineNum, 0);
  EXPECT_EQ(o.out.outputLineSize, 0);
  EXPECT_EQ(ctl.DoHalftone(nullptr, &o.out, 0), HTIF_ERR_PARAM);
}

// Stacked mode: a one-row colour conversion keeps its row for the halftone
// call of the same band; a band whose rows lie before its first source line
// is staged blank instead of reading before the caller's planes.
TEST(HTStaging, StackedReusesStagedRowAndSurvivesNegativeSourceRow) {
  Page page(8, 4);
  ScriptedEngine::Get().line_bytes = 8 * 3 - 2;
  CStackedHTModuleController ctl(1, 0);
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  uint32_t in = 0;
  ASSERT_EQ(ctl.GetInputBufferSize(&in, 2), 0);
  std::vector<uint8_t> staging(in);
  Output o;
  HT_DO_PARAM_ST band = page.Band(0, 1, 0, 8);
  band.yExpand = 1;
  band.p_input_buffer = staging.data();
  band.input_buffer_size = static_cast<int32_t>(staging.size());
  ASSERT_EQ(ctl.DoConvertColor(&band, &o.out), 0);
  EXPECT_EQ(o.out.outputLineNum, 0);
  EXPECT_EQ(band.staged_line_num, 1);
  ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  EXPECT_EQ(o.out.outputLineNum, 1);
  const auto& bands = ScriptedEngine::Get().created[0]->bands();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(At(bands[0], 0, 5), 5);

  // Rows 1 and 2 against a band whose planes start at source row 3: the
  // plane pointer is exact, so a read before it would be caught.
  std::vector<uint8_t> one_row(page.pixels.begin() + 3 * 24, page.pixels.begin() + 4 * 24);
  HT_DO_PARAM_ST late = page.Band(3, 4, 0, 8, 1);
  for (int c = 0; c < 3; ++c) late.inputData[c] = one_row.data() + c;
  late.yExpand = 1;
  late.p_input_buffer = staging.data();
  late.input_buffer_size = static_cast<int32_t>(staging.size());
  late.staged_line_num = 0;
  ASSERT_EQ(ctl.DoHalftone(&late, &o.out, 0), 0);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(At(bands[1], 0, 0), 255);
}

// Stacked at 1.5x, a ratio the engine does not expand itself: the staging
// and intent buffers the controller asks for hold the lines as it stages
// them, scaled (output pixel k from source pixel k x 100 / 150). Sized
// unscaled, the input buffer it reported was refused by its own check and
// an intent buffer of the reported size was left out.
TEST(HTStaging, StackedPageAtOneAndAHalfStagesIntoTheReportedBuffers) {
  Page page(8, 4, 480, 720);
  constexpr int32_t kOut = 12;  // 8 source pixels at 150 %
  ScriptedEngine::Get().line_bytes = (kOut - 1) * 3 + 1;
  CStackedHTModuleController ctl(1, 0);
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.GetScalePercent(), 150);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  uint32_t in = 0, intent = 0;
  ASSERT_EQ(ctl.GetInputBufferSize(&in, 2), 0);
  ASSERT_EQ(ctl.GetIntentBufferSize(&intent, 2), 0);
  std::vector<uint8_t> staging(in), intents(intent), source_intent(8 * 4);
  for (size_t i = 0; i < source_intent.size(); ++i) source_intent[i] = static_cast<uint8_t>(200 + i);
  Output o;
  HT_DO_PARAM_ST band = page.Band(0, 2, 0, 8);
  band.yExpand = 1;
  band.p_input_buffer = staging.data();
  band.input_buffer_size = static_cast<int32_t>(staging.size());
  band.p_intent_buffer = intents.data();
  band.intent_buffer_size = static_cast<int32_t>(intents.size());
  band.intentData = source_intent.data();
  band.intent_bpl = 8;
  band.intent_next_pixel = 1;
  ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  ASSERT_EQ(o.out.outputLineNum, 2);
  const auto& bands = ScriptedEngine::Get().created[0]->bands();
  ASSERT_EQ(bands.size(), 1u);
  const ScriptedEngine::Band& b = bands[0];
  ASSERT_EQ(b.intent.size(), static_cast<size_t>(kOut));
  for (int32_t k = 0; k < kOut; ++k) {
    const int32_t x = k * 100 / 150;
    EXPECT_EQ(b.intent[static_cast<size_t>(k)], source_intent[static_cast<size_t>(x)]) << "intent pixel " << k;
    for (int32_t line = 0; line < 2; ++line)
      for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(b.lines[static_cast<size_t>(line * 3 + c)][static_cast<size_t>(k) * 3],
                  page.pixels[static_cast<size_t>((line * 8 + x) * 3 + c)])
            << "line " << line << " channel " << c << " pixel " << k;
  }
}

TEST(HTStaging, StackedRefusesShortCallerBuffer) {
  Page page(8, 4);
  CStackedHTModuleController ctl(1, 0);
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  std::vector<uint8_t> staging(4);
  Output o;
  HT_DO_PARAM_ST band = page.Band(0, 2, 0, 8);
  band.yExpand = 1;
  band.p_input_buffer = staging.data();
  band.input_buffer_size = 4;
  EXPECT_EQ(ctl.DoConvertColor(&band, &o.out), HTIF_ERR_PARAM);
}

struct CccCase {
  const char* name;
  int32_t bits;
  std::vector<uint8_t> map;   // two rows of 8 values
  std::vector<uint8_t> kept;  // the two output lines of ink 0
};

class HTStagingCcc : public ::testing::TestWithParam<CccCase> {};

// The conversion owns the pixels whose map value is its channel value;
// dots elsewhere are cleared. Each delivered line is masked by its own map
// row: the rows read line by line, as one run over both rows would read
// them (the rows lie one after another).
TEST_P(HTStagingCcc, ClearsDotsOutsideTheConversion) {
  const CccCase& c = GetParam();
  Page page(8, 2);
  page.host.Int(1568, c.bits).Int(770, 360).Int(771, 0);
  int32_t conv_index = 0, value = 7;
  ZRHR_COLOR_CONVERT_CH_INFO ccc{0, 1, &conv_index, &value};
  page.init.ccc_info_num = 1;
  page.init.p_ccc_info = &ccc;
  ScriptedEngine::Get().out_bytes = (8 * c.bits + 7) / 8;
  CNormalHTModuleController ctl;
  ASSERT_EQ(ctl.Initialize(&page.init), 0);
  ASSERT_TRUE(ctl.IsCccActive());
  ASSERT_EQ(ctl.StartPage(nullptr), 0);
  std::vector<uint8_t> map = c.map;
  HT_CCC_DATA_ST ccc_data{map.data(), 8};
  Output o;
  HT_DO_PARAM_ST band = page.Band(0, 2, 0, 8);
  band.p_ccc_data = &ccc_data;
  ASSERT_EQ(ctl.DoHalftone(&band, &o.out, 0), 0);
  ASSERT_EQ(o.out.outputLineNum, 2);
  EXPECT_EQ(std::vector<uint8_t>(o.data.begin(), o.data.begin() + static_cast<ptrdiff_t>(c.kept.size())), c.kept);
}

const std::vector<uint8_t> kRowsAlike = {7, 7, 7, 7, 9, 9, 9, 9, 7, 7, 7, 7, 9, 9, 9, 9};
const std::vector<uint8_t> kRowsApart = {7, 7, 7, 7, 9, 9, 9, 9, 9, 9, 7, 7, 7, 7, 9, 7};
INSTANTIATE_TEST_SUITE_P(Bits, HTStagingCcc,
                         ::testing::Values(CccCase{"OneBit", 1, kRowsAlike, {0xF0, 0xF0}},
                                           CccCase{"TwoBit", 2, kRowsAlike, {0xFF, 0x00, 0xFF, 0x00}},
                                           CccCase{"OneBitRowsApart", 1, kRowsApart, {0xF0, 0x3D}},
                                           CccCase{"TwoBitRowsApart", 2, kRowsApart, {0xFF, 0x00, 0x0F, 0xF3}}),
                         [](const auto& info) { return std::string(info.param.name); });

