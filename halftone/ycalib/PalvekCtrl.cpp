/*
 * Converts device values by passing them as a single bitmap row through the colour-management
 * module, using a profile kept in memory. A profile has to be loaded first; the colour space can
 * be set before or after that, since its settings are read only at conversion. Each conversion
 * opens the profile, narrows the values into temporary buffers, creates a matching object, runs it
 * and releases everything again. No module handle therefore outlives a call, and only the profile
 * bytes and settings persist.
 */
#include "halftone/ycalib/PalvekCtrl.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kDefaults[8] = {2, 4, 1, 1, 11, 11, 0, 0};
// The options record of the colour-matching object: flags 2, the rest zero.
constexpr std::uint32_t kObjectOptions[8] = {2, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

CPalvekCtrl::CPalvekCtrl()
    : intent_(kDefaults[0]),
      channels_(kDefaults[1]),
      profileKind_(kDefaults[2]),
      precision_(kDefaults[3]),
      inFormat_(kDefaults[4]),
      outFormat_(kDefaults[5]),
      reserved_(kDefaults[6]),
      matchOptions_(kDefaults[7]) {}

CPalvekCtrl::~CPalvekCtrl() { Finalize(); }

int CPalvekCtrl::Finalize() {
  delete[] profile_;
  profile_ = nullptr;
  profileSize_ = 0;
  profileCount_ = 0;
  return 0;
}

int CPalvekCtrl::Initialize(const std::uint8_t* bytes, std::uint32_t size) {
  if (bytes == nullptr || size == 0) return 1;
  // The old profile is dropped only after the arguments pass, so a rejected call keeps it. A
  // failed allocation below leaves the object without a profile.
  Finalize();
  profile_ = new (std::nothrow) std::uint8_t[size];
  if (profile_ == nullptr) return 1;
  std::memcpy(profile_, bytes, size);
  profileSize_ = size;
  profileCount_ = 1;
  return 0;
}

int CPalvekCtrl::SetColorSpace(int kind, int precision) {
  precision_ = static_cast<std::uint32_t>(precision);
  std::uint32_t format;
  if (kind == 1) {
    channels_ = 3;
    // Any precision other than 1 picks the 16-bit format here, but GetValue converts only for 1
    // and 2.
    format = precision == 1 ? kPalvekFormat3x8 : kPalvekFormat3x16;
  } else if (kind == 0) {
    channels_ = 4;
    format = precision == 1 ? kPalvekFormat4x8 : kPalvekFormat4x16;
  } else {
    return 1;
  }
  inFormat_ = format;
  outFormat_ = format;
  return 0;
}

int CPalvekCtrl::GetProfile(PalvekProfileEntry** entries) const {
  *entries = nullptr;
  if (profileCount_ == 0 || profile_ == nullptr) return 1;
  auto* list = new (std::nothrow) PalvekProfileEntry[profileCount_];
  if (list == nullptr) return 1;
  const PalvekModuleOps* m = PalvekModule();
  for (std::uint32_t i = 0; i < profileCount_; ++i) {
    list[i] = {nullptr, profileKind_};
    // The module is given the address of profile_ and not a copy, so that block must stay
    // allocated until the entries are closed.
    if (m->openProfile(profile_, profileSize_, &list[i].profile) != 0 || list[i].profile == nullptr) {
      // Entry i did not open, so only the ones before it are closed, newest first: a failure at i
      // = 2 closes 1, then 0.
      for (std::uint32_t j = i; j-- > 0;) m->closeProfile(list[j].profile);
      delete[] list;
      return 1;
    }
  }
  *entries = list;
  return 0;
}

void CPalvekCtrl::CloseProfiles(PalvekProfileEntry* entries, std::uint32_t opened) const {
  const PalvekModuleOps* m = PalvekModule();
  for (std::uint32_t i = 0; i < opened; ++i) m->closeProfile(entries[i].profile);
  delete[] entries;
}

int CPalvekCtrl::GetValue(const std::uint32_t* in, std::uint32_t* out, int n) {
  PalvekProfileEntry* entries = nullptr;
  if (GetProfile(&entries) != 0) return 1;
  int r;
  if (precision_ == 2)
    r = GetValue_16bit(entries, in, out, n);
  else if (precision_ == 1)
    r = GetValue_8bit(entries, in, out, n);
  else
    r = 0;  // a precision of neither width converts nothing and leaves the output as it was
  // Runs whether or not the conversion succeeded. The list holds exactly profileCount_ open
  // entries, because GetProfile returns either all of them or none.
  CloseProfiles(entries, profileCount_);
  return r;
}

namespace {

// Samples per line, or 0 when n is out of range for the module's record
// (row bytes are those of 16-bit samples on both paths).
std::size_t LineSamples(int n, std::uint32_t channels) {
  if (n <= 0 || channels == 0) return 0;
  const std::uint64_t samples = std::uint64_t(n) * channels;
  // Keeps the row bytes within a signed 32-bit value. With 4 channels the largest n is 268435455,
  // giving 2147483640 bytes; one pixel more gives 2147483648 and is refused.
  if (samples * 2 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::size_t>(samples);
}

}  // namespace

int CPalvekCtrl::GetValue_16bit(PalvekProfileEntry* entries, const std::uint32_t* in, std::uint32_t* out,
                                int n) const {
  const std::size_t samples = LineSamples(n, channels_);
  if (in == nullptr || out == nullptr || samples == 0) return 1;
  std::unique_ptr<std::uint16_t[]> src(new (std::nothrow) std::uint16_t[samples]);
  std::unique_ptr<std::uint16_t[]> dst(new (std::nothrow) std::uint16_t[samples]);
  if (!src || !dst) return 1;
  // The cast keeps the low 16 bits, so 0x12345 is passed on as 0x2345; values are not clamped.
  for (std::size_t i = 0; i < samples; ++i) src[i] = static_cast<std::uint16_t>(in[i]);
  if (CreateDeviceLink(entries, src.get(), dst.get(), n) != 0) return 1;
  for (std::size_t i = 0; i < samples; ++i) out[i] = dst[i];
  return 0;
}

int CPalvekCtrl::GetValue_8bit(PalvekProfileEntry* entries, const std::uint32_t* in, std::uint32_t* out,
                               int n) const {
  const std::size_t samples = LineSamples(n, channels_);
  if (in == nullptr || out == nullptr || samples == 0) return 1;
  // The bitmap record gives 16-bit row bytes on both paths, and the format
  // in force may be a 16-bit one (the defaults pair 8-bit precision with
  // format 11): the buffers hold a whole such row, zero-filled, so the
  // module never reads or writes past them.
  std::unique_ptr<std::uint8_t[]> src(new (std::nothrow) std::uint8_t[2 * samples]());
  std::unique_ptr<std::uint8_t[]> dst(new (std::nothrow) std::uint8_t[2 * samples]());
  if (!src || !dst) return 1;
  // Samples are packed one per byte at the front of the buffer. For 2 pixels of 3 channels, 6 of
  // the 12 bytes are filled and the other 6 stay zero.
  for (std::size_t i = 0; i < samples; ++i) src[i] = static_cast<std::uint8_t>(in[i]);
  if (CreateDeviceLink(entries, src.get(), dst.get(), n) != 0) return 1;
  for (std::size_t i = 0; i < samples; ++i) out[i] = dst[i];
  return 0;
}

int CPalvekCtrl::CreateDeviceLink(PalvekProfileEntry* entries, const void* in, void* out, int n) const {
  const PalvekModuleOps* m = PalvekModule();
  void* object = nullptr;
  if (m->createObj(entries, profileCount_, intent_, kObjectOptions, &object) != 0 || object == nullptr) return 1;
  // Cannot overflow, since both callers have passed n through LineSamples. For example, 100 pixels
  // of 4 channels make a row of 800 bytes.
  const std::uint32_t row = static_cast<std::uint32_t>(n) * channels_ * 2;
  const PalvekBitmap bitmap{static_cast<std::uint32_t>(n), 1, row, row, inFormat_, channels_, outFormat_, channels_};
  void* match = nullptr;
  // Starts as failure, so a match that cannot begin is reported without a branch of its own, and
  // the object is still freed below.
  int r = 1;
  if (m->beginMatch(object, &bitmap, matchOptions_, &match) == 0 && match != nullptr) {
    r = m->doMatch(match, 1, in, out) == 0 ? 0 : 1;
    // A failed release also fails the conversion. The callers then return before copying their
    // temporary row, so the caller's output array keeps its old values.
    if (m->endMatch(match) != 0) r = 1;
  }
  if (m->freeObj(object) != 0) r = 1;
  return r;
}
