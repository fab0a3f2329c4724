// Arbitrary bytes as an ICC profile: every header getter and the description,
// then the calibration check against data made for the same header, which
// reaches the description comparison.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/calibfile/YCalibFile.h"
#include "render/iccinfo/IccProfileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const int n = static_cast<int>(size);
  const CIccProfileInfo info(data, n);
  info.IsExistProfileData();
  int value = 0;
  info.GetProfileSize(&value);
  unsigned char space[4];
  int space_size = 4;
  info.GetProfileColorSpace(space, &space_size);
  int d[6];
  info.GetProfileCreateDate(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  int name_size = 0;
  if (info.GetProfileName(nullptr, &name_size) == CIccProfileInfo::kErrBufferSize) {
    std::vector<char> name(static_cast<size_t>(name_size) + 1);
    info.GetProfileName(name.data(), &name_size);
  }

  if (size >= CIccProfileInfo::kHeaderSize) {
    static const unsigned char kResource[4] = {1, 2, 3, 4};
    std::vector<unsigned char> calib_data;
    CYCalibFile::MakeCalibData(data, n, "fuzz", kResource, sizeof kResource, calib_data);
    CYCalibFile calib;
    calib.SetCalibDataPtr(calib_data.data(), static_cast<int>(calib_data.size()));
    calib.IsExistProfileData(data, n, 1, 0);
    calib.GetEffectiveStatus(data, n);
    char message[CYCalibFile::kMessageSize];
    calib.GetDebugMes(message, sizeof message);
  }
  return 0;
}
