// Expanding compressed engine resources. A resource may arrive wrapped in the
// compressed resource container; the resource manager passes every resource
// through Rsc_DeComp before any parser sees it. The decoding itself is the
// resource coder's (one decoder for the whole system); this module adds the
// engine's side: memory from the instance's memory manager, a zero tail behind
// every expanded resource, and the engine's result codes.
#pragma once
#include <cstdint>

#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"

namespace zr::hte {

inline constexpr uint32_t kDeCompNoMemory = 310001;
inline constexpr uint32_t kDeCompNoArgument = 310002;
// A missing argument, a damaged container or a stream that does not decode.
inline constexpr int32_t kDeCompBadStream = -200;
// A planar container whose content is not a LUT resource with a usable table.
inline constexpr int32_t kDeCompNotLut = -300;

// The decoder's work area: one engine block, reused for every resource.
struct RscDeCompWork;

// 0, 310002 for a null out pointer or manager, 310001 when out of memory.
uint32_t Rsc_DeCompNew(RscDeCompWork** work, MgrMemMgr* mem);
// 310002 for a null argument, else the memory manager's release result.
uint32_t Rsc_DeCompDelete(RscDeCompWork* work, MgrMemMgr* mem);

// A block that is not a container comes back as the same pointer and size.
// A container is decoded into a new engine block (the expanded bytes and 24
// zero bytes behind them); a planar colour table is made interleaved again.
// Returns 0, -200, -300 or 310001; on failure nothing stays allocated.
int32_t Rsc_DeComp(RscDeCompWork* work, const uint8_t* data, uint32_t size, const uint8_t** result,
                   uint32_t* resultSize, MgrMemMgr* mem);

// Decodes a stream (4-byte size first) of `length` bytes into out[0..capacity).
// Returns the bytes written, or 0 when the stream is short, damaged, states a
// size of 0, or needs more room than the capacity.
uint32_t Rsc_Decompress(const uint8_t* stream, uint32_t length, uint8_t* out, uint32_t capacity,
                        RscDeCompWork* work);

// The resource manager's seam over the functions above.
const RscDecoder* Rsc_DeCompDecoder();

}  // namespace zr::hte
