/*
 * Runs the engine's integer logarithm, its tone curves and the colour and duty adjustments of a
 * LUT on small hand-checked inputs. The curve tests work on plain 256-entry arrays, while the LUT
 * tests take a LutFixture whose table lives in engine memory and is changed in place or replaced
 * by the call. Expected values come from the fixture's untouched copy or from arithmetic in the
 * test. The adjustment calls return 0 on success, and refused colour ranges also leave a detail
 * number behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "halftone/engine/ColorAdjust.h"
#include "halftone/engine/qvs8/Qvs8Adjust.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

bool IsPrime(int p) {
  for (int q = 2; q * q <= p; ++q) {
    if (p % q == 0) return false;
  }
  return p >= 2;
}

// Each prime's logarithm is rounded on its own and composites add the rounded parts, which can
// differ from rounding the whole: 4 gives 3466 + 3466 = 6932, while 5000 * ln 4 rounds to 6931.
TEST(Qvs8LogIntegerTest, PrimesAndProducts) {
  for (int p = 2; p <= 509; ++p) {
    if (IsPrime(p)) {
      EXPECT_EQ(LogInteger(static_cast<uint32_t>(p)), std::lround(5000 * std::log(p))) << p;
    }
  }
  EXPECT_EQ(LogInteger(1), 0);
  EXPECT_EQ(LogInteger(255), 27706);
  EXPECT_EQ(LogInteger(58), 3466 + 16836);
  EXPECT_EQ(LogInteger(511), 31182);
  // Every argument is the sum over its factorisation.
  for (int x = 2; x <= 511; ++x) {
    // Dividing out the smaller factors first means that a p that divides rest is prime. For 12 the
    // sum is 3466 + 3466 + 5493.
    int rest = x, sum = 0;
    for (int p = 2; p <= rest; ++p) {
      while (rest % p == 0) {
        rest /= p;
        sum += static_cast<int>(std::lround(5000 * std::log(p)));
      }
    }
    EXPECT_EQ(LogInteger(static_cast<uint32_t>(x)), static_cast<uint32_t>(sum)) << x;
  }
}

TEST(Qvs8CurveTest, ContrastAndBrightnessStayInRange) {
  for (int32_t b : {-50, 50}) {
    int32_t c[256];
    for (int i = 0; i < 256; ++i) c[i] = i;
    AdjustBrightness(c, b);
    AdjustContrast(c, 50);  // products past the 32-bit range for these curves
    for (int i = 0; i < 256; ++i) {
      EXPECT_GE(c[i], 0) << b << " " << i;
      EXPECT_LE(c[i], 255) << b << " " << i;
    }
  }
  // A contrast of -50 pulls both ends inwards by the same 64 steps, so 0 becomes 64 and 255
  // becomes 191.
  int32_t c[256];
  for (int i = 0; i < 256; ++i) c[i] = i;
  AdjustContrast(c, -50);
  EXPECT_EQ(c[0], 64);
  EXPECT_EQ(c[255], 191);
}

// The strengths 0, 5 and -5 act on the result of the gamma, not on its input: where red comes out
// as 64, green must be 69 and blue 59, clipped to 0..255.
TEST(Qvs8CurveTest, GammaFollowsThePowerLaw) {
  int32_t r[256], g[256], b[256];
  for (int i = 0; i < 256; ++i) r[i] = g[i] = b[i] = i;
  AdjustStrengthAndGamma(r, g, b, 0, 5, -5, 200, 100);
  for (int i = 0; i < 256; ++i) {
    const double want = 255.0 * std::pow(i / 255.0, 2.0);
    EXPECT_NEAR(r[i], want, 1.0) << i;
    EXPECT_EQ(g[i], std::min(255, r[i] + 5)) << i;
    EXPECT_EQ(b[i], std::max(0, r[i] - 5)) << i;
  }
}

// A LUT and its 16-gray table in engine memory.
struct LutFixture {
  // n must be at least 2 because the grid step divides by n - 1. Five points give 0, 63, 127, 191
  // and 255.
  LutFixture(uint32_t n, uint32_t unit) : grid(n) {
    for (uint32_t i = 0; i < n; ++i) grid[i] = i * 255 / (n - 1);
    const uint32_t bytes = n * n * n * unit;
    rec = QvsLutRec{static_cast<uint8_t*>(Mgr_AllocMem(mem, bytes)), n, grid.data(), unit, 3, 100, 0};
    // 37 is odd, so 256 bytes in a row are all different and a read from a neighbouring entry
    // shows up.
    for (uint32_t i = 0; i < bytes; ++i) rec.lut[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
    original.assign(rec.lut, rec.lut + bytes);
  }
  // The body runs before the members are destroyed, so the host behind the Free callback still
  // exists here.
  ~LutFixture() { Mgr_DeleteMemMgr(mem); }
  testkit::FakeEngineHost host;
  // Members are built in this order: the callbacks need the host, and the memory manager needs the
  // callbacks.
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  std::vector<uint32_t> grid;
  QvsLutRec rec;
  std::vector<uint8_t> original;
};

TEST(Qvs8AdjustColorTest, ZeroAdjustmentReproducesTheLut) {
  LutFixture f(9, 3);
  _QVS_COLOR_ADJUST_INFO adj{-1, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(QVSAdjustColor(&f.rec, nullptr, &adj, 0, f.mem), 0u);
  EXPECT_EQ(std::vector<uint8_t>(f.rec.lut, f.rec.lut + f.original.size()), f.original);
  EXPECT_EQ(f.host.liveBlocks(), 2u) << "the old LUT block was released";
}

// An adjustment that only moves the channels through curves gives, at each
// grid point, the old LUT interpolated at the moved point.
TEST(Qvs8AdjustColorTest, StrengthSamplesTheOldLutAtTheMovedPoint) {
  LutFixture f(5, 1);
  _QVS_COLOR_ADJUST_INFO adj{-1, 0, 0, 0, 0, 0, 0};
  adj.r_strength = 50;  // red moves by 50 (minus the smoothing's edge effects)
  ASSERT_EQ(QVSAdjustColor(&f.rec, nullptr, &adj, 0, f.mem), 0u);
  // Grid point (1, 0, 0): red 63 -> 113, inside cell 2 (63.75 .. 127.5) of
  // the red axis, green and blue at 0: a linear blend of points (1,0,0) and
  // (2,0,0) by integer fraction (113 - 63) of the cell width 64.
  const auto at = [&](int i, int j, int k) { return int{f.original[(i * 5 + j) * 5 + k]}; };
  // The old entries are 168 and 69, so the expected byte is (168 * 14 + 69 * 50) / 64 = 90 after
  // truncation.
  const int d = 127 - 63, fr = 113 - 63;
  EXPECT_EQ(f.rec.lut[(1 * 5 + 0) * 5 + 0], (at(1, 0, 0) * (d - fr) + at(2, 0, 0) * fr) / d);
  EXPECT_EQ(f.rec.lut[0], f.original[0]) << "the black point stays";
  EXPECT_EQ(f.rec.lut[124], f.original[124]) << "the white point stays";
}

TEST(Qvs8AdjustColorTest, RangeChecks) {
  struct Case {
    _QVS_COLOR_ADJUST_INFO adj;
    int32_t restricted;
    uint32_t result, detail;
  };
  // Strengths of 50 either way pass and 51 does not. Gamma 49 and 301 fail, though -1 is accepted.
  // With the restricted flag set, a value in the fourth field is refused but one in the second is
  // not.
  const Case cases[] = {
      {{-1, 51, 0, 0, 0, 0, 0}, 0, 1, 9031},  {{-1, 0, 0, 0, 0, 0, -51}, 0, 1, 9031},
      {{49, 0, 0, 0, 0, 0, 0}, 0, 1, 9032},   {{301, 0, 0, 0, 0, 0, 0}, 0, 1, 9032},
      {{-1, 0, 0, 10, 0, 0, 0}, 1, 1, 9033},  {{-1, 10, 0, 0, 0, 0, 0}, 1, 0, 0},
      {{300, -50, 50, 50, 50, -50, 50}, 0, 0, 0},
  };
  for (const Case& k : cases) {
    LutFixture f(3, 2);
    // The detail keeps the first failure until it is cleared, so a number from the previous case
    // would hide this one.
    ClearDetail();
    EXPECT_EQ(QVSAdjustColor(&f.rec, nullptr, &k.adj, k.restricted, f.mem), k.result) << k.detail;
    EXPECT_EQ(DetailNow(), k.detail);
  }
  LutFixture f(3, 2);
  f.rec.type = 4;
  _QVS_COLOR_ADJUST_INFO adj{-1, 40, 0, 0, 0, 0, 0};
  EXPECT_EQ(QVSAdjustColor(&f.rec, nullptr, &adj, 0, f.mem), 0u);
  EXPECT_EQ(std::vector<uint8_t>(f.rec.lut, f.rec.lut + f.original.size()), f.original) << "a 4D LUT stays";
}

// A factor of 1024 leaves values as they are. The calls compound: 2048 turns 200 into 400, clipped
// to 255, and the later 512 halves that 255 to 127.5, rounded up to 128.
TEST(Qvs8AdjustDutyTest, FactorsAndRecords) {
  LutFixture f(2, 4);
  const uint8_t values[] = {200, 100, 3, 0};
  for (uint32_t i = 0; i < 32; ++i) f.rec.lut[i] = values[i % 4];
  uint32_t grayEntries[4] = {200, 100, 3, 0};
  std::vector<uint32_t> grid = {0, 255};
  QvsGrayRec gray{grayEntries, 2, grid.data(), 2, 100};
  ASSERT_EQ(QVSAdjustDuty(&f.rec, &gray, DutyRecord(2048).data(), kQvsDutyIdent, nullptr), 0u);
  EXPECT_EQ(std::vector<uint8_t>(f.rec.lut, f.rec.lut + 4), (std::vector<uint8_t>{255, 200, 6, 0}));
  EXPECT_EQ(grayEntries[1], 200u);
  ASSERT_EQ(QVSAdjustDuty(&f.rec, nullptr, DutyRecord(512).data(), kQvsDutyIdent, nullptr), 0u);
  EXPECT_EQ(std::vector<uint8_t>(f.rec.lut, f.rec.lut + 4), (std::vector<uint8_t>{128, 100, 3, 0}));

  std::vector<uint32_t> bad = DutyRecord(100);
  // The planted 7 shows that a refused record still resets the stored duty to the neutral 1024.
  f.rec.duty = 7;
  EXPECT_EQ(QVSAdjustDuty(&f.rec, nullptr, bad.data(), kQvsDutyIdent, nullptr), 1u);
  EXPECT_EQ(f.rec.duty, 1024u);
  // Without the identifying text at its front the record counts as absent, not as wrong, and the
  // call succeeds.
  std::vector<uint32_t> none(16, 1024);
  EXPECT_EQ(QVSAdjustDuty(&f.rec, nullptr, none.data(), kQvsDutyIdent, nullptr), 0u);
  f.rec.type = 4;
  EXPECT_EQ(QVSAdjustDuty(&f.rec, nullptr, DutyRecord(1536).data(), kQvsDutyIdent, nullptr), 0u);
  EXPECT_EQ(f.rec.duty, 1536u) << "a 4D LUT takes the factor at its build";

  uint8_t bytes[] = {3, 200};
  QvsAdditionalLut add{2, bytes};
  EXPECT_EQ(QVSAdjsutDutyAdditionalLUT(&add, DutyRecord(512).data(), kQvsDutyIdent), 0u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 100);
  EXPECT_EQ(QVSAdjsutDutyAdditionalLUT(&add, bad.data(), kQvsDutyIdent), 1u);
  EXPECT_EQ(QVSCheckDutyFactorParam(nullptr, kQvsDutyIdent), 0u);
  // The factor itself is valid here; the record fails because a word behind it no longer holds all
  // ones.
  std::vector<uint32_t> tail = DutyRecord(1024);
  tail[9] = 0;
  EXPECT_EQ(QVSCheckDutyFactorParam(tail.data(), kQvsDutyIdent), 1u);
}

}  // namespace
}  // namespace zr::hte::q8test
