// Pixels per second through the stacked halftone stage: pages of 512 lines
// of 8,000 pixels in 128-line bands, S = 2 or 4 layers, 4 or 8 inks, 1 to 15
// workers, over a fake library that copies ink amounts and dithers every
// layer. "same" is 1 when the page's planes (digested in one more, untimed
// page) equal those of one worker.
// memcpy of the page's input bytes runs beside them as a known peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/stage/StackedHalftoneStage.h"
#include "testkit/stage/StageSetup.h"

namespace {

// kHeight must stay a multiple of kBand, since Page() sends whole bands only: 512 / 128 gives 4.
constexpr int kWidth = 8000, kHeight = 512, kBand = 128;

std::string Resource() {
  static const std::string path = [] {
    const std::string p = "/tmp/zr_stacked_bench_ht.res";
    zr::testkit::WriteHalftoneResource(p);
    return p;
  }();
  return path;
}

// Owns the memory that the parameter structs point into: base points to group, group to inks, and
// planes into band. A copied or moved object would keep pointers into the old one. The stage is
// declared after the store, holder and buffers, so it is destroyed before them.
struct PageRun {
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  std::vector<int32_t> inks;
  int32_t group_convs[1] = {0};
  ZRHR_OUT_GROUP_INFO group{};
  ZRHR_BASE_INFO base{};
  ZRHR_IMAGE_INFO image{};
  ZRHR_CONVERT_INFO conv{};
  std::vector<uint8_t> band;
  std::vector<uint8_t*> planes;
  CStackedHalftoneStage stage{1, 0};
  bool ok = false;
  uint64_t digest = 0;

  PageRun(int layers, int ink_num, int workers) {
    // ink_num may be at most 8, the length of this list; 4 takes the first four codes.
    const int32_t all[8] = {201, 202, 203, 204, 218, 219, 220, 100};
    inks.assign(all, all + ink_num);
    band.resize(size_t(kWidth) * ink_num * kBand);
    // A fixed pattern, equal in every run, so that digests of different worker counts can be
    // compared. Byte 0 is 0 and byte 1 is 187 (2654435761 >> 13 = 324027, low byte 187).
    for (size_t i = 0; i < band.size(); ++i) band[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    // The inks are interleaved: plane c starts at byte c and its next pixel lies ink_num bytes on.
    for (int c = 0; c < ink_num; ++c) planes.push_back(band.data() + c);
    zr::testkit::SetupStage(store, {std::string(ZR_BENCH_DIR) + "/fake_htif_dither.so", Resource(), workers});
    store.SetInts(786, inks);
    store.SetInts(518, inks);
    store.SetInt(1610, layers);
    store.SetInt(770, 360);
    store.SetInt(771, 360);
    group = {ink_num, inks.data(), 1, group_convs};
    base = {0, 100, 100, 1, &group, 0, nullptr};
    image = {360, 360, kWidth, kHeight, ZRHR_DATA_INK, 1, inks.data(), ink_num};
    conv = {0, ink_num, inks.data(), 0, 0, nullptr};
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    stage.SetPRTInfoSet(&store);
    stage.SetCorvelStruct(&holder);
    // The stage is created only if the parameters were copied, and both steps come after the store
    // and holder were connected above. BM_StackedPage checks ok before it runs a page.
    ok = holder.CopyAPIStParams(&base, 1, &image, 1, &conv) == 0 && stage.CreateInstance() == 0;
  }

  void Take(const CHTOutputSet& set) {
    if (!keep_digest) return;
    // The last entry of set.layers is left out of the digest.
    for (int k = 0; k + 1 < static_cast<int>(set.layers.size()); ++k) {
      const HT_DO_OUTPUT_ST& g = set.layers[static_cast<size_t>(k)].group_output[0];
      // outputLineSize covers all inks, so this is one ink's share: 4,000 bytes for 4 inks give
      // 1,000. With no inks it stays 0 and nothing is read.
      const int per = g.inkNum > 0 ? g.outputLineSize / g.inkNum : 0;
      for (int i = 0; i < g.inkNum; ++i)
        for (int l = 0; l < set.line_num; ++l) {
          const uint8_t* p = g.outputData + static_cast<int64_t>(i) * g.inkOffset + static_cast<int64_t>(l) * per;
          // The digest depends on byte order, page line and layer. As the loops finish one ink
          // before the next, it also depends on how the lines are grouped into sets.
          for (int b = 0; b < per; ++b) digest = digest * 1099511628211u + p[b] + uint64_t(set.v_pos + l) * 7 + k;
        }
    }
  }

  std::string error;
  bool Fail(const char* step, int r) {
    char text[96];
    // Codes appear in hexadecimal, the line count of the "lines" step too: 384 lines read 0x180.
    std::snprintf(text, sizeof text, "%s: %#x", step, static_cast<unsigned>(r));
    error = text;
    return false;
  }

  bool keep_digest = false;

  bool Page() {
    int r = stage.StartPage(&holder, 0);
    if (r != 0) return Fail("page start", r);
    // Reset for each page, so the digest covers the last page alone.
    digest = 0;
    int64_t lines = 0;
    for (int top = 0; top < kHeight; top += kBand) {
      // Every band sends the same bytes; only the area moves down the page.
      ZRHR_BANDBMP_INFO_2 bmp{planes.data(), kWidth * static_cast<int>(inks.size()), 0};
      ZRHR_AREA_INFO area{{0, top, kWidth, top + kBand}, {0, top, kWidth, top + kBand}};
      r = stage.PrepareHalftone(1, &area, 1, &bmp, 1, holder.GetImageInfo(), 1);
      if (r != 0) return Fail("band", r);
      r = stage.Halftone();
      if (r != 0) return Fail("halftone", r);
      lines += stage.GetHalftoneData()->line_num;
      Take(*stage.GetHalftoneData());
    }
    // Lines the stage still holds come out here, so the total can be checked only after this call.
    r = stage.RemainData();
    if (r != 0) return Fail("drain", r);
    lines += stage.GetHalftoneData()->line_num;
    Take(*stage.GetHalftoneData());
    if (lines != kHeight) return Fail("lines", static_cast<int>(lines));
    return stage.EndPage(0) == 0;
  }
};

// The planes' digest of one worker per (layers, inks).
std::map<std::pair<int, int>, uint64_t>& Single() {
  // Outlives the single benchmark runs, which is how a run with more workers finds the result of
  // the one-worker run.
  static std::map<std::pair<int, int>, uint64_t> m;
  return m;
}

void BM_StackedPage(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0)), inks = static_cast<int>(state.range(1)),
            workers = static_cast<int>(state.range(2));
  PageRun run(layers, inks, workers);
  if (!run.ok) {
    state.SkipWithError("stage could not be created");
    return;
  }
  for (auto _ : state) {
    if (!run.Page()) {
      state.SkipWithError(run.error.c_str());
      return;
    }
  }
  // One page is 8000 x 512 = 4,096,000 pixels. The rate uses the time of the timed loop, so the
  // digest page below does not lower it.
  state.counters["px/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
  // One more page after the timed loop, for the planes' digest.
  run.keep_digest = true;
  const bool digest_ok = run.Page();
  if (!digest_ok) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // A missing entry is created as 0. If the one-worker run was filtered out, "same" therefore
  // compares with 0 and not with a real page.
  auto& single = Single()[{layers, inks}];
  if (workers == 1) single = run.digest;
  state.counters["same"] = single == run.digest ? 1 : 0;
  run.stage.EndJob();
}

void BM_MemcpyPage(benchmark::State& state) {
  // Sized for 8 inks, 8,192,000 bytes a band; beside a 4-ink run it moves twice the input bytes.
  std::vector<uint8_t> from(size_t(kWidth) * 8 * kBand, 1), to(from.size());
  for (auto _ : state) {
    for (int top = 0; top < kHeight; top += kBand) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::ClobberMemory();
    }
  }
  state.counters["px/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int layers : {2, 4})
    for (int inks : {4, 8})
      for (int w : {1, 2, 4, 8, 15}) b->Args({layers, inks, w});
}

}  // namespace

// Wall time is used because the work is spread over worker threads, which the main thread's CPU
// time would not show.
BENCHMARK(BM_StackedPage)->Apply(Args)->ArgNames({"S", "inks", "workers"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
