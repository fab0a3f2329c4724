// Pixels per second of each hybrid error-diffusion family (1 and 2 bits, four
// layouts, both sections) on 8,000-pixel lines of flat, gradient and noise
// content, one thread, the error line carried from call to call as in a page;
// beside them in the same run, the ordered-dither kernels of the same depth on
// the same lines, matrix and LUTs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "halftone/engine/BinarizeDither.h"
#include "halftone/hybrid/HybridED.h"

namespace {

using namespace zr::hte;

constexpr int32_t kPixels = 8000;
constexpr uint32_t kTile = 64;

enum class Content { Flat, Gradient, Noise };
const char* Name(Content c) { return c == Content::Flat ? "flat" : c == Content::Gradient ? "gradient" : "noise"; }

struct Fixture {
  std::vector<uint8_t> ink;
  std::vector<uint16_t> cells;
  DthMatrix matrix{};
  DthOffset offset{3, 5};
  std::vector<uint32_t> lut;
  std::vector<int32_t> ed;
  std::vector<int32_t> err;
  std::vector<uint8_t> out;
  SmlColorData table{};

  explicit Fixture(Content content) : ink(kPixels), lut(768), ed(512), err(kPixels + 60, 0), out(kPixels / 4 + 8) {
    std::mt19937 rng(7);
    for (int32_t x = 0; x < kPixels; ++x)
      ink[static_cast<size_t>(x)] = content == Content::Flat       ? 96
                                    : content == Content::Gradient ? static_cast<uint8_t>(x * 256 / kPixels)
                                                                   : static_cast<uint8_t>(rng());
    // Stored as the engine stores Rastel2 rows: stride W + 4, the extra four
    // holding the start of the row the tile continues on.
    const uint32_t stride = kTile + 4, shiftV = 7;
    cells.assign(size_t{kTile} * stride, 0);
    for (uint32_t r = 0; r < kTile; ++r)
      for (uint32_t c = 0; c < kTile; ++c) cells[r * stride + c] = static_cast<uint16_t>((r * 2399 + c * 977) % 4096);
    for (uint32_t r = 0; r < kTile; ++r)
      for (uint32_t c = 0; c < 4; ++c) cells[r * stride + kTile + c] = cells[((r + shiftV) % kTile) * stride + c];
    matrix = DthMatrix{kTile, kTile, 11, shiftV, cells.data(), stride, 0};
    for (uint32_t q = 0; q < 256; ++q) {
      lut[3 * q] = q < 128 ? q * 24 : (255 - q) * 24;
      lut[3 * q + 1] = q < 64 ? 0 : (q - 64) * 12;
      lut[3 * q + 2] = q < 160 ? 0 : (q - 160) * 40;
    }
    Bzh_BuildEdThreshold(ed.data(), 0);
    Bzh_BuildEdThreshold(ed.data() + 256, 1);
    table = SmlColorData{256, 3, {}, lut.data(), nullptr, 0, 0, 0, 0};
  }
};

void RunHybrid(benchmark::State& state, BzhBinarizeFunc func, Content content) {
  Fixture f(content);
  const uint32_t* luts[2] = {f.lut.data(), f.lut.data()};
  uint32_t line = 0;
  for (auto _ : state) {
    func(f.out.data(), 0, f.ink.data(), nullptr, f.err.data() + 30, luts, &f.matrix, &f.offset, f.ed.data(), 0,
         kPixels, line++);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void RunDither(benchmark::State& state, DitherKernel kernel, Content content) {
  Fixture f(content);
  const uint32_t* luts[2] = {f.lut.data(), f.lut.data()};
  uint32_t line = 0;
  for (auto _ : state) {
    kernel(f.out.data(), 0, f.ink.data(), nullptr, luts, &f.matrix, &f.offset, 0, kPixels, line++);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Family {
    const BzhFuncEntry* table;
    const char* section;
  };
  // 2-bit families are measured with their SML members (the first four rows).
  const Family families[] = {{HybridEDFuncTableOut1bit, "HybridED"},
                             {HybridEDAllEDOnlyFuncTableOut1bit, "AllEDOnly"},
                             {HybridEDFuncTableOut2bit, "HybridED"},
                             {HybridEDAllEDOnlyFuncTableOut2bit, "AllEDOnly"}};
  for (Content content : {Content::Flat, Content::Gradient, Content::Noise}) {
    for (const DitherFuncEntry& d : {DitherFuncTable[0], DitherFuncTable[1]})
      benchmark::RegisterBenchmark(("dither/" + std::to_string(d.bitPerColor) + "bit/" + Name(content)).c_str(),
                                   [d, content](benchmark::State& s) { RunDither(s, d.in8, content); });
    for (const Family& fam : families)
      for (int i = 0; i < 4; ++i) {
        const BzhFuncEntry& row = fam.table[i];
        benchmark::RegisterBenchmark((std::string(row.name) + "/" + Name(content)).c_str(),
                                     [row, content](benchmark::State& s) { RunHybrid(s, row.func, content); });
      }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
