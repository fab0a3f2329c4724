// Page encoding throughput of the level-3 page encoder at 1 to 15 strip
// threads (the calling thread among them): a CMYK page of 2400 x 512 rows in
// bands of 128 rows, sent to a host that only counts bytes; beside memcpy of
// the same page bytes (the least any host hand-over costs). Counters give
// the output over the input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/writer/OutputSpooler.h"
#include "render/writer/Rastel3Page.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kWidth = 2400;  // a 200 mm line at 300 dpi
constexpr int kRows = 512;
constexpr int kBand = 128;
constexpr int kChannels = 4;

// Smooth tones with noise, paper-white margins and a solid area.
Bytes Page() {
  Bytes p(static_cast<size_t>(kWidth) * kRows * kChannels);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < kChannels; ++c) {
        noise = noise * 1103515245u + 12345u;
        const double tone = 110 + 80 * std::sin(x * 0.013 + c) * std::cos(y * 0.05 + c * 0.7);
        std::uint8_t v =
            static_cast<std::uint8_t>(std::clamp(tone + static_cast<int>((noise >> 16) % 9) - 4, 0.0, 255.0));
        if (x < 150 || x > kWidth - 150) v = 0;
        if (x > 900 && x < 1300 && c == 3) v = 255;
        p[(static_cast<size_t>(y) * kWidth + x) * kChannels + c] = v;
      }
  return p;
}

struct Counter {
  std::int64_t bytes = 0;
  static int Take(void* ctx, signed char*, int size) {
    static_cast<Counter*>(ctx)->bytes += size;
    return 1;
  }
};

void BM_Rastel3Page(benchmark::State& state) {
  Bytes page = Page();
  Counter host;
  COutputSpooler spooler(5, reinterpret_cast<void*>(&Counter::Take), &host);
  htm2::CR3Page encoder(&spooler);
  encoder.PrintObject()->SetThreadNum(static_cast<int>(state.range(0)));
  const int line = kWidth * kChannels;
  for (auto _ : state) {
    host.bytes = 0;
    for (int top = 0; top < kRows; top += kBand) {
      htm2::Band b;
      b.image.Set(page.data() + static_cast<size_t>(top) * line, kBand * line, kWidth, kBand, line, 0);
      b.resolution = 300;
      b.top = b.rowPosition = top;
      b.width = kWidth;
      b.height = kBand;
      b.dataSize = kBand * line;
      if (encoder.PutBand(b) != 0) state.SkipWithError("band failed");
    }
    if (encoder.PutEnd() != 0) state.SkipWithError("page end failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["ratio"] = static_cast<double>(host.bytes) / static_cast<double>(page.size());
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes page = Page();
  Bytes out(page.size());
  for (auto _ : state) {
    std::memcpy(out.data(), page.data(), page.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

BENCHMARK(BM_Rastel3Page)->ArgName("threads")->DenseRange(1, 15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
