// A band record over rows of interleaved samples, clipped to the full width:
// what the halftone stage hands the library for rows y .. y+height-1.
#pragma once
#include <cstdint>

#include "halftone/api/HTIF_Records.h"

namespace zr::testkit {

inline HT_DO_PARAM_ST InterleavedBand(uint8_t* rows, int32_t channels, int32_t width, int32_t y, int32_t height) {
  HT_DO_PARAM_ST band{};
  const int32_t bpl = width * channels;
  band.inputChNum = channels;
  for (int32_t c = 0; c < channels && c < HT_MAX_INPUT_CH; ++c) band.inputData[c] = rows + int64_t{y} * bpl + c;
  band.bpl = bpl;
  band.height = height;
  band.yOffset = y;
  band.yExpand = 100;
  band.clipRect[1] = y;
  band.clipRect[2] = width;
  band.clipRect[3] = y + height;
  return band;
}

}  // namespace zr::testkit
