// Dither and dither-offset resources. A dither resource is a threshold matrix,
// either plain (16-bit or packed 12-bit thresholds, row by row) or UBEC
// (blocks of 8 or 16 entries, each a 12-bit threshold with a 4-bit order). A
// dither-offset resource gives per output colour the multiplier, divisor and
// addend of its horizontal and vertical matrix offsets.
//
// The matrix data and the offset entries are checked to lie inside the
// resource when it is parsed, so no accessor can read past it.
#pragma once
#include <cstdint>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

inline constexpr uint32_t kDthMajor = 49;
inline constexpr uint32_t kDthSignature = 51;
inline constexpr uint32_t kDthVersion = 52;
inline constexpr uint32_t kDthMaximum = 53;
inline constexpr uint32_t kDthSize = 54;
inline constexpr uint32_t kDthShiftDirection = 55;
inline constexpr uint32_t kDthElementForm = 56;
inline constexpr uint32_t kDthReserved = 57;
inline constexpr uint32_t kDthMalformed = 59;  // header or data outside the resource
inline constexpr uint32_t kDthUbecDataOffset = 80;
inline constexpr uint32_t kDthUbecMaximum = 81;
inline constexpr uint32_t kDthUbecSize = 82;
inline constexpr uint32_t kDthUbecBlockShape = 83;
inline constexpr uint32_t kDthUbecEntries = 84;
inline constexpr uint32_t kDthUbecWidthMultiple = 85;
inline constexpr uint32_t kDthUbecHeightMultiple = 86;
inline constexpr uint32_t kDthUbecBlockCount = 87;
inline constexpr uint32_t kDthUbecBothShifts = 88;
inline constexpr uint32_t kDthUbecShiftHMultiple = 89;
inline constexpr uint32_t kDthUbecShiftVMultiple = 90;
inline constexpr uint32_t kDthUbecReserved = 91;

inline constexpr uint32_t kDthOffMajor = 50;
inline constexpr uint32_t kDthOffSignature = 51;
inline constexpr uint32_t kDthOffKind = 52;
inline constexpr uint32_t kDthOffEntry = 53;
inline constexpr uint32_t kDthOffDivisor = 54;
inline constexpr uint32_t kDthOffFormat = 55;
inline constexpr uint32_t kDthOffMalformed = 59;

inline constexpr uint32_t kDthPlain = 0;
inline constexpr uint32_t kDthUbec = 1;

struct RscDthParser {
  const uint8_t* data;  // thresholds
  uint32_t max_threshold;
  uint32_t width;
  uint32_t height;
  int32_t shift_h;
  int32_t shift_v;
  uint32_t type;             // kDthPlain or kDthUbec
  uint32_t bits;             // 16 or 12 (plain)
  uint32_t entries;          // UBEC: per block
  uint32_t block_width;      // UBEC
  uint32_t block_height;     // UBEC
  uint32_t block_count;      // UBEC
};

struct RscDthOffParser {
  uint32_t kind;
  uint32_t count;
  const uint8_t* entries;  // 6 bytes each
};

template <class B>
RscDthParser* Rsc_CreateDthResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem);
template <class B>
uint32_t Rsc_DeleteDthResParser(RscDthParser* p, MgrMemMgr* mem);  // 490001 for null

// Plain thresholds by column and row; 0xFFFFFFFF outside the matrix or for a
// UBEC parser.
uint32_t Rsc_GetDthThresh(const RscDthParser* p, uint32_t x, uint32_t y);
uint32_t Rsc_GetDthSizeH(const RscDthParser* p);
uint32_t Rsc_GetDthSizeV(const RscDthParser* p);
uint32_t Rsc_GetDthShiftH(const RscDthParser* p);
uint32_t Rsc_GetDthShiftV(const RscDthParser* p);
uint32_t Rsc_GetDthResType(const RscDthParser* p);
// UBEC only (0xFFFFFFFF for a plain parser or a block or entry out of range).
uint32_t Rsc_GetDthUBECThresh(const RscDthParser* p, uint32_t block, uint32_t entry);
uint32_t Rsc_GetDthUBECOrder(const RscDthParser* p, uint32_t block, uint32_t entry);
uint32_t Rsc_GetDthUBECBlockNumH(const RscDthParser* p);
uint32_t Rsc_GetDthUBECBlockSizeH(const RscDthParser* p);
uint32_t Rsc_GetDthUBECBlockSizeV(const RscDthParser* p);

// The resource's kind must match the colour manager's IO format (no detail
// when it does not).
template <class B>
RscDthOffParser* Rsc_CreateDthOffResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp,
                                           const CgrClrMgr* colours, MgrMemMgr* mem);
template <class B>
uint32_t Rsc_DeleteDthOffResParser(RscDthOffParser* p, MgrMemMgr* mem);  // 500001 for null
// (multiplier x value) / divisor + addend of entry i; 0xFFFFFFFF with 500053
// for an entry out of range, with 500054 for a divisor of 0.
template <class B>
uint32_t Rsc_GetDthOffsetH(const RscDthOffParser* p, uint32_t i, uint32_t value);
template <class B>
uint32_t Rsc_GetDthOffsetV(const RscDthOffParser* p, uint32_t i, uint32_t value);

}  // namespace zr::hte
