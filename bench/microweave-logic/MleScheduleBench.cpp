// Schedule building against page length, beside memcpy of one byte per
// raster: the builder counts whole feed cycles, so its time should stay flat
// while the copy grows with the page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

#include "microweave/logic/MleEngine.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/ModelBuilder.h"

namespace {

namespace mw = zr::testkit::mw;

mw::PassSeq Seq(int kind, std::int32_t start, std::int32_t end, std::vector<std::int32_t> feeds,
                std::pair<std::uint16_t, std::uint16_t> range = {0, 180}, std::uint16_t subGroup = 0) {
  mw::PassSeq s;
  s.stored_kind = static_cast<std::uint16_t>(kind);
  s.start_raster = start;
  s.end_raster = end;
  s.ranges.assign(feeds.size(), range);
  s.feed = std::move(feeds);
  s.groups = {1, 2};
  s.sub_groups = {subGroup};
  return s;
}

enum Shape { kOneHead, kTwoHeads, kFourth };

// Normal, FTrans and lower phases at pitch 2 over 180 nozzles, with a layer
// record across the page; or the same phases printed by two heads of 96
// nozzles that share 12, with a heads-overlap record for the second head; or
// a fourth phase of another sub-group after the normal phase, its first pass
// sharing rasters with the last normal one (MWSW record), anchored by table D.
std::vector<std::uint8_t> Resource(Shape shape = kOneHead) {
  mw::Model m = mw::SmallModel(1, 10);
  mw::Logic& g = m.logics[0];
  g.nozzle_pitch = 2;
  g.start_offset = 0;
  g.seqs = {Seq(1, 0, -400, {89, 91}), Seq(10, -400, -200, {61, 59}), Seq(2, -200, 0, {31, 29}),
            Seq(5, 0, 0, {89, 91})};
  g.spans = {0};
  g.b = {{60}, {0}, {0}, {0}, {}};
  g.c = {{120}, {0}, {0}, {0}, {}};
  if (shape == kTwoHeads) {
    m.head_nozzle_num = {96, 96};
    m.head_overlap = {12};
    m.column_factor = {1, 1};
    m.units[0].more_line_ink = {1};
    m.units[0].use_head = {1, 1};
    mw::PassSeq overlap = Seq(216, 0, -400, {89, 91}, {84, 96});
    overlap.has_pol_index = 1;
    overlap.pol_index = {1, 2};
    g.seqs.push_back(overlap);
  } else if (shape == kFourth) {
    g.seqs = {Seq(1, 0, -401, {89, 91}), Seq(6, -400, -200, {61, 59}, {0, 180}, 1),
              Seq(7, -400, -200, {61, 59}, {0, 180}, 1), Seq(2, -200, 0, {31, 29}), Seq(5, -400, 0, {61, 59})};
    g.c = {};
    g.d = {{120}, {}, {0}, {0}, {}};
  }
  return mw::Build(m);
}

// Page start and schedule of a page of `length` rasters, timed per call.
void CreateSchedule(benchmark::State& state, const std::vector<std::uint8_t>& res, std::int32_t length) {
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  MLE_INSTANCE* mle = nullptr;
  if (RSC_Constructor(&rsc, &id, &zrf) != 0 || MLE_Constructor(&mle, 0, &zrf, rsc) != 0) {
    state.SkipWithError("engine not created");
    return;
  }
  const std::uint8_t inks[] = {1};
  for (auto _ : state) {
    std::int32_t top = 0, vpos = 0;
    if (MLE_StartPage(mle, length, 1, inks, &top) != 0 || MLE_CreateSchedulingTable(mle, 0, &vpos) != 0) {
      state.SkipWithError("schedule failed");
      break;
    }
    benchmark::DoNotOptimize(mle->count);
  }
  state.counters["passes"] = static_cast<double>(mle->TotalPasses());
  MLE_Destructor(mle);
  RSC_Destructor(rsc);
}

void BM_CreateSchedule(benchmark::State& state) {
  CreateSchedule(state, Resource(), static_cast<std::int32_t>(state.range(0)));
}
BENCHMARK(BM_CreateSchedule)->RangeMultiplier(10)->Range(1000, 1000000);

// A 10000-raster page whose normal sequence ends with the page (argument 0)
// or two thousand million rasters below it (argument 1): both schedules hold
// the same passes, so the second should take no longer than the first.
void BM_CreateScheduleFarEnd(benchmark::State& state) {
  mw::Model m = mw::SmallModel(1, 10);
  mw::Logic& g = m.logics[0];
  g.nozzle_pitch = 2;
  g.start_offset = 0;
  g.seqs = {Seq(1, 0, state.range(0) != 0 ? 0x7FFFFFF0 : -1, {89, 91})};
  g.spans = {0};
  CreateSchedule(state, mw::Build(m), 10000);
}
BENCHMARK(BM_CreateScheduleFarEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One MLE_Next with its head table, averaged over every pass of the page, for
// each model shape.
void BM_NextPerPass(benchmark::State& state) {
  const std::vector<std::uint8_t> res = Resource(static_cast<Shape>(state.range(1)));
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  MLE_INSTANCE* mle = nullptr;
  const std::uint8_t inks[] = {1};
  std::int32_t top = 0, vpos = 0;
  if (RSC_Constructor(&rsc, &id, &zrf) != 0 || MLE_Constructor(&mle, 0, &zrf, rsc) != 0 ||
      MLE_StartPage(mle, static_cast<std::int32_t>(state.range(0)), 1, inks, &top) != 0 ||
      MLE_CreateSchedulingTable(mle, 0, &vpos) != 0) {
    state.SkipWithError("engine not created");
    MLE_Destructor(mle);
    RSC_Destructor(rsc);
    return;
  }
  for (auto _ : state) {
    std::uint8_t finished = 0;
    if (MLE_Next(mle, &vpos, &finished) != 0) {
      state.SkipWithError("head table failed");
      break;
    }
    if (finished) {
      state.PauseTiming();
      mle->current_pass = 0;
      state.ResumeTiming();
    }
  }
  state.counters["passes_per_page"] = static_cast<double>(mle->TotalPasses());
  state.counters["fourth_passes"] = static_cast<double>(mle->count[MLE_FOURTH]);
  state.counters["heads"] = static_cast<double>(mle->head_state.size());
  MLE_Destructor(mle);
  RSC_Destructor(rsc);
}
BENCHMARK(BM_NextPerPass)
    ->ArgNames({"length", "shape"})
    ->ArgsProduct({{10000, 100000, 1000000, 10000000}, {kOneHead, kTwoHeads, kFourth}});

void BM_MemcpyPerRaster(benchmark::State& state) {
  std::vector<std::uint8_t> a(static_cast<std::size_t>(state.range(0)), 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyPerRaster)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace
BENCHMARK_MAIN();
