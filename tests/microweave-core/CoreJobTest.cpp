// Job start checks, page states and values of the weaving module.
#include <gtest/gtest.h>

#include <functional>

#include "CoreRig.h"
#include "microweave/core/CoreModule.h"
#include "microweave/encoder/RasterEncoder.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/WeaveModels.h"
#include <set>
#include <tuple>

namespace {

using namespace coretest;

// Each case makes one change to a job that otherwise starts, so the code returned belongs to that
// change alone. The four unit cases put 7 in one unit field and 99 in the other: 7 starts the job
// only in the field the minor version reads, and 99 there gives 20101.
TEST(CoreJob, StartChecks) {
  // Both ends of the accepted range, -16 and 16, in one array.
  const std::int8_t shiftOk[2] = {-16, 16};
  // The bad shift sits in the second entry, so a check that looked at the first entry alone would
  // let it through.
  const std::int8_t shiftBad[2] = {0, 17};
  struct Case {
    const char* name;
    std::function<void(Rig&)> change;
    std::int32_t want;
  } cases[] = {
      {"plain", [](Rig&) {}, 0},
      {"version 1.7", [](Rig& r) { r.id.minor_version = 7; }, 10130},
      {"1.3 takes unit_no", [](Rig& r) { r.id = {7, 0, 1, 3, 99}; }, 0},
      {"1.3 ignores unit_expanded_no", [](Rig& r) { r.id = {99, 0, 1, 3, 7}; }, 20101},
      {"1.4 takes unit_expanded_no", [](Rig& r) { r.id = {99, 0, 1, 4, 7}; }, 0},
      {"1.4 ignores unit_no", [](Rig& r) { r.id = {7, 0, 1, 4, 99}; }, 20101},
      {"shift -16 and 16", [&](Rig& r) { r.option.p_shift = shiftOk; }, 0},
      {"shift 17", [&](Rig& r) { r.option.p_shift = shiftBad; }, 10112},
      {"missing platform entry", [](Rig& r) { r.zrf.Memsearch = nullptr; }, 10109},
      {"paper source 5", [](Rig& r) { r.id.paper_source = 5; }, 10111},
      {"no ink", [](Rig& r) { r.info.ink_num = 0; }, 10111},
      {"33 inks", [](Rig& r) { r.info.ink_num = 33; }, 10111},
      {"correction 128", [](Rig& r) { r.option.correction = 128; }, 10111},
  };
  for (const Case& c : cases) {
    // A fresh rig per case, because the change edits the rig's structures and would otherwise
    // carry over into the next case.
    Rig rig(mw::PlainBandModel(2));
    // Filled in before the change runs, so that the ink count cases can overwrite it.
    rig.info = {16, 100, 2};
    c.change(rig);
    EXPECT_EQ(IRAC_StartJob(&rig.job, &rig.id, &rig.info, &rig.option, &rig.value, &rig.zrf), c.want) << c.name;
    // The job pointer is part of the contract: set after a successful start, null after every
    // refusal in the table.
    EXPECT_EQ(rig.job != nullptr, c.want == 0) << c.name;
  }
  Rig rig(mw::PlainBandModel(1));
  rig.info = {16, 100, 1};
  // A null identification and a null platform table give the same code. The first refusal leaves
  // the rig usable for the second call.
  EXPECT_EQ(IRAC_StartJob(&rig.job, nullptr, &rig.info, &rig.option, &rig.value, &rig.zrf), 10101);
  EXPECT_EQ(IRAC_StartJob(&rig.job, &rig.id, &rig.info, &rig.option, &rig.value, nullptr), 10101);
}

// Two ways to lose a job. A failed page start kills it at once; a failed draw leaves the page
// open, so it can still be ended once before the job refuses everything.
TEST(CoreJob, PageStates) {
  Rig rig(mw::PlainBandModel(1));
  ASSERT_EQ(rig.Start(16, 100, 1), 0);
  const std::int8_t unknown[1] = {9};
  EXPECT_EQ(IRAC_StartPage(rig.job, 0, unknown), 10121);
  // Same arguments as the call before but another code: the job's state is checked ahead of the
  // inks.
  EXPECT_EQ(IRAC_StartPage(rig.job, 0, unknown), 10501);  // dead after a failed page start

  Rig r2(mw::PlainBandModel(1));
  ASSERT_EQ(r2.Start(16, 100, 1), 0);
  const std::int8_t ink[1] = {1};
  ASSERT_EQ(IRAC_StartPage(r2.job, 0, ink), 0);
  // One raster announced with a null line array, which makes the draw fail. The same data sent
  // again gives 10503, because the page has already failed.
  IRACS_RASTERDATA none{nullptr, 0, 1, 0};
  EXPECT_EQ(IRAC_DrawData(r2.job, &none), 10117);
  EXPECT_EQ(IRAC_DrawData(r2.job, &none), 10503);
  // Ending the failed page succeeds. After it no page is open, so a second end gives 10502, while
  // a new page start gives 10501.
  EXPECT_EQ(IRAC_EndPage(r2.job), 0);
  EXPECT_EQ(IRAC_StartPage(r2.job, 0, ink), 10501);
  EXPECT_EQ(IRAC_EndPage(r2.job), 10502);
}

// The job is started with 40 rasters and fed up to 100. Paper source 0 holds the page to its
// length, while source 3 lets it grow.
TEST(CoreJob, PageLengthBySource) {
  std::vector<std::uint8_t> line(16, 0x80);
  std::vector<const std::uint8_t*> lines(10, line.data());
  for (int source : {0, 3}) {
    mw::Model m = mw::PlainBandModel(1);
    // The mask has one bit per paper source, so source 3 needs 1 << 3 = 8. It must match the
    // source set in the rig below.
    m.units[0].paper_source_mask = static_cast<std::uint16_t>(1u << source);
    Rig rig(m);
    rig.id.paper_source = source;
    ASSERT_EQ(rig.Start(16, 40, 1), 0) << source;
    const std::int8_t ink[1] = {1};
    ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
    std::int32_t rc = 0;
    // Bands of 10 at 0, 10, 20 and so on. The loop ends at the first refusal, so rc keeps that
    // code for the check below.
    for (int at = 0; at < 100 && rc == 0; at += 10) {
      // The same ten lines serve every band; only the start raster moves on.
      IRACS_RASTERDATA d{lines.data(), 0, 10, at};
      rc = IRAC_DrawData(rig.job, &d);
    }
    EXPECT_EQ(rc, source == 3 ? 0 : 10117) << source;
    EXPECT_EQ(IRAC_EndPage(rig.job), 0);
  }
}

TEST(CoreJob, CuringOnlyBeforeTheFirstPass) {
  Rig rig(mw::PlainBandModel(1));
  ASSERT_EQ(rig.Start(16, 100, 1), 0);
  const std::int8_t ink[1] = {1};
  ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
  ICM_CURING_INFO c{};
  EXPECT_EQ(IRAC_GetValue(rig.job, 503, &c), 0);
  EXPECT_EQ(c.nozzle_pitch, 1);
  std::vector<std::uint8_t> line(16, 0x80);
  std::vector<const std::uint8_t*> lines(20, line.data());
  // 20 rasters are more than the band model's head of 8 covers, so this draw prints the first pass
  // and the curing query after it is refused.
  IRACS_RASTERDATA d{lines.data(), 0, 20, 0};
  ASSERT_EQ(IRAC_DrawData(rig.job, &d), 0);
  EXPECT_EQ(IRAC_GetValue(rig.job, 503, &c), 10601);
  EXPECT_EQ(IRAC_EndPage(rig.job), 0);
}

TEST(CoreJob, PositionsRoundToTheUnitRaster) {
  // Goes to the nearest multiple: 13 is 3 away from 16 and 5 away from 8, while 11 is nearer to 8.
  EXPECT_EQ(ICM_RoundToUnit(13, 8), 16);
  EXPECT_EQ(ICM_RoundToUnit(11, 8), 8);
  // A unit of 0 rounds to even rasters: 13 goes up to 14, and 12 below stays.
  EXPECT_EQ(ICM_RoundToUnit(13, 0), 14);
  EXPECT_EQ(ICM_RoundToUnit(12, 0), 12);
  // The largest value means "no position" and must pass through unchanged. Rounded to a multiple
  // of 8 it would become 0x80000000, which does not fit in 32 signed bits.
  EXPECT_EQ(ICM_RoundToUnit(0x7FFFFFFF, 8), 0x7FFFFFFF);
}

// Values by state: job (after start), page (after page start), after the
// first pass, dead (after a failed page).
TEST(CoreJob, ValueKindsByState) {
  enum When { kJob, kPage, kPassed, kDead };
  struct Case {
    const char* what;
    bool set;
    std::int32_t kind;
    When when;
    std::int32_t code;
  } cases[] = {
      {"zero-margin job values", false, 0, kJob, 0},       {"zero-margin values, dead", false, 0, kDead, 10504},
      {"switching positions, job", false, 7, kJob, 10504}, {"switching positions", false, 7, kPage, 0},
      {"heads in use", false, 8, kPage, 0},                {"pre-buffering", false, 9, kJob, 0},
      {"pass data width, job", false, 515, kJob, 10504},   {"pass data width", false, 515, kPage, 0},
      {"page length after a pass", true, 1, kPassed, 10505}, {"page length, job", true, 1, kJob, 10505},
      {"command option, page", true, 514, kPage, 10505},   {"command option", true, 514, kJob, 0},
      {"DTF set-up, dead", true, 517, kDead, 10505},
  };
  mw::Model m = mw::PlainBandModel(1);
  m.units[0].mask_switch_pos = {5};
  m.units[0].zero_margin_method = {0xFFFFFFFFu};  // no second position
  m.logics[0].zero_margin_flags = 0x8000;         // the model has a zero margin
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(m);
    ASSERT_EQ(rig.Start(16, 100, 1), 0);
    const std::int8_t ink[1] = {1};
    std::vector<std::uint8_t> line(16, 0x80);
    std::vector<const std::uint8_t*> lines(20, line.data());
    // The later states build on one another: each needs the page started, then adds either a
    // printed pass or a failed draw.
    if (c.when != kJob) {
      ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
    }
    if (c.when == kPassed) {
      IRACS_RASTERDATA d{lines.data(), 0, 20, 0};
      ASSERT_EQ(IRAC_DrawData(rig.job, &d), 0);
    }
    if (c.when == kDead) {
      IRACS_RASTERDATA none{nullptr, 0, 1, 0};
      ASSERT_EQ(IRAC_DrawData(rig.job, &none), 10117);
      // The failed page is ended too, so the dead cases query a job with no page open.
      ASSERT_EQ(IRAC_EndPage(rig.job), 0);
    }
    // One buffer serves every kind, since the value calls take an untyped pointer and each kind
    // reads or writes its own structure.
    union {
      ZEROS_IRAC_INFO zero;
      IRACS_SWITCHING_POSITION sw;
      IRACS_USE_HEAD heads;
      IRACS_CMD_OPTION option;
      ZRC_DTF_SETUP dtf;
      std::int32_t i[4];
    } v{};
    // Input for the set calls, for instance a page length of 60. The get calls are judged by what
    // they write over it.
    v.i[0] = 60;
    const std::int32_t rc = c.set ? IRAC_SetValue(rig.job, c.kind, &v) : IRAC_GetValue(rig.job, c.kind, &v);
    EXPECT_EQ(rc, c.code);
    if (rc != 0) continue;
    if (c.kind == 8) {
      EXPECT_EQ(v.heads.num, 1);
      EXPECT_EQ(v.heads.p_enable[0], 1);
    }
    if (c.kind == 515) {
      EXPECT_EQ(v.i[0], 18);  // 16 bytes, one spare byte each side
    }
    if (c.kind == 7) {
      // The first position is the mask switching raster 5 from the model; the second is "none",
      // following the method 0xFFFFFFFF set above.
      ASSERT_EQ(v.sw.num, 2);
      EXPECT_EQ(v.sw.p_switching_position[0], 5);
      EXPECT_EQ(v.sw.p_switching_position[1], 0x7FFFFFFF);
    }
  }
}

// The ignored top rasters count in the start raster and the pre-buffering
// position; a module that searches the margin itself answers 62.
TEST(CoreJob, ZeroMarginValues) {
  {
    mw::Model m = mw::PlainBandModel(1);
    m.logics[0].zero_margin_flags = 0x8000;
    m.units[0].pre_buffering = {5};
    Rig rig(m);
    ASSERT_EQ(rig.Start(16, 100, 1), 0);
    // Three rasters ignored at the top: the start raster becomes 3, and the pre-buffering position
    // of 5 becomes 8.
    const std::int32_t ignore[2] = {3, 0};
    ASSERT_EQ(IRAC_SetValue(rig.job, 502, const_cast<std::int32_t*>(ignore)), 0);
    ZEROS_IRAC_INFO z{};
    ASSERT_EQ(IRAC_GetValue(rig.job, 0, &z), 0);
    EXPECT_EQ(z.StartRaster, 3);
    std::int32_t pre = 0;
    ASSERT_EQ(IRAC_GetValue(rig.job, 9, &pre), 0);
    EXPECT_EQ(pre, 5 + 3);
  }
  mw::Model m = mw::PlainBandModel(1);
  m.logics[0].zero_margin_flags = 0x8000;
  // This option bit makes the module search the margin itself, so the job values are answered with
  // 62 although the model has a zero margin.
  m.units[0].unit_option[0] |= 0x1u;
  Rig rig(m);
  ASSERT_EQ(rig.Start(16, 100, 1), 0);
  ZEROS_IRAC_INFO z{};
  EXPECT_EQ(IRAC_GetValue(rig.job, 0, &z), 62);
}

// Both zero-margin kinds need a model with a zero margin (61 without). The
// start-page kind takes the lower position by the logic engine's calculation
// only with calculation method 1; otherwise it is the halftone mask
// switching position, with no gap (method -1: none, 0x7FFFFFFF).
TEST(CoreJob, ZeroMarginKindsFollowTheModel) {
  struct Case {
    const char* what;
    std::uint16_t flags;
    std::uint32_t method;
    std::int32_t job, page, lower;
  } cases[] = {
      {"no zero margin", 0, 1, 61, 61, 0},
      {"no switching raster", 0x8000, 0xFFFFFFFFu, 0, 0, 0x7FFFFFFF},
      // The plain band has no lower phase: the calculation puts it at 0.
      {"calculation method", 0x8000, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mw::Model m = mw::PlainBandModel(1);
    m.logics[0].zero_margin_flags = c.flags;
    // Set in every case, so a lower position of 0 with method 1 shows that the calculation was
    // used and not this raster.
    m.units[0].mask_switch_pos = {5};
    m.units[0].zero_margin_method = {c.method};
    Rig rig(m);
    ASSERT_EQ(rig.Start(16, 100, 1), 0);
    ZEROS_IRAC_INFO z{};
    EXPECT_EQ(IRAC_GetValue(rig.job, 0, &z), c.job);
    const std::int8_t ink[1] = {1};
    ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
    // Cleared so that nothing from the job query can pass for a page value. The gap is preset to
    // 99, so the 0 expected below has to be written by the call.
    z = ZEROS_IRAC_INFO{};
    z.PositioningGap = 99;
    EXPECT_EQ(IRAC_GetValue(rig.job, 1, &z), c.page);
    if (c.page != 0) continue;
    EXPECT_EQ(z.CorrectLowerPosition, c.lower);
    EXPECT_EQ(z.PositioningGap, 0);
  }
}

// A shorter page set before the first pass prints exactly its rasters; one
// below the schedule's minimum fails the page.
TEST(CoreJob, PageLengthSetBeforeTheFirstPass) {
  mw::Model m = mw::PlainBandModel(1);
  // The limit for both cases: 48 is above 16 and accepted, 8 is below it and fails the page.
  m.units[0].min_length = {16};
  struct Case {
    std::int32_t length, code;
  } cases[] = {{48, 0}, {8, 10127}};
  for (const Case& c : cases) {
    Rig rig(m);
    ASSERT_EQ(rig.Start(2, 100, 1), 0);
    const std::int8_t ink[1] = {1};
    ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
    std::int32_t len = c.length;
    EXPECT_EQ(IRAC_SetValue(rig.job, 1, &len), c.code) << c.length;
    // 60 rasters drawn: those past the new length are dropped.
    std::vector<std::uint8_t> line(2, 0x80);
    // Every raster carries dots, so a raster lost or printed too many shows up in the count.
    std::vector<const std::uint8_t*> lines(60, line.data());
    IRACS_RASTERDATA d{lines.data(), 0, 60, 0};
    // With the length accepted, the draw succeeds even though rasters 48 to 59 are dropped. With
    // it refused, the page has already failed and the draw gives 10503.
    EXPECT_EQ(IRAC_DrawData(rig.job, &d), c.code == 0 ? 0 : 10503);
    EXPECT_EQ(IRAC_EndPage(rig.job), 0);
    if (c.code != 0) {
      EXPECT_EQ(IRAC_StartPage(rig.job, 0, ink), 10501);  // the failed page left the job dead
      continue;
    }
    zr::testkit::mw::CommandDecoder dec;
    ASSERT_TRUE(dec.Feed(rig.out)) << dec.error;
    std::set<std::int64_t> rasters;
    for (const auto& [colour, set] : dec.dots)
      for (const auto& dot : set) rasters.insert(std::get<0>(dot));
    ASSERT_EQ(rasters.size(), 48u);
    // 48 different rasters spanning a distance of 47 leave no gap. The distance is compared, not
    // the raster numbers, because the stream counts from the head's start and not from the page's.
    EXPECT_EQ(*rasters.rbegin() - *rasters.begin(), 47);
  }
}

// Command option bit 0x1 leaves the vertical moves out of the stream.
TEST(CoreJob, CommandOptionSwitchesMovesOff) {
  for (const std::int32_t bits : {0, 1}) {
    Rig rig(mw::PlainBandModel(1));
    ASSERT_EQ(rig.Start(2, 32, 1), 0);
    IRACS_CMD_OPTION o{bits, 0};
    // Has to come before the page starts: with a page open, this kind is refused with 10505.
    ASSERT_EQ(IRAC_SetValue(rig.job, 514, &o), 0);
    Page page = RandomPage(2, 32, 1, 4);
    ASSERT_EQ(rig.Print(page, 0), 0);
    zr::testkit::mw::CommandDecoder dec;
    ASSERT_TRUE(dec.Feed(rig.out)) << dec.error;
    std::size_t moves = 0;
    for (const auto& cmd : dec.commands) moves += cmd.name == "vmove" ? 1 : 0;
    // Checked in both directions: without the bit there must be at least one move, or the run with
    // the bit would prove nothing.
    EXPECT_EQ(moves == 0, bits == 1) << bits;
  }
}

// Extra parameters: every entry's result is written; entries applied in
// their phase give their handler's result, a null value 10132, identifiers
// never applied or unknown stay 10131; before version 1.6 nothing is read.
TEST(CoreJob, ExtraParameterResults) {
  const std::uint16_t chips[] = {0};
  IRACS_EXPARAM_CHIP_USE chipUse{1, 1, chips};
  for (const std::uint16_t minor : {6, 5}) {
    // Built anew for each version with every result at -1, a value no handler is expected to give,
    // so an entry left untouched can be told apart.
    IRACS_EXPARAM entries[] = {
        {612, &chipUse, -1}, {611, nullptr, -1}, {613, &chipUse, -1}, {9999, &chipUse, -1}};
    Rig rig(mw::PlainBandModel(1));
    rig.id.minor_version = minor;
    rig.option.exparams_num = 4;
    // The rig keeps a pointer to the entries and the results are written into them, so the array
    // must outlive the start call.
    rig.option.exparams = entries;
    // The start succeeds even though three of the four entries fail under version 1.6: a bad extra
    // parameter is reported in its own result only.
    ASSERT_EQ(rig.Start(16, 100, 1), 0) << minor;
    const std::int32_t want[] = {minor == 6 ? 0 : -1, minor == 6 ? 10132 : -1, minor == 6 ? 10131 : -1,
                                 minor == 6 ? 10131 : -1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i].result, want[i]) << minor << " entry " << i;
  }
}

}  // namespace
