/*
 * Evaluates single stages of a colour transform on fixed-point integers: matrices, curves, grid
 * tables and conversions between XYZ, Lab and gray around D50. Table work has two steps:
 * lc_create_clut_work prepares corner offsets and scratch once per table, then an evaluation lets
 * Locate find the cell and blends its corners, four for a tetrahedron or all 2^n otherwise.
 * al_curve reuses that blend with a record on the stack. Evaluations write into the work record,
 * so one record cannot serve two of them at the same time. The 3x3 helpers compute in doubles
 * between rational inputs and outputs and return an error code.
 */
#include "cmm/object/StageArith.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

// Several formulas below leave out the factor for Y because it is 1 here; changing it in this
// array alone would not reach them.
constexpr double kD50[3] = {0.9642, 1.0, 0.82491};
// Bounds the stride array and the corner count: 16 inputs already mean 65536 corners per output
// value.
constexpr uint32_t kMaxInputs = 16;

// Two kinds of full scale: at 8 bits P is 256 and M is 255. Matrices rescale by ratios of P,
// parametric curves normalise by M.
double P(uint32_t bits) { return std::ldexp(1.0, static_cast<int>(bits)); }
double M(uint32_t bits) { return P(bits) - 1.0; }

// round(v) = trunc(v + 0.5), held inside i32.
int32_t RoundI(double v) {
  const double r = std::trunc(v + 0.5);
  // Only NaN differs from itself. Casting it, or a value outside i32, to an integer would be
  // undefined, so both are dealt with before the cast.
  if (!(r == r)) return 0;
  return r > 2147483647.0 ? 2147483647 : r < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
}
int32_t Trunc(double v) {
  const double r = std::trunc(v);
  if (!(r == r)) return 0;
  return r > 2147483647.0 ? 2147483647 : r < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
}

double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }
double Pow(double x, double y) { return PVKCM_Pow(x, y); }

// A sample on the 16-bit scale.
int32_t Sample(const ClutParam* t, uint64_t index) {
  switch (t->gridType) {
    // Byte samples are shifted, not stretched: with 8 bits, 255 becomes 65280. TetraOutputs
    // applies the same shift.
    case 0: return static_cast<int32_t>(reinterpret_cast<const uint8_t*>(t->table)[index]) << (16 - t->bits);
    case 1: return reinterpret_cast<const uint16_t*>(t->table)[index];
    default: return static_cast<int32_t>(t->table[index]);
  }
}

// Input value to the 16-bit scale; full scale (65535) becomes 65536, so that
// it reaches the last grid point.
int64_t ToU16(int32_t v, uint32_t bits, bool multilinear) {
  if (v < 0) return 0;
  int64_t u;
  if (bits >= 17) {
    // Rounds to the nearest 16-bit step: at 28 bits 2048 is added before the shift by 12, so
    // 268435455 arrives as 65536.
    u = (int64_t{v} + (int64_t{1} << (bits - 17))) >> (bits - 16);
  } else if (multilinear && bits == 8) {
    // Stretches 255 to 65535, which then becomes 65536; the plain shift used for tetrahedra ends
    // at 65280.
    u = int64_t{v} * 257;
  } else {
    u = int64_t{v} << (16 - bits);
  }
  return u == 65535 ? 65536 : u;
}

// Position `i` of input k of an 8-bit table with grid positions.
int64_t GridPosition(const ClutParam* t, uint32_t k, int64_t i) {
  return static_cast<const uint8_t*>(t->gridPositions[k])[i];
}

// Cells and fractions of every input; the offset of the cell's corner 0.
uint32_t Locate(const ClutParam* t, ClutWork* w, const StageValues* v, bool multilinear) {
  const bool uneven = t->gridType == 0 && t->gridPositions != nullptr && w->indexMaps != nullptr;
  uint64_t offset = 0, stride = t->outChannels;
  // Runs from the last input to the first because the last one varies fastest in the table. The
  // order must match the strides in lc_create_clut_work.
  for (uint32_t k = t->inChannels; k-- > 0;) {
    const int64_t g = t->gridCounts[k];
    const int64_t u = ToU16(v->in[k], v->inBits, multilinear);
    int64_t cell, fraction;
    if (uneven) {
      // u can be 65536, which rounds to level 256; the minimum keeps it inside the 256-entry map.
      cell = w->indexMaps[k][std::min<int64_t>((u + 128) >> 8, 255)];
      fraction = 0;
      if (cell < g - 1) {
        // With positions 0, 100 and 255, u = 12800 (level 50) lies in cell 0 and gets 12800 * 255
        // / 100 = 32640, about half the cell.
        const int64_t lo = GridPosition(t, k, cell), hi = GridPosition(t, k, cell + 1);
        // The rounded level can name a cell whose lower position lies just
        // above the input: that input stands at the cell's start.
        if (hi != lo) fraction = std::clamp<int64_t>(Trunc(static_cast<double>(u - 256 * lo) * 255.0 / static_cast<double>(hi - lo)), 0, 65535);
      }
    } else {
      // With 17 points and u = 32768, p is 524288: cell 8, fraction 0.
      const int64_t p = (g - 1) * u;
      cell = p >> 16;
      fraction = p & 0xFFFF;
    }
    // The last grid point starts no cell, so the input moves to the far end of the cell before it.
    // Upper corners then stay inside the table, and fraction 65535 gives them the full weight
    // 32768 in the multilinear blend.
    if (cell >= g - 1) {
      cell = g - 2;
      fraction = 65535;
    }
    w->cellIndex[k] = static_cast<uint32_t>(cell);
    w->cellFraction[k] = static_cast<uint32_t>(fraction);
    offset += static_cast<uint64_t>(cell) * stride;
    stride *= static_cast<uint64_t>(g);
  }
  return static_cast<uint32_t>(offset);
}

// Takes a value from the 16-bit scale to the stage's width. Widening leaves the new low bits zero,
// so 65535 at 28 bits is 268431360, the full scale al_scale_s returns; narrowing rounds to
// nearest.
int32_t ScaleOut(int64_t r, uint32_t bits) {
  if (bits > 15) return static_cast<int32_t>(r << (bits - 16));
  return static_cast<int32_t>((r + (int64_t{1} << (15 - bits))) >> (16 - bits));
}

// The path of a tetrahedron through the cell: the channel of each step.
struct Path {
  int channel[3];
};
Path PathFor(const uint32_t f[3]) {
  // Each comparison sets one bit, and the table lists the channels by falling fraction, the lower
  // channel first on a tie. Fractions 10, 30, 20 give 4 + 2 = 6 and the path 1, 2, 0. Codes 2 and
  // 5 would need contradictory comparisons, so their entries are never picked.
  const int code = 4 * (f[0] < f[1]) + 2 * (f[0] < f[2]) + (f[1] < f[2]);
  static const Path kPaths[8] = {{{0, 1, 2}}, {{0, 2, 1}}, {{2, 0, 1}}, {{2, 0, 1}},
                                 {{1, 0, 2}}, {{1, 0, 2}}, {{1, 2, 0}}, {{2, 1, 0}}};
  return kPaths[code];
}

enum class TetraWeights { kSigned32, kUnsigned16, kUnsigned8 };

// Picks the four corners met when walking from corner 0 to corner 7 one channel at a time, largest
// fraction first. A corner's weight is the drop between neighbouring fractions, halved so that
// full weight is 32768. With 16 bits and fractions 49152, 32768 and 16384 the signed variant gives
// 8192 four times.
template <typename T, TetraWeights W>
void SelectTetra(const T* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits, const uint32_t f[3],
                 uint32_t weights[4], const T* corners[4]) {
  const Path path = PathFor(f);
  const int64_t one = int64_t{1} << bits;
  const int64_t max = f[path.channel[0]], mid = f[path.channel[1]], min = f[path.channel[2]];
  // Adding 1 before halving lets three fractions of 65535 put the full 32768 on corner 7.
  if constexpr (W == TetraWeights::kSigned32) {
    weights[0] = static_cast<uint32_t>((one - max) >> 1);
    weights[1] = static_cast<uint32_t>((max - mid + 1) >> 1);
    weights[2] = static_cast<uint32_t>((mid - min + 1) >> 1);
    weights[3] = static_cast<uint32_t>((min + 1) >> 1);
  } else {
    // These weights only round down. At 16 bits they add up to at most 32768, or 32767 for 16-bit
    // tables, which keeps the sum over samples up to 65535 below 2^31.
    weights[0] = static_cast<uint32_t>(((W == TetraWeights::kUnsigned16 ? one - 1 : one) - max) >> 1);
    weights[1] = static_cast<uint32_t>((max - mid) >> 1);
    weights[2] = static_cast<uint32_t>((mid - min) >> 1);
    weights[3] = static_cast<uint32_t>(min >> 1);
  }
  int corner = 0;
  corners[0] = base + cell + cornerOffsets[0];
  for (int s = 0; s < 3; ++s) {
    // Corner numbers hold one bit per channel, as cornerOffsets expects: path 1, 2, 0 visits
    // corners 0, 2, 6 and 7.
    corner |= 1 << path.channel[s];
    corners[s + 1] = base + cell + cornerOffsets[corner];
  }
}

template <typename T, TetraWeights W>
void TetraOutputs(const ClutParam* t, ClutWork* w, uint32_t cell, StageValues* v, int shift) {
  uint32_t weights[4];
  const T* corners[4];
  SelectTetra<T, W>(reinterpret_cast<const T*>(t->table), cell, w->cornerOffsets, 16, w->cellFraction, weights,
                    corners);
  for (uint32_t k = 0; k < t->outChannels; ++k) {
    // 64 bits hold any 32-bit sample; 16-bit samples stay inside 32 bits.
    int64_t sum = 16384;
    // The sum starts at half of the weight unit 32768, so the later shift by 15 rounds to nearest.
    for (int i = 0; i < 4; ++i) {
      const int64_t s = sizeof(T) == 4 ? static_cast<int64_t>(static_cast<int32_t>(corners[i][k]))
                                       : static_cast<int64_t>(corners[i][k]) << shift;
      sum += int64_t{weights[i]} * s;
    }
    v->out[k] = ScaleOut(sum >> 15, v->outBits);
  }
}

}  // namespace

// Gives 268431360 for 28 bits. The subtraction is unsigned, and the mask keeps the shift count
// below 32.
uint32_t al_scale_s(uint32_t bits) { return 0xFFFFu << ((bits - 16) & 31); }

// Prepares what depends on the table's shape alone. The arrays are carved out of one zeroed block
// behind the record, so a single free releases them and none may be freed by itself. The record
// keeps no pointer to the table; evaluating it with a table of another shape would read wrong
// places.
ClutWork* lc_create_clut_work(const ClutParam* table) {
  if (table == nullptr || table->inChannels < 1 || table->inChannels > kMaxInputs || table->gridCounts == nullptr ||
      table->gridType > 2 || table->outChannels < 1) {
    return nullptr;
  }
  const uint32_t n = table->inChannels, corners = 1u << n;
  uint64_t stride[kMaxInputs];
  uint64_t s = table->outChannels;
  // With 3 inputs of 17 points and 3 outputs the strides are 867, 51 and 3.
  for (uint32_t k = n; k-- > 0;) {
    if (table->gridCounts[k] < 2) return nullptr;  // no cell to interpolate in
    stride[k] = s;
    s *= table->gridCounts[k];
    // Corner offsets are stored as int32_t, so the table may not hold more samples than that type
    // can count.
    if (s > 0x7FFFFFFF) return nullptr;
  }
  const bool uneven = table->gridType == 0 && table->gridPositions != nullptr;
  if (uneven) {
    for (uint32_t k = 0; k < n; ++k) {
      if (table->gridPositions[k] == nullptr) return nullptr;
    }
  }
  // The 4-byte items are even in number, so the pointer table placed behind them stays aligned for
  // 8-byte pointers.
  const uint32_t scratch = sizeof(ClutWork) + 4 * (2 * corners + 2 * n);
  const uint32_t maps = uneven ? n * static_cast<uint32_t>(sizeof(uint8_t*)) + 256 * n : 0;
  const uint32_t bytes = scratch + maps;
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(bytes, 1));
  if (block == nullptr) return nullptr;
  PVKCM_MemClear(block, bytes);
  auto* w = reinterpret_cast<ClutWork*>(block);
  w->cornerValues = reinterpret_cast<int32_t*>(block + sizeof(ClutWork));
  w->cornerOffsets = w->cornerValues + corners;
  w->cellIndex = reinterpret_cast<uint32_t*>(w->cornerOffsets + corners);
  w->cellFraction = w->cellIndex + n;
  for (uint32_t c = 0; c < corners; ++c) {
    uint64_t offset = 0;
    // Bit k of the corner number adds one step along input k: with strides 867, 51 and 3, corner 5
    // is 867 + 3 = 870.
    for (uint32_t k = 0; k < n; ++k) offset += (c >> k & 1) ? stride[k] : 0;
    w->cornerOffsets[c] = static_cast<int32_t>(offset);
  }
  if (uneven) {
    w->indexMaps = reinterpret_cast<uint8_t**>(block + scratch);
    uint8_t* cells = block + scratch + n * sizeof(uint8_t*);
    for (uint32_t k = 0; k < n; ++k, cells += 256) {
      w->indexMaps[k] = cells;
      const auto* positions = static_cast<const uint8_t*>(table->gridPositions[k]);
      const uint32_t g = table->gridCounts[k];
      // Walking the levels, the grid index advances at each position it
      // meets; a level between two positions belongs to the lower one. A
      // position given twice is passed at once (the cell between the two is
      // empty), and levels below the first position take cell 0.
      uint32_t next = 0;
      // Positions 0, 100 and 255 give cell 0 up to level 99, cell 1 up to 254 and 2 at 255, which
      // Locate turns into the end of cell 1. Positions must not descend: the walk never gets past
      // one below the level already reached.
      for (uint32_t level = 0; level < 256; ++level) {
        while (next < g && positions[next] == level) ++next;
        cells[level] = static_cast<uint8_t>(next > 0 ? next - 1 : 0);
      }
    }
  }
  return w;
}

void lc_delete_clut_work(ClutWork* work) { PVKCM_Heap_Free(work); }

void lc_select_tetra_s32lut(const uint32_t* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits,
                            const uint32_t fraction[3], uint32_t weights[4], const uint32_t* corners[4]) {
  SelectTetra<uint32_t, TetraWeights::kSigned32>(base, cell, cornerOffsets, bits, fraction, weights, corners);
}
void lc_select_tetra_u16lut(const uint16_t* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits,
                            const uint32_t fraction[3], uint32_t weights[4], const uint16_t* corners[4]) {
  SelectTetra<uint16_t, TetraWeights::kUnsigned16>(base, cell, cornerOffsets, bits, fraction, weights, corners);
}
void lc_select_tetra_u8lut(const uint8_t* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits,
                           const uint32_t fraction[3], uint32_t weights[4], const uint8_t* corners[4]) {
  SelectTetra<uint8_t, TetraWeights::kUnsigned8>(base, cell, cornerOffsets, bits, fraction, weights, corners);
}

// The tetrahedral blend exists for three inputs only; other counts take the multilinear one.
void lc_tetra_multiple(const ClutParam* table, ClutWork* work, StageValues* values) {
  if (table->inChannels != 3) {
    lc_hexa_multiple(table, work, values);
    return;
  }
  const uint32_t cell = Locate(table, work, values, false);
  switch (table->gridType) {
    case 0: TetraOutputs<uint8_t, TetraWeights::kUnsigned8>(table, work, cell, values, 16 - static_cast<int>(table->bits)); break;
    case 1: TetraOutputs<uint16_t, TetraWeights::kUnsigned16>(table, work, cell, values, 0); break;
    default: TetraOutputs<uint32_t, TetraWeights::kSigned32>(table, work, cell, values, 0); break;
  }
}

// Multilinear interpolation: for each output the corner samples are loaded into cornerValues and
// halved in number once per input, until entry 0 holds the result. The work doubles with each
// further input.
int32_t lc_hexa_multiple(const ClutParam* table, ClutWork* work, StageValues* values) {
  const uint32_t cell = Locate(table, work, values, true);
  const uint32_t n = table->inChannels, corners = 1u << n;
  for (uint32_t k = 0; k < table->outChannels; ++k) {
    for (uint32_t c = 0; c < corners; ++c) {
      work->cornerValues[c] = Sample(table, uint64_t{cell} + static_cast<uint64_t>(work->cornerOffsets[c]) + k);
    }
    for (uint32_t d = 0; d < n; ++d) {
      const int64_t f = work->cellFraction[d];
      const uint32_t half = 1u << d;
      // Merges entries that differ only in bit d into the lower one: for two inputs first 0 with 1
      // and 2 with 3, then 0 with 2. Entries already merged away are skipped by the step of 2 *
      // half.
      for (uint32_t j = 0; j < corners; j += 2 * half) {
        // The two weights add up to 32768 for every fraction (fraction 1 gives 32767 and 1), so
        // equal corners come back unchanged.
        const int64_t mixed =
            (int64_t{work->cornerValues[j]} * ((65536 - f) >> 1) + int64_t{work->cornerValues[j + half]} * ((f + 1) >> 1) +
             16384) >>
            15;
        work->cornerValues[j] = static_cast<int32_t>(mixed);
      }
    }
    values->out[k] = ScaleOut(work->cornerValues[0], values->outBits);
  }
  return 0;
}

// Resamples a curve of n entries at one of several even levels. Mode 1 spreads the levels over n
// intervals, other modes over n - 1: with 3 entries, 5 levels and level 2 the position is 1.5 in
// mode 1 and 1.0 otherwise. The result carries the bits of an unsigned value, so 65535 returns as
// -1.
int16_t al_calc_1d_value_16bit(int32_t n, const int32_t* entries, int32_t levels, int32_t level, int32_t mode) {
  if (n <= 0 || entries == nullptr || levels < 2) return 0;
  const double step = 1.0 / (levels - 1);
  const int64_t span = mode == 1 ? int64_t{level} * n : int64_t{level} * (n - 1);
  const double pos = step * static_cast<double>(span);
  const auto j = static_cast<int64_t>(pos);
  const double f = pos - static_cast<double>(j);
  // From the last entry on there is no right neighbour to blend with; in mode 1 the top levels end
  // here.
  if (j >= n - 1) return static_cast<int16_t>(static_cast<uint16_t>(entries[n - 1]));
  if (j < 0) return static_cast<int16_t>(static_cast<uint16_t>(entries[0]));
  return static_cast<int16_t>(static_cast<uint16_t>(Trunc(entries[j] * (1.0 - f) + entries[j + 1] * f)));
}

// Sums are brought to the output's fraction bits: from 28 to 27 bits the factor is 0.5. Output i
// is written before the next row reads the inputs, so the two arrays must not overlap.
void al_matrix(uint32_t rows, uint32_t cols, const double* const* m, StageValues* v) {
  if (rows < 1) return;
  const double scale = P(v->outBits) / P(v->inBits);
  for (uint32_t i = 0; i < rows; ++i) {
    double sum = 0.0;
    for (uint32_t j = 0; j < cols; ++j) sum += v->in[j] * m[i][j] * scale;
    v->out[i] = RoundI(sum);
  }
}

// Evaluates one channel on 0..1 and scales the result to the output width. The inverse branch may
// change the curve's parameters for good, so a caller that must keep them passes a copy, as
// mg_make_parametric does.
void al_parametric(ParametricCurve* curve, uint32_t channel, int32_t negative, StageValues* v) {
  const double x = Clamp01(v->in[channel] / M(v->inBits));
  double* p = curve->params;
  double y = 0.0;
  if (curve->inverse == 0) {
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    switch (curve->function) {
      case 0: y = Pow(x, g); break;
      case 1: y = Pow(Clamp01(a * x + b), g); break;
      case 2: y = a != 0.0 && x >= -b / a ? Pow(Clamp01(a * x + b), g) + c : c; break;
      case 3: y = x >= d ? Pow(Clamp01(a * x + b), g) : c * x; break;
      case 4: y = x >= d ? Pow(Clamp01(a * x + b), g) + e : c * x + f; break;
      case 5: y = Pow(x, negative == 1 ? curve->h : g); break;
      default: break;
    }
  } else {
    // A zero exponent or slope cannot be inverted: they read as 1, and stay so.
    if (p[0] == 0.0) p[0] = 1.0;
    if (curve->function >= 1 && curve->function <= 4 && p[1] == 0.0) p[1] = 1.0;
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    switch (curve->function) {
      case 0: y = Pow(x, 1.0 / g); break;
      case 1: y = (Pow(x, 1.0 / g) - b) / a; break;
      case 2: y = (Pow(Clamp01(x - c), 1.0 / g) - b) / a; break;
      // The break point moves to its image under the forward curve. With g = 2, a = 1, b = 0, c =
      // 0.5 and d = 0.5 it lies at 0.25: 0.16 goes through the linear part to 0.32, 0.36 through
      // the power part to 0.6.
      case 3: y = x >= Pow(a * d + b, g) ? (Pow(x, 1.0 / g) - b) / a : x / c; break;
      case 4: y = x >= Pow(a * d + b, g) + e ? (Pow(Clamp01(x - e), 1.0 / g) - b) / a : (x - f) / c; break;
      case 5: y = Pow(x, 1.0 / (negative == 1 ? curve->h : g)); break;
      default: break;
    }
  }
  // Catches NaN, such as 0 / 0 from a linear part with slope zero; infinite results are cut by the
  // two limits that follow.
  if (!(y == y)) y = 0.0;
  if (y > 1.0) y = 1.0;
  if (y < -7.0) y = -7.0;  // kept inside i32 at 28 bits
  v->out[channel] = RoundI(y * M(v->outBits));
}

// Runs one channel's curve as a table with one input and one output, so corner 1 is simply the
// next entry. Without grid positions the entries count as evenly spaced, and at least two are
// needed to form a cell.
int32_t al_curve(const Lut1DInfo* curves, uint32_t channel, StageValues* v) {
  if (curves == nullptr || curves->type > 2) return CM_ERR_REJECTED;
  if (channel >= static_cast<uint32_t>(curves->channels) || curves->counts[channel] < 2) return CM_ERR_REJECTED;
  // The clamp is stored in the caller's input array, not only in the local copy.
  if (v->in[channel] < 0) v->in[channel] = 0;
  ClutParam t{curves->type, 1, &curves->counts[channel], curves->bits, 1, nullptr, curves->tables[channel]};
  int32_t cornerValues[2];
  uint32_t cell, fraction;
  int32_t offsets[2] = {0, 1};
  ClutWork w{cornerValues, &cell, &fraction, offsets, nullptr};
  int32_t in = v->in[channel], out = 0;
  StageValues one{v->inBits, v->outBits, &in, &out};
  lc_hexa_multiple(&t, &w, &one);
  v->out[channel] = out;
  return CM_OK;
}

// For any inColour but 1, even a three-input table is blended over all its corners, which can give
// other values between grid points than the tetrahedra do.
void al_3dlut(const ClutParam* table, ClutWork* work, uint32_t inColour, StageValues* v) {
  if (inColour == 1) {
    lc_tetra_multiple(table, work, v);
  } else {
    lc_hexa_multiple(table, work, v);
  }
}

// Scales each component by its own fraction and keeps its fraction bits: inBits and outBits are
// not read. A zero denominator lets the component pass unchanged.
void al_white_point(const Rational f[3], StageValues* v) {
  for (int i = 0; i < 3; ++i) {
    v->out[i] = f[i].denominator == 0 ? v->in[i]
                                      : Trunc(static_cast<double>(v->in[i]) * f[i].numerator / f[i].denominator);
  }
}

// Y at the full scale of al_scale_s gives L = 100. At 16 bits a neutral a or b is 65535 / 255 *
// 128 = 32896. The inputs are read before the first output is written, which al_black_point needs
// when it passes one array for both.
void al_xyz2lab_d50(StageValues* v, uint32_t labVersion) {
  const double si = al_scale_s(v->inBits), s = al_scale_s(v->outBits);
  const double x = v->in[0] / (kD50[0] * si), y = v->in[1] / si, z = v->in[2] / (kD50[2] * si);
  auto f = [](double t) { return t > 0.008856 ? Pow(t, 1.0 / 3.0) : 7.787037037037037 * t + 0.1379310344827586; };
  const double L = 116.0 * f(y) - 16.0, a = 500.0 * (f(x) - f(y)), b = 200.0 * (f(y) - f(z));
  int32_t out[3];
  out[0] = L < 0 ? 0 : L > 100 ? static_cast<int32_t>(s) : Trunc(s / 100.0 * L);
  const double ab[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    out[i + 1] = ab[i] < -128 ? 0 : ab[i] > 127 ? static_cast<int32_t>(s) : RoundI(s / 255.0 * (ab[i] + 128.0));
  }
  // Version 2 has its full scale at 65280 instead of 65535, hence 256 / 257: the neutral 32896
  // becomes 32768.
  for (int i = 0; i < 3; ++i) v->out[i] = labVersion == 2 ? RoundI(out[i] * 256.0 / 257.0) : out[i];
}

void al_lab2xyz_d50(StageValues* v, uint32_t labVersion, int32_t clip) {
  const double sIn = std::ldexp(labVersion == 2 ? 65280.0 : 65535.0, static_cast<int>(v->inBits) - 16);
  // In version 2 a code of 65535 at 16 bits would mean L = 100.39, so L is cut at 100.
  const double L = std::fmin(100.0, 100.0 * v->in[0] / sIn);
  const double a = 255.0 * v->in[1] / sIn - 128.0, b = 255.0 * v->in[2] / sIn - 128.0;
  const double fy = (L + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  // Undoes the function in al_xyz2lab_d50: a cube above 6/29, a straight line below.
  auto g = [](double t) { return t > 0.2068930344229638 ? t * t * t : (t - 0.1379310344827586) * 0.12841854934601665; };
  const double s = al_scale_s(v->outBits);
  int32_t out[3] = {RoundI(kD50[0] * s * g(fx)), RoundI(s * g(fy)), RoundI(kD50[2] * s * g(fz))};
  // Clipping still leaves room up to twice the full scale; without it negative and larger results
  // are passed on.
  if (clip == 1) {
    const int32_t limit = Trunc(2.0 * s);
    for (int32_t& o : out) o = o > limit ? limit : o < 0 ? 0 : o;
  }
  std::memcpy(v->out, out, sizeof out);
}

// Puts gray on the D50 axis. The shift is the fixed step from 28 to 27 fraction bits; inBits and
// outBits are not read.
void al_gray2xyz_d50(StageValues* v) {
  const int32_t G = v->in[0];
  const int32_t out[3] = {Trunc(kD50[0] * G) >> 1, G >> 1, Trunc(kD50[2] * G) >> 1};
  std::memcpy(v->out, out, sizeof out);
}

// L takes the gray value as it is, so both sides need the same fraction bits. a and b get the code
// for zero, 128/255 of the scale: 134744072 at 28 bits when labVersion is not 2.
void al_gray2lab_d50(StageValues* v, uint32_t labVersion) {
  double n = P(v->outBits);
  if (labVersion == 2) n = n * 256.0 / 257.0;
  const int32_t neutral = RoundI(n / 255.0 * 128.0);
  v->out[0] = v->in[0];
  v->out[1] = v->out[2] = neutral;
}

// Reads Y from the output array, not the input: the XYZ values must already stand there, and entry
// 0 is overwritten with the gray value.
void al_xyz2gray_d50(StageValues* v) {
  // Y doubled, held inside i32 like every other stage's result: a profile's
  // values can put Y anywhere in its range.
  const int64_t g = int64_t{2} * v->out[1];
  v->out[0] = g > INT32_MAX ? INT32_MAX : g < INT32_MIN ? INT32_MIN : static_cast<int32_t>(g);
}

// Recovers Y from L alone; a and b have no influence. Full scale is 2^bits here, unlike in
// al_lab2xyz_d50.
void al_lab2gray_d50(StageValues* v, uint32_t labVersion) {
  double n = P(v->inBits);
  if (labVersion == 2) n = n * 256.0 / 257.0;
  const double t = (100.0 * v->in[0] / n + 16.0) / 116.0;
  const double Y = t > 0.2068930344229638 ? t * t * t : (t - 0.1379310344827586) * 0.12841854934601665;
  v->out[0] = Trunc(Y * P(v->outBits));
}

// Scales XYZ about the D50 white so that the source black's luminance lands on the destination's
// while white stays put. With ys = 0.02 and yd = 0, t is 1 / 0.98 = 1.0204: Y = 0.02 becomes
// 0.0204 - 0.0204 = 0 and Y = 1 stays 1. Only entries 2 and 6 of the points are read. Colour 2 is
// Lab and goes through XYZ and back.
void al_black_point(const Rational bp[8], uint32_t colour, StageValues* v, uint32_t labVersion) {
  int32_t work[3] = {v->in[0], v->in[1], v->in[2]};
  double scale = al_scale_s(v->inBits);
  if (colour == 2) {
    StageValues toXyz{v->inBits, v->outBits, work, work};
    al_lab2xyz_d50(&toXyz, labVersion, 1);
    scale = al_scale_s(v->outBits);
  }
  auto luminance = [](const Rational& r) {
    // Full value is denominator - 1: 65535 over 65536 reads as 1.0. A denominator of 1 would
    // divide by zero and reads as 0.
    return r.denominator == 1 ? 0.0 : static_cast<double>(r.numerator) / (r.denominator - 1);
  };
  const double ys = luminance(bp[2]), yd = luminance(bp[6]);
  const double t = ys == 1.0 ? 1.0 : (1.0 - yd) / (1.0 - ys);
  const double s = al_scale_s(v->outBits);
  for (int i = 0; i < 3; ++i) {
    const int32_t r = RoundI((work[i] / scale * t + kD50[i] * (1.0 - t)) * s);
    work[i] = r < 0 ? 0 : r;
  }
  if (colour == 2) {
    StageValues toLab{v->outBits, v->outBits, work, work};
    al_xyz2lab_d50(&toLab, labVersion);
  }
  std::memcpy(v->out, work, sizeof work);
}

namespace {

bool ToDoubles(const Rational* const* in, double m[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (in[i][j].denominator == 0) return false;
      m[i][j] = static_cast<double>(in[i][j].numerator) / in[i][j].denominator;
    }
  }
  return true;
}

}  // namespace

// Writes the inverse as fractions over 65536, cut toward zero; Trunc holds elements beyond the i32
// range at its limit. A failed call leaves the output untouched.
int32_t al_inverse_matrix(const Rational* const* in, Rational* const* out) {
  double m[3][3], inv[3][3];
  if (!ToDoubles(in, m)) return CM_ERR_NOT_SUPPORTED;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
               c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  // A singular matrix has no inverse; a stand-in would convert wrongly.
  if (det == 0.0) return CM_ERR_NOT_SUPPORTED;
  if (!mg_MAT3inverse(m, inv)) {
    // Tiny but non-zero determinants still invert exactly in doubles.
    const double adj[3][3] = {{c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
                              {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
                              {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) inv[i][j] = adj[i][j] / det;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = {Trunc(inv[i][j] * 65536.0), 0x10000};
  }
  return CM_OK;
}

// Computes b times a, so a is applied first. With more than 30 bits, 2^bits would not fit the
// int32_t denominator. A range failure at the end can leave part of the output written.
int32_t al_compose_matrix(uint32_t bits, const Rational* const* a, const Rational* const* b, Rational* const* out) {
  double A[3][3], B[3][3];
  if (!ToDoubles(a, A) || !ToDoubles(b, B) || bits > 30) return CM_ERR_NOT_SUPPORTED;
  const double p = P(bits);
  int64_t c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += B[i][k] * A[k][j];
      // An element the fraction's numerator cannot hold has no fraction.
      const double t = std::trunc(sum * p);
      if (!(std::fabs(t) < 2147483648.0)) return CM_ERR_NOT_SUPPORTED;
      c[i][j] = static_cast<int64_t>(t);
    }
  }
  // Rows are nudged to sum to one unit, so equal inputs stay equal.
  for (int pass = 0; pass < 2; ++pass) {
    // Each element takes a share of the gap in proportion to its size. With p = 16 the row 8, 4, 3
    // sums to 15; the shares 0.53, 0.27 and 0.2 round to 1, 0 and 0, giving 9, 4, 3. The second
    // pass works on what rounding left over.
    for (auto& row : c) {
      const int64_t s = row[0] + row[1] + row[2];
      if (s == 0) continue;
      const double diff = p - static_cast<double>(s);
      const int64_t before[3] = {row[0], row[1], row[2]};
      for (int j = 0; j < 3; ++j) {
        const double share = std::fabs(diff) * static_cast<double>(before[j]) / static_cast<double>(s);
        row[j] += diff > 0 ? RoundI(share) : -int64_t{RoundI(share)};
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (c[i][j] > INT32_MAX || c[i][j] < INT32_MIN) return CM_ERR_NOT_SUPPORTED;
      out[i][j] = {static_cast<int32_t>(c[i][j]), static_cast<int32_t>(p)};
    }
  }
  return CM_OK;
}

// Makes each row sum to its D50 component, so that device white (1, 1, 1) maps to D50. The gap is
// split evenly: a Y row summing to 0.97 gets 0.01 on each element.
int32_t al_regulate_rgb2xyz(const Rational* const* in, Rational* const* out) {
  double m[3][3];
  if (!ToDoubles(in, m)) return CM_ERR_NOT_SUPPORTED;
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0; r < 3; ++r) {
      const double s = m[r][0] + m[r][1] + m[r][2];
      for (double& e : m[r]) e += (kD50[r] - s) / 3.0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = {RoundI(m[i][j] * P(28)), 1 << 28};
  }
  return CM_OK;
}

int32_t al_regulate_xyz2rgb(const Rational* const* in, Rational* const* out) {
  double m[3][3];
  if (!ToDoubles(in, m)) return CM_ERR_NOT_SUPPORTED;
  // Five passes, each moving every element of a row by its share (m / s_r)
  // of what the row's response to D50 (v_r) misses of 1.
  for (int pass = 0; pass < 5; ++pass) {
    // One pass is not enough, because the share comes from the plain row sum and not from the D50
    // response: the row 0, 0, 1 responds with 0.82491, grows to 1.17509, then to 1.20575, nearing
    // 1 / 0.82491 = 1.2123.
    double v[3];
    for (int r = 0; r < 3; ++r) v[r] = m[r][0] * kD50[0] + m[r][1] + m[r][2] * kD50[2];
    for (int r = 0; r < 3; ++r) {
      const double s = m[r][0] + m[r][1] + m[r][2];
      // A row whose elements cancel has no share to give.
      if (s == 0.0) return CM_ERR_NOT_SUPPORTED;
      for (double& e : m[r]) e = v[r] < 1.0 ? e + (1.0 - v[r]) * e / s : e - (v[r] - 1.0) * e / s;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = {Trunc(m[i][j] * P(28)), 1 << 28};
  }
  return CM_OK;
}
