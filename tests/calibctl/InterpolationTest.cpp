#include <gtest/gtest.h>
#include <lcms2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ycalib/YRIPInterpolation.h"

namespace {

// A table given per grid point (values[g][c]) with its row pointers.
struct Table {
  std::vector<std::vector<double>> rows;
  std::vector<const double*> ptrs;
  void Finish() {
    ptrs.clear();
    for (auto& r : rows) ptrs.push_back(r.data());
  }
};

std::vector<double> EvenGrid(int n) {
  std::vector<double> g(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = 255.0 * i / (n - 1);
  return g;
}

struct Grid3 {
  unsigned counts[3];
  std::vector<double> axes[3];
  const double* ptrs[3];
  explicit Grid3(int n) {
    for (int k = 0; k < 3; ++k) {
      counts[k] = static_cast<unsigned>(n);
      axes[k] = EvenGrid(n);
      ptrs[k] = axes[k].data();
    }
  }
};

TEST(TetraInterpolation, AffineTableIsReproduced) {
  Grid3 grid(2);
  Table t;
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z) t.rows.push_back({100.0 * x + 10.0 * y + z});
  t.Finish();
  CYRIPTetraInterpolation3D tetra;
  ASSERT_EQ(tetra.Initialize(1, grid.counts, grid.ptrs, t.ptrs.data(), false), 0);
  struct Case {
    double p[3];
    double want;
  } cases[] = {
      {{127.5, 127.5, 127.5}, 55.5}, {{255, 0, 255}, 101}, {{0, 0, 0}, 0},       {{255, 255, 255}, 111},
      {{51, 204, 25.5}, 28.1},       {{255, 127.5, 0}, 105}, {{-1, 100, 100}, 0},  // below the grid: outside every tetrahedron
  };
  for (const auto& c : cases) {
    double r = -1;
    tetra.GetValue(c.p, &r);
    EXPECT_NEAR(r, c.want, 1e-9) << c.p[0] << "," << c.p[1] << "," << c.p[2];
  }
}

TEST(TetraInterpolation, GridPointsReturnThemselvesAndPointsPastTheGridStayInside) {
  Grid3 grid(5);
  Table t;
  std::mt19937 rng(7);
  for (int g = 0; g < 125; ++g) t.rows.push_back({double(rng() % 256), double(rng() % 65536)});
  t.Finish();
  CYRIPTetraInterpolation3D tetra;
  ASSERT_EQ(tetra.Initialize(2, grid.counts, grid.ptrs, t.ptrs.data(), false), 0);
  for (int g = 0; g < 125; ++g) {
    const double p[3] = {grid.axes[0][static_cast<std::size_t>(g / 25)], grid.axes[1][static_cast<std::size_t>(g / 5 % 5)],
                         grid.axes[2][static_cast<std::size_t>(g % 5)]};
    double r[2];
    tetra.GetValue(p, r);
    EXPECT_EQ(static_cast<int>(r[0] + 0.5), static_cast<int>(t.rows[static_cast<std::size_t>(g)][0])) << g;
    EXPECT_EQ(static_cast<int>(r[1] + 0.5), static_cast<int>(t.rows[static_cast<std::size_t>(g)][1])) << g;
  }
  // A coordinate past the last grid value is read as the last grid value.
  double r[2], face[2];
  const double past[3] = {300, 255, 1e9}, last[3] = {255, 255, 255};
  tetra.GetValue(past, r);
  tetra.GetValue(last, face);
  EXPECT_EQ(r[0], face[0]);
  EXPECT_EQ(r[1], face[1]);

  unsigned one[3] = {1, 5, 5};
  EXPECT_EQ(tetra.Initialize(2, one, grid.ptrs, t.ptrs.data(), false), 1) << "a grid without a cell";
  EXPECT_EQ(tetra.Initialize(2, nullptr, grid.ptrs, t.ptrs.data(), false), 1);
}

// Little CMS float CLUT of `inputs` inputs on an even grid of n points, the
// table in its own order (first input slowest).
struct LcmsClut {
  cmsPipeline* pipe = nullptr;
  LcmsClut(int inputs, int n, int outputs, const std::vector<float>& table) {
    pipe = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs), static_cast<cmsUInt32Number>(outputs));
    cmsStage* s = cmsStageAllocCLutFloat(nullptr, static_cast<cmsUInt32Number>(n), static_cast<cmsUInt32Number>(inputs),
                                         static_cast<cmsUInt32Number>(outputs), table.data());
    cmsPipelineInsertStage(pipe, cmsAT_END, s);
  }
  ~LcmsClut() { cmsPipelineFree(pipe); }
  void Eval(const float* in, float* out) const { cmsPipelineEvalFloat(in, out, pipe); }
};

TEST(TetraInterpolation, MatchesLittleCmsFloatClut) {
  const int n = 9, outputs = 3;
  Grid3 grid(n);
  Table t;
  std::vector<float> lc;
  std::mt19937 rng(11);
  for (int g = 0; g < n * n * n; ++g) {
    std::vector<double> row;
    for (int c = 0; c < outputs; ++c) {
      const float v = static_cast<float>(rng() % 4096) / 4096.0f;
      row.push_back(v);
      lc.push_back(v);
    }
    t.rows.push_back(row);
  }
  t.Finish();
  CYRIPTetraInterpolation3D tetra;
  ASSERT_EQ(tetra.Initialize(outputs, grid.counts, grid.ptrs, t.ptrs.data(), false), 0);
  LcmsClut ref(3, n, outputs, lc);
  std::uniform_real_distribution<double> u(0, 255);
  for (int i = 0; i < 2000; ++i) {
    const double p[3] = {u(rng), u(rng), u(rng)};
    const float pf[3] = {float(p[0] / 255), float(p[1] / 255), float(p[2] / 255)};
    double r[outputs];
    float rf[outputs];
    tetra.GetValue(p, r);
    ref.Eval(pf, rf);
    for (int c = 0; c < outputs; ++c) ASSERT_NEAR(r[c], rf[c], 2e-5) << i;
  }
}

TEST(Interpolation4D, IndexingAndSetUp) {
  CYRIPInterpolation4D none;
  EXPECT_EQ(none.GetGridIndexOf4D(0, 0, 0, 0), -1) << "without grid counts";
  unsigned counts[4] = {5, 5, 5, 5};
  std::vector<double> axis = EvenGrid(5);
  const double* axes[4] = {axis.data(), axis.data(), axis.data(), axis.data()};
  Table t;
  for (int g = 0; g < 625; ++g) t.rows.push_back({double(g)});
  t.Finish();
  for (bool flag : {false, true}) {
    CYRIPInterpolation4D i4;
    ASSERT_EQ(i4.Initialize(4, 1, counts, axes, t.ptrs.data(), false, flag), 0);
    EXPECT_EQ(i4.GetGridIndexOf4D(1, 2, 3, 4), flag ? 586 : 194);
    EXPECT_EQ(i4.GetGridIndexOf4D(1, 2, 3, 5), -1);
    // Every grid point returns its own number, through the numbering in force.
    for (int g = 0; g < 625; g += 37) {
      const int i[4] = {g / 125, g / 25 % 5, g / 5 % 5, g % 5};
      const double p[4] = {axis[size_t(i[0])], axis[size_t(i[1])], axis[size_t(i[2])], axis[size_t(i[3])]};
      double r = -1;
      i4.GetValue(p, &r);
      EXPECT_NEAR(r, double(i4.GetGridIndexOf4D(i[0], i[1], i[2], i[3])), 1e-9) << g << " flag " << flag;
    }
  }
  CYRIPInterpolation4D i4;
  EXPECT_EQ(i4.Initialize(3, 1, counts, axes, t.ptrs.data(), false, false), 1);
  EXPECT_EQ(i4.Initialize(4, 1, counts, nullptr, t.ptrs.data(), false, false), 1);
}

TEST(Interpolation4D, MatchesLittleCmsFloatClut) {
  // Little CMS blends linearly along its first input and tetrahedrally over
  // the other three; this interpolator blends along its last input. The
  // reference gets the inputs rotated so that both blend along the same axis.
  const int n = 6, outputs = 4;
  unsigned counts[4] = {n, n, n, n};
  std::vector<double> axis = EvenGrid(n);
  const double* axes[4] = {axis.data(), axis.data(), axis.data(), axis.data()};
  std::mt19937 rng(5);
  const int points = n * n * n * n;
  Table t;
  t.rows.assign(points, std::vector<double>(outputs));
  std::vector<float> lc(static_cast<std::size_t>(points * outputs));
  for (int g = 0; g < points; ++g) {
    const int i0 = g / (n * n * n), i1 = g / (n * n) % n, i2 = g / n % n, i3 = g % n;
    const int lg = ((i3 * n + i0) * n + i1) * n + i2;
    for (int c = 0; c < outputs; ++c) {
      const float v = static_cast<float>(rng() % 4096) / 4096.0f;
      t.rows[size_t(g)][size_t(c)] = v;
      lc[size_t(lg * outputs + c)] = v;
    }
  }
  t.Finish();
  CYRIPInterpolation4D i4;
  ASSERT_EQ(i4.Initialize(4, outputs, counts, axes, t.ptrs.data(), false, false), 0);
  LcmsClut ref(4, n, outputs, lc);
  std::uniform_real_distribution<double> u(0, 255);
  for (int i = 0; i < 2000; ++i) {
    const double p[4] = {u(rng), u(rng), u(rng), u(rng)};
    const float pf[4] = {float(p[3] / 255), float(p[0] / 255), float(p[1] / 255), float(p[2] / 255)};
    double r[outputs];
    float rf[outputs];
    i4.GetValue(p, r);
    ref.Eval(pf, rf);
    for (int c = 0; c < outputs; ++c) ASSERT_NEAR(r[c], rf[c], 2e-5) << i;
  }
}

TEST(Interpolation4D, GridsTooLargeToNumberAreRefusedBeforeAnyRead) {
  // 65536^4 grid points wrap a 64-bit count to 0; 65536^3 pass 32-bit
  // grid-point numbers. Neither may reach the (one-row) table.
  std::vector<double> axis(65536);
  for (std::size_t i = 0; i < axis.size(); ++i) axis[i] = static_cast<double>(i);
  const double* axes[4] = {axis.data(), axis.data(), axis.data(), axis.data()};
  const double row[1] = {0};
  const double* rows[1] = {row};
  const unsigned huge[4] = {65536, 65536, 65536, 65536};
  CYRIPInterpolation4D i4;
  EXPECT_EQ(i4.Initialize(4, 1, huge, axes, rows, false, false), 1);
  EXPECT_EQ(i4.Initialize(4, 1, huge, axes, rows, true, false), 1);
  CYRIPTetraInterpolation3D t;
  EXPECT_EQ(t.Initialize(1, huge, axes, rows, true), 1);
  double r = -1;
  const double p[4] = {1, 1, 1, 1};
  i4.GetValue(p, &r);
  t.GetValue(p, &r);
  EXPECT_EQ(r, -1) << "nothing initialised, nothing written";
}

// A fourth coordinate above the last grid value keeps the last slice: the
// result is the one at the last grid value, which is the last slice's.
TEST(Interpolation4D, FourthCoordinateAboveTheGridKeepsTheLastSlice) {
  unsigned counts[4] = {3, 3, 3, 4};
  std::vector<double> axis = EvenGrid(3), fourth = {0, 50, 100, 200};
  const double* axes[4] = {axis.data(), axis.data(), axis.data(), fourth.data()};
  Table t;
  for (int g = 0; g < 108; ++g) t.rows.push_back({double(g % 4) * 1000.0 + g, double(g * g % 97)});
  t.Finish();
  CYRIPInterpolation4D i4;
  ASSERT_EQ(i4.Initialize(4, 2, counts, axes, t.ptrs.data(), false, false), 0);
  for (const double above : {200.5, 255.0, 1e9}) {
    const double p[4] = {40, 200, 90, above}, atLast[4] = {40, 200, 90, 200};
    double r[2] = {-1, -1}, last[2] = {-2, -2};
    i4.GetValue(p, r);
    i4.GetValue(atLast, last);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(r[c], last[c]) << above;
  }
  // The last slice alone, at the same three coordinates, from its corner
  // values: on grid points it is the table's value.
  const double corner[4] = {127.5, 255, 0, 400}, cornerWant0 = 3 * 1000.0 + ((1 * 3 + 2) * 3 + 0) * 4 + 3;
  double r[2] = {-1, -1};
  i4.GetValue(corner, r);
  EXPECT_NEAR(r[0], cornerWant0, 1e-9);
}

TEST(Interpolation4D, CubeSlicesReproduceBilinearTables) {
  // x * y is bilinear: the cube slices reproduce it exactly, tetrahedra do not.
  unsigned counts[4] = {2, 2, 2, 2};
  std::vector<double> axis = EvenGrid(2);
  const double* axes[4] = {axis.data(), axis.data(), axis.data(), axis.data()};
  Table t;
  for (int g = 0; g < 16; ++g) t.rows.push_back({255.0 * (g >> 3 & 1) * (g >> 2 & 1) + 10.0 * (g & 1)});
  t.Finish();
  const double p[4] = {127.5, 127.5, 0, 127.5};
  double cube = 0, tetra = 0;
  CYRIPInterpolation4D a, b;
  ASSERT_EQ(a.Initialize(4, 1, counts, axes, t.ptrs.data(), true, false), 0);
  ASSERT_EQ(b.Initialize(4, 1, counts, axes, t.ptrs.data(), false, false), 0);
  a.GetValue(p, &cube);
  b.GetValue(p, &tetra);
  EXPECT_NEAR(cube, 63.75 + 5.0, 1e-9);
  EXPECT_NEAR(tetra, 127.5 + 5.0, 1e-9);
}

}  // namespace

namespace {

// The tetrahedral rule written out on its own, sharing nothing with the
// class: the cell search, the corner numbering, the six tetrahedra of the
// cell in their order, the signed volumes in their expansion order, the
// first tetrahedron that holds the point with a positive weight sum (on a
// cell's main diagonal every one holds it and tetrahedron 0 is taken), the
// weights normalised and summed in order. `tetra`, when given, receives the
// cell's six tetrahedra as grid-point numbers.
double TetraModel(const std::vector<double>* axes, const std::vector<double>& values, const double* point,
                  std::uint32_t (*tetra)[4] = nullptr) {
  double q[3];
  std::size_t lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    const std::vector<double>& a = axes[k];
    q[k] = point[k] > a.back() ? a.back() : point[k];  // above the grid: its last value (the class's choice)
    hi[k] = a.size() - 1;
    for (std::size_t i = 1; i < a.size(); ++i)
      if (a[i] >= q[k]) {
        hi[k] = i;
        break;
      }
    lo[k] = hi[k] - 1;
  }
  // Corners by name "xyz": 0 the lower index on that axis, 1 the upper.
  static const char* const kSix[6][4] = {{"000", "100", "101", "111"}, {"000", "110", "100", "111"},
                                         {"000", "010", "110", "111"}, {"000", "101", "001", "111"},
                                         {"000", "001", "011", "111"}, {"000", "011", "010", "111"}};
  const auto number = [&](const char* c) {
    const std::size_t i0 = c[0] == '1' ? hi[0] : lo[0], i1 = c[1] == '1' ? hi[1] : lo[1], i2 = c[2] == '1' ? hi[2] : lo[2];
    return static_cast<std::uint32_t>((i0 * axes[1].size() + i1) * axes[2].size() + i2);
  };
  const auto coords = [&](const char* c, double* x) {
    x[0] = axes[0][c[0] == '1' ? hi[0] : lo[0]];
    x[1] = axes[1][c[1] == '1' ? hi[1] : lo[1]];
    x[2] = axes[2][c[2] == '1' ? hi[2] : lo[2]];
  };
  // Columns u, v, w; rows the axes: (a b c) = (u0 v0 w0), (d e f), (g h i).
  const auto det = [](const double* u, const double* v, const double* w) {
    const double a = u[0], b = v[0], c = w[0], d = u[1], e = v[1], f = w[1], g = u[2], h = v[2], i = w[2];
    return ((a * e) * i + (b * f) * g) + (c * d) * h - (c * e) * g - (a * f) * h - (b * d) * i;
  };
  if (tetra != nullptr)
    for (int t = 0; t < 6; ++t)
      for (int j = 0; j < 4; ++j) tetra[t][j] = number(kSix[t][j]);
  for (const auto& six : kSix) {
    double U[4][3], e[3][3], r[4][3];
    for (int j = 0; j < 4; ++j) coords(six[j], U[j]);
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) e[j][k] = U[j + 1][k] - U[0][k];
      for (int j = 0; j < 4; ++j) r[j][k] = U[j][k] - q[k];
    }
    const double D = det(e[0], e[1], e[2]);
    if (std::fabs(D) < 1e-16) continue;
    const double Di[4] = {det(r[1], r[2], r[3]), det(r[0], r[3], r[2]), det(r[0], r[1], r[3]), det(r[0], r[2], r[1])};
    bool inside = true;
    for (double x : Di)
      if ((D <= -1e-16 && x >= 1e-16) || (D >= 1e-16 && x <= -1e-16)) inside = false;
    if (!inside) continue;
    double w[4] = {std::fabs(Di[0]), std::fabs(Di[1]), std::fabs(Di[2]), std::fabs(Di[3])};
    const double sum = w[0] + w[1] + w[2] + w[3];
    if (!(sum > 0.0)) continue;
    for (double& x : w) x /= sum;
    const double V[4] = {values[number(six[0])], values[number(six[1])], values[number(six[2])], values[number(six[3])]};
    return ((V[0] * w[0] + V[1] * w[1]) + V[2] * w[2]) + V[3] * w[3];
  }
  return 0.0;
}

// Whole-number points (what calibration hands over) take a quicker way to
// their tetrahedron; the results must be those of the rule bit for bit,
// also on the faces, edges and corners several tetrahedra share.
TEST(TetraInterpolation, WholeNumberPointsMatchTheRuleBitForBit) {
  const std::vector<double> axes[3] = {{0, 7, 20, 64, 100, 181, 255}, {0, 32, 64, 96, 128, 160, 192, 224, 255},
                                       {0, 1, 2, 90, 200, 255}};
  unsigned counts[3];
  const double* ptrs[3];
  for (int k = 0; k < 3; ++k) {
    counts[k] = static_cast<unsigned>(axes[k].size());
    ptrs[k] = axes[k].data();
  }
  std::mt19937 rng(11);
  std::vector<double> values(counts[0] * counts[1] * counts[2]);
  for (double& v : values) v = static_cast<double>(rng() % 65536) / 3.0;
  const double* rows[1] = {values.data()};
  CYRIPTetraInterpolation3D fast;
  ASSERT_EQ(fast.Initialize(1, counts, ptrs, rows, true), 0);
  std::vector<std::vector<double>> points;
  for (int n = 0; n < 20000; ++n)
    points.push_back({static_cast<double>(rng() % 256), static_cast<double>(rng() % 256), static_cast<double>(rng() % 256)});
  // Ties: equal fractions, grid values, the cell corners.
  for (double a : {0.0, 7.0, 20.0, 64.0, 255.0})
    for (double c : {0.0, 1.0, 2.0, 90.0, 255.0}) {
      points.push_back({a, a, c});
      points.push_back({a, 32.0, c});
    }
  // Walks along each axis, forward and back, as a grid's points come.
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v <= 255 * 2; v += 3) {
      std::vector<double> p = {17.0, 100.0, 3.0};
      p[static_cast<std::size_t>(k)] = v <= 255 ? v : 510 - v;
      points.push_back(p);
    }
  points.push_back({10.0, 32.0 + 3 * 13 / 13.0, 2.0});
  points.push_back({100.0 + 81.0 / 2, 192.0 + 16.0, 90.0 + 55.0});  // every fraction one half
  // On the main diagonals of cells: equal fractions on the three axes.
  for (const double t : {0.25, 0.5, 0.75}) {
    points.push_back({20 + 44 * t, 0 + 32 * t, 2 + 88 * t});
    points.push_back({181 + 74 * t, 224 + 31 * t, 90 + 110 * t});
    points.push_back({7 + 13 * t, 32 + 32 * t, 0 + 1 * t});
  }
  std::vector<double> flat, wants;
  for (const auto& p : points) {
    double got = -1;
    fast.GetValue(p.data(), &got);
    std::uint32_t six[6][4];
    const double want = TetraModel(axes, values, p.data(), six);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << p[0] << "," << p[1] << "," << p[2];
    // And the tetrahedron table left is the point's cell's.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 4; ++j) ASSERT_EQ(fast.Tetrahedron(i)[j], six[i][j]) << i << " " << j;
    flat.insert(flat.end(), p.begin(), p.end());
    wants.push_back(want);
  }
  // All of them in one call, with a fractional and a negative point among them.
  const double odd[2][3] = {{10.5, 32.0, 2.0}, {-1.0, 40.0, 3.0}};
  for (const auto& p : odd) {
    flat.insert(flat.end(), p, p + 3);
    wants.push_back(TetraModel(axes, values, p));
  }
  CYRIPTetraInterpolation3D batch;
  ASSERT_EQ(batch.Initialize(1, counts, ptrs, rows, true), 0);
  std::vector<double> got(wants.size(), -1.0);
  batch.GetValues(flat.data(), wants.size(), got.data());
  for (std::size_t n = 0; n < wants.size(); ++n)
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[n]), std::bit_cast<std::uint64_t>(wants[n])) << "point " << n;
}

}  // namespace

namespace {

// The four-input rule written out: the slices of axis 3 found by the plain
// walk, each slice evaluated by the tetrahedral model, the two blended as
// the rule says.
struct FourInputRule {
  std::vector<double> axes[4];
  std::vector<std::vector<double>> sliceValues;  // [k][c * slicePoints + s]
  int outputs = 0;

  void Eval(const double* p, double* r) {
    const std::vector<double>& a3 = axes[3];
    // Above the grid the last slice holds: the fourth coordinate is taken
    // as the last grid value.
    const double p3 = p[3] > a3.back() ? a3.back() : p[3];
    std::size_t hi = a3.size() - 1;
    for (std::size_t i = 1; i < a3.size(); ++i)
      if (a3[i] >= p3) {
        hi = i;
        break;
      }
    const std::size_t lo = hi - 1;
    const std::size_t points = axes[0].size() * axes[1].size() * axes[2].size();
    const double t0 = a3[lo], t1 = a3[hi];
    for (int c = 0; c < outputs; ++c) {
      const std::vector<double> lowRow(sliceValues[lo].begin() + c * points, sliceValues[lo].begin() + (c + 1) * points);
      const std::vector<double> highRow(sliceValues[hi].begin() + c * points,
                                        sliceValues[hi].begin() + (c + 1) * points);
      const double lower = TetraModel(axes, lowRow, p);
      const double upper = TetraModel(axes, highRow, p);
      r[c] = (t1 == t0 || p3 == t0) ? lower : lower + (p3 - t0) * ((upper - lower) / (t1 - t0));
    }
  }
};

// Four inputs reuse one point's tetrahedron for both slices and for the
// points that follow at the same three coordinates: the results must stay
// those of the rule bit for bit, in grid order and off it, on 8-bit and
// 16-bit axes, for whole and fractional coordinates.
TEST(Interpolation4D, PointsMatchTheRuleBitForBit) {
  const std::vector<std::vector<double>> axisSets[2] = {
      {{0, 16, 32, 64, 96, 128, 200, 255}, {0, 51, 102, 153, 204, 255}, {0, 1, 90, 255}, {0, 64, 128, 191, 255}},
      {{0, 4096, 30000, 65535}, {0, 21845, 43690, 65535}, {0, 257, 65535}, {0, 8192, 32768, 65535}}};
  std::mt19937 rng(23);
  for (const auto& set : axisSets) {
    FourInputRule rule;
    unsigned counts[4];
    const double* ptrs[4];
    for (int k = 0; k < 4; ++k) {
      rule.axes[k] = set[static_cast<std::size_t>(k)];
      counts[k] = static_cast<unsigned>(rule.axes[k].size());
      ptrs[k] = rule.axes[k].data();
    }
    rule.outputs = 3;
    const std::size_t points = std::size_t{counts[0]} * counts[1] * counts[2];
    Table t;
    t.rows.resize(points * counts[3]);
    rule.sliceValues.assign(counts[3], std::vector<double>(points * 3));
    for (std::size_t s = 0; s < points; ++s)
      for (unsigned k = 0; k < counts[3]; ++k)
        for (int c = 0; c < 3; ++c) {
          const double v = static_cast<double>(rng() % 65536) / 7.0;
          t.rows[s * counts[3] + k].push_back(v);
          rule.sliceValues[k][static_cast<std::size_t>(c) * points + s] = v;
        }
    t.Finish();
    CYRIPInterpolation4D fast;
    ASSERT_EQ(fast.Initialize(4, 3, counts, ptrs, t.ptrs.data(), false, false), 0);
    const double top = rule.axes[0].back();
    std::vector<std::vector<double>> pts;
    // A grid walk with the fourth coordinate innermost, as calibration
    // visits a CMYK table, through a curve on each axis.
    for (int a = 0; a <= 6; ++a)
      for (int b = 0; b <= 6; ++b)
        for (int c = 0; c <= 6; ++c)
          for (int d = 0; d <= 6; ++d)
            pts.push_back({std::floor(top * a * a / 36.0), std::floor(top * b / 6.0), std::floor(top * c * c * c / 216.0),
                           std::floor(top * d / 6.0)});
    std::uniform_int_distribution<int> whole(0, static_cast<int>(top));
    std::uniform_real_distribution<double> any(0, top);
    for (int n = 0; n < 3000; ++n) {
      pts.push_back({double(whole(rng)), double(whole(rng)), double(whole(rng)), double(whole(rng))});
      pts.push_back({any(rng), double(whole(rng)), any(rng), any(rng)});
    }
    // Fourth coordinates above the grid.
    for (int n = 0; n < 50; ++n) pts.push_back({any(rng), double(whole(rng)), any(rng), top + 1 + n * top / 7});
    // Grid values on every axis (faces, edges, corners) and repeated points.
    for (double a : rule.axes[0])
      for (double d : rule.axes[3]) {
        pts.push_back({a, rule.axes[1][1], a, d});
        pts.push_back({a, rule.axes[1][1], a, d});
      }
    std::vector<double> flat, wants;
    for (const auto& p : pts) {
      double got[3] = {-1, -1, -1}, want[3];
      fast.GetValue(p.data(), got);
      rule.Eval(p.data(), want);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[c]), std::bit_cast<std::uint64_t>(want[c]))
            << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << " channel " << c;
      flat.insert(flat.end(), p.begin(), p.end());
      wants.insert(wants.end(), want, want + 3);
    }
    // All of them in one call.
    CYRIPInterpolation4D batch;
    ASSERT_EQ(batch.Initialize(4, 3, counts, ptrs, t.ptrs.data(), false, false), 0);
    std::vector<double> got(wants.size(), -1.0);
    batch.GetValues(flat.data(), pts.size(), got.data());
    for (std::size_t n = 0; n < wants.size(); ++n)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[n]), std::bit_cast<std::uint64_t>(wants[n])) << "value " << n;
  }
}

}  // namespace

namespace {

// Calibration hands the interpolators the LUT's own table of whole numbers
// to read in place: the results must be those of the same values loaded as
// doubles, bit for bit, for three and four inputs (an odd and an even
// number of outputs), whole and fractional points.
TEST(Interpolation, WholeNumberTablesReadInPlaceMatchLoadedOnes) {
  const std::vector<double> axes[4] = {{0, 16, 32, 64, 128, 200, 255}, {0, 51, 102, 153, 204, 255}, {0, 1, 90, 255},
                                       {0, 64, 128, 191, 255}};
  unsigned counts[4];
  const double* ptrs[4];
  for (int k = 0; k < 4; ++k) {
    counts[k] = static_cast<unsigned>(axes[k].size());
    ptrs[k] = axes[k].data();
  }
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> whole(0, 255);
  std::uniform_real_distribution<double> any(-3, 260);
  for (unsigned outputs : {3u, 4u}) {
    for (int inputs : {3, 4}) {
      std::size_t points = 1;
      for (int k = 0; k < inputs; ++k) points *= counts[k];
      std::vector<std::int32_t> values(points * outputs);
      for (auto& v : values) v = static_cast<std::int32_t>(rng() % 200000) - 50000;
      Table t;
      for (std::size_t g = 0; g < points; ++g)
        t.rows.emplace_back(values.begin() + g * outputs, values.begin() + (g + 1) * outputs);
      t.Finish();
      std::vector<double> pts;
      for (int n = 0; n < 2000; ++n)
        for (int k = 0; k < inputs; ++k) pts.push_back(n % 4 == 3 ? any(rng) : whole(rng));
      const std::size_t count = pts.size() / static_cast<std::size_t>(inputs);
      std::vector<double> got(count * outputs, -1.0), want(count * outputs, -2.0);
      if (inputs == 3) {
        CYRIPTetraInterpolation3D inPlace, loaded;
        ASSERT_EQ(inPlace.View(outputs, counts, ptrs, values.data(), outputs), 0);
        ASSERT_EQ(loaded.Initialize(outputs, counts, ptrs, t.ptrs.data(), false), 0);
        inPlace.GetValues(pts.data(), count, got.data());
        loaded.GetValues(pts.data(), count, want.data());
      } else {
        CYRIPInterpolation4D inPlace, loaded;
        ASSERT_EQ(inPlace.View(outputs, counts, ptrs, values.data()), 0);
        ASSERT_EQ(loaded.Initialize(4, outputs, counts, ptrs, t.ptrs.data(), false, false), 0);
        inPlace.GetValues(pts.data(), count, got.data());
        loaded.GetValues(pts.data(), count, want.data());
      }
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
            << inputs << " inputs, " << outputs << " outputs, value " << i;
    }
  }
}

}  // namespace
