// The seven calls over the colour-management module's own interface: the
// profile and object calls of the object layer and the bitmap matching of
// the matching layer. This is the table in force unless a caller installs
// another one.
#include "halftone/ycalib/PalvekModule.h"

#include <atomic>
#include <cstdint>

#include "cmm/match/Matching.h"

namespace {

std::int32_t OpenProfile(const void* bytes, std::uint32_t size, void** profile) {
  if (profile == nullptr) return kPalvekBadArgument;
  *profile = nullptr;
  if (bytes == nullptr || size < 1 || size > 0x7FFFFFFFu) return kPalvekBadArgument;
  // The module reads the block while the profile is open; the caller keeps it.
  const PVK_CMMIO io{0, const_cast<void*>(bytes), static_cast<std::int32_t>(size), 0};
  PVKPS_Profile* p = nullptr;
  const std::int32_t rc = PVK_CMOpenProfile(&io, &p);
  if (rc == 0) *profile = p;
  return rc;
}

std::int32_t CloseProfile(void* profile) { return PVK_CMCloseProfile(static_cast<PVKPS_Profile*>(profile)); }

std::int32_t CreateObj(const PalvekProfileEntry* entries, std::uint32_t count, std::uint32_t intent,
                       const std::uint32_t* options, void** object) {
  if (object == nullptr) return kPalvekBadArgument;
  *object = nullptr;
  if (entries == nullptr || options == nullptr || count < 1 || count > 5) return kPalvekBadArgument;
  PVK_CMPROFILE chain[5];
  for (std::uint32_t i = 0; i < count; ++i) {
    chain[i] = {static_cast<PVKPS_Profile*>(entries[i].profile), entries[i].kind};
  }
  // Eight words: flags, five duty limits, the K-save method, the threshold.
  PVK_CMOPTION o{options[0], {options[1], options[2], options[3], options[4], options[5]}, options[6],
                 static_cast<std::int32_t>(options[7]), 0};
  CMObj* made = nullptr;
  const std::int32_t rc = PVK_CMCreateCMObj(chain, static_cast<std::int32_t>(count), intent, &o, &made);
  if (rc == 0) *object = made;
  return rc;
}

std::int32_t FreeObj(void* object) { return PVK_CMFreeCMObj(static_cast<CMObj*>(object)); }

std::int32_t BeginMatch(void* object, const PalvekBitmap* b, std::uint32_t options, void** match) {
  if (match == nullptr || b == nullptr) return kPalvekBadArgument;
  *match = nullptr;
  auto i32 = [](std::uint32_t v) { return v > 0x7FFFFFFFu ? -1 : static_cast<std::int32_t>(v); };
  const PVK_CMBITMAP bitmap{i32(b->width),    i32(b->height),    i32(b->inRowBytes),  i32(b->outRowBytes),
                            i32(b->inFormat), i32(b->inChannels), i32(b->outFormat), i32(b->outChannels)};
  MatchingHandle* handle = nullptr;
  const std::int32_t rc = PVK_CMBeginMatchBitmap(static_cast<CMObj*>(object), &bitmap, options, &handle);
  if (rc == 0) *match = handle;
  return rc;
}

std::int32_t DoMatch(void* match, std::int32_t lines, const void* in, void* out) {
  return PVK_CMDoMatchBitmap(static_cast<MatchingHandle*>(match), lines, in, out);
}

std::int32_t EndMatch(void* match) { return PVK_CMEndMatchBitmap(static_cast<MatchingHandle*>(match)); }

constexpr PalvekModuleOps kCmm{OpenProfile, CloseProfile, CreateObj, FreeObj, BeginMatch, DoMatch, EndMatch};
std::atomic<const PalvekModuleOps*> g_ops{&kCmm};

}  // namespace

const PalvekModuleOps* PalvekModule() { return g_ops.load(); }

const PalvekModuleOps* SetPalvekModule(const PalvekModuleOps* ops) {
  return g_ops.exchange(ops != nullptr ? ops : &kCmm);
}

const PalvekModuleOps* PalvekCmmModule() { return &kCmm; }
