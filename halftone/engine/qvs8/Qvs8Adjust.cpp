/*
 * Applies the user's colour settings and an ink duty factor to a three-dimensional colour table
 * and its gray companion. QVSAdjustColor turns the settings into 256-entry curves, moves each grid
 * node through them and samples the old table at the new place, so grid and table size stay the
 * same; the gray table follows with the same method in one dimension. The duty functions check a
 * parameter block and scale stored amounts in place. Work on the colour and gray tables is limited
 * to type 3.
 */
#include "halftone/engine/qvs8/Qvs8Adjust.h"

#include <cstring>

#include "halftone/engine/ColorAdjust.h"
#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

int32_t Clamp255(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Grid levels 0 first, 255 last, never falling. A level may repeat (the
// resource parser allows it); such a cell has no width and is never chosen.
bool GridOk(const uint32_t* g, uint32_t n) {
  if (g == nullptr || n < 2 || n > 64 || g[0] != 0 || g[n - 1] != 255) return false;
  for (uint32_t i = 1; i < n; ++i) {
    if (g[i] < g[i - 1]) return false;
  }
  return true;
}

// Smallest index from 1 whose level reaches v, passing over cells of no
// width; with g[0] = 0 < g[n - 1] the cell found always has a width.
uint32_t Cell(const uint32_t* g, uint32_t n, uint32_t v) {
  // With levels 0, 64, 64, 255, a v of 64 gives cell 1 and a v of 65 gives cell 3, skipping the
  // empty cell 2.
  uint32_t a = 1;
  while (a < n - 1 && (g[a] < v || g[a] == g[a - 1])) ++a;
  return a;
}

// Identity, brightness, contrast, then strengths and gamma; smoothed with a
// running three-tap mean.
void BuildCurves(const _QVS_COLOR_ADJUST_INFO& adj, int32_t r, int32_t g, int32_t b, int32_t gamma, int32_t lutGamma,
                 int32_t curves[3][256]) {
  int32_t base[256];
  for (int32_t i = 0; i < 256; ++i) base[i] = i;
  AdjustBrightness(base, adj.brightness);
  AdjustContrast(base, adj.contrast);
  // Brightness and contrast are common to the three colours; strengths differ, so the curves part
  // here.
  for (int c = 0; c < 3; ++c) std::memcpy(curves[c], base, sizeof(base));
  AdjustStrengthAndGamma(curves[0], curves[1], curves[2], r, g, b, gamma, lutGamma);
  for (int c = 0; c < 3; ++c) {
    // Works in place, so the left neighbour is already smoothed and a change carries forward.
    // Entries 0 and 255 keep their values, and an identity curve passes unchanged.
    for (int i = 1; i < 255; ++i) curves[c][i] = (curves[c][i - 1] + curves[c][i] + curves[c][i + 1]) / 3;
  }
}

// Keeps the smallest component and stretches the distance of the others from it; grays do not
// change. When B is the smallest, 80 percent of s is used: (200, 150, 100) at s = 50 has m = 140
// and becomes (240, 170, 100). For s from -50 to 50 the factors are positive, so no result falls
// below the minimum and only the upper limit is needed.
void Saturate(int32_t s, int32_t& R, int32_t& G, int32_t& B) {
  if (s == 0 || (R == G && G == B)) return;
  const int32_t m = 100 + (80 * s) / 100;
  if ((R > G && G > B) || (R <= G && R > B)) {
    R = B + ((R - B) * m) / 100;
    G = B + ((G - B) * m) / 100;
  } else if (R > G) {
    R = G + ((R - G) * (s + 100)) / 100;
    B = G + ((B - G) * (s + 100)) / 100;
  } else {
    G = R + ((G - R) * (s + 100)) / 100;
    B = R + ((B - R) * (s + 100)) / 100;
  }
  R = R > 255 ? 255 : R;
  G = G > 255 ? 255 : G;
  B = B > 255 ? 255 : B;
}

// The old LUT at (R, G, B) by tetrahedral interpolation, `unit` bytes.
void Sample(const QvsLutRec& l, int32_t R, int32_t G, int32_t B, uint8_t* out) {
  const uint32_t n = l.grid_num;
  const uint32_t* g = l.grid;
  const uint32_t idx[3] = {Cell(g, n, static_cast<uint32_t>(R)), Cell(g, n, static_cast<uint32_t>(G)),
                           Cell(g, n, static_cast<uint32_t>(B))};
  // The width of the R cell is the common unit for all three fractions. An offset of 8 in a G cell
  // 32 wide becomes 4 when D is 16, which makes the fractions comparable.
  const int32_t D = static_cast<int32_t>(g[idx[0]] - g[idx[0] - 1]);
  const int32_t v[3] = {R, G, B};
  int32_t f[3];
  for (int k = 0; k < 3; ++k) {
    const int32_t lo = static_cast<int32_t>(g[idx[k] - 1]), w = static_cast<int32_t>(g[idx[k]]) - lo;
    f[k] = k == 0 ? v[k] - lo : ((v[k] - lo) * D) / w;
  }
  int order[3] = {0, 1, 2};  // axes by falling fraction
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (f[order[j]] > f[order[i]]) std::swap(order[i], order[j]);
    }
  }
  // Walks from the lower corner of the cell to the upper one, stepping first along the axis with
  // the largest fraction. The four corners passed are the tetrahedron that holds the point.
  uint32_t corner[3] = {idx[0] - 1, idx[1] - 1, idx[2] - 1};
  auto at = [&](const uint32_t* c) { return l.lut + ((uint64_t{c[0]} * n + c[1]) * n + c[2]) * l.unit; };
  const uint8_t* c0 = at(corner);
  ++corner[order[0]];
  const uint8_t* c1 = at(corner);
  ++corner[order[1]];
  const uint8_t* c2 = at(corner);
  ++corner[order[2]];
  const uint8_t* c3 = at(corner);
  const int32_t f1 = f[order[0]], f2 = f[order[1]], f3 = f[order[2]];
  for (uint32_t u = 0; u < l.unit; ++u) {
    // The weights are not negative and add up to D, so the result stays within the range of the
    // four corner bytes. With D = 16 and fractions 12, 8 and 4, each corner counts 4/16.
    out[u] = static_cast<uint8_t>((c0[u] * (D - f1) + c1[u] * (f1 - f2) + c2[u] * (f2 - f3) + c3[u] * f3) / D);
  }
}

// Strengths are passed as 0, so the three curves are equal and the first one serves. A gamma of -1
// stands for the table's own, which leaves out the gamma step.
uint32_t AdjustGray(QvsGrayRec* gray, const _QVS_COLOR_ADJUST_INFO& adj, MgrMemMgr* mem) {
  const uint32_t n = gray->grid_num;
  if (!GridOk(gray->grid, n) || gray->units == 0) return 1;
  int32_t curves[3][256];
  BuildCurves(adj, 0, 0, 0, adj.gamma == -1 ? gray->gamma : adj.gamma, gray->gamma, curves);
  const uint64_t count = uint64_t{n} * gray->units;
  auto* fresh = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(count * sizeof(uint32_t))));
  if (fresh == nullptr) return 1;
  const uint32_t* g = gray->grid;
  for (uint32_t t = 0; t < n; ++t) {
    // The first and last rows keep their levels, so the curve cannot move the ends of the gray
    // scale.
    const uint32_t L = (t == 0 || t == n - 1) ? g[t] : static_cast<uint32_t>(curves[0][g[t]]);
    const uint32_t a = Cell(g, n, L);
    // Rows are read from the old entries and written to a new array, as a row may need neighbours
    // on either side. In a cell from 64 to 128, L = 80 weighs the upper row 16/64 and the lower
    // 48/64.
    const uint32_t* hi = gray->entries + uint64_t{a} * gray->units;
    const uint32_t* lo = hi - gray->units;
    for (uint32_t u = 0; u < gray->units; ++u) {
      fresh[uint64_t{t} * gray->units + u] =
          static_cast<uint32_t>((uint64_t{hi[u]} * (L - g[a - 1]) + uint64_t{lo[u]} * (g[a] - L)) / (g[a] - g[a - 1]));
    }
  }
  if (Mgr_FreeMem(mem, gray->entries) != 0) return 1;
  gray->entries = fresh;
  return 0;
}

// Multiplies by f / 1024, rounding halves up and stopping at 255: 5 at f = 512 gives 3.
uint8_t Scale(uint32_t b, uint32_t f) {
  const uint64_t v = (uint64_t{b} * f + 512) >> 10;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

// Joins a straight line of slope k / 100 to a cubic at index t, in integer arithmetic. The branch
// is chosen by index and the value taken from c, so the two match when c starts as the identity. v
// must lie strictly between -100 and 100, or k would divide by zero.
void AdjustBrightness(int32_t c[256], int32_t v) {
  if (v == 0) return;
  int64_t k, t, a;
  if (v < 0) {
    // For v = -50, k is 200, t is 192 and a is 118: an input of 100 falls to 18, while from 192 on
    // the line is 2x - 256.
    k = 10000 / (v + 100);
    t = (768 * k - 76800) / (2 * k);
    a = (k * 65536) / (3 * t * t);
    for (int64_t i = 0; i < 256; ++i) {
      const int64_t x = c[i];
      c[i] = Clamp255(i < t ? (x * a * x * x) / 6553600 : (x * k + 25600 - 256 * k) / 100);
    }
    return;
  }
  // For v = 50, k is 200 and t is 64: inputs below 64 are doubled, and the cubic bends the rest
  // towards 256, which the clamp holds at 255.
  k = 10000 / (100 - v);
  t = (76800 - 256 * k) / (2 * k);
  const int64_t u = t - 256;
  a = (k * 65536) / (3 * u * u);
  for (int64_t i = 0; i < 256; ++i) {
    const int64_t x = c[i], d = x - 256;
    c[i] = Clamp255(i < t ? (x * k) / 100 : (d * d * (d * a)) / 6553600 + 256);
  }
}

// The cubic products leave the 32-bit range for some curves; they are
// computed in 64 bits and the result limited to 0 to 255.
void AdjustContrast(int32_t c[256], int32_t v) {
  if (v == 0) return;
  if (v < 0) {
    // Draws the values towards 128: at v = -50, 0 becomes 64 and 255 becomes 191.
    for (int i = 0; i < 256; ++i) c[i] = Clamp255((int64_t{c[i]} * (v + 100) - 128 * v) / 100);
    return;
  }
  const int64_t k = 10000 / (100 - v);
  const int64_t t1 = (384 * k - 38400) / (2 * k);
  const int64_t a1 = (k * 65536) / (3 * t1 * t1);
  const int64_t t2 = (128 * k + 38400) / (2 * k);
  const int64_t u2 = t2 - 256;
  const int64_t a2 = (k * 65536) / (3 * u2 * u2);
  for (int64_t i = 0; i < 256; ++i) {
    const int64_t x = c[i], d = x - 256;
    int64_t y;
    if (i < t1) {
      y = (x * x * (x * a1)) / 6553600;
    } else if (i < t2) {
      y = (x * k + 12800 - 128 * k) / 100;
    } else {
      y = (d * d * (d * a2)) / 6553600 + 256;
    }
    c[i] = Clamp255(y);
  }
}

// Gamma is expressed as an offset per input index, then added to whatever the curves already hold,
// together with each colour's strength. Equal gammas or a lutGamma of 0 give no offset, and
// indices 0 and 255 get none in any case.
void AdjustStrengthAndGamma(int32_t red[256], int32_t green[256], int32_t blue[256], int32_t r, int32_t g, int32_t b,
                            int32_t gamma, int32_t lutGamma) {
  int32_t d[256] = {};
  if (gamma != lutGamma && lutGamma != 0) {
    // The gamma ratio in units of 1/2048, cut to whole hundredths first: 220 over 180 gives 122,
    // then 2498.
    const int32_t q = (((gamma * 100) / lutGamma) * 2048) / 100;
    const int32_t E = 27706 * q - 63855256;
    for (int32_t i = 1; i < 255; ++i) {
      const int32_t qi = q * static_cast<int32_t>(LogInteger(static_cast<uint32_t>(i)));
      int32_t h = 0;
      // The new level is the first j whose scaled logarithm passes that of i, 255 if there is
      // none, and 0 when qi lies below E. This compares logarithms and so needs no power function.
      if (qi >= E) {
        h = 255;
        for (int32_t j = 1; j < 256; ++j) {
          if (2048 * static_cast<int32_t>(LogInteger(static_cast<uint32_t>(2 * j + 1))) + E > qi) {
            h = j < 255 ? j : 255;
            break;
          }
        }
      }
      d[i] = h - i;
    }
  }
  for (int i = 0; i < 256; ++i) {
    red[i] = Clamp255(int64_t{red[i]} + d[i] + r);
    green[i] = Clamp255(int64_t{green[i]} + d[i] + g);
    blue[i] = Clamp255(int64_t{blue[i]} + d[i] + b);
  }
}

uint32_t QVSAdjustColor(QvsLutRec* lut, QvsGrayRec* gray, const _QVS_COLOR_ADJUST_INFO* adj, int32_t restricted,
                        MgrMemMgr* mem) {
  if (lut == nullptr || adj == nullptr) return 1;
  // Other table types return success before the settings are even checked.
  if (lut->type != 3) return 0;
  const _QVS_COLOR_ADJUST_INFO& a = *adj;
  for (int32_t v : {a.brightness, a.contrast, a.saturation, a.r_strength, a.g_strength, a.b_strength}) {
    if (!InRange(v, -50, 50)) {
      ErrorInfo<Q8Build>::Set(kQvsAdjustRange);
      return 1;
    }
  }
  if (a.gamma != -1 && !InRange(a.gamma, 50, 300)) {
    ErrorInfo<Q8Build>::Set(kQvsAdjustGamma);
    return 1;
  }
  // Under the restriction, brightness, contrast and gamma remain available.
  if (restricted == 1 && (a.saturation != 0 || a.r_strength != 0 || a.g_strength != 0 || a.b_strength != 0)) {
    ErrorInfo<Q8Build>::Set(kQvsAdjustRestricted);
    return 1;
  }
  const uint32_t n = lut->grid_num;
  if (lut->lut == nullptr || !GridOk(lut->grid, n) || lut->unit == 0) return 1;
  int32_t curves[3][256];
  BuildCurves(a, a.r_strength, a.g_strength, a.b_strength, a.gamma == -1 ? lut->gamma : a.gamma, lut->gamma, curves);
  const uint64_t bytes = uint64_t{n} * n * n * lut->unit;
  auto* fresh = static_cast<uint8_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(bytes)));
  if (fresh == nullptr) return 1;
  uint8_t* out = fresh;
  // R varies slowest and B fastest, the same node order that Sample uses for reading.
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      for (uint32_t k = 0; k < n; ++k, out += lut->unit) {
        auto R = static_cast<int32_t>(lut->grid[i]), G = static_cast<int32_t>(lut->grid[j]),
             B = static_cast<int32_t>(lut->grid[k]);
        // The nodes at (0, 0, 0) and (255, 255, 255) are sampled at their own place, so no setting
        // shifts the two ends.
        const bool ends = (i == 0 && j == 0 && k == 0) || (i == n - 1 && j == n - 1 && k == n - 1);
        if (!ends) {
          // Saturation works on the grid colour, before the curves. It returns values within 0 to
          // 255, as the curve lookups need.
          Saturate(a.saturation, R, G, B);
          R = curves[0][R];
          G = curves[1][G];
          B = curves[2][B];
        }
        Sample(*lut, R, G, B, out);
      }
    }
  }
  // The old table can go only now, since each node may sample it anywhere. If the gray step then
  // fails, the call returns 1 with the colour table already replaced.
  if (Mgr_FreeMem(mem, lut->lut) != 0) return 1;
  lut->lut = fresh;
  if (gray != nullptr && gray->entries != nullptr) return AdjustGray(gray, a, mem);
  return 0;
}

uint32_t QVSCheckDutyFactorParam(const uint32_t* words, const char* ident) {
  if (words == nullptr) return 0;
  // The 16 identifying bytes are words 0 to 3, so the factor is word 4. The result separates a
  // block that does not match (1) from a matching one whose factor is out of range (2), and
  // callers treat the two differently.
  if (ident == nullptr || std::memcmp(words, ident, 16) != 0) return 1;
  // 1024 stands for a factor of one, so the range runs from one eighth to eight times.
  if (words[4] < 128 || words[4] > 8192) return 2;
  for (int i = 5; i < kQvsColors; ++i) {
    if (words[i] != 0xFFFFFFFFu) return 1;
  }
  return 0;
}

uint32_t QVSAdjustDuty(QvsLutRec* lut, QvsGrayRec* gray, const uint32_t* mdf, const char* ident,
                       const CgrClrMgr* colours) {
  if (lut == nullptr) return 1;
  switch (QVSCheckDutyFactorParam(mdf, ident)) {
    case 0: break;
    case 2:
      lut->duty = 1024;
      return 1;
    default:
      // A block that does not match counts as no factor given: neutral duty and success.
      lut->duty = 1024;
      return 0;
  }
  const uint32_t f = mdf[4];
  if (f == 1024) {
    lut->duty = 1024;
    return 0;
  }
  if (Cgr_GetColorIOFormat(colours) == 2 && lut->type == 4) return 1;
  // For these types the factor is only recorded and the table bytes stay as they are.
  if (lut->type != 3) {
    lut->duty = f;
    return 0;
  }
  if (lut->lut == nullptr) return 1;
  const uint64_t bytes = uint64_t{lut->grid_num} * lut->grid_num * lut->grid_num * lut->unit;
  // Type 3 has the factor worked into its bytes, and the duty field is not written. A second call
  // would scale them again.
  for (uint64_t i = 0; i < bytes; ++i) lut->lut[i] = Scale(lut->lut[i], f);
  // The gray entries take the same factor and are limited to 255 as well, although they are stored
  // in 32 bits.
  if (gray != nullptr && gray->entries != nullptr) {
    const uint64_t count = uint64_t{gray->units} * gray->grid_num;
    for (uint64_t i = 0; i < count; ++i) gray->entries[i] = Scale(gray->entries[i], f);
  }
  return 0;
}

// Same outcomes as in QVSAdjustDuty, but there is no duty field to set: a block that does not
// match leaves the data alone with success, a factor out of range fails.
uint32_t QVSAdjsutDutyAdditionalLUT(QvsAdditionalLut* lut, const uint32_t* mdf, const char* ident) {
  if (lut == nullptr || lut->data == nullptr) return 1;
  switch (QVSCheckDutyFactorParam(mdf, ident)) {
    case 0: break;
    case 2: return 1;
    default: return 0;
  }
  const uint32_t f = mdf[4];
  if (f == 1024) return 0;
  for (uint32_t i = 0; i < lut->size; ++i) lut->data[i] = Scale(lut->data[i], f);
  return 0;
}

}  // namespace zr::hte
