// Job-start cost of the LUT rebuild: an 8-ink resource LUT (17 points per RGB
// axis, 9 per CMYK axis) resampled onto the converter's dense grid, 64^3 for
// RGB and 32^4 for CMYK, as 8-bit and 16-bit entries. The peer in the same run
// is Little CMS sampling the same resource grid through its own tetrahedral
// CLUT into a table of the same size (cmsStageSampleCLut16bit).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <memory>
#include <vector>

#include "testkit/engine/LutDataKit.h"

namespace {

using namespace zr::hte;
using zr::testkit::LutJobKit;
using zr::testkit::LutSpec;

LutSpec Spec(int dim) {
  LutSpec s;
  s.dim = dim;
  s.codes = {1, 4, 2, 5, 3, 0, 7, 11};  // output type 9
  s.axis = zr::testkit::EvenAxis(dim == 3 ? 17 : 9, 255);
  const std::vector<uint16_t> axis = s.axis;
  s.value = [axis, dim](const uint32_t* idx, uint32_t ink) {
    return zr::testkit::SmoothLutValue(axis, 1, idx, dim, ink);
  };
  return s;
}

// range(0): dimension; range(1): ink element.
void BM_LutRebuild(benchmark::State& state) {
  const int dim = static_cast<int>(state.range(0));
  const auto element = static_cast<int32_t>(state.range(1));
  const LutSpec spec = Spec(dim);
  const uint32_t grid = dim == 3 ? 64 : 32;
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = std::make_unique<LutJobKit>(spec, 9, element);
    state.ResumeTiming();
    ColorCvtLutInfo* info = kit->Build<CprBuild>(static_cast<uint32_t>(dim), grid);
    if (info == nullptr) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(info);
    state.PauseTiming();
    kit.reset();
    state.ResumeTiming();
  }
  const double entries = dim == 3 ? 64.0 * 64 * 64 : 32.0 * 32 * 32 * 32;
  state.counters["entries/s"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LutRebuild)->Args({3, 1})->Args({3, 2})->Args({4, 1})->Args({4, 2})->Unit(benchmark::kMillisecond);

struct Sampler {
  const cmsPipeline* source;
};

int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsPipelineEval16(in, out, static_cast<const Sampler*>(cargo)->source);
  return 1;
}

void BM_LittleCmsResample(benchmark::State& state) {
  const int dim = static_cast<int>(state.range(0));
  const LutSpec spec = Spec(dim);
  const std::vector<uint16_t> values = zr::testkit::LutSpecTable(spec);
  std::vector<uint16_t> wide(values.size());
  for (size_t i = 0; i < values.size(); ++i) wide[i] = static_cast<uint16_t>(values[i] * 257);
  const auto g = static_cast<cmsUInt32Number>(spec.axis.size());
  cmsPipeline* source = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(dim), 8);
  cmsPipelineInsertStage(source, cmsAT_END,
                         cmsStageAllocCLut16bit(nullptr, g, static_cast<cmsUInt32Number>(dim), 8, wide.data()));
  Sampler cargo{source};
  const cmsUInt32Number target = dim == 3 ? 64 : 32;
  for (auto _ : state) {
    cmsStage* dense = cmsStageAllocCLut16bit(nullptr, target, static_cast<cmsUInt32Number>(dim), 8, nullptr);
    cmsStageSampleCLut16bit(dense, &Sample, &cargo, 0);
    benchmark::DoNotOptimize(dense);
    cmsStageFree(dense);
  }
  cmsPipelineFree(source);
  const double entries = dim == 3 ? 64.0 * 64 * 64 : 32.0 * 32 * 32 * 32;
  state.counters["entries/s"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LittleCmsResample)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
