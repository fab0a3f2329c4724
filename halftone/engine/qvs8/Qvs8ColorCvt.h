// Colour-conversion controller of the 16-colour build: chooses the conversion
// mode from the image and intent settings, creates the 3D or 4D LUT converter
// from this build's dispatch tables (1, 4 to 12 and 16 inks, 8-bit ink
// amounts only), the XMTP grey converter, or the core's direct converter of
// ink planes (8 or 16 bits a sample) through this build's direct tables.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ColorCvtCtrl.h"
#include "halftone/engine/DataShift.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

inline constexpr uint32_t kQvsCnvMode3D = 1;
inline constexpr uint32_t kQvsCnvMode4D = 2;
inline constexpr uint32_t kQvsCnvModeXmtp = 4;
inline constexpr uint32_t kQvsCnvModeDirect = 5;
inline constexpr uint32_t kQvsCnvModeDirectXmtp = 6;

inline constexpr uint32_t kQvsCnvImage = 9001;
inline constexpr uint32_t kQvsCnvInputType = 9002;
inline constexpr uint32_t kQvsCnvDirectColours = 9003;
inline constexpr uint32_t kQvsCnvExpansion = 9011;
inline constexpr uint32_t kQvsDataShiftLine = Q8Build::Detail(Q8Build::kDataShiftMajor, kDstLineOutside);

// The mode of an input type (intentInfo -1: XMTP intents), or 0.
uint32_t QVSGetColorCvtMode(int32_t inputType, int32_t intentInfo);
// Colours of a direct input type (101: 1; 104 to 112: 4 to 12; 116: 16), else 0.
uint32_t QVSDirectInputColours(int32_t inputType);

// This build's rows of the seventeen dispatch tables (CnvTableId order): the
// core's rows of 4 to 12 and 16 inks, and of 1 ink in the 3D tables; no
// 16-bit-output rows.
const ColorCvtFuncEntry* const* QVSDispatchTables();
// The tables an instance's generation converts with: the older generation's
// pattern-dither rows name its own members.
const ColorCvtFuncEntry* const* QVSDispatchTablesOf(const _QVS_INSTANCE* in);

struct QvsXmtpCvt {
  ColorCvtKernel slot[2];
  const ColorCvtLutInfo* lut[kQvsIntents];
  int32_t pixel_offset, element_size, intent_offset, h_size_max;
  uint32_t h_expansion;
};

struct QvsColorCvtCtrl {
  uint32_t mode;
  ColorCvtClr* cvt;  // modes 1 and 2
  QvsXmtpCvt* xmtp;  // mode 4
  CnvDirect* direct;  // modes 5 and 6: the engine core's direct converter
  uint32_t settings[kCnvSettingsWords];
};

// Null on failure with the detail of the refused setting (9001, 9002, 9003,
// 9011); the instance gives the pattern-dither, white-print, under-white and
// text-enhance settings.
QvsColorCvtCtrl* QVSCreateColorCvtController(const _QVS_INSTANCE* in, const CgrClrMgr* colours, MgrMemMgr* mem);

// Grey (30 R + 59 G + 11 B) / 100 of each input pixel into e samples of ink 0:
// the normal converter writes both lines, the ExpandH2NxV2 one line 0 only.
void QVSXMTPConvertNormal(const ColorCvtLutInfo* const* lutInfo, const void* userTable, IntIntermediateData* interm,
                          uint32_t seed, int32_t pixelStep, int32_t bytesPerSample, uint32_t scaleRatio,
                          ColorCvtInputLines* inputLines, const uint8_t* const* intentLines, int32_t intentStep,
                          int32_t firstColumn, int32_t endColumn);
void QVSXMTPConvertExpandH2NxV2(const ColorCvtLutInfo* const* lutInfo, const void* userTable,
                                IntIntermediateData* interm, uint32_t seed, int32_t pixelStep, int32_t bytesPerSample,
                                uint32_t scaleRatio, ColorCvtInputLines* inputLines,
                                const uint8_t* const* intentLines, int32_t intentStep, int32_t firstColumn,
                                int32_t endColumn);

// Getters by mode (0 for another mode or a null controller).
uint32_t QVSIfUseLut(const QvsColorCvtCtrl* c);
uint32_t QVSGetColorCvtLutType(const QvsColorCvtCtrl* c);
uint32_t QVSGetColorCvtLutGridNum(const QvsColorCvtCtrl* c);
// Whether the data shift corrects lines: 0 in the reset state (one head at
// full rate for every line), 1 for any other table, -1 without a state or a
// table, or with a negative last line (detail 10105).
int32_t QVSIsDataShiftCorrection(const DstDataShift* d);

// The direct converter's colour count (0 without one).
uint32_t QVSGetColorCvtDirectColorNum(const QvsColorCvtCtrl* c);

}  // namespace zr::hte
