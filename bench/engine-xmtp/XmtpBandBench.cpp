// Device pixels per second of the monochrome-photo band path through each
// engine build's interface (luminance of each RGB pixel, the merged SML rates
// of every ink, ordered dither into four 2-bit planes), 8,000 pixels a line,
// two lines a band, one thread: the 32-colour build with 8-bit and 16-bit ink
// quantities, the 16-colour build (8-bit grey, and six 16-bit ink planes given
// directly); beside
// it in the same run, Little CMS converting the same RGB lines to one grey
// channel through a device link, and a plain memcpy of the output planes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/common/LcmsPeer.h"
#include "halftone/engine/QvsCprApi.h"
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "testkit/engine/CprModeKit.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine-qvs8/Q8XmtpSupport.h"
#include "tests/engine-xmtp/XmtpMode.h"

namespace {

using namespace zr::hte;

constexpr int32_t kWidth = 8000;
constexpr int kInks = 4;

// Two lines of interleaved RGB noise and the six plane pointers into them.
struct Input {
  Input() : rgb(2 * kWidth * 3) {
    uint32_t s = 0x2545F491u;
    for (uint8_t& v : rgb) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      v = static_cast<uint8_t>(s);
    }
    for (int l = 0; l < 2; ++l)
      for (int c = 0; c < 3; ++c) lines[l * 3 + c] = rgb.data() + l * kWidth * 3 + c;
  }
  std::vector<uint8_t> rgb;
  const void* lines[6];
};

struct Job : zr::testkit::CprModeKit {
  explicit Job(int32_t element) {
    Install(xmtpmode::XmtpMode());
    halftone.intent_type = xmtpmode::kXmtpIntent;
    image.h_size_max = kWidth;
    ok = Create(1, 1) == 0;
    job.InkElement = element;
    ok = ok && QVS_CPR_StartJob(handle, &job) == 0 && QVS_CPR_StartPage(handle) == 0;
  }
  bool ok = false;
};

// A 16-colour build job over the mode `use` puts in its host and records,
// started with its first page.
struct Q8XmtpJob : zr::hte::q8test::Q8Job {
  template <class Use>
  explicit Q8XmtpJob(Use use) {
    use(*this);
    ok = Create(1) == 0 && QVS_StartJob(handle) == 0 && QVS_StartPage(handle, nullptr) == 0;
  }
  // Two-line bands through the job, in the shape RunBands hands them.
  auto Band() const {
    return [this](unsigned char** out, const void** in, int32_t v) {
      return QVS_Halftone(handle, out, nullptr, in, nullptr, kWidth, 0, 2, v);
    };
  }
  bool ok = false;
};

// Whether `job` started; one that did not skips the benchmark.
template <class J>
bool Started(benchmark::State& state, const J& job) {
  if (!job.ok) state.SkipWithError("job did not start");
  return job.ok;
}

// Two-line bands of the input `lines` through `band` (out, input lines, line)
// into `planes` output planes, one after another down the page.
template <class Band>
void RunBands(benchmark::State& state, const void** lines, size_t planes, Band band) {
  std::vector<std::vector<uint8_t>> buffers(planes, std::vector<uint8_t>(kWidth));
  std::vector<unsigned char*> out;
  for (auto& p : buffers) out.push_back(p.data());
  int32_t v = 0;
  for (auto _ : state) {
    if (band(out.data(), lines, v) != 0) state.SkipWithError("band failed");
    benchmark::DoNotOptimize(out[0][0]);
    v = (v + 2) & 0xFFFF;
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): ink element (1 or 2 bytes).
void BM_XmtpHalftone(benchmark::State& state) {
  Job job(static_cast<int32_t>(state.range(0)));
  if (!Started(state, job)) return;
  Input in;
  RunBands(state, in.lines, 2 * kInks, [&](unsigned char** out, const void** lines, int32_t v) {
    return QVS_CPR_Halftone(job.handle, out, nullptr, lines, nullptr, kWidth, 0, 2, v);
  });
}

// The same mode and band through the 16-colour build.
void BM_Qvs8XmtpHalftone(benchmark::State& state) {
  namespace q8 = zr::hte::q8test;
  const Q8XmtpJob job([](q8::Q8Job& j) {
    q8::ModeLine mode = q8::PhotoMode();
    mode["DocType"] = "xmtp";
    j.host.SetResourceText(0, q8::IndexOf({mode}));
    std::map<int, zr::testkit::Bytes> res = xmtpmode::XmtpMode();
    for (int id : {10, 20, 30, 40, 41}) j.host.SetResource(id, res[id]);
    j.halftone.intent_type = xmtpmode::kXmtpIntent;
    j.image.h_size_max = kWidth;
  });
  if (!Started(state, job)) return;
  Input in;
  RunBands(state, in.lines, 2 * kInks, job.Band());
}

// Six 16-bit ink planes of an XMTP job given directly to the 16-colour build
// (no conversion: every amount read in rates spread over 65536 levels).
void BM_Qvs8XmtpDirect(benchmark::State& state) {
  namespace q8 = zr::hte::q8test;
  const Q8XmtpJob job([](q8::Q8Job& j) {
    q8::UseSixColourXmtpMode(j.host, j.halftone);
    j.image = {106, 2, 1, 0, kWidth};
  });
  if (!Started(state, job)) return;
  std::vector<std::vector<uint16_t>> inks(12, std::vector<uint16_t>(kWidth));
  uint32_t seed = 0x9E3779B9u;
  const void* lines[12];
  for (size_t i = 0; i < 12; ++i) {
    for (uint16_t& v : inks[i]) v = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    lines[i] = inks[i].data();
  }
  RunBands(state, lines, 12, job.Band());
}

void BM_LcmsGrey(benchmark::State& state) {
  const zrbench::LcmsPeer peer(1, 33);
  if (!peer.ok()) {
    state.SkipWithError("no transform");
    return;
  }
  const Input in;
  std::vector<uint8_t> out(2 * kWidth);
  for (auto _ : state) {
    peer.Convert(in.rgb.data(), out.data(), 2 * kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

// The band's output: four 2-bit planes of two lines.
void BM_MemcpyPlanes(benchmark::State& state) {
  const size_t bytes = 2 * kInks * (kWidth / 4);
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["px/s"] = benchmark::Counter(2.0 * kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_XmtpHalftone)->Arg(1)->Arg(2)->ArgName("element");
BENCHMARK(BM_Qvs8XmtpHalftone);
BENCHMARK(BM_Qvs8XmtpDirect);
BENCHMARK(BM_LcmsGrey);
BENCHMARK(BM_MemcpyPlanes);

}  // namespace

BENCHMARK_MAIN();
