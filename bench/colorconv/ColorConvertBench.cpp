// Throughput of the RGB Normal kernels in Mpixel/s (output pixels of both
// lines of a band) for 4, 8, 12 and 16 inks on flat, gradient and noise
// content, with the per-ink reference model beside each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"

namespace {

using cnvfix::Band;
using cnvfix::Content;

constexpr std::int32_t kWidth = 4096;

ColorCvtKernel NormalKernel(std::uint32_t inks) {
  for (const ColorCvtFuncEntry* row = Cnv_GetFuncTable(CnvTableId::Color3DFuncTable); row->inkCount != kCnvTableEnd;
       ++row)
    if (row->inkCount == inks) return row->normal;
  return nullptr;
}

void Convert(benchmark::State& state, std::uint32_t inks, Content content, bool reference) {
  const cnvfix::Luts luts = cnvfix::Luts::Random(inks, 0xBE7Cu + inks);
  Band band = Band::Make(kWidth, content, cnvfix::Intents::None, 3, 1, false, 21);
  cnvfix::Heap heap;
  IntIntermediateData* interm = Int_CreateIntermediateData(static_cast<std::int32_t>(inks), kWidth, 1, 0, nullptr,
                                                           0xFFFFFFFFu, 0, heap.port());
  const ColorCvtKernel kernel = NormalKernel(inks);
  if (interm == nullptr || kernel == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::uint32_t seed = 0x1234567u;
  for (auto _ : state) {
    const std::uint8_t* planes[6];
    std::copy(band.planes, band.planes + 6, planes);
    ColorCvtInputLines holder{planes};
    if (reference)
      CnvRef_Normal3D(inks, CnvRefOption::Plain, luts.table, nullptr, interm, seed, 3, 1, 1, &holder, band.intents, 0,
                      0, kWidth);
    else
      kernel(luts.table, nullptr, interm, seed, 3, 1, 1, &holder, band.intents, 0, 0, kWidth);
    benchmark::DoNotOptimize(Int_GetInkQuantityBuf8(interm, 0, 0)[kWidth / 2]);
    seed = seed * 69069u + 62003u;
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(2.0 * kWidth / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Content content;
  } contents[] = {{"flat", Content::Flat}, {"gradient", Content::Gradient}, {"noise", Content::Noise}};
  for (std::uint32_t inks : {4u, 8u, 12u, 16u})
    for (const auto& c : contents)
      for (bool reference : {false, true}) {
        const std::string name = std::string("Normal3D/") + std::to_string(inks) + "C/" + c.name +
                                 (reference ? "/reference" : "/kernel");
        const Content content = c.content;
        benchmark::RegisterBenchmark(name.c_str(), [inks, content, reference](benchmark::State& s) {
          Convert(s, inks, content, reference);
        })->Unit(benchmark::kMicrosecond);
      }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
