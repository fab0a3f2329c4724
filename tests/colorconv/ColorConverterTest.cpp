// The converter: kernel choice at creation, the band checks, the seed, the
// refused option combinations, data attachment and the single-colour query.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/DoubleGamma.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/reference/CnvFixtures.h"

namespace {

using cnvfix::Band;
using cnvfix::Colours;
using cnvfix::Content;
using cnvfix::Heap;
using cnvfix::Intents;
using cnvfix::LutController;
using cnvfix::Luts;

// ---- Recording tables: every slot a kernel of its own that notes its call.

struct Call {
  // The -1 defaults match no recorder, since table and slot numbers start at 0, so a field that
  // was never filled in cannot pass for a real call.
  int table = -1;
  int slot = -1;  // 0 E, 1 N, 2 R
  const void* userTable = nullptr;
  std::uint32_t seed = 0;
  std::int32_t pixelStep = 0, bytesPerSample = 0;
  std::uint32_t scaleRatio = 0;
  const std::uint8_t* planes[8] = {};
  const std::uint8_t* intents[2] = {};
  std::int32_t intentStep = 0, first = 0, end = 0;
};
// Global because kernels are plain function pointers with no context argument to carry a log.
// Calls accumulate until cleared: the fixture empties the list before each test, and loops that
// count calls per case must clear it themselves.
std::vector<Call> g_calls;

// Each pair of template arguments gives a separate function with its own address, so a kernel can
// be identified by comparing pointers as well as by the recorded numbers. The LUT and intermediate
// data parameters are unnamed and never read, which is why many tests convert bands without
// attaching any LUT.
template <int TableIndex, int Slot>
void Recorder(const ColorCvtLutInfo* const*, const void* userTable, IntIntermediateData*, std::uint32_t seed,
              std::int32_t pixelStep, std::int32_t bytesPerSample, std::uint32_t scaleRatio,
              ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep,
              std::int32_t first, std::int32_t end) {
  Call c;
  c.table = TableIndex;
  c.slot = Slot;
  c.userTable = userTable;
  c.seed = seed;
  c.pixelStep = pixelStep;
  c.bytesPerSample = bytesPerSample;
  c.scaleRatio = scaleRatio;
  for (int i = 0; i < 8; ++i) c.planes[i] = inputLines->planes[i];
  // Both intent pointers are read unconditionally, so the converter has to pass a two-entry array
  // even when the caller supplied no intents.
  c.intents[0] = intentLines[0];
  c.intents[1] = intentLines[1];
  c.intentStep = intentStep;
  c.first = first;
  c.end = end;
  g_calls.push_back(c);
}

// Same do-nothing slots as the real tables; every other slot records.
constexpr bool kHalvingDummy[kCnvTableCount] = {false, false, false, true, false, false, false, true, true,
                                                true,  true,  true,  true, true,  true,  true,  true};

// Builds a complete set of kernel tables shaped like the real ones but filled with recorders. The
// tables array points into the vectors in rows, so the object must outlive any use of those
// pointers, and a copy would still point into the original's rows.
struct FakeTables {
  std::array<std::vector<ColorCvtFuncEntry>, kCnvTableCount> rows;
  const ColorCvtFuncEntry* tables[kCnvTableCount] = {};

  // The index sequence turns the table number into a compile-time constant, which the recorder
  // template needs, and the fold runs Fill once for each table from 0 upwards.
  template <std::size_t... I>
  FakeTables(std::index_sequence<I...>) {
    (Fill<I>(), ...);
  }
  FakeTables() : FakeTables(std::make_index_sequence<kCnvTableCount>{}) {}

  template <std::size_t I>
  void Fill() {
    // The third column normally records as slot 2. Tables marked in kHalvingDummy get the
    // library's own do-nothing kernel instead, table 3 the white-print variant, so tests can
    // compare slots with those addresses and a halving call through them leaves no record.
    ColorCvtKernel reduce = &Recorder<I, 2>;
    if (kHalvingDummy[I]) reduce = I == 3 ? &Cnv_ColorConvertDummyWp : &Cnv_ColorConvertDummy;
    // The ink counts of the real table, every slot filled.
    for (const ColorCvtFuncEntry* r = Cnv_GetFuncTable(static_cast<CnvTableId>(I)); r->inkCount != kCnvTableEnd; ++r)
      rows[I].push_back({r->inkCount, &Recorder<I, 0>, &Recorder<I, 1>, reduce});
    // Keeps the table walkable: the loop above stops on this same marker in the real table, and a
    // reader of the fake one needs it just as much.
    rows[I].push_back({kCnvTableEnd, nullptr, nullptr, nullptr});
    // Taken only after the last push_back, because a growing vector may move its storage and would
    // leave this pointer dangling.
    tables[I] = rows[I].data();
  }
};

int TableOf(CnvTableId id) { return static_cast<int>(id); }

// Builds settings with every option off. Words 6 to 91 hold the white-print block and are set to
// all ones rather than zero, because a white-print type of 0 already counts as switched on:
// several tests enable the option by writing exactly that value.
std::array<std::uint32_t, kCnvSettingsWords> DefaultSettings() {
  std::array<std::uint32_t, kCnvSettingsWords> s{};
  for (std::uint32_t i = 6; i < 92; ++i) s[i] = 0xFFFFFFFFu;
  s[7] = 0;
  s[kCnvSetReductionMethod] = 0xFFFFFFFFu;
  return s;
}

// Everything one creation needs, with defaults that succeed: a test changes one or two members
// before calling Create, so a failure can be traced to that change. The members also back the
// converter's inputs, so the Job should live as long as the converter made from it.
struct Job {
  Heap heap;
  Colours colours;
  std::array<std::uint32_t, kCnvSettingsWords> settings = DefaultSettings();
  CnvImageInfoView image{3, 1, 3, 0, 64, 0};
  FakeTables fakes;

  // Creates through the fake tables unless real is set, in which case the library picks its own.
  // The settings go in by mutable pointer and creation may write to them, as the white-print test
  // shows, so a second Create on the same Job starts from what the first one left.
  ColorCvtClr* Create(std::uint32_t dim, std::uint32_t ratio, std::uint32_t inkElement = 1, bool real = false) {
    if (real)
      return Cnvs_CreateColorCvt(dim, &image, settings.data(), ratio, inkElement, &colours.port, heap.port());
    return Cnvs_CreateColorCvtWithTables(dim, &image, settings.data(), ratio, inkElement, &colours.port,
                                         heap.port(), fakes.tables);
  }
};

// A band context: input, intents, intermediate data and random state.
struct BandRun {
  Heap heap;
  std::vector<std::uint8_t> samples = std::vector<std::uint8_t>(1024, 0);
  std::vector<std::uint8_t> intentData = std::vector<std::uint8_t>(256, 0);
  const std::uint8_t* lines[8] = {};
  const std::uint8_t* intents[2] = {};
  IntIntermediateData* interm = nullptr;
  RdmRandNum* random = nullptr;

  BandRun(std::uint32_t inks, std::int32_t width, int channels = 3) {
    for (int i = 0; i < 8; ++i) lines[i] = samples.data() + (i % channels) + (i / channels) * 512;
    intents[0] = intentData.data();
    // The second intent line starts halfway through the 256 bytes, so the two lines have equal
    // contents but different addresses. The vertical expansion test depends on that difference.
    intents[1] = intentData.data() + 128;
    // The ink count and width given here bound what the converter accepts: a band is refused when
    // this buffer has fewer inks than the converter or is too short for the expanded columns.
    interm = Int_CreateIntermediateData(static_cast<std::int32_t>(inks), width, 1, 1, nullptr, 0, 0, heap.port());
    // A new state per context keeps seeds reproducible. Tests compare the seeds with those drawn
    // from a zero-initialised RdmRandNum, so both have to begin at the same point.
    random = Rdm_CreateRandNum(heap.port());
  }
};

class Converter : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
};

// The ratio has the expansion in its low half and the reduction in its high half, so 0x20001
// halves. Odd expansions use Normal for both kinds of band, even ones switch to E when the two
// lines are the same, and halving uses R for both. The lines of the first band hold equal zeros at
// different addresses and still count as different, so the choice goes by pointer and not by
// content.
TEST_F(Converter, SlotPerBandFollowsTheRatio) {
  const struct {
    std::uint32_t ratio;
    int slotDiffer, slotSame;
  } cases[] = {{1, 1, 1}, {3, 1, 1}, {2, 1, 0}, {4, 1, 0}, {0x20001, 2, 2}};
  for (const auto& c : cases) {
    Job job;
    ColorCvtClr* cvt = job.Create(3, c.ratio);
    ASSERT_NE(cvt, nullptr) << c.ratio;
    // The buffer must hold the expanded band: 10 columns from offset 2 at ratio 4 reach column 48,
    // well inside 320.
    BandRun run(4, 64 * 5);
    g_calls.clear();
    ASSERT_EQ(Cnv_ColorConvert3D(cvt, run.interm, run.random, run.lines, run.intents, 10, 2, 2, 0), 0);
    const BandRun same(4, 64 * 5);
    const std::uint8_t* oneLine[3] = {run.lines[0], run.lines[1], run.lines[2]};
    ASSERT_EQ(Cnv_ColorConvert3D(cvt, run.interm, run.random, oneLine, run.intents, 10, 2, 1, 0), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].table, TableOf(CnvTableId::Color3DFuncTable));
    EXPECT_EQ(g_calls[0].slot, c.slotDiffer) << c.ratio;
    EXPECT_EQ(g_calls[1].slot, c.slotSame) << c.ratio;
    // A one-line band repeats line 0 for line 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_calls[1].planes[3 + i], run.lines[i]);
  }
}

TEST_F(Converter, KernelArgumentsAndTheZeroIntent) {
  Job job;
  // A pixel step of 4 and 2 bytes per sample differ from each other and from the defaults, so
  // exchanged or hard-coded kernel arguments would show up in the checks below.
  job.image = {3, 2, 4, 0, 100, 0};
  ColorCvtClr* cvt = job.Create(3, 1);
  ASSERT_NE(cvt, nullptr);
  BandRun run(4, 128);
  ASSERT_EQ(Cnv_ColorConvert3D(cvt, run.interm, run.random, run.lines, nullptr, 30, 7, 2, 10), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  const Call& c = g_calls[0];
  EXPECT_EQ(c.pixelStep, 4);
  EXPECT_EQ(c.bytesPerSample, 2);
  EXPECT_EQ(c.scaleRatio, 1u);
  EXPECT_EQ(c.first, 7);
  EXPECT_EQ(c.end, 37);
  EXPECT_EQ(c.intentStep, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.planes[i], run.lines[i]);
  // Without an intent plane both intent pointers share one zero value.
  EXPECT_EQ(c.intents[0], c.intents[1]);
  EXPECT_EQ(c.userTable, nullptr);
  RdmRandNum r{};
  EXPECT_EQ(c.seed, Rdm_GetRandNum(&r, 5));
}

TEST_F(Converter, BandChecks) {
  Job job;
  // A nonzero intent offset makes the intent lines required. This is why the null intents case
  // below is refused, while a converter with offset 0 accepts a null pointer there.
  job.image.intent_offset = 1;
  job.image.h_size_max = 40;
  ColorCvtClr* cvt = job.Create(3, 1);
  ColorCvtClr* halving = job.Create(3, 0x20001);
  ASSERT_NE(cvt, nullptr);
  ASSERT_NE(halving, nullptr);
  BandRun run(4, 64);
  const std::uint8_t* missing[6] = {run.lines[0], run.lines[1], nullptr, run.lines[3], run.lines[4], run.lines[5]};
  const std::uint8_t* noIntent1[2] = {run.intents[0], nullptr};
  // The limit applies to offset plus width against h_size_max 40: 10 + 30 is accepted, 10 + 31 is
  // not. The 0x7FFFFFFF case needs a check that does not add in 32 bits, since a wrapped sum would
  // be negative and look small. Halving takes two input pixels per column, so its offset and width
  // must both be even.
  const struct {
    const char* what;
    ColorCvtClr* cvt;
    const std::uint8_t* const* lines;
    const std::uint8_t* const* intents;
    std::int32_t hSize, hOffset, vSize;
    int result;
  } cases[] = {
      {"v_size 0", cvt, run.lines, run.intents, 10, 0, 0, 1},
      {"v_size 3", cvt, run.lines, run.intents, 10, 0, 3, 1},
      {"width overflow", cvt, run.lines, run.intents, 31, 10, 2, 1},
      {"width exactly", cvt, run.lines, run.intents, 30, 10, 2, 0},
      {"int overflow", cvt, run.lines, run.intents, 0x7FFFFFFF, 10, 2, 1},
      {"negative offset", cvt, run.lines, run.intents, 4, -2, 2, 1},
      {"negative size", cvt, run.lines, run.intents, -4, 2, 2, 1},
      {"odd halving offset", halving, run.lines, run.intents, 4, 1, 2, 1},
      {"odd halving size", halving, run.lines, run.intents, 5, 0, 2, 1},
      {"even halving", halving, run.lines, run.intents, 6, 2, 2, 0},
      {"null plane", cvt, missing, run.intents, 10, 0, 2, 1},
      {"null plane line 0 only used", cvt, missing, run.intents, 10, 0, 1, 1},
      {"null lines", cvt, nullptr, run.intents, 10, 0, 2, 1},
      {"null intents", cvt, run.lines, nullptr, 10, 0, 2, 1},
      {"null intent line 1", cvt, run.lines, noIntent1, 10, 0, 2, 1},
      {"intent line 1 unused", cvt, run.lines, noIntent1, 10, 0, 1, 0},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    EXPECT_EQ(Cnv_ColorConvert3D(c.cvt, run.interm, run.random, c.lines, c.intents, c.hSize, c.hOffset, c.vSize, 0),
              c.result)
        << c.what;
    // A refusal has to come before any kernel runs, so that a rejected band leaves the ink data
    // untouched; an accepted one makes exactly one call for both lines together.
    EXPECT_EQ(g_calls.size(), c.result == 0 ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(Cnv_ColorConvert3D(nullptr, run.interm, run.random, run.lines, run.intents, 2, 0, 2, 0), 1);
  EXPECT_EQ(Cnv_ColorConvert3D(cvt, nullptr, run.random, run.lines, run.intents, 2, 0, 2, 0), 1);
  EXPECT_EQ(Cnv_ColorConvert3D(cvt, run.interm, nullptr, run.lines, run.intents, 2, 0, 2, 0), 1);
  // A converter made for three channels must reject the four-channel entry point, which expects
  // four planes per line.
  EXPECT_EQ(Cnv_ColorConvert4D(cvt, run.interm, run.random, run.lines, run.intents, 2, 0, 2, 0), 1);
}

// The kernels trust the intermediate data; a band that it cannot hold is refused.
TEST_F(Converter, IntermediateDataMustHoldTheBand) {
  Job job;
  // Raises the converter's own width limit far above the bands used here, so that the refusals
  // below can only come from the intermediate data.
  job.image.h_size_max = 1000;
  ColorCvtClr* expand = job.Create(3, 3);
  ASSERT_NE(expand, nullptr);
  BandRun narrow(4, 30);  // line length 32: 10 input columns x 3 = 30 plus the spare fit
  EXPECT_EQ(Cnv_ColorConvert3D(expand, narrow.interm, narrow.random, narrow.lines, nullptr, 10, 0, 2, 0), 0);
  // 11 columns x 3 = 33 no longer fits the line length of 32, although the converter itself would
  // allow far wider input.
  EXPECT_EQ(Cnv_ColorConvert3D(expand, narrow.interm, narrow.random, narrow.lines, nullptr, 11, 0, 2, 0), 1);
  // Wide enough for the band, but one ink short of the four that the converter writes.
  BandRun fewInks(3, 300);
  EXPECT_EQ(Cnv_ColorConvert3D(expand, fewInks.interm, fewInks.random, fewInks.lines, nullptr, 10, 0, 2, 0), 1);
  Heap heap;
  // Ink count and width are sufficient here. The buffer differs from the accepted ones in its
  // third and fourth arguments, 2 and 0 in place of 1 and 1, and must be refused for its layout.
  IntIntermediateData* wide = Int_CreateIntermediateData(4, 300, 2, 0, nullptr, 0, 0, heap.port());
  EXPECT_EQ(Cnv_ColorConvert3D(expand, wide, narrow.random, narrow.lines, nullptr, 10, 0, 2, 0), 1);
  // Of the four attempts only the first reached a kernel.
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Converter, LinesSixAndSevenShareASeed) {
  Job job;
  ColorCvtClr* cvt = job.Create(3, 1);
  BandRun run(4, 64);
  for (std::int32_t v : {6, 7, 8}) Cnv_ColorConvert3D(cvt, run.interm, run.random, run.lines, nullptr, 8, 0, 2, v);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].seed, g_calls[1].seed);
  EXPECT_NE(g_calls[1].seed, g_calls[2].seed);
  RdmRandNum r{};
  EXPECT_EQ(g_calls[0].seed, Rdm_GetRandNum(&r, 3));
}

// The same through the real kernels: bands at lines 6 and 7 convert alike.
TEST_F(Converter, RealKernelBandsAtLinesSixAndSevenMatch) {
  Job job;
  job.image = {3, 1, 3, 2, 48, 0};
  ColorCvtClr* cvt = job.Create(3, 1, 1, true);
  ASSERT_NE(cvt, nullptr);
  const Luts luts = Luts::Random(4, 99);
  LutController lc;
  lc.area[0] = luts.table[0];
  lc.area[1] = luts.table[1];
  // Unlike the recorders, the real kernels read the LUTs, so the data has to be attached before
  // the first band.
  ASSERT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port), 0);
  Band band = Band::Make(48, Content::Noise, Intents::Classes, 3, 1, false, 4);
  std::vector<std::uint8_t> result[3];
  int i = 0;
  for (std::int32_t v : {6, 7, 8}) {
    // A new context for each start line gives clean ink buffers and an unused random state, which
    // leaves the line number as the only difference between the three runs.
    BandRun run(4, 48);
    ASSERT_EQ(Cnv_ColorConvert3D(cvt, run.interm, run.random, band.planes, band.intents, 48, 0, 2, v), 0);
    for (int k = 0; k < 4; ++k)
      for (int line = 0; line < 2; ++line) {
        // Collects 48 bytes for each of 4 inks on 2 lines, 384 in all, so the comparison covers
        // the whole output of the band.
        const std::uint8_t* p = Int_GetInkQuantityBuf8(run.interm, k, line);
        result[i].insert(result[i].end(), p, p + 48);
      }
    ++i;
  }
  EXPECT_EQ(result[0], result[1]);
  EXPECT_NE(result[1], result[2]);
}

// An even ratio allows the E kernel, which takes the second line to be a repeat of the first. That
// holds only if the planes and the intents of both lines coincide, so differing intents alone must
// bring back N.
TEST_F(Converter, VerticalExpansionNeedsEqualPlanesAndIntents) {
  Job job;
  job.image.intent_offset = 1;
  ColorCvtClr* cvt = job.Create(3, 2);
  BandRun run(4, 200);
  const std::uint8_t* same[6] = {run.lines[0], run.lines[1], run.lines[2], run.lines[0], run.lines[1], run.lines[2]};
  const std::uint8_t* sameIntent[2] = {run.intents[0], run.intents[0]};
  Cnv_ColorConvert3D(cvt, run.interm, run.random, same, sameIntent, 8, 0, 2, 0);
  Cnv_ColorConvert3D(cvt, run.interm, run.random, same, run.intents, 8, 0, 2, 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].slot, 0);  // E: slot 1 of an even ratio
  EXPECT_EQ(g_calls[1].slot, 1);  // intents differ: N
  // The step handed to the kernel is the image's intent offset, in contrast to the 0 used when
  // there are no intents.
  EXPECT_EQ(g_calls[1].intentStep, 1);
}

// The user kernels need both an intent plane and an attached table; if either is absent the main
// pair runs. Only LUT 0 is supplied, which is enough for the attachment to succeed.
TEST_F(Converter, UserPairRunsOnlyWithIntentsAndAUserTable) {
  const std::uint32_t userTable[256] = {};
  const Luts luts = Luts::Random(4, 3);
  LutController lc;
  lc.area[0] = luts.table[0];
  const struct {
    std::int32_t intentOffset;
    bool attach;
    int table;
  } cases[] = {{1, true, TableOf(CnvTableId::Color3DUserSpecFuncTable)},
               {1, false, TableOf(CnvTableId::Color3DFuncTable)},
               {0, true, TableOf(CnvTableId::Color3DFuncTable)}};
  for (const auto& c : cases) {
    g_calls.clear();
    Job job;
    job.image.intent_offset = c.intentOffset;
    ColorCvtClr* cvt = job.Create(3, 1);
    const CnvUserColourTable table{userTable, 4, 1};
    ASSERT_EQ(Cnv_SetColorCvt3DData(cvt, c.attach ? &table : nullptr, &lc.port), 0);
    BandRun run(4, 64);
    ASSERT_EQ(Cnv_ColorConvert3D(cvt, run.interm, run.random, run.lines, run.intents, 8, 0, 2, 0), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].table, c.table);
    // The table pointer is passed along whenever one is attached, even in the third case, where
    // the main kernel runs because there are no intents. Its presence in a call therefore does not
    // show which pair was chosen.
    EXPECT_EQ(g_calls[0].userTable, c.attach ? userTable : nullptr);
  }
}

// Creation clears the reduction rate and minimum of the white ink itself, here index 3, both in
// the caller's settings and in the converter's copy, and writes the white order back into the
// settings. The value at index 2 checks that the other inks keep theirs.
TEST_F(Converter, WhitePrintPairGetsTheWhitePrintBlock) {
  Job job;
  job.settings[kCnvSetWPrintType] = 2;
  job.settings[kCnvSetWPrintRate + 3] = 0x1000;
  job.settings[kCnvSetWPrintWMin + 3] = 0x2000;
  job.settings[kCnvSetWPrintRate + 2] = 0x777;
  job.colours.whiteOrder = 3;
  ColorCvtClr* cvt = job.Create(3, 1);
  ASSERT_NE(cvt, nullptr);
  // With white print on, the main pair stays empty and the separate wprintPair serves the bands,
  // so code that looks at mainPair must allow for null.
  EXPECT_EQ(cvt->mainPair.slot[0], nullptr);
  EXPECT_EQ(job.settings[kCnvSetWhiteOrder], 3u);
  EXPECT_EQ(job.settings[kCnvSetWPrintRate + 3], 0u);
  EXPECT_EQ(job.settings[kCnvSetWPrintWMin + 3], 0u);
  EXPECT_EQ(job.settings[kCnvSetWPrintRate + 2], 0x777u);
  EXPECT_EQ(cvt->wprint.white_order, 3);
  EXPECT_EQ(cvt->wprint.reduction_rate[3], 0u);
  EXPECT_EQ(cvt->wprint.reduction_rate[2], 0x777u);
  BandRun run(4, 64);
  ASSERT_EQ(Cnv_ColorConvert3D(cvt, run.interm, run.random, run.lines, nullptr, 8, 0, 2, 0), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].table, TableOf(CnvTableId::Color3DWprintFuncTable));
  // White-print kernels receive the converter's own block through the argument that otherwise
  // carries the user table, so the block must stay in place for as long as bands are converted.
  EXPECT_EQ(g_calls[0].userTable, &cvt->wprint);
}

TEST_F(Converter, TableChoiceByOptions) {
  using T = CnvTableId;
  const struct {
    const char* what;
    std::uint32_t dim, inkElement;
    bool pd, underWhite;
    T main, user;
  } cases[] = {
      {"rgb", 3, 1, false, false, T::Color3DFuncTable, T::Color3DUserSpecFuncTable},
      {"rgb 16", 3, 2, false, false, T::Color16B3DFuncTable, T::Color16B3DUserSpecFuncTable},
      {"rgb pd", 3, 1, true, false, T::Color3DPatternDFuncTable, T::Color3DUserSpecPatternDFuncTable},
      {"rgb under-white ignored", 3, 1, false, true, T::Color3DFuncTable, T::Color3DUserSpecFuncTable},
      {"cmyk", 4, 1, false, false, T::Color4DFuncTable, T::Color4DUserSpecFuncTable},
      {"cmyk 16", 4, 2, false, false, T::Color16B4DFuncTable, T::Color16B4DUserSpecFuncTable},
      {"cmyk pd", 4, 1, true, false, T::Color4DPatternDFuncTable, T::Color4DUserSpecPatternDFuncTable},
      {"cmyk uw", 4, 1, false, true, T::Color4DUnderWhiteFuncTable, T::Color4DUserSpecUnderWhiteFuncTable},
      {"cmyk uw pd", 4, 1, true, true, T::Color4DUnderWhitePatternDFuncTable,
       T::Color4DUserSpecUnderWhitePatternDFuncTable},
  };
  for (const auto& c : cases) {
    Job job;
    // Index 37 lies in the second group of 32 words and 200 is within the range 1 to 255 that
    // turns pattern dither on, so one entry of the second LUT is enough to change the tables.
    if (c.pd) job.settings[kCnvSetPatternDither + 32 + 5] = 200;  // LUT 1 counts too
    if (c.underWhite) job.settings[kCnvSetUnderWhite] = 1;
    job.image.intent_offset = 1;
    ColorCvtClr* cvt = job.Create(c.dim, 1, c.inkElement);
    ASSERT_NE(cvt, nullptr) << c.what;
    // Each row of a fake table holds the same normal recorder, so row 1 stands for the whole table
    // and its ink count does not matter. Ratio 1 is odd, which puts the normal kernel in slot 0.
    EXPECT_EQ(cvt->mainPair.slot[0], job.fakes.tables[TableOf(c.main)][1].normal) << c.what;
    EXPECT_EQ(cvt->userPair.slot[0], job.fakes.tables[TableOf(c.user)][1].normal) << c.what;
  }
}

TEST_F(Converter, CreationFailures) {
  const struct {
    const char* what;
    std::uint32_t dim, outputs, ratio;
    bool wprint, pd;
    std::int32_t whiteOrder;
  } cases[] = {
      {"no outputs", 3, 0, 1, false, false, 3},
      {"two inks", 3, 2, 1, false, false, 3},
      {"three inks", 4, 3, 1, false, false, 3},
      {"cmyk one ink", 4, 1, 1, false, false, 3},
      {"17 inks", 3, 17, 1, false, false, 3},
      {"dimension 5", 5, 4, 1, false, false, 3},
      {"white ink missing", 3, 4, 1, true, false, -1},
      {"white order beyond the arrays", 3, 4, 1, true, false, 32},
  };
  for (const auto& c : cases) {
    Job job;
    job.colours.outputs = c.outputs;
    job.colours.whiteOrder = c.whiteOrder;
    // Type 0 switches white print on; the other cases keep the all-ones default, and for them the
    // white order plays no part in the refusal.
    if (c.wprint) job.settings[kCnvSetWPrintType] = 0;
    EXPECT_EQ(job.Create(c.dim, c.ratio), nullptr) << c.what;
  }
  // Real tables: W-print stops at 12 inks, pattern dither has no 1-ink kernels.
  Job wp;
  // White order 2 is a valid ink among 13, so the refusal comes from the missing table row and not
  // from the white order check.
  wp.colours.outputs = 13;
  wp.colours.whiteOrder = 2;
  wp.settings[kCnvSetWPrintType] = 0;
  EXPECT_EQ(wp.Create(3, 1, 1, true), nullptr);
  Job pd;
  pd.colours.outputs = 1;
  pd.settings[kCnvSetPatternDither] = 1;
  EXPECT_EQ(pd.Create(3, 1, 1, true), nullptr);
  Job bad;
  bad.image.element_size = 3;
  EXPECT_EQ(bad.Create(3, 1), nullptr);
  // Puts the element size back to 1 so that the negative pixel step is the only thing wrong with
  // the image.
  bad.image = {3, 1, -1, 0, 64, 0};
  EXPECT_EQ(bad.Create(3, 1), nullptr);
  EXPECT_EQ(bad.Create(3, 1, 0), nullptr);
  Job ok;
  EXPECT_EQ(Cnvs_CreateColorCvtWithTables(3, nullptr, ok.settings.data(), 1, 1, &ok.colours.port, ok.heap.port(),
                                          ok.fakes.tables),
            nullptr);
  EXPECT_EQ(Cnvs_CreateColorCvtWithTables(3, &ok.image, nullptr, 1, 1, &ok.colours.port, ok.heap.port(),
                                          ok.fakes.tables),
            nullptr);
  Heap noMemory(0);
  EXPECT_EQ(Cnvs_CreateColorCvtWithTables(3, &ok.image, ok.settings.data(), 1, 1, &ok.colours.port, noMemory.port(),
                                          ok.fakes.tables),
            nullptr);
  // 4 inks, no options, real tables: both slots of an odd ratio hold Normal.
  ColorCvtClr* real = ok.Create(3, 1, 1, true);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->mainPair.slot[0], Cnv_GetFuncTable(CnvTableId::Color3DFuncTable)[1].normal);
  // An odd expansion has no use for the E kernel, so a band selects the same function whether or
  // not its lines repeat.
  EXPECT_EQ(real->mainPair.slot[1], real->mainPair.slot[0]);
}

// White print and under-white have no halving kernels: with halving the
// converter is made with the do-nothing pairs (the level-2 builder refuses
// such a job; the level-3 and RH jobs convert no band), and a band through
// it succeeds and writes nothing.
TEST_F(Converter, HalvingWithWhitePrintOrUnderWhiteRunsTheDoNothingPairs) {
  const struct {
    const char* what;
    std::uint32_t dim;
    bool pd, underWhite;
  } cases[] = {
      {"white print", 3, false, false},
      {"under-white", 4, false, true},
      {"under-white with pattern dither", 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    // White print needs a valid white ink to be created at all; under-white creation gets the same
    // value, which keeps the cases alike.
    job.colours.whiteOrder = 1;
    if (c.dim == 3) job.settings[kCnvSetWPrintType] = 0;
    if (c.pd) job.settings[kCnvSetPatternDither + 1] = 9;
    if (c.underWhite) job.settings[kCnvSetUnderWhite] = 1;
    if (c.dim == 4) job.image.input_type = 4;
    ColorCvtClr* cvt = job.Create(c.dim, 0x20001, 1, true);
    ASSERT_NE(cvt, nullptr);
    // White print converts through its own pair and leaves mainPair empty, while under-white is a
    // variant of the main tables, so each case has to look at the pair that would really run.
    const ColorCvtKernelPair& runs = c.dim == 3 ? cvt->wprintPair : cvt->mainPair;
    const ColorCvtKernel none = c.dim == 3 ? &Cnv_ColorConvertDummyWp : &Cnv_ColorConvertDummy;
    EXPECT_EQ(runs.slot[0], none);
    EXPECT_EQ(runs.slot[1], none);
    if (c.dim == 3) {
      EXPECT_EQ(cvt->mainPair.slot[0], nullptr);
    }
    const Luts luts = c.dim == 3 ? Luts::Random(4, 5) : Luts::Random(4, 6, 0xA5, 4);
    LutController lc;
    lc.area[0] = luts.table[0];
    ASSERT_EQ(c.dim == 3 ? Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port) : Cnv_SetColorCvt4DData(cvt, nullptr, &lc.port),
              0);
    BandRun run(4, 64, static_cast<int>(c.dim));
    // Fills the ink buffers with a value that is neither zero nor full ink, so a kernel that
    // merely cleared its output would be noticed too.
    for (std::uint32_t k = 0; k < 4; ++k)
      for (int line = 0; line < 2; ++line)
        std::memset(Int_GetInkQuantityBuf(run.interm, static_cast<std::int32_t>(k), line), 0x5A, 64);
    const int rc = c.dim == 3 ? Cnv_ColorConvert3D(cvt, run.interm, run.random, run.lines, nullptr, 8, 0, 2, 0)
                              : Cnv_ColorConvert4D(cvt, run.interm, run.random, run.lines, nullptr, 8, 0, 2, 0);
    EXPECT_EQ(rc, 0);
    for (std::uint32_t k = 0; k < 4; ++k)
      for (int line = 0; line < 2; ++line) {
        const auto* q = static_cast<const std::uint8_t*>(Int_GetInkQuantityBuf(run.interm, static_cast<std::int32_t>(k), line));
        // Looks at 64 bytes although the band is only 8 pixels wide, which also catches writes
        // beyond the band.
        for (int x = 0; x < 64; ++x) ASSERT_EQ(q[x], 0x5A) << "nothing written, ink " << k;
      }
  }
}

// 16-bit ink quantities with an option that only has 8-bit kernels are
// refused, and so are reductions the halving kernels cannot serve.
TEST_F(Converter, RefusedCombinations) {
  const struct {
    const char* what;
    std::uint32_t dim, ratio, inkElement;
    bool wprint, pd, underWhite;
  } cases[] = {
      {"16-bit pattern dither rgb", 3, 1, 2, false, true, false},
      {"16-bit white print halving", 3, 0x20001, 2, true, false, false},
      {"16-bit under-white halving", 4, 0x20001, 2, false, false, true},
      {"16-bit pattern dither cmyk", 4, 1, 2, false, true, false},
      {"16-bit white print", 3, 1, 2, true, false, false},
      {"16-bit under-white", 4, 1, 2, false, false, true},
      // Halving kernels read two pixels per column whatever the ratio.
      {"reduction 0x10001", 3, 0x10001, 1, false, false, false},
      {"reduction 0x30001", 4, 0x30001, 1, false, false, false},
      {"reduction 0x20002", 3, 0x20002, 1, false, false, false},
      {"ratio 0", 3, 0, 1, false, false, false},
      {"ratio 0 cmyk", 4, 0, 2, false, false, false},
  };
  for (const auto& c : cases) {
    Job job;
    // Gives the white-print cases a valid white ink, so that they are refused for the option
    // combination and not for lacking one.
    job.colours.whiteOrder = 1;
    if (c.wprint) job.settings[kCnvSetWPrintType] = 0;
    if (c.pd) job.settings[kCnvSetPatternDither + 1] = 9;
    if (c.underWhite) job.settings[kCnvSetUnderWhite] = 1;
    EXPECT_EQ(job.Create(c.dim, c.ratio, c.inkElement), nullptr) << c.what;
  }
  // Halving without those options stays possible; its user pair does nothing
  // and never runs, since a user table cannot be attached to it.
  Job halving;
  ColorCvtClr* cvt = halving.Create(3, 0x20001);
  ASSERT_NE(cvt, nullptr);
  EXPECT_EQ(cvt->userPair.slot[0], &Cnv_ColorConvertDummy);
  EXPECT_EQ(cvt->userPair.slot[1], &Cnv_ColorConvertDummy);
  const Luts luts = Luts::Random(4, 5);
  LutController lc;
  lc.area[0] = luts.table[0];
  const std::uint32_t userTable[256] = {};
  const CnvUserColourTable table{userTable, 4, 1};
  // Attachment is where a user table is turned away, so the do-nothing user pair is never reached.
  // The call two lines on, with the same LUTs and no user table, succeeds, which pins the refusal
  // on the table.
  EXPECT_EQ(Cnv_SetColorCvt3DData(cvt, &table, &lc.port), 1);
  EXPECT_EQ(cvt->userTable, nullptr);
  EXPECT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port), 0);
}

TEST_F(Converter, DataAttachment) {
  Job job;
  ColorCvtClr* cvt = job.Create(3, 1);
  const Luts a = Luts::Random(4, 1), b = Luts::Random(4, 2);
  LutController lc;
  EXPECT_EQ(Cnv_SetColorCvt3DData(nullptr, nullptr, &lc.port), 1);
  EXPECT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, nullptr), 1);
  // The controller is present but offers no LUT at all. LUT 0 is mandatory because it also fills
  // the slots that have no LUT of their own.
  EXPECT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port), 1);  // no LUT 0
  lc.area[0] = a.table[0];
  lc.area[1] = b.table[0];
  ASSERT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port), 0);
  EXPECT_EQ(cvt->lutInfo[0], a.table[0]);
  EXPECT_EQ(cvt->lutInfo[1], b.table[0]);
  // Beyond the first two, every slot falls back to LUT 0, so a kernel indexing lutInfo never meets
  // a null pointer.
  for (std::uint32_t i = 2; i < kCnvLutInfoCount; ++i) EXPECT_EQ(cvt->lutInfo[i], a.table[0]);
  Job cmyk;
  cmyk.image.input_type = 4;
  ColorCvtClr* c4 = cmyk.Create(4, 1);
  ASSERT_NE(c4, nullptr);
  // A 64-point grid table runs past the 32-point CMYK LUT.
  EXPECT_EQ(Cnv_SetColorCvt4DData(c4, nullptr, &lc.port), 1);
  // A CMYK converter needs LUTs built for four dimensions, so it gets its own controller rather
  // than the RGB one that was just refused.
  const Luts cmykLuts = Luts::Random(4, 3, 0xA5, 4);
  LutController lc4;
  lc4.area[0] = cmykLuts.table[0];
  ASSERT_EQ(Cnv_SetColorCvt4DData(c4, nullptr, &lc4.port), 0);
  BandRun run(4, 64, 4);
  ASSERT_EQ(Cnv_ColorConvert4D(c4, run.interm, run.random, run.lines, nullptr, 8, 0, 2, 0), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].table, TableOf(CnvTableId::Color4DFuncTable));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_calls[0].planes[i], run.lines[i]);
  EXPECT_EQ(Cnv_ColorConvert3D(c4, run.interm, run.random, run.lines, nullptr, 8, 0, 2, 0), 1);
}

struct QueryPort {
  static int Rebuild(std::uint32_t* positions, std::uint32_t g, const std::uint32_t*, std::uint32_t, std::uint32_t) {
    for (std::uint32_t i = 0; i < g; ++i) positions[i] = i;
    return 0;
  }
  static int Index(std::uint32_t* table, std::uint32_t, std::uint32_t, const std::uint32_t*) {
    table[0] = 1;
    return 0;
  }
  static void Interpolate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t channels, const ColorCvtLutInfo*,
                          std::uint32_t, std::uint32_t inks, const std::uint32_t*, const CnvColourPort*) {
    // Cycles through the input channels and adds the ink number: for input 10, 20, 30 and four
    // inks the result is 10, 21, 32 and 10 + 3 = 13.
    for (std::uint32_t k = 0; k < inks; ++k) out[k] = static_cast<std::uint8_t>(in[k % channels] + k);
  }
};

TEST_F(Converter, SingleColourQuery) {
  Job job;
  ColorCvtClr* cvt = job.Create(3, 1);
  const Luts luts = Luts::Random(4, 1);
  LutController lc;
  lc.area[0] = luts.table[0];
  lc.port.rebuildGridPos = &QueryPort::Rebuild;
  lc.port.srcLutGridPosIndex = &QueryPort::Index;
  lc.port.interpolate = &QueryPort::Interpolate;
  const std::uint8_t in[3] = {10, 20, 30};
  std::uint8_t out[4] = {};
  // The query depends on Cnv_SetColorCvt3DData having run first; before that it has to fail rather
  // than use empty LUT slots.
  EXPECT_EQ(Cnv_GetColorConvert3DData(cvt, out, in, 1, 0, 4), 1);  // data not attached
  ASSERT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port), 0);
  EXPECT_EQ(Cnv_GetColorConvert3DData(cvt, out, in, 1, 64, 4), 1);
  EXPECT_EQ(Cnv_GetColorConvert3DData(cvt, out, in, 2, 0, 4), 1);
  EXPECT_EQ(Cnv_GetColorConvert3DData(nullptr, out, in, 1, 0, 4), 1);
  // The refused queries must leave the output as it was, so the first byte still has its initial
  // zero.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(Cnv_GetColorConvert3DData(cvt, out, in, 1, 5, 4), 0);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 13);
  EXPECT_EQ(Cnv_GetColorConvert4DData(cvt, out, in, 1, 0, 4, nullptr), 1);
  // A 64-point LUT does not serve a CMYK query.
  EXPECT_EQ(Cnv_GetColorConvert4DData(cvt, out, in, 1, 0, 4, &job.colours.port), 1);
}

TEST_F(Converter, SmallQueries) {
  Job job;
  job.settings[kCnvSetTextEnhance] = 3;
  job.image.pixel_offset = 4;
  ColorCvtClr* cvt = job.Create(3, 1);
  EXPECT_EQ(Cnv_GetColorCvt3DLutGridNum(cvt), 64u);
  // Both queries are asked of the same RGB converter, so the grid sizes are fixed per entry point
  // and do not follow the converter's own dimension.
  EXPECT_EQ(Cnv_GetColorCvt4DLutGridNum(cvt), 32u);
  EXPECT_EQ(Cnv_GetColorCvt3DLutGridNum(nullptr), 0u);
  EXPECT_EQ(Cnv_GetColorCvtClrTextEnhance(cvt), 3u);
  EXPECT_EQ(Cnv_GetColorCvtClrPixelOffset(cvt), 4);
  EXPECT_EQ(Cnv_GetColorCvtClrTextEnhance(nullptr), 0u);
  std::uint32_t upper[64] = {};
  EXPECT_EQ(Cnv_IsPatternDitherColorConvert(upper), 0);
  // Only words from 1 to 255 count as pattern dither, so 256 leaves it off. The word stays in
  // place for the next check, where a single 255 elsewhere is enough to turn it on.
  upper[63] = 256;
  EXPECT_EQ(Cnv_IsPatternDitherColorConvert(upper), 0);
  upper[40] = 255;
  EXPECT_EQ(Cnv_IsPatternDitherColorConvert(upper), 1);
  EXPECT_EQ(Cnv_IsPatternDitherColorConvert(nullptr), 0);
  EXPECT_EQ(CPR_IsIntentXMTP(7) + CPR_IsIntentXMTP(24), 2);
  EXPECT_EQ(CPR_IsIntentXMTP(8), 0);
  EXPECT_EQ(CPR_IsHtTypeHybridED(5) + CPR_IsHtTypeHybridED(6), 2);
  EXPECT_EQ(CPR_IsHtTypeHybridED(3), 0);
}

}  // namespace

namespace {

// Writes a white-print block into settings words 6..91, as the engine holds it.
void StoreWhitePrint(std::array<std::uint32_t, kCnvSettingsWords>& settings, const ColorCvtWPrintInfo& wp) {
  // Copies the block as raw bytes, so its layout has to line up with the settings words and its
  // curve pointers travel inside them. Only the pointers are stored: the curves must outlive the
  // converter, and the block must fit between its first word and the end of the array.
  std::memcpy(settings.data() + kCnvSetWPrintType, &wp, sizeof wp);
}

TEST_F(Converter, WhitePrintCurvesAndWhiteOrderAreChecked) {
  // Curve values are fixed-point with 4096 as 1.0. The vectors are shared by all cases, and entry
  // 200 is rewritten for each one.
  std::vector<std::uint32_t> colour(256, 4096), white(256, 0);
  const struct {
    const char* what;
    std::uint32_t flags;
    bool curves;
    std::uint32_t bad;  // a colour-curve entry, at index 200
    std::int32_t whiteOrder;
    bool created;
  } cases[] = {
      {"curves at 1.0", kCnvWpReductionInk, true, 4096, 3, true},
      {"curve entry above 1.0", kCnvWpReductionInk, true, 4097, 3, false},
      {"curves missing", kCnvWpReductionInk, false, 4096, 3, false},
      {"no curves needed", kCnvWpCalcW, false, 0xFFFFFFFF, 3, true},
      {"white order beyond the inks", kCnvWpCalcW, false, 0, 4, false},
  };
  for (const auto& c : cases) {
    Job job;
    job.colours.outputs = 4;
    job.colours.whiteOrder = c.whiteOrder;
    // In the case without curves this value is never seen, because the block then carries null
    // pointers; it shows that kCnvWpCalcW does not ask for them.
    colour[200] = c.bad;
    ColorCvtWPrintInfo wp{};
    wp.type = 2;
    wp.flags = c.flags;
    wp.range_max = 255;
    wp.color_curve = c.curves ? colour.data() : nullptr;
    wp.white_curve = c.curves ? white.data() : nullptr;
    StoreWhitePrint(job.settings, wp);
    ColorCvtClr* cvt = job.Create(3, 1);
    EXPECT_EQ(cvt != nullptr, c.created) << c.what;
    if (cvt != nullptr) {
      // The converter keeps the caller's curve pointer instead of copying the curve.
      EXPECT_EQ(cvt->wprint.color_curve, wp.color_curve) << c.what;
    }
  }
}

// A user table is attached only with the converter's ink count and ink width.
TEST_F(Converter, UserTableLayoutMustMatch) {
  const std::vector<std::uint32_t> entries(256 * 2, 0);
  const Luts luts = Luts::Random(4, 7);
  LutController lc;
  lc.area[0] = luts.table[0];
  const Luts cmykLuts = Luts::Random(4, 7, 0xA5, 4);
  LutController lc4;
  lc4.area[0] = cmykLuts.table[0];
  const struct {
    std::uint32_t inkElement;
    // A table is accepted when its ink count equals the converter's 4 and its value size equals
    // the ink width the converter was created with. The same size 2 table is therefore refused at
    // width 1 and accepted at width 2.
    CnvUserColourTable table;
    int result;
  } cases[] = {
      {1, {entries.data(), 4, 1}, 0}, {1, {entries.data(), 4, 2}, 1}, {1, {entries.data(), 5, 1}, 1},
      {1, {nullptr, 4, 1}, 1},        {2, {entries.data(), 4, 2}, 0}, {2, {entries.data(), 4, 1}, 1},
  };
  for (const auto& c : cases) {
    Job job;
    ColorCvtClr* cvt = job.Create(3, 1, c.inkElement);
    ASSERT_NE(cvt, nullptr);
    EXPECT_EQ(Cnv_SetColorCvt3DData(cvt, &c.table, &lc.port), c.result)
        << c.inkElement << " " << c.table.inkCount << " " << c.table.valueSize;
    // Each case has a new converter, so null here means that a refused table was not stored.
    EXPECT_EQ(cvt->userTable, c.result == 0 ? c.table.entries : nullptr);
    Job cmyk;
    ColorCvtClr* c4 = cmyk.Create(4, 1, c.inkElement);
    ASSERT_NE(c4, nullptr);
    EXPECT_EQ(Cnv_SetColorCvt4DData(c4, &c.table, &lc4.port), c.result);
  }
}

// Amounts past 0xFF00 read the encode table as 0xFF00 does, never past entry 256.
TEST(InkAmounts, EncodeAndDecodedMeanStayInTheTables) {
  auto encode = std::make_unique<std::uint32_t[]>(257);
  auto decode = std::make_unique<std::uint32_t[]>(256);
  // Scaling by 32 makes step i encode back to i: 0xFF00 is step 255, the entry is 255 x 32 = 8160,
  // and the result is 255. Entry 256 repeats entry 255, so the top of the table is flat.
  for (std::uint32_t i = 0; i < 257; ++i) encode[i] = 32 * std::min(i, 255u);
  // Step 255 decodes to the largest 32-bit value. Adding two of these overflows 32 bits, so the
  // mean of 255 and 255 comes out as 255 only if the sum is kept from wrapping.
  for (std::uint32_t v = 0; v < 256; ++v) decode[v] = v == 255 ? 0xFFFFFFFFu : v * 256;
  EXPECT_EQ(EncodeDoubleGamma(encode.get(), 0xFF00), 255u);
  EXPECT_EQ(EncodeDoubleGamma(encode.get(), 0x10000), 255u);
  EXPECT_EQ(EncodeDoubleGamma(encode.get(), 0xFFFFFFFFu), 255u);
  EXPECT_EQ(EncodeDoubleGamma(encode.get(), 0x1280), 0x13u);  // half a step rounds up
  const std::uint32_t values[2] = {255, 255};
  const std::uint32_t* tables[2] = {decode.get(), decode.get()};
  EXPECT_EQ(GetMeanInkValueDecodeEncode(values, tables, encode.get()), 255u);
  // All ones is the error result for a null argument, and it lies outside the 0 to 255 range of a
  // real ink value.
  EXPECT_EQ(GetMeanInkValueDecodeEncode(nullptr, tables, encode.get()), 0xFFFFFFFFu);
  const std::uint32_t* missing[2] = {decode.get(), nullptr};
  EXPECT_EQ(GetMeanInkValueDecodeEncode(values, missing, encode.get()), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// CMYK creation: rows exist for 4..16 inks (4..12 and 16 in the 16-colour
// build); a one-line band at an even ratio with intents and a user table runs
// the user kernel.
TEST_F(Converter, CmykRowsAndTheUserPair) {
  const struct {
    std::uint32_t inks;
    CnvBuild build;
    bool created;
  } cases[] = {{3, CnvBuild::Colors32, false},  {4, CnvBuild::Colors32, true},  {13, CnvBuild::Colors32, true},
               {16, CnvBuild::Colors32, true},  {17, CnvBuild::Colors32, false}, {13, CnvBuild::Colors16, false},
               {15, CnvBuild::Colors16, false}, {12, CnvBuild::Colors16, true},  {16, CnvBuild::Colors16, true}};
  for (const auto& c : cases) {
    Job job;
    job.colours.outputs = c.inks;
    ColorCvtClr* cvt = Cnvs_CreateColorCvtWithTables(4, &job.image, job.settings.data(), 2, 1, &job.colours.port,
                                                     job.heap.port(), Cnv_GetFuncTables(c.build));
    EXPECT_EQ(cvt != nullptr, c.created) << c.inks << " inks, build " << static_cast<int>(c.build);
    if (cvt == nullptr) continue;
    // The walk has no end check. It relies on each created case having a row with its ink count in
    // this table, which is why refused cases leave the loop earlier.
    const ColorCvtFuncEntry* userRow = Cnv_GetFuncTable(CnvTableId::Color4DUserSpecFuncTable);
    while (userRow->inkCount != c.inks) ++userRow;
    // Even at ratio 2 the user pair holds the normal kernel in both slots, so a one-line band,
    // which takes slot 1, still runs the user kernel and not an expanding one.
    EXPECT_EQ(cvt->userPair.slot[1], userRow->normal);
    EXPECT_EQ(cvt->userPair.slot[0], userRow->normal);
  }
}

// Grid tables are trusted up to the last grid point only: 31 x 256 for CMYK,
// 63 x 256 for RGB (16 fraction bits with 16-bit ink quantities).
TEST_F(Converter, LutsOfAnotherGridAreRefused) {
  // The grid tables stay inside the smaller grid; only the point count differs.
  for (const int dim : {3, 4}) {
    for (const std::uint32_t points : {3u, 17u, 32u, 64u}) {
      SCOPED_TRACE(std::to_string(dim) + "D LUT of " + std::to_string(points) + " points");
      Luts luts = Luts::Random(4, 1, 0xA5, dim);
      for (int t = 0; t < 2; ++t) {
        luts.info[t]->gridCount = points;
        // The last value is 255 x 2 x 256 / 255 = 512, exactly the last point of a 3-point grid.
        // The table therefore fits all the grids tried, and a refusal can only be due to the point
        // count.
        for (std::uint32_t v = 0; v < 256; ++v) luts.info[t]->gridTable[v] = v * 2 * 256 / 255;
      }
      Job job;
      if (dim == 4) job.image.input_type = 4;
      ColorCvtClr* cvt = job.Create(static_cast<std::uint32_t>(dim), 1);
      ASSERT_NE(cvt, nullptr);
      LutController lc;
      lc.area[0] = luts.table[0];
      lc.area[1] = luts.table[1];
      const int result =
          dim == 3 ? Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port) : Cnv_SetColorCvt4DData(cvt, nullptr, &lc.port);
      // The count must match exactly, not merely be large enough: 64 points are refused for CMYK
      // just as 32 are for RGB.
      EXPECT_EQ(result, points == (dim == 3 ? 64u : 32u) ? 0 : 1);
    }
  }
}

// The last grid point itself is allowed and one step above it is not. For RGB at ink width 1 that
// means 63 x 256 = 16128 passes and 16129 fails; at width 2 the fraction has 16 bits and the limit
// becomes 63 x 65536.
TEST_F(Converter, GridTablesPastTheLastPointAreRefused) {
  const struct {
    std::uint32_t dim, inkElement, top;
    int result;
  } cases[] = {{4, 1, 31 * 256, 0},   {4, 1, 31 * 256 + 1, 1}, {3, 1, 63 * 256, 0},
               {3, 1, 63 * 256 + 1, 1}, {4, 2, 31 * 65536, 0}, {4, 2, 31 * 65536 + 1, 1},
               {3, 2, 63 * 65536, 0},  {3, 2, 63 * 65536 + 1, 1}};
  // LUT pairs of each dimension whose grid tables stay within 31 x 256, then
  // one value set to top.
  Luts luts3 = Luts::Random(4, 1), luts4 = Luts::Random(4, 1, 0xA5, 4);
  // Entry 255 becomes 31 x 256 = 7936, within every limit tested, so the single entry replaced
  // later decides each case.
  for (Luts* l : {&luts3, &luts4})
    for (int t = 0; t < 2; ++t)
      for (std::uint32_t v = 0; v < 256; ++v) l->info[t]->gridTable[v] = v * 31 * 256 / 255;
  for (const auto& c : cases)
    for (int t = 0; t < 2; ++t) {
      Luts& luts = c.dim == 3 ? luts3 : luts4;
      Job job;
      ColorCvtClr* cvt = job.Create(c.dim, 1, c.inkElement);
      ASSERT_NE(cvt, nullptr);
      // The LUT sets are shared by all the cases, so the entry is saved and put back after each
      // one; a refused value left behind would make the later cases fail as well.
      const std::uint32_t kept = luts.info[t]->gridTable[200];
      luts.info[t]->gridTable[200] = c.top;
      LutController lc;
      lc.area[0] = luts.table[0];
      // Both LUTs are attached while only one has the changed entry, so the check has to cover LUT
      // 1 as well as LUT 0.
      lc.area[1] = luts.table[1];
      const int result =
          c.dim == 3 ? Cnv_SetColorCvt3DData(cvt, nullptr, &lc.port) : Cnv_SetColorCvt4DData(cvt, nullptr, &lc.port);
      EXPECT_EQ(result, c.result) << c.dim << "D, ink width " << c.inkElement << ", " << c.top << " in LUT " << t;
      luts.info[t]->gridTable[200] = kept;
    }
}

}  // namespace
