// The ReduceH walk: halving. Every output column is made from two input
// pixels on each line. A flat column is looked up at its mean colour (no
// smoothing); otherwise each pixel is looked up by itself and each line's two
// values are reduced to one by the plain mean or, when the intermediate data
// asks for it, the decoded mean of the pixels' classes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/DoubleGamma.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/WalkCore.h"

namespace cnv {

// Run turns the input columns into an output range and picks a Loop for the sample width; Loop
// makes one column per pass. The walk has no user colours: the table argument is ignored and the
// flat test is told so.
template <class Dim, class Ink, std::uint32_t N, class Opt>
struct ReduceWalk : WalkTypes<Dim, Ink, N, Opt> {
  using T = WalkTypes<Dim, Ink, N, Opt>;
  using T::W, T::C;
  using typename T::Sample, typename T::Value, typename T::State, typename T::Pd;

  static void Run(const ColorCvtLutInfo* const* lutInfo, const void*, IntIntermediateData* interm,
                  std::uint32_t seed, std::int32_t pixelStep, std::int32_t bytesPerSample, std::uint32_t scaleRatio,
                  ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep,
                  std::int32_t firstColumn, std::int32_t endColumn) {
    // The 16-bit members always take the plain mean.
    const std::uint32_t method = Ink::kDecodedReduction ? Int_GetReductionMethod(interm) : 0;
    Rows<N, Ink> out;
    out.Fetch(interm, 2);
    // The ratio holds the multiplier in its low 16 bits and the divisor in its high 16. With
    // 0x00020001, input columns 10 to 20 become output columns 5 to 10. The products are 64-bit so
    // that a wide line cannot overflow, and the division truncates.
    const std::int32_t divisor = static_cast<std::int32_t>(scaleRatio) >> 16;
    const std::int64_t multiplier = scaleRatio & 0xFFFF;
    // Leaves before the writing area is set, so that keeps its earlier value; an empty range
    // further down does set it.
    if (divisor == 0) return;
    const auto x = static_cast<std::int32_t>(static_cast<std::int64_t>(firstColumn) * multiplier / divisor);
    const auto xEnd = static_cast<std::int32_t>(static_cast<std::int64_t>(endColumn) * multiplier / divisor);
    Int_SetWritingArea(interm, x, xEnd);
    const std::uint32_t normalise = Ink::NormaliseMask(Int_GetImageNormalizeFlag(interm));
    const WalkInput<Ink, 2, C> in(inputLines, intentLines, intentStep, pixelStep, bytesPerSample, firstColumn);
    if (x >= xEnd) return;
    if (bytesPerSample == 2)
      Loop<2>(lutInfo, out, method, normalise, seed, pixelStep, in.planes, in.intent[0], in.intent[1], in.stride, x,
              xEnd);
    else
      Loop<1>(lutInfo, out, method, normalise, seed, pixelStep, in.planes, in.intent[0], in.intent[1], in.stride, x,
              xEnd);
  }

 private:
  template <int B>
  static void Loop(const ColorCvtLutInfo* const* lutInfo, const Rows<N, Ink>& rows, std::uint32_t method,
                   std::uint32_t normalise, std::uint32_t seed, std::int32_t pixelStep,
                   const std::uint8_t** holderPlanes, const std::uint8_t* intent0, const std::uint8_t* intent1,
                   std::int64_t intentStep, std::int32_t x, std::int32_t xEnd) {
    const Rows<N, Ink> out = rows;
    const std::uint8_t* planes[2 * C];
    for (int i = 0; i < 2 * C; ++i) planes[i] = holderPlanes[i];
    // One grid table, that of class 0, serves both classes; the LUT and the decode and encode
    // tables are chosen per class.
    const std::uint32_t* grid = lutInfo[0]->gridTable;
    const std::uint32_t* lut[2] = {lutInfo[0]->lut, lutInfo[1]->lut};
    const std::uint32_t* decode[2] = {lutInfo[0]->decodeTable, lutInfo[1]->decodeTable};
    const std::uint32_t* encode[2] = {lutInfo[0]->encodeTable, lutInfo[1]->encodeTable};
    // Distance in bytes between neighbouring pixels of a channel: a pixelStep of 3 with 16-bit
    // samples gives 6.
    const std::int64_t step = static_cast<std::int64_t>(pixelStep) * B;
    const bool intents = out.intent[0] != nullptr && out.intent[1] != nullptr;
    DitherOffset<Ink> offset(seed);
    // Pattern dither under halving: no smoothing; the previous block is
    // recorded by its rounded means.
    SmoothingMemory<Dim, W, Ink> previous;
    Pd pd(lutInfo);

    for (; x < xEnd; ++x) {
      // The flag alternates with the absolute output column, so it does not depend on where the
      // range starts.
      const std::uint32_t d = offset.Next(seed, (x & 1) == 0);
      Sample px[4][C];
      for (int i = 0; i < C; ++i) {
        px[0][i] = Ink::template Read<B>(planes[i], normalise);
        px[1][i] = Ink::template Read<B>(planes[i] + step, normalise);
        px[2][i] = Ink::template Read<B>(planes[C + i], normalise);
        px[3][i] = Ink::template Read<B>(planes[C + i] + step, normalise);
      }
      const Value in[4] = {static_cast<Value>(Ink::template Intent<B>(intent0)),
                           static_cast<Value>(Ink::template Intent<B>(intent0 + intentStep)),
                           static_cast<Value>(Ink::template Intent<B>(intent1)),
                           static_cast<Value>(Ink::template Intent<B>(intent1 + intentStep))};
      const bool flat = IsFlat<Dim, false, Ink>(px, in);
      // Two input pixels are used up per column whatever the ratio says. The ratio only sets the
      // column range, so input and output stay in step only when it amounts to one half.
      for (int i = 0; i < 2 * C; ++i) planes[i] += 2 * step;
      intent0 += 2 * intentStep;
      intent1 += 2 * intentStep;

      if (!flat) {
        // A non-flat column ends the run, so the next flat one must not reuse lookups from before
        // it.
        if constexpr (Opt::kPatternDither) {
          previous.Clear();
          pd.NonFlat();
        }
        int cls[4];
        std::uint32_t v[4][W];
        for (int p = 0; p < 4; ++p) {
          cls[p] = IsClass1(in[p]) ? 1 : 0;
          Lookup<Dim, W, Dim::kPixelLookupsLog2, Ink>(lut[cls[p]], grid, px[p], d, seed, v[p]);
        }
        // Any method other than 0 selects the decoded mean. For 16-bit inks the first test is
        // constant, and the constexpr branch keeps the byte-wide code out of their build.
        if (!Ink::kDecodedReduction || method == 0) {
          std::uint32_t top[W], bottom[W];
          for (std::uint32_t w = 0; w < W; ++w) {
            top[w] = AverageInks<Ink>(v[0][w], v[1][w], 0);
            bottom[w] = AverageInks<Ink>(v[2][w], v[3][w], 0);
          }
          for (std::uint32_t k = 0; k < N; ++k) {
            out.ink[0][k][x] = static_cast<Value>(Ink::Of(top, k));
            out.ink[1][k][x] = static_cast<Value>(Ink::Of(bottom, k));
          }
        } else if constexpr (Ink::kDecodedReduction) {
          // Each pixel is decoded by the table of its own class, but the result is encoded by the
          // left pixel's class, which decides when the two differ.
          const std::uint32_t* dec0[2] = {decode[cls[0]], decode[cls[1]]};
          const std::uint32_t* dec1[2] = {decode[cls[2]], decode[cls[3]]};
          for (std::uint32_t k = 0; k < N; ++k) {
            const std::uint32_t top[2] = {InkOf(v[0], k), InkOf(v[1], k)};
            const std::uint32_t bottom[2] = {InkOf(v[2], k), InkOf(v[3], k)};
            out.ink[0][k][x] = static_cast<std::uint8_t>(GetMeanInkValueDecodeEncode(top, dec0, encode[cls[0]]));
            out.ink[1][k][x] = static_cast<std::uint8_t>(GetMeanInkValueDecodeEncode(bottom, dec1, encode[cls[2]]));
          }
        }
      } else {
        // Two seed bits dither the rounding: a sum of 10 gives 2 when r is 0 or 1 and 3 when r is
        // 2 or 3. Four samples of 255 plus 3 still give 255, so the mean stays in range.
        const std::uint32_t r = (seed >> 23) & 3;
        Sample mean[C];
        for (int i = 0; i < C; ++i)
          mean[i] = static_cast<Sample>((px[0][i] + px[1][i] + px[2][i] + px[3][i] + r) >> 2);
        std::uint32_t v[W];
        // A flat block has a single intent class, so the first pixel's stands for all four.
        const int cls = IsClass1(in[0]) ? 1 : 0;
        Lookup<Dim, W, Dim::kFlatLookupsLog2, Ink>(lut[cls], grid, mean, d, seed, v);
        if constexpr (Opt::kPatternDither) {
          // Apply must come before Record: it compares this column with the one before, and would
          // otherwise meet the column itself.
          pd.Apply(lut[cls], grid, mean, cls, previous, IsUniform<Dim, Sample>(px), v);
          previous.Record(mean, cls);
        }
        for (std::uint32_t k = 0; k < N; ++k) {
          const auto value = static_cast<Value>(Ink::Of(v, k));
          out.ink[0][k][x] = value;
          out.ink[1][k][x] = value;
        }
      }
      // Only the left pixel's intent of each line is kept, and nothing is stored unless both
      // intent lines exist.
      if (intents) {
        out.intent[0][x] = in[0];
        out.intent[1][x] = in[2];
      }
      // Advances once per output column, so the dither offset, lookups and rounding of a column
      // share one seed.
      seed = NextSeed(seed);
    }
    // Hands the advanced plane pointers back through the caller's array; the intent pointers were
    // passed by value and are not returned.
    for (int i = 0; i < 2 * C; ++i) holderPlanes[i] = planes[i];
  }
};

// One halving walk for both dimensions and both widths, plain and (8-bit)
// with pattern dither.
template <class Dim, class Ink, std::uint32_t N>
struct Member<Dim, Ink, WalkReduceH, OptPlain, N> : KernelOf<&ReduceWalk<Dim, Ink, N, OptPlain>::Run> {};
// Bound to Ink8: a 16-bit pattern-dither request does not match here, and the general Member
// template answers with a null kernel unless specialised.
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkReduceH, OptPd, N> : KernelOf<&ReduceWalk<Dim, Ink8, N, OptPd>::Run> {};
template <class Dim, std::uint32_t N>
struct Member<Dim, Ink8, WalkReduceH, OptPdOlder, N> : KernelOf<&ReduceWalk<Dim, Ink8, N, OptPdOlder>::Run> {};

}  // namespace cnv
