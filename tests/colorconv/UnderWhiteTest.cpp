// The under-white members (CMYK, 4 to 12 inks; plain, user colour, pattern
// dither and both, Normal and ExpandH2NxV2) against the per-ink reference
// model, the relations to the members they are built on, and the converter's
// refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/ExpandWalk.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "tests/colorconv/KernelHarness.h"

namespace {

using namespace kernelharness::names;

// The result is a reference to an object that outlives the call, so dither limits written through
// it stay there. Both tests of the row that change the limits put them back to 0 at their end.
Luts& CmykLuts(std::uint32_t inks) { return kernelharness::HeldLuts(inks, 4, 0x0A17u + inks); }
template <class Walk, class Opt>
ColorCvtKernel MemberFor(std::uint32_t n, Inks4To12 inks) {
  return kernelharness::MemberFor<cnv::Dim4D, Walk, Opt>(n, inks);
}




// Pairs a member under test with the description the reference model needs to compute the same
// result, so that one loop can drive members of different walks and options.
struct UwMember {
  const char* what;
  ColorCvtKernel kernel;
  CnvRefKernel ref;
};

std::vector<UwMember> MembersOf(std::uint32_t n) {
  using T = CnvTableId;
  // Fills in what the descriptions have in common: four input channels, n inks and under-white on.
  // The older flag goes into pdWithoutUniform and is true just for the three older dither members.
  auto ref = [n](CnvRefWalk walk, CnvRefOption option, bool older) {
    CnvRefKernel k{4, n, walk, option};
    k.pdWithoutUniform = older;
    k.underWhite = true;
    return k;
  };
  const auto E = CnvRefWalk::ExpandH2NxV2;
  const auto Nm = CnvRefWalk::Normal;
  // Six members are looked up in the dispatch tables by ink count. The three older ones are
  // instantiated directly through MemberFor instead. The user colour members appear with the
  // Normal walk alone, so the list holds six Normal and three expansion entries.
  return {
      {"UnderWhite Normal", RowOf(T::Color4DUnderWhiteFuncTable, n).normal, ref(Nm, CnvRefOption::Plain, false)},
      {"UnderWhite Expand", RowOf(T::Color4DUnderWhiteFuncTable, n).expandH2NxV2, ref(E, CnvRefOption::Plain, false)},
      {"UnderWhitePd Normal", RowOf(T::Color4DUnderWhitePatternDFuncTable, n).normal,
       ref(Nm, CnvRefOption::PatternDither, false)},
      {"UnderWhitePd Expand", RowOf(T::Color4DUnderWhitePatternDFuncTable, n).expandH2NxV2,
       ref(E, CnvRefOption::PatternDither, false)},
      {"UserUnderWhite", RowOf(T::Color4DUserSpecUnderWhiteFuncTable, n).normal,
       ref(Nm, CnvRefOption::UserColour, false)},
      {"UserUnderWhitePd", RowOf(T::Color4DUserSpecUnderWhitePatternDFuncTable, n).normal,
       ref(Nm, CnvRefOption::UserPatternDither, false)},
      {"UnderWhitePd older Normal", MemberFor<cnv::WalkNormal, cnv::OptUnderWhitePdOlder>(n, Inks4To12{}),
       ref(Nm, CnvRefOption::PatternDither, true)},
      {"UnderWhitePd older Expand", MemberFor<cnv::WalkExpandH2NxV2, cnv::OptUnderWhitePdOlder>(n, Inks4To12{}),
       ref(E, CnvRefOption::PatternDither, true)},
      {"UserUnderWhitePd older", MemberFor<cnv::WalkNormal, cnv::OptUserUnderWhitePdOlder>(n, Inks4To12{}),
       ref(Nm, CnvRefOption::UserPatternDither, true)},
  };
}

// The braces after the name hold scale R, first pixel, end and seed. Two of the runs start past
// pixel 0, at 1 and at 2, so an offset that is mixed up between input and output shows. The Steps
// entry brings in content that is not colourless throughout.
const Scenario kNormalScenarios[] = {
    {"R1 colourless, keep bits", {1, 0, 64, 0x12345678u}, Content::Colourless, Intents::KeepBits, 4, 1, false},
    {"R1 colourless, user", {1, 1, 61, 0xFFFFFFFFu}, Content::Colourless, Intents::WithUser, 4, 1, false},
    {"R2 colourless 16-bit", {2, 0, 40, 0x0u}, Content::Colourless, Intents::KeepBits, 5, 2, false},
    {"R3 colourless", {3, 2, 30, 0x2468ACE0u}, Content::Colourless, Intents::KeepBits, 4, 1, false},
    {"R4 same lines", {4, 0, 20, 0x13579BDFu}, Content::Colourless, Intents::KeepBits, 4, 1, true},
    {"R1 steps", {1, 0, 100, 0x0F0F0F0Fu}, Content::Steps, Intents::Classes, 4, 1, false},
};
// Both entries use an even R and identical lines, unlike most of the Normal scenarios.
const Scenario kExpandScenarios[] = {
    {"R2 colourless", {2, 0, 40, 0x12345678u}, Content::Colourless, Intents::KeepBits, 4, 1, true},
    {"R4 colourless 16-bit", {4, 3, 30, 0x0u}, Content::Colourless, Intents::KeepBits, 5, 2, true},
};

// The two values go into elements 0 and 2 of patternDitherUpper, in both tables.
struct Setting {
  const char* what;
  std::uint32_t upper0, upper2;
};
// The mixed entry gives the two elements different values, 30 and 200, so a kernel that reads one
// in place of the other can be told apart. The equal settings cannot show that.
const Setting kSettings[] = {{"limits 0", 0, 0}, {"limits 255", 255, 255}, {"limits mixed", 30, 200}};


// The parameter is the job's ink count.
class UnderWhiteRow : public ::testing::TestWithParam<std::uint32_t> {};

// Runs each member and the reference model over the same band and compares the whole output. A
// Normal member gets 3 settings x 4 clear positions x 6 scenarios = 72 runs, an expansion member 3
// x 4 x 2 = 24.
TEST_P(UnderWhiteRow, MembersMatchTheReference) {
  const std::uint32_t n = GetParam();
  Luts& luts = CmykLuts(n);
  const std::vector<std::uint32_t> user = kernelharness::UserTable(n);
  for (const UwMember& m : MembersOf(n)) {
    // A missing table entry has to end the test here, because the pointer is called further down.
    ASSERT_NE(m.kernel, nullptr) << m.what;
    const bool expand = m.ref.walk == CnvRefWalk::ExpandH2NxV2;
    for (const Setting& set : kSettings) {
      // The limits live in the shared tables, not in the band, so they must be written before
      // either side runs. Kernel and model then read the same values.
      for (int t = 0; t < 2; ++t) {
        luts.info[t]->patternDitherUpper[0] = set.upper0;
        luts.info[t]->patternDitherUpper[2] = set.upper2;
      }
      // Covers the first ink, an inner one, the last one and none. For n = 4 that is 0, 2, 3 and
      // 0xFFFFFFFF; for n = 12 the third value is 11.
      for (std::uint32_t clear : {0u, 2u, n - 1, 0xFFFFFFFFu}) {
        // The two arrays differ in length, six entries against two, so they are reduced to plain
        // pointers, which gives both branches of the conditional one type.
        const Scenario* begin = expand ? std::begin(kExpandScenarios) : std::begin(kNormalScenarios);
        const Scenario* end = expand ? std::end(kExpandScenarios) : std::end(kNormalScenarios);
        for (const Scenario* s = begin; s != end; ++s) {
          SCOPED_TRACE(::testing::Message() << m.what << ", " << set.what << ", clear " << clear << ", " << s->what);
          const Band band = Band::Make(s->run.end + 2, s->content, s->intents, s->pixelStep, s->bytesPerSample,
                                       s->sameLines, 5, 4);
          // One more than the run's end times R: end 20 at R 4 gives a width of 81, end 64 at R 1
          // gives 65.
          const std::int32_t width = s->run.end * static_cast<std::int32_t>(s->run.scale) + 1;
          const bool intents = s->intents != Intents::None;
          Output fast(n, width, intents, kernelharness::kGuard, clear);
          // The model has to be taken before the kernel runs, so that it starts from the untouched
          // output. SetVExpansion then receives it together with the output, which keeps both
          // sides on the same expansion setting.
          CnvRefBand slow = fast.Model();
          fast.SetVExpansion(expand, slow);
          RunOn(m.kernel, luts, user.data(), band, fast, s->run);
          kernelharness::Run(
              [&](ColorCvtInputLines* holder, const Span& sp) {
                // Seed, scale and range come from the span handed to the lambda, not from the
                // scenario, so the model follows whatever span the harness passes on.
                CnvRef_Convert(m.ref, luts.table, user.data(), &slow, sp.seed, band.pixelStep,
                               band.bytesPerSample, sp.scale, holder, band.intents, band.intentStep, sp.first, sp.end);
              },
              band, s->run);
          kernelharness::ExpectMatchesModel(fast, slow);
        }
      }
    }
  }
  // The tables are handed out by reference, so the limits are cleared again for whoever uses them
  // next.
  for (int t = 0; t < 2; ++t) luts.info[t]->patternDitherUpper[0] = luts.info[t]->patternDitherUpper[2] = 0;
}

// Clear position 0xFFFFFFFF gives the member each is built on; limits 0 the
// member without pattern dither; no bit 0x04 the member without user colours;
// the expansion members equal the Normal ones on identical lines at even R.
TEST_P(UnderWhiteRow, RelationsToTheMembersBuiltOn) {
  const std::uint32_t n = GetParam();
  Luts& luts = CmykLuts(n);
  const std::vector<std::uint32_t> user = kernelharness::UserTable(n);
  using T = CnvTableId;
  const Span run{1, 0, 60, 0x4444u};
  const Band band = Band::Make(61, Content::Colourless, Intents::KeepBits, 4, 1, false, 8, 4);
  Band noUser = Band::Make(61, Content::Colourless, Intents::KeepBits, 4, 1, false, 8, 4);
  // Strips the user colour bit from every intent byte and leaves the other bits alone. User colour
  // members then find no pixel to replace and must agree with the members that lack the option.
  for (auto& line : noUser.intentData)
    for (std::uint8_t& i : line) i &= static_cast<std::uint8_t>(~cnv::kUserColourBit);
  // Feeds one band, one span and one user table to two kernels, each with a fresh output, and
  // demands identical results. Only the kernel and the clear position can differ between the
  // sides.
  auto same = [&](ColorCvtKernel a, ColorCvtKernel b, const Band& in, std::uint32_t clearA, std::uint32_t clearB) {
    Output x(n, 61, true, kernelharness::kGuard, clearA), y(n, 61, true, kernelharness::kGuard, clearB);
    RunOn(a, luts, user.data(), in, x, run);
    RunOn(b, luts, user.data(), in, y, run);
    kernelharness::ExpectSameOutput(x, y);
  };
  // The limits must be above 0 while the dither members are compared with their own base members;
  // at 0 they would act like the plain ones and the comparison would say little about dithering.
  for (int t = 0; t < 2; ++t) luts.info[t]->patternDitherUpper[0] = luts.info[t]->patternDitherUpper[2] = 200;
  const std::uint32_t none = 0xFFFFFFFFu;
  same(RowOf(T::Color4DUnderWhiteFuncTable, n).normal, RowOf(T::Color4DFuncTable, n).normal, band, none, none);
  same(RowOf(T::Color4DUnderWhitePatternDFuncTable, n).normal, RowOf(T::Color4DPatternDFuncTable, n).normal, band,
       none, none);
  same(RowOf(T::Color4DUserSpecUnderWhiteFuncTable, n).normal, RowOf(T::Color4DUserSpecFuncTable, n).normal, band,
       none, none);
  same(RowOf(T::Color4DUserSpecUnderWhitePatternDFuncTable, n).normal,
       RowOf(T::Color4DUserSpecPatternDFuncTable, n).normal, band, none, none);
  // Here clearing is active, at position 1, so this also shows that both members clear alike once
  // no user colour applies.
  same(RowOf(T::Color4DUserSpecUnderWhiteFuncTable, n).normal, RowOf(T::Color4DUnderWhiteFuncTable, n).normal, noUser,
       1, 1);
  same(RowOf(T::Color4DUserSpecUnderWhitePatternDFuncTable, n).normal,
       RowOf(T::Color4DUnderWhitePatternDFuncTable, n).normal, noUser, 1, 1);
  // From here on dithering has to vanish, so the limits drop to 0 before the dither member is held
  // against the plain one. This also leaves the tables as other tests expect them.
  for (int t = 0; t < 2; ++t) luts.info[t]->patternDitherUpper[0] = luts.info[t]->patternDitherUpper[2] = 0;
  same(RowOf(T::Color4DUnderWhitePatternDFuncTable, n).normal, RowOf(T::Color4DUnderWhiteFuncTable, n).normal, band,
       n - 1, n - 1);
  for (T id : {T::Color4DUnderWhiteFuncTable, T::Color4DUnderWhitePatternDFuncTable})
    for (std::uint32_t scale : {2u, 4u}) {
      const Band one = Band::Make(31, Content::Colourless, Intents::KeepBits, 4, 1, true, 6, 4);
      // The width is sized for the larger scale, 30 x 4 + 1 = 121, and is used for scale 2 as
      // well.
      Output normal(n, 30 * 4 + 1, true, kernelharness::kGuard, 0),
          expand(n, 30 * 4 + 1, true, kernelharness::kGuard, 0);
      // Only the expansion output gets this setting, so the two outputs are compared below by
      // index 0 of the inks and intents rather than as a whole.
      Int_SetVExpansion(expand.interm, 1);
      // No user table is passed, since neither of the two table ids takes user colours.
      RunOn(RowOf(id, n).normal, luts, nullptr, one, normal, {scale, 1, 30, 0x99u});
      RunOn(RowOf(id, n).expandH2NxV2, luts, nullptr, one, expand, {scale, 1, 30, 0x99u});
      for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(normal.Ink(k, 0), expand.Ink(k, 0)) << k << " R " << scale;
      ASSERT_EQ(normal.Intent(0), expand.Intent(0));
    }
}

// Range leaves out its upper bound, so the suite runs for 4 to 12 inks, nine instances named 4inks
// to 12inks.
INSTANTIATE_TEST_SUITE_P(RealTables, UnderWhiteRow, ::testing::Range(4u, 13u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return std::to_string(info.param) + "inks";
                         });

// The clearing cases: keep bits, a near-zero colour, the ink at positions 8 of
// 9 and 11 of 12.
TEST(UnderWhiteRule, Cases) {
  const std::uint8_t colourless[4] = {0, 0, 0, 0}, almost[4] = {0, 0, 0, 1};
  const struct {
    const char* what;
    const std::uint8_t* colour;
    std::uint8_t intent;
    bool cleared;
  } cases[] = {
      {"colourless, intent 0", colourless, 0x00, true}, {"intent 0x04 keeps", colourless, 0x04, false},
      {"intent 0x10 keeps", colourless, 0x10, false},   {"intent 0x14 keeps", colourless, 0x14, false},
      {"class 1 clears", colourless, 0x01, true},      {"K 1 is not colourless", almost, 0x00, false},
  };
  for (const auto& c : cases) {
    // Position 2 of four inks sits in bits 8 to 15: clearing turns 0x44332211 into 0x44330011. The
    // value is set anew for each case, as the call changes it in place.
    std::uint32_t v[1] = {0x44332211u};
    cnv::ClearUnderWhite<cnv::Dim4D, 4>(2, c.colour, c.intent, v);
    EXPECT_EQ(v[0], c.cleared ? 0x44330011u : 0x44332211u) << c.what;
  }
  std::uint32_t nine[3] = {0x01010101u, 0x02020202u, 0x03030303u};
  // With nine inks, position 8 is the lowest byte of the third word; with twelve, position 11 is
  // its highest. Counting bytes upwards by position % 4 fits both (0 and 3) but not the four-ink
  // case above, where position 2 is byte 1.
  cnv::ClearUnderWhite<cnv::Dim4D, 9>(8, colourless, 0, nine);
  EXPECT_EQ(nine[2], 0x03030300u);
  std::uint32_t twelve[3] = {0x01010101u, 0x02020202u, 0x03030303u};
  cnv::ClearUnderWhite<cnv::Dim4D, 12>(11, colourless, 0, twelve);
  EXPECT_EQ(twelve[2], 0x00030303u);
  std::uint32_t none[1] = {0x11111111u};
  cnv::ClearUnderWhite<cnv::Dim4D, 4>(0xFFFFFFFFu, colourless, 0, none);
  // Position 4 is the first one past four inks and must leave the word alone, just as the none
  // value does.
  cnv::ClearUnderWhite<cnv::Dim4D, 4>(4, colourless, 0, none);
  EXPECT_EQ(none[0], 0x11111111u);
}

// The converter: a band whose clear position is at or past the job's inks is
// refused (0xFFFFFFFF, none, is not); under-white with 16-bit ink elements,
// with halving or outside 4..12 inks cannot be created.
TEST(UnderWhiteConverter, ClearPositionAndRefusals) {
  cnvfix::Heap heap;
  cnvfix::Colours colours;
  colours.outputs = 6;
  std::uint32_t settings[kCnvSettingsWords] = {};
  // The fill covers words 6 to 91, so word 7 and the under-white switch have to be set after it.
  for (std::uint32_t i = 6; i < 92; ++i) settings[i] = 0xFFFFFFFFu;
  settings[7] = 0;
  settings[kCnvSetUnderWhite] = 1;
  const CnvImageInfoView image{4, 1, 4, 0, 32, 0};
  ColorCvtClr* cvt = Cnvs_CreateColorCvt(4, &image, settings, 1, 1, &colours.port, heap.port());
  ASSERT_NE(cvt, nullptr);
  // The name shows that creation chose the six-ink under-white member for 8-bit input with the
  // Normal walk.
  EXPECT_STREQ(Cnv_GetKernelName(cvt->mainPair.slot[0]), "Cnv_ColorConvert8B4D6CUnderWhiteNormal");
  const Luts& luts = CmykLuts(6);
  cnvfix::LutController lc;
  lc.area[0] = luts.table[0];
  lc.area[1] = luts.table[1];
  ASSERT_EQ(Cnv_SetColorCvt4DData(cvt, nullptr, &lc.port), 0);
  std::vector<std::uint8_t> samples(32 * 4 * 2, 0);
  const std::uint8_t* lines[8];
  // Two zeroed lines of 32 x 4 = 128 bytes, with one pointer per channel: entries 0 to 3 address
  // the first line, 4 to 7 the second. Entry 6 points at byte 2 + 128 = 130.
  for (int i = 0; i < 8; ++i) lines[i] = samples.data() + (i % 4) + (i / 4) * 128;
  RdmRandNum* random = Rdm_CreateRandNum(heap.port());
  // With six inks, 5 is the last valid position and 6 the first refused. A refusal is reported as
  // 1.
  const struct {
    std::uint32_t clear;
    int result;
  } cases[] = {{0, 0}, {5, 0}, {6, 1}, {31, 1}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    IntIntermediateData* interm = Int_CreateIntermediateData(6, 32, 1, 0, nullptr, c.clear, 0, heap.port());
    EXPECT_EQ(Cnv_ColorConvert4D(cvt, interm, random, lines, nullptr, 16, 0, 2, 0), c.result) << c.clear;
  }
  // (Halving is taken, with the do-nothing pair: the level-3 and RH jobs
  // convert no band.)
  const struct {
    std::uint32_t inks, ratio, element;
  } refused[] = {{6, 1, 2}, {6, 0x20001, 2}, {13, 1, 1}, {3, 1, 1}};
  for (const auto& r : refused) {
    // The creation call reads the ink count through the port, so it is changed before each
    // attempt. Settings and image stay those that succeeded above, which ties the null result to
    // the row's own values.
    colours.outputs = r.inks;
    EXPECT_EQ(Cnvs_CreateColorCvt(4, &image, settings, r.ratio, r.element, &colours.port, heap.port()), nullptr)
        << r.inks << " " << r.ratio << " " << r.element;
  }
}

// A user table of the 16-bit layout is refused for an under-white job too.
TEST(UnderWhiteConverter, UserTableLayout) {
  cnvfix::Heap heap;
  cnvfix::Colours colours;
  colours.outputs = 4;
  std::uint32_t settings[kCnvSettingsWords] = {};
  for (std::uint32_t i = 6; i < 92; ++i) settings[i] = 0xFFFFFFFFu;
  settings[7] = 0;
  settings[kCnvSetUnderWhite] = 1;
  const CnvImageInfoView image{4, 1, 4, 1, 32, 0};
  ColorCvtClr* cvt = Cnvs_CreateColorCvt(4, &image, settings, 1, 1, &colours.port, heap.port());
  ASSERT_NE(cvt, nullptr);
  const Luts& luts = CmykLuts(4);
  cnvfix::LutController lc;
  lc.area[0] = luts.table[0];
  const std::vector<std::uint32_t> entries(512, 0);
  // The two tables differ in their last field alone, so the differing results below come from the
  // layout and not from the entries.
  const CnvUserColourTable wide{entries.data(), 4, 2}, narrow{entries.data(), 4, 1};
  EXPECT_EQ(Cnv_SetColorCvt4DData(cvt, &wide, &lc.port), 1);
  // The same converter accepts the narrow table right after refusing the wide one, so a refusal
  // does not spoil it for a later call.
  EXPECT_EQ(Cnv_SetColorCvt4DData(cvt, &narrow, &lc.port), 0);
}

}  // namespace
