// Result codes of the ink-control classes. They are the halftone library's own
// codes, so a caller can hand them on unchanged.
#pragma once

inline constexpr int ZR_INKCTL_OK = 0;
inline constexpr int ZR_INKCTL_ERR_MEMORY = 0x09000000;     // allocation failed
inline constexpr int ZR_INKCTL_ERR_PARAMETER = 0x0A000000;  // null, count or value refused
