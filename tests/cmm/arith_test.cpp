#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "cmm/object/ColourChain.h"
#include "cmm/object/StageArith.h"
#include "tests/cmm/ClutModel.h"

namespace {

constexpr int32_t kOne28 = 1 << 28;

// 3 -> 3 table of `g` points on every input, 32-bit samples.
struct Table {
  std::vector<uint32_t> grid, values;
  ClutParam p{};
  ClutWork* work = nullptr;
  Table(uint32_t inputs, uint32_t g, uint32_t outputs, uint32_t type = 2) : grid(inputs, g) {
    size_t n = outputs;
    for (uint32_t k = 0; k < inputs; ++k) n *= g;
    values.resize(type == 2 ? n : (n * (type == 1 ? 2 : 1) + 3) / 4);
    p = ClutParam{type, inputs, grid.data(), 8, outputs, nullptr, values.data()};
  }
  void Prepare() { work = lc_create_clut_work(&p); }
  ~Table() { lc_delete_clut_work(work); }
};

std::vector<int32_t> Eval(Table& t, std::vector<int32_t> in, uint32_t inBits, bool tetra) {
  std::vector<int32_t> out(t.p.outChannels);
  StageValues v{inBits, 16, in.data(), out.data()};
  if (tetra) {
    lc_tetra_multiple(&t.p, t.work, &v);
  } else {
    lc_hexa_multiple(&t.p, t.work, &v);
  }
  return out;
}

}  // namespace

TEST(CmArith, LabAndXYZEdges) {
  const uint32_t s = al_scale_s(28);
  EXPECT_EQ(s, 268431360u);
  int32_t xyz[3] = {0, 0, 0}, lab[3];
  StageValues v{27, 28, xyz, lab};
  al_xyz2lab_d50(&v, 4);
  const int32_t neutral = static_cast<int32_t>(std::trunc(s * 128.0 / 255 + 0.5));
  EXPECT_EQ(lab[0], 0);
  EXPECT_EQ(lab[1], neutral);
  EXPECT_EQ(lab[2], neutral);
  // D50 white: L* 100 exactly.
  const uint32_t s27 = al_scale_s(27);
  int32_t white[3] = {static_cast<int32_t>(0.9642 * s27), static_cast<int32_t>(s27), static_cast<int32_t>(0.82491 * s27)};
  v.in = white;
  al_xyz2lab_d50(&v, 4);
  EXPECT_EQ(lab[0], static_cast<int32_t>(s));
  // a* far above 127 and far below -128 clip to s and 0.
  int32_t red[3] = {static_cast<int32_t>(s27), static_cast<int32_t>(s27 / 100), 0};
  v.in = red;
  al_xyz2lab_d50(&v, 4);
  EXPECT_EQ(lab[1], static_cast<int32_t>(s));
  int32_t green[3] = {0, static_cast<int32_t>(s27 / 2), static_cast<int32_t>(s27 / 2)};
  v.in = green;
  al_xyz2lab_d50(&v, 4);
  EXPECT_EQ(lab[1], 0);
  // Version 2 encoding scales by 256/257.
  v.in = xyz;
  xyz[0] = xyz[1] = xyz[2] = 0;
  al_xyz2lab_d50(&v, 2);
  EXPECT_EQ(lab[1], static_cast<int32_t>(std::trunc(neutral * 256.0 / 257 + 0.5)));
  // XYZ -> grey doubles Y, held inside i32 at either end of its range.
  for (const auto& [y, grey] : {std::pair<int32_t, int32_t>{12345, 24690}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN},
                               {INT32_MAX / 2 + 1, INT32_MAX}, {-7, -14}}) {
    int32_t g[3] = {0, y, 0};
    StageValues toGrey{28, 28, g, g};
    al_xyz2gray_d50(&toGrey);
    EXPECT_EQ(g[0], grey) << y;
  }
  // Clipped Lab -> XYZ never passes twice the full scale, nor goes negative.
  const int32_t limit = static_cast<int32_t>(2.0 * s27);
  for (int32_t L : {0, kOne28 / 2, kOne28}) {
    for (int32_t a : {0, kOne28}) {
      for (int32_t b : {0, kOne28}) {
        int32_t in[3] = {L, a, b}, out[3];
        StageValues back{28, 27, in, out};
        al_lab2xyz_d50(&back, 4, 1);
        for (int32_t o : out) {
          EXPECT_LE(o, limit);
          EXPECT_GE(o, 0);
        }
      }
    }
  }
}

TEST(CmArith, LabAndXYZAgreeWithLittleCms) {
  const double s28 = al_scale_s(28), s27 = al_scale_s(27);
  double worstForward = 0, worstBack = 0;
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      for (int k = 0; k <= 20; ++k) {
        // XYZ -> Lab over 0 .. 1.1 of the white.
        const cmsCIEXYZ xyz{0.9642 * 1.1 * i / 20, 1.1 * j / 20, 0.82491 * 1.1 * k / 20};
        int32_t in[3] = {static_cast<int32_t>(xyz.X * s27), static_cast<int32_t>(xyz.Y * s27),
                         static_cast<int32_t>(xyz.Z * s27)};
        int32_t out[3];
        StageValues v{27, 28, in, out};
        al_xyz2lab_d50(&v, 4);
        cmsCIEXYZ exact{in[0] / s27, in[1] / s27, in[2] / s27};
        cmsCIELab want;
        cmsXYZ2Lab(cmsD50_XYZ(), &want, &exact);
        const cmsCIELab got{out[0] / s28 * 100, out[1] / s28 * 255 - 128, out[2] / s28 * 255 - 128};
        if (want.L <= 100 && want.L > 0 && std::fabs(want.a) < 127 && std::fabs(want.b) < 127) {
          worstForward = std::max(worstForward, cmsDeltaE(&want, &got));
        }
        // Lab -> XYZ over the whole encoding.
        const cmsCIELab lab{100.0 * i / 20, -128 + 255.0 * j / 20, -128 + 255.0 * k / 20};
        int32_t labIn[3] = {static_cast<int32_t>(lab.L / 100 * s28), static_cast<int32_t>((lab.a + 128) / 255 * s28),
                            static_cast<int32_t>((lab.b + 128) / 255 * s28)};
        StageValues back{28, 27, labIn, out};
        al_lab2xyz_d50(&back, 4, 0);
        const cmsCIELab exactLab{labIn[0] * 100.0 / s28, labIn[1] * 255.0 / s28 - 128, labIn[2] * 255.0 / s28 - 128};
        cmsCIEXYZ wantXyz;
        cmsLab2XYZ(cmsD50_XYZ(), &wantXyz, &exactLab);
        const cmsCIEXYZ gotXyz{out[0] / s27, out[1] / s27, out[2] / s27};
        cmsCIELab a, b;
        cmsXYZ2Lab(cmsD50_XYZ(), &a, &wantXyz);
        cmsXYZ2Lab(cmsD50_XYZ(), &b, &gotXyz);
        if (wantXyz.X > 0 && wantXyz.Y > 0 && wantXyz.Z > 0) worstBack = std::max(worstBack, cmsDeltaE(&a, &b));
      }
    }
  }
  EXPECT_LT(worstForward, 0.01);
  EXPECT_LT(worstBack, 0.01);
}

TEST(CmArith, ParametricCurves) {
  // A zero exponent cannot be inverted: it reads as 1 and stays 1.
  ParametricCurve c{};
  c.inverse = 1;
  int32_t in[1] = {kOne28 / 4}, out[1];
  StageValues v{28, 28, in, out};
  al_parametric(&c, 0, 0, &v);
  EXPECT_EQ(c.params[0], 1.0);
  EXPECT_EQ(out[0], static_cast<int32_t>(std::trunc((kOne28 / 4) / (kOne28 - 1.0) * (kOne28 - 1.0) + 0.5)));
  c.function = 6;
  al_parametric(&c, 0, 0, &v);
  EXPECT_EQ(out[0], 0);

  const double params[5][7] = {{2.2}, {2.4, 1.1, -0.1}, {2.2, 1.05, -0.05, 0.02},
                               {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045},
                               {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.01, 0}};
  for (int type = 0; type <= 4; ++type) {
    double q[7];
    std::copy(params[type], params[type] + 7, q);
    // Function 4 made continuous at d, so that its inverse is one function.
    if (type == 4) q[6] = std::pow(q[1] * q[4] + q[2], q[0]) + q[5] - q[3] * q[4];
    for (uint32_t inverse = 0; inverse < 2; ++inverse) {
      cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, inverse ? -(type + 1) : type + 1, q);
      ASSERT_NE(curve, nullptr);
      ParametricCurve p{static_cast<uint32_t>(type), {}, 0.0, inverse};
      std::copy(q, q + 7, p.params);
      int worst = 0;
      for (int i = 0; i <= 1000; ++i) {
        const double x = i / 1000.0;
        int32_t value[1] = {static_cast<int32_t>(std::lround(x * (kOne28 - 1.0)))}, result[1];
        StageValues sv{28, 28, value, result};
        al_parametric(&p, 0, 0, &sv);
        const double want = std::clamp(static_cast<double>(cmsEvalToneCurveFloat(curve, static_cast<float>(x))), 0.0, 1.0);
        const double got = std::clamp(result[0] / (kOne28 - 1.0), 0.0, 1.0);
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(want - got) * 65535)));
      }
      EXPECT_LE(worst, 2) << "type " << type << " inverse " << inverse;
      cmsFreeToneCurve(curve);
    }
  }
}

// Function 5: x^g, or x^h for an input the caller made positive; the
// inverse takes the roots.
TEST(CmArith, ParametricFunctionFive) {
  const double M = kOne28 - 1.0;
  for (uint32_t inverse : {0u, 1u}) {
    for (int32_t negative : {0, 1}) {
      ParametricCurve c{5, {2.0}, 3.0, inverse};
      int32_t in[1] = {kOne28 / 3}, out[1];
      StageValues v{28, 28, in, out};
      al_parametric(&c, 0, negative, &v);
      const double e = negative ? 3.0 : 2.0, x = (kOne28 / 3) / M;
      const double y = std::pow(x, inverse ? 1.0 / e : e);
      EXPECT_EQ(out[0], static_cast<int32_t>(std::trunc(y * M + 0.5))) << inverse << negative;
    }
  }
  // In a chain a negative input takes the h term and keeps its sign.
  ParametricCurve curves[3] = {{5, {2.0}, 3.0, 0}, {5, {2.0}, 3.0, 0}, {5, {2.0}, 3.0, 0}};
  ObjParam stage{};
  stage.kind = kStageParametric;
  stage.inColour = stage.outColour = 1;
  stage.parametric.channels = 3;
  stage.parametric.curves = curves;
  StageWork work{};
  ASSERT_EQ(lc_create_precalc_info(&stage, 1, &work), CM_OK);
  work.in[0] = -kOne28 / 2;
  work.in[1] = kOne28 / 2;
  work.in[2] = 0;
  lc_run_chain(&stage, 1, &work, 0);
  const double half = (kOne28 / 2) / M;
  EXPECT_EQ(work.out[0], -static_cast<int32_t>(std::trunc(std::pow(half, 3.0) * M + 0.5)));
  EXPECT_EQ(work.out[1], static_cast<int32_t>(std::trunc(std::pow(half, 2.0) * M + 0.5)));
  lc_delete_precalc_info(&stage, 1, &work);
}

// XYZ -> RGB regulation: five passes, each computing every row's response
// to D50 (v) and moving each element m of the row by (1 - v) m / s, s the
// row's sum; the results truncated over 2^28.
TEST(CmArith, XyzToRgbRegulationInFivePasses) {
  const double matrices[2][3][3] = {{{3.1339, -1.6169, -0.4907}, {-0.9785, 1.9160, 0.0334}, {0.0720, -0.2290, 1.4057}},
                                    {{1.20, 0.15, -0.30}, {-0.40, 1.35, 0.10}, {0.05, -0.20, 1.10}}};
  const double d50[3] = {0.9642, 1.0, 0.82491};
  for (const auto& m0 : matrices) {
    Rational in[3][3], out[3][3];
    Rational* inRows[3] = {in[0], in[1], in[2]};
    Rational* outRows[3] = {out[0], out[1], out[2]};
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        in[i][j] = {static_cast<int32_t>(std::lround(m0[i][j] * 65536)), 65536};
        m[i][j] = in[i][j].numerator / 65536.0;
      }
    }
    for (int pass = 0; pass < 5; ++pass) {
      double v[3];
      for (int r = 0; r < 3; ++r) v[r] = m[r][0] * d50[0] + m[r][1] + m[r][2] * d50[2];
      for (int r = 0; r < 3; ++r) {
        const double sum = m[r][0] + m[r][1] + m[r][2];
        for (double& e : m[r]) e = v[r] < 1 ? e + (1 - v[r]) * e / sum : e - (v[r] - 1) * e / sum;
      }
    }
    ASSERT_EQ(al_regulate_xyz2rgb(inRows, outRows), CM_OK);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(out[i][j].numerator, static_cast<int32_t>(std::trunc(m[i][j] * 268435456.0))) << i << j;
        EXPECT_EQ(out[i][j].denominator, 1 << 28);
      }
    }
  }
  // A row whose elements cancel has no share to move.
  Rational flat[3][3] = {{{1, 1}, {-1, 1}, {0, 1}}, {{0, 1}, {1, 1}, {0, 1}}, {{0, 1}, {0, 1}, {1, 1}}};
  Rational* flatRows[3] = {flat[0], flat[1], flat[2]};
  Rational sink[3][3];
  Rational* sinkRows[3] = {sink[0], sink[1], sink[2]};
  EXPECT_EQ(al_regulate_xyz2rgb(flatRows, sinkRows), CM_ERR_NOT_SUPPORTED);
}

TEST(CmArith, MatrixHelpers) {
  Rational id[3][3] = {{{1, 1}, {0, 1}, {0, 1}}, {{0, 1}, {1, 1}, {0, 1}}, {{0, 1}, {0, 1}, {1, 1}}};
  Rational* rows[3] = {id[0], id[1], id[2]};
  Rational composed[3][3];
  Rational* out[3] = {composed[0], composed[1], composed[2]};
  ASSERT_EQ(al_compose_matrix(16, rows, rows, out), CM_OK);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(composed[i][j].numerator, i == j ? 65536 : 0);
      EXPECT_EQ(composed[i][j].denominator, 65536);
    }
  }
  // A singular matrix or a zero denominator is refused.
  Rational singular[3][3] = {{{1, 1}, {2, 1}, {3, 1}}, {{2, 1}, {4, 1}, {6, 1}}, {{0, 1}, {0, 1}, {1, 1}}};
  Rational* srows[3] = {singular[0], singular[1], singular[2]};
  EXPECT_EQ(al_inverse_matrix(srows, out), CM_ERR_NOT_SUPPORTED);
  id[1][1].denominator = 0;
  EXPECT_EQ(al_inverse_matrix(rows, out), CM_ERR_NOT_SUPPORTED);
  EXPECT_EQ(al_regulate_rgb2xyz(rows, out), CM_ERR_NOT_SUPPORTED);
  id[1][1].denominator = 1;

  // Regulation: device white (1, 1, 1) lands on D50, and D50 on (1, 1, 1).
  const double srgb[3][3] = {{0.4361, 0.3851, 0.1431}, {0.2225, 0.7169, 0.0606}, {0.0139, 0.0971, 0.7141}};
  Rational m[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = {static_cast<int32_t>(std::lround(srgb[i][j] * 65536)), 65536};
  }
  Rational* mrows[3] = {m[0], m[1], m[2]};
  Rational reg[3][3], inv[3][3], back[3][3];
  Rational* regRows[3] = {reg[0], reg[1], reg[2]};
  Rational* invRows[3] = {inv[0], inv[1], inv[2]};
  Rational* backRows[3] = {back[0], back[1], back[2]};
  ASSERT_EQ(al_regulate_rgb2xyz(mrows, regRows), CM_OK);
  ASSERT_EQ(al_inverse_matrix(mrows, invRows), CM_OK);
  ASSERT_EQ(al_regulate_xyz2rgb(invRows, backRows), CM_OK);
  const double d50[3] = {0.9642, 1.0, 0.82491};
  double forward[3][3], reverse[3][3];
  const double* fwd[3] = {forward[0], forward[1], forward[2]};
  const double* rev[3] = {reverse[0], reverse[1], reverse[2]};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      forward[i][j] = static_cast<double>(reg[i][j].numerator) / reg[i][j].denominator;
      reverse[i][j] = static_cast<double>(back[i][j].numerator) / back[i][j].denominator;
    }
  }
  int32_t ones[3] = {kOne28, kOne28, kOne28}, xyz[3];
  StageValues toXyz{28, 27, ones, xyz};
  al_matrix(3, 3, fwd, &toXyz);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], d50[i] * (1 << 27), 1.0) << i;
  int32_t white[3] = {static_cast<int32_t>(std::lround(d50[0] * (1 << 27))), 1 << 27,
                      static_cast<int32_t>(std::lround(d50[2] * (1 << 27)))};
  int32_t rgb[3];
  StageValues toRgb{28, 29, white, rgb};
  al_matrix(3, 3, rev, &toRgb);
  // Five passes of the XYZ -> RGB regulation leave white within 1e-7.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], kOne28, 32.0) << i;
}

TEST(CmTables, CellsFractionsAndCorners) {
  Table t(3, 17, 3);
  for (size_t i = 0; i < t.values.size(); ++i) t.values[i] = static_cast<uint32_t>(i * 13 % 65536);
  t.Prepare();
  ASSERT_NE(t.work, nullptr);
  // Full scale lands on cell g-2, fraction 65535: the last node.
  const size_t last = t.values.size() - 3;
  auto top = Eval(t, {kOne28, kOne28, kOne28}, 28, true);
  EXPECT_EQ(t.work->cellIndex[0], 15u);
  EXPECT_EQ(t.work->cellFraction[2], 65535u);
  EXPECT_EQ(top[1], static_cast<int32_t>(t.values[last + 1]));
  uint32_t w[4];
  const uint32_t* corners[4];
  lc_select_tetra_s32lut(t.values.data(), 0, t.work->cornerOffsets, 16, t.work->cellFraction, w, corners);
  EXPECT_EQ(w[3], 32768u);
  EXPECT_EQ(w[0] + w[1] + w[2], 0u);
  // Negative inputs evaluate as 0.
  EXPECT_EQ(Eval(t, {-5, -kOne28, 0}, 28, false), (std::vector<int32_t>{0, 13, 26}));
  // 8-bit 255: the last node multilinearly, not tetrahedrally (255 << 8).
  EXPECT_EQ(Eval(t, {255, 255, 255}, 8, false)[0], static_cast<int32_t>(t.values[last]));
  EXPECT_NE(Eval(t, {255, 255, 255}, 8, true)[0], static_cast<int32_t>(t.values[last]));
  // Equal fractions on channels 0 and 1 go through corner 1.
  const uint32_t f[3] = {100, 100, 50};
  lc_select_tetra_s32lut(t.values.data(), 0, t.work->cornerOffsets, 16, f, w, corners);
  EXPECT_EQ(corners[1], t.values.data() + t.work->cornerOffsets[1]);
  EXPECT_EQ(t.work->cornerOffsets[1], 17 * 17 * 3);
  EXPECT_EQ(t.work->cornerOffsets[4], 3);

  // At a node the 16-bit member gives (s x 32767 + 16384) >> 15.
  Table u(3, 2, 1, 1);
  auto* samples = reinterpret_cast<uint16_t*>(u.values.data());
  for (int i = 0; i < 8; ++i) samples[i] = 65535;
  u.Prepare();
  EXPECT_EQ(Eval(u, {0, 0, 0}, 16, true)[0], 65533);
}

TEST(CmTables, UnequalGridsUseTrueStrides) {
  // 2 x 3 x 5 points: the value at a node is its own index.
  std::vector<uint32_t> grid = {2, 3, 5}, values(30);
  for (uint32_t i = 0; i < 30; ++i) values[i] = 1000 * i;
  ClutParam p{2, 3, grid.data(), 16, 1, nullptr, values.data()};
  ClutWork* w = lc_create_clut_work(&p);
  ASSERT_NE(w, nullptr);
  for (uint32_t a = 0; a < 2; ++a) {
    for (uint32_t b = 0; b < 3; ++b) {
      for (uint32_t c = 0; c < 5; ++c) {
        int32_t in[3] = {static_cast<int32_t>(a * 65535), static_cast<int32_t>(b * 65535 / 2),
                         static_cast<int32_t>(c * 65535 / 4)};
        int32_t out[1];
        StageValues v{16, 16, in, out};
        lc_hexa_multiple(&p, w, &v);
        EXPECT_NEAR(out[0], 1000 * (15 * a + 5 * b + c), 1) << a << b << c;
        lc_tetra_multiple(&p, w, &v);
        EXPECT_NEAR(out[0], 1000 * (15 * a + 5 * b + c), 1) << a << b << c;
      }
    }
  }
  lc_delete_clut_work(w);
}

TEST(CmTables, CurveSampler) {
  std::vector<int32_t> e(4096);
  for (int i = 0; i < 4096; ++i) e[i] = i * 16 + (i % 7);
  EXPECT_EQ(al_calc_1d_value_16bit(4096, e.data(), 256, 255, 0), static_cast<int16_t>(e[4095]));
  const double pos = 128.0 * 4095 / 255, f = pos - 2055;
  EXPECT_NEAR(f, 0.5294, 1e-4);
  EXPECT_EQ(al_calc_1d_value_16bit(4096, e.data(), 256, 128, 0),
            static_cast<int16_t>(static_cast<int32_t>(e[2055] * (1 - f) + e[2056] * f)));
  // Mode 1 stretches the levels over n steps: a 16-entry curve is held at
  // its last entry from level 240 on.
  EXPECT_EQ(al_calc_1d_value_16bit(16, e.data(), 256, 240, 1), static_cast<int16_t>(e[15]));
  EXPECT_NE(al_calc_1d_value_16bit(16, e.data(), 256, 239, 1), static_cast<int16_t>(e[15]));
  EXPECT_EQ(al_calc_1d_value_16bit(0, e.data(), 256, 3, 0), 0);
}

// ---------------------------------------------------------------- the fixed-point steps, modelled

namespace {

// Samples of `count` nodes x `outs` outputs of a table of `type`: smooth
// ones follow a slow wave over the node's coordinates, others are random.
std::vector<uint32_t> Samples(int type, const std::vector<uint32_t>& grid, int outs, bool smooth, std::mt19937& rng) {
  size_t nodes = 1;
  for (uint32_t g : grid) nodes *= g;
  const uint32_t top = type == 0 ? 255 : 65535;
  std::vector<uint32_t> v(nodes * static_cast<size_t>(outs));
  for (size_t e = 0; e < nodes; ++e) {
    double x = 0;
    size_t rest = e;
    for (size_t k = grid.size(); k-- > 0;) {
      x += (1.0 + static_cast<double>(k)) * static_cast<double>(rest % grid[k]) / (grid[k] - 1);
      rest /= grid[k];
    }
    for (int o = 0; o < outs; ++o) {
      v[e * static_cast<size_t>(outs) + static_cast<size_t>(o)] =
          smooth ? static_cast<uint32_t>(std::lround(top * (0.5 + 0.5 * std::sin(0.9 * x + o)))) : rng() % (top + 1);
    }
  }
  return v;
}

// Packs samples into the bytes of the table's width.
std::vector<uint8_t> Packed(int type, const std::vector<uint32_t>& v) {
  const size_t width = type == 0 ? 1 : type == 1 ? 2 : 4;
  std::vector<uint8_t> bytes(v.size() * width + 4);
  for (size_t i = 0; i < v.size(); ++i) {
    if (type == 0) bytes[i] = static_cast<uint8_t>(v[i]);
    if (type == 1) {
      const auto w = static_cast<uint16_t>(v[i]);
      std::memcpy(&bytes[2 * i], &w, 2);
    }
    if (type == 2) std::memcpy(&bytes[4 * i], &v[i], 4);
  }
  return bytes;
}

// Inputs of `bits` bits: the scale's ends, values that round to full scale,
// values below 0 and beyond full scale, and random ones.
std::vector<int32_t> Inputs(int bits, size_t n, std::mt19937& rng) {
  const int64_t one = int64_t{1} << bits;
  const int64_t edge[] = {0, one, one - 1, one - (one >> 16), -5, one + (one >> 3), one / 2};
  std::vector<int32_t> in(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t pick = rng() % 10;
    in[k] = static_cast<int32_t>(pick < 7 ? edge[pick] : static_cast<int64_t>(rng() % static_cast<uint64_t>(one + 1)));
  }
  return in;
}

}  // namespace

// Both evaluators give, value for value, what the fixed-point steps give:
// the input placed on 16 bits (full scale reaching the last node), 16-bit
// fractions, the tetrahedral weights of each sample width and the
// multilinear folding, on smooth and on random tables.
TEST(CmTables, EvaluatorsFollowTheFixedPointSteps) {
  std::mt19937 rng(11);
  int compared = 0;
  for (int type = 0; type <= 2; ++type) {
    for (bool smooth : {true, false}) {
      struct Shape {
        std::vector<uint32_t> grid;
        int outs;
      } shapes[] = {{{2, 2, 2}, 3}, {{5, 5, 5}, 3}, {{17, 17, 17}, 4}, {{33, 33, 33}, 3}, {{3, 9, 5}, 2},
                    {{17}, 1},     {{9, 2}, 3},     {{5, 4, 3, 2}, 4}, {{9, 9, 9, 9}, 3}};
      for (const Shape& shape : shapes) {
        const auto values = Samples(type, shape.grid, shape.outs, smooth, rng);
        const auto bytes = Packed(type, values);
        std::vector<uint32_t> grid = shape.grid;
        const auto n = static_cast<uint32_t>(grid.size());
        ClutParam p{static_cast<uint32_t>(type), n, grid.data(), 8, static_cast<uint32_t>(shape.outs), nullptr,
                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bytes.data()))};
        ClutWork* work = lc_create_clut_work(&p);
        ASSERT_NE(work, nullptr);
        const model::Clut m{type, grid, 8, shape.outs, bytes.data(), {}};
        for (int i = 0; i < 400; ++i) {
          const int inBits = i % 5 == 4 ? (i % 2 ? 16 : 8) : 28;
          const int outBits = i % 3 == 2 ? 16 : 28;
          const std::vector<int32_t> in = Inputs(inBits, n, rng);
          std::vector<int32_t> copy = in, got(static_cast<size_t>(shape.outs));
          StageValues v{static_cast<uint32_t>(inBits), static_cast<uint32_t>(outBits), copy.data(), got.data()};
          if (n == 3) {
            lc_tetra_multiple(&p, work, &v);
            ASSERT_EQ(got, model::Tetra(m, in, inBits, outBits)) << "tetra type " << type << " g " << grid[0] << " i " << i;
          }
          lc_hexa_multiple(&p, work, &v);
          ASSERT_EQ(got, model::Hexa(m, in, inBits, outBits)) << "hexa type " << type << " n " << n << " i " << i;
          ++compared;
        }
        lc_delete_clut_work(work);
      }
    }
  }
  EXPECT_EQ(compared, 3 * 2 * 9 * 400);
}

// A yardstick, on random tables (every cell steep): the fixed-point steps
// place an input on 16 bits, which moves its position by up to (g - 1) /
// 65536 of a cell, that is up to g - 1 units on a cell rising by 65535,
// and the halved weights lose a unit or two; Little CMS places it exactly.
TEST(CmTables, TetrahedralAgreesWithLittleCms) {
  std::mt19937 rng(7);
  int worstOfAll = 0;
  for (uint32_t g = 2; g <= 33; ++g) {
    std::vector<uint16_t> samples(g * g * g * 3);
    for (auto& s : samples) s = static_cast<uint16_t>(rng() & 0xFFFF);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 3, samples.data()));
    Table t(3, g, 3);
    std::copy(samples.begin(), samples.end(), t.values.begin());
    t.Prepare();
    int worst = 0;
    for (int i = 0; i < 300; ++i) {
      cmsUInt16Number in[3], want[3];
      for (auto& v : in) v = static_cast<cmsUInt16Number>(rng() & 0xFFFF);
      if (i < 8) {
        for (int k = 0; k < 3; ++k) in[k] = (i >> k & 1) ? 65535 : 0;
      }
      cmsPipelineEval16(in, want, pipe);
      // 16-bit v is v / 65535 of the 28-bit full scale.
      auto at28 = [](cmsUInt16Number v) { return static_cast<int32_t>(std::lround(v * 268435456.0 / 65535)); };
      auto got = Eval(t, {at28(in[0]), at28(in[1]), at28(in[2])}, 28, true);
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
    }
    EXPECT_LE(worst, static_cast<int>(g) + 2) << g;
    worstOfAll = std::max(worstOfAll, worst);
    cmsPipelineFree(pipe);
  }
  RecordProperty("worst_difference", worstOfAll);
}
