// Pages per second through the rendering plug-in and the real halftone
// library of the sample printer model (spool type 3: the planes are handed
// to the host, which only counts them), on a page of 1,024 lines of 8,000
// RGB pixels in 64-, 256- or 1,024-line bands (the last: one band a page,
// so no worker waits between bands), for 1 to 15 halftone workers. The
// plug-in's own stage cost is measured by the stage benchmark over a library
// doing no work; a memcpy of the page's input bytes runs here as the peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/PluginHost.h"

namespace {

constexpr int kWidth = 8000, kHeight = 1024;

const zrbench::PluginApi& Plugin() {
  static const zrbench::PluginApi api(ZR_PLUGIN);
  return api;
}

int CountPlanes(void* ctx, signed char** planes, int inks, int*, ZRHR_RECT* rect, int, int bpl, int) {
  auto* bytes = static_cast<int64_t*>(ctx);
  if (planes == nullptr || rect == nullptr) return 0;
  *bytes += int64_t{rect->bottom - rect->top} * bpl * inks;
  return 1;
}

// A page of smooth ramps with noise on top: every ink gets work.
std::vector<uint8_t> Page() {
  std::vector<uint8_t> rgb(size_t{kWidth} * 3 * kHeight);
  uint32_t h = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        h = h * 1664525u + 1013904223u;
        const int v = (x * (c + 1) * 255 / kWidth + y / 4 + static_cast<int>(h >> 29)) & 255;
        rgb[(size_t{static_cast<size_t>(y)} * kWidth + x) * 3 + c] = static_cast<uint8_t>(v);
      }
  return rgb;
}

void BM_PluginPage(benchmark::State& state) {
  const zrbench::PluginApi& api = Plugin();
  if (!api.ok) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  const int workers = static_cast<int>(state.range(0)), bandLines = static_cast<int>(state.range(1));
  static const std::vector<uint8_t> page = Page();
  const std::vector<uint8_t> extra(size_t{kWidth} * 3 * static_cast<size_t>(bandLines), 0);
  std::string ini = zrbench::IniWithWorkers(ZR_SAMPLE_INI, "bench", workers);
  int64_t bytes = 0;
  void* handle = nullptr;
  if (api.create(&handle, ini.data(), 3, reinterpret_cast<void*>(&CountPlanes), &bytes) != 0 ||
      api.startJob(handle) != 0) {
    state.SkipWithError("instance or job start failed");
    std::remove(ini.c_str());
    return;
  }
  zrbench::RgbPage info(kWidth, kHeight);
  double startSeconds = 0;
  // One page: its page-start time added to `startSeconds`; the error text or empty.
  const auto onePage = [&]() -> std::string {
    const auto t0 = std::chrono::steady_clock::now();
    const int started = api.startPage(handle, &info.base, 1, &info.img, 1, &info.conv);
    startSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (started != 0) return "page start failed: " + api.Details(handle);
    const bool sent = zrbench::SendBands(api, handle, page, kWidth, kHeight, bandLines, extra);
    return api.endPage(handle, 1) != 0 || !sent ? "page failed" : "";
  };
  // The job's first page sets the library instances up (engine job start,
  // LUT build): timed apart, the pages after it are the job's steady rate.
  const auto f0 = std::chrono::steady_clock::now();
  std::string error = onePage();
  const double firstPage = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
  startSeconds = 0;
  for (auto _ : state) {
    if (!error.empty() || !(error = onePage()).empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["first_page_ms"] = 1e3 * firstPage;
  api.endJob(handle);
  api.destroy(handle);
  std::remove(ini.c_str());
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Page start (the library instances' page set-up) runs on the calling thread.
  state.counters["start_ms"] = state.iterations() > 0 ? 1e3 * startSeconds / static_cast<double>(state.iterations()) : 0;
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}

// The page's input bytes copied once: the floor of any pass over the page.
void BM_MemcpyPage(benchmark::State& state) {
  std::vector<uint8_t> from(size_t{kWidth} * 3 * 64, 1), to(from.size());
  for (auto _ : state) {
    for (int top = 0; top < kHeight; top += 64) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::ClobberMemory();
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Workers(benchmark::internal::Benchmark* b) {
  for (int band : {64, 256, 1024})
    for (int w : {1, 2, 4, 8, 15}) b->Args({w, band});
}

}  // namespace

BENCHMARK(BM_PluginPage)->Apply(Workers)->ArgNames({"workers", "band"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
