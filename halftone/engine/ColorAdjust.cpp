/*
 * Bends a colour-conversion LUT to the user's colour settings and, separately, to a duty factor.
 * Dcl_AdjustColor checks the settings and hands them to the 8-bit or 16-bit path. Both build
 * transfer curves in the order brightness, contrast, gamma, strength, then rebuild the 3-D table
 * by reading the old one at the moved grid positions, so new ink values are blends of old entries
 * and the grid stays as it was. A gray table, when given, follows with a curve of its own.
 * Dcl_AdjustDuty moves no positions; it multiplies the ink values or stores the factor.
 */
#include "halftone/engine/ColorAdjust.h"

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutDataMgr.h"

namespace zr::hte {
namespace {

// round(5000 ln p) of the primes 2..509, as a script computed them.
constexpr int32_t kLogTable[97] = {
    3466,  5493,  8047,  9730,  11989, 12825, 14166, 14722, 15677, 16836, 17170, 18055, 18568, 18806, 19251, 19851,
    20388, 20554, 21023, 21313, 21452, 21847, 22094, 22443, 22874, 23076, 23174, 23364, 23457, 23637, 24221, 24376,
    24600, 24672, 25020, 25086, 25281, 25469, 25590, 25766, 25937, 25992, 26261, 26313, 26416, 26467, 26759, 27036,
    27125, 27169, 27255, 27382, 27424, 27627, 27745, 27861, 27974, 28011, 28120, 28192, 28227, 28401, 28634, 28699,
    28731, 28795, 29011, 29100, 29247, 29275, 29332, 29417, 29527, 29608, 29688, 29740, 29818, 29920, 29970, 30069,
    30189, 30213, 30331, 30354, 30422, 30468, 30535, 30623, 30667, 30689, 30732, 30859, 30941, 30982, 31063, 31103,
    31162};
// Index i must name the same prime here and in kLogTable; LogInteger goes on from index 9 with 29.
constexpr uint32_t kSmallPrimes[9] = {2, 3, 5, 7, 11, 13, 17, 19, 23};

template <class T>
T ClampTo(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Running three-tap smoothing of entries 1..last-1.
void Smooth(int32_t* c, int last) {
  // Each c[i - 1] has already been replaced, so the loop's direction is part of the result. Both
  // ends stay fixed, and a straight line such as 0 1 2 3 comes out unchanged.
  for (int i = 1; i < last; ++i) c[i] = (c[i - 1] + c[i] + c[i + 1]) / 3;
}

// First index n >= 1 with pos[n] >= x, bounded by the grid.
uint32_t Cell(const uint32_t* pos, uint32_t g, int64_t x) {
  // Starting at 1 guarantees a lower neighbour: with positions 0 17 34, an x of 20 gives 2, the
  // cell from 17 to 34. An x past the end gets the last cell. Positions must rise strictly, since
  // the callers divide by the cell width.
  uint32_t n = 1;
  while (n < g - 1 && static_cast<int64_t>(pos[n]) < x) ++n;
  return n;
}

// A 4081-entry curve read at a 16-bit position.
uint32_t Read16(const int32_t* curve, uint32_t p) {
  // The upper 12 bits choose the curve entry and the low 4 blend it with the next. The weights add
  // up to 16, which turns 0..4080 into 0..65280: position 40 has h = 2 and f = 8, and an identity
  // curve gives 8 * 2 + 8 * 3 = 40.
  const uint32_t h = (p & 0xFFFF) >> 4;
  const uint32_t f = p - 16 * h;
  // Entry 4080 has no right neighbour, so from position 65280 on the result is full scale whatever
  // the curve holds.
  if (h >= 4080) return 65280;
  const int64_t v = static_cast<int64_t>(16 - f) * curve[h] + static_cast<int64_t>(f) * curve[h + 1];
  return static_cast<uint32_t>(ClampTo<int64_t>(v, 0, 65280));
}

// Saturation: the two larger coordinates move away from the smallest.
void Stretch(int64_t* a, int64_t* b, int64_t* c, int32_t s, int64_t full) {
  if (s == 0 || (*a == *b && *b == *c)) return;
  // For s from -50 to 50 the factor is 50 to 150 percent: (10, 60, 110) at s = 50 becomes (10, 85,
  // 160). A negative s draws the values together. The smallest stays put, so only the upper limit
  // needs a clamp.
  const int64_t f = s + 100;
  if (*a <= *b && *a <= *c) {
    *b = *a + (*b - *a) * f / 100;
    *c = *a + (*c - *a) * f / 100;
  } else if (*a > *b && *b <= *c) {
    *a = *b + (*a - *b) * f / 100;
    *c = *b + (*c - *b) * f / 100;
  } else {
    // When the third coordinate is the smallest, the setting acts at 80 percent: s = 50 gives 140,
    // not 150.
    const int64_t f2 = 100 + (80 * s) / 100;
    *a = *c + (*a - *c) * f2 / 100;
    *b = *c + (*b - *c) * f2 / 100;
  }
  *a = *a > full ? full : *a;
  *b = *b > full ? full : *b;
  *c = *c > full ? full : *c;
}

// The four corners and weights of the resampling tetrahedron (weights on the
// x cell's scale W); corner bits are x, y, z.
struct Corners {
  uint32_t c[4];
  uint64_t w[4];
};
// Walks from corner 000 to 111, switching on the axis with the largest fraction first. The weights
// add up to W, and the order tested in each case keeps the unsigned differences from wrapping,
// provided no fraction exceeds W. With W = 16 and fractions 2, 9, 5 the weights are 7, 4, 3, 2 on
// corners 000, 010, 011, 111.
Corners Tree(uint64_t fx, uint64_t fy, uint64_t fz, uint64_t W) {
  if (fx < fy && fx < fz) {
    if (fy >= fz) return {{0b000, 0b010, 0b011, 0b111}, {W - fy, fy - fz, fz - fx, fx}};
    return {{0b000, 0b001, 0b011, 0b111}, {W - fz, fz - fy, fy - fx, fx}};
  }
  if (fx < fy) return {{0b000, 0b010, 0b110, 0b111}, {W - fy, fy - fx, fx - fz, fz}};
  if (fx < fz) return {{0b000, 0b001, 0b101, 0b111}, {W - fz, fz - fx, fx - fy, fy}};
  if (fy >= fz) return {{0b000, 0b100, 0b110, 0b111}, {W - fx, fx - fy, fy - fz, fz}};
  return {{0b000, 0b100, 0b101, 0b111}, {W - fx, fx - fz, fz - fy, fy}};
}

// Resamples the work LUT through curves 1..3 (8-bit or 16-bit data).
template <class T, bool Wide>
uint32_t ResampleLut(DclLutWork* work, const int32_t* curves, int32_t saturation, MgrMemMgr* mem) {
  const uint32_t size = Mgr_GetMemSize(mem, work->table);
  const uint32_t g = work->gridCount, n = work->inkCount;
  // Multiplied in 64 bits, because a grid of 2000 already has more points than 32 bits can count.
  if (size == 0 || g < 2 || uint64_t{g} * g * g * n * sizeof(T) > size) return 1;
  auto* out = static_cast<T*>(Mgr_AllocMem(mem, size));
  if (out == nullptr) return 1;
  const T* old = static_cast<const T*>(work->table);
  const uint32_t* P = work->gridPos;
  const int64_t full = Wide ? 65280 : 255;
  const int32_t* c1 = curves + (Wide ? kAdjCurve16 : kAdjCurve8);
  const int32_t* c2 = c1 + (Wide ? kAdjCurve16 : kAdjCurve8);
  const int32_t* c3 = c2 + (Wide ? kAdjCurve16 : kAdjCurve8);
  auto read = [](const int32_t* c, int64_t v) -> int64_t {
    if (Wide) return Read16(c, static_cast<uint32_t>(v));
    return c[ClampTo<int64_t>(v, 0, 255)];
  };
  for (uint32_t i = 0; i < g; ++i)
    for (uint32_t j = 0; j < g; ++j)
      for (uint32_t k = 0; k < g; ++k) {
        int64_t a = P[i], b = P[j], c = P[k];
        int64_t x = a, y = b, z = c;
        // The first and last grid points skip saturation and curves. They fall exactly on a corner
        // of their cell, so their inks are copied unchanged whatever the settings.
        const bool corner = (i == 0 && j == 0 && k == 0) || (i == g - 1 && j == g - 1 && k == g - 1);
        if (!corner) {
          Stretch(&a, &b, &c, saturation, full);
          x = read(c1, a);
          y = read(c2, b);
          z = read(c3, c);
        }
        const uint32_t x1 = Cell(P, g, x), y1 = Cell(P, g, y), z1 = Cell(P, g, z);
        const uint32_t cx[2] = {x1 - 1, x1}, cy[2] = {y1 - 1, y1}, cz[2] = {z1 - 1, z1};
        // The y and z fractions are rescaled to the x cell's width W, because Tree compares the
        // three and shares out one total. A fraction of 5 in a y cell of width 10 becomes 8 when W
        // is 16.
        const uint64_t W = P[x1] - P[x1 - 1];
        // A position outside the grid takes the value at the nearest edge; extrapolating would
        // need negative weights.
        const uint64_t fx = static_cast<uint64_t>(ClampTo<int64_t>(x - P[x1 - 1], 0, static_cast<int64_t>(W)));
        const uint64_t fy = static_cast<uint64_t>(ClampTo<int64_t>(y - P[y1 - 1], 0, P[y1] - P[y1 - 1])) * W /
                            (P[y1] - P[y1 - 1]);
        const uint64_t fz = static_cast<uint64_t>(ClampTo<int64_t>(z - P[z1 - 1], 0, P[z1] - P[z1 - 1])) * W /
                            (P[z1] - P[z1 - 1]);
        const Corners t = Tree(fx, fy, fz, W);
        const T* corner4[4];
        for (int q = 0; q < 4; ++q) {
          // z moves fastest in the table, with n ink values at each point. Bit 2 picks the x side,
          // bit 1 the y side and bit 0 the z side.
          const uint32_t bits = t.c[q];
          corner4[q] = old + ((uint64_t{cx[(bits >> 2) & 1]} * g + cy[(bits >> 1) & 1]) * g + cz[bits & 1]) * n;
        }
        T* dst = out + ((uint64_t{i} * g + j) * g + k) * n;
        for (uint32_t ink = 0; ink < n; ++ink) {
          if (Wide) {
            uint64_t v = 0;
            // Each term is divided on its own, while the 8-bit branch divides the sum once. The
            // truncations can leave this result up to 3 lower, so merging the branches would
            // change the output.
            for (int q = 0; q < 4; ++q) v += corner4[q][ink] * t.w[q] / W;
            dst[ink] = static_cast<T>(v);
          } else {
            uint64_t v = 0;
            for (int q = 0; q < 4; ++q) v += corner4[q][ink] * t.w[q];
            dst[ink] = static_cast<T>(v / W);
          }
        }
      }
  // Released only after the last read through `old`. The work LUT then owns the new block, which
  // comes from the same manager.
  if (Mgr_FreeMem(mem, work->table) != 0) return 1;
  work->table = out;
  return 0;
}

// The one-axis counterpart of ResampleLut. Entries are 32-bit in both widths; Wide only selects
// the scale of the positions and the curve.
template <bool Wide>
uint32_t ResampleGray(DclGrayLutWork* gray, const int32_t* curve1, MgrMemMgr* mem) {
  const uint32_t g = gray->gridCount, n = gray->inkCount;
  if (gray->table == nullptr || g < 2) return 1;
  const uint32_t size = Mgr_GetMemSize(mem, gray->table);
  if (size == 0 || uint64_t{g} * n * 4 > size) return 1;
  auto* out = static_cast<uint32_t*>(Mgr_AllocMem(mem, size));
  if (out == nullptr) return 1;
  const uint32_t* P = gray->gridPos;
  for (uint32_t r = 0; r < g; ++r) {
    int64_t t = P[r];
    if (r != 0 && r != g - 1) t = Wide ? Read16(curve1, P[r]) : curve1[ClampTo<int64_t>(P[r], 0, 255)];
    const uint32_t c = Cell(P, g, t);
    const int64_t lo = P[c - 1], hi = P[c];
    // Keeps both weights from going negative: in a cell from 17 to 34, t = 20 gives the upper row
    // 3 parts of 17 and the lower row 14.
    t = ClampTo<int64_t>(t, lo, hi);
    const uint32_t* row = gray->table + uint64_t{c} * n;
    const uint32_t* prev = row - n;
    for (uint32_t k = 0; k < n; ++k)
      out[uint64_t{r} * n + k] = static_cast<uint32_t>((row[k] * (t - lo) + prev[k] * (hi - t)) / (hi - lo));
  }
  if (Mgr_FreeMem(mem, gray->table) != 0) return 1;
  gray->table = out;
  return 0;
}

template <bool Wide>
uint32_t AdjustColorImpl(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_COLOR_ADJUST_INFO* adj,
                         MgrMemMgr* mem) {
  if (work == nullptr || adj == nullptr) return 1;
  // Tables of another dimension are left alone and reported as success; a gray table passed with
  // them is not touched either.
  if (work->dimension != 3) return 0;
  const int len = Wide ? kAdjCurve16 : kAdjCurve8;
  auto* curves = static_cast<int32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(4 * len * sizeof(int32_t))));
  if (curves == nullptr) return 1;
  const auto gammaOf = [adj](uint32_t own) {
    // A gamma of -1 keeps the table's own value; the gamma step then returns early because both
    // arguments are equal.
    return adj->gamma != -1 ? static_cast<uint32_t>(adj->gamma) : own;
  };
  // Curve 0 from brightness and contrast, copied to 1..3, then gamma and
  // strengths per axis.
  const auto build = [&](uint32_t ownGamma, int32_t r, int32_t g, int32_t b) -> uint32_t {
    // Each call restarts from the identity, so the gray pass inherits nothing from the colour
    // pass.
    for (int i = 0; i < len; ++i) curves[i] = i;
    if (Wide) {
      Dcls_AdjustBrightness16bit(curves, adj->brightness);
      Dcls_AdjustContrast16bit(curves, adj->contrast);
    } else {
      Dcls_AdjustBrightness8bit(curves, adj->brightness);
      Dcls_AdjustContrast8bit(curves, adj->contrast);
    }
    for (int c = 1; c <= 3; ++c)
      for (int i = 0; i < len; ++i) curves[c * len + i] = curves[i];
    if (Wide) {
      if (Dcls_AdjustGamma16bit(curves + len, gammaOf(ownGamma), ownGamma, mem) != 0) return 1;
      // Called even for zero strengths, because it also clamps what gamma added and smooths the
      // curves.
      Dcls_AdjustStrength16bit(curves + len, r, g, b);
    } else {
      Dcls_AdjustGamma8bit(curves + len, gammaOf(ownGamma), ownGamma);
      Dcls_AdjustStrength8bit(curves + len, r, g, b);
    }
    return 0;
  };
  uint32_t rc = build(work->gamma, adj->r_strength, adj->g_strength, adj->b_strength);
  if (rc == 0)
    rc = Wide ? ResampleLut<uint16_t, true>(work, curves, adj->saturation, mem)
              : ResampleLut<uint8_t, false>(work, curves, adj->saturation, mem);
  if (rc == 0 && gray != nullptr) {
    // This overwrites the curves, so the colour LUT must be finished first. With zero strengths
    // curves 1 to 3 are equal, and curve 1 can serve alone.
    rc = build(gray->gamma, 0, 0, 0);
    if (rc == 0) rc = ResampleGray<Wide>(gray, curves + len, mem);
  }
  // Reached after a failed step too, so the curves are released on both outcomes.
  if (Mgr_FreeMem(mem, curves) != 0) rc = 1;
  return rc;
}

}  // namespace

// Adds the logs of the prime factors: 12 gives 2 * 3466 + 5493 = 12425. What remains after
// dividing out the primes up to 23 is taken as one prime, which holds below 29 * 29 = 841;
// TranslateGamma asks for at most 511. A remainder that is not in the table adds nothing.
uint32_t LogInteger(uint32_t n) {
  uint32_t sum = 0;
  // Zero is divisible by every prime, so the division loop would not end.
  if (n == 0) return 0;
  for (int i = 0; i < 9; ++i) {
    while (n % kSmallPrimes[i] == 0) {
      n /= kSmallPrimes[i];
      sum += static_cast<uint32_t>(kLogTable[i]);
    }
    if (n == 1) return sum;
  }
  // Counts the primes passed and must keep step with kLogTable. Dividing by 3 to 23 is enough up
  // to 509, and 2 is left out because the candidates are odd.
  int index = 9;
  for (uint32_t cand = 29; cand <= 509; cand += 2) {
    bool prime = true;
    for (int i = 1; i < 9; ++i)
      if (cand % kSmallPrimes[i] == 0) prime = false;
    if (!prime) continue;
    if (cand == n) return sum + static_cast<uint32_t>(kLogTable[index]);
    ++index;
  }
  return sum;
}

// Raises x / 255 to the power g / 1000 and scales back to 0..255 by comparing integer logarithms.
// It takes the first k whose n = 2k + 1 passes the target, which rounds to the nearest level. For
// x = 128 and g = 2000 the log must exceed about 24291: 127 has 24221 and 129 has 5493 + 18806 =
// 24299, so k is 64.
uint32_t TranslateGamma(uint32_t x, uint32_t g) {
  if (x == 0) return 0;
  if (x >= 255) return 255;
  const int64_t g2 = (static_cast<int64_t>(g) * 2048) / 1000;
  // 27706 is LogInteger(255), that is 5493 + 8047 + 14166 for 3 * 5 * 17.
  const int64_t A = 27706 * g2 - 63855256;
  const int64_t B = static_cast<int64_t>(LogInteger(x)) * g2;
  // The loop's test for k = 0, where n would be 1 and its log 0.
  if (B < A) return 0;
  uint32_t k = 0;
  for (uint32_t n = 3; k < 255; n += 2) {
    ++k;
    if (2048 * static_cast<int64_t>(LogInteger(n)) + A > B) break;
  }
  return k;
}

// Joins a cubic and a line of slope m / 100 at K, where value and slope agree apart from rounding.
// On an identity curve, b = -50 gives m = 200, K = 192 and a = 118, and 128 becomes 37. Positive b
// mirrors this at the top: b = 50 takes 128 to 219.
void Dcls_AdjustBrightness8bit(int32_t* curve, int32_t b) {
  // More than a shortcut: b = 0 would give m = 100 and K = 256 below, and the division for `a`
  // would be by zero.
  if (b == 0) return;
  for (int64_t i = 0; i < kAdjCurve8; ++i) {
    const int64_t c = curve[i];
    int64_t out;
    if (b < 0) {
      const int64_t m = 10000 / (b + 100);
      const int64_t K = (768 * m - 76800) / (2 * m);
      const int64_t a = (m * 65536) / (3 * K * K);
      out = i < K ? (c * a * c * c) / 6553600 : (c * m + 25600 - 256 * m) / 100;
    } else {
      const int64_t m = 10000 / (100 - b);
      const int64_t K = (76800 - 256 * m) / (2 * m);
      const int64_t a = (m * 65536) / (3 * (K - 256) * (K - 256));
      const int64_t d = c - 256;
      out = i < K ? c * m / 100 : (d * d * (d * a)) / 6553600 + 256;
    }
    curve[i] = static_cast<int32_t>(ClampTo<int64_t>(out, 0, 255));
  }
}

// Negative k flattens the line around 128: at -50, 0 becomes 64 and 255 becomes 191. Positive k
// steepens the middle and rounds both ends with cubics: on an identity curve, k = 50 has slope 2
// between L = 96 and H = 160, and 64 falls to 18.
void Dcls_AdjustContrast8bit(int32_t* curve, int32_t k) {
  if (k == 0) return;
  for (int64_t i = 0; i < kAdjCurve8; ++i) {
    const int64_t c = curve[i];
    int64_t out;
    if (k < 0) {
      const int64_t v = c * (k + 100) - 128 * k;
      out = v < -99 ? 0 : (v >= 25600 ? 255 : v / 100);
    } else {
      const int64_t m = 10000 / (100 - k);
      const int64_t L = (384 * m - 38400) / (2 * m);
      const int64_t H = (128 * m + 38400) / (2 * m);
      const int64_t aL = L > 0 ? (m * 65536) / (3 * L * L) : 0;
      const int64_t aH = (m * 65536) / (3 * (H - 256) * (H - 256));
      const int64_t d = c - 256;
      if (i < L)
        out = (c * c * (c * aL)) / 6553600;
      else if (i >= H)
        out = (d * d * (d * aH)) / 6553600 + 256;
      else
        out = (c * m + 12800 - 128 * m) / 100;
    }
    curve[i] = static_cast<int32_t>(ClampTo<int64_t>(out, 0, 255));
  }
}

// Adds the shift that gamma gives input x, rather than passing the curve's value through gamma.
// Sums may leave 0..255, so Dcls_AdjustStrength8bit has to run before the curves are read.
void Dcls_AdjustGamma8bit(int32_t* curves, uint32_t gamma, uint32_t referenceGamma) {
  if (gamma == referenceGamma || referenceGamma == 0) return;
  const uint32_t g = (gamma * 1000) / referenceGamma;
  for (uint32_t x = 0; x < 256; ++x) {
    const int32_t delta = static_cast<int32_t>(TranslateGamma(x, g)) - static_cast<int32_t>(x);
    for (int c = 0; c < 3; ++c) curves[c * kAdjCurve8 + static_cast<int>(x)] += delta;
  }
}

void Dcls_AdjustStrength8bit(int32_t* curves, int32_t r, int32_t g, int32_t b) {
  const int32_t add[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    int32_t* curve = curves + c * kAdjCurve8;
    // Clamping before smoothing keeps the averages in range as well.
    for (int i = 0; i < kAdjCurve8; ++i) curve[i] = ClampTo(curve[i] + add[c], 0, 255);
    Smooth(curve, kAdjCurve8 - 1);
  }
}

// The 8-bit shape on a scale 16 times finer, 0 to 4080.
void Dcls_AdjustBrightness16bit(int32_t* curve, int32_t b) {
  if (b == 0) return;
  for (int64_t i = 0; i < kAdjCurve16; ++i) {
    const int64_t c = curve[i];
    int64_t out;
    if (b < 0) {
      const int64_t m = 10000 / (b + 100);
      const int64_t K = (12243 * m - 1224300) / (2 * m);
      const int64_t D = (3 * K * K) / 10;
      const int64_t a = D > 0 ? static_cast<int64_t>(static_cast<uint64_t>(m) * 16654561u / static_cast<uint64_t>(D)) : 0;
      if (i < K) {
        // Dividing by 4081 after each product keeps the cube small; 16654561 in `a` is 4081
        // squared and makes up for it. At b = -50, 2040 gives 1019, then 509, and with a = 1185
        // the result is 603.
        const int64_t t = ((c * c / 4081) * c) / 4081;
        out = (t * a) / 1000;
      } else {
        out = (c * m + (100 - m) * 4081) / 100;
      }
    } else {
      const int64_t m = 10000 / (100 - b);
      const int64_t K = ((300 - m) * 4081) / (2 * m);
      const int64_t D = (3 * (K - 4081) * (K - 4081)) / 10;
      const int64_t a = D > 0 ? (m * 16654561) / D : 0;
      if (i < K) {
        out = c * m / 100;
      } else {
        const int64_t d = c - 4081;
        const int64_t t = ((d * d / 4081) * d) / 4081;
        out = (t * a) / 1000 + 4081;
      }
    }
    curve[i] = static_cast<int32_t>(ClampTo<int64_t>(out, 0, 4080));
  }
}

// Pivots on 2040, the middle of the scale: at k = -50 the ends move to 1020 and 3060. At k = 50
// the straight part runs from L = 1530 to H = 2550.
void Dcls_AdjustContrast16bit(int32_t* curve, int32_t k) {
  if (k == 0) return;
  for (int64_t i = 0; i < kAdjCurve16; ++i) {
    const int64_t c = curve[i];
    int64_t out;
    if (k < 0) {
      const int64_t v = c * (k + 100) - 2040 * k;
      out = v < -99 ? 0 : (v >= 408100 ? 4080 : v / 100);
    } else {
      const int64_t m = 10000 / (100 - k);
      const int64_t L = (6120 * m - 612000) / (2 * m);
      const int64_t H = (2040 * m + 612000) / (2 * m);
      const int64_t dL = (3 * L * L) / 10, dH = (3 * (H - 4081) * (H - 4081)) / 10;
      const int64_t aL = dL > 0 ? (m * 16654561) / dL : 0;
      const int64_t aH = dH > 0 ? (m * 16654561) / dH : 0;
      if (i < L) {
        const int64_t t = ((c * c / 4081) * c) / 4081;
        out = (t * aL) / 1000;
      } else if (i >= H) {
        const int64_t d = c - 4081;
        const int64_t t = ((d * d / 4081) * d) / 4081;
        out = (t * aH) / 1000 + 4081;
      } else {
        out = (c * m + (100 - m) * 2040) / 100;
      }
    }
    curve[i] = static_cast<int32_t>(ClampTo<int64_t>(out, 0, 4080));
  }
}

// Works gamma out at 256 points, smooths them and spreads each step over 16 curve entries. Unlike
// the 8-bit version it needs memory, so it can fail and return 1.
uint32_t Dcls_AdjustGamma16bit(int32_t* curves, uint32_t gamma, uint32_t referenceGamma, MgrMemMgr* mem) {
  if (gamma == referenceGamma || referenceGamma == 0) return 0;
  auto* T = static_cast<int32_t*>(Mgr_AllocMem(mem, 256 * sizeof(int32_t)));
  if (T == nullptr) return 1;
  const uint32_t g = (gamma * 1000) / referenceGamma;
  for (uint32_t x = 0; x < 256; ++x) T[x] = static_cast<int32_t>(TranslateGamma(x, g));
  Smooth(T, 255);
  for (int c = 0; c < 3; ++c) {
    int32_t* curve = curves + c * kAdjCurve16;
    for (int x = 0; x < 255; ++x)
      for (int t = 0; t < 16; ++t) {
        const int i = 16 * x + t;
        // The blend is gamma's target, and subtracting i turns it into a shift. With T[10] = 4,
        // T[11] = 5 and t = 8, entry 168 has the target 72 and moves by -96.
        curve[i] += (16 - t) * T[x] + t * T[x + 1] - i;
      }
    // Set outright to 16 * 255 = 4080, replacing what brightness and contrast left there.
    curve[4080] = 16 * T[255];
  }
  return Mgr_FreeMem(mem, T) != 0 ? 1 : 0;
}

void Dcls_AdjustStrength16bit(int32_t* curves, int32_t r, int32_t g, int32_t b) {
  const int32_t add[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    int32_t* curve = curves + c * kAdjCurve16;
    // Strengths count 8-bit levels, hence the factor 16: a strength of 10 adds 160.
    for (int i = 0; i < kAdjCurve16; ++i) curve[i] = ClampTo(curve[i] + 16 * add[c], 0, 4080);
    // Entries at full scale are skipped so that smoothing does not pull them down; the 8-bit
    // version smooths them like the rest.
    for (int i = 1; i < 4080; ++i)
      if (curve[i] != 4080) curve[i] = (curve[i - 1] + curve[i] + curve[i + 1]) / 3;
  }
}

// Checks the settings before changing anything, so a refused setting leaves both tables as they
// were. Range and output-type refusals record a detail code; the null and element-size exits just
// return 1.
template <class B>
uint32_t Dcl_AdjustColor(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_HALFTONE_INFO* halftoneInfo,
                         const _QVS_CPR_OPTION_INFO* optionInfo, uint32_t elementSize,
                         const DclLutCreateParam* param, MgrMemMgr* mem) {
  if (halftoneInfo == nullptr || optionInfo == nullptr) return 1;
  // A copy, since the colour control flag may zero settings and the caller's options must stay as
  // given.
  _QVS_CPR_COLOR_ADJUST_INFO adj = optionInfo->color_adj;
  const int32_t ranged[6] = {adj.brightness, adj.contrast, adj.saturation, adj.r_strength, adj.g_strength,
                             adj.b_strength};
  // The range also protects the curve formulas, whose divisors 100 + v and 100 - v stay at 50 or
  // more.
  for (int32_t v : ranged) {
    if (v < -50 || v > 50) {
      ErrorInfo<B>::Set(B::Detail(204, 1));
      return 1;
    }
  }
  if (adj.gamma != -1 && (adj.gamma < 50 || adj.gamma > 300)) {
    ErrorInfo<B>::Set(B::Detail(204, 2));
    return 1;
  }
  if (halftoneInfo->output_type == 0 &&
      (adj.saturation != 0 || adj.r_strength != 0 || adj.g_strength != 0 || adj.b_strength != 0)) {
    ErrorInfo<B>::Set(B::Detail(204, 3));
    return 1;
  }
  // Gamma survives when colour control is off. The checks have already seen the original values,
  // so an out-of-range setting is refused even if it would be zeroed here.
  if (param != nullptr && param->colorControlFlag == 0) {
    adj.brightness = adj.contrast = adj.saturation = 0;
    adj.r_strength = adj.g_strength = adj.b_strength = 0;
  }
  if (elementSize == 1) return Dcl_AdjustColor8bit(work, gray, &adj, mem);
  if (elementSize == 2) return Dcl_AdjustColor16bit(work, gray, &adj, mem);
  return 1;
}

uint32_t Dcl_AdjustColor8bit(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_COLOR_ADJUST_INFO* adjust,
                             MgrMemMgr* mem) {
  return AdjustColorImpl<false>(work, gray, adjust, mem);
}

uint32_t Dcl_AdjustColor16bit(DclLutWork* work, DclGrayLutWork* gray, const _QVS_CPR_COLOR_ADJUST_INFO* adjust,
                              MgrMemMgr* mem) {
  return AdjustColorImpl<true>(work, gray, adjust, mem);
}

uint32_t Dcl_AdjustDuty(DclLutWork* work, DclGrayLutWork* gray, const uint32_t* dutyBlock, uint32_t elementSize,
                        const CgrClrMgr* colourManager) {
  if ((elementSize != 1 && elementSize != 2) || work == nullptr) return 1;
  const uint32_t v = Dcm_GetDutyFactorValue(dutyBlock);
  if (v == kDutyOne) {
    work->dutyScale = kDutyOne;
    return 0;
  }
  if (v == kAbsent) {
    work->dutyScale = kDutyOne;
    return 1;
  }
  if (Cgr_GetColorIOFormat(colourManager) == 2 && work->dimension == 4) return 1;
  // For other dimensions the factor is only stored; neither the entries nor the gray table are
  // scaled.
  if (work->dimension != 3) {
    work->dutyScale = v;
    return 0;
  }
  if (work->table == nullptr) return 1;
  const uint64_t cap = elementSize == 1 ? 255 : 65280;
  const auto scale = [v, cap](uint64_t e) {
    // A 10-bit fixed-point product, rounded by the 512: v = 1024 keeps e, and v = 512 takes 255 to
    // (130560 + 512) >> 10 = 128. Larger factors can pass the cap, hence the limit.
    const uint64_t s = (e * v + 512) >> 10;
    return s > cap ? cap : s;
  };
  const uint64_t count = uint64_t{work->gridCount} * work->gridCount * work->gridCount * work->inkCount;
  if (elementSize == 1) {
    auto* t = static_cast<uint8_t*>(work->table);
    for (uint64_t i = 0; i < count; ++i) t[i] = static_cast<uint8_t>(scale(t[i]));
  } else {
    auto* t = static_cast<uint16_t*>(work->table);
    for (uint64_t i = 0; i < count; ++i) t[i] = static_cast<uint16_t>(scale(t[i]));
  }
  // The gray entries are 32-bit but get the same cap as the colour table.
  if (gray != nullptr && gray->table != nullptr) {
    const uint64_t g = uint64_t{gray->gridCount} * gray->inkCount;
    for (uint64_t i = 0; i < g; ++i) gray->table[i] = static_cast<uint32_t>(scale(gray->table[i]));
  }
  return 0;
}

template uint32_t Dcl_AdjustColor<CprBuild>(DclLutWork*, DclGrayLutWork*, const _QVS_CPR_HALFTONE_INFO*,
                                            const _QVS_CPR_OPTION_INFO*, uint32_t, const DclLutCreateParam*,
                                            MgrMemMgr*);
template uint32_t Dcl_AdjustColor<Q8Build>(DclLutWork*, DclGrayLutWork*, const _QVS_CPR_HALFTONE_INFO*,
                                           const _QVS_CPR_OPTION_INFO*, uint32_t, const DclLutCreateParam*,
                                           MgrMemMgr*);

}  // namespace zr::hte
