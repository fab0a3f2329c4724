/*
 * Checks the records a caller passes in, then opens and closes profiles and builds and frees
 * colour-matching objects through the mg_ functions. PVK_CMCreateCMObj runs the chain and option
 * checks before anything is built. For two CMYK profiles with an ink-group flag it also builds
 * three helper objects and hands them, with the main one, to mg_k_save. Objects from here should
 * go back through PVK_CMFreeCMObj, because mg_free_obj does not touch attached sub-objects.
 */
#include "cmm/object/CmInterface.h"

#include "cmm/object/KSave.h"

#include <initializer_list>

namespace {

enum : uint32_t {
  kRoundTrip = 0x100,
  kPcsOut = 0x1000000,
  kPcsIn = 0x2000000,
  kInkGroup = 0x72,
  kOtherBits = 0x60d,
};

}  // namespace

int32_t check_cmmio(const PVK_CMMIO* source) {
  if (source == nullptr || source->data == nullptr) return CM_ERR_ARGUMENT;
  // A type 1 source passes whatever its size; only type 0 needs a size of at least 1.
  if (source->type == 1) return CM_OK;
  if (source->type == 0 && source->size >= 1) return CM_OK;
  return CM_ERR_ARGUMENT;
}

int32_t check_pvk_cmbitmap(const PVK_CMBITMAP* b) {
  if (b == nullptr || b->width < 1 || b->height < 1 || b->inLineBytes < 1 || b->outLineBytes < 1 ||
      b->inChannels < 1 || b->outChannels < 1) {
    return CM_ERR_ARGUMENT;
  }
  return CM_OK;
}

int32_t check_pvk_cmprofile(uint32_t flags, const PVK_CMPROFILE* chain, int32_t count) {
  if (chain == nullptr || count < 1) return CM_ERR_ARGUMENT;
  // The PCS directions take exactly one profile. Its intent is not looked at here; mg_create_obj
  // still refuses one above 3.
  if ((flags & (kPcsOut | kPcsIn)) != 0) return count == 1 && chain[0].profile != nullptr ? CM_OK : CM_ERR_ARGUMENT;
  const bool roundTrip = (flags & kRoundTrip) != 0;
  if (count > (roundTrip ? 2 : 5)) return CM_ERR_ARGUMENT;
  for (int32_t i = 0; i < count; ++i) {
    if (chain[i].profile == nullptr) return CM_ERR_ARGUMENT;
    if (roundTrip ? chain[i].intent != 1 && chain[i].intent != 3 : chain[i].intent > 3) return CM_ERR_ARGUMENT;
  }
  return CM_OK;
}

int32_t check_pvk_cmoption(PVK_CMOPTION* options) {
  if (options == nullptr) return CM_ERR_ARGUMENT;
  const uint32_t f = options->flags;
  if (f == 0) return CM_OK;
  // A round trip drops all other flags from the caller's record, so 0x10a becomes 0x100. This
  // happens even when the threshold is then refused.
  if ((f & kRoundTrip) != 0) {
    if ((f & (kPcsOut | kPcsIn)) != 0) return CM_ERR_ARGUMENT;
    options->flags = kRoundTrip;
    return options->threshold >= -1 && options->threshold <= 255 ? CM_OK : CM_ERR_ARGUMENT;
  }
  if ((f & kPcsOut) != 0 && (f & kInkGroup) != 0) return CM_ERR_ARGUMENT;
  if ((f & kPcsIn) != 0 && ((f & kInkGroup) != 0 || (f & kPcsOut) != 0)) return CM_ERR_ARGUMENT;
  // Nonzero flags need at least one bit of these groups: 0x1000 alone is refused, 0x1001 passes.
  if ((f & (kOtherBits | kInkGroup | kPcsOut | kPcsIn)) == 0) return CM_ERR_ARGUMENT;
  return CM_OK;
}

int32_t PVK_CMOpenProfile(const PVK_CMMIO* source, PVKPS_Profile** out) {
  if (out == nullptr) return CM_ERR_ARGUMENT;
  const int32_t rc = check_cmmio(source);
  if (rc != CM_OK) return rc;
  return mg_open_profile(source, out);
}

int32_t PVK_CMCloseProfile(PVKPS_Profile* profile) {
  return profile == nullptr ? CM_ERR_ARGUMENT : mg_close_profile(profile);
}

int32_t PVK_CMCreateCMObj(PVK_CMPROFILE* chain, int32_t count, uint32_t intent, PVK_CMOPTION* options, CMObj** out) {
  if (out == nullptr || options == nullptr) return CM_ERR_ARGUMENT;
  // The chain is checked against the flags as given, before check_pvk_cmoption can reduce them. A
  // refusal before mg_create_obj is reached leaves *out unwritten.
  int32_t rc = check_pvk_cmprofile(options->flags, chain, count);
  if (rc == CM_OK && intent > 4) rc = CM_ERR_ARGUMENT;
  if (rc == CM_OK) rc = check_pvk_cmoption(options);
  if (rc != CM_OK) return rc;
  bool cmykPair = false;
  if (count == 2) {
    uint32_t first = 0, second = 0;
    rc = mg_get_header_info(chain[0].profile, 0, 1, &first);
    if (rc == CM_OK) rc = mg_get_header_info(chain[1].profile, 0, 1, &second);
    if (rc != CM_OK) return rc;
    cmykPair = first == kColourCMYK && second == kColourCMYK;
    // With ink preservation on a CMYK pair, the caller's intent gives way to 1 for the main
    // object.
    if ((options->flags & kInkGroup) != 0 && cmykPair) intent = 1;
  }
  rc = mg_create_obj(chain, count, intent, options, out);
  if (rc != CM_OK || !cmykPair || (options->flags & kInkGroup) == 0) return rc;
  // The sub-objects of the ink-preserving group: the output profile's
  // CMYK -> PCS link (A), its chain (B) and both profiles' chain (C).
  const PVK_CMOPTION sub{options->flags & kOptionBlackPoint, {}, 0, 0, 0};
  // Copies, because mg_create_obj can change a lone profile's intent from 3 to 1 and must not do
  // that in the caller's chain.
  PVK_CMPROFILE second[1] = {chain[1]}, both[2] = {chain[0], chain[1]};
  CMObj *a = nullptr, *b = nullptr, *c = nullptr;
  // Intent 2 lets mg_create_obj sample a link, while intent 3 makes it keep the stage chain.
  rc = mg_create_obj(second, 1, 2, &sub, &a);
  if (rc == CM_OK) rc = mg_create_obj(second, 1, 3, &sub, &b);
  if (rc == CM_OK) rc = mg_create_obj(both, 2, 3, &sub, &c);
  if (rc == CM_OK) {
    const uint32_t f = options->flags;
    // Bits 4 to 6 pass unchanged and bit 1 moves down to bit 0, so flags 0x12 arrive as 0x11.
    rc = mg_k_save(options->kSaveMode, a, b, c, *out, (f & 0x70) | ((f >> 1) & 1));
  } else {
    for (CMObj* made : {a, b, c}) {
      if (made != nullptr) mg_free_obj(made);
    }
  }
  // An object without the ink preservation it was asked for is not handed
  // out beside a failure code: the caller would have to know to free it.
  if (rc != CM_OK) {
    PVK_CMFreeCMObj(*out);
    *out = nullptr;
  }
  return rc;
}

int32_t PVK_CMFreeCMObj(CMObj* object) {
  if (object == nullptr) return CM_ERR_ARGUMENT;
  CMObj** subs[3] = {&object->kSaveSource, &object->proofTarget, &object->proofLink};
  for (CMObj** sub : subs) {
    if (*sub != nullptr) {
      mg_free_obj(*sub);
      *sub = nullptr;
    }
  }
  // Both curve pointers are cleared after freeing because mg_free_obj frees them as well.
  mg_free_1dlut_info(object->inCurves);
  object->inCurves = nullptr;
  mg_free_1dlut_info(object->outCurves);
  object->outCurves = nullptr;
  return mg_free_obj(object);
}
