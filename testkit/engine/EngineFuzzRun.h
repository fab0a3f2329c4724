// The frame of the engine's fuzz targets: one run of one build over a fake
// host, with a memory manager and a resource manager, after which everything
// the engine took from the host must be back (any leak or stray release aborts).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halftone/engine/EngineBuild.h"

#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"
#include "testkit/engine/FakeEngineHost.h"

namespace zr::testkit {

// body(callbacks, resource manager, memory manager).
template <class B, class Body>
void RunOverFakeHost(FakeEngineHost& host, Body body) {
  const _QVS_CALLBACK_FUNC cb = host.Callbacks();
  hte::MgrMemMgr* mem = hte::Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
  if (mem == nullptr) std::abort();
  hte::RscResMgr* res = hte::Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
  if (res == nullptr) std::abort();
  body(cb, res, mem);
  if (hte::Rsc_DeleteResMgr<B>(res) != 0 || host.liveResources() != 0 || host.badResourceFrees() != 0) std::abort();
  if (hte::Mgr_DeleteMemMgr(mem) != 0 || host.liveBlocks() != 0 || host.badFrees() != 0) std::abort();
}

// One fuzz input through `run` (a generic lambda taking a build value and
// the bytes) in both engine builds; inputs past 1 MiB are skipped.
template <class Run>
int FuzzBothBuilds(const uint8_t* data, size_t size, Run run) {
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> input(data, data + size);
  run(hte::CprBuild{}, input);
  run(hte::Q8Build{}, input);
  return 0;
}

}  // namespace zr::testkit
