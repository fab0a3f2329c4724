// Engine resources written out by hand as hex. The writer tests compare the
// writers against them and the parser tests read them, so that writer and
// parser each answer to the same hand-made bytes.
#pragma once

namespace zr::hte::fixtures {

// One area: colour control 1, colour base 0, precision correction 1, rate 7.
inline constexpr const char* kRateChgOneArea =
    "00000000 C37DE2A3 01000000 10000000"
    "01000000 20000000 24000000 28000000"
    "01000000 00000000 01000000 0700";

// Header value -2, one row for colour 3 with the point pair (0, 100, 255, 200).
inline constexpr const char* kRateOnePair =
    "A9815527 40AA354A 0100 000000000000 FEFF 01 01 01 0000000000000000000000"
    "0300 2400 0000 6400 FF00 C800";

// Add-dot rate 1, areas naming SML 5 and -1.
inline constexpr const char* kSmlChgTwoAreas =
    "00000000 FB69F7A0 01000000 10000000"
    "01000000 02000000 20000000 22000000 0500 FFFF";

// Two gradations; colour 4: maximum 4080, weights -15 and 25 (stored), double
// gamma 100 and 200, rates 10 20 (dot 0) and 30 40 (dot 1).
inline constexpr const char* kSmlOneColor =
    "00000000 FB69F7DC 05000000 14000000 0200 0000"
    "04"
    "00 01 05 04 32000000"
    "03 01 04 34000000"
    "01 01 04 42000000"
    "02 01 04 52000000"
    "00FF"
    "00 00 00 02 00 00 0A00 1400 1E00 2800"
    "02 F00F 02 F1FF 00000000 1900 00000000"
    "00 6400 C800";

// 2 x 1 matrix of packed 12-bit thresholds 0x123 and 0x456, no shift.
inline constexpr const char* kDither12Bit =
    "00000000 CFF92E47 03 03 1C00 0200 0100 F00F0000 0000 01 04 0000 01 00 236145";

// 1 x 2 matrix of 16-bit thresholds 0x0FF0 and 0x0001, vertical shift 4.
inline constexpr const char* kDither16Bit =
    "00000000 CFF92E47 03 03 1C00 0100 0200 F00F0000 0000 02 00 0400 00 00 F00F 0100";

// 4 x 2 matrix as one 4 x 2 block of 8 entries e = 0..7, each threshold
// 0x111 * e with order e; vertical shift -2.
inline constexpr const char* kDitherUbec =
    "00000000 E7CB0D1E 02000000 48000000 08000000 04000000 02000000 01000000"
    "04000000 02000000 F00F0000 00000000 00000000 00000000 FEFFFFFF"
    "00000000 00000000 00000000"
    "0000 1111 2222 3333 4444 5555 6666 7777";

// Kind 1; entries (3, 4, 1; 1, 2, 0) and (0, 0, 0; 2, 1, 5).
inline constexpr const char* kDitherOffsetTwo =
    "00000000 E7CB0DFF 01000000 14000000 02000000 030401010200 000000020105";

}  // namespace zr::hte::fixtures
