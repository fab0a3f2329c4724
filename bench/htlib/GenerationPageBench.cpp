// A page of RGB bands through each generation's built halftone library,
// loaded as the plug-ins load them, over the same resource file (one
// ordered-dither photo mode, 1 bit per ink): the older generation's library
// (libZRHR_HTQ3.so) beside the current one (libZRHR_HTQ9.so). Each iteration
// starts a page, halftones 256 lines of 1024 pixels two lines per call,
// takes the lines still held and ends the page; items are lines. The
// initialisation record is the current form, whose head the older library
// reads as its own.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "testkit/htlib/HtBands.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/htlib/RgbPageHost.h"

namespace {

constexpr int kResourceDir = 0x40000015;
constexpr int32_t kWidth = 1024, kRows = 256;

std::string ResourceFile() {
  namespace q8 = zr::hte::q8test;
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "zr_generation_page_bench.tdf").string();
    q8::ModeLine mode = q8::PhotoMode();
    mode["OUT_BIT"] = "1";
    mode["Halftone"] = "dither";
    const std::string index = q8::IndexOf({mode});
    std::map<int, zr::testkit::Bytes> res = {{10, q8::Lut17()}, {20, q8::Rate()}, {30, q8::Sml256()},
                                             {40, q8::PlainDither(16, 2, 1000)}, {41, q8::RhOffsets()}};
    zr::testkit::TdffWriter w;
    w.Raw({kResourceDir, 0}, std::vector<uint8_t>(index.begin(), index.end()));
    for (const auto& [id, bytes] : res) w.Raw({kResourceDir, id}, bytes);
    w.WriteFile(p);
    return p;
  }();
  return path;
}

void Page(benchmark::State& state, const char* library) {
  void* so = dlopen((std::string(ZR_OUT_DIR) + "/" + library).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (so == nullptr) {
    state.SkipWithError("library not built");
    return;
  }
  auto fn = [&](const char* name) { return dlsym(so, name); };
  auto init = reinterpret_cast<decltype(&HTIF_Initialize)>(fn("HTIF_Initialize"));
  auto start = reinterpret_cast<decltype(&HTIF_StartPage)>(fn("HTIF_StartPage"));
  auto halftone = reinterpret_cast<decltype(&HTIF_DoHalftone)>(fn("HTIF_DoHalftone"));
  auto remaind = reinterpret_cast<decltype(&HTIF_RemaindNormal)>(
      fn(std::string(library).find("HTQ3") != std::string::npos ? "HTIF_Remaind" : "HTIF_RemaindNormal"));
  auto end = reinterpret_cast<decltype(&HTIF_EndPage)>(fn("HTIF_EndPage"));
  auto terminate = reinterpret_cast<decltype(&HTIF_Terminate)>(fn("HTIF_Terminate"));
  auto out_size = reinterpret_cast<decltype(&HTIF_GetOutputBufferSize)>(fn("HTIF_GetOutputBufferSize"));

  zr::testkit::PhotoPageHost page(kWidth, kRows, zr::hte::q8test::kPhoto, ResourceFile());
  HT_INIT_PARAM_ST& record = page.init;
  record.ht_use_8 = 1;
  void* handle = nullptr;
  if (init(&handle, &record) != 0) {
    state.SkipWithError("initialisation failed");
    dlclose(so);
    return;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3 * kRows);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 7);
  uint32_t size = 0;
  out_size(handle, &size, 2, 4);
  std::vector<uint8_t> buffer(size);
  for (auto _ : state) {
    start(handle, nullptr);
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    for (int32_t y = 0; y < kRows; y += 2) {
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, kWidth, y, 2);
      band.width = kWidth;
      halftone(handle, &band, &out);
    }
    remaind(handle, &out);
    end(handle);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  terminate(handle, nullptr);
  dlclose(so);
}

void BM_OlderGenerationLibraryPage(benchmark::State& state) { Page(state, "libZRHR_HTQ3.so"); }
void BM_CurrentLibraryPage(benchmark::State& state) { Page(state, "libZRHR_HTQ9.so"); }
BENCHMARK(BM_OlderGenerationLibraryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrentLibraryPage)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
