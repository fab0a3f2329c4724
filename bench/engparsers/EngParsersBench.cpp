// Job-start costs of the engine's resource side: expanding a compressed LUT
// resource (planar colour table made interleaved again), parsing an SML
// resource of many colours and gradations, and reading a whole dither matrix.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/engine/DthRes.h"
#include "halftone/engine/RscDeComp.h"
#include "halftone/engine/SmlRes.h"
#include "halftone/rsccoder/RscCoder.h"
#include "testkit/engine/EngineResWriter.h"

namespace {

using namespace zr::hte;

void* HostCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void HostFree(void* p) { std::free(p); }
int Compare(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }

// A LUT resource of the older layout: g^3 grid points, 8 channels of smooth
// ramps, wrapped by the coder (planar table, compressed).
std::vector<uint8_t> WrappedLut(uint8_t g) {
  // 76 header bytes and three runs of g bytes, all zero until set below; the grid is appended
  // after them. For g = 17 that is 127 bytes, then 4913 points of 8 bytes, 39431 in all.
  std::vector<uint8_t> lut(76 + 3 * g, 0);
  lut[0] = 'Z';
  lut[1] = 'R';
  lut[14] = '2';
  lut[15] = '1';
  // Points on each of the three axes, then the channel count; both must agree with the loops that
  // append the grid.
  lut[72] = lut[73] = lut[74] = g;
  lut[75] = 8;
  const size_t points = size_t{g} * g * g;
  for (size_t p = 0; p < points; ++p) {
    // The channels of a point lie side by side, and higher channels climb faster: at p = 14
    // channel 0 holds 2 and channel 7 holds 16. The mask wraps the ramp, so channel 7 is back at 0
    // when p = 224.
    for (int c = 0; c < 8; ++c) lut.push_back(static_cast<uint8_t>((p * (c + 1) / 7) & 0xFF));
  }
  std::vector<uint8_t> out;
  if (zr::rsc::Wrap(lut.data(), lut.size(), out) != zr::rsc::kOk) std::abort();
  return out;
}

void BM_DeCompPlanarLut(benchmark::State& state) {
  const std::vector<uint8_t> in = WrappedLut(static_cast<uint8_t>(state.range(0)));
  MgrMemMgr* mem = Mgr_CreateMemMgr(HostCalloc, HostFree, std::memset);
  // One work object serves every iteration, which keeps its creation out of the timing.
  RscDeCompWork* work = nullptr;
  if (Rsc_DeCompNew(&work, mem) != 0) std::abort();
  uint32_t size = 0;
  for (auto _ : state) {
    const uint8_t* out = nullptr;
    if (Rsc_DeComp(work, in.data(), static_cast<uint32_t>(in.size()), &out, &size, mem) != 0) std::abort();
    // Each expansion hands back a block from mem that the caller must free. Without this the
    // manager would gather one more table per iteration. The cast is needed because the result
    // comes back as a const pointer.
    Mgr_FreeMem(mem, const_cast<uint8_t*>(out));
  }
  // Here size is the expanded length from the last pass, so the rate counts bytes produced, not
  // compressed bytes read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  Mgr_DeleteMemMgr(mem);
}
BENCHMARK(BM_DeCompPlanarLut)->Arg(17)->Arg(33);

void BM_ParseSml(benchmark::State& state) {
  zr::testkit::SmlRes res{256, {}};
  for (uint8_t c = 0; c < 32; ++c) {
    // Six gradation values go with six tables of 256 entries, 1536 entries a colour and 49152 over
    // the 32 colours.
    res.colors.push_back({c, 4080, {10, 20, 30, 40, 50, 60}, 100, 100, std::vector<uint16_t>(6 * 256, 9)});
  }
  const std::vector<uint8_t> bytes = zr::testkit::WriteSmlRes(res);
  MgrMemMgr* mem = Mgr_CreateMemMgr(HostCalloc, HostFree, std::memset);
  for (auto _ : state) {
    RscSmlParser* p = Rsc_CreateSmlResParser<CprBuild>(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr,
                                                       Compare, mem);
    if (p == nullptr) std::abort();
    // Deleting the parser in the loop makes the timing cover creation and release together, and
    // keeps parsers from piling up in mem.
    Rsc_DeleteSmlResParser<CprBuild>(p, mem);
  }
  Mgr_DeleteMemMgr(mem);
}
BENCHMARK(BM_ParseSml);

void BM_ReadPackedDither(benchmark::State& state) {
  zr::testkit::PlainDither d{256, 256, true, 0, 1, {}};
  // Thresholds stay within 0 to 4079. The 65536 cells hold 16 full runs of 4080 and then 256 more,
  // so the last cell is 255.
  for (uint32_t k = 0; k < 256u * 256u; ++k) d.thresholds.push_back(static_cast<uint16_t>(k % 4080));
  const std::vector<uint8_t> bytes = zr::testkit::WritePlainDither(d);
  MgrMemMgr* mem = Mgr_CreateMemMgr(HostCalloc, HostFree, std::memset);
  // Parsed once outside the loop; only the 65536 single-cell reads are timed.
  RscDthParser* p = Rsc_CreateDthResParser<CprBuild>(bytes.data(), static_cast<uint32_t>(bytes.size()), Compare, mem);
  if (p == nullptr) std::abort();
  for (auto _ : state) {
    // Adding up the thresholds makes every read count towards a used result, so the compiler
    // cannot drop the calls. Even 65536 values of 4079 fit in 32 bits.
    uint32_t sum = 0;
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 256; ++x) sum += Rsc_GetDthThresh(p, x, y);
    }
    benchmark::DoNotOptimize(sum);
  }
  Mgr_DeleteMemMgr(mem);
}
BENCHMARK(BM_ReadPackedDither);

}  // namespace

BENCHMARK_MAIN();
