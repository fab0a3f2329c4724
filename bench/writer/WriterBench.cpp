// 64 MB of command bytes in chunks of 4 KB to 1 MB, handed to a host that
// touches every byte: straight through the spooler, and through a 16 MB ring
// drained by the callback thread; memcpy of the same bytes as the peer, once
// into one chunk-sized buffer (cache-resident for small chunks) and once
// into successive chunks of a 16 MB buffer, as the writer's copy into the
// ring lands.
// Dot counting of 1-bit and 2-bit planes against the bytes' memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "render/writer/DotCounter.h"
#include "render/writer/OutputSpooler.h"

namespace {

constexpr size_t kTotal = 64u << 20;

int Host(void* ctx, signed char* data, int size) {
  auto* sink = static_cast<std::vector<signed char>*>(ctx);
  std::memcpy(sink->data(), data, static_cast<size_t>(size));
  return 1;
}

void BM_Spool(benchmark::State& state) {
  const int chunk = static_cast<int>(state.range(0));
  const bool ring = state.range(1) != 0;
  std::vector<signed char> data(static_cast<size_t>(chunk), 1), sink(static_cast<size_t>(chunk));
  COutputSpooler spooler(0, reinterpret_cast<void*>(&Host), &sink);
  int size = 16;
  if (ring && spooler.Start(&size) != 0) {
    state.SkipWithError("no ring");
    return;
  }
  for (auto _ : state) {
    for (size_t sent = 0; sent < kTotal; sent += static_cast<size_t>(chunk)) spooler.SendRASTELData(data.data(), chunk);
    spooler.Flush();
  }
  spooler.End();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  std::vector<char> from(chunk, 1), to(chunk);
  for (auto _ : state) {
    for (size_t sent = 0; sent < kTotal; sent += chunk) {
      std::memcpy(to.data(), from.data(), chunk);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_MemcpyIntoRing(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  const size_t ring = 16u << 20;
  std::vector<char> from(chunk, 1), to(ring);
  size_t at = 0;
  for (auto _ : state) {
    for (size_t sent = 0; sent < kTotal; sent += chunk) {
      std::memcpy(to.data() + at, from.data(), chunk);
      at = (at + chunk) % ring;
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

// One band: 4 inks x 64 lines x 1,000 bytes (8,000 pixels at 1 bit).
void BM_DotCount(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const int inks = 4, lines = 64, bytes = 1000;
  std::vector<uint8_t> planes(static_cast<size_t>(inks) * lines * bytes);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
  std::vector<uint8_t*> rows;
  for (int l = 0; l < lines; ++l) rows.push_back(planes.data() + l * bytes);
  int32_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = i < inks ? i : -1;
  const int8_t codes[4] = {0, 1, 2, 3};
  std::vector<uint64_t> counts(3 * inks);
  CDotCounter counter;
  counter.Initialize(1, counts.data(), nullptr, bits, map, inks, DOTCOUNT_ADJUSTPARAM_ST());
  for (auto _ : state) {
    counter.DoDotCount(rows.data(), 1, inks, codes, lines, bytes, int64_t{lines} * bytes);
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(planes.size()));
}

void BM_MemcpyBand(benchmark::State& state) {
  std::vector<uint8_t> from(4 * 64 * 1000, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(from.size()));
}

}  // namespace

BENCHMARK(BM_Spool)->ArgsProduct({{4096, 65536, 1 << 20}, {0, 1}})->ArgNames({"chunk", "ring"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyIntoRing)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DotCount)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyBand)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
