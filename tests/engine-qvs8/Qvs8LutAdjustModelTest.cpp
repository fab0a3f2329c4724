// The colour, duty and 16-gray adjustments as they reach the rebuilt LUT,
// against a model written here from the rules alone: integer curves,
// saturation and tetrahedral sampling of the source, the gray table's own
// curve, the duty scaling, then the rebuild as a floating-point tetrahedral
// interpolation on the grid-position index's 1/128 steps (double gamma
// 100/100: the linear domain is the value itself) with the gray rows laid on
// the diagonal. Points whose rebuild positions all sit on source grid
// positions must match exactly, every other point within one level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte::q8test {
namespace {

// ---------------------------------------------------------------------------
// The model.

namespace model {

using Curve = std::array<int64_t, 256>;

// Results are held to the 0..255 level range, so a clamped value can also serve as an index into a
// Curve.
int64_t Clamp(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Sum of round(5000 ln p) over the prime factors of x.
int64_t Log(int64_t x) {
  int64_t sum = 0;
  for (int64_t p = 2; p <= x; ++p) {
    while (x % p == 0) {
      x /= p;
      sum += std::lround(5000.0 * std::log(static_cast<double>(p)));
    }
  }
  return sum;
}

// Replaces each entry by a straight line of slope k/100 joined to a cubic, which bends the curve
// into the end of the range that the line would miss. The amount v must lie strictly between -100
// and 100, since 100 plus or minus v is a divisor, and 0 leaves the curve untouched.
void Brightness(Curve& c, int64_t v) {
  if (v == 0) return;
  for (int64_t i = 0; i < 256; ++i) {
    const int64_t x = c[static_cast<size_t>(i)];
    int64_t y;
    if (v < 0) {
      // Darkening uses the cubic below t and the line above it. For v = -30, k is 142, t is 113
      // and a is 242: the cubic gives 51 at 112 and the line gives 52 at 113, so the two pieces
      // meet without a jump. The truncating divisions are part of the expected result and must not
      // be reordered.
      const int64_t k = 10000 / (v + 100), t = (768 * k - 76800) / (2 * k), a = (k * 65536) / (3 * t * t);
      y = i < t ? (x * a * x * x) / 6553600 : (x * k + 25600 - 256 * k) / 100;
    } else {
      // Brightening mirrors this, with the line first and a cubic measured down from 256. For v =
      // 20, k is 125, t is 179 and a is 460: level 178 gives 222 by the line and 179 gives 224 by
      // the cubic.
      const int64_t k = 10000 / (100 - v), t = (76800 - 256 * k) / (2 * k), u = t - 256,
                    a = (k * 65536) / (3 * u * u);
      const int64_t d = x - 256;
      // At level 255 the cubic term truncates to 0 and y becomes 256, which the clamp below brings
      // back to 255.
      y = i < t ? (x * k) / 100 : (d * d * (d * a)) / 6553600 + 256;
    }
    c[static_cast<size_t>(i)] = Clamp(y);
  }
}

// Turns the curve about level 128. It runs on the result of Brightness, so x is the level already
// brightened, while the segment is still chosen by the index i. An amount of 100 would divide by
// zero.
void Contrast(Curve& c, int64_t v) {
  if (v == 0) return;
  for (int64_t i = 0; i < 256; ++i) {
    const int64_t x = c[static_cast<size_t>(i)];
    int64_t y;
    if (v < 0) {
      // A plain line suffices for lower contrast, as it stays inside the range. At v = -25 level 0
      // becomes 32, 128 stays 128 and 255 becomes 223.
      y = (x * (v + 100) - 128 * v) / 100;
    } else {
      // Higher contrast needs a cubic at both ends around the steep middle line. At v = 50, k is
      // 200, t1 is 96 and t2 is 160: level 95 gives 62 by the lower cubic, 96 gives 64 by the
      // line, and 128 stays in place.
      const int64_t k = 10000 / (100 - v);
      const int64_t t1 = (384 * k - 38400) / (2 * k), a1 = (k * 65536) / (3 * t1 * t1);
      const int64_t t2 = (128 * k + 38400) / (2 * k), u2 = t2 - 256, a2 = (k * 65536) / (3 * u2 * u2);
      const int64_t d = x - 256;
      if (i < t1)
        y = (x * x * (x * a1)) / 6553600;
      else if (i < t2)
        y = (x * k + 12800 - 128 * k) / 100;
      else
        y = (d * d * (d * a2)) / 6553600 + 256;
    }
    c[static_cast<size_t>(i)] = Clamp(y);
  }
}

// h(i) - i, the gamma step of level i from gamma g0 to gamma g.
int64_t GammaOffset(int64_t i, int64_t g, int64_t g0) {
  // Both end levels are fixed points of a gamma curve, and returning early for 0 also keeps Log
  // away from an argument it cannot factor.
  if (g == g0 || i == 0 || i == 255) return 0;
  // The gamma ratio becomes a fixed-point exponent with 2048 as one, passing through whole percent
  // first. Gamma 150 over 100 gives 3072.
  const int64_t q = (((g * 100) / g0) * 2048) / 100;
  const int64_t e = 27706 * q - 63855256;
  const int64_t li = q * Log(i);
  // This is the case j = 0 of the search below: Log(1) is 0, so the test there would reduce to e >
  // li. The level falls to 0, hence an offset of -i.
  if (li < e) return -i;
  int64_t h = 255;
  // The power is found by comparing logarithms, not by computing it. The first j whose odd number
  // 2j + 1 passes the target is the rounded level. At gamma 150 over 100, level 64 stops at j =
  // 32, so the offset returned is -32.
  for (int64_t j = 1; j <= 255; ++j) {
    if (2048 * Log(2 * j + 1) + e > li) {
      h = j;
      break;
    }
  }
  return std::min<int64_t>(h, 255) - i;
}

// Red, green and blue curves: brightness, contrast, strengths with the gamma
// step, then the running three-tap mean.
std::array<Curve, 3> Curves(int64_t brightness, int64_t contrast, const std::array<int64_t, 3>& strength, int64_t gamma,
                            int64_t gamma0) {
  Curve base;
  for (int64_t i = 0; i < 256; ++i) base[static_cast<size_t>(i)] = i;
  Brightness(base, brightness);
  Contrast(base, contrast);
  std::array<Curve, 3> out;
  for (size_t ch = 0; ch < 3; ++ch) {
    // The gamma offset is taken at the original level i and added to the brightened level, so it
    // does not compound with brightness and contrast. Clamping comes once, after all three terms
    // are summed.
    for (int64_t i = 0; i < 256; ++i)
      out[ch][static_cast<size_t>(i)] = Clamp(base[static_cast<size_t>(i)] + GammaOffset(i, gamma, gamma0) + strength[ch]);
    // The mean works in place, so its left neighbour is already smoothed, and a separate output
    // array would give other numbers. Levels 0 and 255 keep their values. An identity curve
    // survives unchanged, since (i - 1 + i + i + 1) / 3 is i.
    for (size_t i = 1; i < 255; ++i) out[ch][i] = (out[ch][i - 1] + out[ch][i] + out[ch][i + 1]) / 3;
  }
  return out;
}

// Scales the distance of the two larger channels from the smallest one, which stays as it is.
// Grays have no such distance and return at once.
void Saturate(int64_t s, int64_t& r, int64_t& g, int64_t& b) {
  if (s == 0 || (r == g && g == b)) return;
  // Both alternatives say that blue is strictly the smallest. That case applies just 80 percent of
  // s: with s = 30 the factor m is 124, so (200, 100, 50) becomes (236, 112, 50).
  if ((r > g && g > b) || (r <= g && r > b)) {
    const int64_t m = 100 + (80 * s) / 100;
    r = b + ((r - b) * m) / 100;
    g = b + ((g - b) * m) / 100;
  } else if (r > g) {
    r = g + ((r - g) * (s + 100)) / 100;
    b = g + ((b - g) * (s + 100)) / 100;
  } else {
    g = r + ((g - r) * (s + 100)) / 100;
    b = r + ((b - r) * (s + 100)) / 100;
  }
  // An upper limit is enough while s is -100 or more, because no channel then drops below the
  // unchanged smallest one. The results index the curves, so they must not pass 255.
  r = std::min<int64_t>(r, 255);
  g = std::min<int64_t>(g, 255);
  b = std::min<int64_t>(b, 255);
}

// Holds a colour table with the same axis for all three inputs. The gray table borrows the type
// with one row of inks per axis position, so At, which assumes three dimensions, must not be used
// on it.
struct Lut {
  std::vector<int64_t> axis;    // grid positions
  std::vector<int64_t> values;  // inks per point, red slowest
  int64_t inks;
  int64_t At(int64_t i, int64_t j, int64_t k, int64_t ink) const {
    const auto n = static_cast<int64_t>(axis.size());
    return values[static_cast<size_t>(((i * n + j) * n + k) * inks + ink)];
  }
};

// The source at (r, g, b) by integer tetrahedral sampling.
int64_t Sample(const Lut& l, int64_t r, int64_t g, int64_t b, int64_t ink) {
  const auto n = static_cast<int64_t>(l.axis.size());
  // Yields the upper grid index of the cell, from 1 to n - 1. A level equal to a grid position
  // belongs to the cell below it, and the lower index a - 1 stays valid even for level 0.
  auto cell = [&](int64_t v) {
    int64_t a = 1;
    while (a < n - 1 && l.axis[static_cast<size_t>(a)] < v) ++a;
    return a;
  };
  const int64_t v[3] = {r, g, b};
  int64_t a[3], f[3];
  for (int k = 0; k < 3; ++k) a[k] = cell(v[k]);
  auto pos = [&](int64_t i) { return l.axis[static_cast<size_t>(i)]; };
  const int64_t d = pos(a[0]) - pos(a[0] - 1);
  f[0] = r - pos(a[0] - 1);
  // Green and blue offsets are rescaled to the width of the red cell, so that the three can be
  // compared and weighted over one divisor d. The truncation here affects the sampled value.
  for (int k = 1; k < 3; ++k) f[k] = ((v[k] - pos(a[k] - 1)) * d) / (pos(a[k]) - pos(a[k] - 1));
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int x, int y) { return f[x] > f[y]; });
  int64_t c[3] = {a[0] - 1, a[1] - 1, a[2] - 1};
  // The walk goes from the lower corner to the upper one, stepping along the axis with the largest
  // offset first. The weights add up to d: with d = 64 and offsets 40, 8, 24 they are 24, 16, 16
  // and 8.
  int64_t sum = l.At(c[0], c[1], c[2], ink) * (d - f[order[0]]);
  for (int s = 0; s < 3; ++s) {
    ++c[order[s]];
    const int64_t next = s < 2 ? f[order[s + 1]] : 0;
    sum += l.At(c[0], c[1], c[2], ink) * (f[order[s]] - next);
  }
  return sum / d;
}

// One set of adjustments. A gamma of -1 keeps the table's own gamma, and zeros leave the other
// controls neutral.
struct Settings {
  int64_t gamma, brightness, contrast, saturation;
  std::array<int64_t, 3> strength;
  int64_t duty;  // 1024: none
};

// Moves each grid colour through saturation and the curves, then reads the source at the place it
// lands on. Reading from src while writing to out matters, since an updated point would otherwise
// feed later samples.
Lut AdjustColour(const Lut& src, const Settings& s, int64_t gamma0) {
  const auto curves = Curves(s.brightness, s.contrast, s.strength, s.gamma == -1 ? gamma0 : s.gamma, gamma0);
  Lut out = src;
  const auto n = static_cast<int64_t>(src.axis.size());
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t k = 0; k < n; ++k) {
        int64_t r = src.axis[static_cast<size_t>(i)], g = src.axis[static_cast<size_t>(j)],
                b = src.axis[static_cast<size_t>(k)];
        // The black and white corners are exempt, so they reproduce their source inks. Without
        // this, brightness -30 would take white from 255 to 254 and blend in ink from the
        // neighbouring points.
        const bool corner = (i == 0 && j == 0 && k == 0) || (i == n - 1 && j == n - 1 && k == n - 1);
        if (!corner) {
          Saturate(s.saturation, r, g, b);
          r = curves[0][static_cast<size_t>(r)];
          g = curves[1][static_cast<size_t>(g)];
          b = curves[2][static_cast<size_t>(b)];
        }
        for (int64_t ink = 0; ink < src.inks; ++ink)
          out.values[static_cast<size_t>(((i * n + j) * n + k) * src.inks + ink)] = Sample(src, r, g, b, ink);
      }
  return out;
}

// Gray rows moved along the gray table's own red curve.
Lut AdjustGray(const Lut& gray, const Settings& s, int64_t grayGamma) {
  // Strengths are zero here, so the three curves are equal and reading the red one loses nothing.
  const auto curves =
      Curves(s.brightness, s.contrast, {0, 0, 0}, s.gamma == -1 ? grayGamma : s.gamma, grayGamma);
  Lut out = gray;
  const auto n = static_cast<int64_t>(gray.axis.size());
  for (int64_t t = 0; t < n; ++t) {
    const int64_t q = gray.axis[static_cast<size_t>(t)];
    // The first and last rows keep their own level for the same reason as the corners of the
    // colour table.
    const int64_t level = (t == 0 || t == n - 1) ? q : curves[0][static_cast<size_t>(q)];
    int64_t a = 1;
    while (a < n - 1 && gray.axis[static_cast<size_t>(a)] < level) ++a;
    const int64_t lo = gray.axis[static_cast<size_t>(a - 1)], hi = gray.axis[static_cast<size_t>(a)];
    for (int64_t ink = 0; ink < gray.inks; ++ink) {
      const int64_t up = gray.values[static_cast<size_t>(a * gray.inks + ink)];
      const int64_t down = gray.values[static_cast<size_t>((a - 1) * gray.inks + ink)];
      out.values[static_cast<size_t>(t * gray.inks + ink)] = (up * (level - lo) + down * (hi - level)) / (hi - lo);
    }
  }
  return out;
}

// The factor is fixed point with 1024 as one, and adding 512 rounds to nearest. At 2048 an ink of
// 100 becomes 200 and one of 200 stops at 255; at 512 an ink of 3 becomes 2.
void Duty(Lut& l, int64_t f) {
  if (f == 1024) return;
  for (int64_t& v : l.values) v = std::min<int64_t>(255, (v * f + 512) >> 10);
}

// Cell and fraction (in 1/128 steps) of level v on the grid.
void Locate(const std::vector<int64_t>& axis, int64_t v, int64_t* cell, double* f) {
  const auto n = static_cast<int64_t>(axis.size());
  int64_t c = 0;
  while (c < n - 2 && v >= axis[static_cast<size_t>(c + 1)]) ++c;
  const int64_t d = axis[static_cast<size_t>(c + 1)] - axis[static_cast<size_t>(c)];
  *cell = c;
  *f = static_cast<double>(((v - axis[static_cast<size_t>(c)]) * 128 + d / 2) / d) / 128.0;
}

// The rebuilt value at rebuild positions (x, y, z), before rounding.
double Rebuilt(const Lut& l, int64_t x, int64_t y, int64_t z, int64_t ink, bool* exact) {
  int64_t cell[3];
  double f[3];
  const int64_t v[3] = {x, y, z};
  *exact = true;
  for (int a = 0; a < 3; ++a) {
    Locate(l.axis, v[a], &cell[a], &f[a]);
    *exact = *exact && (f[a] == 0.0 || f[a] == 1.0);
  }
  int order[3] = {0, 1, 2};
  // Equal fractions may be taken in either order, since the step between them has weight 0.
  std::stable_sort(order, order + 3, [&](int p, int q) { return f[p] > f[q]; });
  int64_t at[3] = {cell[0], cell[1], cell[2]};
  double sum = static_cast<double>(l.At(at[0], at[1], at[2], ink)) * (1.0 - f[order[0]]);
  for (int s = 0; s < 3; ++s) {
    ++at[order[s]];
    const double next = s < 2 ? f[order[s + 1]] : 0.0;
    sum += static_cast<double>(l.At(at[0], at[1], at[2], ink)) * (f[order[s]] - next);
  }
  return sum;
}

// The gray value at rebuild position p: its row where a gray position
// equals p, else the blend of the rows around it.
double GrayAt(const Lut& g, int64_t p, int64_t ink, bool* exact) {
  size_t j = 0;
  while (g.axis[j] < p) ++j;
  *exact = g.axis[j] == p;
  const double hi = static_cast<double>(g.values[j * static_cast<size_t>(g.inks) + static_cast<size_t>(ink)]);
  if (*exact) return hi;
  const double lo = static_cast<double>(g.values[(j - 1) * static_cast<size_t>(g.inks) + static_cast<size_t>(ink)]);
  const double w = static_cast<double>(g.axis[j] - g.axis[j - 1]);
  return (hi * static_cast<double>(p - g.axis[j - 1]) + lo * static_cast<double>(g.axis[j] - p)) / w;
}

}  // namespace model

// ---------------------------------------------------------------------------

uint32_t Ink(const ColorCvtLutInfo* info, uint64_t point, uint32_t k) {
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  return (info->lut[point * info->unitSize + k / 4] >> kShift[k % 4]) & 0xFF;
}

// One run of the test. The gray flag adds a gray table to the resource, which does not by itself
// mean that the table takes effect.
struct Row {
  const char* what;
  model::Settings s;
  bool gray;
};

// Members depend on their order: cb is taken from host and mem is built from cb. The destructor
// body frees mem before the members go, while the host callbacks still exist.
class Q8LutAdjustModel : public ::testing::Test {
 protected:
  Q8LutAdjustModel() { ClearDetail(); }
  ~Q8LutAdjustModel() override { Mgr_DeleteMemMgr(mem); }
  const ColorCvtLutInfo* Build(const std::vector<testkit::LutTag>& tags, const _QVS_COLOR_ADJUST_INFO& adj,
                               const std::vector<uint32_t>& duty) {
    // Each resource buffer is kept until the fixture ends, so pointers into it remain valid for
    // the parser and the built table.
    held.push_back(std::make_unique<testing::Exact>(testkit::WriteLutRes(tags)));
    const RscLutParser* p = QVSCreateLutResParser(held.back()->data.get(), held.back()->size, cb.Memcmp, cb.Atoi, mem);
    if (p == nullptr) return nullptr;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem);
    const _QVS_HALFTONE_INFO ht{1, 100, 1, 0, 3, 600, 600, 1, 0, 1, 1};
    return QVSCreateRASTEL2LutColorData(p, 3, 32, &ht, &adj, duty.data(), 0, colours, mem);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  std::vector<std::unique_ptr<testing::Exact>> held;
};

TEST_F(Q8LutAdjustModel, RebuiltLutFollowsTheAdjustments) {
  // Source grid on five of the rebuild positions, so that some rebuilt points
  // read source points as they are.
  uint32_t rebuild[256];
  // The source axis below is built from these positions, so a failure must stop the test before
  // they are used.
  ASSERT_EQ(QVSGetRebuildGridPos(rebuild, 32, 3), 0u);
  const std::vector<uint16_t> axis = {0, static_cast<uint16_t>(rebuild[7]), static_cast<uint16_t>(rebuild[16]),
                                      static_cast<uint16_t>(rebuild[24]), 255};
  ASSERT_EQ(rebuild[31], 255u);
  constexpr int64_t kInks = 4, kPoints = 125;
  std::vector<uint16_t> values(kPoints * kInks);
  // The fixed seed makes the same table on every run. The value comes from the upper half of the
  // word because the low bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  for (uint16_t& v : values) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint16_t>((seed >> 16) % 256);
  }
  const std::vector<uint8_t> grayAxis = {0, 96, 200, 255};
  const std::vector<uint16_t> grayValues = {0, 3, 9, 1, 90, 60, 120, 30, 170, 210, 140, 100, 255, 240, 250, 200};

  model::Lut source{{}, {}, kInks};
  for (uint16_t a : axis) source.axis.push_back(a);
  for (uint16_t v : values) source.values.push_back(v);
  model::Lut gray{{}, {}, kInks};
  for (uint8_t a : grayAxis) gray.axis.push_back(a);
  for (uint16_t v : grayValues) gray.values.push_back(v);

  // Settings are listed as gamma, brightness, contrast, saturation, the three strengths and duty.
  // The row with strengths carries a gray table on purpose, to show that it is then ignored.
  const Row rows[] = {
      {"nothing", {-1, 0, 0, 0, {0, 0, 0}, 1024}, false},
      {"nothing, gray", {-1, 0, 0, 0, {0, 0, 0}, 1024}, true},
      {"brightness up", {-1, 20, 0, 0, {0, 0, 0}, 1024}, false},
      {"brightness down, contrast down, gray", {-1, -30, -25, 0, {0, 0, 0}, 1024}, true},
      {"contrast up", {-1, 0, 50, 0, {0, 0, 0}, 1024}, false},
      {"saturation up", {-1, 0, 0, 30, {0, 0, 0}, 1024}, false},
      {"saturation down, strengths (no gray)", {-1, 0, 0, -50, {10, -5, 20}, 1024}, true},
      {"gamma 150", {150, 0, 0, 0, {0, 0, 0}, 1024}, false},
      {"gamma 70, gray", {70, 0, 0, 0, {0, 0, 0}, 1024}, true},
      {"duty 2048", {-1, 0, 0, 0, {0, 0, 0}, 2048}, false},
      {"duty 512, brightness, gray", {-1, 10, 0, 0, {0, 0, 0}, 512}, true},
      {"everything", {200, -10, 20, 15, {-8, 4, 0}, 1536}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<testkit::LutTag> tags = {testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, axis, values, 1),
                                         testkit::LutGammaTag("gama", {100}),
                                         testkit::LutGammaTag("cdbg", {100, 100})};
    if (r.gray) tags.push_back(testkit::LutGrayTag({1, 2, 3, 0}, 100, 2, grayAxis, grayValues));
    const _QVS_COLOR_ADJUST_INFO adj{static_cast<int32_t>(r.s.gamma),       static_cast<int32_t>(r.s.brightness),
                                     static_cast<int32_t>(r.s.contrast),    static_cast<int32_t>(r.s.saturation),
                                     static_cast<int32_t>(r.s.strength[0]), static_cast<int32_t>(r.s.strength[1]),
                                     static_cast<int32_t>(r.s.strength[2])};
    const std::vector<uint32_t> duty = r.s.duty == 1024 ? std::vector<uint32_t>(16, 1024)
                                                        : DutyRecord(static_cast<uint32_t>(r.s.duty));
    const ColorCvtLutInfo* info = Build(tags, adj, duty);
    ASSERT_NE(info, nullptr) << DetailNow();
    ASSERT_EQ(info->gridCount, 32u);

    // The last argument is the gamma written in the gama tag, against which the requested gamma is
    // measured.
    model::Lut colour = model::AdjustColour(source, r.s, 100);
    // Duty must come before the rebuild, because its limit at 255 is not linear. At 2048,
    // neighbours of 100 and 200 become 200 and 255 and meet halfway at 227.5, while scaling their
    // mean of 150 afterwards would give 255.
    model::Duty(colour, r.s.duty);
    // The gray table counts only without strengths.
    const bool withGray = r.gray && r.s.strength == std::array<int64_t, 3>{0, 0, 0};
    model::Lut g = withGray ? model::AdjustGray(gray, r.s, 100) : gray;
    if (withGray) model::Duty(g, r.s.duty);

    int worst = 0, exactPoints = 0, differences = 0;
    for (int64_t a = 0; a < 32; ++a)
      for (int64_t b = 0; b < 32; ++b)
        for (int64_t c = 0; c < 32; ++c) {
          const auto x = static_cast<int64_t>(info->rebuildGridPos[a]), y = static_cast<int64_t>(info->rebuildGridPos[b]),
                     z = static_cast<int64_t>(info->rebuildGridPos[c]);
          const uint64_t point = static_cast<uint64_t>((a * 32 + b) * 32 + c);
          for (int64_t ink = 0; ink < kInks; ++ink) {
            bool exact = false;
            double want = 0;
            // On the diagonal the gray rows replace the colour result outright, so no blend
            // between the two is expected.
            if (withGray && a == b && b == c)
              want = model::GrayAt(g, x, ink, &exact);
            else
              want = model::Rebuilt(colour, x, y, z, ink, &exact);
            const auto got = static_cast<int>(Ink(info, point, static_cast<uint32_t>(ink)));
            const int diff = std::abs(got - static_cast<int>(std::lround(want)));
            // Exact points get their own check, as an error of one level would pass the general
            // tolerance. Five messages at most are printed per row, though further differences are
            // still counted.
            if (exact) {
              ++exactPoints;
              if (diff != 0 && differences++ < 5)
                ADD_FAILURE() << "point " << a << "," << b << "," << c << " ink " << ink << ": " << got << " for "
                              << want;
            }
            worst = std::max(worst, diff);
          }
        }
    // Guards against a run in which no point was exact and the strict comparison never took place.
    EXPECT_GT(exactPoints, 0);
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace zr::hte::q8test
