/*
 * Counts the dots of each ink in bitmap lines of 1 or 2 bits a pixel and scales the counts for
 * output. CDotCounter::Initialize picks the counter for the depth, fills its byte table and copies
 * the ink map, so it must come before counting. DoDotCount then adds to the caller's arrays, and
 * AdjustmentDotCount adds the scaled raw counts to the adjusted ones. The arrays have one slot for
 * each ink position at 1 bit and three, for the pixel values 1 to 3, at 2 bits. They are added to
 * and not cleared here.
 */
#include "render/writer/DotCounter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "render/api/ZRHR_Types.h"

int CDotCountIF::Initialize(const int32_t* ink_map, int ink_count, const DOTCOUNT_ADJUSTPARAM_ST& adjust) {
  CreateByte2CountTable();
  m_adjust = adjust;
  m_inkCount = ink_count < 0 ? 0 : (ink_count > DOTCOUNT_ADJUSTPARAM_ST::kInkMax ? DOTCOUNT_ADJUSTPARAM_ST::kInkMax
                                                                                   : ink_count);
  if (ink_map == nullptr) return ZRHR_ERR_PARAM;
  // Copies the whole map whatever ink_count is, so the caller's array must be as large as
  // m_inkMap.
  std::memcpy(m_inkMap, ink_map, sizeof m_inkMap);
  return ZRHR_OK;
}

// One count of ink position i scaled by its factor, the divisor and the
// two ratios, rounded half up.
uint64_t CDotCountIF::Adjust(int i, uint64_t c) const {
  // A divisor of 0 or less counts as 1, which avoids a division by zero.
  const double f = m_adjust.factor[i], d = m_adjust.divisor > 0 ? m_adjust.divisor : 1;
  const double rx = m_adjust.ratio_x, ry = m_adjust.ratio_y;
  if (rx == 1.0 && ry == 1.0) {
    // With nothing to scale the count is returned as it is; a trip through double would lose
    // precision above 2^53.
    if (m_adjust.factor[i] == m_adjust.divisor) return c;
    // For example, 5 dots with factor 3 and divisor 2 give 7.5 and so 8.
    return static_cast<uint64_t>(std::floor(f * static_cast<double>(c) / d + 0.5));
  }
  // With factor 1, divisor 2 and ratios 1.5 and 1, 5 dots give 3.75 and so 4.
  return static_cast<uint64_t>(std::floor((f * (rx * ry) / d) * static_cast<double>(c) + 0.5));
}

namespace {

// Selects the low bit of each 2-bit pixel.
constexpr uint64_t kLowBits = 0x5555555555555555ull;

// Copied because a line may start at any address. The host's byte order does not matter, as bits
// are only counted.
uint64_t Word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Set bits of a line, eight bytes at a time (the byte table for the tail).
// The bodies are compiled twice: once for any x86-64 and once with the
// processor's popcount instruction, which the plain build lacks (there the
// count is a library call per word); the second is chosen once at run time
// where the processor has it. Both give the same counts.
[[gnu::always_inline]] inline uint64_t CountLine1Body(const uint8_t* line, int bytes, const uint32_t* table) {
  uint64_t sum = 0;
  int b = 0;
  // A line of 20 bytes takes two words and four table lookups.
  for (; b + 8 <= bytes; b += 8) sum += static_cast<uint64_t>(std::popcount(Word(line + b)));
  for (; b < bytes; ++b) sum += table[line[b]];
  return sum;
}

// Pixels of the values 1, 2 and 3 in a line of 2-bit pixels. The pixel
// fields never straddle a byte, so whole words split the same way.
[[gnu::always_inline]] inline void CountLine2Body(const uint8_t* line, int bytes, const uint32_t* table, uint64_t* c1,
                                                  uint64_t* c2, uint64_t* c3) {
  // The sums stay in registers: stores through the counters' pointers
  // could change the line's bytes as far as the compiler knows.
  uint64_t n1 = 0, n2 = 0, n3 = 0;
  int b = 0;
  for (; b + 8 <= bytes; b += 8) {
    const uint64_t w = Word(line + b);
    // Brings both bits of a pixel to the same position. The shift moves bits across byte borders,
    // but only into positions that the mask clears. The byte 0x1B holds the pixels 0, 1, 2 and 3,
    // so each of the three counts rises by 1.
    const uint64_t lo = w & kLowBits, hi = (w >> 1) & kLowBits;
    n1 += static_cast<uint64_t>(std::popcount(lo & ~hi));
    n2 += static_cast<uint64_t>(std::popcount(hi & ~lo));
    n3 += static_cast<uint64_t>(std::popcount(lo & hi));
  }
  for (; b < bytes; ++b) {
    // Unpacks the entry made by CreateByte2CountTable: value 1 in the low byte, value 2 in the
    // next, value 3 above.
    const uint32_t e = table[line[b]];
    n1 += e & 0xFF;
    n2 += (e >> 8) & 0xFF;
    n3 += e >> 16;
  }
  *c1 += n1;
  *c2 += n2;
  *c3 += n3;
}

uint64_t CountLine1Plain(const uint8_t* line, int bytes, const uint32_t* table) {
  return CountLine1Body(line, bytes, table);
}
void CountLine2Plain(const uint8_t* line, int bytes, const uint32_t* table, uint64_t* c1, uint64_t* c2, uint64_t* c3) {
  CountLine2Body(line, bytes, table, c1, c2, c3);
}

// The line routines for 1-bit and 2-bit pixels, chosen together for one processor level.
struct LineCounters {
  uint64_t (*one)(const uint8_t*, int, const uint32_t*);
  void (*two)(const uint8_t*, int, const uint32_t*, uint64_t*, uint64_t*, uint64_t*);
};

#if defined(__x86_64__) || defined(__i386__)
// The body is forced inline so that it is compiled under this function's target attribute; as a
// separate function it would not use the instruction.
__attribute__((target("popcnt"))) uint64_t CountLine1Fast(const uint8_t* line, int bytes, const uint32_t* table) {
  return CountLine1Body(line, bytes, table);
}
__attribute__((target("popcnt"))) void CountLine2Fast(const uint8_t* line, int bytes, const uint32_t* table,
                                                      uint64_t* c1, uint64_t* c2, uint64_t* c3) {
  CountLine2Body(line, bytes, table, c1, c2, c3);
}
// Sixty-four bytes a step where the processor counts the bits of eight words
// at once; the tail as above.
// (The masked forms with every lane set: the plain ones start from an
// undefined vector that this compiler's headers warn about.)
#define ZR_WIDE_COUNT __attribute__((target("avx512f,avx512bw,avx512vpopcntdq,popcnt")))
constexpr __mmask8 kAll = 0xFF;
ZR_WIDE_COUNT inline uint64_t Sum(__m512i v) {
  // The aligned store below requires a 64-byte boundary.
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  uint64_t s = 0;
  for (const uint64_t x : lanes) s += x;
  return s;
}
ZR_WIDE_COUNT uint64_t CountLine1Wide(const uint8_t* line, int bytes, const uint32_t* table) {
  __m512i sum = _mm512_setzero_si512();
  int b = 0;
  // The load accepts any address. A line of 100 bytes takes one step here and leaves 36 for the
  // body, which are four words and four table lookups.
  for (; b + 64 <= bytes; b += 64) sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_loadu_si512(line + b)));
  return Sum(sum) + CountLine1Body(line + b, bytes - b, table);
}
ZR_WIDE_COUNT void CountLine2Wide(const uint8_t* line, int bytes, const uint32_t* table, uint64_t* c1, uint64_t* c2,
                                  uint64_t* c3) {
  const __m512i low = _mm512_set1_epi8(0x55);
  __m512i n1 = _mm512_setzero_si512(), n2 = n1, n3 = n1;
  int b = 0;
  for (; b + 64 <= bytes; b += 64) {
    const __m512i w = _mm512_loadu_si512(line + b);
    const __m512i lo = _mm512_and_si512(w, low), hi = _mm512_and_si512(_mm512_maskz_srli_epi64(kAll, w, 1), low);
    // andnot inverts its first vector operand, so this is lo & ~hi, the pixels of value 1; the
    // next line swaps the operands for value 2.
    n1 = _mm512_add_epi64(n1, _mm512_popcnt_epi64(_mm512_maskz_andnot_epi64(kAll, hi, lo)));
    n2 = _mm512_add_epi64(n2, _mm512_popcnt_epi64(_mm512_maskz_andnot_epi64(kAll, lo, hi)));
    n3 = _mm512_add_epi64(n3, _mm512_popcnt_epi64(_mm512_and_si512(lo, hi)));
  }
  *c1 += Sum(n1);
  *c2 += Sum(n2);
  *c3 += Sum(n3);
  CountLine2Body(line + b, bytes - b, table, c1, c2, c3);
}
#undef ZR_WIDE_COUNT

LineCounters ChooseCounters() {
  __builtin_cpu_init();
  // Tests every feature named in the wide routines' target attribute, since running them without
  // one of these would stop on an illegal instruction. The order goes from widest to plainest.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("popcnt"))
    return {&CountLine1Wide, &CountLine2Wide};
  if (__builtin_cpu_supports("popcnt")) return {&CountLine1Fast, &CountLine2Fast};
  return {&CountLine1Plain, &CountLine2Plain};
}
#else
LineCounters ChooseCounters() { return {&CountLine1Plain, &CountLine2Plain}; }
#endif

const LineCounters& Counters() {
  // Chosen at the first call; the language makes this initialization happen once even with several
  // threads.
  static const LineCounters counters = ChooseCounters();
  return counters;
}

}  // namespace

// ---- 1 bit a pixel.

void CDotCount1dot::CreateByte2CountTable() {
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int k = 0; k < 8; ++k) n += (b >> k) & 1;
    m_table[b] = static_cast<uint32_t>(n);
  }
}

// Expects heads * lines row pointers, each to the first plane's line; plane i lies i *
// plane_distance bytes further on. Codes mapped to the same ink position add up in one slot.
void CDotCount1dot::DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines,
                               int bytes_per_line, int64_t plane_distance, uint64_t* counts) const {
  for (int i = 0; i < ink_num; ++i) {
    // The cast keeps a negative code from indexing before the map: -1 becomes 255. Codes mapped
    // outside 0 to m_inkCount - 1 are not counted.
    const int p = m_inkMap[static_cast<uint8_t>(ht_codes[i])];
    if (p < 0 || p >= m_inkCount) continue;
    uint64_t sum = 0;
    const auto count = Counters().one;
    for (int r = 0; r < heads * lines; ++r) sum += count(rows[r] + i * plane_distance, bytes_per_line, m_table);
    counts[p] += sum;
  }
}

// Counts one contiguous buffer of a single ink through the table, byte by byte. The code is cut to
// its low eight bits before the lookup.
void CDotCount1dot::DoDotCount(const uint8_t* buffer, int ht_code, int64_t length, uint64_t* counts) const {
  const int p = m_inkMap[static_cast<uint8_t>(ht_code)];
  if (p < 0 || p >= m_inkCount || buffer == nullptr) return;
  for (int64_t b = 0; b < length; ++b) counts[p] += m_table[buffer[b]];
}

void CDotCount1dot::AdjustmentDotCount(uint64_t* adjusted, const uint64_t* raw) const {
  if (raw == nullptr || adjusted == nullptr) return;
  for (int i = 0; i < m_inkCount; ++i) adjusted[i] += Adjust(i, raw[i]);
}

// ---- 2 bits a pixel.

void CDotCount2dot::CreateByte2CountTable() {
  for (int b = 0; b < 256; ++b) {
    uint32_t n[4] = {};
    // Pixels of value 0 are tallied too but left out of the entry. A byte has four pixels, so no
    // count exceeds 4 and the packed fields cannot run into each other: 0xFF gives 0x040000.
    for (int k = 0; k < 4; ++k) ++n[(b >> (6 - 2 * k)) & 3];
    m_table[b] = n[1] | n[2] << 8 | n[3] << 16;
  }
}

void CDotCount2dot::DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines,
                               int bytes_per_line, int64_t plane_distance, uint64_t* counts) const {
  for (int i = 0; i < ink_num; ++i) {
    const int p = m_inkMap[static_cast<uint8_t>(ht_codes[i])];
    if (p < 0 || p >= m_inkCount) continue;
    uint64_t c1 = 0, c2 = 0, c3 = 0;
    const auto count = Counters().two;
    for (int r = 0; r < heads * lines; ++r) count(rows[r] + i * plane_distance, bytes_per_line, m_table, &c1, &c2, &c3);
    // Ink position 2, for instance, uses the slots 6, 7 and 8, so counts needs three slots for
    // each position.
    counts[3 * p] += c1;
    counts[3 * p + 1] += c2;
    counts[3 * p + 2] += c3;
  }
}

void CDotCount2dot::DoDotCount(const uint8_t* buffer, int ht_code, int64_t length, uint64_t* counts) const {
  const int p = m_inkMap[static_cast<uint8_t>(ht_code)];
  if (p < 0 || p >= m_inkCount || buffer == nullptr) return;
  for (int64_t b = 0; b < length; ++b) {
    const uint32_t e = m_table[buffer[b]];
    counts[3 * p] += e & 0xFF;
    counts[3 * p + 1] += (e >> 8) & 0xFF;
    counts[3 * p + 2] += e >> 16;
  }
}

void CDotCount2dot::AdjustmentDotCount(uint64_t* adjusted, const uint64_t* raw) const {
  // Without raw counts there is nothing to scale, and the adjusted array stays as it is.
  if (raw == nullptr || adjusted == nullptr) return;
  for (int i = 0; i < m_inkCount; ++i)
    for (int v = 0; v < 3; ++v) adjusted[3 * i + v] += Adjust(i, raw[3 * i + v]);
}

// ---- Counter.

CDotCounter::CDotCounter() : m_counter(new (std::nothrow) CDotCount2dot) {}

int CDotCounter::Initialize(int mode, uint64_t* adjusted, uint64_t* raw, int bits_per_color, const int32_t* ink_map,
                            int ink_count, const DOTCOUNT_ADJUSTPARAM_ST& adjust) {
  // Arguments are checked before any member changes, so these two errors leave an earlier setup in
  // place. Both arrays stay the caller's and must outlive the counting.
  if (adjusted == nullptr) return ZRHR_ERR_PARAM;
  if (bits_per_color != 1 && bits_per_color != 2) return ZRHR_ERR_UNSUPPORTED;
  m_mode = mode;
  m_adjusted = adjusted;
  m_raw = raw;
  // The cast gives both branches of the conditional a common type, as the two counter classes are
  // otherwise unrelated pointers.
  m_counter.reset(bits_per_color == 1 ? static_cast<CDotCountIF*>(new (std::nothrow) CDotCount1dot)
                                      : new (std::nothrow) CDotCount2dot);
  if (!m_counter) return ZRHR_ERR_MEMORY;
  return m_counter->Initialize(ink_map, ink_count, adjust);
}

int CDotCounter::DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines,
                            int bytes_per_line, int64_t plane_distance) {
  // The constructor already creates a counter, so m_counter alone does not show that Initialize
  // ran.
  if (!m_counter || m_adjusted == nullptr) return ZRHR_ERR_INTERNAL;
  if (rows == nullptr || ht_codes == nullptr) return ZRHR_ERR_PARAM;
  // Without a raw array the counts go straight into the adjusted one, unscaled.
  m_counter->DoDotCount(rows, heads, ink_num, ht_codes, lines, bytes_per_line, plane_distance,
                        m_raw != nullptr ? m_raw : m_adjusted);
  return ZRHR_OK;
}

int CDotCounter::AdjustmentDotCount() {
  if (!m_counter) return ZRHR_ERR_INTERNAL;
  // Adds to the adjusted counts and leaves the raw ones, so a second call adds the same dots
  // again: 10 raw dots at factor 1 and divisor 1 would become 20.
  m_counter->AdjustmentDotCount(m_adjusted, m_raw);
  return ZRHR_OK;
}
