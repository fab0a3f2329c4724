// A simple-transform resource (768) of any shape, then a page of lines built
// from the same bytes: a code or commands, never a read outside a buffer.
// Built for both generations (the older one codes with the resource's own
// signed compression byte).
#include <cstdint>
#include <cstring>
#include <vector>

#include "microweave/engine/Irac.h"
#include "microweave/platform/ResourceData.h"

namespace {
std::int8_t Sink(void*, std::uint8_t*, std::int32_t, std::int8_t) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 4096) return 0;
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(size));
  std::memcpy(block, data, size);
  store.AddReplaceResource(768, block, static_cast<std::uint32_t>(size));
  ZRF_COMMON zrf = MakeZrfCommon();
  ZRF_OUTPUT_CONTEXT out{Sink, nullptr};
  zrf.resourceContext = zrf.resourceContext2 = &store;
  zrf.sendContext = &out;
  const int hSize = 1 + data[2] % 16;
  const int inks = 1 + data[3] % 3;
  std::int8_t shift[4] = {};
#if ZR_MWQ3
  IRACS_IDENTIFIER_Q3 id{0, 0};
  IRACS_PRINTDATA_INFO_Q3 info{hSize, 100, static_cast<std::uint16_t>(inks)};
  IRACS_OPTION_Q3 opt{0, shift, 8};
  IRACS_VALUE_Q3 val{};
#else
  IRACS_IDENTIFIER id{0, 0, 1, 6, 0};
  IRACS_PRINTDATA_INFO info{hSize, 100, inks};
  IRACS_OPTION opt{0, shift, 8, 0, nullptr};
  IRACS_VALUE val{};
#endif
  void* inst = nullptr;
  if (IRAC_StartJob(&inst, &id, &info, &opt, &val, &zrf) != 0) return 0;
  std::int32_t bits = 1 + (data[size - 1] & 1);
  IRAC_SetValue(inst, 2, &bits);
  IRACS_CMD_OPTION o{0, data[size - 2] & 1};
  IRAC_SetValue(inst, 514, &o);
  std::int8_t pageInks[3];
  for (std::size_t i = 0; i < 3; ++i) pageInks[i] = static_cast<std::int8_t>(data[(12 + i) % size]);
  if (IRAC_StartPage(inst, data[4] % 40, pageInks) == 0) {
    std::vector<std::uint8_t> lines(static_cast<std::size_t>(hSize * inks) * 3);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = data[i % size];
    const std::uint8_t* ptrs[3] = {lines.data(), lines.data() + hSize * inks, lines.data() + 2 * hSize * inks};
    // The older generation's records hold at most two lines.
    IRACS_RASTERDATA d{ptrs, hSize, static_cast<std::int16_t>(kMwQ3 ? 2 : 3), data[5] % 20};
    IRAC_DrawData(inst, &d);
    IRAC_EndPage(inst);
  }
  IRAC_EndJob(inst);
  return 0;
}
