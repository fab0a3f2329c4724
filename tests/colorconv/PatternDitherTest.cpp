// The pattern-dither members (RGB and CMYK, plain and user colour, 4 to 12
// inks, and the older generation's without the uniform term) against the
// per-ink reference model, and the cases of the rule itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/ExpandWalk.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/ReduceWalk.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "tests/colorconv/KernelHarness.h"

namespace {

using namespace kernelharness::names;

// One test parameter: dim 3 for RGB or 4 for CMYK, with an ink count from 4 to 12.
struct Row {
  std::uint32_t dim, inks;
};
// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Row; without it a failing parameter is printed as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.dim << "D " << r.inks; }

// The LUTs come back by reference and the tests change them in place through SetUppers and
// SetGammaTables. A test that does so therefore puts the neutral state back at its end, so that
// the next user of the same LUTs starts from upper values 0.
Luts& LutsOf(const Row& r) { return kernelharness::HeldLuts(r.inks, static_cast<int>(r.dim), 0x9D00u + r.inks); }
template <class Dim, class Opt>
ColorCvtKernel MemberFor(std::uint32_t n, Inks4To12 inks) {
  // The walk is fixed here as a template argument, while n picks the ink count at run time; the
  // Inks4To12 argument carries the list of counts to choose from. The two functions below differ
  // from this one only in the walk.
  return kernelharness::MemberFor<Dim, cnv::WalkNormal, Opt>(n, inks);
}
template <class Dim, class Opt>
ColorCvtKernel ExpandMember(std::uint32_t n, Inks4To12 inks) {
  return kernelharness::MemberFor<Dim, cnv::WalkExpandH2NxV2, Opt>(n, inks);
}
template <class Dim, class Opt>
ColorCvtKernel ReduceMember(std::uint32_t n, Inks4To12 inks) {
  return kernelharness::MemberFor<Dim, cnv::WalkReduceH, Opt>(n, inks);
}

// A kernel under test together with what the reference model needs to imitate it: option selects
// the plain or the user variant, and withoutUniform is copied to pdWithoutUniform for the older
// generation.
struct PdMember {
  const char* what;
  ColorCvtKernel kernel;
  CnvRefOption option;
  bool withoutUniform;
};

// The order of the result is relied on elsewhere: plain members sit at even indexes with their
// user counterpart right after them, the current generation first. RelationsToThePlainMembers
// takes the pairs 2 * older and 2 * older + 1, and UserEntriesAreKept takes index 1.
std::vector<PdMember> MembersOf(const Row& r) {
  const CnvTableId plain = r.dim == 3 ? CnvTableId::Color3DPatternDFuncTable : CnvTableId::Color4DPatternDFuncTable;
  const CnvTableId user =
      r.dim == 3 ? CnvTableId::Color3DUserSpecPatternDFuncTable : CnvTableId::Color4DUserSpecPatternDFuncTable;
  // Scans the table up to its end mark and gives null when the ink count is absent, which the
  // ASSERT_NE in MembersMatchTheReference then reports by name. The cast is needed because all
  // return statements of a lambda with a deduced type must agree.
  auto normal = [&](CnvTableId id) {
    for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(id); row->inkCount != kCnvTableEnd; ++row)
      if (row->inkCount == r.inks) return row->normal;
    return static_cast<ColorCvtKernel>(nullptr);
  };
  // The older generation's kernels are taken straight from the templates, not from the dispatch
  // tables. Dim is a template argument, so the run-time dim has to be turned into a branch.
  ColorCvtKernel older, userOlder;
  if (r.dim == 3) {
    older = MemberFor<cnv::Dim3D, cnv::OptPdOlder>(r.inks, Inks4To12{});
    userOlder = MemberFor<cnv::Dim3D, cnv::OptUserPdOlder>(r.inks, Inks4To12{});
  } else {
    older = MemberFor<cnv::Dim4D, cnv::OptPdOlder>(r.inks, Inks4To12{});
    userOlder = MemberFor<cnv::Dim4D, cnv::OptUserPdOlder>(r.inks, Inks4To12{});
  }
  return {{"Pd", normal(plain), CnvRefOption::PatternDither, false},
          {"UserPd", normal(user), CnvRefOption::UserPatternDither, false},
          {"Pd older", older, CnvRefOption::PatternDither, true},
          {"UserPd older", userOlder, CnvRefOption::UserPatternDither, true}};
}

// Two dimensions times nine ink counts give 18 rows.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (std::uint32_t dim : {3u, 4u})
    for (std::uint32_t n = 4; n <= 12; ++n) rows.push_back({dim, n});
  return rows;
}

// Upper values of inks 0 and 2, for LUT 0 and LUT 1.
struct Uppers {
  const char* what;
  // Indexed by LUT first, then 0 for ink 0 and 1 for ink 2. In "mixed", LUT 0 gets 128 for ink 0
  // and 0 for ink 2, while LUT 1 gets 60 and 200.
  std::uint32_t u[2][2];
};
// Positions matter: kUppers[0] must stay all zero, since the tests use it to restore the LUTs, and
// UserEntriesAreKept expects 255 everywhere at kUppers[1]. A value q is replaced when it is not 0
// and at most the upper value, so 1 lets only q = 1 through, and 300 behaves like 255 for 8-bit
// inks.
const Uppers kUppers[] = {
    {"all 0", {{0, 0}, {0, 0}}},         {"255 everywhere", {{255, 255}, {255, 255}}},
    {"1: mostly fail", {{1, 1}, {1, 1}}}, {"mixed", {{128, 0}, {60, 200}}},
    {"ink 2 only", {{0, 300}, {0, 90}}},
};

// Writes only the entries of inks 0 and 2 and leaves the others as they are. It has to run before
// the kernel that is to see the values.
void SetUppers(Luts& luts, const Uppers& u) {
  for (int t = 0; t < 2; ++t) {
    luts.info[t]->patternDitherUpper[0] = u.u[t][0];
    luts.info[t]->patternDitherUpper[2] = u.u[t][1];
  }
}

// The inner braces are the run: ratio, first pixel, end pixel (exclusive) and seed. After the
// content and intent patterns come the pixel step, the bytes per sample and whether both input
// lines are the same. Runs that start at 5 or 1 check that output positions follow from the first
// pixel.
const Scenario kScenarios[] = {
    {"R1 flat runs", {1, 0, 64, 0xFFFFFFFFu}, Content::Flat, Intents::None, 4, 1, false},
    {"R1 steps", {1, 0, 120, 0x0F0F0F0Fu}, Content::Steps, Intents::Classes, 4, 1, false},
    {"R1 mixed, user", {1, 5, 61, 0x12345678u}, Content::Mixed, Intents::WithUser, 4, 1, false},
    {"R2 steps 16-bit", {2, 1, 60, 0x2468ACE0u}, Content::Steps, Intents::Classes, 5, 2, false},
    {"R3 gradient, user", {3, 0, 21, 0x13579BDFu}, Content::Gradient, Intents::WithUser, 4, 1, false},
    {"R2 same lines", {2, 0, 40, 0x600DF00Du}, Content::Flat, Intents::Classes, 4, 1, true},
    {"R1 noise", {1, 0, 45, 0x11111111u}, Content::Noise, Intents::None, 4, 1, false},
};


// The fixture holds no state. Its four parameterised tests run once for each of the 18 rows, which
// makes 72 tests.
class PdRow : public ::testing::TestWithParam<Row> {};

// Runs kernel and reference over the same band and compares the two results, for 4 members, 5 sets
// of upper values and 7 scenarios: 140 comparisons in each row.
TEST_P(PdRow, MembersMatchTheReference) {
  const Row r = GetParam();
  Luts& luts = LutsOf(r);
  const std::vector<std::uint32_t> user = kernelharness::UserTable(r.inks);
  for (const PdMember& m : MembersOf(r)) {
    ASSERT_NE(m.kernel, nullptr) << m.what;
    for (const Uppers& u : kUppers) {
      SetUppers(luts, u);
      for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(::testing::Message() << m.what << ", " << u.what << ", " << s.what);
        // The band is made two pixels longer than the run's end, so the run stops before the data
        // does.
        const Band band = Band::Make(s.run.end + 2, s.content, s.intents, s.pixelStep, s.bytesPerSample,
                                     s.sameLines, 9, static_cast<int>(r.dim));
        // Output columns up to the end of the run plus one spare. For the R3 scenario this is 21 x
        // 3 + 1 = 64, of which the run can reach 63.
        const std::int32_t width = s.run.end * static_cast<std::int32_t>(s.run.scale) + 1;
        const bool intents = s.intents != Intents::None;
        Output fast(r.inks, width, intents);
        // The model is derived from the output before the kernel runs, so both sides start out
        // alike.
        CnvRefBand slow = fast.Model();
        RunOn(m.kernel, luts, user.data(), band, fast, s.run);
        CnvRefKernel ref{r.dim, r.inks, CnvRefWalk::Normal, m.option};
        ref.pdWithoutUniform = m.withoutUniform;
        // The reference goes through the harness as a callback, and takes seed, ratio and limits
        // from the span it is handed, not from s.run, so that it follows the harness in how the
        // run is presented.
        kernelharness::Run(
            [&](ColorCvtInputLines* holder, const Span& sp) {
              CnvRef_Convert(ref, luts.table, user.data(), &slow, sp.seed, band.pixelStep,
                             band.bytesPerSample, sp.scale, holder, band.intents, band.intentStep, sp.first, sp.end);
            },
            band, s.run);
        kernelharness::ExpectMatchesModel(fast, slow);
      }
    }
  }
  SetUppers(luts, kUppers[0]);
}

// Upper values 0 give the plain members; inks other than 0 and 2 always equal
// them; without bit 0x04 a user member equals its plain pattern-dither member.
TEST_P(PdRow, RelationsToThePlainMembers) {
  const Row r = GetParam();
  Luts& luts = LutsOf(r);
  const std::vector<std::uint32_t> user = kernelharness::UserTable(r.inks);
  const CnvTableId plainTable = r.dim == 3 ? CnvTableId::Color3DFuncTable : CnvTableId::Color4DFuncTable;
  const CnvTableId plainUser = r.dim == 3 ? CnvTableId::Color3DUserSpecFuncTable : CnvTableId::Color4DUserSpecFuncTable;
  // Unlike the lookup in MembersOf, this scan does not test for the end mark: it needs the ink
  // count to be in the table, which must hold for 4 to 12.
  auto normal = [&](CnvTableId id) {
    const ColorCvtFuncEntry* row = Cnv_GetFuncTable(id);
    while (row->inkCount != r.inks) ++row;
    return row->normal;
  };
  const std::vector<PdMember> members = MembersOf(r);
  for (const Uppers& u : kUppers) {
    SetUppers(luts, u);
    // True only for kUppers[0]. With all four upper values 0 no ink value can qualify for
    // replacement, so inks 0 and 2 must match the plain member as well.
    const bool off = u.u[0][0] == 0 && u.u[0][1] == 0 && u.u[1][0] == 0 && u.u[1][1] == 0;
    const Span run{1, 0, 64, 0xABCDEF01u};
    Band band = Band::Make(65, Content::Steps, Intents::WithUser, 4, 1, false, 4, static_cast<int>(r.dim));
    for (const PdMember& m : members) {
      // A user member is compared with the plain user member, because the band contains user
      // pixels that a member without user colour would convert differently.
      const bool isUser = m.option == CnvRefOption::UserPatternDither;
      Output pd(r.inks, 65, true), plain(r.inks, 65, true);
      RunOn(m.kernel, luts, user.data(), band, pd, run);
      RunOn(normal(isUser ? plainUser : plainTable), luts, user.data(), band, plain, run);
      for (std::uint32_t k = 0; k < r.inks; ++k)
        if (off || (k != 0 && k != 2)) {
          ASSERT_EQ(pd.Ink(k, 0), plain.Ink(k, 0)) << m.what << ", " << u.what << ", ink " << k;
          ASSERT_EQ(pd.Ink(k, 1), plain.Ink(k, 1)) << m.what << ", " << u.what << ", ink " << k;
        }
    }
    // A fresh band: a copy would still point at the original's intents.
    Band noUser = Band::Make(65, Content::Steps, Intents::WithUser, 4, 1, false, 4, static_cast<int>(r.dim));
    // The bit is cleared in place in the band's own data, which is what the kernel reads. With no
    // user pixel left, the user member has to take the pattern-dither path everywhere.
    for (auto& line : noUser.intentData)
      for (std::uint8_t& intent : line) intent &= static_cast<std::uint8_t>(~cnv::kUserColourBit);
    // Compares within a generation: 0 takes members 0 and 1, 1 takes members 2 and 3.
    for (int older = 0; older < 2; ++older) {
      Output a(r.inks, 65, true), b(r.inks, 65, true);
      RunOn(members[2 * older].kernel, luts, user.data(), noUser, a, run);
      RunOn(members[2 * older + 1].kernel, luts, user.data(), noUser, b, run);
      kernelharness::ExpectSameOutput(a, b);
    }
  }
  SetUppers(luts, kUppers[0]);
}

// The expansion and halving members with the rule (and the older generation's),
// against the reference: ratios 2, 4, 8 and 0x20001, reduction methods 0 and 1.
const Scenario kExpandScenarios[] = {
    {"R2 flat", {2, 0, 40, 0x12345678u}, Content::Flat, Intents::Classes, 4, 1, true},
    {"R2 steps, odd first", {2, 5, 63, 0xCAFEBABEu}, Content::Steps, Intents::None, 4, 1, true},
    {"R4 mixed 16-bit", {4, 3, 30, 0x0u}, Content::Mixed, Intents::Classes, 5, 2, true},
    {"R8 gradient", {8, 1, 12, 0xFFFFFFFFu}, Content::Gradient, Intents::Classes, 4, 1, true},
    {"empty", {4, 7, 7, 0x1u}, Content::Flat, Intents::None, 4, 1, true},
};
// 0x20001 is the halving ratio. First and end count input pixels and are even in these scenarios,
// so the columns are made of complete pairs: 4 to 120 gives output columns 2 to 59.
const Scenario kHalvingScenarios[] = {
    {"flat", {0x20001, 0, 64, 0xFFFFFFFFu}, Content::Flat, Intents::Classes, 4, 1, false},
    {"steps", {0x20001, 4, 120, 0x5A5A5A5Au}, Content::Steps, Intents::Classes, 4, 1, false},
    {"mixed 16-bit", {0x20001, 2, 50, 0x0u}, Content::Mixed, Intents::None, 5, 2, false},
    {"same lines", {0x20001, 6, 40, 0x11111111u}, Content::Flat, Intents::Classes, 4, 1, true},
};

// The two walks share the loops below but not all of their settings. Halving runs with 2 gamma
// states, 5 sets of upper values, 2 methods and 4 scenarios, 80 comparisons per member; expansion
// skips the second gamma state and the second method, and with its 5 scenarios comes to 25.
TEST_P(PdRow, ExpansionAndHalvingMatchTheReference) {
  const Row r = GetParam();
  Luts& luts = LutsOf(r);
  const CnvTableId table = r.dim == 3 ? CnvTableId::Color3DPatternDFuncTable : CnvTableId::Color4DPatternDFuncTable;
  const ColorCvtFuncEntry* row = Cnv_GetFuncTable(table);
  while (row->inkCount != r.inks) ++row;
  ColorCvtKernel olderE, olderR;
  if (r.dim == 3) {
    olderE = ExpandMember<cnv::Dim3D, cnv::OptPdOlder>(r.inks, Inks4To12{});
    olderR = ReduceMember<cnv::Dim3D, cnv::OptPdOlder>(r.inks, Inks4To12{});
  } else {
    olderE = ExpandMember<cnv::Dim4D, cnv::OptPdOlder>(r.inks, Inks4To12{});
    olderR = ReduceMember<cnv::Dim4D, cnv::OptPdOlder>(r.inks, Inks4To12{});
  }
  // No user variants here, which is why the kernel and the reference below both get a null user
  // table.
  const struct {
    const char* what;
    ColorCvtKernel kernel;
    CnvRefWalk walk;
    bool older;
  } members[] = {{"Pd expansion", row->expandH2NxV2, CnvRefWalk::ExpandH2NxV2, false},
                 {"Pd halving", row->reduceH, CnvRefWalk::ReduceH, false},
                 {"Pd older expansion", olderE, CnvRefWalk::ExpandH2NxV2, true},
                 {"Pd older halving", olderR, CnvRefWalk::ReduceH, true}};
  for (const auto& m : members) {
    ASSERT_NE(m.kernel, nullptr) << m.what;
    const bool halving = m.walk == CnvRefWalk::ReduceH;
    for (bool neutral : {true, false}) {
      // The gamma tables are varied for halving only; expansion is run once, with the neutral
      // ones.
      if (!halving && !neutral) continue;
      luts.SetGammaTables(neutral);
      for (const Uppers& u : kUppers) {
        SetUppers(luts, u);
        for (std::uint32_t method : {0u, 1u}) {
          // The reduction method is likewise a setting of halving only, so expansion keeps method
          // 0.
          if (!halving && method == 1) continue;
          const Scenario* begin = halving ? std::begin(kHalvingScenarios) : std::begin(kExpandScenarios);
          const Scenario* end = halving ? std::end(kHalvingScenarios) : std::end(kExpandScenarios);
          for (const Scenario* s = begin; s != end; ++s) {
            SCOPED_TRACE(::testing::Message() << m.what << ", " << u.what << ", " << s->what << ", method " << method);
            const Band band = Band::Make(s->run.end + 2, s->content, s->intents, s->pixelStep, s->bytesPerSample,
                                         s->sameLines, 13, static_cast<int>(r.dim));
            // Halving turns two input pixels into one column, so an end of 120 needs 60 + 1
            // columns; expansion at ratio 4 with an end of 30 needs 30 x 4 + 1 = 121.
            const std::int32_t width =
                halving ? s->run.end / 2 + 1 : s->run.end * static_cast<std::int32_t>(s->run.scale) + 1;
            const bool intents = s->intents != Intents::None;
            Output fast(r.inks, width, intents);
            CnvRefBand slow = fast.Model();
            // Both setters take the model too, so kernel and reference get the same settings. They
            // must come after Model() and before the runs. Vertical expansion is switched on just
            // for the expansion members.
            fast.SetReductionMethod(method, slow);
            fast.SetVExpansion(!halving, slow);
            RunOn(m.kernel, luts, nullptr, band, fast, s->run);
            CnvRefKernel ref{r.dim, r.inks, m.walk, CnvRefOption::PatternDither};
            ref.pdWithoutUniform = m.older;
            kernelharness::Run(
                [&](ColorCvtInputLines* holder, const Span& sp) {
                  CnvRef_Convert(ref, luts.table, nullptr, &slow, sp.seed, band.pixelStep, band.bytesPerSample,
                                 sp.scale, holder, band.intents, band.intentStep, sp.first, sp.end);
                },
                band, s->run);
            kernelharness::ExpectMatchesModel(fast, slow);
          }
        }
      }
    }
  }
  SetUppers(luts, kUppers[0]);
  // This test also changes the gamma tables, so they are set back to neutral along with the upper
  // values.
  luts.SetGammaTables(true);
}

// Upper values 0 give the plain expansion and halving members; the expansion
// member equals the Pd Normal member on two identical lines at an even ratio,
// and writes no line-1 buffer of its own.
TEST_P(PdRow, ExpansionAndHalvingRelations) {
  const Row r = GetParam();
  Luts& luts = LutsOf(r);
  auto rowOf = [&](CnvTableId id) {
    const ColorCvtFuncEntry* row = Cnv_GetFuncTable(id);
    while (row->inkCount != r.inks) ++row;
    return row;
  };
  const ColorCvtFuncEntry* pd =
      rowOf(r.dim == 3 ? CnvTableId::Color3DPatternDFuncTable : CnvTableId::Color4DPatternDFuncTable);
  const ColorCvtFuncEntry* plain = rowOf(r.dim == 3 ? CnvTableId::Color3DFuncTable : CnvTableId::Color4DFuncTable);
  // The band with two identical lines serves the expansion relations, the one with differing lines
  // the halving relation.
  const Band same = Band::Make(41, Content::Steps, Intents::Classes, 4, 1, true, 3, static_cast<int>(r.dim));
  const Band two = Band::Make(41, Content::Steps, Intents::Classes, 4, 1, false, 3, static_cast<int>(r.dim));
  for (const Uppers& u : kUppers) {
    SetUppers(luts, u);
    const bool off = u.u[0][0] == 0 && u.u[0][1] == 0 && u.u[1][0] == 0 && u.u[1][1] == 0;
    for (std::uint32_t scale : {2u, 4u, 8u}) {
      SCOPED_TRACE(::testing::Message() << u.what << ", R " << scale);
      const Span run{scale, 1, 40, 0x5151u * scale};
      // All three outputs are sized for the largest ratio, 40 x 8 + 1 = 321 columns, so whole
      // buffers can be compared at ratios 2 and 4 too; columns outside the run then have to be
      // equally untouched.
      Output normal(r.inks, 40 * 8 + 1, true), expand(r.inks, 40 * 8 + 1, true), plainExpand(r.inks, 40 * 8 + 1, true);
      Int_SetVExpansion(expand.interm, 1);
      Int_SetVExpansion(plainExpand.interm, 1);
      RunOn(pd->normal, luts, nullptr, same, normal, run);
      RunOn(pd->expandH2NxV2, luts, nullptr, same, expand, run);
      RunOn(plain->expandH2NxV2, luts, nullptr, same, plainExpand, run);
      for (std::uint32_t k = 0; k < r.inks; ++k) {
        ASSERT_EQ(normal.Ink(k, 0), expand.Ink(k, 0)) << k;
        if (off) {
          ASSERT_EQ(expand.Ink(k, 0), plainExpand.Ink(k, 0)) << k;
        }
      }
      ASSERT_EQ(normal.Intent(0), expand.Intent(0));
      // Without vertical expansion the line-1 buffers stay as they were.
      Output lone(r.inks, 40 * 8 + 1, true);
      // This output is new and Int_SetVExpansion is not called on it, so its line-1 buffers still
      // hold the guard value from their creation.
      RunOn(pd->expandH2NxV2, luts, nullptr, same, lone, run);
      for (std::uint32_t k = 0; k < r.inks; ++k)
        for (std::uint8_t v : lone.Ink(k, 1)) ASSERT_EQ(v, kernelharness::kGuard);
    }
    if (off) {
      // 40 input pixels halve to 20 columns, plus the spare one.
      Output a(r.inks, 21, true), b(r.inks, 21, true);
      RunOn(pd->reduceH, luts, nullptr, two, a, {0x20001, 0, 40, 0x77u});
      RunOn(plain->reduceH, luts, nullptr, two, b, {0x20001, 0, 40, 0x77u});
      kernelharness::ExpectSameOutput(a, b);
    }
  }
  // first = end: the writing area first x R to first x R, nothing written.
  Output empty(r.inks, 41, true);
  RunOn(pd->expandH2NxV2, luts, nullptr, same, empty, {4, 5, 5, 1u});
  // The start column is 5 x 4 = 20 even though the run is empty.
  EXPECT_EQ(empty.Area(), std::make_pair(20, 0));
  for (std::uint8_t v : empty.Ink(0, 0)) ASSERT_EQ(v, kernelharness::kGuard);
  SetUppers(luts, kUppers[0]);
}

INSTANTIATE_TEST_SUITE_P(RealTables, PdRow, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // Gives test names such as RGB4 and CMYK12. googletest requires them to
                           // be unique and to consist of letters, digits and underscores.
                           return std::string(info.param.dim == 3 ? "RGB" : "CMYK") + std::to_string(info.param.inks);
                         });

// The offsets of successive new lookups of one call, pinned through an
// offset-sensitive LUT: ink 0 reads 200 where the first channel's index is 1
// and the second's 0, 100 where both are 1, else 0; the first channel's grid
// value 256 - t and the second's 255 - t make the first of the L lookups read
// 200 exactly when its offset is t, so the mean ink 0 shows whether it was.
template <class Dim>
std::vector<std::uint32_t> NewLookupOffsets(bool uniform) {
  constexpr std::uint32_t W = 1;
  // The number of lookups that are averaged for one flat block.
  constexpr int L = 1 << Dim::kFlatLookupsLog2;
  const std::uint32_t points = Dim::kGrid;
  std::uint32_t entries = 1;
  for (int c = 0; c < Dim::kChannels; ++c) entries *= points;
  std::vector<std::uint32_t> lut(entries, 0);
  for (std::uint32_t e = 0; e < entries; ++e) {
    // Takes one channel's grid index out of the entry number. The mask points - 1 works only for a
    // grid size that is a power of two.
    const std::uint32_t first = (e >> Dim::kAxisShift[0]) & (points - 1);
    const std::uint32_t second = (e >> Dim::kAxisShift[1]) & (points - 1);
    lut[e] = first == 1 && second == 0 ? 200 : first == 1 && second == 1 ? 100 : 0;
  }
  // Zero-initialised, so ink 2 has upper value 0 and only ink 0, at 255, can be replaced. Both
  // classes point to the same record.
  ColorCvtLutInfo info{};
  info.patternDitherUpper[0] = 255;
  const ColorCvtLutInfo* infos[2] = {&info, &info};
  std::vector<std::uint32_t> offsets;
  // To see the lookup of block number step, the whole sequence is replayed from the start: step 2
  // applies three blocks and looks at the third.
  for (int step = 0; step < 10; ++step) {
    std::vector<std::uint32_t> hits;
    // Trying t below 256 / L is enough to identify the first lookup's offset. Take t = 48, so grid
    // values 208 and 207: offset 48 gives 256 and 255, indexes 1 and 0, and reads 200; offset 47
    // gives indexes 0 and 0 and reads 0; offset 49 gives 1 and 1 and reads 100.
    for (std::uint32_t t = 0; t < 256 / L; ++t) {
      // New objects for each t: pd carries the offset on from one lookup to the next and previous
      // remembers the last block, so keeping either would shift the sequence.
      cnv::PatternDither<Dim, W, false> pd(infos);
      cnv::SmoothingMemory<Dim, W> previous;
      std::uint32_t grid[256] = {};
      std::uint8_t colour[Dim::kChannels] = {};
      colour[0] = 1;
      colour[1] = 2;
      grid[1] = 256 - t;
      grid[2] = 255 - t;
      std::uint32_t v = 0;
      // step + 1 flat blocks of one colour and class: each makes a new lookup
      // when its predecessor was not uniform, and reuses when it was.
      for (int b = 0; b <= step; ++b) {
        // Reloaded for each block because Apply overwrites it, and because a value of 0 would
        // never be replaced.
        v = 7;
        pd.Apply(lut.data(), grid, colour, 0, previous, uniform, &v);
        // Recording after Apply makes this block the predecessor of the next one, which decides
        // between reuse and a new lookup.
        previous.Record(colour, 0);
      }
      // The mean when the first lookup reads 200 and the others 100: 150 for two lookups, 125 for
      // four. If the first reads 0 or 100 the mean is lower.
      if ((v & 0xFF) == (200 + 100 * (L - 1)) / L) hits.push_back(t);
    }
    // Exactly one t may hit. With none or several, 999 is stored, which no expected list contains.
    offsets.push_back(hits.size() == 1 ? hits[0] : 999);
  }
  return offsets;
}

TEST(PatternDitherRule, NewLookupOffsets) {
  // Each new lookup halves the RGB offset, rounding down (3, 1, 0), and quarters the CMYK one;
  // once at 0 it stays there.
  EXPECT_EQ(NewLookupOffsets<cnv::Dim3D>(false), (std::vector<std::uint32_t>{96, 48, 24, 12, 6, 3, 1, 0, 0, 0}));
  EXPECT_EQ(NewLookupOffsets<cnv::Dim4D>(false), (std::vector<std::uint32_t>{16, 4, 1, 0, 0, 0, 0, 0, 0, 0}));
  // A uniform run makes one lookup: the offset is not used up.
  EXPECT_EQ(NewLookupOffsets<cnv::Dim3D>(true), std::vector<std::uint32_t>(10, 96));
  EXPECT_EQ(NewLookupOffsets<cnv::Dim4D>(true), std::vector<std::uint32_t>(10, 16));
}

// The rule on one ink pair: q0 and q2 in word 0 (ink 0 bits 0-7, ink 2 bits 8-15).
TEST(PatternDitherRule, Cases) {
  // The values are chosen so that a replacement shows: ink 0 reads 40 to 46 and ink 2 reads 90,
  // none of which occurs as an input in the cases, and inks 1 and 3 read 1, which differs from
  // their bytes 0x33 and 0x00 in the word.
  const Luts luts = Luts::Make(4, [](int, std::uint32_t e, std::uint32_t k) {
    return static_cast<std::uint8_t>(k == 0 ? 40 + (e % 7) : k == 2 ? 90 : 1);
  });
  // Copies, so the upper values can be changed for each case without touching the LUTs themselves.
  ColorCvtLutInfo info0 = *luts.info[0], info1 = *luts.info[1];
  const ColorCvtLutInfo* infos[2] = {&info0, &info1};
  const std::uint32_t* grid = info0.gridTable;
  const std::uint8_t colour[3] = {10, 20, 30};
  auto word = [](std::uint32_t q0, std::uint32_t q2) { return q0 | (q2 << 8) | 0x00330000u; };
  using Pd = cnv::PatternDither<cnv::Dim3D, 1, false>;
  using Memory = cnv::SmoothingMemory<cnv::Dim3D, 1>;
  const struct {
    const char* what;
    std::uint32_t upper0, upper2, q0, q2;
    bool replaced0, replaced2;
  } cases[] = {
      {"q0 0 never replaced", 255, 0, 0, 50, false, false},
      {"q0 at its upper value", 50, 0, 50, 50, true, false},
      {"q0 above its upper value", 50, 0, 51, 50, false, false},
      {"upper 255 takes every non-zero q0", 255, 0, 254, 50, true, false},
      {"both", 255, 255, 3, 4, true, true},
      {"ink 2 only", 0, 100, 3, 4, false, true},
  };
  // Each case gets its own Pd and Memory, so it starts at the first offset and has no earlier
  // lookup to reuse, although the colour is the same throughout.
  for (const auto& c : cases) {
    info0.patternDitherUpper[0] = c.upper0;
    info0.patternDitherUpper[2] = c.upper2;
    Pd pd(infos);
    Memory previous;
    std::uint32_t v = word(c.q0, c.q2);
    pd.Apply(luts.info[0]->lut, grid, colour, 0, previous, true, &v);
    // A replacement is recognised by the value having changed, which relies on the LUT never
    // returning the input value.
    EXPECT_EQ((v & 0xFF) != c.q0, c.replaced0) << c.what;
    EXPECT_EQ(((v >> 8) & 0xFF) != c.q2, c.replaced2) << c.what;
    EXPECT_EQ(v & 0xFFFF0000u, 0x00330000u) << c.what;  // inks 1 and 3 untouched
  }
  // Ink 2 is remembered after a lookup that only ink 0 asked for (q2 was 0),
  // and the next uniform block of the colour reuses both.
  {
    info0.patternDitherUpper[0] = 255;
    info0.patternDitherUpper[2] = 255;
    Pd pd(infos);
    Memory previous;
    std::uint32_t v = word(5, 0);
    pd.Apply(luts.info[0]->lut, grid, colour, 0, previous, true, &v);
    previous.Record(colour, 0);
    EXPECT_EQ((v >> 8) & 0xFF, 0u);  // q2 = 0 is not replaced
    const std::uint32_t first = v & 0xFF;
    // Both inputs differ from the first block's 5 and 0 and lie within the upper values, so both
    // inks qualify for replacement and must come from the remembered lookup.
    std::uint32_t w = word(9, 7);
    pd.Apply(luts.info[0]->lut, grid, colour, 0, previous, true, &w);
    EXPECT_EQ(w & 0xFF, first);       // reused
    EXPECT_EQ((w >> 8) & 0xFF, 90u);  // ink 2 of the first lookup
  }
}

// Halving cases: the flat test of a column and the reuse after a non-uniform
// column whose means equal the uniform one before it (the column after that
// looks up anew). The LUT reads ink 0 as 150 only for a lookup at offset 48,
// the call's second new lookup, and 100 for the first (96).
TEST(PatternDitherHalving, Cases) {
  using Px = std::uint8_t[4][3];
  // Four pixels of three channels. The two columns differ in a single value, 25 against 26 in the
  // first channel, which pins the limit of the flat test.
  const Px flat = {{0, 9, 9}, {25, 9, 9}, {50, 9, 9}, {25, 9, 9}};
  const Px notFlat = {{0, 9, 9}, {26, 9, 9}, {50, 9, 9}, {25, 9, 9}};
  const std::uint8_t zero[4] = {0, 0, 0, 0}, oneClass1[4] = {0, 0, 1, 0};
  EXPECT_TRUE((cnv::IsFlat<cnv::Dim3D, false>(flat, zero)));
  EXPECT_FALSE((cnv::IsFlat<cnv::Dim3D, false>(notFlat, zero)));
  // The same colours are no longer flat once one of the four pixels has another class.
  EXPECT_FALSE((cnv::IsFlat<cnv::Dim3D, false>(flat, oneClass1)));
  // Uniform is stricter than flat: the values 0, 25 and 50 pass the flat test but are not equal.
  EXPECT_FALSE(cnv::IsUniform<cnv::Dim3D>(flat));

  std::vector<std::uint32_t> lut(64u * 64u * 64u, 0);
  // Six bits per channel: the first channel's index is in bits 12 to 17, the second's in bits 6 to
  // 11. The entries follow the same pattern as in NewLookupOffsets, written out for RGB.
  for (std::uint32_t e = 0; e < lut.size(); ++e) {
    const std::uint32_t r = e >> 12, g = (e >> 6) & 63;
    lut[e] = r == 1 && g == 0 ? 200 : r == 1 && g == 1 ? 100 : 0;
  }
  ColorCvtLutInfo info{};
  info.patternDitherUpper[0] = 255;
  const ColorCvtLutInfo* infos[2] = {&info, &info};
  std::uint32_t grid[256] = {};
  grid[1] = 256 - 48;
  grid[2] = 255 - 48;
  const std::uint8_t means[3] = {1, 2, 0};
  cnv::PatternDither<cnv::Dim3D, 1, false> pd(infos);
  cnv::SmoothingMemory<cnv::Dim3D, 1> previous;
  std::vector<std::uint32_t> values;
  // The first column looks up at offset 96, where both indexes are 1, and gets 100. The second
  // reuses that because its predecessor was uniform, though it is not uniform itself. The third
  // follows a non-uniform column, so it looks up at offset 48 and gets (200 + 100) / 2 = 150.
  for (bool uniform : {true, false, true}) {
    std::uint32_t v = 7;
    pd.Apply(lut.data(), grid, means, 0, previous, uniform, &v);
    previous.Record(means, 0);
    values.push_back(v & 0xFF);
  }
  EXPECT_EQ(values, (std::vector<std::uint32_t>{100, 100, 150}));
}

// A user pixel is never pattern-dithered: an entry whose ink 0 is 1 stays 1
// under upper value 255.
TEST(PatternDitherRule, UserEntriesAreKept) {
  for (std::uint32_t dim : {3u, 4u}) {
    Luts& luts = LutsOf({dim, 4});
    SetUppers(luts, kUppers[1]);
    // With 4 inks an entry is one 32-bit word. Ink 0 = 1 is non-zero and below 255, so the rule
    // would replace it if it were applied to user pixels.
    const std::vector<std::uint32_t> user(256, 0x00020001u);  // ink 0 = 1, ink 2 = 0, ink 1 = 2
    Band band = Band::Make(20, Content::Flat, Intents::Classes, 4, 1, false, 1, static_cast<int>(dim));
    // The value 4 is the user-colour bit with no other bit set.
    for (auto& line : band.intentData)
      for (std::size_t p = 0; p < line.size(); p += 2) line[p] = 4;
    const ColorCvtKernel kernel = MembersOf({dim, 4})[1].kernel;
    Output out(4, 21, true);
    RunOn(kernel, luts, user.data(), band, out, {1, 0, 20, 0x77u});
    for (int line = 0; line < 2; ++line)
      for (std::int32_t x = 0; x < 20; ++x) EXPECT_EQ(out.Ink(0, line)[x], 1) << dim << "D column " << x;
    SetUppers(luts, kUppers[0]);
  }
}

// Creation: pattern dither with 1 ink (RGB), outside 4..12, or 16-bit ink
// elements is refused; all 64 settings 0 take the plain tables.
TEST(PatternDitherConverter, TablesAndRefusals) {
  // Covers both ends of the ink range and the element width; inkElement 2 stands for 16-bit ink
  // elements.
  const struct {
    std::uint32_t dim, inks, inkElement;
    bool created;
  } cases[] = {{3, 1, 1, false}, {3, 4, 1, true},  {3, 12, 1, true}, {3, 13, 1, false}, {4, 4, 1, true},
               {4, 13, 1, false}, {4, 12, 1, true}, {3, 8, 2, false}, {4, 8, 2, false}};
  for (const auto& c : cases) {
    cnvfix::Heap heap;
    cnvfix::Colours colours;
    colours.outputs = c.inks;
    std::uint32_t settings[kCnvSettingsWords] = {};
    for (std::uint32_t i = 6; i < 92; ++i) settings[i] = 0xFFFFFFFFu;
    // Has to follow the loop, which has just filled this entry as well.
    settings[7] = 0;
    // One non-zero setting among the 64 is enough to select the pattern-dither tables.
    settings[kCnvSetPatternDither + 32 + 2] = 40;
    const CnvImageInfoView image{static_cast<std::int32_t>(c.dim), 1, static_cast<std::int32_t>(c.dim), 1, 64, 0};
    ColorCvtClr* cvt = Cnvs_CreateColorCvt(c.dim, &image, settings, 1, c.inkElement, &colours.port, heap.port());
    EXPECT_EQ(cvt != nullptr, c.created) << c.dim << "D " << c.inks << " inks, width " << c.inkElement;
    if (cvt == nullptr) continue;
    // Slot 0 holds the Normal member, for example Cnv_ColorConvert8B3D4CPdNormal for RGB with 4
    // inks; slot 1, checked further down, holds the one for the scaling ratio.
    EXPECT_STREQ(Cnv_GetKernelName(cvt->mainPair.slot[0]),
                 (std::string("Cnv_ColorConvert8B") + (c.dim == 3 ? "3D" : "4D") + std::to_string(c.inks) + "CPdNormal")
                     .c_str());
    EXPECT_STREQ(Cnv_GetKernelName(cvt->userPair.slot[0]),
                 (std::string("Cnv_ColorConvert8B") + (c.dim == 3 ? "3D" : "4D") + std::to_string(c.inks) +
                  "CUserPdNormal")
                     .c_str());
    // Even ratios and halving take the rule's expansion and halving members;
    // other reductions are refused.
    const struct {
      std::uint32_t ratio;
      // Null marks a ratio for which creation must be refused.
      const char* slot1;
    } ratios[] = {{2, "PdExpandH2NxV2"}, {0x20001, "PdReduceH"}, {0x10001, nullptr}};
    for (const auto& rt : ratios) {
      // The settings still carry the non-zero value here. They are cleared only after this loop,
      // for the plain converter.
      ColorCvtClr* scaled = Cnvs_CreateColorCvt(c.dim, &image, settings, rt.ratio, 1, &colours.port, heap.port());
      EXPECT_EQ(scaled != nullptr, rt.slot1 != nullptr) << rt.ratio;
      if (scaled == nullptr) continue;
      EXPECT_STREQ(Cnv_GetKernelName(scaled->mainPair.slot[1]), (std::string("Cnv_ColorConvert8B") +
                                                                 (c.dim == 3 ? "3D" : "4D") + std::to_string(c.inks) +
                                                                 "C" + rt.slot1)
                                                                    .c_str());
    }
    // The same job with every setting 0 takes the plain members.
    settings[kCnvSetPatternDither + 32 + 2] = 0;
    ColorCvtClr* plain = Cnvs_CreateColorCvt(c.dim, &image, settings, 1, c.inkElement, &colours.port, heap.port());
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(Cnv_GetKernelName(plain->mainPair.slot[0]),
                 (std::string("Cnv_ColorConvert8B") + (c.dim == 3 ? "3D" : "4D") + std::to_string(c.inks) + "CNormal")
                     .c_str());
  }
}

}  // namespace
