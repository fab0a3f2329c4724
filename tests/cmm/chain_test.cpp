#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <vector>

#include "cmm/object/ColourChain.h"
#include "tests/cmm/StageBuild.h"

namespace {

constexpr int32_t kOne = 1 << 28;

// Stages owned by the test, run as one chain.
struct Chain {
  std::vector<ObjParam> stages;
  std::vector<StageWork> work;
  ~Chain() {
    if (!work.empty()) lc_delete_precalc_info(stages.data(), static_cast<uint32_t>(stages.size()), work.data());
    for (ObjParam& s : stages) mg_free_obj_param(&s);
  }
  void Append(Stages* from) {
    stages.insert(stages.end(), from->stages.begin(), from->stages.end());
    from->stages.clear();  // now owned here
  }
  int32_t Prepare() {
    work.resize(stages.size());
    return lc_create_precalc_info(stages.data(), static_cast<uint32_t>(stages.size()), work.data());
  }
  std::vector<int32_t> Run(const std::vector<int32_t>& in, uint32_t options = 0) {
    std::copy(in.begin(), in.end(), work[0].in);
    lc_run_chain(stages.data(), static_cast<uint32_t>(stages.size()), work.data(), options);
    return std::vector<int32_t>(work.back().out, work.back().out + lc_get_channels(stages.back().outColour));
  }
};

ObjParam CurveStage(std::vector<std::vector<uint32_t>>* tables, std::vector<uint32_t>* counts,
                    std::vector<uint32_t*>* pointers) {
  ObjParam s{};
  s.kind = kStageCurves;
  s.inColour = s.outColour = 1;
  for (auto& t : *tables) {
    counts->push_back(static_cast<uint32_t>(t.size()));
    pointers->push_back(t.data());
  }
  s.curves = Lut1DInfo{2, static_cast<int32_t>(tables->size()), counts->data(), 16, 0, pointers->data()};
  return s;
}

// Allocates what mg_free_obj_param releases, so hand-made stages can join a Chain.
ObjParam OwnedWhite(uint32_t colour, uint32_t version, Rational factor) {
  ObjParam s{};
  s.kind = kStageWhite;
  s.inColour = s.outColour = colour;
  s.version = version;
  for (auto& f : s.scale) f = factor;
  return s;
}

ObjParam OwnedMatrix(uint32_t in, uint32_t out, const double m[3][3], uint32_t invert) {
  ObjParam s{};
  s.kind = kStageMatrix;
  s.inColour = in;
  s.outColour = out;
  s.matrix.rows = s.matrix.cols = 3;
  s.matrix.reserved = invert;
  s.matrix.matrix = static_cast<Rational**>(PVKCM_Heap_Alloc(3, sizeof(Rational*)));
  for (int i = 0; i < 3; ++i) {
    s.matrix.matrix[i] = static_cast<Rational*>(PVKCM_Heap_Alloc(3, sizeof(Rational)));
    for (int j = 0; j < 3; ++j) s.matrix.matrix[i][j] = {static_cast<int32_t>(std::lround(m[i][j] * 65536)), 65536};
  }
  return s;
}

}  // namespace

TEST(CmChains, CurvesAndSigns) {
  std::vector<std::vector<uint32_t>> tables = {{0, 32768}, {0, 32768}, std::vector<uint32_t>(256)};
  for (uint32_t i = 0; i < 256; ++i) tables[2][i] = 257 * i;
  std::vector<uint32_t> counts;
  std::vector<uint32_t*> pointers;
  const ObjParam stage = CurveStage(&tables, &counts, &pointers);
  StageWork work{};
  int32_t values[2 * kChainValues] = {};
  work.in = values;
  work.out = values + kChainValues;
  const int32_t in[3] = {0x10000000, -0x08000000, 0x20000000};
  for (uint32_t options : {0u, 0x100u}) {
    std::copy(in, in + 3, work.in);
    calc_1dlut(&stage, &work, options);
    EXPECT_EQ(work.out[0], 0x8000800);
    EXPECT_EQ(work.out[1] < 0, options == 0) << options;
    EXPECT_EQ(std::abs(work.out[1]), 0x4000400);
    EXPECT_EQ(work.out[2], 65535 << 12);  // 1.0 or more: the last entry
  }
}

TEST(CmChains, ConnectionSpaceBetweenStages) {
  const int32_t lab[3] = {100000000, 200000000, 50000000};
  struct Case {
    uint32_t first, second;
    double factor;
  } cases[] = {{2, 4, 257.0 / 256}, {4, 2, 256.0 / 257}, {4, 4, 1.0}};
  for (const Case& c : cases) {
    Chain chain;
    chain.stages = {OwnedWhite(2, c.first, {1, 1}), OwnedWhite(2, c.second, {1, 1})};
    ASSERT_EQ(chain.Prepare(), CM_OK);
    const auto out = chain.Run({lab[0], lab[1], lab[2]});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], static_cast<int32_t>(std::trunc(lab[i] * c.factor))) << c.first;
  }
  // YCC to RGB: negative results become 0 unless option 0x4 keeps them.
  const double flip[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Chain ycc;
  ycc.stages = {OwnedMatrix(5, 1, flip, 0)};
  ASSERT_EQ(ycc.Prepare(), CM_OK);
  EXPECT_EQ(ycc.Run({kOne / 2, kOne / 4, 0})[0], 0);
  EXPECT_EQ(ycc.Run({kOne / 2, kOne / 4, 0}, 0x4)[0], -kOne / 2 + 1);  // round(v) is trunc(v + 0.5)
}

TEST(CmChains, StagesThatCannotBeEvaluatedAreRefused) {
  const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
  Chain inverted;
  inverted.stages = {OwnedMatrix(3, 1, singular, 1)};
  EXPECT_EQ(inverted.Prepare(), CM_ERR_NOT_SUPPORTED);
  inverted.work.clear();
  Chain zero;
  zero.stages = {OwnedMatrix(1, 3, singular, 0)};
  zero.stages[0].matrix.matrix[1][1].denominator = 0;
  EXPECT_EQ(zero.Prepare(), CM_ERR_REJECTED);
  zero.work.clear();
  std::vector<std::vector<uint32_t>> tables = {{0, 65535}, {7}, {0, 65535}};
  std::vector<uint32_t> counts;
  std::vector<uint32_t*> pointers;
  ObjParam one = CurveStage(&tables, &counts, &pointers);
  std::vector<StageWork> work(1);
  EXPECT_EQ(lc_create_precalc_info(&one, 1, work.data()), CM_ERR_REJECTED);
  EXPECT_EQ(work[0].in, nullptr);  // nothing left allocated
}

TEST(CmChains, ProofRun) {
  Chain chain;
  chain.stages = {OwnedWhite(1, 4, {2, 1})};
  const uint8_t in[6] = {100, 200, 255, 10, 0, 127};
  uint8_t out[6] = {};
  ProofFormat format{8, 8, 3, 3};
  ASSERT_EQ(connect_proof(chain.stages.data(), 1, &format, 2, in, out), CM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{200, 255, 255, 20, 0, 254}));
  uint16_t wide[6] = {};
  format.outDepth = 16;
  ASSERT_EQ(connect_proof(chain.stages.data(), 1, &format, 2, in, wide), CM_OK);
  EXPECT_EQ(wide[1], 65535);
  EXPECT_EQ(wide[3], 20 << 8);
  format.inDepth = 17;
  EXPECT_EQ(connect_proof(chain.stages.data(), 1, &format, 2, in, out), CM_ERR_NO_RECORD);
  format = ProofFormat{8, 8, 2, 3};
  EXPECT_EQ(connect_proof(chain.stages.data(), 1, &format, 2, in, out), CM_ERR_NO_RECORD);
}

namespace {

double DeltaE(const cmsCIELab& a, const cmsCIELab& b) { return cmsDeltaE(&a, &b); }

cmsCIELab LabOf(const std::vector<int32_t>& v) {
  const double s = al_scale_s(28);
  return {v[0] / s * 100, v[1] / s * 255 - 128, v[2] / s * 255 - 128};
}

struct Spread {
  double sum = 0, worst = 0;
  int n = 0;
  void Add(double d) {
    sum += d;
    worst = std::max(worst, d);
    ++n;
  }
  double Mean() const { return n ? sum / n : 0; }
};

}  // namespace

TEST(CmChains, GeneratedProfilesAgreeWithLittleCms) {
  const Bytes srgbBytes = Standard("sRGB"), labBytes = Standard("Lab v4");
  const Bytes cmykBytes = zr::testkit::SmoothCmykProfile(), gridBytes = GridProfile(true);
  Opened srgb(srgbBytes), lab(labBytes), cmyk(cmykBytes), grid(gridBytes);
  ASSERT_EQ(cmyk.code, CM_OK);
  cmsHPROFILE lSrgb = cmsOpenProfileFromMem(srgbBytes.data(), static_cast<cmsUInt32Number>(srgbBytes.size()));
  cmsHPROFILE lLab = cmsOpenProfileFromMem(labBytes.data(), static_cast<cmsUInt32Number>(labBytes.size()));
  cmsHPROFILE lCmyk = cmsOpenProfileFromMem(cmykBytes.data(), static_cast<cmsUInt32Number>(cmykBytes.size()));
  cmsHPROFILE lGrid = cmsOpenProfileFromMem(gridBytes.data(), static_cast<cmsUInt32Number>(gridBytes.size()));
  // Relative colorimetric on the Little CMS side: its perceptual intent adds a
  // black-point scaling between version 2 and 4 profiles that the tables do
  // not hold. The CMYK profile's only tables serve every intent.
  cmsHTRANSFORM cmykToLab =
      cmsCreateTransform(lCmyk, TYPE_CMYK_DBL, lLab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);

  struct Case {
    const char* name;
    PVKPS_Profile* first;
    PVKPS_Profile* second;
    cmsHPROFILE lFirst;
    cmsHPROFILE lSecond;
    uint32_t intent;
    bool cmykOut;
  } cases[] = {
      {"sRGB to Lab", srgb.p, lab.p, lSrgb, lLab, 1, false},
      {"CMYK to Lab", cmyk.p, lab.p, lCmyk, lLab, 0, false},
      {"Lab to CMYK", lab.p, cmyk.p, lLab, lCmyk, 0, true},
      {"2x3x5 table to Lab", grid.p, lab.p, lGrid, lLab, 0, false},
  };
  for (const Case& c : cases) {
    Chain chain;
    Stages a, b;
    Build(nullptr, c.first, 0, c.intent, &a);
    // The Lab profile is abstract: it has only its AToB table.
    Build(c.first, c.second, c.second == lab.p ? 0 : 1, c.intent, &b);
    ASSERT_EQ(a.code, CM_OK) << c.name;
    ASSERT_EQ(b.code, CM_OK) << c.name;
    chain.Append(&a);
    chain.Append(&b);
    ASSERT_EQ(chain.Prepare(), CM_OK) << c.name;
    const uint32_t inChannels = lc_get_channels(chain.stages[0].inColour);
    const bool labIn = chain.stages[0].inColour == 2;
    cmsHTRANSFORM t = cmsCreateTransform(c.lFirst, labIn ? TYPE_Lab_DBL : inChannels == 4 ? TYPE_CMYK_DBL : TYPE_RGB_DBL,
                                         c.lSecond, c.cmykOut ? TYPE_CMYK_DBL : TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr) << c.name;
    Spread spread;
    const int steps = inChannels == 4 ? 6 : 12;
    std::vector<int> idx(inChannels, 0);
    for (bool more = true; more;) {
      std::vector<int32_t> in(inChannels);
      double din[4];
      for (uint32_t k = 0; k < inChannels; ++k) {
        const double x = static_cast<double>(idx[k]) / (steps - 1);
        in[k] = static_cast<int32_t>(std::lround(x * (labIn ? al_scale_s(28) : kOne)));
        din[k] = labIn ? (k == 0 ? 100 * x : 255 * x - 128) : (inChannels == 4 ? 100 * x : x);
      }
      const auto out = chain.Run(in);
      double want[4];
      cmsDoTransform(t, din, want, 1);
      if (c.cmykOut) {
        // CMYK compared where it lands: both through the profile back to Lab.
        double got[4] = {out[0] * 100.0 / kOne, out[1] * 100.0 / kOne, out[2] * 100.0 / kOne, out[3] * 100.0 / kOne};
        cmsCIELab a2, b2;
        cmsDoTransform(cmykToLab, want, &a2, 1);
        cmsDoTransform(cmykToLab, got, &b2, 1);
        spread.Add(DeltaE(a2, b2));
      } else {
        spread.Add(DeltaE(cmsCIELab{want[0], want[1], want[2]}, LabOf(out)));
      }
      more = false;
      for (uint32_t k = 0; k < inChannels && !more; ++k) {
        if (++idx[k] < steps) {
          more = true;
        } else {
          idx[k] = 0;
        }
      }
    }
    EXPECT_LT(spread.Mean(), 0.5) << c.name;
    EXPECT_LT(spread.worst, 2.0) << c.name;
    cmsDeleteTransform(t);
  }
  cmsDeleteTransform(cmykToLab);
  for (cmsHPROFILE h : {lSrgb, lLab, lCmyk, lGrid}) cmsCloseProfile(h);
}
