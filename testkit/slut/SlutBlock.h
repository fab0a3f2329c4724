// S-LUT blocks written section by section for tests: each section a
// little-endian uint32 id, uint32 data length and its data, then a closing
// header of two zero words. A block whose first section is a LUT carries
// the CRC-32 of the whole block (with the field itself as zeros) at byte 20.
#pragma once
#include <cstdint>
#include <vector>

namespace zr::testkit {

struct SlutSection {
  uint32_t id;
  std::vector<uint8_t> data;
};

inline void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bit by bit, reflected polynomial 0xEDB88320.
inline uint32_t SlutCrc32(const std::vector<uint8_t>& b) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t byte : b) {
    c ^= byte;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

inline std::vector<uint8_t> WriteSlutBlock(const std::vector<SlutSection>& sections, bool with_crc = true) {
  std::vector<uint8_t> b;
  for (const SlutSection& s : sections) {
    PutLe32(b, s.id);
    PutLe32(b, static_cast<uint32_t>(s.data.size()));
    b.insert(b.end(), s.data.begin(), s.data.end());
  }
  PutLe32(b, 0);
  PutLe32(b, 0);
  const uint32_t first = sections.empty() ? 0 : sections[0].id;
  if (with_crc && (first == 0x1010 || first == 0x1030 || first == 0x103A) && sections[0].data.size() >= 16) {
    for (int i = 0; i < 4; ++i) b[20 + i] = 0;
    const uint32_t crc = SlutCrc32(b);
    for (int i = 0; i < 4; ++i) b[20 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  return b;
}

// A LUT section body: version, four format bytes, colour, grid count, hash
// field (zeros), then `extra` bytes.
inline std::vector<uint8_t> LutBody(uint8_t fill, size_t extra = 8) {
  std::vector<uint8_t> d = {1, 0, 0, 0, 4, 1, 0, 1, 0xFF, 0xFF, 17, 0, 0, 0, 0, 0};
  d.insert(d.end(), extra, fill);
  return d;
}

// Dither-number body: uint32 1, the count, three zero bytes.
inline std::vector<uint8_t> DitherNumberBody(uint8_t count) { return {1, 0, 0, 0, count, 0, 0, 0}; }

}  // namespace zr::testkit
