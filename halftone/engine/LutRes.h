// LUT resources of a print mode. The mode names either one LUT resource or a
// "zr" area list that names one LUT resource per area together with the
// area's rebuild grid. A LUT resource is a tagged resource ("ZR", version
// 5100) that holds the colour LUT (3D or 4D, 8 or 16 bits), the mono LUT, the
// 16-bit gray LUT, double gammas and gamma, and for the monochrome photo mode
// the XMTP LUT with its total ink duty and colour-tone control.
//
// The parser copies no table (only rebuild grids): it points into the
// resource copy of the resource manager. Every table it points at is checked
// to lie inside that copy when it is parsed, so no accessor reads past it.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"

namespace zr::hte {

inline constexpr uint32_t kLutMajor = 44;
inline constexpr uint32_t kLutSignature = 51;
inline constexpr uint32_t kLutVersion = 52;
inline constexpr uint32_t kLutGammaMismatch = 53;
inline constexpr uint32_t kLutDimension = 54;
inline constexpr uint32_t kLutGridCounts = 55;
inline constexpr uint32_t kLutGridAxes = 56;
inline constexpr uint32_t kLutColorGrid = 57;
inline constexpr uint32_t kLutMonoGrid = 58;
inline constexpr uint32_t kLutGrayMax = 59;  // also an XMTP dimension other than 1
inline constexpr uint32_t kLutGrayGrid = 60;

inline constexpr int kLutMaxAreas = kMaxDitherAreas;
inline constexpr uint32_t kLutRebGridValues = 256;

struct RscLutRebGrid {
  uint32_t count;  // 0xFFFFFFFF: the LUT came without an area list
  uint32_t values[kLutRebGridValues];
};

struct RscLutReadInfo {
  uint32_t area_num;  // 0xFFFFFFFF until filled
  uint32_t lut_id[kLutMaxAreas];
  RscLutRebGrid* reb_grid;  // kLutMaxAreas grids
};

// One LUT table of the resource: a colour or mono section.
struct RscLutSection {
  uint32_t dimension;
  uint32_t ink_num;
  uint32_t grid_num;
  uint32_t reb_grid_num;
  const uint8_t* ink_code;  // ink_num bytes; null for mono sections
  const uint8_t* grid_pos;  // grid_num values of 1 or 2 bytes
  uint32_t* reb_grid;       // kLutRebGridValues values
  const uint8_t* lut;
};

struct RscLutGraySection {
  uint32_t dimension;
  uint32_t unit_size;
  uint32_t grid_num;
  uint32_t gamma;  // sign-extended 16-bit value
  uint32_t max_value;
  const uint8_t* ink_code;
  const uint8_t* grid_pos;
  const uint8_t* lut;  // 16-bit values
};

struct RscLutXmtpSection {
  uint32_t total_ink_duty;
  uint32_t dimension;
  uint32_t ink_num;
  uint32_t grid_num;
  uint32_t reb_grid_num;
  int32_t gamma;
  uint32_t max_value;
  const uint8_t* ink_code;
  const uint8_t* grid_pos;
  uint32_t* reb_grid;
  const uint8_t* lut;  // 16-bit values
};

inline constexpr int kLutToneTypes = 5;

struct RscLutCtcn {
  uint32_t rate_unit;
  uint32_t ctcn_num;
  int32_t range[3][2];  // {min, max}
  int32_t tone[kLutToneTypes][4];
  int32_t rate[kLutToneTypes][6];
};

struct RscLutParser {
  RscLutSection color;
  RscLutSection color16;
  RscLutSection mono;
  RscLutSection mono16;
  RscLutGraySection gray;
  uint32_t color_dbg0, color_dbg255, mono_dbg0, mono_dbg255, gamma;
  RscLutXmtpSection xmtp;
  RscLutCtcn ctcn;
  uint32_t ink_element;  // 1 or 2
  uint32_t has_xmtp;
};

using RscAtoiFn = int (*)(const char*);

// Read info of the "CMM-ID" resource (type: the build's LUT read info); null
// when the resource is missing, is neither a LUT nor an area list (440051),
// or the area list is refused.
template <class B>
RscLutReadInfo* Rsc_GetLutReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem);
// Fills `info` from an area list: 0, or 0xFFFFFFFF for a refused list.
uint32_t Rsc_CreateLutChgResParser(const uint8_t* rsc, uint32_t size, RscLutReadInfo* info);
int32_t Rsc_GetLutChgResAreaNum(const RscLutReadInfo* info);  // 0 for null
template <class B>
uint32_t Rsc_DeleteLutReadInfo(RscLutReadInfo* info, MgrMemMgr* mem);  // 440001 for null

// One parser per area (areas naming the same LUT share one); null on failure
// or when XMTP and other areas are mixed. *usesXmtp is 1 for XMTP areas.
template <class B>
RscLutParser** Rsc_CreateMultipleAreaLutResParser(const RscLutReadInfo* info, RscResMgr* res, MgrMemMgr* mem,
                                                  RscCompareFn cmp, RscAtoiFn atoiFn, uint32_t* usesXmtp);
// `reb` may be null (the LUT came without an area list).
template <class B>
RscLutParser* Rsc_CreateLutResParser(const uint8_t* rsc, uint32_t size, const RscLutRebGrid* reb, RscCompareFn cmp,
                                     RscAtoiFn atoiFn, MgrMemMgr* mem);
template <class B>
uint32_t Rsc_DeleteLutResParser(RscLutParser* p, MgrMemMgr* mem);  // 440002 for null

// Accessors: 0xFFFFFFFF for a null parser. The colour and mono sections are
// the 8-bit ones with ink element 1, the 16-bit ones with ink element 2.
uint32_t Rsc_GetLutRscInkElement(const RscLutParser* p);
uint32_t Rsc_GetLutColorDimension(const RscLutParser* p);
uint32_t Rsc_GetLutColorGridNum(const RscLutParser* p);
uint32_t Rsc_GetLutColorInkCode(const RscLutParser* p, uint32_t k);
uint32_t Rsc_GetLutColorInkNum(const RscLutParser* p);
uint32_t Rsc_GetLutColorGridPos(const RscLutParser* p, uint32_t i);
// Look-up modes: 0 all values; 1 all values with `ink` set to 0; 2 only `ink`.
uint32_t Rsc_GetLutColor3dLut(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t mode,
                              uint32_t ink, uint8_t* out);
uint32_t Rsc_GetLutColor4dLut(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                              uint32_t mode, uint32_t ink, uint8_t* out);
// With ink element 1 each 8-bit value v reads as the low 16 bits of widen[v].
uint32_t Rsc_GetLutColor3dLut16bit(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t mode,
                                   uint32_t ink, const uint32_t* widen, uint16_t* out);
uint32_t Rsc_GetLutColor4dLut16bit(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                                   uint32_t mode, uint32_t ink, const uint32_t* widen, uint16_t* out);
uint32_t Rsc_GetLutMonoDimension(const RscLutParser* p);
uint32_t Rsc_GetLutMonoGridNum(const RscLutParser* p);
uint32_t Rsc_GetLutMonoInkCode(const RscLutParser* p, uint32_t k);
uint32_t Rsc_GetLutMonoInkNum(const RscLutParser* p);
uint32_t Rsc_GetLutMonoGridPos(const RscLutParser* p, uint32_t i);
uint32_t Rsc_GetLutMonoLut(const RscLutParser* p, uint32_t i, uint8_t* out);
uint32_t Rsc_GetLutMonoLut16bit(const RscLutParser* p, uint32_t i, const uint32_t* widen, uint16_t* out);
uint32_t Rsc_GetLut16GrayDimension(const RscLutParser* p);
uint32_t Rsc_GetLut16GrayUnitSize(const RscLutParser* p);
uint32_t Rsc_GetLut16GrayGridNum(const RscLutParser* p);
uint32_t Rsc_GetLut16GrayGamma(const RscLutParser* p);
uint32_t Rsc_GetLut16GrayMaxValue(const RscLutParser* p);
uint32_t Rsc_GetLut16GrayInkCode(const RscLutParser* p, uint32_t k);
uint32_t Rsc_GetLut16GrayInkNum(const RscLutParser* p);
uint32_t Rsc_GetLut16GrayGridPos(const RscLutParser* p, uint32_t i);
uint32_t Rsc_GetLut16GrayLut(const RscLutParser* p, uint32_t i, uint32_t mode, uint32_t ink, int32_t* out);
uint32_t Rsc_GetLutColorDblGamma0(const RscLutParser* p);
uint32_t Rsc_GetLutColorDblGamma255(const RscLutParser* p);
uint32_t Rsc_GetLutMonoDblGamma0(const RscLutParser* p);
uint32_t Rsc_GetLutMonoDblGamma255(const RscLutParser* p);
// The pair at 0 and 255 of the monochrome LUT when `mono`, else the colour
// LUT's (kAbsent where the resource names none).
void Rsc_GetLutDblGammaPair(const RscLutParser* p, bool mono, uint32_t* g0, uint32_t* g255);
uint32_t Rsc_GetLutGamma(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPDimension(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPGridNum(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPGamma(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPInkCode(const RscLutParser* p, uint32_t k);
uint32_t Rsc_GetLutXMTPInkNum(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPGridPos(const RscLutParser* p, uint32_t i);
uint32_t Rsc_GetLutXMTPLut(const RscLutParser* p, uint32_t i, uint32_t* out);
uint32_t Rsc_GetLutXMTPTotalInkDuty(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPMaxValue(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPCtcnNum(const RscLutParser* p);
uint32_t Rsc_GetLutXMTPCtcnIncAndDecRate(const RscLutParser* p);
// tones and rates: three pointers each, each to six words.
uint32_t Rsc_GetLutXMTPColorControlParam(const RscLutParser* p, int32_t* const* tones, int32_t* const* rates);
uint32_t Rsc_GetColorRebGrid(const RscLutParser* p, uint32_t* count, uint32_t* values);
uint32_t Rsc_GetMonoRebGrid(const RscLutParser* p, uint32_t* count, uint32_t* values);
uint32_t Rsc_GetXMTPRebGrid(const RscLutParser* p, uint32_t* count, uint32_t* values);

}  // namespace zr::hte
