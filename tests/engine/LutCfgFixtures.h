// LUT, dither-list, switch, configuration, calibration and user-LUT
// resources written out by hand as hex. The writer tests compare the writers
// against them and the parser tests read them, so that writer and parser each
// answer to the same hand-made bytes.
#pragma once

namespace zr::hte::fixtures {

// Two areas: LUT 5 with the rebuild grid {16, 255}, LUT 6 with {0, 128}.
inline constexpr const char* kLutAreaListTwo =
    "7A72 000000000000 01000000 10000000"
    "02000000 1C000000 28000000"
    "0500 0200 10000000 FF000000"
    "0600 0200 00000000 80000000";

// One "clut": 3D, one ink (code 0), grid {0, 255} on every axis, values 0..7.
inline constexpr const char* kLutOneClut =
    "5A52 000000000000000000000000 3335 35313030 01000000"
    "636C7574 20000000"
    "636C7574 03 01 00 02 02 02 00 00FF 00FF 00FF 0001020304050607";

// Dither area list naming dithers 40 and 41.
inline constexpr const char* kDthAreaListTwo =
    "00000000 FCF92EA2 01000000 10000000 02000000 1C000000 1E000000 2800 2900";

// Switch of form 2, one area, colours on dithers 7 and 8.
inline constexpr const char* kDthSwitchForm2 =
    "00000000 FCF92EB8 02 02 01 00 00000000 14000000 0700 0800";

// Format 2; micro "M4" = 1; ink set "3_CMYK" = 2; one mode (output type 4,
// 2 bits, micro 1, any ink set) on a block of two slots of two identifiers:
// {255, 7} and {9, 255}.
inline constexpr const char* kCfgOneMode =
    "484C3C63 00000000 0200 000000000000 1C000000 21000000 2A000000"
    "01 02 4D34 01"
    "01 06 335F434D594B 02"
    "01 04 02 01 FF 33000000"
    "02 02 FF07 09FF";

// Head of a calibration table of one curve for colour 3 (640 bytes in all).
inline constexpr const char* kCalibHeadOneCurve =
    "80020000 00000000 9001 000000000000 00010000 0C000000 01000000 00000000"
    "80000000 03000000";

// Two inks of byte values (value size 0), entries {10, 20} and {30, 40}.
inline constexpr const char* kUserLutTwo = "02 00 0200 0A14 1E28";

}  // namespace zr::hte::fixtures
