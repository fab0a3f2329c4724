// Stacked Rastel2 output: S layers of a 2-ink, 1-bit page of 2,880 x 1,024
// pixels in bands of 128 lines, microweaved by the real library on T worker
// threads; the host copies every chunk into a sink and hashes it, so that
// the bytes of every thread count can be compared (counter "hash").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/writer/Rastel2PrintData.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/ModelFileWriter.h"
#include "testkit/microweave/SimpleModelValues.h"
#include "testkit/params/PrintModeSetup.h"

namespace {

// Measures how page time changes with layer and thread count when a writer turns bit planes into
// output chunks. One shared fixture holds the parameter store, the resource files and a single
// band of random planes; each run sets its counts there, creates a writer and sends pages band by
// band. Chunks come back through a callback that copies and hashes them. A plain copy of the same
// amount of plane data gives the comparison rate.
constexpr int kWidth = 2880, kHeight = 1024, kBand = 128, kInks = 2, kUnit = 32;
constexpr int kLineBytes = kWidth / 8;

struct Sink {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);
  size_t bytes = 0;
  uint64_t hash = 1469598103934665603ull;
  static int Take(void* ctx, signed char* data, int size) {
    auto* s = static_cast<Sink*>(ctx);
    const auto n = static_cast<size_t>(size);
    if (n > s->buffer.size()) s->buffer.resize(n);
    std::memcpy(s->buffer.data(), data, n);
    // Samples every 61st byte, starting anew at each chunk: a chunk of 100 bytes adds bytes 0 and
    // 61. The hash thus depends on where chunks are split as well as on their content.
    for (size_t i = 0; i < n; i += 61) s->hash = (s->hash ^ s->buffer[i]) * 1099511628211ull;
    s->bytes += n;
    return 1;
  }
};

// The image and conversion records point at arrays inside this object, so it must stay where it
// was built and not be copied. The files in its directory live as long as it does.
struct Setup {
  std::string dir;
  zr::testkit::FakePrtInfoSet store;
  ZRHR_BASE_INFO base{0, kWidth, kHeight, 0, nullptr, 0, nullptr};
  int32_t ch_codes[1] = {50};
  int32_t conv_inks[1] = {100};
  ZRHR_IMAGE_INFO image{720, 720, kWidth, kHeight, ZRHR_DATA_RGB, 1, ch_codes, 3};
  ZRHR_CONVERT_INFO conv{0, 1, conv_inks, 0, 0, nullptr};
  CCorvelStructCTRL holder;
  std::vector<uint8_t> planes;

  Setup() {
    dir = "/tmp/zr_r2bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    zr::testkit::SetupPrintMode(store);
    zr::testkit::WriteComResFile(zr::testkit::ComResFile{"100", {}}, dir + "/cr.res");
    store.SetString(268, dir + "/cr.res");
    zr::testkit::ModelFile model;
    model.Raw(768, zr::testkit::mw::BuildSimpleTransform(kUnit, 1, {{1, 0x11}, {2, 0x12}}));
    model.Raw(256, zr::testkit::mw::BuildCompressed(zr::testkit::mw::SmallModel(1, 6)));
    model.Write(dir + "/model.mwr");
    store.SetString(265, std::string(ZR_OUT_DIR) + "/libZRHR_MWQ9.so");
    store.SetString(266, dir + "/model.mwr");
    for (const auto& [id, values] : zr::testkit::mw::SimpleModelValues()) store.SetInts(id, values);
    store.SetInts(814, {1});
    store.SetInt(1295, 0);
    store.SetInt(777, 0);
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    holder.CopyAPIStParams(&base, 1, &image, 1, &conv);
    planes.resize(static_cast<size_t>(kInks) * kBand * kLineBytes);
    std::mt19937 rng(5);
    // ANDing two draws sets each bit with probability 1/4, so about a quarter of the dots are on.
    // The fixed seed gives every run the same planes, without which hashes could not be compared.
    for (auto& b : planes) b = static_cast<uint8_t>(rng() & rng());
  }
  ~Setup() { std::filesystem::remove_all(dir); }
};

Setup& Shared() {
  static Setup s;
  return s;
}

void BM_Stacked(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  Setup& s = Shared();
  // The store is shared and outlives the run, so both counts are written each time; otherwise the
  // previous run's values would remain.
  s.store.SetInt(1610, layers);
  s.store.SetInt(289, threads);
  Sink sink;
  CRastel2PrintData w;
  w.SetPRTInfoSet(&s.store);
  w.SetCorvelStruct(&s.holder);
  if (w.CreateInstance(0, reinterpret_cast<void*>(&Sink::Take), &sink) != 0) {
    state.SkipWithError("writer not created");
    return;
  }
  int32_t codes[kInks] = {201, 202};
  signed char ht[kInks] = {1, 2};
  uint64_t hash = 0;
  for (auto _ : state) {
    // Restarted for each page, so the reported value covers one page and does not depend on the
    // number of iterations.
    sink.hash = 1469598103934665603ull;
    if (w.StartPage(&s.holder, kInks, codes, ht, nullptr, 0) != 0) {
      state.SkipWithError("page start");
      return;
    }
    for (int y = 0; y < kHeight; y += kBand) {
      CHTOutputSet set;
      set.v_pos = y;
      set.line_num = kBand;
      set.layers.resize(static_cast<size_t>(layers));
      HT_DO_OUTPUT_ST o{};
      o.outputData = s.planes.data();
      o.outputLineNum = kBand;
      o.outputHeadNum = 1;
      // A line size spans both inks, 2 x 360 = 720 bytes, while the planes lie one after the
      // other: the second ink starts at 128 x 360 = 46,080.
      o.outputLineSize = kInks * kLineBytes;
      o.inkOffset = kBand * kLineBytes;
      o.inkNum = kInks;
      o.vPos = y;
      // Every layer gets the same record and so reads the same planes; more layers add work but no
      // input memory.
      for (auto& l : set.layers) l.group_output.assign(1, o);
      if (w.CreatePrintData(set, kInks, codes, 0) != 0) {
        state.SkipWithError("band");
        return;
      }
    }
    if (w.EndPage(1, 0) != 0) {
      state.SkipWithError("page end");
      return;
    }
    // Taken after the page end, so chunks sent by that call are included.
    hash = sink.hash;
  }
  const double units = static_cast<double>(kHeight / kUnit) * static_cast<double>(state.iterations());
  state.counters["units/s"] = benchmark::Counter(units, benchmark::Counter::kIsRate);
  // The remainder stays below 2^53, so the double holds it exactly.
  state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * layers * kInks * kHeight * kLineBytes);
  w.EndJob();
}
// Real time is used because work done on worker threads is not in the calling thread's CPU time.
BENCHMARK(BM_Stacked)
    ->ArgsProduct({{1, 2, 4, 16}, {1, 2, 4, 8, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: copying the same plane bytes once.
void BM_MemcpyPlanes(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  Setup& s = Shared();
  std::vector<uint8_t> dst(s.planes.size());
  for (auto _ : state) {
    for (int l = 0; l < layers; ++l)
      for (int y = 0; y < kHeight; y += kBand) {
        // Copies the whole band of 92,160 bytes; eight bands make the 737,280 bytes counted per
        // layer.
        std::memcpy(dst.data(), s.planes.data(), s.planes.size());
        benchmark::DoNotOptimize(dst.data());
      }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * layers * kInks * kHeight * kLineBytes);
}
BENCHMARK(BM_MemcpyPlanes)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
