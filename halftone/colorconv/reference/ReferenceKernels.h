// A slow scalar model of the colour-conversion kernels, written per ink and
// per output column from the kernel formulas and nothing else: no packed
// lanes, no pointer walking, the dimension and ink count run-time values.
// Tests hold every table kernel to it bit for bit; benchmarks show its speed
// beside theirs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The model's own output band, laid out as the binarizers expect the
// converter's: ink k's lines 0 and 1 are lines 2k and 2k + 1, the two intent
// lines follow the inks, every line `length` values of the element width.
// Kept apart from the intermediate data (no accessor of it is used), so a
// converter writing an ink or intent to another place fails the comparison.
struct CnvRefBand {
  CnvRefBand(std::uint32_t inks, std::int32_t length, std::uint32_t elementSize, bool intents, std::uint16_t guard)
      : inkCount(inks),
        lineLength(length),
        element(elementSize),
        hasIntents(intents),
        values((2 * static_cast<std::size_t>(inks) + (intents ? 2 : 0)) * static_cast<std::size_t>(length), guard) {}

  std::uint32_t inkCount;
  std::int32_t lineLength;
  std::uint32_t element;  // 1 or 2 bytes a value
  bool hasIntents;
  // Settings the converter reads from its band.
  std::uint32_t clearPosition = 0xFFFFFFFFu;
  std::uint32_t normalise = 0;
  std::uint32_t reductionMethod = 0;
  bool vExpansion = false;  // both lines of an ink (or intent) are one line
  // The writing area the walk sets.
  std::int32_t writeFirst = 0;
  std::int32_t writeEnd = 0;
  std::vector<std::uint16_t> values;

  std::size_t LineStart(std::uint32_t index) const { return static_cast<std::size_t>(index) * lineLength; }
  std::uint16_t* Ink(std::uint32_t k, int line) { return &values[LineStart(2 * k + (vExpansion ? 0 : line))]; }
  std::uint16_t* Intent(int line) {
    return hasIntents ? &values[LineStart(2 * inkCount + (vExpansion ? 0 : line))] : nullptr;
  }
  const std::uint16_t* Ink(std::uint32_t k, int line) const { return const_cast<CnvRefBand*>(this)->Ink(k, line); }
  // The band as bytes of the element width, little-endian, line after line.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(values.size() * element);
    for (std::uint16_t v : values) {
      out.push_back(static_cast<std::uint8_t>(v));
      if (element == 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
  }
};

// The same arguments as a kernel, the output band the model's own. The input
// holder is not advanced.
void CnvRef_Convert(const CnvRefKernel& kernel, const ColorCvtLutInfo* const* lutInfo, const void* userTable,
                    CnvRefBand* out, std::uint32_t seed, std::int32_t pixelStep,
                    std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                    const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                    std::int32_t endColumn);

// The RGB Normal model with the arguments of a kernel, plus the ink count and option.
void CnvRef_Normal3D(std::uint32_t inkCount, CnvRefOption option, const ColorCvtLutInfo* const* lutInfo,
                     const void* userTable, CnvRefBand* out, std::uint32_t seed, std::int32_t pixelStep,
                     std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                     const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                     std::int32_t endColumn);
