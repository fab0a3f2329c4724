/*
 * Adjusts sampled links in place in two independent ways. The pure-colour pass makes a single-ink
 * input come out as that ink alone and fades the change out over nearby nodes, one call per ink
 * chosen in the option bits. The gray pass works on three-channel links whose diagonal is neutral
 * and evens out the outputs of the nodes around that diagonal, using 8-bit work values whatever
 * the sample width.
 */
#include "cmm/object/LinkAdjust.h"

#include <cmath>

namespace {

// The last input runs fastest. With 9 points per input, index (1, 0, 0, 2) is node 731, and four
// outputs per node put its first sample at 2924.
uint64_t NodeIndex(const ClutParam* t, const uint32_t index[4]) {
  uint64_t e = 0;
  for (uint32_t k = 0; k < 4; ++k) e = e * t->gridCounts[k] + index[k];
  return e * 4;
}

uint32_t Clamp16(double v) { return v <= 0 ? 0 : v >= 65535.0 ? 65535u : static_cast<uint32_t>(v); }

// A 32-bit link sample: the sampler keeps the sign of values below 0.
double Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Gray-axis work values: 8 bits of each sample.
int32_t WorkValue(const ClutParam* t, uint64_t i) {
  switch (t->gridType) {
    case 0: return reinterpret_cast<const uint8_t*>(t->table)[i];
    case 1: return reinterpret_cast<const uint16_t*>(t->table)[i] >> 8;
    // 32-bit link samples keep their sign: a value below 0 is 0 here, as for
    // the kernels, not a huge unsigned one that the range repair would turn
    // into full scale.
    default: return static_cast<int32_t>(Clamp16(Signed(t->table[i])) >> 8);
  }
}

void WriteWork(const ClutParam* t, uint64_t i, int32_t v) {
  // The top work value becomes 65535 rather than 65280, so full scale survives the trip through 8
  // bits.
  const uint32_t wide = v >= 255 ? 65535u : static_cast<uint32_t>(v) << 8;
  switch (t->gridType) {
    case 0: reinterpret_cast<uint8_t*>(t->table)[i] = static_cast<uint8_t>(v); break;
    case 1: reinterpret_cast<uint16_t*>(t->table)[i] = static_cast<uint16_t>(wide); break;
    default: t->table[i] = wide; break;
  }
}

// One group of three corners (1, 2, 4 or 3, 5, 6) balanced per output.
void BalanceGroup(int32_t A[8][3], const int k[3]) {
  int32_t T[3];
  for (int o = 0; o < 3; ++o) T[o] = A[k[0]][o] + A[k[1]][o] + A[k[2]][o];
  // The common target is the rounded mean of the three sums: for 300, 310 and 305 it is 305.
  const auto M = static_cast<int32_t>(std::trunc((T[0] + T[1] + T[2]) / 3.0 + 0.5));
  for (int o = 0; o < 3; ++o) {
    // The difference is split into an equal part per corner and a remainder of -2 to 2. For a sum
    // of 300, q is -1 and e is -2: the corners gain 1 each and one of them 2 more.
    const int32_t q = (T[o] - M) / 3, e = (T[o] - M) - 3 * q;
    int32_t D[3];
    for (int i = 0; i < 3; ++i) {
      A[k[i]][o] -= q;
      // The distance to the gray corner at the cell end matching bit o of the corner number. The
      // remainder goes to the corner it brings closer to gray.
      D[i] = A[(k[i] >> o & 1) ? 7 : 0][o] - A[k[i]][o];
    }
    int pick = 0;
    for (int i = 1; i < 3; ++i) {
      if (e < 0 ? D[i] > D[pick] : D[i] < D[pick]) pick = i;
    }
    A[k[pick]][o] -= e;
    for (int i = 0; i < 3; ++i) {
      int32_t& v = A[k[i]][o];
      // What clamping cuts off moves to the first other corner with room for it, which keeps the
      // sum; if none has room, the sum shifts.
      if (v < 0) {
        const int32_t shortfall = -v;
        v = 0;
        for (int j = 0; j < 3; ++j) {
          if (j != i && A[k[j]][o] > shortfall) {
            A[k[j]][o] -= shortfall;
            break;
          }
        }
      } else if (v > 255) {
        const int32_t excess = v - 255;
        v = 255;
        for (int j = 0; j < 3; ++j) {
          if (j != i && A[k[j]][o] + excess <= 255) {
            A[k[j]][o] += excess;
            break;
          }
        }
      }
    }
  }
}

}  // namespace

int32_t lc_replace_pure_color_each_color(uint32_t ch, const ClutParam* t) {
  // The neighbourhood reaches four nodes along every other channel.
  if (t == nullptr || t->table == nullptr || t->gridCounts == nullptr || ch > 2 || t->inChannels != 4 ||
      t->outChannels != 4 || t->gridType != 2) {
    return CM_ERR_REJECTED;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    if (t->gridCounts[k] < 5) return CM_ERR_REJECTED;
  }
  const uint32_t g = t->gridCounts[ch];
  uint32_t full[4] = {0, 0, 0, 0};
  full[ch] = g - 1;
  const double x = Signed(t->table[NodeIndex(t, full) + ch]) / 65535.0;
  // The gain that brings the solid ink to full, held between 1 and 1.1. A solid of 0.95 gives
  // 1.053, one of 0.8 is stopped at 1.1, and 0 gives no gain.
  const double s = x == 0.0 || 1.0 / x < 1.0 ? 1.0 : std::fmin(1.0 / x, 1.1);
  const double b = s - 1.0;
  const uint32_t others[3] = {(ch + 1) & 3, (ch + 2) & 3, (ch + 3) & 3};
  for (uint32_t k = 0; k < g; ++k) {
    uint32_t at[4] = {0, 0, 0, 0};
    at[ch] = k;
    uint32_t* node = t->table + NodeIndex(t, at);
    const double v = k == 0 ? 0.0 : std::fmin(1.0, std::fmax(0.0, Signed(node[ch]) / 65535.0 * s));
    for (uint32_t o = 0; o < 4; ++o) node[o] = 0;
    node[ch] = Clamp16(v * 65535.0);
    if (k == 0) continue;
    // The radius shrinks near white, where the axis has fewer than four steps behind it.
    const double r = k < 4 ? k : 4;
    for (uint32_t p = 0; p <= 4; ++p) {
      for (uint32_t q = 0; q <= 4; ++q) {
        for (uint32_t u = 0; u <= 4; ++u) {
          if (p + q + u == 0) continue;
          const double d = std::sqrt(double(p * p + q * q + u * u));
          double w1 = 1.0, w2 = 1.0;
          if (d < r) {
            // Inside the radius the other inks grow from 0 at the axis to unchanged at distance r,
            // and the gain fades from s to 1. For r = 4, d = 2 and s = 1.1, w1 is 0.75 and w2 is
            // 1.025.
            w1 = (2 * r - d) * d / (r * r);
            w2 = ((d - 2 * r) * d / (r * r) + 1.0) * b + 1.0;
          }
          at[others[0]] = p;
          at[others[1]] = q;
          at[others[2]] = u;
          uint32_t* n = t->table + NodeIndex(t, at);
          for (uint32_t o = 0; o < 4; ++o) n[o] = Clamp16(std::trunc(Signed(n[o]) * (o == ch ? w2 : w1)));
        }
      }
    }
  }
  return CM_OK;
}

int32_t al_pure_color_save_lut(uint32_t options, const ClutParam* /*outputTable*/, const ClutParam* link) {
  const uint32_t bits[3] = {kPureCyan, kPureMagenta, kPureYellow};
  // Inks can be combined: apart from white, a pass changes only nodes where its own ink is above
  // 0, so it leaves the other pure axes alone.
  for (uint32_t ch = 0; ch < 3; ++ch) {
    if ((options & bits[ch]) == 0) continue;
    const int32_t rc = lc_replace_pure_color_each_color(ch, link);
    if (rc != CM_OK) return rc;
  }
  return CM_OK;
}

int32_t al_gray_care(const ClutParam* t) {
  if (t == nullptr || t->table == nullptr || t->gridCounts == nullptr || t->inChannels != 3 || t->outChannels != 3 ||
      t->gridType > 2) {
    return CM_OK;
  }
  const uint64_t g = t->gridCounts[0];
  // One grid count on every input, as the diagonal walk assumes.
  if (g < 2 || t->gridCounts[1] != g || t->gridCounts[2] != g) return CM_OK;
  auto node = [&](uint64_t i, uint64_t j, uint64_t k) { return ((i * g + j) * g + k) * 3; };
  for (uint64_t j = 0; j < g; ++j) {
    const uint64_t n = node(j, j, j);
    // One diagonal node that is not neutral in 8 bits ends the pass before anything is written.
    if (WorkValue(t, n) != WorkValue(t, n + 1) || WorkValue(t, n) != WorkValue(t, n + 2)) return CM_OK;
  }
  static const int kSingle[3] = {1, 2, 4}, kDouble[3] = {3, 5, 6};
  for (uint64_t j = 0; j + 1 < g; ++j) {
    int32_t A[8][3];
    uint64_t at[8];
    for (int c = 0; c < 8; ++c) {
      // Bits 0, 1 and 2 of the corner number step the first, second and third input. Corners 0 and
      // 7 are gray nodes, which the balancing reads but does not shift, so the next cell starts
      // from a neutral corner.
      at[c] = node(j + (c & 1), j + (c >> 1 & 1), j + (c >> 2 & 1));
      for (int o = 0; o < 3; ++o) A[c][o] = WorkValue(t, at[c] + o);
    }
    BalanceGroup(A, kSingle);
    BalanceGroup(A, kDouble);
    for (int c = 0; c < 8; ++c) {
      for (int o = 0; o < 3; ++o) WriteWork(t, at[c] + o, A[c][o]);
    }
  }
  return CM_OK;
}
