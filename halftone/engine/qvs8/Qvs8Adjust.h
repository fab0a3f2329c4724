// Colour and duty adjustment of the 16-colour build's Rastel2 LUTs: the
// user's brightness, contrast, saturation, channel strengths and gamma bent
// into the 3D colour LUT (and its 16-gray table), then the multi-duty factor
// of the calibration settings applied to the same tables and to additional
// LUTs. All levels are 8-bit.
#pragma once
#include <cstdint>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

// A 3D (type 3) or 4D (type 4) LUT as the LUT builder keeps it: grid_num^3
// points of `unit` bytes, red slowest, blue fastest; the LUT block belongs to
// the memory manager.
struct QvsLutRec {
  uint8_t* lut;
  uint32_t grid_num;     // 2 to 64
  const uint32_t* grid;  // grid_num levels: 0 first, 255 last, rising
  uint32_t unit;
  uint32_t type;
  int32_t gamma;
  uint32_t duty;  // duty factor in 1/1024 left for the builder (4D LUTs)
};

// The 16-gray table: grid_num points of `units` 32-bit entries.
struct QvsGrayRec {
  uint32_t* entries;
  uint32_t grid_num;
  const uint32_t* grid;
  uint32_t units;
  int32_t gamma;
};

inline constexpr uint32_t kQvsAdjustRange = 9031;
inline constexpr uint32_t kQvsAdjustGamma = 9032;
inline constexpr uint32_t kQvsAdjustRestricted = 9033;

void AdjustBrightness(int32_t curve[256], int32_t brightness);
void AdjustContrast(int32_t curve[256], int32_t contrast);
void AdjustStrengthAndGamma(int32_t red[256], int32_t green[256], int32_t blue[256], int32_t r, int32_t g, int32_t b,
                            int32_t gamma, int32_t lutGamma);

// 0 or 1; replaces the LUT block (and the gray entries) by adjusted copies.
uint32_t QVSAdjustColor(QvsLutRec* lut, QvsGrayRec* gray, const _QVS_COLOR_ADJUST_INFO* adj, int32_t restricted,
                        MgrMemMgr* mem);

// 0 a valid record, 1 none (missing identification or other signature), 2 a
// factor outside 128 to 8192; 0 for null words as the check has nothing to
// refuse. `ident` is the 16-byte identification.
uint32_t QVSCheckDutyFactorParam(const uint32_t* words, const char* ident);
uint32_t QVSAdjustDuty(QvsLutRec* lut, QvsGrayRec* gray, const uint32_t* mdf, const char* ident,
                       const CgrClrMgr* colours);
uint32_t QVSAdjsutDutyAdditionalLUT(QvsAdditionalLut* lut, const uint32_t* mdf, const char* ident);

inline constexpr char kQvsDutyIdent[] = "DUTY_FACTOR_MODE";

}  // namespace zr::hte
