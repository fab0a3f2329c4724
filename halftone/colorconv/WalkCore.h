// Pieces every walk shares: the packed-lane arithmetic, the dithered LUT
// lookup for both dimensions, the output rows and their stores, and the
// set-up that every kernel makes before its walk.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"

namespace cnv {

constexpr std::uint32_t kLaneMask = 0x00FF00FFu;
constexpr std::uint32_t kSeedMultiplier = 69069u;
constexpr std::uint32_t kSeedIncrement = 62003u;

constexpr std::uint32_t NextSeed(std::uint32_t seed) { return seed * kSeedMultiplier + kSeedIncrement; }

// Per-byte (a + b + r) >> 1 of four packed 8-bit inks; each 16-bit lane sum
// stays below 512, so nothing carries between inks.
constexpr std::uint32_t AverageInks(std::uint32_t a, std::uint32_t b, std::uint32_t r) {
  const std::uint32_t round = r * 0x00010001u;
  const std::uint32_t lo = (((a & kLaneMask) + (b & kLaneMask) + round) >> 1) & kLaneMask;
  const std::uint32_t hi = ((((a >> 8) & kLaneMask) + ((b >> 8) & kLaneMask) + round) >> 1) & kLaneMask;
  return lo | (hi << 8);
}

constexpr std::uint8_t InkOf(const std::uint32_t* entry, std::uint32_t k) {
  return static_cast<std::uint8_t>(entry[k / 4] >> kCnvInk8Shift[k % 4]);
}

// Output range of a walk with an expansion factor, computed without signed overflow.
inline std::int32_t ScaledColumn(std::int32_t column, std::uint32_t scale) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(column) * scale));
}

inline bool IsClass1(std::uint8_t intent) { return (intent & 3) == 1; }

// The mean of L = 2^Log2L packed entries per ink lane, with rounding r:
// a lane sum of four inks and the rounding stays below 1024.
template <std::uint32_t W, int Log2L>
inline void AverageEntries(const std::uint32_t* const* e, std::uint32_t r, std::uint32_t* out) {
  constexpr int L = 1 << Log2L;
  if constexpr (L == 1) {
    for (std::uint32_t w = 0; w < W; ++w) out[w] = e[0][w];
  } else {
    const std::uint32_t round = r * 0x00010001u;
    for (std::uint32_t w = 0; w < W; ++w) {
      std::uint32_t lo = round, hi = round;
      for (int i = 0; i < L; ++i) {
        lo += e[i][w] & kLaneMask;
        hi += (e[i][w] >> 8) & kLaneMask;
      }
      out[w] = ((lo >> Log2L) & kLaneMask) | (((hi >> Log2L) & kLaneMask) << 8);
    }
  }
}

// The L entries of a lookup of a colour at offsets base + i * 256 / L.
template <class Dim, std::uint32_t W, int Log2L>
inline void LookupEntriesAt(const std::uint32_t* lut, const std::uint32_t* grid, const std::uint8_t* colour,
                            std::uint32_t base, const std::uint32_t** e) {
  constexpr int L = 1 << Log2L;
  std::uint32_t g[Dim::kChannels];
  for (int c = 0; c < Dim::kChannels; ++c) g[c] = grid[colour[c]] + base;
  for (int i = 0; i < L; ++i) {
    std::uint32_t index = 0;
    for (int c = 0; c < Dim::kChannels; ++c)
      index |= ((g[c] + static_cast<std::uint32_t>(i) * (256 / L)) >> 8) << Dim::kAxisShift[c];
    e[i] = lut + static_cast<std::size_t>(index) * W;
  }
}

// The L entries of one dithered lookup: base d >> log2 L.
template <class Dim, std::uint32_t W, int Log2L>
inline void LookupEntries(const std::uint32_t* lut, const std::uint32_t* grid, const std::uint8_t* colour,
                          std::uint32_t d, const std::uint32_t** e) {
  LookupEntriesAt<Dim, W, Log2L>(lut, grid, colour, d >> Log2L, e);
}

template <int Log2L>
constexpr std::uint32_t LookupRounding(std::uint32_t seed) {
  return (seed >> (23 - Log2L)) & ((1u << Log2L) - 1);
}

// One averaged lookup into out[W].
template <class Dim, std::uint32_t W, int Log2L>
inline void Lookup(const std::uint32_t* lut, const std::uint32_t* grid, const std::uint8_t* colour, std::uint32_t d,
                   std::uint32_t seed, std::uint32_t* out) {
  const std::uint32_t* e[1 << Log2L];
  LookupEntries<Dim, W, Log2L>(lut, grid, colour, d, e);
  AverageEntries<W, Log2L>(e, LookupRounding<Log2L>(seed), out);
}

// The same with every entry passed through adjust(entry, words) before the mean.
template <class Dim, std::uint32_t W, int Log2L, class Adjust>
inline void LookupAdjusted(const std::uint32_t* lut, const std::uint32_t* grid, const std::uint8_t* colour,
                           std::uint32_t d, std::uint32_t seed, std::uint32_t* out, Adjust&& adjust) {
  constexpr int L = 1 << Log2L;
  const std::uint32_t* e[L];
  LookupEntries<Dim, W, Log2L>(lut, grid, colour, d, e);
  std::uint32_t adjusted[L][W];
  const std::uint32_t* a[L];
  for (int i = 0; i < L; ++i) {
    adjust(e[i], adjusted[i]);
    a[i] = adjusted[i];
  }
  AverageEntries<W, Log2L>(a, LookupRounding<Log2L>(seed), out);
}

// The dither offset d of a block or column: a fresh even offset from the seed
// where the walk's phase bit is clear, else the last fresh one with its top
// bit flipped (at the start, the one of the seed handed in).
class DitherOffset {
 public:
  explicit DitherOffset(std::uint32_t seed) : remembered_((seed >> 24) & 0xFE) {}
  std::uint32_t Next(std::uint32_t seed, bool fresh) {
    if (!fresh) return remembered_ ^ 0x80;
    remembered_ = (seed >> 24) & 0xFE;
    return remembered_;
  }

 private:
  std::uint32_t remembered_;
};

// The flat test of a two-column window: a and b on line 0, c and e on line 1
// (a one-pixel block passes b = a, e = c). Each channel keeps |a - e|, |b - a|
// and |b - c| within the dimension's limit, all four intents are of one
// class, and, for user-colour kernels, none is a user pixel.
template <class Dim, bool UserColour>
inline bool IsFlat(const std::uint8_t (*px)[Dim::kChannels], const std::uint8_t* in) {
  const int classes = IsClass1(in[0]) + IsClass1(in[1]) + IsClass1(in[2]) + IsClass1(in[3]);
  bool flat = (classes & 3) == 0;
  if constexpr (UserColour) flat &= ((in[0] | in[1] | in[2] | in[3]) & kUserColourBit) == 0;
  for (int i = 0; i < Dim::kChannels; ++i) {
    const int a = px[0][i], b = px[1][i], c = px[2][i], e = px[3][i];
    const int limit = Dim::kFlatLimit[i];
    flat &= (std::abs(a - e) <= limit) & (std::abs(b - a) <= limit) & (std::abs(b - c) <= limit);
  }
  return flat;
}

// The previous flat block of a walk: a flat block of the same class whose
// first pixel lies within the smoothing limits of the previous one's is
// averaged with its final inks.
template <class Dim, std::uint32_t W>
struct SmoothingMemory {
  bool valid = false;
  int cls = -1;
  std::uint8_t colour[Dim::kChannels] = {};
  std::uint32_t inks[W] = {};

  void Clear() {
    valid = false;
    cls = -1;
  }
  // Smooths v (when it may) and remembers its inks.
  void Smooth(const std::uint8_t* pixel, int blockClass, std::uint32_t seed, std::uint32_t* v) {
    bool smooth = valid && cls == blockClass;
    for (int i = 0; i < Dim::kChannels && smooth; ++i)
      smooth = std::abs(pixel[i] - colour[i]) <= Dim::kSmoothLimit[i];
    if (smooth) {
      const std::uint32_t r = (seed >> 20) & 1;
      for (std::uint32_t w = 0; w < W; ++w) v[w] = AverageInks(v[w], inks[w], r);
    }
    for (std::uint32_t w = 0; w < W; ++w) inks[w] = v[w];
  }
  // Remembers the block's pixel and class (after anything that needs the
  // previous block's).
  void Record(const std::uint8_t* pixel, int blockClass) {
    valid = true;
    cls = blockClass;
    for (int i = 0; i < Dim::kChannels; ++i) colour[i] = pixel[i];
  }
  void Apply(const std::uint8_t* pixel, int blockClass, std::uint32_t seed, std::uint32_t* v) {
    Smooth(pixel, blockClass, seed, v);
    Record(pixel, blockClass);
  }
};

// The pattern-dither memory of one call. In a flat block of class c whose
// ink 0 (ink 2) is non-zero and at most its upper value, the ink takes the
// value of a deterministic lookup of the block's colour: reused from the block
// before when that block was flat, of class c, uniform (unless the older
// generation's test is asked for) and of exactly this colour; else looked up
// anew with the next, smaller offset.
template <class Dim, std::uint32_t W, bool WithoutUniform>
class PatternDither {
 public:
  explicit PatternDither(const ColorCvtLutInfo* const* lutInfo) {
    for (int c = 0; c < 2; ++c) {
      upper_[c][0] = lutInfo[c]->patternDitherUpper[0];
      upper_[c][1] = lutInfo[c]->patternDitherUpper[2];
    }
  }

  // After a non-flat block (the smoothing memory clears the previous class).
  void NonFlat() {
    valid_ = false;
    prevUniform_ = false;
  }

  // v: the block's inks after smoothing; colour: its mean; previous: the
  // smoothing memory as the block before left it.
  void Apply(const std::uint32_t* lut, const std::uint32_t* grid, const std::uint8_t* colour, int cls,
             const SmoothingMemory<Dim, W>& previous, bool uniform, std::uint32_t* v) {
    const std::uint32_t q0 = v[0] & 0xFF, q2 = (v[0] >> 8) & 0xFF;
    const bool t0 = q0 != 0 && q0 <= upper_[cls][0];
    const bool t2 = q2 != 0 && q2 <= upper_[cls][1];
    const bool wasUniform = prevUniform_;
    prevUniform_ = uniform;
    if (!t0 && !t2) {
      valid_ = false;
      return;
    }
    bool reuse = valid_ && previous.cls == cls && (WithoutUniform || wasUniform);
    for (int i = 0; i < Dim::kChannels && reuse; ++i) reuse = previous.colour[i] == colour[i];
    if (!reuse) {
      offset_ >>= Dim::kFlatLookupsLog2;
      const std::uint32_t* e[1 << Dim::kFlatLookupsLog2];
      LookupEntriesAt<Dim, W, Dim::kFlatLookupsLog2>(lut, grid, colour, static_cast<std::uint32_t>(offset_), e);
      std::uint32_t result[W];
      AverageEntries<W, Dim::kFlatLookupsLog2>(e, 0, result);
      kept0_ = result[0] & 0xFF;
      kept2_ = (result[0] >> 8) & 0xFF;
      valid_ = true;
    }
    if (t0) v[0] = (v[0] & ~0xFFu) | kept0_;
    if (t2) v[0] = (v[0] & ~0xFF00u) | (kept2_ << 8);
  }

 private:
  std::uint32_t upper_[2][2];
  bool valid_ = false;
  bool prevUniform_ = false;
  std::uint32_t kept0_ = 0, kept2_ = 0;
  std::int32_t offset_ = Dim::kPdStart;
};

// The under-white clearing of one pixel (or block colour) with intent `intent`:
// ink clearPosition of v becomes 0 when the colour is 0 in every channel and
// the intent keeps nothing. A position at or past N (0xFFFFFFFF: none) clears
// nothing.
template <class Dim, std::uint32_t N>
inline void ClearUnderWhite(std::uint32_t clearPosition, const std::uint8_t* colour, std::uint8_t intent,
                            std::uint32_t* v) {
  if (clearPosition >= N || (intent & kUnderWhiteKeepBits) != 0) return;
  for (int i = 0; i < Dim::kChannels; ++i)
    if (colour[i] != 0) return;
  v[clearPosition / 4] &= ~(0xFFu << kCnvInk8Shift[clearPosition % 4]);
}

// Two neighbouring 8-bit values with one store: column x gets a, x + 1 gets b.
inline void StorePair(std::uint8_t* row, std::int32_t x, std::uint32_t a, std::uint32_t b) {
  std::uint16_t v;
  if constexpr (std::endian::native == std::endian::little)
    v = static_cast<std::uint16_t>((a & 0xFF) | ((b & 0xFF) << 8));
  else
    v = static_cast<std::uint16_t>((b & 0xFF) | ((a & 0xFF) << 8));
  std::memcpy(row + x, &v, sizeof v);
}

// The 8-bit output rows of N inks and the two intent rows, fetched in the
// order every kernel fetches them.
template <std::uint32_t N>
struct Rows8 {
  std::uint8_t* ink[2][N];
  std::uint8_t* intent[2];

  void Fetch(IntIntermediateData* interm, int lines) {
    for (std::uint32_t k = 0; k < N; ++k)
      for (int l = 0; l < lines; ++l) ink[l][k] = Int_GetInkQuantityBuf8(interm, static_cast<std::int32_t>(k), l);
    for (int l = 0; l < lines; ++l) intent[l] = Int_GetIntentBuf8(interm, l);
    if (lines == 1) {
      for (std::uint32_t k = 0; k < N; ++k) ink[1][k] = ink[0][k];
      intent[1] = intent[0];
    }
  }
};

// Columns x and x + 1 of one line: inks of va and vb (packed entries).
template <std::uint32_t N>
inline void StoreInks(std::uint8_t* const* row, std::int32_t x, const std::uint32_t* va, const std::uint32_t* vb) {
  for (std::uint32_t k = 0; k < N; ++k) StorePair(row[k], x, InkOf(va, k), InkOf(vb, k));
}

// Moves the plane pointers on by `columns` pixels, as every kernel does
// before its walk (sample widths other than 1 and 2 leave them).
inline void AdvancePlanes(const std::uint8_t** planes, int count, std::int32_t columns, std::int32_t pixelStep,
                          std::int32_t bytesPerSample) {
  if (columns <= 0 || (bytesPerSample != 1 && bytesPerSample != 2)) return;
  const std::int64_t skip = static_cast<std::int64_t>(columns) * pixelStep * bytesPerSample;
  for (int i = 0; i < count; ++i) planes[i] += skip;
}

}  // namespace cnv
