// An ICC profile from memory: open it, then every tag through the reader's
// two passes (size, then fill into a record of that size).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cmm/profile/IccTagReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  // The profile is opened over this buffer, so it stays alive until after PVKPS_CloseProfile. The
  // copy has the input's exact length, which makes a read past the end visible.
  std::vector<uint8_t> bytes(data, data + size);
  PVK_CMMIO io{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
  PVKPS_Profile* profile = nullptr;
  if (PVKPS_OpenProfile(&io, &profile) != 0) return 0;
  uint32_t count = 0;
  PVKPS_GetProfileCountElement(profile, &count);
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    PVKPS_TagElement e{};
    // Sizes come from the profile's own tag table; the cap stops a few bytes of input from asking
    // for a huge buffer. A bad tag is skipped, not fatal, so later ones still get read.
    if (PVKPS_GetProfileElementTag(profile, static_cast<int32_t>(i), &e) != 0 || e.size == 0 || e.size > (1u << 24)) {
      continue;
    }
    std::vector<uint8_t> raw(e.size);
    if (PVKPS_GetProfileElement(profile, &e, raw.data()) != 0) continue;
    uint32_t needed = 0;
    if (PVKPS_GetProfileDetailTagData(profile, static_cast<int32_t>(raw.size()), raw.data(), &needed, nullptr) != 0 ||
        needed == 0 || needed > (1u << 26)) {
      continue;
    }
    // The fill pass expects a zeroed record of exactly the size the first pass reported.
    std::vector<uint8_t> record(needed, 0);
    PVKPS_GetProfileDetailTagData(profile, static_cast<int32_t>(raw.size()), raw.data(), &needed, record.data());
  }
  PVKPS_CloseProfile(profile);
  return 0;
}
