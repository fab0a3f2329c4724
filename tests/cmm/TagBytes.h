// Hand-written ICC tag bytes (big-endian, as a profile stores them) and
// their decoding through the tag readers, for the colour-management suites.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cmm/profile/IccTagReaders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian tag bytes as a profile stores them.
struct Tag {
  Bytes b;
  explicit Tag(const char* sig) : b(sig, sig + 4) { U32(0); }
  Tag& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Tag& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  Tag& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
  Tag& Pad4() {
    while (b.size() % 4 != 0) b.push_back(0);
    return *this;
  }
  Tag& Raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

const PVKPS_Header kHeader{};

// Decodes a tag; empty when no reader takes it.
struct Decoded {
  Bytes record;
  const uint8_t* body() const { return record.data() + kIccTagBodyOffset; }
  const PVKPS_TagRecordHead& head() const { return *reinterpret_cast<const PVKPS_TagRecordHead*>(record.data()); }
  template <class T>
  T At(size_t offset) const {
    T v;
    std::memcpy(&v, body() + offset, sizeof v);
    return v;
  }
  // A pointer stored in the body, as an offset from the body's start.
  int64_t PtrAt(size_t offset) const {
    const uint64_t p = At<uint64_t>(offset);
    return p == 0 ? -1 : static_cast<int64_t>(p - reinterpret_cast<uintptr_t>(body()));
  }
};

inline Decoded Decode(const Bytes& raw) {
  Decoded d;
  const int32_t size = read_tag_size(&kHeader, raw.data(), static_cast<uint32_t>(raw.size()));
  if (size <= 0) return d;
  d.record.assign(static_cast<size_t>(size), 0);
  EXPECT_NE(read_tag(&kHeader, raw.data(), static_cast<uint32_t>(raw.size()), d.record.data()), nullptr);
  return d;
}

}  // namespace
