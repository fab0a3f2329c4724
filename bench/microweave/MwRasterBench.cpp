// Raster buffering and PackBits coding of lines of 14,400 dots, beside memcpy
// of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "microweave/encoder/RasterEncoder.h"
#include "microweave/raster/RasterBuffer.h"

namespace {

constexpr int kDots = 14400;

std::vector<std::uint8_t> Line(int bits) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(kDots * bits / 8));
  std::mt19937 rng(1);
  // Halftoned-looking data: runs of blank bytes between dotted stretches.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i / 64) % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng() & rng());
  return v;
}

void BM_Memcpy(benchmark::State& st) {
  const auto src = Line(static_cast<int>(st.range(0)));
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(src.size()));
}

// range(0): bits per dot; range(1): repeat r; range(2): masked lines C.
void BM_SetRasterdata(benchmark::State& st) {
  const int bits = static_cast<int>(st.range(0));
  const auto line = Line(bits);
  RSC_INSTANCE rsc;
  rsc.rbm = std::make_unique<RBM_RESOURCE>();
  rsc.rbm->h_resolution = static_cast<std::int16_t>(720 * st.range(1));
  rsc.rbm->raster_h_resolution = 720;
  rsc.rbm->bit_len = static_cast<std::int16_t>(bits);
  rsc.rbm->line_split_num = static_cast<std::int16_t>(st.range(2));
  ZRF_COMMON zrf = MakeZrfCommon();
  RBM_INPUT in;
  in.line_bytes = static_cast<std::int32_t>(line.size());
  in.ink_num = 1;
  in.band_lines = 64;
  RBM_INSTANCE* m = nullptr;
  if (RBM_Constructor(&m, &zrf, &rsc, &in) != 0) {
    st.SkipWithError("constructor");
    return;
  }
  RBM_PAGE page;
  page.left_offset = 3;
  RBM_StartPage(m, &page);
  const std::uint8_t* lines[] = {line.data()};
  std::int32_t raster = 0;
  for (auto _ : st) {
    std::int32_t has = 0;
    RBM_SetRasterdata(m, raster++, 0, lines, 0, &has);
    benchmark::DoNotOptimize(has);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(line.size()));
  RBM_Destructor(m);
}

// range(0): bits per dot; range(1): the run threshold (1: every run a repeat
// code, as the sample model's woven modes code their lines).
void BM_PackBits(benchmark::State& st) {
  const auto line = Line(static_cast<int>(st.range(0)));
  std::vector<std::uint8_t> out(ZRC_PackBitsRoom(line.size()));
  const int t = static_cast<int>(st.range(1));
  for (auto _ : st) {
    const std::size_t n = ZRC_PackBits(line.data(), line.size(), t, true, out.data());
    benchmark::DoNotOptimize(n);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(line.size()));
}

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2);
BENCHMARK(BM_SetRasterdata)->Args({1, 1, 1})->Args({2, 1, 1})->Args({1, 1, 2})->Args({2, 1, 2})->Args({1, 2, 4})->Args({2, 2, 4})->Args({2, 2, 8});
BENCHMARK(BM_PackBits)->Args({1, 3})->Args({2, 3})->Args({1, 1})->Args({2, 1});

}  // namespace

BENCHMARK_MAIN();
