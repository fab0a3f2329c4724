#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "cmm/object/GridPlacement.h"
#include "cmm/object/LinkAdjust.h"

namespace {

std::vector<uint32_t> Even(uint32_t n) {
  std::vector<uint32_t> p(n);
  al_get_equal(n, p.data());
  return p;
}

// One stage of RGB -> RGB (or CMYK) curves, each given by its entries.
struct CurveChain {
  std::vector<std::vector<uint32_t>> tables;
  std::vector<uint32_t> counts;
  std::vector<uint32_t*> pointers;
  ObjParam stage{};
  CurveChain(std::vector<std::vector<uint32_t>> t, uint32_t colour) : tables(std::move(t)) {
    for (auto& x : tables) {
      counts.push_back(static_cast<uint32_t>(x.size()));
      pointers.push_back(x.data());
    }
    stage.kind = kStageCurves;
    stage.inColour = stage.outColour = colour;
    stage.curves = Lut1DInfo{2, static_cast<int32_t>(tables.size()), counts.data(), 16, 0, pointers.data()};
  }
};

std::vector<uint32_t> Linear() {
  std::vector<uint32_t> v(256);
  for (uint32_t i = 0; i < 256; ++i) v[i] = 257 * i;
  return v;
}

std::vector<uint32_t> Table(const EnEqualTable& t, uint32_t c) {
  std::vector<uint32_t> v(t.gridCounts[c]);
  for (uint32_t i = 0; i < v.size(); ++i) {
    v[i] = t.elementType == 0   ? static_cast<const uint8_t*>(t.tables[c])[i]
           : t.elementType == 1 ? static_cast<const uint16_t*>(t.tables[c])[i]
                                : static_cast<const uint32_t*>(t.tables[c])[i];
  }
  return v;
}

}  // namespace

TEST(CmGrids, ListHelpers) {
  std::vector<uint32_t> even17 = Even(17), want(17);
  for (uint32_t i = 0; i < 16; ++i) want[i] = 16 * i;
  want[16] = 255;
  EXPECT_EQ(even17, want);
  EXPECT_EQ(Even(2), (std::vector<uint32_t>{0, 255}));
  std::vector<uint32_t> list = {0, 40, 40, 255};
  EXPECT_EQ(lc_sort_3d(255, 4, list.data()), 4u);
  EXPECT_EQ(list, (std::vector<uint32_t>{0, 40, 255, 255}));
  std::vector<uint32_t> grid = {0, 255, 0, 0};
  EXPECT_EQ(lc_add_grid(2, grid.data(), 0, 1, 4, 1), 2u);    // below the distance
  EXPECT_EQ(lc_add_grid(2, grid.data(), 255, 1, 4, 1), 2u);  // above 255 - distance
  EXPECT_EQ(lc_add_grid(2, grid.data(), 100, 1, 4, 1), 3u);
  EXPECT_EQ(lc_add_grid(3, grid.data(), 100, 1, 4, 1), 3u);  // already there
  EXPECT_EQ(lc_add_grid(3, grid.data(), 101, 1, 3, 1), 3u);  // no room
}

namespace {

// The curvature placement's steps, coded apart from the module: slopes, the
// black and white ends, smoothed slopes, curvature, candidates near bends,
// the strongest bends taken, the ends added, close positions merged, gaps
// filled with midpoints.
namespace placement {

// Selection sort, later copies of the minimum sought becoming `fill`.
uint32_t Sort(uint32_t fill, uint32_t count, std::vector<int64_t>& list) {
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t least = i;
    for (uint32_t j = i + 1; j < count; ++j) {
      if (list[j] < list[least]) {
        least = j;
      } else if (list[j] == list[least]) {
        list[j] = fill;
      }
    }
    std::swap(list[i], list[least]);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i] > fill) return i;
  }
  return count;
}

uint32_t Add(uint32_t count, std::vector<int64_t>& list, int64_t v, uint32_t capacity) {
  if (v < 1 || v > 254) return count;
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i] == v) return count;
  }
  if (count < capacity) list[count++] = v;
  return count;
}

std::vector<uint32_t> Curvature(uint32_t n, const std::vector<int32_t>& c) {
  double s[256], t[256];
  for (int i = 0; i < 255; ++i) s[i] = (c[i + 1] - c[i]) / 65535.0;
  s[255] = s[254];
  int b = 0, w = 255;
  for (int i = 254; i >= 0; --i) {
    if (c[i] <= 0) {
      b = i;
      break;
    }
  }
  for (int i = 255; i >= 1; --i) w = c[i] >= 65152 ? i : w;
  for (int i = 0; i < 256; ++i) {
    t[i] = s[i];
    if (i >= b + 3 && i <= w - 3) {
      t[i] = 0.05 * s[i + 3] + (0.1 * s[i + 2] + (0.2 * s[i + 1] + (0.3 * s[i] + (0.2 * s[i - 1] + (0.1 * s[i - 2] + 0.05 * s[i - 3])))));
    }
  }
  int64_t K[256];
  for (int i = 1; i < 256; ++i) {
    const double d = std::fabs(t[i] - t[i - 1]);
    K[i] = d > 1.0 ? 10000000 : static_cast<int64_t>(d * 10000000);
  }
  K[0] = K[1];
  std::vector<int> candidates;
  for (int i = b; i < w; ++i) {
    if (i <= b + 2 || K[i] < 1001) continue;
    if (!candidates.empty() && i - candidates.back() <= 2) {
      if (K[i] > K[candidates.back()]) candidates.back() = i;
    } else {
      candidates.push_back(i);
    }
  }
  std::vector<int64_t> list(512, 0);
  uint32_t count = 1;
  if (n >= 5) {
    for (uint32_t pick = 0; pick < (n + 1) / 2 - 2 && pick < candidates.size(); ++pick) {
      size_t best = 0;
      for (size_t j = 1; j < candidates.size(); ++j) best = K[candidates[j]] > K[candidates[best]] ? j : best;
      list[count++] = candidates[best];
      K[candidates[best]] = 0;
    }
  }
  list[count++] = 255;
  count = Sort(255, count, list);
  count = Add(count, list, b, n);
  count = Add(count, list, w, n);
  count = Sort(255, count, list);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    if (list[i + 1] - list[i] <= 2) {
      list[i + 1] = list[i];
      Sort(255, count, list);
      --count;
    }
  }
  list[count - 1] = 255;
  std::vector<uint32_t> out;
  if (count > n) {
    for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<uint32_t>(std::trunc(i * (256.0 / (n - 1)) + 0.5)));
    out.back() = 255;
    return out;
  }
  list.resize(count);
  while (list.size() < n) {
    size_t at = 0;
    for (size_t i = 1; i + 1 < list.size(); ++i) at = list[i + 1] - list[i] > list[at + 1] - list[at] ? i : at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at) + 1, (list[at] + list[at + 1] + 1) >> 1);
  }
  for (int64_t v : list) out.push_back(static_cast<uint32_t>(v));
  return out;
}

}  // namespace placement

}  // namespace

// Curvature placement against the steps coded apart, on a response with two
// bends (at levels 50 and 150), which the positions must follow: not the
// even spacing.
TEST(CmGrids, CurvaturePlacementFollowsTheSteps) {
  std::vector<int32_t> bent(256);
  for (int i = 0; i < 256; ++i) bent[i] = i < 50 ? 80 * i : i < 150 ? 4000 + 450 * (i - 50) : 49000 + 60 * (i - 150);
  // A curve reaching white (65152) before the end, and one below 0 at first.
  std::vector<int32_t> clipped(256);
  for (int i = 0; i < 256; ++i) clipped[i] = std::clamp(static_cast<int32_t>(70000.0 * std::pow((i - 20) / 235.0, 1.6)), -50, 65535);
  for (int i = 0; i < 20; ++i) clipped[i] = -40 + i;
  for (const auto* curve : {&bent, &clipped}) {
    for (uint32_t n : {3u, 4u, 5u, 9u, 17u, 33u}) {
      std::vector<uint32_t> q(n);
      ASSERT_EQ(al_get_enequal(n, curve->data(), q.data()), CM_OK);
      EXPECT_EQ(q, placement::Curvature(n, *curve)) << n << (curve == &bent ? " bent" : " clipped");
    }
  }
  std::vector<uint32_t> nine(9);
  ASSERT_EQ(al_get_enequal(9, bent.data(), nine.data()), CM_OK);
  EXPECT_NE(nine, Even(9));
  bool atBends[2] = {false, false};
  for (uint32_t v : nine) {
    atBends[0] = atBends[0] || (v + 3 >= 50 && v <= 53);
    atBends[1] = atBends[1] || (v + 3 >= 150 && v <= 153);
  }
  EXPECT_TRUE(atBends[0] && atBends[1]) << "positions at both bends";
}

TEST(CmGrids, Placements) {
  std::vector<int32_t> linear(256);
  for (int i = 0; i < 256; ++i) linear[i] = 256 * i;
  std::vector<uint32_t> p(17);
  ASSERT_EQ(al_get_ch_equal(17, linear.data(), p.data()), CM_OK);
  EXPECT_EQ(p, Even(17));
  // With three or four points no curvature point is taken: 0, the ends, 255,
  // filled up with midpoints.
  std::vector<int32_t> gamma(256);
  for (int i = 0; i < 256; ++i) gamma[i] = static_cast<int32_t>(65535.0 * std::pow(i / 255.0, 2.2));
  for (uint32_t n : {3u, 4u}) {
    std::vector<uint32_t> q(n);
    ASSERT_EQ(al_get_enequal(n, gamma.data(), q.data()), CM_OK);
    EXPECT_EQ(q.front(), 0u);
    EXPECT_EQ(q.back(), 255u);
    for (uint32_t i = 0; i + 1 < n; ++i) EXPECT_LT(q[i], q[i + 1]);
  }
  // A curved response draws positions toward its bend.
  std::vector<uint32_t> q(9);
  ASSERT_EQ(al_get_enequal(9, gamma.data(), q.data()), CM_OK);
  for (uint32_t i = 0; i + 1 < 9; ++i) EXPECT_LT(q[i], q[i + 1]);
  EXPECT_EQ(q.back(), 255u);
  ecMem_FailAllocationAt(1);
  EXPECT_EQ(al_get_enequal(9, gamma.data(), q.data()), CM_ERR_HANDLE_MEMORY);
  ecMem_FailAllocationAt(0);
}

// A response that rises only in its last two levels crowds the averaged
// placement at the top: a copy of 255 sorts out as 256 and stays last. The
// tables hold it as the end of the scale: an 8-bit table ends 255, 255.
TEST(CmGrids, LastPositionEndsTheScale) {
  std::vector<int32_t> late(256, 0);
  late[254] = 16000;
  late[255] = 65535;
  std::vector<uint32_t> p(5);
  ASSERT_EQ(al_get_ch_equal(5, late.data(), p.data()), CM_OK);
  EXPECT_EQ(p, (std::vector<uint32_t>{0, 127, 254, 255, 256}));
  std::vector<uint32_t> curve(late.begin(), late.end());
  CurveChain chain({curve, curve, curve}, 1);
  const uint32_t counts[3] = {5, 5, 5};
  const struct {
    uint32_t type;
    std::vector<uint32_t> want;
  } cases[] = {{0, {0, 127, 254, 255, 255}}, {1, {0, 127 * 256, 254 * 256, 255 * 256, 65535}}};
  for (const auto& c : cases) {
    EnEqualRequest request{c.type, 16, 1, counts};
    EnEqualTable t{};
    ASSERT_EQ(create_enequal(&request, &chain.stage, 1, &t), CM_OK);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Table(t, k), c.want) << c.type << " " << k;
    PVKOB_FreeEnEqualTbl(&t);
  }
}

TEST(CmGrids, TablesForChains) {
  const uint32_t counts[4] = {17, 17, 17, 17};
  // An identity RGB chain, 16-bit: 0, 4096, ..., 61440, 65535 on every channel.
  CurveChain identity({Linear(), Linear(), Linear()}, 1);
  std::vector<uint32_t> even16(17);
  for (uint32_t i = 0; i < 16; ++i) even16[i] = 4096 * i;
  even16[16] = 65535;
  for (uint32_t mode : {0u, 1u}) {
    EnEqualRequest request{1, 16, mode, counts};
    EnEqualTable t{};
    ASSERT_EQ(create_enequal(&request, &identity.stage, 1, &t), CM_OK);
    EXPECT_EQ(t.channels, 3u);
    EXPECT_EQ(t.marker, 2u);
    // Mode 1 places by levels of 256 on a response that reaches 257 per
    // level, so its positions may sit one level low.
    for (uint32_t c = 0; c < 3; ++c) {
      const auto got = Table(t, c);
      for (uint32_t i = 0; i < 17; ++i) EXPECT_NEAR(got[i], even16[i], mode == 0 ? 0 : 256) << mode << " " << i;
    }
    EXPECT_EQ(PVKOB_FreeEnEqualTbl(&t), CM_OK);
  }
  // Blue falling once along the neutral axis: even spacing in mode 1.
  std::vector<uint32_t> falling = Linear();
  falling[100] = falling[99] - 10;
  std::vector<uint32_t> bent(256);
  for (uint32_t i = 0; i < 256; ++i) bent[i] = static_cast<uint32_t>(65535.0 * std::pow(i / 255.0, 2.2));
  CurveChain blue({bent, bent, falling}, 1);
  EnEqualRequest shared{0, 16, 1, counts};
  EnEqualTable t{};
  ASSERT_EQ(create_enequal(&shared, &blue.stage, 1, &t), CM_OK);
  for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(Table(t, c), Even(17));
  PVKOB_FreeEnEqualTbl(&t);
  // CMYK: four even tables in either mode.
  CurveChain cmyk({bent, bent, bent, bent}, 4);
  for (uint32_t mode : {0u, 1u}) {
    EnEqualRequest request{2, 16, mode, counts};
    EnEqualTable c{};
    ASSERT_EQ(create_enequal(&request, &cmyk.stage, 1, &c), CM_OK);
    EXPECT_EQ(c.channels, 4u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Table(c, k), even16);
    PVKOB_FreeEnEqualTbl(&c);
  }
  // Refusals: placement mode 2, element type 3, a single grid point.
  const uint32_t one[3] = {17, 1, 17};
  const EnEqualRequest refused[] = {{1, 16, 2, counts}, {3, 16, 0, counts}, {1, 16, 0, one}};
  for (const EnEqualRequest& r : refused) {
    EnEqualTable x{};
    EXPECT_EQ(create_enequal(&r, &identity.stage, 1, &x), CM_ERR_REJECTED);
    EXPECT_EQ(x.block, nullptr);
  }
  EXPECT_EQ(PVKOB_FreeEnEqualTbl(&t), CM_ERR_REJECTED);
}

// ---------------------------------------------------------------- link passes


namespace {

// A CMYK -> CMYK link of 5 points per input, every output 20000 except the
// cyan axis.
struct CmykLink {
  std::vector<uint32_t> grid = {5, 5, 5, 5}, table = std::vector<uint32_t>(625 * 4, 20000);
  ClutParam p{2, 4, grid.data(), 16, 4, nullptr, table.data()};
  uint32_t* Node(uint32_t c, uint32_t m, uint32_t y, uint32_t k) { return &table[(((c * 5 + m) * 5 + y) * 5 + k) * 4]; }
};

}  // namespace

TEST(CmPasses, PureCyan) {
  for (uint32_t full : {65535u, 61000u}) {
    CmykLink l;
    for (uint32_t c = 0; c < 5; ++c) l.Node(c, 0, 0, 0)[0] = full * c / 4;
    ASSERT_EQ(al_pure_color_save_lut(kPureCyan, nullptr, &l.p), CM_OK);
    const double s = full == 65535 ? 1.0 : 65535.0 / 61000;
    if (full == 61000) {
      EXPECT_NEAR(s, 1.0743, 1e-4);
    }
    for (uint32_t c = 1; c < 5; ++c) {
      const uint32_t* axis = l.Node(c, 0, 0, 0);
      const double v = std::min(1.0, (full * c / 4) / 65535.0 * s);
      EXPECT_NEAR(axis[0], v * 65535, 1.0) << c;
      EXPECT_EQ(axis[1] + axis[2] + axis[3], 0u);
    }
    EXPECT_EQ(l.Node(0, 0, 0, 0)[0] + l.Node(0, 0, 0, 0)[1], 0u);
    // Level 2: distance-1 neighbours keep 0.75 of the other inks, and their
    // own cyan is strengthened by a quarter of the boost b = s - 1; at
    // distance sqrt(2), w2 = ((sqrt 2 - 4) sqrt 2 / 4 + 1) b + 1.
    const double b = s - 1.0;
    EXPECT_EQ(l.Node(2, 1, 0, 0)[1], 15000u);
    EXPECT_EQ(l.Node(2, 0, 0, 1)[3], 15000u);
    EXPECT_EQ(l.Node(2, 1, 0, 0)[0], static_cast<uint32_t>(20000 * (0.25 * b + 1.0))) << full;
    const double d = std::sqrt(2.0);
    EXPECT_EQ(l.Node(2, 1, 1, 0)[0], static_cast<uint32_t>(20000 * (((d - 4) * d / 4 + 1.0) * b + 1.0))) << full;
    if (full == 61000) {
      EXPECT_GT(l.Node(2, 1, 0, 0)[0], 20000u);
    }
    EXPECT_EQ(l.Node(2, 2, 0, 0)[1], 20000u);  // distance r: unchanged
    EXPECT_EQ(l.Node(1, 1, 0, 0)[1], 20000u);  // level 1 changes no neighbour
  }
  // A sample below 0 (32-bit links keep the sign) scales to 0, not to full ink.
  CmykLink signedLink;
  signedLink.Node(2, 1, 0, 0)[1] = static_cast<uint32_t>(-300);
  ASSERT_EQ(al_pure_color_save_lut(kPureCyan, nullptr, &signedLink.p), CM_OK);
  EXPECT_EQ(signedLink.Node(2, 1, 0, 0)[1], 0u);
  CmykLink small;
  small.grid[3] = 4;
  EXPECT_EQ(al_pure_color_save_lut(kPureMagenta, nullptr, &small.p), CM_ERR_REJECTED);
}

TEST(CmPasses, GrayCare) {
  // Two points per input, 16-bit samples: corners 1, 2, 4 hold T = {300, 303, 306}.
  std::vector<uint32_t> grid = {2, 2, 2};
  std::vector<uint16_t> table(8 * 3);
  auto set = [&](int corner, int a, int b, int c) {
    const int node = ((corner & 1) * 2 + (corner >> 1 & 1)) * 2 + (corner >> 2 & 1);
    table[3 * node] = static_cast<uint16_t>(a << 8);
    table[3 * node + 1] = static_cast<uint16_t>(b << 8);
    table[3 * node + 2] = static_cast<uint16_t>(c << 8);
  };
  for (int c : {1, 2, 4}) set(c, 100, 101, 102);
  for (int c : {3, 5, 6}) set(c, 180, 180, 180);
  set(0, 10, 10, 10);
  set(7, 250, 250, 250);
  ClutParam p{1, 3, grid.data(), 16, 3, nullptr, reinterpret_cast<uint32_t*>(table.data())};
  auto before = table;
  ASSERT_EQ(al_gray_care(&p), CM_OK);
  const int corner1 = 3 * (((1 & 1) * 2 + 0) * 2 + 0);
  EXPECT_EQ(table[corner1] >> 8, 101);
  EXPECT_EQ(table[corner1 + 1] >> 8, 101);
  EXPECT_EQ(table[corner1 + 2] >> 8, 101);
  EXPECT_EQ(table[3 * 7], 65535 & 0xFA00);  // 250 << 8
  // A diagonal that is not neutral in 8 bits leaves the link alone.
  table = before;
  set(7, 250, 251, 250);
  before = table;
  ASSERT_EQ(al_gray_care(&p), CM_OK);
  EXPECT_EQ(table, before);

  // Sums that leave a remainder: output 0 is one short of the mean (M =
  // 303) and the corner furthest below its reference (corner 1, whose
  // reference on output 0 is corner 7) gains it; output 2 is one over, and
  // the corner nearest its reference (corner 1 first of the two at -91)
  // loses it.
  std::fill(table.begin(), table.end(), 0);
  set(0, 10, 10, 10);
  set(7, 250, 250, 250);
  set(1, 100, 101, 101);
  set(2, 101, 101, 101);
  set(4, 101, 101, 102);
  for (int c : {3, 5, 6}) set(c, 180, 180, 180);
  ASSERT_EQ(al_gray_care(&p), CM_OK);
  auto at = [&](int corner) {
    const int node = ((corner & 1) * 2 + (corner >> 1 & 1)) * 2 + (corner >> 2 & 1);
    return std::vector<int>{table[3 * node] >> 8, table[3 * node + 1] >> 8, table[3 * node + 2] >> 8};
  };
  EXPECT_EQ(at(1), (std::vector<int>{101, 101, 100}));
  EXPECT_EQ(at(2), (std::vector<int>{101, 101, 101}));
  EXPECT_EQ(at(4), (std::vector<int>{101, 101, 102}));

  // 32-bit samples below 0 (a link keeps their sign) count as 0: the cell
  // near black stays near black, balanced.
  std::vector<int32_t> wide(8 * 3, 0);
  const int32_t corners[8][3] = {{0, 0, 0},       {18, -28, 3913}, {2254, 3989, 936}, {2254, 3989, 3989},
                                 {3425, 25, -13}, {3425, -16, 3913}, {3989, 3989, 936}, {3989, 3989, 3989}};
  for (int c = 0; c < 8; ++c) {
    const int node = ((c & 1) * 2 + (c >> 1 & 1)) * 2 + (c >> 2 & 1);
    for (int o = 0; o < 3; ++o) wide[3 * node + o] = corners[c][o];
  }
  ClutParam q{2, 3, grid.data(), 16, 3, nullptr, reinterpret_cast<uint32_t*>(wide.data())};
  ASSERT_EQ(al_gray_care(&q), CM_OK);
  for (int group : {0, 1}) {
    int sums[3] = {};
    for (int c : group == 0 ? std::vector<int>{1, 2, 4} : std::vector<int>{3, 5, 6}) {
      const int node = ((c & 1) * 2 + (c >> 1 & 1)) * 2 + (c >> 2 & 1);
      for (int o = 0; o < 3; ++o) {
        EXPECT_GE(wide[3 * node + o], 0) << c;
        EXPECT_LE(wide[3 * node + o], 16 << 8) << c;
        sums[o] += wide[3 * node + o];
      }
    }
    EXPECT_EQ(sums[0], sums[1]) << group;
    EXPECT_EQ(sums[1], sums[2]) << group;
  }
}
