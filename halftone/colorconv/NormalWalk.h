// The Normal walk: two output columns on both lines per block, for every
// expansion factor. A block is either flat (its pixels close in colour and of
// one intent class: two dithered lookups of the mean colour, averaged, and
// smoothed against the previous flat block) or not (one lookup per pixel).
// Ink values are averaged two inks per 32-bit lane; results are per ink.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"

namespace cnv {

constexpr std::uint32_t kLaneMask = 0x00FF00FFu;
constexpr std::uint32_t kSeedMultiplier = 69069u;
constexpr std::uint32_t kSeedIncrement = 62003u;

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

template <class Dim, std::uint32_t N, class Opt>
struct NormalWalk {
  static constexpr std::uint32_t W = Ink8::Words(N);
  static constexpr int C = Dim::kChannels;

  struct Output {
    std::uint8_t* ink[2][N];
    std::uint8_t* intent[2];
  };

  static void Run(const ColorCvtLutInfo* const* lutInfo, const void* userTable, IntIntermediateData* interm,
                  std::uint32_t seed, std::int32_t pixelStep, std::int32_t bytesPerSample, std::uint32_t scaleRatio,
                  ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep,
                  std::int32_t firstColumn, std::int32_t endColumn) {
    Output out;
    for (std::uint32_t k = 0; k < N; ++k) {
      out.ink[0][k] = Int_GetInkQuantityBuf8(interm, static_cast<std::int32_t>(k), 0);
      out.ink[1][k] = Int_GetInkQuantityBuf8(interm, static_cast<std::int32_t>(k), 1);
    }
    out.intent[0] = Int_GetIntentBuf8(interm, 0);
    out.intent[1] = Int_GetIntentBuf8(interm, 1);
    const std::int32_t x = ScaledColumn(firstColumn, scaleRatio);
    const std::int32_t xEnd = ScaledColumn(endColumn, scaleRatio);
    Int_SetWritingArea(interm, x, xEnd);

    const std::uint8_t** planes = inputLines->planes;
    const std::uint8_t* intent0 = intentLines[0];
    const std::uint8_t* intent1 = intentLines[1];
    if (firstColumn > 0) {
      if (bytesPerSample == 1 || bytesPerSample == 2) {
        const std::int64_t skip = static_cast<std::int64_t>(firstColumn) * pixelStep * bytesPerSample;
        for (int i = 0; i < 2 * C; ++i) planes[i] += skip;
      }
      intent0 += static_cast<std::int64_t>(firstColumn) * intentStep;
      intent1 += static_cast<std::int64_t>(firstColumn) * intentStep;
    }
    if (x >= xEnd) return;
    // Sample width and the unscaled case pick a loop of their own, so the
    // block loop tests neither.
    const auto* user = static_cast<const std::uint32_t*>(userTable);
    if (bytesPerSample == 2) {
      if (scaleRatio == 1)
        Loop<2, true>(lutInfo, user, out, seed, pixelStep, scaleRatio, planes, intent0, intent1, intentStep, x, xEnd);
      else
        Loop<2, false>(lutInfo, user, out, seed, pixelStep, scaleRatio, planes, intent0, intent1, intentStep, x, xEnd);
    } else {
      if (scaleRatio == 1)
        Loop<1, true>(lutInfo, user, out, seed, pixelStep, scaleRatio, planes, intent0, intent1, intentStep, x, xEnd);
      else
        Loop<1, false>(lutInfo, user, out, seed, pixelStep, scaleRatio, planes, intent0, intent1, intentStep, x, xEnd);
    }
  }

 private:
  static bool IsClass1(std::uint8_t intent) { return (intent & 3) == 1; }

  // Unit: the expansion factor is 1, so every block but a last-column one
  // takes two pixels and the input always moves on by two.
  template <int B, bool Unit>
  static void Loop(const ColorCvtLutInfo* const* lutInfo, const std::uint32_t* userTable, const Output& output,
                   std::uint32_t seed, std::int32_t pixelStep, std::uint32_t scale, const std::uint8_t** holderPlanes,
                   const std::uint8_t* intent0, const std::uint8_t* intent1, std::int32_t intentStep,
                   std::int32_t x, std::int32_t xEnd) {
    // Byte stores may alias anything reachable through a pointer, so the
    // pointers the loop uses live in locals that nothing else can reach.
    Output out = output;
    const std::uint8_t* planes[2 * C];
    for (int i = 0; i < 2 * C; ++i) planes[i] = holderPlanes[i];
    const std::uint32_t* grid = lutInfo[0]->gridTable;
    const std::uint32_t* lut[2] = {lutInfo[0]->lut, lutInfo[1]->lut};
    const std::int64_t step = static_cast<std::int64_t>(pixelStep) * B;
    const std::int32_t S = static_cast<std::int32_t>(scale);
    const std::int32_t m = S == 1 ? 2 : 1;
    std::int32_t counter = S;
    std::uint32_t remembered = (seed >> 24) & 0xFE;

    bool prevValid = false;
    bool prevClass = false;
    std::uint8_t prevColour[C] = {};
    std::uint32_t prevInks[W] = {};

    for (; x < xEnd; x += 2) {
      std::uint32_t d;
      if ((x & 2) == 0) {
        d = (seed >> 24) & 0xFE;
        remembered = d;
      } else {
        d = remembered ^ 0x80;
      }
      const bool onePixel = Unit ? x == xEnd - 1 : (x == xEnd - 1 || counter >= 2);
      // Pixels a, b (line 0) and c, e (line 1).
      std::uint8_t px[4][C];
      for (int i = 0; i < C; ++i) {
        px[0][i] = planes[i][B - 1];
        px[2][i] = planes[C + i][B - 1];
        px[1][i] = onePixel ? px[0][i] : planes[i][step + B - 1];
        px[3][i] = onePixel ? px[2][i] : planes[C + i][step + B - 1];
      }
      std::uint8_t in[4];
      in[0] = intent0[0];
      in[2] = intent1[0];
      in[1] = onePixel ? in[0] : intent0[intentStep];
      in[3] = onePixel ? in[2] : intent1[intentStep];

      // All four classes equal; in a one-pixel block b and e repeat a and c,
      // so the two-pixel comparisons reduce to |a - c|.
      const int classes = IsClass1(in[0]) + IsClass1(in[1]) + IsClass1(in[2]) + IsClass1(in[3]);
      bool flat = (classes & 3) == 0;
      if constexpr (Opt::kUserColour) flat &= ((in[0] | in[1] | in[2] | in[3]) & kUserColourBit) == 0;
      for (int i = 0; i < C; ++i) {
        const int a = px[0][i], b = px[1][i], c = px[2][i], e = px[3][i];
        const int limit = Dim::kFlatLimit[i];
        flat &= (std::abs(a - e) <= limit) & (std::abs(b - a) <= limit) & (std::abs(b - c) <= limit);
      }

      if (Unit) {
        for (int i = 0; i < 2 * C; ++i) planes[i] += 2 * step;
        intent0 += 2 * static_cast<std::int64_t>(intentStep);
        intent1 += 2 * static_cast<std::int64_t>(intentStep);
      } else if (counter <= 2) {
        for (int i = 0; i < 2 * C; ++i) planes[i] += m * step;
        intent0 += static_cast<std::int64_t>(m) * intentStep;
        intent1 += static_cast<std::int64_t>(m) * intentStep;
        counter = counter - 2 + m * S;
      } else {
        counter -= 2;
      }

      if (!flat) {
        const std::uint32_t* entry[4];
        for (int p = 0; p < 4; ++p) {
          if (Opt::kUserColour && (in[p] & kUserColourBit) != 0)
            entry[p] = userTable + static_cast<std::uint32_t>(px[p][Dim::kUserChannel]) * W;
          else
            entry[p] = lut[IsClass1(in[p]) ? 1 : 0] + LutIndex<Dim>(grid, px[p], d) * W;
        }
        for (std::uint32_t k = 0; k < N; ++k) {
          out.ink[0][k][x] = InkOf(entry[0], k);
          out.ink[0][k][x + 1] = InkOf(entry[1], k);
          out.ink[1][k][x] = InkOf(entry[2], k);
          out.ink[1][k][x + 1] = InkOf(entry[3], k);
        }
        prevValid = false;
      } else {
        const std::uint32_t r1 = (seed >> 23) & 3;
        std::uint8_t mean[C];
        for (int i = 0; i < C; ++i)
          mean[i] = static_cast<std::uint8_t>((px[0][i] + px[1][i] + px[2][i] + px[3][i] + r1) >> 2);
        const bool cls = IsClass1(in[0]);
        const std::uint32_t* table = lut[cls ? 1 : 0];
        const std::uint32_t h = d >> 1;
        const std::uint32_t* p = table + LutIndex<Dim>(grid, mean, h) * W;
        const std::uint32_t* q = table + LutIndex<Dim>(grid, mean, h + 128) * W;
        const std::uint32_t r2 = (seed >> 22) & 1;
        std::uint32_t v[W];
        for (std::uint32_t w = 0; w < W; ++w) v[w] = AverageInks(p[w], q[w], r2);
        bool smooth = prevValid && prevClass == cls;
        for (int i = 0; i < C && smooth; ++i)
          smooth = std::abs(px[0][i] - prevColour[i]) <= Dim::kSmoothLimit[i];
        if (smooth) {
          const std::uint32_t r3 = (seed >> 20) & 1;
          for (std::uint32_t w = 0; w < W; ++w) v[w] = AverageInks(v[w], prevInks[w], r3);
        }
        prevValid = true;
        prevClass = cls;
        for (int i = 0; i < C; ++i) prevColour[i] = px[0][i];
        for (std::uint32_t w = 0; w < W; ++w) prevInks[w] = v[w];
        for (std::uint32_t k = 0; k < N; ++k) {
          const std::uint8_t value = InkOf(v, k);
          out.ink[0][k][x] = value;
          out.ink[0][k][x + 1] = value;
          out.ink[1][k][x] = value;
          out.ink[1][k][x + 1] = value;
        }
      }
      if (out.intent[0] != nullptr && out.intent[1] != nullptr) {
        out.intent[0][x] = in[0];
        out.intent[0][x + 1] = in[1];
        out.intent[1][x] = in[2];
        out.intent[1][x + 1] = in[3];
      }
      seed = seed * kSeedMultiplier + kSeedIncrement;
    }
    for (int i = 0; i < 2 * C; ++i) holderPlanes[i] = planes[i];
  }
};

template <std::uint32_t N>
struct Member<Dim3D, Ink8, WalkNormal, OptPlain, N> {
  static constexpr bool kExists = true;
  static constexpr ColorCvtKernel kernel = &NormalWalk<Dim3D, N, OptPlain>::Run;
};
template <std::uint32_t N>
struct Member<Dim3D, Ink8, WalkNormal, OptUser, N> {
  static constexpr bool kExists = true;
  static constexpr ColorCvtKernel kernel = &NormalWalk<Dim3D, N, OptUser>::Run;
};

}  // namespace cnv
