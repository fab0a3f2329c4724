// Fuzz input of the older model resources: unit number, paper source, a byte
// of job values, then up to five blocks separated by "\xff\xfe\xfd". The first
// block is resource 256; the others answer the chained identifiers in the
// order they are asked for. Every block is handed out in an allocation of its
// own size (plus one byte for an empty block), so a read past it is caught.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace q3fuzz {

struct ChainedStore {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::size_t next = 1;

  // Splits the input after its three leading bytes (size >= 3).
  ChainedStore(const std::uint8_t* data, std::size_t size) {
    blocks.emplace_back();
    static const std::uint8_t kSep[] = {0xFF, 0xFE, 0xFD};
    for (std::size_t i = 3; i < size; ++i) {
      if (i + 3 <= size && std::memcmp(data + i, kSep, 3) == 0 && blocks.size() < 5) {
        blocks.emplace_back();
        i += 2;
        continue;
      }
      blocks.back().push_back(data[i]);
    }
  }

  static const std::uint8_t* Get(void* ctx, std::int32_t id, std::uint32_t* size) {
    auto* s = static_cast<ChainedStore*>(ctx);
    *size = 0;
    std::size_t i = 0;
    if (id != 256) {
      if (s->next >= s->blocks.size()) return nullptr;
      i = s->next++;
    }
    const auto& b = s->blocks[i];
    auto* copy = new std::uint8_t[b.size() + 1];
    if (!b.empty()) std::memcpy(copy, b.data(), b.size());
    *size = static_cast<std::uint32_t>(b.size());
    return copy;
  }
  static void Free(void*, const void* block) { delete[] static_cast<const std::uint8_t*>(block); }
};

}  // namespace q3fuzz
