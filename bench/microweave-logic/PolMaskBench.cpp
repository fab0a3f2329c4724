// POL masking of one raster line beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "microweave/pol/PolMask.h"

namespace {

constexpr std::size_t kLine = 8192;

void BM_MaskPol(benchmark::State& state) {
  std::vector<std::uint8_t> in(kLine, 0x5A), out(kLine), pattern(64, 0xF0), pattern2(60, 0x3C);
  PMM_MASK_INFO m;
  m.pattern = pattern.data();
  m.len = 64;
  m.start = 3;  // a misaligned start: bytewise head, then words
  m.pattern2 = pattern2.data();
  // Lengths 64 and 60 have only the factor 4 in common, so with each pattern wrapping at its own
  // length, their relative position repeats after 960 bytes and the wraps fall at changing
  // distances along the line.
  m.len2 = 60;
  m.start2 = 5;
  for (auto _ : state) {
    // Both routines get the same mask info. The argument is fixed for a run, so this test adds one
    // predictable branch per 8192-byte line.
    if (state.range(0) == 1)
      PMM_Masking_RasterData_pol(in.data(), kLine, &m, out.data());
    else
      PMM_Masking_RasterData_polpol(in.data(), kLine, &m, out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLine);
}
BENCHMARK(BM_MaskPol)->Arg(1)->Arg(2);

void BM_MemcpyLine(benchmark::State& state) {
  std::vector<std::uint8_t> in(kLine, 0x5A), out(kLine);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kLine);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLine);
}
BENCHMARK(BM_MemcpyLine);

}  // namespace
