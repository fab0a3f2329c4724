// Arithmetic of the matrix kernels: the fixed-point device matrix, 16-bit
// XYZ (1.0 = 32768) and 16-bit Lab conversions on the D50 white, and the
// reduction of 16-bit results to 8 bits.
#pragma once
#include <cstdint>

#include "cmm/object/ProfileParam.h"

// Elements as fixed point: fractionBits 14, 13 or 12 by the largest
// magnitude (below 2, below 4, else), so a 16-bit value times an element
// stays inside 32 bits.
void MXStd_DeviceMatrix(const Rational* const* matrix, int32_t out[3][3], uint32_t* fractionBits);

int32_t ma_xyz2lab_d50_16bit(const uint16_t xyz[3], uint16_t lab[3], uint32_t labVersion);
int32_t ma_lab2xyz_d50_16bit(const uint16_t lab[3], uint16_t xyz[3], uint32_t labVersion);
int32_t ma_lab2xyz_d50_8bit_16bit(const uint8_t lab[3], uint16_t xyz[3]);

// Undithered: 65408 and above give 255, else (g + 128) >> 8.
inline uint8_t ReduceTo8(uint32_t g) { return g >= 65408 ? 255 : static_cast<uint8_t>((g + 128) >> 8); }
