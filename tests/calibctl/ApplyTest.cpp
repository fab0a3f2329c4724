/*
 * Checks two operations that rewrite the colour table of a loaded LUT resource: sending it through
 * a colour link with CYCALIBApplyCtrl, and recalculating ink values by callbacks with
 * CYCALIBReCalcInkCtrl. Load builds a resource from a value function, the operation runs on it,
 * and Table copies the values out for comparison. Expected values come from LinkReference, from
 * bytes laid out by ApartResource or from small numbers worked out by hand. Failing operations are
 * also checked to leave the table as it was. One test swaps the module's function table and has to
 * put the previous one back for the tests that follow.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/ycalib/PalvekModule.h"
#include "halftone/ycalib/YCALIBApplyCtrl.h"
#include "halftone/ycalib/YCALIBReCalcInk.h"
#include "tests/calibctl/CalibFixtures.h"
#include "tests/calibctl/LinkReference.h"

namespace {

using calibtest::Bytes;
using calibtest::CurveLink;
using calibtest::MakeResource;
using calibtest::TableSpec;

// Returns a copy, so that a table taken before an operation can be compared with the one after it.
// A resource without a colour table gives an empty vector.
std::vector<std::int32_t> Table(CYRIPLUTResource& lut) {
  const std::int32_t* v = lut.GetColorLUT_clut();
  return v ? std::vector<std::int32_t>(v, v + lut.ColorLUTValueCount()) : std::vector<std::int32_t>{};
}

// Returns void because ASSERT_EQ needs it.
void Load(CYRIPLUTResource& lut, const TableSpec& s, const calibtest::ValueFn& f) {
  const Bytes b = MakeResource(s, f);
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
}

// Gives the first code that is not 0; Apply is skipped when Initialize has failed, but Finalize
// runs either way.
std::uint32_t Apply(CYRIPLUTResource& lut, const Bytes& profile) {
  CYCALIBApplyCtrl a;
  std::uint32_t r = a.Initialize(profile.data(), static_cast<std::uint32_t>(profile.size()));
  if (r == 0) r = a.Apply(lut);
  a.Finalize();
  return r;
}

// Scattered values over the full range of the table's width.
std::uint32_t Scattered(const int* i, int c, int width) {
  // The multiplication wraps modulo 2^32 and spreads the index over all bits. The top 8 bits then
  // give 0 to 255, the top 16 bits 0 to 65535.
  const std::uint32_t h = static_cast<std::uint32_t>((i[0] * 7919 + i[1] * 104729 + i[2] * 1299709 + i[3] * 15485863 + c * 31) * 2654435761u);
  return width == 1 ? h >> 24 : h >> 16;
}

TEST(CalibApply, IdentityLinkKeepsEveryTable) {
  for (int width : {1, 2})
    for (int inputs : {3, 4}) {
      TableSpec s;
      s.width = width;
      s.inputs = inputs;
      s.grid = inputs == 3 ? 9 : 5;
      s.outputs = 5;
      s.widePoints = true;
      CYRIPLUTResource lut;
      Load(lut, s, [&](const int* i, int c) { return Scattered(i, c, width); });
      const std::vector<std::int32_t> before = Table(lut);
      // A gamma of 1.0 on each channel makes the link change nothing, so the values must come back
      // exactly, without a rounding tolerance.
      ASSERT_EQ(Apply(lut, CurveLink(inputs, std::vector<double>(static_cast<std::size_t>(inputs), 1.0))), 0u);
      EXPECT_EQ(Table(lut), before) << "width " << width << " inputs " << inputs;
    }
}

// The LUT's first outputs are its grid coordinates and its last one an even
// mix of them, so the calibrated table shows the transformed coordinates
// themselves. They are checked against the module's algorithm worked out
// apart (LinkReference). The reference evaluates the link's function in
// double precision; the module interpolates the profile's own colour table
// with its input placed on 16 bits and 16-bit cell fractions before the
// output curves (slopes up to 2.2), which puts a sampled link value up to 3
// steps of 16 bits from the reference's. Interpolation weights sum to one,
// so a 16-bit coordinate may differ by 3 and the mix (weights summing to
// one) by 3; an 8-bit result, (v + 128) >> 8 of such a value, by 1.
struct LinkCase {
  const char* name;
  calibtest::MixSpec spec;
};

std::vector<LinkCase> LinkCases() {
  std::vector<LinkCase> cases;
  cases.push_back({"RGB mix", calibtest::FallingRgbMix(2.2, 0.6, 1.7)});
  cases.push_back({"CMYK mix", calibtest::CmykMix()});
  calibtest::MixSpec curves;
  curves.channels = 4;
  // Only the diagonal is set here, and each channel gets a gamma of its own, so curves put on the
  // wrong channel would show.
  for (int c = 0; c < 4; ++c) curves.a[c][c] = 15;
  curves.gamma[0] = 1.8, curves.gamma[1] = 0.6, curves.gamma[2] = 2.2, curves.gamma[3] = 1.3;
  cases.push_back({"CMYK curves", curves});
  return cases;
}

TEST(CalibApply, CalibratedTableFollowsTheModulesAlgorithm) {
  for (const LinkCase& lc : LinkCases())
    for (int width : {1, 2}) {
      const int ch = lc.spec.channels;
      const calibtest::MixSpec spec = lc.spec;
      const calibtest::LinkReference ref(
          ch, [&](const double* x, int c) { return calibtest::MixValue(spec, x, c, calibtest::kModuleTableScale); });
      if (ch == 3) {
        // The reference leaves the module's gray-axis balancing out. A link that triggers it would
        // make the comparison meaningless, so the test stops instead.
        ASSERT_FALSE(ref.NeutralGrayAxis()) << lc.name << ": the gray-axis balancing is not modelled";
      }
      const Bytes link = calibtest::MixLink(lc.spec);
      ASSERT_FALSE(link.empty());
      TableSpec s;
      s.width = width;
      s.inputs = ch;
      s.grid = ch == 3 ? 13 : 7;
      s.outputs = ch + 1;
      s.widePoints = true;
      // Grid points are given on 8 bits. 257 stretches them to the full 16-bit range, as 255 * 257
      // = 65535.
      const int scale = width == 1 ? 1 : 257;
      auto mix = [&](const double* x) {
        double v = 0;
        for (int k = 0; k < ch; ++k) v += x[k] * (k + 1);
        // The weights 1, 2, 3 and so on are divided by their sum: 6 for three channels, 10 for
        // four. Unequal weights make swapped channels visible in the mix.
        return v / (ch * (ch + 1) / 2);
      };
      CYRIPLUTResource lut;
      Load(lut, s, [&](const int* i, int c) {
        double x[4];
        for (int k = 0; k < ch; ++k) x[k] = calibtest::GridPoint(i[k], s.grid) * scale;
        return static_cast<std::uint32_t>(c < ch ? x[c] : std::floor(mix(x) + 0.5));
      });
      ASSERT_EQ(Apply(lut, link), 0u);
      const std::vector<std::int32_t> after = Table(lut);
      const int nodes = static_cast<int>(after.size()) / s.outputs;
      const double tolerance = width == 1 ? 1.0 : 3.0;
      int worst = 0;
      for (int n = 0; n < nodes; ++n) {
        int rest = n;
        std::uint32_t in[4], want[4];
        // Takes the node number apart with the last input running fastest. With 13 points per
        // axis, node 200 gives 200 % 13 = 5, then 15 % 13 = 2, then 1, and back 1 * 169 + 2 * 13 +
        // 5 = 200.
        for (int k = ch - 1; k >= 0; --k, rest /= s.grid)
          in[k] = static_cast<std::uint32_t>(calibtest::GridPoint(rest % s.grid, s.grid) * scale);
        ref.Convert(in, want, width);
        double x[4];
        for (int k = 0; k < ch; ++k) x[k] = want[k];
        for (int c = 0; c <= ch; ++c) {
          // The mix is linear in the coordinates, so interpolating it at the converted point gives
          // the mix of the converted coordinates. That is why it can be worked out from want.
          const double expect = c < ch ? want[c] : std::floor(mix(x) + 0.5);
          const double got = after[static_cast<std::size_t>(n * s.outputs + c)];
          worst = std::max(worst, static_cast<int>(std::fabs(got - expect)));
          ASSERT_NEAR(got, expect, tolerance) << lc.name << " width " << width << " node " << n << " output " << c;
        }
      }
      // Goes into the test report and shows how much of the tolerance is used up while the test
      // still passes.
      RecordProperty(std::string(lc.name) + (width == 1 ? " 8-bit" : " 16-bit") + " worst", worst);
    }
}

// A LUT resource whose bytes are laid out here from the file format, not
// by the resource writer: the 20-byte header, the tag table, an "rstp"
// record and an 8-bit RGB "clut" record (inputChan, outputChan, carried
// byte, grid counts, ink positions, grid points, then the table with the
// last input fastest), each record at a multiple of 4, zero padding. Its
// outputs are the three grid coordinates and their mix, on a different
// uneven grid per axis.
struct ApartResource {
  static constexpr int kGrid = 5, kOut = 4, kNodes = kGrid * kGrid * kGrid;
  // Each axis runs from 0 to 255, with different uneven steps between, so a reader that mixes up
  // axes or assumes even spacing is caught.
  static constexpr int kPoints[3][kGrid] = {{0, 64, 128, 192, 255}, {0, 32, 96, 160, 255}, {0, 100, 150, 200, 255}};
  // Not in ascending order, so that positions which are sorted or counted up instead of read do
  // not match.
  static constexpr std::uint8_t kInks[kOut] = {3, 1, 0, 2};
  // In numbers: "rstp" starts at 40, "clut" at 48 (45 rounded up), its table at 48 + 7 + 3 + 4 +
  // 15 = 77. The 500 values end at 577, and padding brings the size to 580.
  static constexpr std::size_t kRstpAt = 24 + 2 * 8;                        // after the header and two entries
  static constexpr std::size_t kClutAt = (kRstpAt + 5 + 3) / 4 * 4;         // the rstp record is 5 bytes
  static constexpr std::size_t kTableAt = kClutAt + 7 + 3 + kOut + 3 * kGrid;  // the clut record's table
  static constexpr std::size_t kSize = (kTableAt + kOut * kNodes + 3) / 4 * 4;

  static double Mix(const double* x) { return (x[0] + 2 * x[1] + 3 * x[2]) / 6; }
  // Example: node 38 has the indices 1, 2 and 3, thus the coordinates 64, 96 and 200. Output 3 is
  // (64 + 192 + 600) / 6 = 142.67, rounded to 143.
  static std::uint8_t Value(int node, int c) {
    const int idx[3] = {node / (kGrid * kGrid), node / kGrid % kGrid, node % kGrid};
    double x[3];
    for (int k = 0; k < 3; ++k) x[k] = kPoints[k][idx[k]];
    return static_cast<std::uint8_t>(c < 3 ? x[c] : std::floor(Mix(x) + 0.5));
  }
  static void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Copies up to the terminating zero and leaves that out, since the text fields of the format
  // stand directly against their neighbours.
  static void PutText(Bytes& b, std::size_t at, const char* t) {
    for (std::size_t i = 0; t[i] != 0; ++i) b[at + i] = static_cast<std::uint8_t>(t[i]);
  }
  static Bytes Make() {
    Bytes b(kSize, 0);
    PutText(b, 0, "ZR");
    PutText(b, 14, "35");
    PutText(b, 16, "5100");
    Put32(b, 20, 2);
    PutText(b, 24, "rstp");
    Put32(b, 28, kRstpAt);
    PutText(b, 32, "clut");
    Put32(b, 36, kClutAt);
    PutText(b, kRstpAt, "rstp");
    b[kRstpAt + 4] = 7;
    PutText(b, kClutAt, "clut");
    b[kClutAt + 4] = 3;
    b[kClutAt + 5] = kOut;
    // A value other than zero, so that losing this byte between reading and writing would show in
    // the final comparison.
    b[kClutAt + 6] = 0x5A;
    std::size_t at = kClutAt + 7;
    for (int k = 0; k < 3; ++k) b[at++] = kGrid;
    for (std::uint8_t ink : kInks) b[at++] = ink;
    for (const auto& axis : kPoints)
      for (int p : axis) b[at++] = static_cast<std::uint8_t>(p);
    for (int n = 0; n < kNodes; ++n)
      for (int c = 0; c < kOut; ++c) b[at++] = Value(n, c);
    return b;
  }
};

TEST(CalibApply, ResourceWrittenApartIsReadCalibratedAndWrittenInPlace) {
  const Bytes bytes = ApartResource::Make();
  CYRIPLUTResource lut;
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(bytes.size()), bytes.data()), 1);
  ASSERT_EQ(lut.GetColorLUT_InputChan(), 3);
  ASSERT_EQ(lut.GetColorLUT_OutputChan(), ApartResource::kOut);
  const std::uint8_t* inks = lut.GetColorLUT_InkColorPosition();
  ASSERT_NE(inks, nullptr);
  for (int c = 0; c < ApartResource::kOut; ++c) EXPECT_EQ(inks[c], ApartResource::kInks[c]) << c;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < ApartResource::kGrid; ++i)
      EXPECT_EQ(lut.GetColorLUT_GridPoint(k, i), ApartResource::kPoints[k][i]) << k << " " << i;
  std::vector<std::int32_t> before;
  for (int n = 0; n < ApartResource::kNodes; ++n)
    for (int c = 0; c < ApartResource::kOut; ++c) before.push_back(ApartResource::Value(n, c));
  // Compared before calibration, so that a reading error is not mistaken for a calibration error.
  ASSERT_EQ(Table(lut), before);

  // Calibrated through the RGB mix: the coordinate outputs, linear along
  // every axis, come back as the converted coordinates, and the rounded mix,
  // within 1 (see CalibratedTableFollowsTheModulesAlgorithm).
  const calibtest::MixSpec spec = calibtest::FallingRgbMix(2.2, 0.6, 1.7);
  const calibtest::LinkReference ref(
      3, [&](const double* x, int c) { return calibtest::MixValue(spec, x, c, calibtest::kModuleTableScale); });
  ASSERT_EQ(Apply(lut, calibtest::MixLink(spec)), 0u);
  const std::vector<std::int32_t> after = Table(lut);
  ASSERT_EQ(after.size(), before.size());
  ASSERT_NE(after, before) << "the link moves the coordinates";
  for (int n = 0; n < ApartResource::kNodes; ++n) {
    const int idx[3] = {n / 25, n / 5 % 5, n % 5};
    std::uint32_t in[3], want[3];
    // The link is evaluated at the true grid points of each axis; even steps would be wrong for
    // this resource.
    for (int k = 0; k < 3; ++k) in[k] = static_cast<std::uint32_t>(ApartResource::kPoints[k][idx[k]]);
    ref.Convert(in, want, 1);
    const double x[3] = {double(want[0]), double(want[1]), double(want[2])};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[static_cast<std::size_t>(n * 4 + c)], static_cast<std::int32_t>(want[c]), 1.0) << n;
    EXPECT_NEAR(after[static_cast<std::size_t>(n * 4 + 3)], std::floor(ApartResource::Mix(x) + 0.5), 1.0) << n;
  }

  // Written back: the same bytes but for the table, which holds the new values.
  std::uint32_t size = 0;
  ASSERT_EQ(lut.GetResourceSize(&size), 1);
  ASSERT_EQ(size, ApartResource::kSize);
  Bytes written(size);
  ASSERT_EQ(lut.Write(written.data(), size, 0), 1);
  Bytes expect = bytes;
  // Only the table's bytes are exchanged in the expected image. The comparison thus also covers
  // header, offsets, ink positions, grid points and padding, which must come back unchanged.
  for (std::size_t i = 0; i < after.size(); ++i) expect[ApartResource::kTableAt + i] = static_cast<std::uint8_t>(after[i]);
  EXPECT_EQ(written, expect);
}

// A module that sends every pixel to one point.
struct OnePoint {
  // Serves twice: its value is the first coordinate sent out, and its address is the non-null
  // handle that Open, Create and Begin give back.
  static inline std::uint32_t x = 0;
  static std::int32_t Open(const void*, std::uint32_t, void** p) { return *p = &x, 0; }
  static std::int32_t Close(void*) { return 0; }
  static std::int32_t Create(const PalvekProfileEntry*, std::uint32_t, std::uint32_t, const std::uint32_t*, void** o) {
    return *o = &x, 0;
  }
  static std::int32_t Free(void*) { return 0; }
  static inline PalvekBitmap bitmap{};
  // Keeps the bitmap description, because Do needs its width and the test looks at its input
  // format.
  static std::int32_t Begin(void*, const PalvekBitmap* b, std::uint32_t, void** m) { return bitmap = *b, *m = &x, 0; }
  static std::int32_t Do(void*, std::int32_t, const void*, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    // Writes three bytes per pixel, x on the first channel and 0 on the others, whatever the input
    // was.
    for (std::uint32_t p = 0; p < bitmap.width; ++p) {
      o[p * 3] = static_cast<std::uint8_t>(x);
      o[p * 3 + 1] = o[p * 3 + 2] = 0;
    }
    return 0;
  }
  static std::int32_t End(void*) { return 0; }
};

TEST(CalibApply, SampledValuesRoundHalfUp) {
  static const PalvekModuleOps ops{OnePoint::Open, OnePoint::Close, OnePoint::Create, OnePoint::Free,
                                   OnePoint::Begin, OnePoint::Do,    OnePoint::End};
  struct Case {
    int upper;  // grid points 0 and `upper` on every axis
    std::uint32_t x;
    std::int32_t want;
  } cases[] = {{2, 1, 128}, {100, 49, 127}, {100, 51, 128}, {2, 0, 127}, {2, 2, 128}};
  // The call returns the function table in force until now, which is kept to be put back at the
  // end.
  const PalvekModuleOps* previous = SetPalvekModule(&ops);
  for (const auto& c : cases) {
    TableSpec s;
    s.grid = 2;
    s.outputs = 1;
    s.points = {0, c.upper};
    CYRIPLUTResource lut;
    Load(lut, s, [](const int* i, int) { return 127u + static_cast<std::uint32_t>(i[0]); });
    OnePoint::x = c.x;
    // The content does not matter, as OnePoint::Open ignores it, but Initialize refuses a null
    // profile of length 0.
    const std::uint8_t fake[1] = {0};
    CYCALIBApplyCtrl a;
    ASSERT_EQ(a.Initialize(fake, 1), 0u);
    ASSERT_EQ(a.Apply(lut), 0u);
    // The 2^3 = 8 nodes are all sent to the same point and so end up with the same value.
    EXPECT_EQ(Table(lut), std::vector<std::int32_t>(8, c.want)) << c.upper << " " << c.x;
    EXPECT_EQ(OnePoint::bitmap.inFormat, 0u) << "3 inputs at the 8-bit table's precision";
  }
  SetPalvekModule(previous);
}

TEST(CalibApply, FailuresLeaveTheTableAlone) {
  const Bytes rgb = CurveLink(3, {2.0, 2.0, 2.0});
  const Bytes named = calibtest::NamedColourProfile();
  struct Case {
    const char* name;
    int inputs;
    // Null stands for the CMYK link, which is only built after this table.
    const Bytes* profile;
    std::uint32_t code;
  } cases[] = {
      {"two inputs", 2, &rgb, 0x100004},
      {"named colour profile", 3, &named, 0x100001},
      {"CMYK link on an RGB table", 3, nullptr, 0x100001},
  };
  const Bytes cmyk = CurveLink(4, {2, 2, 2, 2});
  for (const auto& c : cases) {
    TableSpec s;
    s.inputs = c.inputs;
    CYRIPLUTResource lut;
    Load(lut, s, [](const int* i, int ch) { return static_cast<std::uint32_t>(i[0] * 50 + ch); });
    std::uint32_t size = 0;
    ASSERT_EQ(lut.GetResourceSize(&size), 1);
    // The whole written resource is compared before and after, so a failure that changed anything
    // besides the colour table would be noticed too.
    Bytes image(size), again(size);
    ASSERT_EQ(lut.Write(image.data(), size, 0), 1);
    EXPECT_EQ(Apply(lut, c.profile ? *c.profile : cmyk), c.code) << c.name;
    ASSERT_EQ(lut.Write(again.data(), size, 0), 1);
    EXPECT_EQ(again, image) << c.name;
  }
  CYCALIBApplyCtrl a;
  EXPECT_EQ(a.Initialize(nullptr, 0), 0x100001u);
}

// ---------------------------------------------------------------- ink recalculation

struct Recorder {
  int calls = 0;
  int failAt = -1;
  std::vector<std::int32_t> seen;
};

std::int32_t PlusOneOfFirst(std::uint8_t, std::uint8_t, const std::uint8_t*, const std::int32_t* v, std::int32_t* out,
                            void* ctx) {
  auto* r = static_cast<Recorder*>(ctx);
  // Compares the count before raising it, so failAt = 0 would fail the very first call.
  if (r->calls++ == r->failAt) return 5;
  r->seen.push_back(v[0]);
  *out = v[0] + 1;
  return 0;
}

std::int32_t Seven(std::uint8_t, std::uint8_t, const std::uint8_t*, const std::int32_t*, std::int32_t* out, void*) {
  *out = 7;
  return 0;
}

TEST(InkRecalculation, FunctionsSeeEarlierNewValues) {
  struct Case {
    bool firstHasFunction;
    // Channel 2 becomes the first channel plus one. With the first left at 10 that is 11; when
    // Seven has replaced it, the callback already sees 7 and gives 8.
    std::int32_t channel2;
  } cases[] = {{false, 11}, {true, 8}};
  for (const auto& c : cases) {
    TableSpec s;
    s.grid = 2;
    s.outputs = 4;
    s.inks = {10, 11, 12, 13};
    CYRIPLUTResource lut;
    Load(lut, s, [](const int*, int ch) { return 10u + static_cast<std::uint32_t>(ch); });
    Recorder rec;
    _SYCALIB_INKVALUE_FUNC_INFO table[4] = {
        {10, 0, c.firstHasFunction ? Seven : nullptr}, {11, 1, nullptr}, {12, 2, PlusOneOfFirst}, {13, 3, nullptr}};
    CYCALIBReCalcInkCtrl r;
    ASSERT_EQ(r.Initialize(table, 4, &rec), 0u);
    ASSERT_EQ(r.Recalculation(lut), 0u);
    const std::vector<std::int32_t> v = Table(lut);
    // 2^3 nodes of 4 outputs. Channels whose entry has no function keep their values, 11 and 13
    // here.
    ASSERT_EQ(v.size(), 32u);
    for (int n = 0; n < 8; ++n) {
      EXPECT_EQ(v[static_cast<std::size_t>(4 * n)], c.firstHasFunction ? 7 : 10);
      EXPECT_EQ(v[static_cast<std::size_t>(4 * n + 1)], 11);
      EXPECT_EQ(v[static_cast<std::size_t>(4 * n + 2)], c.channel2);
      EXPECT_EQ(v[static_cast<std::size_t>(4 * n + 3)], 13);
    }
  }
}

TEST(InkRecalculation, CallsAndFailures) {
  TableSpec s;
  s.grid = 17;
  s.outputs = 3;
  CYRIPLUTResource lut;
  Load(lut, s, [](const int* i, int) { return static_cast<std::uint32_t>(i[2]); });
  const std::vector<std::int32_t> before = Table(lut);
  _SYCALIB_INKVALUE_FUNC_INFO table[3] = {{0, 0, nullptr}, {1, 1, nullptr}, {2, 2, PlusOneOfFirst}};
  {
    Recorder rec;
    CYCALIBReCalcInkCtrl r;
    ASSERT_EQ(r.Initialize(table, 3, &rec), 0u);
    // 17^3 = 4913 grid points with one callback each, so number 4912 is the last. By then the
    // other results are worked out, and the table must still be the old one: nothing may be stored
    // before the last call has succeeded.
    rec.failAt = 4912;
    EXPECT_EQ(r.Recalculation(lut), 0x400002u) << "failing at the last grid point";
    EXPECT_EQ(Table(lut), before);
    // Assigned in place, so the context address given to Initialize stays valid, and the same
    // controller can run again after its failure.
    rec = Recorder{};
    ASSERT_EQ(r.Recalculation(lut), 0u);
    EXPECT_EQ(rec.calls, 4913);
  }
  CYCALIBReCalcInkCtrl r;
  _SYCALIB_INKVALUE_FUNC_INFO none[3] = {{0, 0, nullptr}, {1, 1, nullptr}, {2, 2, nullptr}};
  EXPECT_EQ(r.Initialize(nullptr, 3, nullptr), 0x400001u);
  // Entries without a single function are refused like a missing or empty list, since there would
  // be nothing to recalculate.
  EXPECT_EQ(r.Initialize(none, 3, nullptr), 0x400001u);
  EXPECT_EQ(r.Initialize(table, 0, nullptr), 0x400001u);
  _SYCALIB_INKVALUE_FUNC_INFO longer[4] = {{0, 0, nullptr}, {1, 1, nullptr}, {2, 2, PlusOneOfFirst}, {3, 3, Seven}};
  Recorder rec;
  // Initialize accepts four entries because it does not know the table. The mismatch with the
  // three outputs comes out only in Recalculation.
  ASSERT_EQ(r.Initialize(longer, 4, &rec), 0u);
  // Read anew, because the successful run above has changed the table since before was taken.
  const std::vector<std::int32_t> now = Table(lut);
  EXPECT_EQ(r.Recalculation(lut), 0x400001u) << "more entries than outputs";
  EXPECT_EQ(Table(lut), now);
}

}  // namespace
