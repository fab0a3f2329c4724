// Speed of the resource check (digest and parse) and of a page end.
#include <benchmark/benchmark.h>

#include <vector>

#include "inkestimate/ohl/Md5.h"
#include "inkestimate/selvik/Calculator.h"
#include "inkestimate/selvik/ParamDict.h"
#include "inkestimate/selvik/RscFileReader.h"
#include "testkit/inkres/InkResWriter.h"

namespace {

void BM_Md5(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::uint8_t digest[16];
  for (auto _ : state) {
    // The buffer is filled once, before timing, so each iteration pays for one complete digest and
    // nothing else.
    ohl::MD5::CalculateDigest(digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(4096)->Arg(1 << 20);

void BM_ReadResource(benchmark::State& state) {
  std::vector<inkres::Record> records;
  for (int i = 0; i < state.range(0); ++i) {
    // Ids count up from 0x2060100, so no two records share one. Each carries 200 doubles, 1600
    // bytes of values, which makes 16 records about 25 KB and 200 records about 320 KB.
    records.push_back(inkres::Record::Real(0x2060100 + static_cast<std::uint32_t>(i), std::vector<double>(200, 1.5)));
  }
  const auto bytes = inkres::Build(records, inkres::ByteOrder::Big);
  for (auto _ : state) {
    // Reader and dictionary are made anew in each iteration, so no pass finds parameters left by
    // the one before; their construction and destruction are part of the measured time.
    selvik::RscFileReader reader("bench");
    reader.ReadBuffer(bytes.data(), bytes.size());
    selvik::ParamDict dict;
    selvik::RscLoader::Apply(reader, dict);
    benchmark::DoNotOptimize(dict.Size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadResource)->Arg(16)->Arg(200);

void BM_PageEnd(benchmark::State& state) {
  using namespace selvik;
  ParamDict d;
  // The by-value vector lets the calls below pass braced lists; it ends with the lambda, so its
  // pointer holds only during SetParams.
  auto ints = [&](AnParamId id, std::vector<int> v) { d.SetParams<int>(id, v.data(), v.size()); };
  auto reals = [&](AnParamId id, std::vector<double> v) { d.SetParams<double>(id, v.data(), v.size()); };
  std::vector<int> inks;
  for (int i = 0; i < 16; ++i) inks.push_back(10 + i);
  ints(RSCIDS32_INK_CODES, inks);
  ints(ANIDS32_AN_INK_ORDER, inks);
  ints(RSCIDS32_DOT_SIZE_CODES, {0x101, 0x102, 0x103});
  ints(RSCIDS32_VSD_LIST, {1});
  // 48 values are 16 inks times 3 dot sizes; the dot counts below have the same length.
  reals(RSCIDS32_DOT_WEIGHT, std::vector<double>(48, 2.0));
  ints(RSCIDS32_FL_DOT_SIZE_CODES, {0x101, 0x102, 0x103});
  ints(RSCIDS32_PERIOD_FL_SEG, std::vector<int>(48, 2));
  ints(RSCIDS32_NOZZLE_NUM, {180});
  ints(RSCIDS32_UNIT_LIST, {1});
  ints(RSCIDS32_PRT_RES_Y, {1200});
  ints(RSCIDS32_PASS_NUM, {4});
  ints(RSCIDS32_FEED_DOTS, {120});
  ints(RSCIDS32_CR_SPEED_GROUP_NO, {1});
  reals(RSCIDS32_PASS_TIME, {1.5});
  reals(RSCIDS32_PERIOD_FL_INTERVAL, {10.0});
  C1Calculator_DTF calc(d);
  std::vector<std::uint64_t> dots(48, 1000);
  for (auto _ : state) {
    calc.AddDotCount(16, dots.data());
    calc.CalcInkAmountPerPage();
    // Keeps the page list bounded however many iterations run: the job is cleared once the list
    // passes 1000 entries.
    if (calc.PageAmounts().size() > 1000) calc.ClearJob();
  }
}
BENCHMARK(BM_PageEnd);

}  // namespace

BENCHMARK_MAIN();
