// Splitting a command word: the tool's tokenizer and the channel's whole
// word handling (split and percent-decode) on words of nothing but commas,
// 64 KiB to 1 MiB, beside a plain find-and-copy split of the same bytes.
// Time per byte stays flat: the work grows with the word's length.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "printerctl/ZRMarskCommon/StringTokenizer.h"
#include "printerctl/channel/CommandChannel.h"

namespace {

void BM_Tokenizer(benchmark::State& state) {
  const std::string word(static_cast<std::size_t>(state.range(0)), ',');
  for (auto _ : state) {
    ZRMarsk::StringTokenizer t(word, ",");
    std::size_t n = 0;
    while (t.hasMoreTokens()) n += t.nextToken().size() + 1;
    benchmark::DoNotOptimize(n);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Tokenizer)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_CommandWordTokens(benchmark::State& state) {
  const std::string word = "ReadyPrint" + std::string(static_cast<std::size_t>(state.range(0)), ',');
  for (auto _ : state) benchmark::DoNotOptimize(ZRMarsk::CommandChannel::Tokens(word));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CommandWordTokens)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The peer: the same fields found with string_view::find and copied out.
void BM_FindSplitPeer(benchmark::State& state) {
  const std::string word(static_cast<std::size_t>(state.range(0)), ',');
  for (auto _ : state) {
    std::vector<std::string> fields;
    const std::string_view w(word);
    for (std::size_t at = 0; at < w.size();) {
      const std::size_t p = w.find(',', at);
      if (p == std::string_view::npos) {
        fields.emplace_back(w.substr(at));
        break;
      }
      fields.emplace_back(w.substr(at, p - at));
      at = p + 1;
    }
    benchmark::DoNotOptimize(fields);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindSplitPeer)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
