// The resource side of the 16-colour build's Rastel2 LUT data: the colour LUT
// (3D or 4D), or the monochrome LUT laid on the diagonal of a 3D cube, read
// through the LUT parser with the clear flag's read mode, checked against the
// job's LUT colours, with its 16-gray table, then colour- and duty-adjusted.
// The rebuild onto the fixed grid follows from this source.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/XmtpLut.h"
#include "halftone/engine/qvs8/Qvs8Adjust.h"

namespace zr::hte {

inline constexpr uint32_t kQvsLutMaxGrid = 32;
inline constexpr uint32_t kQvsGrayMaxGrid = 64;

struct QvsLutSource {
  QvsLutRec lut;          // the LUT block belongs to the memory manager
  QvsGrayRec gray;        // entries null without a usable 16-gray table
  uint32_t grid[kQvsLutMaxGrid];
  uint32_t gray_grid[kQvsGrayMaxGrid];
  uint32_t zero_flag;     // clear ink to 0 at the white point
  int32_t clear_order;    // LUT order of colour code 10, -1 without one
  uint32_t colours;
};

// Read mode and zero flag of a clear flag: 1 to 5 give (1, 0), (1, 0), (0, 1),
// (2, 0), (2, 1); others (0, 0).
void QVSLutClearMode(int32_t clearFlag, uint32_t* readMode, uint32_t* zeroFlag);

// 0, or 1 with the detail of the refused check (6351 to 6366, 9031 to 9033).
uint32_t QVSReadRASTEL2LutSource(const RscLutParser* p, uint32_t dimension, const _QVS_HALFTONE_INFO* ht,
                                 const _QVS_COLOR_ADJUST_INFO* adj, const uint32_t* dutyBlock, int32_t clearFlag,
                                 const CgrClrMgr* colours, MgrMemMgr* mem, QvsLutSource* out);

// A copy of an additional LUT of `entries` entries (1 byte per entry for one
// LUT colour, 4 for four, 8 otherwise), duty-adjusted; null with 20403 when
// the size does not match.
QvsAdditionalLut* QVS8SetRASTEL2LutColorCopyAdditionalLUT(const QvsAdditionalLut* add, uint32_t entries,
                                                          const uint32_t* dutyBlock, const CgrClrMgr* colours,
                                                          MgrMemMgr* mem);

// Input level to source grid coordinate in 1/128 steps for `count` rising or
// repeating positions (0 first, 255 last); levels fall only into cells of
// some width. All zero below two positions. 0, or 1 for a missing argument or
// more than 64 positions.
uint32_t QVSGetSrcLutGridPosIndex(uint32_t* index, uint32_t count, const uint32_t* positions);

// The fixed rebuild grids of this build: 3D with 32 or 64 points, 4D with
// 32. 0, or 1 for another combination (dimension 1 with 256 points is the
// identity for the grid walk).
uint32_t QVSGetRebuildGridPos(uint32_t* dst, uint32_t count, int32_t dimension);
// Each input level's position on the rebuild grid in 8.8 fixed point.
uint32_t QVSGetPreTable(uint32_t* dst, uint32_t count, int32_t dimension);

// The colour LUT data of one intent: the source read and adjusted, the
// double-gamma tables (6367, 6368 for a missing value), the padded source, the
// grid-position index, the rebuilt and packed LUT on the rebuild grid, the gray
// work buffer and the pre table. Null on failure.
ColorCvtLutInfo* QVSCreateRASTEL2LutColorData(const RscLutParser* p, uint32_t dimension, uint32_t rebuildCount,
                                              const _QVS_HALFTONE_INFO* ht, const _QVS_COLOR_ADJUST_INFO* adj,
                                              const uint32_t* dutyBlock, int32_t clearFlag, const CgrClrMgr* colours,
                                              MgrMemMgr* mem);

// The XMTP LUT data of one intent: the engine core's monochrome-photo LUT
// (256 levels, one 32-bit value per LUT colour, 16-bit ink amounts) adjusted
// by the option's XMTP settings. kind must be 1 and gridCount 256 (the
// converter's luminance indexes every level); null on failure.
XMTPLutInfo* QVSCreateRASTEL2LutXMTPData(const RscLutParser* p, uint32_t kind, uint32_t gridCount,
                                         int32_t intentType, const _QVS_XMTP_ADJUST_INFO* adj,
                                         const CgrClrMgr* colours, MgrMemMgr* mem);

// The LUT data of one intent: a colour LUT (type 3 or 4) or the XMTP LUT (17).
struct QvsLutSlc {
  uint32_t type;
  ColorCvtLutInfo* color;  // types 3 and 4
  XMTPLutInfo* xmtp;       // type 17
};

// Types 3 and 4 from the option's colour adjustment and multi_duty block,
// type 17 from its XMTP adjustment; 0 for another type or a failed build.
QvsLutSlc* QVSCreateRASTEL2LutSlc(const RscLutParser* p, uint32_t type, uint32_t rebuildCount,
                                  const _QVS_HALFTONE_INFO* ht, const _QVS_OPTION_INFO* option, int32_t clearFlag,
                                  const CgrClrMgr* colours, MgrMemMgr* mem);
// LUT data of a job whose colour conversion needs no LUT (colour-convert
// mode 1, 2 or 5): type 3, only the double-gamma tables filled, from the
// colour double gammas (output type 0: the monochrome ones). Null otherwise;
// a missing value gives 6367 (at 0) or 6368 (at 255).
ColorCvtLutInfo* QVSCreateRASTEL2LutColorDataOnlyDbg(const RscLutParser* p, int32_t outputType, MgrMemMgr* mem);
QvsLutSlc* QVSCreateRASTEL2LutSlcOnlyDbg(const RscLutParser* p, uint32_t convertMode, const _QVS_HALFTONE_INFO* ht,
                                         MgrMemMgr* mem);
// 1 stored at the LUT colour order (below 16), 0 for none or an XMTP LUT.
uint32_t QVSSetRASTEL2LUTSlcPatternDitherUpperValue(QvsLutSlc* slc, uint32_t value, int32_t order);
const uint32_t* QVSGetRASTEL2LutDbgEncTable(const QvsLutSlc* slc);
const uint32_t* QVSGetRASTEL2LutDbgDecTable(const QvsLutSlc* slc);
const uint32_t* QVSGetRASTEL2LutGridPosTable(const QvsLutSlc* slc);

}  // namespace zr::hte
