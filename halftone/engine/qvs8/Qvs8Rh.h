// Pieces of the 16-colour build's RH data that do not need the LUT data: the
// dither offsets, distinct dithers and their masks, the SML slots and their
// dot-rate blocks, the calibration tables. All tables are little-endian; each
// writer takes an optional destination and returns the size in bytes.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/engine/qvs8/Qvs8DthData.h"
#include "halftone/engine/XmtpLut.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"

namespace zr::hte {

inline constexpr int kQvsRhColors = 8;
inline constexpr int kQvsRhDithers = 4;

inline constexpr uint32_t kQvsRhVerticalOffset = 7701;
inline constexpr uint32_t kQvsRhDitherCount = 7702;
inline constexpr uint32_t kQvsRhDitherWidth = 7703;
inline constexpr uint32_t kQvsRhDitherHeight = 7704;
inline constexpr uint32_t kQvsRhDitherShiftV = 7705;
inline constexpr uint32_t kQvsRhDitherShape = 7706;
inline constexpr uint32_t kQvsRhLutMissing = 7801;      // colour LUT data missing for an RH LUT table
inline constexpr uint32_t kQvsRhXmtpLutMissing = 7802;  // XMTP LUT data missing
inline constexpr uint32_t kQvsRhSmlCount = 7901;

// Dot use of a colour's SML: 0 none, 1 small dots, 2 medium without small, 3 large only.
inline constexpr uint8_t kQvsDotUseNone = 0;
inline constexpr uint8_t kQvsDotUseSmall = 1;
inline constexpr uint8_t kQvsDotUseMedium = 2;
inline constexpr uint8_t kQvsDotUseLarge = 3;

// The horizontal offset of halftone colour h (output order outOrder[h]) into
// dst[h]; 1 with 7701 when its vertical offset is not 0.
uint32_t QVSGetRHDitherOffset(uint16_t* dst, const QvsDthOffData* off, const int32_t* outOrder, int32_t h);
// 0 when two dither data agree in size, shifts, stored width and every threshold.
uint32_t QVSCheckDitherInfo(const QvsDthData* a, const QvsDthData* b);
// The distinct dithers of the intents' area-0 lists (at most 4, 7702) and
// each colour's index: index[16 x intent + h].
uint32_t QVSGetDitherInfo(const QvsDthData* list[kQvsRhDithers], uint8_t* count, uint8_t* index,
                          const int32_t* outOrder, const QvsDthList* const* lists, int32_t intents,
                          int32_t htColours);
// Widths, heights and horizontal shifts of the distinct dithers; the mask size
// of one dither, or 0 with 7703 to 7706.
uint32_t QVSGetDitherPram(uint16_t widths[kQvsRhDithers], uint16_t heights[kQvsRhDithers],
                          uint16_t shifts[kQvsRhDithers], const QvsDthData* const* list, int32_t count);
uint32_t QVSGetDitherMaskData(uint8_t* dst, const QvsDthData* d);

// 0 equal dot kinds, weights, gradations and rates; 1 otherwise.
uint32_t QVSCheckSMLDotRate(const QvsSmlColor* a, const QvsSmlColor* b);
// Slots of the distinct SML records (at most 8, 7901): slot[8 x intent + h];
// with one intent the second intent's slots repeat the first's.
uint32_t SetSmlNoTbl(uint8_t* slot, uint8_t* count, const QvsSmlColor* list[kQvsRhColors],
                     const QvsSmlData* const* records, int32_t htColours, int32_t intents);
// Per gradation three u16: the cumulative rates, or the one rate three times;
// *use receives the record's dot use.
uint32_t WriteDotRateSOC15M(uint8_t* dst, const QvsSmlColor* s, uint8_t* use);
// The intents' SML records in halftone order, cumulative for 3 or 5 dot kinds
// and split by the upper-colour flag; out[intent] is filled. With `xmtp` (an
// XMTP LUT per intent) each record is first corrected and merged with its
// intent's LUT, so that its rates answer the grey level.
uint32_t QVSCreateSmlData(const QvsSmlDataMgr* const* mgrs, QvsSmlData* const* out, int32_t htColours,
                          int32_t intents, const CgrClrMgr* colours, MgrMemMgr* mem,
                          const XMTPLutInfo* const* xmtp = nullptr);
// The older generation's XMTP SML section reads one print mode into one
// array of kQvsColors records, each halftone colour's at its halftone colour
// order, merged with the mode's XMTP LUT as above. 0 or 1.
uint32_t QVSCreateXMTPSmlData(const QvsSmlDataMgr* mgr, QvsSmlColor* records, int32_t htColours,
                              int32_t lutColours, const CgrClrMgr* colours, const XMTPLutInfo* xmtp,
                              MgrMemMgr* mem);
// Numbers the records of positions 0 to htColours - 1 in order of first use;
// position p's number goes to both rows of `numbers` (2 x 8) at htOrders[p],
// its halftone colour order. flags (2 x 8, cleared by the caller) by
// position: row 0 is 1 for a record whose SML is written, 255 for one equal
// to an earlier record; row 1 is 255 throughout. *count receives the numbers
// given. 1 with 7901 when a ninth distinct record (or any ninth colour)
// finds no place, the first eight numbers staying in place.
uint32_t SetXMTPSmlNoTbl(uint8_t* numbers, uint8_t* count, uint8_t* flags, const int32_t* htOrders,
                         const QvsSmlColor* records, int32_t htColours);
// The SML of the record at `position`, written as WriteDotRateSOC15M writes
// it; the size also when dst is null, 0 for no such record.
uint32_t QVSGetRHXMTPSml(uint8_t* dst, uint8_t* use, const QvsSmlColor* records, int32_t position);
// (index + 8) >> 4 for the 256 levels; the XMTP table is 16 i.
uint32_t QVSGetRHCalTable(uint8_t* dst, const uint32_t* index);
uint32_t QVSGetRHXMTPCalTable(uint8_t* dst);
// The XMTP LUT table of an intent: the level bytes 0..255 (256), or 0 for
// output type 0; 0 with 7802 without the intent's XMTP LUT data.
uint32_t QVSGetRHLutXMTP(uint8_t* dst, const XMTPLutInfo* xmtp, int32_t outputType);

// LUT tables of the RH data from a colour LUT data (0 with 7801 without
// one). `order` gives the LUT order of each output colour (n of them); each
// point is written as s bytes (n rounded up to 4), byte k the ink of LUT
// order order[k] (k itself past n).
inline constexpr uint32_t kQvsRhGrid = 64;
inline constexpr uint32_t kQvsRhPreGrid = 17;
uint32_t QVSGetRHLut(uint8_t* dst, const ColorCvtLutInfo* info, const uint32_t* order, uint32_t n);
// The padded source LUT, which must be on a 17-point grid; 0 otherwise.
uint32_t QVSGetRHPreLut(uint8_t* dst, const ColorCvtLutInfo* info, const uint32_t* order, uint32_t n);
uint32_t QVSGetRHGrayData(uint8_t* dst, const ColorCvtLutInfo* info, const uint32_t* order, uint32_t n);
// Per rebuild grid position its source-grid index as (cell << 8) + fraction.
uint32_t QVSGetRHLutGridPosTable(uint8_t* dst, const ColorCvtLutInfo* info);
uint32_t QVSGetRHLutEncTable(uint8_t* dst, const ColorCvtLutInfo* info);  // 514 bytes
uint32_t QVSGetRHLutDecTable(uint8_t* dst, const ColorCvtLutInfo* info);  // 512 bytes
uint32_t QVSGetRHPrePos(uint8_t* dst, const ColorCvtLutInfo* info);       // 512 bytes

}  // namespace zr::hte
