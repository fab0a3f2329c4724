// A simple-transform page through the engine entry, in the generation of the
// build (one program per generation, the same source), beside its peer in the
// same run, memcpy of the same band bytes.
//
// BM_StmPage: one job, then per iteration one page of 64 lines of 4 inks of
// 1,800 bytes (14,400 dots at one bit), eight lines a chunk, handed over two
// lines a draw call; every chunk is trimmed, run-length sized and sent coded
// or raw to a sink that only counts bytes. range(0) = 0: raw; 1: compression
// byte 1 (threshold 1); 2: compression byte -3 (the older generation's
// threshold 3, Minus variant; the current one codes with threshold 1 for any
// non-zero byte). The band is 70 % zero bytes in runs, the rest noise.
// BM_BandCopy: memcpy of the page's band bytes into a second buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "microweave/engine/Irac.h"
#include "microweave/platform/ResourceData.h"

namespace {

constexpr int kLineBytes = 1800;
constexpr int kInks = 4;
constexpr int kLines = 64;

std::int8_t Count(void* ctx, std::uint8_t*, std::int32_t size, std::int8_t) {
  *static_cast<std::int64_t*>(ctx) += size;
  return 1;
}

std::vector<std::uint8_t> Band() {
  std::vector<std::uint8_t> band(static_cast<std::size_t>(kLines) * kInks * kLineBytes, 0);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < band.size();) {
    const std::size_t run = 1 + rng() % 40;
    const bool zero = rng() % 10 < 7;
    for (std::size_t k = 0; k < run && i < band.size(); ++k, ++i) band[i] = zero ? 0 : static_cast<std::uint8_t>(rng());
  }
  return band;
}

// The simple-transform resource: version 1.0, 8 lines, the compression byte,
// four inks 1..4 to colours 0x11..0x14.
std::vector<std::uint8_t> Resource(std::int8_t compression) {
  std::vector<std::uint8_t> r = {1, 0, 0, 0, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(compression), kInks, 0};
  for (int i = 0; i < kInks; ++i) r.push_back(static_cast<std::uint8_t>(1 + i));
  for (int i = 0; i < kInks; ++i) r.push_back(static_cast<std::uint8_t>(0x11 + i));
  return r;
}

void BM_StmPage(benchmark::State& st) {
  static const std::int8_t kByte[] = {0, 1, -3};
  const std::vector<std::uint8_t> res = Resource(kByte[st.range(0)]);
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(768, block, static_cast<std::uint32_t>(res.size()));
  std::int64_t sent = 0;
  ZRF_COMMON zrf = MakeZrfCommon();
  ZRF_OUTPUT_CONTEXT out{Count, &sent};
  zrf.resourceContext = zrf.resourceContext2 = &store;
  zrf.sendContext = &out;
  std::int8_t shift[kInks] = {};
#if ZR_MWQ3
  IRACS_IDENTIFIER_Q3 id{0, 0};
  IRACS_PRINTDATA_INFO_Q3 info{kLineBytes, kLines, kInks};
  IRACS_OPTION_Q3 opt{0, shift, 8};
  IRACS_VALUE_Q3 val{};
#else
  IRACS_IDENTIFIER id{0, 0, 1, 6, 0};
  IRACS_PRINTDATA_INFO info{kLineBytes, kLines, kInks};
  IRACS_OPTION opt{0, shift, 8, 0, nullptr};
  IRACS_VALUE val{};
#endif
  void* inst = nullptr;
  if (IRAC_StartJob(&inst, &id, &info, &opt, &val, &zrf) != 0) {
    st.SkipWithError("job start");
    return;
  }
  std::int32_t bits = 1;
  IRAC_SetValue(inst, 2, &bits);
  const std::vector<std::uint8_t> band = Band();
  const std::int8_t inks[kInks] = {1, 2, 3, 4};
  for (auto _ : st) {
    if (IRAC_StartPage(inst, 0, inks) != 0) {
      st.SkipWithError("page start");
      break;
    }
    for (int l = 0; l < kLines; l += 2) {
      const std::uint8_t* base = band.data() + static_cast<std::size_t>(l) * kInks * kLineBytes;
      const std::uint8_t* lines[2] = {base, base + kInks * kLineBytes};
      const IRACS_RASTERDATA d{lines, kLineBytes, 2, l};
      IRAC_DrawData(inst, &d);
    }
    IRAC_EndPage(inst);
  }
  IRAC_EndJob(inst);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(band.size()));
  st.counters["sent_per_page"] = static_cast<double>(sent) / static_cast<double>(std::max<std::int64_t>(st.iterations(), 1));
}

void BM_BandCopy(benchmark::State& st) {
  const std::vector<std::uint8_t> band = Band();
  std::vector<std::uint8_t> copy(band.size());
  for (auto _ : st) {
    std::memcpy(copy.data(), band.data(), band.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(band.size()));
}

}  // namespace

BENCHMARK(BM_StmPage)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BandCopy);

BENCHMARK_MAIN();
