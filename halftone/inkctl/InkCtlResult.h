// Result codes of the ink-control classes. They are the halftone library's own
// codes, so a caller can hand them on unchanged.
#pragma once

#include "halftone/api/HTIF_Records.h"

inline constexpr int ZR_INKCTL_OK = HTIF_OK;
inline constexpr int ZR_INKCTL_ERR_MEMORY = HTIF_ERR_MEMORY;     // allocation failed
inline constexpr int ZR_INKCTL_ERR_PARAMETER = HTIF_ERR_PARAM;  // null, count or value refused
