// Engine resource manager: fetches resources from the host, expands
// compressed ones through the resource decoder, keeps an engine copy with 24
// zero bytes behind it, gives the host buffer back at once and caches the copy
// by identifier. Each copy carries its byte count so that every parser can
// bound its reads by it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

// Zero bytes behind every resource copy; they end text resources.
inline constexpr uint32_t kRscZeroTail = 24;

using RscGetFn = void* (*)(void* context, uint32_t* size, int id, int type);
using RscReleaseFn = void (*)(void* context, void* p);
using RscCopyFn = void* (*)(void* dst, const void* src, size_t n);

// The seam to the compressed-resource decoder.
struct RscDecoder {
  // Creates the decoder's work area (may leave it null); 0 or a code.
  uint32_t (*create)(void** work, MgrMemMgr* mem);
  // A resource that is not compressed: *out = data and *outSize = size.
  // A compressed one: *out is a new engine block holding the expanded bytes
  // and at least 24 zero bytes behind them, *outSize the expanded byte count.
  // 0, or non-zero when the resource cannot be expanded.
  int32_t (*expand)(void* work, const uint8_t* data, uint32_t size, const uint8_t** out,
                    uint32_t* outSize, MgrMemMgr* mem);
  // Releases the work area; 0 or a code.
  uint32_t (*destroy)(void* work, MgrMemMgr* mem);
};

// Treats every resource as not compressed.
const RscDecoder* Rsc_PlainDecoder();
// The decoder a resource manager uses when none is named: the real one,
// which expands the compressed resource container.
const RscDecoder* Rsc_DefaultDecoder();

struct RscCacheNode {
  RscCacheNode* next;
  uint32_t id;
  uint8_t* copy;
  uint32_t size;  // bytes of the resource, without the zero tail
};

struct RscResMgr {
  RscCacheNode* head;  // most recent fetch first
  void* work;          // decoder work area
  RscGetFn get;
  RscReleaseFn release;
  void* context;
  RscCopyFn copy;
  MgrMemMgr* mem;
  const RscDecoder* decoder;
};

// Null when get, release, copy or the memory manager is missing, or when the
// manager or the decoder's work area cannot be made. The context may be null.
RscResMgr* Rsc_CreateResMgr(RscGetFn get, RscReleaseFn release, void* context, RscCopyFn copy,
                            MgrMemMgr* mem, const RscDecoder* decoder = nullptr);

// The engine copy of resource `id` (valid until the manager is deleted) and,
// when `size` is given, its byte count; null when there is no such resource or
// it cannot be expanded or copied. The type only tells what the caller expects;
// the cache is keyed by identifier.
const uint8_t* Rsc_GetResource(RscResMgr* mgr, uint32_t id, uint32_t type, uint32_t* size = nullptr);

// Releases the decoder, every copy and the manager: 0, the build's code for a
// null manager, or (in the 32-colour build) the first failing release.
template <class B>
uint32_t Rsc_DeleteResMgr(RscResMgr* mgr);

}  // namespace zr::hte
