// Colour-matching objects from a fuzzed profile: alone and after sRGB, with
// a sampled link (mode 1) and a kept chain (mode 3).
#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static std::vector<uint8_t> srgbBytes = SrgbBytes();
  std::vector<uint8_t> bytes(data, data + size);
  PVK_CMMIO io{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
  PVK_CMMIO srgbIo{0, srgbBytes.data(), static_cast<int32_t>(srgbBytes.size()), 0};
  PVKPS_Profile* profile = nullptr;
  PVKPS_Profile* srgb = nullptr;
  if (mg_open_profile(&io, &profile) != CM_OK) return 0;
  if (mg_open_profile(&srgbIo, &srgb) == CM_OK) {
    for (uint32_t mode : {1u, 3u}) {
      for (int withSrgb = 0; withSrgb < 2; ++withSrgb) {
        PVK_CMPROFILE chain[2] = {{srgb, 0}, {profile, 0}};
        const PVK_CMOPTION options{0, {}, 0, 0, 0};
        CMObj* object = nullptr;
        if (mg_create_obj(withSrgb ? chain : chain + 1, withSrgb ? 2 : 1, mode, &options, &object) == CM_OK) {
          mg_free_obj(object);
        }
      }
    }
    mg_close_profile(srgb);
  }
  mg_close_profile(profile);
  return 0;
}
