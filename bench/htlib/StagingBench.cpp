// Band staging of the normal module controller over an engine that does
// nothing: what the library itself costs per pixel, with and without the
// total ink limit, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "halftone/htlib/HTModuleController.h"
#include "testkit/htlib/FakeHtHost.h"
#include "testkit/htlib/HtBands.h"

namespace {

// Stands in for the engine behind the controller. The page and halftone calls return 0 at once and
// leave their buffers alone, so the time measured in Stage is the controller's own. Only the calls
// for defaults, colour order and double gamma write anything back.
class NullEngine final : public IQVSAccess {
 public:
  // Clears the whole record first and then sets the duties; the other way round the clearing would
  // wipe them.
  int32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* o) override {
    *o = _QVS_OPTION_INFO{};
    for (uint32_t& d : o->multi_duty) d = 1024;
    return 0;
  }
  int32_t QVS_CreateInstance(const _QVS_IMAGE_INFO*, const _QVS_HALFTONE_INFO*, const _QVS_OPTION_INFO*,
                             _QVS_CALLBACK_FUNC*, uint32_t) override { return 0; }
  int32_t QVS_DeleteInstance() override { return 0; }
  int32_t QVS_StartJob() override { return 0; }
  int32_t QVS_EndJob() override { return 0; }
  int32_t QVS_ResetSwitchingPos(const int32_t*) override { return 0; }
  int32_t QVS_StartPage(const int32_t*) override { return 0; }
  int32_t QVS_Halftone(uint8_t**, int32_t*, const void**, const uint8_t**, int32_t, int32_t, int32_t, int32_t,
                       void*) override { return 0; }
  int32_t QVS_ConvertColor(uint8_t**, int32_t*, int32_t*, const void**, const uint8_t**, int32_t, int32_t, int32_t,
                           int32_t, void*) override { return 0; }
  int32_t QVS_EndPage() override { return 0; }
  // Returns the number of codes written, not a status. The caller's array needs room for four,
  // matching the four output inks set up in Stage.
  int32_t QVS_GetOutputColorOrder(int8_t* codes) override {
    for (int8_t i = 0; i < 4; ++i) codes[i] = i;
    return 4;
  }
  int32_t QVS_GetOutputBufferSize(int32_t*, int32_t) override { return 0; }
  int32_t QVS_GetInkBufferSize(int32_t*) override { return 0; }
  int32_t QVS_GetDotCount(uint32_t*, int32_t, int32_t) override { return 0; }
  int32_t QVS_GetDotCount64(uint64_t*, int32_t) override { return 0; }
  // Fills four entries in each of the last two arrays; the first two pointers are left untouched.
  int32_t QVS_GetDoubleGamma(int32_t*, int32_t*, int32_t* s0, int32_t* s255, int32_t) override {
    for (int i = 0; i < 4; ++i) s0[i] = s255[i] = 100;
    return 0;
  }
  int32_t QVS_SetValue(int32_t, void*) override { return 0; }
  int32_t QVS_GetErrorInfo(const char**) override { return 0; }
  int32_t QVS_GetSlut(uint8_t**, int32_t*) override { return 0; }
  int32_t QVS_GetColorConvertData(uint8_t*, const void*, const _QVS_IMAGE_INFO*) override { return 0; }
};

// The int is ignored. The object comes from new, so whoever calls the factory takes it over.
IQVSAccess* MakeNull(int) { return new NullEngine(); }

constexpr int32_t kWidth = 4096;
constexpr int32_t kRows = 64;

// Ink amounts (three inks, interleaved) or RGB, 64 rows of 4096 pixels.
void Stage(benchmark::State& state, bool ink, bool limit) {
  // Must be set before the controller is initialised, so that it can get the null engine. The
  // setting belongs to the class, not to one controller, and is therefore taken out again at the
  // end.
  CHTModuleController::SetAccessFactory(&MakeNull);
  zr::testkit::FakeHtHost host;
  // The image and conversion records below keep raw pointers into these vectors, so they must not
  // be resized or go away while the controller may still read them.
  std::vector<int32_t> channels{0, 1, 2}, out_inks{200, 201, 202, 203};
  // RGB and ink runs differ here only in the data kind. Both carry three channels, so they stage
  // the same number of bytes.
  ZRHR_IMAGE_INFO image{360, 360, kWidth, kRows, ink ? ZRHR_DATA_INK : ZRHR_DATA_RGB, 3, channels.data(), 3};
  ZRHR_CONVERT_INFO conv{0, 4, out_inks.data(), 0, 0, nullptr};
  host.Ints(786, {200, 201, 202, 203}).Ints(518, {200, 201, 202, 203}).Ints(517, {0, 1, 2}).Ints(1595, {0, 1, 2});
  host.Int(1575, 3).Int(1577, 103).Int(1569, 0).Int(1559, 1).Int(1536, 1).Int(1566, 360).Int(1567, 360);
  host.Int(1568, 1).Int(258, 1).Text(264, "/nonexistent/ht.tdf").Ints(1555, {1024, 1024, 1024, 1024});
  for (PARAM_ID id : {1543, 1537, 1538, 1539, 1540, 1541, 1542}) host.Int(id, 0);
  host.Slot(1626).Slot(1627);
  if (limit) host.Int(1628, 150);
  HT_INIT_PARAM_ST init{};
  host.Bind(init);
  init.image_info_num = 1;
  init.p_image_info = &image;
  init.conv_info_num = 1;
  init.p_conv_info = &conv;
  CNormalHTModuleController ctl;
  // StartPage runs only if Initialize returned 0. This one page then serves all iterations.
  if (ctl.Initialize(&init) != 0 || ctl.StartPage(nullptr) != 0) {
    state.SkipWithError("initialisation failed");
    return;
  }
  // Makes sure the limit is really in place; otherwise the run could time plain ink staging under
  // the limit's name.
  if (limit && ctl.GetTotalInkLimitObj() == nullptr) {
    state.SkipWithError("no ink limit");
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * 3 * kRows);
  // Multiplying by 7 modulo 256 passes through every byte value before repeating: index 37 gives
  // 259, stored as 3.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // Four planes of two lines at one bit a pixel: 4 * 2 * 4096 / 8 = 4096 bytes, plus 64 spare.
  std::vector<uint8_t> planes(4 * 2 * kWidth / 8 + 64);
  HT_DO_OUTPUT_ST out{};
  out.outputData = planes.data();
  // Matches the two lines handed over per call; change both together, along with the size of
  // planes.
  out.bufferHeight = 2;
  for (auto _ : state) {
    // No new page is started between iterations, so the position goes back to 0 to fit the rows,
    // which begin again at y = 0.
    ctl.SetVPosition(0);
    for (int32_t y = 0; y < kRows; y += 2) {
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(pixels.data(), 3, kWidth, y, 2);
      ctl.DoHalftone(&band, &out, 0);
    }
    benchmark::DoNotOptimize(planes.data());
  }
  // An iteration is 4096 * 64 = 262144 pixels, about 0.26 Mpixel; kIsRate divides the total by the
  // elapsed time.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kRows * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
  CHTModuleController::SetAccessFactory(nullptr);
}

void BM_StageRgb(benchmark::State& state) { Stage(state, false, false); }
void BM_StageInk(benchmark::State& state) { Stage(state, true, false); }
// Differs from BM_StageInk only in the limit, so the gap between the two is what the limit costs.
void BM_StageInkWithLimit(benchmark::State& state) { Stage(state, true, true); }

// The same bytes copied once: the floor any staging pays.
void BM_MemcpySameBytes(benchmark::State& state) {
  // 786432 bytes, the size of the pixel buffer in Stage.
  std::vector<uint8_t> src(static_cast<size_t>(kWidth) * 3 * kRows, 1), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  // Counts pixels as Stage does, three bytes each, so the rates can be set side by side.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kRows * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StageRgb);
BENCHMARK(BM_StageInk);
BENCHMARK(BM_StageInkWithLimit);
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

BENCHMARK_MAIN();
