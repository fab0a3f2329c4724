// Passes that rewrite a sampled link in place: pure cyan, magenta or yellow
// printed with its own ink alone, and balanced cell corners along the gray
// diagonal of an RGB link.
#pragma once
#include <cstdint>

#include "cmm/object/ObjParam.h"

enum : uint32_t { kPureCyan = 0x10, kPureMagenta = 0x20, kPureYellow = 0x40 };

// CMYK -> CMYK link, 32-bit samples, at least 5 grid points per input.
// 0, or -1600 for a link the pass cannot walk.
int32_t lc_replace_pure_color_each_color(uint32_t channel, const ClutParam* link);
int32_t al_pure_color_save_lut(uint32_t options, const ClutParam* outputTable, const ClutParam* link);
// 3 -> 3 link with one grid count; left unchanged when its diagonal is not
// neutral in 8 bits or it has another shape. Always 0.
int32_t al_gray_care(const ClutParam* link);
