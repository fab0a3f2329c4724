// Compile-time traits that tell the kernel families apart: input dimension,
// ink-quantity width, walk (horizontal scaling mode) and option. A kernel is one
// walk template instantiated with these and a constant ink count N.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Ink-quantity width. The 16-bit family is the 8-bit one scaled by 256: channel
// values on a 16-bit scale, limits times 256, grid coordinates with 16
// fraction bits, dither offsets of 16 bits, two inks a word. What the walks
// need of a width is here; the walks themselves are shared.
struct Ink8 {
  static constexpr const char* kName = "8B";
  static constexpr std::uint32_t Words(std::uint32_t n) { return (n + 3) / 4; }
  using Value = std::uint8_t;   // a stored ink quantity or intent
  using Sample = std::uint8_t;  // a channel value as the walks compare it
  static constexpr std::int32_t kLimitScale = 1;
  static constexpr int kFractionBits = 8;  // of a grid coordinate; a dither offset spans one step
  // Inks 0/1 and 2/3 of a word share the 0x00FF00FF lanes.
  static constexpr std::uint32_t kLaneMask = 0x00FF00FFu, kLaneShift = 8, kLaneOne = 0x00010001u;
  static constexpr bool kDecodedReduction = true;

  static constexpr std::uint32_t Of(const std::uint32_t* entry, std::uint32_t k) {
    return (entry[k / 4] >> kCnvInk8Shift[k % 4]) & 0xFF;
  }
  // The high byte of a 16-bit sample; the normalisation flag is not read.
  template <int B>
  static Sample Read(const std::uint8_t* p, std::uint32_t) {
    return p[B - 1];
  }
  // Intents are bytes, intentStep bytes apart.
  template <int B>
  static std::uint32_t Intent(const std::uint8_t* p) {
    return p[0];
  }
  static constexpr std::int64_t IntentStride(std::int32_t step, int) { return step; }
  static std::uint32_t Coordinate(const std::uint32_t* grid, Sample v) { return grid[v]; }
  // The user entry of a pixel: entry v of the table.
  template <std::uint32_t W>
  static void UserEntry(const std::uint32_t* table, Sample v, std::uint32_t* out) {
    const std::uint32_t* e = table + static_cast<std::uint32_t>(v) * W;
    for (std::uint32_t w = 0; w < W; ++w) out[w] = e[w];
  }
  static std::uint32_t NormaliseMask(std::uint32_t) { return 0; }
};

struct Ink16 {
  static constexpr const char* kName = "16B";
  static constexpr std::uint32_t Words(std::uint32_t n) { return (n + 1) / 2; }
  using Value = std::uint16_t;
  using Sample = std::int32_t;  // 0..0xFFFF, signed for differences
  static constexpr std::int32_t kLimitScale = 256;
  static constexpr int kFractionBits = 16;
  static constexpr std::uint32_t kLaneMask = 0x0000FFFFu, kLaneShift = 16, kLaneOne = 1;
  // Halving always takes the plain truncating mean.
  static constexpr bool kDecodedReduction = false;

  static constexpr std::uint32_t Of(const std::uint32_t* entry, std::uint32_t k) {
    return (entry[k / 2] >> kCnvInk16Shift[k % 2]) & 0xFFFF;
  }
  // An 8-bit sample v is v << 8; a 16-bit one is read whole and, under the
  // normalisation flag 1 (mask 0xFFFF), becomes s - (s >> 8).
  template <int B>
  static Sample Read(const std::uint8_t* p, std::uint32_t normaliseMask) {
    if constexpr (B == 1) {
      return static_cast<Sample>(p[0]) << 8;
    } else {
      std::uint16_t s;
      std::memcpy(&s, p, sizeof s);
      return static_cast<Sample>(s - ((s >> 8) & normaliseMask));
    }
  }
  // Intents are elements as wide as the samples, intentStep elements apart.
  template <int B>
  static std::uint32_t Intent(const std::uint8_t* p) {
    if constexpr (B == 1) {
      return p[0];
    } else {
      std::uint16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
  static constexpr std::int64_t IntentStride(std::int32_t step, int bytesPerSample) {
    return static_cast<std::int64_t>(step) * bytesPerSample;
  }
  // Grid coordinate of a 16-bit value: T[255] from 0xFF00 on, else T[i]
  // plus the fraction's share of the step to T[i + 1], in signed arithmetic
  // so that a decreasing table stays between its two entries.
  static std::uint32_t Coordinate(const std::uint32_t* grid, Sample v) {
    const std::uint32_t i = static_cast<std::uint32_t>(v) >> 8;
    if (i >= 255) return grid[255];
    const std::int32_t f = v & 0xFF;
    const std::int32_t lo = static_cast<std::int32_t>(grid[i]);
    const std::int32_t step = static_cast<std::int32_t>(grid[i + 1]) - lo;
    return static_cast<std::uint32_t>(lo + ((f * step) >> 8));
  }
  // The user entry of a pixel: entries e and e + 1 blended by the low byte of
  // its value; from 0xFF00 on, entry 255.
  template <std::uint32_t W>
  static void UserEntry(const std::uint32_t* table, Sample v, std::uint32_t* out) {
    const std::uint32_t e = static_cast<std::uint32_t>(v) >> 8;
    const std::uint32_t* a = table + static_cast<std::size_t>(e) * W;
    if (e >= 255) {
      for (std::uint32_t w = 0; w < W; ++w) out[w] = a[w];
      return;
    }
    const std::uint32_t f = static_cast<std::uint32_t>(v) & 0xFF;
    const std::uint32_t* b = a + W;
    for (std::uint32_t w = 0; w < W; ++w) {
      const std::uint32_t lo = ((a[w] & 0xFFFF) * (256 - f) + (b[w] & 0xFFFF) * f) >> 8;
      const std::uint32_t hi = ((a[w] >> 16) * (256 - f) + (b[w] >> 16) * f) >> 8;
      out[w] = (lo & 0xFFFF) | (hi << 16);
    }
  }
  static std::uint32_t NormaliseMask(std::uint32_t flag) { return flag == 1 ? 0xFFFFu : 0; }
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
// The older generation's pattern dither (named by that generation's 16-colour
// tables only).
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
