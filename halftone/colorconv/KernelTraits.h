// Compile-time traits that tell the kernel families apart: input dimension,
// ink-quantity width, walk (horizontal scaling mode) and option. A kernel is one
// walk template instantiated with these and a constant ink count N.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"

namespace cnv {

// What differs between the input dimensions lives here, never in the walks.
// Lookups: a non-flat pixel averages 2^kPixelLookupsLog2 LUT entries and a flat
// block 2^kFlatLookupsLog2, at offsets (d >> log2 L) + i * 256 / L with the
// rounding term (seed >> (23 - log2 L)) & (L - 1).

// RGB through a 64-point LUT: entry index r << 12 | g << 6 | b.
struct Dim3D {
  static constexpr const char* kName = "3D";
  static constexpr int kChannels = 3;
  static constexpr std::uint32_t kGrid = 64;
  static constexpr std::uint32_t kAxisShift[3] = {12, 6, 0};
  // Per channel: the largest difference a flat block may hold, and the largest
  // difference to the previous flat block that still smooths against it.
  static constexpr std::int32_t kFlatLimit[3] = {25, 25, 25};
  static constexpr std::int32_t kSmoothLimit[3] = {8, 8, 20};
  // The user-colour index is taken from this channel (blue).
  static constexpr int kUserChannel = 2;
  static constexpr int kPixelLookupsLog2 = 0;
  static constexpr int kFlatLookupsLog2 = 1;
  // Pattern dither: the offset of the first deterministic lookup of a call,
  // halved before every new one (the flat lookup at that base, unrounded).
  static constexpr std::int32_t kPdStart = 192;
};

// CMYK through a 32-point LUT: entry index c << 15 | m << 10 | y << 5 | k.
struct Dim4D {
  static constexpr const char* kName = "4D";
  static constexpr int kChannels = 4;
  static constexpr std::uint32_t kGrid = 32;
  static constexpr std::uint32_t kAxisShift[4] = {15, 10, 5, 0};
  static constexpr std::int32_t kFlatLimit[4] = {25, 25, 25, 25};
  static constexpr std::int32_t kSmoothLimit[4] = {8, 8, 20, 8};
  // The user-colour index is taken from black.
  static constexpr int kUserChannel = 3;
  static constexpr int kPixelLookupsLog2 = 1;
  static constexpr int kFlatLookupsLog2 = 2;
  static constexpr std::int32_t kPdStart = 64;
};

template <class Dim>
constexpr std::uint32_t LutIndex(const std::uint32_t* gridTable, const std::uint8_t* channel, std::uint32_t offset) {
  std::uint32_t index = 0;
  for (int i = 0; i < Dim::kChannels; ++i) index |= ((gridTable[channel[i]] + offset) >> 8) << Dim::kAxisShift[i];
  return index;
}

struct Ink8 {
  static constexpr const char* kName = "8B";
  static constexpr std::uint32_t Words(std::uint32_t n) { return (n + 3) / 4; }
};
struct Ink16 {
  static constexpr const char* kName = "16B";
  static constexpr std::uint32_t Words(std::uint32_t n) { return (n + 1) / 2; }
};

// A name as a template argument, so walks and options are one-line types.
template <std::size_t Size>
struct FixedName {
  char text[Size];
  constexpr FixedName(const char (&s)[Size]) {
    for (std::size_t i = 0; i < Size; ++i) text[i] = s[i];
  }
};

template <FixedName Name>
struct Walk {
  static constexpr const char* kName = Name.text;
};
using WalkExpandH2NxV2 = Walk<"ExpandH2NxV2">;
using WalkNormal = Walk<"Normal">;
using WalkReduceH = Walk<"ReduceH">;

// Options, as flags composed into one type:
// - user colour: a pixel whose intent has bit 0x04 takes its inks from the
//   user-colour table and never lets its block be flat;
// - white print: every looked-up entry is adjusted by the white-print block
//   (handed in as the user-table argument), and the output mode picks the inks;
// - pattern dither: in flat blocks, inks 0 and 2 at or below their upper values
//   are replaced by deterministic lookups of the block's colour, reused along
//   runs of one uniform colour; the older engine generation's reuse test has no
//   uniform term.
constexpr unsigned kOptUser = 1u, kOptWhitePrint = 2u, kOptPatternDither = 4u, kOptPdWithoutUniform = 8u,
                   kOptUnderWhite = 16u;

template <FixedName Name, unsigned Flags>
struct Option {
  static constexpr const char* kName = Name.text;
  static constexpr bool kUserColour = (Flags & kOptUser) != 0;
  static constexpr bool kWhitePrint = (Flags & kOptWhitePrint) != 0;
  static constexpr bool kPatternDither = (Flags & kOptPatternDither) != 0;
  static constexpr bool kPdWithoutUniform = (Flags & kOptPdWithoutUniform) != 0;
  static constexpr bool kUnderWhite = (Flags & kOptUnderWhite) != 0;
};
using OptPlain = Option<"", 0>;
using OptUser = Option<"User", kOptUser>;
using OptPd = Option<"Pd", kOptPatternDither>;
using OptUserPd = Option<"UserPd", kOptUser | kOptPatternDither>;
// The older generation's pattern dither (no table of this library names them).
using OptPdOlder = Option<"PdOlder", kOptPatternDither | kOptPdWithoutUniform>;
using OptUserPdOlder = Option<"UserPdOlder", kOptUser | kOptPatternDither | kOptPdWithoutUniform>;
using OptWp = Option<"Wp", kOptWhitePrint>;
using OptUnderWhite = Option<"UnderWhite", kOptUnderWhite>;
using OptUnderWhitePd = Option<"UnderWhitePd", kOptUnderWhite | kOptPatternDither>;
using OptUserUnderWhite = Option<"UserUnderWhite", kOptUser | kOptUnderWhite>;
using OptUserUnderWhitePd = Option<"UserUnderWhitePd", kOptUser | kOptUnderWhite | kOptPatternDither>;
using OptUnderWhitePdOlder = Option<"UnderWhitePdOlder", kOptUnderWhite | kOptPatternDither | kOptPdWithoutUniform>;
using OptUserUnderWhitePdOlder =
    Option<"UserUnderWhitePdOlder", kOptUser | kOptUnderWhite | kOptPatternDither | kOptPdWithoutUniform>;

// Under-white: a colourless pixel (every channel 0) whose intent has neither
// bit 0x04 nor 0x10 loses the ink at the clear position.
constexpr std::uint8_t kUnderWhiteKeepBits = 0x14;

constexpr std::uint8_t kUserColourBit = 0x04;

// The kernel of a family member, null until the family is written. A family is
// added by specialising this for its dimension, width, walk and option.
template <class Dim, class Ink, class Walk, class Opt, std::uint32_t N>
struct Member {
  static constexpr bool kExists = false;
  static constexpr ColorCvtKernel kernel = nullptr;
};

// Kernel names as logs and test names show them, built at compile time:
// Cnv_ColorConvert{8B,16B}{3D,4D}{N}C{option}{walk}.
struct KernelName {
  std::array<char, 64> text{};
  constexpr void Append(const char* s) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    for (; *s != '\0' && n + 1 < text.size(); ++s) text[n++] = *s;
  }
  constexpr void AppendNumber(std::uint32_t v) {
    char digits[11] = {};
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    char reversed[11] = {};
    for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
    Append(reversed);
  }
};

template <class Dim, class Ink, class Walk, class Opt, std::uint32_t N>
constexpr KernelName MakeKernelName() {
  KernelName name;
  name.Append("Cnv_ColorConvert");
  name.Append(Ink::kName);
  name.Append(Dim::kName);
  name.AppendNumber(N);
  name.Append("C");
  name.Append(Opt::kName);
  name.Append(Walk::kName);
  return name;
}

template <class Dim, class Ink, class Walk, class Opt, std::uint32_t N>
inline constexpr KernelName kKernelName = MakeKernelName<Dim, Ink, Walk, Opt, N>();

}  // namespace cnv
