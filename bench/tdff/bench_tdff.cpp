// Costs of the two ways to read a container image: the on-demand reader
// (every lookup re-reads the header and walks the path) and the editor
// (everything loaded once), and of writing an image.
#include <benchmark/benchmark.h>

#include <vector>

#include "testkit/tdff/TdffWriter.h"

namespace {
// A resource-like file: 64 sub-directories of 32 entries each.
std::vector<unsigned char> Sample() {
  zr::testkit::TdffWriter w;
  for (int d = 0; d < 64; ++d)
    for (int e = 0; e < 32; ++e) w.U32({0x1000 + d, e}, {static_cast<unsigned int>(d), static_cast<unsigned int>(e), 7});
  return w.Image();
}

void BM_ReaderLookup(benchmark::State& state) {
  std::vector<unsigned char> image = Sample();
  CTdffData doc;
  doc.Load(image.data(), static_cast<unsigned int>(image.size()), 0);
  const int path[] = {0x1000 + 63, 31, -1};
  unsigned int type = 0, count = 0, v[3];
  for (auto _ : state) benchmark::DoNotOptimize(doc.GetValue(path, &type, &count, v, 3));
}
BENCHMARK(BM_ReaderLookup);

void BM_ReaderWholeDirectory(benchmark::State& state) {
  std::vector<unsigned char> image = Sample();
  CTdffData doc;
  doc.Load(image.data(), static_cast<unsigned int>(image.size()), 0);
  const int path[] = {0x1000 + 63, -1};
  std::vector<CEntryData> all;
  for (auto _ : state) benchmark::DoNotOptimize(doc.GetValueAll(path, all));
}
BENCHMARK(BM_ReaderWholeDirectory);

void BM_EditorLoad(benchmark::State& state) {
  std::vector<unsigned char> image = Sample();
  for (auto _ : state) {
    CTdffData doc;
    benchmark::DoNotOptimize(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_EditorLoad);

void BM_EditorSave(benchmark::State& state) {
  std::vector<unsigned char> image = Sample();
  CTdffData doc;
  doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1);
  std::vector<unsigned char> out(image.size());
  unsigned int written = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(doc.Save(out.data(), static_cast<unsigned int>(out.size()), &written, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_EditorSave);
}  // namespace

BENCHMARK_MAIN();
