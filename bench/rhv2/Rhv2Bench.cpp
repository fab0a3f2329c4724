// Strip encoding throughput of the RHv2 encoder on 8-row CMYK and six-ink
// strips of a halftone-like page, beside zlib's compress2 (levels 1 and 6)
// on the same bytes. Counters give the output size over the input size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/rhv2/RHv2Encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kWidth = 2400;  // a 200 mm line at 300 dpi
constexpr int kRows = 8;

// Ink amounts of a photographic page: smooth tones with noise, paper-white
// margins and solid areas.
Bytes Strip(int channels) {
  Bytes p(static_cast<size_t>(kWidth) * kRows * channels);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        const double tone = 110 + 80 * std::sin(x * 0.013 + c) * std::cos(y * 0.4 + c * 0.7);
        std::uint8_t v = static_cast<std::uint8_t>(std::clamp(tone + static_cast<int>((noise >> 16) % 9) - 4, 0.0, 255.0));
        if (x < 150 || x > kWidth - 150) v = 0;         // margins
        if (x > 900 && x < 1300 && c == 3) v = 255;     // a solid black area
        p[static_cast<size_t>((y * kWidth + x) * channels + c)] = v;
      }
  return p;
}

int FormatOf(int channels) { return channels == 4 ? 0 : 100 + channels; }

void BM_Rhv2Encode(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Bytes in = Strip(channels);
  htm2::RasterImage image(in.data(), static_cast<std::int32_t>(in.size()), kWidth, kRows, kWidth * channels,
                          FormatOf(channels));
  Bytes out(static_cast<size_t>(htm2::RHv2Encoder::GetPrepareMemSize(image)));
  htm2::RHv2Encoder encoder;
  encoder.SetAlternativeInk(channels == 6);
  int size = 0;
  for (auto _ : state) {
    if (encoder.Encode(image, out.data(), 0, size) != 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
  state.counters["bytes"] = size;
}

void BM_ZlibCompress2(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  const Bytes in = Strip(channels);
  Bytes out(compressBound(static_cast<uLong>(in.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level) != Z_OK)
      state.SkipWithError("compress2 failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
  state.counters["bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_Rhv2Encode)->ArgName("channels")->Arg(4)->Arg(6);
BENCHMARK(BM_ZlibCompress2)->ArgNames({"channels", "level"})->Args({4, 1})->Args({4, 6})->Args({6, 1})->Args({6, 6});

}  // namespace

BENCHMARK_MAIN();
