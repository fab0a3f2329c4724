/*
 * Drives the two engine adapters, CQVS_8_Access and CQVS_CPR_Access, against scripted engines:
 * tables of function pointers whose stubs record their arguments in g_seen and return set answers.
 * A typical test builds a table, hands its address to an adapter, calls the common QVS_ interface
 * and then checks both the adapter's answer and what reached the engine. g_seen is one object
 * shared by the tests and is not cleared between them, so a test sets the fields that steer a stub
 * before it calls. The last tests attach a debug log in a temporary folder and compare the trace
 * text, where tabs and blank lines count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halftone/htlib/HTDebugLog.h"
#include "halftone/htlib/QvsAccess.h"
#include "tdff/support/Log.h"
#include "tests/htlib/HtFixtures.h"

namespace {

// What the scripted engines saw.
struct Seen {
  // The records are held by value, so that a test can still read them after the create call and
  // the adapter's own temporaries are gone.
  _QVS_CPR_OPTION_INFO cpr_option{};
  _QVS_CPR_IMAGE_INFO cpr_image{};
  uint32_t areas = 0;
  _QVS_IMAGE_INFO image{};
  _QVS_HALFTONE_INFO halftone{};
  int32_t h_size = 0, h_offset = 0;
  uint64_t dots = 0;
  // Steers CprDots: true makes it deliver `dots` and succeed, false makes it fail without writing
  // anything.
  bool write_dots = false;
};
Seen g_seen;

// Gamma -1 and shadow tonality 9 differ from the values the defaults test puts in beforehand (5
// and 6), so an adapter that let them through would be noticed. Brightness 3 and mono gamma 220
// are the ones expected to come through.
int32_t CprDefaults(_QVS_CPR_OPTION_INFO* o) {
  o->color_adj.gamma = -1;
  o->color_adj.brightness = 3;
  o->xmtp_adj.mono_gamma = 220;
  o->xmtp_adj.shadow_tonality = 9;
  for (uint32_t& d : o->multi_duty) d = 1024;
  return 0;
}
// The handle given back is the address of g_seen: it is not null, and the stubs here never read
// through it.
int32_t CprCreate(void** h, const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO*,
                  const _QVS_CPR_OPTION_INFO* option, _QVS_CALLBACK_FUNC*, uint32_t, uint32_t areas) {
  g_seen.cpr_option = *option;
  g_seen.cpr_image = *image;
  g_seen.areas = areas;
  *h = &g_seen;
  return 0;
}
// The 12 is what the creation test reads back as DitherOutbit, which shows that the engine's
// default job setting reaches the adapter's own.
int32_t CprJob(_QVS_CPR_JOB_SETTING* j) {
  *j = _QVS_CPR_JOB_SETTING{1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0};
  return 0;
}
// On failure the count is left untouched, so a zero that the caller finds afterwards was written
// by the adapter.
int32_t CprDots(void*, uint64_t* count) {
  if (g_seen.write_dots) *count = g_seen.dots;
  return g_seen.write_dots ? 0 : 92003;
}

// Entries not set here stay null because of the braces; a test that needs another call, such as
// SetValue, must add it to its copy.
QvsCprEngineApi CprApi() {
  QvsCprEngineApi api{};
  api.GetDefaultValue = &CprDefaults;
  api.CreateInstance = &CprCreate;
  api.GetDefaultJobSetting = &CprJob;
  api.GetDotCount64 = &CprDots;
  return api;
}

int32_t Q8Create(void** h, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone, const _QVS_OPTION_INFO*,
                 _QVS_CALLBACK_FUNC*, uint32_t) {
  g_seen.image = *image;
  g_seen.halftone = *halftone;
  *h = &g_seen;
  return 0;
}
// Only the horizontal size and offset are kept and no pointer is followed, which is why a test may
// pass null for the outputs.
int32_t Q8Halftone(void*, uint8_t**, int32_t*, const void**, const uint8_t**, int32_t h_size, int32_t h_offset, int32_t,
                   int32_t, void*) {
  g_seen.h_size = h_size;
  g_seen.h_offset = h_offset;
  return 0;
}

}  // namespace

// The table has 256 * 256 entries, indexed by first * 256 + second, and holds the mean of the pair
// rounded up: 255 and 0 give (255 + 0 + 1) / 2 = 128, 0 and 1 give 1. The order of the pair makes
// no difference, and equal values stay as they are.
TEST(QvsAdapters, PairTable) {
  std::vector<uint8_t> table(65536);
  CQVS_8_Access::BuildPairTable(table.data());
  EXPECT_EQ(table[255 * 256 + 0], 128);
  EXPECT_EQ(table[0 * 256 + 255], 128);
  EXPECT_EQ(table[0 * 256 + 1], 1);
  EXPECT_EQ(table[1 * 256 + 0], 1);
  EXPECT_EQ(table[7 * 256 + 7], 7);
}

// `expected_front` holds one value per pair plus one for an odd last pixel. What the reduction
// leaves behind those values in the line is not checked.
struct HalfCase {
  const char* name;
  std::vector<uint8_t> line;
  std::vector<uint8_t> expected_front;
};

class QvsHalfReduction : public ::testing::TestWithParam<HalfCase> {};

// Lines sized exactly to their pixels: an odd last pixel must not read past.
TEST_P(QvsHalfReduction, PairsWithinTheLine) {
  const HalfCase& c = GetParam();
  std::vector<uint8_t> table(65536);
  CQVS_8_Access::BuildPairTable(table.data());
  const int32_t w = static_cast<int32_t>(c.line.size());
  // Heap blocks of exactly the line's length let a memory checker catch an access one byte past
  // the end, which spare room in a larger buffer would hide.
  auto ink = std::make_unique<uint8_t[]>(c.line.size());
  std::copy(c.line.begin(), c.line.end(), ink.get());
  auto intent = std::make_unique<uint8_t[]>(c.line.size());
  for (int32_t i = 0; i < w; ++i) intent[i] = static_cast<uint8_t>(10 + i);
  uint8_t* lines[] = {ink.get()};
  uint8_t* intents[] = {intent.get()};
  const _QVS_IMAGE_INFO received{101, 1, 1, 1, w};
  _QVS_IMAGE_INFO engine = received;
  // The engine's width is rounded down, so for 5 pixels it is 2 although 3 values are expected at
  // the front: the unpaired last pixel is kept beyond the width the engine is told.
  engine.h_size_max = w / 2;
  CQVS_8_Access::ReduceHalf(table.data(), lines, 1, 1, intents, received, engine);
  for (size_t i = 0; i < c.expected_front.size(); ++i) EXPECT_EQ(ink[i], c.expected_front[i]) << i;
  // Intents are picked, not averaged: of 10, 11, 12, 13 the first of each pair stays, 10 and 12,
  // where rounded means would give 11 and 13.
  EXPECT_EQ(intent[0], 10);
  // A line of one pixel has no second intent byte to read.
  if (w > 2) {
    EXPECT_EQ(intent[1], 12);
  }
}

// Four: 0 and 255 give 128, 10 and 21 give (31 + 1) / 2 = 16. Odd: 2 and 4 give 3, 6 and 8 give 7,
// and the 9 has no partner and passes unchanged. One is the shortest line, with no pair at all.
INSTANTIATE_TEST_SUITE_P(Lines, QvsHalfReduction,
                         ::testing::Values(HalfCase{"Four", {0, 255, 10, 21}, {128, 16}},
                                           HalfCase{"Odd", {2, 4, 6, 8, 9}, {3, 7, 9}},
                                           HalfCase{"One", {5}, {5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QvsAdapters, HalfModeHalvesEngineRecordAndBand) {
  Qvs8EngineApi api{};
  api.CreateInstanceEx = &Q8Create;
  api.Halftone = &Q8Halftone;
  CQVS_8_Access a(&api);
  // Nine pixels is an odd width on purpose: the engine must be created for 9 / 2 = 4. The half
  // code is meant for the adapter alone, so the engine sees an expansion of 1 in its place.
  const _QVS_IMAGE_INFO image{104, 1, 4, 0, 9};
  _QVS_HALFTONE_INFO halftone{};
  halftone.h_expansion = kQvsHalfCode;
  ASSERT_EQ(a.QVS_CreateInstance(&image, &halftone, nullptr, nullptr, 1), 0);
  EXPECT_TRUE(a.IsHalfReduction());
  EXPECT_EQ(g_seen.image.h_size_max, 4);
  EXPECT_EQ(g_seen.halftone.h_expansion, 1);
  // All eight line pointers share one buffer of 9 pixels at 4 bytes each. Every byte is 1, and the
  // mean of two ones is 1, so reducing the same bytes repeatedly does not change them.
  std::vector<uint8_t> line(9 * 4, 1);
  std::vector<uint8_t*> lines(8, line.data());
  EXPECT_EQ(a.QVS_Halftone(nullptr, nullptr, const_cast<const void**>(reinterpret_cast<void**>(lines.data())), nullptr,
                           9, 3, 2, 0, nullptr),
            0);
  // The band is halved like the record, rounding down: size 9 becomes 4 and offset 3 becomes 1.
  EXPECT_EQ(g_seen.h_size, 4);
  EXPECT_EQ(g_seen.h_offset, 1);
}

// An adapter without an engine table must answer with a code instead of calling through null. The
// codes differ: creation is not implemented, while the two function setters of the 32-colour
// adapter are unsupported.
TEST(QvsAdapters, MissingEngineAnswersNotImplemented) {
  CQVS_8_Access a(nullptr);
  CQVS_CPR_Access c(nullptr);
  const _QVS_IMAGE_INFO image{1, 1, 3, 0, 8};
  const _QVS_HALFTONE_INFO halftone{};
  EXPECT_EQ(a.QVS_CreateInstance(&image, &halftone, nullptr, nullptr, 1), kQvsNotImplemented);
  EXPECT_EQ(c.QVS_CreateInstance(&image, &halftone, nullptr, nullptr, 2), kQvsNotImplemented);
  EXPECT_EQ(c.QVS_SetABRFunc(nullptr), kQvsUnsupported);
  EXPECT_EQ(c.QVS_SetBRSFunc(nullptr), kQvsUnsupported);
}

TEST(QvsAdapters, CprCreationConvertsRecords) {
  const QvsCprEngineApi api = CprApi();
  // Both element sizes are tried because the job setting's ink element has to follow the image
  // record, whatever the engine's default says.
  for (int32_t element : {1, 2}) {
    CQVS_CPR_Access c(&api);
    _QVS_OPTION_INFO option{};
    // The caller's record has 16 duties and the engine's has 32. The first 16 are carried over, so
    // index 15 arrives as 100 + 15 = 115, and 16 to 31 keep the engine's default of 1024.
    for (int i = 0; i < 16; ++i) option.multi_duty[i] = 100 + i;
    option.color_adj.gamma = 7;
    const _QVS_IMAGE_INFO image{3, element, 3, 1, 640};
    const _QVS_HALFTONE_INFO halftone{};
    ASSERT_EQ(c.QVS_CreateInstance(&image, &halftone, &option, nullptr, 2), 0);
    EXPECT_EQ(c.GetJobSetting().InkElement, element);
    EXPECT_EQ(c.GetJobSetting().SlutTableType, 0);
    EXPECT_EQ(c.GetJobSetting().DitherOutbit, 12);
    EXPECT_EQ(g_seen.areas, 1u);
    EXPECT_EQ(g_seen.cpr_image.h_size_max, 640);
    EXPECT_EQ(g_seen.cpr_image.image_normalize, 0);
    // The caller's gamma wins over the -1 that CprDefaults writes.
    EXPECT_EQ(g_seen.cpr_option.color_adj.gamma, 7);
    EXPECT_EQ(g_seen.cpr_option.multi_duty[15], 115u);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(g_seen.cpr_option.multi_duty[i], 1024u) << i;
  }
  // In SLUT mode the ink element set beforehand stays.
  CQVS_CPR_Access s(&api);
  // Both setters come before creation, and the image record says 1 here, so reading back 2 shows
  // that creation did not replace the ink element from the record.
  s.SetSlutMode(1);
  s.SetInkElement(2);
  const _QVS_IMAGE_INFO image{3, 1, 3, 1, 640};
  const _QVS_HALFTONE_INFO halftone{};
  ASSERT_EQ(s.QVS_CreateInstance(&image, &halftone, nullptr, nullptr, 2), 0);
  EXPECT_EQ(s.GetJobSetting().InkElement, 2);
}

// Fetching defaults fills the caller's record but leaves gamma and shadow tonality as the caller
// had them. CprDefaults does not set the two intchg_ fields, so their -1 is not the engine's
// doing.
TEST(QvsAdapters, CprDefaultsKeepGammaAndShadow) {
  const QvsCprEngineApi api = CprApi();
  CQVS_CPR_Access c(&api);
  _QVS_OPTION_INFO option{};
  option.color_adj.gamma = 5;
  option.xmtp_adj.shadow_tonality = 6;
  ASSERT_EQ(c.QVS_GetDefaultValue(&option), 0);
  EXPECT_EQ(option.color_adj.gamma, 5);
  EXPECT_EQ(option.color_adj.brightness, 3);
  EXPECT_EQ(option.xmtp_adj.mono_gamma, 220);
  EXPECT_EQ(option.xmtp_adj.shadow_tonality, 6);
  EXPECT_EQ(option.multi_duty[0], 1024);
  EXPECT_EQ(option.intchg_intent_type, -1);
  EXPECT_EQ(option.intchg_clear_flag, -1);
}

// The engine counts in 64 bits and the caller's variable has 32. An engine error is passed on and
// zeroes the count, while a count that does not fit gives kQvsDotCountTooLarge and leaves the
// variable alone.
TEST(QvsAdapters, CprDotCount) {
  const QvsCprEngineApi api = CprApi();
  CQVS_CPR_Access c(&api);
  uint32_t count = 77;
  g_seen.write_dots = false;
  EXPECT_EQ(c.QVS_GetDotCount(&count, 0, 0), 92003);
  EXPECT_EQ(count, 0u);
  g_seen.write_dots = true;
  // This is 4294967296, one more than 32 bits can hold; cut to 32 bits it would read as a
  // believable 0.
  g_seen.dots = 0x100000000ull;
  // Set again because the failed call above has zeroed it; otherwise an untouched variable could
  // not be told from a cleared one.
  count = 77;
  EXPECT_EQ(c.QVS_GetDotCount(&count, 0, 0), kQvsDotCountTooLarge);
  EXPECT_EQ(count, 77u);
  g_seen.dots = 12;
  EXPECT_EQ(c.QVS_GetDotCount(&count, 0, 0), 0);
  EXPECT_EQ(count, 12u);
}

// Both builds write one output size per output colour; the adapters' callers
// hold one int and get the first size (the rest would land past it).
int32_t EverySize(void*, int32_t* sizes) {
  // Twenty values are written regardless of the caller's room, so an adapter that passed its
  // caller's pointer straight through would overwrite memory behind it.
  for (int i = 0; i < 20; ++i) sizes[i] = 100 + i;
  return 0;
}

TEST(QvsAdapters, OutputBufferSizeOfManyColours) {
  QvsCprEngineApi cpr_api{};
  cpr_api.GetOutputBufferSize = &EverySize;
  Qvs8EngineApi q8_api{};
  q8_api.GetOutputBufferSize = &EverySize;
  CQVS_CPR_Access cpr(&cpr_api);
  CQVS_8_Access q8(&q8_api);
  for (IQVSAccess* a : {static_cast<IQVSAccess*>(&cpr), static_cast<IQVSAccess*>(&q8)}) {
    // A single int on the heap, so that a memory checker reports any of the other 19 sizes that
    // land past it.
    auto size = std::make_unique<int32_t>(0);
    EXPECT_EQ(a->QVS_GetOutputBufferSize(size.get(), 0), 0);
    EXPECT_EQ(*size, 100);
  }
}

// Ink amounts are copied through the channel table; a step of 1 lands at
// the horizontal offset, a larger step gathers every step-th byte.
TEST(QvsAdapters, CopyInkAmount) {
  // The copy works without an engine, so none is given. The table {1, 0} swaps the channels:
  // output 0 is filled from input 1 and output 1 from input 0.
  CQVS_8_Access a(nullptr);
  const int32_t table[] = {1, 0};
  a.SetChannelTable(table, 2);
  const uint8_t in0[] = {1, 2, 3, 4, 5, 6}, in1[] = {11, 12, 13, 14, 15, 16};
  const uint8_t* input[] = {in0, in1};
  uint8_t out0[8], out1[8];
  // The filler is neither zero nor an input value, so the zeros expected around the copied bytes
  // prove that the rest of the line was cleared.
  std::fill(out0, out0 + 8, 0xEE);
  std::fill(out1, out1 + 8, 0xEE);
  uint8_t* ink[] = {out0, out1};
  int32_t start = -1, size = -1;
  EXPECT_EQ(a.CopyInkAmount(ink, &start, &size, input, 8, 3, 2, 1, 0, 2, 1), 0);
  EXPECT_EQ(std::vector<uint8_t>(out0, out0 + 8), (std::vector<uint8_t>{0, 0, 11, 12, 13, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(out1, out1 + 8), (std::vector<uint8_t>{0, 0, 1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(start, 2);
  EXPECT_EQ(size, 6);
  // With a step of 2, input bytes 0, 2 and 4 are gathered, giving 11, 13, 15, and they go to the
  // start of the output, not to offset 2. The buffers still hold the first result, so only these
  // three bytes are compared.
  EXPECT_EQ(a.CopyInkAmount(ink, &start, &size, input, 8, 3, 2, 1, 0, 2, 2), 0);
  EXPECT_EQ(std::vector<uint8_t>(out0, out0 + 3), (std::vector<uint8_t>{11, 13, 15}));
}

TEST(QvsAdapters, EngineCallsTraced) {
  TempDir dir;
  CLog log;
  ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
  // Set to trace level before the calls, since the engine calls are expected in the file at that
  // level.
  log.SetLogLevel(static_cast<int>(CHTDebugLog::kLevelTrace));
  CHTDebugLog trace;
  trace.SetLogPtr(&log);
  const QvsCprEngineApi api = CprApi();
  CQVS_CPR_Access c(&api);
  c.SetDebugLogPtr(&trace);
  const _QVS_IMAGE_INFO image{3, 1, 3, 1, 640};
  const _QVS_HALFTONE_INFO halftone{};
  ASSERT_EQ(c.QVS_CreateInstance(&image, &halftone, nullptr, nullptr, 2), 0);
  uint32_t count = 0;
  g_seen.write_dots = false;
  EXPECT_EQ(c.QVS_GetDotCount(&count, 0, 0), 92003);
  const std::string text = ReadAll(trace.GetTracePath());
  EXPECT_NE(text.find("[QVS_CPR_CreateInstance]\n\t\t image\n\t\t\t input_type = 3, element_size = 1, pixel_offset = 3,"
                      " intent_offset = 1, h_size_max = 640\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\t\t mode = 2\n\t\t area_num = 1\n\t return_code = 0h(0)\n\n"), std::string::npos) << text;
  // The return code is written in hexadecimal and then in decimal: 92003 is 16763h.
  EXPECT_NE(text.find("[QVS_CPR_GetDotCount64]\n\t unit = 0\n\t return_code = 16763h(92003):0h(0)\n\n"),
            std::string::npos)
      << text;
  // A depth of zero means each traced call closed the level it opened, also the one that failed.
  EXPECT_EQ(trace.GetDepth(), 0);
}

namespace {

// " name = { a, b, ... }\n" one tab in, as the test expects the array lines.
std::string Numbers(const char* name, const std::vector<uint32_t>& values) {
  std::string s = std::string("\t ") + name + " = { ";
  for (size_t i = 0; i < values.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(values[i]);
  return s + " }\n";
}

// Consecutive values make a swapped, skipped or repeated array element show up in the compared
// text.
std::vector<uint32_t> Counting(uint32_t first, size_t n) {
  std::vector<uint32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = first + static_cast<uint32_t>(i);
  return v;
}

// The member order matters: destruction runs backwards, so the trace goes before the log it points
// to, and the log before the folder it writes in.
struct TraceFolder {
  TempDir dir;
  CLog log;
  CHTDebugLog trace;
  TraceFolder() {
    // EXPECT is used because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(log.SetDataPath(dir.path().c_str()), 1);
    log.SetLogLevel(static_cast<int>(CHTDebugLog::kLevelTrace));
    trace.SetLogPtr(&log);
  }
};

}  // namespace

// Every value kind of the 16-colour engine in one trace: the kinds with a
// record by name with the record, any other kind by number with its first
// four value bytes.
TEST(QvsAdapters, SetValueTraceWritesEachRecord) {
  TraceFolder f;
  Qvs8EngineApi api{};
  // A stub that only succeeds is enough, because this test looks at the trace and not at what the
  // engine receives. No instance is created first.
  api.SetValue = [](void*, int32_t, void*) { return int32_t{0}; };
  CQVS_8_Access a(&api);
  a.SetDebugLogPtr(&f.trace);
  std::vector<uint32_t> mdf = Counting(1024, 16), other = Counting(2048, 16);
  _QVS_W_PRINT_OUTPUT_INFO output{2};
  _QVS_W_PRINT_W_INFO calc{};
  for (int i = 0; i < 16; ++i) {
    calc.reduction_rate[i] = 100u + static_cast<uint32_t>(i);
    calc.reduction_w_min[i] = 300u + static_cast<uint32_t>(i);
  }
  calc.w_max = 65280;
  calc.w_min = 256;
  calc.rate = 16;
  // The table address is an arbitrary number that must not be read through; the trace is expected
  // to print it as 1234560h.
  _QVS_W_PRINT_REDUCTION_INFO reduction{3, {10, 20, 30, 0}, {5, 6, 7, 0}, 1, 4,
                                        reinterpret_cast<const uint8_t*>(uintptr_t{0x1234560})};
  // Its bytes lie in memory as 01, 02, 03, 04 on a little-endian machine, the order in which the
  // trace lists them for a kind without a record.
  uint32_t word = 0x04030201u;
  EXPECT_EQ(a.QVS_SetValue(QVS_CALIB_MDF, mdf.data()), 0);
  EXPECT_EQ(a.QVS_SetValue(QVS_CALIB_OTHER_MDF_1, other.data()), 0);
  EXPECT_EQ(a.QVS_SetValue(QVS_LUT_ADJUST_W_PRINT_OUTPUT, &output), 0);
  EXPECT_EQ(a.QVS_SetValue(QVS_LUT_ADJUST_W_PRINT_CALC_W, &calc), 0);
  EXPECT_EQ(a.QVS_SetValue(QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK, &reduction), 0);
  EXPECT_EQ(a.QVS_SetValue(16, &word), 0);
  // A null value must be traced as NULL, under the record's name for a known kind and as a plain
  // value for a numbered one, without being read.
  EXPECT_EQ(a.QVS_SetValue(QVS_LUT_ADJUST_W_PRINT_OUTPUT, nullptr), 0);
  EXPECT_EQ(a.QVS_SetValue(17, nullptr), 0);
  const std::string end = "\t return_code = 0h(0)\n\n";
  // The whole file is compared, not searched, so the order of the calls and the absence of any
  // extra line are checked too.
  EXPECT_EQ(ReadAll(f.trace.GetTracePath()),
            "[QVS_SetValue]\n\t kind = QVS_CALIB_MDF\n" + Numbers("value", mdf) + end +
                "[QVS_SetValue]\n\t kind = QVS_CALIB_OTHER_MDF_1\n" + Numbers("value", other) + end +
                "[QVS_SetValue]\n\t kind = QVS_LUT_ADJUST_W_PRINT_OUTPUT\n\t\t w_print_output\n\t\t\t type = 2\n" +
                end + "[QVS_SetValue]\n\t kind = QVS_LUT_ADJUST_W_PRINT_CALC_W\n\t\t w_print_w\n" +
                Numbers("reduction_rate", Counting(100, 16)) + Numbers("reduction_w_min", Counting(300, 16)) +
                "\t\t\t w_max = 65280, w_min = 256, rate = 16\n" + end +
                "[QVS_SetValue]\n\t kind = QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK\n\t\t w_print_reduction\n"
                "\t\t\t dimension = 3\n\t target_color = { 10, 20, 30, 0 }\n\t range_color = { 5, 6, 7, 0 }\n"
                "\t\t\t reduction_color_idx = 1, reduction_white_idx = 4, reduction_table = 1234560h\n" +
                end + "[QVS_SetValue]\n\t kind = 16\n\t value = { 01h, 02h, 03h, 04h }\n" + end +
                "[QVS_SetValue]\n\t kind = QVS_LUT_ADJUST_W_PRINT_OUTPUT\n\t\t w_print_output = NULL\n" + end +
                "[QVS_SetValue]\n\t kind = 17\n\t value = NULL\n" + end);
  EXPECT_EQ(f.trace.GetDepth(), 0);
}

// The 32-colour engine's kinds: its W-print records in their 32-colour forms
// and its own numbers (1024 is its clear flag, not a W-print record).
TEST(QvsAdapters, CprSetValueTraceWritesItsOwnRecords) {
  TraceFolder f;
  QvsCprEngineApi api = CprApi();
  // This engine's SetValue takes one more integer than the 16-colour one, so the stub needs its
  // own signature.
  api.SetValue = [](void*, int32_t, int32_t, void*) { return int32_t{0}; };
  CQVS_CPR_Access c(&api);
  c.SetDebugLogPtr(&f.trace);
  _QVS_W_PRINT_OUTPUT_INFO output{1};
  _QVS_CPR_W_PRINT_W_INFO calc{};
  // All 32 entries are filled, so a trace that stopped after the 16 of the smaller record would
  // differ from the expected text.
  for (int i = 0; i < 32; ++i) {
    calc.reduction_rate[i] = 7u * static_cast<uint32_t>(i);
    calc.reduction_w_min[i] = 1000u + static_cast<uint32_t>(i);
  }
  calc.w_max = 9;
  calc.w_min = 8;
  calc.rate = 7;
  _QVS_CPR_W_PRINT_REDUCTION_INFO reduction{3, {1, 2, 3, 4}, {9, 8, 7, 6}, 0, 2, nullptr};
  // As kind 1024 is traced by its first four bytes, the 2 appears as 02h followed by three zero
  // bytes.
  uint32_t clear = 2;
  EXPECT_EQ(c.QVS_SetValue(4096, &output), 0);
  EXPECT_EQ(c.QVS_SetValue(4112, &calc), 0);
  EXPECT_EQ(c.QVS_SetValue(4128, &reduction), 0);
  EXPECT_EQ(c.QVS_SetValue(1024, &clear), 0);
  // The rates climb in sevens, from 0 to 7 * 31 = 217, which Counting cannot produce because it
  // steps by one.
  std::vector<uint32_t> rates(32);
  for (uint32_t i = 0; i < 32; ++i) rates[i] = 7 * i;
  const std::string end = "\t return_code = 0h(0)\n\n";
  EXPECT_EQ(ReadAll(f.trace.GetTracePath()),
            "[QVS_CPR_SetValue]\n\t kind = 4096\n\t\t w_print_output\n\t\t\t type = 1\n" + end +
                "[QVS_CPR_SetValue]\n\t kind = 4112\n\t\t w_print_w\n" + Numbers("reduction_rate", rates) +
                Numbers("reduction_w_min", Counting(1000, 32)) + "\t\t\t w_max = 9, w_min = 8, rate = 7\n" + end +
                "[QVS_CPR_SetValue]\n\t kind = 4128\n\t\t w_print_reduction\n\t\t\t dimension = 3\n"
                "\t target_color = { 1, 2, 3, 4 }\n\t range_color = { 9, 8, 7, 6 }\n"
                "\t\t\t reduction_color_idx = 0, reduction_white_idx = 2, reduction_table = 0h\n" +
                end + "[QVS_CPR_SetValue]\n\t kind = 1024\n\t value = { 02h, 00h, 00h, 00h }\n" + end);
}
