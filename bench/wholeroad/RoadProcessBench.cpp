// A letter page at 720 dpi (5,940 x 7,920 RGB, ramps with noise inside a
// white margin) rendered by a whole process each iteration, 15 halftone
// workers, bands of 256 lines, command output (spool type 0); the page is
// written once before any timing, as a binary PNM and as a PNG (libpng's
// defaults), so both files are in the page cache. Each iteration forks and
// runs one program and waits for it to exit; the time is the parent's from
// the fork to the child's end, the counter the child's processor time.
//   BM_RoadAlone     -- zr_road_once: the plug-in road alone in a process of
//                       its own (the plug-in loaded, one whole one-page job,
//                       the rows handed over straight from the mapped PNM,
//                       the command bytes only counted): what any one-page
//                       process pays besides the host's own work;
//   BM_HostTool/pnm  -- zrhr-render on the PNM: the rows handed over where
//   BM_HostTool/png     they lie in the mapped file (PNM) or decoded band by
//                       band ahead of the render (PNG), the
//                       stream written to a file and decoded as it comes, the
//                       file read back and the verdict printed, into a new
//                       output folder each time (made and removed outside
//                       the timing);
//   BM_HostOverRoad  -- the two in turn, pair by pair (which goes first
//                       alternates), so that a machine whose speed drifts
//                       moves both alike: the time is the host tool's, the
//                       counters the road alone's mean and the median of the
//                       pairs' host / road ratios.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct Files {
  std::string dir, ppm, png, ini;
  bool ok = false;
  Files() {
    dir = "/tmp/zr_road_process_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    ppm = dir + "/page.ppm";
    png = dir + "/page.png";
    ini = zrbench::IniWithWorkers(ZR_SAMPLE_INI, "process", kWorkers);
    const std::vector<uint8_t> rgb = zrbench::LetterPage();
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    out.close();
    ok = out.good() && SavePng(png, kWidth, kHeight, 3, rgb.data()).empty();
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

bool RunRoad(const Files& f, double& cpu) { return Run({ZR_ROAD_ONCE, ZR_PLUGIN, f.ini, f.ppm, kBand}, cpu); }

// The host tool's output folder, removed before each run (outside any timing)
// so that every run makes a new one.
std::string OutDir(const Files& f) { return f.dir + "/out"; }
void ClearOut(const Files& f) {
  std::error_code ec;
  std::filesystem::remove_all(OutDir(f), ec);
}

// The host tool on the PNM (0) or the PNG (1).
bool RunHost(const Files& f, int png, double& cpu) {
  const std::string& image = png == 0 ? f.ppm : f.png;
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

void BM_RoadAlone(benchmark::State& state) { TimeRuns(state, "zr_road_once failed", RunRoad); }

void BM_HostTool(benchmark::State& state) {
  const int png = static_cast<int>(state.range(0));
  TimeRuns(state, "zrhr-render failed", [png](const Files& f, double& cpu) { return RunHost(f, png, cpu); });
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
      ok = is_host ? RunHost(f, static_cast<int>(state.range(0)), cpu) : RunRoad(f, cpu);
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

BENCHMARK(BM_RoadAlone)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HostTool)->ArgName("png")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HostOverRoad)->ArgName("png")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
