// A slow scalar model of the colour-conversion kernels, written per ink and
// per output column from the kernel formulas and nothing else: no packed
// lanes, no pointer walking, the dimension and ink count run-time values.
// Tests hold every table kernel to it bit for bit; benchmarks show its speed
// beside theirs.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"

enum class CnvRefOption { Plain, UserColour, WhitePrint, PatternDither, UserPatternDither };
enum class CnvRefWalk { Normal, ExpandH2NxV2, ReduceH };

struct CnvRefKernel {
  std::uint32_t dimension;  // 3 RGB, 4 CMYK
  std::uint32_t inkCount;
  CnvRefWalk walk;
  CnvRefOption option;
  bool pdWithoutUniform = false;  // the older generation's reuse test
  bool underWhite = false;        // colourless pixels lose the ink at the clear position
  // Bytes per ink quantity. 2: channel values on a 16-bit scale, grid
  // coordinates with 16 fraction bits, 16-bit inks, two a LUT word.
  std::uint32_t inkWidth = 1;
};

// The same arguments as a kernel. The input holder is not advanced.
void CnvRef_Convert(const CnvRefKernel& kernel, const ColorCvtLutInfo* const* lutInfo, const void* userTable,
                    IntIntermediateData* interm, std::uint32_t seed, std::int32_t pixelStep,
                    std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                    const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                    std::int32_t endColumn);

// The RGB Normal model with the arguments of a kernel, plus the ink count and option.
void CnvRef_Normal3D(std::uint32_t inkCount, CnvRefOption option, const ColorCvtLutInfo* const* lutInfo,
                     const void* userTable, IntIntermediateData* interm, std::uint32_t seed, std::int32_t pixelStep,
                     std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                     const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                     std::int32_t endColumn);
