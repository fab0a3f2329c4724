// The ExpandH2NxV2 walk: bands whose two lines are one picture, under an even
// expansion factor. Only line 0 is read and written (the intermediate data
// serves line 1 from line 0). Every output pair is a flat block of one pixel:
// dithered lookups of the pixel, averaged, and smoothed against the pair
// before it, so the later pairs of one pixel always smooth.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/WalkCore.h"
#include "halftone/colorconv/WhitePrint.h"

namespace cnv {

// Run does the work done once per band and Loop the work per pixel. The option type settles at
// compile time which steps Loop contains, so a member carries no test for a family it doesn't
// belong to.
template <class Dim, class Ink, std::uint32_t N, class Opt>
struct ExpandWalk : WalkTypes<Dim, Ink, N, Opt> {
  using T = WalkTypes<Dim, Ink, N, Opt>;
  using T::W, T::C;
  using typename T::Sample, typename T::Value, typename T::State, typename T::Pd;

  static void Run(const ColorCvtLutInfo* const* lutInfo, const void* userTable, IntIntermediateData* interm,
                  std::uint32_t seed, std::int32_t pixelStep, std::int32_t bytesPerSample, std::uint32_t scaleRatio,
                  ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep,
                  std::int32_t firstColumn, std::int32_t endColumn) {
    Rows<N, Ink> out;
    out.Fetch(interm, 1);
    // The area is given in output columns, and before the return for an empty range, so that
    // firstColumn equal to endColumn records an area of count 0 instead of leaving the previous
    // band's.
    Int_SetWritingArea(interm, ScaledColumn(firstColumn, scaleRatio), ScaledColumn(endColumn, scaleRatio));
    const std::uint32_t normalise = Ink::NormaliseMask(Int_GetImageNormalizeFlag(interm));
    // Loop reads this only in under-white members; the others just pass the filler value along.
    const std::uint32_t clearPosition = Opt::kUnderWhite ? Int_GetIntermClearPos(interm) : 0xFFFFFFFFu;
    const WalkInput<Ink, 1, C> in(inputLines, intentLines, intentStep, pixelStep, bytesPerSample, firstColumn);
    if (firstColumn >= endColumn) return;
    const State state(userTable, lutInfo);
    // Any sample size other than 2 is read as one byte.
    if (bytesPerSample == 2)
      Loop<2>(state, clearPosition, normalise, lutInfo, out, seed, pixelStep, scaleRatio, in.planes, in.intent[0],
              in.stride, firstColumn, endColumn);
    else
      Loop<1>(state, clearPosition, normalise, lutInfo, out, seed, pixelStep, scaleRatio, in.planes, in.intent[0],
              in.stride, firstColumn, endColumn);
  }

 private:
  template <int B>
  static void Loop(const State& state, std::uint32_t clearPosition, std::uint32_t normalise,
                   const ColorCvtLutInfo* const* lutInfo, const Rows<N, Ink>& rows, std::uint32_t seed,
                   std::int32_t pixelStep, std::uint32_t scale, const std::uint8_t** holderPlanes,
                   const std::uint8_t* intent, std::int64_t intentStep, std::int32_t first, std::int32_t end) {
    const Rows<N, Ink> out = rows;
    const std::uint8_t* planes[C];
    for (int i = 0; i < C; ++i) planes[i] = holderPlanes[i];
    const std::uint32_t* grid = lutInfo[0]->gridTable;
    const std::uint32_t* lut[2] = {lutInfo[0]->lut, lutInfo[1]->lut};
    // Step in bytes: a pixelStep of 3 with two-byte samples moves each plane by 6.
    const std::int64_t step = static_cast<std::int64_t>(pixelStep) * B;
    DitherOffset<Ink> offset(seed);
    // Declared outside the pixel loop, so the first pair of a pixel is smoothed against the last
    // pair of the pixel before it.
    SmoothingMemory<Dim, W, Ink> previous;
    Pd pd(lutInfo);

    for (std::int32_t c = first; c < end; ++c) {
      Sample px[C];
      for (int i = 0; i < C; ++i) {
        px[i] = Ink::template Read<B>(planes[i], normalise);
        planes[i] += step;
      }
      const auto in = static_cast<Value>(Ink::template Intent<B>(intent));
      intent += intentStep;
      // The class of the pixel's intent picks one of the two LUTs and goes along into smoothing;
      // it holds for all pairs of the pixel.
      const int cls = IsClass1(in) ? 1 : 0;
      const std::int32_t base = ScaledColumn(c, scale);
      // One turn per pair of columns: a scale of 4 gives j = 0 and 2. The factor must be even,
      // since with 3 the second pair would reach past the pixel's three columns.
      for (std::uint32_t j = 0; j < scale; j += 2) {
        const std::int32_t x = base + static_cast<std::int32_t>(j);
        // The flag changes from pair to pair with the output column: true at x = 0, false at 2,
        // true again at 4.
        const std::uint32_t d = offset.Next(seed, (x & 2) == 0);
        std::uint32_t v[W];
        if constexpr (Opt::kWhitePrint) {
          // The adjusting lookup hands the looked-up entries to the state, which needs the pixel
          // and its class; without an adjustment the plain lookup is enough.
          if (state.adjusts)
            LookupAdjusted<Dim, W, Dim::kFlatLookupsLog2>(
                lut[cls], grid, px, d, seed, v,
                [&](const std::uint32_t* e, std::uint32_t* a) { state.Adjust(e, cls, px, a); });
          else
            Lookup<Dim, W, Dim::kFlatLookupsLog2>(lut[cls], grid, px, d, seed, v);
        } else {
          Lookup<Dim, W, Dim::kFlatLookupsLog2, Ink>(lut[cls], grid, px, d, seed, v);
        }
        if constexpr (Opt::kPatternDither) {
          // Every pair is a flat, uniform block whose colour is the pixel.
          previous.Smooth(px, cls, seed, v);
          // The order matters: Apply is given the memory while it still describes the pair before,
          // so Record must come after it. The constant true is the uniform flag.
          pd.Apply(lut[cls], grid, px, cls, previous, true, v);
          previous.Record(px, cls);
        } else {
          previous.Apply(px, cls, seed, v);
        }
        // Comes after smoothing and dithering, so that neither works on the cleared amounts.
        if constexpr (Opt::kUnderWhite) ClearUnderWhite<Dim, N>(clearPosition, px, in, v);
        bool writes = true;
        if constexpr (Opt::kWhitePrint) {
          // When the state writes no inks, the ink rows keep what they held, but the intent and
          // the seed below still advance as usual.
          writes = state.writesInks;
          state.Mask(v);
        }
        // Both columns of the pair take the same amounts.
        if (writes) StoreInks<N, Ink>(out.ink[0], x, v, v);
        // The intent pointer is null when the intermediate data was made without intent lines.
        if (out.intent[0] != nullptr) StorePair(out.intent[0], x, in, in);
        // The seed moves once per pair, not per pixel, so a scale of 4 takes two steps for each
        // input pixel.
        seed = NextSeed(seed);
      }
    }
    // The planes advanced in a local copy; their end positions go back to the caller's array.
    for (int i = 0; i < C; ++i) holderPlanes[i] = planes[i];
  }
};

// The plain family is the one here open to both ink sizes; the other specialisations are fixed to
// Ink8.
template <class Dim, class Ink, std::uint32_t N>
struct Member<Dim, Ink, WalkExpandH2NxV2, OptPlain, N> : KernelOf<&ExpandWalk<Dim, Ink, N, OptPlain>::Run> {};
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkExpandH2NxV2, OptPd, N> : KernelOf<&ExpandWalk<Dim, Ink8, N, OptPd>::Run> {};
// Same walk as the current pattern dither; the difference lies wholly in the option type.
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkExpandH2NxV2, OptPdOlder, N> : KernelOf<&ExpandWalk<Dim, Ink8, N, OptPdOlder>::Run> {};
// Under-white (CMYK only), plain and with pattern dither.
template <class Opt, std::uint32_t N>
  requires(Opt::kUnderWhite && !Opt::kUserColour)
struct Member<Dim4D, Ink8, WalkExpandH2NxV2, Opt, N> : KernelOf<&ExpandWalk<Dim4D, Ink8, N, Opt>::Run> {};
template <std::uint32_t N>
struct Member<Dim3D, Ink8, WalkExpandH2NxV2, OptWp, N> : KernelOf<&ExpandWalk<Dim3D, Ink8, N, OptWp>::Run> {};

}  // namespace cnv
