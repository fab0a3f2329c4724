// The few header fields and the description of an ICC profile held in memory,
// as the calibration check needs them. Nothing is read outside the given size.
#pragma once
#include <cstdint>
#include "render/api/ZRHR_Types.h"

class CIccProfileInfo {
 public:
  static constexpr int kOk = 0;
  static constexpr int kErrBufferSize = ZRHR_ERR_BUFFER;
  static constexpr int kErrParam = ZRHR_ERR_PARAM;
  static constexpr int kHeaderSize = 128;

  // A view: the bytes are borrowed. A negative size is taken as no data.
  CIccProfileInfo(const unsigned char* data, int size);

  // 1 when there is a header (128 bytes) and the device class is "prtr".
  int IsExistProfileData() const;

  // The getters return kOk, kErrParam when the profile has no header or a
  // required output pointer is null, or kErrBufferSize when the caller's
  // buffer is too small.
  //
  // The profile size recorded in the header.
  int GetProfileSize(int* size) const;
  // Sets *size to 4; copies the four characters into out when given and *size
  // was at least 4.
  int GetProfileColorSpace(unsigned char* out, int* size) const;
  // Each non-null output receives its part of the creation date and time.
  int GetProfileCreateDate(int* year, int* month, int* day, int* hour, int* minute, int* second) const;
  // The text of the "desc" tag: *size becomes its character count (the
  // terminating zero included) and, when that fits in *size, out (when given)
  // receives the characters. A profile without a readable "desc" text leaves
  // both unchanged. A tag table, tag or text that reaches beyond the profile
  // makes it invalid (kErrParam).
  int GetProfileName(char* out, int* size) const;

 private:
  bool HasHeader() const { return data_ != nullptr && size_ >= static_cast<std::uint32_t>(kHeaderSize); }
  std::uint32_t ReadBE32(std::uint32_t offset) const;
  std::uint16_t ReadBE16(std::uint32_t offset) const;

  const unsigned char* data_;
  std::uint32_t size_;
};
