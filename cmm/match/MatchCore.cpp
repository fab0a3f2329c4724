/*
 * Checks a table, matrix or chain description together with a bitmap layout, prepares what the
 * kernels need in a heap context, and then converts bitmap lines through the matching kernel.
 * PVKMC_BeginMatchBitmap comes first and hands out the context; PVKMC_DoMatchBitmap may then run
 * repeatedly on it, and PVKMC_EndMatchBitmap releases it. For a line, control goes from byte
 * swapping through CMM_SelectFnc to the kernel, then to alpha, duty limit and the output swap. The
 * kernels rely on the ranges checked at Begin and do not get them checked again per line.
 */
#include "cmm/match/MatchCore.h"

#include <cmath>
#include <cstring>

#include "cmm/platform/CmPlatform.h"

// Six different parameter faults collapse into CM_ERR_ARGUMENT, so a caller of the module cannot
// tell a bad grid from a bad curve. A code without a case becomes CM_ERR_OTHER, so a new MC_ code
// needs its own line here.
int32_t convert_mc_return_value(int32_t code) {
  switch (code) {
    case MC_OK: return CM_OK;
    case MC_ERR_MEMORY: return CM_ERR_MEMORY;
    case MC_ERR_RECORD: return CM_ERR_NO_RECORD;
    case MC_ERR_PARAM:
    case MC_ERR_TABLE:
    case MC_ERR_GRID:
    case MC_ERR_MATRIX:
    case MC_ERR_CURVE:
    case MC_ERR_BITMAP: return CM_ERR_ARGUMENT;
    case MC_ERR_LINES: return CM_ERR_CORE;
    case MC_ERR_GEOMETRY: return CM_ERR_GEOMETRY;
    default: return CM_ERR_OTHER;
  }
}

// Swapped() compares a side's endian with this 2: a side marked 1 is swapped, one marked 2 is left
// as it is, and 0 means that no swap applies.
uint32_t CMN_GetEndian() { return 2; }

// ---- formats

uint32_t CMN_GetFormatOffset(uint32_t format, uint32_t offsets[16]) {
  // A row gives the sample position of each colour, with alpha last. Format 3 is {3, 2, 1, 0}: the
  // first colour sits at sample 3 and alpha at sample 0. In the first two rows the fourth entry is
  // filler, which is written out but not counted in the result.
  static constexpr uint32_t kFixed[][4] = {{0, 1, 2, 0}, {2, 1, 0, 0}, {1, 2, 3, 0}, {3, 2, 1, 0},
                                           {0, 1, 2, 3}, {2, 1, 0, 3}};
  if (format <= 5) {
    for (uint32_t i = 0; i < 4; ++i) offsets[i] = kFixed[format][i];
    return format <= 1 ? 3 : 4;
  }
  uint32_t n = 0;
  if (format == 6 || format == 8 || format == 9) n = 3;
  if (format == 7 || format == 12) n = 4;
  if (format == 10) n = 1;
  // Formats 13 to 23 carry 5 to 15 channels, so format 13 gives 13 - 8 = 5. A format with no case
  // here, such as 11, returns 0 and leaves the offsets unwritten.
  if (format >= 13 && format <= 23) n = format - 8;
  for (uint32_t i = 0; i < n; ++i) offsets[i] = i;
  return n;
}

// Counts colours without alpha, so formats 2 to 5 give 3 here while CMN_GetFormatOffset returns 4
// for them.
uint32_t CMN_GetFormatChannel(uint32_t format) {
  if (format == 7 || format == 12) return 4;
  if (format == 10) return 1;
  if (format >= 13 && format <= 23) return format - 8;
  return 3;
}

// Works from the last input back to the first, so input 0 has the largest stride. With three
// inputs of 17 nodes and 4 outputs the strides are 17 * 68 = 1156, 17 * 4 = 68 and 4. inChannels
// must be 1 to 9, because 0 would wrap n - 1.
void LTStd_GetStrides(const LutParam* lut, uint32_t strides[9]) {
  const uint32_t n = lut->inChannels;
  strides[n - 1] = lut->outChannels;
  for (uint32_t k = n - 1; k > 0; --k) strides[k - 1] = lut->gridCounts[k] * strides[k];
}

// ---- checks

namespace {

int32_t CheckSet(const CurveSet& s) {
  if (s.entryType > 2 || s.tables == nullptr || s.channels < 1 || s.channels > 15 || s.inBits < 1 || s.inBits > 32 ||
      s.outBits < 1 || s.outBits > 32) {
    return MC_ERR_CURVE;
  }
  return MC_OK;
}

// Bytes per sample of a side, 8 or 16 bits (wider sides are swapped as
// 32-bit units but no kernel reads them).
uint64_t SampleBytes(uint32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

// Values out of range give MC_ERR_BITMAP, while values that are legal alone but do not fit
// together give MC_ERR_GEOMETRY.
int32_t CMN_BmpPrmCheck(const MatchingBitmap* b) {
  if (b->height < 1 || b->width < 1 || b->inFormat > 23 || b->outFormat > 23 || b->inEndian > 2 ||
      b->outEndian > 2 || b->inLineBytes < 1 || b->outLineBytes < 1 || b->inBits < 1 || b->inBits > 32 ||
      b->outBits < 1 || b->outBits > 32) {
    return MC_ERR_BITMAP;
  }
  // Every pixel the kernels and the line services address lies inside the
  // caller's lines: the channel positions of both formats (the alpha of the
  // four-sample RGB formats included) within the pixel, and the pixels
  // within the line.
  uint32_t offsets[16];
  const uint32_t nIn = CMN_GetFormatOffset(b->inFormat, offsets);
  uint32_t needIn = 0, needOut = 0;
  // The highest position used plus one is the least number of samples a pixel must have. Format 2
  // uses positions 1, 2, 3 and 0 and so needs 4, even though it has three colours.
  for (uint32_t i = 0; i < nIn; ++i) needIn = offsets[i] + 1 > needIn ? offsets[i] + 1 : needIn;
  const uint32_t nOut = CMN_GetFormatOffset(b->outFormat, offsets);
  for (uint32_t i = 0; i < nOut; ++i) needOut = offsets[i] + 1 > needOut ? offsets[i] + 1 : needOut;
  if (b->outFormat == kFormatCMYK) needOut = 4;
  if (b->inChannels < needIn || b->outChannels < needOut || b->inChannels > 16 || b->outChannels > 16) {
    return MC_ERR_GEOMETRY;
  }
  // Lines of wider samples start on whole samples.
  if (b->inLineBytes % SampleBytes(b->inBits) != 0 || b->outLineBytes % SampleBytes(b->outBits) != 0) {
    return MC_ERR_GEOMETRY;
  }
  // The product is taken in 64 bits so that a large width cannot wrap and pass. A line of 1000
  // pixels with 4 channels of 16 bits needs 8000 bytes; a longer line is accepted and its tail is
  // padding.
  if (uint64_t{b->width} * b->inChannels * SampleBytes(b->inBits) > b->inLineBytes ||
      uint64_t{b->width} * b->outChannels * SampleBytes(b->outBits) > b->outLineBytes) {
    return MC_ERR_GEOMETRY;
  }
  return MC_OK;
}

}  // namespace

// Kinds 0 and 2 pass without a look at their sets. Kind 3 tests the second set and then falls
// through to the first, which is the one that kind 1 uses.
int32_t CVStd_CheckParam(const CurveRecord* c) {
  if (c->kind > 3) return MC_ERR_CURVE;
  if (c->kind == 0 || c->kind == 2) return MC_OK;
  if (c->kind == 3) {
    const int32_t rc = CheckSet(c->second);
    if (rc != MC_OK) return rc;
  }
  return CheckSet(c->first);
}

int32_t LTStd_CheckInequalityPrm(const LutParam* lut) {
  // Every channel needs a cell (the positions of an even grid divide by
  // count - 1), and cell indices are one byte.
  for (uint32_t k = 0; k < lut->inChannels; ++k) {
    if (lut->gridCounts[k] < 2) return MC_ERR_GRID;
    // One-input tables hold a node per input code and need no cells.
    if (lut->inChannels > 1 && lut->gridCounts[k] > 256) return MC_ERR_GRID;
  }
  if (lut->gridPositions == nullptr) return MC_OK;
  // The shift is done in 64 bits because gridBits may be 32. With gridBits 16 the last position
  // has to be 65535.
  const uint64_t top = (uint64_t{1} << lut->gridBits) - 1;
  for (uint32_t k = 0; k < lut->inChannels; ++k) {
    const uint32_t* p = lut->gridPositions[k];
    const uint32_t n = lut->gridCounts[k];
    // Reading p[n - 1] depends on the loop above having refused counts below 2. Fixed end
    // positions ensure that an input code falls inside some cell.
    if (p == nullptr || p[0] != 0 || p[n - 1] != top) return MC_ERR_GRID;
    for (uint32_t i = 1; i < n; ++i) {
      // Equal neighbours are refused as well as falling ones, since a cell of zero width has no
      // fraction.
      if (p[i] <= p[i - 1]) return MC_ERR_GRID;
    }
  }
  return MC_OK;
}

// The range and pointer tests have to come first: LTStd_CheckInequalityPrm indexes gridCounts by
// channel and shifts by gridBits without testing either.
int32_t LTStd_CheckParam(const LutParam* lut) {
  if (lut->gridType > 2 || lut->method > 2) return MC_ERR_TABLE;
  if (lut->inChannels < 1 || lut->inChannels > 9 || lut->gridBits < 1 || lut->gridBits > 32 ||
      lut->outChannels < 1 || lut->outChannels > 15 || lut->gridCounts == nullptr || lut->table == nullptr) {
    return MC_ERR_TABLE;
  }
  int32_t rc = CVStd_CheckParam(&lut->preCurve);
  if (rc == MC_OK) rc = CVStd_CheckParam(&lut->postCurve);
  if (rc == MC_OK) rc = LTStd_CheckInequalityPrm(lut);
  return rc;
}

// A malformed curve is reported as MC_ERR_CURVE, whereas a well-formed curve or matrix size that
// the kernels cannot use gives MC_ERR_MATRIX.
int32_t MXStd_CheckParam(const MatrixParam* m) {
  if (m->rows < 1 || m->rows > 9 || m->cols < 1 || m->cols > 9) return MC_ERR_MATRIX;
  int32_t rc = CVStd_CheckParam(&m->inCurve);
  if (rc == MC_OK) rc = CVStd_CheckParam(&m->outCurve);
  if (rc != MC_OK) return rc;
  // The kernels are 3x3 with one u16 table per channel on both sides.
  if (m->rows != 3 || m->cols != 3 || m->inCurve.kind != 1 || m->outCurve.kind != 1 ||
      m->inCurve.first.entryType != 1 || m->outCurve.first.entryType != 1 || m->inCurve.first.channels < 3 ||
      m->outCurve.first.channels < 3) {
    return MC_ERR_MATRIX;
  }
  if (m->matrixType != 0 || m->matrix == nullptr) return MC_ERR_MATRIX;
  for (uint32_t r = 0; r < 3; ++r) {
    if (m->matrix[r] == nullptr) return MC_ERR_MATRIX;
    for (uint32_t c = 0; c < 3; ++c) {
      if (m->matrix[r][c].denominator == 0) return MC_ERR_MATRIX;
    }
  }
  return MC_OK;
}

// ---- input tables

namespace {

// Grid positions of channel k in input codes.
void Positions(const LutParam* lut, uint32_t k, uint32_t inBits, uint32_t* pos) {
  const uint32_t n = lut->gridCounts[k];
  // Method 0 takes positions on a 16-bit scale down to 8 bits; the others scale from gridBits to
  // inBits. For 8-bit input and gridBits 16 both factors are 1/256.
  const double scale = lut->method == 0 ? 1.0 / 256.0 : std::ldexp(1.0, static_cast<int>(inBits)) /
                                                            std::ldexp(1.0, static_cast<int>(lut->gridBits));
  const uint32_t max = lut->method != 0 && inBits >= 9 ? 65535 : 255;
  for (uint32_t i = 0; i < n; ++i) {
    // Even positions are spread over 65536, which fits gridBits 16. With 17 nodes the step is
    // 4096, so 8-bit input gets 0, 16, 32 and so on; the last one comes to 256 and is clamped to
    // 255.
    const double raw = lut->gridPositions != nullptr ? lut->gridPositions[k][i] : std::trunc(i * 65536.0 / (n - 1));
    const double p = std::trunc(raw * scale + 0.5);
    pos[i] = p > max ? max : static_cast<uint32_t>(p);
  }
  // The ends are pinned after rounding because FirstNotBelow depends on the last position reaching
  // the top code.
  pos[0] = 0;
  pos[n - 1] = max;
}

// First grid index whose position is not below v (positions end at the top
// code, so one always exists).
uint32_t FirstNotBelow(const uint32_t* pos, uint32_t n, uint32_t v, uint32_t from) {
  // Both fill functions ask with a rising v and pass in the last result, so the search resumes
  // there and filling a table crosses the positions once.
  uint32_t j = from;
  while (j + 1 < n && pos[j] < v) ++j;
  return j;
}

// Entries between two coinciding positions cannot occur: j is the first
// position not below v, so pos[j - 1] < v <= pos[j] whenever v is not on a
// position, and a position equal to v takes the exact branch.
template <typename Entry, typename Frac>
void FillStd(const uint32_t* pos, uint32_t n, uint32_t top, Entry* table) {
  uint32_t j = 0;
  for (uint32_t v = 0; v <= top; ++v) {
    j = FirstNotBelow(pos, n, v, j);
    if (v == pos[j]) {
      if (j == 0) {
        table[v] = Entry{0, 0};
      } else if (v == top) {
        // The top code is stored as the end of the cell before it, with a full fraction, so that a
        // kernel need not step past the last node. With 17 even nodes, 8-bit code 255 becomes cell
        // 15 with fraction 255, while code 16 becomes cell 1 with fraction 0.
        table[v] = Entry{static_cast<uint8_t>(j - 1), static_cast<Frac>(top)};
      } else {
        table[v] = Entry{static_cast<uint8_t>(j), 0};
      }
    } else {
      double ratio = static_cast<double>(v - pos[j - 1]) / static_cast<double>(pos[j] - pos[j - 1]);
      if (ratio < 0) ratio = 0;
      // The fraction runs over 0..top, rounded. With nodes at 16 and 32, code 20 gives a ratio of
      // 0.25 and 0.25 * 255 + 0.5 truncates to 64 in cell 1.
      table[v] = Entry{static_cast<uint8_t>(j - 1), static_cast<Frac>(std::trunc(ratio * top + 0.5))};
    }
  }
}

// Pre/post-table entries: cell x 256 + fraction 0..255, so the kernels'
// shift by 8 recovers the cell and the fraction exactly.
void FillPrepost(const uint32_t* pos, uint32_t n, uint32_t* table) {
  uint32_t j = 0;
  for (uint32_t v = 0; v <= 255; ++v) {
    j = FirstNotBelow(pos, n, v, j);
    if (v == pos[j]) {
      // Unlike FillStd, the top code stays on its own node with fraction 0. Between nodes at 16
      // and 32, code 20 gives 256 + 256 * 4 / 16 = 320, which is cell 1 with fraction 64.
      table[v] = j * 256;
    } else {
      table[v] = (j - 1) * 256 + (256 * (v - pos[j - 1])) / (pos[j] - pos[j - 1]);
    }
  }
}

}  // namespace

// Pointer array and tables share one block, so one handle releases them. The context fields are
// set at the very end; after a failure they are still zero and LTStd_DeleteInputTbl has nothing to
// do.
int32_t LTStd_CreateInputTbl(MatchingContext* ctx) {
  const LutParam* lut = &ctx->param.lut;
  const uint32_t n = lut->inChannels;
  const uint32_t inBits = ctx->bitmap.inBits;
  const bool wide = lut->method != 0 && inBits >= 9;
  const uint32_t entries = wide ? 65536 : 256;
  const uint32_t entrySize = lut->method == 0 ? 4 : wide ? sizeof(InputEntry16) : sizeof(InputEntry8);
  // The pointer array is rounded up to 8 bytes so that the tables behind it start aligned; three
  // 4-byte pointers take 16 bytes instead of 12.
  const uint32_t head = static_cast<uint32_t>((n * sizeof(void*) + 7) / 8 * 8);
  const uint64_t handle = PVKCM_Mem_Alloc(1, head + n * entries * entrySize);
  if (handle == 0) return MC_ERR_MEMORY;
  auto* block = static_cast<uint8_t*>(PVKCM_Mem_Lock(handle));
  // Room for 256 positions is enough because Begin comes here with more than one input, and for
  // those LTStd_CheckInequalityPrm limits the count to 256.
  uint32_t* pos = static_cast<uint32_t*>(PVKCM_Heap_Alloc(256, sizeof(uint32_t)));
  if (block == nullptr || pos == nullptr) {
    PVKCM_Heap_Free(pos);
    PVKCM_Mem_Free(handle);
    return MC_ERR_MEMORY;
  }
  auto** tables = reinterpret_cast<void**>(block);
  for (uint32_t k = 0; k < n; ++k) {
    tables[k] = block + head + uint64_t{k} * entries * entrySize;
    const uint32_t count = lut->gridCounts[k];
    Positions(lut, k, inBits, pos);
    if (lut->method == 0) {
      FillPrepost(pos, count, static_cast<uint32_t*>(tables[k]));
    } else if (wide) {
      FillStd<InputEntry16, uint16_t>(pos, count, 65535, static_cast<InputEntry16*>(tables[k]));
    } else {
      FillStd<InputEntry8, uint8_t>(pos, count, 255, static_cast<InputEntry8*>(tables[k]));
    }
  }
  PVKCM_Heap_Free(pos);
  ctx->inputTables = tables;
  ctx->inputTablesHandle = handle;
  return MC_OK;
}

void LTStd_DeleteInputTbl(MatchingContext* ctx) {
  if (ctx->inputTablesHandle != 0) {
    PVKCM_Mem_Unlock(ctx->inputTablesHandle);
    PVKCM_Mem_Free(ctx->inputTablesHandle);
  }
  ctx->inputTablesHandle = 0;
  ctx->inputTables = nullptr;
}

// Bit k of a corner number means one node further along input k. With strides 1156, 68 and 4,
// corner 5 has bits 0 and 2 set and its offset is 1156 + 4 = 1160. The kernels can add such an
// offset to the base node of a cell.
int32_t CMN_CreateInternalBuf(MatchingContext* ctx) {
  const LutParam* lut = &ctx->param.lut;
  const uint32_t n = lut->inChannels, corners = 1u << n;
  const uint64_t handle = PVKCM_Mem_Alloc(corners, sizeof(int32_t));
  if (handle == 0) return MC_ERR_MEMORY;
  auto* offsets = static_cast<int32_t*>(PVKCM_Mem_Lock(handle));
  if (offsets == nullptr) {
    PVKCM_Mem_Free(handle);
    return MC_ERR_MEMORY;
  }
  uint32_t strides[9];
  LTStd_GetStrides(lut, strides);
  for (uint32_t c = 0; c < corners; ++c) {
    int64_t sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if ((c >> k) & 1u) sum += strides[k];
    }
    offsets[c] = static_cast<int32_t>(sum);
  }
  ctx->cornerOffsets = offsets;
  ctx->cornerOffsetsHandle = handle;
  return MC_OK;
}

namespace {

// A u16 copy of the table for the interpolating kernels when every sample
// lies in 0..65535; none (and no failure) otherwise or without memory.
void CreateNarrowTable(MatchingContext* ctx) {
  const LutParam* lut = &ctx->param.lut;
  if (lut->method == 0) return;
  uint64_t samples = lut->outChannels;
  for (uint32_t k = 0; k < lut->inChannels; ++k) samples *= lut->gridCounts[k];
  // Beyond this count the two-byte samples would take 2 GiB or more; narrowTable then stays null.
  if (samples > 0x7FFFFFFF / 2) return;
  for (uint64_t i = 0; i < samples; ++i) {
    if (lut->table[i] < 0 || lut->table[i] > 65535) return;
  }
  // Four samples of padding: vector loads of a node's channels may read
  // past the last node's.
  const uint64_t handle = PVKCM_Mem_Alloc(static_cast<uint32_t>(samples) + 4, sizeof(uint16_t));
  if (handle == 0) return;
  auto* narrow = static_cast<uint16_t*>(PVKCM_Mem_Lock(handle));
  if (narrow == nullptr) {
    PVKCM_Mem_Free(handle);
    return;
  }
  for (uint64_t i = 0; i < samples; ++i) narrow[i] = static_cast<uint16_t>(lut->table[i]);
  for (uint64_t i = samples; i < samples + 4; ++i) narrow[i] = 0;
  ctx->narrowTable = narrow;
  ctx->narrowTableHandle = handle;
}

}  // namespace

void CMN_DeleteInternalBuf(MatchingContext* ctx) {
  if (ctx->narrowTableHandle != 0) {
    PVKCM_Mem_Unlock(ctx->narrowTableHandle);
    PVKCM_Mem_Free(ctx->narrowTableHandle);
  }
  ctx->narrowTableHandle = 0;
  ctx->narrowTable = nullptr;
  if (ctx->cornerOffsetsHandle != 0) {
    PVKCM_Mem_Unlock(ctx->cornerOffsetsHandle);
    PVKCM_Mem_Free(ctx->cornerOffsetsHandle);
  }
  ctx->cornerOffsetsHandle = 0;
  ctx->cornerOffsets = nullptr;
}

// ---- kernel choice

int32_t LTStd_SelectFnc(MatchingContext* ctx, const void* src, void* dst) {
  // This runs for each line, so the kernel is looked up anew each time; Begin has already made
  // sure that the lookup finds one.
  if (ctx->param.lut.method > 2) return MC_ERR_TABLE;
  const MatchKernel k = LTStd_FindKernel(ctx);
  return k == nullptr ? MC_ERR_TABLE : k(ctx, src, dst);
}

int32_t MXStd_SelectFnc(MatchingContext* ctx, const void* src, void* dst) {
  // The matrix kernels read and write three samples a pixel: a one-channel
  // format names the position of one only.
  if (CMN_GetFormatChannel(ctx->bitmap.inFormat) < 3 || CMN_GetFormatChannel(ctx->bitmap.outFormat) < 3) {
    return MC_ERR_MATRIX;
  }
  const uint32_t in = ctx->bitmap.inBits, out = ctx->bitmap.outBits;
  // Just the exact widths 8 and 16 are served. A 12-bit side passes CMN_BmpPrmCheck but ends in
  // MC_ERR_MATRIX here.
  if (in == 8 && out == 8) return Matrix8_3ch8To3ch8(ctx, src, dst);
  if (in == 8 && out == 16) return Matrix16_3ch8To3ch16(ctx, src, dst);
  if (in == 16 && out == 8) return Matrix16_3ch16To3ch8(ctx, src, dst);
  if (in == 16 && out == 16) return Matrix16_3ch16To3ch16(ctx, src, dst);
  return MC_ERR_MATRIX;
}

int32_t CMM_SelectFnc(MatchingContext* ctx, const void* src, void* dst) {
  switch (ctx->param.kind) {
    case kMcTable: return LTStd_SelectFnc(ctx, src, dst);
    case kMcMatrix: return MXStd_SelectFnc(ctx, src, dst);
    case kMcChain: return Chain_Convert(ctx, src, dst);
    default: return MC_ERR_PARAM;
  }
}

// ---- the core

namespace {

// Also used on a half-built context: Begin zeroes it first, so parts not yet made have zero
// handles. The context goes last because the delete functions read their handles from it.
void Release(MatchingContext* ctx) {
  PVKCM_Heap_Free(ctx->swapBuffer);
  CMN_DeleteInternalBuf(ctx);
  LTStd_DeleteInputTbl(ctx);
  MXStd_DeleteMatrixInfo(ctx);
  CHStd_Delete(ctx);
  PVKCM_Heap_Free(ctx);
}

bool Swapped(uint32_t endian) { return endian != 0 && endian != CMN_GetEndian(); }

// Sides of up to 8 bits are left alone. CMN_BmpPrmCheck has made the line a whole number of
// samples, so the divisions lose nothing.
void SwapUnits(void* line, uint32_t bytes, uint32_t bits) {
  if (bits >= 9 && bits <= 16) CMN_ChangeEndian16(line, bytes / 2);
  if (bits >= 17) CMN_ChangeEndian32(line, bytes / 4);
}

}  // namespace

// Parameters and bitmap are checked before anything is allocated. A failure after that goes
// through Release, so the caller gets either a complete context or an error and nothing to free.
int32_t PVKMC_BeginMatchBitmap(const MatchingParam* param, const MatchingBitmap* bitmap, uint32_t flags,
                               MatchingContext** out) {
  if (param == nullptr || out == nullptr) return MC_ERR_PARAM;
  if (bitmap == nullptr) return MC_ERR_BITMAP;
  int32_t rc = MC_OK;
  switch (param->kind) {
    case kMcTable: rc = LTStd_CheckParam(&param->lut); break;
    case kMcMatrix: rc = MXStd_CheckParam(&param->matrix); break;
    case kMcChain: rc = param->chain.stages != nullptr && param->chain.count >= 1 ? MC_OK : MC_ERR_PARAM; break;
    default: return MC_ERR_PARAM;
  }
  if (rc < 0) return rc;
  rc = CMN_BmpPrmCheck(bitmap);
  if (rc != MC_OK) return rc;
  *out = nullptr;
  auto* ctx = static_cast<MatchingContext*>(PVKCM_Heap_Alloc(1, sizeof(MatchingContext)));
  if (ctx == nullptr) return MC_ERR_MEMORY;
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  // This copies the pointers, not what they point to: grids, tables, matrix rows, curves and chain
  // stages must stay alive until PVKMC_EndMatchBitmap.
  ctx->param = *param;
  ctx->bitmap = *bitmap;
  ctx->flags = flags;
  if (param->kind == kMcMatrix) {
    rc = MXStdPreparation(ctx);
  } else if (param->kind == kMcTable) {
    // A one-input table has a node for each input code, so the code itself selects the node and no
    // cell table is needed.
    if (param->lut.inChannels > 1) rc = LTStd_CreateInputTbl(ctx);
    if (rc == MC_OK) rc = CMN_CreateInternalBuf(ctx);
    // A combination no kernel serves is refused here rather than on the
    // first line.
    if (rc == MC_OK && LTStd_FindKernel(ctx) == nullptr) rc = MC_ERR_TABLE;
    if (rc == MC_OK) CreateNarrowTable(ctx);
  } else {
    rc = CHStd_Preparation(ctx);
  }
  if (rc == MC_OK && Swapped(bitmap->inEndian)) {
    // Input is swapped in a copy because the source line is const; output is swapped in place and
    // needs no buffer.
    ctx->swapBuffer = static_cast<uint8_t*>(PVKCM_Heap_Alloc(bitmap->inLineBytes, 1));
    if (ctx->swapBuffer == nullptr) rc = MC_ERR_MEMORY;
  }
  if (rc != MC_OK) {
    Release(ctx);
    return rc;
  }
  *out = ctx;
  return MC_OK;
}

int32_t PVKMC_DoMatchBitmap(MatchingContext* ctx, int32_t lines, const void* src, void* dst) {
  if (ctx == nullptr || lines < 1 || src == nullptr || dst == nullptr) return MC_ERR_PARAM;
  const MatchingBitmap& bm = ctx->bitmap;
  if (static_cast<uint32_t>(lines) > bm.height) return MC_ERR_LINES;
  if (ctx->param.labVersion != 2 && ctx->param.labVersion != 4) ctx->param.labVersion = 4;
  const bool backwards = bm.inChannels < bm.outChannels;
  for (int32_t i = 0; i < lines; ++i) {
    const uint64_t j = backwards ? static_cast<uint64_t>(lines - 1 - i) : static_cast<uint64_t>(i);
    const auto* in = static_cast<const uint8_t*>(src) + j * bm.inLineBytes;
    auto* out = static_cast<uint8_t*>(dst) + j * bm.outLineBytes;
    if (ctx->swapBuffer != nullptr) {
      std::memcpy(ctx->swapBuffer, in, bm.inLineBytes);
      SwapUnits(ctx->swapBuffer, bm.inLineBytes, bm.inBits);
      in = ctx->swapBuffer;
    }
    const int32_t rc = CMM_SelectFnc(ctx, in, out);
    // Lines converted before a failure stay written in dst.
    if (rc != MC_OK) return rc;
    ctx->lineCount += 1;
    // Alpha and duty limit come before the output swap because they work on samples in native
    // order; alpha is read from the swapped copy when there is one.
    CMM_CopyAlphaCannel(&bm, in, out);
    if (bm.outFormat == kFormatCMYK && (ctx->flags & kModeDuty) != 0) CMN_DutyControl(ctx->param.dutyLimit, &bm, out);
    // The swap covers outLineBytes, so padding after the last pixel is reordered as well.
    if (Swapped(bm.outEndian)) SwapUnits(out, bm.outLineBytes, bm.outBits);
  }
  return MC_OK;
}

// preCurves and postCurves are not released here. Their owner has to fetch them from the context
// before this call, which frees the context.
int32_t PVKMC_EndMatchBitmap(MatchingContext* ctx) {
  if (ctx == nullptr) return MC_ERR_PARAM;
  Release(ctx);
  return MC_OK;
}
