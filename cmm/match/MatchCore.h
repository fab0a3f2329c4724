// The matching core: a context per bitmap conversion holding the stage's
// parameters, the kernel's prepared tables and the dither state, and the
// line walk around the kernel (byte order, kernel, alpha, duty limit).
#pragma once
#include <cstdint>

#include "cmm/match/LineServices.h"
#include "cmm/object/ObjParam.h"

// Codes of the matching core (mapped to the module's codes by
// convert_mc_return_value).
enum : int32_t {
  MC_OK = 0,
  MC_ERR_MEMORY = -1000,
  MC_ERR_RECORD = -1200,
  MC_ERR_PARAM = -1400,
  MC_ERR_TABLE = -1600,
  MC_ERR_GRID = -1601,
  MC_ERR_MATRIX = -1800,
  MC_ERR_CURVE = -2000,
  MC_ERR_BITMAP = -2200,
  MC_ERR_LINES = -2400,
  MC_ERR_GEOMETRY = -2500,
};

// Module codes of the matching layer beyond the object layer's.
enum : int32_t { CM_ERR_FORMAT = -2600, CM_ERR_CORE = -2800, CM_ERR_GEOMETRY = -2900 };

struct CurveSet {
  uint32_t entryType;  // 0 u8, 1 u16, 2 u32
  uint32_t channels;
  uint32_t inBits;
  uint32_t outBits;
  void** tables;
};

struct CurveRecord {
  uint32_t kind;  // 0 none, 1 one set, 2 unchecked, 3 two sets
  CurveSet first;
  CurveSet second;
};

struct LutParam {
  uint32_t gridType;  // 2: u32 samples
  uint32_t method;    // 0 pre/post tables, 1 tetrahedral, 2 hexahedral
  uint32_t inChannels;
  const uint32_t* gridCounts;
  CurveRecord preCurve;
  CurveRecord postCurve;
  uint32_t gridBits;
  uint32_t outChannels;
  const uint32_t* const* gridPositions;  // per channel, or null: even
  const int32_t* table;
};

struct MatrixParam {
  uint32_t matrixType;  // 0
  CurveRecord inCurve;
  uint32_t rows;
  uint32_t cols;
  Rational** matrix;
  CurveRecord outCurve;
};

// Per-channel lookups around a table kernel.
struct CurveTables {
  uint32_t domain;  // 0: 256 entries, 1: 65536
  uint32_t channels;
  uint32_t entryBits;  // 8 or 16
  uint32_t inBits;
  void** tables;
};

// A kept chain of stage descriptions, converted pixel by pixel.
struct ChainParam {
  const ObjParam* stages;
  uint32_t count;
};

enum : uint32_t { kMcTable = 0, kMcMatrix = 1, kMcChain = 2 };

struct MatchingParam {
  uint32_t kind;  // kMatch*
  uint32_t dutyLimit[5];
  int32_t threshold;
  CurveTables* preCurves;
  CurveTables* postCurves;
  uint32_t labVersion;
  LutParam lut;
  MatrixParam matrix;
  ChainParam chain;
};

// Mode word of a context.
enum : uint32_t {
  kModeDither = 0x1,
  kModeDuty = 0x8,
  kModeThreshold = 0x100,
  kModePreCurves = 0x200,
  kModePostCurves = 0x400,
  kModeToPcs = 0x1000000,
  kModeFromPcs = 0x2000000,
  kModeLab = 0x4000000,
};

struct MatrixInfo {
  const uint16_t* const* inGamma;
  uint32_t rows;
  uint32_t cols;
  int32_t deviceMatrix[3][3];
  uint32_t fractionBits;
  const uint16_t* const* outGamma;
  // Output curves already reduced to 8 bits (plain reduction), per channel
  // 65536 entries; made for 8-bit outputs without Lab conversion, or null.
  uint8_t* outGamma8;
  uint64_t outGamma8Handle;
};

// Input-table entries of the interpolating kernels.
struct InputEntry8 {
  uint8_t cell;
  uint8_t fraction;
};
struct InputEntry16 {
  uint8_t cell;
  uint16_t fraction;
};

struct StageWork;

struct MatchingContext {
  MatchingParam param;
  uint32_t flags;
  void** inputTables;  // per input channel: u32 (method 0), InputEntry8 or InputEntry16
  uint64_t inputTablesHandle;
  int32_t* cornerOffsets;
  uint64_t cornerOffsetsHandle;
  const uint16_t* narrowTable;  // the table as u16 when every sample fits
  uint64_t narrowTableHandle;
  MatrixInfo matrixInfo;
  StageWork* chainWork;  // kept chains
  uint32_t ditherState;
  uint32_t lineCount;
  MatchingBitmap bitmap;
  uint8_t* swapBuffer;
};

using MatchKernel = int32_t (*)(MatchingContext* ctx, const void* src, void* dst);

int32_t convert_mc_return_value(int32_t code);
uint32_t CMN_GetEndian();

int32_t PVKMC_BeginMatchBitmap(const MatchingParam* param, const MatchingBitmap* bitmap, uint32_t flags,
                               MatchingContext** out);
int32_t PVKMC_DoMatchBitmap(MatchingContext* ctx, int32_t lines, const void* src, void* dst);
int32_t PVKMC_EndMatchBitmap(MatchingContext* ctx);

// ---- parameter checks
int32_t CVStd_CheckParam(const CurveRecord* curve);
int32_t LTStd_CheckInequalityPrm(const LutParam* lut);
int32_t LTStd_CheckParam(const LutParam* lut);
int32_t MXStd_CheckParam(const MatrixParam* matrix);

// ---- formats inside a pixel
// Where colour channel i lies; returns the number of offsets written (the
// alpha of formats 2..5 comes last).
uint32_t CMN_GetFormatOffset(uint32_t format, uint32_t offsets[16]);
uint32_t CMN_GetFormatChannel(uint32_t format);
// Strides of the table: the last input's is outChannels.
void LTStd_GetStrides(const LutParam* lut, uint32_t strides[9]);

// ---- tables made at Begin
int32_t LTStd_CreateInputTbl(MatchingContext* ctx);
void LTStd_DeleteInputTbl(MatchingContext* ctx);
int32_t CMN_CreateInternalBuf(MatchingContext* ctx);
void CMN_DeleteInternalBuf(MatchingContext* ctx);

// ---- kernel choice
int32_t CMM_SelectFnc(MatchingContext* ctx, const void* src, void* dst);
int32_t LTStd_SelectFnc(MatchingContext* ctx, const void* src, void* dst);
int32_t MXStd_SelectFnc(MatchingContext* ctx, const void* src, void* dst);
// The table kernel for the context's method, widths and counts, or null.
MatchKernel LTStd_FindKernel(const MatchingContext* ctx);

// ---- matrix kernels
int32_t MXStdPreparation(MatchingContext* ctx);
void MXStd_DeleteMatrixInfo(MatchingContext* ctx);
void Matrix_GetMatrix(const MatchingContext* ctx, Rational fractions[3][3]);
int32_t Matrix8_3ch8To3ch8(MatchingContext* ctx, const void* src, void* dst);
int32_t Matrix16_3ch8To3ch16(MatchingContext* ctx, const void* src, void* dst);
int32_t Matrix16_3ch16To3ch8(MatchingContext* ctx, const void* src, void* dst);
int32_t Matrix16_3ch16To3ch16(MatchingContext* ctx, const void* src, void* dst);

// ---- kept chains
int32_t CHStd_Preparation(MatchingContext* ctx);
void CHStd_Delete(MatchingContext* ctx);
int32_t Chain_Convert(MatchingContext* ctx, const void* src, void* dst);

// The shared 8-bit reduction with the dither generator: one step per pixel.
struct DitherStep {
  uint32_t x;
  uint32_t lineCount;
  // d for the pixel at processing place t, after stepping x.
  uint32_t Next(uint32_t t) {
    x = 13u * x + 1u;
    return (((lineCount + t) & 1u) << 7) | (x >> 25);
  }
};
