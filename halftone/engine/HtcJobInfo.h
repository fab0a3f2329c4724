// What the job-data builders (LUT, SML, dither) read of the halftone
// controller: its colour-convert and binarize choices for the job. The
// halftone controller fills one at creation and hands it out; tests fill it
// directly, so the builders stand without a controller.
#pragma once
#include <cstdint>

namespace zr::hte {

struct HtcJobInfo {
  uint32_t needLut;           // 1: the colour conversion goes through LUTs
  uint32_t lutType;           // 1 mono, 3, 4, 17 XMTP; 0 none
  uint32_t lutGridNum;        // grid points per axis of the converter's LUT
  uint32_t colorConvertMode;  // 1 3D, 2 4D, 4 XMTP, 5 and 6 direct
  uint32_t smlGradNum;        // 0 or 256
  uint32_t dthDataType;       // Rastel2 dither data type: 1 or 3
  int32_t dthUpdatePixel;     // extra threshold columns per row
  uint32_t dthThreshAddition;
  uint32_t dthDataBytes;      // threshold width: 2 or 4
};

}  // namespace zr::hte
