// PackBits coding of raster lines. The byte-by-byte walk (measure the run
// here, swallow short runs into a literal) branches at every byte and was
// most of a woven page's time, so the walk here reads two bit maps built per
// segment of the line with wide compares:
//   eq[i]   byte i equals byte i + 1;
//   long[i] a run of at least t equal bytes starts at i (t - 1 set eq bits).
// A literal then ends at the first set long bit (or at 127 bytes, or at the
// line's end), and a run's length is the count of set eq bits from its start
// plus one; the codes are the same as the walk's, byte for byte.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "microweave/encoder/RasterEncoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kRunMax = 128;  // bytes of one repeat code
constexpr std::size_t kLitMax = 127;  // bytes of one literal code
// Codes start inside a segment of kSeg bytes; the maps reach kAhead bits
// further, which covers a literal's 127 bytes plus a run test of 127 bytes.
constexpr std::size_t kSeg = 8192;
constexpr std::size_t kAhead = 512;
constexpr std::size_t kWords = (kSeg + kAhead) / 64 + 2;

using MapWords = std::uint64_t[kWords];

// 57 bits of the map from bit i on, from one unaligned load (bits past the
// built words read as 0: the builder leaves two zero words after the last).
constexpr std::size_t kWin = 57;
constexpr std::uint64_t kWinMask = (std::uint64_t{1} << kWin) - 1;
static_assert(std::endian::native == std::endian::little, "the map windows read words as little-endian bytes");
inline std::uint64_t Window(const std::uint64_t* w, std::size_t i) {
  std::uint64_t v;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(w) + (i >> 3), 8);
  return (v >> (i & 7)) & kWinMask;
}

// eq bits for the bytes from d (m bytes left in the line), into `words`
// words; bits at and past m - 1 are 0.
void EqualMap(const std::uint8_t* d, std::size_t m, std::size_t words, std::uint64_t* w) {
  const std::size_t valid = m > 0 ? m - 1 : 0;  // eq bits that have a right neighbour
  std::size_t k = 0;
#if defined(__SSE2__)
  // A word needs bytes [64k, 64k + 64] readable.
  for (; k < words && 64 * k + 65 <= m; ++k) {
    const std::uint8_t* p = d + 64 * k;
    std::uint64_t v = 0;
    for (int j = 0; j < 4; ++j) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j + 1));
      v |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu)
           << (16 * j);
    }
    w[k] = v;
  }
#endif
  for (; k < words; ++k) {
    std::uint64_t v = 0;
    const std::size_t from = 64 * k;
    const std::size_t to = std::min(from + 64, valid);
    for (std::size_t i = from; i < to; ++i) v |= static_cast<std::uint64_t>(d[i] == d[i + 1]) << (i - from);
    w[k] = v;
  }
}

// r &= r shifted down by s bits (bit i takes bit i + s), over n words.
void AndShifted(std::uint64_t* r, std::size_t n, std::size_t s) {
  const std::size_t ws = s >> 6, bs = s & 63;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t lo = k + ws < n ? r[k + ws] : 0;
    const std::uint64_t hi = k + ws + 1 < n ? r[k + ws + 1] : 0;
    r[k] &= bs == 0 ? lo : (lo >> bs) | (hi << (64 - bs));
  }
}

// long bits: L = t - 1 consecutive eq bits from i (all bits for t = 1).
void LongMap(const std::uint64_t* eq, std::size_t n, std::size_t t, std::uint64_t* r) {
  if (t <= 1) {
    std::fill(r, r + n, ~std::uint64_t{0});
    return;
  }
  std::copy(eq, eq + n, r);
  const std::size_t L = t - 1;
  std::size_t covered = 1;
  while (covered * 2 <= L) {
    AndShifted(r, n, covered);
    covered *= 2;
  }
  if (covered < L) AndShifted(r, n, L - covered);
}

// Equal bytes from bit i on (at least 1, at most kRunMax).
inline std::size_t RunLength(const std::uint64_t* eq, std::size_t i) {
  // The common case: the run ends inside the first window (at most 57 bytes,
  // so below the repeat code's limit).
  const std::uint64_t first = ~Window(eq, i) & kWinMask;
  if (first != 0) return 1 + static_cast<std::size_t>(__builtin_ctzll(first));
  std::size_t r = 1 + kWin;
  for (;;) {
    const std::uint64_t x = ~Window(eq, i + r - 1) & kWinMask;
    if (x != 0) return std::min(r + static_cast<std::size_t>(__builtin_ctzll(x)), kRunMax);
    r += kWin;
    if (r >= kRunMax) return kRunMax;
  }
}

// First set bit in [i, end), else end.
inline std::size_t FirstSet(const std::uint64_t* w, std::size_t i, std::size_t end) {
  while (i < end) {
    std::uint64_t x = Window(w, i);
    if (end - i < kWin) x &= (std::uint64_t{1} << (end - i)) - 1;
    if (x != 0) return i + static_cast<std::size_t>(__builtin_ctzll(x));
    i += kWin;
  }
  return end;
}

// Without room to spare in the caller's buffer, codes are written to a small
// staging buffer first, so a literal can still be copied 16 bytes at a time.
constexpr std::size_t kStage = 4096;
constexpr std::size_t kSlack = 16;

// The coder of one line. Every step computes both readings (a repeat code of
// the run here, or a literal up to the next long run) and keeps one, so the
// choice costs no branch: on halftoned data the two alternate without a
// pattern. A step is one chain of dependent loads, so the driver below steps
// several lines in turn and their chains overlap. kDirect: the output has
// kSlack bytes of room past the coded size.
template <bool kWrite, bool kPlus, bool kDirect>
struct Coder {
  const std::uint8_t* d = nullptr;
  std::size_t n = 0, t = 1;
  std::uint8_t* out = nullptr;
  std::size_t o = 0, pos = 0, base = 0, left = 0, segEnd = 0, so = 0;
  alignas(64) MapWords eq, lng;
  alignas(64) std::uint8_t stage[kWrite && !kDirect ? kStage + 160 : 1];

  void Start(const std::uint8_t* data, std::size_t size, std::size_t th, std::uint8_t* dst) {
    d = data;
    n = size;
    t = th;
    out = dst;
    o = pos = so = 0;
    segEnd = 0;
  }
  bool More() const { return n - pos >= t; }
  bool InSegment() const { return pos < segEnd && n - pos >= t; }
  // Bytes that steps may take before one could leave the segment: a step
  // starts inside while pos < segEnd and n - pos >= t.
  std::size_t Room() const {
    const std::size_t a = pos < segEnd ? segEnd - pos : 0;
    const std::size_t b = n - pos >= t ? n - pos - t + 1 : 0;
    return std::min(a, b);
  }
  // The maps of the segment that starts here. When they reach the line's end
  // a long bit is set there, so a literal's search stops at the end without
  // a test of its own.
  void Map() {
    base = pos;
    left = n - base;
    const std::size_t words = std::min(kWords - 2, (left + 63) / 64);
    EqualMap(d + base, left, words, eq);
    eq[words] = eq[words + 1] = 0;
    LongMap(eq, words + 2, t, lng);
    if (t <= 1) lng[words] = lng[words + 1] = 0;
    if (left <= 64 * words) lng[left >> 6] |= std::uint64_t{1} << (left & 63);
    segEnd = std::min(base + kSeg, n);
  }
  void Flush(std::size_t& sz) {
    if constexpr (kWrite && !kDirect) {
      std::memcpy(out + o, stage, sz);
    }
    o += sz;
    sz = 0;
  }
  void Flush() { Flush(so); }
  void Step() { StepAt<0>(pos, so); }
  // One code from p (so far s bytes of codes). The position and size are the
  // caller's locals, so they stay in registers across the byte stores; kT is
  // the threshold when known at compile time (0: t).
  template <std::size_t kT, bool kReadable = false>
  void StepAt(std::size_t& p, std::size_t& sz) {
    const std::size_t th = kT != 0 ? kT : t;
    const std::size_t rel = p - base;
    const std::size_t r = RunLength(eq, rel);
    if (th == 1) {  // every run is a repeat code (the same test for the whole line)
      if constexpr (kWrite) {
        std::uint8_t* w = kDirect ? out + sz : stage + sz;
        w[0] = static_cast<std::uint8_t>(257 - r);
        w[1] = d[p];
      }
      sz += 2;
      p += r;
      if constexpr (!kDirect) {
        if (sz >= kStage) Flush(sz);
      }
      return;
    }
    // A literal: its first part (t bytes, or the short run here), then the
    // runs shorter than t up to the next long run, 127 bytes or the end.
    const std::size_t lim = rel + kLitMax;
    std::size_t end;
    bool isRun;
    if constexpr (kPlus) {
      // One window serves both tests: bit 0 is the run test here, the bits
      // from t on the search (valid up to kWin - t; past them the search
      // goes on from there).
      // A bit found there lies at most 56 bytes on, inside the 127-byte limit.
      const std::uint64_t w = Window(lng, rel);
      isRun = (w & 1u) != 0;
      const std::uint64_t x = th < kWin ? w >> th : 0;
      end = x != 0 ? rel + th + static_cast<std::size_t>(__builtin_ctzll(x)) : FirstSet(lng, rel + std::max(th, kWin), lim);
    } else {
      // The same window, searched from the end of the run here (a literal's
      // first part; the run is shorter than t when the literal is kept).
      const std::uint64_t w = Window(lng, rel);
      isRun = (w & 1u) != 0;
      const std::size_t first = std::min(r, kLitMax);
      const std::uint64_t x = first < kWin ? w >> first : 0;
      end = x != 0 ? rel + first + static_cast<std::size_t>(__builtin_ctzll(x))
                   : FirstSet(lng, rel + std::max(first, kWin), lim);
    }
    const std::size_t len = isRun ? r : end - rel;
    if constexpr (kWrite) {
      std::uint8_t* w = kDirect ? out + sz : stage + sz;
      w[0] = static_cast<std::uint8_t>(isRun ? 257 - r : len - 1);
      if (kReadable || p + 16 <= n) {
        std::memcpy(w + 1, d + p, 16);
      } else {
        for (std::size_t k = 0; k < std::min<std::size_t>(len, 16); ++k) w[1 + k] = d[p + k];
      }
      if (!isRun && len > 16) std::memcpy(w + 17, d + p + 16, len - 16);
    }
    sz += isRun ? 2 : 1 + len;
    p += len;
    if constexpr (!kDirect) {
      if (sz >= kStage) Flush(sz);
    }
  }
  // Fewer than t bytes left: one literal code (nothing when none are).
  std::size_t Finish() {
    if (pos < n) {
      const std::size_t len = n - pos;
      if constexpr (kWrite) {
        std::uint8_t* w = kDirect ? out + so : stage + so;
        w[0] = static_cast<std::uint8_t>(len - 1);
        std::memcpy(w + 1, d + pos, len);
      }
      so += 1 + len;
      pos = n;
    }
    Flush();
    return o;
  }
};

constexpr int kLanes = 4;

// `safe` steps of every lane, with the lanes' positions and sizes in locals;
// every step starts at least 16 bytes before its line's end.
template <std::size_t kT, class C, int... K>
void SafeSteps(C* c, std::size_t safe, std::integer_sequence<int, K...>) {
  std::size_t p[] = {c[K].pos...};
  std::size_t sz[] = {c[K].so...};
  for (std::size_t j = 0; j < safe; ++j) (c[K].template StepAt<kT, true>(p[K], sz[K]), ...);
  ((c[K].pos = p[K], c[K].so = sz[K]), ...);
}
// Steps of every lane while all are inside their segments, tested at each
// step (near a segment's end), positions and sizes again in locals.
template <std::size_t kT, class C, int... K>
void CheckedSteps(C* c, std::integer_sequence<int, K...>) {
  std::size_t p[] = {c[K].pos...};
  std::size_t sz[] = {c[K].so...};
  const std::size_t end[] = {c[K].segEnd...};
  const std::size_t n[] = {c[K].n...};
  const std::size_t th = kT != 0 ? kT : c[0].t;
  while (((p[K] < end[K] && n[K] - p[K] >= th) && ...)) (c[K].template StepAt<kT>(p[K], sz[K]), ...);
  ((c[K].pos = p[K], c[K].so = sz[K]), ...);
}

// Lines i < count of n bytes each, coded to out + i * stride (when out is not
// null); sizes[i] gets each coded size. Four lanes take the lines in turn;
// a lane whose line ends takes the next one, so they keep stepping together.
template <bool kWrite, bool kPlus, bool kDirect>
void PackLines(const std::uint8_t* const* lines, std::size_t count, std::size_t n, std::size_t t, std::uint8_t* out,
               std::size_t stride, std::size_t* sizes) {
  Coder<kWrite, kPlus, kDirect> c[kLanes];
  std::size_t line[kLanes] = {};
  bool busy[kLanes] = {};
  std::size_t next = 0;
  auto take = [&](int k) {
    busy[k] = next < count;
    if (!busy[k]) return;
    line[k] = next++;
    c[k].Start(lines[line[k]], n, t, kWrite ? out + line[k] * stride : nullptr);
  };
  for (int k = 0; k < kLanes; ++k) take(k);
  for (;;) {
    int active = 0;
    for (int k = 0; k < kLanes; ++k) {
      // A lane out of its segment maps the next one, or ends its line and
      // takes another.
      while (busy[k] && !c[k].InSegment()) {
        if (c[k].More()) {
          c[k].Map();
        } else {
          sizes[line[k]] = c[k].Finish();
          take(k);
        }
      }
      active += busy[k] ? 1 : 0;
    }
    if (active == 0) break;
    if (active == kLanes) {
      // A step moves at most kRunMax bytes, so every lane stays inside its
      // segment, and 16 bytes before its end, for `safe` steps without a test.
      for (;;) {
        std::size_t room = ~std::size_t{0};
        for (int k = 0; k < kLanes; ++k) room = std::min(room, c[k].Room());
        const std::size_t safe = room > 16 ? (room - 16) / kRunMax : 0;
        if (safe == 0) break;
        const auto lanes = std::make_integer_sequence<int, kLanes>{};
        switch (t) {
          case 1: SafeSteps<1>(c, safe, lanes); break;
          case 2: SafeSteps<2>(c, safe, lanes); break;
          case 3: SafeSteps<3>(c, safe, lanes); break;
          default: SafeSteps<0>(c, safe, lanes); break;
        }
      }
      const auto lanes = std::make_integer_sequence<int, kLanes>{};
      switch (t) {
        case 1: CheckedSteps<1>(c, lanes); break;
        case 2: CheckedSteps<2>(c, lanes); break;
        case 3: CheckedSteps<3>(c, lanes); break;
        default: CheckedSteps<0>(c, lanes); break;
      }
    } else {
      for (int k = 0; k < kLanes; ++k)
        while (busy[k] && c[k].InSegment()) c[k].Step();
    }
  }
}

// Threshold 1: every run is a repeat code, so the codes follow from the
// runs' ends alone (bit i of ~eq: a run ends at byte i). The ends of a word
// are taken in turn, with no load between one code and the next; the
// lanes above need a dependent window load per code.
struct RunCoder {
  const std::uint8_t* d;
  std::uint8_t* out;
  std::size_t o = 0, start = 0;  // start: the first byte of the run being measured

  // Codes of the run that ends at `last`: repeat codes of 128 bytes while
  // it is longer, then the rest.
  void Split(std::size_t last) {
    for (; last + 1 - start > kRunMax; start += kRunMax) {
      out[o] = static_cast<std::uint8_t>(257 - kRunMax);
      out[o + 1] = d[start];
      o += 2;
    }
  }
  void Emit(std::size_t last) {
    Split(last);
    out[o] = static_cast<std::uint8_t>(257 - (last + 1 - start));
    out[o + 1] = d[last];
    o += 2;
    start = last + 1;
  }
  void Ends(std::uint64_t x, std::size_t at) {
    for (; x != 0; x &= x - 1) Emit(at + static_cast<std::size_t>(__builtin_ctzll(x)));
  }
  // The runs from byte `from` to the line's end (n bytes).
  std::size_t Finish(std::size_t from, std::size_t n) {
    for (std::size_t i = from; i + 1 < n; ++i)
      if (d[i] != d[i + 1]) Emit(i);
    Emit(n - 1);
    return o;
  }
};

std::size_t PackRunsPlain(const std::uint8_t* d, std::size_t n, std::uint8_t* out) {
  if (n == 0) return 0;
  RunCoder c{d, out};
  constexpr std::size_t kChunk = 64;  // words per map
  std::uint64_t w[kChunk + 2];
  // Whole words only: the map's last word may lack bytes; the tail is
  // compared a byte at a time.
  const std::size_t full = (n - 1) / 64 * 64;
  for (std::size_t at = 0; at < full; at += 64 * kChunk) {
    const std::size_t words = std::min(kChunk, (full - at) / 64);
    EqualMap(d + at, n - at, words, w);
    for (std::size_t k = 0; k < words; ++k) c.Ends(~w[k], at + 64 * k);
  }
  return c.Finish(full, n);
}

#if defined(__x86_64__)
// The wide step's byte indices, made once: each lane's own, the lane
// before it, and the pairs that interleave codes (first vector) with bytes
// (second, index 64 + i).
struct WideIndices {
  alignas(64) std::uint8_t iota[64], before[64], low[64], high[64];
};
constexpr WideIndices MakeWideIndices() {
  WideIndices w{};
  for (int i = 0; i < 64; ++i) {
    w.iota[i] = static_cast<std::uint8_t>(i);
    w.before[i] = static_cast<std::uint8_t>(i == 0 ? 0 : i - 1);
    w.low[i] = static_cast<std::uint8_t>(i % 2 == 0 ? i / 2 : 64 + i / 2);
    w.high[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 32 + i / 2 : 96 + i / 2);
  }
  return w;
}
constexpr WideIndices kWideIndices = MakeWideIndices();

// Sixty-four bytes a step: the run ends' bytes and positions are packed
// together by the processor's byte compress, their lengths are differences
// of neighbouring positions, and codes and bytes are interleaved and
// stored at once. Within a step only the first run can be longer than 64
// bytes; it is split on its own first.
#define ZRC_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
ZRC_WIDE_TARGET std::size_t PackRunsWide(const std::uint8_t* d, std::size_t n, std::uint8_t* out) {
  if (n == 0) return 0;
  RunCoder c{d, out};
  const WideIndices& w = kWideIndices;
  const __m512i index = _mm512_load_si512(w.iota), prevIndex = _mm512_load_si512(w.before);
  const __m512i lowPairs = _mm512_load_si512(w.low), highPairs = _mm512_load_si512(w.high);
  const __m512i one = _mm512_set1_epi8(1);
  std::size_t b = 0;
  // A step reads bytes b to b + 64 (the last compared with the next).
  for (; b + 65 <= n; b += 64) {
    const __m512i v = _mm512_loadu_si512(d + b);
    const __m512i next = _mm512_loadu_si512(d + b + 1);
    const std::uint64_t x = ~_cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, next));
    if (x == 0) continue;
    c.Split(b + static_cast<std::size_t>(__builtin_ctzll(x)));
    const auto count = static_cast<unsigned>(__builtin_popcountll(x));
    const __m512i pos = _mm512_maskz_compress_epi8(x, index);
    const __m512i val = _mm512_maskz_compress_epi8(x, v);
    __m512i len = _mm512_sub_epi8(pos, _mm512_maskz_permutexvar_epi8(~_cvtu64_mask64(1), prevIndex, pos));
    const auto first = static_cast<char>(b + static_cast<std::size_t>(__builtin_ctzll(x)) + 1 - c.start);
    len = _mm512_mask_mov_epi8(len, 1, _mm512_set1_epi8(first));
    // 257 - r, taken modulo 256.
    const __m512i code = _mm512_sub_epi8(one, len);
    const __m512i lo = _mm512_permutex2var_epi8(code, lowPairs, val);
    const __m512i hi = _mm512_permutex2var_epi8(code, highPairs, val);
    const unsigned bytes = 2 * count;
    if (bytes >= 64) {
      _mm512_storeu_si512(c.out + c.o, lo);
      _mm512_mask_storeu_epi8(c.out + c.o + 64, _bzhi_u64(~std::uint64_t{0}, bytes - 64), hi);
    } else {
      _mm512_mask_storeu_epi8(c.out + c.o, _bzhi_u64(~std::uint64_t{0}, bytes), lo);
    }
    c.o += bytes;
    c.start = b + 64 - static_cast<std::size_t>(__builtin_clzll(x));
  }
  return c.Finish(b, n);
}
#undef ZRC_WIDE_TARGET

std::size_t (*ChooseRuns())(const std::uint8_t*, std::size_t, std::uint8_t*) {
  __builtin_cpu_init();
  const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return wide ? &PackRunsWide : &PackRunsPlain;
}
#else
std::size_t (*ChooseRuns())(const std::uint8_t*, std::size_t, std::uint8_t*) { return &PackRunsPlain; }
#endif

std::size_t PackRuns(const std::uint8_t* d, std::size_t n, std::uint8_t* out) {
  static const auto code = ChooseRuns();
  return code(d, n, out);
}

}  // namespace

std::size_t ZRC_PackBits(const std::uint8_t* d, std::size_t n, int t, bool plus, std::uint8_t* out) {
  std::size_t size = 0;
  ZRC_PackBitsLines(&d, 1, n, t, plus, out, 0, &size);
  return size;
}

std::size_t ZRC_PackBitsRunsPlain(const std::uint8_t* d, std::size_t n, std::uint8_t* out) {
  return PackRunsPlain(d, n, out);
}

std::size_t ZRC_PackBitsRoom(std::size_t n) { return 2 * n + 2 + kSlack; }

std::size_t ZRC_PackBitsRunSize(const std::uint8_t* d, std::size_t n) {
  // At threshold 1 every run of equal bytes is one repeat code per 128 bytes,
  // 2 bytes each: the size is counted from the eq map without coding. Runs
  // end at the map's 0 bits (popcount); only a run reaching across a whole
  // word of 1 bits can pass 128 bytes, and those are measured.
  if (n == 0) return 0;
  const std::size_t bits = n - 1;
  std::size_t runs = 1, extra = 0, carry = 0;
  constexpr std::size_t kChunk = 64;  // words per map
  std::uint64_t w[kChunk + 2];
  for (std::size_t at = 0; at < bits; at += 64 * kChunk) {
    const std::size_t words = std::min(kChunk, (bits - at + 63) / 64);
    EqualMap(d + at, n - at, words, w);
    for (std::size_t k = 0; k < words; ++k) {
      const std::size_t valid = std::min<std::size_t>(64, bits - at - 64 * k);
      const std::uint64_t mask = valid == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
      const std::uint64_t x = w[k] & mask;
      if (x == mask) {
        carry += valid;
        continue;
      }
      // The run reaching into this word ends at its first 0 bit.
      extra += (carry + static_cast<std::size_t>(__builtin_ctzll(~x))) / 128;
      runs += static_cast<std::size_t>(__builtin_popcountll(~x & mask));
      // 1 bits at the top of the valid bits carry into the next word.
      carry = static_cast<std::size_t>(__builtin_clzll(~(x << (64 - valid))));
    }
  }
  extra += carry / 128;
  return 2 * (runs + extra);
}

void ZRC_PackBitsLines(const std::uint8_t* const* lines, std::size_t count, std::size_t n, int t, bool plus,
                       std::uint8_t* out, std::size_t stride, std::size_t* sizes) {
  // The threshold comes from a signed byte; 128 at most keeps a run test inside
  // one repeat code.
  const auto th = static_cast<std::size_t>(std::clamp(t, 1, static_cast<int>(kRunMax)));
  const bool direct = stride >= ZRC_PackBitsRoom(n);
  if (th == 1) {
    // Two bytes a code and nothing written past them, so any stride serves.
    for (std::size_t i = 0; i < count; ++i)
      sizes[i] = out != nullptr ? PackRuns(lines[i], n, out + i * stride) : ZRC_PackBitsRunSize(lines[i], n);
    return;
  }
  if (out == nullptr) {
    if (plus) PackLines<false, true, true>(lines, count, n, th, nullptr, stride, sizes);
    else PackLines<false, false, true>(lines, count, n, th, nullptr, stride, sizes);
  } else if (direct) {
    if (plus) PackLines<true, true, true>(lines, count, n, th, out, stride, sizes);
    else PackLines<true, false, true>(lines, count, n, th, out, stride, sizes);
  } else {
    if (plus) PackLines<true, true, false>(lines, count, n, th, out, stride, sizes);
    else PackLines<true, false, false>(lines, count, n, th, out, stride, sizes);
  }
}
