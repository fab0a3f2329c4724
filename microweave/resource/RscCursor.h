// Bounded little-endian reader of a model resource. Every read checks the
// bytes left; a read past the end throws RscParseError with the resource's
// truncation code (the caller's own for an older layout), so no field is ever
// read from outside the block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "microweave/platform/ZrfCommon.h"
#include "microweave/resource/RscCodes.h"

struct RscParseError {
  std::int32_t code;
};

[[noreturn]] inline void RscFail(std::int32_t code) { throw RscParseError{code}; }

class RscCursor {
 public:
  RscCursor(const std::uint8_t* data, std::size_t size, std::size_t pos = 0,
            std::int32_t truncatedCode = RSC_ERR_TRUNCATED)
      : data_(data), size_(size), pos_(pos), truncated_(truncatedCode) {}

  std::size_t Pos() const { return pos_; }
  std::size_t Left() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  // Moves to an absolute position (64-bit sums from the caller); past the end
  // is a truncated resource.
  void Seek(std::uint64_t pos) {
    if (pos > size_) RscFail(truncated_);
    pos_ = static_cast<std::size_t>(pos);
  }
  void Skip(std::uint64_t n) { Seek(pos_ + n); }

  std::uint8_t U8() { return Need(1)[0]; }
  std::int8_t I8() { return static_cast<std::int8_t>(U8()); }
  std::uint16_t U16() {
    const std::uint8_t* p = Need(2);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::uint32_t U32() {
    const std::uint8_t* p = Need(4);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

  ZrfList<std::uint8_t> Bytes(std::uint64_t n) {
    const std::uint8_t* p = Need(n);
    return ZrfList<std::uint8_t>(p, p + n);
  }
  ZrfList<std::uint16_t> U16s(std::uint64_t n) {
    Check(n * 2);
    ZrfList<std::uint16_t> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = U16();
    return v;
  }
  ZrfList<std::uint32_t> U32s(std::uint64_t n) {
    Check(n * 4);
    ZrfList<std::uint32_t> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = U32();
    return v;
  }
  // A count must leave at least `each` bytes per element; checked before any
  // allocation sized by it.
  void Check(std::uint64_t bytes) const {
    if (bytes > Left()) RscFail(truncated_);
  }

 private:
  const std::uint8_t* Need(std::uint64_t n) {
    Check(n);
    const std::uint8_t* p = data_ + pos_;
    pos_ += static_cast<std::size_t>(n);
    return p;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
  std::int32_t truncated_;
};

// Version test of the model resource: major = a and minor >= b, or major > a.
struct RscVersion {
  int major;
  int minor;
  bool AtLeast(int a, int b) const { return (major == a && minor >= b) || major > a; }
};
