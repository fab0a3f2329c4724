// The kernels that write 16-bit ink quantities (RGB and CMYK): every row of
// the four 16-bit tables against the per-ink reference, then the frame and the
// walks' rules on hand-made LUTs whose entries tell which grid point was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/WalkCore.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "KernelHarness.h"

namespace {

using namespace kernelharness::names;
using kernelharness::Output16;

// ---- Every row against the reference.

struct RowParam {
  int dimension;
  std::uint32_t inks;
};

std::string RowName(const ::testing::TestParamInfo<RowParam>& info) {
  return std::to_string(info.param.dimension) + "D" + std::to_string(info.param.inks) + "C";
}

struct Case {
  const char* what;
  int slot;  // 0 ExpandH2NxV2, 1 Normal, 2 ReduceH
  std::uint32_t scale;
  std::int32_t first, end;
  Content content;
  Intents intents;
  std::int32_t bytesPerSample;
  bool sameLines;
  std::uint32_t normalise;
};

const Case kCases[] = {
    {"R1 8-bit", 1, 1, 0, 37, Content::Mixed, Intents::Classes, 1, false, 0},
    {"R1 16-bit normalised, odd first", 1, 1, 3, 40, Content::Mixed, Intents::Classes, 2, false, 1},
    {"R1 16-bit flag 2, limits", 1, 1, 0, 48, Content::Steps, Intents::Classes, 2, false, 2},
    {"R1 16-bit flag 0, user pixels", 1, 1, 1, 33, Content::Noise, Intents::WithUser, 2, false, 0},
    {"R2", 1, 2, 1, 20, Content::Steps, Intents::WithUser, 2, false, 1},
    {"R3 same lines", 1, 3, 0, 17, Content::Mixed, Intents::None, 2, true, 1},
    {"R3 8-bit", 1, 3, 2, 19, Content::Gradient, Intents::WithUser, 1, false, 0},
    {"R4", 1, 4, 0, 15, Content::Mixed, Intents::Classes, 2, false, 0},
    {"R5", 1, 5, 1, 12, Content::Mixed, Intents::WithUser, 2, false, 1},
    {"R1 empty", 1, 1, 6, 6, Content::Mixed, Intents::Classes, 2, false, 0},
    {"expand R2 8-bit", 0, 2, 0, 20, Content::Mixed, Intents::Classes, 1, true, 0},
    {"expand R4 normalised", 0, 4, 1, 13, Content::Mixed, Intents::Classes, 2, true, 1},
    {"expand R2 limits", 0, 2, 0, 30, Content::Steps, Intents::None, 2, true, 0},
    {"expand R2 user pixels", 0, 2, 3, 21, Content::Noise, Intents::WithUser, 2, true, 1},
    {"halving normalised", 2, kCnvHalving, 0, 40, Content::Mixed, Intents::Classes, 2, false, 1},
    {"halving first 2, 8-bit", 2, kCnvHalving, 2, 36, Content::Steps, Intents::Classes, 1, false, 0},
    {"halving same lines flag 2", 2, kCnvHalving, 0, 24, Content::Noise, Intents::None, 2, true, 2},
    {"halving empty", 2, kCnvHalving, 4, 4, Content::Mixed, Intents::Classes, 2, false, 0},
};

std::vector<std::uint32_t> UserTable16(std::uint32_t inks) {
  const std::uint32_t words = (inks + 1) / 2;
  std::vector<std::uint32_t> table(256 * words);
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    std::uint32_t h = i * 2654435761u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    table[i] = h;
  }
  return table;
}

class Rows16 : public ::testing::TestWithParam<RowParam> {};

TEST_P(Rows16, EveryRowEqualsTheReference) {
  const int dim = GetParam().dimension;
  const std::uint32_t n = GetParam().inks;
  const Luts luts = Luts::Random16(n, 0x5EED + n, dim);
  const std::vector<std::uint32_t> user = UserTable16(n);
  const CnvTableId plainId = dim == 3 ? CnvTableId::Color16B3DFuncTable : CnvTableId::Color16B4DFuncTable;
  const CnvTableId userId = dim == 3 ? CnvTableId::Color16B3DUserSpecFuncTable : CnvTableId::Color16B4DUserSpecFuncTable;
  const ColorCvtFuncEntry& plain = kernelharness::RowOf(plainId, n);
  const ColorCvtFuncEntry& userRow = kernelharness::RowOf(userId, n);
  ASSERT_EQ(plain.inkCount, n);
  ASSERT_EQ(userRow.inkCount, n);

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::int32_t pixelStep = dim + 1;
    const Band band = Band::Make(c.end + 2, c.content, c.intents, pixelStep, c.bytesPerSample, c.sameLines, n, dim,
                                 true);
    const Span run{c.scale, c.first, c.end, 0x9E3779B9u ^ (n << 8)};
    const std::int32_t width = c.scale == kCnvHalving ? c.end + 2 : (c.end + 1) * static_cast<std::int32_t>(c.scale);
    const bool intents = c.intents != Intents::None;
    const ColorCvtKernel plainSlots[3] = {plain.expandH2NxV2, plain.normal, plain.reduceH};
    const CnvRefWalk walks[3] = {CnvRefWalk::ExpandH2NxV2, CnvRefWalk::Normal, CnvRefWalk::ReduceH};

    // The plain row.
    {
      Output16 kernel(n, width, intents, c.normalise);
      CnvRefBand reference = kernel.Model();
      RunOn(plainSlots[c.slot], luts, nullptr, band, kernel, run);
      const CnvRefKernel model{static_cast<std::uint32_t>(dim), n, walks[c.slot], CnvRefOption::Plain, false, false,
                               2};
      kernelharness::Run(
          [&](ColorCvtInputLines* holder, const Span& r) {
            CnvRef_Convert(model, luts.table, nullptr, &reference, r.seed, band.pixelStep, band.bytesPerSample,
                           r.scale, holder, band.intents, band.intentStep, r.first, r.end);
          },
          band, run);
      kernelharness::ExpectMatchesModel(kernel, reference, intents);
      // On identical lines at an even ratio the expansion member gives what
      // the Normal member gives (line 0: the expansion writes no other).
      if (c.slot == 0) {
        Output16 normal(n, width, intents, c.normalise);
        RunOn(plain.normal, luts, nullptr, band, normal, run);
        for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(kernel.Ink(k, 0), normal.Ink(k, 0)) << "ink " << k;
        EXPECT_EQ(kernel.Intent(0), normal.Intent(0));
      }
    }

    // The user row: slots 0 and 1 the user member, slot 2 writes nothing.
    {
      Output16 kernel(n, width, intents, c.normalise);
      CnvRefBand reference = kernel.Model();
      const ColorCvtKernel userSlots[3] = {userRow.expandH2NxV2, userRow.normal, userRow.reduceH};
      RunOn(userSlots[c.slot], luts, user.data(), band, kernel, run);
      if (c.slot == 2) {
        EXPECT_EQ(userRow.reduceH, &Cnv_ColorConvertDummy);
        kernelharness::ExpectMatchesModel(kernel, reference, intents);  // untouched
        continue;
      }
      const CnvRefKernel model{static_cast<std::uint32_t>(dim), n, CnvRefWalk::Normal, CnvRefOption::UserColour,
                               false, false, 2};
      kernelharness::Run(
          [&](ColorCvtInputLines* holder, const Span& r) {
            CnvRef_Convert(model, luts.table, user.data(), &reference, r.seed, band.pixelStep,
                           band.bytesPerSample, r.scale, holder, band.intents, band.intentStep, r.first, r.end);
          },
          band, run);
      kernelharness::ExpectMatchesModel(kernel, reference, intents);
      // Without user pixels the user member is the Normal member.
      if (c.intents == Intents::None) {
        Output16 normal(n, width, intents, c.normalise);
        RunOn(plain.normal, luts, nullptr, band, normal, run);
        kernelharness::ExpectSameOutput(kernel, normal, intents);
      }
    }
  }
}

std::vector<RowParam> AllRows() {
  std::vector<RowParam> rows;
  for (std::uint32_t n : {1u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u}) rows.push_back({3, n});
  for (std::uint32_t n = 4; n <= 16; ++n) rows.push_back({4, n});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(RealTables, Rows16, ::testing::ValuesIn(AllRows()), RowName);

// ---- Hand-made LUTs: the grid table puts value i x 256 exactly on grid
// point i, so a pixel on a grid point reads that point under every offset, and
// the entries name the point they stand for.

// Ink k of grid point g (g[c] per channel) in LUT t: point g[k] x 1000 + t for
// inks below the channel count; the last ink of an RGB entry is
// gR x 1000 + gG, with two points holding 0xFFFF and 0xFFFE.
std::uint32_t PointInk(int dim, int t, const std::uint32_t* g, std::uint32_t k) {
  if (static_cast<int>(k) < dim) return g[k] * 1000 + static_cast<std::uint32_t>(t);
  if (g[0] == 62 && g[1] == 62) return 0xFFFF;
  if (g[0] == 62 && g[1] == 61) return 0xFFFE;
  return g[0] * 1000 + g[1];
}

Luts PointLuts(int dim) {
  const std::uint32_t points = dim == 4 ? 32 : 64;
  Luts l = Luts::MakeWords16(
      4,
      [dim](int t, std::uint32_t e, std::uint32_t w) {
        std::uint32_t g[4];
        for (int c = dim - 1; c >= 0; --c) {
          g[c] = e % (dim == 4 ? 32 : 64);
          e /= dim == 4 ? 32 : 64;
        }
        return PointInk(dim, t, g, 2 * w) | (PointInk(dim, t, g, 2 * w + 1) << 16);
      },
      dim);
  for (int t = 0; t < 2; ++t)
    for (std::uint32_t v = 0; v < 256; ++v) l.info[t]->gridTable[v] = std::min(v, points - 1) << 16;
  return l;
}

const Luts& Points(int dim) {
  static const Luts l3 = PointLuts(3);
  static const Luts l4 = PointLuts(4);
  return dim == 3 ? l3 : l4;
}

struct Px {
  std::uint16_t ch[4];
  std::uint16_t intent;
};

// Two lines of 16-bit pixels (16-bit intents, one element apart) through a kernel.
struct Lines {
  int dim;
  std::vector<std::uint16_t> samples[2];
  std::vector<std::uint16_t> intents[2];
  const std::uint8_t* planes[8] = {};
  const std::uint8_t* intentLines[2] = {};

  Lines(int d, const std::vector<Px>& line0, const std::vector<Px>& line1) : dim(d) {
    const std::vector<Px>* lines[2] = {&line0, &line1};
    for (int l = 0; l < 2; ++l) {
      for (const Px& p : *lines[l]) {
        samples[l].insert(samples[l].end(), p.ch, p.ch + dim);
        intents[l].push_back(p.intent);
      }
      samples[l].resize(samples[l].size() + 8, 0);
      intents[l].resize(intents[l].size() + 2, 0);
      for (int c = 0; c < dim; ++c) planes[l * dim + c] = reinterpret_cast<const std::uint8_t*>(samples[l].data() + c);
      intentLines[l] = reinterpret_cast<const std::uint8_t*>(intents[l].data());
    }
  }
  // Runs k; returns how far the first plane pointer moved, in pixels.
  std::int64_t Run(ColorCvtKernel k, const void* user, Output16& out, const Span& s) {
    const std::uint8_t* moved[8];
    std::copy(planes, planes + 8, moved);
    ColorCvtInputLines holder{moved};
    k(Points(dim).table, user, out.interm, s.seed, dim, 2, s.scale, &holder, intentLines, 1, s.first, s.end);
    return (moved[0] - planes[0]) / (2 * dim);
  }
};

Px Grey(int dim, std::uint16_t v, std::uint16_t intent = 0) {
  Px p{{v, v, v, static_cast<std::uint16_t>(dim == 4 ? v : 0)}, intent};
  return p;
}
Px With(Px p, int channel, int delta) {
  p.ch[channel] = static_cast<std::uint16_t>(p.ch[channel] + delta);
  return p;
}

ColorCvtKernel Slot(CnvTableId id, std::uint32_t inks, int slot) {
  const ColorCvtFuncEntry& row = kernelharness::RowOf(id, inks);
  return slot == 0 ? row.expandH2NxV2 : slot == 1 ? row.normal : row.reduceH;
}
ColorCvtKernel Normal(int dim) {
  return Slot(dim == 3 ? CnvTableId::Color16B3DFuncTable : CnvTableId::Color16B4DFuncTable, 4, 1);
}
ColorCvtKernel Reduce(int dim) {
  return Slot(dim == 3 ? CnvTableId::Color16B3DFuncTable : CnvTableId::Color16B4DFuncTable, 4, 2);
}
ColorCvtKernel User(int dim) {
  return Slot(dim == 3 ? CnvTableId::Color16B3DUserSpecFuncTable : CnvTableId::Color16B4DUserSpecFuncTable, 4, 1);
}

constexpr std::uint16_t kBase = 10 << 8;  // grid point 10 in every channel

// The flat test and the smoothing limits, per channel, both dimensions: one
// two-pixel block (b off by `delta` in one channel), then two flat blocks whose
// first pixels are `delta` apart.
TEST(Kernel16Rules, FlatAndSmoothingLimits) {
  const struct {
    int dim, channel, delta;
    bool flat, smooths;
  } cases[] = {
      {3, 0, 6400, true, false},  {3, 0, 6401, false, false}, {3, 2, 6400, true, false},
      {3, 0, 2048, true, true},   {3, 0, 2049, true, false},  {3, 1, 2048, true, true},
      {3, 1, 2049, true, false},  {3, 2, 5120, true, true},   {3, 2, 5121, true, false},
      {4, 0, 6400, true, false},  {4, 3, 6401, false, false}, {4, 0, 2048, true, true},
      {4, 0, 2049, true, false},  {4, 1, 2049, true, false},  {4, 2, 5120, true, true},
      {4, 2, 5121, true, false},  {4, 3, 2048, true, true},   {4, 3, 2049, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim) + "D channel " + std::to_string(c.channel) + " delta " +
                 std::to_string(c.delta));
    // Grid point bp in every channel, far enough from the last one for b.
    const std::uint32_t bp = c.dim == 4 ? 2 : 10;
    const Px a = Grey(c.dim, static_cast<std::uint16_t>(bp << 8));
    const Px b = With(a, c.channel, c.delta);
    const std::uint32_t step = static_cast<std::uint32_t>(c.delta / 256);
    {  // Flat: four equal values; else a and b each on their own point.
      Lines lines(c.dim, {a, b}, {a, a});
      Output16 out(4, 4, true);
      lines.Run(Normal(c.dim), nullptr, out, {1, 0, 2, 0x12345678u});
      const auto ink = out.Ink(static_cast<std::uint32_t>(c.channel), 0);
      const auto ink1 = out.Ink(static_cast<std::uint32_t>(c.channel), 1);
      if (c.flat) {
        EXPECT_EQ(ink[0], ink[1]);
        EXPECT_EQ(ink1[0], ink[0]);
        EXPECT_EQ(ink1[1], ink[0]);
      } else {
        EXPECT_EQ(ink[0], bp * 1000);
        EXPECT_GE(ink[1], (bp + step) * 1000);
        EXPECT_LE(ink[1], (bp + step + 1) * 1000);
      }
    }
    {  // Two flat blocks: the second averaged with the first, or its own point.
      Lines lines(c.dim, {a, a, b, b}, {a, a, b, b});
      Output16 out(4, 6, true);
      lines.Run(Normal(c.dim), nullptr, out, {1, 0, 4, 0x12345678u});
      const auto ink = out.Ink(static_cast<std::uint32_t>(c.channel), 0);
      EXPECT_EQ(ink[0], bp * 1000);
      if (c.smooths)
        EXPECT_EQ(ink[2], (bp * 1000 + (bp + step) * 1000) / 2);
      else
        EXPECT_GE(ink[2], (bp + step) * 1000);
    }
  }
}

// X(1,0) is compared with X(0,1) only; intent classes must agree; a user
// pixel is never part of a flat block.
TEST(Kernel16Rules, FlatBlocksByIntentAndPairing) {
  const struct {
    const char* what;
    int dim;
    std::uint16_t c[4];  // channel 0 of P00, P01, P10, P11
    std::uint16_t intent[4];
    bool flat;
    ColorCvtKernel (*kernel)(int);
  } cases[] = {
      {"C 0, 6400, 12800, 0", 4, {0, 6400, 12800, 0}, {0, 0, 0, 0}, true, Normal},
      {"C 0, 6400, 12801, 0", 4, {0, 6400, 12801, 0}, {0, 0, 0, 0}, false, Normal},
      {"intents 1 1 1 5", 3, {kBase, kBase, kBase, kBase}, {1, 1, 1, 5}, true, Normal},
      {"intents 1 1 1 2", 3, {kBase, kBase, kBase, kBase}, {1, 1, 1, 2}, false, Normal},
      {"intents 0x0101 and 1", 4, {kBase, kBase, kBase, kBase}, {0x0101, 1, 1, 1}, true, Normal},
      {"intents 2 3 4 0", 4, {kBase, kBase, kBase, kBase}, {2, 3, 4, 0}, true, Normal},
      {"user pixel 5 among 1s", 3, {kBase, kBase, kBase, kBase}, {1, 1, 1, 5}, false, User},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Px p[4];
    for (int i = 0; i < 4; ++i) p[i] = With(Grey(c.dim, kBase, c.intent[i]), 0, c.c[i] - kBase);
    Lines lines(c.dim, {p[0], p[1]}, {p[2], p[3]});
    Output16 out(4, 4, true);
    const std::vector<std::uint32_t> user(256 * 2, 0x00070007u);
    lines.Run(c.kernel(c.dim), user.data(), out, {1, 0, 2, 0x2468ACE0u});
    // A flat block stores one value four times; the pixels of a non-flat one
    // differ in channel 0 (ink 0) or in class or user bit (ink 1).
    bool allEqual = true;
    for (std::uint32_t k = 0; k < 2; ++k) {
      const auto l0 = out.Ink(k, 0), l1 = out.Ink(k, 1);
      allEqual = allEqual && l0[1] == l0[0] && l1[0] == l0[0] && l1[1] == l0[0];
    }
    EXPECT_EQ(allEqual, c.flat);
    // Ink 1 reads channel 1, equal in all four pixels: only the LUT (class) or
    // the user table tells the pixels apart.
    const auto l0 = out.Ink(1, 0), l1 = out.Ink(1, 1);
    const std::uint16_t got[4] = {l0[0], l0[1], l1[0], l1[1]};
    for (int i = 0; i < 4; ++i) {
      const bool cls1 = (c.intent[i] & 3) == 1;
      const bool userPixel = c.kernel == User && (c.intent[i] & 4) != 0;
      if (!c.flat && !userPixel) {
        EXPECT_EQ(got[i], 10000 + (cls1 ? 1 : 0)) << i;
      }
      if (userPixel) {
        EXPECT_EQ(got[i], 7) << i;
      }
    }
    // Intents are stored whole.
    EXPECT_EQ(out.Intent(0)[0], c.intent[0]);
    EXPECT_EQ(out.Intent(0)[1], c.intent[1]);
    EXPECT_EQ(out.Intent(1)[0], c.intent[2]);
    EXPECT_EQ(out.Intent(1)[1], c.intent[3]);
  }
}

// Which input pixel each output column shows, and the spare column a last
// one-pixel block writes.
TEST(Kernel16Rules, ColumnsOfTheExpansionFactors) {
  const struct {
    const char* what;
    int dim;
    std::uint32_t scale;
    std::int32_t end;
    std::vector<int> pixelOfColumn;  // -1: never written
    std::int64_t moved;               // input pixels the planes moved on (R = 1: two a block)
  } cases[] = {
      {"R3 end 2: single, pair, single", 3, 3, 2, {0, 0, 0, 1, 1, 1, -1}, 2},
      {"R1 end 5 writes column 5", 3, 1, 5, {0, 1, 2, 3, 4, 4, -1}, 6},
      {"R5 end 2: a pair at x = 4", 4, 5, 2, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, -1}, 2},
      {"R1 end 5 CMYK", 4, 1, 5, {0, 1, 2, 3, 4, 4, -1}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pixel p: channel 1 on point 2 + 5p names it; channel 0 alternates
    // between points 2 and 30, so that no two-pixel block is flat.
    std::vector<Px> pixels;
    for (int p = 0; p < c.end; ++p) {
      Px px = Grey(c.dim, 2 << 8);
      px.ch[0] = static_cast<std::uint16_t>((p % 2 == 0 ? 2 : 30) << 8);
      px.ch[1] = static_cast<std::uint16_t>((2 + 5 * p) << 8);
      pixels.push_back(px);
    }
    Lines lines(c.dim, pixels, pixels);
    Output16 out(4, static_cast<std::int32_t>(c.pixelOfColumn.size()), true);
    const std::int64_t moved = lines.Run(Normal(c.dim), nullptr, out, {c.scale, 0, c.end, 0x0BADF00Du});
    EXPECT_EQ(moved, c.moved);
    const auto ink = out.Ink(1, 0);
    for (std::size_t x = 0; x < c.pixelOfColumn.size(); ++x) {
      const int p = c.pixelOfColumn[x];
      EXPECT_EQ(ink[x], p < 0 ? Output16::kGuard16 : static_cast<std::uint32_t>((2 + 5 * p) * 1000)) << "column " << x;
    }
  }
}

// Halving: the output range, the phase on bit 0 of the column, the plain
// truncating mean and the flat column.
TEST(Kernel16Rules, Halving) {
  const std::uint32_t seedLow = 0x12345678u;   // fresh offset 0x1234: its partner is 0x9234
  const std::uint32_t seedHigh = 0x92345678u;  // fresh 0x9234, partner 0x1234
  {
    // First 2, end 10: columns 1 to 4; column 1 takes the partner offset of
    // the seed handed in. Input 2 sits half way between points 20 and 21.
    for (std::uint32_t seed : {seedLow, seedHigh}) {
      std::vector<Px> line0, line1;
      for (int p = 0; p < 10; ++p) {
        line0.push_back(Grey(3, static_cast<std::uint16_t>((p == 2 ? 20 : 40) << 8)));
        line1.push_back(Grey(3, 50 << 8));
      }
      line0[2].ch[0] = static_cast<std::uint16_t>((20 << 8) | 0x80);
      Lines lines(3, line0, line1);
      Output16 out(4, 8, true);
      const std::int64_t moved = lines.Run(Reduce(3), nullptr, out, {kCnvHalving, 2, 10, seed});
      EXPECT_EQ(moved, 10);
      EXPECT_EQ(out.Area(), std::make_pair(1, 4));
      const std::uint32_t d = ((seed >> 16) & 0xFFFE) ^ 0x8000;
      const std::uint32_t point = d >= 0x8000 ? 21 : 20;
      const auto ink = out.Ink(0, 0);
      EXPECT_EQ(ink[1], (point * 1000 + 40000) / 2) << std::hex << seed;
      EXPECT_EQ(ink[0], Output16::kGuard16);
      EXPECT_EQ(ink[5], Output16::kGuard16);
    }
  }
  {
    // First = end = 4: nothing stored, inputs moved 4 pixels, area (2, 0).
    for (int dim : {3, 4}) {
      std::vector<Px> pixels(6, Grey(dim, kBase));
      Lines lines(dim, pixels, pixels);
      Output16 out(4, 8, true);
      EXPECT_EQ(lines.Run(Reduce(dim), nullptr, out, {kCnvHalving, 4, 4, seedLow}), 4);
      EXPECT_EQ(out.Area(), std::make_pair(2, 0));
      for (std::uint32_t k = 0; k < 4; ++k)
        for (std::uint16_t v : out.Ink(k, 0)) ASSERT_EQ(v, Output16::kGuard16);
    }
  }
  // Means of ink 3 (gR x 1000 + gG; 0xFFFF and 0xFFFE at (62, 62) and (62, 61)).
  const struct {
    const char* what;
    Px a, b, c, e;
    std::uint32_t seed;
    std::uint32_t line0, line1;
  } means[] = {
      {"1001 and 1002", Grey(3, 1 << 8), With(Grey(3, 1 << 8), 1, 256), Grey(3, 40 << 8), Grey(3, 40 << 8), seedLow,
       1001, 40040},
      {"0xFFFF and 0xFFFE", Grey(3, 62 << 8), With(Grey(3, 62 << 8), 1, -256), Grey(3, 10 << 8), Grey(3, 10 << 8),
       seedLow, 0xFFFE, 10010},
      // A flat column of 0xFFFF with the rounding bit 22 set stays 0xFFFF.
      {"flat 0xFFFF, r 1", Grey(3, 62 << 8), Grey(3, 62 << 8), Grey(3, 62 << 8), Grey(3, 62 << 8), 0x00400000u,
       0xFFFF, 0xFFFF},
  };
  for (const auto& m : means) {
    SCOPED_TRACE(m.what);
    Lines lines(3, {m.a, m.b}, {m.c, m.e});
    Output16 out(4, 4, true);
    lines.Run(Reduce(3), nullptr, out, {kCnvHalving, 0, 2, m.seed});
    EXPECT_EQ(out.Ink(3, 0)[0], m.line0);
    EXPECT_EQ(out.Ink(3, 1)[0], m.line1);
  }
  // 10000, 16400, 22800, 3600 in R: each compared pair 6400 apart, so flat:
  // one value on both lines.
  {
    Px p[4];
    const std::uint16_t r[4] = {10000, 16400, 22800, 3600};
    for (int i = 0; i < 4; ++i) p[i] = With(Grey(3, kBase), 0, r[i] - kBase);
    Lines lines(3, {p[0], p[1]}, {p[2], p[3]});
    Output16 out(4, 4, true);
    lines.Run(Reduce(3), nullptr, out, {kCnvHalving, 0, 2, seedHigh});
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(out.Ink(k, 0)[0], out.Ink(k, 1)[0]) << k;
  }
}

// A user pixel's inks: entries e = v >> 8 and e + 1 of the user table blended
// by f = v & 255, entry 255 from 0xFF00 on; 8-bit values take their entry.
TEST(Kernel16Rules, UserColourBlend) {
  std::vector<std::uint32_t> table(256 * 2);
  auto u = [](std::uint32_t e, std::uint32_t k) { return (e * 251 + k * 37 + 3) & 0xFFFF; };
  for (std::uint32_t e = 0; e < 256; ++e)
    for (std::uint32_t k = 0; k < 4; ++k) table[e * 2 + k / 2] |= u(e, k) << (16 * (k % 2));
  // Entries 0 and 1 of ink 0 hold 0 and 1.
  table[0] &= 0xFFFF0000u;
  table[2] = (table[2] & 0xFFFF0000u) | 1;
  auto U = [&](std::uint32_t e, std::uint32_t k) { return (table[e * 2 + k / 2] >> (16 * (k % 2))) & 0xFFFF; };
  const struct {
    const char* what;
    int dim;
    std::uint16_t value;  // of the user channel (B, or K)
    int bytesPerSample;
    std::uint32_t flag;
    std::uint32_t e, f;  // expected blend
  } cases[] = {
      {"8-bit B", 3, 0x12, 1, 1, 0x12, 0},
      {"0x1280", 3, 0x1280, 2, 0, 0x12, 0x80},
      {"0x1280 normalised is 0x126E", 3, 0x1280, 2, 1, 0x12, 0x6E},
      {"0xFEFF", 3, 0xFEFF, 2, 0, 0xFE, 0xFF},
      {"0xFF00", 3, 0xFF00, 2, 0, 0xFF, 0},
      {"0xFFFF", 3, 0xFFFF, 2, 0, 0xFF, 0},
      {"0xFFFF normalised", 3, 0xFFFF, 2, 1, 0xFF, 0},
      {"0x00FF between 0 and 1", 3, 0x00FF, 2, 0, 0, 0xFF},
      {"8-bit K", 4, 0x37, 1, 0, 0x37, 0},
      {"K 0x0180", 4, 0x0180, 2, 0, 1, 0x80},
      {"K 0xFEFF", 4, 0xFEFF, 2, 2, 0xFE, 0xFF},
      {"K 65534 normalised", 4, 65534, 2, 1, 254, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int channel = c.dim == 3 ? 2 : 3;
    std::vector<std::uint8_t> samples(64, 0), intents(8, 0);
    // One pixel on both lines, intent 4 (a user pixel of class 0), red 0x4000.
    if (c.bytesPerSample == 2) {
      std::uint16_t px[4] = {0x4000, 0x2000, 0, 0};
      px[channel] = c.value;
      std::memcpy(samples.data(), px, sizeof px);
      const std::uint16_t it = 4;
      std::memcpy(intents.data(), &it, 2);
    } else {
      samples[0] = 0x40;
      samples[1] = 0x20;
      samples[channel] = static_cast<std::uint8_t>(c.value);
      intents[0] = 4;
    }
    const std::uint8_t* planes[8];
    for (int l = 0; l < 2; ++l)
      for (int ch = 0; ch < c.dim; ++ch) planes[l * c.dim + ch] = samples.data() + ch * c.bytesPerSample;
    const std::uint8_t* intentLines[2] = {intents.data(), intents.data()};
    ColorCvtInputLines holder{planes};
    Output16 out(4, 4, true, c.flag);
    User(c.dim)(Points(c.dim).table, table.data(), out.interm, 0x55AA55AAu, c.dim, c.bytesPerSample, 1, &holder,
                intentLines, 1, 0, 1);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t expected = c.e == 255 ? U(255, k) : (U(c.e, k) * (256 - c.f) + U(c.e + 1, k) * c.f) >> 8;
      EXPECT_EQ(out.Ink(k, 0)[0], expected) << "ink " << k;
      EXPECT_EQ(out.Ink(k, 1)[1], expected) << "ink " << k;
    }
    if (std::string(c.what) == "0x00FF between 0 and 1") {
      EXPECT_EQ(out.Ink(0, 0)[0], 0);
    }
  }
}

// The frame: samples, grid coordinates, the dither offsets and the CMYK
// entry index.
TEST(Kernel16Frame, SamplesCoordinatesOffsets) {
  using cnv::Ink16;
  std::uint32_t grid[256];
  cnvfix::FillGrid16(grid, 64);
  auto read16 = [](std::uint16_t v, std::uint32_t flag) {
    std::uint8_t bytes[2];
    std::memcpy(bytes, &v, 2);
    return Ink16::Read<2>(bytes, Ink16::NormaliseMask(flag));
  };
  const std::uint8_t eight = 255;
  EXPECT_EQ(Ink16::Read<1>(&eight, 0xFFFF), 0xFF00);
  EXPECT_EQ(read16(0xFFFF, 0), 0xFFFF);
  EXPECT_EQ(read16(0xFFFF, 1), 0xFF00);
  EXPECT_EQ(read16(0xFFFF, 2), 0xFFFF);
  EXPECT_EQ(read16(32768, 1), 32640);
  EXPECT_EQ(read16(0x0100, 1), 0x00FF);
  EXPECT_EQ(Ink16::Coordinate(grid, read16(0xFFFF, 0)), grid[255]);
  EXPECT_EQ(Ink16::Coordinate(grid, read16(0xFFFF, 1)), grid[255]);
  EXPECT_EQ(Ink16::Coordinate(grid, read16(0x0100, 1)), grid[0] + ((255 * (grid[1] - grid[0])) >> 8));
  // A table stepping down keeps a coordinate between its two entries.
  grid[10] = 0x50000;
  grid[11] = 0x40000;
  EXPECT_EQ(Ink16::Coordinate(grid, 0x0A80), 0x48000u);

  EXPECT_EQ(cnv::NextSeed(0), 62003u);
  EXPECT_EQ(cnv::NextSeed(1), 0x20000u);
  EXPECT_EQ(cnv::DitherOffset<Ink16>(0x20000u).Next(0x20000u, true), 2u);
  cnv::DitherOffset<Ink16> offset(0);
  EXPECT_EQ(offset.Next(0x1235ABCDu, true), 0x1234u);
  EXPECT_EQ(offset.Next(0x77777777u, false), 0x9234u);

  // CMYK: grid point (1, 2, 3, 4) is entry 34916; a fraction of 0x8000 takes
  // the lower point below offset 0x8000 and the upper one from it.
  std::uint32_t grid4[256];
  for (std::uint32_t v = 0; v < 256; ++v) grid4[v] = std::min(v, 31u) << 16;
  grid4[5] = (1 << 16) | 0x8000;
  static const std::uint32_t lut[1] = {};
  const std::int32_t point[4] = {1 << 8, 2 << 8, 3 << 8, 4 << 8};
  const std::int32_t last[4] = {0xFF00, 0xFFFF, 31 << 8, 0x1FFF};
  const std::int32_t half[4] = {5 << 8, 0, 0, 0};
  const std::uint32_t* e[1];
  for (std::uint32_t o : {0u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
    cnv::LookupEntriesAt<cnv::Dim4D, 8, 0, Ink16>(lut, grid4, point, o, e);
    EXPECT_EQ(e[0] - lut, 34916 * 8);
    cnv::LookupEntriesAt<cnv::Dim4D, 8, 0, Ink16>(lut, grid4, last, o, e);
    EXPECT_EQ(e[0] - lut, (32 * 32 * 32 * 32 - 1) * 8);
    cnv::LookupEntriesAt<cnv::Dim4D, 1, 0, Ink16>(lut, grid4, half, o, e);
    EXPECT_EQ(e[0] - lut, (o < 0x8000 ? 1 : 2) << 15) << std::hex << o;
  }
}

// An 8-bit sample s converts as the 16-bit sample s << 8 under flag 0 (and
// an 8-bit intent as the same 16-bit intent).
TEST(Kernel16Frame, EightBitSamplesAreSixteenBitSamplesShifted) {
  for (int dim : {3, 4}) {
    SCOPED_TRACE(dim);
    const Luts luts = Luts::Random16(5, 77, dim);
    const Band narrow = Band::Make(30, Content::Mixed, Intents::Classes, dim, 1, false, 3, dim);
    Band wide = narrow;
    for (int line = 0; line < 2; ++line) {
      wide.planeData[line].assign(narrow.planeData[line].size() * 2, 0);
      for (std::size_t i = 0; i < narrow.planeData[line].size(); ++i) wide.planeData[line][2 * i + 1] = narrow.planeData[line][i];
      wide.intentData[line].assign(narrow.intentData[line].size() * 2, 0);
      for (std::size_t i = 0; i < narrow.intentData[line].size(); ++i) wide.intentData[line][2 * i] = narrow.intentData[line][i];
      for (int c = 0; c < dim; ++c) wide.planes[line * dim + c] = wide.planeData[line].data() + 2 * c;
      wide.intents[line] = wide.intentData[line].data();
    }
    wide.bytesPerSample = 2;
    for (CnvTableId id : {dim == 3 ? CnvTableId::Color16B3DFuncTable : CnvTableId::Color16B4DFuncTable}) {
      for (int slot : {1, 2}) {
        const Span run{slot == 2 ? kCnvHalving : 1u, 2, 28, 0xC0FFEEu};
        Output16 a(5, 32, true), b(5, 32, true);
        RunOn(Slot(id, 5, slot), luts, nullptr, narrow, a, run);
        RunOn(Slot(id, 5, slot), luts, nullptr, wide, b, run);
        kernelharness::ExpectSameOutput(a, b);
      }
    }
  }
}

// Jobs of 16-bit ink quantities through the converter and the real tables:
// RGB and CMYK, with a user table, a band equals the reference (the user
// member, since the band has intents); halving without one takes ReduceH.
TEST(Kernel16Converter, BandsThroughTheRealTables) {
  const struct {
    int dim;
    std::uint32_t ratio;
    bool user;
  } cases[] = {{3, 1, true}, {4, 1, true}, {3, 3, true}, {3, kCnvHalving, false}, {4, kCnvHalving, false}};
  constexpr std::uint32_t kInks = 6;
  constexpr std::int32_t kWidth = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim) + "D ratio " + std::to_string(c.ratio));
    cnvfix::Heap heap;
    cnvfix::Colours colours;
    colours.outputs = kInks;
    std::uint32_t settings[kCnvSettingsWords] = {};
    for (std::uint32_t i = 6; i < 92; ++i) settings[i] = 0xFFFFFFFFu;
    settings[7] = 0;
    settings[kCnvSetReductionMethod] = 0xFFFFFFFFu;
    const std::int32_t pixelStep = c.dim + 1;
    CnvImageInfoView image{3, 2, pixelStep, 2, kWidth, 1};
    ColorCvtClr* cvt = Cnvs_CreateColorCvt(static_cast<std::uint32_t>(c.dim), &image, settings, c.ratio, 2,
                                           &colours.port, heap.port());
    ASSERT_NE(cvt, nullptr);
    const Luts luts = Luts::Random16(kInks, 31, c.dim);
    cnvfix::LutController lc;
    lc.area[0] = luts.table[0];
    lc.area[1] = luts.table[1];
    const std::vector<std::uint32_t> user = UserTable16(kInks);
    const CnvUserColourTable table{user.data(), kInks, 2};
    const int attached = c.dim == 3 ? Cnv_SetColorCvt3DData(cvt, c.user ? &table : nullptr, &lc.port)
                                    : Cnv_SetColorCvt4DData(cvt, c.user ? &table : nullptr, &lc.port);
    ASSERT_EQ(attached, 0);
    const Band band = Band::Make(kWidth, Content::Mixed, Intents::WithUser, pixelStep, 2, false, 9, c.dim, true);
    const std::int32_t outWidth = c.ratio == kCnvHalving ? kWidth : kWidth * static_cast<std::int32_t>(c.ratio);
    Output16 out(kInks, outWidth, true, 1);
    CnvRefBand reference = out.Model();
    RdmRandNum* random = Rdm_CreateRandNum(heap.port());
    ASSERT_NE(random, nullptr);
    const int rc = c.dim == 3 ? Cnv_ColorConvert3D(cvt, out.interm, random, band.planes, band.intents, kWidth, 0, 2, 6)
                              : Cnv_ColorConvert4D(cvt, out.interm, random, band.planes, band.intents, kWidth, 0, 2, 6);
    ASSERT_EQ(rc, 0);
    const CnvRefKernel model{static_cast<std::uint32_t>(c.dim), kInks,
                             c.ratio == kCnvHalving ? CnvRefWalk::ReduceH : CnvRefWalk::Normal,
                             c.user ? CnvRefOption::UserColour : CnvRefOption::Plain, false, false, 2};
    const Span run{c.ratio, 0, kWidth, Rdm_GetRandNum(random, 3)};
    kernelharness::Run(
        [&](ColorCvtInputLines* holder, const Span& r) {
          CnvRef_Convert(model, luts.table, c.user ? user.data() : nullptr, &reference, r.seed, band.pixelStep,
                         2, r.scale, holder, band.intents, band.intentStep, r.first, r.end);
        },
        band, run);
    kernelharness::ExpectMatchesModel(out, reference);
  }
}

}  // namespace
