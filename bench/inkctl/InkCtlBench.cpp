// Per-pixel cost of the total-ink limit, as the band path pays it: one
// GetInkAmount call per pixel, for 4, 8 and 12 inks, without a limit, with a
// limit that no pixel reaches (sum and compare only) and with one that nearly
// every pixel exceeds (scale and convert back).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "halftone/inkctl/TotalInkLimit.h"

namespace {

enum Mode { kNoLimit, kUnderLimit, kOverLimit };

void BM_GetInkAmount(benchmark::State& state, Mode mode)
{
    const int inks = static_cast<int>(state.range(0));
    const int limit = mode == kNoLimit ? -1 : mode == kUnderLimit ? 100 * inks : 100;

    const std::vector<int> duty(inks, 1024);
    const std::vector<int> gammaFirst(inks, 90);
    const std::vector<int> gammaSecond(inks, 100);
    CTotalInkLimit limiter;
    if (limiter.Initialize(limit, duty.data(), gammaFirst.data(), gammaSecond.data(), inks) != 0) {
        state.SkipWithError("Initialize failed");
        return;
    }

    // A fixed set of pixels, mid to full tone, so that the over-limit run
    // really limits and branches do not learn one pixel.
    constexpr int kPixels = 4096;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> tone(96, 255);
    std::vector<int> in(static_cast<size_t>(kPixels) * inks);
    for (int& v : in) v = tone(rng);
    std::vector<int> out(inks);

    int64_t limitedCount = 0;
    size_t px = 0;
    for (auto _ : state) {
        int limited = 0;
        limiter.GetInkAmount(inks, nullptr, &in[px * inks], out.data(), &limited);
        benchmark::DoNotOptimize(out.data());
        limitedCount += limited;
        px = (px + 1) % kPixels;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["limited_share"] =
        state.iterations() ? static_cast<double>(limitedCount) / static_cast<double>(state.iterations()) : 0.0;
}

BENCHMARK_CAPTURE(BM_GetInkAmount, no_limit, kNoLimit)->ArgName("inks")->Arg(4)->Arg(8)->Arg(12);
BENCHMARK_CAPTURE(BM_GetInkAmount, under_limit, kUnderLimit)->ArgName("inks")->Arg(4)->Arg(8)->Arg(12);
BENCHMARK_CAPTURE(BM_GetInkAmount, over_limit, kOverLimit)->ArgName("inks")->Arg(4)->Arg(8)->Arg(12);

}  // namespace

BENCHMARK_MAIN();
