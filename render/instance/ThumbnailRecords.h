// The thumbnail value a host sets: either a JPEG image (it begins with FF D8)
// or up to two typed records. Record 1: type byte at 0, 32-bit length L1 (host
// byte order) at 4, data from 8. Record 2: type byte at L1 + 12, length L2 at
// L1 + 16, data from L1 + 20. A record is taken only when its data lies inside
// the value.
#pragma once
#include <cstddef>
#include <cstdint>

struct ThumbnailPart {
  uint8_t type = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

inline bool IsJpegThumbnail(const uint8_t* value, size_t size) {
  return value != nullptr && size >= 2 && value[0] == 0xFF && value[1] == 0xD8;
}

// The records that lie inside the value, in order; returns their count (0..2).
int SplitThumbnailRecords(const uint8_t* value, size_t size, ThumbnailPart parts[2]);
