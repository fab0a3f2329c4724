// Colour-matching objects from a fuzzed profile: alone and after sRGB, with
// a sampled link (mode 1) and a kept chain (mode 3); the object then
// converts a few lines made of the input's bytes. The first byte picks one
// object (bits 0 and 1), the sample depth (bit 2) and the matching mode
// (bit 3), so that each run builds and runs a single object; the rest is the
// profile.
#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cmm/match/Matching.h"
#include "cmm/object/CmObject.h"

namespace {

std::vector<uint8_t> SrgbBytes() {
  std::vector<uint8_t> out;
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  if (h != nullptr && cmsSaveProfileToMem(h, nullptr, &n)) {
    out.resize(n);
    cmsSaveProfileToMem(h, out.data(), &n);
  }
  if (h != nullptr) cmsCloseProfile(h);
  return out;
}

// The first format code of `bits` that the colour accepts, or -1.
int32_t FormatFor(uint32_t colour, uint32_t bits) {
  for (int32_t code = 0; code <= 69; ++code) {
    uint32_t b = 0, f = 0, e = 0;
    if (check_color_format(code, colour) && DecodeFormatCode(code, &b, &f, &e) && b == bits) return code;
  }
  return -1;
}

void Match(CMObj* object, uint32_t bits, uint32_t mode, const uint8_t* data, size_t size) {
  const int32_t width = 5, height = 2, channels = 16;
  const int32_t in = FormatFor(object->inColour, bits);
  const int32_t out = (object->options.flags & 0x100) != 0 ? 15 : FormatFor(object->outColour, bits);
  if (in < 0 || out < 0) return;
  const int32_t lineBytes = width * channels * 2;
  const PVK_CMBITMAP bitmap{width, height, lineBytes, lineBytes, in, channels, out, channels};
  std::vector<uint8_t> src(static_cast<size_t>(lineBytes) * height), dst(src.size());
  for (size_t i = 0; i < src.size() && size > 0; ++i) src[i] = data[i % size];
  MatchingHandle* handle = nullptr;
  if (PVK_CMBeginMatchBitmap(object, &bitmap, mode, &handle) != CM_OK) return;
  PVK_CMDoMatchBitmap(handle, height, src.data(), dst.data());
  PVK_CMEndMatchBitmap(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static std::vector<uint8_t> srgbBytes = SrgbBytes();
  const uint8_t pick = data[0];
  ++data, --size;
  std::vector<uint8_t> bytes(data, data + size);
  PVK_CMMIO io{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
  PVK_CMMIO srgbIo{0, srgbBytes.data(), static_cast<int32_t>(srgbBytes.size()), 0};
  PVKPS_Profile* profile = nullptr;
  PVKPS_Profile* srgb = nullptr;
  if (mg_open_profile(&io, &profile) != CM_OK) return 0;
  if (mg_open_profile(&srgbIo, &srgb) == CM_OK) {
    const uint32_t mode = (pick & 1) != 0 ? 3u : 1u;
    const bool withSrgb = (pick & 2) != 0;
    PVK_CMPROFILE chain[2] = {{srgb, 0}, {profile, 0}};
    const PVK_CMOPTION options{0, {}, 0, 0, 0};
    CMObj* object = nullptr;
    if (mg_create_obj(withSrgb ? chain : chain + 1, withSrgb ? 2 : 1, mode, &options, &object) == CM_OK) {
      Match(object, (pick & 4) != 0 ? 16u : 8u, (pick >> 3) & 1u, data, size);
      mg_free_obj(object);
    }
    mg_close_profile(srgb);
  }
  mg_close_profile(profile);
  return 0;
}
