// Little-endian reads of engine resources, and the bounds every parser checks
// before it reads: a resource is outside data, so each offset and count it
// states is tested against the resource's real size first.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zr::hte {

inline uint16_t CPR_LeToUint16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int16_t CPR_LeToInt16(const uint8_t* p) { return static_cast<int16_t>(CPR_LeToUint16(p)); }
inline uint32_t CPR_LeToUint32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t CPR_LeToInt32(const uint8_t* p) { return static_cast<int32_t>(CPR_LeToUint32(p)); }

// A resource and its byte count. Has() is the one bounds test; the readers
// assume it was passed for the bytes they touch.
struct RscBytes {
  const uint8_t* data;
  uint32_t size;

  bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  uint8_t U8(uint32_t offset) const { return data[offset]; }
  uint16_t U16(uint32_t offset) const { return CPR_LeToUint16(data + offset); }
  int16_t I16(uint32_t offset) const { return CPR_LeToInt16(data + offset); }
  uint32_t U32(uint32_t offset) const { return CPR_LeToUint32(data + offset); }
  int32_t I32(uint32_t offset) const { return CPR_LeToInt32(data + offset); }
};

using RscCompareFn = int (*)(const void* a, const void* b, size_t n);

// Whether the resource holds `sig` (n bytes) at `offset`, compared with the
// engine's compare callback.
inline bool RscHasSignature(const RscBytes& r, uint32_t offset, const uint8_t* sig, uint32_t n, RscCompareFn cmp) {
  return r.data != nullptr && cmp != nullptr && r.Has(offset, n) && cmp(r.data + offset, sig, n) == 0;
}

}  // namespace zr::hte
