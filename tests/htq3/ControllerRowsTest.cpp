// Rows of the module controller where the two generations differ, and where
// they agree. Built twice, over the current library's sources and over the
// older generation's (ZR_HTQ3); each row holds both answers. The controller
// drives the real 16-colour adapter over a scripted engine table, so that
// its trace is the one the library writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/htlib/HTGeneration.h"
#include "halftone/htlib/HTModuleController.h"
#include "halftone/htlib/HTResourceEdit.h"
#include "tdff/support/Log.h"
#include "testkit/htlib/HtBands.h"
#include "tests/frame/TempDir.h"
#include "tests/htlib/RgbPageHost.h"

namespace {

template <class T>
const T& Of(const T& current, const T& older) {
  return HtGeneration::kOlder ? older : current;
}

// What the scripted engine was asked and saw.
struct EngineLog {
  int creates = 0, deletes = 0;
  _QVS_OPTION_INFO option{};
  int32_t line_bytes = 0;  // bytes recorded per line, written per ink plane
  std::vector<std::vector<uint8_t>> inputs;   // the input line slots of the last band call
  std::vector<std::vector<uint8_t>> intents;  // its two intent lines
};
EngineLog g_engine;

void Record(const void** input, const uint8_t** intent) {
  g_engine.inputs.clear();
  g_engine.intents.clear();
  const size_t n = static_cast<size_t>(g_engine.line_bytes);
  for (int i = 0; i < 40; ++i) {
    const auto* line = input != nullptr ? static_cast<const uint8_t*>(input[i]) : nullptr;
    g_engine.inputs.push_back(line != nullptr ? std::vector<uint8_t>(line, line + n) : std::vector<uint8_t>{});
  }
  for (int l = 0; l < 2; ++l) {
    const uint8_t* line = intent != nullptr ? intent[l] : nullptr;
    g_engine.intents.push_back(line != nullptr ? std::vector<uint8_t>(line, line + n) : std::vector<uint8_t>{});
  }
}

// Four output colours; each output plane it writes holds its own index + 1.
Qvs8EngineApi ScriptedEngine() {
  Qvs8EngineApi api{};
  api.GetDefaultValue = [](_QVS_OPTION_INFO* o) {
    *o = _QVS_OPTION_INFO{};
    for (uint32_t& d : o->multi_duty) d = 1024;
    o->intchg_intent_type = -1;
    return int32_t{0};
  };
  api.CreateInstanceEx = [](void** h, const _QVS_IMAGE_INFO*, const _QVS_HALFTONE_INFO*, const _QVS_OPTION_INFO* o,
                            _QVS_CALLBACK_FUNC*, uint32_t) {
    ++g_engine.creates;
    g_engine.option = *o;
    *h = &g_engine;
    return int32_t{0};
  };
  api.DeleteInstance = [](void*) {
    ++g_engine.deletes;
    return int32_t{0};
  };
  api.StartJob = api.EndJob = api.EndPage = [](void*) { return int32_t{0}; };
  api.StartPage = [](void*, const int32_t*) { return int32_t{0}; };
  api.GetOutputColorOrder = [](void*, int8_t* codes) {
    const int8_t order[4] = {1, 2, 3, 0};
    std::memcpy(codes, order, sizeof order);
    return int32_t{4};
  };
  api.GetDoubleGamma = [](void*, int32_t* l0, int32_t* l255, int32_t* s0, int32_t* s255) {
    *l0 = 77;
    *l255 = 88;
    for (int i = 0; i < 4; ++i) {
      s0[i] = 90 + i;
      s255[i] = 95 + i;
    }
    return int32_t{0};
  };
  api.SetValue = [](void*, int32_t, void*) { return int32_t{0}; };
  api.GetErrorInfo = [](void*, const char**) { return int32_t{0}; };
  api.ConvertColor = [](void*, uint8_t** ink, int32_t*, int32_t*, const void** input, const uint8_t** intent, int32_t,
                        int32_t, int32_t, int32_t, void*) {
    Record(input, intent);
    for (int i = 0; i < 40; ++i)
      if (ink[i] != nullptr) std::memset(ink[i], i + 1, static_cast<size_t>(g_engine.line_bytes));
    return int32_t{0};
  };
  api.Halftone = [](void*, uint8_t**, int32_t*, const void** input, const uint8_t** intent, int32_t, int32_t, int32_t,
                    int32_t, void*) {
    Record(input, intent);
    return int32_t{0};
  };
  return api;
}

IQVSAccess* MakeAccess(int build) {
  static const Qvs8EngineApi api = ScriptedEngine();
  return build == 8 ? new CQVS_8_Access(&api) : nullptr;
}

// The RGB page host (8 pixels, inks 200 to 203) over the scripted engine,
// and a controller tracing into a folder of its own.
struct Job {
  CHTModuleController::AccessFactory previous = CHTModuleController::SetAccessFactory(&MakeAccess);
  TempDir dir;
  CLog log;
  zr::testkit::RgbPageHost h;
  CNormalHTModuleController ctl;
  Job() {
    g_engine = EngineLog{};
    g_engine.line_bytes = 8;
    EXPECT_EQ(log.SetDataPath(dir.path().c_str()), 1);
    log.SetLogLevel(static_cast<int>(CHTDebugLog::kLevelTrace));
    ctl.SetLogPtr(&log);
  }
  ~Job() { CHTModuleController::SetAccessFactory(previous); }
  std::string Trace() { return ReadAll(ctl.Log().GetTracePath()); }
  std::string Errors() const { return ReadAll(log.GetErrLogPath()); }
};

// The texts, in this order, each after the one before it.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

}  // namespace

// A second initialisation whose CCC value list changed, with an engine and
// an edit layer (a total ink limit): the older generation asks engine and
// resources apart, traces both answers, and deletes and recreates only the
// engine instance: the edit layer and its cache record (1627, with an edited
// LUT held in it) stay. The current generation does not compare the list.
TEST(ControllerRows, ChangedCccListRenewsTheEngineAlone) {
  Job j;
  j.h.host.Int(1628, 80);
  std::vector<int32_t> index{5, 6}, value{7, 7};
  ZRHR_COLOR_CONVERT_CH_INFO ccc{0, 2, index.data(), value.data()};
  j.h.init.ccc_info_num = 1;
  j.h.init.p_ccc_info = &ccc;
  ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
  ASSERT_NE(j.ctl.GetResource(), nullptr);
  const CHTResourceEdit* edit = j.ctl.GetResource()->GetEdit();
  ASSERT_NE(edit, nullptr);
  // A resource request, as the engine makes them, sets the cache record up.
  uint32_t size = 0;
  EXPECT_EQ(j.ctl.GetResource()->GetResource(4711, &size), nullptr) << "no such resource";
  const auto* slot = j.h.host.Find(1627);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(static_cast<size_t>(slot->count) * static_cast<size_t>(slot->element), sizeof(htm_convert_screening_st));
  // An edited LUT in the cache, as a resource request leaves one.
  auto* record = reinterpret_cast<htm_convert_screening_st*>(const_cast<uint8_t*>(slot->bytes.data()));
  ASSERT_EQ(record->lut_num, 0);
  uint8_t* edited = new uint8_t[4]{1, 2, 3, 4};
  record->lut[0] = HTPARAMDATASET{4711, 4, edited};
  record->lut_num = 1;
  const int creates = g_engine.creates, deletes = g_engine.deletes;
  const size_t traced = j.Trace().size();

  value[1] = 8;
  ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
  const std::string second = j.Trace().substr(traced);
  EXPECT_EQ(InOrder(second, {"QVS ReInitialize Check : 1\n", "RES ReInitialize Check : 0\n", "DeleteInstance()\n",
                             "[QVS_DeleteInstance]\n", "[QVS_CreateInstanceEx]\n"}),
            HtGeneration::kOlder)
      << second;
  EXPECT_EQ(g_engine.deletes > deletes, HtGeneration::kOlder);
  EXPECT_EQ(g_engine.creates > creates, HtGeneration::kOlder);
  EXPECT_EQ(j.ctl.GetResource()->GetEdit(), edit);
  slot = j.h.host.Find(1627);
  ASSERT_EQ(static_cast<size_t>(slot->count) * static_cast<size_t>(slot->element), sizeof(htm_convert_screening_st));
  record = reinterpret_cast<htm_convert_screening_st*>(const_cast<uint8_t*>(slot->bytes.data()));
  EXPECT_EQ(record->lut_num, 1);
  // The edited LUT is served from the cache, not edited again.
  EXPECT_EQ(j.ctl.GetResource()->GetResource(4711, &size), edited);
  EXPECT_EQ(size, 4u);
}

// The engine's option record without an MDF adjustment in the older
// generation: the duties stay where the colour control placed them (1555
// scaled by 1635, ink by ink) whatever 1643 and 1644 say, and a page with
// neither 1555 nor 1635 goes on. The current generation remaps the duties
// and refuses that page.
TEST(ControllerRows, DutiesWithoutTheMdfAdjustment) {
  {
    Job j;
    j.h.host.Ints(1555, {1024, 2048, 512, 1536}).Ints(1635, {100, 100, 100, 100});
    j.h.host.Ints(1643, {3, 2, 1, 0}).Ints(1644, {1, 1, 1, 1});
    ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
    const std::vector<uint32_t> placed{1024, 2048, 512, 1536}, remapped{1536, 512, 2048, 1024};
    const std::vector<uint32_t> first(g_engine.option.multi_duty, g_engine.option.multi_duty + 4);
    EXPECT_EQ(first, Of(remapped, placed));
    // The creation's option dump shows them so.
    const std::vector<uint32_t>& want = Of(remapped, placed);
    std::string line = " multi_duty = { ";
    for (int i = 0; i < kQvsInkSlots; ++i)
      line += (i > 0 ? ", " : "") + std::to_string(i < 4 ? want[static_cast<size_t>(i)] : 1024u);
    line += " }\n";
    EXPECT_TRUE(InOrder(j.Trace(), {"[QVS_CreateInstanceEx]\n", line})) << j.Trace();
  }
  {
    Job j;
    j.h.host.Slot(1555);
    EXPECT_EQ(j.ctl.Initialize(&j.h.init), Of<int32_t>(HTIF_ERR_INTERNAL, HTIF_OK)) << j.Errors();
  }
}

// A colour-adjust value the host lacks: the step's own text in both
// generations; the current one adds a text of the option step.
TEST(ControllerRows, ColourAdjustFailureTexts) {
  Job j;
  j.h.host.Slot(1537);
  EXPECT_EQ(j.ctl.Initialize(&j.h.init), HTIF_ERR_MISMATCH);
  const std::string errors = j.Errors();
  EXPECT_NE(errors.find("HT: color control parameter error\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("HT: color adjust parameter error") != std::string::npos, !HtGeneration::kOlder) << errors;
}

// Converted output of a conversion whose inks stand in another order than
// the source set: output plane k holds the conversion's ink k, and the
// output record names it so. The engine writes each of its planes (by
// printer ink, 786) with that plane's index + 1, so a plane's bytes tell
// which printer ink it is. (The current generation lists the codes in the
// source set's order.)
TEST(ControllerRows, ConvertedPlanesAreNamedByTheirCodes) {
  if (!HtGeneration::kOlder) GTEST_SKIP() << "the current generation lists the codes in the source order";
  Job j;
  const std::vector<int32_t> printer{200, 201, 202, 203};
  j.h.host.Ints(518, {203, 202, 201, 200});
  j.h.out_inks = {201, 203};
  j.h.conv.out_ink_num = 2;
  j.h.conv.p_out_ink_code = j.h.out_inks.data();
  j.h.init.ht_mode = 0x10000001;
  ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
  ASSERT_EQ(j.ctl.StartPage(nullptr), 0);
  std::vector<uint8_t> rgb(8 * 3 * 2, 100), buffer(4096, 0xEE);
  HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, 8, 0, 2);
  band.width = 8;
  HT_DO_OUTPUT_ST out{};
  out.outputData = buffer.data();
  ASSERT_EQ(j.ctl.DoConvertColor(&band, &out), 0) << j.Errors();
  ASSERT_EQ(out.outputLineNum, 2);
  ASSERT_EQ(out.inkNum, 2);
  for (int32_t k = 0; k < out.inkNum; ++k) {
    const auto at = std::find(printer.begin(), printer.end(), out.inkCode[k]);
    ASSERT_NE(at, printer.end()) << out.inkCode[k];
    EXPECT_EQ(out.outputData[static_cast<size_t>(k) * static_cast<size_t>(out.inkOffset)], (at - printer.begin()) + 1)
        << "plane " << k << " named " << out.inkCode[k];
  }
  EXPECT_EQ(std::vector<int32_t>(out.inkCode, out.inkCode + 2), j.h.out_inks);
  EXPECT_EQ(j.ctl.EndPage(), 0);
}

// A row outside the band's source lines (past its height) on a band that
// gives an intent plane without its bytes per line: the current generation
// clears the row's intent line, the older one leaves it as the band before
// left it.
TEST(ControllerRows, IntentLineOutsideTheRows) {
  Job j;
  ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
  ASSERT_EQ(j.ctl.StartPage(nullptr), 0);
  std::vector<uint8_t> rgb(8 * 3 * 4, 100), intent(8 * 2, 0x55), buffer(4096);
  HT_DO_OUTPUT_ST out{};
  out.outputData = buffer.data();
  HT_DO_PARAM_ST first = zr::testkit::InterleavedBand(rgb.data(), 3, 8, 0, 2);
  first.width = 8;
  first.intentData = intent.data();
  first.intent_bpl = 8;
  ASSERT_EQ(j.ctl.DoHalftone(&first, &out, 0), 0);
  ASSERT_EQ(g_engine.intents.size(), 2u);
  EXPECT_EQ(g_engine.intents[1], std::vector<uint8_t>(8, 0x55));
  // Rows 2 and 3 in the clip; the band has one source row (row 2).
  HT_DO_PARAM_ST second = zr::testkit::InterleavedBand(rgb.data(), 3, 8, 2, 1);
  second.width = 8;
  second.clipRect[3] = 4;
  second.intentData = intent.data();
  second.intent_bpl = 0;
  ASSERT_EQ(j.ctl.DoHalftone(&second, &out, 0), 0);
  ASSERT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(g_engine.intents[0], std::vector<uint8_t>(8, 0)) << "inside: no bytes per line, cleared";
  EXPECT_EQ(g_engine.intents[1], std::vector<uint8_t>(8, Of<uint8_t>(0, 0x55)));
  EXPECT_EQ(j.ctl.EndPage(), 0);
}

// The engine calls' blocks: the older generation prints the switch
// positions of the page start, the output colour order the engine wrote and
// its double gammas (the LUT's one value of each, the SML values of the
// output inks); the current one their headers and codes alone.
TEST(ControllerRows, EngineCallBlocks) {
  Job j;
  ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
  int32_t positions[] = {2, 10, 20};
  ASSERT_EQ(j.ctl.StartPage(positions), 0);
  EXPECT_EQ(j.ctl.EndPage(), 0);
  const std::string trace = j.Trace();
  const std::vector<std::vector<std::string>> blocks = {
      {"[QVS_GetOutputColorOrder]\n", " order = { 1, 2, 3, 0 }\n", "return_code = 4h(4)"},
      {"[QVS_GetDoubleGamma]\n", " dg_lut0 = { 77 }\n", " dg_lut255 = { 88 }\n", " dg_sml0 = { 90, 91, 92, 93 }\n",
       " dg_sml255 = { 95, 96, 97, 98 }\n", "return_code = 0h(0)\n"},
      {"[QVS_StartPage]\n", "\t switch_pos_num = 2\n", " switch_pos = { 10, 20 }\n", "return_code = 0h(0)\n"},
  };
  for (const auto& block : blocks) {
    SCOPED_TRACE(block[0]);
    EXPECT_TRUE(InOrder(trace, {block.front(), block.back()})) << trace;
    // The block's lines between its header and its code.
    const size_t from = trace.find(block.front());
    const std::string body = trace.substr(from, trace.find(block.back(), from) - from);
    EXPECT_EQ(InOrder(body, std::vector<std::string>(block.begin(), block.end() - 1)), HtGeneration::kOlder) << body;
  }
}

// An image channel of code 3 is never staged into the input lines, even
// where the input ink set names it: a CMYK image whose fifth channel is
// code 3 (every byte 0xC3 there).
TEST(ControllerRows, ChannelThreeIsNotStaged) {
  Job j;
  j.h.channels = {4, 5, 6, 7, 3};
  j.h.image = ZRHR_IMAGE_INFO{360, 360, 8, 4, ZRHR_DATA_CMYK, 5, j.h.channels.data(), 5};
  j.h.host.Ints(516, {4, 5, 6, 7, 3}).Int(1573, 5);
  ASSERT_EQ(j.ctl.Initialize(&j.h.init), 0) << j.Errors();
  ASSERT_EQ(j.ctl.StartPage(nullptr), 0);
  std::vector<uint8_t> cmykx(8 * 5 * 2), buffer(4096);
  for (size_t i = 0; i < cmykx.size(); ++i) cmykx[i] = i % 5 == 4 ? 0xC3 : static_cast<uint8_t>(i % 5 + 1);
  HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(cmykx.data(), 5, 8, 0, 2);
  band.width = 8;
  HT_DO_OUTPUT_ST out{};
  out.outputData = buffer.data();
  ASSERT_EQ(j.ctl.DoHalftone(&band, &out, 0), 0);
  int staged = 0;
  for (const auto& line : g_engine.inputs) {
    if (line.empty()) continue;
    ++staged;
    EXPECT_EQ(std::count(line.begin(), line.end(), 0xC3), 0);
  }
  EXPECT_EQ(staged, 8) << "four inks on each of two lines";
  EXPECT_EQ(j.ctl.EndPage(), 0);
}
