/*
 * Computes CRC-32 and Adler-32 through function pointers chosen for the processor at run time. The
 * first call to either public function tests the processor and keeps the choice; later calls go
 * straight through the kept pointers. On x86 each sum has a vector routine and falls back to zlib
 * on its own if its instructions are absent; other processors use zlib for both. Both routes take
 * and return finished check values, so data may be summed in pieces.
 */
#include "tools/zrhr-render/PngSums.h"

#include <zlib.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zrpng {
namespace {

uint32_t Crc32Plain(uint32_t crc, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}
uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(adler32_z(adler, data, size));
}

#if defined(__x86_64__) || defined(__i386__)

// The reflected CRC-32 register (no inversions) over bytes, a byte a step.
struct CrcTable {
  uint32_t v[256];
};
constexpr CrcTable kCrcTable = [] {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    // Entry 128, for example, is shifted down to 1 in seven steps, and the eighth leaves
    // 0xEDB88320.
    t.v[i] = c;
  }
  return t;
}();
uint32_t CrcBytes(uint32_t reg, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) reg = kCrcTable.v[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

// Only the marked functions are compiled for these instructions, so they may be called only once
// Choose has found the processor able.
#define ZR_CLMUL __attribute__((target("pclmul,sse2")))

// Each half of x is multiplied by its own constant, as the halves lie at different distances from
// the data they are folded onto.
ZR_CLMUL inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Carry-less folding (Intel's "Fast CRC Computation Using PCLMULQDQ"): four
// 16-byte lanes folded 64 bytes ahead, then into one; the register of the
// data so far is then that of the last 16 bytes folded, from zero, which
// the table finishes along with the tail.
ZR_CLMUL uint32_t Crc32Clmul(uint32_t crc, const uint8_t* p, size_t n) {
  // A finished CRC is the inverted register, so it is inverted back here and again on return.
  uint32_t reg = ~crc;
  if (n < 64) return ~CrcBytes(reg, p, n);
  const auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i k64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // 4 x 128 bits ahead
  const __m128i k16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // 128 bits ahead
  // The register goes into the first four bytes, which is why the table can later start from zero.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = _mm_xor_si128(Fold(x0, k64), load(p));
    x1 = _mm_xor_si128(Fold(x1, k64), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k64), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k64), load(p + 48));
  }
  // Lanes join oldest first, each fold moving x 16 bytes ahead onto the next. Of 100 bytes, 64
  // fill the lanes, 32 are folded below and 4 are left to the table.
  __m128i x = _mm_xor_si128(Fold(x0, k16), x1);
  x = _mm_xor_si128(Fold(x, k16), x2);
  x = _mm_xor_si128(Fold(x, k16), x3);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Fold(x, k16), load(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  reg = CrcBytes(0, last, 16);
  return ~CrcBytes(reg, p, n);
}

#define ZR_SSSE3 __attribute__((target("ssse3")))

// Thirty-two bytes a step: the byte sums by sums of absolute differences,
// the weighted sums by multiply-adds, reduced every 5552 bytes at most (so
// that 32 bits hold them), as zlib does.
ZR_SSSE3 uint32_t Adler32Ssse3(uint32_t adler, const uint8_t* p, size_t n) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kMaxBlocks = 5552 / 32;
  uint32_t s1 = adler & 0xFFFFu, s2 = adler >> 16;
  // A byte counts in s2 once for itself and once for each byte after it in the block: 32 times for
  // the first, once for the last.
  const __m128i tap1 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i tap2 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const auto sum = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  };
  size_t blocks = n / 32;
  n -= blocks * 32;
  while (blocks > 0) {
    const size_t k = blocks < kMaxBlocks ? blocks : kMaxBlocks;
    blocks -= k;
    // Scaled by 32 only at the end, since s1 is added to s2 at every byte.
    __m128i prefix = _mm_cvtsi32_si128(static_cast<int>(s1 * k));  // the sums before each block
    __m128i v1 = zero, v2 = zero;
    for (size_t i = 0; i < k; ++i, p += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      // Must precede the update of v1, which may hold only earlier blocks here.
      prefix = _mm_add_epi32(prefix, v1);
      v1 = _mm_add_epi32(v1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
      // A pair reaches at most 255 * (32 + 31) = 16065, so the signed 16-bit sums don't saturate.
      v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_maddubs_epi16(a, tap1), ones));
      v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_maddubs_epi16(b, tap2), ones));
    }
    s2 = (s2 + sum(_mm_add_epi32(v2, _mm_slli_epi32(prefix, 5)))) % kBase;
    s1 = (s1 + sum(v1)) % kBase;
  }
  // At most 31 bytes remain, too few to overflow before the final reduction. From adler 1, the
  // single byte 97 makes both sums 98, giving 0x00620062.
  for (size_t i = 0; i < n; ++i) {
    s1 += p[i];
    s2 += s1;
  }
  return (s2 % kBase) << 16 | (s1 % kBase);
}

struct Sums {
  uint32_t (*crc)(uint32_t, const uint8_t*, size_t);
  uint32_t (*adler)(uint32_t, const uint8_t*, size_t);
};

Sums Choose() {
  __builtin_cpu_init();
  Sums s{&Crc32Plain, &Adler32Plain};
  if (__builtin_cpu_supports("pclmul")) s.crc = &Crc32Clmul;
  if (__builtin_cpu_supports("ssse3")) s.adler = &Adler32Ssse3;
  return s;
}

#else
struct Sums {
  uint32_t (*crc)(uint32_t, const uint8_t*, size_t);
  uint32_t (*adler)(uint32_t, const uint8_t*, size_t);
};
Sums Choose() { return {&Crc32Plain, &Adler32Plain}; }
#endif

const Sums& Chosen() {
  // Initialised once, even when several threads make the first call together.
  static const Sums s = Choose();
  return s;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) { return Chosen().crc(crc, data, size); }
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) { return Chosen().adler(adler, data, size); }

}  // namespace zrpng
