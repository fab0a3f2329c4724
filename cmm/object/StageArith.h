// Arithmetic of single transform stages on fixed-point values, and the
// evaluators of sampled tables. Device, gray and Lab values are carried with
// 28 fraction bits, XYZ with 27; table samples are on the 16-bit scale.
#pragma once
#include <cstdint>

#include "cmm/object/ObjParam.h"

struct StageValues {
  uint32_t inBits;
  uint32_t outBits;
  int32_t* in;
  int32_t* out;
};

// Scratch and prepared data of one table, sized for its input count.
struct ClutWork {
  int32_t* cornerValues;   // 2^n
  uint32_t* cellIndex;     // n
  uint32_t* cellFraction;  // n
  int32_t* cornerOffsets;  // 2^n: bit k set = upper neighbour on input k
  // An 8-bit table with grid positions: per input, 256 cells, entry v the
  // index of the last grid position not above level v. Null otherwise.
  uint8_t** indexMaps;
};

// Work record for `table` (8-, 16- or 32-bit samples; an 8-bit table with
// grid positions gets its cell maps) in one block; null when memory runs
// out or the table cannot be interpolated.
ClutWork* lc_create_clut_work(const ClutParam* table);
void lc_delete_clut_work(ClutWork* work);

void lc_tetra_multiple(const ClutParam* table, ClutWork* work, StageValues* values);
int32_t lc_hexa_multiple(const ClutParam* table, ClutWork* work, StageValues* values);
void lc_select_tetra_s32lut(const uint32_t* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits,
                            const uint32_t fraction[3], uint32_t weights[4], const uint32_t* corners[4]);
void lc_select_tetra_u16lut(const uint16_t* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits,
                            const uint32_t fraction[3], uint32_t weights[4], const uint16_t* corners[4]);
void lc_select_tetra_u8lut(const uint8_t* base, uint32_t cell, const int32_t* cornerOffsets, uint32_t bits,
                           const uint32_t fraction[3], uint32_t weights[4], const uint8_t* corners[4]);
int16_t al_calc_1d_value_16bit(int32_t n, const int32_t* entries, int32_t levels, int32_t level, int32_t mode);

uint32_t al_scale_s(uint32_t bits);  // 0xFFFF << (bits - 16)

void al_matrix(uint32_t rows, uint32_t cols, const double* const* m, StageValues* values);
void al_parametric(ParametricCurve* curve, uint32_t channel, int32_t negative, StageValues* values);
int32_t al_curve(const Lut1DInfo* curves, uint32_t channel, StageValues* values);
void al_3dlut(const ClutParam* table, ClutWork* work, uint32_t inColour, StageValues* values);
void al_white_point(const Rational factors[3], StageValues* values);
void al_black_point(const Rational points[8], uint32_t colour, StageValues* values, uint32_t labVersion);
void al_xyz2lab_d50(StageValues* values, uint32_t labVersion);
void al_lab2xyz_d50(StageValues* values, uint32_t labVersion, int32_t clip);
void al_gray2xyz_d50(StageValues* values);
void al_gray2lab_d50(StageValues* values, uint32_t labVersion);
void al_xyz2gray_d50(StageValues* values);
void al_lab2gray_d50(StageValues* values, uint32_t labVersion);

// 3x3 helpers on rows of rationals; -1200 for a zero denominator or, for
// the inversion, a singular matrix (no stand-in is invented).
int32_t al_inverse_matrix(const Rational* const* in, Rational* const* out);
int32_t al_compose_matrix(uint32_t bits, const Rational* const* a, const Rational* const* b, Rational* const* out);
int32_t al_regulate_rgb2xyz(const Rational* const* in, Rational* const* out);
int32_t al_regulate_xyz2rgb(const Rational* const* in, Rational* const* out);
