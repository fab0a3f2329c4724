// Pages per second through the normal halftone stage, StartPage to EndPage,
// on a page of 1,024 lines of 8,000 pixels in bands of 64 or 256 lines, for 1
// to 15 workers.
// "zero" is a library that does no work (what remains is the stage's own
// cost: band split, buffer clearing, group assembly, threads); "dither"
// thresholds every pixel of four inks. memcpy of the page's input bytes runs
// beside them as a known peer. ZR_BENCH_HTLIB names another library to run
// in place of "dither" (with ZR_BENCH_HTRES as its resource file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/stage/NormalHalftoneData.h"
#include "testkit/stage/StageSetup.h"

namespace {

constexpr int kWidth = 8000, kHeight = 1024, kChannels = 4;

std::string Resource() {
  static const std::string path = [] {
    if (const char* r = std::getenv("ZR_BENCH_HTRES")) return std::string(r);
    const std::string p = "/tmp/zr_stage_bench_ht.res";
    zr::testkit::WriteHalftoneResource(p);
    return p;
  }();
  return path;
}

std::string Library(int kind) {
  if (kind == 1) {
    if (const char* lib = std::getenv("ZR_BENCH_HTLIB")) return lib;
    return std::string(ZR_BENCH_DIR) + "/fake_htif_dither.so";
  }
  return std::string(ZR_BENCH_DIR) + "/fake_htif_zero.so";
}

struct PageRun {
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  int32_t image_codes[1] = {50};
  int32_t conv_inks[4] = {201, 202, 203, 204};
  int32_t group_convs[1] = {0};
  ZRHR_OUT_GROUP_INFO group{4, conv_inks, 1, group_convs};
  ZRHR_BASE_INFO base{0, 100, 100, 1, &group, 0, nullptr};
  ZRHR_IMAGE_INFO image{360, 360, kWidth, kHeight, ZRHR_DATA_RGB, 1, image_codes, kChannels};
  ZRHR_CONVERT_INFO conv{0, 4, conv_inks, 0, 0, nullptr};
  std::vector<uint8_t> band;
  std::vector<uint8_t*> planes;
  CNormalHalftoneData stage;
  bool ok = false;

  int band_lines;

  PageRun(int kind, int workers, int lines) : band(size_t(kWidth) * kChannels * lines), band_lines(lines) {
    for (size_t i = 0; i < band.size(); ++i) band[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    for (int c = 0; c < kChannels; ++c) planes.push_back(band.data() + c);
    zr::testkit::SetupStage(store, {Library(kind), Resource(), workers});
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    stage.SetPRTInfoSet(&store);
    stage.SetCorvelStruct(&holder);
    ok = holder.CopyAPIStParams(&base, 1, &image, 1, &conv) == 0 && stage.CreateInstance() == 0;
  }

  bool Page() {
    if (stage.StartPage(&holder, 0) != 0) return false;
    int n = 0, codes[20];
    signed char flags[20];
    if (stage.GetHalftoneInkOrder(&n, codes, flags, 0, nullptr) != 0) return false;
    int64_t lines = 0;
    for (int top = 0; top < kHeight; top += band_lines) {
      ZRHR_BANDBMP_INFO_2 bmp{planes.data(), kWidth * kChannels, 0};
      ZRHR_AREA_INFO area{{0, top, kWidth, top + band_lines}, {0, top, kWidth, top + band_lines}};
      if (stage.PrepareHalftone(1, &area, 1, &bmp, 1, holder.GetImageInfo(), 1) != 0) return false;
      if (stage.Halftone() != 0) return false;
      lines += stage.GetHalftoneData()->line_num;
    }
    if (stage.RemainData() != 0 || stage.EndPage(0) != 0) return false;
    return lines == kHeight;
  }
};

void BM_StagePage(benchmark::State& state) {
  PageRun run(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  if (!run.ok) {
    state.SkipWithError("stage could not be created");
    return;
  }
  for (auto _ : state) {
    if (!run.Page()) {
      state.SkipWithError("page failed");
      return;
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["buffer_MB"] = static_cast<double>(run.stage.BufferBytes()) / 1e6;
  run.stage.EndJob();
}

// The page's input bytes copied once: the floor of any pass over the page.
void BM_MemcpyPage(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kWidth) * kChannels * 64, 1), to(from.size());
  for (auto _ : state) {
    for (int top = 0; top < kHeight; top += 64) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::ClobberMemory();
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Workers(benchmark::internal::Benchmark* b) {
  for (int band : {64, 256})
    for (int kind : {0, 1})
      for (int w : {1, 2, 4, 8, 15}) b->Args({kind, w, band});
}

}  // namespace

BENCHMARK(BM_StagePage)->Apply(Workers)->ArgNames({"dither", "workers", "band"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
