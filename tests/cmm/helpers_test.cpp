/*
 * Checks the stage helpers against references computed another way. The first test samples
 * parametric and tabulated curves and compares them with Little CMS tone curves. The second copies
 * a colorant matrix and composes it with its inverse, expecting the identity. The third resamples
 * a one-input chain and compares it with direct sampling of its only stage. Stages come from
 * profiles through Build or are filled in by hand, and each test ends with or includes inputs that
 * must be refused.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "cmm/object/StageHelpers.h"
#include "tests/cmm/StageBuild.h"

namespace {

// Returns the first stage of that kind as a pointer into s, so s must outlive it; null means no
// such stage, which callers assert on before dereferencing.
const ObjParam* Find(const Stages& s, uint32_t kind) {
  for (const ObjParam& p : s.stages) {
    if (p.kind == kind) return &p;
  }
  return nullptr;
}

}  // namespace

TEST(StageHelpers, CurvesAgainstLittleCms) {
  // sRGB's parametric curves (function 3) and a 256-entry gamma 2.2 table.
  const Bytes srgbBytes = Standard("sRGB"), tableBytes = MatrixProfile(Ramp(256, 2.2), false);
  Opened srgb(srgbBytes), table(tableBytes);
  Stages a, b;
  Build(srgb.p, srgb.p, 0, 1, &a);
  Build(table.p, table.p, 0, 1, &b);
  ASSERT_EQ(a.code, CM_OK);
  ASSERT_EQ(b.code, CM_OK);
  const ObjParam* para = Find(a, kStageParametric);
  const ObjParam* curve = Find(b, kStageCurves);
  ASSERT_NE(para, nullptr);
  ASSERT_NE(curve, nullptr);
  // Little CMS type 4 takes gamma, a, b, c, d: (a*x + b)^gamma from d upward, c*x below. Level 10
  // is 0.0392, under 0.04045, so it takes the linear part and gives about 0.00304.
  const double srgbParams[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  const std::vector<uint16_t> ramp = Ramp(256, 2.2);
  cmsToneCurve* theirs[2] = {cmsBuildParametricToneCurve(nullptr, 4, srgbParams),
                             cmsBuildTabulatedToneCurve16(nullptr, 256, ramp.data())};
  std::vector<int32_t> entries(256);
  for (int which = 0; which < 2; ++which) {
    for (uint32_t channel = 0; channel < 3; ++channel) {
      CurveSampling s{256, 8, 16, entries.data()};
      ASSERT_EQ(which == 0 ? mg_make_parametric(para, channel, &s) : mg_make_curve(curve, channel, &s), CM_OK);
      for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 widens an 8-bit level to the full 16-bit range: 255 * 257 = 65535.
        EXPECT_NEAR(entries[i], cmsEvalToneCurve16(theirs[which], static_cast<cmsUInt16Number>(i * 257)), 2)
            << which << " " << i;
      }
    }
  }
  // Wrong kinds or channels are refused.
  CurveSampling s{256, 8, 16, entries.data()};
  EXPECT_EQ(mg_make_parametric(curve, 0, &s), CM_ERR_REJECTED);
  // Channels run from 0 to 2 here, so 3 is the first one out of range.
  EXPECT_EQ(mg_make_curve(curve, 3, &s), CM_ERR_REJECTED);
  for (cmsToneCurve* t : theirs) cmsFreeToneCurve(t);
}

TEST(StageHelpers, Matrices) {
  const Bytes bytes = MatrixProfile(Ramp(256, 2.2), false);
  Opened p(bytes);
  Stages forward, back;
  Build(p.p, p.p, 0, 1, &forward);
  Build(p.p, p.p, 1, 1, &back);
  const ObjParam* m = Find(forward, kStageMatrix);
  const ObjParam* inverse = Find(back, kStageMatrix);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(inverse, nullptr);
  Rational copy[3][3];
  ASSERT_EQ(mg_create_fraction_info(m, copy), CM_OK);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(copy[r][c].numerator, m->matrix.matrix[r][c].numerator);
      EXPECT_EQ(copy[r][c].denominator, m->matrix.matrix[r][c].denominator);
    }
  }
  // The colorant matrix then its inverse: the identity at 14 bits.
  Rational id[3][3];
  ASSERT_EQ(mg_compose_matrix(14, m, inverse, id), CM_OK);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The tolerance is three steps of the 14-bit scale, 2^14 = 16384. The cast comes before the
      // division to keep the fraction.
      EXPECT_NEAR(static_cast<double>(id[r][c].numerator) / id[r][c].denominator, r == c ? 1.0 : 0.0, 3.0 / 16384)
          << r << c;
    }
  }
  EXPECT_EQ(mg_compose_matrix(14, m, Find(forward, kStageCurves), id), CM_ERR_REJECTED);
}

TEST(StageHelpers, OneInputChainSampled) {
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint32_t>(std::lround(65535 * std::pow(i / 255.0, 2.2)));
  uint32_t count = 256;
  uint32_t* tables[1] = {table.data()};
  ObjParam stage{};
  stage.kind = kStageCurves;
  stage.version = 4;
  stage.curves = Lut1DInfo{2, 1, &count, 16, 0, tables};  // a tone curve of a table
  ConnectParam chain{1, &stage};
  std::vector<uint32_t> out(17);
  ASSERT_EQ(mg_make_multi_curve(&chain, 17, out.data()), CM_OK);
  // Node i is the curve at i/16 of full scale, as the stage evaluates it.
  std::vector<int32_t> direct(65536);
  CurveSampling s{65536, 16, 16, direct.data()};
  ASSERT_EQ(mg_make_curve(&stage, 0, &s), CM_OK);
  // Seventeen nodes span 16 intervals of 4096, so node 8 reads entry 32768. Node 16 would land on
  // 65536, one past the table, hence the clamp to 65535.
  for (int i = 0; i < 17; ++i) EXPECT_NEAR(out[i], direct[std::min(i * 4096, 65535)], 2.0) << i;
  EXPECT_EQ(out[16], 65535u);
  // A chain of three inputs would give n^3 rows: refused.
  const Bytes bytes = MatrixProfile(Ramp(256, 2.2), false);
  Opened p(bytes);
  Stages rgb;
  Build(p.p, p.p, 0, 1, &rgb);
  ConnectParam three{static_cast<int32_t>(rgb.stages.size()), rgb.stages.data()};
  std::vector<uint32_t> big(17 * 17 * 17 * 3);
  EXPECT_EQ(mg_make_multi_curve(&three, 17, big.data()), CM_ERR_REJECTED);
}
