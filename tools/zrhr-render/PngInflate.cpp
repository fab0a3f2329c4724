#include "tools/zrhr-render/PngInflate.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrpng {
namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code-length code's lengths.
constexpr uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// `code` (len bits, most significant first) with its bits reversed.
uint32_t Reverse(uint32_t code, int len) {
  static constexpr auto kRev8 = [] {
    struct {
      uint8_t v[256];
    } t{};
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int k = 0; k < 8; ++k) r |= ((i >> k) & 1) << (7 - k);
      t.v[i] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  const uint32_t r16 = uint32_t{kRev8.v[code & 0xFFu]} << 8 | kRev8.v[(code >> 8) & 0xFFu];
  return r16 >> (16 - len);
}

// Kraft check as zlib does it: -1 over-subscribed, 0 complete, 1 incomplete;
// `max` gets the longest length.
int CodeShape(const uint8_t* lengths, int count, int& max) {
  int per_length[16] = {};
  max = 0;
  for (int i = 0; i < count; ++i) {
    ++per_length[lengths[i]];
    max = std::max<int>(max, lengths[i]);
  }
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - per_length[len];
    if (left < 0) return -1;
  }
  return left > 0 ? 1 : 0;
}

struct FixedTables {
  uint32_t lit[kLitEntries];
  uint32_t dist[kDistEntries];
};

const FixedTables& Fixed() {
  static const FixedTables t = [] {
    FixedTables f{};
    uint8_t l[288];
    std::fill(l, l + 144, 8);
    std::fill(l + 144, l + 256, 9);
    std::fill(l + 256, l + 280, 7);
    std::fill(l + 280, l + 288, 8);
    BuildTable(l, 288, true, f.lit);
    std::fill(l, l + 32, 5);
    BuildTable(l, 32, false, f.dist);
    return f;
  }();
  return t;
}

// Up to 56 bits of the stream, least significant first.
struct Bits {
  const uint8_t* d = nullptr;
  size_t n = 0;
  size_t pos = 0;  // the next byte to load
  uint64_t buf = 0;
  unsigned cnt = 0;

  void Init(const uint8_t* data, size_t size, uint64_t bit) {
    d = data;
    n = size;
    pos = static_cast<size_t>(bit >> 3);
    buf = 0;
    cnt = 0;
    Refill();
    Drop(static_cast<unsigned>(bit & 7));
  }
  // Past the data's end the stream reads as zero bits; Bit() then exceeds
  // the data's bits, which the callers check.
  void Refill() {
    if (pos <= n && n - pos >= 8) {
      uint64_t v;
      std::memcpy(&v, d + pos, 8);
      buf |= v << cnt;
      pos += (63 - cnt) >> 3;
      cnt |= 56;
      return;
    }
    while (cnt <= 56) {
      const uint64_t byte = pos < n ? d[pos] : 0;
      buf |= byte << cnt;
      ++pos;
      cnt += 8;
    }
  }
  uint32_t Peek(unsigned k) const { return static_cast<uint32_t>(buf & ((uint64_t{1} << k) - 1)); }
  void Drop(unsigned k) {
    buf >>= k;
    cnt -= k;
  }
  uint32_t Take(unsigned k) {
    const uint32_t v = Peek(k);
    Drop(k);
    return v;
  }
  uint64_t Bit() const { return uint64_t{pos} * 8 - cnt; }
  bool Overrun() const { return Bit() > uint64_t{n} * 8; }
};

// The code lengths of a dynamic block's literal/length and distance codes, as
// zlib reads them; false with `why` when refused. `b` stands after the
// block type.
bool ReadCodeLengths(Bits& b, uint8_t* lengths, int& nlit, int& ndist, const char*& why) {
  b.Refill();
  nlit = static_cast<int>(b.Take(5)) + 257;
  ndist = static_cast<int>(b.Take(5)) + 1;
  const int ncl = static_cast<int>(b.Take(4)) + 4;
  if (nlit > 286 || ndist > 30) {
    why = "too many length or distance symbols";
    return false;
  }
  uint8_t cl[19] = {};
  for (int i = 0; i < ncl; ++i) {
    if (b.cnt < 3) b.Refill();
    cl[kClOrder[i]] = static_cast<uint8_t>(b.Take(3));
  }
  int max = 0;
  if (CodeShape(cl, 19, max) != 0) {
    why = "invalid code lengths set";
    return false;
  }
  // A one-level table of the code-length code (at most 7 bits a code).
  uint8_t sym[128], len[128];
  {
    int per_length[16] = {}, next[16] = {};
    for (int i = 0; i < 19; ++i) ++per_length[cl[i]];
    per_length[0] = 0;
    int code = 0;
    for (int l = 1; l <= 7; ++l) {
      code = (code + per_length[l - 1]) << 1;
      next[l] = code;
    }
    for (int s = 0; s < 19; ++s) {
      if (cl[s] == 0) continue;
      const uint32_t r = Reverse(static_cast<uint32_t>(next[cl[s]]++), cl[s]);
      for (uint32_t i = r; i < 128; i += 1u << cl[s]) {
        sym[i] = static_cast<uint8_t>(s);
        len[i] = cl[s];
      }
    }
  }
  const int total = nlit + ndist;
  int i = 0;
  while (i < total) {
    if (b.cnt < 16) b.Refill();
    const uint32_t idx = b.Peek(7);
    const int s = sym[idx];
    b.Drop(len[idx]);
    if (s < 16) {
      lengths[i++] = static_cast<uint8_t>(s);
      continue;
    }
    int repeat = 0;
    uint8_t value = 0;
    if (s == 16) {
      if (i == 0) {
        why = "invalid bit length repeat";
        return false;
      }
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(b.Take(2));
    } else if (s == 17) {
      repeat = 3 + static_cast<int>(b.Take(3));
    } else {
      repeat = 11 + static_cast<int>(b.Take(7));
    }
    if (repeat > total - i) {
      why = "invalid bit length repeat";
      return false;
    }
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) {
    why = "invalid code -- missing end-of-block";
    return false;
  }
  return true;
}

// Each symbol's entry without its code's bits: its kind, value and extra
// bits (added to the code's bits to give the bits to drop).
struct SymbolKinds {
  uint32_t lit[288];
  uint32_t dist[32];
};
constexpr SymbolKinds kSymbolKinds = [] {
  SymbolKinds k{};
  for (uint32_t s = 0; s < 288; ++s) {
    k.lit[s] = s < 256   ? 1u << 6 | s << 8
             : s == 256 ? kExceptional | kEndOfBlock
             : s < 286  ? uint32_t{kLengthBase[s - 257]} << 16 | kLengthExtra[s - 257]
                        : kExceptional;
  }
  for (uint32_t s = 0; s < 32; ++s) k.dist[s] = s < 30 ? uint32_t{kDistBase[s]} << 16 | kDistExtra[s] : kExceptional;
  return k;
}();

// Two or three literals in one entry of the main literal/length table
// where their codes fit its bits. `minimum` is the shortest code's length;
// the table holds one literal an entry so far.
//
// First, for each index k below 1 << (kLitBits - minimum) (all that the bits
// after a first code can be), the one or two literals those bits start
// with: `two[k]` as an entry of its own, `first[k]` the first code's bits
// (0: not a literal). From them, for each length l of a first literal code,
// what follows it at index bits k: `after[k]`, to be added to the first
// literal's own entry (as much of two[k] as fits the bits left, or
// nothing). Then for each literal code c of l bits (at index r), the entries
// r + (k << l) become c's entry plus after[k].
void MergeLiterals(uint32_t* table, const uint16_t* sorted, int short_codes, const uint16_t* revs, int minimum) {
  uint32_t two[1u << (kLitBits - 1)], first[1u << (kLitBits - 1)], after[1u << (kLitBits - 1)];
  const uint32_t reach = 1u << (kLitBits - minimum);
  for (uint32_t k = 0; k < reach; ++k) {
    // Without branches: which entries are literals follows no pattern.
    const uint32_t e1 = table[k];
    const uint32_t l1 = e1 & 63u;
    const uint32_t e2 = table[k >> l1];
    const uint32_t both = l1 + (e2 & 63u);
    const uint32_t lit1 = 0u - static_cast<uint32_t>((e1 & kLiterals) != 0);
    const uint32_t pair = lit1 & (0u - static_cast<uint32_t>((e2 & kLiterals) != 0 && both <= uint32_t{kLitBits}));
    const uint32_t paired = 2u << 6 | both | (e1 & 0xFF00u) | (e2 & 0xFF00u) << 8;
    two[k] = (paired & pair) | (e1 & lit1 & ~pair);
    first[k] = l1 & lit1;
  }
  uint32_t after_bits = 0;  // the length `after` is for
  for (int i = 0; i < short_codes; ++i) {
    if (sorted[i] >= 256) continue;
    const uint32_t e1 = table[revs[i]];
    const uint32_t l1 = e1 & 63u;
    if (l1 + static_cast<uint32_t>(minimum) > uint32_t{kLitBits}) break;  // and so for the longer ones after it
    const uint32_t room = kLitBits - l1;
    const uint32_t span = 1u << room, at = revs[i];
    if (l1 != after_bits) {
      after_bits = l1;
      uint32_t k = 0;
#if defined(__SSE2__)
      const __m128i v63 = _mm_set1_epi32(63), vlits = _mm_set1_epi32(static_cast<int>(kLiterals));
      const __m128i vroom = _mm_set1_epi32(static_cast<int>(room + 1)), vone = _mm_set1_epi32(1 << 6);
      const __m128i vtwo = _mm_set1_epi32(2 << 6), v00ff00 = _mm_set1_epi32(0xFF00), vffff00 = _mm_set1_epi32(0xFFFF00);
      const __m128i zero = _mm_setzero_si128();
      for (; k + 4 <= span; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(two + k));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k));
        const __m128i bits = _mm_and_si128(t, v63);
        // All of two[k], or its first literal only, or nothing.
        const __m128i all = _mm_add_epi32(_mm_add_epi32(bits, _mm_and_si128(t, vlits)),
                                          _mm_add_epi32(vone, _mm_slli_epi32(_mm_and_si128(t, vffff00), 8)));
        const __m128i one = _mm_add_epi32(_mm_add_epi32(f, vtwo), _mm_slli_epi32(_mm_and_si128(t, v00ff00), 8));
        const __m128i lit = _mm_cmpgt_epi32(f, zero);
        const __m128i fit_all = _mm_and_si128(lit, _mm_cmpgt_epi32(vroom, bits));
        const __m128i fit_one = _mm_andnot_si128(fit_all, _mm_and_si128(lit, _mm_cmpgt_epi32(vroom, f)));
        const __m128i rest = _mm_andnot_si128(_mm_or_si128(fit_all, fit_one), vone);
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(fit_all, all), _mm_and_si128(fit_one, one)), rest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(after + k), v);
      }
#endif
      for (; k < span; ++k) {
        const uint32_t t = two[k], f = first[k];
        uint32_t v = 1u << 6;
        if (f != 0 && (t & 63u) <= room) {
          v = (t & 63u) + (t & kLiterals) + (1u << 6) + ((t & 0xFFFF00u) << 8);
        } else if (f != 0 && f <= room) {
          v = f + (2u << 6) + ((t & 0xFF00u) << 8);
        }
        after[k] = v;
      }
    }
    // c's literal and bits, its count and the rest from after[k].
    const uint32_t base = e1 & ~kLiterals;
    uint32_t k = 0;
#if defined(__SSE2__)
    // Four at a time: read in a row, written apart.
    const __m128i vbase = _mm_set1_epi32(static_cast<int>(base));
    for (; k + 4 <= span; k += 4) {
      const __m128i v = _mm_add_epi32(vbase, _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + k)));
      table[at | k << l1] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
      table[at | (k + 1) << l1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1)));
      table[at | (k + 2) << l1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2)));
      table[at | (k + 3) << l1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3)));
    }
#endif
    for (; k < span; ++k) table[at | k << l1] = base + after[k];
  }
}

}  // namespace

bool BuildTable(const uint8_t* lengths, int count, bool lit, uint32_t* table) {
  // Counted and sorted in four quarters side by side, so that runs of one
  // length do not wait on one counter (the lengths padded with zeros to
  // four whole quarters).
  const int quarter = (count + 3) / 4;
  uint8_t len_of[288];
  std::memcpy(len_of, lengths, static_cast<size_t>(count));
  std::memset(len_of + count, 0, static_cast<size_t>(4 * quarter - count));
  const uint8_t* const l0 = len_of;
  const uint8_t* const l1 = len_of + quarter;
  const uint8_t* const l2 = len_of + 2 * quarter;
  const uint8_t* const l3 = len_of + 3 * quarter;
  int rows[4][16] = {};
  for (int i = 0; i < quarter; ++i) {
    ++rows[0][l0[i]];
    ++rows[1][l1[i]];
    ++rows[2][l2[i]];
    ++rows[3][l3[i]];
  }
  int per_length[16];
  for (int len = 0; len < 16; ++len) per_length[len] = rows[0][len] + rows[1][len] + rows[2][len] + rows[3][len];
  // The symbols in code order (by length, then by value), those without a
  // code after them.
  uint16_t sorted[288];
  {
    int at[4][16];
    int next = 0;
    for (int len = 1; len <= 16; ++len) {
      const int l = len & 15;  // no code last
      for (int q = 0; q < 4; ++q) {
        at[q][l] = next;
        next += rows[q][l];
      }
    }
    for (int i = 0; i < quarter; ++i) {
      sorted[at[0][l0[i]]++] = static_cast<uint16_t>(i);
      sorted[at[1][l1[i]]++] = static_cast<uint16_t>(quarter + i);
      sorted[at[2][l2[i]]++] = static_cast<uint16_t>(2 * quarter + i);
      sorted[at[3][l3[i]]++] = static_cast<uint16_t>(3 * quarter + i);
    }
  }
  per_length[0] = 0;
  int left = 1, max = 0, min = 0;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - per_length[len];
    if (left < 0) return false;  // over-subscribed
    if (per_length[len] != 0) {
      max = len;
      if (min == 0) min = len;
    }
  }
  if (left > 0 && max > 1) return false;  // incomplete
  const int main_bits = lit ? kLitBits : kDistBits;
  const uint32_t main_size = 1u << main_bits;
  const uint32_t capacity = lit ? kLitEntries : kDistEntries;
  // The entry of symbol s with a code of `len` bits at its table level.
  const uint32_t* const kinds = lit ? kSymbolKinds.lit : kSymbolKinds.dist;
  const auto entry = [kinds](int s, uint32_t len) {
    const uint32_t k = kinds[s];
    return k + len + ((k & kLiterals) != 0 ? 0 : len << 8);  // a literal's bits 8..15 are its value
  };
  // The codes that fit the main table, shortest first: the table so far
  // (as long as the codes so far) doubled for each longer length, then each
  // code of that length written once. An incomplete code (one code of one
  // bit, or none) leaves entries without a code.
  table[0] = table[1] = kExceptional | 1u << 8 | 1u;
  uint32_t code = 0;  // canonical, most significant bit first
  uint32_t size = 2;
  uint16_t revs[288];  // the reversed codes, in code order
  int i = 0;
  int len = 1;
  for (; len <= std::min(max, main_bits); ++len, code <<= 1) {
    if (len > 1) {
      std::memcpy(table + size, table, size * sizeof(uint32_t));
      size <<= 1;
    }
    for (int k = 0; k < per_length[len]; ++k, ++code, ++i) {
      revs[i] = static_cast<uint16_t>(Reverse(code, len));
      table[revs[i]] = entry(sorted[i], uint32_t(len));
    }
  }
  const int short_codes = i;
  for (; size < main_size; size <<= 1) std::memcpy(table + size, table, size * sizeof(uint32_t));
  // The longer codes: a subtable for each main-table prefix they share.
  int remaining[16];
  std::copy(per_length, per_length + 16, remaining);
  uint32_t next_free = main_size;
  uint32_t sub_prefix = UINT32_MAX, sub_at = 0;
  int sub_bits = 0;
  for (; len <= max; ++len, code <<= 1) {
    for (int k = 0; k < per_length[len]; ++k, ++code, ++i) {
      const uint32_t rev = Reverse(code, len);
      const uint32_t prefix = rev & (main_size - 1);
      if (prefix != sub_prefix) {
        // As large as the codes under this prefix need: those of this
        // length and the longer ones after them, in code order, until they
        // fill it.
        sub_prefix = prefix;
        sub_bits = len - main_bits;
        int room = 1 << sub_bits;
        while (sub_bits + main_bits < max) {
          room -= remaining[sub_bits + main_bits];
          if (room <= 0) break;
          ++sub_bits;
          room <<= 1;
        }
        sub_at = next_free;
        next_free += 1u << sub_bits;
        if (next_free > capacity) return false;  // not for a complete code
        table[prefix] = kExceptional | kLink | sub_at << 16 | uint32_t(sub_bits) << 8 | uint32_t(main_bits);
      }
      const int rest = len - main_bits;
      const uint32_t e = entry(sorted[i], uint32_t(rest));
      for (uint32_t j = rev >> main_bits; j < (1u << sub_bits); j += 1u << rest) table[sub_at + j] = e;
      --remaining[len];
    }
  }
  if (lit && min > 0 && 2 * min <= main_bits) MergeLiterals(table, sorted, short_codes, revs, min);
  return true;
}

void Inflater::Start(const uint8_t* data, size_t size, uint64_t bit, uint32_t max_distance) {
  data_ = data;
  size_ = size;
  bitpos_ = bit;
  max_distance_ = max_distance;
  in_block_ = final_ = done_ = false;
  stored_left_ = 0;
  lowest_reach_ = SIZE_MAX;
  error_ = nullptr;
}

bool Inflater::ReadHeader() {
  Bits b;
  b.Init(data_, size_, bitpos_);
  final_ = b.Take(1) != 0;
  type_ = static_cast<int>(b.Take(2));
  if (type_ == 0) {
    b.Drop(b.cnt & 7);  // to the byte boundary
    b.Refill();
    const uint32_t len = b.Take(16), nlen = b.Take(16);
    if (len != (~nlen & 0xFFFFu)) return Fail("invalid stored block lengths");
    stored_left_ = len;
  } else if (type_ == 1) {
  } else if (type_ == 2) {
    uint8_t lengths[286 + 30];
    int nlit = 0, ndist = 0;
    const char* why = nullptr;
    if (!ReadCodeLengths(b, lengths, nlit, ndist, why)) return Fail(why);
    if (!BuildTable(lengths, nlit, true, lit_)) return Fail("invalid literal/lengths set");
    if (!BuildTable(lengths + nlit, ndist, false, dist_)) return Fail("invalid distances set");
  } else {
    return Fail("invalid block type");
  }
  if (b.Overrun()) return Fail("truncated compressed data");
  bitpos_ = b.Bit();
  in_block_ = true;
  return true;
}

namespace {

// A match of `length` elements from `dist` elements back copied to `dst`,
// in words where the distance allows. It writes up to 32 bytes from dst or
// 15 past the match's end, whichever reaches further: the output's slack
// (258 + 16 elements past a limit the match starts below) covers both.
template <class T>
[[gnu::always_inline]] inline void CopyMatch(T* dst, size_t dist, size_t length) {
  uint8_t* d = reinterpret_cast<uint8_t*>(dst);
  const size_t gap = dist * sizeof(T);  // in bytes
  const uint8_t* s = d - gap;
  uint8_t* const end = d + length * sizeof(T);
  const auto copy8 = [](uint8_t* to, const uint8_t* from) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
  };
  const auto copy16 = [](uint8_t* to, const uint8_t* from) {
    uint8_t v[16];
    std::memcpy(v, from, 16);
    std::memcpy(to, v, 16);
  };
  if (gap >= 16) {
    // The words read were all written before (16 bytes back at least).
    copy16(d, s);
    copy16(d + 16, s + 16);
    for (d += 32, s += 32; d < end; d += 16, s += 16) copy16(d, s);
    return;
  }
  if (gap >= 8) {
    copy8(d, s);
    copy8(d + 8, s + 8);
    for (d += 16, s += 16; d < end; d += 8, s += 8) copy8(d, s);
    return;
  }
  if (gap == 1 || gap == 2 || gap == 4) {
    // A pattern that fills a word exactly.
    uint64_t v;
    if (gap == 1) {
      v = uint64_t{s[0]} * 0x0101010101010101u;
    } else if (gap == 2) {
      uint16_t h;
      std::memcpy(&h, s, 2);
      v = uint64_t{h} * 0x0001000100010001u;
    } else {
      uint32_t w;
      std::memcpy(&w, s, 4);
      v = uint64_t{w} * 0x0000000100000001u;
    }
    for (; d < end; d += 16) {
      std::memcpy(d, &v, 8);
      std::memcpy(d + 8, &v, 8);
    }
    return;
  }
  // 3, 5, 6 or 7 bytes back: the first eight bytes one by one and by a
  // half word, after which the source stands a whole number of patterns
  // and at least a word back (9, 10, 12 or 14 bytes).
  static constexpr uint8_t kAdvance[8] = {0, 1, 2, 1, 0, 4, 4, 4};
  static constexpr int8_t kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
  d[3] = s[3];
  s += kAdvance[gap];
  {
    uint32_t w;
    std::memcpy(&w, s, 4);
    std::memcpy(d + 4, &w, 4);
  }
  s -= kBack[gap];
  for (d += 8; d < end; d += 8, s += 8) copy8(d, s);
}

// The one to three literals of an entry (four elements written).
template <class T>
[[gnu::always_inline]] inline void PutLiterals(T* out, uint32_t e) {
  if constexpr (sizeof(T) == 1) {
    const uint32_t v = e >> 8;
    std::memcpy(out, &v, 4);
  } else {
    const uint64_t v = ((e >> 8) & 0xFFu) | ((e >> 16) & 0xFFu) << 16 | uint64_t{e >> 24} << 32;
    std::memcpy(out, &v, 8);
  }
}

[[gnu::always_inline]] inline uint32_t LiteralCount(uint32_t e) { return (e >> 6) & 3u; }

// The value of an entry's extra bits in `saved` (the bits as they were
// before the entry's were dropped).
[[gnu::always_inline]] inline uint32_t Extra(uint64_t saved, uint32_t e) {
  const uint32_t total = e & 63u, own = (e >> 8) & 0xFu;
  return (static_cast<uint32_t>(saved) & ((1u << total) - 1)) >> own;
}

}  // namespace

template <class T>
bool Inflater::Stored(T* out, size_t& pos, size_t limit) {
  const uint64_t byte = bitpos_ >> 3;  // byte aligned here
  const size_t take = static_cast<size_t>(std::min<uint64_t>(stored_left_, limit > pos ? limit - pos : 0));
  if (byte > size_ || size_ - byte < take) return Fail("truncated compressed data");
  const uint8_t* src = data_ + byte;
  if constexpr (sizeof(T) == 1) {
    std::memcpy(out + pos, src, take);
  } else {
    for (size_t i = 0; i < take; ++i) out[pos + i] = static_cast<T>(src[i]);
  }
  pos += take;
  stored_left_ -= static_cast<uint32_t>(take);
  bitpos_ += uint64_t{take} * 8;
  if (stored_left_ == 0) in_block_ = false;
  return true;
}

// One loop for both output kinds. While the input has more than kFastIn
// bytes left and the output room for nine more literals, the fast loop
// runs: the bit buffer refilled by one unaligned load without a check (at
// most two refills an iteration, 15 bytes read), up to three entries of up
// to three literals a refill, the next entry looked up before the match is
// copied. After it the careful loop decodes an entry at a time, reading
// zero bits past the data's end, as the fast loop never does. An entry's
// literals may end up to two past the limit.
template <class T>
bool Inflater::Huffman(T* out, size_t floor, size_t& pos, size_t limit) {
  constexpr size_t kFastIn = 32;
  constexpr size_t kFastOut = 9;
  Bits b;
  b.Init(data_, size_, bitpos_);
  const uint32_t* lt = type_ == 2 ? lit_ : Fixed().lit;
  const uint32_t* dt = type_ == 2 ? dist_ : Fixed().dist;
  constexpr uint64_t kLitMask = (1u << kLitBits) - 1, kDistMask = (1u << kDistBits) - 1;
  const size_t max_distance = max_distance_;
  size_t p = pos;
  size_t lowest = lowest_reach_;
  const char* why = nullptr;
  bool ended = false;

  // The length in `e` (its bits dropped from `buf` already, `saved` the
  // bits before) and the distance after it, checked: distance << 9 |
  // length, or 0 with `why` on a bad distance. Only the low six bits of
  // `cnt` count.
  const auto match = [&](uint64_t& buf, uint32_t& cnt, uint32_t e, uint64_t saved) -> size_t {
    const size_t length = (e >> 16) + Extra(saved, e);
    uint32_t d = dt[buf & kDistMask];
    if (d & kExceptional) [[unlikely]] {
      if ((d & kLink) == 0) {
        why = "invalid distance code";
        return 0;
      }
      buf >>= kDistBits;
      cnt -= kDistBits;
      d = dt[(d >> 16) + (buf & ((1u << ((d >> 8) & 0xFu)) - 1))];
      if (d & kExceptional) {
        why = "invalid distance code";
        return 0;
      }
    }
    saved = buf;
    buf >>= d & 63u;
    cnt -= d;
    const size_t dist = (d >> 16) + Extra(saved, d);
    if (dist > p - floor || dist > max_distance) [[unlikely]] {
      why = "invalid distance too far back";
      return 0;
    }
    lowest = std::min(lowest, p - dist);
    return (dist << 9) | length;  // length <= 258 < 512
  };

  if (size_ > kFastIn && limit > kFastOut && b.pos <= size_ - kFastIn && p < limit - kFastOut && b.cnt < 64) {
    const uint8_t* in = data_ + b.pos;
    const uint8_t* const in_end = data_ + size_ - kFastIn;
    const size_t out_end = limit - kFastOut;
    uint64_t buf = b.buf;
    uint32_t cnt = b.cnt;  // only its low six bits count
    // At least 56 bits after it; the bits above the count are the stream's
    // next ones, so an entry looked up before a refill stays right as long
    // as 11 bits of them are left (at most 48 are taken between refills).
    const auto refill = [&] {
      uint64_t v;
      std::memcpy(&v, in, 8);
      buf |= v << (cnt & 63u);
      in += 7 - ((cnt >> 3) & 7u);
      cnt |= 56u;
    };
    refill();
    uint32_t e = lt[buf & kLitMask];
    // One entry of literals put out and the next entry looked up.
    const auto literals = [&] {
      buf >>= e & 63u;
      cnt -= e;
      PutLiterals(out + p, e);
      p += LiteralCount(e);
      e = lt[buf & kLitMask];
    };
    do {
      if (e & kLiterals) {
        // Up to three entries of literals (11 bits each at most) while the
        // bits last.
        literals();
        if (e & kLiterals) {
          literals();
          if (e & kLiterals) {
            literals();
            refill();
            continue;
          }
        }
        // Up to 22 bits gone: room again for a length and a distance.
        refill();
      }
      if (e & kExceptional) [[unlikely]] {
        if (e & kLink) {
          buf >>= kLitBits;
          cnt -= kLitBits;
          e = lt[(e >> 16) + (buf & ((1u << ((e >> 8) & 0xFu)) - 1))];
          if (e & kLiterals) {
            buf >>= e & 63u;
            cnt -= e;
            out[p++] = static_cast<T>((e >> 8) & 0xFFu);
            e = lt[buf & kLitMask];
            refill();
            continue;
          }
        }
        if (e & kEndOfBlock) {
          buf >>= e & 63u;
          cnt -= e;
          ended = true;
          break;
        }
        if (e & kExceptional) {
          why = "invalid literal/length code";
          break;
        }
      }
      const uint64_t saved = buf;
      buf >>= e & 63u;
      cnt -= e;
      const size_t m = match(buf, cnt, e, saved);
      if (m == 0) [[unlikely]]
        break;
      e = lt[buf & kLitMask];
      refill();
      CopyMatch(out + p, m >> 9, m & 511u);
      p += m & 511u;
    } while (in <= in_end && p < out_end);
    cnt &= 63u;
    b.pos = static_cast<size_t>(in - data_);
    b.buf = buf & ((uint64_t{1} << cnt) - 1);
    b.cnt = cnt;
  }

  const size_t end_guard = size_ + 16;
  while (why == nullptr && !ended && p < limit) {
    b.Refill();
    if (b.pos > end_guard) [[unlikely]] {
      why = "truncated compressed data";
      break;
    }
    uint32_t e = lt[b.buf & kLitMask];
    if ((e & (kLiterals | kLink)) == kLink) {
      b.Drop(kLitBits);
      e = lt[(e >> 16) + b.Peek((e >> 8) & 0xFu)];
    }
    if (e & kLiterals) {
      b.Drop(e & 63u);
      PutLiterals(out + p, e);
      p += LiteralCount(e);
      continue;
    }
    if (e & kEndOfBlock) {
      b.Drop(e & 63u);
      ended = true;
      break;
    }
    if (e & kExceptional) {
      why = "invalid literal/length code";
      break;
    }
    const uint64_t saved = b.buf;
    b.Drop(e & 63u);
    uint32_t cnt = b.cnt;
    const size_t m = match(b.buf, cnt, e, saved);
    b.cnt = cnt & 63u;
    if (m == 0) break;
    CopyMatch(out + p, m >> 9, m & 511u);
    p += m & 511u;
  }
  if (ended) in_block_ = false;
  pos = p;
  lowest_reach_ = lowest;
  bitpos_ = b.Bit();
  if (why != nullptr) return Fail(why);
  if (b.Overrun()) return Fail("truncated compressed data");
  return true;
}

template <class T>
Inflater::Stop Inflater::Run(T* out, size_t floor, size_t& pos, size_t limit, uint64_t stop_bit) {
  if (error_ != nullptr) return Stop::kError;
  for (;;) {
    if (!in_block_) {
      if (done_) return Stop::kEnd;
      if (bitpos_ == stop_bit) return Stop::kArrived;
      if (bitpos_ > stop_bit) return Stop::kPassed;
      if (pos >= limit) return Stop::kFull;
      if (!ReadHeader()) return Stop::kError;
    }
    const bool ok = type_ == 0 ? Stored(out, pos, limit) : Huffman(out, floor, pos, limit);
    if (!ok) return Stop::kError;
    if (in_block_) return Stop::kFull;
    if (final_) done_ = true;
  }
}

template Inflater::Stop Inflater::Run<uint8_t>(uint8_t*, size_t, size_t&, size_t, uint64_t);
template Inflater::Stop Inflater::Run<uint16_t>(uint16_t*, size_t, size_t&, size_t, uint64_t);

bool ProbeBlockStart(const uint8_t* data, size_t size, uint64_t bit) {
  if (bit >= uint64_t{size} * 8) return false;
  Bits b;
  b.Init(data, size, bit);
  if (b.Take(1) != 0) return false;  // the final block is not looked for
  const uint32_t type = b.Take(2);
  if (type == 0) {
    if (b.Peek(b.cnt & 7) != 0) return false;
    b.Drop(b.cnt & 7);
    b.Refill();
    const uint32_t len = b.Take(16), nlen = b.Take(16);
    if (len != (~nlen & 0xFFFFu)) return false;
    const uint64_t after = b.Bit() / 8 + len;  // the next block's first byte
    if (b.Overrun() || after >= size) return false;
    return ((data[after] >> 1) & 3u) != 3u;
  }
  if (type != 2) return false;
  {
    // Most bits are no block start: the symbol counts and the code-length
    // code's completeness (its lengths' Kraft sum, in 128ths) first.
    Bits q = b;
    q.Refill();
    const uint32_t head = q.Take(14);
    if ((head & 31u) > 29u || ((head >> 5) & 31u) > 29u) return false;
    const int ncl = static_cast<int>(head >> 10) + 4;
    static constexpr uint8_t kShare[8] = {0, 64, 32, 16, 8, 4, 2, 1};
    uint32_t kraft = 0;
    for (int i = 0; i < ncl; ++i) {
      if (q.cnt < 3) q.Refill();
      kraft += kShare[q.Take(3)];
    }
    if (kraft != 128) return false;
  }
  uint8_t lengths[286 + 30];
  int nlit = 0, ndist = 0;
  const char* why = nullptr;
  if (!ReadCodeLengths(b, lengths, nlit, ndist, why) || b.Overrun()) return false;
  int max = 0;
  const int lit_shape = CodeShape(lengths, nlit, max);
  if (!(lit_shape == 0 || (lit_shape == 1 && max == 1))) return false;
  const int dist_shape = CodeShape(lengths + nlit, ndist, max);
  return dist_shape == 0 || (dist_shape == 1 && max == 1);
}

uint64_t FindBlockStart(const uint8_t* data, size_t size, uint64_t from, uint64_t to) {
  to = std::min<uint64_t>(to, uint64_t{size} * 8);
  static constexpr uint8_t kShare[8] = {0, 64, 32, 16, 8, 4, 2, 1};  // a code length's Kraft share, in 128ths
  for (uint64_t bit = from; bit < to; ++bit) {
    const size_t byte = static_cast<size_t>(bit >> 3);
    if (size - byte < 8) {
      if (ProbeBlockStart(data, size, bit)) return bit;
      continue;
    }
    uint64_t w;
    std::memcpy(&w, data + byte, 8);
    w >>= bit & 7;  // 57 bits at least
    // Not final, stored (00) or dynamic (10): the cheap tests first. Of a
    // dynamic header, the symbol counts and as many of the code-length
    // code's lengths as the word holds (13): over-subscribed already, or
    // all there and incomplete, is no block start.
    if ((w & 3u) != 0) continue;
    if ((w & 4u) != 0) {
      if (((w >> 3) & 31u) > 29u || ((w >> 8) & 31u) > 29u) continue;
      const uint32_t ncl = static_cast<uint32_t>((w >> 13) & 15u) + 4;
      const uint32_t seen = std::min<uint32_t>(ncl, 13);
      uint32_t kraft = 0;
      for (uint32_t i = 0; i < seen; ++i) kraft += kShare[(w >> (17 + 3 * i)) & 7u];
      if (kraft > 128 || (ncl == seen && kraft != 128)) continue;
    }
    if (ProbeBlockStart(data, size, bit)) return bit;
  }
  return UINT64_MAX;
}

}  // namespace zrpng
