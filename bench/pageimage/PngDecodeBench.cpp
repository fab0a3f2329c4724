// Reading a letter page at 720 dpi (5940 x 7920 RGB, 8 bit: ramps with noise
// inside a white margin, written once as a PNG with libpng's defaults, and
// once with every row Paeth-filtered, the filter whose undoing waits on each
// pixel's left neighbour) from the file into one band buffer of 256 rows,
// band after band; the bytes counted are the page's samples (141 MB) per
// read:
//   PageReader/T/paeth:P -- the host's page reader (open and every band)
//                   with T decoding threads: our own decoder, the zlib
//                   stream in pieces of about 2 MB of rows on T workers
//                   (T = 1: in one piece, in sequence, on the reading
//                   thread); P = 1 the Paeth file;
//   Libpng/paeth:P -- libpng's own row reading of the same file
//                   (png_read_row, one thread), which the reader used before;
//   Memcpy       -- copying the samples, already decoded in memory, into
//                   the band buffer: the floor of any reading.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/LetterPage.h"
#include "tools/zrhr-render/PageImage.h"

namespace {

constexpr int kWidth = zrbench::kLetterWidth, kHeight = zrbench::kLetterHeight, kBand = 256;
constexpr size_t kRow = size_t{kWidth} * 3;

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> rgb = zrbench::LetterPage();
  return rgb;
}

// The page written once by the page reader's own writer (libpng) with the
// rows' filters given (0: libpng's choice).
std::string WritePage(const char* name, int filters) {
  const std::string p = "/tmp/zr_png_decode_bench_" + std::string(name) + std::to_string(::getpid()) + ".png";
  return SavePng(p, kWidth, kHeight, 3, Page().data(), filters).empty() ? p : std::string();
}

const std::string& PagePng() {
  static const std::string path = WritePage("", 0);
  return path;
}

// The page with every row Paeth-filtered.
const std::string& PaethPng() {
  static const std::string path = WritePage("paeth_", PNG_FILTER_PAETH);
  return path;
}

const std::string& File(int64_t paeth) { return paeth != 0 ? PaethPng() : PagePng(); }

void Count(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kHeight);
}

void BM_PageReader(benchmark::State& state) {
  const std::string& path = File(state.range(1));
  if (path.empty()) return state.SkipWithError("cannot write the page");
  PageReadOptions options;
  options.threads = static_cast<int>(state.range(0));
  std::vector<uint8_t> band(kRow * kBand);
  for (auto _ : state) {
    PageReader reader(options);
    if (!reader.Open(path).empty()) return state.SkipWithError("open failed");
    for (int top = 0; top < kHeight; top += kBand) {
      if (!reader.ReadRows(std::min(kBand, kHeight - top), band.data()).empty()) return state.SkipWithError("read failed");
      benchmark::DoNotOptimize(band.data());
    }
  }
  Count(state);
}

void BM_Libpng(benchmark::State& state) {
  const std::string& path = File(state.range(0));
  if (path.empty()) return state.SkipWithError("cannot write the page");
  std::vector<uint8_t> band(kRow * kBand);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (f == nullptr || setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      if (f != nullptr) std::fclose(f);
      return state.SkipWithError("libpng failed");
    }
    png_init_io(png, f);
    png_read_info(png, info);
    for (int top = 0; top < kHeight; top += kBand) {
      const int rows = std::min(kBand, kHeight - top);
      for (int r = 0; r < rows; ++r) png_read_row(png, band.data() + kRow * static_cast<size_t>(r), nullptr);
      benchmark::DoNotOptimize(band.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
  }
  Count(state);
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  std::vector<uint8_t> band(kRow * kBand);
  for (auto _ : state) {
    for (int top = 0; top < kHeight; top += kBand) {
      const int rows = std::min(kBand, kHeight - top);
      std::memcpy(band.data(), page.data() + kRow * static_cast<size_t>(top), kRow * static_cast<size_t>(rows));
      benchmark::DoNotOptimize(band.data());
      benchmark::ClobberMemory();
    }
  }
  Count(state);
}

BENCHMARK(BM_PageReader)
    ->ArgNames({"", "paeth"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_Libpng)->ArgName("paeth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!PagePng().empty()) std::remove(PagePng().c_str());
  if (!PaethPng().empty()) std::remove(PaethPng().c_str());
  return 0;
}
