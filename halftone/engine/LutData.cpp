#include "halftone/engine/LutData.h"

#include <bit>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ColorAdjust.h"
#include "halftone/engine/DblGamma.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutRes.h"

namespace zr::hte {
namespace {

constexpr uint32_t kGrid3D32[32] = {0,   8,   17,  26,  35,  44,  53,  62,  71,  80,  89,  98,  107, 116, 125, 134,
                                    143, 152, 161, 170, 179, 188, 197, 206, 215, 224, 233, 239, 244, 248, 252, 255};
constexpr uint32_t kGrid3D64[64] = {
    0,   5,   10,  15,  20,  24,  28,  32,  37,  41,  45,  49,  54,  58,  62,  66,  71,  75,  79,  83,  88,  92,
    96,  100, 105, 109, 113, 117, 122, 126, 130, 134, 139, 143, 147, 151, 156, 160, 164, 168, 173, 177, 181, 185,
    190, 194, 198, 202, 207, 211, 215, 219, 223, 227, 231, 234, 237, 240, 243, 246, 249, 251, 253, 255};
constexpr uint32_t kGrid4D32[32] = {0,   4,   9,   15,  21,  28,  36,  44,  53,  61,  70,  78,  87,  95,  104, 112,
                                    121, 129, 138, 146, 155, 164, 173, 182, 191, 200, 209, 218, 227, 236, 245, 255};

constexpr uint32_t kShift8[4] = {0, 16, 8, 24};
constexpr uint32_t kCodedAmounts = 0x10000;
constexpr uint32_t kShift16[2] = {0, 16};
// Byte j of a packed 8-bit word holds ink {0, 2, 1, 3}[j] of its group of four.
constexpr uint32_t kPackedByte[4] = {0, 2, 1, 3};

constexpr DclClearRow kClearRows[6] = {{0, 0}, {1, 0}, {1, 0}, {0, 1}, {2, 0}, {2, 1}};

uint32_t FullScale(uint32_t p) { return p == 2 ? kDclFull16 : kDclFull8; }

// A grid coordinate along one axis: cell and fraction (0..one).
struct AxisPos {
  uint32_t cell;
  uint32_t frac;
};

AxisPos Axis8(const uint32_t* index, uint32_t pos, uint32_t g) {
  const uint32_t q = index[pos > kDclFull8 ? kDclFull8 : pos];
  AxisPos a{q >> 7, q & 127};
  if (a.cell >= g - 1) a = {g - 2, 128};
  return a;
}

AxisPos Axis16(const uint32_t* index, uint32_t pos, uint32_t g) {
  if (pos > kDclFull16) pos = kDclFull16;
  const uint32_t e = index[pos >> 8];
  uint64_t frac = e & 0xFFFF;
  // Between two indexed levels the coordinate moves linearly; the last level
  // (65280) has nothing to move to.
  if ((pos & 255) != 0) {
    const uint32_t next = index[(pos >> 8) + 1];
    if (next > e) frac += (static_cast<uint64_t>(pos & 255) * (next - e)) >> 8;
  }
  uint64_t cell = (e >> 16) + (frac >> 16);  // a step across a grid point carries
  frac &= 0xFFFF;
  if (cell >= g - 1) return {g - 2, 0x10000};
  return {static_cast<uint32_t>(cell), static_cast<uint32_t>(frac)};
}

uint32_t ISqrt(uint64_t v) {
  uint64_t r = 0;
  uint64_t bit = uint64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint32_t>(r);
}

// Inputs above full scale push C, M, Y and K (codes below 4) up by the length
// of the excess, capped at full scale.
void OverRange(uint32_t* out, const int32_t* in, uint32_t full, const DclSourceLut* src) {
  uint64_t sum = 0;
  bool over = false;
  for (int a = 0; a < 4; ++a) {
    if (in[a] > static_cast<int32_t>(full)) {
      const uint64_t d = static_cast<uint64_t>(in[a]) - full;
      sum += d * d;
      over = true;
    }
  }
  if (!over) return;
  const uint64_t r = ISqrt(sum);
  const uint32_t n = src->inkCount < kDclMaxInks ? src->inkCount : kDclMaxInks;
  for (uint32_t k = 0; k < n; ++k) {
    if (src->colorCodes[k] >= 4) continue;
    const uint64_t v = static_cast<uint64_t>(out[k]) * (r + full) / full;
    out[k] = static_cast<uint32_t>(v > full ? full : v);
  }
}

uint32_t Clamp(int32_t v, uint32_t full) {
  if (v < 0) return 0;
  return static_cast<uint32_t>(v) > full ? full : static_cast<uint32_t>(v);
}

// Weighted tetrahedral sums for every ink at `base`: 8-bit decoded (not
// shifted) or 16-bit with each term shifted on its own. The corners and
// weights are taken once: a store to `sums` could otherwise alias them.
void TetraSum8(uint32_t* sums, const uint8_t* t, uint64_t base, const DclTetra& th, const uint32_t* dec, uint32_t n) {
  const uint8_t *v0 = t + base, *v1 = v0 + th.off[0], *v2 = v0 + th.off[1], *v3 = v0 + th.off[2];
  const uint32_t w0 = th.w[0], w1 = th.w[1], w2 = th.w[2], w3 = th.w[3];
  for (uint32_t k = 0; k < n; ++k) sums[k] = dec[v0[k]] * w0 + dec[v1[k]] * w1 + dec[v2[k]] * w2 + dec[v3[k]] * w3;
}

void TetraSum16(uint32_t* sums, const uint16_t* t, uint64_t base, const DclTetra& th, uint32_t n) {
  const uint16_t *v0 = t + base, *v1 = v0 + th.off[0], *v2 = v0 + th.off[1], *v3 = v0 + th.off[2];
  const uint64_t w0 = th.w[0], w1 = th.w[1], w2 = th.w[2], w3 = th.w[3];
  for (uint32_t k = 0; k < n; ++k) {
    sums[k] = static_cast<uint32_t>((v0[k] * w0 >> 16) + (v1[k] * w1 >> 16) + (v2[k] * w2 >> 16) + (v3[k] * w3 >> 16));
  }
}

}  // namespace

DclClearRow Dcl_GetClearRow(uint32_t clearFlag) { return clearFlag <= 5 ? kClearRows[clearFlag] : kClearRows[0]; }

uint32_t Dcl_RearrangeLut(uint32_t* words, const uint32_t* values, uint32_t n) {
  const uint32_t count = Dcl_GetLutUnitSizeU32(n);
  for (uint32_t w = 0; w < count; ++w) words[w] = 0;
  for (uint32_t k = 0; k < n; ++k) words[k / 4] |= values[k] << kShift8[k % 4];
  return count;
}

uint32_t Dcl_RearrangeLut16bit(uint32_t* words, const uint32_t* values, uint32_t n) {
  const uint32_t count = Dcl_GetLutUnitSize16BU32(n);
  for (uint32_t w = 0; w < count; ++w) words[w] = 0;
  for (uint32_t k = 0; k < n; ++k) words[k / 2] |= values[k] << kShift16[k % 2];
  return count;
}

bool Dcl_IsGridValid(const uint32_t* pos, uint32_t count, uint32_t maxCount, uint32_t full, uint32_t minStep) {
  if (pos == nullptr || count < 2 || count > maxCount) return false;
  if (pos[0] != 0 || pos[count - 1] != full) return false;
  if (minStep < 1) minStep = 1;
  for (uint32_t i = 1; i < count; ++i) {
    if (pos[i] <= pos[i - 1] || pos[i] - pos[i - 1] < minStep) return false;
  }
  return true;
}

uint32_t Dcl_GetRebuildGridPos(uint32_t* out, uint32_t count, const uint32_t* given, int32_t dimension, int32_t p) {
  if (out == nullptr || (p != 1 && p != 2)) return 1;
  const uint32_t shift = p == 2 ? 8 : 0;
  const uint32_t* builtIn = nullptr;
  if (dimension == 1) {
    if (count != 256) return 1;
    for (uint32_t i = 0; i < 256; ++i) out[i] = i;
    return 0;
  }
  if (dimension != 3 && dimension != 4) return 1;
  if (given != nullptr) {
    if (!Dcl_IsGridValid(given, count, kDclMaxRebuildGrid, FullScale(static_cast<uint32_t>(p)), p == 2 ? 256 : 1))
      return 1;
    std::memcpy(out, given, count * sizeof(uint32_t));
    return 0;
  }
  if (dimension == 4 && count == 32) builtIn = kGrid4D32;
  if (dimension == 3 && count == 32) builtIn = kGrid3D32;
  if (dimension == 3 && count == 64) builtIn = kGrid3D64;
  if (builtIn == nullptr) return 1;
  for (uint32_t i = 0; i < count; ++i) out[i] = builtIn[i] << shift;
  return 0;
}

uint32_t Dcl_GetSrcLutGridPosIndex(uint32_t* out, int32_t p, uint32_t g, const uint32_t* pos) {
  if (out == nullptr || pos == nullptr || (p != 1 && p != 2)) return 1;
  if (!Dcl_IsGridValid(pos, g, kDclMaxGrayGrid, FullScale(static_cast<uint32_t>(p)), 1)) return 1;
  const uint32_t t = p == 1 ? 0 : 8;
  const uint32_t s = p == 1 ? 7 : 16;
  // Entry j is the coordinate of level j << t: the cell holding it, the
  // fraction rounded to nearest. Computed per level, so that 16-bit cells of
  // any width keep every level in its own cell.
  uint32_t i = 0;
  for (uint32_t j = 0; j < 255; ++j) {
    const int64_t x = static_cast<int64_t>(j) << t;
    while (i + 2 < g && x >= pos[i + 1]) ++i;
    const int64_t d = static_cast<int64_t>(pos[i + 1]) - pos[i];
    out[j] = static_cast<uint32_t>((((x - pos[i]) << s) + d / 2) / d + (static_cast<int64_t>(i) << s));
  }
  out[255] = (g - 1) << s;
  return 0;
}

uint32_t Dcl_GetPreTable(uint32_t* out, const uint32_t* pos, uint32_t p, int32_t g) {
  if (out == nullptr || pos == nullptr || (p != 1 && p != 2) || g < 2) return 1;
  const uint32_t count = static_cast<uint32_t>(g);
  if (!Dcl_IsGridValid(pos, count, kDclMaxRebuildGrid, FullScale(p), p == 2 ? 256 : 1)) return 1;
  const int64_t s = p == 1 ? 8 : 16;
  uint32_t i = 0;
  for (uint32_t v = 0; v < 256; ++v) {
    const int64_t x = p == 1 ? v : v * 256;
    if (pos[i] == x) {
      out[v] = i << s;
      ++i;
      if (i >= count) {  // only the full-scale level may end the walk
        if (v != 255) return 1;
        break;
      }
      continue;
    }
    if (pos[i] < x) {
      ++i;
      if (i >= count) return 1;
    }
    const int64_t num = (static_cast<int64_t>(pos[i]) - x) << s;
    out[v] = static_cast<uint32_t>((static_cast<int64_t>(i) << s) - num / (static_cast<int64_t>(pos[i]) - pos[i - 1]));
  }
  return 0;
}

uint32_t Dcl_TetraKey(uint32_t a, uint32_t b, uint32_t c) { return (b < c ? 1u : 0u) + (a < c ? 2u : 0u) + (a < b ? 4u : 0u); }

void Dcls_GetInterpolateVolAndGridOff(DclTetra* t, uint32_t a, uint32_t b, uint32_t c, uint32_t sA, uint32_t sB,
                                      uint32_t sC, uint32_t one) {
  const uint32_t o3 = sA + sB + sC;
  switch (Dcl_TetraKey(a, b, c)) {
    case 0: *t = {{one - a, a - b, b - c, c}, {sA, sA + sB, o3}}; break;
    case 1: *t = {{one - a, a - c, c - b, b}, {sA, sA + sC, o3}}; break;
    case 3: *t = {{one - c, c - a, a - b, b}, {sC, sA + sC, o3}}; break;
    case 4: *t = {{one - b, b - a, a - c, c}, {sB, sA + sB, o3}}; break;
    case 6: *t = {{one - b, b - c, c - a, a}, {sB, sB + sC, o3}}; break;
    default: *t = {{one - c, c - b, b - a, a}, {sC, sB + sC, o3}}; break;  // key 7; 2 and 5 cannot occur
  }
}

namespace {

// One point of the rebuilt table. 8-bit: values are averaged in the linear
// (decoded) domain and re-encoded; 16-bit: each weighted term is shifted on
// its own. A 4D point is the linear blend of two tetrahedra along the fourth
// (innermost) axis.
template <bool Wide>
AxisPos AxisOf(int32_t in, const uint32_t* index, uint32_t g) {
  return Wide ? Axis16(index, Clamp(in, kDclFull16), g) : Axis8(index, Clamp(in, kDclFull8), g);
}

// Sums of the two tetrahedra of a point; the caller's, so that a loop over
// points does not set up fresh arrays for each.
struct TetraSums {
  uint32_t t0[kDclMaxInks + 3], t1[kDclMaxInks + 3];
};

// The blend at grid coordinates already placed (OverRange is the caller's).
template <bool Wide>
void InterpolateAt(uint32_t* out, const AxisPos* ax, int dim, const uint32_t* dec, const uint32_t* enc,
                   const DclSourceLut* src, TetraSums& sums) {
  const uint32_t g = src->gridCount, n = src->inkCount;
  const uint32_t one = Wide ? 0x10000 : 128;
  const uint32_t sC = dim == 4 ? n * g : n;
  DclTetra th;
  Dcls_GetInterpolateVolAndGridOff(&th, ax[0].frac, ax[1].frac, ax[2].frac, sC * g * g, sC * g, sC, one);
  uint64_t base = 0;
  for (int a = 0; a < dim; ++a) base = base * g + ax[a].cell;
  base *= n;
  uint32_t* t0 = sums.t0;
  uint32_t* t1 = sums.t1;
  auto sum = [&](uint32_t* t, uint64_t at) {
    if constexpr (Wide)
      TetraSum16(t, static_cast<const uint16_t*>(src->table), at, th, n);
    else
      TetraSum8(t, static_cast<const uint8_t*>(src->table), at, th, dec, n);
  };
  sum(t0, base);
  if (dim == 3) {
    for (uint32_t k = 0; k < n; ++k) out[k] = Wide ? t0[k] : EncodeDoubleGamma(enc, t0[k] >> 7);
    return;
  }
  sum(t1, base + n);
  const uint64_t f = ax[3].frac;
  for (uint32_t k = 0; k < n; ++k) {
    if (Wide)
      out[k] = static_cast<uint32_t>((t0[k] * (one - f) >> 16) + (t1[k] * f >> 16));
    else
      out[k] = EncodeDoubleGamma(enc, static_cast<uint32_t>((t0[k] * (one - f) + t1[k] * f) >> 14));
  }
}

// One point of the rebuilt table. 8-bit: values are averaged in the linear
// (decoded) domain and re-encoded; 16-bit: each weighted term is shifted on
// its own. A 4D point is the linear blend of two tetrahedra along the fourth
// (innermost) axis.
template <bool Wide>
void Interpolate(uint32_t* out, const int32_t* in, int dim, const uint32_t* dec, const uint32_t* enc,
                 const DclSourceLut* src, const uint32_t* index) {
  AxisPos ax[4];
  for (int a = 0; a < dim; ++a) ax[a] = AxisOf<Wide>(in[a], index, src->gridCount);
  TetraSums sums;
  InterpolateAt<Wide>(out, ax, dim, dec, enc, src, sums);
  if (dim == 4) OverRange(out, in, Wide ? kDclFull16 : kDclFull8, src);
}

// Every point of a rebuilt table, in table order. Each rebuild position is
// placed on the source grid once, not once per point it takes part in.
template <bool Wide>
void FillRebuiltGrid(uint32_t* at, const int32_t* pos, uint32_t g, int dim, const uint32_t* dec,
                     const uint32_t* enc, const DclSourceLut* src, const uint32_t* index, int32_t clearAt) {
  AxisPos axis[kDclMaxRebuildGrid];
  for (uint32_t i = 0; i < g; ++i) axis[i] = AxisOf<Wide>(pos[i], index, src->gridCount);
  const uint32_t n = src->inkCount;
  uint32_t v[kDclMaxInks];
  TetraSums sums;
  uint64_t point = 0;
  for (uint32_t i = 0; i < g; ++i)
    for (uint32_t j = 0; j < g; ++j)
      for (uint32_t k = 0; k < g; ++k)
        for (uint32_t l = 0; l < (dim == 4 ? g : 1u); ++l, ++point) {  // 3D: no fourth axis
          const AxisPos ax[4] = {axis[i], axis[j], axis[k], axis[l]};
          InterpolateAt<Wide>(v, ax, dim, dec, enc, src, sums);
          if (dim == 4) {
            const int32_t in[4] = {pos[i], pos[j], pos[k], pos[l]};
            OverRange(v, in, Wide ? kDclFull16 : kDclFull8, src);
          }
          if (static_cast<int64_t>(point) == clearAt) v[src->clearOrder] = 0;
          at += Wide ? Dcl_RearrangeLut16bit(at, v, n) : Dcl_RearrangeLut(at, v, n);
        }
}

// The 8-bit rebuild over a source already decoded (dec applied once per
// source value, not once per corner of every rebuilt point): the same sums,
// blends, encoding and packing as InterpolateAt<false>, OverRange and
// Dcl_RearrangeLut. The decoded amounts are at most 0xFFFF, so a point's
// sums are those of the table walk.
//
// Along the innermost axis a point's value before encoding is affine in that
// axis's fraction f while the point stays in one source cell (and, in 3D, in
// one tetrahedron), exactly, in integers: in 3D the two weights on either
// side of f's place in the tetrahedron's path are (previous - f) and
// (f - next); in 4D the blend s0 * (128 - f) + s1 * f mixes two tetrahedra
// that do not depend on f at all. So a row of that axis is walked a run of
// such points at a time: the corners are read and weighed once a run, and a
// point costs one multiply-add per two inks and its codes.
//
// Two inks share a 64-bit word, one in each 32-bit half. A value stays below
// 2^30 (weights summing to 128 times amounts below 2^16, in 4D times 128
// again), and sums, differences and products of such words are those of
// each half on its own, so a half that goes negative on the way still ends
// as its ink's value.
//
// Flattened: the encoding and the tetrahedron choice left as calls cost as
// much as the blend itself. With Coded, `codes` holds EncodeDoubleGamma of
// every amount 0..0xFFFF (a large table encodes far more values than that).
template <int Dim, bool Coded>
[[gnu::flatten]] void FillRebuiltGrid8(uint32_t* at, const int32_t* pos, uint32_t g, const uint16_t* decoded,
                                       const uint32_t* enc, const uint8_t* codes, const DclSourceLut* src,
                                       const uint32_t* index, int32_t clearAt) {
  // The code of a value: without the weights' 7 fraction bits (3D), or the
  // weights' and the blend's (4D).
  constexpr uint32_t kDrop = Dim == 3 ? 7 : 14;
  auto code = [enc, codes](uint64_t value) -> uint32_t {
    const auto x = static_cast<uint32_t>(value >> kDrop);
    return Coded ? codes[x & 0xFFFF] : EncodeDoubleGamma(enc, x);
  };
  constexpr uint64_t kLow = 0xFFFFFFFFu;
  constexpr uint64_t kLanes = 0x0000FFFF0000FFFFu;
  AxisPos axis[kDclMaxRebuildGrid];
  bool over[kDclMaxRebuildGrid];
  for (uint32_t i = 0; i < g; ++i) {
    axis[i] = AxisOf<false>(pos[i], index, src->gridCount);
    over[i] = pos[i] > static_cast<int32_t>(kDclFull8);
  }
  const uint32_t sg = src->gridCount, n = src->inkCount;
  const uint32_t sC = Dim == 4 ? n * sg : n;
  const uint32_t words = Dcl_GetLutUnitSizeU32(n), whole = n / 4;
  const uint32_t clearInk = clearAt >= 0 ? static_cast<uint32_t>(src->clearOrder) : kDclMaxInks;
  // Per packed word u: inks 4u and 4u+2 in the even word, 4u+1 and 4u+3 in
  // the odd one, as value at f = 0 and change per unit of f.
  struct Pair {
    uint64_t base, slope;
  };
  Pair even[Dcl_GetLutUnitSizeU32(kDclMaxInks)], odd[Dcl_GetLutUnitSizeU32(kDclMaxInks)];
  // A corner's amounts of word u spread over the even and odd words (inks
  // past the last read as 0).
  auto spread = [n](const uint16_t* p, uint32_t u, uint64_t* e, uint64_t* o) {
    const uint32_t q = 4 * u;
    if constexpr (std::endian::native == std::endian::little) {
      if (q + 4 <= n) {
        uint64_t c;
        std::memcpy(&c, p + q, 8);
        *e = c & kLanes;
        *o = (c >> 16) & kLanes;
        return;
      }
    }
    uint64_t a[4] = {0, 0, 0, 0};
    for (uint32_t t = 0; t < 4 && q + t < n; ++t) a[t] = p[q + t];
    *e = a[0] | a[2] << 32;
    *o = a[1] | a[3] << 32;
  };
  // The weighed sum of the four corners' words u.
  auto weigh = [&spread](const uint16_t* const* p, const DclTetra& th, uint32_t u, uint64_t* e, uint64_t* o,
                         uint64_t* se, uint64_t* so) {
    *se = *so = 0;
    for (int t = 0; t < 4; ++t) {
      spread(p[t], u, &e[t], &o[t]);
      *se += e[t] * th.w[t];
      *so += o[t] * th.w[t];
    }
  };
  // Every value of a point from its run's words, from ink 4u on.
  uint32_t v[kDclMaxInks];
  auto values = [&](uint64_t f, uint32_t u) {
    for (; u < words; ++u) {
      const uint64_t ev = even[u].base + f * even[u].slope, ov = odd[u].base + f * odd[u].slope;
      const uint64_t four[4] = {ev & kLow, ov & kLow, ev >> 32, ov >> 32};
      for (uint32_t t = 0; t < 4 && 4 * u + t < n; ++t) v[4 * u + t] = code(four[t]);
    }
  };
  uint64_t point = 0;
  // The innermost axis is l; in 3D the loop over k runs once and l is the
  // third axis.
  for (uint32_t i = 0; i < g; ++i)
    for (uint32_t j = 0; j < g; ++j)
      for (uint32_t k = 0; k < (Dim == 4 ? g : 1u); ++k, point += g, at += uint64_t{g} * words) {
        const uint32_t a = axis[i].frac, b = axis[j].frac;
        // 4D: the tetrahedron's third fraction is the third axis's.
        auto third = [&](uint32_t l) { return Dim == 4 ? axis[k].frac : axis[l].frac; };
        const bool rowExceeds = Dim == 4 && (over[i] || over[j] || over[k]);
        // Whether a point of the row needs more than its whole words.
        bool rowRare = whole != words || rowExceeds ||
                       (clearAt >= 0 && static_cast<uint64_t>(clearAt) - point < uint64_t{g});
        for (uint32_t l = 0; Dim == 4 && !rowRare && l < g; ++l) rowRare = over[l];
        for (uint32_t l = 0, end = 0; l < g; l = end) {
          // The run: the points from l in l's cell and tetrahedron.
          const uint32_t cell = axis[l].cell, key = Dcl_TetraKey(a, b, third(l));
          for (end = l + 1; end < g && axis[end].cell == cell && Dcl_TetraKey(a, b, third(end)) == key;) ++end;
          const uint32_t c = third(l);
          DclTetra th;
          Dcls_GetInterpolateVolAndGridOff(&th, a, b, c, sC * sg * sg, sC * sg, sC, 128);
          uint64_t base = (uint64_t{axis[i].cell} * sg + axis[j].cell) * sg + (Dim == 4 ? axis[k].cell : cell);
          if (Dim == 4) base = base * sg + cell;
          const uint16_t* p[4] = {decoded + base * n, nullptr, nullptr, nullptr};
          for (int t = 0; t < 3; ++t) p[t + 1] = p[0] + th.off[t];
          // 3D: the corners on either side of the innermost axis's step in
          // the tetrahedron's path (the three axes' strides differ).
          const int r = th.off[0] == sC ? 0 : th.off[1] - th.off[0] == sC ? 1 : 2;
          for (uint32_t u = 0; u < words; ++u) {
            uint64_t e[4], o[4], se, so;
            weigh(p, th, u, e, o, &se, &so);
            if constexpr (Dim == 3) {
              even[u].slope = e[r + 1] - e[r];
              odd[u].slope = o[r + 1] - o[r];
              even[u].base = se - c * even[u].slope;
              odd[u].base = so - c * odd[u].slope;
            } else {
              const uint16_t* next[4] = {p[0] + n, p[1] + n, p[2] + n, p[3] + n};
              uint64_t ne, no;
              weigh(next, th, u, e, o, &ne, &no);
              even[u] = {se * 128, ne - se};
              odd[u] = {so * 128, no - so};
            }
          }
          // Whole words of four inks, packed bytes 0..3 holding inks 4u,
          // 4u+2, 4u+1 and 4u+3.
          for (uint32_t u = 0; u < whole; ++u) {
            const Pair ew = even[u], ow = odd[u];
            uint32_t* out = at + uint64_t{l} * words + u;
            for (uint32_t m = l; m < end; ++m, out += words) {
              const uint64_t f = axis[m].frac;
              const uint64_t ev = ew.base + f * ew.slope, ov = ow.base + f * ow.slope;
              *out = code(ev & kLow) | code(ev >> 32) << 8 | code(ov & kLow) << 16 | code(ov >> 32) << 24;
            }
          }
          for (uint32_t m = l; rowRare && m < end; ++m) {
            uint32_t* out = at + uint64_t{m} * words;
            const bool exceeds = rowExceeds || (Dim == 4 && over[m]);
            const bool clears = static_cast<int64_t>(point + m) == clearAt;
            // The last inks, and the rare points: every value first, then
            // the adjustments.
            const uint32_t from = exceeds || clears ? 0 : whole;
            if (from == words) continue;
            values(axis[m].frac, from);
            if (exceeds) {
              const int32_t in[4] = {pos[i], pos[j], pos[k], pos[m]};
              OverRange(v, in, kDclFull8, src);
            }
            if (clears) v[clearInk] = 0;
            // Dcl_RearrangeLut from word `from` on.
            for (uint32_t w = from; w < words; ++w) out[w] = 0;
            for (uint32_t q = 4 * from; q < n; ++q) out[q / 4] |= v[q] << kShift8[q % 4];
          }
        }
      }
}

}  // namespace

void Dcls_Interpolate3D(uint32_t* out, int32_t x, int32_t y, int32_t z, const uint32_t* dec, const uint32_t* enc,
                        const DclSourceLut* src, const uint32_t* index) {
  const int32_t in[3] = {x, y, z};
  Interpolate<false>(out, in, 3, dec, enc, src, index);
}

void Dcl_Interpolate3D16bit(uint32_t* out, int32_t x, int32_t y, int32_t z, const DclSourceLut* src,
                            const uint32_t* index) {
  const int32_t in[3] = {x, y, z};
  Interpolate<true>(out, in, 3, nullptr, nullptr, src, index);
}

void Dcls_Interpolate4D(uint32_t* out, int32_t c, int32_t m, int32_t y, int32_t k, const uint32_t* dec,
                        const uint32_t* enc, const DclSourceLut* src, const uint32_t* index) {
  const int32_t in[4] = {c, m, y, k};
  Interpolate<false>(out, in, 4, dec, enc, src, index);
}

void Dcl_Interpolate4D16bit(uint32_t* out, int32_t c, int32_t m, int32_t y, int32_t k, const DclSourceLut* src,
                            const uint32_t* index) {
  const int32_t in[4] = {c, m, y, k};
  Interpolate<true>(out, in, 4, nullptr, nullptr, src, index);
}

namespace {

// Gray values of one rebuild position, or false when the gray grid does not
// reach it.
bool GrayAt(uint32_t* v, const DclGrayLut* gray, uint32_t p, uint32_t pos, const uint32_t* dec, const uint32_t* enc,
            bool* exact) {
  const uint32_t n = gray->inkCount;
  uint32_t k = 0;
  while (k < gray->gridCount && gray->gridPos[k] < pos) ++k;
  if (k >= gray->gridCount) return false;
  const uint32_t* row = gray->table + uint64_t{k} * n;
  *exact = gray->gridPos[k] == pos;
  if (*exact) {
    for (uint32_t i = 0; i < n; ++i) v[i] = row[i];
    return true;
  }
  if (k == 0) return false;
  const uint32_t* prev = row - n;
  const uint64_t g0 = gray->gridPos[k - 1], g1 = gray->gridPos[k], w = g1 - g0;
  for (uint32_t i = 0; i < n; ++i) {
    if (p == 2) {
      v[i] = static_cast<uint32_t>((uint64_t{prev[i]} * (g1 - pos) + uint64_t{row[i]} * (pos - g0)) / w);
    } else {
      const uint64_t lin = ((uint64_t{dec[row[i] & 255]} * (pos - g0) + uint64_t{dec[prev[i] & 255]} * (g1 - pos)) << 7) / w;
      v[i] = EncodeDoubleGamma(enc, static_cast<uint32_t>(lin >> 7));
    }
  }
  return true;
}

}  // namespace

uint32_t* Dcl_RebuildLut(const DclSourceLut* src, const DclGrayLut* gray, uint32_t p, const uint32_t* dec,
                         const uint32_t* enc, const uint32_t* index, uint32_t rebuildCount, uint32_t* positions,
                         const uint32_t* given, MgrMemMgr* mem, void* grayOut) {
  if (src == nullptr || dec == nullptr || enc == nullptr || index == nullptr || positions == nullptr) return nullptr;
  if (src->table == nullptr || src->inkCount < 1 || src->inkCount > kDclMaxInks || src->gridCount < 2 ||
      src->gridCount > kDclMaxSourceGrid || (p != 1 && p != 2))
    return nullptr;
  const int32_t dim = static_cast<int32_t>(src->dimension);
  if (Dcl_GetRebuildGridPos(positions, rebuildCount, given, dim, static_cast<int32_t>(p)) != 0) return nullptr;
  if (!Dcl_IsGridValid(positions, rebuildCount, kDclMaxRebuildGrid, FullScale(p), 1)) return nullptr;
  const uint32_t n = src->inkCount;
  const uint32_t unit = p == 1 ? Dcl_GetLutUnitSizeU32(n) : Dcl_GetLutUnitSize16BU32(n);
  const uint64_t g = rebuildCount;
  if (dim != 3 && dim != 4) return nullptr;
  const uint64_t entries = dim == 4 ? g * g * g * g : g * g * g;
  const uint64_t bytes = entries * unit * sizeof(uint32_t);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* table = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(bytes)));
  if (table == nullptr) return nullptr;
  const bool clearZero = src->clearZero != 0 && src->clearOrder >= 0 && static_cast<uint32_t>(src->clearOrder) < n;
  auto pack = [&](uint32_t* at, const uint32_t* v) {
    return p == 1 ? Dcl_RearrangeLut(at, v, n) : Dcl_RearrangeLut16bit(at, v, n);
  };
  // The one point that loses the clear ink: the first of a 4D table, the
  // last of a 3D one.
  const int32_t clearAt = !clearZero ? -1 : dim == 4 ? 0 : static_cast<int32_t>(entries - 1);
  int32_t pos[kDclMaxRebuildGrid];
  for (uint32_t i = 0; i < g; ++i) {
    uint64_t q = positions[i];
    if (dim == 4 && src->dutyScale != kDutyOne) q = (q * src->dutyScale + 512) >> 10;
    pos[i] = static_cast<int32_t>(q);
  }
  bool narrow = p == 1;
  for (uint32_t i = 0; narrow && i < kDbgDecodeSize; ++i) narrow = dec[i] <= 0xFFFF;
  if (narrow) {
    // Each source value decoded once, not at every rebuilt point it is a
    // corner of (decode tables give amounts up to 0xFF00).
    const uint64_t sg = src->gridCount;
    const uint64_t values = (dim == 4 ? sg * sg * sg * sg : sg * sg * sg) * n;
    if (values * sizeof(uint16_t) > 0xFFFFFFFFu) return nullptr;
    auto* decoded = static_cast<uint16_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(values * sizeof(uint16_t))));
    if (decoded == nullptr) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(src->table);
    for (uint64_t e = 0; e < values; ++e) decoded[e] = static_cast<uint16_t>(dec[bytes[e]]);
    // Sums stay within 16 bits (the weights add up to one), so a table that
    // encodes more values than there are amounts takes every code once.
    uint8_t* codes = nullptr;
    if (entries * n >= 4 * kCodedAmounts) {
      codes = static_cast<uint8_t*>(Mgr_AllocMem(mem, kCodedAmounts));
      if (codes == nullptr) return nullptr;
      for (uint32_t x = 0; x < kCodedAmounts; ++x) codes[x] = EncodeDoubleGamma(enc, x);
    }
    const auto G = static_cast<uint32_t>(g);
    if (dim == 4 && codes != nullptr)
      FillRebuiltGrid8<4, true>(table, pos, G, decoded, enc, codes, src, index, clearAt);
    else if (dim == 4)
      FillRebuiltGrid8<4, false>(table, pos, G, decoded, enc, codes, src, index, clearAt);
    else if (codes != nullptr)
      FillRebuiltGrid8<3, true>(table, pos, G, decoded, enc, codes, src, index, clearAt);
    else
      FillRebuiltGrid8<3, false>(table, pos, G, decoded, enc, codes, src, index, clearAt);
    Mgr_FreeMem(mem, codes);
    Mgr_FreeMem(mem, decoded);
  } else if (p == 1) {
    FillRebuiltGrid<false>(table, pos, static_cast<uint32_t>(g), dim, dec, enc, src, index, clearAt);
  } else {
    FillRebuiltGrid<true>(table, pos, static_cast<uint32_t>(g), dim, dec, enc, src, index, clearAt);
  }
  // The gray axis: per rebuild point its gray values, also packed over the
  // table's point (i, i, i) (a 4D table: the packed index i * (G'^2 + G' + 1),
  // point (0, i, i, i), whose cyan is 0).
  uint32_t v[kDclMaxInks];
  if (gray != nullptr && grayOut != nullptr) {
    if (gray->inkCount != n || gray->table == nullptr) return nullptr;
    const bool grayZero = gray->clearZero != 0 && gray->clearOrder >= 0 && static_cast<uint32_t>(gray->clearOrder) < n;
    for (uint32_t i = 0; i < g; ++i) {
      bool exact = false;
      if (!GrayAt(v, gray, p, positions[i], dec, enc, &exact)) return nullptr;
      const bool zero = grayZero && i == g - 1;
      // An 8-bit exact hit at the last point keeps its clear value in the
      // gray output; only the packed entry loses it.
      if (zero && !(p == 1 && exact)) v[gray->clearOrder] = 0;
      if (p == 1) {
        auto* o = static_cast<uint8_t*>(grayOut) + uint64_t{i} * unit * 4;
        for (uint32_t k = 0; k < n; ++k) o[k] = static_cast<uint8_t>(v[k]);
      } else {
        auto* o = static_cast<uint16_t*>(grayOut) + uint64_t{i} * unit * 2;
        for (uint32_t k = 0; k < n; ++k) o[k] = static_cast<uint16_t>(v[k]);
      }
      if (zero) v[gray->clearOrder] = 0;
      pack(table + uint64_t{i} * (g * g + g + 1) * unit, v);
    }
  }
  return table;
}

void Dcl_LutInterpolate3D(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, const uint32_t* dec,
                          const uint32_t* enc, const uint32_t* lut, uint32_t gridCount, uint32_t inkCount,
                          const uint32_t* index) {
  DclSourceLut src{};
  src.table = const_cast<uint32_t*>(lut);
  src.gridCount = gridCount;
  src.inkCount = Dcl_GetLutUnitSizeU32(inkCount) * 4;
  src.dutyScale = kDutyOne;
  uint32_t v[kDclMaxInks + 3];
  Dcls_Interpolate3D(v, static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b), dec, enc, &src,
                     index);
  for (uint32_t k = 0; k < inkCount; ++k) out[k] = static_cast<uint8_t>(v[(k & ~3u) + kPackedByte[k & 3]]);
}

void Dcl_LutInterpolate4D(uint8_t* out, uint32_t c, uint32_t m, uint32_t y, uint32_t k, const uint32_t* dec,
                          const uint32_t* enc, const uint32_t* lut, uint32_t gridCount, uint32_t inkCount,
                          const uint32_t* index, const CnvColourPort* colour) {
  DclSourceLut src{};
  src.table = const_cast<uint32_t*>(lut);
  src.gridCount = gridCount;
  src.inkCount = Dcl_GetLutUnitSizeU32(inkCount) * 4;
  src.dutyScale = kDutyOne;
  // Codes by byte position of the packed entry, so that the over-range rule
  // meets the ink it means; padding never matches.
  for (uint32_t b = 0; b < kDclMaxInks; ++b) {
    const uint32_t ink = (b & ~3u) + kPackedByte[b & 3];
    src.colorCodes[b] = 0xFFFFFFFFu;
    if (ink < inkCount && colour != nullptr && colour->lutColorCode != nullptr)
      src.colorCodes[b] = colour->lutColorCode(colour->context, ink);
  }
  uint32_t v[kDclMaxInks + 3];
  Dcls_Interpolate4D(v, static_cast<int32_t>(c), static_cast<int32_t>(m), static_cast<int32_t>(y),
                     static_cast<int32_t>(k), dec, enc, &src, index);
  for (uint32_t i = 0; i < inkCount; ++i) out[i] = static_cast<uint8_t>(v[(i & ~3u) + kPackedByte[i & 3]]);
}

int Dcl_PortRebuildGridPos(std::uint32_t* positions, std::uint32_t gridCount, const std::uint32_t* given,
                           std::uint32_t dimension, std::uint32_t elementSize) {
  return static_cast<int>(Dcl_GetRebuildGridPos(positions, gridCount, given, static_cast<int32_t>(dimension),
                                                static_cast<int32_t>(elementSize)));
}

int Dcl_PortSrcLutGridPosIndex(std::uint32_t* indexTable, std::uint32_t elementSize, std::uint32_t gridCount,
                               const std::uint32_t* positions) {
  return static_cast<int>(Dcl_GetSrcLutGridPosIndex(indexTable, static_cast<int32_t>(elementSize), gridCount, positions));
}

void Dcl_PortInterpolate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t channels,
                         const ColorCvtLutInfo* info, std::uint32_t gridCount, std::uint32_t inkCount,
                         const std::uint32_t* indexTable, const CnvColourPort* colour) {
  // Entries are the LUT's own width (its inks, packed), whatever the count
  // asked for: inks past them read 0. 16-bit entries read as u16 are the
  // inks in order; the bytes stand at their 16-bit levels, and each ink is
  // written as its nearest byte.
  const bool wide = info->precision == 2;
  const uint32_t held = info->unitSize * (wide ? 2 : 4);
  if (held == 0 || held > kDclMaxInks) return;
  DclSourceLut src{};
  src.table = info->lut;
  src.gridCount = gridCount;
  src.inkCount = held;
  src.dutyScale = kDutyOne;
  const auto at = [wide](uint32_t k) { return wide ? k : (k & ~3u) + kPackedByte[k & 3]; };
  // Codes by position in the entry, so that the over-range rule meets the
  // ink it means; padding never matches.
  for (uint32_t b = 0; b < kDclMaxInks; ++b) src.colorCodes[b] = 0xFFFFFFFFu;
  for (uint32_t k = 0; k < inkCount && at(k) < held; ++k)
    if (channels == 4 && colour != nullptr && colour->lutColorCode != nullptr)
      src.colorCodes[at(k)] = colour->lutColorCode(colour->context, k);
  uint32_t v[kDclMaxInks + 3] = {};
  const uint32_t shift = wide ? 8 : 0;
  const int32_t x[4] = {in[0] << shift, in[1] << shift, in[2] << shift, channels == 4 ? in[3] << shift : 0};
  if (wide && channels == 4)
    Dcl_Interpolate4D16bit(v, x[0], x[1], x[2], x[3], &src, indexTable);
  else if (wide)
    Dcl_Interpolate3D16bit(v, x[0], x[1], x[2], &src, indexTable);
  else if (channels == 4)
    Dcls_Interpolate4D(v, x[0], x[1], x[2], x[3], info->decodeTable, info->encodeTable, &src, indexTable);
  else
    Dcls_Interpolate3D(v, x[0], x[1], x[2], info->decodeTable, info->encodeTable, &src, indexTable);
  for (uint32_t k = 0; k < inkCount && k < kDclMaxInks; ++k) {
    const uint32_t value = at(k) < held ? v[at(k)] : 0;
    out[k] = static_cast<uint8_t>(wide ? (value + 128) / 257 : value);
  }
}

}  // namespace zr::hte

namespace zr::hte {
namespace {

// Fills one source grid axis: `count` positions of 1 or 2 bytes, x256 for a
// 16-bit job on an 8-bit resource. False on a missing position.
template <class Get>
bool ReadGrid(uint32_t* out, uint32_t max, uint32_t count, uint32_t shift, Get get) {
  for (uint32_t i = 0; i < max; ++i) out[i] = kAbsent;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = get(i);
    if (v == kAbsent) return false;
    out[i] = v << shift;
  }
  return true;
}

bool GammaOk(uint32_t g) { return g >= 50 && g <= 300; }

// Extraction mode and clear order handed to the table readers: a LUT
// without a clear ink reads as stored, and one that should give only its clear
// ink cannot be built.
bool ReaderMode(const DclClearRow& row, int32_t clearOrder, uint32_t* mode, uint32_t* ink) {
  if (clearOrder >= 0) {
    *mode = row.mode;
    *ink = static_cast<uint32_t>(clearOrder);
    return true;
  }
  *mode = 0;
  *ink = 0;
  return row.mode != 2;
}

template <class T>
T* AllocTable(MgrMemMgr* mem, uint64_t count) {
  const uint64_t bytes = count * sizeof(T);
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  return static_cast<T*>(Mgr_AllocMem(mem, static_cast<uint32_t>(bytes)));
}

}  // namespace

const uint32_t* Dcl_AreaDutyBlock(const DclCreateLutArgs& args) {
  if (args.dutyHolder != nullptr && args.dutyHolder->dutyBlocks != nullptr)
    return args.dutyHolder->dutyBlocks + uint64_t{args.area} * kQvsDutyWords;
  return args.optionInfo != nullptr ? args.optionInfo->multi_duty : nullptr;
}

template <class B>
ColorCvtLutInfo* Dcl_CreateLutData(const DclCreateLutArgs& args) {
  const RscLutParser* lp = args.lutParser;
  MgrMemMgr* mem = args.memoryManager;
  const CgrClrMgr* cm = args.colourManager;
  if (lp == nullptr || args.param == nullptr || args.halftoneInfo == nullptr || args.jobSetting == nullptr ||
      cm == nullptr)
    return nullptr;
  auto* info = static_cast<ColorCvtLutInfo*>(Mgr_AllocMem(mem, sizeof(ColorCvtLutInfo)));
  if (info == nullptr) return nullptr;

  // Precision and double gammas.
  const uint32_t E = Rsc_GetLutRscInkElement(lp);
  const bool colour = args.halftoneInfo->output_type != 0;
  Rsc_GetLutDblGammaPair(lp, !colour, &info->doubleGamma0, &info->doubleGamma255);
  if (E == 1) {
    bool missing = false;
    if (info->doubleGamma0 == kAbsent) {
      ErrorInfo<B>::Set(B::Detail(72, 1));
      missing = true;
    }
    if (info->doubleGamma255 == kAbsent) {
      ErrorInfo<B>::Set(B::Detail(72, 2));
      missing = true;
    }
    if (missing) return nullptr;
    if (GetDbgDecTable(info->decodeTable, info->doubleGamma0, info->doubleGamma255) != 0 ||
        GetDbgEncTable(info->encodeTable, info->doubleGamma0, info->doubleGamma255) != 0)
      return nullptr;
  }
  const uint32_t P = static_cast<uint32_t>(args.jobSetting->InkElement);
  if (P != 1 && P != 2) return nullptr;
  info->precision = P;
  if (E != 1 && E != 2) return nullptr;
  // An 8-bit job cannot hold a 16-bit resource's values.
  if (P == 1 && E == 2) return nullptr;
  if (P == 2 && E == 2 && (info->doubleGamma0 != 100 || info->doubleGamma255 != 100)) return nullptr;
  const uint32_t posShift = (P == 2 && E == 1) ? 8 : 0;
  const uint32_t full = P == 2 ? kDclFull16 : kDclFull8;

  // The colour manager's LUT inks must be the table's, in the same order.
  const uint32_t n = Cgr_GetLutColorNum(cm);
  if (n < 1 || n > kDclMaxInks) return nullptr;
  DclSourceLut src{};
  src.inkCount = n;
  src.inkElement = E;
  src.dutyScale = 0;
  for (uint32_t k = 0; k < kDclMaxInks; ++k) src.colorCodes[k] = k < n ? Cgr_GetLutColorCode(cm, static_cast<int32_t>(k)) : kAbsent;
  const uint32_t clearOrderRaw = Cgr_GetLutColorOrder(cm, 10);
  const int32_t clearOrder = clearOrderRaw == kAbsent ? -1 : static_cast<int32_t>(clearOrderRaw);
  const DclClearRow row = Dcl_GetClearRow(args.param->clearFlag);
  uint8_t buf8[256];
  uint16_t buf16[256];

  if (!colour) {
    if (Rsc_GetLutMonoInkNum(lp) != n || Rsc_GetLutMonoDimension(lp) != 1) return nullptr;
    for (uint32_t k = 0; k < n; ++k)
      if (Rsc_GetLutMonoInkCode(lp, k) != src.colorCodes[k]) return nullptr;
    const uint32_t G = Rsc_GetLutMonoGridNum(lp);
    if (G < 2 || G > kDclMaxSourceGrid) return nullptr;
    src.gridCount = G;
    src.dimension = 3;
    if (!ReadGrid(src.gridPos, kDclMaxSourceGrid, G, posShift, [lp](uint32_t i) { return Rsc_GetLutMonoGridPos(lp, i); }))
      return nullptr;
    const uint64_t count = uint64_t{G} * G * G * n;
    const uint64_t diag = (uint64_t{G + 1} * G + 1) * n;
    if (P == 1) {
      auto* t = AllocTable<uint8_t>(mem, count);
      if (t == nullptr) return nullptr;
      for (uint32_t i = 0; i < G; ++i) {
        if (Rsc_GetLutMonoLut(lp, i, buf8) != 0) return nullptr;
        for (uint32_t k = 0; k < n; ++k) t[i * diag + k] = buf8[k];
      }
      src.table = t;
    } else {
      auto* t = AllocTable<uint16_t>(mem, count);
      if (t == nullptr) return nullptr;
      for (uint32_t i = 0; i < G; ++i) {
        if (Rsc_GetLutMonoLut16bit(lp, i, info->decodeTable, buf16) != 0) return nullptr;
        for (uint32_t k = 0; k < n; ++k) t[i * diag + k] = buf16[k];
      }
      src.table = t;
    }
    src.clearZero = 0;
    src.clearOrder = 0;
  } else {
    if (Rsc_GetLutColorInkNum(lp) != n) return nullptr;
    for (uint32_t k = 0; k < n; ++k)
      if (Rsc_GetLutColorInkCode(lp, k) != src.colorCodes[k]) return nullptr;
    const uint32_t D = Rsc_GetLutColorDimension(lp);
    const uint32_t G = Rsc_GetLutColorGridNum(lp);
    if ((D != 3 && D != 4) || G < 2 || G > kDclMaxSourceGrid) return nullptr;
    src.dimension = D;
    src.gridCount = G;
    if (!ReadGrid(src.gridPos, kDclMaxSourceGrid, G, posShift, [lp](uint32_t i) { return Rsc_GetLutColorGridPos(lp, i); }))
      return nullptr;
    uint32_t mode = 0, ink = 0;
    if (!ReaderMode(row, clearOrder, &mode, &ink)) return nullptr;
    const uint64_t points = D == 4 ? uint64_t{G} * G * G * G : uint64_t{G} * G * G;
    void* table = P == 1 ? static_cast<void*>(AllocTable<uint8_t>(mem, points * n))
                         : static_cast<void*>(AllocTable<uint16_t>(mem, points * n));
    if (table == nullptr) return nullptr;
    for (uint64_t pt = 0; pt < points; ++pt) {
      uint32_t idx[4];
      uint64_t rest = pt;
      for (int a = static_cast<int>(D) - 1; a >= 0; --a) {
        idx[a] = static_cast<uint32_t>(rest % G);
        rest /= G;
      }
      uint32_t rc;
      if (P == 1) {
        rc = D == 3 ? Rsc_GetLutColor3dLut(lp, idx[0], idx[1], idx[2], mode, ink, buf8)
                    : Rsc_GetLutColor4dLut(lp, idx[0], idx[1], idx[2], idx[3], mode, ink, buf8);
        if (rc != 0) return nullptr;
        std::memcpy(static_cast<uint8_t*>(table) + pt * n, buf8, n);
      } else {
        rc = D == 3 ? Rsc_GetLutColor3dLut16bit(lp, idx[0], idx[1], idx[2], mode, ink, info->decodeTable, buf16)
                    : Rsc_GetLutColor4dLut16bit(lp, idx[0], idx[1], idx[2], idx[3], mode, ink, info->decodeTable,
                                                buf16);
        if (rc != 0) return nullptr;
        std::memcpy(static_cast<uint16_t*>(table) + pt * n, buf16, n * sizeof(uint16_t));
      }
    }
    src.table = table;
    src.clearZero = row.zeroWhite;
    src.clearOrder = clearOrder;
  }
  src.gamma = Rsc_GetLutGamma(lp);
  if (!GammaOk(src.gamma)) return nullptr;
  if (!Dcl_IsGridValid(src.gridPos, src.gridCount, kDclMaxSourceGrid, full, 1)) return nullptr;

  // The gray table, when the resource has one and nothing suppresses it.
  const _QVS_CPR_COLOR_ADJUST_INFO* adj = args.optionInfo != nullptr ? &args.optionInfo->color_adj : nullptr;
  const bool strengths = adj != nullptr && (adj->r_strength != 0 || adj->g_strength != 0 || adj->b_strength != 0);
  DclGrayLut grayRec{};
  DclGrayLut* gray = nullptr;
  if (colour && args.halftoneInfo->intent_type != 4 && !strengths && Rsc_GetLut16GrayUnitSize(lp) != kAbsent) {
    if (Rsc_GetLut16GrayInkNum(lp) != n || Rsc_GetLut16GrayDimension(lp) != 1) return nullptr;
    for (uint32_t k = 0; k < n; ++k)
      if (Rsc_GetLut16GrayInkCode(lp, k) != src.colorCodes[k]) return nullptr;
    const uint32_t G2 = Rsc_GetLut16GrayGridNum(lp);
    const uint32_t maxValue = Rsc_GetLut16GrayMaxValue(lp);
    if (G2 < 2 || G2 > kDclMaxGrayGrid || (maxValue != 65280 && maxValue != 255)) return nullptr;
    grayRec.gridCount = G2;
    grayRec.inkCount = n;
    grayRec.table = AllocTable<uint32_t>(mem, uint64_t{G2} * n);
    if (grayRec.table == nullptr) return nullptr;
    uint32_t mode = 0, ink = 0;
    if (!ReaderMode(row, clearOrder, &mode, &ink)) return nullptr;
    int32_t values[256];
    for (uint32_t r = 0; r < G2; ++r) {
      if (Rsc_GetLut16GrayLut(lp, r, mode, ink, values) != 0) return nullptr;
      for (uint32_t k = 0; k < n; ++k) {
        auto v = static_cast<uint32_t>(values[k]);
        // 8-bit values index the decode table: anything larger is damage.
        if ((P == 1 || E == 1) && v > 255) return nullptr;
        if (P == 2 && E == 1) v = info->decodeTable[v];
        grayRec.table[uint64_t{r} * n + k] = v;
      }
    }
    if (!ReadGrid(grayRec.gridPos, kDclMaxGrayGrid, G2, P == 2 ? 8 : 0,
                  [lp](uint32_t i) { return Rsc_GetLut16GrayGridPos(lp, i); }))
      return nullptr;
    if (!Dcl_IsGridValid(grayRec.gridPos, G2, kDclMaxGrayGrid, full, 1)) return nullptr;
    grayRec.gamma = Rsc_GetLut16GrayGamma(lp);
    if (!GammaOk(grayRec.gamma)) return nullptr;
    grayRec.clearZero = row.zeroWhite;
    grayRec.clearOrder = clearOrder;
    gray = &grayRec;
  }

  info->unitSize = P == 1 ? Dcl_GetLutUnitSizeU32(n) : Dcl_GetLutUnitSize16BU32(n);
  if (src.dimension != args.param->type) {
    ErrorInfo<B>::Set(B::Detail(72, 3));
    return nullptr;
  }
  info->dimension = src.dimension;

  // Adjustments rewrite the source (and gray) table in place.
  if (Dcl_AdjustColor<B>(&src, gray, args.halftoneInfo, args.optionInfo, P, args.param, mem) != 0) return nullptr;
  if (Dcl_AdjustDuty(&src, gray, Dcl_AreaDutyBlock(args), P, cm) != 0) return nullptr;

  // Padded copy of the source for single-point lookups.
  {
    const uint32_t G = src.gridCount;
    const uint32_t stride = P == 1 ? Dcl_GetLutUnitSizeU32(n) * 4 : Dcl_GetLutUnitSize16BU32(n) * 2;
    const uint64_t points = src.dimension == 4 ? uint64_t{G} * G * G * G : uint64_t{G} * G * G;
    void* padded = P == 1 ? static_cast<void*>(AllocTable<uint8_t>(mem, points * stride))
                          : static_cast<void*>(AllocTable<uint16_t>(mem, points * stride));
    if (padded == nullptr) return nullptr;
    for (uint64_t pt = 0; pt < points; ++pt) {
      if (P == 1)
        std::memcpy(static_cast<uint8_t*>(padded) + pt * stride, static_cast<const uint8_t*>(src.table) + pt * n, n);
      else
        std::memcpy(static_cast<uint16_t*>(padded) + pt * stride, static_cast<const uint16_t*>(src.table) + pt * n,
                    n * sizeof(uint16_t));
    }
    info->paddedSource = padded;
    info->sourceGridCount = G;
    info->paddedInkCount = stride;
  }

  if (Dcl_GetSrcLutGridPosIndex(info->sourceGridIndex, static_cast<int32_t>(P), src.gridCount, src.gridPos) != 0)
    return nullptr;

  // Rebuild grid: the resource's own, else the family's count on the
  // built-in grid.
  uint32_t rebCount = 0;
  uint32_t given[256];
  const uint32_t* givenPtr = nullptr;
  const uint32_t found = colour ? Rsc_GetColorRebGrid(lp, &rebCount, given) : Rsc_GetMonoRebGrid(lp, &rebCount, given);
  if (found == 0 && rebCount != kAbsent && rebCount != 0) {
    if (rebCount > kDclMaxRebuildGrid) return nullptr;
    if (E == 1 && P == 2)
      for (uint32_t i = 0; i < rebCount; ++i) given[i] <<= 8;
    givenPtr = given;
  } else {
    rebCount = args.param->rebuildGridCount;
  }
  if (rebCount < 2 || rebCount > kDclMaxRebuildGrid) return nullptr;
  void* grayOut = nullptr;
  if (gray != nullptr) {
    grayOut = P == 1 ? static_cast<void*>(AllocTable<uint8_t>(mem, uint64_t{rebCount} * info->unitSize * 4))
                     : static_cast<void*>(AllocTable<uint16_t>(mem, uint64_t{rebCount} * info->unitSize * 2));
    if (grayOut == nullptr) return nullptr;
  }
  for (uint32_t& v : info->rebuildGridPos) v = kAbsent;
  info->lut = Dcl_RebuildLut(&src, gray, P, info->decodeTable, info->encodeTable, info->sourceGridIndex, rebCount,
                             info->rebuildGridPos, givenPtr, mem, grayOut);
  if (info->lut == nullptr) return nullptr;
  info->gridCount = rebCount;
  info->grayOutput = grayOut;
  if (Dcl_GetPreTable(info->gridTable, info->rebuildGridPos, P, static_cast<int32_t>(rebCount)) != 0) return nullptr;
  Mgr_FreeMem(mem, src.table);
  if (gray != nullptr) Mgr_FreeMem(mem, gray->table);
  return info;
}

template ColorCvtLutInfo* Dcl_CreateLutData<CprBuild>(const DclCreateLutArgs&);
template ColorCvtLutInfo* Dcl_CreateLutData<Q8Build>(const DclCreateLutArgs&);

}  // namespace zr::hte
