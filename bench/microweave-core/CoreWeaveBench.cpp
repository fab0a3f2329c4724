// A whole page woven through the five library calls (job and page start,
// bands, page end, job end) and at the engine entry below them, in input
// megabytes per second, beside memcpy of the same planes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "microweave/api/MWIF_API.h"
#include "microweave/engine/Irac.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/ModelFileWriter.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

namespace mw = zr::testkit::mw;

// A4 at 1440 x 720, eight 2-bit inks.
constexpr int kDots = 11906, kRows = 8417, kInks = 8, kBand = 64;
// Bytes of one row of one ink, rounded up to whole bytes: 11906 dots at 2 bits are 23812 bits, or
// 2976.5 bytes, so 2977, with half of the last byte unused.
constexpr int kWidth = (kDots * 2 + 7) / 8;

struct PageData {
  // Row r of ink k starts at (k * kRows + r) * kWidth. Both weaving benchmarks rely on this layout
  // when they pass a plane distance, and the whole comes to about 200 MB.
  std::vector<std::uint8_t> bytes;  // ink-major planes
  PageData() : bytes(static_cast<std::size_t>(kWidth) * kRows * kInks, 0) {
    // A third of the bytes random, the rest blank (xorshift: the page is
    // made once, but quickly).
    std::uint64_t x = 11;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // The choice uses bits 8 and up, the value bits 40 to 47. A chosen byte can itself come out
      // as zero, so slightly more than two thirds of the bytes are blank.
      if ((x >> 8) % 3 == 0) b = static_cast<std::uint8_t>(x >> 40);
    }
  }
};

// Built on the first call and then shared by the benchmarks here. Each of them calls it before its
// timed loop, so filling the planes is not measured.
const PageData& Data() {
  static const PageData p;
  return p;
}

// Output sink: adds the size to the std::size_t that ctx must point to and drops the bytes, so no
// file or device speed enters the result.
std::int32_t Count(void* ctx, const std::uint8_t*, std::int32_t size, std::int8_t) {
  *static_cast<std::size_t*>(ctx) += static_cast<std::size_t>(size);
  return 1;
}

// The page's model: interleave of 8 nozzles, 1440 x 720, `compression` the
// run-length threshold of the command block.
mw::Model PageModel(std::int64_t compression) {
  mw::Model m = mw::PlainInterleaveModel(kInks, 2);
  m.cmd_units[0].compression = static_cast<std::int8_t>(compression);
  // The horizontal resolution is stated in three places of the model, and all of them are set to
  // the same 1440.
  m.units[0].h_resolution = 1440;
  m.cmd_units[0].raster_h_resolution = 1440;
  m.cmd_units[0].cmd_h_unit = 1440;
  m.cmd_units[0].cmd_v_unit = 720;
  return m;
}

// Argument: the run-length threshold of the model's command block.
void BM_WeavePage(benchmark::State& state) {
  const mw::Model m = PageModel(state.range(0));
  const std::vector<std::uint8_t> res = mw::Build(m);
  CIRACResourceData store;
  // The model image is copied into a block from the store's own allocator and then registered
  // under number 256, the number that BM_WeavePageLibraryCalls gives the model in its file.
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  std::size_t sent = 0;
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  zrf.SendData = Count;
  zrf.sendContext = &sent;
  IRACS_IDENTIFIER id{7, 0, 1, 6, 7};
  IRACS_PRINTDATA_INFO info{kWidth, kRows, kInks};
  IRACS_OPTION option{};
  IRACS_VALUE value{};
  void* job = nullptr;
  // The job is started once, ahead of the loop, so an iteration covers only page start, bands and
  // page end.
  if (IRAC_StartJob(&job, &id, &info, &option, &value, &zrf) != 0) {
    state.SkipWithError("job start failed");
    return;
  }
  std::vector<std::int8_t> inks;
  for (int i = 1; i <= kInks; ++i) inks.push_back(static_cast<std::int8_t>(i));
  const std::uint8_t* base = Data().bytes.data();
  std::vector<const std::uint8_t*> lines(kBand);
  for (auto _ : state) {
    if (IRAC_StartPage(job, 0, inks.data()) != 0) state.SkipWithError("page start failed");
    for (int at = 0; at < kRows; at += kBand) {
      // 8417 rows are 131 full bands and a last one of 33, so the final band must be cut short to
      // stay inside the planes.
      const int n = std::min(kBand, kRows - at);
      // Only rows of the first ink are listed. The plane size given with them, kRows * kWidth, is
      // the distance from a row to the same row of the next ink.
      for (int k = 0; k < n; ++k) lines[static_cast<std::size_t>(k)] = base + static_cast<std::size_t>(at + k) * kWidth;
      IRACS_RASTERDATA d{lines.data(), kRows * kWidth, static_cast<std::int16_t>(n), at};
      if (IRAC_DrawData(job, &d) != 0) state.SkipWithError("draw failed");
    }
    if (IRAC_EndPage(job) != 0) state.SkipWithError("page end failed");
  }
  IRAC_EndJob(job);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Data().bytes.size()));
  // Megabytes sent per page. Whatever the job start and end send is counted too, spread over the
  // iterations.
  state.counters["out_MB"] = static_cast<double>(sent) / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_WeavePage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The caller's parameter store behind the value reader.
struct Store {
  std::map<int, std::vector<std::int32_t>> ints;
  std::string model;
  // Returns the element count, with *value pointing into the store itself, so the maps and the
  // string must stay unchanged while a caller holds the pointer. An unknown id gives 0 and a null
  // *value, and leaves *size unwritten.
  static std::int32_t Get(void* ctx, PARAM_ID id, void** value, std::int32_t* size, std::int32_t*) {
    auto* s = static_cast<Store*>(ctx);
    *value = nullptr;
    if (id == 266) {
      *value = s->model.data();
      *size = static_cast<std::int32_t>(s->model.size() + 1);
      // For the path the size is in characters and includes the terminating zero.
      return *size;
    }
    auto it = s->ints.find(id);
    if (it == s->ints.end()) return 0;
    *value = it->second.data();
    *size = static_cast<std::int32_t>(it->second.size());
    return *size;
  }
};

// Adapts Count to the callback type used here, which has a non-const data pointer and an 8-bit
// result; the constant 1 survives the narrowing.
std::int8_t CountOut(void* ctx, std::uint8_t* data, std::int32_t size, std::int8_t flag) {
  return static_cast<std::int8_t>(Count(ctx, data, size, flag));
}

// Argument: the run-length threshold of the model's command block.
void BM_WeavePageLibraryCalls(benchmark::State& state) {
  const mw::Model m = PageModel(state.range(0));
  // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/mwbenchXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  Store store;
  store.model = dir + "/model.mwr";
  zr::testkit::ModelFile f;
  f.Raw(768, mw::BuildSimpleTransform(8, 1, {{1, 0x11}, {2, 0x12}}));
  f.Raw(256, mw::BuildCompressed(m));
  f.Write(store.model);
  auto& p = store.ints;
  // This loop must run before the single assignments: 2318 is in the list and gets its real
  // values, 2880 and 0, further down.
  for (int id : {2318, 2319, 2320, 2324, 2325, 2327, 2329, 2330, 2331, 2332, 2333, 2334, 2335, 2336, 2339})
    p[id] = {0, 0};
  p[770] = {1440};
  p[771] = {720};
  p[512] = {1440};
  p[513] = {720};
  p[515] = {0};
  p[528] = {0};
  p[1568] = {2};  // bits per dot
  p[791] = {1};
  p[2305] = {5};
  p[774] = {0};
  p[2318] = {2880, 0};
  p[314] = {1};  // weaving
  p[816] = {7};  // the model's unit
  std::int32_t hr[kInks];
  std::int8_t ht[kInks];
  for (int i = 0; i < kInks; ++i) {
    // The two arrays run in parallel: ink i has code 200 + i in one and number i + 1 in the other.
    hr[i] = 200 + i;
    ht[i] = static_cast<std::int8_t>(i + 1);
  }
  ZRHR_BASE_INFO base{0, kDots, kRows, 1, nullptr, 0, nullptr};
  ZRHR_IMAGE_INFO image{1440, 720, kDots, kRows, 0, 0, nullptr, 0};
  std::size_t sent = 0;
  MW_INIT_PARAM_ST init{};
  init.m_getValueParam = &store;
  init.m_getValueFunc = &Store::Get;
  init.inkNum = kInks;
  init.hr_inkCode = hr;
  init.ht_inkCode = ht;
  init.rasterOut = &CountOut;
  init.rasterOutParam = &sent;
  init.ht_image_info_num = 1;
  init.p_base_info = &base;
  init.p_image_info = &image;
  // The cast only satisfies the parameter's type. The planes are const and shared with the other
  // benchmarks, so they must not be written through this pointer.
  auto* data = const_cast<std::uint8_t*>(Data().bytes.data());
  const std::int32_t plane = kWidth * kRows;
  for (auto _ : state) {
    void* h = nullptr;
    // Set-up and MWIF_Terminate lie inside the timed loop, so here each page also pays for a whole
    // job, unlike in BM_WeavePage.
    if (MWIF_Initialize(&h, &init) != 0) {
      state.SkipWithError("job start failed");
      break;
    }
    for (int at = 0; at < kRows; at += kBand) {
      const int n = std::min(kBand, kRows - at);
      // The data pointer moves down by rows within the first ink's plane, and `plane` leads from
      // there to the other inks. At row 64 it stands 64 * 2977 = 190528 bytes in.
      MW_DO_PARAM_ST d{kInks, plane, data + static_cast<std::size_t>(at) * kWidth, kWidth * kInks, n, at, 0};
      if (MWIF_DoMicroWeave(h, &d) != 0) state.SkipWithError("draw failed");
    }
    // The page end goes through the same call as the bands, with the flag set and all other
    // members zero.
    MW_DO_PARAM_ST end{};
    end.bPageEnd = 1;
    if (MWIF_DoMicroWeave(h, &end) != 0) state.SkipWithError("page end failed");
    MWIF_Terminate(h, 0);
  }
  // Removed only after the loop, because each iteration hands the same model path to
  // MWIF_Initialize.
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Data().bytes.size()));
  state.counters["out_MB"] = static_cast<double>(sent) / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_WeavePageLibraryCalls)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyPlanes(benchmark::State& state) {
  const std::vector<std::uint8_t>& src = Data().bytes;
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  // Counts the same input bytes per iteration as the weaving benchmarks, so the rates compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
