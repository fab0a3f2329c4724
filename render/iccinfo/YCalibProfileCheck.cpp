// The calibration data's checks against the media profile that the host gives;
// only the rendering plug-in carries them.
#include <cstring>

#include "halftone/calibfile/YCalibFile.h"
#include "render/iccinfo/IccProfileInfo.h"
#include "tdff/support/MemStr.h"

namespace {

constexpr char kMediaIllegal[] = "CALIB:Media Profile is illegal data.!\n";

// A description text: its character count (the terminating zero included;
// 0 when there is none) and the characters.
struct Description {
  // A count of 0 goes with an all-zero text, so two profiles that both lack a description compare
  // as equal: the counts match and no characters are compared.
  int count = 0;
  char text[CYCalibFile::kProfileNameSize] = {};
};

// The media profile's "desc" text, up to 256 characters; false when the
// profile is unreadable or its text is longer.
bool ReadMediaDescription(const CIccProfileInfo& profile, Description& d) {
  int count = 0;
  // The count of 0 passed in is too small for whatever text there is, so an existing description
  // answers kErrBufferSize and puts the needed count in `count`. kOk can then only mean that there
  // is no readable text.
  int result = profile.GetProfileName(nullptr, &count);
  if (result == CIccProfileInfo::kOk) return true;  // no description
  // Checked before the second call, because d.text holds just kProfileNameSize characters.
  if (result != CIccProfileInfo::kErrBufferSize || count > CYCalibFile::kProfileNameSize) return false;
  d.count = count;
  return profile.GetProfileName(d.text, &d.count) == CIccProfileInfo::kOk;
}

}  // namespace

int CYCalibFile::GetProfileName(char* out, int* size) {
  if (size == nullptr) return kErrParam;
  // The bare form is a compressed resource only: it records no profile.
  if (IsExistCalibData() == 0 || !IsHeaderForm()) return kOk;
  const auto* name = reinterpret_cast<const char*>(data_ + kProfileNamePos);
  const size_t length = ::strnlen(name, kProfileNameSize);
  // An empty field, or one without a terminating zero inside its kProfileNameSize bytes, counts as
  // no name: kOk, with *size unchanged.
  if (length == 0 || length == static_cast<size_t>(kProfileNameSize)) return kOk;
  // The caller's capacity must be saved before *size is overwritten with the needed count. For the
  // name "abc" *size becomes 4; a capacity of 3 gives kErrBufferSize, and 4 is enough.
  const int capacity = *size;
  *size = static_cast<int>(length) + 1;
  if (capacity <= static_cast<int>(length)) return kErrBufferSize;
  if (out != nullptr) std::memcpy(out, name, length + 1);
  return kOk;
}

int CYCalibFile::IsExistProfileData(const unsigned char* profile, int size, int cmyk_flag, int rgb_flag) {
  const CIccProfileInfo info(profile, size);
  if (info.IsExistProfileData() == 0) {
    SetMessage(kMediaIllegal);
    return 0;
  }
  unsigned char space[4];
  int space_size = sizeof space;
  // The result needs no check: the header was found above and space_size is 4, so all four
  // characters are filled in.
  info.GetProfileColorSpace(space, &space_size);
  // A flag of 0 refuses its own colour space only; a profile that is neither CMYK nor RGB passes
  // whatever the flags say.
  if ((std::memcmp(space, "CMYK", 4) == 0 && cmyk_flag == 0) || (std::memcmp(space, "RGB ", 4) == 0 && rgb_flag == 0)) {
    SetMessage("CALIB:Media Profile is illegal data(color spase).!\n");
    return 0;
  }
  return 1;
}

// Compares colour space, recorded size, creation date and description in that order. The first
// difference sets its message and ends with 0; missing calibration data or a missing profile gives
// 0 without a message.
int CYCalibFile::GetEffectiveStatus(const unsigned char* profile, int size) {
  if (IsExistCalibData() == 0 || profile == nullptr || size <= 0) return 0;
  // The bare form has no stored profile header to compare with, so it is accepted here.
  if (!IsHeaderForm()) return 1;
  const CIccProfileInfo media(profile, size);
  const CIccProfileInfo stored(data_ + kProfileHeaderPos, kProfileHeaderSize);
  unsigned char media_space[4];
  unsigned char stored_space[4];
  int n = 4;
  if (media.GetProfileColorSpace(media_space, &n) != CIccProfileInfo::kOk) {
    SetMessage(kMediaIllegal);
    return 0;
  }
  // The call above wrote to n, so the capacity is set again.
  n = 4;
  stored.GetProfileColorSpace(stored_space, &n);
  if (std::memcmp(media_space, stored_space, 4) != 0) {
    SetMessage("CALIB:Color Space of Profile is different in Calib Resouce and Profile!\n");
    return 0;
  }

  int media_size = 0;
  int stored_size = 0;
  media.GetProfileSize(&media_size);
  stored.GetProfileSize(&stored_size);
  if (media_size != stored_size) {
    SetMessage("CALIB:File size of Profile is different in Calib Resouce and Profile!\n");
    return 0;
  }

  int media_date[6];
  int stored_date[6];
  media.GetProfileCreateDate(&media_date[0], &media_date[1], &media_date[2], &media_date[3], &media_date[4],
                             &media_date[5]);
  stored.GetProfileCreateDate(&stored_date[0], &stored_date[1], &stored_date[2], &stored_date[3], &stored_date[4],
                              &stored_date[5]);
  if (std::memcmp(media_date, stored_date, sizeof media_date) != 0) {
    SetMessage("CALIB:Create date of Profile is different in Calib Resouce and Profile!\n");
    return 0;
  }

  Description media_name;
  Description stored_name;
  int probe = 0;
  // The same probe as in ReadMediaDescription: with a capacity of 0, kErrBufferSize is the answer
  // exactly when a name is stored.
  const bool stored_has_name = GetProfileName(nullptr, &probe) == kErrBufferSize;
  if (stored_has_name) {
    stored_name.count = kProfileNameSize;
    GetProfileName(stored_name.text, &stored_name.count);
  }
  // The order matters: media_name is filled first, and memcmp runs only once both counts are
  // equal, which keeps its length inside both texts.
  if (!ReadMediaDescription(media, media_name) || media_name.count != stored_name.count ||
      std::memcmp(media_name.text, stored_name.text, static_cast<size_t>(media_name.count)) != 0) {
    SetMessage("CALIB:File name of Profile is different in Calib Resouce and Profile!\n");
    return 0;
  }
  return 1;
}

int CYCalibFile::GetDebugMes(char* out, int size) {
  const size_t length = ::strnlen(message_, sizeof message_ - 1);
  if (length != 0 && out != nullptr && size > 0 && length + 1 <= static_cast<size_t>(size)) {
    std::memcpy(out, message_, length + 1);
  }
  // The message is cleared even when it was not copied, so a caller gets one chance to fetch it.
  // The returned length leaves out the terminator.
  std::memset(message_, 0, sizeof message_);
  return static_cast<int>(length);
}
