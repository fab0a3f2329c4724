// Throughput of the job controls' per-pixel band work on 16-bit bands of
// 14,400 pixels x 64 lines with 4 and 8 channels: the dithered reduction to
// 8 bits (interleaved input, as hosts hand it) and the interleave copy of
// separate 16-bit planes into one buffer. Bytes counted are input bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/jobctl/BandKernels.h"

namespace {

constexpr int kWidth = 14400;
constexpr int kLines = 64;

std::vector<uint8_t> Noise(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  std::mt19937 rng(7);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void BM_Reduce16To8(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int64_t pitch = static_cast<int64_t>(kWidth) * n * 2;
  const auto host = Noise(static_cast<size_t>(pitch) * kLines);
  std::vector<const uint8_t*> planes;
  for (int c = 0; c < n; ++c) planes.push_back(host.data() + c * 2);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * n * kLines);
  uint32_t r = 0;
  for (auto _ : state) {
    zr::jobctl::ReduceBand16To8({planes.data(), n, pitch, n * 2, 0, kWidth, kWidth, kLines, out.data()}, r);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * pitch * kLines);
}

void BM_Interleave16(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int64_t pitch = static_cast<int64_t>(kWidth) * 2;
  std::vector<std::vector<uint8_t>> host;
  std::vector<const uint8_t*> planes;
  std::vector<int> slot;
  for (int c = 0; c < n; ++c) {
    host.push_back(Noise(static_cast<size_t>(pitch) * kLines));
    planes.push_back(host.back().data());
    slot.push_back(n - 1 - c);  // reversed order, as a print mode may list its inks
  }
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * n * 2 * kLines);
  for (auto _ : state) {
    zr::jobctl::InterleavePlanes({planes.data(), slot.data(), n, n, 2, pitch, 2, kWidth, kLines, out.data()});
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * pitch * n * kLines);
}

BENCHMARK(BM_Reduce16To8)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interleave16)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
