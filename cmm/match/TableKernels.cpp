// Table kernels: hexahedral (multilinear), tetrahedral and pre/post-table
// (dithered node choice). Each family is one template over what its members
// differ in: sample widths, input and output channel counts, the bias of the
// plain 8-bit reduction, the sign of the dither noise, the previous-pixel
// cache, binarisation and the reduction of one-input lookups. One constexpr
// table lists the members and selects them.
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cmm/match/MatchCore.h"

namespace {

enum class Bias : uint8_t { k128, kZero, kLab };  // kLab: 0 for Lab v4 in format 6, else 128
enum class Lookup8 : uint8_t { kRound, kTrunc };  // one-input members, 8-bit output

struct Traits {
  uint8_t nIn;    // 1, 3, 4
  uint8_t nOut;   // 1, 3, 4, or 0: N from the output format
  bool in16;
  bool out16;
  Bias bias;
  bool signedNoise;
  bool cache;
  bool threshold;
  Lookup8 lookup8;
};


#if defined(__SSE2__)
// Three or four inputs, 8-bit fractions, 16-bit samples, three or four
// outputs. A node's samples lie side by side and the last input steps one
// node, so one load holds a corner and its neighbour along the last input:
// that input is folded first, in 16-bit pairs (samples less 32768 so that
// they are signed; the pair's weights sum to 255, so 32768 * 255 restores
// the sum), giving values below 2^24; the other inputs follow in double
// lanes, two channels each, where every product and sum is a whole number
// below 2^48 and so exact. The result is each channel's tree, which every
// order of exact steps gives; it is then scaled as the kernel scales it
// (the same operations in the same order, two channels a lane pair) and
// truncated: at most 65535 * 255^N scaled by 255^-N and 128 / 255 added,
// far inside 32 bits, where the 32-bit truncation equals the 64-bit one.
template <uint32_t N, uint32_t Out>
inline void TreeSide(const uint16_t* cellBase, const int32_t* off, const uint32_t* w, double q, double r,
                     int32_t value[4]) {
  constexpr uint32_t kFirst = 1u << (N - 1);  // corners without the last input's step
  const uint32_t wl = w[N - 1];
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i pairWeights = _mm_set1_epi32(static_cast<int>(wl << 16 | (255 - wl)));
  const __m128i restore = _mm_set1_epi32(32768 * 255);
  __m128d lo[kFirst], hi[kFirst];  // channels 0, 1 and 2, 3 of corner c, last input folded
  for (uint32_t c = 0; c < kFirst; ++c) {
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cellBase + off[c])), flip);
    const __m128i pairs = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 2 * Out));
    const __m128i v = _mm_add_epi32(_mm_madd_epi16(pairs, pairWeights), restore);
    lo[c] = _mm_cvtepi32_pd(v);
    hi[c] = _mm_cvtepi32_pd(_mm_srli_si128(v, 8));
  }
  // Inputs 0 .. N - 2: corner bit k pairs with the corner one step along.
  uint32_t count = kFirst;
  for (uint32_t k = 0; k + 1 < N; ++k) {
    count >>= 1;
    const __m128d up = _mm_set1_pd(static_cast<double>(w[k])), down = _mm_set1_pd(static_cast<double>(255 - w[k]));
    for (uint32_t m = 0; m < count; ++m) {
      lo[m] = _mm_add_pd(_mm_mul_pd(lo[2 * m], down), _mm_mul_pd(lo[2 * m + 1], up));
      hi[m] = _mm_add_pd(_mm_mul_pd(hi[2 * m], down), _mm_mul_pd(hi[2 * m + 1], up));
    }
  }
  const __m128d qv = _mm_set1_pd(q), rv = _mm_set1_pd(r);
  __m128d a = _mm_mul_pd(lo[0], qv), b = _mm_mul_pd(hi[0], qv);
  for (uint32_t k = 2; k < N; ++k) {
    a = _mm_mul_pd(a, qv);
    b = _mm_mul_pd(b, qv);
  }
  a = _mm_mul_pd(_mm_add_pd(a, rv), qv);
  b = _mm_mul_pd(_mm_add_pd(b, rv), qv);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(value), _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)));
}
#endif

template <Traits T, typename Sample>
int32_t HexaWith(MatchingContext* ctx, const void* src, void* dst, const Sample* table) {
  using In = std::conditional_t<T.in16, uint16_t, uint8_t>;
  using Out = std::conditional_t<T.out16, uint16_t, uint8_t>;
  const MatchingBitmap& bm = ctx->bitmap;
  const LutParam& lut = ctx->param.lut;
  const uint32_t inStep = bm.inChannels, outStep = bm.outChannels;
  uint32_t inOff[16], outOff[16];
  CMN_GetFormatOffset(bm.inFormat, inOff);
  CMN_GetFormatOffset(bm.outFormat, outOff);
  const uint32_t nOut = T.nOut != 0 ? T.nOut : CMN_GetFormatChannel(bm.outFormat);
  uint32_t strides[9];
  LTStd_GetStrides(&lut, strides);
  const uint32_t width = bm.width;
  const bool dither = !T.out16 && T.nIn > 1 && (ctx->flags & kModeDither) != 0;
  const bool binarise =
      T.threshold && !dither && ctx->param.threshold != -1 && (ctx->flags & kModeThreshold) != 0;
  const CurveTables* pre = (ctx->flags & kModePreCurves) != 0 ? ctx->param.preCurves : nullptr;
  const CurveTables* post = (ctx->flags & kModePostCurves) != 0 ? ctx->param.postCurves : nullptr;
  int32_t bias = 128;
  if (T.bias == Bias::kZero || (T.bias == Bias::kLab && ctx->param.labVersion == 4 && bm.outFormat == 6)) bias = 0;
  constexpr double M = T.in16 ? 65535.0 : 255.0;
  constexpr double q = 1.0 / M;
  constexpr double R = T.in16 ? 32768.0 : 128.0;

  const auto* in = static_cast<const In*>(src);
  auto* out = static_cast<Out*>(dst);
  const bool backwards = inStep < outStep;
  DitherStep gen{ctx->ditherState, ctx->lineCount};
  // Everything the pixel loop reads, in locals: the output stores may alias
  // any byte, so nothing is reloaded from the context per sample.
  constexpr uint32_t kCorners = 1u << T.nIn;
  int32_t off[kCorners];
  const void* inputTables[4] = {};
  const void* preTables[4] = {};
  const uint16_t* postTables[15] = {};
  if constexpr (T.nIn > 1) {
    for (uint32_t c = 0; c < kCorners; ++c) off[c] = ctx->cornerOffsets[c];
    for (uint32_t k = 0; k < T.nIn; ++k) inputTables[k] = ctx->inputTables[k];
  }
  for (uint32_t k = 0; k < T.nIn && pre != nullptr; ++k) preTables[k] = pre->tables[k];
  for (uint32_t j = 0; j < nOut && post != nullptr; ++j) postTables[j] = static_cast<const uint16_t*>(post->tables[j]);
  const int32_t threshold = ctx->param.threshold;
  bool cached = false;
  uint32_t lastKey = 0;
  const Out* lastOut = nullptr;

  for (uint32_t t = 0; t < width; ++t) {
    const uint64_t i = backwards ? width - 1 - t : t;
    const In* p = in + i * inStep;
    Out* o = out + i * outStep;
    if constexpr (T.nIn == 1) {
      uint32_t s = p[inOff[0]];
      if (pre != nullptr) s = T.in16 ? static_cast<const uint16_t*>(preTables[0])[s] : static_cast<const uint8_t*>(preTables[0])[s];
      const Sample* node = table + uint64_t{s} * nOut;
      for (uint32_t j = 0; j < nOut; ++j) {
        // Signed table values are clamped at 0 like the interpolating
        // members' results (32-bit tables keep the sign of negative values).
        const int32_t e = node[j];
        int32_t v = e < 0 ? 0 : e > 65535 ? 65535 : e;
        if (post != nullptr) v = postTables[j][v];
        if constexpr (T.out16) {
          o[outOff[j]] = static_cast<Out>(v);
        } else if (T.lookup8 == Lookup8::kTrunc) {
          o[outOff[j]] = static_cast<Out>(v >> 8);
        } else {
          const int32_t r = (v + 128) >> 8;
          o[outOff[j]] = static_cast<Out>(r > 255 ? 255 : r);
        }
      }
      continue;
    } else {
      uint32_t s[4];
      for (uint32_t k = 0; k < T.nIn; ++k) s[k] = p[inOff[k]];
      const bool useCache = T.cache && !dither;
      uint32_t key = 0;
      if (useCache) {
        for (uint32_t k = 0; k < T.nIn; ++k) key = key << 8 | s[k];
        if (cached && key == lastKey) {
          for (uint32_t j = 0; j < nOut; ++j) o[outOff[j]] = lastOut[outOff[j]];
          continue;
        }
      }
      int32_t base = 0;
      double w[4], W[4];
      for (uint32_t k = 0; k < T.nIn; ++k) {
        uint32_t v = s[k];
        if (pre != nullptr) v = T.in16 ? static_cast<const uint16_t*>(preTables[k])[v] : static_cast<const uint8_t*>(preTables[k])[v];
        uint32_t cell, frac;
        if constexpr (T.in16) {
          const InputEntry16 e = static_cast<const InputEntry16*>(inputTables[k])[v];
          cell = e.cell;
          frac = e.fraction;
        } else {
          const InputEntry8 e = static_cast<const InputEntry8*>(inputTables[k])[v];
          cell = e.cell;
          frac = e.fraction;
        }
        base += static_cast<int32_t>(cell * strides[k]);
        w[k] = frac;
        W[k] = M - frac;
      }
      const int32_t noise = [&]() -> int32_t {
        if (!dither) return 0;
        const uint32_t d = gen.Next(t);
        return T.signedNoise ? static_cast<int32_t>(static_cast<int8_t>(d)) : static_cast<int32_t>(d);
      }();
      const Sample* cellBase = table + base;
      // The tree of every output channel at once, channels innermost; each
      // channel's operations and their order are those of its own tree.
      constexpr uint32_t kMaxOut = T.nOut != 0 ? T.nOut : 15;
      double c[kCorners][kMaxOut];
      int32_t value[kMaxOut < 4 ? 4 : kMaxOut];
#if defined(__SSE2__)
      constexpr bool kSide = !T.in16 && std::is_same_v<Sample, uint16_t> && (T.nIn == 3 || T.nIn == 4) &&
                             (T.nOut == 3 || T.nOut == 4);
      if constexpr (kSide) {
        const uint32_t fractions[4] = {static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]),
                                       static_cast<uint32_t>(w[2]), static_cast<uint32_t>(w[3 % T.nIn])};
        TreeSide<T.nIn, T.nOut>(cellBase, off, fractions, q, R, value);
        for (uint32_t j = 0; j < T.nOut; ++j) value[j] = value[j] < 0 ? 0 : value[j] > 65535 ? 65535 : value[j];
      } else
#else
      constexpr bool kSide = false;
#endif
      if constexpr (!T.in16 && std::is_same_v<Sample, uint16_t>) {
        // 16-bit samples and 8-bit fractions: every product and sum of the
        // tree is a whole number below 2^53, so the tree's value is exactly
        // the sum of each corner times the product of its weights, and
        // integers give it exactly.
        int64_t cw[kCorners];
        cw[0] = 1;
        for (uint32_t k = 0, n = 1; k < T.nIn; ++k, n <<= 1) {
          for (uint32_t m = 0; m < n; ++m) {
            cw[m + n] = cw[m] * static_cast<int64_t>(w[k]);
            cw[m] = cw[m] * static_cast<int64_t>(W[k]);
          }
        }
        int64_t sum[kMaxOut] = {};
        for (uint32_t k = 0; k < kCorners; ++k) {
          const Sample* node = cellBase + off[k];
          for (uint32_t j = 0; j < (T.nOut != 0 ? T.nOut : nOut); ++j) sum[j] += node[j] * cw[k];
        }
        for (uint32_t j = 0; j < (T.nOut != 0 ? T.nOut : nOut); ++j) c[0][j] = static_cast<double>(sum[j]);
      } else {
        for (uint32_t k = 0; k < kCorners; ++k) {
          const Sample* node = cellBase + off[k];
          for (uint32_t j = 0; j < (T.nOut != 0 ? T.nOut : nOut); ++j) c[k][j] = node[j];
        }
        uint32_t count = kCorners;
        for (uint32_t k = 0; k < T.nIn; ++k) {
          count >>= 1;
          const double wk = w[k], Wk = W[k];
          for (uint32_t m = 0; m < count; ++m) {
            for (uint32_t j = 0; j < (T.nOut != 0 ? T.nOut : nOut); ++j) {
              const double hi = c[2 * m + 1][j] * wk;
              const double lo = c[2 * m][j] * Wk;
              c[m][j] = hi + lo;
            }
          }
        }
      }
      // Scaling of all channels first (independent chains the processor
      // overlaps), then the reductions and stores.
      if constexpr (!kSide) {
        for (uint32_t j = 0; j < (T.nOut != 0 ? T.nOut : nOut); ++j) {
          double S = c[0][j] * q;
          for (uint32_t k = 2; k < T.nIn; ++k) S = S * q;
          // A 64-bit conversion truncates toward zero like trunc (|S| stays
          // far below 2^63), without trunc's bit manipulation.
          const int64_t t = static_cast<int64_t>((S + R) * q);
          value[j] = static_cast<int32_t>(t < 0 ? 0 : t > 65535 ? 65535 : t);
        }
      }
      for (uint32_t j = 0; j < nOut; ++j) {
        int32_t v = value[j];
        if (post != nullptr) v = postTables[j][v];
        if constexpr (T.out16) {
          o[outOff[j]] = static_cast<Out>(v);
        } else {
          int32_t r = (v + (dither ? noise : bias)) >> 8;
          r = r < 0 ? 0 : r > 255 ? 255 : r;
          if (binarise) r = threshold < r ? 255 : 0;
          o[outOff[j]] = static_cast<Out>(r);
        }
      }
      if (useCache) {
        cached = true;
        lastKey = key;
        lastOut = o;
      }
    }
  }
  if (dither) ctx->ditherState = gen.x;
  return MC_OK;
}


// Shared per-line set-up of the table kernels.
struct Line {
  uint32_t inStep, outStep, width;
  uint32_t inOff[16], outOff[16], strides[9];
  const CurveTables* pre;
  const CurveTables* post;
  explicit Line(const MatchingContext* ctx) {
    const MatchingBitmap& bm = ctx->bitmap;
    inStep = bm.inChannels;
    outStep = bm.outChannels;
    width = bm.width;
    CMN_GetFormatOffset(bm.inFormat, inOff);
    CMN_GetFormatOffset(bm.outFormat, outOff);
    LTStd_GetStrides(&ctx->param.lut, strides);
    pre = (ctx->flags & kModePreCurves) != 0 ? ctx->param.preCurves : nullptr;
    post = (ctx->flags & kModePostCurves) != 0 ? ctx->param.postCurves : nullptr;
  }
  uint64_t Pixel(uint32_t t) const { return inStep < outStep ? width - 1 - t : t; }
  template <bool Wide>
  uint32_t Pre(uint32_t k, uint32_t s) const {
    if (pre == nullptr) return s;
    return Wide ? static_cast<const uint16_t*>(pre->tables[k])[s] : static_cast<const uint8_t*>(pre->tables[k])[s];
  }
  int32_t Post(uint32_t j, int32_t v) const {
    v = v < 0 ? 0 : v > 65535 ? 65535 : v;
    return post != nullptr ? static_cast<const uint16_t*>(post->tables[j])[v] : v;
  }
};

struct TetraTraits {
  uint8_t nOut;
  bool in16;
  bool out16;
};

template <TetraTraits T, typename Sample>
int32_t TetraWith(MatchingContext* ctx, const void* src, void* dst, const Sample* table) {
  using In = std::conditional_t<T.in16, uint16_t, uint8_t>;
  using Out = std::conditional_t<T.out16, uint16_t, uint8_t>;
  const Line L(ctx);
  const bool dither = !T.out16 && (ctx->flags & kModeDither) != 0;
  const bool binarise = T.nOut == 1 && !dither && ctx->param.threshold != -1 && (ctx->flags & kModeThreshold) != 0;
  const int32_t bias = T.nOut == 3 && ctx->param.labVersion == 4 && ctx->bitmap.outFormat == 6 ? 0 : 128;
  constexpr int64_t M = T.in16 ? 65535 : 255;
  constexpr int64_t R = T.in16 ? 32768 : 128;
  const auto* in = static_cast<const In*>(src);
  auto* out = static_cast<Out*>(dst);
  int32_t corner[8];
  for (int c = 0; c < 8; ++c) corner[c] = ctx->cornerOffsets[c];
  const void* inputTables[3] = {ctx->inputTables[0], ctx->inputTables[1], ctx->inputTables[2]};
  const int32_t threshold = ctx->param.threshold;
  DitherStep gen{ctx->ditherState, ctx->lineCount};
  // Without dithering a pixel's output depends on its samples alone, so a
  // run of equal pixels is interpolated once (the same values as computing
  // each).
  bool cached = false;
  uint64_t lastKey = 0;
  const Out* lastOut = nullptr;
  for (uint32_t t = 0; t < L.width; ++t) {
    const uint64_t i = L.Pixel(t);
    const In* p = in + i * L.inStep;
    Out* o = out + i * L.outStep;
    const uint64_t key = uint64_t{p[L.inOff[0]]} << 32 | uint64_t{p[L.inOff[1]]} << 16 | p[L.inOff[2]];
    if (!dither) {
      if (cached && key == lastKey) {
        for (uint32_t j = 0; j < T.nOut; ++j) o[L.outOff[j]] = lastOut[L.outOff[j]];
        continue;
      }
      cached = true;
      lastKey = key;
      lastOut = o;
    }
    uint32_t f[3];
    int32_t base = 0;
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t s = L.Pre<T.in16>(k, p[L.inOff[k]]);
      uint32_t cell;
      if constexpr (T.in16) {
        const InputEntry16 e = static_cast<const InputEntry16*>(inputTables[k])[s];
        cell = e.cell;
        f[k] = e.fraction;
      } else {
        const InputEntry8 e = static_cast<const InputEntry8*>(inputTables[k])[s];
        cell = e.cell;
        f[k] = e.fraction;
      }
      base += static_cast<int32_t>(cell * L.strides[k]);
    }
    const uint32_t code = (f[0] < f[1] ? 4u : 0u) + (f[0] < f[2] ? 2u : 0u) + (f[1] < f[2] ? 1u : 0u);
    // Corners B and C and the fraction order of each tetrahedron; codes 2
    // and 5 cannot arise.
    struct Path {
      uint8_t b, c, first, second, third;
    };
    static constexpr Path kPaths[8] = {{1, 3, 0, 1, 2}, {1, 5, 0, 2, 1}, {0, 0, 0, 0, 0}, {4, 5, 2, 0, 1},
                                       {2, 3, 1, 0, 2}, {0, 0, 0, 0, 0}, {2, 6, 1, 2, 0}, {4, 6, 2, 1, 0}};
    const Path& path = kPaths[code];
    // The weights are whole numbers and every product and sum stays below
    // 2^53, so the double sum is exact and its truncated quotient by M is the
    // integer quotient: integer arithmetic gives the same values.
    const int64_t w0 = M - f[path.first], w1 = int64_t{f[path.first]} - f[path.second],
                  w2 = int64_t{f[path.second]} - f[path.third], w3 = f[path.third];
    const Sample* A = table + base;
    const Sample* B = table + base + corner[path.b];
    const Sample* C = table + base + corner[path.c];
    const Sample* D = table + base + corner[7];
    const int32_t noise = [&]() -> int32_t {
      if (!dither) return 0;
      const uint32_t d = gen.Next(t);
      return T.nOut == 3 ? static_cast<int32_t>(d) : static_cast<int32_t>(static_cast<int8_t>(d));
    }();
    for (uint32_t j = 0; j < T.nOut; ++j) {
      const int64_t sum = A[j] * w0 + B[j] * w1 + C[j] * w2 + D[j] * w3 + R;
      const int32_t v = L.Post(j, static_cast<int32_t>(sum / M));
      if constexpr (T.out16) {
        o[L.outOff[j]] = static_cast<Out>(v);
      } else {
        int32_t r = (v + (dither ? noise : bias)) >> 8;
        r = r < 0 ? 0 : r > 255 ? 255 : r;
        if (binarise) r = threshold < r ? 255 : 0;
        o[L.outOff[j]] = static_cast<Out>(r);
      }
    }
  }
  if (dither) ctx->ditherState = gen.x;
  return MC_OK;
}

template <TetraTraits T>
int32_t Tetra(MatchingContext* ctx, const void* src, void* dst) {
  if (ctx->narrowTable != nullptr) return TetraWith<T>(ctx, src, dst, ctx->narrowTable);
  return TetraWith<T>(ctx, src, dst, ctx->param.lut.table);
}

struct PrepTraits {
  uint8_t nIn;
  uint8_t nOut;
  bool in16;
  bool out16;
};

template <PrepTraits T>
int32_t Prep(MatchingContext* ctx, const void* src, void* dst) {
  using In = std::conditional_t<T.in16, uint16_t, uint8_t>;
  using Out = std::conditional_t<T.out16, uint16_t, uint8_t>;
  const Line L(ctx);
  const auto* in = static_cast<const In*>(src);
  auto* out = static_cast<Out*>(dst);
  const int32_t* table = ctx->param.lut.table;
  const uint32_t* inputTables[4] = {};
  for (uint32_t k = 0; k < T.nIn; ++k) inputTables[k] = static_cast<const uint32_t*>(ctx->inputTables[k]);
  DitherStep gen{ctx->ditherState, ctx->lineCount};
  for (uint32_t t = 0; t < L.width; ++t) {
    const uint64_t i = L.Pixel(t);
    const In* p = in + i * L.inStep;
    Out* o = out + i * L.outStep;
    // Every pixel steps the generator; the dither byte picks the node.
    const uint32_t d = gen.Next(t);
    int32_t e = 0;
    for (uint32_t k = 0; k < T.nIn; ++k) {
      uint32_t s = L.Pre<T.in16>(k, p[L.inOff[k]]);
      if constexpr (T.in16) s >>= 8;
      const uint32_t n = (inputTables[k][s] + d) >> 8;
      e += static_cast<int32_t>(n * L.strides[k]);
    }
    for (uint32_t j = 0; j < T.nOut; ++j) {
      const int32_t g = table[e + static_cast<int32_t>(j)];
      if constexpr (T.out16) {
        o[L.outOff[j]] = static_cast<Out>(L.Post(j, g));
      } else if (L.post != nullptr) {
        const int32_t r = (L.Post(j, g) + 128) >> 8;
        o[L.outOff[j]] = static_cast<Out>(r > 255 ? 255 : r);
      } else {
        const int32_t r = (g + 128) >> 8;
        o[L.outOff[j]] = static_cast<Out>(r < 0 ? 0 : r > 255 ? 255 : r);
      }
    }
  }
  ctx->ditherState = gen.x;
  return MC_OK;
}

// Tables whose samples all fit 16 bits are read from their narrow copy
// (the same values in half the memory).
template <Traits T>
int32_t Hexa(MatchingContext* ctx, const void* src, void* dst) {
  if (ctx->narrowTable != nullptr) return HexaWith<T>(ctx, src, dst, ctx->narrowTable);
  return HexaWith<T>(ctx, src, dst, ctx->param.lut.table);
}

struct Member {
  uint8_t method;
  bool in16, out16;
  uint8_t nIn, nOut;
  MatchKernel fn;
};

constexpr Traits H16(uint8_t nIn, uint8_t nOut, bool in16, bool out16) {
  // Members with 16 bits on at least one side.
  Traits t{nIn, nOut, in16, out16, Bias::k128, true, !in16 && nOut != 1, !out16 && nOut == 1, Lookup8::kTrunc};
  if (!out16 && nOut == 3) {
    t.bias = Bias::kLab;
    t.signedNoise = false;
  }
  if (!out16 && nIn == 4 && nOut == 0) t.bias = Bias::kZero;
  if (nIn == 1 && nOut == 0) t.lookup8 = Lookup8::kRound;
  return t;
}

constexpr Traits H8(uint8_t nIn, uint8_t nOut) {
  // Both sides 8-bit.
  const bool lab = nOut == 3 || (nIn == 4 && nOut == 0);
  return Traits{nIn, nOut, false, false, lab ? Bias::kLab : Bias::k128, !lab, nIn > 1 && nOut != 1, nOut == 1,
                Lookup8::kRound};
}

#define ZR_HEXA16(nIn, nOut, in16, out16) \
  Member { 2, in16, out16, nIn, nOut, &Hexa<H16(nIn, nOut, in16, out16)> }
#define ZR_HEXA16_OUTS(nIn, in16, out16)                                                         \
  ZR_HEXA16(nIn, 1, in16, out16), ZR_HEXA16(nIn, 3, in16, out16), ZR_HEXA16(nIn, 4, in16, out16), \
      ZR_HEXA16(nIn, 0, in16, out16)
#define ZR_HEXA8(nIn, nOut) \
  Member { 2, false, false, nIn, nOut, &Hexa<H8(nIn, nOut)> }
#define ZR_HEXA8_OUTS(nIn) ZR_HEXA8(nIn, 1), ZR_HEXA8(nIn, 3), ZR_HEXA8(nIn, 4), ZR_HEXA8(nIn, 0)
#define ZR_TETRA(nOut, in16, out16) \
  Member { 1, in16, out16, 3, nOut, &Tetra<TetraTraits{nOut, in16, out16}> }
#define ZR_TETRA_OUTS(in16, out16) ZR_TETRA(1, in16, out16), ZR_TETRA(3, in16, out16), ZR_TETRA(4, in16, out16)
#define ZR_PREP(nIn, nOut, in16, out16) \
  Member { 0, in16, out16, nIn, nOut, &Prep<PrepTraits{nIn, nOut, in16, out16}> }
#define ZR_PREP_OUTS(in16, out16)                                                                          \
  ZR_PREP(3, 1, in16, out16), ZR_PREP(3, 3, in16, out16), ZR_PREP(3, 4, in16, out16), ZR_PREP(4, 1, in16, out16), \
      ZR_PREP(4, 3, in16, out16), ZR_PREP(4, 4, in16, out16)

constexpr Member kMembers[] = {
    // Hexa16_: inputs 3, 4 at (16,16), (16,8), (8,16); one input at (16,16), (8,16), (16,8).
    ZR_HEXA16_OUTS(3, true, true),  ZR_HEXA16_OUTS(3, true, false), ZR_HEXA16_OUTS(4, true, true),
    ZR_HEXA16_OUTS(4, true, false), ZR_HEXA16_OUTS(3, false, true), ZR_HEXA16_OUTS(4, false, true),
    ZR_HEXA16_OUTS(1, true, true),  ZR_HEXA16_OUTS(1, false, true), ZR_HEXA16_OUTS(1, true, false),
    // Hexa8_
    ZR_HEXA8_OUTS(3), ZR_HEXA8_OUTS(4), ZR_HEXA8_OUTS(1),
    // Tetra16_, Tetra8_
    ZR_TETRA_OUTS(true, true), ZR_TETRA_OUTS(false, true), ZR_TETRA_OUTS(true, false), ZR_TETRA_OUTS(false, false),
    // Prep16_, Prep8_
    ZR_PREP_OUTS(true, true), ZR_PREP_OUTS(false, true), ZR_PREP_OUTS(true, false), ZR_PREP_OUTS(false, false),
};

// The members of each family, counted for the suites.
constexpr int Count(uint8_t method) {
  int n = 0;
  for (const Member& m : kMembers) n += m.method == method;
  return n;
}
static_assert(Count(2) == 48 && Count(1) == 12 && Count(0) == 24);

}  // namespace

MatchKernel LTStd_FindKernel(const MatchingContext* ctx) {
  const MatchingBitmap& bm = ctx->bitmap;
  const LutParam& lut = ctx->param.lut;
  if ((bm.inBits != 8 && bm.inBits != 16) || (bm.outBits != 8 && bm.outBits != 16) || lut.gridType != 2) {
    return nullptr;
  }
  // The kernels write the format's colour channels and read the input's:
  // both must be the table's.
  if (CMN_GetFormatChannel(bm.inFormat) != lut.inChannels || CMN_GetFormatChannel(bm.outFormat) != lut.outChannels) {
    return nullptr;
  }
  // One-input tables hold a node per input code.
  if (lut.inChannels == 1 && lut.gridCounts[0] != (1u << bm.inBits)) return nullptr;
  const uint32_t outs = lut.outChannels == 1 || lut.outChannels == 3 || lut.outChannels == 4 ? lut.outChannels : 0;
  for (const Member& m : kMembers) {
    if (m.method == lut.method && m.in16 == (bm.inBits == 16) && m.out16 == (bm.outBits == 16) &&
        m.nIn == lut.inChannels && m.nOut == outs) {
      return m.fn;
    }
  }
  return nullptr;
}
