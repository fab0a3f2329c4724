/*
 * Splits a host's thumbnail value into at most two typed records by walking their length fields;
 * the parts point into the value itself, so they are usable only as long as the caller's buffer
 * is.
 */
#include "render/instance/ThumbnailRecords.h"

#include <cstring>

namespace {
uint32_t ReadLength(const uint8_t* at) {
  uint32_t v = 0;
  std::memcpy(&v, at, sizeof(v));
  return v;
}
}  // namespace

int SplitThumbnailRecords(const uint8_t* value, size_t size, ThumbnailPart parts[2]) {
  if (value == nullptr || size < 8) return 0;
  // 64-bit sums: a length near 4 GiB cannot wrap around the checks.
  const uint64_t total = size;
  const uint32_t l1 = ReadLength(value + 4);
  if (uint64_t{l1} + 8 > total) return 0;
  parts[0] = {value[0], value + 8, l1};
  if (uint64_t{l1} + 20 > total) return 1;
  // With l1 = 4 the second length sits at 20 and its data at 24, so a value of exactly 24 bytes
  // passes with l2 = 0.
  const uint32_t l2 = ReadLength(value + l1 + 16);
  if (uint64_t{l1} + 20 + l2 > total) return 1;
  parts[1] = {value[l1 + 12], value + l1 + 20, l2};
  return 2;
}
