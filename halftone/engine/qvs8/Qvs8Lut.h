// LUT resources of the 16-colour build: the engine core's parser built with
// the 16-colour traits (8-bit tables only, version 5100, details of major 44),
// and the readers whose answers differ from the 32-colour build's.
#pragma once
#include <cstdint>

#include "halftone/engine/LutRes.h"

namespace zr::hte {

// `size` bytes of a LUT resource; null on failure. The parser points into the
// resource, which must outlive it.
RscLutParser* QVSCreateLutResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, RscAtoiFn atoiFn,
                                    MgrMemMgr* mem);
uint32_t QVSDeleteLutResParser(RscLutParser* p, MgrMemMgr* mem);

int32_t QVSGetLutColorDimension(const RscLutParser* p);
int32_t QVSGetLutColorGridNum(const RscLutParser* p);
int32_t QVSGetLutColorGridPos(const RscLutParser* p, int32_t i);
// Channels before the first ink position 255 (or all outputs); -1 for none.
int32_t QVSGetLutColorChannels(const RscLutParser* p);
// Read modes: 0 the channels; 1 the channels with `order10` (the LUT order of
// colour code 10) set to 0; 2 only that channel. `out` holds the output count.
int32_t QVSGetLutColor3dLut(const RscLutParser* p, int32_t x, int32_t y, int32_t z, int32_t mode, int32_t order10,
                            uint8_t* out);
int32_t QVSGetLutColor4dLut(const RscLutParser* p, int32_t x, int32_t y, int32_t z, int32_t w, int32_t mode,
                            int32_t order10, uint8_t* out);
int32_t QVSGetLutMonoDimension(const RscLutParser* p);
int32_t QVSGetLutMonoGridNum(const RscLutParser* p);
int32_t QVSGetLutMonoInkNum(const RscLutParser* p);  // 1 when the mono table has an output, else -1
int32_t QVSGetLutMonoInkCode(const RscLutParser* p, int32_t i);
int32_t QVSGetLutMonoGridPos(const RscLutParser* p, int32_t i);
// Signed 16-bit values of one gray grid point, in the read modes above.
int32_t QVSGetLut16GrayLut(const RscLutParser* p, int32_t grid, int32_t mode, int32_t order10, int32_t* out);

}  // namespace zr::hte
