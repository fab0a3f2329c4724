#include "halftone/ycalib/YRIPInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kTiny = 1e-16;

#if defined(__SSE2__)
// Two table values as doubles (whole numbers convert exactly).
inline __m128d Load2(const double* p) { return _mm_loadu_pd(p); }
inline __m128d Load2(const std::int32_t* p) {
  return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Two channels from c of a tetrahedron's blend, ((v0 w0 + v1 w1) + v2 w2) +
// v3 w3: each lane the same operations in the same order as one channel.
struct PairWeights {
  __m128d w0, w1, w2, w3;
  explicit PairWeights(const double* w)
      : w0(_mm_set1_pd(w[0])), w1(_mm_set1_pd(w[1])), w2(_mm_set1_pd(w[2])), w3(_mm_set1_pd(w[3])) {}
  template <typename V>
  __m128d Blend(const V* v0, const V* v1, const V* v2, const V* v3, std::size_t c) const {
    const __m128d a = _mm_add_pd(_mm_mul_pd(Load2(v0 + c), w0), _mm_mul_pd(Load2(v1 + c), w1));
    const __m128d b = _mm_add_pd(a, _mm_mul_pd(Load2(v2 + c), w2));
    return _mm_add_pd(b, _mm_mul_pd(Load2(v3 + c), w3));
  }
};
#endif

// One channel of the blend, in the same order.
template <typename V>
inline double BlendOne(const V* v0, const V* v1, const V* v2, const V* v3, const double* w, std::size_t c) {
  return ((static_cast<double>(v0[c]) * w[0] + static_cast<double>(v1[c]) * w[1]) + static_cast<double>(v2[c]) * w[2]) +
         static_cast<double>(v3[c]) * w[3];
}

// Upper index of the cell that holds x, and x itself clamped to the grid's
// last value (see the header). On an ascending axis the first value at
// least x is found by halving, which finds the same index as the walk,
// after a look at the cell of the previous search (`hint`, updated) and
// the cells next to it, where the next point of a grid walk mostly lies.
inline std::uint32_t CellSearch(const std::vector<double>& gv, double& x, bool ascending,
                                std::uint32_t* hint = nullptr) {
  const std::uint32_t n = static_cast<std::uint32_t>(gv.size());
  if (ascending) {
    if (!(gv[n - 1] >= x)) {
      x = gv[n - 1];
      return n - 1;
    }
    if (hint != nullptr) {
      // That cell, the next one (points walking along the axis), the first.
      const std::uint32_t h = *hint;
      if (h >= 1 && h < n && gv[h] >= x && (h == 1 || gv[h - 1] < x)) return h;
      if (h >= 1 && h + 1 < n && gv[h + 1] >= x && gv[h] < x) return *hint = h + 1;
      if (gv[1] >= x) return *hint = 1;
    }
    // The first of gv[1 .. n-1] at least x (one is: gv[n-1]), halving
    // without data-dependent branches.
    std::uint32_t base = 1, len = n - 1;
    while (len > 1) {
      const std::uint32_t half = len / 2;
      base = gv[base + half - 1] < x ? base + half : base;
      len -= half;
    }
    base += gv[base] < x ? 1 : 0;
    if (hint != nullptr) *hint = base;
    return base;
  }
  for (std::uint32_t i = 1; i < n; ++i)
    if (gv[i] >= x) return i;
  x = gv[n - 1];
  return n - 1;
}

bool Ascending(const std::vector<double>& gv) {
  for (std::size_t i = 1; i < gv.size(); ++i)
    if (!(gv[i] > gv[i - 1])) return false;
  return true;
}

// Whole numbers no wider than 16 bits: the determinants of a cell's
// tetrahedra are then exact in double precision.
bool WholeAxis(const std::vector<double>& gv) {
  for (double v : gv)
    if (!(v >= 0.0 && v <= 65535.0 && v == std::floor(v))) return false;
  return true;
}

// The six tetrahedra of a cell as corners (x * 4 + y * 2 + z), in the
// order they are tried, and the axes each steps along from corner 0.
constexpr int kCorners[6][4] = {{0, 4, 5, 7}, {0, 6, 4, 7}, {0, 2, 6, 7}, {0, 5, 1, 7}, {0, 1, 3, 7}, {0, 3, 2, 7}};
constexpr int kPath[6][3] = {{0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}};
// Where each corner of kCorners lies on its tetrahedron's path: the number
// of axes it has stepped along (its set bits).
constexpr int kStep[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 1, 2, 3}, {0, 2, 1, 3}, {0, 1, 2, 3}, {0, 2, 1, 3}};
constexpr bool StepsMatchCorners() {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j)
      if (kStep[i][j] != (kCorners[i][j] & 1) + (kCorners[i][j] >> 1 & 1) + (kCorners[i][j] >> 2 & 1)) return false;
  return true;
}
static_assert(StepsMatchCorners());
// Every path runs from corner 0 to corner 7; the odd tetrahedra visit the
// middle steps' corners the other way round (LocateWhole relies on both).
constexpr bool PathsAlternate() {
  for (int i = 0; i < 6; ++i) {
    const bool odd = (i & 1) != 0;
    if (kCorners[i][0] != 0 || kCorners[i][3] != 7 || kStep[i][1] != (odd ? 2 : 1) || kStep[i][2] != (odd ? 1 : 2))
      return false;
  }
  return true;
}
static_assert(PathsAlternate());

// The first tetrahedron whose path the scaled fractions s follow in
// descending order (5 when none of the first five does), by the outcome of
// the six comparisons s[a] >= s[b]: bit 0 s0>=s1, 1 s1>=s0, 2 s0>=s2,
// 3 s2>=s0, 4 s1>=s2, 5 s2>=s1.
constexpr bool AtLeast(unsigned order, int a, int b) {
  const int bit = a == 0 ? (b == 1 ? 0 : 2) : a == 1 ? (b == 0 ? 1 : 4) : (b == 0 ? 3 : 5);
  return (order >> bit & 1) != 0;
}
struct FirstOfOrder {
  int first[64];
  constexpr FirstOfOrder() : first() {
    for (unsigned order = 0; order < 64; ++order) {
      first[order] = 5;
      for (int t = 0; t < 5; ++t)
        if (AtLeast(order, kPath[t][0], kPath[t][1]) && AtLeast(order, kPath[t][1], kPath[t][2])) {
          first[order] = t;
          break;
        }
    }
  }
  constexpr int operator[](unsigned order) const { return first[order]; }
};
constexpr FirstOfOrder kFirstOfOrder;

// With whole-number coordinates inside a cell of whole-number corners no
// wider than 16 bits, the determinants of the inside test are exact whole
// numbers: a tetrahedron passes exactly when the point lies in it, faces
// included, that is when the cell fractions fall in its axes' order, and
// the weights |D| are the cell's volume times the barycentric coordinates.
// Both come here from the fractions scaled by the volume, in integers:
// the index of the first tetrahedron that passes and its four weights, the
// very values the test computes. -1 when the point does not meet these
// conditions (the search then tries every tetrahedron).
int FirstTetra(const double* q, const double* low, const double* high, double* weight, double* volume) {
  std::int64_t f[3], w[3];
  for (int k = 0; k < 3; ++k) {
    const double lo = low[k], hi = high[k];
    if (!(q[k] >= lo && q[k] <= hi)) return -1;
    // Within 0..65535 here: whole exactly when truncation keeps it.
    const std::int64_t whole = static_cast<std::int64_t>(q[k]);
    if (static_cast<double>(whole) != q[k]) return -1;
    f[k] = whole - static_cast<std::int64_t>(lo);
    w[k] = static_cast<std::int64_t>(hi - lo);
  }
  const std::int64_t v = w[0] * w[1] * w[2];
  const std::int64_t s[3] = {f[0] * w[1] * w[2], f[1] * w[0] * w[2], f[2] * w[0] * w[1]};
  const unsigned order = unsigned{s[0] >= s[1]} | unsigned{s[1] >= s[0]} << 1 | unsigned{s[0] >= s[2]} << 2 |
                         unsigned{s[2] >= s[0]} << 3 | unsigned{s[1] >= s[2]} << 4 | unsigned{s[2] >= s[1]} << 5;
  const int i = kFirstOfOrder[order];
  const std::int64_t lambda[4] = {v - s[kPath[i][0]], s[kPath[i][0]] - s[kPath[i][1]], s[kPath[i][1]] - s[kPath[i][2]],
                                  s[kPath[i][2]]};
  for (int j = 0; j < 4; ++j) weight[j] = static_cast<double>(lambda[kStep[i][j]]);
  *volume = static_cast<double>(v);
  return i;
}

// det of the matrix with columns u, v, w (rows are the axes), expanded in
// the fixed order so that results do not depend on the compiler's choice.
double Det(const double* u, const double* v, const double* w) {
  const double a = u[0], b = v[0], c = w[0];
  const double d = u[1], e = v[1], f = w[1];
  const double g = u[2], h = v[2], i = w[2];
  return ((a * e) * i + (b * f) * g) + (c * d) * h - (c * e) * g - (a * f) * h - (b * d) * i;
}

bool Opposite(double d, double di) { return (d <= -kTiny && di >= kTiny) || (d >= kTiny && di <= -kTiny); }

bool CopyGrid(const unsigned int* gridCount, const double* const* gridValues, int axes, std::uint32_t* grid,
              std::vector<double>* out) {
  for (int k = 0; k < axes; ++k) {
    if (gridCount[k] < 2 || gridValues[k] == nullptr) return false;
    grid[k] = gridCount[k];
    out[k].assign(gridValues[k], gridValues[k] + gridCount[k]);
  }
  return true;
}

// Doubles in a table over the first `axes` grid counts with `outputs`
// values per grid point, or 0 when the count overflows or its grid-point
// numbers would not fit 32 bits.
std::uint64_t TableDoubles(const std::uint32_t* grid, int axes, std::uint32_t outputs) {
  std::uint64_t points = 1, n = 0;
  for (int k = 0; k < axes; ++k)
    if (__builtin_mul_overflow(points, std::uint64_t{grid[k]}, &points)) return 0;
  if (points > 0xFFFFFFFFu || __builtin_mul_overflow(points, std::uint64_t{outputs}, &n) ||
      n > SIZE_MAX / sizeof(double))
    return 0;
  return n;
}

// Copies a 3-axis grid and its table (values[c][g] with perChannel, else
// values[g][c]) into one array, channels innermost (out[g * outputs + c])
// with interleave, else channel after channel (out[c * points + g]); false
// for a null part, an axis without a cell or a failed allocation.
bool LoadTable(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
               const double* const* values, bool perChannel, bool interleave, std::uint32_t* grid,
               std::vector<double>* axes, std::unique_ptr<double[]>& out) {
  if (gridCount == nullptr || gridValues == nullptr || values == nullptr || outputs == 0) return false;
  try {
    if (!CopyGrid(gridCount, gridValues, 3, grid, axes)) return false;
    const std::uint64_t points = std::uint64_t{grid[0]} * grid[1] * grid[2];
    const std::uint64_t doubles = TableDoubles(grid, 3, outputs);
    if (doubles == 0) return false;
    // Every element is written below.
    std::unique_ptr<double[]> v(new double[doubles]);
    // Read in the caller's order: rows one after another.
    if (perChannel) {
      for (std::uint32_t c = 0; c < outputs; ++c) {
        if (values[c] == nullptr) return false;
        for (std::uint64_t g = 0; g < points; ++g) v[interleave ? g * outputs + c : c * points + g] = values[c][g];
      }
    } else {
      for (std::uint64_t g = 0; g < points; ++g) {
        if (values[g] == nullptr) return false;
        for (std::uint32_t c = 0; c < outputs; ++c) v[interleave ? g * outputs + c : c * points + g] = values[g][c];
      }
    }
    out = std::move(v);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ tetrahedral

int CYRIPTetraInterpolation3D::Initialize(unsigned int outputs, const unsigned int* gridCount,
                                          const double* const* gridValues, const double* const* values,
                                          bool perChannel) {
  Finalize();
  if (!LoadTable(outputs, gridCount, gridValues, values, perChannel, true, grid_, gridValues_, values_)) {
    Finalize();
    return 1;
  }
  outputs_ = outputs;
  table_ = values_.get();
  stride_ = outputs;
  Prepare();
  return 0;
}

int CYRIPTetraInterpolation3D::View(unsigned int outputs, const unsigned int* gridCount,
                                    const double* const* gridValues, const double* table, std::size_t stride) {
  return ViewOf(outputs, gridCount, gridValues, table, stride);
}

int CYRIPTetraInterpolation3D::View(unsigned int outputs, const unsigned int* gridCount,
                                    const double* const* gridValues, const std::int32_t* table, std::size_t stride) {
  return ViewOf(outputs, gridCount, gridValues, table, stride);
}

template <typename V>
int CYRIPTetraInterpolation3D::ViewOf(unsigned int outputs, const unsigned int* gridCount,
                                      const double* const* gridValues, const V* table, std::size_t stride) {
  Finalize();
  try {
    if (outputs == 0 || table == nullptr || stride < outputs || !CopyGrid(gridCount, gridValues, 3, grid_, gridValues_)) {
      Finalize();
      return 1;
    }
  } catch (const std::bad_alloc&) {
    Finalize();
    return 1;
  }
  if constexpr (std::is_same_v<V, double>)
    table_ = table;
  else
    wholeTable_ = table;
  stride_ = stride;
  outputs_ = outputs;
  Prepare();
  return 0;
}

void CYRIPTetraInterpolation3D::Prepare() {
  wholeCells_ = true;
  for (int k = 0; k < 3; ++k) {
    ascending_[k] = Ascending(gridValues_[k]);
    wholeCells_ = wholeCells_ && ascending_[k] && WholeAxis(gridValues_[k]);
  }
  for (std::uint32_t c = 0; c < 8; ++c) corner_[c] = ((c >> 2) * grid_[1] + (c >> 1 & 1)) * grid_[2] + (c & 1);
  hint_[0] = hint_[1] = hint_[2] = 0;
  cell_[0] = cell_[1] = cell_[2] = -1;
  tableCell_[0] = tableCell_[1] = tableCell_[2] = -1;
  for (auto& c : cellOf_) c.clear();
  cellOfReady_ = false;
  for (auto& q : quotients_) q.volume = -1;
}

void CYRIPTetraInterpolation3D::Finalize() {
  for (auto& g : gridValues_) std::vector<double>().swap(g);
  values_.reset();
  table_ = nullptr;
  wholeTable_ = nullptr;
  stride_ = 0;
  outputs_ = 0;
  grid_[0] = grid_[1] = grid_[2] = 0;
  ascending_[0] = ascending_[1] = ascending_[2] = false;
  wholeCells_ = false;
  cell_[0] = cell_[1] = cell_[2] = -1;
  tableCell_[0] = tableCell_[1] = tableCell_[2] = -1;
  for (auto& c : cellOf_) std::vector<std::uint16_t>().swap(c);
  cellOfReady_ = false;
  for (auto& q : quotients_) {
    q.volume = -1;
    std::vector<double>().swap(q.values);
  }
}

void CYRIPTetraInterpolation3D::SetTetraAddress(int a0, int a1, int a2, int b0, int b1, int b2) {
  FillTable(a0, a1, a2, b0, b1, b2);
  // Filled from outside: no cell of GetValue's.
  cell_[0] = cell_[1] = cell_[2] = -1;
  tableCell_[0] = tableCell_[1] = tableCell_[2] = -1;
}

void CYRIPTetraInterpolation3D::FillTable(int a0, int a1, int a2, int b0, int b1, int b2) const {
  std::uint32_t number[8];
  for (int k = 0; k < 8; ++k)
    number[k] = static_cast<std::uint32_t>(((k & 4 ? b0 : a0) * static_cast<int>(grid_[1]) + (k & 2 ? b1 : a1)) *
                                               static_cast<int>(grid_[2]) +
                                           (k & 1 ? b2 : a2));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) tetra_[i][j] = number[kCorners[i][j]];
}

const std::uint32_t* CYRIPTetraInterpolation3D::Tetrahedron(int i) const {
  if (tableCell_[0] != cell_[0] || tableCell_[1] != cell_[1] || tableCell_[2] != cell_[2]) {
    FillTable(cell_[0] - 1, cell_[1] - 1, cell_[2] - 1, cell_[0], cell_[1], cell_[2]);
    tableCell_[0] = cell_[0], tableCell_[1] = cell_[1], tableCell_[2] = cell_[2];
  }
  return tetra_[i];
}

void CYRIPTetraInterpolation3D::Corner(std::uint32_t g, double* p) const {
  const std::uint32_t i2 = g % grid_[2];
  const std::uint32_t i1 = (g / grid_[2]) % grid_[1];
  const std::uint32_t i0 = g / grid_[2] / grid_[1];
  p[0] = gridValues_[0][i0];
  p[1] = gridValues_[1][i1];
  p[2] = gridValues_[2][i2];
}

bool CYRIPTetraInterpolation3D::IsInsideTetra(const double* q, const std::uint32_t* u, double& w0, double& w1,
                                              double& w2, double& w3) const {
  double p[4][3];
  for (int i = 0; i < 4; ++i) Corner(u[i], p[i]);
  double w[4];
  if (!Inside(q, p, w)) return false;
  w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  return true;
}

// p: the four vertices' coordinates; w receives |D0| .. |D3|.
bool CYRIPTetraInterpolation3D::Inside(const double* q, const double (*p)[3], double* w) {
  double e[3][3];  // U1 - U0, U2 - U0, U3 - U0
  double r[4][3];  // Ui - q
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) e[i][k] = p[i + 1][k] - p[0][k];
    for (int i = 0; i < 4; ++i) r[i][k] = p[i][k] - q[k];
  }
  const double d = Det(e[0], e[1], e[2]);
  if (std::fabs(d) < kTiny) return false;
  const double d0 = Det(r[1], r[2], r[3]);
  const double d1 = Det(r[0], r[3], r[2]);
  const double d2 = Det(r[0], r[1], r[3]);
  const double d3 = Det(r[0], r[2], r[1]);
  if (Opposite(d, d0) || Opposite(d, d1) || Opposite(d, d2) || Opposite(d, d3)) return false;
  w[0] = std::fabs(d0);
  w[1] = std::fabs(d1);
  w[2] = std::fabs(d2);
  w[3] = std::fabs(d3);
  return true;
}

void CYRIPTetraInterpolation3D::FillCellOf() {
  cellOfReady_ = true;
  for (int k = 0; k < 3; ++k) {
    const std::vector<double>& gv = gridValues_[k];
    const std::size_t n = gv.size();
    if (n > 0xFFFFu) {
      for (auto& c : cellOf_) std::vector<std::uint16_t>().swap(c);
      return;
    }
    // Whole values from 0 up: cell i holds gv[i - 1] + 1 .. gv[i], the first
    // cell also everything from 0.
    std::vector<std::uint16_t>& of = cellOf_[k];
    of.resize(static_cast<std::size_t>(gv[n - 1]) + 1);
    std::size_t v = 0;
    for (std::size_t i = 1; i < n; ++i) {
      for (const std::size_t top = static_cast<std::size_t>(gv[i]); v <= top; ++v)
        of[v] = static_cast<std::uint16_t>(i);
    }
  }
}

// The quotients lambda / v for lambda 0 .. v of a cell volume v no greater
// than kMaxQuotientVolume, computed once for the few volumes a grid's cells
// have: a load gives the weight the division gives. Null for a larger
// volume.
const double* CYRIPTetraInterpolation3D::Quotients(std::int64_t v) const {
  if (quotients_[lastQuotients_].volume == v) return quotients_[lastQuotients_].values.data();
  for (std::uint32_t k = 0; k < kQuotientSlots; ++k)
    if (quotients_[k].volume == v) {
      lastQuotients_ = k;
      return quotients_[k].values.data();
    }
  if (v > kMaxQuotientVolume) return nullptr;
  QuotientSlot& slot = quotients_[nextQuotients_];
  lastQuotients_ = nextQuotients_;
  nextQuotients_ = (nextQuotients_ + 1) % kQuotientSlots;
  slot.values.resize(static_cast<std::size_t>(v) + 1);
  for (std::int64_t l = 0; l <= v; ++l)
    slot.values[static_cast<std::size_t>(l)] = static_cast<double>(l) / static_cast<double>(v);
  slot.volume = v;
  return slot.values.data();
}

// FirstTetra's result for a point of whole coordinates within the grid's
// whole cells, from the cell tables: the sorted scaled fractions are the
// tetrahedron's path (the first tetrahedron whose path they follow in
// descending order), so the weights come from their maximum, middle and
// minimum without reading the path. False (s untouched but b) when a
// coordinate is not such a value.
[[gnu::always_inline]] inline bool CYRIPTetraInterpolation3D::LocateWhole(const double* q, int* b, Spot& s) const {
  std::int64_t f[3], w[3];
  std::uint32_t a[3];
  for (int k = 0; k < 3; ++k) {
    const std::vector<std::uint16_t>& of = cellOf_[k];
    const double x = q[k];
    if (!(x >= 0.0 && x < static_cast<double>(of.size()))) return false;
    const std::uint32_t xi = static_cast<std::uint32_t>(x);
    if (static_cast<double>(xi) != x) return false;
    const std::uint32_t hi = of[xi];
    const std::int64_t lo = static_cast<std::int64_t>(gridValues_[k][hi - 1]);
    // Below the first grid value: outside the first cell, for the search.
    if (xi < lo) return false;
    b[k] = static_cast<int>(hi);
    a[k] = hi - 1;
    f[k] = xi - lo;
    w[k] = static_cast<std::int64_t>(gridValues_[k][hi]) - lo;
  }
  const std::int64_t v = w[0] * w[1] * w[2];
  const std::int64_t s0 = f[0] * w[1] * w[2], s1 = f[1] * w[0] * w[2], s2 = f[2] * w[0] * w[1];
  const unsigned order = unsigned{s0 >= s1} | unsigned{s1 >= s0} << 1 | unsigned{s0 >= s2} << 2 |
                         unsigned{s2 >= s0} << 3 | unsigned{s1 >= s2} << 4 | unsigned{s2 >= s1} << 5;
  const int i = kFirstOfOrder[order];
  const std::int64_t most = std::max(s0, std::max(s1, s2)), least = std::min(s0, std::min(s1, s2));
  const std::int64_t middle = s0 + s1 + s2 - most - least;
  // Corners 0 and 7 take the first and last weight; the middle two swap
  // on the tetrahedra whose second corner is two steps along (kStep).
  const bool swapped = (i & 1) != 0;
  const std::int64_t l1 = most - middle, l2 = middle - least;
  if (const double* quotient = Quotients(v)) {
    s.weight[0] = quotient[v - most];
    s.weight[1] = quotient[swapped ? l2 : l1];
    s.weight[2] = quotient[swapped ? l1 : l2];
    s.weight[3] = quotient[least];
  } else {
    const double sum = static_cast<double>(v);
    s.weight[0] = static_cast<double>(v - most) / sum;
    s.weight[1] = static_cast<double>(swapped ? l2 : l1) / sum;
    s.weight[2] = static_cast<double>(swapped ? l1 : l2) / sum;
    s.weight[3] = static_cast<double>(least) / sum;
  }
  const std::uint32_t base = (a[0] * grid_[1] + a[1]) * grid_[2] + a[2];
  s.vertex[0] = base;
  s.vertex[1] = base + corner_[kCorners[i][1]];
  s.vertex[2] = base + corner_[kCorners[i][2]];
  s.vertex[3] = base + corner_[7];
  return true;
}

bool CYRIPTetraInterpolation3D::Locate(double* q, int* b, Spot& s) {
  if (wholeCells_) {
    if (!cellOfReady_) FillCellOf();
    if (!cellOf_[0].empty() && LocateWhole(q, b, s)) {
      cell_[0] = b[0], cell_[1] = b[1], cell_[2] = b[2];
      return true;
    }
  }
  for (int k = 0; k < 3; ++k) b[k] = static_cast<int>(CellSearch(gridValues_[k], q[k], ascending_[k], &hint_[k]));
  cell_[0] = b[0], cell_[1] = b[1], cell_[2] = b[2];
  if (!wholeCells_) return false;
  const std::uint32_t a[3] = {static_cast<std::uint32_t>(b[0] - 1), static_cast<std::uint32_t>(b[1] - 1),
                              static_cast<std::uint32_t>(b[2] - 1)};
  const double low[3] = {gridValues_[0][a[0]], gridValues_[1][a[1]], gridValues_[2][a[2]]};
  const double high[3] = {gridValues_[0][a[0] + 1], gridValues_[1][a[1] + 1], gridValues_[2][a[2] + 1]};
  double sum = 0.0;
  const int first = FirstTetra(q, low, high, s.weight, &sum);
  if (first < 0 || !(sum > 0.0)) return false;
  // The table's numbering: corner Cxyz is C000 plus its offset.
  const std::uint32_t base = (a[0] * grid_[1] + a[1]) * grid_[2] + a[2];
  for (int j = 0; j < 4; ++j) {
    s.vertex[j] = base + corner_[kCorners[first][j]];
    s.weight[j] /= sum;
  }
  return true;
}

[[gnu::always_inline]] inline void CYRIPTetraInterpolation3D::Blend(const Spot& s, double* result) const {
  if (wholeTable_ != nullptr)
    BlendRows(wholeTable_, s, result);
  else
    BlendRows(table_, s, result);
}

template <typename V>
[[gnu::always_inline]] inline void CYRIPTetraInterpolation3D::BlendRows(const V* table, const Spot& s,
                                                                        double* result) const {
  const double* w = s.weight;
  const V* v0 = table + s.vertex[0] * stride_;
  const V* v1 = table + s.vertex[1] * stride_;
  const V* v2 = table + s.vertex[2] * stride_;
  const V* v3 = table + s.vertex[3] * stride_;
  std::uint32_t c = 0;
#if defined(__SSE2__)
  const PairWeights pw(w);
  for (; c + 2 <= outputs_; c += 2) _mm_storeu_pd(result + c, pw.Blend(v0, v1, v2, v3, c));
#endif
  for (; c < outputs_; ++c) result[c] = BlendOne(v0, v1, v2, v3, w, c);
}

// The rule itself: the six tetrahedra of the cell in order, each tested by
// its signed volumes.
void CYRIPTetraInterpolation3D::TestTetrahedra(const double* q, const int* b, double* result) {
  // The cell's corner coordinates, once: corner (x, y, z) at index x * 4 + y * 2 + z.
  double corner[8][3];
  for (int c = 0; c < 8; ++c) {
    corner[c][0] = gridValues_[0][static_cast<std::size_t>(b[0] - 1 + (c >> 2))];
    corner[c][1] = gridValues_[1][static_cast<std::size_t>(b[1] - 1 + (c >> 1 & 1))];
    corner[c][2] = gridValues_[2][static_cast<std::size_t>(b[2] - 1 + (c & 1))];
  }
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t* t = Tetrahedron(i);
    const double p[4][3] = {{corner[kCorners[i][0]][0], corner[kCorners[i][0]][1], corner[kCorners[i][0]][2]},
                            {corner[kCorners[i][1]][0], corner[kCorners[i][1]][1], corner[kCorners[i][1]][2]},
                            {corner[kCorners[i][2]][0], corner[kCorners[i][2]][1], corner[kCorners[i][2]][2]},
                            {corner[kCorners[i][3]][0], corner[kCorners[i][3]][1], corner[kCorners[i][3]][2]}};
    double w[4];
    if (!Inside(q, p, w)) continue;
    const double sum = w[0] + w[1] + w[2] + w[3];
    if (!(sum > 0.0)) continue;
    for (double& x : w) x /= sum;
    Spot s;
    for (int j = 0; j < 4; ++j) s.vertex[j] = t[j], s.weight[j] = w[j];
    Blend(s, result);
    return;
  }
}

void CYRIPTetraInterpolation3D::GetValues(const double* points, std::size_t count, double* results) {
  if (points == nullptr || results == nullptr || !Initialized()) return;
  if (wholeCells_ && !cellOfReady_) FillCellOf();
  const bool quick = wholeCells_ && !cellOf_[0].empty();
  for (std::size_t n = 0; n < count; ++n) {
    const double* p = points + 3 * n;
    double* r = results + n * outputs_;
    Spot s;
    int b[3];
    if (quick && LocateWhole(p, b, s)) {
      cell_[0] = b[0], cell_[1] = b[1], cell_[2] = b[2];
      Blend(s, r);
    } else {
      GetValue(p, r);
    }
  }
}

void CYRIPTetraInterpolation3D::GetValue(const double* point, double* result) {
  if (point == nullptr || result == nullptr || !Initialized()) return;
  for (std::uint32_t c = 0; c < outputs_; ++c) result[c] = 0.0;
  double q[3] = {point[0], point[1], point[2]};
  int b[3];
  Spot s;
  if (Locate(q, b, s))
    Blend(s, result);
  else
    TestTetrahedra(q, b, result);
}

// ------------------------------------------------------------ trilinear

int CYRIPHexaInterpolation3D::Initialize(unsigned int outputs, const unsigned int* gridCount,
                                         const double* const* gridValues, const double* const* values,
                                         bool transposed) {
  Finalize();
  if (!LoadTable(outputs, gridCount, gridValues, values, true, false, grid_, gridValues_, values_)) {
    Finalize();
    return 1;
  }
  outputs_ = outputs;
  transposed_ = transposed;
  for (int k = 0; k < 3; ++k) ascending_[k] = Ascending(gridValues_[k]);
  return 0;
}

void CYRIPHexaInterpolation3D::Finalize() {
  for (auto& g : gridValues_) std::vector<double>().swap(g);
  values_.reset();
  outputs_ = 0;
  grid_[0] = grid_[1] = grid_[2] = 0;
  ascending_[0] = ascending_[1] = ascending_[2] = false;
}

int CYRIPHexaInterpolation3D::GetValue(const double* point, double* result) const {
  if (point == nullptr || result == nullptr) return 1;
  if (!Initialized()) return 0;
  std::uint32_t hi[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    double x = point[k];
    hi[k] = CellSearch(gridValues_[k], x, ascending_[k]);
    const double lo = gridValues_[k][hi[k] - 1], up = gridValues_[k][hi[k]];
    f[k] = up == lo ? 0.0 : (x - lo) / (up - lo);
  }
  const std::uint64_t points = std::uint64_t{grid_[0]} * grid_[1] * grid_[2];
  for (std::uint32_t c = 0; c < outputs_; ++c) {
    double sum = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
      std::uint32_t i[3];
      double w = 1.0;
      for (int k = 0; k < 3; ++k) {
        const bool upper = (corner >> (2 - k)) & 1;
        i[k] = upper ? hi[k] : hi[k] - 1;
        w *= upper ? f[k] : 1.0 - f[k];
      }
      const std::uint64_t g = transposed_ ? (std::uint64_t{i[2]} * grid_[1] + i[1]) * grid_[0] + i[0]
                                          : (std::uint64_t{i[0]} * grid_[1] + i[1]) * grid_[2] + i[2];
      sum += values_[c * points + g] * w;
    }
    result[c] = sum;
  }
  return 0;
}

// ------------------------------------------------------------ four inputs

std::int64_t CYRIPInterpolation4D::GetGridIndexOf4D(int i0, int i1, int i2, int i3) const {
  if (grid_.size() != 4) return -1;
  const int idx[4] = {i0, i1, i2, i3};
  for (int k = 0; k < 4; ++k)
    if (idx[k] < 0 || static_cast<std::uint32_t>(idx[k]) >= grid_[k]) return -1;
  const std::int64_t g0 = grid_[0], g1 = grid_[1], g2 = grid_[2], g3 = grid_[3];
  if (firstAxisFastest_) return ((i3 * g2 + i2) * g1 + i1) * g0 + i0;
  return ((i0 * g1 + i1) * g2 + i2) * g3 + i3;
}

void CYRIPInterpolation4D::Finalize() {
  std::vector<CYRIPTetraInterpolation3D>().swap(tetra_);
  std::vector<CYRIPHexaInterpolation3D>().swap(cube_);
  std::vector<std::uint32_t>().swap(grid_);
  for (auto& g : gridValues_) std::vector<double>().swap(g);
  std::vector<double>().swap(upper_);
  std::vector<double>().swap(lower_);
  table_.reset();
  data_ = nullptr;
  wholeData_ = nullptr;
  outputs_ = 0;
  ascending_ = false;
  lastFound_ = false;
}

// The grid, its numbering and the working rows; false for a null part, an
// axis without a cell or a table too large to number (may throw bad_alloc).
bool CYRIPInterpolation4D::SetUp(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                                 bool firstAxisFastest, std::uint32_t* grid) {
  firstAxisFastest_ = firstAxisFastest;
  hint_ = 0;
  lastFound_ = false;
  if (!CopyGrid(gridCount, gridValues, 4, grid, gridValues_) || TableDoubles(grid, 4, outputs) == 0) return false;
  grid_.assign(grid, grid + 4);
  ascending_ = Ascending(gridValues_[3]);
  outputs_ = outputs;
  upper_.assign(outputs, 0.0);
  lower_.assign(outputs, 0.0);
  return true;
}

int CYRIPInterpolation4D::Initialize(unsigned int dimensions, unsigned int outputs, const unsigned int* gridCount,
                                     const double* const* gridValues, const double* const* values, bool cube,
                                     bool firstAxisFastest) {
  if (gridCount == nullptr || gridValues == nullptr || values == nullptr || dimensions != 4 || outputs == 0)
    return 1;
  Finalize();
  try {
    std::uint32_t grid[4];
    if (!SetUp(outputs, gridCount, gridValues, firstAxisFastest, grid)) {
      Finalize();
      return 1;
    }
    const std::uint64_t slicePoints = std::uint64_t{grid[0]} * grid[1] * grid[2];
    // Steps of GetGridIndexOf4D's numbering along each axis.
    const std::uint64_t g0 = grid[0], g1 = grid[1], g2 = grid[2], g3 = grid[3];
    const std::uint64_t step[4] = {firstAxisFastest ? 1 : g1 * g2 * g3, firstAxisFastest ? g0 : g2 * g3,
                                   firstAxisFastest ? g0 * g1 : g3, firstAxisFastest ? g0 * g1 * g2 : 1};
    if (cube) {
      cube_.resize(grid[3]);
      std::unique_ptr<double[]> slice(new double[slicePoints * outputs]);  // every element written per slice
      std::vector<const double*> rows(outputs);
      for (std::uint32_t c = 0; c < outputs; ++c) rows[c] = slice.get() + c * slicePoints;
      for (std::uint32_t k = 0; k < grid[3]; ++k) {
        std::uint64_t s = 0;
        for (std::uint32_t i0 = 0; i0 < grid[0]; ++i0)
          for (std::uint32_t i1 = 0; i1 < grid[1]; ++i1)
            for (std::uint32_t i2 = 0; i2 < grid[2]; ++i2, ++s) {
              const double* row = values[i0 * step[0] + i1 * step[1] + i2 * step[2] + k * step[3]];
              if (row == nullptr) {
                Finalize();
                return 1;
              }
              for (std::uint32_t c = 0; c < outputs; ++c) slice[c * slicePoints + s] = row[c];
            }
        if (cube_[k].Initialize(outputs, grid, gridValues, rows.data(), false) != 0) {
          Finalize();
          return 1;
        }
      }
    } else {
      // One table, slice innermost: (s * G3 + k) * outputs + c for slice k
      // at grid point s = (i0 * G1 + i1) * G2 + i2; every element written.
      const std::uint64_t row = std::uint64_t{grid[3]} * outputs;
      table_.reset(new double[slicePoints * row]);
      std::uint64_t s = 0;
      for (std::uint32_t i0 = 0; i0 < grid[0]; ++i0)
        for (std::uint32_t i1 = 0; i1 < grid[1]; ++i1)
          for (std::uint32_t i2 = 0; i2 < grid[2]; ++i2, ++s)
            for (std::uint32_t k = 0; k < grid[3]; ++k) {
              const double* v = values[i0 * step[0] + i1 * step[1] + i2 * step[2] + k * step[3]];
              if (v == nullptr) {
                Finalize();
                return 1;
              }
              double* d = table_.get() + s * row + std::uint64_t{k} * outputs;
              for (std::uint32_t c = 0; c < outputs; ++c) d[c] = v[c];
            }
      if (!Attach(table_.get())) {
        Finalize();
        return 1;
      }
    }
  } catch (const std::bad_alloc&) {
    Finalize();
    return 1;
  }
  return 0;
}

int CYRIPInterpolation4D::View(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                               const double* table) {
  return ViewOf(outputs, gridCount, gridValues, table);
}

int CYRIPInterpolation4D::View(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                               const std::int32_t* table) {
  return ViewOf(outputs, gridCount, gridValues, table);
}

template <typename V>
int CYRIPInterpolation4D::ViewOf(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                                 const V* table) {
  if (gridCount == nullptr || gridValues == nullptr || table == nullptr || outputs == 0) return 1;
  Finalize();
  try {
    std::uint32_t grid[4];
    if (!SetUp(outputs, gridCount, gridValues, false, grid) || !Attach(table)) {
      Finalize();
      return 1;
    }
  } catch (const std::bad_alloc&) {
    Finalize();
    return 1;
  }
  return 0;
}

// The slices over a table of grid_ and outputs_ numbered as table_ is.
template <typename V>
bool CYRIPInterpolation4D::Attach(const V* table) {
  if constexpr (std::is_same_v<V, double>)
    data_ = table;
  else
    wholeData_ = table;
  const std::size_t row = std::size_t{grid_[3]} * outputs_;
  tetra_.resize(grid_[3]);
  const unsigned int grid[3] = {grid_[0], grid_[1], grid_[2]};
  const double* axes[3] = {gridValues_[0].data(), gridValues_[1].data(), gridValues_[2].data()};
  for (std::uint32_t k = 0; k < grid_[3]; ++k)
    if (tetra_[k].View(outputs_, grid, axes, table + std::size_t{k} * outputs_, row) != 0) return false;
  return true;
}

template <typename V>
[[gnu::always_inline]] inline void CYRIPInterpolation4D::BlendSlices(const V* table, std::uint32_t lo, double w,
                                                                    double* result) const {
  const std::size_t row = std::size_t{grid_[3]} * outputs_;
  const V* at = table + std::size_t{lo} * outputs_;
  const V* v0 = at + lastSpot_.vertex[0] * row;
  const V* v1 = at + lastSpot_.vertex[1] * row;
  const V* v2 = at + lastSpot_.vertex[2] * row;
  const V* v3 = at + lastSpot_.vertex[3] * row;
  const double* sw = lastSpot_.weight;
  const double t0 = gridValues_[3][lo], t1 = gridValues_[3][lo + 1];
  const bool flat = t1 == t0 || w == t0;
  const std::uint32_t u = outputs_;
  std::uint32_t c = 0;
#if defined(__SSE2__)
  // Two channels a step, each lane the channel loop's operations in order.
  const PairWeights pw(sw);
  const __m128d along = _mm_set1_pd(w - t0), width = _mm_set1_pd(t1 - t0);
  for (; c + 2 <= u; c += 2) {
    const __m128d lower = pw.Blend(v0, v1, v2, v3, c);
    if (flat) {
      _mm_storeu_pd(result + c, lower);
    } else {
      const __m128d upper = pw.Blend(v0, v1, v2, v3, std::size_t{u} + c);
      _mm_storeu_pd(result + c, _mm_add_pd(lower, _mm_mul_pd(along, _mm_div_pd(_mm_sub_pd(upper, lower), width))));
    }
  }
#endif
  for (; c < u; ++c) {
    const double lower = BlendOne(v0, v1, v2, v3, sw, c), upper = BlendOne(v0, v1, v2, v3, sw, std::size_t{u} + c);
    result[c] = flat ? lower : lower + (w - t0) * ((upper - lower) / (t1 - t0));
  }
}

void CYRIPInterpolation4D::GetValues(const double* points, std::size_t count, double* results) {
  if (points == nullptr || results == nullptr) return;
  for (std::size_t n = 0; n < count; ++n) Evaluate(points + 4 * n, results + n * outputs_);
}

void CYRIPInterpolation4D::GetValue(const double* point, double* result) { Evaluate(point, result); }

[[gnu::always_inline]] inline void CYRIPInterpolation4D::Evaluate(const double* point, double* result) {
  if (point == nullptr || result == nullptr || grid_.size() != 4) return;
  if (tetra_.empty() && cube_.empty()) return;
  double w = point[3];
  const std::uint32_t hi = CellSearch(gridValues_[3], w, ascending_, &hint_);
  const std::uint32_t lo = hi - 1;
  if (!cube_.empty()) {
    if (cube_[lo].GetValue(point, lower_.data()) != 0 || cube_[hi].GetValue(point, upper_.data()) != 0) return;
  } else {
    // Every slice has the same three axes, so the point's tetrahedron and
    // weights are the same in both: found once, blended with each.
    // A point at the last point's first three coordinates (compared as
    // values: the search reads them only through comparisons and whole-part
    // conversions, which give the same for equal values) has its tetrahedron.
    if (!(lastFound_ && point[0] == lastPoint_[0] && point[1] == lastPoint_[1] && point[2] == lastPoint_[2])) {
      double q[3] = {point[0], point[1], point[2]};
      int b[3];
      lastFound_ = tetra_[0].Locate(q, b, lastSpot_);
      lastPoint_[0] = point[0], lastPoint_[1] = point[1], lastPoint_[2] = point[2];
    }
    if (lastFound_) {
      // Both slices' blends (Blend's sums, on the slices' values side by
      // side) and the step between them, channel by channel.
      if (wholeData_ != nullptr)
        BlendSlices(wholeData_, lo, w, result);
      else
        BlendSlices(data_, lo, w, result);
      return;
    }
    tetra_[lo].GetValue(point, lower_.data());
    tetra_[hi].GetValue(point, upper_.data());
  }
  const double t0 = gridValues_[3][lo], t1 = gridValues_[3][hi];
  for (std::uint32_t c = 0; c < outputs_; ++c) {
    if (t1 == t0 || w == t0)
      result[c] = lower_[c];
    else
      result[c] = lower_[c] + (w - t0) * ((upper_[c] - lower_[c]) / (t1 - t0));
  }
}
