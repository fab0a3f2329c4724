/*
 * Recognises a calibration block, finds the resource inside it and builds new header-form blocks.
 * SetCalibDataPtr comes first; GetCalibResource then goes through IsExistCalibData, which may
 * leave a text in message_, before it looks at the form. MakeCalibData uses no object state and
 * writes the same offsets that GetCalibResource reads back.
 */
#include "halftone/calibfile/YCalibFile.h"

#include <cstring>

#include "tdff/support/MemStr.h"

namespace {

constexpr unsigned char kHeaderSignature[4] = {'Y', 'E', 'C', 'C'};
// The compressed container's signature without its last byte, which tells
// the plain form from the planar one.
constexpr unsigned char kContainerSignature[7] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C};

std::uint32_t ReadLE32(const unsigned char* p) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteLE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

CYCalibFile::CYCalibFile() { std::memset(message_, 0, sizeof message_); }

void CYCalibFile::SetCalibDataPtr(const unsigned char* data, int size) {
  data_ = data;
  // A negative size would pass every length check as a huge unsigned one.
  size_ = (data != nullptr && size > 0) ? static_cast<std::uint32_t>(size) : 0;
}

// The size is tested before memcmp, so a short block is not read past its end; a negative size
// fails both tests.
int CYCalibFile::IsYCalibFile(const unsigned char* data, int size) {
  if (data == nullptr) return 0;
  if (size >= 4 && std::memcmp(data, kHeaderSignature, sizeof kHeaderSignature) == 0) return 1;
  if (size >= 7 && std::memcmp(data, kContainerSignature, sizeof kContainerSignature) == 0) return 1;
  return 0;
}

int CYCalibFile::IsExistCalibData() {
  if (data_ == nullptr || size_ < static_cast<std::uint32_t>(kMinDataSize)) return 0;
  if (IsYCalibFile(data_, static_cast<int>(size_)) != 0) return 1;
  SetMessage("CALIB:Calib Resource is illegal data.!\n");
  return 0;
}

bool CYCalibFile::IsHeaderForm() const {
  return data_ != nullptr && size_ >= 4 && std::memcmp(data_, kHeaderSignature, sizeof kHeaderSignature) == 0;
}

int CYCalibFile::GetCalibResource(unsigned char** resource, int* size) {
  if (IsExistCalibData() == 0) return kErrNotCalibData;
  // The container form is the resource itself, so the range starts as the whole block. Signed
  // 64-bit values let R + 8 go below zero without wrapping, where the range check can see it.
  std::int64_t start = 0;
  std::int64_t length = size_;
  if (IsHeaderForm()) {
    // R is taken as a signed offset; R + 8 .. E must be a range inside the
    // block. An empty one (E = R + 8) is a resource of no bytes, which the
    // users skip.
    start = static_cast<std::int64_t>(static_cast<std::int32_t>(ReadLE32(data_ + kResourceOffsetPos))) + 8;
    // Stays unsigned when widened, so an E of 0x80000000 or more is a large number and fails
    // against size_.
    const std::int64_t end = ReadLE32(data_ + kResourceEndPos);
    if (start < 0 || end < start || end > static_cast<std::int64_t>(size_)) return kErrNotCalibData;
    length = end - start;
  }
  if (resource != nullptr) *resource = const_cast<unsigned char*>(data_) + start;
  if (size != nullptr) *size = static_cast<int>(length);
  return kOk;
}

int CYCalibFile::MakeCalibData(const unsigned char* profile, int profile_size, const char* profile_name,
                               const unsigned char* resource, int resource_size, std::vector<unsigned char>& out) {
  // The upper limit keeps header plus resource within a signed 32-bit size, which SetCalibDataPtr
  // and the E field need.
  if (profile == nullptr || profile_size < kProfileHeaderSize || profile_name == nullptr || resource == nullptr ||
      resource_size < 1 || resource_size > 0x7FFFFFFF - kHeaderSize) {
    return kErrParam;
  }
  const size_t name_length = ::strnlen(profile_name, kProfileNameSize);
  // A name that fills the 256 bytes leaves no room for its terminating zero.
  if (name_length >= static_cast<size_t>(kProfileNameSize)) return kErrParam;

  // The zero fill supplies the name's terminator and the unused header bytes. The inputs must not
  // point into out, which is overwritten here before they are copied.
  out.assign(static_cast<size_t>(kHeaderSize) + static_cast<size_t>(resource_size), 0);
  unsigned char* p = out.data();
  std::memcpy(p, kHeaderSignature, sizeof kHeaderSignature);
  // The reader adds 8 to R, so 760 is stored for a resource at 768. With 100 resource bytes E
  // becomes 868.
  WriteLE32(p + kResourceOffsetPos, kHeaderSize - 8);
  WriteLE32(p + kResourceEndPos, static_cast<std::uint32_t>(kHeaderSize + resource_size));
  std::memcpy(p + kProfileHeaderPos, profile, kProfileHeaderSize);
  std::memcpy(p + kProfileNamePos, profile_name, name_length);
  std::memcpy(p + kHeaderSize, resource, static_cast<size_t>(resource_size));
  return kOk;
}

void CYCalibFile::SetMessage(const char* text) { Str_Strcpy(message_, sizeof message_, text); }
