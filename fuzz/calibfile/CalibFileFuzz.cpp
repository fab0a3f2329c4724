// Arbitrary bytes as calibration data: the resource it points at is read
// whole (so a range outside the data shows), then the stored description and
// the check against a small printer profile.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halftone/calibfile/YCalibFile.h"

namespace {
// A printer CMYK profile header with a tag table of one "desc" tag.
struct SmallProfile {
  unsigned char bytes[128 + 4 + 12 + 12 + 8] = {};
  SmallProfile() {
    bytes[3] = sizeof bytes;
    std::memcpy(bytes + 12, "prtr", 4);
    std::memcpy(bytes + 16, "CMYK", 4);
    bytes[131] = 1;
    std::memcpy(bytes + 132, "desc", 4);
    bytes[143] = 144;  // tag data offset
    bytes[147] = 20;   // tag data size
    std::memcpy(bytes + 144, "desc", 4);
    bytes[155] = 8;  // character count
    std::memcpy(bytes + 156, "Printer", 8);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CYCalibFile calib;
  calib.SetCalibDataPtr(data, static_cast<int>(size));
  calib.IsExistCalibData();
  unsigned char* resource = nullptr;
  int resource_size = 0;
  if (calib.GetCalibResource(&resource, &resource_size) == 0) {
    volatile unsigned sum = 0;
    for (int i = 0; i < resource_size; ++i) sum = sum + resource[i];
  }
  char name[CYCalibFile::kProfileNameSize];
  int name_size = sizeof name;
  calib.GetProfileName(name, &name_size);
  static const SmallProfile profile;
  calib.GetEffectiveStatus(profile.bytes, sizeof profile.bytes);
  char message[CYCalibFile::kMessageSize];
  calib.GetDebugMes(message, sizeof message);
  return 0;
}
