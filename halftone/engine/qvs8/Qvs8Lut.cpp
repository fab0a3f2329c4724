/*
 * Puts the core's Rsc_ LUT readers behind signed integers, with the parser created and deleted
 * under the Q8Build traits. Size and position queries pass the core's answer through a cast. The
 * table readers check coordinates, read mode and channel first, then turn a failure of the core
 * into -1. The mono ink answers are worked out here from the parser's own fields.
 */
#include "halftone/engine/qvs8/Qvs8Lut.h"

namespace zr::hte {

namespace {

// The bit pattern is kept, so an all-ones word from the core comes out as -1.
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

bool ModeOk(int32_t mode) { return mode >= 0 && mode <= 2; }

// The channel a read mode touches: none for mode 0, else the colour-10 order,
// which must be one of the `n` channels.
bool ChannelOk(int32_t mode, int32_t order10, uint32_t n) {
  // With n = 4, orders 0 to 3 pass while 4 and -1 are refused. Mode 0 passes with any order, so a
  // job without the ink can hand in -1.
  return mode == 0 || (order10 >= 0 && static_cast<uint32_t>(order10) < n);
}

}  // namespace

RscLutParser* QVSCreateLutResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, RscAtoiFn atoiFn,
                                    MgrMemMgr* mem) {
  return Rsc_CreateLutResParser<Q8Build>(rsc, size, nullptr, cmp, atoiFn, mem);
}

uint32_t QVSDeleteLutResParser(RscLutParser* p, MgrMemMgr* mem) { return Rsc_DeleteLutResParser<Q8Build>(p, mem); }

int32_t QVSGetLutColorDimension(const RscLutParser* p) { return Signed(Rsc_GetLutColorDimension(p)); }
int32_t QVSGetLutColorGridNum(const RscLutParser* p) { return Signed(Rsc_GetLutColorGridNum(p)); }
int32_t QVSGetLutColorGridPos(const RscLutParser* p, int32_t i) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  return i < 0 ? -1 : Signed(Rsc_GetLutColorGridPos(p, static_cast<uint32_t>(i)));
}
int32_t QVSGetLutColorChannels(const RscLutParser* p) { return Signed(Rsc_GetLutColorInkNum(p)); }

int32_t QVSGetLutColor3dLut(const RscLutParser* p, int32_t x, int32_t y, int32_t z, int32_t mode, int32_t order10,
                            uint8_t* out) {
  if (p == nullptr || !ModeOk(mode) || x < 0 || y < 0 || z < 0) return -1;
  if (!ChannelOk(mode, order10, Rsc_GetLutColorInkNum(p))) return -1;
  // Mode 0 accepts a negative order, so it is replaced by 0 before the unsigned cast.
  const uint32_t ink = mode == 0 ? 0 : static_cast<uint32_t>(order10);
  return Rsc_GetLutColor3dLut(p, x, y, z, mode, ink, out) == 0 ? 0 : -1;
}

int32_t QVSGetLutColor4dLut(const RscLutParser* p, int32_t x, int32_t y, int32_t z, int32_t w, int32_t mode,
                            int32_t order10, uint8_t* out) {
  if (p == nullptr || !ModeOk(mode) || x < 0 || y < 0 || z < 0 || w < 0) return -1;
  if (!ChannelOk(mode, order10, Rsc_GetLutColorInkNum(p))) return -1;
  const uint32_t ink = mode == 0 ? 0 : static_cast<uint32_t>(order10);
  return Rsc_GetLutColor4dLut(p, x, y, z, w, mode, ink, out) == 0 ? 0 : -1;
}

int32_t QVSGetLutMonoDimension(const RscLutParser* p) { return Signed(Rsc_GetLutMonoDimension(p)); }
int32_t QVSGetLutMonoGridNum(const RscLutParser* p) { return Signed(Rsc_GetLutMonoGridNum(p)); }

int32_t QVSGetLutMonoInkNum(const RscLutParser* p) {
  if (p == nullptr || p->mono.lut == nullptr || p->mono.ink_num == kAbsent || p->mono.ink_num < 1) return -1;
  // A table with several outputs still answers 1; the real count stays in mono.ink_num.
  return 1;
}

int32_t QVSGetLutMonoInkCode(const RscLutParser* p, int32_t i) {
  if (p == nullptr || p->mono.lut == nullptr || i < 0 || static_cast<uint32_t>(i) >= p->mono.ink_num) return -1;
  // Each index below ink_num gets code 0; only the range is checked.
  return 0;
}

int32_t QVSGetLutMonoGridPos(const RscLutParser* p, int32_t i) {
  return i < 0 ? -1 : Signed(Rsc_GetLutMonoGridPos(p, static_cast<uint32_t>(i)));
}

int32_t QVSGetLut16GrayLut(const RscLutParser* p, int32_t grid, int32_t mode, int32_t order10, int32_t* out) {
  if (p == nullptr || out == nullptr || !ModeOk(mode) || grid < 0 || p->gray.lut == nullptr) return -1;
  const uint32_t n = Rsc_GetLut16GrayInkNum(p);
  const uint32_t colours = Rsc_GetLutColorInkNum(p);
  // The gray rows are written over colour-LUT rows: never more channels.
  if (n == kAbsent || colours == kAbsent || n > colours) return -1;
  if (!ChannelOk(mode, order10, n)) return -1;
  const uint32_t ink = mode == 0 ? 0 : static_cast<uint32_t>(order10);
  if (Rsc_GetLut16GrayLut(p, static_cast<uint32_t>(grid), static_cast<uint32_t>(mode), ink, out) != 0) return -1;
  // The table holds signed values; the core reader hands them out unsigned.
  uint32_t used = 0;
  while (used < p->gray.unit_size && p->gray.ink_code[used] != 0xFF) ++used;
  // Sign extension from 16 bits: 0xFFFF arrives as 65535 and leaves as -1. Only the channels
  // before the first 0xFF ink code are converted.
  for (uint32_t k = 0; k < used; ++k) out[k] = static_cast<int16_t>(static_cast<uint16_t>(out[k]));
  return 0;
}

}  // namespace zr::hte
