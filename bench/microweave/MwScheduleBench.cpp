// Building the pass schedule for pages from 10^3 to 10^6 rasters.
#include <benchmark/benchmark.h>

#include <cstring>

#include "microweave/logic/LogicEngine.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/ModelBuilder.h"

namespace {

namespace mw = zr::testkit::mw;

// Times the building of a pass schedule for one ink at four page lengths. A small model with four
// feed sequences is serialised, stored as resource 256 and opened through a resource instance,
// which the engine instance then takes. The page is started once outside the clock; each iteration
// fetches the resource data and creates the schedule. The instances are destroyed in the reverse
// order of their making.
mw::PassSeq Seq(std::uint16_t kind, std::int32_t start, std::int32_t end, std::vector<std::int32_t> feeds) {
  mw::PassSeq s;
  s.stored_kind = kind;
  s.start_raster = start;
  s.end_raster = end;
  s.feed = feeds;
  s.ranges.assign(feeds.size(), {0, 180});
  s.groups = {1, 2};
  s.sub_groups = {0};
  return s;
}

void BM_CreateSchedule(benchmark::State& st) {
  mw::Model m = mw::SmallModel(1, 10);
  mw::Logic& g = m.logics[0];
  g.nozzle_pitch = 2;
  g.seqs = {Seq(0, 0, 100, {7, 9}), Seq(1, 101, -400, {45, 43, 47, 45}), Seq(3, 101, -400, {45, 43, 47, 45}),
            Seq(2, -360, 0, {11, 13})};
  g.spans = {180};
  // The four lengths add up to the span, 45 + 43 + 47 + 45 = 180, which is also the upper bound
  // Seq gives every range.
  g.b.length = {45, 43, 47, 45};
  g.b.use_remainder = {1, 0, 1, 0};
  g.b.offset = {0, 3, 1, 2};
  g.b.phase = {0, 1, 0, 1};
  const std::vector<std::uint8_t> bytes = mw::Build(m);
  CIRACResourceData store;
  std::uint8_t* b = store.AllocResource(static_cast<std::uint32_t>(bytes.size()));
  std::memcpy(b, bytes.data(), bytes.size());
  store.AddReplaceResource(256, b, static_cast<std::uint32_t>(bytes.size()));
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = &store;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  MLE_INSTANCE* mle = nullptr;
  if (RSC_Constructor(&rsc, &id, &zrf) != 0 || MLE_Constructor(&mle, 0, &zrf, rsc) != 0) {
    st.SkipWithError("model");
    return;
  }
  const std::uint8_t inks[] = {1};
  MLE_StartPage(mle, static_cast<std::int32_t>(st.range(0)), 1, inks, nullptr);
  for (auto _ : st) {
    MLE_GetResouceData(mle, 0);
    benchmark::DoNotOptimize(MLE_CreateSchedule(mle, true));
  }
  // Read after the loop and before the engine instance holding it is destroyed.
  st.counters["normal_passes"] = mle->phase_count[MLE_INSTANCE::kNormal];
  MLE_Destructor(mle);
  RSC_Destructor(rsc);
}

BENCHMARK(BM_CreateSchedule)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

}  // namespace
BENCHMARK_MAIN();
