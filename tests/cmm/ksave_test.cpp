#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "cmm/match/Matching.h"
#include "cmm/object/CmInterface.h"
#include "cmm/object/KSave.h"
#include "cmm/object/SamplingGrids.h"
#include "tests/cmm/LutProfiles.h"
#include "tests/cmm/StageBuild.h"

namespace {

// A 17^4 CMYK -> Lab table whose Lab is affine in the inks (ink 0..1):
// tetrahedral interpolation reproduces it, so its inverse is known.
struct AffineTable {
  std::vector<uint32_t> counts{17, 17, 17, 17};
  std::vector<uint32_t> values;
  ClutParam view{};
  static void Lab(const double ink[4], uint32_t out[3]) {
    const double C = ink[0], M = ink[1], Y = ink[2], K = ink[3];
    out[0] = static_cast<uint32_t>(std::lround(60000 - 20000 * C - 15000 * M - 5000 * Y - 20000 * K));
    out[1] = static_cast<uint32_t>(std::lround(32768 - 12000 * C + 15000 * M - 2000 * Y));
    out[2] = static_cast<uint32_t>(std::lround(32768 - 9000 * C - 3000 * M + 16000 * Y));
  }
  AffineTable() {
    for (int c = 0; c < 17; ++c) {
      for (int m = 0; m < 17; ++m) {
        for (int y = 0; y < 17; ++y) {
          for (int k = 0; k < 17; ++k) {
            const double ink[4] = {c / 16.0, m / 16.0, y / 16.0, k / 16.0};
            uint32_t lab[3];
            Lab(ink, lab);
            values.insert(values.end(), lab, lab + 3);
          }
        }
      }
    }
    view = ClutParam{2, 4, counts.data(), 16, 3, nullptr, values.data()};
  }
};

std::unique_ptr<KMajorLab> Grid(const ClutParam& t) {
  auto g = std::make_unique<KMajorLab>();
  EXPECT_EQ(lc_make_kmajor_lab(&t, g.get()), CM_OK);
  return g;
}

int64_t Dist(const uint32_t a[3], const uint32_t b[3]) {
  int64_t d = 0;
  for (int i = 0; i < 3; ++i) {
    const int64_t h = (static_cast<int64_t>(a[i]) - b[i]) >> 1;
    d += h * h;
  }
  return d;
}

// A table from CMYK of 32-bit samples over the caller's arrays, with
// `outputs` outputs of `colour` (4 CMYK, 3 XYZ, 2 Lab).
template <typename Sample>
LinkObject FromCmyk(std::vector<uint32_t>& counts, std::vector<Sample>& table, uint32_t outputs, uint32_t colour) {
  LinkObject link{};
  link.inColour = 4;
  link.outColour = colour;
  link.gridType = 2;
  link.inChannels = 4;
  link.outChannels = outputs;
  link.gridCounts = counts.data();
  link.table = table.data();
  return link;
}

LinkObject CmykLink(std::vector<uint32_t>& counts, std::vector<int32_t>& table) { return FromCmyk(counts, table, 4, 4); }

struct Pair {
  Opened source, destination;
  Pair() : source(MakeLutProfile(PrinterCmyk(16, 0.1))), destination(MakeLutProfile(PrinterCmyk(8, 0))) {}
};

CMObj* Create(Pair& p, uint32_t flags, int32_t* code, uint32_t method = 0) {
  PVK_CMPROFILE chain[2] = {{p.source.p, 1}, {p.destination.p, 1}};
  PVK_CMOPTION options{flags, {}, method, 0, 0};
  CMObj* o = nullptr;
  *code = PVK_CMCreateCMObj(chain, 2, 1, &options, &o);
  return o;
}

// A main object of the pair (options `flags`, link mode `mode`) and the
// three sub-objects an ink-preserving object takes: the destination alone in
// link mode `modeA`, its chain, both profiles' chain. What K-save does not
// attach it releases; the main object goes with the holder.
struct SubObjects {
  CMObj *main = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
  SubObjects(Pair& p, uint32_t flags, uint32_t mode, uint32_t modeA) {
    PVK_CMPROFILE second[1] = {{p.destination.p, 1}}, both[2] = {{p.source.p, 1}, {p.destination.p, 1}};
    const PVK_CMOPTION options{flags, {}, 0, 0, 0}, none{};
    EXPECT_EQ(mg_create_obj(both, 2, mode, &options, &main), CM_OK);
    EXPECT_EQ(mg_create_obj(second, 1, modeA, &none, &a), CM_OK);
    EXPECT_EQ(mg_create_obj(second, 1, 3, &none, &b), CM_OK);
    EXPECT_EQ(mg_create_obj(both, 2, 3, &none, &c), CM_OK);
  }
  ~SubObjects() { PVK_CMFreeCMObj(main); }  // LeakSanitizer: nothing else stays
  void ExpectNoneAttached() const {
    EXPECT_EQ(main->kSaveSource, nullptr);
    EXPECT_EQ(main->proofTarget, nullptr);
    EXPECT_EQ(main->proofLink, nullptr);
  }
};

}  // namespace

TEST(InverseSearch, HexaInkCorners) {
  uint32_t out[8][3];
  lc_set_hexa_cmy_point_int(9, 7, 0, 0, out);
  EXPECT_EQ(out[1][0], 65536u);  // index 8 of a 9-point grid
  lc_set_hexa_cmy_point_int(17, 0, 15, 0, out);
  EXPECT_EQ(out[2][1], 65536u);  // index 16 of a 17-point grid
  lc_set_hexa_cmy_point_int(5, 0, 0, 2, out);
  EXPECT_EQ(out[0][2], 32768u);
  EXPECT_EQ(out[4][2], 49151u);
}

TEST(InverseSearch, TetrahedralWeights) {
  const uint32_t v0[3] = {1000, 1000, 1000}, v1[3] = {9000, 1000, 1000}, v2[3] = {1000, 9000, 1000},
                 v3[3] = {1000, 1000, 9000};
  struct Case {
    uint32_t t[3];
    int32_t inside;
  } cases[] = {{{2000, 2000, 2000}, 1}, {{1000, 1000, 1000}, 1}, {{5000, 5000, 5000}, 0}, {{500, 1000, 1000}, 0}};
  for (const Case& c : cases) {
    TetraWeights w{};
    EXPECT_EQ(lc_get_weight_int(c.t, v0, v1, v2, v3, &w), c.inside) << c.t[0];
  }
  // Two coinciding vertices: never inside.
  TetraWeights w{};
  const uint32_t t[3] = {1000, 1000, 1000};
  EXPECT_EQ(lc_get_weight_int(t, v0, v0, v2, v3, &w), 0);
}

TEST(InverseSearch, AffineTable) {
  AffineTable table;
  auto grid = Grid(table.view);
  const DutyParam open{0, 0, 0, 0, 400000};
  struct Case {
    double ink[4];  // black on a grid level
    bool inside;
  } cases[] = {{{0.3, 0.5, 0.2, 0.25}, true}, {{0.9, 0.1, 0.7, 0.5}, true}, {{0.02, 0.03, 0.97, 0}, true},
               {{1.0, 1.0, 1.0, 0.125}, true}};
  for (const Case& c : cases) {
    uint32_t target[3], cmy[3];
    AffineTable::Lab(c.ink, target);
    const uint32_t black = static_cast<uint32_t>(std::lround(c.ink[3] * 65536));
    ASSERT_EQ(lc_interpolate_int(grid.get(), black / 4096, black, &table.view, target, cmy, open, 0.0), 1) << c.ink[0];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cmy[i], std::min(65535.0, c.ink[i] * 65536), 2.0) << c.ink[0];
  }
  // Outside the gamut at this black: 0, and the candidate nearest in
  // forward Lab, which lies on the gamut's surface.
  const uint32_t target[3] = {2000, 60000, 32768};
  uint32_t cmy[3];
  ASSERT_EQ(lc_interpolate_int(grid.get(), 4, 4 * 4096, &table.view, target, cmy, open, 0.0), 0);
  const double ink[4] = {cmy[0] / 65536.0, cmy[1] / 65536.0, cmy[2] / 65536.0, 0.25};
  uint32_t lab[3];
  AffineTable::Lab(ink, lab);
  // The search is local (the cells around the nearest medium node): its
  // answer comes within 5 % of the nearest grid node at that black.
  int64_t nearest = INT64_MAX;
  for (int c = 0; c <= 16; ++c) {
    for (int m = 0; m <= 16; ++m) {
      for (int y = 0; y <= 16; ++y) nearest = std::min(nearest, Dist(target, grid->lab[4][c][m][y]));
    }
  }
  EXPECT_LE(static_cast<double>(Dist(target, lab)), 1.05 * static_cast<double>(nearest));
  // With the black at the ink limit the search stays at the white corner.
  const double mid[4] = {0.5, 0.5, 0.5, 0.25};
  uint32_t midLab[3];
  AffineTable::Lab(mid, midLab);
  const DutyParam tight{0, 0, 0, 0, 4 * 4096};
  EXPECT_EQ(lc_interpolate_int(grid.get(), 4, 4 * 4096, &table.view, midLab, cmy, tight, 0.0), 0);
  for (uint32_t v : cmy) EXPECT_LE(v, 4096u);
}

// The inks of a tetrahedron are weighed product first: each ink times its
// weight, then over the sum, left to right.
TEST(InverseSearch, WeightedInks) {
  struct Case {
    uint32_t q[4][3];
    uint32_t w[4];
    uint32_t sum;
    uint32_t want[3];
  } cases[] = {
      // 49 x (1 / 49) is just below 1, 49 x 1 / 49 is 1.
      {{{49, 98, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {1, 0, 0, 0}, 49, {1, 2, 0}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {49, 0, 65536}}, {0, 0, 0, 1}, 49, {1, 0, 1337}},
      // Four shares adding to the whole; a sum of 0 counts as 1; at most 65535.
      {{{4096, 0, 0}, {8192, 0, 0}, {12288, 0, 0}, {16384, 0, 0}}, {1, 1, 1, 1}, 4, {10240, 0, 0}},
      {{{3, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {5, 0, 0, 0}, 0, {15, 0, 0}},
      {{{65536, 65536, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {2, 1, 0, 0}, 2, {65535, 65535, 0}},
  };
  for (const Case& c : cases) {
    uint32_t out[3];
    lc_weighted_cmy(c.q, c.w, c.sum, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), std::vector<uint32_t>(c.want, c.want + 3)) << c.q[0][0];
  }
}

// Cells that collapse on the fine grid send the search to the fallback on
// the 5-point grid. Here the Lab grid holds, on every node, the Lab of the
// 4-block it lies in (a staircase: every fine cell inside a block has
// equal corners), while the forward table the answers are judged by is
// affine: only the fallback's cell holds the target, and its inks come
// nearest.
TEST(InverseSearch, DegenerateCellsReachTheFallback) {
  AffineTable forward, staircase;
  for (int c = 0; c < 17; ++c) {
    for (int m = 0; m < 17; ++m) {
      for (int y = 0; y < 17; ++y) {
        for (int k = 0; k < 17; ++k) {
          const double ink[4] = {(c / 4 * 4) / 16.0, (m / 4 * 4) / 16.0, (y / 4 * 4) / 16.0, k / 16.0};
          uint32_t lab[3];
          AffineTable::Lab(ink, lab);
          std::copy(lab, lab + 3, staircase.values.begin() + (((c * 17 + m) * 17 + y) * 17 + k) * 3);
        }
      }
    }
  }
  auto grid = Grid(staircase.view);
  const DutyParam open{0, 0, 0, 0, 400000};
  const double ink[4] = {0.1, 0.1, 0.1, 0};
  uint32_t target[3], cmy[3];
  AffineTable::Lab(ink, target);
  // The nearest block is the first one, whose fine cells have one Lab.
  EXPECT_EQ(lc_interpolate_int(grid.get(), 0, 0, &forward.view, target, cmy, open, 0.0), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cmy[i], 0.1 * 65536, 2.0) << i;
  // The fallback alone over the same box finds the same cell.
  const uint32_t box[6] = {0, 0, 0, 1, 1, 1};
  uint32_t fallback[3];
  EXPECT_EQ(lc_interpolate_proof_int(grid.get(), 0, 0, &forward.view, target, fallback, box, 0.0), 1);
  EXPECT_EQ(std::vector<uint32_t>(fallback, fallback + 3), std::vector<uint32_t>(cmy, cmy + 3));
}

TEST(KSave, DutyAndLab) {
  // Two nodes share the largest total: the first wins.
  std::vector<uint32_t> counts{2, 2, 2};
  std::vector<uint32_t> values(8 * 4, 0);
  const uint32_t first[4] = {100, 200, 300, 400}, second[4] = {400, 300, 200, 100};
  std::copy(first, first + 4, values.begin() + 4 * 3);
  std::copy(second, second + 4, values.begin() + 4 * 5);
  ObjParam stage{};
  stage.kind = kStageTable;
  stage.lut = ClutParam{2, 3, counts.data(), 16, 4, nullptr, values.data()};
  ConnectParam chain{1, &stage};
  DutyParam d{};
  ASSERT_EQ(al_get_duty(&chain, &d), CM_OK);
  EXPECT_EQ(d.cyan, 100u);
  EXPECT_EQ(d.total, 1000u);
  stage.kind = kStageCurves;
  EXPECT_EQ(al_get_duty(&chain, &d), CM_ERR_REJECTED);
  stage.kind = kStageTable;

  // XYZ 1.15 far above white: L held at the version's largest code.
  for (int32_t version : {2, 4}) {
    std::vector<uint32_t> block(4 + 16 * 3, 0);
    for (int i = 0; i < 4; ++i) block[i] = 2;
    for (int n = 0; n < 16; ++n) {
      block[4 + 3 * n] = 3 * 32768;
      block[5 + 3 * n] = 3 * 32768;
      block[6 + 3 * n] = 3 * 32768;
    }
    block[4] = block[5] = block[6] = 0;  // node 0: black
    LinkObject link = FromCmyk(block, block, 3, 3);
    link.table = block.data() + 4;
    ASSERT_EQ(al_convert_xyz2lab(&link, version), CM_OK);
    EXPECT_EQ(link.outColour, 2u);
    EXPECT_EQ(block[4 + 3], version == 2 ? 65280u : 65535u);
    EXPECT_EQ(block[4], 0u);
    EXPECT_NEAR(block[5], version == 2 ? 32767 * 256 / 257 : 32767, 1);
  }
}

// Method 1 on a 2x1x1x3 link (the white corner and one node along K).
// The node's ratios come from k = 2 (dK 60000: r = 234; dC -30000 -> -117,
// dM -20000 -> -78, dY by case), averaged over the two nodes; the black
// knee is k = 2 (slope 30000), so at k = 1 black grows by dN = 30000.
TEST(KSave, MethodOneWorkedNodes) {
  struct Case {
    const char* name;
    int32_t yellow1;         // Y at k = 1
    int32_t want[4];         // C, M, Y, K at k = 1 afterwards
  } cases[] = {
      // rC = -117/234/2, rM = -78/234/2, rY = ((10000-5000+128)>>8)/234/2:
      // amounts trunc(r dN + 0.5) = -7499, -4999, 1282.
      {"every ink gives its share", 5000, {47499, 34999, 3718, 30000}},
      // Yellow 500 cannot give trunc(rY dN) = 2373: all three give 500.
      {"the smallest ink from all three", 500, {39500, 29500, 0, 30000}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> counts{2, 1, 1, 3};
    std::vector<int32_t> t = {0,     0,     0,     0, 0,     0,     0,         0, 0,     0,     0,     0,
                              40000, 30000, 20000, 0, 40000, 30000, c.yellow1, 0, 10000, 10000, 10000, 60000};
    LinkObject link = CmykLink(counts, t);
    const DutyParam open{0, 0, 0, 0, 1000000};
    ASSERT_EQ(al_k_save_lut_sp1(nullptr, &link, &open), CM_OK) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[16 + i], c.want[i]) << c.name << " " << i;
    EXPECT_EQ(t[12 + 3], 0) << c.name;  // k = 0: N = 0
  }
}

TEST(KSave, MethodTwoOnTwoPrinters) {
  Pair p;
  int32_t code = 0;
  // The link before the rewrite, for the nodes that keep their output.
  PVK_CMPROFILE chain[2] = {{p.source.p, 1}, {p.destination.p, 1}};
  const PVK_CMOPTION plain{0, {}, 0, 0, 0};
  CMObj* before = nullptr;
  ASSERT_EQ(mg_create_obj(chain, 2, 1, &plain, &before), CM_OK);
  ASSERT_EQ(before->stages[0].link.gridCounts[0], 9u);

  CMObj* o = Create(p, 0x2, &code);
  ASSERT_EQ(code, CM_OK);
  ASSERT_NE(o, nullptr);
  EXPECT_NE(o->kSaveSource, nullptr);
  EXPECT_NE(o->proofTarget, nullptr);
  EXPECT_NE(o->proofLink, nullptr);
  const LinkObject& link = o->stages[0].link;
  ASSERT_EQ(link.gridCounts[3], 17u);
  const auto* t = static_cast<const int32_t*>(link.table);
  auto node = [&](uint32_t c, uint32_t m, uint32_t y, uint32_t k) { return t + 4 * (((c * 17 + m) * 17 + y) * 17 + k); };
  const uint32_t total = o->stages[0].adjust[4];
  EXPECT_GT(total, 0u);
  for (uint32_t k = 0; k < 17; ++k) {
    const int32_t* n = node(0, 0, 0, k);
    EXPECT_EQ(n[0] | n[1] | n[2], 0) << k;
  }
  EXPECT_EQ(node(0, 0, 0, 0)[3], 0);
  // The pure-black line keeps the lightness the node printed before, where
  // black alone can reach it (judged through Little CMS).
  cmsHPROFILE dst = cmsOpenProfileFromMem(p.destination.bytes.data(), static_cast<cmsUInt32Number>(p.destination.bytes.size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM judge = cmsCreateTransform(dst, TYPE_CMYK_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  auto lightness = [&](const int32_t* ink) {
    cmsUInt16Number v[4];
    for (int i = 0; i < 4; ++i) v[i] = static_cast<cmsUInt16Number>(std::clamp(ink[i], 0, 65535));
    cmsCIELab out;
    cmsDoTransform(judge, v, &out, 1);
    return out.L;
  };
  const int32_t full[4] = {0, 0, 0, 65535};
  const double darkest = lightness(full);
  int checked = 0;
  for (uint32_t k = 1; k < 9; ++k) {
    const double was = lightness(static_cast<const int32_t*>(before->stages[0].link.table) + 4 * k);
    if (was < darkest) continue;
    EXPECT_NEAR(lightness(node(0, 0, 0, 2 * k)), was, 0.5) << k;
    ++checked;
  }
  EXPECT_GE(checked, 6);
  cmsDeleteTransform(judge);
  cmsCloseProfile(lab);
  cmsCloseProfile(dst);
  // No node passes the ink total (interpolation adds at most rounding).
  int64_t worst = 0;
  for (uint32_t i = 0; i < 17u * 17 * 17 * 17; ++i) worst = std::max<int64_t>(worst, int64_t{t[4 * i]} + t[4 * i + 1] + t[4 * i + 2] + t[4 * i + 3]);
  EXPECT_LE(worst, int64_t{total} + 4);
  // Far from the black line (c = m = y = 8) the output is kept, up to the
  // ink limit (black 0 is solved anew, without black).
  const auto* old = static_cast<const int32_t*>(before->stages[0].link.table);
  int kept = 0;
  for (uint32_t k = 1; k < 9; ++k) {
    const int32_t* was = old + 4 * (((8 * 9 + 8) * 9 + 8) * 9 + k);
    const int32_t* now = node(16, 16, 16, 2 * k);
    int64_t sum = 0;
    for (int i = 0; i < 4; ++i) sum += was[i];
    if (sum > total) continue;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(now[i], was[i], 1) << k;
    ++kept;
  }
  EXPECT_GE(kept, 1);
  // The proof states run through the two chains.
  EXPECT_EQ(mg_begin_proof(o), CM_OK);
  EXPECT_EQ(mg_end_proof(o), CM_OK);
  mg_free_obj(before);
  PVK_CMFreeCMObj(o);
}

TEST(KSave, SubObjectsOfThePureColourOptions) {
  Pair p;
  int32_t code = 0;
  CMObj* o = Create(p, 0x10, &code);
  ASSERT_EQ(code, CM_OK);
  EXPECT_NE(o->kSaveSource, nullptr);
  EXPECT_EQ(o->proofTarget, nullptr);
  EXPECT_EQ(o->proofLink, nullptr);
  PVK_CMFreeCMObj(o);

  // K-save tables that cannot be made (an output table of 9 points): no
  // sub-object stays and the object reports -2400.
  SubObjects k(p, 0x12, 1, 1);
  ASSERT_EQ(k.a->stages[0].link.gridCounts[0], 9u);
  EXPECT_EQ(mg_k_save(0, k.a, k.b, k.c, k.main, 0x11), CM_ERR_ARGUMENT);
  k.ExpectNoneAttached();
}

// K-save on an object whose stage is no sampled link (a chain kept for
// evaluation): -3000, every sub-object released, none attached.
TEST(KSave, AnUnsampledStageIsNoLinkToRewrite) {
  Pair p;
  const int64_t live = ecMem_LiveBlocks();
  {
    SubObjects k(p, 0, 3, 2);
    ASSERT_EQ(k.main->stages[0].kind, kCMChain);
    EXPECT_EQ(mg_k_save(2, k.a, k.b, k.c, k.main, 0x1), CM_ERR_OTHER);
    k.ExpectNoneAttached();
  }
  EXPECT_EQ(ecMem_LiveBlocks(), live);
}

// With no ink total known (0), either method leaves the link as it was
// instead of emptying every node to the limit.
TEST(KSave, NoInkTotalLeavesTheLink) {
  std::vector<uint32_t> counts(4, 9), sourceCounts(4, 17);
  std::vector<int32_t> table(9 * 9 * 9 * 9 * 4), sourceTable(17 * 17 * 17 * 17 * 3, 30000);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i * 37 % 65536);
  const std::vector<int32_t> before = table;
  for (uint32_t method : {1u, 2u}) {
    LinkObject link = CmykLink(counts, table), source = FromCmyk(sourceCounts, sourceTable, 3, 2);
    uint32_t adjust[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(PVKOB_CreateKSaveLut(method, &source, &link, adjust, 4), CM_OK) << method;
    EXPECT_EQ(table, before) << method;
    EXPECT_EQ(link.table, table.data()) << method;
  }
}

// Method 2 with its blocks failing in turn: -1800 and the link exactly as
// it was (never half rewritten), until every block is had.
TEST(KSave, MethodTwoUnderFailingAllocations) {
  Pair p;
  PVK_CMPROFILE chain[2] = {{p.source.p, 1}, {p.destination.p, 1}}, second[1] = {{p.destination.p, 1}};
  const PVK_CMOPTION keep{0x2, {}, 0, 0, 0}, none{};
  CMObj *main = nullptr, *a = nullptr;
  ASSERT_EQ(mg_create_obj(chain, 2, 1, &keep, &main), CM_OK);
  ASSERT_EQ(mg_create_obj(second, 1, 2, &none, &a), CM_OK);
  LinkObject& link = main->stages[0].link;
  const auto* t = static_cast<const int32_t*>(link.table);
  const std::vector<int32_t> before(t, t + 9 * 9 * 9 * 9 * 4);
  const DutyParam duty{0, 0, 0, 0, main->stages[0].adjust[4]};
  ASSERT_GT(duty.total, 0u);
  const int64_t live = ecMem_LiveBlocks();
  int32_t rc = CM_ERR_HANDLE_MEMORY;
  int n = 1;
  for (; rc != CM_OK && n < 400; ++n) {
    ecMem_FailAllocationAt(n);
    rc = al_k_save_lut_sp2(&a->stages[0].link, &link, &duty);
    ecMem_FailAllocationAt(0);
    if (rc == CM_OK) break;
    ASSERT_EQ(rc, CM_ERR_HANDLE_MEMORY) << n;
    ASSERT_EQ(link.gridCounts[0], 9u) << n;
    const auto* now = static_cast<const int32_t*>(link.table);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), now)) << n;
    EXPECT_EQ(ecMem_LiveBlocks(), live) << n;
  }
  EXPECT_EQ(rc, CM_OK);
  EXPECT_GT(n, 3);  // the copy, the Lab grid and the flags were each refused once
  EXPECT_EQ(link.gridCounts[0], 17u);
  mg_free_obj(a);
  mg_free_obj(main);
}

// Bitmap matching through an ink-preserving object (its proof state opened
// and closed around the lines): black-only input stays black-only at every
// level, between grid points too.
TEST(KSave, BlackOnlyLinesStayBlackOnly) {
  Pair p;
  int32_t code = 0;
  CMObj* o = Create(p, 0x2, &code);
  ASSERT_EQ(code, CM_OK);
  const int32_t width = 64;
  const PVK_CMBITMAP bitmap{width, 1, width * 8, width * 8, 11, 4, 11, 4};
  std::vector<uint16_t> in(width * 4, 0), out(width * 4, 0xFFFF);
  for (int i = 0; i < width; ++i) in[4 * i + 3] = static_cast<uint16_t>(i * 65535 / (width - 1));
  MatchingHandle* h = nullptr;
  ASSERT_EQ(PVK_CMBeginMatchBitmap(o, &bitmap, 0, &h), CM_OK);
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, 1, in.data(), out.data()), CM_OK);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
  uint16_t previous = 0;
  for (int i = 0; i < width; ++i) {
    EXPECT_EQ(out[4 * i] | out[4 * i + 1] | out[4 * i + 2], 0) << i;
    EXPECT_GE(out[4 * i + 3], previous) << i;  // black never falls along the ramp
    previous = out[4 * i + 3];
  }
  EXPECT_EQ(out[3], 0);
  PVK_CMFreeCMObj(o);
}

// The K-save method chosen by the options: 1 keeps the 9-point link,
// 2 (and any other value) re-solves and regrids it; both respect the
// output's ink total.
TEST(KSave, MethodFromTheOptions) {
  Pair p;
  const struct {
    uint32_t method, grid;
  } cases[] = {{1, 9}, {2, 17}, {7, 17}};
  for (const auto& c : cases) {
    int32_t code = 0;
    CMObj* o = Create(p, 0x2, &code, c.method);
    ASSERT_EQ(code, CM_OK) << c.method;
    const LinkObject& link = o->stages[0].link;
    EXPECT_EQ(link.gridCounts[0], c.grid) << c.method;
    const auto* t = static_cast<const int32_t*>(link.table);
    const uint64_t nodes = uint64_t{c.grid} * c.grid * c.grid * c.grid;
    int64_t worst = 0;
    for (uint64_t i = 0; i < nodes; ++i) {
      worst = std::max<int64_t>(worst, int64_t{t[4 * i]} + t[4 * i + 1] + t[4 * i + 2] + t[4 * i + 3]);
    }
    EXPECT_LE(worst, int64_t{o->stages[0].adjust[4]} + 4) << c.method;
    PVK_CMFreeCMObj(o);
  }
}

// On shrunken grids (as a fuzz harness builds) method 2 runs every step:
// the 3-point link re-solved against the 5-point output table and regridded
// on 5 points, the black-only line without C, M and Y, the ink total kept.
// Grids that break the inverse search's walk are refused.
TEST(KSave, MethodTwoOnShrunkenGrids) {
  const ShrunkenGrids shrunken;
  ASSERT_EQ(shrunken.code, CM_OK);
  Pair p;
  int32_t code = 0;
  CMObj* o = Create(p, 0x2, &code, 2);
  ASSERT_EQ(code, CM_OK);
  ASSERT_NE(o, nullptr);
  EXPECT_NE(o->proofTarget, nullptr);
  const LinkObject& link = o->stages[0].link;
  ASSERT_EQ(link.gridCounts[0], 5u);
  EXPECT_EQ(o->kSaveSource->stages[0].link.gridCounts[0], 5u);
  const auto* t = static_cast<const int32_t*>(link.table);
  for (uint32_t k = 0; k < 5; ++k) {
    const int32_t* n = t + 4 * k;  // node (0, 0, 0, k)
    EXPECT_EQ(n[0] | n[1] | n[2], 0) << k;
  }
  EXPECT_GT(t[4 * 4 + 3], t[4 * 1 + 3]);
  int64_t worst = 0;
  for (uint32_t i = 0; i < 5u * 5 * 5 * 5; ++i) {
    worst = std::max<int64_t>(worst, int64_t{t[4 * i]} + t[4 * i + 1] + t[4 * i + 2] + t[4 * i + 3]);
  }
  EXPECT_LE(worst, int64_t{o->stages[0].adjust[4]} + 4);
  EXPECT_EQ(mg_begin_proof(o), CM_OK);
  EXPECT_EQ(mg_end_proof(o), CM_OK);
  PVK_CMFreeCMObj(o);

  SamplingGrids odd = ShrunkenGrids::kSmall;
  odd.medium = 7;
  EXPECT_EQ(mg_set_sampling_grids(&odd), CM_ERR_ARGUMENT);
  EXPECT_EQ(mg_get_sampling_grids().medium, 5u);
  ASSERT_EQ(mg_set_sampling_grids(nullptr), CM_OK);
  EXPECT_EQ(mg_get_sampling_grids().medium, 17u);
}
