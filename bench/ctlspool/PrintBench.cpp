// Throughput of the print handle: a spool file sent in 64 KiB pieces through
// the connection into the simulated printer with nothing recorded, beside a
// plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/spooling/PrinterSpooler.h"
#include "testkit/simprinter/Stage.h"

namespace fs = std::filesystem;
using zr::plist::Value;

namespace {

constexpr std::size_t kBytes = 32u << 20;

// The environment variable set here holds for the whole process, so one instance is shared. It and
// the module directory point into the temporary root before the printer is staged.
struct Setup {
  Setup() {
    std::string t = (fs::temp_directory_path() / "zrbench.XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, which is why the template is a writable
    // string and not a literal.
    root = mkdtemp(t.data());
    const std::string program = root + "/";
    ZRMarsk::StdUtilMac::SetModuleDirForTesting(program);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    zr::testkit::WriteSupportPrinterList(program);
    zr::testkit::StageOnePrinter(program, root + "/capture", {{"NullSink", Value(true)}});
    spool = root + "/job.prn";
    std::vector<char> bytes(kBytes, 'x');
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a print can read the file.
    std::ofstream(spool, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~Setup() { fs::remove_all(root); }
  std::string root, spool;
};

// Built on the first call, so a run filtered to the memcpy row never writes the 32 MiB spool file.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_PrintToNullSink(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    ZRMarsk::IPrinterSpooler::Handle h = nullptr;
    ZRMarsk::IPrinterSpooler::Create(&h, "USB001:PX-1", s.spool, "bench", 1, false, "");
    std::int32_t status = 0, error = 0;
    const std::int32_t r = ZRMarsk::IPrinterSpooler::Print(h, 1, 1, 1, &status, &error);
    // Deleted before the result is checked, so a failed print releases its handle too. Creating
    // and deleting the handle are inside the timed loop.
    ZRMarsk::IPrinterSpooler::Delete(h);
    if (r != 0) state.SkipWithError("print failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PrintToNullSink)->Unit(benchmark::kMillisecond);

void BM_MemcpyPeer(benchmark::State& state) {
  // Both buffers are filled before the loop, so first-touch page faults stay out of the timing.
  std::vector<char> a(kBytes, 'x'), b(kBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
