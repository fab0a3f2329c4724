// The one signature every colour-conversion kernel has, the LUT record the
// kernels read, and the dispatch-table row. Kernels are chosen once per job;
// a band costs one indirect call.
#pragma once
#include <cstdint>

struct IntIntermediateData;

constexpr std::uint32_t kCnvLutInfoCount = 64;

// One LUT of one dither area, as the LUT builder leaves it. The kernels read
// the dense LUT, its unit size, the grid table, the double-gamma tables and the
// pattern-dither upper values; the rest serves the single-colour query, the
// level-3 table block and the builders that finish the LUT per output kind.
struct ColorCvtLutInfo {
  std::uint32_t tableType;       // level-3 table type, else 0
  std::uint32_t dimension;       // 3 (RGB) or 4 (CMYK)
  std::uint32_t* lut;            // dense LUT: gridCount^3 (RGB) or ^4 (CMYK) entries of unitSize words
  std::uint32_t gridCount;       // 64 for RGB, 32 for CMYK
  std::uint32_t unitSize;        // words per entry: ceil(inks/4) 8-bit, ceil(inks/2) 16-bit
  void* paddedSource;            // resource LUT on its own grid, entries padded to paddedInkCount
  std::uint32_t sourceGridCount;
  std::uint32_t paddedInkCount;
  void* grayOutput;              // per rebuild point the gray-table values, or null
  std::uint32_t precision;       // 1: 8-bit entries, 2: 16-bit
  std::uint32_t gridTable[256];  // input value -> grid coordinate, 8 fraction bits (16 for 16-bit LUTs)
  std::uint32_t decodeTable[256];
  std::uint32_t encodeTable[257];
  std::uint32_t gridTableType;
  std::uint32_t sourceGridIndex[256];  // input level -> source-grid coordinate
  std::uint32_t rebuildGridPos[256];   // gridCount positions, the rest 0xFFFFFFFF
  std::uint32_t patternDitherUpper[32];
  void* additionalLut;
  std::uint32_t doubleGamma0;
  std::uint32_t doubleGamma255;
};

// Holder of the input-plane pointers (RGB: line 0 R, G, B, line 1 R, G, B;
// CMYK: eight). Kernels advance the pointers in place.
struct ColorCvtInputLines {
  const std::uint8_t** planes;
};

using ColorCvtKernel = void (*)(const ColorCvtLutInfo* const* lutInfo, const void* userTable,
                                IntIntermediateData* interm, std::uint32_t seed, std::int32_t pixelStep,
                                std::int32_t bytesPerSample, std::uint32_t scaleRatio, ColorCvtInputLines* inputLines,
                                const std::uint8_t* const* intentLines, std::int32_t intentStep,
                                std::int32_t firstColumn, std::int32_t endColumn);

// One dispatch-table row; a row with inkCount kCnvTableEnd ends the table.
struct ColorCvtFuncEntry {
  std::uint32_t inkCount;
  ColorCvtKernel expandH2NxV2;
  ColorCvtKernel normal;
  ColorCvtKernel reduceH;
};

constexpr std::uint32_t kCnvTableEnd = 0xFFFFFFFFu;

// ColorCvtScaleRatio: up to 0x10000 an integer expansion factor; above it a
// reduction (divisor << 16) | multiplier. Halving is the only reduction in use.
constexpr std::uint32_t kCnvExpansionLimit = 0x10000u;
constexpr std::uint32_t kCnvHalving = 0x20001u;

// Ink k of an 8-bit LUT entry sits in word k/4 at these shifts, so that inks
// 0/1 and 2/3 share the 0x00FF00FF lanes of a word.
constexpr std::uint32_t kCnvInk8Shift[4] = {0, 16, 8, 24};
constexpr std::uint32_t kCnvInk16Shift[2] = {0, 16};

// The two kernels that do nothing: the first fills the halving slot of the
// user-colour and under-white tables, the second that of the W-print table.
void Cnv_ColorConvertDummy(const ColorCvtLutInfo* const*, const void*, IntIntermediateData*, std::uint32_t,
                           std::int32_t, std::int32_t, std::uint32_t, ColorCvtInputLines*, const std::uint8_t* const*,
                           std::int32_t, std::int32_t, std::int32_t);
void Cnv_ColorConvertDummyWp(const ColorCvtLutInfo* const*, const void*, IntIntermediateData*, std::uint32_t,
                             std::int32_t, std::int32_t, std::uint32_t, ColorCvtInputLines*,
                             const std::uint8_t* const*, std::int32_t, std::int32_t, std::int32_t);
