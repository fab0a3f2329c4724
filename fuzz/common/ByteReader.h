// The fuzz targets' view of their input: values taken from the front of the
// bytes one after the other. Past the end every value reads as zero, so a
// short input still describes a whole case and every seed stays meaningful.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zr::fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data != nullptr ? size : 0) {}

  bool Empty() const { return size_ == 0; }
  size_t Left() const { return size_; }

  uint8_t Byte() { return Take<uint8_t>(); }

  // A trivially copyable value in the machine's byte order; bytes past the
  // end are zero.
  template <typename T>
  T Take() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v{};
    const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    if (n > 0) std::memcpy(&v, data_, n);
    data_ += n;
    size_ -= n;
    return v;
  }

  // Up to n of the next bytes copied to out; returns how many there were.
  size_t TakeBytes(uint8_t* out, size_t n) {
    const size_t k = size_ < n ? size_ : n;
    if (k > 0) std::memcpy(out, data_, k);
    data_ += k;
    size_ -= k;
    return k;
  }

  // An unsigned value of `bytes` bytes (at most 4), most significant first.
  uint32_t TakeBigEndian(unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes && i < 4; ++i) v = v << 8 | Byte();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace zr::fuzz
