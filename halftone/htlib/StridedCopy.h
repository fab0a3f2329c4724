// Copies one channel of interleaved pixels: to[i * dst_step] = from[i *
// src_step] for i < n, leaving the other bytes of `to` as they are. Staging
// an RGB band copies each channel this way, a byte at a time, which was a
// fifth of a band's time; where both sides step alike by 3 or 4 bytes the
// copy goes 16 bytes at a time, keeping the bytes between by a blend, and
// one byte of 3- or 4-byte pixels is gathered into a plain line 16 at a time
// (3-byte pixels where the processor has byte shuffles).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#endif

namespace zr::htlib {

namespace detail {

#if defined(__SSE2__)
// Blends whole 16-byte blocks of the channel's span and returns how many
// pixels they covered; the caller copies the rest one by one. Only bytes
// inside the span [0, (n - 1) * S] are read or written.
template <int S>
inline std::ptrdiff_t BlendChannel(std::uint8_t* to, const std::uint8_t* from, std::ptrdiff_t n) {
  constexpr int kPeriod = S == 3 ? 3 : 1;  // blocks until the byte pattern repeats
  alignas(16) std::uint8_t bytes[kPeriod][16];
  for (int b = 0; b < kPeriod; ++b)
    for (int j = 0; j < 16; ++j) bytes[b][j] = (16 * b + j) % S == 0 ? 0xFF : 0;
  __m128i mask[kPeriod];
  for (int b = 0; b < kPeriod; ++b) mask[b] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[b]));
  const std::ptrdiff_t span = n > 0 ? (n - 1) * S + 1 : 0;
  const std::ptrdiff_t blocks = span / (16 * kPeriod) * kPeriod;
  for (std::ptrdiff_t k = 0; k < blocks; k += kPeriod)
    for (int b = 0; b < kPeriod; ++b) {
      auto* d = reinterpret_cast<__m128i*>(to + 16 * (k + b));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * (k + b)));
      _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(mask[b], s), _mm_andnot_si128(mask[b], _mm_loadu_si128(d))));
    }
  return (16 * blocks + S - 1) / S;
}

// One channel of 4-byte pixels into a plain line (the intent byte of RGBX
// pixels), 16 pixels a step; returns the pixels done. Reads stay inside the
// span [0, (n - 1) * 4].
inline std::ptrdiff_t GatherEveryFourth(std::uint8_t* to, const std::uint8_t* from, std::ptrdiff_t n) {
  const __m128i low = _mm_set1_epi32(0xFF);
  std::ptrdiff_t i = 0;
  for (; i + 17 <= n; i += 16) {
    const std::uint8_t* p = from + 4 * i;
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low);
    const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), low);
    const __m128i d = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), low);
    const __m128i words = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), words);
  }
  return i;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZR_STRIDED_COPY_SSSE3 1
// One channel of 3-byte pixels into a plain line (the intent byte of RGB
// pixels), 16 pixels a step with byte shuffles; returns the pixels done.
// Reads stay inside the span [0, (n - 1) * 3].
__attribute__((target("ssse3"))) inline std::ptrdiff_t GatherEveryThird(std::uint8_t* to, const std::uint8_t* from,
                                                                         std::ptrdiff_t n) {
  // Output byte j is input byte 3 j: bytes 0-5 from the first block, 6-10
  // from the second, 11-15 from the third (-128 zeroes a lane).
  const __m128i pick0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m128i pick1 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14, -128, -128, -128, -128, -128);
  const __m128i pick2 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 1, 4, 7, 10, 13);
  std::ptrdiff_t i = 0;
  for (; i + 17 <= n; i += 16) {
    const std::uint8_t* p = from + 3 * i;
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pick0);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pick1);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), pick2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_or_si128(a, b), c));
  }
  return i;
}

inline bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
}
#endif

}  // namespace detail

inline void StridedCopy(std::uint8_t* to, std::ptrdiff_t dst_step, const std::uint8_t* from, std::ptrdiff_t src_step,
                        std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  if (dst_step == src_step && dst_step == 3) i = detail::BlendChannel<3>(to, from, n);
  else if (dst_step == src_step && dst_step == 4) i = detail::BlendChannel<4>(to, from, n);
  else if (dst_step == 1 && src_step == 4) i = detail::GatherEveryFourth(to, from, n);
#endif
#if defined(ZR_STRIDED_COPY_SSSE3)
  if (dst_step == 1 && src_step == 3 && detail::HasSsse3()) i = detail::GatherEveryThird(to, from, n);
#endif
  for (; i < n; ++i) to[i * dst_step] = from[i * src_step];
}

}  // namespace zr::htlib
