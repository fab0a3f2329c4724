// The colour-management module's plain function interface: open and close
// profiles, build and free colour-matching objects. Every record a caller
// gives is checked first; every result is one of the module's codes.
#pragma once
#include <cstdint>

#include "cmm/object/CmObject.h"

// A bitmap as the caller describes it.
struct PVK_CMBITMAP {
  int32_t width;
  int32_t height;
  int32_t inLineBytes;
  int32_t outLineBytes;
  int32_t inFormat;
  int32_t inChannels;
  int32_t outFormat;
  int32_t outChannels;
};

int32_t check_cmmio(const PVK_CMMIO* source);
// Sizes and channel counts at least 1 (formats are the matching layer's).
int32_t check_pvk_cmbitmap(const PVK_CMBITMAP* bitmap);
int32_t check_pvk_cmprofile(uint32_t flags, const PVK_CMPROFILE* chain, int32_t count);
// May reduce the caller's flags to exactly 0x100 (round trip).
int32_t check_pvk_cmoption(PVK_CMOPTION* options);

int32_t PVK_CMOpenProfile(const PVK_CMMIO* source, PVKPS_Profile** out);
int32_t PVK_CMCloseProfile(PVKPS_Profile* profile);
int32_t PVK_CMCreateCMObj(PVK_CMPROFILE* chain, int32_t count, uint32_t intent, PVK_CMOPTION* options, CMObj** out);
int32_t PVK_CMFreeCMObj(CMObj* object);
