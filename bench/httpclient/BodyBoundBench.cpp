// Memory a response takes in the HTTP library. Both sides run the same
// request (GET, plain handle) against a server on 127.0.0.1 that sends a
// generated chunked body piece by piece:
// - BM_BodyWithinTheBound: 24 MiB, three quarters of the library's bound;
//   the body is kept and copied out once with ZRHTTPLib_CreateReadBody.
// - BM_BodyFarPastTheBound: 256 MiB, eight times the bound; the library
//   stops at the bound and the request ends with status 0.
// Counters: peak_growth_MiB, the growth of the process's peak resident size
// over one request (reset before each through /proc/self/clear_refs), and
// sent_MiB, what the server had sent when the request ended.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "httpclient/api/ZRHTTPLib.h"
#include "httpclient/engine/KNSHTTP.h"
#include "tests/httpclient/FloodServer.h"

namespace {

void RunRequest(benchmark::State& state, std::uint64_t bodyBytes, std::int32_t wantStatus) {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
  double peak = 0, sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FloodServer server({bodyBytes, true, 0});
    ZRHTTPLibInitParam param{nullptr};
    ZRHTTPLibHandle h = ZRHTTPLib_Initialize(&param);
    ZRHTTPLib_Open(h);
    if (!ResetPeak()) {
      state.SkipWithError("the peak resident size cannot be reset here");
      break;
    }
    const long before = Kib("VmRSS:");
    state.ResumeTiming();
    ZRHTTPLib_RequestStart(h, server.Url().c_str(), "GET", nullptr, nullptr, 0, false, 60000, false);
    ZRHTTPLib_RequestEnd(h, 60000);
    std::int32_t status = -1;
    ZRHTTPLib_GetHttpResponseCode(h, &status);
    std::uint8_t* body = nullptr;
    std::int32_t size = 0;
    ZRHTTPLib_CreateReadBody(h, &body, &size);
    std::free(body);
    state.PauseTiming();
    peak = std::max(peak, static_cast<double>(Kib("VmHWM:") - before) / 1024.0);
    sent = static_cast<double>(server.BodyBytesSent()) / (1 << 20);
    ZRHTTPLib_Close(h);
    ZRHTTPLib_Terminate(h);
    if (status != wantStatus) state.SkipWithError("unexpected status");
    state.ResumeTiming();
  }
  state.counters["peak_growth_MiB"] = peak;
  state.counters["sent_MiB"] = sent;
}

void BM_BodyWithinTheBound(benchmark::State& state) { RunRequest(state, zrhttp::kMaxResponseBody / 4 * 3, 200); }
BENCHMARK(BM_BodyWithinTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BodyFarPastTheBound(benchmark::State& state) { RunRequest(state, zrhttp::kMaxResponseBody * 8, 0); }
BENCHMARK(BM_BodyFarPastTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
