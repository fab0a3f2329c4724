// Container front ends in the shape the calibration classes use: results are
// handed over in a CYRIPMemData and every method returns an error code
// (0 success, 0x10001 memory, 0x20000 bad input, 0x80003 not unwrappable,
// 0x4000B / 0x4000D output file open / write failures).
#pragma once
#include <cstdint>

class CYRIPMemData {
 public:
  CYRIPMemData() = default;
  ~CYRIPMemData() { clear(); }
  CYRIPMemData(const CYRIPMemData&) = delete;
  CYRIPMemData& operator=(const CYRIPMemData&) = delete;

  // Replaces the block by `size` bytes of undefined content; false for size 0
  // or a failed allocation (the block is then empty).
  bool resize(std::uint32_t size);
  void clear();
  std::uint8_t* Data() const { return data_; }
  std::uint32_t Size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

class CYRIPCompress {
 public:
  static constexpr long kErrFileOpen = 0x4000B;
  static constexpr long kErrFileWrite = 0x4000D;

  // Wraps data into out (the block itself when it does not shrink or already
  // is a container).
  long Compress(const std::uint8_t* data, std::int32_t size, CYRIPMemData& out);
  // As Compress; with a path the outcome goes to that file instead of out.
  long CompressCommon(const char* path, std::int32_t size, const std::uint8_t* data, CYRIPMemData* out);
  long WriteFile(const char* path, std::int32_t size, const std::uint8_t* data);
  // True when the first 8 bytes are either container signature.
  bool IsCompress(const std::uint8_t* data, std::uint32_t size) const;
  // Makes the colour table of a LUT resource planar, in place.
  long ArrangeColorData(std::uint8_t* data, std::uint32_t size);
};

class CYRIPDecompress {
 public:
  // Unwraps data into out; plain data is copied unchanged.
  long Decompress(const std::uint8_t* data, std::uint32_t size, CYRIPMemData& out);
};
