/*
 * Reads header fields and the description text straight from an ICC profile held in memory. The
 * object keeps only a pointer and a length, so the caller's buffer must outlive it. Numbers are
 * big-endian, and the two read helpers rely on the calling getter to have checked the range.
 */
#include "render/iccinfo/IccProfileInfo.h"

#include <cstring>

namespace {
constexpr std::uint32_t kSizePos = 0;
constexpr std::uint32_t kDeviceClassPos = 12;
constexpr std::uint32_t kColorSpacePos = 16;
constexpr std::uint32_t kDatePos = 24;
constexpr std::uint32_t kTagCountPos = 128;
constexpr std::uint32_t kTagTablePos = 132;
constexpr std::uint32_t kTagEntrySize = 12;
// Type signature, 4 reserved bytes, then the character count.
constexpr std::uint32_t kDescTextPos = 12;
}  // namespace

// A null pointer or a size of 0 or less gives a stored size of 0, so a negative size never turns
// into a huge unsigned one.
CIccProfileInfo::CIccProfileInfo(const unsigned char* data, int size)
    : data_(data), size_(data != nullptr && size > 0 ? static_cast<std::uint32_t>(size) : 0) {}

std::uint32_t CIccProfileInfo::ReadBE32(std::uint32_t offset) const {
  const unsigned char* p = data_ + offset;
  // Each byte is widened before the shift; the bytes 00 00 02 0C give 524.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint16_t CIccProfileInfo::ReadBE16(std::uint32_t offset) const {
  const unsigned char* p = data_ + offset;
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Gives 1 only for a profile of the printer device class; other classes give 0.
int CIccProfileInfo::IsExistProfileData() const {
  if (!HasHeader()) return 0;
  return std::memcmp(data_ + kDeviceClassPos, "prtr", 4) == 0 ? 1 : 0;
}

int CIccProfileInfo::GetProfileSize(int* size) const {
  if (!HasHeader() || size == nullptr) return kErrParam;
  *size = static_cast<int>(ReadBE32(kSizePos));
  return kOk;
}

int CIccProfileInfo::GetProfileColorSpace(unsigned char* out, int* size) const {
  if (!HasHeader() || size == nullptr) return kErrParam;
  // *size is the capacity on entry and the required 4 on return, also when the buffer is too
  // small.
  const int capacity = *size;
  *size = 4;
  if (capacity < 4) return kErrBufferSize;
  if (out != nullptr) std::memcpy(out, data_ + kColorSpacePos, 4);
  return kOk;
}

int CIccProfileInfo::GetProfileCreateDate(int* year, int* month, int* day, int* hour, int* minute, int* second) const {
  if (!HasHeader()) return kErrParam;
  int* const parts[6] = {year, month, day, hour, minute, second};
  for (std::uint32_t i = 0; i < 6; ++i) {
    // The six 16-bit fields lie at offsets 24 to 34; parts passed as null are skipped.
    if (parts[i] != nullptr) *parts[i] = ReadBE16(kDatePos + 2 * i);
  }
  return kOk;
}

int CIccProfileInfo::GetProfileName(char* out, int* size) const {
  if (size == nullptr || data_ == nullptr || size_ < kTagTablePos) return kErrParam;
  // 64-bit sums: offsets and counts come from the file and may be anything.
  const std::uint64_t limit = size_;
  const std::uint64_t tags = ReadBE32(kTagCountPos);
  // Example: 3 tags need 132 + 36 = 168 bytes.
  if (kTagTablePos + tags * kTagEntrySize > limit) return kErrParam;
  // Every description tag is taken in turn, so the last one names the
  // profile; a tag of the multi-language form gives no name of its own.
  const int capacity = *size;
  for (std::uint64_t i = 0; i < tags; ++i) {
    const auto entry = static_cast<std::uint32_t>(kTagTablePos + i * kTagEntrySize);
    if (std::memcmp(data_ + entry, "desc", 4) != 0) continue;
    // A tag entry holds signature, offset and size, 4 bytes each.
    const std::uint64_t offset = ReadBE32(entry + 4);
    if (offset + kDescTextPos > limit) return kErrParam;
    if (std::memcmp(data_ + offset, "desc", 4) != 0) continue;
    const std::uint64_t count = ReadBE32(static_cast<std::uint32_t>(offset + 8));
    if (offset + kDescTextPos + count > limit) return kErrParam;
    *size = static_cast<int>(count);
    // Compared with the capacity saved before the loop, as *size already holds the needed length.
    if (static_cast<std::uint64_t>(capacity < 0 ? 0 : capacity) < count) return kErrBufferSize;
    // Exactly count bytes are copied; no terminator is added.
    if (out != nullptr && count != 0) std::memcpy(out, data_ + offset + kDescTextPos, count);
  }
  return kOk;
}
