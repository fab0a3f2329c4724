// Engine memory manager: every byte an engine instance allocates is one host
// block, kept in the instance's list, so deleting the manager releases all of
// it. Blocks are handed out zero-filled; builders rely on that. Both builds use
// this one manager; they differ only in the callbacks they create it from.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zr::hte {

inline constexpr uint32_t kMgrNoManager = 300001;
inline constexpr uint32_t kMgrBlockNotFound = 300002;

using MgrAllocFn = void* (*)(size_t count, size_t size);
using MgrFreeFn = void (*)(void* p);
using MgrFillFn = void* (*)(void* dst, int value, size_t n);

struct MgrBlock;

struct MgrMemMgr {
  MgrBlock* first;
  MgrAllocFn alloc;
  MgrFreeFn release;
  MgrFillFn fill;  // null in the 16-colour build: filling is done in place
  MgrBlock* last;  // tail, so that an allocation does not walk the list
};

// 32-colour form: allocate (calloc-like), release and fill callbacks.
MgrMemMgr* Mgr_CreateMemMgr(MgrAllocFn alloc, MgrFreeFn release, MgrFillFn fill);
// 16-colour form: allocate and release callbacks only.
MgrMemMgr* QVSCreateMemMgr(MgrAllocFn alloc, MgrFreeFn release);

// Zero-filled block of `size` bytes (0 allowed), or null.
void* Mgr_AllocMem(MgrMemMgr* mgr, uint32_t size);
// 0 for a null pointer or after release; 300001 no manager; 300002 not ours.
uint32_t Mgr_FreeMem(MgrMemMgr* mgr, void* p);
// Releases every block and the manager: 0, or 300001 for a null manager.
uint32_t Mgr_DeleteMemMgr(MgrMemMgr* mgr);
// Size requested for a block of this manager, 0 otherwise.
uint32_t Mgr_GetMemSize(MgrMemMgr* mgr, const void* p);
// Fills count bytes; a block of this manager is never filled past its size
// (null then). Returns the pointer, or null for a null manager or pointer.
void* Mgr_MemSet(MgrMemMgr* mgr, void* p, int value, uint32_t count);

}  // namespace zr::hte
