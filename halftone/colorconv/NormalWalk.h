// The Normal walk: two output columns on both lines per block, for every
// expansion factor and both input dimensions. A block is either flat (its
// pixels close in colour and of one intent class: dithered lookups of the mean
// colour, averaged, and smoothed against the previous flat block) or not (each
// pixel looked up by itself). Inks are averaged two per 32-bit lane and stored
// two columns at a time; results are per ink.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/WalkCore.h"
#include "halftone/colorconv/WhitePrint.h"

namespace cnv {

// The four pixels of a window equal in every channel, over the pairs the flat
// test compares (a one-pixel block: line 0 equal to line 1).
template <class Dim, class Sample = std::uint8_t>
inline bool IsUniform(const Sample (*px)[Dim::kChannels]) {
  bool uniform = true;
  for (int i = 0; i < Dim::kChannels; ++i)
    uniform &= (px[0][i] == px[3][i]) & (px[1][i] == px[0][i]) & (px[1][i] == px[2][i]);
  return uniform;
}

template <class Dim, class Ink, std::uint32_t N, class Opt>
struct NormalWalk : WalkTypes<Dim, Ink, N, Opt> {
  using T = WalkTypes<Dim, Ink, N, Opt>;
  using T::W, T::C;
  using typename T::Sample, typename T::Value, typename T::State, typename T::Pd;

  static void Run(const ColorCvtLutInfo* const* lutInfo, const void* userTable, IntIntermediateData* interm,
                  std::uint32_t seed, std::int32_t pixelStep, std::int32_t bytesPerSample, std::uint32_t scaleRatio,
                  ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep,
                  std::int32_t firstColumn, std::int32_t endColumn) {
    Rows<N, Ink> out;
    out.Fetch(interm, 2);
    const std::int32_t x = ScaledColumn(firstColumn, scaleRatio);
    const std::int32_t xEnd = ScaledColumn(endColumn, scaleRatio);
    Int_SetWritingArea(interm, x, xEnd);
    const std::uint32_t normalise = Ink::NormaliseMask(Int_GetImageNormalizeFlag(interm));
    const std::uint32_t clearPosition = Opt::kUnderWhite ? Int_GetIntermClearPos(interm) : 0xFFFFFFFFu;

    const WalkInput<Ink, 2, C> input(inputLines, intentLines, intentStep, pixelStep, bytesPerSample, firstColumn);
    const std::uint8_t** planes = input.planes;
    const std::uint8_t* intent0 = input.intent[0];
    const std::uint8_t* intent1 = input.intent[1];
    const std::int64_t intentStride = input.stride;
    if (x >= xEnd) return;
    const State state(userTable, lutInfo);
    const auto* user = static_cast<const std::uint32_t*>(userTable);
    // Sample width and the unscaled case pick a loop of their own, so the
    // block loop tests neither.
    if (bytesPerSample == 2) {
      if (scaleRatio == 1)
        Loop<2, true>(state, clearPosition, normalise, lutInfo, user, out, seed, pixelStep, scaleRatio, planes, intent0,
                      intent1, intentStride, x, xEnd);
      else
        Loop<2, false>(state, clearPosition, normalise, lutInfo, user, out, seed, pixelStep, scaleRatio, planes,
                       intent0, intent1, intentStride, x, xEnd);
    } else {
      if (scaleRatio == 1)
        Loop<1, true>(state, clearPosition, normalise, lutInfo, user, out, seed, pixelStep, scaleRatio, planes, intent0,
                      intent1, intentStride, x, xEnd);
      else
        Loop<1, false>(state, clearPosition, normalise, lutInfo, user, out, seed, pixelStep, scaleRatio, planes,
                       intent0, intent1, intentStride, x, xEnd);
    }
  }

 private:
  // One looked-up pixel or mean colour, of class cls, into v.
  template <int Log2L>
  static void Convert(const State& state, const std::uint32_t* const* lut, const std::uint32_t* grid,
                      const Sample* colour, int cls, std::uint32_t d, std::uint32_t seed, std::uint32_t* v) {
    if constexpr (Opt::kWhitePrint) {
      if (state.adjusts) {
        LookupAdjusted<Dim, W, Log2L>(
            lut[cls], grid, colour, d, seed, v,
            [&](const std::uint32_t* e, std::uint32_t* a) { state.Adjust(e, cls, colour, a); });
        return;
      }
    }
    Lookup<Dim, W, Log2L, Ink>(lut[cls], grid, colour, d, seed, v);
  }

  // Unit: the expansion factor is 1, so every block but a last-column one
  // takes two pixels and the input always moves on by two.
  template <int B, bool Unit>
  static void Loop(const State& state, std::uint32_t clearPosition, std::uint32_t normalise,
                   const ColorCvtLutInfo* const* lutInfo, const std::uint32_t* userTable, const Rows<N, Ink>& rows,
                   std::uint32_t seed, std::int32_t pixelStep, std::uint32_t scale,
                   const std::uint8_t** holderPlanes, const std::uint8_t* intent0, const std::uint8_t* intent1,
                   std::int64_t intentStep, std::int32_t x, std::int32_t xEnd) {
    // Byte stores may alias anything reachable through a pointer, so the
    // pointers the loop uses live in locals that nothing else can reach, and
    // every entry is read into registers before the first store.
    const Rows<N, Ink> out = rows;
    const std::uint8_t* planes[2 * C];
    for (int i = 0; i < 2 * C; ++i) planes[i] = holderPlanes[i];
    const std::uint32_t* grid = lutInfo[0]->gridTable;
    const std::uint32_t* lut[2] = {lutInfo[0]->lut, lutInfo[1]->lut};
    const std::int64_t step = static_cast<std::int64_t>(pixelStep) * B;
    const std::int32_t S = static_cast<std::int32_t>(scale);
    const std::int32_t m = S == 1 ? 2 : 1;
    const bool intents = out.intent[0] != nullptr && out.intent[1] != nullptr;
    std::int32_t counter = S;
    DitherOffset<Ink> offset(seed);
    SmoothingMemory<Dim, W, Ink> previous;
    Pd pd(lutInfo);

    for (; x < xEnd; x += 2) {
      const std::uint32_t d = offset.Next(seed, (x & 2) == 0);
      const bool onePixel = Unit ? x == xEnd - 1 : (x == xEnd - 1 || counter >= 2);
      // Pixels a, b (line 0) and c, e (line 1).
      Sample px[4][C];
      for (int i = 0; i < C; ++i) {
        px[0][i] = Ink::template Read<B>(planes[i], normalise);
        px[2][i] = Ink::template Read<B>(planes[C + i], normalise);
        px[1][i] = onePixel ? px[0][i] : Ink::template Read<B>(planes[i] + step, normalise);
        px[3][i] = onePixel ? px[2][i] : Ink::template Read<B>(planes[C + i] + step, normalise);
      }
      Value in[4];
      in[0] = static_cast<Value>(Ink::template Intent<B>(intent0));
      in[2] = static_cast<Value>(Ink::template Intent<B>(intent1));
      in[1] = onePixel ? in[0] : static_cast<Value>(Ink::template Intent<B>(intent0 + intentStep));
      in[3] = onePixel ? in[2] : static_cast<Value>(Ink::template Intent<B>(intent1 + intentStep));

      // In a one-pixel block b and e repeat a and c, so the two-pixel
      // comparisons reduce to |a - c|.
      const bool flat = IsFlat<Dim, Opt::kUserColour, Ink>(px, in);

      if (Unit) {
        for (int i = 0; i < 2 * C; ++i) planes[i] += 2 * step;
        intent0 += 2 * intentStep;
        intent1 += 2 * intentStep;
      } else if (counter <= 2) {
        for (int i = 0; i < 2 * C; ++i) planes[i] += m * step;
        intent0 += m * intentStep;
        intent1 += m * intentStep;
        counter = counter - 2 + m * S;
      } else {
        counter -= 2;
      }

      if (!flat) {
        std::uint32_t v[4][W];
        for (int p = 0; p < 4; ++p) {
          if (onePixel && (p & 1) != 0) {
            for (std::uint32_t w = 0; w < W; ++w) v[p][w] = v[p - 1][w];
          } else if (Opt::kUserColour && (in[p] & kUserColourBit) != 0) {
            Ink::template UserEntry<W>(userTable, px[p][Dim::kUserChannel], v[p]);
          } else {
            Convert<Dim::kPixelLookupsLog2>(state, lut, grid, px[p], IsClass1(in[p]) ? 1 : 0, d, seed, v[p]);
          }
        }
        previous.Clear();
        if constexpr (Opt::kPatternDither) pd.NonFlat();
        if constexpr (Opt::kUnderWhite)
          for (int p = 0; p < 4; ++p) ClearUnderWhite<Dim, N>(clearPosition, px[p], in[p], v[p]);
        if (WritesInks(state)) {
          if constexpr (Opt::kWhitePrint)
            for (auto& pv : v) state.Mask(pv);
          StoreInks<N, Ink>(out.ink[0], x, v[0], v[1]);
          StoreInks<N, Ink>(out.ink[1], x, v[2], v[3]);
        }
      } else {
        const std::uint32_t r1 = (seed >> 23) & 3;
        Sample mean[C];
        for (int i = 0; i < C; ++i)
          mean[i] = static_cast<Sample>((px[0][i] + px[1][i] + px[2][i] + px[3][i] + r1) >> 2);
        const int cls = IsClass1(in[0]) ? 1 : 0;
        std::uint32_t v[W];
        Convert<Dim::kFlatLookupsLog2>(state, lut, grid, mean, cls, d, seed, v);
        if constexpr (Opt::kPatternDither) {
          // The rule sees the block before: it runs between remembering the
          // smoothed inks and recording this block's pixel and class.
          previous.Smooth(px[0], cls, seed, v);
          pd.Apply(lut[cls], grid, mean, cls, previous, IsUniform<Dim, Sample>(px), v);
          previous.Record(px[0], cls);
        } else {
          previous.Apply(px[0], cls, seed, v);
        }
        // After smoothing and pattern dither, on the output only.
        if constexpr (Opt::kUnderWhite) ClearUnderWhite<Dim, N>(clearPosition, mean, in[0], v);
        if (WritesInks(state)) {
          if constexpr (Opt::kWhitePrint) state.Mask(v);
          StoreInks<N, Ink>(out.ink[0], x, v, v);
          StoreInks<N, Ink>(out.ink[1], x, v, v);
        }
      }
      if (intents) {
        StorePair(out.intent[0], x, in[0], in[1]);
        StorePair(out.intent[1], x, in[2], in[3]);
      }
      seed = NextSeed(seed);
    }
    for (int i = 0; i < 2 * C; ++i) holderPlanes[i] = planes[i];
  }

  static bool WritesInks(const State& state) {
    if constexpr (Opt::kWhitePrint)
      return state.writesInks;
    else
      return (void)state, true;
  }
};

// Plain and user-colour members of both dimensions and both widths.
template <class Dim, class Ink, std::uint32_t N>
struct Member<Dim, Ink, WalkNormal, OptPlain, N> : KernelOf<&NormalWalk<Dim, Ink, N, OptPlain>::Run> {};
template <class Dim, class Ink, std::uint32_t N>
struct Member<Dim, Ink, WalkNormal, OptUser, N> : KernelOf<&NormalWalk<Dim, Ink, N, OptUser>::Run> {};
// Pattern dither, with and without user colours, both dimensions; the older
// generation's members differ in the reuse test only.
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkNormal, OptPd, N> : KernelOf<&NormalWalk<Dim, Ink8, N, OptPd>::Run> {};
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkNormal, OptUserPd, N> : KernelOf<&NormalWalk<Dim, Ink8, N, OptUserPd>::Run> {};
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkNormal, OptPdOlder, N> : KernelOf<&NormalWalk<Dim, Ink8, N, OptPdOlder>::Run> {};
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkNormal, OptUserPdOlder, N> : KernelOf<&NormalWalk<Dim, Ink8, N, OptUserPdOlder>::Run> {};
// Under-white: CMYK only, composed with user colours and pattern dither.
template <class Opt, std::uint32_t N>
  requires(Opt::kUnderWhite)
struct Member<Dim4D, Ink8, WalkNormal, Opt, N> : KernelOf<&NormalWalk<Dim4D, Ink8, N, Opt>::Run> {};

template <std::uint32_t N>
struct Member<Dim3D, Ink8, WalkNormal, OptWp, N> : KernelOf<&NormalWalk<Dim3D, Ink8, N, OptWp>::Run> {};

}  // namespace cnv
