// The whole road of a page as a printing host drives it: a letter page at
// 720 dpi (5,940 x 7,920 RGB pixels) through the rendering plug-in on the
// sample printer model with command output (spool type 0: colour
// conversion, halftoning, microweave and the printer commands, handed to a
// host that only adds up their sizes), in bands of 64 or 256 lines (the
// heights a host is likely to use), for 1 to 15 halftone workers, in the
// model's 1-bit print mode (1) and its 2-bit one (4). The page's rows are
// made once before any timing; each iteration is
// one page from page start to page end, after a first page of the job that
// sets the libraries up. The peer is memcpy of the page's input bytes, once:
// the least any pass over the page costs. Rates are device pixels a second.
// BM_WholeRoadJob runs a whole one-page job each iteration (see there).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/LetterPage.h"
#include "bench/common/PluginHost.h"

namespace {

constexpr int kWidth = zrbench::kLetterWidth, kHeight = zrbench::kLetterHeight, kBandMax = 256;
constexpr ZRHR_PARAM_ID kPrintModeId = 1002;  // the model's print mode, by its public identifier

const zrbench::PluginApi& Plugin() {
  static const zrbench::PluginApi api(ZR_PLUGIN);
  return api;
}

int CountCommands(void* ctx, signed char* data, int size) {
  if (data == nullptr || size < 0) return 0;
  *static_cast<int64_t*>(ctx) += size;
  return 1;
}

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> rgb = zrbench::LetterPage();
  return rgb;
}

// What both road benchmarks take from their arguments (workers, print
// mode, band lines): the page, the extra channel's band and an instance
// file of their own, removed at the end.
struct RoadRun {
  const std::vector<uint8_t>& page = Page();
  const std::vector<uint8_t> extra = std::vector<uint8_t>(size_t{kWidth} * 3 * kBandMax, 0);
  int32_t mode;
  int band;
  std::string ini;
  RoadRun(const benchmark::State& state, const char* tag)
      : mode(static_cast<int32_t>(state.range(1))),
        band(static_cast<int>(state.range(2))),
        ini(zrbench::IniWithWorkers(ZR_SAMPLE_INI, tag, static_cast<int>(state.range(0)))) {}
  ~RoadRun() { std::remove(ini.c_str()); }
};

// An instance of the run's file with the run's print mode and its job
// started; an empty string, else what failed (nothing is left open then).
std::string StartJob(const zrbench::PluginApi& api, RoadRun& run, int64_t* bytes, void** handle) {
  if (api.create(handle, run.ini.data(), 0, reinterpret_cast<void*>(&CountCommands), bytes) != 0)
    return "instance failed";
  if (api.setValue(*handle, kPrintModeId, &run.mode, 1) == 0 && api.startJob(*handle) == 0) return {};
  api.destroy(*handle);
  *handle = nullptr;
  return "print mode or job start failed";
}

// Device pixels a second, a page an iteration.
void PageRate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_WholeRoad(benchmark::State& state) {
  const zrbench::PluginApi& api = Plugin();
  if (!api.ok) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  RoadRun run(state, "road");
  int64_t bytes = 0;
  void* handle = nullptr;
  if (const std::string error = StartJob(api, run, &bytes, &handle); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  zrbench::RgbPage info(kWidth, kHeight);
  const auto onePage = [&]() -> std::string {
    if (api.startPage(handle, &info.base, 1, &info.img, 1, &info.conv) != 0)
      return "page start failed: " + api.Details(handle);
    const bool sent = zrbench::SendBands(api, handle, run.page, kWidth, kHeight, run.band, run.extra);
    return api.endPage(handle, 1) != 0 || !sent ? "page failed" : "";
  };
  // The job's first page sets the libraries up; the pages after it are the
  // job's steady rate.
  std::string error = onePage();
  bytes = 0;
  for (auto _ : state) {
    if (!error.empty() || !(error = onePage()).empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  api.endJob(handle);
  api.destroy(handle);
  PageRate(state);
  state.counters["command_MB"] =
      state.iterations() > 0 ? static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations()) : 0;
}

// A whole one-page job, as a host that prints one page runs it: instance
// creation from the instance file, print mode, job start (which sets the
// halftone libraries up for every worker), the page, job end and the
// instance's deletion, each iteration; the page's rows are made before any
// timing. The host stand-in renders a page this way, so this, not the steady
// page above, is the plug-in's share of its time.
void BM_WholeRoadJob(benchmark::State& state) {
  const zrbench::PluginApi& api = Plugin();
  if (!api.ok) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  RoadRun run(state, "roadjob");
  zrbench::RgbPage info(kWidth, kHeight);
  int64_t bytes = 0;
  for (auto _ : state) {
    void* handle = nullptr;
    std::string error = StartJob(api, run, &bytes, &handle);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    if (api.startPage(handle, &info.base, 1, &info.img, 1, &info.conv) != 0)
      error = "page start failed: " + api.Details(handle);
    else if (!zrbench::SendBands(api, handle, run.page, kWidth, kHeight, run.band, run.extra) ||
             api.endPage(handle, 1) != 0)
      error = "page failed";
    else if (api.endJob(handle) != 0)
      error = "job end failed";
    api.destroy(handle);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  PageRate(state);
}

// The page's input bytes copied once into a buffer of their size.
void BM_MemcpyPage(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  std::vector<uint8_t> to(page.size());
  for (auto _ : state) {
    std::memcpy(to.data(), page.data(), page.size());
    benchmark::ClobberMemory();
  }
  PageRate(state);
}

void Workers(benchmark::internal::Benchmark* b) {
  for (int band : {256, 64})
    for (int mode : {1, 4})
      for (int w : {1, 2, 4, 8, 15}) b->Args({w, mode, band});
}

}  // namespace

BENCHMARK(BM_WholeRoad)
    ->Apply(Workers)
    ->ArgNames({"workers", "mode", "band"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRoadJob)
    ->Apply(Workers)
    ->ArgNames({"workers", "mode", "band"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
