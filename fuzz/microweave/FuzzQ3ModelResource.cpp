// The older model-resource layout through its reader: a code or a parse,
// never a read outside a block. Input: unit number, paper source, instruction
// byte, then up to five blocks separated by "\xff\xfe\xfd"; the first is
// resource 256, the others answer the chained identifiers in the order asked.
#include <cstdint>
#include <cstring>
#include <vector>

#include "microweave/resource/RscQ3.h"

namespace {

struct Store {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::size_t next = 1;
};

const std::uint8_t* Get(void* ctx, std::int32_t id, std::uint32_t* size) {
  auto* s = static_cast<Store*>(ctx);
  *size = 0;
  std::size_t i = 0;
  if (id != 256) {
    if (s->next >= s->blocks.size()) return nullptr;
    i = s->next++;
  }
  if (i >= s->blocks.size()) return nullptr;
  const auto& b = s->blocks[i];
  auto* copy = new std::uint8_t[b.size() + 1];
  if (!b.empty()) std::memcpy(copy, b.data(), b.size());
  *size = static_cast<std::uint32_t>(b.size());
  return copy;
}
void Free(void*, const void* block) { delete[] static_cast<const std::uint8_t*>(block); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  Store store;
  store.blocks.emplace_back();
  static const std::uint8_t kSep[] = {0xFF, 0xFE, 0xFD};
  for (std::size_t i = 3; i < size; ++i) {
    if (i + 3 <= size && std::memcmp(data + i, kSep, 3) == 0 && store.blocks.size() < 5) {
      store.blocks.emplace_back();
      i += 2;
      continue;
    }
    store.blocks.back().push_back(data[i]);
  }
  ZRF_COMMON t{};
  t.GetResource = Get;
  t.FreeResource = Free;
  t.resourceContext = &store;
  const IRACS_IDENTIFIER_Q3 id{data[0], static_cast<std::int8_t>(data[1])};
  mwq3::RSC_Q3_INSTANCE* rsc = nullptr;
  if (mwq3::RSC_Constructor(&rsc, &id, &t, data[2]) == 0) mwq3::RSC_Destructor(rsc);
  return 0;
}
