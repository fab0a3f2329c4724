// Pieces every walk shares: the packed-lane arithmetic, the dithered LUT
// lookup for both dimensions, the output rows and their stores, and the
// set-up that every kernel makes before its walk.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"

namespace cnv {

// The per-block helpers sit in the innermost loop: a call there would make
// the walk reload its row pointers and LUT words after every store.
#define CNV_BLOCK_INLINE inline __attribute__((always_inline))

constexpr std::uint32_t kLaneMask = 0x00FF00FFu;
constexpr std::uint32_t kSeedMultiplier = 69069u;
constexpr std::uint32_t kSeedIncrement = 62003u;

constexpr std::uint32_t NextSeed(std::uint32_t seed) { return seed * kSeedMultiplier + kSeedIncrement; }

// Per-ink (a + b + r) >> 1 of one packed word: four 8-bit inks in two
// 0x00FF00FF lanes (a lane sum stays below 512), or two 16-bit inks, each in a
// lane of its own; nothing carries between inks.
template <class Ink = Ink8>
constexpr std::uint32_t AverageInks(std::uint32_t a, std::uint32_t b, std::uint32_t r) {
  constexpr std::uint32_t M = Ink::kLaneMask, S = Ink::kLaneShift;
  const std::uint32_t round = r * Ink::kLaneOne;
  const std::uint32_t lo = (((a & M) + (b & M) + round) >> 1) & M;
  const std::uint32_t hi = ((((a >> S) & M) + ((b >> S) & M) + round) >> 1) & M;
  return lo | (hi << S);
}

constexpr std::uint8_t InkOf(const std::uint32_t* entry, std::uint32_t k) {
  return static_cast<std::uint8_t>(entry[k / 4] >> kCnvInk8Shift[k % 4]);
}

// Output range of a walk with an expansion factor, computed without signed overflow.
inline std::int32_t ScaledColumn(std::int32_t column, std::uint32_t scale) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(column) * scale));
}

inline bool IsClass1(std::uint32_t intent) { return (intent & 3) == 1; }

// The mean of L = 2^Log2L packed entries per ink lane, with rounding r:
// a lane sum of L inks and the rounding stays below 1024 (8-bit inks) or
// 2^18 (16-bit inks).
template <std::uint32_t W, int Log2L, class Ink = Ink8>
inline void AverageEntries(const std::uint32_t* const* e, std::uint32_t r, std::uint32_t* out) {
  constexpr int L = 1 << Log2L;
  constexpr std::uint32_t M = Ink::kLaneMask, S = Ink::kLaneShift;
  if constexpr (L == 1) {
    for (std::uint32_t w = 0; w < W; ++w) out[w] = e[0][w];
  } else {
    const std::uint32_t round = r * Ink::kLaneOne;
    for (std::uint32_t w = 0; w < W; ++w) {
      std::uint32_t lo = round, hi = round;
      for (int i = 0; i < L; ++i) {
        lo += e[i][w] & M;
        hi += (e[i][w] >> S) & M;
      }
      out[w] = ((lo >> Log2L) & M) | (((hi >> Log2L) & M) << S);
    }
  }
}

// The L entries of a lookup of a colour at offsets base + i * step / L, where
// a grid step is 2^kFractionBits of the width's grid coordinates.
template <class Dim, std::uint32_t W, int Log2L, class Ink = Ink8>
inline void LookupEntriesAt(const std::uint32_t* lut, const std::uint32_t* grid, const typename Ink::Sample* colour,
                            std::uint32_t base, const std::uint32_t** e) {
  constexpr int L = 1 << Log2L;
  constexpr std::uint32_t kStep = (1u << Ink::kFractionBits) / L;
  std::uint32_t g[Dim::kChannels];
  for (int c = 0; c < Dim::kChannels; ++c) g[c] = Ink::Coordinate(grid, colour[c]) + base;
  for (int i = 0; i < L; ++i) {
    std::uint32_t index = 0;
    for (int c = 0; c < Dim::kChannels; ++c)
      index |= ((g[c] + static_cast<std::uint32_t>(i) * kStep) >> Ink::kFractionBits) << Dim::kAxisShift[c];
    e[i] = lut + static_cast<std::size_t>(index) * W;
  }
}

// The L entries of one dithered lookup: base d >> log2 L.
template <class Dim, std::uint32_t W, int Log2L, class Ink = Ink8>
inline void LookupEntries(const std::uint32_t* lut, const std::uint32_t* grid, const typename Ink::Sample* colour,
                          std::uint32_t d, const std::uint32_t** e) {
  LookupEntriesAt<Dim, W, Log2L, Ink>(lut, grid, colour, d >> Log2L, e);
}

template <int Log2L>
constexpr std::uint32_t LookupRounding(std::uint32_t seed) {
  return (seed >> (23 - Log2L)) & ((1u << Log2L) - 1);
}

// One averaged lookup into out[W].
template <class Dim, std::uint32_t W, int Log2L, class Ink = Ink8>
inline void Lookup(const std::uint32_t* lut, const std::uint32_t* grid, const typename Ink::Sample* colour,
                   std::uint32_t d, std::uint32_t seed, std::uint32_t* out) {
  const std::uint32_t* e[1 << Log2L];
  LookupEntries<Dim, W, Log2L, Ink>(lut, grid, colour, d, e);
  AverageEntries<W, Log2L, Ink>(e, LookupRounding<Log2L>(seed), out);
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
// bit flipped (at the start, the one of the seed handed in). The offset spans
// one grid step of the width: (seed >> 24) & 0xFE, or (seed >> 16) & 0xFFFE.
template <class Ink = Ink8>
class DitherOffset {
 public:
  explicit DitherOffset(std::uint32_t seed) : remembered_(Fresh(seed)) {}
  std::uint32_t Next(std::uint32_t seed, bool fresh) {
    if (!fresh) return remembered_ ^ kTop;
    remembered_ = Fresh(seed);
    return remembered_;
  }

 private:
  static constexpr std::uint32_t kTop = 1u << (Ink::kFractionBits - 1);
  static constexpr std::uint32_t Fresh(std::uint32_t seed) {
    return (seed >> (32 - Ink::kFractionBits)) & ((1u << Ink::kFractionBits) - 2);
  }
  std::uint32_t remembered_;
};

// The flat test of a two-column window: a and b on line 0, c and e on line 1
// (a one-pixel block passes b = a, e = c). Each channel keeps |a - e|, |b - a|
// and |b - c| within the dimension's limit, all four intents are of one
// class, and, for user-colour kernels, none is a user pixel.
template <class Dim, bool UserColour, class Ink = Ink8, class Intent = std::uint8_t>
inline bool IsFlat(const typename Ink::Sample (*px)[Dim::kChannels], const Intent* in) {
  const int classes = IsClass1(in[0]) + IsClass1(in[1]) + IsClass1(in[2]) + IsClass1(in[3]);
  bool flat = (classes & 3) == 0;
  if constexpr (UserColour) flat &= ((in[0] | in[1] | in[2] | in[3]) & kUserColourBit) == 0;
  for (int i = 0; i < Dim::kChannels; ++i) {
    const int a = px[0][i], b = px[1][i], c = px[2][i], e = px[3][i];
    const int limit = Dim::kFlatLimit[i] * Ink::kLimitScale;
    flat &= (std::abs(a - e) <= limit) & (std::abs(b - a) <= limit) & (std::abs(b - c) <= limit);
  }
  return flat;
}

// The previous flat block of a walk: a flat block of the same class whose
// first pixel lies within the smoothing limits of the previous one's is
// averaged with its final inks.
template <class Dim, std::uint32_t W, class Ink = Ink8>
struct SmoothingMemory {
  using Sample = typename Ink::Sample;
  bool valid = false;
  int cls = -1;
  Sample colour[Dim::kChannels] = {};
  std::uint32_t inks[W] = {};

  void Clear() {
    valid = false;
    cls = -1;
  }
  // Smooths v (when it may) and remembers its inks.
  CNV_BLOCK_INLINE void Smooth(const Sample* pixel, int blockClass, std::uint32_t seed, std::uint32_t* v) {
    bool smooth = valid && cls == blockClass;
    for (int i = 0; i < Dim::kChannels && smooth; ++i)
      smooth = std::abs(static_cast<int>(pixel[i]) - static_cast<int>(colour[i])) <=
               Dim::kSmoothLimit[i] * Ink::kLimitScale;
    if (smooth) {
      const std::uint32_t r = (seed >> 20) & 1;
      for (std::uint32_t w = 0; w < W; ++w) v[w] = AverageInks<Ink>(v[w], inks[w], r);
    }
    for (std::uint32_t w = 0; w < W; ++w) inks[w] = v[w];
  }
  // Remembers the block's pixel and class (after anything that needs the
  // previous block's).
  CNV_BLOCK_INLINE void Record(const Sample* pixel, int blockClass) {
    valid = true;
    cls = blockClass;
    for (int i = 0; i < Dim::kChannels; ++i) colour[i] = pixel[i];
  }
  CNV_BLOCK_INLINE void Apply(const Sample* pixel, int blockClass, std::uint32_t seed, std::uint32_t* v) {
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

// A walk's option state and pattern-dither memory where its option has none.
struct NoOptionState {
  NoOptionState(const void*, const ColorCvtLutInfo* const*) {}
};
struct NoPatternDither {
  explicit NoPatternDither(const ColorCvtLutInfo* const*) {}
};

template <std::uint32_t N>
struct WhitePrintState;

// What every walk derives from its dimension, width, ink count and option:
// the packed words a pixel's inks fill, the channels, the sample and stored
// value types, the white-print state and the pattern-dither memory.
template <class Dim, class Ink, std::uint32_t N, class Opt>
struct WalkTypes {
  static constexpr std::uint32_t W = Ink::Words(N);
  static constexpr int C = Dim::kChannels;
  using Sample = typename Ink::Sample;
  using Value = typename Ink::Value;
  using State = std::conditional_t<Opt::kWhitePrint, WhitePrintState<N>, NoOptionState>;
  using Pd = std::conditional_t<Opt::kPatternDither, PatternDither<Dim, W, Opt::kPdWithoutUniform>, NoPatternDither>;
};

// A family member that exists, as its Member specialisation names it.
template <ColorCvtKernel K>
struct KernelOf {
  static constexpr bool kExists = true;
  static constexpr ColorCvtKernel kernel = K;
};

// Two neighbouring values with one store: column x gets a, x + 1 gets b.
template <class T>
inline void StorePair(T* row, std::int32_t x, std::uint32_t a, std::uint32_t b) {
  const T v[2] = {static_cast<T>(a), static_cast<T>(b)};
  std::memcpy(row + x, v, sizeof v);
}

inline std::uint8_t* InkRow(std::uint8_t*, IntIntermediateData* interm, std::uint32_t k, int line) {
  return Int_GetInkQuantityBuf8(interm, static_cast<std::int32_t>(k), line);
}
inline std::uint16_t* InkRow(std::uint16_t*, IntIntermediateData* interm, std::uint32_t k, int line) {
  return Int_GetInkQuantityBuf16(interm, static_cast<std::int32_t>(k), line);
}
inline std::uint8_t* IntentRow(std::uint8_t*, IntIntermediateData* interm, int line) {
  return Int_GetIntentBuf8(interm, line);
}
inline std::uint16_t* IntentRow(std::uint16_t*, IntIntermediateData* interm, int line) {
  return Int_GetIntentBuf16(interm, line);
}

// The output rows of N inks and the two intent rows of the width, fetched in
// the order every kernel fetches them.
template <std::uint32_t N, class Ink = Ink8>
struct Rows {
  using Value = typename Ink::Value;
  Value* ink[2][N];
  Value* intent[2];

  void Fetch(IntIntermediateData* interm, int lines) {
    for (std::uint32_t k = 0; k < N; ++k)
      for (int l = 0; l < lines; ++l) ink[l][k] = InkRow(static_cast<Value*>(nullptr), interm, k, l);
    for (int l = 0; l < lines; ++l) intent[l] = IntentRow(static_cast<Value*>(nullptr), interm, l);
    if (lines == 1) {
      for (std::uint32_t k = 0; k < N; ++k) ink[1][k] = ink[0][k];
      intent[1] = intent[0];
    }
  }
};

// Columns x and x + 1 of one line: inks of va and vb (packed entries).
template <std::uint32_t N, class Ink = Ink8>
CNV_BLOCK_INLINE void StoreInks(typename Ink::Value* const* row, std::int32_t x, const std::uint32_t* va,
                      const std::uint32_t* vb) {
  for (std::uint32_t k = 0; k < N; ++k) StorePair(row[k], x, Ink::Of(va, k), Ink::Of(vb, k));
}

// Moves the plane pointers on by `columns` pixels, as every kernel does
// before its walk (sample widths other than 1 and 2 leave them).
inline void AdvancePlanes(const std::uint8_t** planes, int count, std::int32_t columns, std::int32_t pixelStep,
                          std::int32_t bytesPerSample) {
  if (columns <= 0 || (bytesPerSample != 1 && bytesPerSample != 2)) return;
  const std::int64_t skip = static_cast<std::int64_t>(columns) * pixelStep * bytesPerSample;
  for (int i = 0; i < count; ++i) planes[i] += skip;
}

// Where a walk's input starts: the plane pointers moved on in place to the
// first column (Lines lines of C channels), and the first Lines intent lines
// at that column, elements `stride` bytes apart.
template <class Ink, int Lines, int C>
struct WalkInput {
  const std::uint8_t** planes;
  const std::uint8_t* intent[Lines];
  std::int64_t stride;

  WalkInput(ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep,
            std::int32_t pixelStep, std::int32_t bytesPerSample, std::int32_t firstColumn)
      : planes(inputLines->planes), stride(Ink::IntentStride(intentStep, bytesPerSample)) {
    AdvancePlanes(planes, Lines * C, firstColumn, pixelStep, bytesPerSample);
    for (int l = 0; l < Lines; ++l) intent[l] = intentLines[l] + (firstColumn > 0 ? firstColumn * stride : 0);
  }
};

}  // namespace cnv
