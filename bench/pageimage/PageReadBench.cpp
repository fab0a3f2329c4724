// Peak resident memory of reading a tall RGB PNG page (600 pixels wide,
// 20000 and 60000 rows), measured in a child process per read:
//   Whole     -- LoadPageImage, which holds the whole page (the host's former
//                reading, and still the road of an interlaced PNG);
//   BandByBand -- PageReader, which the host stand-in uses: one buffer of 64
//                rows, filled band after band down the page.
// Each iteration forks an idle child first (its peak is the baseline the
// parent's pages give every child) and then the reading child; the counters
// are the reading child's peak over that baseline and the page's own size
// (width x height x 3 bytes), both in kB. The time is that of both children.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/zrhr-render/PageImage.h"

namespace {

constexpr int kWidth = 600, kBand = 64;

// A page of `height` rows with varied content (so the PNG is not trivially
// small), written once per height.
std::string TallPage(int height) {
  const std::string path = "/tmp/zr_pageimage_bench_" + std::to_string(::getpid()) + "_" + std::to_string(height) + ".png";
  if (::access(path.c_str(), R_OK) == 0) return path;
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  if (!SavePng(path, kWidth, height, 3, px.data()).empty()) return {};
  return path;
}

// Peak resident kB of a child that runs `work`.
long ChildPeakKb(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ru.ru_maxrss;
}

void Run(benchmark::State& state, const std::function<bool(const std::string&)>& read) {
  const int height = static_cast<int>(state.range(0));
  const std::string page = TallPage(height);
  if (page.empty()) {
    state.SkipWithError("cannot write the page");
    return;
  }
  long over = 0;
  for (auto _ : state) {
    const long base = ChildPeakKb([] { return true; });
    const long peak = ChildPeakKb([&] { return read(page); });
    if (base < 0 || peak < 0) {
      state.SkipWithError("the read failed");
      return;
    }
    over = peak - base;
  }
  state.counters["peak_over_baseline_kB"] = static_cast<double>(over);
  state.counters["page_kB"] = static_cast<double>(kWidth) * height * 3 / 1024.0;
  std::remove(page.c_str());
}

void BM_Whole(benchmark::State& state) {
  Run(state, [](const std::string& path) {
    PageImage img;
    const bool ok = LoadPageImage(path, img).empty();
    benchmark::DoNotOptimize(img.data.data());
    return ok;
  });
}

void BM_BandByBand(benchmark::State& state) {
  Run(state, [](const std::string& path) {
    PageReader reader;
    if (!reader.Open(path).empty()) return false;
    std::vector<uint8_t> band(reader.RowBytes() * kBand);
    for (int top = 0; top < reader.height(); top += kBand) {
      const int rows = std::min(kBand, reader.height() - top);
      if (!reader.ReadRows(rows, band.data()).empty()) return false;
      benchmark::DoNotOptimize(band.data());
    }
    return true;
  });
}

BENCHMARK(BM_Whole)->Arg(20000)->Arg(60000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandByBand)->Arg(20000)->Arg(60000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
