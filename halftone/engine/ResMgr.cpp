#include "halftone/engine/ResMgr.h"

#include <limits>

#include "halftone/engine/RscDeComp.h"

namespace zr::hte {

namespace {

uint32_t PlainCreate(void** work, MgrMemMgr*) {
  if (work == nullptr) return 1;
  *work = nullptr;
  return 0;
}

int32_t PlainExpand(void*, const uint8_t* data, uint32_t size, const uint8_t** out, uint32_t* outSize,
                    MgrMemMgr*) {
  if (data == nullptr || out == nullptr || outSize == nullptr) return -200;
  *out = data;
  *outSize = size;
  return 0;
}

uint32_t PlainDestroy(void*, MgrMemMgr*) { return 0; }

const RscDecoder kPlainDecoder{PlainCreate, PlainExpand, PlainDestroy};

// Engine copy of a resource the host handed over as it is.
uint8_t* CopyResource(RscResMgr* mgr, const uint8_t* data, uint32_t size) {
  if (size > std::numeric_limits<uint32_t>::max() - kRscZeroTail) return nullptr;
  auto* copy = static_cast<uint8_t*>(Mgr_AllocMem(mgr->mem, size + kRscZeroTail));
  if (copy == nullptr) return nullptr;
  if (size > 0) mgr->copy(copy, data, size);
  return copy;
}

}  // namespace

const RscDecoder* Rsc_PlainDecoder() { return &kPlainDecoder; }

// Compressed resources are expanded by the resource decoder.
const RscDecoder* Rsc_DefaultDecoder() { return Rsc_DeCompDecoder(); }

RscResMgr* Rsc_CreateResMgr(RscGetFn get, RscReleaseFn release, void* context, RscCopyFn copy,
                            MgrMemMgr* mem, const RscDecoder* decoder) {
  if (get == nullptr || release == nullptr || copy == nullptr || mem == nullptr) return nullptr;
  if (decoder == nullptr) decoder = Rsc_DefaultDecoder();
  if (decoder->create == nullptr || decoder->expand == nullptr || decoder->destroy == nullptr) return nullptr;
  auto* mgr = static_cast<RscResMgr*>(Mgr_AllocMem(mem, sizeof(RscResMgr)));
  if (mgr == nullptr) return nullptr;
  void* work = nullptr;
  if (decoder->create(&work, mem) != 0) {
    Mgr_FreeMem(mem, mgr);
    return nullptr;
  }
  *mgr = RscResMgr{nullptr, work, get, release, context, copy, mem, decoder};
  return mgr;
}

const uint8_t* Rsc_GetResource(RscResMgr* mgr, uint32_t id, uint32_t type, uint32_t* size) {
  if (mgr == nullptr) return nullptr;
  for (RscCacheNode* n = mgr->head; n != nullptr; n = n->next) {
    if (n->id == id && n->copy != nullptr) {
      if (size != nullptr) *size = n->size;
      return n->copy;
    }
  }
  uint32_t hostSize = 0;
  void* host = mgr->get(mgr->context, &hostSize, static_cast<int>(id), static_cast<int>(type));
  if (host == nullptr) return nullptr;
  const auto* hostBytes = static_cast<const uint8_t*>(host);

  const uint8_t* expanded = nullptr;
  uint32_t expandedSize = 0;
  uint8_t* copy = nullptr;
  if (mgr->decoder->expand(mgr->work, hostBytes, hostSize, &expanded, &expandedSize, mgr->mem) == 0 &&
      expanded != nullptr) {
    if (expanded == hostBytes) {
      copy = CopyResource(mgr, hostBytes, hostSize);
      expandedSize = hostSize;
    } else if (expandedSize <= std::numeric_limits<uint32_t>::max() - kRscZeroTail &&
               Mgr_GetMemSize(mgr->mem, expanded) >= expandedSize + kRscZeroTail) {
      // An expanded resource is already an engine block with its zero tail.
      copy = const_cast<uint8_t*>(expanded);
    } else {
      // Not a block of this instance, or without room for the zero tail:
      // refuse it rather than let a parser read past its end.
      Mgr_FreeMem(mgr->mem, const_cast<uint8_t*>(expanded));
    }
  }
  // The engine never keeps a host buffer, whatever the outcome.
  mgr->release(mgr->context, host);
  if (copy == nullptr) return nullptr;

  auto* node = static_cast<RscCacheNode*>(Mgr_AllocMem(mgr->mem, sizeof(RscCacheNode)));
  if (node == nullptr) return nullptr;  // the copy stays with the memory manager
  *node = RscCacheNode{mgr->head, id, copy, expandedSize};
  mgr->head = node;
  if (size != nullptr) *size = expandedSize;
  return copy;
}

template <class B>
uint32_t Rsc_DeleteResMgr(RscResMgr* mgr) {
  if (mgr == nullptr) return B::kResMgrNull;
  uint32_t first = mgr->decoder->destroy(mgr->work, mgr->mem);
  // Release everything even after a failure; only the first code is reported.
  for (RscCacheNode* n = mgr->head; n != nullptr;) {
    RscCacheNode* next = n->next;
    uint32_t rc = Mgr_FreeMem(mgr->mem, n->copy);
    if (first == 0) first = rc;
    rc = Mgr_FreeMem(mgr->mem, n);
    if (first == 0) first = rc;
    n = next;
  }
  uint32_t rc = Mgr_FreeMem(mgr->mem, mgr);
  if (first == 0) first = rc;
  return B::kResMgrReportsReleaseFailure ? first : 0;
}

template uint32_t Rsc_DeleteResMgr<CprBuild>(RscResMgr*);
template uint32_t Rsc_DeleteResMgr<Q8Build>(RscResMgr*);

}  // namespace zr::hte
