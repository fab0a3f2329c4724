/*
 * Connects a colour object to the matching core by turning its stage and the caller's bitmap codes
 * into the core's parameter and bitmap records. PVK_CMBeginMatchBitmap checks the request and
 * builds a handle through mg_begin_matching and BeginStage; PVK_CMDoMatchBitmap then feeds lines
 * to the core, and PVK_CMEndMatchBitmap frees the handle and closes proofing. The handle owns the
 * tables built for the conversion, but sampled links and kept chains are borrowed from the object.
 * The object must therefore outlive the handle.
 */
#include "cmm/match/Matching.h"

#include <cmath>
#include <cstring>

#include "cmm/object/ColourChain.h"
#include "cmm/object/StageArith.h"
#include "cmm/object/StageHelpers.h"
#include "cmm/platform/CmPlatform.h"

namespace {

// Bits of the object's option word, which is not the context's mode word: duty is 0x4 here but
// kModeDuty is 0x8, and 0x8 here has another meaning. BeginStage translates between them. The
// curve bits 0x200 and 0x400 have the same value in both words.
enum : uint32_t {
  kOptDuty = 0x4,
  kOptNoGrayCare = 0x8,
  kOptRoundTrip = 0x100,
  kOptInCurves = 0x200,
  kOptOutCurves = 0x400,
  kOptLab = 0x1000,
  kOptPcsOut = 0x1000000,
  kOptPcsIn = 0x2000000,
};
// kFlagProof is a bit of the caller's mode and has the same value as kOptLab in the option word,
// so take care which word is tested. The other two are internal format numbers.
enum : uint32_t { kFlagProof = 0x1000, kFormatLab = 6, kFormatNone = 11 };


}  // namespace

// ---- formats

bool DecodeFormatCode(int32_t code, uint32_t* bits, uint32_t* format, uint32_t* endian) {
  struct Row {
    uint8_t bits, format, endian;
  };
  static constexpr Row kRows[31] = {
      {8, 0, 0},   {8, 1, 0},   {8, 2, 0},   {16, 0, 1},  {16, 0, 2},  {16, 1, 1},  {16, 1, 2},  {16, 2, 1},
      {16, 2, 2},  {8, 7, 0},   {16, 7, 1},  {16, 7, 2},  {8, 6, 0},   {16, 6, 1},  {16, 6, 2},  {8, 10, 0},
      {8, 8, 0},   {8, 3, 0},   {8, 4, 0},   {8, 5, 0},   {16, 10, 1}, {16, 10, 2}, {16, 3, 1},  {16, 3, 2},
      {16, 4, 1},  {16, 4, 2},  {16, 5, 1},  {16, 5, 2},  {8, 9, 0},   {16, 9, 1},  {16, 9, 2},
  };
  // The outputs are left untouched when the code is refused, so callers that ignore the result
  // must have validated the code first, as check_bitmap does.
  if (code < 0 || code > 69) return false;
  if (code <= 30) {
    *bits = kRows[code].bits;
    *format = kRows[code].format;
    *endian = kRows[code].endian;
  } else {
    // From 31 on, codes come in threes per format: 8-bit, 16-bit with endian 1, 16-bit with endian
    // 2. Code 35 gives 35 - 31 = 4, so r is 1 and the format is 11 + 1 = 12, with 16 bits and
    // endian 1. Code 69 ends at format 23.
    const auto r = static_cast<uint32_t>(code - 31) % 3;
    *format = 11 + static_cast<uint32_t>(code - 31) / 3;
    *bits = r == 0 ? 8 : 16;
    *endian = r;
  }
  return true;
}

// The ranges are those of the public codes in DecodeFormatCode and have to change together with
// its rows. Colours 5, 6 and those above 19 match no code.
bool check_color_format(int32_t code, uint32_t colour) {
  const auto in = [code](int32_t lo, int32_t hi) { return code >= lo && code <= hi; };
  switch (colour) {
    case 0: return code == 15 || in(20, 21);
    case 1:
    case 7: return in(0, 8) || in(17, 19) || in(22, 27);
    case 2: return in(12, 14);
    case 3: return in(28, 30);
    case 4: return in(9, 11);
    case 8: return in(9, 11) || in(34, 36);
    default: break;
  }
  if (colour >= 9 && colour <= 19) {
    const auto c = static_cast<int32_t>(colour);
    // Colour 9 accepts codes 37 to 39, which DecodeFormatCode turns into format 13, the same
    // format that convert_work_color_format gives for colour 9.
    return in(3 * c + 10, 3 * c + 12);
  }
  return false;
}

// Colours 9 to 19 map to formats 13 to 23. Colour 5 and those above 19 have no working format and
// give kFormatNone.
uint32_t convert_work_color_format(uint32_t colour) {
  static constexpr uint8_t kFormats[9] = {10, 0, 6, 9, 7, kFormatNone, 0, 0, 12};
  if (colour <= 8) return kFormats[colour];
  return colour <= 19 ? colour + 4 : kFormatNone;
}

// Counts samples rather than colours, so formats 2 to 5 give 4 with their alpha, where
// CMN_GetFormatChannel gives 3.
uint32_t get_channelsNum(uint32_t format) {
  if (format == 0 || format == 1 || format == 6 || format == 8 || format == 9) return 3;
  if ((format >= 2 && format <= 5) || format == 7) return 4;
  if (format == 10) return 1;
  if (format >= 13 && format <= 23) return format - 8;
  return 0;
}

// ---- curves around a table kernel

void CMN_Heap_Free_1DLUT_INFO(CurveTables* t) {
  // Accepts null and a half-built record. The table array is zeroed when made, so entries not
  // reached before a failure are null.
  if (t == nullptr) return;
  if (t->tables != nullptr) {
    for (uint32_t c = 0; c < t->channels; ++c) PVKCM_Heap_Free(t->tables[c]);
  }
  PVKCM_Heap_Free(t->tables);
  PVKCM_Heap_Free(t);
}

// Resamples a curve record to one entry per input code, 256 for 8 bits and 65536 for other widths.
// The result belongs to the caller and is released with CMN_Heap_Free_1DLUT_INFO; after a failed
// allocation *out is null.
int32_t convert_1dlut_info(const Lut1DInfo* record, uint32_t bits, CurveTables** out, uint32_t lFlag) {
  if (record == nullptr || out == nullptr || record->channels < 1 || record->tables == nullptr ||
      record->counts == nullptr) {
    return CM_ERR_ARGUMENT;
  }
  *out = nullptr;
  auto* t = PVKCM_HeapZeroed<CurveTables>(1);
  if (t == nullptr) return CM_ERR_MEMORY;
  t->domain = bits == 8 ? 0 : 1;
  t->channels = static_cast<uint32_t>(record->channels);
  t->entryBits = bits == 8 ? 8 : 16;
  t->inBits = bits;
  t->tables = PVKCM_HeapZeroed<void*>(t->channels);
  if (t->tables == nullptr) {
    CMN_Heap_Free_1DLUT_INFO(t);
    return CM_ERR_MEMORY;
  }
  const uint32_t n = bits == 8 ? 256 : 65536;
  for (uint32_t c = 0; c < t->channels; ++c) {
    t->tables[c] = PVKCM_Heap_Alloc(n, 4);
    if (t->tables[c] == nullptr) {
      CMN_Heap_Free_1DLUT_INFO(t);
      return CM_ERR_MEMORY;
    }
    const auto* samples = reinterpret_cast<const int32_t*>(record->tables[c]);
    const auto count = static_cast<int32_t>(record->counts[c]);
    for (uint32_t i = 0; i < n; ++i) {
      // The flag reaches the resampling for channel 0 alone; the other channels are passed false.
      const auto v = static_cast<uint16_t>(
          al_calc_1d_value_16bit(count, samples, static_cast<int32_t>(n), static_cast<int32_t>(i), c == 0 && lFlag));
      if (bits == 8) {
        // The 8-bit entry is the high byte, cut and not rounded: 0x80FF becomes 0x80.
        static_cast<uint8_t*>(t->tables[c])[i] = static_cast<uint8_t>(v >> 8);
      } else {
        static_cast<uint16_t*>(t->tables[c])[i] = v;
      }
    }
  }
  *out = t;
  return CM_OK;
}

// ---- stage parameters

namespace {

// Fills the table record with pointers into the object's link, so nothing is allocated and there
// is no curve block to free.
int32_t convert_3dlut_param(const CMObj* o, const CMStage* stage, LutParam* lut) {
  const LinkObject& link = stage->link;
  // The kernels read 32-bit samples.
  if (link.gridType != 2 || link.table == nullptr || link.gridCounts == nullptr) return CM_ERR_OTHER;
  lut->gridType = 2;
  lut->preCurve.kind = 0;
  lut->postCurve.kind = 0;
  lut->gridBits = 16;
  lut->inChannels = link.inChannels;
  lut->outChannels = link.outChannels;
  lut->gridCounts = link.gridCounts;
  lut->table = static_cast<const int32_t*>(link.table);
  // A null here tells the core to space the nodes evenly.
  lut->gridPositions =
      stage->uneven.block != nullptr ? reinterpret_cast<const uint32_t* const*>(stage->uneven.tables) : nullptr;
  // Hexahedral interpolation is the fallback, kept for five or more outputs and for intents or
  // input colours not picked out below.
  uint32_t method = 2;
  const uint32_t outs = link.outChannels;
  const bool fewOut = outs >= 1 && outs <= 4;
  const uint32_t flags = o->options.flags;
  if (o->intent == 0) {
    // Indexed by outputs minus one, which fewOut keeps inside the array. With intent 0, three or
    // four inputs and 1, 3 or 4 outputs use method 0, while two outputs stay with method 2.
    static constexpr uint32_t kPrep[4] = {0, 2, 0, 0};
    if ((link.inChannels == 3 || link.inChannels == 4) && fewOut) method = kPrep[outs - 1];
  } else if (o->intent == 1 || ((o->intent == 2 || o->intent == 4) && (flags & kOptNoGrayCare) != 0)) {
    // Tetrahedral interpolation is chosen for input colour 1 with 1, 3 or 4 outputs. Intents 2 and
    // 4 get here only with kOptNoGrayCare set.
    static constexpr uint32_t kTetra[4] = {1, 2, 1, 1};
    if (link.inColour == 1 && fewOut) method = kTetra[outs - 1];
  }
  lut->method = method;
  return CM_OK;
}

// The fixed-point scale of 1.0 in a curve domain or result: the connection
// side holds 1.0 at 2^bits (16-bit XYZ puts it at 32768), device values at
// full scale.
double One(uint32_t bits, bool pcs) { return pcs ? std::ldexp(1.0, static_cast<int>(bits)) : std::ldexp(1.0, static_cast<int>(bits)) - 1; }

// Fills `tables` (channels x entries) with curve element `e` read at codes
// 0..entries-1 of the domain and scaled to the result.
int32_t FillCurve(const ObjParam& e, uint32_t channels, uint32_t entries, double inOne, double outOne,
                  uint16_t* const* tables) {
  // The curve is run as a chain of one element, which needs a work record prepared before the loop
  // and released after it.
  StageWork work{};
  const int32_t rc = lc_create_precalc_info(&e, 1, &work);
  if (rc != CM_OK) return rc == CM_ERR_HANDLE_MEMORY ? CM_ERR_MEMORY : rc;
  const double one = std::ldexp(1.0, 28);
  for (uint32_t i = 0; i < entries; ++i) {
    // Chain values are fixed point with 1.0 at 2^28. For an 8-bit device domain inOne is 255, so
    // code 255 becomes exactly 2^28; with inOne 32768, code 32768 does, and codes above it stand
    // for values over 1.0.
    const auto x = static_cast<int32_t>(std::fmin(std::trunc(i * one / inOne + 0.5), 2147483647.0));
    // The same value goes to each used channel, so one run of the chain yields entry i of all the
    // tables. Unused inputs are zeroed.
    for (uint32_t c = 0; c < kChainValues; ++c) work.in[c] = c < channels ? x : 0;
    lc_run_chain(&e, 1, &work, kChainKeepNegativeRgb);
    for (uint32_t c = 0; c < channels; ++c) {
      const double y = std::trunc(work.out[c] * outOne / one + 0.5);
      // The curve may go below zero or above full scale, so the result is clamped before it is
      // narrowed to 16 bits.
      tables[c][i] = y <= 0 ? 0 : y >= 65535 ? 65535 : static_cast<uint16_t>(y);
    }
  }
  lc_delete_precalc_info(&e, 1, &work);
  return CM_OK;
}

// A matrix element as a plain 3x3 payload: one marked for inversion is
// inverted first (into `rows`).
int32_t PlainMatrix(const ObjParam& e, Rational* const* rows, ObjParam* plain) {
  if (e.matrix.rows != 3 || e.matrix.cols != 3 || e.matrix.matrix == nullptr) return CM_ERR_NOT_SUPPORTED;
  *plain = e;
  // A reserved value of 1 asks for the inverse. The mark is cleared in the copy so that later
  // steps do not invert again. The copy then points into rows, which must live as long as it does.
  if (e.matrix.reserved != 1) return CM_OK;
  const int32_t rc = al_inverse_matrix(e.matrix.matrix, rows);
  if (rc != CM_OK) return rc;
  plain->matrix.matrix = const_cast<Rational**>(rows);
  plain->matrix.reserved = 0;
  return CM_OK;
}

// Reduces a chain of curves and matrices to the form the matrix kernels take: three input tables,
// one 3x3 matrix and three output tables. All of it lies in one block handed over through
// curveBlock as soon as it exists, so the caller frees it even when a later step fails.
int32_t convert_matrix_param(const CMObj* o, const CMStage* stage, const MatchingBitmap* bm, MatrixParam* mp,
                             void** curveBlock) {
  const ObjParam* el = stage->chain.params;
  const int32_t count = stage->chain.count;
  if (el == nullptr || count < 1) return CM_ERR_OTHER;
  // The matrix kernels read 8- or 16-bit samples.
  if (bm->inBits != 8 && bm->inBits != 16) return CM_ERR_FORMAT;
  const uint32_t n = 1u << bm->inBits;
  // The layout is row pointers, nine fractions, six table pointers, then the tables. For 8-bit
  // input the input tables take 3 * 256 * 2 = 1536 bytes; the output tables take 393216 whatever
  // the input width.
  const uint64_t bytes = 3 * sizeof(Rational*) + 9 * sizeof(Rational) + 6 * sizeof(uint16_t*) +
                         3 * uint64_t{n} * 2 + 3 * 65536ull * 2;
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(bytes), 1));
  if (block == nullptr) return CM_ERR_MEMORY;
  *curveBlock = block;
  auto** rows = reinterpret_cast<Rational**>(block);
  auto* cells = reinterpret_cast<Rational*>(block + 3 * sizeof(Rational*));
  auto** inTables = reinterpret_cast<uint16_t**>(block + 3 * sizeof(Rational*) + 9 * sizeof(Rational));
  uint16_t** outTables = inTables + 3;
  auto* data = reinterpret_cast<uint16_t*>(outTables + 3);
  for (int k = 0; k < 3; ++k) {
    rows[k] = cells + 3 * k;
    inTables[k] = data + uint64_t{n} * k;
    outTables[k] = data + 3 * uint64_t{n} + 65536ull * k;
  }
  mp->matrixType = 0;
  mp->rows = mp->cols = 3;
  mp->matrix = rows;
  mp->inCurve.kind = mp->outCurve.kind = 1;
  mp->inCurve.first = CurveSet{1, 3, bm->inBits, 16, reinterpret_cast<void**>(inTables)};
  mp->outCurve.first = CurveSet{1, 3, 16, 16, reinterpret_cast<void**>(outTables)};

  const uint32_t flags = o->options.flags;
  const bool toPcs = (flags & kOptPcsOut) != 0, fromPcs = (flags & kOptPcsIn) != 0, pcs = toPcs || fromPcs;
  // On the connection side, 16-bit input has 1.0 at 2^15, so its domain counts 15 bits and code
  // 32768 means 1.0.
  const uint32_t inDomain = fromPcs ? bm->inBits - 1 : bm->inBits;
  const double inOne = One(inDomain, fromPcs), inResult = One(pcs ? 15 : 16, pcs);
  // outOne equals inResult, because the output curves are indexed by values on the scale that the
  // input curves produce. If the two differed, colours would be scaled wrongly between the tables.
  const double outOne = One(pcs ? 15 : 16, pcs), outResult = One(toPcs ? 15 : 16, toPcs);
  mp->inCurve.first.outBits = pcs ? 15 : 16;
  mp->outCurve.first.inBits = pcs ? 15 : 16;
  mp->outCurve.first.outBits = toPcs ? 15 : 16;

  // Identities where the chain gives no curve.
  for (uint32_t i = 0; i < n; ++i) {
    // Multiplying by 257 spreads 8 bits over 16 exactly: 255 becomes 65535. Curves found in the
    // chain overwrite these values later.
    for (int k = 0; k < 3; ++k) inTables[k][i] = static_cast<uint16_t>(bm->inBits == 8 ? i * 257 : i);
  }
  for (uint32_t j = 0; j < 65536; ++j) {
    for (int k = 0; k < 3; ++k) outTables[k][j] = static_cast<uint16_t>(j);
  }
  // The matrices: a chain of two elements carries its matrix as fractions,
  // as the profile gave it; in other chains each later matrix is composed
  // after the ones before, over 2^14.
  Rational sofar[3][3] = {{{0x10000, 0x10000}, {0, 0x10000}, {0, 0x10000}},
                          {{0, 0x10000}, {0x10000, 0x10000}, {0, 0x10000}},
                          {{0, 0x10000}, {0, 0x10000}, {0x10000, 0x10000}}};
  // These rows point into sofar, so the copy back into sofar below also updates the matrix that
  // `before` describes.
  Rational* sofarRows[3] = {sofar[0], sofar[1], sofar[2]};
  ObjParam before{};
  before.kind = kStageMatrix;
  before.matrix.rows = before.matrix.cols = 3;
  before.matrix.matrix = sofarRows;
  int32_t matrices = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ObjParam& e = el[i];
    if (e.kind == kStageMatrix) {
      Rational inverted[3][3];
      Rational* invertedRows[3] = {inverted[0], inverted[1], inverted[2]};
      ObjParam m{};
      int32_t rc = PlainMatrix(e, invertedRows, &m);
      // The product goes into its own array because mg_compose_matrix reads sofar through `before`
      // while it works.
      Rational next[3][3];
      if (rc == CM_OK) rc = matrices == 0 ? mg_create_fraction_info(&m, next) : mg_compose_matrix(14, &before, &m, next);
      if (rc != CM_OK) return CM_ERR_NOT_SUPPORTED;
      std::memcpy(sofar, next, sizeof sofar);
      ++matrices;
    } else if (e.kind == kStageCurves || e.kind == kStageParametric) {
      // In a chain of two elements the direction decides: towards the connection space the curve
      // comes before the matrix and fills the input tables, otherwise it fills the output tables.
      // In other chains just the first element counts as input.
      const bool input = count == 2 ? toPcs : i == 0;
      const int32_t rc = input ? FillCurve(e, 3, n, inOne, inResult, inTables)
                               : FillCurve(e, 3, 65536, outOne, outResult, outTables);
      if (rc != CM_OK) return rc;
    } else {
      // Neither table can carry another kind of step.
      return CM_ERR_OTHER;
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // A zero denominator would make the matrix unusable, and MXStd_CheckParam refuses it too.
      if (sofar[r][c].denominator == 0) return CM_ERR_NOT_SUPPORTED;
      rows[r][c] = sofar[r][c];
    }
  }
  return CM_OK;
}

// Runs the gray chain once per input code and stores the results as a one-input table, 256 or
// 65536 nodes with `out` samples each. The block is handed over before the chain is prepared, so
// the error returns after that leave it to the caller to free.
int32_t convert_gray2multi(const CMStage* stage, LutParam* lut, const MatchingBitmap* bm, void** curveBlock) {
  const ObjParam* el = stage->chain.params;
  const auto count = static_cast<uint32_t>(stage->chain.count);
  if (el == nullptr || count < 1) return CM_ERR_OTHER;
  if (bm->inBits != 8 && bm->inBits != 16) return CM_ERR_FORMAT;
  const uint32_t out = lc_get_channels(el[count - 1].outColour);
  if (out < 1 || out > 15) return CM_ERR_OTHER;
  const uint32_t n = 1u << bm->inBits, in = 1;
  auto* block = static_cast<uint32_t*>(PVKCM_Heap_Alloc(out * n + in, sizeof(uint32_t)));
  if (block == nullptr) return CM_ERR_MEMORY;
  *curveBlock = block;
  // The first word of the block serves as the gridCounts array of the single input; the samples
  // follow it.
  block[0] = n;
  auto* table = reinterpret_cast<int32_t*>(block + in);
  auto* work = PVKCM_HeapZeroed<StageWork>(count);
  if (work == nullptr) return CM_ERR_MEMORY;
  int32_t rc = lc_create_precalc_info(el, count, work);
  if (rc != CM_OK) {
    PVKCM_Heap_Free(work);
    return rc == CM_ERR_HANDLE_MEMORY ? CM_ERR_MEMORY : rc;
  }
  const int64_t one = int64_t{1} << 28;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < kChainValues; ++c) work[0].in[c] = 0;
    // Rounded so that the ends are exact: with 8 bits, code 255 gives (255 * 2^28 + 127) / 255 =
    // 2^28, which is 1.0.
    work[0].in[0] = static_cast<int32_t>((i * one + (n - 1) / 2) / (n - 1));
    lc_run_chain(el, count, work, kChainKeepNegativeRgb);
    for (uint32_t c = 0; c < out; ++c) {
      // Brings 2^28 to 65535 with rounding, in 64 bits since the product does not fit 32. Clamping
      // keeps the samples in 0..65535, which also lets the core make its u16 copy.
      int64_t v = (int64_t{work[count - 1].out[c]} * 65535 + one / 2) >> 28;
      table[uint64_t{i} * out + c] = static_cast<int32_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
  }
  lc_delete_precalc_info(el, count, work);
  PVKCM_Heap_Free(work);
  lut->gridType = 2;
  lut->method = 2;
  lut->preCurve.kind = lut->postCurve.kind = 0;
  lut->gridBits = 16;
  // With one input the core builds no cell tables and accepts more than 256 nodes, which the
  // 16-bit case needs.
  lut->inChannels = in;
  lut->outChannels = out;
  lut->gridCounts = block;
  lut->gridPositions = nullptr;
  lut->table = table;
  return CM_OK;
}

}  // namespace

// Matrix and gray stages put their tables into a block that the caller must free after the context
// is gone. Link and chain stages borrow from the object and leave curveBlock alone.
int32_t convert_matching_param(const CMObj* o, const CMStage* stage, const MatchingBitmap* bm, MatchingParam* p,
                               void** curveBlock) {
  switch (stage->kind) {
    case kCMLink: p->kind = kMcTable; return convert_3dlut_param(o, stage, &p->lut);
    case kCMMatrixShaper: p->kind = kMcMatrix; return convert_matrix_param(o, stage, bm, &p->matrix, curveBlock);
    case kCMGray: p->kind = kMcTable; return convert_gray2multi(stage, &p->lut, bm, curveBlock);
    case kCMChain:
      p->kind = kMcChain;
      p->chain = ChainParam{stage->chain.params, static_cast<uint32_t>(stage->chain.count)};
      return stage->chain.params != nullptr && stage->chain.count >= 1 ? CM_OK : CM_ERR_OTHER;
    default: return CM_ERR_OTHER;
  }
}

// ---- proof state

int32_t end_proof(const ConnectParam* chain, uint64_t state[8]) {
  // The first four slots of state are block addresses and the last four are their memory handles.
  // The stage work in slot 3 is released before its block is freed, and clearing the slots makes a
  // second call harmless.
  if (chain == nullptr || state == nullptr) return CM_OK;
  if (state[3] != 0 && chain->params != nullptr) {
    lc_delete_precalc_info(chain->params, static_cast<uint32_t>(chain->count),
                           reinterpret_cast<StageWork*>(static_cast<uintptr_t>(state[3])));
  }
  for (int i = 4; i < 8; ++i) {
    if (state[i] != 0) {
      PVKCM_Mem_Unlock(state[i]);
      PVKCM_Mem_Free(state[i]);
    }
  }
  for (int i = 0; i < 8; ++i) state[i] = 0;
  return CM_OK;
}

int32_t begin_proof(const ConnectParam* chain, uint64_t state[8]) {
  if (chain == nullptr || state == nullptr || chain->params == nullptr || chain->count < 1) return CM_ERR_NO_RECORD;
  for (int i = 0; i < 8; ++i) state[i] = 0;
  const auto count = static_cast<uint32_t>(chain->count);
  // One channel count per stage for inputs and for outputs, one set of chain values, and the stage
  // work records.
  const uint32_t sizes[4] = {count * 4, count * 4, kChainValues * 4, count * static_cast<uint32_t>(sizeof(StageWork))};
  for (int i = 0; i < 4; ++i) {
    state[4 + i] = PVKCM_Mem_Alloc(sizes[i], 1);
    void* block = state[4 + i] != 0 ? PVKCM_Mem_Lock(state[4 + i]) : nullptr;
    if (block == nullptr) {
      // Slot 3 is filled last, so after a failed allocation it is still zero and end_proof does
      // not release stage work that was never prepared.
      end_proof(chain, state);
      return CM_ERR_HANDLE_MEMORY;
    }
    PVKCM_MemClear(block, sizes[i]);
    state[i] = reinterpret_cast<uintptr_t>(block);
  }
  auto* ins = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(state[0]));
  auto* outs = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(state[1]));
  for (uint32_t s = 0; s < count; ++s) {
    ins[s] = lc_get_channels(chain->params[s].inColour);
    outs[s] = lc_get_channels(chain->params[s].outColour);
  }
  auto* work = reinterpret_cast<StageWork*>(static_cast<uintptr_t>(state[3]));
  if (lc_create_precalc_info(chain->params, count, work) != CM_OK) {
    state[3] = 0;  // nothing prepared to release
    end_proof(chain, state);
    return CM_ERR_HANDLE_MEMORY;
  }
  return CM_OK;
}

// Opens the target chain and then the link chain. If the second fails the first is closed again,
// so the caller has nothing to undo.
int32_t mg_begin_proof(CMObj* o) {
  int32_t rc = begin_proof(&o->proofTarget->stages[0].chain, o->proofState[0]);
  if (rc == CM_OK) {
    rc = begin_proof(&o->proofLink->stages[0].chain, o->proofState[1]);
    if (rc != CM_OK) end_proof(&o->proofTarget->stages[0].chain, o->proofState[0]);
  }
  return rc;
}

int32_t mg_end_proof(CMObj* o) {
  const int32_t rc = end_proof(&o->proofTarget->stages[0].chain, o->proofState[0]);
  return rc == CM_OK ? end_proof(&o->proofLink->stages[0].chain, o->proofState[1]) : rc;
}

// Missing arguments and a stage out of range count as nothing to do and return CM_OK.
int32_t mg_proof(CMObj* o, uint32_t stage, const uint32_t format[4], uint32_t count, const void* in, void* out) {
  if (o == nullptr || o->stages == nullptr || format == nullptr || stage >= static_cast<uint32_t>(o->stageCount)) {
    return CM_OK;
  }
  // The conversion's own result is not the matching layer's: lines of a
  // proof object are converted as far as the chain allows.
  const ProofFormat f{format[0], format[1], format[2], format[3]};
  PVKOB_Proof(&o->stages[stage].chain, &f, count, in, out);
  return CM_OK;
}

// ---- the matching layer

namespace {

// Formats are checked before geometry, since the later steps decode the codes without looking at
// the result.
int32_t check_bitmap(const CMObj* o, const PVK_CMBITMAP* b, uint32_t flags) {
  if ((flags & kFlagProof) != 0) {
    // The proof conversion reads CMYK and writes Lab through a CMYK-to-Lab
    // object, so the formats follow the object's colours.
    if (b->inFormat < 9 || b->inFormat > 11 || b->outFormat < 12 || b->outFormat > 14 || o->outColour != 2 ||
        o->inColour != 4) {
      return CM_ERR_FORMAT;
    }
  } else {
    if (!check_color_format(b->inFormat, o->inColour)) return CM_ERR_FORMAT;
    if ((o->options.flags & kOptRoundTrip) != 0) {
      // Round-trip output must be code 15, which decodes to one 8-bit sample in format 10,
      // whatever the object's output colour is.
      if (b->outFormat != 15) return CM_ERR_FORMAT;
    } else if (!check_color_format(b->outFormat, o->outColour)) {
      return CM_ERR_FORMAT;
    }
  }
  if (b->inChannels < mg_get_channel_count(o->inColour) || b->inChannels > 16 || b->outChannels > 16 ||
      b->outChannels < mg_get_channel_count(o->outColour)) {
    return CM_ERR_GEOMETRY;
  }
  uint32_t inBits = 0, inFormat = 0, outBits = 0, outFormat = 0, e = 0;
  DecodeFormatCode(b->inFormat, &inBits, &inFormat, &e);
  DecodeFormatCode(b->outFormat, &outBits, &outFormat, &e);
  // The four-sample RGB formats address four samples a pixel (alpha
  // included), and every line must hold its pixels.
  if ((inFormat >= 2 && inFormat <= 5 && b->inChannels < 4) || (outFormat >= 2 && outFormat <= 5 && b->outChannels < 4)) {
    return CM_ERR_GEOMETRY;
  }
  // The product is formed in 64 bits. With 1000 pixels of 4 channels in 16 bits a line needs at
  // least 8000 bytes.
  if (int64_t{b->width} * b->inChannels * (inBits / 8) > b->inLineBytes ||
      int64_t{b->width} * b->outChannels * (outBits / 8) > b->outLineBytes) {
    return CM_ERR_GEOMETRY;
  }
  // Multiplied as doubles so that large sizes cannot overflow before the comparison.
  if (static_cast<double>(b->width) * static_cast<double>(b->height) > 9e10) return CM_ERR_GEOMETRY;
  return CM_OK;
}

// Also takes a half-built handle. The curves are reached through the context and must go before
// PVKMC_EndMatchBitmap frees it; the curve block goes afterwards, because the context's parameters
// point into it.
void FreeHandle(MatchingHandle* h) {
  if (h == nullptr) return;
  if (h->stages != nullptr) {
    for (uint32_t s = 0; s < h->stageCount; ++s) {
      MatchingStage& st = h->stages[s];
      if (st.context != nullptr) {
        CMN_Heap_Free_1DLUT_INFO(st.context->param.preCurves);
        CMN_Heap_Free_1DLUT_INFO(st.context->param.postCurves);
        PVKMC_EndMatchBitmap(st.context);
      }
      PVKCM_Heap_Free(st.curveBlock);
    }
  }
  PVKCM_Heap_Free(h->stages);
  PVKCM_Heap_Free(h);
}

// Builds the core's context for the single stage. On failure the curves are freed here, since no
// context holds them yet, but the curve block and an opened proof state are left to
// mg_begin_matching.
int32_t BeginStage(CMObj* o, const PVK_CMBITMAP* b, uint32_t flags, MatchingStage& st, bool& proofOpened) {
  const CMStage& stage = o->stages[0];
  // Working input format: CMYK in proof mode, else the object's input colour.
  const uint32_t inWork = (flags & kFlagProof) != 0 ? 7 : convert_work_color_format(o->inColour);
  MatchingBitmap& bm = st.bitmap;
  bm.width = static_cast<uint32_t>(b->width);
  bm.height = static_cast<uint32_t>(b->height);
  bm.inLineBytes = static_cast<uint32_t>(b->inLineBytes);
  bm.outLineBytes = static_cast<uint32_t>(b->outLineBytes);
  bm.inChannels = static_cast<uint32_t>(b->inChannels);
  bm.outChannels = static_cast<uint32_t>(b->outChannels);
  DecodeFormatCode(b->inFormat, &bm.inBits, &bm.inFormat, &bm.inEndian);
  DecodeFormatCode(b->outFormat, &bm.outBits, &bm.outFormat, &bm.outEndian);

  MatchingParam param{};
  int32_t rc = convert_matching_param(o, &stage, &bm, &param, &st.curveBlock);
  if (rc != CM_OK) return rc;
  const uint32_t options = o->options.flags;
  // The mode starts as the caller's flags, but the round-trip and connection-space cases below
  // assign it afresh and drop earlier bits, dither and duty among them. The curve bits are added
  // after those assignments and so survive.
  uint32_t mode = flags;
  if ((options & kOptDuty) != 0) {
    std::memcpy(param.dutyLimit, o->options.dutyLimit, sizeof param.dutyLimit);
    mode |= kModeDuty;
  }
  if (o->proofTarget != nullptr && o->proofLink != nullptr) {
    rc = mg_begin_proof(o);
    if (rc != CM_OK) return rc;
    // Raised only after mg_begin_proof succeeds, so that the caller closes just what was really
    // opened.
    proofOpened = true;
  }
  if ((options & kOptRoundTrip) != 0) {
    param.threshold = o->options.threshold;
    mode = kModeThreshold;
  }
  if ((options & kOptPcsIn) != 0) {
    mode = kModeFromPcs | ((options & kOptLab) != 0 ? kModeLab : 0u);
  } else if ((options & kOptPcsOut) != 0) {
    mode = kModeToPcs | ((options & kOptLab) != 0 ? kModeLab : 0u);
  }
  // Every table stage takes the object's curves: a sampled link and a gray
  // chain's one-input table alike.
  if (param.kind == kMcTable) {
    // Curves need the caller's request, the object's option and the record itself; without one of
    // them the bitmap is converted without input curves.
    if ((flags & kOptInCurves) != 0 && (options & kOptInCurves) != 0 && o->inCurves != nullptr) {
      const uint32_t lFlag = inWork == kFormatLab && o->lastVersion == 2 ? 1 : 0;
      rc = convert_1dlut_info(o->inCurves, bm.inBits, &param.preCurves, lFlag);
      if (rc != CM_OK) return rc;
      mode |= kModePreCurves;
    }
    if ((flags & kOptOutCurves) != 0 && (options & kOptOutCurves) != 0 && o->outCurves != nullptr) {
      // Output curves are made for 16-bit codes whatever the bitmap's output width, while input
      // curves follow the input width.
      rc = convert_1dlut_info(o->outCurves, 16, &param.postCurves, 0);
      if (rc != CM_OK) {
        CMN_Heap_Free_1DLUT_INFO(param.preCurves);
        return rc;
      }
      mode |= kModePostCurves;
    }
  }
  param.labVersion = static_cast<uint32_t>(o->lastVersion);
  // The context copies the local param. On success the curve tables are reachable only through it,
  // and FreeHandle releases them from there.
  rc = PVKMC_BeginMatchBitmap(&param, &bm, mode, &st.context);
  if (rc != MC_OK) {
    CMN_Heap_Free_1DLUT_INFO(param.preCurves);
    CMN_Heap_Free_1DLUT_INFO(param.postCurves);
    return convert_mc_return_value(rc);
  }
  return CM_OK;
}

}  // namespace

int32_t mg_begin_matching(CMObj* o, const PVK_CMBITMAP* b, uint32_t flags, MatchingHandle** out) {
  if (o == nullptr || b == nullptr || out == nullptr) return CM_ERR_ARGUMENT;
  int32_t rc = check_bitmap(o, b, flags);
  if (rc != CM_OK) return rc;
  *out = nullptr;
  auto* h = PVKCM_HeapZeroed<MatchingHandle>(1);
  if (h == nullptr) return CM_ERR_MEMORY;
  // An object without stages still gets a handle; mg_do_matching then returns CM_OK without
  // touching the output.
  h->stageCount = o->stageCount > 0 ? static_cast<uint32_t>(o->stageCount) : 0;
  h->object = o;
  h->bitmap = *b;
  if (h->stageCount > 0) {
    // An object carries one stage.
    h->stageCount = 1;
    h->stages = PVKCM_HeapZeroed<MatchingStage>(1);
    if (h->stages == nullptr || o->stages == nullptr) {
      rc = h->stages == nullptr ? CM_ERR_MEMORY : CM_ERR_NO_RECORD;
      FreeHandle(h);
      return rc;
    }
    bool proofOpened = false;
    rc = BeginStage(o, b, flags, h->stages[0], proofOpened);
    if (rc != CM_OK) {
      // The proof state lives in the object and not in the handle, so FreeHandle would not close
      // it.
      if (proofOpened) mg_end_proof(o);
      FreeHandle(h);
      return rc;
    }
    if (proofOpened) h->endProofObject = o;
  }
  *out = h;
  return CM_OK;
}

int32_t mg_do_matching(MatchingHandle* h, int32_t lines, const void* src, void* dst) {
  if (h == nullptr) return CM_ERR_ARGUMENT;
  if (lines < 1 || h->stageCount < 1) return CM_OK;
  MatchingContext* ctx = h->stages[0].context;
  const PVK_CMBITMAP& b = h->bitmap;
  // Lines go to the core one at a time, so its own choice of direction has no effect and is
  // repeated here. Going backwards keeps wider output from overwriting input lines not yet read
  // when both share a buffer.
  const bool backwards = b.inChannels < b.outChannels;
  for (int32_t i = 0; i < lines; ++i) {
    const int64_t j = backwards ? lines - 1 - i : i;
    const auto* in = static_cast<const uint8_t*>(src) + j * b.inLineBytes;
    auto* out = static_cast<uint8_t*>(dst) + j * b.outLineBytes;
    const int32_t rc = PVKMC_DoMatchBitmap(ctx, 1, in, out);
    if (rc != MC_OK) return convert_mc_return_value(rc);
  }
  return CM_OK;
}

int32_t mg_end_matching(MatchingHandle* h) {
  if (h == nullptr) return CM_OK;
  // Fetched before FreeHandle, which frees the handle that holds it.
  CMObj* proof = h->endProofObject;
  FreeHandle(h);
  return proof != nullptr ? mg_end_proof(proof) : CM_OK;
}

int32_t PVK_CMBeginMatchBitmap(CMObj* object, const PVK_CMBITMAP* bitmap, uint32_t mode, MatchingHandle** out) {
  if (object == nullptr || out == nullptr) return CM_ERR_ARGUMENT;
  int32_t rc = check_pvk_cmbitmap(bitmap);
  if (rc != CM_OK) return rc;
  // Refusing other bits matters because BeginStage starts the core's mode from this word;
  // otherwise a caller could set kModeDuty or kModeThreshold without the values that go with them.
  if ((mode & ~uint32_t{0x1 | 0x2 | 0x200 | 0x400 | 0x1000}) != 0) return CM_ERR_ARGUMENT;
  return mg_begin_matching(object, bitmap, mode, out);
}

int32_t PVK_CMDoMatchBitmap(MatchingHandle* handle, int32_t lines, const void* src, void* dst) {
  // Stricter than mg_do_matching, which treats a line count below 1 as nothing to do.
  if (handle == nullptr || lines < 1 || src == nullptr || dst == nullptr) return CM_ERR_ARGUMENT;
  return mg_do_matching(handle, lines, src, dst);
}

// A null handle is accepted and gives CM_OK, so ending after a failed begin is harmless if the
// pointer was null.
int32_t PVK_CMEndMatchBitmap(MatchingHandle* handle) { return mg_end_matching(handle); }
