// Where the two generations of the halftone library's engine adapter and
// trace differ, and where they agree. This suite is built twice, over the
// current library's sources and over the older generation's (ZR_HTQ3); each
// row holds both answers and every build checks its own column.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "halftone/htlib/HTDebugLog.h"
#include "halftone/htlib/HTGeneration.h"
#include "halftone/htlib/QvsAccess.h"
#include "tdff/support/Log.h"
#include "tests/frame/TempDir.h"

namespace {

template <class T>
const T& Of(const T& current, const T& older) {
  return HtGeneration::kOlder ? older : current;
}

// What the scripted engine saw.
struct Seen {
  _QVS_IMAGE_INFO image{};
  _QVS_HALFTONE_INFO halftone{};
  int32_t h_size = -1, h_offset = -1;
};
Seen g_seen;

Qvs8EngineApi ScriptedEngine() {
  Qvs8EngineApi api{};
  api.CreateInstanceEx = [](void** h, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                            const _QVS_OPTION_INFO*, _QVS_CALLBACK_FUNC*, uint32_t) {
    g_seen.image = *image;
    g_seen.halftone = *halftone;
    *h = &g_seen;
    return int32_t{0};
  };
  api.Halftone = [](void*, uint8_t**, int32_t*, const void**, const uint8_t**, int32_t h_size, int32_t h_offset,
                    int32_t, int32_t, void*) {
    g_seen.h_size = h_size;
    g_seen.h_offset = h_offset;
    return int32_t{0};
  };
  api.ConvertColor = [](void*, uint8_t**, int32_t*, int32_t*, const void**, const uint8_t**, int32_t, int32_t,
                        int32_t, int32_t, void*) { return int32_t{0}; };
  api.SetValue = [](void*, int32_t, void*) { return int32_t{0}; };
  return api;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A trace into a folder of its own, level bit 4.
struct Trace {
  TempDir dir;
  CLog log;
  CHTDebugLog trace;
  Trace() {
    EXPECT_EQ(log.SetDataPath(dir.path().c_str()), 1);
    log.SetLogLevel(static_cast<int>(CHTDebugLog::kLevelTrace));
    trace.SetLogPtr(&log);
  }
  std::string Text() const { return ReadFile(trace.GetTracePath()); }
};

}  // namespace

// Half mode of the 16-colour adapter, the same in both generations: switched
// on by an ink-amount input type (100 or more) with the 2:1 code, the
// engine's record halved, lines of 101 and more inks pair-averaged in place,
// nothing read past a line of odd width (each line is allocated to its
// pixels, so the address sanitizer sees an overread).
TEST(GenerationRows, HalfMode) {
  struct Row {
    const char* what;
    int32_t input_type, h_expansion;
    std::vector<uint8_t> line;  // one ink, one byte apart
    bool half;
    int32_t engine_h_size_max, engine_h_expansion;
    std::vector<uint8_t> after;
  };
  const Row rows[] = {
      {"100: on, no byte changed", 100, kQvsHalfCode, {255, 0, 1, 2}, true, 2, 1, {255, 0, 1, 2}},
      {"101: pairs averaged, rounded up", 101, kQvsHalfCode, {255, 0, 1, 2}, true, 2, 1, {128, 2, 1, 2}},
      {"101, odd width 5: last pixel alone", 101, kQvsHalfCode, {2, 4, 6, 8, 9}, true, 2, 1, {3, 7, 9, 8, 9}},
      {"101 without the 2:1 code: off", 101, 2, {255, 0, 1, 2}, false, 4, 2, {255, 0, 1, 2}},
      {"RGB with the 2:1 code: off", 3, kQvsHalfCode, {255, 0, 1, 2}, false, 4, kQvsHalfCode, {255, 0, 1, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Qvs8EngineApi api = ScriptedEngine();
    CQVS_8_Access a(&api);
    const int32_t width = static_cast<int32_t>(r.line.size());
    const _QVS_IMAGE_INFO image{r.input_type, 1, 1, 1, width};
    _QVS_HALFTONE_INFO halftone{};
    halftone.h_expansion = r.h_expansion;
    ASSERT_EQ(a.QVS_CreateInstance(&image, &halftone, nullptr, nullptr, 1), 0);
    EXPECT_EQ(a.IsHalfReduction(), r.half);
    EXPECT_EQ(g_seen.image.h_size_max, r.engine_h_size_max);
    EXPECT_EQ(g_seen.halftone.h_expansion, r.engine_h_expansion);
    auto line = std::make_unique<uint8_t[]>(r.line.size());
    std::memcpy(line.get(), r.line.data(), r.line.size());
    auto intent = std::make_unique<uint8_t[]>(r.line.size());
    for (int32_t i = 0; i < width; ++i) intent[i] = static_cast<uint8_t>(10 + i);
    const void* input[] = {line.get()};
    const uint8_t* intents[] = {intent.get()};
    ASSERT_EQ(a.QVS_Halftone(nullptr, nullptr, input, intents, width, 3, 1, 0, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(line.get(), line.get() + width), r.after);
    EXPECT_EQ(g_seen.h_size, r.half ? width / 2 : width);
    EXPECT_EQ(g_seen.h_offset, r.half ? 1 : 3);
    // Intents keep the first of each pair.
    if (r.half && r.input_type > 100) {
      EXPECT_EQ(intent[1], 12);
    } else {
      EXPECT_EQ(intent[1], 11);
    }
  }
}

// The pair table's corners, as the adapter builds it in both generations.
TEST(GenerationRows, PairTable) {
  std::vector<uint8_t> table(65536);
  CQVS_8_Access::BuildPairTable(table.data());
  const struct {
    int first, second, mean;
  } rows[] = {{255, 0, 128}, {0, 255, 128}, {1, 2, 2}, {2, 1, 2}, {0, 0, 0}, {255, 255, 255}};
  for (const auto& r : rows) EXPECT_EQ(table[r.first * 256 + r.second], r.mean) << r.first << ", " << r.second;
}

// Ink amounts copied without the engine: the current adapter reads the input
// plane its channel table names, the older one the plane of the same index.
TEST(GenerationRows, CopyInkAmountSource) {
  const Qvs8EngineApi api = ScriptedEngine();
  CQVS_8_Access a(&api);
  const int32_t channels[] = {1, 0};
  a.SetChannelTable(channels, 2);
  uint8_t in0[3] = {1, 2, 3}, in1[3] = {7, 8, 9};
  uint8_t out0[4] = {}, out1[4] = {};
  const uint8_t* input[] = {in0, in1};
  uint8_t* output[] = {out0, out1};
  int32_t start = -1, size = -1;
  ASSERT_EQ(a.CopyInkAmount(output, &start, &size, input, 4, 3, 1, 1, 0, 2, 1), 0);
  const std::vector<uint8_t> first = Of<std::vector<uint8_t>>({0, 7, 8, 9}, {0, 1, 2, 3});
  EXPECT_EQ(std::vector<uint8_t>(out0, out0 + 4), first);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(size, 6);
}

// The colour-conversion call block: the older generation writes its header
// alone, the current one its line tables too.
TEST(GenerationRows, ConvertColorBlock) {
  Trace t;
  const Qvs8EngineApi api = ScriptedEngine();
  CQVS_8_Access a(&api);
  a.SetDebugLogPtr(&t.trace);
  uint8_t line[4] = {};
  const void* input[] = {line, line, line};
  ASSERT_EQ(a.QVS_ConvertColor(nullptr, nullptr, nullptr, input, nullptr, 4, 0, 1, 0, nullptr), 0);
  const std::string text = t.Text();
  EXPECT_EQ(text.find("[QVS_ConvertColor]\n\t return_code = 0h(0)\n\n") != std::string::npos, HtGeneration::kOlder)
      << text;
  EXPECT_EQ(text.find("input_buffer") != std::string::npos, !HtGeneration::kOlder) << text;
  EXPECT_EQ(t.trace.GetDepth(), 0);
}

// Deleting the engine instance: the older generation's block ends without
// a value, the current one's with the return code.
TEST(GenerationRows, DeleteInstanceBlock) {
  Trace t;
  const Qvs8EngineApi api = ScriptedEngine();
  CQVS_8_Access a(&api);
  a.SetDebugLogPtr(&t.trace);
  EXPECT_EQ(a.QVS_DeleteInstance(), 0);
  EXPECT_NE(t.Text().find(Of<std::string>("[QVS_DeleteInstance]\n\t return_code = 0h(0)\n\n",
                                          "[QVS_DeleteInstance]\n\t return\n\n")),
            std::string::npos)
      << t.Text();
}

// The option record's dump: the colour adjustment without contrast, and the
// printer-id and calibration blocks as bytes, in the older generation; their
// addresses in the current one. The older dump reads no byte past the size
// its parameter had.
TEST(GenerationRows, OptionRecordDump) {
  struct Row {
    const char* what;
    std::vector<uint8_t> printer_id;
    std::vector<uint8_t> calib_table;
    const char* older_printer_id;
    const char* older_calib_table;
  };
  const Row rows[] = {
      {"'0': second byte + 1 values", {'0', 3, 7, 9, 11, 13}, {1, 2, 3, 4, 5, 6}, " printer_id = { 48, 3, 7, 9 }\n",
       " calib_table = { 1, 2, 3, 4... }\n"},
      {"' ': second byte + 1 values", {' ', 1, 5}, {9, 8, 7, 6}, " printer_id = { 32, 1 }\n",
       " calib_table = { 9, 8, 7, 6... }\n"},
      {"any other: 3 of 4", {'A', 1, 2, 3, 4}, {1, 2, 3, 4}, " printer_id = { 65, 1, 2... }\n",
       " calib_table = { 1, 2, 3, 4... }\n"},
      {"a count past the block stops at its end", {' ', 200, 5, 6}, {1, 2}, " printer_id = { 32, 200, 5, 6... }\n",
       " calib_table = { 1, 2... }\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Trace t;
    const auto id = std::make_unique<uint8_t[]>(r.printer_id.size());
    std::memcpy(id.get(), r.printer_id.data(), r.printer_id.size());
    const auto calib = std::make_unique<uint8_t[]>(r.calib_table.size());
    std::memcpy(calib.get(), r.calib_table.data(), r.calib_table.size());
    t.trace.SetPrinterIdSize(static_cast<int32_t>(r.printer_id.size()));
    t.trace.SetCalibTableSize(static_cast<int32_t>(r.calib_table.size()));
    _QVS_OPTION_INFO option{};
    option.color_adj = {1, 2, 3, 4, 5, 6, 7};
    option.printer_id = id.get();
    option.calib_table = calib.get();
    t.trace.DumpAPI_Header("QVS_CreateInstanceEx");
    t.trace.DumpQVS_OPTION_INFO(&option);
    t.trace.DumpAPI_ReturnCode(0);
    const std::string text = t.Text();
    const std::string adjust = Of<std::string>(
        "\t\t color_adj\n\t\t\t gamma = 1, brightness = 2, contrast = 3, saturation = 4, r_strength = 5, "
        "g_strength = 6, b_strength = 7\n",
        "\t\t color_adj\n\t\t\t gamma = 1, brightness = 2, saturation = 4, r_strength = 5, g_strength = 6, "
        "b_strength = 7\n");
    EXPECT_NE(text.find(adjust), std::string::npos) << text;
    if (HtGeneration::kOlder) {
      EXPECT_NE(text.find(std::string("\t") + r.older_printer_id), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("\t") + r.older_calib_table), std::string::npos) << text;
      EXPECT_NE(text.find("\t\t\t user_spec_color = 0h\n"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("\t\t\t printer_id = "), std::string::npos) << text;
      EXPECT_EQ(text.find(" printer_id = {"), std::string::npos) << text;
    }
  }
}

// A value kind without a record: the older generation prints the first four
// of five bytes in decimal, the current one all four in hexadecimal.
TEST(GenerationRows, SetValueOfOtherKinds) {
  Trace t;
  const Qvs8EngineApi api = ScriptedEngine();
  CQVS_8_Access a(&api);
  a.SetDebugLogPtr(&t.trace);
  uint8_t value[8] = {1, 2, 10, 255, 77, 0, 0, 0};
  ASSERT_EQ(a.QVS_SetValue(256, value), 0);
  const std::string text = t.Text();
  EXPECT_NE(text.find(Of<std::string>("\t kind = 256\n\t value = { 01h, 02h, 0Ah, FFh }\n",
                                      "\t kind = 256\n\t value = { 1, 2, 10, 255... }\n")),
            std::string::npos)
      << text;
}

// The line tables of engine calls are as long as two ink counts asked at
// each initialisation: the printer and source ink codes of the conversion
// (1596, 1595) in the older generation, the ink sets (786, 518) in the
// current one.
TEST(GenerationRows, InkCountsOfTheLineTables) {
  Trace t;
  HT_INIT_PARAM_ST init{};
  std::vector<int32_t> asked;
  init.p_get_value_param = &asked;
  init.get_value_func = [](void* context, PARAM_ID id, void**, int32_t*, int32_t*) {
    static_cast<std::vector<int32_t>*>(context)->push_back(static_cast<int32_t>(id));
    switch (static_cast<int32_t>(id)) {
      case 786: return int32_t{6};
      case 518: return int32_t{3};
      case 1596: return int32_t{8};
      case 1595: return int32_t{4};
      default: return int32_t{0};
    }
  };
  t.trace.DumpAPI_Initialize(&init);
  t.trace.DumpAPI_ReturnCode(0);
  EXPECT_EQ(asked, Of<std::vector<int32_t>>({786, 518}, {1596, 1595}));
  EXPECT_EQ(t.trace.GetPrinterSetNum(), Of(6, 8));
  EXPECT_EQ(t.trace.GetSourceSetNum(), Of(3, 4));
}
