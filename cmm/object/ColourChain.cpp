/*
 * Evaluates a list of stage descriptions on one colour in fixed point, and converts whole runs of
 * pixels with it. lc_create_precalc_info must come first: it gives each stage a StageWork with an
 * input and an output buffer and its prepared matrix or table data. lc_run_chain_from then copies
 * one stage's output into the next stage's input, adapts the connection space there and picks the
 * arithmetic by stage kind. The input buffers double as scratch space, so a stage's input may have
 * changed once it has run. lc_delete_precalc_info releases the buffers, and connect_proof goes
 * through the whole sequence.
 */
#include "cmm/object/ColourChain.h"

#include <cmath>
#include <cstring>

namespace {

enum : uint32_t { kGray = 0, kRGB = 1, kLab = 2, kXYZ = 3, kCMYK = 4, kYCC = 5 };

// Truncates toward zero and saturates: NaN gives 0, and values beyond the int32 range give its
// nearest end. Without these tests the cast would be undefined for such values.
int32_t Trunc(double v) {
  const double r = std::trunc(v);
  if (!(r == r)) return 0;
  return r > 2147483647.0 ? 2147483647 : r < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
}

// Brings the rational matrix to doubles in w, working on local copies. The order is fixed: invert
// if asked, then regulate for RGB to XYZ or back, then divide, because the first two steps work on
// rationals.
int32_t PrepareMatrix(const ObjParam& s, StageWork& w) {
  if (s.matrix.matrix == nullptr || s.matrix.rows != 3 || s.matrix.cols != 3) return CM_ERR_REJECTED;
  for (uint32_t i = 0; i < 3; ++i) {
    if (s.matrix.matrix[i] == nullptr) return CM_ERR_REJECTED;
  }
  Rational a[3][3], b[3][3];
  Rational* rowsA[3] = {a[0], a[1], a[2]};
  Rational* rowsB[3] = {b[0], b[1], b[2]};
  for (int i = 0; i < 3; ++i) std::memcpy(a[i], s.matrix.matrix[i], sizeof a[i]);
  // Inverting or regulating needs every coefficient: a matrix they fail on
  // (a zero denominator, a singular matrix) has none to evaluate.
  if (s.matrix.reserved == 1) {
    if (al_inverse_matrix(rowsA, rowsB) != CM_OK) return CM_ERR_REJECTED;
    std::memcpy(a, b, sizeof a);
  }
  int32_t rc = CM_OK;
  if (s.inColour == kRGB && s.outColour == kXYZ) {
    rc = al_regulate_rgb2xyz(rowsA, rowsB);
    std::memcpy(a, b, sizeof a);
  } else if (s.inColour == kXYZ && s.outColour == kRGB) {
    rc = al_regulate_xyz2rgb(rowsA, rowsB);
    std::memcpy(a, b, sizeof a);
  }
  if (rc != CM_OK) return CM_ERR_REJECTED;
  // Taken as they are, a coefficient over 0 is 0.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      w.matrix[i][j] = a[i][j].denominator == 0 ? 0.0 : static_cast<double>(a[i][j].numerator) / a[i][j].denominator;
    }
  }
  w.hasOffset = s.matrix.offset != nullptr ? 1 : 0;
  for (int i = 0; i < 3 && w.hasOffset; ++i) {
    const Rational& o = s.matrix.offset[i];
    w.offset[i] = o.denominator == 0 ? 0.0 : static_cast<double>(o.numerator) / o.denominator;
  }
  return CM_OK;
}

// Checks what the evaluation later takes for granted. Matrix and table stages also fill w; curve
// and parametric stages are read straight from the description at run time, so these checks are
// what keeps null tables and bad counts out of the inner loops.
int32_t PrepareStage(const ObjParam& s, StageWork& w) {
  switch (s.kind) {
    case kStageMatrix:
      return PrepareMatrix(s, w);
    case kStageTable: {
      const ClutParam& t = s.lut;
      if (t.table == nullptr || t.gridCounts == nullptr || t.inChannels < 1 || t.inChannels > 15 ||
          t.outChannels < 1 || t.outChannels > 15 || t.gridType > 2) {
        return CM_ERR_REJECTED;
      }
      for (uint32_t k = 0; k < t.inChannels; ++k) {
        if (t.gridCounts[k] < 2) return CM_ERR_REJECTED;
        if (t.gridType == 0 && t.gridPositions != nullptr && t.gridPositions[k] == nullptr) return CM_ERR_REJECTED;
      }
      w.clut = lc_create_clut_work(&t);
      return w.clut != nullptr ? CM_OK : CM_ERR_HANDLE_MEMORY;
    }
    case kStageCurves: {
      const Lut1DInfo& c = s.curves;
      if (c.channels < 1 || c.channels > 15 || c.counts == nullptr || c.tables == nullptr) return CM_ERR_REJECTED;
      for (int32_t k = 0; k < c.channels; ++k) {
        // A curve needs two entries to be interpolated.
        if (c.counts[k] < 2 || c.tables[k] == nullptr) return CM_ERR_REJECTED;
      }
      return CM_OK;
    }
    case kStageParametric:
      if (s.parametric.channels < 1 || s.parametric.channels > 15 || s.parametric.curves == nullptr) {
        return CM_ERR_REJECTED;
      }
      for (uint32_t k = 0; k < s.parametric.channels; ++k) {
        if (s.parametric.curves[k].function > 5) return CM_ERR_REJECTED;
      }
      return CM_OK;
    default:
      return CM_OK;
  }
}

// A table the fast 4-to-3 kernel serves: CMYK to Lab or XYZ, four inputs
// and three outputs on an even grid with one count on every input (the
// kernel knows a single count).
bool FastTable(const ObjParam& s) {
  const ClutParam& t = s.lut;
  if (s.inColour != kCMYK || (s.outColour != kLab && s.outColour != kXYZ)) return false;
  if (t.inChannels != 4 || t.outChannels != 3 || t.gridPositions != nullptr || t.table == nullptr) return false;
  for (uint32_t k = 1; k < 4; ++k) {
    if (t.gridCounts[k] != t.gridCounts[0]) return false;
  }
  return t.gridCounts[0] >= 2;
}

void CalcFastTable(const ObjParam& s, StageWork& w) {
  // A zero first stride marks a context not prepared yet, as lc_create_precalc_info leaves it. The
  // first grid count serves for all four inputs because FastTable has compared them.
  if (w.fast.stride[0] == 0) {
    const PVKCM_InterpTable table{s.lut.gridType, s.lut.gridCounts[0], 16, s.lut.table};
    PVKCM_HSIPrepare(2, &table, &w.fast);
  }
  // To the 16-bit scale in place; values outside 0..1 are held at the ends
  // (the kernel indexes its grid with them).
  uint32_t in[4], out[3];
  for (int c = 0; c < 4; ++c) {
    // 28 fraction bits become 16 by dropping 12. Full scale 268435456 becomes 65536, one more than
    // the 16-bit maximum, so it is held at 65535.
    w.in[c] >>= 12;
    in[c] = static_cast<uint32_t>(w.in[c] < 0 ? 0 : w.in[c] > 65535 ? 65535 : w.in[c]);
  }
  PVKCM_HSI_4chU16To3chU16(&w.fast, in, out);
  for (int c = 0; c < 3; ++c) w.out[c] = static_cast<int32_t>(out[c] << 12);
}

// Lab between two encodings, toward zero.
void Reencode(int32_t* v, bool fromVersion2) {
  // Version 2 Lab puts L* 100 at 0xFF00, the later encoding at 0xFFFF, hence the ratio 257/256. In
  // 28-bit values 267386880 becomes 268431360. The products are formed in 64 bits because a
  // full-scale value times 257 overflows 32.
  for (int i = 0; i < 3; ++i) {
    v[i] = static_cast<int32_t>(fromVersion2 ? int64_t{v[i]} * 257 / 256 : int64_t{v[i]} * 256 / 257);
  }
}

void LabToXyz(int32_t* v, uint32_t flag, int32_t clip) {
  StageValues d{28, 27, v, v};
  al_lab2xyz_d50(&d, flag, clip);
}

void XyzToLab(int32_t* v, uint32_t flag) {
  StageValues d{27, 28, v, v};
  al_xyz2lab_d50(&d, flag);
}

// Reduces a connection-space colour to gray in place. For kinds other than Lab and XYZ the values
// stay as they are, so a gray to gray stage is not converted twice.
void PcsToGray(uint32_t kind, int32_t* v, uint32_t flag) {
  StageValues d{28, 28, v, v};
  if (kind == kLab) al_lab2gray_d50(&d, flag);
  if (kind == kXYZ) al_xyz2gray_d50(&d);
}

void GrayToPcs(uint32_t kind, int32_t* v, uint32_t flag) {
  StageValues d{28, 28, v, v};
  if (kind == kLab) al_gray2lab_d50(&d, flag);
  if (kind == kXYZ) al_gray2xyz_d50(&d);
}

// Full scale of a kind's values.
double FullScale(uint32_t kind) { return kind == kXYZ ? 134217728.0 : 268435456.0; }

void CalcMatrix(const ObjParam& s, StageWork& w, uint32_t options) {
  // The bit counts carry the change of scale between kinds. RGB to XYZ goes from 28 to 27 bits.
  // XYZ input has 27 bits but is declared as 28, so 29 on the output side makes up the one bit and
  // RGB gets its 28.
  const uint32_t outBits = s.inColour == kRGB && s.outColour == kXYZ ? 27 : s.inColour == kXYZ && s.outColour == kRGB ? 29 : 28;
  int32_t in[3];
  std::memcpy(in, w.in, sizeof in);
  // A YCC offset belongs to the input and is added before the matrix; in the other cases it is
  // added to the product. The local copy lets this happen without changing w.in.
  if (w.hasOffset && s.inColour == kYCC) {
    for (int i = 0; i < 3; ++i) in[i] += Trunc(w.offset[i] * 268435456.0);
  }
  const double* rows[3] = {w.matrix[0], w.matrix[1], w.matrix[2]};
  StageValues d{28, outBits, in, w.out};
  al_matrix(3, 3, rows, &d);
  if (w.hasOffset && s.inColour != kYCC) {
    // Offsets are fractions of the output's full scale.
    for (int i = 0; i < 3; ++i) w.out[i] += Trunc(w.offset[i] * FullScale(s.outColour));
  }
  // RGB made from YCC is cut at 0 unless the caller keeps negative values, as connect_proof does.
  if (s.inColour == kYCC && s.outColour == kRGB && (options & kChainKeepNegativeRgb) == 0) {
    for (int i = 0; i < 3; ++i) w.out[i] = w.out[i] < 0 ? 0 : w.out[i];
  }
}

void CalcParametric(const ObjParam& s, StageWork& w, uint32_t options) {
  for (uint32_t c = 0; c < s.parametric.channels; ++c) {
    const bool negative = w.in[c] < 0;
    // The curve is evaluated on the magnitude and the sign put back afterwards. INT32_MIN has no
    // positive counterpart and becomes INT32_MAX.
    if (negative) w.in[c] = w.in[c] == INT32_MIN ? INT32_MAX : -w.in[c];
    StageValues d{28, 28, w.in, w.out};
    al_parametric(&s.parametric.curves[c], c, negative ? 1 : 0, &d);
    if (negative) {
      if (w.out[c] < 1) {
        w.out[c] = 0;
      } else if ((options & kChainPositiveSign) == 0) {
        w.out[c] = -w.out[c];
      }
    }
  }
}

}  // namespace

uint32_t lc_get_channels(uint32_t kind) {
  static const uint32_t kChannels[20] = {1, 3, 3, 3, 4, 3, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return kind < 20 ? kChannels[kind] : 0;
}

int32_t lc_create_precalc_info(const ObjParam* stages, uint32_t count, StageWork* work) {
  if (stages == nullptr || work == nullptr || count < 1) return CM_ERR_ARGUMENT;
  // All works are cleared before the first allocation, so that the cleanup after a failure finds
  // null pointers in stages not reached.
  for (uint32_t i = 0; i < count; ++i) work[i] = StageWork{};
  int32_t rc = CM_OK;
  for (uint32_t i = 0; i < count && rc == CM_OK; ++i) {
    // One block serves both sides of a stage, and `in` is its start, so freeing `in` releases
    // `out` too.
    auto* values = static_cast<int32_t*>(PVKCM_Heap_Alloc(2 * kChainValues, sizeof(int32_t)));
    if (values == nullptr) {
      rc = CM_ERR_HANDLE_MEMORY;
      break;
    }
    PVKCM_MemClear(values, 2 * kChainValues * sizeof(int32_t));
    work[i].in = values;
    work[i].out = values + kChainValues;
    if (lc_get_channels(stages[i].inColour) == 0 || lc_get_channels(stages[i].outColour) == 0) {
      rc = CM_ERR_REJECTED;
      break;
    }
    rc = PrepareStage(stages[i], work[i]);
  }
  if (rc != CM_OK) lc_delete_precalc_info(stages, count, work);
  return rc;
}

int32_t lc_delete_precalc_info(const ObjParam* /*stages*/, uint32_t count, StageWork* work) {
  if (work == nullptr) return CM_OK;
  for (uint32_t i = 0; i < count; ++i) {
    PVKCM_Heap_Free(work[i].in);
    lc_delete_clut_work(work[i].clut);
    work[i] = StageWork{};
  }
  return CM_OK;
}

// Looks each channel up in its 16-bit curve with linear interpolation, giving 28-bit results. For
// a negative input the curve sees the magnitude, which is also written back to `in`, and the sign
// returns at the end unless kChainPositiveSign is set.
void calc_1dlut(const ObjParam* stage, StageWork* work, uint32_t options) {
  const Lut1DInfo& c = stage->curves;
  for (int32_t ch = 0; ch < c.channels; ++ch) {
    int32_t v = work->in[ch];
    const bool negative = v < 0;
    if (negative) {
      v = v == INT32_MIN ? INT32_MAX : -v;
      work->in[ch] = v;
    }
    const int64_t n = c.counts[ch];
    const uint32_t* e = c.tables[ch];
    int64_t out;
    if (n == 2) {
      // A two-entry curve runs from entry 0 at input 0 to entry 1 at full
      // scale, as a two-entry curve table does; neither entry need be 0 or
      // 65535 (a "curv" tag of two entries gives any two).
      out = Trunc((e[0] * (268435456.0 - v) + e[1] * static_cast<double>(v)) / 65535.0);
    } else {
      // The input drops to 16 bits, q is the entry below it and f the way to the next in 32768ths.
      // Input 134217728 in an unstretched curve of 256 entries: x = 32768, p = 8355840, q = 127,
      // remainder 32895, f = 16447, about halfway between entries 127 and 128.
      const int64_t x = v >> 12;
      // Stretched, the input is spread over n steps instead of n - 1. With 256 entries, version 2
      // lightness 0xFF00 gives 65280 * 256 / 65535, just over 255, so L* 100 lands on the last
      // entry.
      const bool stretched =
          c.role == 2 || (ch == 0 && c.role == 0 && stage->inColour == kLab && n >= 256 && stage->version == 2);
      const int64_t p = x * (stretched ? n : n - 1);
      const int64_t q = p / 65535;
      int64_t f = (p - 65535 * q) / 2, i = q;
      // From the last entry on the whole weight goes to it; going by q would read past the table.
      if (q > n - 2) {
        i = n - 2;
        f = 32768;
      }
      // The weights add up to 2^15 and the entries have 16 bits, so the 31-bit sum is shifted by 3
      // to 28, with 4 added for rounding.
      out = ((32768 - f) * int64_t{e[i]} + f * int64_t{e[i + 1]} + 4) >> 3;
    }
    if (negative) {
      if (out <= 0) {
        out = 0;
      } else if ((options & kChainPositiveSign) == 0) {
        out = -out;
      }
    }
    work->out[ch] = static_cast<int32_t>(out);
  }
}

void calc_1dlut_io_equal(const ObjParam* stage, StageWork* work, uint32_t options) {
  for (int32_t ch = 0; ch < stage->curves.channels; ++ch) {
    const int32_t v = work->in[ch];
    if (v < 0) {
      const int32_t magnitude = v == INT32_MIN ? INT32_MAX : -v;
      work->in[ch] = magnitude;
      work->out[ch] = (options & kChainPositiveSign) != 0 ? magnitude : v;
    } else {
      work->out[ch] = v;
    }
  }
}

void lc_run_chain(const ObjParam* stages, uint32_t count, StageWork* work, uint32_t options) {
  lc_run_chain_from(stages, count, work, options, 0);
}

void lc_run_chain_from(const ObjParam* stages, uint32_t count, StageWork* work, uint32_t options, uint32_t from) {
  for (uint32_t s = from; s < count; ++s) {
    const ObjParam& st = stages[s];
    StageWork& w = work[s];
    if (s > 0) {
      const ObjParam& prev = stages[s - 1];
      std::memcpy(w.in, work[s - 1].out, kChainValues * sizeof(int32_t));
      // The connection space is adapted in the copy, so the earlier stage's output stays as it
      // was, as lc_run_chain_from needs when it starts in mid-chain.
      if (prev.outColour == kLab && st.inColour == kLab && (prev.version == 2) != (st.version == 2)) {
        Reencode(w.in, prev.version == 2);
      } else if (prev.outColour == kLab && st.inColour == kXYZ) {
        LabToXyz(w.in, prev.version, st.kind == kStageWhite ? 0 : 1);
      } else if (prev.outColour == kXYZ && st.inColour == kLab) {
        XyzToLab(w.in, st.version);
      }
    }
    // A stage with gray output works on one gray channel, so the connection-space colour is
    // reduced before it. A stage with gray input is widened after it, once its own arithmetic is
    // done.
    if (st.outColour == kGray) PcsToGray(st.inColour, w.in, st.version);
    switch (st.kind) {
      case kStageMatrix: CalcMatrix(st, w, options); break;
      case kStageTable: {
        if (FastTable(st)) {
          CalcFastTable(st, w);
          break;
        }
        StageValues d{28, 28, w.in, w.out};
        al_3dlut(&st.lut, w.clut, st.inColour, &d);
        break;
      }
      case kStageCurves:
        // A first or last tone-curve stage known to be the identity passes
        // its values through (with their sign handling).
        if ((s == 0 && (options & kChainIdentityFirst) != 0) || (s + 1 == count && (options & kChainIdentityLast) != 0)) {
          calc_1dlut_io_equal(&st, &w, options);
        } else {
          calc_1dlut(&st, &w, options);
        }
        break;
      case kStageParametric: CalcParametric(st, w, options); break;
      case kStageWhite: {
        StageValues d{28, 28, w.in, w.out};
        al_white_point(st.scale, &d);
        break;
      }
      case kStageBlack: {
        const uint32_t bits = st.inColour == kXYZ ? 27 : 28;
        StageValues d{bits, bits, w.in, w.out};
        al_black_point(st.blackPoints, st.inColour, &d, st.version);
        break;
      }
      default: std::memcpy(w.out, w.in, kChainValues * sizeof(int32_t)); break;
    }
    if (st.inColour == kGray) GrayToPcs(st.outColour, w.out, st.version);
  }
}

int32_t connect_proof(const ObjParam* stages, uint32_t stageCount, const ProofFormat* format, uint32_t count,
                      const void* in, void* out) {
  if (stages == nullptr || format == nullptr || stageCount < 1 || (count > 0 && (in == nullptr || out == nullptr))) {
    return CM_ERR_ARGUMENT;
  }
  const uint32_t inDepth = format->inDepth, outDepth = format->outDepth;
  if (inDepth < 1 || inDepth > 16 || outDepth < 1 || outDepth > 16) return CM_ERR_NO_RECORD;
  const uint32_t inChannels = lc_get_channels(stages[0].inColour);
  const uint32_t outChannels = lc_get_channels(stages[stageCount - 1].outColour);
  if (format->inStride < inChannels || format->outStride < outChannels) return CM_ERR_NO_RECORD;
  auto* work = static_cast<StageWork*>(PVKCM_Heap_Alloc(stageCount, sizeof(StageWork)));
  if (work == nullptr) return CM_ERR_HANDLE_MEMORY;
  const int32_t rc = lc_create_precalc_info(stages, stageCount, work);
  if (rc != CM_OK) {
    PVKCM_Heap_Free(work);
    return rc == CM_ERR_MEMORY ? CM_ERR_HANDLE_MEMORY : rc;
  }
  const bool wideIn = inDepth > 8, wideOut = outDepth > 8;
  const int64_t maxOut = wideOut ? 65535 : 255;
  for (uint64_t p = 0; p < count; ++p) {
    for (uint32_t c = 0; c < inChannels; ++c) {
      const uint64_t at = p * format->inStride + c;
      const int32_t v = wideIn ? static_cast<const uint16_t*>(in)[at] : static_cast<const uint8_t*>(in)[at];
      // The sample is aligned to the top of the scale: 8-bit 255 becomes 255 << 20 = 267386880,
      // the same value as 16-bit 0xFF00.
      work[0].in[c] = v << (28 - inDepth);
    }
    lc_run_chain(stages, stageCount, work, kChainKeepNegativeRgb);
    const int32_t* result = work[stageCount - 1].out;
    for (uint32_t c = 0; c < outChannels; ++c) {
      // Half an output step is added before the shift. At depth 8, 267386880 gives 255 again,
      // while full scale 268435456 gives 256 and is held at 255.
      int64_t v = (int64_t{result[c]} + (int64_t{1} << (27 - outDepth))) >> (28 - outDepth);
      v = v < 0 ? 0 : v > maxOut ? maxOut : v;
      const uint64_t at = p * format->outStride + c;
      if (wideOut) {
        static_cast<uint16_t*>(out)[at] = static_cast<uint16_t>(v);
      } else {
        static_cast<uint8_t*>(out)[at] = static_cast<uint8_t>(v);
      }
    }
  }
  lc_delete_precalc_info(stages, stageCount, work);
  PVKCM_Heap_Free(work);
  return CM_OK;
}
