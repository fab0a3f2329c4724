/*
 * Gathers each section's id, body offset and size, leaving ok false when the walk breaks off.
 */
#include "testkit/engine/SlutWalker.h"

namespace zr::testkit {

SlutWalk WalkSlut(const uint8_t* block, uint32_t size) {
  SlutWalk w;
  uint64_t at = 0;
  while (at + 8 <= size) {
    const uint32_t id = SlutLe32(block + at), len = SlutLe32(block + at + 4);
    if (id == 0 && len == 0) {
      w.ok = at + 8 == size;
      return w;
    }
    // The 64-bit at keeps this sum from wrapping for a huge len.
    if (at + 8 + len > size || len % 4 != 0) return w;
    w.sections.push_back({id, static_cast<uint32_t>(at + 8), len});
    at += 8 + uint64_t{len};
  }
  return w;
}

}  // namespace zr::testkit
