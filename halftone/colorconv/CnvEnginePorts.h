// What the colour-conversion code needs from the halftone engine, kept behind
// small records of callbacks so the converter, the intermediate buffers and the
// random-number state can be built and tested before the engine frame exists.
// The engine wires each port to its own managers once; the ports must outlive
// every record created through them.
#pragma once
#include <cstddef>
#include <cstdint>

struct ColorCvtLutInfo;
struct CnvColourPort;

// Engine memory: hands out zero-filled blocks that live until the engine's
// memory manager is deleted. Callers never free them one by one.
struct CnvMemoryPort {
  void* context;
  void* (*allocZeroed)(void* context, std::size_t bytes);  // null when out of memory
};

// The job's colour manager, as far as the converter asks it.
struct CnvColourPort {
  const void* context;
  // Number of output colours of the job (0 when there are none).
  std::uint32_t (*outputColorNum)(const void* context);
  // LUT order of a colour code, -1 when the LUT has no such ink.
  std::int32_t (*lutColorOrder)(const void* context, std::uint32_t colourCode);
  // Colour code of LUT order k (0xFFFFFFFF past the LUT colours); may be null.
  std::uint32_t (*lutColorCode)(const void* context, std::uint32_t order);
};

// The job's LUT data, one LUT per dither area, plus the interpolation helpers of
// the LUT builder that the single-colour query uses. Any member may be null;
// a missing lookup answers "no LUT".
struct CnvLutDataPort {
  const void* context;
  const ColorCvtLutInfo* (*lut3D)(const void* context, std::uint32_t index);
  const ColorCvtLutInfo* (*lut4D)(const void* context, std::uint32_t index);
  // Grid positions of a rebuilt axis (0 on success).
  int (*rebuildGridPos)(std::uint32_t* positions, std::uint32_t gridCount, const std::uint32_t* given,
                        std::uint32_t dimension, std::uint32_t elementSize);
  // Grid coordinate of every input value (0 on success).
  int (*srcLutGridPosIndex)(std::uint32_t* indexTable, std::uint32_t elementSize, std::uint32_t gridCount,
                            const std::uint32_t* positions);
  // Interpolates one colour (3 or 4 channel bytes) into inkCount ink bytes;
  // a CMYK lookup also gets the job's colour manager (null for RGB). A
  // 16-bit LUT (its index table on the 16-bit scale) is interpolated in its
  // 16-bit values and each ink written as the nearest byte, (v + 128) / 257.
  void (*interpolate)(std::uint8_t* out, const std::uint8_t* in, std::uint32_t channels, const ColorCvtLutInfo* info,
                      std::uint32_t gridCount, std::uint32_t inkCount, const std::uint32_t* indexTable,
                      const CnvColourPort* colour);
};

// The image record fields the converter copies, in the engine record's order.
struct CnvImageInfoView {
  std::int32_t input_type;
  std::int32_t element_size;
  std::int32_t pixel_offset;
  std::int32_t intent_offset;
  std::int32_t h_size_max;
  std::int32_t image_normalize;
};
