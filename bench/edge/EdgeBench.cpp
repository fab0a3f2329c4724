// Seconds per page of the edge treatment's erosion and blur: a 4000 x 5000
// page of 8 inks at blur sizes 3 and 7, on 1 and on 4 blur threads.
#include <benchmark/benchmark.h>

#include <random>

#include "render/edge/EdgeTreatment.h"
#include "render/edge/ImgData.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 5000;
constexpr int kInks = 8;

const ImgData& Page()
{
    static ImgData page = [] {
        ImgData img;
        img.Initialize(720, 720, kWidth, kHeight, kInks, nullptr);
        // Ink amounts with soft shapes and noise, so the erosion has edges to find.
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(0, 31);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* line = img.Line(y);
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < kInks; ++c)
                    line[x * kInks + c] = static_cast<uint8_t>(((x / 97 + y / 89 + c) % 3) * 100 + noise(rng));
        }
        return img;
    }();
    return page;
}

void BM_ErodeAndBlurPage(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const ImgData& page = Page();
    CEdgeTreatment et;
    et.SetBlurThreads(threads);
    ImgData out;
    for (auto _ : state) {
        if (et.ProcessGeometricImageEdges(page, out, 0, size, 1.0f, CEdgeTreatment::kKindBlurred) != kEdgeOk) {
            state.SkipWithError("edge processing failed");
            return;
        }
        benchmark::DoNotOptimize(out.Line(0));
    }
    state.SetLabel("seconds per page");
}

BENCHMARK(BM_ErodeAndBlurPage)
    ->ArgNames({"kernel", "threads"})
    ->Args({3, 1})
    ->Args({3, 4})
    ->Args({7, 1})
    ->Args({7, 4})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
