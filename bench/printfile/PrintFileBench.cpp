// Bands of 4 inks x 64 lines x 8,000 pixels (1 or 2 bits) written by the DTF
// and UV print-file writers to a host that copies every chunk into a sink;
// the rate is body bytes the host receives per second. memcpy of the same
// body in chunks of one line record is the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/writer/DtfFilePrintData.h"
#include "render/writer/UvFilePrintData.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "testkit/params/PrintModeSetup.h"

namespace {

constexpr int kInks = 4, kLines = 64, kWidth = 8000, kPageLines = 1 << 30;

struct Sink {
  std::vector<signed char> bytes = std::vector<signed char>(1 << 20);
  int64_t total = 0;
  static int Take(void* ctx, signed char* data, int size) {
    auto* s = static_cast<Sink*>(ctx);
    std::memcpy(s->bytes.data(), data, static_cast<size_t>(size) <= s->bytes.size() ? static_cast<size_t>(size) : 0);
    s->total += size;
    return 1;
  }
};

// A print mode, a page of kWidth pixels and a command resource without
// phases; the writer's job and page started.
struct Setup {
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  std::string resource = "/tmp/zr_pf_bench_" + std::to_string(::getpid()) + ".res";
  int32_t channel = 50, all = 100;
  ZRHR_IMAGE_INFO image{360, 360, kWidth, kPageLines / 4, ZRHR_DATA_RGB, 1, &channel, 3};
  ZRHR_CONVERT_INFO conv{0, 1, &all, 0, 0, nullptr};
  ZRHR_BASE_INFO base{0, 100, 100, 0, nullptr, 0, nullptr};
  std::vector<int32_t> codes = {201, 202, 203, 204};

  Setup(int spool, int bits) {
    zr::testkit::SetupPrintMode(store);
    zr::testkit::WriteComResFile(zr::testkit::ComResFile{"110", {}}, resource);
    store.SetString(268, resource);
    store.SetInt(1295, 0);
    store.SetInt(777, 0);
    store.SetInt(771, 360);
    store.SetInt(1568, bits);
    store.SetInts(2348, {11, 12, 13, 14});
    store.SetInts(2345, codes);
    store.SetInt(2342, kPageLines);
    store.Declare(2364, PRT_KIND_INT_ARRAY);
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(spool);
  }
  ~Setup() { std::remove(resource.c_str()); }
  bool Start(CPrintFileData& w, int spool, Sink& sink) {
    if (holder.CopyAPIStParams(&base, 1, &image, 1, &conv) != 0) return false;
    w.SetPRTInfoSet(&store);
    w.SetCorvelStruct(&holder);
    signed char ht[kInks] = {0, 1, 2, 3};
    return w.CreateInstance(spool, reinterpret_cast<void*>(&Sink::Take), &sink) == 0 && w.StartJob() == 0 &&
           w.PreStartPage(&holder) == 0 && w.StartPage(&holder, kInks, codes.data(), ht, nullptr, 0) == 0;
  }
};

// Planes with dots in about one byte of `sparse`.
std::vector<uint8_t> Planes(int bits, int sparse) {
  std::vector<uint8_t> p(static_cast<size_t>(kInks) * kLines * (kWidth * bits / 8));
  std::mt19937 rng(5);
  for (auto& b : p) b = rng() % static_cast<unsigned>(sparse) == 0 ? static_cast<uint8_t>(rng() | 1) : 0;
  return p;
}

void RunWriter(benchmark::State& state, CPrintFileData& w, Setup& s, Sink& sink, int bits) {
  std::vector<uint8_t> planes = Planes(bits, static_cast<int>(state.range(1)));
  const int line_bytes = kWidth * bits / 8;
  HT_DO_OUTPUT_ST rec{};
  rec.outputData = planes.data();
  rec.outputLineNum = kLines;
  rec.outputHeadNum = 1;
  rec.bufferHeight = kLines;
  rec.outputLineSize = kInks * line_bytes;
  rec.inkOffset = kLines * line_bytes;
  rec.inkNum = kInks;
  for (int i = 0; i < kInks; ++i) rec.inkCode[i] = s.codes[static_cast<size_t>(i)];
  int top = 0;
  for (auto _ : state) {
    CHTOutputSet set;
    set.v_pos = top;
    set.line_num = kLines;
    set.layers.resize(1);
    set.layers[0].group_output.assign(1, rec);
    if (w.CreatePrintData(set, kInks, s.codes.data(), 0) != 0) {
      state.SkipWithError("band refused");
      return;
    }
    top += kLines;
  }
  state.SetBytesProcessed(sink.total);
  state.counters["body_per_band"] = static_cast<double>(sink.total) / static_cast<double>(state.iterations());
}

template <class Writer, int kSpool>
void BM_Writer(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  Setup s(kSpool, bits);
  Sink sink;
  Writer w;
  if (!s.Start(w, kSpool, sink)) {
    state.SkipWithError("no page");
    return;
  }
  sink.total = 0;
  RunWriter(state, w, s, sink, bits);
}
void BM_Dtf(benchmark::State& state) { BM_Writer<CDtfFilePrintData, 6>(state); }
void BM_Uv(benchmark::State& state) { BM_Writer<CUvFilePrintData, 7>(state); }

// The UV body of one band (one record per line and ink) copied chunk by chunk.
void BM_MemcpyLines(benchmark::State& state) {
  const size_t line = static_cast<size_t>(kWidth * state.range(0) / 8);
  std::vector<signed char> from(line * kInks * kLines, 1), to(line);
  int64_t total = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < from.size(); at += line) {
      std::memcpy(to.data(), from.data() + at, line);
      benchmark::ClobberMemory();
    }
    total += static_cast<int64_t>(from.size());
  }
  state.SetBytesProcessed(total);
}

}  // namespace

// (bits, one byte in N carries dots)
BENCHMARK(BM_Dtf)->Args({1, 1})->Args({2, 1})->Args({2, 20});
BENCHMARK(BM_Uv)->Args({1, 1})->Args({2, 1})->Args({2, 20});
BENCHMARK(BM_MemcpyLines)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
