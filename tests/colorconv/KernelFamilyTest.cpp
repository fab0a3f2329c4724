// The expansion, halving and white-print members of the RGB tables against the
// per-ink reference model, and the properties that tie the families together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/DoubleGamma.h"
#include "halftone/colorconv/WalkCore.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/WhitePrint.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "tests/colorconv/KernelHarness.h"

namespace {

using namespace kernelharness::names;
using cnv::InkOf;

struct FamilyCase {
  std::string name;
  ColorCvtKernel kernel;
  CnvRefKernel ref;
};
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

// Every member of one slot of a table, found by walking it.
void AddSlot(std::vector<FamilyCase>& cases, CnvTableId id, CnvRefWalk walk, CnvRefOption option, std::uint32_t dim) {
  const CnvDispatchTable* t = Cnv_GetDispatchTable(id);
  for (std::uint32_t r = 0; r < t->rowCount; ++r) {
    const ColorCvtFuncEntry& row = t->rows[r];
    const ColorCvtKernel k = walk == CnvRefWalk::Normal         ? row.normal
                             : walk == CnvRefWalk::ExpandH2NxV2 ? row.expandH2NxV2
                                                                : row.reduceH;
    const char* name = walk == CnvRefWalk::Normal         ? t->names[r].normal
                       : walk == CnvRefWalk::ExpandH2NxV2 ? t->names[r].expandH2NxV2
                                                          : t->names[r].reduceH;
    if (k != nullptr) cases.push_back({name, k, {dim, row.inkCount, walk, option}});
  }
}

std::vector<FamilyCase> RgbFamilies() {
  std::vector<FamilyCase> cases;
  AddSlot(cases, CnvTableId::Color3DFuncTable, CnvRefWalk::ExpandH2NxV2, CnvRefOption::Plain, 3);
  AddSlot(cases, CnvTableId::Color3DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 3);
  AddSlot(cases, CnvTableId::Color3DWprintFuncTable, CnvRefWalk::Normal, CnvRefOption::WhitePrint, 3);
  AddSlot(cases, CnvTableId::Color3DWprintFuncTable, CnvRefWalk::ExpandH2NxV2, CnvRefOption::WhitePrint, 3);
  return cases;
}

Luts& LutsFor(std::uint32_t inks) { return kernelharness::HeldLuts(inks, 3, 0xFA3111u + inks); }

// White-print blocks: output mode, flags and curve range; the white ink is the
// last one.
struct WpSetting {
  const char* what;
  std::uint32_t type, flags;
  std::int32_t rangeMax;
  std::uint32_t rate;
};
const WpSetting kWpSettings[] = {
    {"flags 0 all inks", 2, 0, 0, 1},
    {"white computed, white only", 0, kCnvWpCalcW, 0, 1},
    {"white computed and curves, all inks", 2, kCnvWpCalcW | kCnvWpReductionInk, 200, 2},
    {"curves, colour inks only", 1, kCnvWpReductionInk, 255, 1},
    {"curves with range 0", 2, kCnvWpCalcW | kCnvWpReductionInk, 0, 1},
    {"mode 7 writes no ink", 7, kCnvWpCalcW, 0, 1},
};

struct WpBlock {
  ColorCvtWPrintInfo info{};
  std::uint32_t colour[256], white[256];
  WpBlock(const WpSetting& s, std::uint32_t inks) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      colour[i] = 4096 - i * 8;
      white[i] = 2048 + i * 8;
    }
    info.type = s.type;
    info.flags = s.flags;
    info.white_order = static_cast<std::int32_t>(inks - 1);
    for (std::uint32_t k = 0; k < 32; ++k) {
      info.reduction_rate[k] = k == inks - 1 ? 0 : 4096 + k * 512;
      info.reduction_w_min[k] = k == inks - 1 ? 0 : 0x5000000 + k * 0x100000;
    }
    info.w_max = 0xFF00000;
    info.w_min = 0x1000000;
    info.rate = s.rate;
    info.w_upper = std::min<std::uint32_t>(info.w_max * s.rate, 0xFF00000);
    info.w_lower = std::min<std::uint32_t>(info.w_min * s.rate, 0xFF00000);
    info.range_max = s.rangeMax;
    info.color_curve = colour;
    info.white_curve = white;
  }
};


const Scenario kNormalScenarios[] = {
    {"S1 mixed", {1, 0, 61, 0x12345678u}, Content::Mixed, Intents::None, 3, 1, false},
    {"S1 offset classes", {1, 5, 40, 0xCAFEBABEu}, Content::Mixed, Intents::Classes, 3, 1, false},
    {"S1 noise 16-bit", {1, 3, 50, 0x0u}, Content::Noise, Intents::Classes, 4, 2, false},
    {"S1 flat", {1, 0, 64, 0xFFFFFFFFu}, Content::Flat, Intents::None, 3, 1, false},
    {"S2 steps", {2, 1, 30, 0x2468ACE0u}, Content::Steps, Intents::Classes, 3, 1, false},
    {"S3 gradient", {3, 0, 21, 0x13579BDFu}, Content::Gradient, Intents::Classes, 3, 1, false},
};
const std::vector<Scenario> kExpandScenarios = kernelharness::ExpansionScenarios(
    3, {{"S2 odd first", {2, 5, 33, 0xCAFEBABEu}, Content::Steps, Intents::None, 3, 1, true},
        {"S6 gradient", {6, 2, 13, 0x9E3779B9u}, Content::Gradient, Intents::Classes, 3, 1, true},
        {"S2 steps", {2, 0, 120, 0x0F0F0F0Fu}, Content::Steps, Intents::Classes, 3, 1, true}});
const std::vector<Scenario> kReduceScenarios = kernelharness::HalvingScenarios(
    3, {{"same lines", {0x20001, 0, 40, 0x11111111u}, Content::Noise, Intents::None, 3, 1, true},
        {"odd first column", {0x20001, 2, 30, 0x76543210u}, Content::Gradient, Intents::Classes, 3, 1, false}});

class RgbFamily : public ::testing::TestWithParam<FamilyCase> {
 protected:
  // One scenario through the kernel and the model; method: the reduction method.
  static void Compare(const FamilyCase& k, const Scenario& s, const void* table, std::uint32_t method) {
    Luts& luts = LutsFor(k.ref.inkCount);
    Band band = Band::Make(s.run.end + 2, s.content, s.intents, s.pixelStep, s.bytesPerSample, s.sameLines, 7);
    const bool halving = k.ref.walk == CnvRefWalk::ReduceH;
    const std::int32_t width =
        halving ? s.run.end / 2 + 1 : s.run.end * static_cast<std::int32_t>(s.run.scale) + 1;
    const bool intents = s.intents != Intents::None;
    Output fast(k.ref.inkCount, width, intents);
    CnvRefBand slow = fast.Model();
    fast.SetReductionMethod(method, slow);
    if (k.ref.walk == CnvRefWalk::ExpandH2NxV2) fast.SetVExpansion(true, slow);
    kernelharness::Run(
        [&](ColorCvtInputLines* holder, const Span& r) {
          k.kernel(luts.table, table, fast.interm, r.seed, band.pixelStep, band.bytesPerSample, r.scale, holder,
                   band.intents, band.intentStep, r.first, r.end);
        },
        band, s.run);
    kernelharness::Run(
        [&](ColorCvtInputLines* holder, const Span& r) {
          CnvRef_Convert(k.ref, luts.table, table, &slow, r.seed, band.pixelStep, band.bytesPerSample, r.scale,
                         holder, band.intents, band.intentStep, r.first, r.end);
        },
        band, s.run);
    kernelharness::ExpectMatchesModel(fast, slow);
  }
};

TEST_P(RgbFamily, MatchesReferenceBitForBit) {
  const FamilyCase& k = GetParam();
  Luts& luts = LutsFor(k.ref.inkCount);
  switch (k.ref.walk) {
    case CnvRefWalk::ReduceH:
      for (bool neutral : {true, false}) {
        luts.SetGammaTables(neutral);
        for (std::uint32_t method : {0u, 1u})
          for (const Scenario& s : kReduceScenarios) {
            SCOPED_TRACE(::testing::Message() << s.what << " method " << method << " neutral " << neutral);
            Compare(k, s, nullptr, method);
          }
      }
      break;
    case CnvRefWalk::ExpandH2NxV2:
    case CnvRefWalk::Normal: {
      luts.SetGammaTables(false);
      const auto& scenarios = k.ref.walk == CnvRefWalk::Normal ? std::vector<Scenario>(std::begin(kNormalScenarios),
                                                                                         std::end(kNormalScenarios))
                                                               : std::vector<Scenario>(std::begin(kExpandScenarios),
                                                                                       std::end(kExpandScenarios));
      if (k.ref.option == CnvRefOption::WhitePrint) {
        for (const WpSetting& w : kWpSettings) {
          const WpBlock block(w, k.ref.inkCount);
          for (const Scenario& s : scenarios) {
            SCOPED_TRACE(::testing::Message() << s.what << " / " << w.what);
            Compare(k, s, &block.info, 0);
          }
        }
      } else {
        for (const Scenario& s : scenarios) {
          SCOPED_TRACE(s.what);
          Compare(k, s, nullptr, 0);
        }
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealTables, RgbFamily, ::testing::ValuesIn(RgbFamilies()),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

TEST(RgbFamilyTables, EveryMemberIsBuilt) {
  // 14 expansion and 14 halving members, 10 white-print Normal and 10 white-print expansion members.
  EXPECT_EQ(RgbFamilies().size(), 48u);
}

ColorCvtKernel Slot(CnvTableId id, std::uint32_t inks, CnvRefWalk walk) {
  for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(id); row->inkCount != kCnvTableEnd; ++row)
    if (row->inkCount == inks)
      return walk == CnvRefWalk::Normal         ? row->normal
             : walk == CnvRefWalk::ExpandH2NxV2 ? row->expandH2NxV2
                                                : row->reduceH;
  return nullptr;
}


// On a band whose two lines are one picture, under an even factor, the
// expansion member writes line 0 as the Normal member does (plain and white
// print, inks and intents).
TEST(RgbFamilyRelations, ExpansionEqualsNormalOnIdenticalLines) {
  const WpSetting adjusting = kWpSettings[2];
  for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(CnvTableId::Color3DFuncTable); row->inkCount != kCnvTableEnd;
       ++row) {
    const std::uint32_t n = row->inkCount;
    Luts& luts = LutsFor(n);
    luts.SetGammaTables(false);
    const WpBlock block(adjusting, n);
    struct Pair {
      CnvTableId table;
      const void* arg;
    };
    std::vector<Pair> pairs = {{CnvTableId::Color3DFuncTable, nullptr}};
    if (n <= 12) pairs.push_back({CnvTableId::Color3DWprintFuncTable, &block.info});
    for (const Pair& p : pairs)
      for (std::uint32_t scale : {2u, 4u, 8u}) {
        SCOPED_TRACE(::testing::Message() << n << " inks, table " << static_cast<int>(p.table) << ", S " << scale);
        const Span run{scale, 3, 40, 0xDEC0DE01u * scale};
        const Band band = Band::Make(run.end + 1, Content::Mixed, Intents::Classes, 3, 1, true, 17);
        const std::int32_t width = run.end * static_cast<std::int32_t>(scale) + 1;
        Output normal(n, width, true), expand(n, width, true);
        Int_SetVExpansion(expand.interm, 1);
        RunOn(Slot(p.table, n, CnvRefWalk::Normal), luts, p.arg, band, normal, run);
        RunOn(Slot(p.table, n, CnvRefWalk::ExpandH2NxV2), luts, p.arg, band, expand, run);
        for (std::uint32_t k = 0; k < n; ++k) {
          ASSERT_EQ(normal.Ink(k, 0), expand.Ink(k, 0)) << k;
          ASSERT_EQ(normal.Ink(k, 1), normal.Ink(k, 0)) << k;
        }
        ASSERT_EQ(normal.Intent(0), expand.Intent(0));
      }
  }
}

// At ratio 8 the later pairs of a pixel are smoothed against the pair before:
// with a LUT whose two lookups of a pixel differ, they move toward the first.
TEST(RgbFamilyRelations, LaterPairsOfAPixelAreSmoothed) {
  const Luts luts =
      Luts::Make(1, [](int, std::uint32_t e, std::uint32_t) { return static_cast<std::uint8_t>(e & 0xFF); });
  const Band band = Band::Make(4, Content::Flat, Intents::None, 3, 1, true, 1);
  Output out(1, 4 * 8 + 1, false);
  Int_SetVExpansion(out.interm, 1);
  RunOn(Slot(CnvTableId::Color3DFuncTable, 1, CnvRefWalk::ExpandH2NxV2), luts, nullptr, band, out, {8, 0, 1, 0});
  const std::vector<std::uint8_t> line = out.Ink(0, 0);
  // Pair 0 is its own mean; every later pair is the mean of its own and the pair before.
  for (int pair = 0; pair < 4; ++pair) EXPECT_EQ(line[2 * pair], line[2 * pair + 1]);
  Output flat(1, 4 * 8 + 1, false);
  RunOn(Slot(CnvTableId::Color3DFuncTable, 1, CnvRefWalk::Normal), luts, nullptr, band, flat, {8, 0, 1, 0});
  EXPECT_EQ(flat.Ink(0, 0), line);
}

TEST(RgbFamilyRelations, UserMembersWithoutTheUserBitEqualNormal) {
  for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(CnvTableId::Color3DFuncTable); row->inkCount != kCnvTableEnd;
       ++row) {
    const std::uint32_t n = row->inkCount;
    const Luts& luts = LutsFor(n);
    const std::vector<std::uint32_t> user = kernelharness::UserTable(n);
    for (std::uint32_t scale : {1u, 2u, 3u}) {
      const Span run{scale, 1, 33, 0x600DD00Du};
      Band band = Band::Make(run.end + 1, Content::Mixed, Intents::Classes, 3, 1, false, 23);
      for (auto& line : band.intentData)
        for (std::uint8_t& intent : line) intent &= static_cast<std::uint8_t>(~cnv::kUserColourBit);
      Output plain(n, 33 * 3 + 1, true), withUser(n, 33 * 3 + 1, true);
      RunOn(row->normal, luts, nullptr, band, plain, run);
      RunOn(Slot(CnvTableId::Color3DUserSpecFuncTable, n, CnvRefWalk::Normal), luts, user.data(), band, withUser, run);
      kernelharness::ExpectSameOutput(plain, withUser);
    }
  }
}

// A user pixel's entry comes from the high byte of a 2-byte blue sample; with
// 7 inks (2 words an entry) blue 200 reads words 400 and 401.
TEST(RgbFamilyNumbers, UserEntryIndex) {
  const Luts luts = Luts::Random(7, 3);
  std::vector<std::uint32_t> user(256 * 2);
  for (std::uint32_t w = 0; w < user.size(); ++w) user[w] = w * 0x01010101u + 0x00400200u;
  const ColorCvtKernel kernel = Slot(CnvTableId::Color3DUserSpecFuncTable, 7, CnvRefWalk::Normal);
  const struct {
    std::uint16_t blue;
    std::uint32_t entry;
  } cases[] = {{0x12AB, 0x12}, {200 << 8, 200}, {0xFF00, 255}};
  for (const auto& c : cases) {
    // One pixel, 2-byte samples R, G, B; intent 4 (user, class 0) on both lines.
    const std::uint8_t sample[6] = {0x34, 0x56, 0x78, 0x9A, static_cast<std::uint8_t>(c.blue),
                                    static_cast<std::uint8_t>(c.blue >> 8)};
    const std::uint8_t* planes[6] = {sample, sample + 2, sample + 4, sample, sample + 2, sample + 4};
    ColorCvtInputLines holder{planes};
    const std::uint8_t intent[2] = {4, 4};
    const std::uint8_t* intents[2] = {intent, intent};
    Output out(7, 2, true);
    kernel(luts.table, user.data(), out.interm, 0x9C000000u, 3, 2, 1, &holder, intents, 1, 0, 1);
    const std::uint32_t* entry = user.data() + c.entry * 2;
    for (std::uint32_t k = 0; k < 7; ++k)
      for (int line = 0; line < 2; ++line) {
        EXPECT_EQ(out.Ink(k, line)[0], InkOf(entry, k)) << c.blue << " ink " << k;
        EXPECT_EQ(out.Ink(k, line)[1], InkOf(entry, k)) << c.blue << " ink " << k;
      }
    if (c.entry == 200) {
      EXPECT_EQ(out.Ink(5, 0)[0], (user[401] >> 16) & 0xFF);
      EXPECT_EQ(out.Ink(2, 0)[0], (user[400] >> 8) & 0xFF);
    }
    EXPECT_EQ(out.Intent(0)[0], 4);
  }
}

// Halving: input columns 6..26 write output columns 3..12 and nothing else.
TEST(RgbFamilyNumbers, HalvingRange) {
  const Luts& luts = LutsFor(4);
  const Band band = Band::Make(30, Content::Noise, Intents::Classes, 3, 1, false, 2);
  Output out(4, 20, true);
  RunOn(Slot(CnvTableId::Color3DFuncTable, 4, CnvRefWalk::ReduceH), luts, nullptr, band, out, {0x20001, 6, 26, 5u});
  EXPECT_EQ(out.Area(), std::make_pair(3, 10));
  for (std::uint32_t k = 0; k < 4; ++k)
    for (int line = 0; line < 2; ++line) {
      const std::vector<std::uint8_t> v = out.Ink(k, line);
      for (std::int32_t x = 0; x < out.length; ++x) {
        if (x < 3 || x > 12) {
          EXPECT_EQ(v[x], kernelharness::kGuard) << x;
        }
      }
    }
  // A divisor of 0 returns before the writing area is set; a multiplier of 0 sets an empty one.
  Output none(4, 20, true), empty(4, 20, true);
  Int_SetWritingArea(none.interm, 7, 9);
  RunOn(Slot(CnvTableId::Color3DFuncTable, 4, CnvRefWalk::ReduceH), luts, nullptr, band, none, {0x1, 6, 26, 5u});
  EXPECT_EQ(none.Area(), std::make_pair(7, 2));
  RunOn(Slot(CnvTableId::Color3DFuncTable, 4, CnvRefWalk::ReduceH), luts, nullptr, band, empty, {0x10000, 6, 26, 5u});
  EXPECT_EQ(empty.Area(), std::make_pair(0, 0));
}

// With neutral tables the decoded mean rounds half up where the plain mean
// rounds down: through the function and through a halving kernel.
TEST(RgbFamilyNumbers, DecodedMean) {
  Luts neutral = Luts::Make(1, [](int, std::uint32_t e, std::uint32_t) {
    // Red grid index 0 and 63 give the two values of a case; set below.
    return static_cast<std::uint8_t>(e >> 12 == 0 ? 1 : 2);
  });
  neutral.SetGammaTables(true);
  const struct {
    std::uint32_t a, b, plain, decoded;
  } cases[] = {{10, 31, 20, 21}, {0, 1, 0, 1}, {254, 255, 254, 255}, {3, 3, 3, 3}, {255, 0, 127, 128}};
  for (const auto& c : cases) {
    const std::uint32_t values[2] = {c.a, c.b};
    const std::uint32_t* dec[2] = {neutral.info[0]->decodeTable, neutral.info[0]->decodeTable};
    EXPECT_EQ(GetMeanInkValueDecodeEncode(values, dec, neutral.info[0]->encodeTable), c.decoded) << c.a << "," << c.b;
    // Red 0 and 255 on both lines: a non-flat column whose left pixel reads
    // grid index 0 and right pixel 63.
    for (int t = 0; t < 2; ++t)
      for (std::uint32_t e = 0; e < Luts::kEntries; ++e)
        neutral.data[t][e] = (e >> 12) == 0 ? c.a : (e >> 12) == 63 ? c.b : 0;
    const std::uint8_t line[8] = {0, 0, 0, 255, 0, 0, 0, 0};
    for (std::uint32_t method : {0u, 1u}) {
      const std::uint8_t* planes[6] = {line, line + 1, line + 2, line, line + 1, line + 2};
      ColorCvtInputLines holder{planes};
      const std::uint8_t zero[2] = {0, 0};
      const std::uint8_t* intents[2] = {zero, zero};
      Output out(1, 2, false);
      Int_SetReductionMethod(out.interm, method);
      Slot(CnvTableId::Color3DFuncTable, 1, CnvRefWalk::ReduceH)(neutral.table, nullptr, out.interm, 0, 3, 1,
                                                                 0x20001, &holder, intents, 0, 0, 2);
      EXPECT_EQ(out.Ink(0, 0)[0], method == 0 ? c.plain : c.decoded) << c.a << "," << c.b << " method " << method;
      EXPECT_EQ(out.Ink(0, 1)[0], out.Ink(0, 0)[0]);
    }
  }
}

// The white-print adjustment's worked numbers: four inks, white at order 3.
TEST(RgbFamilyNumbers, WhitePrintAdjustment) {
  std::uint32_t colour[256], white[256];
  for (int i = 0; i < 256; ++i) colour[i] = white[i] = 4096;
  colour[191] = 3072;
  ColorCvtWPrintInfo wp{};
  wp.type = 2;
  wp.white_order = 3;
  for (int k = 0; k < 3; ++k) {
    wp.reduction_rate[k] = 4096;
    wp.reduction_w_min[k] = 0xFF00000;
  }
  wp.w_max = 0xFF000 << 8;
  wp.w_min = 0x10000 << 8;
  wp.rate = 1;
  wp.w_upper = 0xFF00000;
  wp.w_lower = 0x1000000;
  wp.range_max = 200;
  wp.color_curve = colour;
  wp.white_curve = white;
  wp.flags = kCnvWpCalcW;
  std::uint32_t q[4] = {0x8000, 0x4000, 0, 0x1234};
  cnv::WhitePrintAmounts<4>(wp, 150, q);
  EXPECT_EQ(q[3], 0x3F00u);
  EXPECT_EQ(q[0], 0x8000u);
  // Curve index (100 + 255 x 150) / 200 = 191.
  wp.flags = kCnvWpCalcW | kCnvWpReductionInk;
  std::uint32_t r[4] = {0x8000, 0x4000, 0, 0};
  cnv::WhitePrintAmounts<4>(wp, 150, r);
  EXPECT_EQ(r[0], 0x6000u);
  EXPECT_EQ(r[1], 0x3000u);
  EXPECT_EQ(r[3], 0x3F00u);
  // Brighter than the range: nothing scaled; range 0 and black: every ink 0.
  std::uint32_t bright[4] = {0x8000, 0x4000, 0, 0};
  cnv::WhitePrintAmounts<4>(wp, 201, bright);
  EXPECT_EQ(bright[0], 0x8000u);
  wp.range_max = 0;
  std::uint32_t black[4] = {0x8000, 0x4000, 0, 0};
  cnv::WhitePrintAmounts<4>(wp, 0, black);
  for (std::uint32_t v : black) EXPECT_EQ(v, 0u);
  // A colour load at or above w_max - w_min gives the least white.
  wp.flags = kCnvWpCalcW;
  std::uint32_t loaded[4] = {0xFF00, 0xFF00, 0, 0};
  cnv::WhitePrintAmounts<4>(wp, 0, loaded);
  EXPECT_EQ(loaded[3], (0x1000000u + 2048) >> 12);
}

// Flags 0 with all inks is the plain member; a mode outside 0..2 writes
// intents and no ink.
TEST(RgbFamilyRelations, WhitePrintModes) {
  for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(CnvTableId::Color3DWprintFuncTable);
       row->inkCount != kCnvTableEnd; ++row) {
    const std::uint32_t n = row->inkCount;
    Luts& luts = LutsFor(n);
    luts.SetGammaTables(false);
    for (CnvRefWalk walk : {CnvRefWalk::Normal, CnvRefWalk::ExpandH2NxV2}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, walk " << static_cast<int>(walk));
      const Span run{2, 1, 30, 0x7777u};
      const Band band = Band::Make(run.end + 1, Content::Mixed, Intents::Classes, 3, 1, true, 5);
      Output plain(n, 61, true), wp(n, 61, true), silent(n, 61, true);
      const WpBlock flags0(kWpSettings[0], n), mode7(kWpSettings[5], n);
      RunOn(Slot(CnvTableId::Color3DFuncTable, n, walk), luts, nullptr, band, plain, run);
      RunOn(Slot(CnvTableId::Color3DWprintFuncTable, n, walk), luts, &flags0.info, band, wp, run);
      kernelharness::ExpectSameOutput(plain, wp);
      RunOn(Slot(CnvTableId::Color3DWprintFuncTable, n, walk), luts, &mode7.info, band, silent, run);
      for (std::uint32_t k = 0; k < n; ++k)
        for (std::uint8_t v : silent.Ink(k, 0)) ASSERT_EQ(v, kernelharness::kGuard);
      EXPECT_EQ(silent.Intent(0), plain.Intent(0));
    }
  }
}

}  // namespace
