// Device pixels per second of the band path (colour conversion + ordered
// dither through the halftone controller), 4 and 8 inks, 8,000 pixels a line,
// two lines a band, 1-bit and 2-bit output, one thread; beside it in the same
// run, Little CMS converting the same RGB lines to the same number of channels
// through a device link of the same grid (the conversion step alone), and a
// plain memcpy of the output planes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/common/LcmsPeer.h"
#include "testkit/engine/BandJobKit.h"

namespace {

using namespace zr::hte;
using zr::testkit::BandContent;

constexpr int32_t kWidth = 8000;

struct Input {
  explicit Input(BandContent content) {
    for (int i = 0; i < 6; ++i) {
      planes[i].resize(kWidth);
      zr::testkit::FillRgb(planes[i], i % 3, i / 3, content);
      lines[i] = planes[i].data();
    }
    interleaved.resize(2 * kWidth * 3);
    for (int l = 0; l < 2; ++l)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) interleaved[(l * kWidth + x) * 3 + c] = planes[l * 3 + c][x];
  }
  std::vector<uint8_t> planes[6];
  const uint8_t* lines[6];
  std::vector<uint8_t> interleaved;
};

int32_t OutputType(int inks) { return inks == 4 ? 1 : 9; }

// The job of a benchmark row (range(0): inks, range(1): bits); null after
// reporting the error.
std::unique_ptr<zr::testkit::BandJobKit> StartJob(benchmark::State& state) {
  zr::testkit::BandJobShape s;
  s.outputType = OutputType(static_cast<int>(state.range(0)));
  s.bits = static_cast<int32_t>(state.range(1));
  s.width = kWidth;
  auto kit = std::make_unique<zr::testkit::BandJobKit>(s);
  if (kit->ok()) return kit;
  state.SkipWithError("job did not start");
  return nullptr;
}

// range(2): content.
void BM_HtcHalftone(benchmark::State& state) {
  const auto job = StartJob(state);
  if (job == nullptr) return;
  zr::testkit::BandJobKit& kit = *job;
  const Input in(static_cast<BandContent>(state.range(2)));
  const uint32_t hc = Htc_GetHalftoneColorNum(kit.htc);
  std::vector<std::vector<uint8_t>> planes(2 * hc, std::vector<uint8_t>(Htc_GetWriteOutBufSize(kit.htc, 0)));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  int32_t v = 0;
  for (auto _ : state) {
    if (Htc_Halftone<CprBuild>(kit.htc, out.data(), nullptr, in.lines, nullptr, kWidth, 0, 2, v) != 0)
      state.SkipWithError("band failed");
    benchmark::DoNotOptimize(out[0][0]);
    v = (v + 2) & 0xFFFF;
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

// The conversion step alone, for the split of the band's time.
void BM_HtcConvertColor(benchmark::State& state) {
  const auto job = StartJob(state);
  if (job == nullptr) return;
  zr::testkit::BandJobKit& kit = *job;
  const Input in(static_cast<BandContent>(state.range(2)));
  const uint32_t inks = Cgr_GetOutputColorNum(kit.colours);
  std::vector<std::vector<uint8_t>> buf(2 * inks, std::vector<uint8_t>(Htc_GetWriteInkBufSize(kit.htc)));
  std::vector<void*> out;
  for (auto& b : buf) out.push_back(b.data());
  int32_t start = 0, size = 0, v = 0;
  for (auto _ : state) {
    Htc_ConvertColor(kit.htc, out.data(), &start, &size, in.lines, nullptr, kWidth, 0, 2, v);
    v = (v + 2) & 0xFFFF;
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LcmsConvert(benchmark::State& state) {
  const auto inks = static_cast<uint32_t>(state.range(0));
  const zrbench::LcmsPeer peer(inks, 64);
  if (!peer.ok()) {
    state.SkipWithError("no transform");
    return;
  }
  const Input in(static_cast<BandContent>(state.range(2)));
  std::vector<uint8_t> out(2 * kWidth * inks);
  for (auto _ : state) {
    peer.Convert(in.interleaved.data(), out.data(), 2 * kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MemcpyPlanes(benchmark::State& state) {
  const auto inks = static_cast<size_t>(state.range(0));
  const size_t bytes = 2 * inks * (kWidth * static_cast<size_t>(state.range(1)) / 8);
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int inks : {4, 8})
    for (int bits : {1, 2})
      for (int content : {0, 1, 2}) b->Args({inks, bits, content});
}
BENCHMARK(BM_HtcHalftone)->Apply(Args)->ArgNames({"inks", "bits", "content"});
BENCHMARK(BM_HtcConvertColor)->Apply(Args)->ArgNames({"inks", "bits", "content"});
BENCHMARK(BM_LcmsConvert)->Apply(Args)->ArgNames({"inks", "bits", "content"});
BENCHMARK(BM_MemcpyPlanes)->Apply(Args)->ArgNames({"inks", "bits", "content"});

}  // namespace

BENCHMARK_MAIN();
