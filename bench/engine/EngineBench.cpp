// Speed of the engine's job-start ground work: the memory manager's block
// list and the print-mode index parser.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "halftone/engine/IndexRes.h"
#include "testkit/engine/FakeEngineHost.h"
#include "testkit/engine/IndexTextWriter.h"

namespace {

using namespace zr::hte;

void* HostCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void HostFree(void* p) { std::free(p); }

void BM_MemMgrAllocateThenDelete(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The manager is built and torn down inside the timed loop, so each iteration begins with an
    // empty block list. The blocks are not freed one by one: all of them are still outstanding
    // when Mgr_DeleteMemMgr runs.
    MgrMemMgr* mgr = QVSCreateMemMgr(HostCalloc, HostFree);
    for (int i = 0; i < blocks; ++i) benchmark::DoNotOptimize(Mgr_AllocMem(mgr, 64));
    Mgr_DeleteMemMgr(mgr);
  }
  // Items are blocks, not iterations, so the rates for 100 and 5000 blocks compare directly and a
  // cost that grows with the list shows as a lower rate.
  state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_MemMgrAllocateThenDelete)->Arg(100)->Arg(5000);

std::string IndexWithModes(int modes) {
  zr::testkit::IndexText t;
  t.columns = zr::testkit::StandardIndexColumns();
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text"};
  t.monoDocTypes = {"photo", "graphics"};
  // The modes differ only in CMM-ID and H-RES. With 400 modes H-RES runs from 300 to 699, so just
  // the first line has the 300 by 600 that BM_ParseIndex searches for.
  for (int i = 0; i < modes; ++i) {
    t.modes.push_back(zr::testkit::IndexModeLine(
        {{"CMM-ID", std::to_string(1000 + i)}, {"INK-ID", "20"}, {"SMB-ID", "30"}, {"ubec_dither", "40"},
         {"ubec_vinfo", "41"}, {"ink_set", "3_CMYK"}, {"Micro", "M4"}, {"Halftone", "dither"},
         {"media", "plain"}, {"H-RES", std::to_string(300 + i)}, {"V-RES", "600"}, {"DocType", "photo"},
         {"subType", "0"}, {"OUT_BIT", "2"}},
        t.columns));
  }
  return t.Build();
}

template <class B>
void BM_ParseIndex(benchmark::State& state) {
  // Built once ahead of the loop, so writing the text is not timed.
  const std::string text = IndexWithModes(static_cast<int>(state.range(0)));
  _QVS_CALLBACK_FUNC cb = zr::testkit::FakeEngineHost().Callbacks();  // memory and string entries only
  cb.Calloc = HostCalloc;
  cb.Free = HostFree;
  for (auto _ : state) {
    MgrMemMgr* mgr = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
    RscIndexParser* p = Rsc_CreateIndexResParser<B>(text.c_str(), static_cast<uint32_t>(text.size()), mgr, &cb);
    benchmark::DoNotOptimize(Rsc_SearchPrintMode(p, 1, 100, 1, 0, 3, 300, 600, 2, 1, nullptr));
    // The parser was created with this manager and has no delete call of its own; deleting the
    // manager is the iteration's only cleanup, so it must come after the search.
    Mgr_DeleteMemMgr(mgr);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseIndex<CprBuild>)->Arg(10)->Arg(400);
BENCHMARK(BM_ParseIndex<Q8Build>)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
