// The colour converter of RGB (3D LUT, 64 points per axis) and CMYK (4D LUT,
// 32 points per axis) jobs. Every option decision is taken once, when the job
// creates the converter, by choosing specialised kernels; a band then costs its
// checks, one seed and one indirect call.
#pragma once
#include <cstdint>

#include "halftone/colorconv/CnvEnginePorts.h"
#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/UserColourTable.h"
#include "halftone/colorconv/WhitePrint.h"

struct IntIntermediateData;
struct RdmRandNum;

// Words of the engine's colour-conversion settings block that the converter reads.
constexpr std::uint32_t kCnvSetWPrintType = 6;        // 0xFFFFFFFF: white print off
constexpr std::uint32_t kCnvSetWhiteOrder = 8;        // written at creation
constexpr std::uint32_t kCnvSetWPrintRate = 9;        // 32 per-ink words
constexpr std::uint32_t kCnvSetWPrintWMin = 41;       // 32 per-ink words
constexpr std::uint32_t kCnvSetPatternDither = 92;    // 2 x 32 upper values
constexpr std::uint32_t kCnvSetUnderWhite = 156;
constexpr std::uint32_t kCnvSetReductionMethod = 157;
constexpr std::uint32_t kCnvSetTextEnhance = 158;
constexpr std::uint32_t kCnvSettingsWords = 159;
constexpr std::uint32_t kCnvWPrintWords = 86;         // words 6..91
constexpr std::uint32_t kCnvWhiteColourCode = 16;

// Slot 0 serves bands whose two lines differ, slot 1 bands whose two lines are
// the same picture.
struct ColorCvtKernelPair {
  ColorCvtKernel slot[2];
};

struct ColorCvtClr {
  ColorCvtKernelPair mainPair;    // empty in an RGB converter with white print
  ColorCvtKernelPair userPair;    // bands with an intent plane while a user table is attached
  ColorCvtKernelPair wprintPair;  // RGB white print only
  const ColorCvtLutInfo* lutInfo[kCnvLutInfoCount];
  const std::uint32_t* userTable;
  std::int32_t pixelOffset;
  std::int32_t elementSize;
  std::int32_t intentOffset;
  std::int32_t maxWidth;
  std::uint32_t scaleRatio;
  std::uint32_t textEnhance;
  ColorCvtWPrintInfo wprint;
  // Kept for the band checks: what the chosen kernels write.
  std::uint32_t dimension;
  std::uint32_t inkCount;
  std::uint32_t inkElement;
  bool underWhite;  // CMYK kernels that clear the ink at the clear position
  const CnvLutDataPort* lutPort;
};

// Null on failure. settings: the engine's settings block (kCnvSettingsWords
// words); words 8, 9 + w and 41 + w are written when white print is on.
ColorCvtClr* Cnv_CreateColorCvt3D(const CnvImageInfoView* imageInfo, std::uint32_t* settings,
                                  std::uint32_t scaleRatio, std::uint32_t inkElement, const CnvColourPort* colour,
                                  const CnvMemoryPort* memory);
ColorCvtClr* Cnv_CreateColorCvt4D(const CnvImageInfoView* imageInfo, std::uint32_t* settings,
                                  std::uint32_t scaleRatio, std::uint32_t inkElement, const CnvColourPort* colour,
                                  const CnvMemoryPort* memory);
ColorCvtClr* Cnvs_CreateColorCvt(std::uint32_t dimension, const CnvImageInfoView* imageInfo, std::uint32_t* settings,
                                 std::uint32_t scaleRatio, std::uint32_t inkElement, const CnvColourPort* colour,
                                 const CnvMemoryPort* memory);
// The same with the seventeen tables given in CnvTableId order.
ColorCvtClr* Cnvs_CreateColorCvtWithTables(std::uint32_t dimension, const CnvImageInfoView* imageInfo,
                                           std::uint32_t* settings, std::uint32_t scaleRatio,
                                           std::uint32_t inkElement, const CnvColourPort* colour,
                                           const CnvMemoryPort* memory,
                                           const ColorCvtFuncEntry* const tables[kCnvTableCount]);

// 0 and the pair filled; 1 when the table has no row for inkCount or a slot is null.
int Cnvs_GetColorCvtColorFunc(ColorCvtKernelPair* pair, std::uint32_t inkCount, std::uint32_t scaleRatio,
                              const ColorCvtFuncEntry* table);

// Attaches the LUTs of every dither area and the job's user-colour table (may
// be null). 1 for a null converter or port, a missing LUT 0, a user table on
// a halving job, or a user table whose ink count or value size is not the
// converter's (its entries would be read with the wrong width).
int Cnv_SetColorCvt3DData(ColorCvtClr* converter, const CnvUserColourTable* userTable, const CnvLutDataPort* lutData);
int Cnv_SetColorCvt4DData(ColorCvtClr* converter, const CnvUserColourTable* userTable, const CnvLutDataPort* lutData);

// One band. inputLines: vSize groups of 3 (RGB) or 4 (CMYK) plane pointers;
// intentLines: vSize intent-plane pointers (read only with an intent plane).
int Cnv_ColorConvert3D(ColorCvtClr* converter, IntIntermediateData* interm, RdmRandNum* randomState,
                       const std::uint8_t* const* inputLines, const std::uint8_t* const* intentLines,
                       std::int32_t hSize, std::int32_t hOffset, std::int32_t vSize, std::int32_t vPosition);
int Cnv_ColorConvert4D(ColorCvtClr* converter, IntIntermediateData* interm, RdmRandNum* randomState,
                       const std::uint8_t* const* inputLines, const std::uint8_t* const* intentLines,
                       std::int32_t hSize, std::int32_t hOffset, std::int32_t vSize, std::int32_t vPosition);

int Cnvs_CheckInputData(std::int32_t channels, const std::uint8_t* const* inputLines,
                        const std::uint8_t* const* intentLines, std::int32_t vSize, std::int32_t intentOffset);

// One colour through LUT lutIndex, by interpolation (no kernel, no dither).
int Cnv_GetColorConvert3DData(const ColorCvtClr* converter, std::uint8_t* out, const std::uint8_t* in,
                              std::uint32_t elementSize, std::uint32_t lutIndex, std::uint32_t inkCount);
int Cnv_GetColorConvert4DData(const ColorCvtClr* converter, std::uint8_t* out, const std::uint8_t* in,
                              std::uint32_t elementSize, std::uint32_t lutIndex, std::uint32_t inkCount,
                              const CnvColourPort* colour);

std::uint32_t Cnv_GetColorCvt3DLutGridNum(const ColorCvtClr* converter);
std::uint32_t Cnv_GetColorCvt4DLutGridNum(const ColorCvtClr* converter);
std::uint32_t Cnv_GetColorCvtClrTextEnhance(const ColorCvtClr* converter);
std::int32_t Cnv_GetColorCvtClrPixelOffset(const ColorCvtClr* converter);
int Cnv_IsPatternDitherColorConvert(const std::uint32_t* upperValues);
int CPR_IsIntentXMTP(std::int32_t intentType);
int CPR_IsHtTypeHybridED(std::int32_t htType);
