// The older generation's core module over models of any shape: job start,
// the page's questions, a page of a few lines and its end give codes, never a
// read outside a block or a crash in the engine behind it. Input as the
// model-resource target's: unit number, paper source, a byte of job values
// (bits 0 and 2 the instruction, bits 4-5 the ink count less one), then up to
// five blocks separated by "\xff\xfe\xfd"; the first is resource 256, the
// others answer the chained identifiers in the order asked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/microweave/Q3ChainedInput.h"
#include "microweave/core/CoreModule.h"
#include "microweave/engine/Irac.h"

namespace {

std::int32_t Sink(void*, const std::uint8_t*, std::int32_t, std::int8_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1u << 16)) return 0;
  q3fuzz::ChainedStore store(data, size);
  ZRF_COMMON t = MakeZrfCommon();
  t.GetResource = q3fuzz::ChainedStore::Get;
  t.FreeResource = q3fuzz::ChainedStore::Free;
  t.resourceContext = t.resourceContext2 = &store;
  t.SendData = Sink;
  for (void*& slot : t.reserved1) slot = &store;  // asked for, never called, without buffered lines
  const int inks = 1 + (data[2] >> 4 & 3);
  constexpr int kWidth = 4, kRows = 40;
  const std::int8_t shift[4] = {};
  IRACS_IDENTIFIER_Q3 id{data[0], static_cast<std::int8_t>(data[1])};
  IRACS_PRINTDATA_INFO_Q3 info{kWidth, kRows, static_cast<std::uint16_t>(inks)};
  IRACS_OPTION_Q3 option{0, shift, data[2] & 5};
  IRACS_VALUE_Q3 value{};
  void* job = nullptr;
  if (IRAC_StartJob(&job, &id, &info, &option, &value, &t) != 0) return 0;
  const std::int8_t codes[4] = {1, 2, 3, 4};
  // A schedule of millions of passes (a sequence that starts far above the
  // page, say) is walked pass by pass, which takes minutes: such models are
  // left out so that the target keeps looking for faults.
  constexpr std::int32_t kMostPasses = 2000;
  // A negative top margin puts that many blank lines before the first one
  // drawn, each stored and woven: such margins are left out the same way.
  constexpr std::int32_t kMostBlankLines = 4096;
  auto* core = static_cast<ICM_INSTANCE*>(job);
  if (IRAC_StartPage(job, 0, codes) == 0 && core->mle->TotalPasses() <= kMostPasses &&
      static_cast<std::int32_t>(core->res->model_offarea_top) >= -kMostBlankLines) {
    // The page's questions before its first pass, the colour codes into a
    // buffer that holds four.
    std::int32_t start[5];
    IRAC_GetValue(job, 2, start);
    const MLE_MIR* mir = nullptr;
    IRAC_GetValue(job, 3, static_cast<void*>(&mir));
    std::uint8_t colours[4];
    IRACS_COLORCODE asked{4, colours};
    IRAC_GetValue(job, 4, &asked);
    std::vector<std::uint8_t> lines(static_cast<std::size_t>(kWidth) * inks * kRows);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    for (int r = 0; r < kRows; r += 2) {
      const std::uint8_t* p[2] = {&lines[static_cast<std::size_t>(r) * kWidth * inks],
                                  &lines[static_cast<std::size_t>(r + 1) * kWidth * inks]};
      IRACS_RASTERDATA d{p, kWidth, 2, r};
      if (IRAC_DrawData(job, &d) != 0) break;
    }
    IRAC_EndPage(job);
  }
  IRAC_EndJob(job);
  return 0;
}
