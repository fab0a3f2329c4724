// The calibration front's seven module calls over Little CMS: the yardstick
// the suites and benchmarks measure the colour-management module against.
// It honours the module's contract (codes, header checks, formats) for the
// single-profile, N-to-N conversions calibration makes.
#include "tests/calibctl/LcmsPalvek.h"

#include <lcms2.h>

#include <new>
#include <vector>

namespace calibtest {

namespace {

std::uint32_t Sig(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

constexpr std::uint32_t Tag(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

bool OneOf(std::uint32_t v, std::initializer_list<std::uint32_t> list) {
  for (std::uint32_t x : list)
    if (x == v) return true;
  return false;
}

// "3CLR" .. "9CLR", and with `wide` also "ACLR" .. "FCLR".
bool MultiColour(std::uint32_t v, bool wide) {
  if ((v & 0xFFFFFFu) != Tag("\0CLR")) return false;
  const char c = static_cast<char>(v >> 24);
  return (c >= '3' && c <= '9') || (wide && c >= 'A' && c <= 'F');
}

// The module's header checks: device class, colour space and connection space.
bool HeaderAccepted(const std::uint8_t* h) {
  const std::uint32_t cls = Sig(h + 12), space = Sig(h + 16), pcs = Sig(h + 20);
  if (!OneOf(cls, {Tag("scnr"), Tag("mntr"), Tag("prtr"), Tag("link"), Tag("spac"), Tag("abst")})) return false;
  if (!OneOf(space, {Tag("RGB "), Tag("CMYK"), Tag("GRAY"), Tag("Lab ")}) && !MultiColour(space, true)) return false;
  return OneOf(pcs, {Tag("XYZ "), Tag("Lab "), Tag("RGB "), Tag("CMYK"), Tag("GRAY")}) || MultiColour(pcs, false);
}

struct LcmsObject {
  std::vector<cmsHPROFILE> profiles;
  std::uint32_t inChannels;
  std::uint32_t outChannels;
};

struct LcmsMatch {
  cmsHTRANSFORM transform;
  std::uint32_t pixels;
};

std::int32_t OpenProfile(const void* bytes, std::uint32_t size, void** profile) {
  if (profile == nullptr) return kPalvekBadArgument;
  *profile = nullptr;
  if (bytes == nullptr || size < 1) return kPalvekBadArgument;
  // Shorter than a header: the module finds no file signature in it.
  if (size < 128) return kPalvekNotProfile;
  if (!HeaderAccepted(static_cast<const std::uint8_t*>(bytes))) return kPalvekRefused;
  cmsHPROFILE h = cmsOpenProfileFromMem(bytes, size);
  if (h == nullptr) return kPalvekBadStream;
  *profile = h;
  return 0;
}

std::int32_t CloseProfile(void* profile) {
  if (profile == nullptr) return kPalvekBadArgument;
  cmsCloseProfile(static_cast<cmsHPROFILE>(profile));
  return 0;
}

std::uint32_t OutputChannels(const std::vector<cmsHPROFILE>& p) {
  cmsHPROFILE last = p.back();
  const cmsProfileClassSignature cls = cmsGetDeviceClass(last);
  if (cls == cmsSigLinkClass || p.size() == 1) return cmsChannelsOf(cmsGetPCS(last));
  return cmsChannelsOf(cmsGetColorSpace(last));
}

std::int32_t CreateObj(const PalvekProfileEntry* entries, std::uint32_t count, std::uint32_t intent,
                       const std::uint32_t* options, void** object) {
  if (object == nullptr) return kPalvekBadArgument;
  *object = nullptr;
  if (entries == nullptr || options == nullptr || count < 1 || count > 5 || intent >= 5) return kPalvekBadArgument;
  // Little CMS has no counterpart of the option record. The only record this
  // engine takes is the calibration front's (flag 2, the rest zero), which
  // changes nothing in the module for a single profile; anything else is
  // refused rather than silently dropped.
  if (count != 1 || (options[0] != 0 && options[0] != 2)) return kPalvekBadArgument;
  for (int i = 1; i < 8; ++i)
    if (options[i] != 0) return kPalvekBadArgument;
  auto* o = new (std::nothrow) LcmsObject();
  if (o == nullptr) return kPalvekNoMemory;
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (entries[i].profile == nullptr || entries[i].kind > 3) {
        delete o;
        return kPalvekBadArgument;
      }
      o->profiles.push_back(static_cast<cmsHPROFILE>(entries[i].profile));
    }
  } catch (const std::bad_alloc&) {
    delete o;
    return kPalvekNoMemory;
  }
  o->inChannels = cmsChannelsOf(cmsGetColorSpace(o->profiles.front()));
  o->outChannels = OutputChannels(o->profiles);
  *object = o;
  return 0;
}

std::int32_t FreeObj(void* object) {
  if (object == nullptr) return kPalvekBadArgument;
  delete static_cast<LcmsObject*>(object);
  return 0;
}

// Formatter of a module format code; 0 for codes this engine lacks. The
// colour space is left open: the channels are the profile's own.
cmsUInt32Number Formatter(std::uint32_t code, std::uint32_t& channels) {
  struct Row {
    std::uint32_t code, channels, bytes;
  };
  static constexpr Row kRows[] = {
      {kPalvekFormat3x8, 3, 1}, {kPalvekFormat3x16, 3, 2}, {kPalvekFormat4x8, 4, 1}, {kPalvekFormat4x16, 4, 2}};
  for (const Row& r : kRows) {
    if (r.code != code) continue;
    channels = r.channels;
    return CHANNELS_SH(r.channels) | BYTES_SH(r.bytes);
  }
  channels = 0;
  return 0;
}

std::int32_t BeginMatch(void* object, const PalvekBitmap* b, std::uint32_t options, void** match) {
  if (object == nullptr || b == nullptr || match == nullptr) return kPalvekBadArgument;
  *match = nullptr;
  if (b->width < 1 || b->height < 1 || b->inRowBytes < 1 || b->outRowBytes < 1 || b->inChannels < 1 ||
      b->outChannels < 1 || b->inChannels > 16 || b->outChannels > 16 || options != 0)
    return kPalvekBadArgument;
  if (static_cast<double>(b->width) * b->height > 9e10) return kPalvekBadArgument;
  const auto* o = static_cast<const LcmsObject*>(object);
  std::uint32_t inCh = 0, outCh = 0;
  const cmsUInt32Number inFmt = Formatter(b->inFormat, inCh);
  const cmsUInt32Number outFmt = Formatter(b->outFormat, outCh);
  // The formats must suit the object's colour spaces.
  if (inFmt == 0 || outFmt == 0 || inCh != b->inChannels || outCh != b->outChannels || inCh != o->inChannels ||
      outCh != o->outChannels)
    return kPalvekBadArgument;
  const std::uint64_t pixels = std::uint64_t{b->width} * b->height;
  if (pixels > 0xFFFFFFFFu) return kPalvekBadArgument;
  auto* m = new (std::nothrow) LcmsMatch{nullptr, static_cast<std::uint32_t>(pixels)};
  if (m == nullptr) return kPalvekNoMemory;
  std::vector<cmsHPROFILE> list(o->profiles);
  // The module's intent argument is its link mode (table grid), not an ICC
  // rendering intent; it reads a device link through its AToB0 table, which
  // is what Little CMS's perceptual intent reads too.
  m->transform = cmsCreateMultiprofileTransform(list.data(), static_cast<cmsUInt32Number>(list.size()), inFmt, outFmt,
                                                INTENT_PERCEPTUAL, 0);
  if (m->transform == nullptr) {
    delete m;
    return -1600;
  }
  *match = m;
  return 0;
}

std::int32_t DoMatch(void* match, std::int32_t lines, const void* in, void* out) {
  if (match == nullptr || in == nullptr || out == nullptr || lines < 1) return kPalvekBadArgument;
  auto* m = static_cast<LcmsMatch*>(match);
  cmsDoTransform(m->transform, in, out, m->pixels);
  return 0;
}

std::int32_t EndMatch(void* match) {
  if (match == nullptr) return kPalvekBadArgument;
  auto* m = static_cast<LcmsMatch*>(match);
  cmsDeleteTransform(m->transform);
  delete m;
  return 0;
}

constexpr PalvekModuleOps kLcms{OpenProfile, CloseProfile, CreateObj, FreeObj, BeginMatch, DoMatch, EndMatch};

}  // namespace

const PalvekModuleOps* LcmsPalvekModule() { return &kLcms; }

}  // namespace calibtest
