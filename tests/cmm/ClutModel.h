// The fixed-point steps of table interpolation (input placement on 16 bits,
// cells and fractions on even and uneven grids, tetrahedral weights per
// sample width, multilinear folding), coded apart from the evaluators the
// suites check.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace model {

// A table as the model reads it: sample width 0 (u8, `bits` significant),
// 1 (u16) or 2 (signed 32), outputs innermost, the last input fastest; an
// 8-bit table may carry 8-bit positions per input.
struct Clut {
  int type;
  std::vector<uint32_t> grid;
  // Read only for type 0.
  int bits;
  int outs;
  // Borrowed: the caller keeps the samples alive, in the element type that type names.
  const void* samples;
  // Used only for type 0; empty means an even grid. Otherwise each input needs one position per
  // grid point, in ascending order.
  std::vector<std::vector<uint8_t>> positions;

  int64_t Sample(int64_t i) const {
    // Lifts the sample to 16 bits by shifting alone, so 255 at 8 bits becomes 65280, not 65535.
    if (type == 0) return int64_t{static_cast<const uint8_t*>(samples)[i]} << (16 - bits);
    if (type == 1) return static_cast<const uint16_t*>(samples)[i];
    return static_cast<const int32_t*>(samples)[i];
  }
  // The distance between neighbours along input k. With grid {3, 4, 5} and 3 outputs the strides
  // are 60, 15 and 3.
  int64_t Stride(size_t k) const {
    int64_t s = outs;
    for (size_t j = grid.size(); j-- > k + 1;) s *= grid[j];
    return s;
  }
};

// Negative input is held at 0; there is no upper limit. Above 16 bits the value is rounded down to
// size. For 8 bits, 255 becomes 65535 in multilinear use but 65280 otherwise.
inline int64_t To16(int64_t v, int b, bool multilinear) {
  if (v < 0) return 0;
  int64_t u;
  if (b >= 17) {
    u = (v + (int64_t{1} << (b - 17))) >> (b - 16);
  } else if (multilinear && b == 8) {
    u = v * 257;
  } else {
    u = v << (16 - b);
  }
  // Full scale becomes a whole 65536, so that (g - 1) * u >> 16 lands exactly on the last grid
  // point.
  return u == 65535 ? 65536 : u;
}

// Cell, fraction and the offset of corner 0.
inline int64_t Place(const Clut& t, const std::vector<int32_t>& in, int inBits, bool multilinear, std::vector<int64_t>& frac) {
  const size_t n = t.grid.size();
  frac.assign(n, 0);
  int64_t offset = 0;
  for (size_t k = 0; k < n; ++k) {
    const int64_t g = t.grid[k], u = To16(in[k], inBits, multilinear);
    int64_t cell, f;
    if (t.type == 0 && !t.positions.empty()) {
      // The cell is chosen from the rounded 8-bit value, while the fraction below uses the full u.
      // The limit is needed because u = 65536 would give 256.
      const int64_t q = std::min<int64_t>((u + 128) >> 8, 255);
      cell = 0;
      for (int64_t i = 0; i < g; ++i) {
        if (t.positions[k][static_cast<size_t>(i)] <= q) cell = i;
      }
      f = 0;
      if (cell < g - 1) {
        const int64_t lo = t.positions[k][static_cast<size_t>(cell)], hi = t.positions[k][static_cast<size_t>(cell) + 1];
        // A whole cell spans 65280, not 65536. Between positions 0 and 128, u = 16384 gives 32640.
        if (hi != lo) f = static_cast<int64_t>(std::trunc((u - 256 * lo) * 255.0 / (hi - lo)));
        // Rounding can pick a cell that starts just above u: u = 25500 rounds to 100, whose start
        // is 25600, and the fraction would be negative.
        f = std::max<int64_t>(f, 0);
      }
    } else {
      // With 3 grid points, u = 40000 gives 80000: cell 1, fraction 14464.
      cell = ((g - 1) * u) >> 16;
      f = ((g - 1) * u) & 0xFFFF;
    }
    // Steps back one cell so the upper corner stays inside the table, with the fraction at its
    // maximum instead. This needs at least two grid points per input.
    if (cell >= g - 1) {
      cell = g - 2;
      f = 65535;
    }
    frac[k] = f;
    offset += cell * t.Stride(k);
  }
  return offset;
}

// Bit k of corner picks the upper neighbour on input k, so corner 5 is up on inputs 0 and 2.
inline int64_t CornerOffset(const Clut& t, int corner) {
  int64_t o = 0;
  for (size_t k = 0; k < t.grid.size(); ++k) {
    if (corner >> k & 1) o += t.Stride(k);
  }
  return o;
}

// Rounds halves up when narrowing: 4736 to 8 bits is 18.5 and gives 19. From 16 bits up it only
// multiplies.
inline int32_t Scale(int64_t r, int outBits) {
  return static_cast<int32_t>(outBits > 15 ? r * (int64_t{1} << (outBits - 16))
                                           : (r + (int64_t{1} << (15 - outBits))) >> (16 - outBits));
}

// For exactly three inputs. The path runs from corner 0 to corner 7, raising the input with the
// largest fraction first.
inline std::vector<int32_t> Tetra(const Clut& t, const std::vector<int32_t>& in, int inBits, int outBits) {
  std::vector<int64_t> f;
  const int64_t offset = Place(t, in, inBits, false, f);
  // Fractions 10, 30, 20 give code 6 and the path 0, 2, 6, 7. Codes 2 and 5 would need
  // contradictory orderings, so their rows are never used.
  const int code = 4 * (f[0] < f[1]) + 2 * (f[0] < f[2]) + (f[1] < f[2]);
  static const int kCorners[8][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 4, 5, 7}, {0, 4, 5, 7},
                                     {0, 2, 3, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 6, 7}};
  const int* c = kCorners[code];
  // The channel of each step along the path.
  auto bit = [](int x) { return x == 1 ? 0 : x == 2 ? 1 : 2; };
  // The exclusive or of two successive corners leaves the one input raised in that step.
  const int64_t max = f[bit(c[1])], mid = f[bit(c[2] ^ c[1])], min = f[bit(c[3] ^ c[2])];
  int64_t w[4];
  if (t.type == 2) {
    w[0] = (65536 - max) >> 1, w[1] = (max - mid + 1) >> 1, w[2] = (mid - min + 1) >> 1, w[3] = (min + 1) >> 1;
  } else {
    // With all fractions 0, the first weight is 32768 for 8-bit samples but 32767 for 16-bit ones.
    w[0] = ((t.type == 1 ? 65535 : 65536) - max) >> 1, w[1] = (max - mid) >> 1, w[2] = (mid - min) >> 1, w[3] = min >> 1;
  }
  std::vector<int32_t> out(static_cast<size_t>(t.outs));
  for (int k = 0; k < t.outs; ++k) {
    int64_t sum = 16384;
    for (int i = 0; i < 4; ++i) sum += w[i] * t.Sample(offset + CornerOffset(t, c[i]) + k);
    out[static_cast<size_t>(k)] = Scale(sum >> 15, outBits);
  }
  return out;
}

inline std::vector<int32_t> Hexa(const Clut& t, const std::vector<int32_t>& in, int inBits, int outBits) {
  std::vector<int64_t> f;
  const int64_t offset = Place(t, in, inBits, true, f);
  const int n = static_cast<int>(t.grid.size());
  std::vector<int32_t> out(static_cast<size_t>(t.outs));
  for (int k = 0; k < t.outs; ++k) {
    std::vector<int64_t> v(size_t{1} << n);
    for (int c = 0; c < (1 << n); ++c) v[static_cast<size_t>(c)] = t.Sample(offset + CornerOffset(t, c) + k);
    for (int d = 0; d < n; ++d) {
      // Each round folds input d and keeps the result in the lower slot, so the last one leaves
      // v[0]. Every fold rounds, so the order of inputs can affect the low bits.
      for (int j = 0; j < (1 << n); j += 2 << d) {
        // The two weights always add up to 32768, so equal samples come back unchanged.
        v[static_cast<size_t>(j)] = (v[static_cast<size_t>(j)] * ((65536 - f[static_cast<size_t>(d)]) >> 1) +
                                     v[static_cast<size_t>(j + (1 << d))] * ((f[static_cast<size_t>(d)] + 1) >> 1) + 16384) >>
                                    15;
      }
    }
    out[static_cast<size_t>(k)] = Scale(v[0], outBits);
  }
  return out;
}

}  // namespace model
