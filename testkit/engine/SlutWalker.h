// A reader of the level-3 table block, written from the block's layout alone
// (not from its writer): it walks the {id, size} sections to the {0, 0}
// terminator and refuses anything that runs past the block.
#pragma once
#include <cstdint>
#include <vector>

namespace zr::testkit {

struct SlutSection {
  uint32_t id;
  uint32_t offset;  // of the body, from the block's start
  uint32_t size;
};

struct SlutWalk {
  bool ok = false;           // reached the terminator exactly at the end
  std::vector<SlutSection> sections;
};

SlutWalk WalkSlut(const uint8_t* block, uint32_t size);

inline uint32_t SlutLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t SlutLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

}  // namespace zr::testkit
