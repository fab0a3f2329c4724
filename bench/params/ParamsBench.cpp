// Cost of building a parameter store from a print-mode index (instance
// creation) and of switching print modes (every parameter-258 set).
#include <benchmark/benchmark.h>

#include "render/params/PrtInfoSet.h"
#include "testkit/pmindex/PmIndexModel.h"

namespace {
const std::vector<unsigned char>& SampleImage() {
  static const std::vector<unsigned char> image = zr::testkit::BuildPmIndex(zr::testkit::SampleModel());
  return image;
}

// A store as the rendering instance builds it.
struct Store {
  CPrintModeControl control;
  CPRTInfo table;
  CPRTInfoSet set;
  int Build() {
    const auto& image = SampleImage();
    control.LoadPmIndex(image.data(), static_cast<unsigned int>(image.size()), nullptr, 0);
    set.SetPRTInfo(&table);
    set.SetPrintModeControl(&control);
    return set.InitializeInternalParameter(nullptr, nullptr);
  }
};

void BM_LoadAndInitialise(benchmark::State& state) {
  for (auto _ : state) {
    Store s;
    benchmark::DoNotOptimize(s.Build());
  }
}
BENCHMARK(BM_LoadAndInitialise)->Unit(benchmark::kMillisecond);

void BM_PrintModeSwitch(benchmark::State& state) {
  Store s;
  s.Build();
  int pm = 1;
  for (auto _ : state) {
    pm = pm == 1 ? 2 : 1;
    benchmark::DoNotOptimize(s.set.SetValue(258, &pm, 1, 1));
  }
}
BENCHMARK(BM_PrintModeSwitch)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
