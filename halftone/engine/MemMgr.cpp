/*
 * Keeps host allocations on a singly linked list so that one call can release them together. Each
 * block is one host allocation, a header followed by the caller's bytes, and callers hold only the
 * address after the header. Allocation appends at the tail without a walk, while freeing, size
 * queries and fills search the list for that address. The manager record comes from the host
 * callback too but is not on the list, so deletion releases it separately, after the blocks.
 */
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

// Block header; the caller's bytes follow it, aligned for any scalar type.
struct alignas(16) MgrBlock {
  MgrBlock* next;
  void* data;
  uint32_t size;
};

namespace {

MgrMemMgr* CreateManager(MgrAllocFn alloc, MgrFreeFn release, MgrFillFn fill) {
  if (alloc == nullptr || release == nullptr) return nullptr;
  auto* mgr = static_cast<MgrMemMgr*>(alloc(sizeof(MgrMemMgr), 1));
  if (mgr == nullptr) return nullptr;
  // The callback promises zero-filled memory; set every field regardless.
  mgr->first = nullptr;
  mgr->last = nullptr;
  mgr->alloc = alloc;
  mgr->release = release;
  mgr->fill = fill;
  return mgr;
}

// Writes *prev only on a hit. Null there means the match is the first block, which is how
// Mgr_FreeMem tells a head removal from a later one.
MgrBlock* FindBlock(MgrMemMgr* mgr, const void* p, MgrBlock** prev) {
  MgrBlock* before = nullptr;
  for (MgrBlock* b = mgr->first; b != nullptr; b = b->next) {
    if (b->data == p) {
      if (prev != nullptr) *prev = before;
      return b;
    }
    before = b;
  }
  return nullptr;
}

}  // namespace

MgrMemMgr* Mgr_CreateMemMgr(MgrAllocFn alloc, MgrFreeFn release, MgrFillFn fill) {
  if (fill == nullptr) return nullptr;
  return CreateManager(alloc, release, fill);
}

MgrMemMgr* QVSCreateMemMgr(MgrAllocFn alloc, MgrFreeFn release) {
  return CreateManager(alloc, release, nullptr);
}

void* Mgr_AllocMem(MgrMemMgr* mgr, uint32_t size) {
  if (mgr == nullptr) return nullptr;
  // Widened before the addition, so that with a 64-bit size_t a size near 0xFFFFFFFF cannot wrap
  // to a tiny block.
  const size_t total = sizeof(MgrBlock) + static_cast<size_t>(size);
  auto* block = static_cast<MgrBlock*>(mgr->alloc(total, 1));
  if (block == nullptr) return nullptr;
  block->next = nullptr;
  block->data = reinterpret_cast<unsigned char*>(block) + sizeof(MgrBlock);
  block->size = size;
  if (mgr->last == nullptr) {
    mgr->first = block;
  } else {
    mgr->last->next = block;
  }
  mgr->last = block;
  return block->data;
}

uint32_t Mgr_FreeMem(MgrMemMgr* mgr, void* p) {
  if (mgr == nullptr) return kMgrNoManager;
  if (p == nullptr) return 0;
  MgrBlock* prev = nullptr;
  MgrBlock* block = FindBlock(mgr, p, &prev);
  if (block == nullptr) return kMgrBlockNotFound;
  if (prev == nullptr) {
    mgr->first = block->next;
  } else {
    prev->next = block->next;
  }
  // For the only block prev is null, which is what Mgr_AllocMem reads as an empty list.
  if (mgr->last == block) mgr->last = prev;
  mgr->release(block);
  return 0;
}

uint32_t Mgr_DeleteMemMgr(MgrMemMgr* mgr) {
  if (mgr == nullptr) return kMgrNoManager;
  MgrBlock* b = mgr->first;
  while (b != nullptr) {
    // Read before the release, because the header goes away with its block.
    MgrBlock* next = b->next;
    mgr->release(b);
    b = next;
  }
  MgrFreeFn release = mgr->release;
  release(mgr);
  return 0;
}

uint32_t Mgr_GetMemSize(MgrMemMgr* mgr, const void* p) {
  if (mgr == nullptr || p == nullptr) return 0;
  const MgrBlock* block = FindBlock(mgr, p, nullptr);
  return block == nullptr ? 0 : block->size;
}

void* Mgr_MemSet(MgrMemMgr* mgr, void* p, int value, uint32_t count) {
  if (mgr == nullptr || p == nullptr) return nullptr;
  const MgrBlock* block = FindBlock(mgr, p, nullptr);
  if (block != nullptr && count > block->size) return nullptr;
  if (mgr->fill != nullptr) {
    mgr->fill(p, value, count);
  } else {
    auto* bytes = static_cast<unsigned char*>(p);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value);
  }
  return p;
}

}  // namespace zr::hte
