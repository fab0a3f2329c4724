// Models of the LUT data rules for the LUT suites, written from the rules
// themselves: double-gamma tables, the built-in rebuild grids, the source
// grid index and the 8-bit tetrahedral interpolation of a rebuilt point.
// They share no table, helper or lookup with the engine.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace zr::hte::lutmodel {

using U32s = std::vector<uint32_t>;

// Decode (256) and encode (257) tables of a double-gamma pair (percentages).
inline void DoubleGammaTables(uint32_t a, uint32_t b, U32s& dec, U32s& enc) {
  const auto D = [&](uint32_t u) { return ((((a - b) * u) / 100) * u) / 8160 + (b * 8160) / 100; };
  dec.assign(256, 0);
  for (uint32_t i = 0; i < 256; ++i) dec[i] = (i * 2088960) / D(8160 - 32 * i);
  enc.assign(257, 0);
  const uint32_t t = 532684800 / ((b * 8160) / 100);
  uint32_t j = 0, w = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t target = std::min(256 * i, t);
    while (w < target) {
      ++j;
      w = (j * 65280) / D(8160 - j);
    }
    enc[i] = j;
  }
  enc[256] = enc[255];
}

inline uint32_t Encode(const U32s& enc, uint32_t x) {
  const uint32_t h = x >> 8, f = x & 255;
  return (enc[h] + (((enc[h + 1] - enc[h]) * f) >> 8) + 16) >> 5;
}

// The built-in rebuild grids on the 8-bit scale: 3D of 32 or 64 points, 4D
// of 32.
inline U32s BuiltInGrid(int dim, uint32_t count) {
  if (dim == 4)
    return {0,   4,   9,   15,  21,  28,  36,  44,  53,  61,  70,  78,  87,  95,  104, 112,
            121, 129, 138, 146, 155, 164, 173, 182, 191, 200, 209, 218, 227, 236, 245, 255};
  if (count == 32)
    return {0,   8,   17,  26,  35,  44,  53,  62,  71,  80,  89,  98,  107, 116, 125, 134,
            143, 152, 161, 170, 179, 188, 197, 206, 215, 224, 233, 239, 244, 248, 252, 255};
  return {0,   5,   10,  15,  20,  24,  28,  32,  37,  41,  45,  49,  54,  58,  62,  66,  71,  75,  79,  83,  88,  92,
          96,  100, 105, 109, 113, 117, 122, 126, 130, 134, 139, 143, 147, 151, 156, 160, 164, 168, 173, 177, 181, 185,
          190, 194, 198, 202, 207, 211, 215, 219, 223, 227, 231, 234, 237, 240, 243, 246, 249, 251, 253, 255};
}

// 8-bit source grid index: level -> grid coordinate with 7 fraction bits.
inline U32s SourceIndex8(const U32s& g) {
  U32s out(256, 0);
  const auto G = static_cast<uint32_t>(g.size());
  if (G < 2) return out;
  uint32_t j = 0;
  for (uint32_t i = 0; i + 1 < G; ++i) {
    const int64_t d = static_cast<int64_t>(g[i + 1]) - g[i];
    for (int64_t c = 0; c < d; ++c, ++j)
      out[j] = static_cast<uint32_t>(((((static_cast<int64_t>(j) - g[i]) << 7) + d / 2) / d) + (int64_t{i} << 7));
  }
  out[j] = (G - 1) << 7;
  return out;
}

// An 8-bit source LUT: G points per axis, n inks per point, row-major with
// the last axis fastest; the inks' colour codes.
struct Source8 {
  const uint8_t* table;
  uint32_t G, n;
  U32s index;
  U32s codes;
};

// The values of every ink of a rebuilt 8-bit point at input `in` (dim 3 or 4).
inline U32s Point8(const Source8& s, const int32_t* in, int dim, const U32s& dec, const U32s& enc) {
  struct Axis {
    int64_t cell, frac;
  } ax[4];
  bool over = false;
  int64_t excess = 0;
  for (int a = 0; a < dim; ++a) {
    int64_t p = in[a];
    if (p > 255) {
      over = true;
      excess += (p - 255) * (p - 255);
      p = 255;
    }
    const int64_t q = s.index[static_cast<size_t>(p)];
    ax[a] = {q >> 7, q & 127};
    if (ax[a].cell == s.G - 1) ax[a] = {s.G - 2, 128};
  }
  const int64_t G = s.G, n = s.n;
  const int64_t sC = dim == 4 ? n * G : n, sB = sC * G, sA = sB * G;
  // The tetrahedron of the first three fractions.
  const int64_t fa = ax[0].frac, fb = ax[1].frac, fc = ax[2].frac;
  const int key = (fb < fc ? 1 : 0) + (fa < fc ? 2 : 0) + (fa < fb ? 4 : 0);
  int64_t w[4], off[3];
  switch (key) {
    case 0: w[0] = 128 - fa, w[1] = fa - fb, w[2] = fb - fc, w[3] = fc, off[0] = sA, off[1] = sA + sB; break;
    case 1: w[0] = 128 - fa, w[1] = fa - fc, w[2] = fc - fb, w[3] = fb, off[0] = sA, off[1] = sA + sC; break;
    case 3: w[0] = 128 - fc, w[1] = fc - fa, w[2] = fa - fb, w[3] = fb, off[0] = sC, off[1] = sA + sC; break;
    case 4: w[0] = 128 - fb, w[1] = fb - fa, w[2] = fa - fc, w[3] = fc, off[0] = sB, off[1] = sA + sB; break;
    case 6: w[0] = 128 - fb, w[1] = fb - fc, w[2] = fc - fa, w[3] = fa, off[0] = sB, off[1] = sB + sC; break;
    default: w[0] = 128 - fc, w[1] = fc - fb, w[2] = fb - fa, w[3] = fa, off[0] = sC, off[1] = sB + sC; break;
  }
  off[2] = sA + sB + sC;
  int64_t base = 0;
  for (int a = 0; a < dim; ++a) base = base * G + ax[a].cell;
  base *= n;
  const auto sum = [&](int64_t at, int64_t k) {
    const uint8_t* v = s.table + at + k;
    return dec[v[0]] * w[0] + dec[v[off[0]]] * w[1] + dec[v[off[1]]] * w[2] + dec[v[off[2]]] * w[3];
  };
  U32s out(s.n);
  for (int64_t k = 0; k < n; ++k) {
    if (dim == 3) {
      out[static_cast<size_t>(k)] = Encode(enc, static_cast<uint32_t>(sum(base, k) >> 7));
    } else {
      const int64_t f = ax[3].frac;
      out[static_cast<size_t>(k)] = Encode(enc, static_cast<uint32_t>((sum(base, k) * (128 - f) + sum(base + n, k) * f) >> 14));
    }
  }
  if (over) {
    int64_t r = 0;
    while ((r + 1) * (r + 1) <= excess) ++r;
    for (uint32_t k = 0; k < s.n; ++k)
      if (s.codes[k] < 4) out[k] = static_cast<uint32_t>(std::min<int64_t>(out[k] * (r + 255) / 255, 255));
  }
  return out;
}

// The packed words of an 8-bit entry: ink k in word k / 4 at bit 0, 16, 8, 24.
inline U32s Pack8(const U32s& v) {
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  U32s words((v.size() + 3) / 4, 0);
  for (size_t k = 0; k < v.size(); ++k) words[k / 4] |= v[k] << kShift[k % 4];
  return words;
}

}  // namespace zr::hte::lutmodel
