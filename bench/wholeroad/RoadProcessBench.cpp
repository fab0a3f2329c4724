// Letter pages at 720 dpi (5,940 x 7,920 RGB) rendered by a whole process
// each iteration, 15 halftone workers, bands of 256 lines, command output
// (spool type 0). Two pages, each written once before any timing as a binary
// PNM and as a PNG (libpng's defaults), so that the files are in the page
// cache:
//   the benchmark page -- ramps with noise inside a white margin: its PNG
//                         compresses to 45 % of the samples (63 MB), the
//                         worst case for the PNG road;
//   artwork            -- the sample kit's page, each pixel made 2 x 2 and
//                         tiled over the letter page: flat colours and
//                         edges as printed artwork has, a PNG of about
//                         0.5 MB.
// Each iteration forks and runs one program and waits for it to exit; the
// time is the parent's from the fork to the child's end, the counter the
// child's processor time.
//   BM_RoadAlone/page:P -- zr_road_once: the plug-in road alone in a process
//                       of its own (the plug-in loaded, one whole one-page
//                       job, the rows handed over straight from the mapped
//                       PNM, the command bytes only counted): what any
//                       one-page process pays besides the host's own work;
//                       P = 0 the benchmark page, 2 the artwork;
//   BM_HostTool/page:P -- zrhr-render: the rows handed over where they lie
//                       in the mapped file (P = 0, the benchmark page's PNM)
//                       or decoded band by band ahead of the render (P = 1,
//                       the benchmark page's PNG; P = 2, the artwork's PNG),
//                       the stream written to a file and decoded as it
//                       comes, the file read back and the verdict printed,
//                       into a new output folder each time (made and removed
//                       outside the timing);
//   BM_HostOverRoad/page:P -- the host tool and the road alone on the same
//                       page (the road from that page's PNM) in turn, pair
//                       by pair (which goes first alternates), so that a
//                       machine whose speed drifts moves both alike: the
//                       time is the host tool's, the counters the road
//                       alone's mean and the median of the pairs' host /
//                       road ratios.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/LetterPage.h"
#include "bench/common/PluginHost.h"
#include "tools/zrhr-render/PageImage.h"

namespace {

constexpr int kWidth = zrbench::kLetterWidth, kHeight = zrbench::kLetterHeight, kWorkers = 15;
constexpr const char* kBand = "256";

// Writes the letter-size rows as a binary PNM and as a PNG.
bool WritePage(const std::vector<uint8_t>& rgb, const std::string& ppm, const std::string& png) {
  std::ofstream out(ppm, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  out.close();
  return out.good() && SavePng(png, kWidth, kHeight, 3, rgb.data()).empty();
}

// The sample kit's page, each pixel 2 x 2, tiled over the letter page.
bool Artwork(std::vector<uint8_t>& rgb) {
  PageReader reader;
  if (!reader.Open(ZR_SAMPLE_PAGE).empty() || reader.bits() != 8) return false;
  const size_t w = static_cast<size_t>(reader.width()), h = static_cast<size_t>(reader.height());
  std::vector<uint8_t> src(reader.RowBytes() * h);
  if (!reader.ReadRows(reader.height(), src.data()).empty()) return false;
  rgb.resize(size_t{kWidth} * 3 * kHeight);
  for (size_t y = 0; y < kHeight; ++y)
    for (size_t x = 0; x < kWidth; ++x)
      std::memcpy(&rgb[(y * kWidth + x) * 3], &src[((y / 2 % h) * w + x / 2 % w) * 3], 3);
  return true;
}

struct Files {
  std::string dir, ppm, png, art_ppm, art_png, ini;
  bool ok = false;
  Files() {
    dir = "/tmp/zr_road_process_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    ppm = dir + "/page.ppm";
    png = dir + "/page.png";
    art_ppm = dir + "/art.ppm";
    art_png = dir + "/art.png";
    ini = zrbench::IniWithWorkers(ZR_SAMPLE_INI, "process", kWorkers);
    std::vector<uint8_t> art;
    ok = WritePage(zrbench::LetterPage(), ppm, png) && Artwork(art) && WritePage(art, art_ppm, art_png);
  }
  ~Files() {
    std::remove(ini.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& PageFiles() {
  static const Files files;
  return files;
}

// Runs argv to its end; false unless it exited with 0. `cpu` gets the
// child's user and system time in seconds.
bool Run(const std::vector<std::string>& args, double& cpu) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage use {};
  if (::wait4(pid, &status, 0, &use) != pid) return false;
  cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
        static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(benchmark::State& state, double cpu) {
  state.counters["child_cpu_ms"] =
      benchmark::Counter(cpu * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

// The road alone on page P's PNM: the artwork's (2) or the benchmark page's.
bool RunRoad(const Files& f, int page, double& cpu) {
  return Run({ZR_ROAD_ONCE, ZR_PLUGIN, f.ini, page == 2 ? f.art_ppm : f.ppm, kBand}, cpu);
}

// The host tool's output folder, removed before each run (outside any timing)
// so that every run makes a new one.
std::string OutDir(const Files& f) { return f.dir + "/out"; }
void ClearOut(const Files& f) {
  std::error_code ec;
  std::filesystem::remove_all(OutDir(f), ec);
}

// The host tool on the benchmark page's PNM (0) or PNG (1), or on the
// artwork's PNG (2).
bool RunHost(const Files& f, int page, double& cpu) {
  const std::string& image = page == 0 ? f.ppm : page == 1 ? f.png : f.art_png;
  return Run({ZR_HOST_TOOL, "--plugin", ZR_PLUGIN, "--ini", f.ini, "--image", image, "--spool-types", "0",
              "--band-lines", kBand, "--quiet", "--out-dir", OutDir(f)},
             cpu);
}

// One run a timed iteration, the children's processor time as a counter.
template <class RunOne>
void TimeRuns(benchmark::State& state, const char* failure, RunOne run_one) {
  const Files& f = PageFiles();
  if (!f.ok) {
    state.SkipWithError("page files not written");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearOut(f);
    state.ResumeTiming();
    double cpu = 0;
    if (!run_one(f, cpu)) {
      state.SkipWithError(failure);
      break;
    }
    total += cpu;
  }
  Report(state, total);
}

void BM_RoadAlone(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  TimeRuns(state, "zr_road_once failed", [page](const Files& f, double& cpu) { return RunRoad(f, page, cpu); });
}

void BM_HostTool(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  TimeRuns(state, "zrhr-render failed", [page](const Files& f, double& cpu) { return RunHost(f, page, cpu); });
}

void BM_HostOverRoad(benchmark::State& state) {
  const Files& f = PageFiles();
  if (!f.ok) {
    state.SkipWithError("page files not written");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  double road_total = 0;
  bool host_first = false;
  for (auto _ : state) {
    double cpu = 0, host = 0, road = 0;
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      const bool is_host = (k == 0) == host_first;
      if (is_host) ClearOut(f);
      const auto t0 = Clock::now();
      const int page = static_cast<int>(state.range(0));
      ok = is_host ? RunHost(f, page, cpu) : RunRoad(f, page, cpu);
      (is_host ? host : road) = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    if (!ok) {
      state.SkipWithError("a run failed");
      break;
    }
    host_first = !host_first;
    state.SetIterationTime(host);
    road_total += road;
    ratios.push_back(host / road);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  state.counters["road_ms"] = benchmark::Counter(road_total * 1e3 / static_cast<double>(n));
  state.counters["host_over_road"] = benchmark::Counter(n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2);
}

}  // namespace

BENCHMARK(BM_RoadAlone)->ArgName("page")->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HostTool)
    ->ArgName("page")
    ->DenseRange(0, 2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_HostOverRoad)->ArgName("page")->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
