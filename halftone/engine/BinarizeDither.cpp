#include "halftone/engine/BinarizeDither.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zr::hte {

void Brz_BinarizeFraction1Bit(uint8_t* line, const void*, uint8_t saved, int32_t first, int32_t count) {
  const int32_t a = first & 7, e = (first + count) & 7;
  if (a != 0) {
    const uint8_t keep = static_cast<uint8_t>(0xFF00u >> a);
    line[first >> 3] = static_cast<uint8_t>((saved & keep) | (line[first >> 3] & ~keep));
  }
  if (e != 0) line[(first + count) >> 3] &= static_cast<uint8_t>(0xFF00u >> e);
}

void Brz_BinarizeFraction2Bit(uint8_t* line, const void*, uint8_t saved, int32_t first, int32_t count) {
  const int32_t a = first & 3, e = (first + count) & 3;
  if (a != 0) {
    const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (2 * a));
    line[first >> 2] = static_cast<uint8_t>((saved & keep) | (line[first >> 2] & ~keep));
  }
  if (e != 0) line[(first + count) >> 2] &= static_cast<uint8_t>(0xFF00u >> (2 * e));
}

namespace {

// Bit 12 of threshold - rate: the rate exceeds the resource threshold (the
// stored one carries 8192 on top, and both lie within 4096 of each other).
inline uint32_t Above(uint32_t t, uint32_t rate) { return ((t - rate) >> 12) & 1u; }

}  // namespace

namespace {

#if defined(__SSE2__)
// The vector walks of 8-bit levels: worth their table set-up from this many
// output bytes on.
constexpr int32_t kPackedMinBytes = 32;

// Level v's three rates in one word, 16 bits each (the dot test reads bit 12
// of threshold - rate, which no bit above 15 reaches), the fourth lane zero;
// with intents, the second table's levels follow at 256.
inline void PackRates(const uint32_t* r, uint64_t* packed) {
  for (uint32_t v = 0; v < 256; ++v, r += 3)
    packed[v] = (r[0] & 0xFFFFu) | (r[1] & 0xFFFFu) << 16 | uint64_t{r[2] & 0xFFFFu} << 32;
}

// Byte b with its bit order reversed (bit 0 of a mask is a byte's first
// pixel, which the output keeps in bit 7).
struct ReversedBytes {
  uint8_t v[256];
  constexpr ReversedBytes() : v() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i)
        if ((b >> i & 1) != 0) v[b] = static_cast<uint8_t>(v[b] | 0x80 >> i);
  }
};
constexpr ReversedBytes kReversed;

// The mask bits of four groups of four columns, by the groups set in g.
struct GroupBits {
  uint16_t v[16];
  constexpr GroupBits() : v() {
    for (int g = 0; g < 16; ++g)
      for (int i = 0; i < 4; ++i)
        if ((g >> i & 1) != 0) v[g] = static_cast<uint16_t>(v[g] | 0xF << (4 * i));
  }
};
constexpr GroupBits kGroupBits;

// Two pixels' packed rates, one pixel a 64-bit half.
inline __m128i PairOf(const uint64_t* packed, uint32_t a, uint32_t b) {
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + a));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(packed + b)));
}

// Each 32-bit lane: the sum of its two 16-bit lanes' (bit 12 of t - p) times
// their weights; w holds minus the weights of the dot flags (0 or -1).
inline __m128i WeighedDots(__m128i t, __m128i p, __m128i w) {
  const __m128i flag = _mm_srai_epi16(_mm_slli_epi16(_mm_sub_epi16(t, p), 3), 15);
  return _mm_madd_epi16(flag, w);
}
#endif

// The kernel body; WithIntent chooses the table per pixel by the intent's
// bit 6, without it table 0 serves every pixel (no test in the loop).
template <class In, int Bits, bool Xmtp, bool WithIntent, bool Widened>
void DitherLine(uint8_t* out, const In* ink, const In* intent, const uint32_t* table0, const uint32_t* table1,
                const DthMatrix* matrix, const DthOffset* offset, int32_t x0, uint32_t n, uint32_t y) {
  constexpr int32_t kPerByte = 8 / Bits;
  const uint8_t saved = out[x0 / kPerByte];
  const int32_t W = static_cast<int32_t>(matrix->sizeH);
  const uint32_t S = matrix->rowStride;
  DthPosition cell{};
  R2d_CalcDitherOffset(&cell, W, static_cast<int32_t>(matrix->sizeV), static_cast<int32_t>(matrix->shiftH),
                       static_cast<int32_t>(matrix->shiftV), static_cast<int32_t>(offset->offsetH),
                       static_cast<int32_t>(offset->offsetV), x0 & ~(kPerByte - 1), static_cast<int32_t>(y));
  if (W <= 0 || matrix->sizeV == 0 || S < static_cast<uint32_t>(W)) return;
  int32_t c = cell.column;
  uint32_t o = static_cast<uint32_t>(cell.row) * S;
  const uint32_t rowStep = (matrix->shiftV % matrix->sizeV) * S;
  const uint32_t wrap = matrix->sizeV * S;
  const uint16_t* thresh = matrix->thresh;
  // The next group of four columns.
  const auto next = [&] {
    c += 4;
    while (c >= W) {
      c -= W;
      o += rowStep;
      if (o >= wrap) o -= wrap;
    }
  };
  const auto threshold = [&](int p) -> uint32_t {
    if constexpr (Widened) return thresh[o + static_cast<uint32_t>(c + p)];
    int32_t cc = c + p;
    uint32_t oo = o;
    while (cc >= W) {
      cc -= W;
      oo += rowStep;
      if (oo >= wrap) oo -= wrap;
    }
    return thresh[oo + static_cast<uint32_t>(cc)];
  };
  const int32_t firstByte = x0 >> (Bits == 1 ? 3 : 2);
  const int32_t endByte = (x0 + static_cast<int32_t>(n) + kPerByte - 1) >> (Bits == 1 ? 3 : 2);

  // One group of four columns from column x: its bits (1-bit output) or
  // codes (2-bit output), most significant pixel first.
  const auto group = [&](int32_t x) -> uint32_t {
    const In* v = ink + x;
    uint32_t bits = 0;
    if (Xmtp || (v[0] | v[1] | v[2] | v[3]) != 0) {
      for (int p = 0; p < 4; ++p) {
        const uint32_t* r = table0;
        if constexpr (WithIntent) r = (intent[x + p] & 0x40) != 0 ? table1 : table0;
        const uint32_t T = threshold(p);
        if constexpr (Bits == 1) {
          bits = (bits << 1) | Above(T, r[v[p]]);
        } else {
          const uint32_t* l = r + 3u * v[p];
          // Sum the three bit-12 flags in place, then shift once.
          bits = (bits << 2) | ((((T - l[0]) & 0x1000u) + ((T - l[1]) & 0x1000u) + ((T - l[2]) & 0x1000u)) >> 12);
        }
      }
    }
    next();
    return bits;
  };

  int32_t j = firstByte;
#if defined(__SSE2__)
  // The level of column x with the rate table it reads: the second table's
  // levels follow the first's at 256.
  const auto level = [&](int32_t x) -> uint32_t {
    if constexpr (WithIntent) return ink[x] | (intent[x] & 0x40u) << 2;
    return ink[x];
  };
  const auto thresholds4 = [&] {
    const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(thresh + o + static_cast<uint32_t>(c)));
    next();
    return t;
  };
  if constexpr (std::is_same_v<In, uint8_t> && Bits == 1 && Widened) {
    if (endByte - firstByte >= kPackedMinBytes) {
      alignas(16) uint16_t packed[WithIntent ? 512 : 256];
      for (uint32_t v = 0; v < 256; ++v) packed[v] = static_cast<uint16_t>(table0[v]);
      if constexpr (WithIntent)
        for (uint32_t v = 0; v < 256; ++v) packed[256 + v] = static_cast<uint16_t>(table1[v]);
      const auto four = [&](int32_t x) -> int64_t {
        return static_cast<int64_t>(packed[level(x)] | uint64_t{packed[level(x + 1)]} << 16 |
                                    uint64_t{packed[level(x + 2)]} << 32 | uint64_t{packed[level(x + 3)]} << 48);
      };
      for (; j + 2 <= endByte; j += 2) {
        const int32_t x = 8 * j;
        const __m128i ta = thresholds4(), tb = thresholds4(), tc = thresholds4(), td = thresholds4();
        const __m128i r0 = _mm_set_epi64x(four(x + 4), four(x)), r1 = _mm_set_epi64x(four(x + 12), four(x + 8));
        // Bit 12 of threshold - rate into each 16-bit lane's sign, then one
        // mask bit a pixel, pixel x in bit 0.
        const __m128i d0 = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi64(ta, tb), r0), 3);
        const __m128i d1 = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi64(tc, td), r1), 3);
        auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(d0, d1)));
        if constexpr (!Xmtp) {
          const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + x));
          m &= ~uint32_t{kGroupBits.v[_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(levels, _mm_setzero_si128())))]};
        }
        out[j] = kReversed.v[m & 0xFF];
        out[j + 1] = kReversed.v[m >> 8];
      }
    }
  }
  if constexpr (std::is_same_v<In, uint8_t> && Bits == 2 && Widened) {
    if (endByte - firstByte >= kPackedMinBytes) {
      alignas(16) uint64_t packed[WithIntent ? 512 : 256];
      PackRates(table0, packed);
      if constexpr (WithIntent) PackRates(table1, packed + 256);
      // Weights of the pixels of a byte (codes at bits 6, 4, 2, 0); the
      // fourth lane of each pixel carries no rate.
      const __m128i w01 = _mm_setr_epi16(-64, -64, -64, 0, -16, -16, -16, 0);
      const __m128i w23 = _mm_setr_epi16(-4, -4, -4, 0, -1, -1, -1, 0);
      const __m128i ones = _mm_set1_epi16(1);
      // One output byte's four pixels: 32-bit lanes whose sum is the byte.
      const auto byteLanes = [&](int32_t x) {
        const __m128i t4 = thresholds4();
        const __m128i tt = _mm_unpacklo_epi16(t4, t4);
        const __m128i p01 = PairOf(packed, level(x), level(x + 1));
        const __m128i p23 = PairOf(packed, level(x + 2), level(x + 3));
        return _mm_add_epi32(WeighedDots(_mm_unpacklo_epi32(tt, tt), p01, w01),
                             WeighedDots(_mm_unpackhi_epi32(tt, tt), p23, w23));
      };
      for (; j + 4 <= endByte; j += 4) {
        const int32_t x = 4 * j;
        const __m128i b0 = byteLanes(x), b1 = byteLanes(x + 4), b2 = byteLanes(x + 8), b3 = byteLanes(x + 12);
        // Lane sums: byte k of the four ends in 32-bit lane k.
        const __m128i h01 = _mm_madd_epi16(_mm_packs_epi32(b0, b1), ones);
        const __m128i h23 = _mm_madd_epi16(_mm_packs_epi32(b2, b3), ones);
        __m128i bytes = _mm_madd_epi16(_mm_packs_epi32(h01, h23), ones);
        if constexpr (!Xmtp) {
          const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + x));
          bytes = _mm_andnot_si128(_mm_cmpeq_epi32(levels, _mm_setzero_si128()), bytes);
        }
        bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + j, &word, sizeof word);
      }
    }
  }
#endif
  for (; j < endByte; ++j) {
    if constexpr (Bits == 1) {
      const uint32_t hi = group(8 * j);
      out[j] = static_cast<uint8_t>((hi << 4) | group(8 * j + 4));
    } else {
      out[j] = static_cast<uint8_t>(group(4 * j));
    }
  }
  if (firstByte >= endByte) return;
  if constexpr (Bits == 1)
    Brz_BinarizeFraction1Bit(out, nullptr, saved, x0, static_cast<int32_t>(n));
  else
    Brz_BinarizeFraction2Bit(out, nullptr, saved, x0, static_cast<int32_t>(n));
}

}  // namespace

template <class In, int Bits, bool Xmtp>
void Bzd_DitherKernel(uint8_t* out, uint32_t, const void* inkLine, const void* intentLine,
                      const uint32_t* const* rates, const DthMatrix* matrix, const DthOffset* offset, int32_t x0,
                      uint32_t n, uint32_t y) {
  const In* ink = static_cast<const In*>(inkLine);
  const In* intent = static_cast<const In*>(intentLine);
  // The fast walk reads four thresholds from any column, so each stored row
  // must run at least three columns past the tile (the widened columns);
  // narrower matrices take each threshold from its own tile.
  const bool widened = matrix->rowStride >= matrix->sizeH + 3 && matrix->sizeH >= 4;
  if (intent != nullptr) {
    if (widened)
      DitherLine<In, Bits, Xmtp, true, true>(out, ink, intent, rates[0], rates[1], matrix, offset, x0, n, y);
    else
      DitherLine<In, Bits, Xmtp, true, false>(out, ink, intent, rates[0], rates[1], matrix, offset, x0, n, y);
  } else if (widened) {
    DitherLine<In, Bits, Xmtp, false, true>(out, ink, nullptr, rates[0], rates[1], matrix, offset, x0, n, y);
  } else {
    DitherLine<In, Bits, Xmtp, false, false>(out, ink, nullptr, rates[0], rates[1], matrix, offset, x0, n, y);
  }
}

// The list every table and name comes from: (input, output bits, XMTP).
#define ZR_DITHER_KERNELS(X)                                      \
  X(Bzd_BinarizeDitherIn8BitOut1Bit, uint8_t, 1, false)           \
  X(Bzd_BinarizeDitherIn16BitOut1Bit, uint16_t, 1, false)         \
  X(Bzd_BinarizeDitherIn8BitOut2Bit, uint8_t, 2, false)           \
  X(Bzd_BinarizeDitherIn16BitOut2Bit, uint16_t, 2, false)         \
  X(Bzd_BinarizeXMTPDitherIn8BitOut1Bit, uint8_t, 1, true)        \
  X(Bzd_BinarizeXMTPDitherIn16BitOut1Bit, uint16_t, 1, true)      \
  X(Bzd_BinarizeXMTPDitherIn8BitOut2Bit, uint8_t, 2, true)        \
  X(Bzd_BinarizeXMTPDitherIn16BitOut2Bit, uint16_t, 2, true)

#define ZR_INSTANTIATE(name, in, bits, xmtp)                                                                   \
  template void Bzd_DitherKernel<in, bits, xmtp>(uint8_t*, uint32_t, const void*, const void*,                  \
                                                 const uint32_t* const*, const DthMatrix*, const DthOffset*, int32_t, \
                                                 uint32_t, uint32_t);
ZR_DITHER_KERNELS(ZR_INSTANTIATE)
#undef ZR_INSTANTIATE

namespace {
template <bool Xmtp>
constexpr DitherFuncEntry Row(uint32_t bpc, int bits) {
  return bits == 1 ? DitherFuncEntry{bpc, &Bzd_DitherKernel<uint8_t, 1, Xmtp>, &Bzd_DitherKernel<uint16_t, 1, Xmtp>}
                   : DitherFuncEntry{bpc, &Bzd_DitherKernel<uint8_t, 2, Xmtp>, &Bzd_DitherKernel<uint16_t, 2, Xmtp>};
}
}  // namespace

// bit_per_color   8-bit input / 16-bit input kernels
const DitherFuncEntry DitherFuncTable[kDitherTableRows + 1] = {
    Row<false>(1, 1), Row<false>(2, 2), Row<false>(34, 2), {0xFFFFFFFFu, nullptr, nullptr}};
const DitherFuncEntry XMTPDitherFuncTable[kDitherTableRows + 1] = {
    Row<true>(1, 1), Row<true>(2, 2), Row<true>(34, 2), {0xFFFFFFFFu, nullptr, nullptr}};

const char* Bzd_GetKernelName(DitherKernel k) {
#define ZR_NAME(name, in, bits, xmtp) \
  if (k == &Bzd_DitherKernel<in, bits, xmtp>) return #name;
  ZR_DITHER_KERNELS(ZR_NAME)
#undef ZR_NAME
  return "none";
}

BzdDither* Bzd_CreateBinarizeDither(uint32_t convertMode, uint32_t inkElementSize, uint32_t bitPerColor,
                                    MgrMemMgr* mem) {
  const DitherFuncEntry* table = (convertMode == 4 || convertMode == 6) ? XMTPDitherFuncTable : DitherFuncTable;
  DitherKernel k8 = nullptr, k16 = nullptr;
  for (int i = 0; i < kDitherTableRows; ++i) {
    if (table[i].bitPerColor != bitPerColor) continue;
    if (inkElementSize == 1) k8 = table[i].in8;
    if (inkElementSize == 2) k16 = table[i].in16;
    break;
  }
  if (k8 == nullptr && k16 == nullptr) return nullptr;
  auto* d = static_cast<BzdDither*>(Mgr_AllocMem(mem, sizeof(BzdDither)));
  if (d == nullptr) return nullptr;
  *d = {convertMode, inkElementSize, k8, k16};
  return d;
}

uint32_t Bzd_BinarizeDither(const BzdDither* d, uint8_t* out, uint32_t reserved, const void* inkLine,
                            const void* intentLine, int32_t x0, uint32_t n, const DthMatrix* matrix,
                            const DthOffset* offset, const SmlColorData* const* rates, uint32_t y) {
  if (d == nullptr || (d->inkElementSize != 1 && d->inkElementSize != 2)) return 1;
  if (out == nullptr || inkLine == nullptr) return 0;
  if (matrix == nullptr || offset == nullptr || rates == nullptr || rates[0] == nullptr || rates[1] == nullptr ||
      rates[0]->rate == nullptr || rates[1]->rate == nullptr)
    return 1;
  const DitherKernel k = d->inkElementSize == 1 ? d->kernel8 : d->kernel16;
  if (k == nullptr) return 1;
  const uint32_t* tables[2] = {rates[0]->rate, rates[1]->rate};
  k(out, reserved, inkLine, intentLine, tables, matrix, offset, x0, n, y);
  return 0;
}

uint32_t Bzd_GetDthThreshAddition(const BzdDither* d) { return d == nullptr ? 0 : kBzdThreshAddition; }
uint32_t Bzd_GetDitherMode(const BzdDither* d) { return d == nullptr ? 0xFFFFFFFFu : d->convertMode; }

}  // namespace zr::hte
