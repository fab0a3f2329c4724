#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "cmm/object/LinkTable.h"
#include "tests/cmm/ClutModel.h"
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

// A stage's work record over values of its own.
struct LocalWork {
  int32_t values[2 * kChainValues] = {};
  StageWork work{};
  LocalWork() {
    work.in = values;
    work.out = values + kChainValues;
  }
};

}  // namespace

TEST(CmChains, CurvesAndSigns) {
  std::vector<std::vector<uint32_t>> tables = {{0, 32768}, {0, 32768}, std::vector<uint32_t>(256)};
  for (uint32_t i = 0; i < 256; ++i) tables[2][i] = 257 * i;
  std::vector<uint32_t> counts;
  std::vector<uint32_t*> pointers;
  const ObjParam stage = CurveStage(&tables, &counts, &pointers);
  LocalWork local;
  StageWork& work = local.work;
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

// A two-entry curve runs from entry 0 at input 0 to entry 1 at full scale.
TEST(CmChains, TwoEntryCurveStartsAtItsFirstEntry) {
  std::vector<std::vector<uint32_t>> tables = {{0x2000, 0xE000}};
  std::vector<uint32_t> counts;
  std::vector<uint32_t*> pointers;
  const ObjParam stage = CurveStage(&tables, &counts, &pointers);
  LocalWork local;
  StageWork& work = local.work;
  // Input, and the 16-bit value between the entries it reads.
  const struct {
    int32_t in;
    double between;
  } cases[] = {{0, 0x2000}, {0x4000000, 0x5000}, {0x8000000, 0x8000}, {0x10000000, 0xE000}};
  for (const auto& c : cases) {
    work.in[0] = c.in;
    calc_1dlut(&stage, &work, 0);
    EXPECT_EQ(work.out[0], static_cast<int32_t>(c.between * 268435456.0 / 65535)) << c.in;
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
  // A matrix whose inversion fails has no coefficients: the chain is
  // refused as one the sampler cannot run, by the sampler too.
  const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
  Chain inverted;
  inverted.stages = {OwnedMatrix(3, 1, singular, 1)};
  EXPECT_EQ(inverted.Prepare(), CM_ERR_REJECTED);
  inverted.work.clear();
  const uint32_t nine[3] = {9, 9, 9};
  const LinkParams params{kGridUniform, 1, 16, 0, nine, 0, nullptr};
  LinkObject none{};
  EXPECT_EQ(connect_multi_param(&params, inverted.stages.data(), 1, 0, &none, 0), CM_ERR_REJECTED);
  EXPECT_EQ(none.block, nullptr);
  // Regulating an RGB -> XYZ matrix needs every coefficient as well.
  Chain zero;
  zero.stages = {OwnedMatrix(1, 3, singular, 0)};
  zero.stages[0].matrix.matrix[1][1].denominator = 0;
  EXPECT_EQ(zero.Prepare(), CM_ERR_REJECTED);
  zero.work.clear();
  // Taken as it is, a coefficient over 0 is 0.
  const double plain[3][3] = {{1, 0, 0}, {0.5, 0.25, 0}, {0, 0, 1}};
  Chain taken;
  taken.stages = {OwnedMatrix(7, 7, plain, 0)};
  taken.stages[0].matrix.matrix[1][0].denominator = 0;
  ASSERT_EQ(taken.Prepare(), CM_OK);
  EXPECT_EQ(taken.Run({kOne / 2, kOne / 2, kOne / 4}), (std::vector<int32_t>{kOne / 2, kOne / 8, kOne / 4}));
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

// ---------------------------------------------------------------- link tables

namespace {

struct Link {
  LinkObject link{};
  ~Link() {
    if (link.block != nullptr) PVKOB_FreeObj(&link);
  }
  uint32_t At(uint64_t index) const {
    switch (link.gridType) {
      case 0: return static_cast<const uint8_t*>(link.table)[index];
      case 1: return static_cast<const uint16_t*>(link.table)[index];
      default: return static_cast<uint32_t>(static_cast<const int32_t*>(link.table)[index]);
    }
  }
};

// Identity RGB -> RGB (or CMYK -> CMYK) as one stage of two-entry curves.
struct IdentityChain {
  std::vector<std::vector<uint32_t>> tables;
  std::vector<uint32_t> counts;
  std::vector<uint32_t*> pointers;
  ObjParam stage{};
  explicit IdentityChain(uint32_t channels, uint32_t colour = 1) : tables(channels, {0, 65535}) {
    stage = CurveStage(&tables, &counts, &pointers);
    stage.inColour = stage.outColour = colour;
  }
};

}  // namespace

TEST(CmLinks, UniformGrid) {
  IdentityChain id(3);
  const uint32_t counts[3] = {17, 17, 17};
  LinkParams params{kGridUniform, 1, 16, 0, counts, 0, nullptr};
  Link l;
  ASSERT_EQ(connect_multi_param(&params, &id.stage, 1, 0, &l.link, 0), CM_OK);
  EXPECT_EQ(l.link.inChannels, 3u);
  EXPECT_EQ(l.link.outChannels, 3u);
  EXPECT_EQ(l.link.gridCounts[2], 17u);
  // Entry 1 is (0, 0, 1/16): the last channel varies fastest.
  EXPECT_EQ(l.At(3), 0u);
  EXPECT_EQ(l.At(5), 4096u);
  EXPECT_EQ(l.At(4912 * 3), 65535u);  // 1.0 stores 65535, not 65536
  // Unequal grid counts: entry e's channels follow the true strides.
  const uint32_t uneven[3] = {2, 3, 5};
  params.gridCounts = uneven;
  Link u;
  ASSERT_EQ(connect_multi_param(&params, &id.stage, 1, 0, &u.link, 0), CM_OK);
  const uint64_t e = 1 * 15 + 2 * 5 + 3;
  EXPECT_EQ(u.At(3 * e), 65535u);
  EXPECT_EQ(u.At(3 * e + 1), 65535u);
  EXPECT_EQ(u.At(3 * e + 2), 49152u);
}

TEST(CmLinks, SignsAndRefusals) {
  Chain negate;
  negate.stages = {OwnedWhite(1, 4, {-1, 1})};
  const uint32_t counts[3] = {2, 2, 2};
  for (uint32_t type : {1u, 2u}) {
    LinkParams params{kGridUniform, type, 16, 0, counts, 0, nullptr};
    Link l;
    ASSERT_EQ(connect_multi_param(&params, negate.stages.data(), 1, 0, &l.link, 0), CM_OK);
    // The last entry is (1, 1, 1) negated: 0 in 16 bits, signed in 32.
    EXPECT_EQ(static_cast<int32_t>(l.At(7 * 3)), type == 2 ? -65535 : 0);
  }
  struct Case {
    uint32_t mode, type, bits;
    std::vector<uint32_t> counts;
    int32_t code;
  } cases[] = {
      {3, 1, 16, {17, 17, 17}, CM_ERR_REJECTED},
      {0, 3, 16, {17, 17, 17}, CM_ERR_REJECTED},
      {0, 1, 16, {17, 1, 17}, CM_ERR_REJECTED},
      {0, 0, 16, {17, 17, 17}, CM_ERR_REJECTED},  // 16 bits do not fit a byte
  };
  IdentityChain id(3);
  for (const Case& c : cases) {
    LinkParams params{c.mode, c.type, c.bits, 0, c.counts.data(), 0, nullptr};
    Link l;
    EXPECT_EQ(connect_multi_param(&params, &id.stage, 1, 0, &l.link, 0), c.code) << c.mode << c.type;
    EXPECT_EQ(l.link.block, nullptr);
  }
  // Fifteen inputs at 17 points: the size is worked out in 64 bits and
  // refused, never wrapped into a small block.
  IdentityChain wide(15, 19);
  const std::vector<uint32_t> many(15, 17);
  LinkParams params{kGridUniform, 1, 16, 0, many.data(), 0, nullptr};
  Link l;
  EXPECT_EQ(connect_multi_param(&params, &wide.stage, 1, 0, &l.link, 0), CM_ERR_HANDLE_MEMORY);
}

TEST(CmLinks, DistancesPositionsAndBlackAxis) {
  IdentityChain id(3);
  const uint32_t counts[3] = {9, 9, 9};
  LinkParams params{kGridUniform, 1, 16, 0, counts, 0, nullptr};
  Link d;
  ASSERT_EQ(connect_multi_param(&params, &id.stage, 1, kLinkDistance, &d.link, 0), CM_OK);
  EXPECT_EQ(d.link.outChannels, 1u);
  EXPECT_EQ(d.link.outColour, 0u);
  uint32_t worst = 0;
  for (uint64_t e = 0; e < 729; ++e) worst = std::max(worst, d.At(e));
  EXPECT_EQ(worst, 0u);

  // Per-channel positions (8-bit, 8 bits): stored as given, full scale 255.
  const uint8_t positions[3] = {0, 40, 255};
  const void* tables[3] = {positions, positions, positions};
  const uint32_t three[3] = {3, 3, 3};
  LinkParams byPosition{kGridPositions, 1, 16, 0, three, 8, tables};
  Link p;
  ASSERT_EQ(connect_multi_param(&byPosition, &id.stage, 1, 0, &p.link, 0), CM_OK);
  EXPECT_EQ(p.At(3 * 1 + 2), 40u << 8);
  EXPECT_EQ(p.At(3 * 26), 255u << 8);

  // The black axis of a CMYK chain: 2 x 2 x 2 x 17 entries of four values.
  IdentityChain cmyk(4, 4);
  const uint32_t four[4] = {2, 2, 2, 2};
  LinkParams cmykParams{kGridUniform, 1, 16, 0, four, 0, nullptr};
  Link k;
  ASSERT_EQ(connect_multi_param(&cmykParams, &cmyk.stage, 1, kLinkBlackAxis, &k.link, 0), CM_OK);
  EXPECT_EQ(sizeof k.link.adjustTables / sizeof(int32_t[4]), 136u);
  EXPECT_EQ(k.link.adjustTables[1][0][1][8][0], 4096);
  EXPECT_EQ(k.link.adjustTables[1][0][1][8][1], 0);
  EXPECT_EQ(k.link.adjustTables[1][0][1][8][3], 32768);
  EXPECT_EQ(k.link.adjustTables[0][0][0][16][3], 65535);
}

TEST(CmLinks, PointList) {
  // Five RGB points through an identity chain: entry e holds point e, and
  // the table is one dimension of five entries of the listed kind.
  IdentityChain id(3);
  const uint32_t points[5 * 4] = {0, 0, 0, 9, 65535, 0, 0, 9, 1, 2, 3, 9, 4096, 32768, 61440, 9, 70000, 5, 5, 9};
  const uint32_t five[1] = {5};
  LinkParams params{kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 1, 2, 1, five, 16, 4, points};
  Link l;
  ASSERT_EQ(connect_multi_param(&params, &id.stage, 1, 0, &l.link, 0), CM_OK);
  EXPECT_EQ(l.link.inChannels, 1u);
  EXPECT_EQ(l.link.inColour, 1u);
  EXPECT_EQ(l.link.gridCounts[0], 5u);
  EXPECT_EQ(l.link.outChannels, 3u);
  for (uint32_t e = 0; e < 4; ++e)
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(l.At(3 * e + k), points[4 * e + k]) << e << " " << k;
  EXPECT_EQ(l.At(12), 65535u) << "a value wider than its bits is held at their top";

  // A Lab point into an XYZ chain is converted first: the D50 white.
  IdentityChain xyz(3, 3);
  const uint32_t white[3] = {65535, 32896, 32896};  // L* 100, a* = b* = 0
  const uint32_t one[1] = {1};
  LinkParams lab{kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 2, 2, 1, one, 16, 3, white};
  Link w;
  ASSERT_EQ(connect_multi_param(&lab, &xyz.stage, 1, 0, &w.link, 0), CM_OK);
  EXPECT_EQ(w.link.inColour, 2u);
  EXPECT_NEAR(w.At(1), 32768.0, 8.0);
  EXPECT_NEAR(w.At(0) / 32768.0, 0.9642, 0.001);
  EXPECT_NEAR(w.At(2) / 32768.0, 0.8249, 0.001);
  // The same point given as XYZ is taken as it is.
  LinkParams asXyz = lab;
  asXyz.pointSpace = 3;
  Link same;
  ASSERT_EQ(connect_multi_param(&asXyz, &xyz.stage, 1, 0, &same.link, 0), CM_OK);
  EXPECT_EQ(same.At(0), 65535u) << "not converted: 65535 is past XYZ's 1.0 and stored at the top";

  struct Refused {
    const char* name;
    LinkParams p;
  } refused[] = {
      {"too few values a point", {kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 1, 2, 1, five, 16, 2, points}},
      {"space neither Lab nor XYZ", {kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 1, 4, 1, five, 16, 4, points}},
      {"no points", {kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 1, 2, 1, five, 16, 4, nullptr}},
      {"no dimensions", {kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 1, 2, 0, five, 16, 4, points}},
      {"unknown kind", {kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 20, 2, 1, five, 16, 4, points}},
      {"point bits", {kGridPoints, 1, 16, 0, nullptr, 0, nullptr, 1, 2, 1, five, 29, 4, points}},
  };
  for (const Refused& r : refused) {
    Link x;
    EXPECT_EQ(connect_multi_param(&r.p, &id.stage, 1, 0, &x.link, 0), CM_ERR_REJECTED) << r.name;
    EXPECT_EQ(x.link.block, nullptr) << r.name;
  }
}

// A CMYK -> Lab table on an even grid runs through the platform's fast
// 4-to-3 kernel on 16-bit values; other tables keep the 28-bit
// interpolation. Inputs beyond 0..1 are held at the grid's ends.
TEST(CmChain, CmykToLabTablesTakeTheFastKernel) {
  const uint32_t g = 5;
  std::vector<uint32_t> counts{g, g, g, g};
  std::vector<uint32_t> values;
  auto node = [](const uint32_t* i, int o) {
    const uint32_t v = i[0] * 5000 + i[1] * 3000 * (o + 1) + i[2] * i[2] * 900 + i[3] * 700 + o * 111;
    return static_cast<uint32_t>(v % 65536);
  };
  for (uint32_t a = 0; a < g; ++a)
    for (uint32_t b = 0; b < g; ++b)
      for (uint32_t c = 0; c < g; ++c)
        for (uint32_t d = 0; d < g; ++d)
          for (int o = 0; o < 3; ++o) {
            const uint32_t i[4] = {a, b, c, d};
            values.push_back(node(i, o));
          }
  ObjParam stage{};
  stage.kind = kStageTable;
  stage.inColour = 4;
  stage.outColour = 2;
  stage.version = 4;
  stage.lut = ClutParam{2, 4, counts.data(), 16, 3, nullptr, values.data()};
  StageWork work{};
  ASSERT_EQ(lc_create_precalc_info(&stage, 1, &work), CM_OK);
  // The kernel's rule: a 16-bit input scaled by (g - 1) / 65536, a 15-bit
  // fraction (the last cell at 32768), pair weights of channels 0, 1 and of
  // 2, 3, corner weights from the pairs, the sum rounded at 15 bits.
  auto fast = [&](const uint32_t in[4], int o) {
    int64_t cell[4], w[4][2];
    for (int c = 0; c < 4; ++c) {
      const int64_t p = int64_t{in[c]} * (g - 1);
      cell[c] = p >> 16;
      int64_t f = (p >> 1) & 0x7FFF;
      if (cell[c] > g - 2) {
        cell[c] = g - 2;
        f = 32768;
      }
      w[c][0] = 32768 - f;
      w[c][1] = f;
    }
    const int64_t stride[4] = {3 * g * g * g, 3 * g * g, 3 * g, 3};
    int64_t sum = 16384;
    for (int corner = 0; corner < 16; ++corner) {
      const int b[4] = {corner & 1, corner >> 1 & 1, corner >> 2 & 1, corner >> 3 & 1};
      const int64_t low = (w[0][b[0]] * w[1][b[1]]) >> 15, high = (w[2][b[2]] * w[3][b[3]]) >> 15;
      int64_t at = o;
      for (int c = 0; c < 4; ++c) at += (cell[c] + b[c]) * stride[c];
      sum += ((high * low) >> 15) * values[static_cast<size_t>(at)];
    }
    return static_cast<int32_t>(sum >> 15);
  };
  std::mt19937 rng(5);
  std::vector<std::array<int32_t, 4>> inputs = {{0x1234567, 0x2345678, 0x8000000, 0xFFFFFFF},
                                                {0, 0, 0, 0},
                                                {0x10000000, 0x10000000, 0x10000000, 0x10000000},
                                                {-0x4000000, 0x18000000, 0x4000000, 0x7000000}};
  for (int i = 0; i < 200; ++i) {
    inputs.push_back({static_cast<int32_t>(rng() % 0x10000001), static_cast<int32_t>(rng() % 0x10000001),
                      static_cast<int32_t>(rng() % 0x10000001), static_cast<int32_t>(rng() % 0x10000001)});
  }
  for (const auto& x : inputs) {
    std::copy(x.begin(), x.end(), work.in);
    lc_run_chain(&stage, 1, &work, 0);
    uint32_t in16[4];
    for (int c = 0; c < 4; ++c) in16[c] = static_cast<uint32_t>(std::clamp(x[c] >> 12, 0, 65535));
    for (int o = 0; o < 3; ++o) {
      EXPECT_EQ(work.out[o], fast(in16, o) << 12) << x[0] << " " << o;
      // And, for the chosen inputs, near the table's multilinear value: the
      // kernel's 15-bit weights, truncated twice, lose up to 16 corners x
      // 65535 / 32768 (32 steps).
      double sum = 0;
      for (int corner = 0; corner < 16; ++corner) {
        uint32_t i[4];
        double weight = 1;
        for (int c = 0; c < 4; ++c) {
          const double p = in16[c] / 65535.0 * (g - 1);
          const uint32_t lo = std::min(static_cast<uint32_t>(p), g - 2);
          const double f = p - lo;
          i[c] = lo + (corner >> c & 1);
          weight *= corner >> c & 1 ? f : 1 - f;
        }
        sum += weight * node(i, o);
      }
      if (&x - inputs.data() < 4) {
        EXPECT_NEAR(work.out[o] / 4096.0, sum, 33.0) << x[0] << " " << o;
      }
    }
  }
  EXPECT_NE(work.fast.stride[0], 0u);
  lc_delete_precalc_info(&stage, 1, &work);

  // CMYK -> CMYK and a grid of unequal counts stay on the table interpolation.
  StageWork other{};
  stage.outColour = 4;
  stage.lut.outChannels = 4;
  std::vector<uint32_t> four(values.size() / 3 * 4, 1000);
  stage.lut.table = four.data();
  ASSERT_EQ(lc_create_precalc_info(&stage, 1, &other), CM_OK);
  std::copy(inputs[0].begin(), inputs[0].end(), other.in);
  lc_run_chain(&stage, 1, &other, 0);
  EXPECT_EQ(other.fast.stride[0], 0u);
  EXPECT_EQ(other.in[0], inputs[0][0]) << "inputs are not rescaled";
  EXPECT_EQ(other.out[0], 1000 << 12);
  lc_delete_precalc_info(&stage, 1, &other);
}

// Each entry of a sampled link is the chain run on its grid point, rounded
// to the table's bits: also when the sampler evaluates a first stage of
// per-channel curves once per grid value.
TEST(CmLinks, EntriesAreTheChainAtTheirGridPoints) {
  for (const char* name : {"sRGB", "gray"}) {
    const Bytes bytes = Standard(name);
    Opened profile(bytes);
    Stages a;
    Build(nullptr, profile.p, 0, 3, &a);
    ASSERT_EQ(a.code, CM_OK) << name;
    ASSERT_TRUE(a.stages[0].kind == kStageCurves || a.stages[0].kind == kStageParametric) << name;
    const uint32_t n = lc_get_channels(a.stages[0].inColour);
    const uint32_t counts[3] = {9, 5, 7};
    const uint16_t positions[9] = {0, 1000, 5000, 9000, 20000, 33000, 47000, 60000, 65535};
    const void* tables[3] = {positions, positions, positions};
    // The whole chain, and its first stage (per-channel curves) alone.
    for (uint32_t count : {static_cast<uint32_t>(a.stages.size()), 1u}) {
      for (uint32_t mode : {kGridUniform, kGridPositions}) {
        const uint32_t m = lc_get_channels(a.stages[count - 1].outColour);
        const LinkParams params{mode, 1, 16, 1, counts, 16, tables};
        Link l;
        ASSERT_EQ(connect_multi_param(&params, a.stages.data(), count, 0, &l.link, 0), CM_OK);
        std::vector<StageWork> work(count);
        ASSERT_EQ(lc_create_precalc_info(a.stages.data(), count, work.data()), CM_OK);
        uint64_t entries = 1;
        for (uint32_t c = 0; c < n; ++c) entries *= counts[c];
        for (uint64_t e = 0; e < entries; ++e) {
          uint64_t rest = e;
          for (uint32_t c = n; c-- > 0;) {
            const uint32_t i = static_cast<uint32_t>(rest % counts[c]);
            rest /= counts[c];
            work[0].in[c] = mode == kGridUniform ? static_cast<int32_t>(i * (0x10000000u / (counts[c] - 1)))
                                                 : static_cast<int32_t>(uint32_t{positions[i]} << 12);
          }
          lc_run_chain(a.stages.data(), count, work.data(), 0);
          for (uint32_t k = 0; k < m; ++k) {
            const int64_t w = (int64_t{work[count - 1].out[k]} + 2048) >> 12;
            ASSERT_EQ(l.At(e * m + k), static_cast<uint32_t>(std::clamp<int64_t>(w, 0, 65535)))
                << name << " mode " << mode << " entry " << e << " output " << k;
          }
        }
        lc_delete_precalc_info(a.stages.data(), count, work.data());
      }
    }
  }
}

// An 8-bit table sampled on per-channel positions carries them, and as a
// stage of a chain it is interpolated on that uneven grid: its cell maps
// give each level the last position not above it, the fraction runs from
// the lower to the upper position. Resampled on an even grid, every entry is
// what the fixed-point steps give.
TEST(CmLinks, EightBitTableOnItsPositions) {
  // Per-channel curves, each bent its own way, so that the table's nodes
  // differ from a straight line between them.
  std::vector<std::vector<uint32_t>> tables(4, std::vector<uint32_t>(256));
  for (uint32_t i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    tables[0][i] = static_cast<uint32_t>(std::lround(65535 * std::pow(x, 2.2)));
    tables[1][i] = static_cast<uint32_t>(std::lround(65535 * std::sqrt(x)));
    tables[2][i] = static_cast<uint32_t>(std::lround(65535 * (0.5 - 0.5 * std::cos(3.14159265358979 * x))));
    tables[3][i] = static_cast<uint32_t>(std::lround(65535 * x * x * x));
  }
  const std::vector<std::vector<uint8_t>> positions = {
      {0, 20, 45, 100, 160, 230, 255}, {0, 128, 255}, {0, 10, 30, 60, 255}, {0, 3, 200, 255}};
  for (uint32_t colour : {1u, 4u}) {  // RGB: tetrahedral; CMYK: multilinear
    const uint32_t n = lc_get_channels(colour);
    std::vector<std::vector<uint32_t>> curves(tables.begin(), tables.begin() + n);
    std::vector<uint32_t> curveCounts;
    std::vector<uint32_t*> curvePointers;
    ObjParam curveStage = CurveStage(&curves, &curveCounts, &curvePointers);
    curveStage.inColour = curveStage.outColour = colour;
    std::vector<uint32_t> counts;
    std::vector<const void*> tablesOf;
    for (uint32_t c = 0; c < n; ++c) {
      counts.push_back(static_cast<uint32_t>(positions[c].size()));
      tablesOf.push_back(positions[c].data());
    }
    const LinkParams onPositions{kGridPositions, 0, 8, 0, counts.data(), 8, tablesOf.data()};
    Link coarse;
    ASSERT_EQ(connect_multi_param(&onPositions, &curveStage, 1, 0, &coarse.link, 0), CM_OK);
    ASSERT_NE(coarse.link.gridPositions, nullptr) << "8-bit positions of an 8-bit table describe its grid";

    ObjParam stage = lc_link_as_stage(&coarse.link, 4);
    ASSERT_EQ(stage.lut.gridType, 0u);
    ClutWork* work = lc_create_clut_work(&stage.lut);
    ASSERT_NE(work, nullptr);
    ASSERT_NE(work->indexMaps, nullptr);
    for (uint32_t c = 0; c < n; ++c) {
      for (uint32_t v = 0; v < 256; ++v) {
        uint32_t last = 0;
        for (uint32_t i = 0; i < positions[c].size(); ++i) last = positions[c][i] <= v ? i : last;
        ASSERT_EQ(work->indexMaps[c][v], last) << c << " " << v;
      }
    }
    lc_delete_clut_work(work);

    const std::vector<uint32_t> even(n, 17);
    const LinkParams uniform{kGridUniform, 2, 16, 0, even.data(), 0, nullptr};
    Link fine;
    ASSERT_EQ(connect_multi_param(&uniform, &stage, 1, 0, &fine.link, 0), CM_OK);
    const model::Clut m{0, counts, 8, static_cast<int>(n), coarse.link.table,
                        std::vector<std::vector<uint8_t>>(positions.begin(), positions.begin() + n)};
    uint64_t entries = 1;
    for (uint32_t c = 0; c < n; ++c) entries *= 17;
    for (uint64_t e = 0; e < entries; ++e) {
      std::vector<int32_t> in(n);
      uint64_t rest = e;
      for (uint32_t c = n; c-- > 0;) {
        in[c] = static_cast<int32_t>((rest % 17) * (0x10000000u / 16));
        rest /= 17;
      }
      const auto want = n == 3 ? model::Tetra(m, in, 28, 28) : model::Hexa(m, in, 28, 28);
      for (uint32_t k = 0; k < n; ++k) {
        const int64_t w = std::clamp<int64_t>((int64_t{want[k]} + 2048) >> 12, -65535, 65535);
        ASSERT_EQ(static_cast<int32_t>(fine.At(e * n + k)), w) << "colour " << colour << " entry " << e << " " << k;
      }
    }
  }
  // A position given twice leaves an empty cell: the levels above it take
  // the next one, and full scale still reaches the last node.
  std::vector<uint32_t> grid = {4};
  const uint8_t twice[4] = {0, 40, 40, 255};
  const void* positionsOf[1] = {twice};
  uint8_t samples[4 + 4] = {0, 100, 150, 250};
  ClutParam one{0, 1, grid.data(), 8, 1, positionsOf, reinterpret_cast<uint32_t*>(samples)};
  ClutWork* work = lc_create_clut_work(&one);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->indexMaps[0][39], 0);
  EXPECT_EQ(work->indexMaps[0][40], 2);
  EXPECT_EQ(work->indexMaps[0][254], 2);
  EXPECT_EQ(work->indexMaps[0][255], 3);
  int32_t in[1] = {1 << 28}, out[1];
  StageValues v{28, 16, in, out};
  lc_hexa_multiple(&one, work, &v);
  EXPECT_EQ(out[0], 250 << 8);
  lc_delete_clut_work(work);
}

// A distance table of a one-channel input (gray into Lab), the proof at the
// first stage: the reference is the entry's grid value and 0 in the two
// channels the input lacks. The same distances whatever the heap held
// before, and the ones the entries' results give.
TEST(CmLinks, DistancesOfAOneChannelInput) {
  std::vector<std::vector<uint32_t>> tables = {std::vector<uint32_t>(256)};
  for (uint32_t i = 0; i < 256; ++i) tables[0][i] = static_cast<uint32_t>(std::lround(65535 * std::pow(i / 255.0, 1.8)));
  std::vector<uint32_t> curveCounts;
  std::vector<uint32_t*> curvePointers;
  ObjParam gray = CurveStage(&tables, &curveCounts, &curvePointers);
  gray.inColour = 0;
  gray.outColour = 2;
  const uint32_t counts[1] = {9};
  const LinkParams params{kGridUniform, 1, 16, 0, counts, 0, nullptr};
  Link plain;
  ASSERT_EQ(connect_multi_param(&params, &gray, 1, 0, &plain.link, 0), CM_OK);
  ASSERT_EQ(plain.link.outChannels, 3u);
  std::vector<std::vector<uint32_t>> runs;
  // As the allocator gives the blocks (for valgrind or MemorySanitizer to
  // judge), then filled two ways.
  for (int32_t fill : {-1, 0x00, 0xFF}) {
    ecMem_FillUnclearedBlocks(fill);
    Link d;
    const int32_t rc = connect_multi_param(&params, &gray, 1, kLinkDistance, &d.link, 0);
    ecMem_FillUnclearedBlocks(-1);
    ASSERT_EQ(rc, CM_OK);
    ASSERT_EQ(d.link.outChannels, 1u);
    std::vector<uint32_t> distances;
    for (uint64_t e = 0; e < 9; ++e) distances.push_back(d.At(e));
    runs.push_back(distances);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
  for (uint64_t e = 0; e < 9; ++e) {
    const double reference = std::min<int64_t>(65535, (int64_t{static_cast<int32_t>(e * (0x10000000u / 8))} + 2048) >> 12);
    const double dl = plain.At(3 * e) - reference, da = plain.At(3 * e + 1), db = plain.At(3 * e + 2);
    EXPECT_EQ(runs[0][e], std::min<uint32_t>(65535, static_cast<uint32_t>(std::sqrt(dl * dl + da * da + db * db)))) << e;
  }
}

TEST(CmLinks, SamplingUnderFailingAllocations) {
  const Bytes srgbBytes = Standard("sRGB");
  Opened srgb(srgbBytes);
  Stages a;
  Build(nullptr, srgb.p, 0, 3, &a);
  ASSERT_EQ(a.code, CM_OK);
  const uint32_t counts[3] = {9, 9, 9};
  LinkParams params{kGridUniform, 1, 16, 0, counts, 0, nullptr};
  int32_t code = CM_ERR_HANDLE_MEMORY;
  int n = 1;
  for (; code != CM_OK && n < 200; ++n) {
    const int64_t live = ecMem_LiveBlocks();
    Link l;
    ecMem_FailAllocationAt(n);
    code = connect_multi_param(&params, a.stages.data(), static_cast<uint32_t>(a.stages.size()), kLinkDistance,
                               &l.link, 0);
    ecMem_FailAllocationAt(0);
    EXPECT_TRUE(code == CM_OK || code == CM_ERR_HANDLE_MEMORY) << n << ": " << code;
    if (code != CM_OK) {
      EXPECT_EQ(l.link.block, nullptr);
      EXPECT_EQ(ecMem_LiveBlocks(), live) << n;
    }
  }
  EXPECT_EQ(code, CM_OK);
  EXPECT_GT(n, 3);
}
