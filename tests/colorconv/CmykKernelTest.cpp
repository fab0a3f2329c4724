// The CMYK 8-bit members (Normal, ExpandH2NxV2, user colour; 4 to 16 inks)
// against the per-ink reference model, and the worked numbers of the CMYK walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/DoubleGamma.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/WalkCore.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "tests/colorconv/KernelHarness.h"

namespace {

using namespace kernelharness::names;

// Returns a reference, so changes to the gamma tables or the LUT data reach other tests that ask
// for the same ink count. Tests that need particular tables therefore set them first.
Luts& CmykLuts(std::uint32_t inks) { return kernelharness::HeldLuts(inks, 4, 0xC3F0u + inks); }
const ColorCvtFuncEntry& Row(CnvTableId id, std::uint32_t inks) { return RowOf(id, inks); }


struct Member {
  const char* walk;
  ColorCvtKernel kernel;
  CnvRefKernel ref;
};

// Pairs each kernel with the model settings that describe it. The user row supplies just its
// Normal member; the first two come from the plain row.
std::vector<Member> MembersOf(const ColorCvtFuncEntry& row, const ColorCvtFuncEntry& userRow) {
  const std::uint32_t n = row.inkCount;
  return {{"Normal", row.normal, {4, n, CnvRefWalk::Normal, CnvRefOption::Plain}},
          {"ExpandH2NxV2", row.expandH2NxV2, {4, n, CnvRefWalk::ExpandH2NxV2, CnvRefOption::Plain}},
          {"UserNormal", userRow.normal, {4, n, CnvRefWalk::Normal, CnvRefOption::UserColour}}};
}

// The table has no stored length here: the walk ends at the row whose ink count is kCnvTableEnd.
std::vector<std::uint32_t> CmykRows() {
  std::vector<std::uint32_t> n;
  for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(CnvTableId::Color4DFuncTable); row->inkCount != kCnvTableEnd;
       ++row)
    n.push_back(row->inkCount);
  return n;
}



// The braces hold scale, first pixel, end pixel (exclusive) and seed; after content and intents
// come the pixel step in samples, the bytes per sample and whether both lines are equal. A step of
// 5 leaves one sample between pixels that the four channels must skip. Odd widths, a single pixel
// and an empty range are there because the walk takes output columns in pairs.
const Scenario kNormalScenarios[] = {
    {"R1 mixed", {1, 0, 61, 0x12345678u}, Content::Mixed, Intents::None, 4, 1, false},
    {"R1 offset, odd width, user", {1, 5, 40, 0xCAFEBABEu}, Content::Mixed, Intents::WithUser, 4, 1, false},
    {"R1 noise 16-bit", {1, 3, 50, 0x0u}, Content::Noise, Intents::WithUser, 5, 2, false},
    {"R1 flat", {1, 0, 64, 0xFFFFFFFFu}, Content::Flat, Intents::None, 4, 1, false},
    {"R1 steps", {1, 0, 120, 0x0F0F0F0Fu}, Content::Steps, Intents::Classes, 4, 1, false},
    {"R2 steps", {2, 1, 60, 0x2468ACE0u}, Content::Steps, Intents::Classes, 4, 1, false},
    {"R3 user", {3, 0, 21, 0x13579BDFu}, Content::Mixed, Intents::WithUser, 4, 1, false},
    {"R3 gradient 16-bit", {3, 4, 19, 0x0BADF00Du}, Content::Gradient, Intents::None, 5, 2, false},
    {"R8 same lines", {8, 2, 9, 0x600DF00Du}, Content::Mixed, Intents::Classes, 4, 1, true},
    {"R1 same lines", {1, 0, 45, 0x11111111u}, Content::Noise, Intents::None, 4, 1, true},
    {"one pixel", {1, 7, 8, 0x76543210u}, Content::Mixed, Intents::WithUser, 4, 1, false},
    {"empty", {1, 9, 9, 0x1u}, Content::Mixed, Intents::None, 4, 1, false},
};
const std::vector<Scenario> kExpandScenarios = kernelharness::ExpansionScenarios(
    4, {{"R2 odd first, steps", {2, 5, 63, 0xCAFEBABEu}, Content::Steps, Intents::None, 4, 1, true}});
// For halving, the scale carries a divisor in its upper 16 bits and a multiplier in the lower:
// 0x20001 is 1 over 2.
const std::vector<Scenario> kReduceScenarios = kernelharness::HalvingScenarios(
    4, {{"same lines", {0x20001, 0, 40, 0x11111111u}, Content::Noise, Intents::Classes, 4, 1, true}});

class CmykRow : public ::testing::TestWithParam<std::uint32_t> {};

// Every CMYK member of a row, bit for bit against the model, plus the guard
// bytes around what it writes and the relations between the members.
TEST_P(CmykRow, MembersMatchTheReference) {
  const std::uint32_t n = GetParam();
  Luts& luts = CmykLuts(n);
  luts.SetGammaTables(true);
  const std::vector<std::uint32_t> user = kernelharness::UserTable(n);
  for (const Member& m :
       MembersOf(Row(CnvTableId::Color4DFuncTable, n), Row(CnvTableId::Color4DUserSpecFuncTable, n))) {
    ASSERT_NE(m.kernel, nullptr) << m.walk;
    const bool expand = m.ref.walk == CnvRefWalk::ExpandH2NxV2;
    const Scenario* begin = expand ? kExpandScenarios.data() : std::begin(kNormalScenarios);
    const Scenario* end = expand ? kExpandScenarios.data() + kExpandScenarios.size() : std::end(kNormalScenarios);
    for (const Scenario* s = begin; s != end; ++s) {
      SCOPED_TRACE(::testing::Message() << m.walk << ": " << s->what);
      // Two pixels more than the range needs, so the run does not end at the end of the line data.
      const Band band = Band::Make(s->run.end + 2, s->content, s->intents, s->pixelStep, s->bytesPerSample,
                                   s->sameLines, 7, 4);
      // The extra column is for the spare write of an odd width. With scale 3 and pixels 4 to 19
      // the output is columns 12 to 56, 45 of them, and the spare column 57 is the last of the 58.
      const std::int32_t width = s->run.end * static_cast<std::int32_t>(s->run.scale) + 1;
      const bool intents = s->intents != Intents::None;
      Output fast(n, width, intents);
      // The model's band is taken from the fresh output before the kernel runs, so both start from
      // the same contents. Settings made afterwards, like the expansion flag, have to be handed to
      // both.
      CnvRefBand slow = fast.Model();
      fast.SetVExpansion(expand, slow);
      RunOn(m.kernel, luts, user.data(), band, fast, s->run);
      kernelharness::Run(
          [&](ColorCvtInputLines* holder, const Span& r) {
            CnvRef_Convert(m.ref, luts.table, user.data(), &slow, r.seed, band.pixelStep, band.bytesPerSample,
                           r.scale, holder, band.intents, band.intentStep, r.first, r.end);
          },
          band, s->run);
      kernelharness::ExpectMatchesModel(fast, slow);
      // Nothing beyond the output columns and the spare one of an odd width.
      const std::int32_t outFirst = s->run.first * static_cast<std::int32_t>(s->run.scale);
      // An empty range gives outEnd == outFirst and no spare, so the loop below then demands
      // untouched guard bytes over the whole line.
      const std::int32_t outEnd = s->run.end * static_cast<std::int32_t>(s->run.scale);
      const std::int32_t spareEnd = outEnd + ((outEnd - outFirst) % 2);
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::vector<std::uint8_t> v = fast.Ink(k, 0);
        for (std::int32_t x = 0; x < fast.length; ++x) {
          if (x < outFirst || x >= spareEnd) {
            ASSERT_EQ(v[x], kernelharness::kGuard) << "ink " << k << " column " << x;
          }
        }
      }
    }
  }
  // Expansion writes line 0 as Normal writes both lines of two identical lines.
  const ColorCvtFuncEntry& row = Row(CnvTableId::Color4DFuncTable, n);
  for (std::uint32_t scale : {2u, 4u, 8u}) {
    SCOPED_TRACE(::testing::Message() << "expansion against Normal, R " << scale);
    const Span run{scale, 3, 30, 0xDEC0DE01u * scale};
    // Equal input lines make the two members comparable: Normal sees the same pixels in both
    // lines, as the expansion does from one. Both runs share the seed, as a different one would
    // change the dither offsets.
    const Band band = Band::Make(run.end + 1, Content::Mixed, Intents::Classes, 4, 1, true, 17, 4);
    Output normal(n, 30 * 8 + 1, true), expand(n, 30 * 8 + 1, true);
    Int_SetVExpansion(expand.interm, 1);
    // The plain members get a null user table, so they must work without one.
    RunOn(row.normal, luts, nullptr, band, normal, run);
    RunOn(row.expandH2NxV2, luts, nullptr, band, expand, run);
    for (std::uint32_t k = 0; k < n; ++k) {
      ASSERT_EQ(normal.Ink(k, 0), expand.Ink(k, 0)) << k;
      ASSERT_EQ(normal.Ink(k, 1), normal.Ink(k, 0)) << k;
    }
    ASSERT_EQ(normal.Intent(0), expand.Intent(0));
  }
  // Without bit 0x04 the user member is the Normal member.
  Band plainIntents = Band::Make(41, Content::Mixed, Intents::Classes, 4, 1, false, 29, 4);
  // Clears the bit in every stored intent byte and keeps the other bits, so the classes still vary
  // while no pixel counts as a user pixel.
  for (auto& line : plainIntents.intentData)
    for (std::uint8_t& intent : line) intent &= static_cast<std::uint8_t>(~cnv::kUserColourBit);
  for (std::uint32_t scale : {1u, 3u}) {
    Output plain(n, 40 * 3 + 1, true), withUser(n, 40 * 3 + 1, true);
    RunOn(row.normal, luts, nullptr, plainIntents, plain, {scale, 1, 40, 0x1234u});
    RunOn(Row(CnvTableId::Color4DUserSpecFuncTable, n).normal, luts, user.data(), plainIntents, withUser,
          {scale, 1, 40, 0x1234u});
    kernelharness::ExpectSameOutput(plain, withUser);
  }
}

// The halving member under both reduction methods, with neutral tables and with
// tables that differ per class; the same line twice gives line 1 = line 0.
TEST_P(CmykRow, HalvingMatchesTheReference) {
  const std::uint32_t n = GetParam();
  // The gamma tables matter to the reduction, which can average inks in decoded form; with neutral
  // tables alone, a mix-up of the classes' tables could go unnoticed.
  Luts& luts = CmykLuts(n);
  const CnvRefKernel ref{4, n, CnvRefWalk::ReduceH, CnvRefOption::Plain};
  const ColorCvtKernel kernel = Row(CnvTableId::Color4DFuncTable, n).reduceH;
  ASSERT_NE(kernel, nullptr);
  EXPECT_STREQ(Cnv_GetKernelName(kernel), ("Cnv_ColorConvert8B4D" + std::to_string(n) + "CReduceH").c_str());
  for (bool neutral : {true, false}) {
    luts.SetGammaTables(neutral);
    for (std::uint32_t method : {0u, 1u})
      for (const Scenario& s : kReduceScenarios) {
        SCOPED_TRACE(::testing::Message() << s.what << ", method " << method << (neutral ? ", neutral" : ""));
        const Band band = Band::Make(s.run.end + 2, s.content, s.intents, s.pixelStep, s.bytesPerSample,
                                     s.sameLines, 7, 4);
        const bool intents = s.intents != Intents::None;
        // Halving needs end / 2 columns; the one more shows a write past them.
        Output fast(n, s.run.end / 2 + 1, intents);
        CnvRefBand slow = fast.Model();
        // Given to the output and the model together, as they must average by the same method to
        // agree bit for bit.
        fast.SetReductionMethod(method, slow);
        RunOn(kernel, luts, nullptr, band, fast, s.run);
        kernelharness::Run(
            [&](ColorCvtInputLines* holder, const Span& r) {
              CnvRef_Convert(ref, luts.table, nullptr, &slow, r.seed, band.pixelStep, band.bytesPerSample,
                             r.scale, holder, band.intents, band.intentStep, r.first, r.end);
            },
            band, s.run);
        kernelharness::ExpectMatchesModel(fast, slow);
        // With the same pixels in both lines, a difference between the output lines would mean
        // that the second line uses other offsets or tables than the first.
        if (s.sameLines) {
          for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(fast.Ink(k, 1), fast.Ink(k, 0));
        }
      }
  }
  // Puts the neutral tables back, since the Luts object outlives this test.
  luts.SetGammaTables(true);
}

INSTANTIATE_TEST_SUITE_P(RealTables, CmykRow, ::testing::ValuesIn(CmykRows()),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return std::to_string(info.param) + "inks";
                         });

TEST(CmykTables, RowsOfBothBuilds) {
  // Ink counts 4 to 16 make 13 rows. The kernel names checked below tie each row to its ink count,
  // so a member placed in the wrong row shows up.
  EXPECT_EQ(CmykRows().size(), 13u);
  for (std::uint32_t n = 4; n <= 16; ++n) {
    const ColorCvtFuncEntry& row = Row(CnvTableId::Color4DFuncTable, n);
    EXPECT_STREQ(Cnv_GetKernelName(row.normal), ("Cnv_ColorConvert8B4D" + std::to_string(n) + "CNormal").c_str());
    EXPECT_STREQ(Cnv_GetKernelName(row.expandH2NxV2),
                 ("Cnv_ColorConvert8B4D" + std::to_string(n) + "CExpandH2NxV2").c_str());
    EXPECT_STREQ(Cnv_GetKernelName(Row(CnvTableId::Color4DUserSpecFuncTable, n).normal),
                 ("Cnv_ColorConvert8B4D" + std::to_string(n) + "CUserNormal").c_str());
  }
  // The 16-colour build: rows 4..12 and 16 (RGB also 1) with the same members,
  // none for 13..15.
  for (CnvTableId id : {CnvTableId::Color3DFuncTable, CnvTableId::Color3DUserSpecFuncTable,
                        CnvTableId::Color4DFuncTable, CnvTableId::Color4DUserSpecFuncTable}) {
    const bool rgb = id == CnvTableId::Color3DFuncTable || id == CnvTableId::Color3DUserSpecFuncTable;
    const CnvDispatchTable* t16 = Cnv_GetDispatchTableOf(CnvBuild::Colors16, id);
    std::vector<std::uint32_t> inks;
    for (std::uint32_t r = 0; r < t16->rowCount; ++r) {
      inks.push_back(t16->rows[r].inkCount);
      // Looks the row up by ink count, not by position: the 16 follows the 12 directly in this
      // build, so equal positions would not mean equal inks.
      const ColorCvtFuncEntry& same = Row(id, t16->rows[r].inkCount);
      EXPECT_EQ(t16->rows[r].normal, same.normal);
      EXPECT_EQ(t16->rows[r].expandH2NxV2, same.expandH2NxV2);
      EXPECT_EQ(t16->rows[r].reduceH, same.reduceH);
    }
    std::vector<std::uint32_t> expected{4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
    if (rgb) expected.insert(expected.begin(), 1);
    EXPECT_EQ(inks, expected);
    // Code that walks until the end mark needs it right behind the last counted row.
    EXPECT_EQ(t16->rows[t16->rowCount].inkCount, kCnvTableEnd);
  }
  // Tables without rows past 12 inks are the 32-colour build's own objects.
  EXPECT_EQ(Cnv_GetDispatchTableOf(CnvBuild::Colors16, CnvTableId::Color3DPatternDFuncTable)->rows,
            Cnv_GetFuncTable(CnvTableId::Color3DPatternDFuncTable));
  EXPECT_EQ(Cnv_GetFuncTables(CnvBuild::Colors16)[static_cast<int>(CnvTableId::Color4DFuncTable)],
            Cnv_GetDispatchTableOf(CnvBuild::Colors16, CnvTableId::Color4DFuncTable)->rows);
}

// The seed bits of one block (seed 0x9A3C5E71) and the offsets they make.
TEST(CmykNumbers, SeedBitsAndOffsets) {
  const std::uint32_t seed = 0x9A3C5E71u;
  cnv::DitherOffset offset(seed);
  // The first offset is the top byte of the seed. The second, 0x1A, lies 0x80 from 0x9A modulo
  // 256, although the top byte of the next seed is 0xF1, so it is tied to the offset before it.
  EXPECT_EQ(offset.Next(seed, true), 0x9Au);
  EXPECT_EQ(cnv::LookupRounding<1>(seed), 0u);  // non-flat rounding r1
  EXPECT_EQ(cnv::LookupRounding<2>(seed), 1u);  // flat rounding r4
  const std::uint32_t next = cnv::NextSeed(seed);
  EXPECT_EQ(next, 0xF1954FB0u);
  EXPECT_EQ(offset.Next(next, false), 0x1Au);

  // Offsets through the index: with grid value 256 - o for C and 255 - o for
  // M, a lookup reads C index 1 and M index 0 exactly when its offset is o.
  const std::uint32_t* base = CmykLuts(4).data[0].data();
  // Tries all 256 values of o and keeps those at which a lookup lands. For o = 77 the grid values
  // are 179 and 178: adding 77 gives 256 and 255, index 1 and 0. An offset of 78 would carry both
  // over 256, and 76 neither.
  auto offsets = [base](std::uint32_t d, auto log2) {
    // The shift arrives as an integral_constant because a template argument must be a constant,
    // and an ordinary function parameter is not one.
    constexpr int kLog2 = decltype(log2)::value;
    std::vector<std::uint32_t> found;
    for (std::uint32_t o = 0; o < 256; ++o) {
      std::uint32_t grid[256] = {};
      grid[1] = 256 - o;
      grid[2] = 255 - o;
      // Y and K use grid entry 0, whose value 0 stays below 256 with any offset, so they leave the
      // index bits of C and M alone.
      const std::uint8_t colour[4] = {1, 2, 0, 0};
      const std::uint32_t* e[1 << kLog2];
      cnv::LookupEntries<cnv::Dim4D, 1, kLog2>(base, grid, colour, d, e);
      for (int i = 0; i < (1 << kLog2); ++i) {
        const auto index = static_cast<std::uint32_t>(e[i] - base);
        // The index packs 5 bits per channel, with C from bit 15 and M from bit 10.
        if (((index >> 15) & 31) == 1 && ((index >> 10) & 31) == 0) found.push_back(o);
      }
    }
    return found;
  };
  // With 2^k lookups the offsets are (d >> k) plus multiples of 256 >> k: 0x9A is 154, so two
  // lookups use 77 and 77 + 128, four use 38 and steps of 64, and one uses 154 itself.
  EXPECT_EQ(offsets(0x9A, std::integral_constant<int, 1>{}), (std::vector<std::uint32_t>{77, 205}));
  EXPECT_EQ(offsets(0x9A, std::integral_constant<int, 2>{}), (std::vector<std::uint32_t>{38, 102, 166, 230}));
  EXPECT_EQ(offsets(0x1A, std::integral_constant<int, 1>{}), (std::vector<std::uint32_t>{13, 141}));
  EXPECT_EQ(offsets(0x9A, std::integral_constant<int, 0>{}), (std::vector<std::uint32_t>{0x9A}));
}

// The flat test and the smoothing limits of CMYK.
TEST(CmykNumbers, FlatAndSmoothingCases) {
  using Px = std::uint8_t[4][4];
  // Builds a 2 x 2 block with a, b in the upper line and c, e in the lower. The values differ in
  // one channel, the others stay at 100, and the intents apply to the first and last pixel.
  auto flat = [](int a, int b, int c, int e, int channel, std::uint8_t i0 = 0, std::uint8_t i3 = 0) {
    Px px;
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 4; ++ch) px[p][ch] = 100;
    px[0][channel] = static_cast<std::uint8_t>(a);
    px[1][channel] = static_cast<std::uint8_t>(b);
    px[2][channel] = static_cast<std::uint8_t>(c);
    px[3][channel] = static_cast<std::uint8_t>(e);
    const std::uint8_t in[4] = {i0, 0, 0, i3};
    return cnv::IsFlat<cnv::Dim4D, true>(px, in);
  };
  // The test compares the diagonals, a with e and b with c, and allows 25. Neighbours may lie
  // further apart: 100, 75 over 50, 125 is flat because both diagonals differ by exactly 25,
  // although c and e differ by 75.
  const struct {
    const char* what;
    int a, b, c, e, channel;
    std::uint8_t i0, i3;
    bool flat;
  } cases[] = {
      {"C 100, 120 over 95, 125", 100, 120, 95, 125, 0, 0, 0, true},
      {"a - e 25", 100, 100, 100, 125, 1, 0, 0, true},
      {"a - e 26", 100, 100, 100, 126, 1, 0, 0, false},
      {"b - c 26", 100, 100, 74, 100, 3, 0, 0, false},
      {"c, e 75 apart", 100, 75, 50, 125, 2, 0, 0, true},
      {"classes 1 and 0", 100, 100, 100, 100, 0, 1, 0, false},
      {"classes 1 and 1 (intent 5 is a user pixel)", 100, 100, 100, 100, 0, 1, 5, false},
      {"intents 3 and 0 are class 0", 100, 100, 100, 100, 0, 3, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(flat(c.a, c.b, c.c, c.e, c.channel, c.i0, c.i3), c.flat) << c.what;

  // The limit is 8 for C, M and K but 20 for Y, each tried at the limit and one above.
  const struct {
    int channel, difference;
    bool smoothed;
  } limits[] = {{0, 8, true}, {0, 9, false}, {1, 8, true}, {1, 9, false},
                {2, 20, true}, {2, 21, false}, {3, 8, true}, {3, 9, false}};
  for (const auto& l : limits) {
    // A new memory per case, so that just the first colour below can act on the second.
    cnv::SmoothingMemory<cnv::Dim4D, 1> memory;
    std::uint8_t first[4] = {100, 100, 100, 100};
    std::uint32_t v = 0x00100010u;
    memory.Apply(first, 0, 0, &v);
    std::uint8_t second[4] = {100, 100, 100, 100};
    second[l.channel] = static_cast<std::uint8_t>(100 + l.difference);
    std::uint32_t w = 0x00300030u;
    memory.Apply(second, 0, 0, &w);
    // Within the limit the second value is averaged with the remembered one, 0x10 and 0x30 giving
    // 0x20 in both halves; beyond it the value stays as it was.
    EXPECT_EQ(w, l.smoothed ? 0x00200020u : 0x00300030u) << l.channel << " " << l.difference;
  }
}

// R = 3 reads the columns (0,0) (0,1) (1,1) (2,2) (2,3) (3,3): seen through a
// user table indexed by K, every pixel a user pixel whose K is its column.
TEST(CmykNumbers, ColumnsUnderExpansionAndSampleWidth) {
  const std::uint32_t n = 4;
  const Luts& luts = CmykLuts(n);
  std::vector<std::uint32_t> user(256);
  // Repeats K in all four bytes, so any of the four inks shows which input column was read.
  for (std::uint32_t i = 0; i < 256; ++i) user[i] = i * 0x01010101u;
  const ColorCvtKernel kernel = Row(CnvTableId::Color4DUserSpecFuncTable, n).normal;
  for (int width : {1, 2}) {
    // Eight pixels, K = column, 2-byte samples with any low byte.
    std::vector<std::uint8_t> samples(8 * 4 * 2);
    for (int p = 0; p < 8; ++p)
      for (int ch = 0; ch < 4; ++ch) {
        const std::size_t s = static_cast<std::size_t>(p) * 4 + ch;
        const auto v = static_cast<std::uint8_t>(ch == 3 ? p : 60 + 10 * ch);
        if (width == 2) {
          // Samples of two bytes carry the value in the second one. The low byte alternates
          // between its extremes, so a kernel that let it round into the value would return wrong
          // columns.
          samples[2 * s] = static_cast<std::uint8_t>(p % 2 == 0 ? 0xFF : 0x00);  // 0x..FF and 0x..00 alike
          samples[2 * s + 1] = v;
        } else {
          samples[s] = v;
        }
      }
    const std::uint8_t* planes[8];
    // Pointers 0 to 3 are the channels of the first line, 4 to 7 those of the second; both lines
    // use the same samples.
    for (int i = 0; i < 8; ++i) planes[i] = samples.data() + (i % 4) * width;
    ColorCvtInputLines holder{planes};
    const std::uint8_t intents[8] = {4, 4, 4, 4, 4, 4, 4, 4};
    const std::uint8_t* intentLines[2] = {intents, intents};
    Output out(n, 8 * 3 + 1, true);
    kernel(luts.table, user.data(), out.interm, 0x55u, 4, width, 3, &holder, intentLines, 1, 0, 4);
    const std::vector<std::uint8_t> line = out.Ink(1, 0);
    // Output column x shows pixel x / 3: columns 2 and 3 form one block yet come from pixels 0 and
    // 1, so a block may straddle two input pixels.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(line[x], x / 3) << "width " << width << " column " << x;
  }
}

// User pixels: K picks the entry whatever C, M, Y and the class; four equal
// user pixels are not flat, and the flat block after them is not smoothed.
TEST(CmykNumbers, UserPixels) {
  const std::uint32_t n = 4;
  const Luts& luts = CmykLuts(n);
  std::vector<std::uint32_t> user(256);
  // Flips one of the four bytes, so an ink read from the wrong position of the entry is noticed:
  // entry 17 becomes 0x11EE1111.
  for (std::uint32_t i = 0; i < 256; ++i) user[i] = (i * 0x01010101u) ^ 0x00FF0000u;
  const ColorCvtKernel kernel = Row(CnvTableId::Color4DUserSpecFuncTable, n).normal;
  // Blocks: flat colour F, four user pixels of colour F (K 17), F again.
  auto convert = [&](std::uint8_t firstK, std::uint8_t intent) {
    std::uint8_t samples[6 * 4];
    for (int p = 0; p < 6; ++p) {
      // The two user pixels differ in C and M but share K = 17, so equal results show that K alone
      // selects the entry.
      samples[p * 4 + 0] = static_cast<std::uint8_t>(p == 2 ? 200 : 120);
      samples[p * 4 + 1] = static_cast<std::uint8_t>(p == 3 ? 3 : 90);
      samples[p * 4 + 2] = 60;
      samples[p * 4 + 3] = p < 2 ? firstK : 17;
    }
    const std::uint8_t* planes[8];
    for (int i = 0; i < 8; ++i) planes[i] = samples + i % 4;
    ColorCvtInputLines holder{planes};
    const std::uint8_t intents[6] = {0, 0, intent, intent, 0, 0};
    const std::uint8_t* intentLines[2] = {intents, intents};
    auto out = std::make_unique<Output>(n, 7, true);
    kernel(luts.table, user.data(), out->interm, 0x9A3C5E71u, 4, 1, 1, &holder, intentLines, 1, 0, 6);
    return out;
  };
  for (std::uint8_t intent : {std::uint8_t{0x04}, std::uint8_t{0x05}}) {
    auto a = convert(17, intent);
    for (std::uint32_t k = 0; k < n; ++k)
      for (int x : {2, 3}) EXPECT_EQ(a->Ink(k, 0)[x], cnv::InkOf(&user[17], k)) << "intent " << int(intent);
    // The intent goes to the output with its user bit and class intact.
    EXPECT_EQ(a->Intent(0)[2], intent);
    // The third block equals itself whatever the first block was: no smoothing across the user block.
    auto b = convert(200, intent);
    for (std::uint32_t k = 0; k < n; ++k) {
      EXPECT_EQ(a->Ink(k, 0)[4], b->Ink(k, 0)[4]);
      EXPECT_NE(a->Ink(k, 0)[0], 0xA5);
    }
  }
}

// Halving ranges: F = 10, E = 30 writes columns 5..14; F = 6, E = 20 columns
// 3..9, each from the input pair (2x, 2x + 1), with the left pixels' intents; a
// divisor of 0 sets no writing area, an empty range sets it and writes nothing.
TEST(CmykHalving, Ranges) {
  const std::uint32_t n = 4;
  const Luts& luts = CmykLuts(n);
  const ColorCvtKernel kernel = Row(CnvTableId::Color4DFuncTable, n).reduceH;
  // Every pixel a colour of its own, far from its neighbours (non-flat), K = column.
  Band band = Band::Make(32, Content::Noise, Intents::Classes, 4, 1, false, 3, 4);
  for (int line = 0; line < 2; ++line)
    for (std::int32_t p = 0; p < 32; ++p) {
      band.planeData[line][static_cast<std::size_t>(p) * 4 + 0] = static_cast<std::uint8_t>(p % 2 == 0 ? 0 : 255);
      band.planeData[line][static_cast<std::size_t>(p) * 4 + 3] = static_cast<std::uint8_t>(p * 8);
      // Left pixels carry 0x40 plus their column and right ones 7, so the output intent names its
      // source: column 5 must hold 0x40 + 10. The intents lie two bytes apart.
      band.intentData[line][static_cast<std::size_t>(p) * 2] = static_cast<std::uint8_t>(p % 2 == 0 ? 0x40 + p : 7);
    }
  const struct {
    std::int32_t first, end;
    std::pair<std::int32_t, std::int32_t> area;
  } cases[] = {{10, 30, {5, 10}}, {6, 20, {3, 7}}, {8, 8, {4, 0}}};
  // The area is a first column and a count, both half of the input: pixels 10 to 29 give {5, 10},
  // and the empty range at 8 still gives {4, 0}.
  for (const auto& c : cases) {
    Output out(n, 20, true);
    RunOn(kernel, luts, nullptr, band, out, {0x20001, c.first, c.end, 0x2468u});
    EXPECT_EQ(out.Area(), c.area) << c.first;
    const std::vector<std::uint8_t> intents = out.Intent(0);
    for (std::int32_t x = 0; x < out.length; ++x) {
      const bool inside = x >= c.area.first && x < c.area.first + c.area.second;
      if (inside) {
        EXPECT_EQ(intents[x], 0x40 + 2 * x) << "column " << x << " takes input " << 2 * x;
      } else {
        EXPECT_EQ(intents[x], kernelharness::kGuard) << x;
        for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(out.Ink(k, 1)[x], kernelharness::kGuard) << x;
      }
    }
  }
  Output none(n, 20, true);
  // Sets an area beforehand to show that a zero divisor leaves it alone; 7 to 9 reads back as
  // first 7, count 2.
  Int_SetWritingArea(none.interm, 7, 9);
  RunOn(kernel, luts, nullptr, band, none, {0x00001, 10, 30, 1u});
  EXPECT_EQ(none.Area(), std::make_pair(7, 2));
  for (std::uint32_t k = 0; k < n; ++k)
    for (std::uint8_t v : none.Ink(k, 0)) ASSERT_EQ(v, kernelharness::kGuard);
}

// The reduction mean of a non-flat column, per method, through the kernel: the
// left pixels read C grid index 0, the right ones index 31, of a LUT holding a
// at index 0 and b at 31 (both lookups of a pixel give the same value).
TEST(CmykHalving, Means) {
  const std::uint32_t n = 4;
  Luts& luts = CmykLuts(n);
  const ColorCvtKernel kernel = Row(CnvTableId::Color4DFuncTable, n).reduceH;
  // With neutral tables the plain mean rounds down and the decoded one up: 3 and 4 give 3 or 4,
  // 255 and 0 give 127 or 128. The last two cases swap the classes of the pixels to tell the
  // tables of left and right apart.
  const struct {
    std::uint32_t a, b;
    bool neutral;
    std::uint8_t leftIntent, rightIntent;
    std::uint32_t plain, decoded;  // decoded 0: take it from the function with the classes' tables
  } cases[] = {
      {3, 4, true, 0, 0, 3, 4},       {255, 0, true, 0, 0, 127, 128}, {1, 0, true, 0, 0, 0, 1},
      {3, 3, true, 0, 0, 3, 3},       {90, 200, false, 1, 0, 145, 0}, {90, 200, false, 0, 1, 145, 0},
  };
  for (const auto& c : cases) {
    luts.SetGammaTables(c.neutral);
    for (int t = 0; t < 2; ++t)
      for (std::uint32_t e = 0; e < luts.entries; ++e) {
        const std::uint32_t cIndex = e >> 15;
        // Entries between the two ends hold 0, so a lookup that strays from index 0 or 31 pulls
        // the result down visibly.
        luts.data[t][e] = cIndex == 0 ? c.a * 0x01010101u : cIndex == 31 ? c.b * 0x01010101u : 0;
      }
    const std::uint8_t samples[8] = {0, 100, 100, 100, 255, 100, 100, 100};
    const std::uint8_t intents[2] = {c.leftIntent, c.rightIntent};
    for (std::uint32_t method : {0u, 1u}) {
      const std::uint8_t* planes[8] = {samples, samples + 1, samples + 2, samples + 3,
                                       samples, samples + 1, samples + 2, samples + 3};
      ColorCvtInputLines holder{planes};
      const std::uint8_t* intentLines[2] = {intents, intents};
      Output out(n, 2, true);
      Int_SetReductionMethod(out.interm, method);
      kernel(luts.table, nullptr, out.interm, 0x12345678u, 4, 1, 0x20001, &holder, intentLines, 1, 0, 2);
      std::uint32_t expected = method == 0 ? c.plain : c.decoded;
      if (method == 1 && expected == 0) {
        const std::uint32_t values[2] = {c.a, c.b};
        // Each value is decoded with the table of its own pixel's class, but the mean is encoded
        // with that of the left pixel, whose intent the output column also keeps.
        const std::uint32_t* dec[2] = {luts.info[c.leftIntent & 1]->decodeTable,
                                       luts.info[c.rightIntent & 1]->decodeTable};
        expected = GetMeanInkValueDecodeEncode(values, dec, luts.info[c.leftIntent & 1]->encodeTable);
      }
      for (std::uint32_t k = 0; k < n; ++k)
        for (int line = 0; line < 2; ++line)
          EXPECT_EQ(out.Ink(k, line)[0], expected) << c.a << "," << c.b << " method " << method;
    }
  }
  // A flat column (four equal pixels) takes no mean: both methods, both lines the same value.
  luts.SetGammaTables(false);
  std::vector<std::uint8_t> results;
  for (std::uint32_t method : {0u, 1u}) {
    const std::uint8_t samples[8] = {0, 100, 100, 100, 0, 100, 100, 100};
    const std::uint8_t* planes[8] = {samples, samples + 1, samples + 2, samples + 3,
                                     samples, samples + 1, samples + 2, samples + 3};
    ColorCvtInputLines holder{planes};
    const std::uint8_t zero[2] = {0, 0};
    const std::uint8_t* intentLines[2] = {zero, zero};
    Output out(n, 2, false);
    Int_SetReductionMethod(out.interm, method);
    kernel(luts.table, nullptr, out.interm, 0x12345678u, 4, 1, 0x20001, &holder, intentLines, 0, 0, 2);
    results.push_back(out.Ink(0, 0)[0]);
    results.push_back(out.Ink(0, 1)[0]);
  }
  // Two methods and two lines make four results, each compared with the first.
  EXPECT_EQ(results, std::vector<std::uint8_t>(4, results[0]));
  luts.SetGammaTables(true);
}

}  // namespace
