/*
 * Finds the inks that reproduce a Lab target at a fixed black. lc_make_kmajor_lab must first
 * regroup the device table; lc_interpolate_int then narrows the grid down to the cells around the
 * nearest node and asks TryCell for a tetrahedron holding the target, whose corner inks are
 * blended by volume weights. Tetrahedra that miss are kept as candidates, and Judge runs their
 * blends forward through the device table to find the nearest. If one of those cells has
 * coinciding corners, lc_interpolate_proof_int repeats the last stage on a coarser grid, and its
 * answer is taken only when it comes nearer.
 */
#include "cmm/object/InverseSearch.h"

#include <algorithm>
#include <cstring>

#include "cmm/object/SamplingGrids.h"

namespace {

// Starting distance of the searches. A point at or beyond it cannot win, so a search that finds
// nothing nearer keeps its initial choice.
constexpr int64_t kFar = 999999999;
// Corners of the six tetrahedra of a cell, in the order they are tried.
constexpr int kTetra[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 4, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 6, 7}};

struct Candidate {
  uint32_t q[4][3];
  uint32_t w[4];
  uint32_t sum;
};

// Lab of grid point (c, m, y) between black levels j and j + 1.
void LabAt(const KMajorLab* g, uint32_t j, uint32_t w, uint32_t c, uint32_t m, uint32_t y, uint32_t out[3]) {
  // Level j + 1 is read even when w is 0, so j must stay below the last black index. w runs from 0
  // to 32768; 16384 gives the rounded mean of both levels.
  const uint32_t* lo = g->lab[j][c][m][y];
  const uint32_t* hi = g->lab[j + 1][c][m][y];
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<uint32_t>((uint64_t{lo[i]} * (32768 - w) + uint64_t{hi[i]} * w + 16384) >> 15);
  }
}

// Squared distance of halved differences. Formed in 64 bits: three
// squares of 32767 pass a signed 32-bit sum.
int64_t Distance(const uint32_t t[3], const uint32_t x[3]) {
  int64_t d = 0;
  for (int i = 0; i < 3; ++i) {
    const int64_t h = (static_cast<int64_t>(t[i]) - static_cast<int64_t>(x[i])) >> 1;
    d += h * h;
  }
  return d;
}

struct Forward {
  PVKCM_HSIContext context;
  // The first grid count stands for all four channels, which holds for the tables
  // lc_make_kmajor_lab accepts.
  explicit Forward(const ClutParam* table) {
    const PVKCM_InterpTable t{2, table->gridCounts[0], 16, table->table};
    PVKCM_HSIPrepare(2, &t, &context);
  }
  int64_t DistanceOf(const uint32_t cmy[3], uint32_t black, const uint32_t target[3]) const {
    const uint32_t in[4] = {cmy[0], cmy[1], cmy[2], black};
    uint32_t lab[3] = {};
    PVKCM_HSI_4chU16To3chU16(&context, in, lab);
    return Distance(target, lab);
  }
};

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The division only scales the normal; Height divides by its length, so the factor cancels there.
void Normal(const double a[3], const double b[3], const double c[3], double n[3]) {
  double u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = b[i] - a[i];
    v[i] = c[i] - a[i];
  }
  n[0] = (u[1] * v[2] - u[2] * v[1]) / 65536.0;
  n[1] = (u[2] * v[0] - u[0] * v[2]) / 65536.0;
  n[2] = (u[0] * v[1] - u[1] * v[0]) / 65536.0;
}

// |n . (p - q)| / |n|, 0 for a zero normal.
double Height(const double n[3], const double p[3], const double q[3]) {
  const double len = PVKCM_Sqrt(Dot(n, n));
  if (len == 0) return 0;
  const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return PVKCM_fabs(Dot(n, d)) / len;
}

double Edge(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Dot(d, d) / 65536.0;
}

// Heron's formula on squared edges, giving 4 * area / 65536. Two legs of 256 at a right angle have
// edges 1, 1 and 2, so s is 0 and the face is 2, for a true area of 32768.
double Face(const double a[3], const double b[3], const double c[3]) {
  const double ab = Edge(a, b), ac = Edge(a, c), bc = Edge(b, c);
  const double s = ab + ac - bc;
  // Rounding can leave a flat face slightly below zero.
  return PVKCM_Sqrt(cm_max(0.0, 4 * ab * ac - s * s));
}

// Zero, negative and NaN input gives 0, and values from 2^64 up give the maximum, so the
// conversion to 64 bits stays in range. In between, only the low 32 bits are kept.
uint32_t Trunc32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

bool Same(const uint32_t a[3], const uint32_t b[3]) {
  int32_t d = 0;
  for (int i = 0; i < 3; ++i) d += PVKCM_Abs(static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]));
  return d == 0;
}

// One cell's corners: Lab from `labOf`, inks from the grid's spacing.
template <typename LabOf>
void Corners(LabOf labOf, uint32_t c, uint32_t m, uint32_t y, uint32_t lab[8][3]) {
  // Bit 0 of k steps cyan, bit 1 magenta and bit 2 yellow: corner 5 is (c + 1, m, y + 1).
  // lc_set_hexa_cmy_point_int uses the same numbering and kTetra indexes both arrays, so the three
  // must change together.
  for (uint32_t k = 0; k < 8; ++k) labOf(c + (k & 1), m + ((k >> 1) & 1), y + ((k >> 2) & 1), lab[k]);
}

// The six tetrahedra of a cell: 1 and `cmy` written when one holds the
// target; otherwise each joins the candidates (while there is room).
int32_t TryCell(const uint32_t target[3], const uint32_t lab[8][3], const uint32_t inks[8][3], uint32_t cmy[3],
                Candidate* candidates, uint32_t* count, uint32_t capacity) {
  for (const auto& t : kTetra) {
    TetraWeights tw{};
    if (lc_get_weight_int(target, lab[t[0]], lab[t[1]], lab[t[2]], lab[t[3]], &tw) == 1) {
      uint32_t q[4][3];
      for (int k = 0; k < 4; ++k) std::memcpy(q[k], inks[t[k]], sizeof q[k]);
      lc_weighted_cmy(q, tw.w, tw.sum, cmy);
      return 1;
    }
    // The weights of a tetrahedron that missed still blend its own corner inks into a nearby
    // colour, which Judge can measure later.
    if (*count < capacity) {
      Candidate& cand = candidates[(*count)++];
      for (int k = 0; k < 4; ++k) std::memcpy(cand.q[k], inks[t[k]], sizeof cand.q[k]);
      std::memcpy(cand.w, tw.w, sizeof cand.w);
      cand.sum = tw.sum;
    }
  }
  return 0;
}

void Judge(const Forward& fwd, const Candidate* candidates, uint32_t count, uint32_t black, const uint32_t target[3],
           uint32_t best[3], int64_t* bestDistance) {
  // The strict comparison keeps the earlier of equal candidates. best stays as it was when none
  // beats the distance passed in, so callers must preset both.
  for (uint32_t i = 0; i < count; ++i) {
    if (candidates[i].sum == 0) continue;
    uint32_t cmy[3];
    lc_weighted_cmy(candidates[i].q, candidates[i].w, candidates[i].sum, cmy);
    const int64_t d = fwd.DistanceOf(cmy, black, target);
    if (d < *bestDistance) {
      *bestDistance = d;
      std::memcpy(best, cmy, 3 * sizeof(uint32_t));
    }
  }
}

}  // namespace

// Weights 3 and 1 on inks 0 and 4096 with sum 4 give 1024. The cap is needed because the last node
// of a 9 or 17 point grid stands for 65536.
void lc_weighted_cmy(const uint32_t q[4][3], const uint32_t w[4], uint32_t sum, uint32_t out[3]) {
  const double s = sum == 0 ? 1.0 : static_cast<double>(sum);
  for (int ch = 0; ch < 3; ++ch) {
    // Each product before its division, left to right.
    double v = 0;
    for (int k = 0; k < 4; ++k) v += static_cast<double>(q[k][ch]) * w[k] / s;
    const uint64_t r = static_cast<uint64_t>(v);
    out[ch] = r >= 65536 ? 65535 : static_cast<uint32_t>(r);
  }
}

int32_t lc_make_kmajor_lab(const ClutParam* table, KMajorLab* grid) {
  if (table == nullptr || grid == nullptr || table->table == nullptr || table->gridCounts == nullptr ||
      table->inChannels != 4 || table->outChannels != 3 || table->gridType != 2) {
    return CM_ERR_REJECTED;
  }
  const uint32_t n = mg_get_sampling_grids().medium;
  for (uint32_t k = 0; k < 4; ++k) {
    if (table->gridCounts[k] != n) return CM_ERR_REJECTED;
  }
  const uint32_t* v = table->table;
  for (uint32_t c = 0; c < n; ++c) {
    for (uint32_t m = 0; m < n; ++m) {
      for (uint32_t y = 0; y < n; ++y) {
        // Black is the innermost index of the table but the outermost of grid->lab, so v simply
        // advances while the target level changes with k.
        for (uint32_t k = 0; k < n; ++k, v += 3) std::memcpy(grid->lab[k][c][m][y], v, 3 * sizeof(uint32_t));
      }
    }
  }
  grid->points = n;
  return CM_OK;
}

// Returns 0 as soon as two corners share a Lab colour; lc_interpolate_int then considers the
// coarser fallback.
int32_t lc_check_hexa_point_int(const uint32_t points[8][3]) {
  for (int i = 0; i < 8; ++i) {
    for (int j = i + 1; j < 8; ++j) {
      if (Same(points[i], points[j])) return 0;
    }
  }
  return 1;
}

int32_t lc_check_tetra_point_int(const uint32_t points[4][3]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (Same(points[i], points[j])) return 0;
    }
  }
  return 1;
}

void lc_set_hexa_cmy_point_int(uint32_t grid, uint32_t c, uint32_t m, uint32_t y, uint32_t out[8][3]) {
  auto ink = [grid](uint32_t i) -> uint32_t {
    // On 9 and 17 points the inks are exact multiples and the last is 65536. Other sizes are
    // rounded onto 65535: five points give 0, 16384, 32768, 49151 and 65535.
    if (grid == 9) return i << 13;
    if (grid == 17) return i << 12;
    return static_cast<uint32_t>(i * 65535.0 / (grid - 1) + 0.5);
  };
  for (uint32_t k = 0; k < 8; ++k) {
    out[k][0] = ink(c + (k & 1));
    out[k][1] = ink(m + ((k >> 1) & 1));
    out[k][2] = ink(y + ((k >> 2) & 1));
  }
}

// Each weight is the volume spanned by the target and the face opposite that vertex, as height
// times Face. Heights carry no sign, so the four add up to the whole volume for a target inside
// and to more for one outside. With v0 at the origin and legs of 256 along the axes, the volume is
// 256 * 2 + 1 = 513; target (64, 64, 64) gives weights of at most 128 each and counts as inside.
// The added 1 leaves room for rounding.
int32_t lc_get_weight_int(const uint32_t target[3], const uint32_t v0[3], const uint32_t v1[3], const uint32_t v2[3],
                          const uint32_t v3[3], TetraWeights* out) {
  const uint32_t* in[4] = {v0, v1, v2, v3};
  double V[4][3], T[3];
  for (int i = 0; i < 3; ++i) {
    T[i] = target[i];
    for (int k = 0; k < 4; ++k) V[k][i] = in[k][i];
  }
  double n012[3], n013[3], n023[3], n123[3];
  Normal(V[0], V[1], V[2], n012);
  Normal(V[0], V[1], V[3], n013);
  Normal(V[0], V[2], V[3], n023);
  Normal(V[1], V[2], V[3], n123);
  const double h = Height(n012, V[0], V[3]);
  const double d3 = Height(n012, V[0], T), d2 = Height(n013, V[0], T), d1 = Height(n023, V[0], T);
  const double d0 = Height(n123, V[1], T);
  const double f012 = Face(V[0], V[1], V[2]), f013 = Face(V[0], V[1], V[3]), f023 = Face(V[0], V[2], V[3]),
               f123 = Face(V[1], V[2], V[3]);
  out->volume = Trunc32(h * f012 + 1.0);
  out->w[3] = Trunc32(d3 * f012);
  out->w[2] = Trunc32(f013 * d2);
  out->w[1] = Trunc32(f023 * d1);
  out->w[0] = Trunc32(f123 * d0);
  out->sum = out->w[0] + out->w[1] + out->w[2] + out->w[3];
  // A flat tetrahedron with the target in its plane has no weights at all. This sum makes the test
  // below fail and keeps the later division away from zero.
  if (out->sum == 0) out->sum = out->volume + 1;
  uint32_t points[4][3];
  for (int k = 0; k < 4; ++k) std::memcpy(points[k], in[k], sizeof points[k]);
  return out->sum <= out->volume && lc_check_tetra_point_int(points) == 1 ? 1 : 0;
}

int32_t lc_interpolate_proof_int(const KMajorLab* grid, uint32_t level, uint32_t black, const ClutParam* table,
                                 const uint32_t target[3], uint32_t cmy[3], const uint32_t box[6], double fraction) {
  const uint32_t w = static_cast<uint32_t>(32768.0 * fraction);
  auto* coarse = static_cast<uint32_t*>(PVKCM_Heap_Alloc(5 * 5 * 5 * 3, sizeof(uint32_t)));
  // Four cells a side with six tetrahedra each make at most 384 candidates, so the list cannot
  // fill up.
  auto* candidates = static_cast<Candidate*>(PVKCM_Heap_Alloc(750, sizeof(Candidate)));
  if (coarse == nullptr || candidates == nullptr) {
    PVKCM_Heap_Free(coarse);
    PVKCM_Heap_Free(candidates);
    return CM_ERR_HANDLE_MEMORY;
  }
  // Every quarter of the grid: every fourth of 17 points.
  const uint32_t q = (grid->points - 1) / 4;
  for (uint32_t c = 0; c < 5; ++c) {
    for (uint32_t m = 0; m < 5; ++m) {
      for (uint32_t y = 0; y < 5; ++y) LabAt(grid, level, w, q * c, q * m, q * y, &coarse[((c * 5 + m) * 5 + y) * 3]);
    }
  }
  uint32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // Widens the box to whole coarse cells: with q = 4, indexes 5 to 7 become coarse indexes 1 to
    // 2. The lower bound rounds down and the upper one up, so the box stays covered.
    lo[a] = box[a] / q;
    hi[a] = std::min<uint32_t>(4, (box[3 + a] + q - 1) / q);
  }
  auto labOf = [&](uint32_t c, uint32_t m, uint32_t y, uint32_t out[3]) {
    std::memcpy(out, &coarse[((c * 5 + m) * 5 + y) * 3], 3 * sizeof(uint32_t));
  };
  uint32_t count = 0;
  int32_t result = 0;
  // A hit ends the loops through result instead of returning, so both work areas still reach the
  // frees below.
  for (uint32_t c = lo[0]; c < hi[0] && result == 0; ++c) {
    for (uint32_t m = lo[1]; m < hi[1] && result == 0; ++m) {
      for (uint32_t y = lo[2]; y < hi[2] && result == 0; ++y) {
        uint32_t lab[8][3], inks[8][3];
        Corners(labOf, c, m, y, lab);
        lc_set_hexa_cmy_point_int(5, c, m, y, inks);
        result = TryCell(target, lab, inks, cmy, candidates, &count, 750);
      }
    }
  }
  if (result == 0) {
    uint32_t best[3];
    for (int a = 0; a < 3; ++a) best[a] = ((((lo[a] + hi[a]) << 13) + 8192) / 16384) * 16384;
    int64_t bestDistance = kFar;
    Judge(Forward(table), candidates, count, black, target, best, &bestDistance);
    std::memcpy(cmy, best, sizeof best);
  }
  PVKCM_Heap_Free(coarse);
  PVKCM_Heap_Free(candidates);
  return result;
}

int32_t lc_interpolate_int(const KMajorLab* grid, uint32_t level, uint32_t black, const ClutParam* table,
                           const uint32_t target[3], uint32_t cmy[3], DutyParam duty, double fraction) {
  const uint32_t w = static_cast<uint32_t>(32768.0 * fraction);
  const uint64_t total = duty.total;
  // The last grid index (16 of 17 points) and the ink of one step (4096).
  const uint32_t last = grid->points - 1;
  const uint64_t step = 65536 / last;
  uint32_t lab[3];
  // Coarse: every other grid index.
  uint32_t node[3] = {0, 0, 0};
  int64_t best = kFar;
  for (uint32_t c = 0; 2 * c <= last; ++c) {
    for (uint32_t m = 0; 2 * m <= last; ++m) {
      for (uint32_t y = 0; 2 * y <= last; ++y) {
        // Skips nodes whose inks together with black reach the limit. On 17 points, coarse node
        // (2, 1, 0) carries 8192 * 3 = 24576, so with black 20000 it needs a total above 44576. If
        // all nodes are skipped, node stays (0, 0, 0).
        if (uint64_t{black} + 2 * step * (c + m + y) >= total) continue;
        LabAt(grid, level, w, 2 * c, 2 * m, 2 * y, lab);
        const int64_t d = Distance(target, lab);
        if (d < best) {
          best = d;
          node[0] = c, node[1] = m, node[2] = y;
        }
      }
    }
  }
  // Medium: the neighbours of the coarse node on the whole grid.
  uint32_t lo[3], hi[3];
  // One index to either side reaches the odd indexes the coarse pass left out. The coarse node
  // lies inside this window and is measured again, so best can restart from kFar without losing
  // it.
  for (int a = 0; a < 3; ++a) {
    lo[a] = 2 * node[a] > 0 ? 2 * node[a] - 1 : 0;
    hi[a] = std::min<uint32_t>(2 * node[a] + 1, last);
  }
  uint32_t medium[3] = {0, 0, 0};
  best = kFar;
  for (uint32_t c = lo[0]; c <= hi[0]; ++c) {
    for (uint32_t m = lo[1]; m <= hi[1]; ++m) {
      for (uint32_t y = lo[2]; y <= hi[2]; ++y) {
        if (uint64_t{black} + step * (c + m + y) >= total) continue;
        LabAt(grid, level, w, c, m, y, lab);
        const int64_t d = Distance(target, lab);
        if (d < best) {
          best = d;
          medium[0] = c, medium[1] = m, medium[2] = y;
        }
      }
    }
  }
  // Fine: the cells around the medium node.
  for (int a = 0; a < 3; ++a) {
    lo[a] = medium[a] > 0 ? medium[a] - 1 : 0;
    hi[a] = std::min<uint32_t>(medium[a] + 1, last);
  }
  auto labOf = [&](uint32_t c, uint32_t m, uint32_t y, uint32_t out[3]) { LabAt(grid, level, w, c, m, y, out); };
  // The window spans at most two cells per axis: 8 cells of six tetrahedra fill exactly 48
  // entries.
  Candidate candidates[48];
  uint32_t count = 0;
  bool degenerate = false;
  for (uint32_t c = lo[0]; c < hi[0]; ++c) {
    for (uint32_t m = lo[1]; m < hi[1]; ++m) {
      for (uint32_t y = lo[2]; y < hi[2]; ++y) {
        uint32_t corners[8][3], inks[8][3];
        Corners(labOf, c, m, y, corners);
        lc_set_hexa_cmy_point_int(grid->points, c, m, y, inks);
        // Only recorded here, since a later tetrahedron, even one of this cell, may still hold the
        // target and make the fallback unnecessary.
        if (lc_check_hexa_point_int(corners) == 0) degenerate = true;
        if (TryCell(target, corners, inks, cmy, candidates, &count, 48) == 1) return 1;
      }
    }
  }
  // Nearest in forward Lab. The medium node at the last index stands for
  // 65536, which no 16-bit ink holds.
  uint32_t bestCmy[3];
  for (int a = 0; a < 3; ++a) bestCmy[a] = static_cast<uint32_t>(std::min<uint64_t>(65535, medium[a] * step));
  int64_t bestDistance = kFar;
  const Forward fwd(table);
  Judge(fwd, candidates, count, black, target, bestCmy, &bestDistance);
  int32_t result = 0;
  // The fallback's inks are measured through the same forward table as bestCmy, so the two
  // distances compare directly. When its memory cannot be had, rc is negative and the fine result
  // stands; otherwise a nearer fallback also passes on its own 1 or 0.
  if (degenerate) {
    const uint32_t box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    uint32_t fallback[3];
    const int32_t rc = lc_interpolate_proof_int(grid, level, black, table, target, fallback, box, fraction);
    if (rc >= 0) {
      const int64_t d = fwd.DistanceOf(fallback, black, target);
      if (d < bestDistance) {
        std::memcpy(bestCmy, fallback, sizeof fallback);
        result = rc;
      }
    }
  }
  std::memcpy(cmy, bestCmy, sizeof bestCmy);
  return result;
}
