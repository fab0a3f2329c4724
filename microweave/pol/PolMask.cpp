/*
 * Builds the byte patterns that are ANDed onto raster lines, and keeps the state that finds them
 * again. PMM_Alloc_POLMaskPattern fills the crpm table, whose cells (a row per POL index, a column
 * per colour or just one) hold record numbers or 0xFFFF for no mask, and then has
 * PMM_MakeEntryPattern build the rows of each record in use. PMM_ReAlloc_POLMaskPattern does this
 * again for a later page and takes over matching records. PMM_GetInternalValue follows a cell to
 * its record, and the LHT function picks a layer from the values found there. The masking
 * functions work apart from that state, on a PMM_MASK_INFO alone.
 */
#include "microweave/pol/PolMask.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>

#include "microweave/logic/MleEngine.h"

namespace {

// The values of x -> (13x + 7) mod m from x0 over m steps.
std::vector<int> Sequence(int m, int x0) {
  std::vector<int> v;
  int x = x0;
  for (int i = 0; i < m; ++i) {
    // For m a power of two of at least 4 this visits each value from 0 to m - 1 exactly once and
    // ends on x0. With m = 32 and x0 = 31 it begins 26, 25, 12, 3.
    x = (13 * x + 7) % m;
    v.push_back(x);
  }
  return v;
}

// A table that already holds values is kept, so each build may ask for it again. Without keepZero
// the table is one short of m, as zero turns up once: 63 values for m = 64.
template <class T>
std::int32_t Fill(ZrfList<T>& table, int m, bool keepZero, std::int32_t code) {
  if (!table.empty()) return 0;
  try {
    for (int x : Sequence(m, m - 1))
      if (keepZero || x != 0) table.push_back(static_cast<T>(x));
  } catch (const std::bad_alloc&) {
    return code;
  }
  return 0;
}

// One kernel for both forms: the second pattern is taken when present. The
// line is cut into runs over which neither pattern wraps; each run is a plain
// AND of contiguous bytes from pattern positions pos (and pos2), which the
// compiler turns into wide words.
template <bool kTwo>
void MaskRun(const std::uint8_t* in, std::uint32_t n, const PMM_MASK_INFO* m, std::uint32_t pos, std::uint32_t pos2,
             std::uint8_t* out) {
  std::uint32_t j = 0;
  while (j < n) {
    // Needs pos < len and pos2 < len2, which Mask ensures; each run then has at least one byte and
    // the loop ends. With len = 64, pos = 60 and n = 100 the runs are 4, 64 and 32 bytes.
    std::uint32_t run = std::min(n - j, m->len - pos);
    if constexpr (kTwo) run = std::min(run, m->len2 - pos2);
    const std::uint8_t* a = in + j;
    const std::uint8_t* p1 = m->pattern + pos;
    std::uint8_t* o = out + j;
    if constexpr (kTwo) {
      const std::uint8_t* p2 = m->pattern2 + pos2;
      for (std::uint32_t i = 0; i < run; ++i) o[i] = static_cast<std::uint8_t>(a[i] & p1[i] & p2[i]);
      pos2 += run;
      if (pos2 == m->len2) pos2 = 0;
    } else {
      for (std::uint32_t i = 0; i < run; ++i) o[i] = static_cast<std::uint8_t>(a[i] & p1[i]);
    }
    pos += run;
    if (pos == m->len) pos = 0;
    j += run;
  }
}

// The first pattern is applied bytewise until its position is a word (four
// bytes), then a word at a time. The current generation's second pattern
// follows bytewise in the first phase; from the word phase on its position
// is a word index: rounded down to a multiple of 4 where the first pattern
// reaches its word boundary. The older generation reads it contiguously.
template <bool kTwo>
void Mask(const std::uint8_t* in, std::int32_t length, const PMM_MASK_INFO* m, std::uint8_t* out) {
  // When the mask or the length is unusable the output is left untouched, not copied from the
  // input.
  if (length <= 0 || m == nullptr || m->pattern == nullptr || m->len == 0) return;
  if (kTwo && (m->pattern2 == nullptr || m->len2 == 0)) return;
  const auto n = static_cast<std::uint32_t>(length);
  const std::uint32_t pos = m->start % m->len;
  const std::uint32_t pos2 = kTwo ? m->start2 % m->len2 : 0;
  if (!kTwo || kMwQ3) return MaskRun<kTwo>(in, n, m, pos, pos2, out);
  // Bytes up to the first pattern's next multiple of 4: pos = 5 gives 3, pos = 8 gives 0. A short
  // line may end before that.
  const std::uint32_t lead = std::min((4 - pos % 4) % 4, n);
  MaskRun<kTwo>(in, lead, m, pos, pos2, out);
  if (lead == n) return;
  std::uint32_t word2 = (pos2 + lead) % m->len2;
  // With pos = 5, pos2 = 6 and len2 = 64, three lead bytes bring the second pattern to 9, and the
  // word phase takes it from 8. So the byte at 8, already used as the last lead byte, is read
  // again.
  word2 -= word2 % 4;
  MaskRun<kTwo>(in + lead, n - lead, m, (pos + lead) % m->len, word2, out + lead);
}

}  // namespace

std::int32_t PMM_Alloc_OffsetTable_1B(ICM_RESOURCE* icm) { return Fill(icm->table4, 64, false, PMM_ERR_MEM_TABLE4); }
std::int32_t PMM_Alloc_OffsetTable_2B(ICM_RESOURCE* icm) { return Fill(icm->table5, 32, false, PMM_ERR_MEM_TABLE5); }
// Keeps the zero, so the table has 32 values; its size is the period in PMM_GetReadingPosition.
std::int32_t PMM_Alloc_OffsetTable_9(ICM_RESOURCE* icm) { return Fill(icm->table9, 32, true, PMM_ERR_MEM_TABLE9); }

// Counts the rows after which a chain of rotated 64-bit words repeats. One pass over the offsets
// turns the word by their sum, and h passes are needed until the total is a whole turn. The 63
// offsets of the table filled for one bit sum to 2016; 2016 % 64 = 32, so h = 64 / 32 = 2 and the
// height is 126, or max if that is smaller. bits may not exceed 64, as p is a divisor.
int PMM_Get_DisPOLMaskPatternHeight(int bits, int max, int count, const std::int8_t* values) {
  if (bits < 1 || count < 1 || values == nullptr) return std::min(1, max);
  const int p = 64 / bits;
  long sum = 0;
  for (int i = 0; i < count; ++i) sum += values[i];
  const int r = static_cast<int>(sum % p);
  const int h = r != 0 ? p / std::gcd(r < 0 ? -r : r, p) : 1;
  return std::min(h * count, max);
}

// Thresholds a dither matrix into one mask row and its complement. Phases past half the period
// read the matrix from the mirrored phase and take the high thresholds instead of the low ones.
// With period 4, phases 1 and 3 both start at matrix row 1, one setting dots with t < threshold,
// the other those with t >= 255 - threshold, so they share no dot while the threshold is below
// 128.
void d_mask(int bits, int phase, int dots, int period, int threshold, int width, int height, int step,
            const std::uint8_t* matrix, std::uint8_t* out, std::uint8_t* outInverse) {
  if (width < 1 || height < 1 || matrix == nullptr || (bits != 1 && bits != 2)) return;
  const unsigned dotBits = bits == 1 ? 1u : 3u;
  const bool upper = phase > period / 2;
  const int rowPhase = upper ? period - phase : phase;
  // The second modulo keeps the row in range for negative values, here and after each step: height
  // 8, row 2 and step -3 give row 7.
  int row = ((rowPhase % height) + height) % height;
  int col = 0;
  unsigned acc = 0;
  int filled = 0;
  std::size_t o = 0;
  for (int d = 0; d < dots; ++d) {
    const std::uint8_t t =
        matrix[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)];
    const bool on = upper ? t >= 255 - threshold : t < threshold;
    // The first dot ends in the top bits. With two bits a dot, on, off, on, on gives 0xCF.
    acc = (acc << bits) | (on ? dotBits : 0u);
    filled += bits;
    // Only full bytes are written, so dots * bits must be a multiple of 8 or the last dots are
    // lost. Dither passes whole rows.
    if (filled == 8) {
      out[o] = static_cast<std::uint8_t>(acc);
      outInverse[o] = static_cast<std::uint8_t>(~acc);
      ++o;
      acc = 0;
      filled = 0;
    }
    if (++col == width) {
      col = 0;
      row = (((row + step) % height) + height) % height;
    }
  }
}

// Doubles each bit of x, the upper four into high and the lower four into low: 0xA1 gives 0xCC and
// 0x03. The results are ORed in, so the caller clears both bytes first.
void PMM_Expand_BitFlagTwice(std::uint8_t x, std::uint8_t* high, std::uint8_t* low) {
  std::uint8_t h = 0, l = 0;
  for (int i = 0; i < 4; ++i) {
    if (x & (1u << i)) l = static_cast<std::uint8_t>(l | (3u << (2 * i)));
    if (x & (1u << (i + 4))) h = static_cast<std::uint8_t>(h | (3u << (2 * i)));
  }
  *high = static_cast<std::uint8_t>(*high | h);
  *low = static_cast<std::uint8_t>(*low | l);
}

std::int32_t PMM_Alloc_POLMaskWork(PMM_WORK* work, int k, const ICM_MASK_ENTRY* entries, int n) {
  ZrfScope lists(work->zrf);
  for (int i = 0; i < k; ++i) {
    const ICM_MASK_ENTRY& e = entries[i];
    // Only the first entry with one of these flags counts; each path below it returns.
    if (!(e.mask_flags & 0x30u)) continue;
    const int c = static_cast<int>(e.p_mask_value.size());
    if (c > 1) return PMM_ERR_WORK_VALUES;
    work->value_num = static_cast<std::int16_t>(c);
    if (c == 0) return 0;
    // Points into the entry's own list, so the entries must outlive the work record and that list
    // must not change.
    work->values = e.p_mask_value.data();
    const std::uint32_t v = e.p_mask_value[0] & 0xFFu;
    work->first_inverse = static_cast<std::uint16_t>(~e.p_mask_value[0]);
    try {
      // The multiplication repeats the low byte four times: 0x0F becomes 0x0F0F0F0F, and its
      // inverse 0xF0F0F0F0. A negative n gives no words.
      work->work_pattern.assign(static_cast<std::size_t>(std::max(n, 0)), v * 0x01010101u);
      work->work_inverse.assign(static_cast<std::size_t>(std::max(n, 0)), ~(v * 0x01010101u));
    } catch (const std::bad_alloc&) {
      return PMM_ERR_MEM_WORK;
    }
    return 0;
  }
  return 0;
}

void PMM_ShiftPOLMaskPattern(PMM_WORK* work, int n, int s, int d, int a) {
  if (work->work_pattern.empty() || n < 1 || d == 0) return;
  // Saved before the loop, which overwrites element 0 while the other words are still to be
  // derived from it. A second call starts from the word the first call left there.
  const std::uint32_t first = work->work_pattern[0];
  const int count = std::min<int>(n, static_cast<int>(work->work_pattern.size()));
  for (int i = 0; i < count; ++i) {
    // Shares a steps among d words, the first a % d of them taking one more: a = 7 and d = 3 give
    // 3, 2 and 2. Each step turns the word by s bits.
    const int steps = a / d + (i < a % d ? 1 : 0);
    const auto w = std::rotr(first, (steps * s) % 32);
    work->work_pattern[static_cast<std::size_t>(i)] = w;
    work->work_inverse[static_cast<std::size_t>(i)] = ~w;
  }
}

void PMM_Masking_RasterData_pol(const std::uint8_t* in, std::int32_t length, const PMM_MASK_INFO* mask,
                                std::uint8_t* out) {
  Mask<false>(in, length, mask, out);
}

void PMM_Masking_RasterData_polpol(const std::uint8_t* in, std::int32_t length, const PMM_MASK_INFO* mask,
                                   std::uint8_t* out) {
  Mask<true>(in, length, mask, out);
}

// ---- pattern build per mask entry ----------------------------------------------------

namespace {

// Writes the most significant byte first whatever the host's byte order, so the top bit of v is
// the top bit of p[0].
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// Number of the pattern (or threshold) of pass k of P passes spread over the
// entry's {lo, hi} range.
int Spread(int lo, int hi, int k, int passes) {
  const int g = hi - lo + 1;
  const int q = passes > 0 ? (k + 1) * g / passes : 0;
  // The one is added except at the end of the range, where it would pass hi. For 1 to 8 over four
  // passes q is 2, 4, 6 and 8, and the results are 3, 5, 7 and 8.
  return lo - 1 + q + (q != g ? 1 : 0);
}

// Builds one 64-byte row per pass as eight 64-bit words, each the one before it rotated by the
// next offset. The whole set is made once for each value of table 8, which is added to the
// offsets.
std::int32_t RotatedWords(ICM_RESOURCE* icm, const ICM_MASK_ENTRY& e, int passes, PMM_DIS_POL_MASK* rec) {
  const bool one = (e.mask_flags & 1u) != 0;
  std::int32_t rc = one ? PMM_Alloc_OffsetTable_1B(icm) : PMM_Alloc_OffsetTable_2B(icm);
  if (rc != 0) return rc;
  const ZrfList<std::int8_t>& offs = one ? icm->table4 : icm->table5;
  // With two bits a dot the rotation is doubled, so it is always even and no bit pair is split.
  const int mul = one ? 1 : 2;
  const std::size_t blocks = std::max<std::size_t>(icm->table8.size(), 1);
  rec->row_len = 64;
  rec->row_num = passes;
  // This is the size of one block; the buffers hold one such block after another.
  rec->pattern_size = 64u * static_cast<std::uint32_t>(passes);
  rec->pattern.assign(blocks * rec->pattern_size, 0);
  rec->inverse.assign(blocks * rec->pattern_size, 0);
  std::vector<std::uint64_t> start(static_cast<std::size_t>(passes));
  for (int k = 0; k < passes; ++k) {
    int number;
    if (!e.p_mask_value.empty()) {
      // An explicit list must name a value for every pass; only an entry without a list spreads
      // its range.
      if (static_cast<std::size_t>(k) >= e.p_mask_value.size()) return PMM_ERR_BAD_ENTRY;
      number = e.p_mask_value[static_cast<std::size_t>(k)];
    } else {
      number = std::max(Spread(e.size[1], e.size[2], k, passes), 0);
    }
    // Numbers count from 1: number 3 gives index 2, the words 4 and 5 of table 1. Zero and below
    // take the first pair.
    const std::size_t index = number > 0 ? static_cast<std::size_t>(number - 1) : 0;
    // The start word's index comes from the resource: it must name a word pair of table 1.
    if (2 * index + 1 >= icm->table1.size()) return PMM_ERR_BAD_ENTRY;
    start[static_cast<std::size_t>(k)] = std::uint64_t{icm->table1[2 * index]} << 32 | icm->table1[2 * index + 1];
  }
  for (std::size_t b = 0; b < blocks; ++b) {
    const int t8 = icm->table8.empty() ? 0 : icm->table8[b];
    // The offset position runs on from pass to pass and starts again only with a new block, so
    // every block uses the same offsets apart from its table 8 value.
    std::size_t cycle = 0;
    for (int k = 0; k < passes; ++k) {
      std::uint64_t v = start[static_cast<std::size_t>(k)];
      for (int i = 0; i < 8; ++i) {
        // Brings the sum into 0 to 63 even when it is negative. A table 8 value of 10 and an
        // offset of 26 with mul = 2 give 72, a rotation by 8.
        const int rot = (((t8 + offs[cycle]) * mul) % 64 + 64) % 64;
        v = std::rotr(v, rot);
        cycle = (cycle + 1) % offs.size();
        const std::size_t at =
            b * rec->pattern_size + static_cast<std::size_t>(k) * 64 + static_cast<std::size_t>(i) * 8;
        Put64(&rec->pattern[at], v);
        Put64(&rec->inverse[at], ~v);
      }
    }
  }
  return 0;
}

// Builds all rows from a single chain of rotated words. Column j of a row takes the word 180 * j
// steps further on, so the result depends only on the flags, the pass count and the shared tables,
// not on the entry's own values.
std::int32_t RotatedWordsWithHeight(ICM_RESOURCE* icm, const ICM_MASK_ENTRY& e, int passes, PMM_DIS_POL_MASK* rec) {
  const bool one = (e.mask_flags & 4u) != 0;
  std::int32_t rc = one ? PMM_Alloc_OffsetTable_1B(icm) : PMM_Alloc_OffsetTable_2B(icm);
  if (rc != 0) return rc;
  const ZrfList<std::int8_t>& offs = one ? icm->table4 : icm->table5;
  const ZrfList<std::uint32_t>& words = one ? icm->table2 : icm->table3;
  if (words.size() < 2) return PMM_ERR_BAD_ENTRY;
  const int mul = one ? 1 : 2;
  // Further rows would only repeat these, so row_num can be smaller than the pass count.
  const int h = PMM_Get_DisPOLMaskPatternHeight(mul, passes, static_cast<int>(offs.size()), offs.data());
  rec->row_len = 64;
  rec->row_num = h;
  rec->pattern_size = 64u * static_cast<std::uint32_t>(std::max(h, 0));
  rec->pattern.assign(rec->pattern_size, 0);
  rec->inverse.assign(rec->pattern_size, 0);
  std::uint64_t v = std::uint64_t{words[0]} << 32 | words[1];
  std::size_t cycle = 0;
  // The last column starts at step 7 * 180 = 1260 and needs h more steps. Step 181 with h = 126,
  // for example, fills row 1 of column 1, at byte 1 * 64 + 8 = 72.
  for (int n = 0; n < h + 1260; ++n) {
    v = std::rotr(v, ((offs[cycle] * mul) % 64 + 64) % 64);
    cycle = (cycle + 1) % offs.size();
    for (int j = 0; j < 8; ++j)
      if (180 * j <= n && n < 180 * j + h) {
        const std::size_t at = static_cast<std::size_t>(n - 180 * j) * 64 + static_cast<std::size_t>(j) * 8;
        Put64(&rec->pattern[at], v);
        Put64(&rec->inverse[at], ~v);
      }
  }
  return 0;
}

// Takes shift_a as the row length in bytes, shift_b as the number of the table 6 matrix and
// shift_c as the matrix step that d_mask makes at each wrap.
std::int32_t Dither(const ICM_RESOURCE* icm, const ICM_MASK_ENTRY& e, int passes, PMM_DIS_POL_MASK* rec) {
  const std::uint32_t len = e.shift_a;
  // Rows are masked four bytes at a time: they must be whole words.
  if (len == 0 || len % 4 != 0 || e.shift_b >= icm->table6.size()) return PMM_ERR_BAD_ENTRY;
  const ICM_TABLE6_ENTRY& t6 = icm->table6[e.shift_b];
  const int width = t6.a, height = t6.b;
  // d_mask reads the matrix without a check of its own, so all width * height thresholds must be
  // there.
  if (width < 1 || height < 1 || t6.bytes.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return PMM_ERR_BAD_ENTRY;
  const int bits = icm->bit_len == 2 ? 2 : 1;
  const int dots = static_cast<int>(len * 8 / static_cast<std::uint32_t>(bits));
  rec->row_len = len;
  rec->row_num = passes;
  rec->pattern_size = len * static_cast<std::uint32_t>(passes);
  rec->pattern.assign(rec->pattern_size, 0);
  rec->inverse.assign(rec->pattern_size, 0);
  for (int k = 0; k < passes; ++k) {
    int thr;
    if (!e.has_size) {
      if (static_cast<std::size_t>(k) >= e.p_mask_value.size()) return PMM_ERR_BAD_ENTRY;
      thr = e.p_mask_value[static_cast<std::size_t>(k)] & 0xFF;
    } else {
      const int g = e.size[2] - e.size[1] + 1;
      const int q = (k + 1) * g / passes;
      // Gives the same numbers as Spread, but at least 1, since a threshold of 0 would set no dot
      // in the lower phases. For 1 to 8 over four passes: 3, 5, 7, 8.
      thr = std::max(e.size[1] + q - (q == g ? 1 : 0), 1);
    }
    d_mask(bits, k, dots, passes, thr, width, height, e.shift_c, t6.bytes.data(),
           &rec->pattern[static_cast<std::size_t>(k) * len], &rec->inverse[static_cast<std::size_t>(k) * len]);
  }
  return 0;
}

std::int32_t Stored(const ICM_RESOURCE* icm, const ICM_MASK_ENTRY& e, int passes, PMM_DIS_POL_MASK* rec) {
  const std::uint32_t len = e.disperse_a;
  if (len == 0 || len % 4 != 0 || e.disperse_b >= icm->table7.size()) return PMM_ERR_BAD_ENTRY;
  const ICM_TABLE7_ENTRY& t7 = icm->table7[e.disperse_b];
  // The first half of the stored rows are patterns and the second half their inverses. With 16
  // rows, pass k uses rows k and 8 + k, and at most 8 passes fit.
  if (passes > t7.len / 2) return PMM_ERR_STORED_ROWS;
  const auto n = static_cast<std::size_t>(std::max<int>(t7.n, 0));
  if (n == 0 || t7.data.size() < n * static_cast<std::size_t>(t7.len)) return PMM_ERR_BAD_ENTRY;
  const bool doubled = icm->bit_len == 2;
  rec->row_len = len;
  rec->row_num = passes;
  rec->pattern_size = len * static_cast<std::uint32_t>(passes);
  rec->pattern.assign(rec->pattern_size, 0);
  rec->inverse.assign(rec->pattern_size, 0);
  try {
    // PMM_GetInternalValue hands these out; of the four builders only this one sets them.
    rec->values = t7.words;
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_STORED_VALUES;
  }
  auto row = [&](std::size_t src, std::uint8_t* out) {
    const std::uint8_t* s = &t7.data[src * n];
    std::vector<std::uint8_t> wide;
    if (doubled) {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t hi = 0, lo = 0;
        PMM_Expand_BitFlagTwice(s[i], &hi, &lo);
        wide.push_back(hi);
        wide.push_back(lo);
      }
    } else {
      wide.assign(s, s + n);
    }
    // The stored row is repeated or cut to the row length: 6 bytes fill 16 as 6, 6 and 4.
    for (std::uint32_t i = 0; i < len; ++i) out[i] = wide[i % wide.size()];
  };
  for (int k = 0; k < passes; ++k) {
    row(static_cast<std::size_t>(k), &rec->pattern[static_cast<std::size_t>(k) * len]);
    row(static_cast<std::size_t>(t7.len / 2 + k), &rec->inverse[static_cast<std::size_t>(k) * len]);
  }
  return 0;
}

}  // namespace

std::int32_t PMM_MakeEntryPattern(ICM_RESOURCE* icm, int index, int passes, PMM_DIS_POL_MASK* rec) {
  if (index < 0 || static_cast<std::size_t>(index) >= icm->p_mask_entry.size() || passes < 1) return PMM_ERR_BAD_ENTRY;
  const ICM_MASK_ENTRY& e = icm->p_mask_entry[static_cast<std::size_t>(index)];
  rec->entry_index = static_cast<std::uint16_t>(index);
  rec->entry_flags = e.mask_flags;
  try {
    // The first matching kind wins when an entry has several of these bits. An entry with none of
    // them returns 0 and gets no rows.
    if (e.mask_flags & 0x3u) return RotatedWords(icm, e, passes, rec);
    if (e.mask_flags & 0xCu) return RotatedWordsWithHeight(icm, e, passes, rec);
    if (e.mask_flags & 0x40u) return Dither(icm, e, passes, rec);
    if (e.mask_flags & 0x200u) return Stored(icm, e, passes, rec);
  } catch (const std::bad_alloc&) {
    // Must test the bits in the same order as the calls above, or the code would name another
    // builder.
    return (e.mask_flags & 0x3u)    ? PMM_ERR_MEM_ROTATED
           : (e.mask_flags & 0xCu)  ? PMM_ERR_MEM_ROTATED_HEIGHT
           : (e.mask_flags & 0x40u) ? PMM_ERR_MEM_DITHER
                                    : PMM_ERR_MEM_STORED;
  }
  return 0;
}

// ---- CRPM table, dispersed records, internal values ----------------------------------

int PMM_Find_POLMaskPattern(const PMM_STATE* st, const ICM_RESOURCE* icm, int p, int q, int exclude) {
  // Looks for an entry in use, other than exclude, with pass count q and the same mask parameters
  // as entry p. Records past the entry count belong to feed-transition rows and are not
  // candidates.
  const auto k = static_cast<int>(std::min(icm->p_mask_entry.size(), st->records.size()));
  if (p < 0 || p >= static_cast<int>(icm->p_mask_entry.size())) return -1;
  const ICM_MASK_ENTRY& me = icm->p_mask_entry[static_cast<std::size_t>(p)];
  for (int i = 0; i < k; ++i) {
    const ICM_MASK_ENTRY& mi = icm->p_mask_entry[static_cast<std::size_t>(i)];
    if (i == exclude || st->records[static_cast<std::size_t>(i)].entry_index == 0xFFFF || mi.mask_value_num != q ||
        mi.mask_flags != me.mask_flags)
      continue;
    // Which fields matter depends on the kind. For the 0xC kinds equal flags and pass count are
    // enough, as their rows come from shared tables.
    bool same = true;
    if (me.mask_flags & 0x3u) same = mi.size[1] == me.size[1] && mi.size[2] == me.size[2];
    if (me.mask_flags & 0x40u)
      same = same && mi.size[1] == me.size[1] && mi.size[2] == me.size[2] && mi.shift_b == me.shift_b &&
             mi.shift_c == me.shift_c;
    if (me.mask_flags & 0x200u) same = mi.disperse_a == me.disperse_a && mi.disperse_b == me.disperse_b;
    if (same) return i;
  }
  return -1;
}

namespace {

// Works in a fixed order: the table, its feed-transition rows, the marking of records in use, the
// sharing of records, and only then the patterns. Sharing can drop a record or change what a cell
// names, so building rows earlier would waste work.
std::int32_t BuildState(PMM_STATE* st, ICM_RESOURCE* icm, MLE_INSTANCE* mle, int inkNum, const std::uint8_t* inks,
                        ZrfList<PMM_DIS_POL_MASK>* previous) {
  st->crpm.clear();
  st->records.clear();
  st->crpm_rows = st->crpm_columns = st->crpm_extra = 0;
  const int pol = icm->pol_num;
  // The state stays empty, and PMM_GetInternalValue then reports no rows and no values.
  if (pol == 0) return 0;
  const int k = static_cast<int>(icm->p_mask_entry.size());
  const int cols = st->per_colour ? std::max(inkNum, 0) : 1;
  const int t = mle ? MLE_GetFtransCalcPassNum(mle) : 0;
  // The first feed-transition POL keeps a row among the model's own, so only the others need one:
  // 10 POLs and 3 transition passes give 12 rows.
  const int extraRows = t > 0 ? t - 1 : 0;
  const int rows = pol + extraRows;
  try {
    st->crpm.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0xFFFF);
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_CRPM;
  }
  st->crpm_rows = static_cast<std::uint16_t>(rows);
  st->crpm_columns = static_cast<std::uint16_t>(cols);
  auto at = [&](int p, int c) -> std::uint16_t& {
    return st->crpm[static_cast<std::size_t>(p) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
  };
  if (st->per_colour) {
    ZrfList<std::uint8_t> codes;
    if (st->layered && icm->p_stack)
      codes = icm->p_stack->column_ink;
    else
      codes.assign(icm->p_line_ink.begin(),
                   icm->p_line_ink.begin() + std::min<std::size_t>(icm->column_num, icm->p_line_ink.size()));
    // The model's table is laid out by its own columns, not by the order of inks: with cc = 4, POL
    // 2 and column 1 read element 9. A cell past the end of a short table keeps 0xFFFF.
    const std::size_t cc = codes.size();
    for (int j = 0; j < cols; ++j) {
      const auto it = std::find(codes.begin(), codes.end(), inks[j]);
      // An ink that is no column has no mask (the table row of the next POL
      // index is not read in its place).
      if (it == codes.end()) continue;
      const auto column = static_cast<std::size_t>(it - codes.begin());
      for (int p = 0; p < pol; ++p) {
        const std::size_t i = static_cast<std::size_t>(p) * cc + column;
        if (i < icm->p_pol_table.size()) at(p, j) = icm->p_pol_table[i];
      }
    }
  } else {
    for (int p = 0; p < pol && static_cast<std::size_t>(p) < icm->p_pol_table.size(); ++p)
      at(p, 0) = icm->p_pol_table[static_cast<std::size_t>(p)];
  }
  if (extraRows > 0 && mle != nullptr) {
    MLE_SetFtransCalcPOLIndex(mle, pol);
    const int f = MLE_GetFtransCalcPOLIndex(mle);
    // Counts the columns whose entry turns up again further right, so cols - dup is the number of
    // distinct cells. Entries 3, 5, 3, 7 give 4 - 1 = 3, and two extra rows then reserve 6
    // records. An empty cell counts as a value too, so some records may stay unused.
    int dup = 0;
    if (f >= 0 && f < pol)
      for (int j = 0; j < cols; ++j)
        for (int l = j + 1; l < cols; ++l)
          if (at(f, j) == at(f, l)) {
            ++dup;
            break;
          }
    st->crpm_extra = static_cast<std::uint16_t>(t >= 2 ? (cols - dup) * extraRows : 0);
  }
  try {
    // Records 0 to k - 1 go by entry number; those of the extra rows follow from k on.
    st->records.assign(static_cast<std::size_t>(k + st->crpm_extra), PMM_DIS_POL_MASK{});
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_RECORDS;
  }
  bool table9 = false;
  for (int p = 0; p < pol; ++p) {
    // Entries that only skipped POLs name are not marked, so no rows are built for them.
    if (mle != nullptr && !MLE_FindPOLIndex(mle, p)) continue;
    for (int c = 0; c < cols; ++c) {
      const std::uint16_t e = at(p, c);
      if (e == 0xFFFF) continue;
      // The POL table names mask entries: one it cannot name is refused.
      if (e >= k) return PMM_ERR_BAD_ENTRY;
      st->records[e].entry_index = e;
      if (icm->p_mask_entry[e].mask_flags & 0xA000u) table9 = true;
    }
  }
  // Feed-transition rows: the first feed-transition POL may share a record
  // with an equal entry of the same pass count; the later rows get records of
  // their own (from K on), built from the entry of their column with their
  // own pass count. The older generation first looks, for each later row,
  // for an entry in use that already has that row's pass count.
  std::vector<int> extraPasses(st->crpm_extra, 0);
  if (mle != nullptr && st->crpm_extra > 0) {
    const int f = MLE_GetFtransCalcPOLIndex(mle);
    std::size_t next = 0;
    for (int c = 0; f >= 0 && f < pol && c < cols; ++c) {
      std::uint16_t e = at(f, c);
      bool earlier = false;
      // Each distinct entry is handled once, at its first column; the loops below bring the
      // columns to its right along.
      for (int l = 0; l < c; ++l) earlier = earlier || at(f, l) == e;
      if (earlier || e == 0xFFFF || e >= k) continue;
      if constexpr (kMwQ3) {
        // Keeps the model's entry, as e may be replaced further down.
        const std::uint16_t a = e;
        for (int r = pol; r < rows; ++r) {
          // Nothing is excluded here, so the entry itself is found when it already has this row's
          // pass count.
          const int found = PMM_Find_POLMaskPattern(st, icm, a, MLE_GetFtransCalcPOL(mle, r), -1);
          std::uint16_t slot;
          if (found >= 0) {
            slot = static_cast<std::uint16_t>(found);
          } else {
            if (next >= extraPasses.size()) continue;
            slot = static_cast<std::uint16_t>(k + static_cast<int>(next));
            st->records[static_cast<std::size_t>(k) + next].entry_index = a;
            extraPasses[next++] = MLE_GetFtransCalcPOL(mle, r);
          }
          for (int l = c; l < cols; ++l)
            if (at(f, l) == a) at(r, l) = slot;
        }
      }
      // The entry itself is excluded, because only a different one with this POL's pass count lets
      // its record be given up.
      const int i = PMM_Find_POLMaskPattern(st, icm, e, MLE_GetFtransCalcPOL(mle, f), e);
      if (i >= 0) {
        for (int l = c; l < cols; ++l)
          if (at(f, l) == e) at(f, l) = static_cast<std::uint16_t>(i);
        // Its record is given up only when no other POL index still uses it.
        if (std::find(st->crpm.begin(), st->crpm.end(), e) == st->crpm.end()) st->records[e].entry_index = 0xFFFF;
        e = static_cast<std::uint16_t>(i);
      }
      if constexpr (!kMwQ3) {
        for (int r = pol; r < rows && next < extraPasses.size(); ++r, ++next) {
          for (int l = c; l < cols; ++l) at(r, l) = static_cast<std::uint16_t>(k + static_cast<int>(next));
          // The record lies past k but still names the entry whose parameters it uses. Its own
          // pass count waits in extraPasses until the rows are built at the end.
          st->records[static_cast<std::size_t>(k) + next].entry_index = e;
          extraPasses[next] = MLE_GetFtransCalcPOL(mle, r);
        }
      }
    }
  }
  // Filled only when an entry in use reads at pass positions, and at most once, as the table is
  // kept in the resource.
  if (table9)
    if (std::int32_t rc = PMM_Alloc_OffsetTable_9(icm)) return rc;
  for (int i = 0; i < k; ++i) {
    PMM_DIS_POL_MASK& rec = st->records[static_cast<std::size_t>(i)];
    if (rec.entry_index == 0xFFFF) continue;
    int passes = icm->p_mask_entry[static_cast<std::size_t>(i)].mask_value_num;
    // An entry without its own pass count takes that of the feed-transition
    // POL that holds it (the current generation includes the first one,
    // whose row keeps the model's entries); one that none holds has no rows.
    if (passes < 1 && !kMwQ3 && mle != nullptr && MLE_GetFtransCalcPassNum(mle) != 0) {
      const int f = MLE_GetFtransCalcPOLIndex(mle);
      for (int c = 0; f >= 0 && f < pol && c < cols && passes < 1; ++c)
        if (at(f, c) == i) passes = MLE_GetFtransCalcPOL(mle, f);
    }
    if (passes < 1) continue;
    // A record of the previous page for the same entry and pass count gives
    // its rows up instead of their being built again.
    bool reused = false;
    // The row count is compared with the pass count, so a record whose height was cut below its
    // passes does not match and is built again.
    if (previous != nullptr)
      for (PMM_DIS_POL_MASK& old : *previous)
        if (old.entry_index == rec.entry_index && old.row_num == passes && !old.pattern.empty()) {
          rec = std::move(old);
          // An empty pattern fails the test above, so the same old record cannot be taken twice.
          old = PMM_DIS_POL_MASK{};
          reused = true;
          break;
        }
    if (reused) continue;
    if (std::int32_t rc = PMM_MakeEntryPattern(icm, i, passes, &rec)) return rc;
  }
  for (std::size_t x = 0; x < extraPasses.size(); ++x) {
    PMM_DIS_POL_MASK& rec = st->records[static_cast<std::size_t>(k) + x];
    // Skips reserved records that no row took. The others are always built anew, without a look at
    // the previous page.
    if (rec.entry_index == 0xFFFF || extraPasses[x] < 1) continue;
    if (std::int32_t rc = PMM_MakeEntryPattern(icm, rec.entry_index, extraPasses[x], &rec)) return rc;
  }
  return 0;
}

}  // namespace

namespace {

bool ReadsAtPassPositions(const ICM_RESOURCE* icm) {
  return std::any_of(icm->p_mask_entry.begin(), icm->p_mask_entry.end(),
                     [](const ICM_MASK_ENTRY& e) { return (e.mask_flags & 0xA000u) != 0; });
}

}  // namespace

namespace {
std::int32_t FillColumnBytes(PMM_STATE* st, const ICM_RESOURCE* icm, const MLE_INSTANCE* mle, int inkNum,
                             const std::uint8_t* inks);
}  // namespace

std::int32_t PMM_FillColumnByteTable(PMM_STATE* st, const ICM_RESOURCE* icm, const MLE_INSTANCE* mle, int inkNum,
                                     const std::uint8_t* inks) {
  ZrfScope lists(st->zrf);
  try {
    // The inner function catches a refusal only for the table itself; the copy of the ink list can
    // throw as well and ends here with the same code.
    return FillColumnBytes(st, icm, mle, inkNum, inks);
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_COLUMN_BYTES;
  }
}

namespace {

// Gives every row and column a byte from the unit table, either by the column's nozzle or by the
// column of its ink. A column whose ink the model does not list keeps 0.
std::int32_t FillColumnBytes(PMM_STATE* st, const ICM_RESOURCE* icm, const MLE_INSTANCE* mle, int inkNum,
                             const std::uint8_t* inks) {
  const int rows = std::max(st->cbt_rows, 0);
  const int cols = std::max(st->cbt_columns, 0);
  try {
    st->column_byte_table.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_COLUMN_BYTES;
  }
  const ZrfList<std::uint8_t>& unit = icm->p_unit_table;
  if (rows == 0 || cols == 0 || unit.empty()) return 0;
  auto at = [&](int r, int c) -> std::uint8_t& {
    return st->column_byte_table[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                 static_cast<std::size_t>(c)];
  };
  const int inks_used = std::min(cols, inks != nullptr ? std::max(inkNum, 0) : 0);
  // With this assignment the byte depends on the nozzle alone, so all rows of a column are equal
  // and the inks are not consulted.
  if (icm->nozzle_area_ink_assign != 0 && mle != nullptr) {
    for (int j = 0; j < cols; ++j) {
      const int nozzle = std::clamp(MLE_GetIndexNozzle(mle, j), 0, static_cast<int>(unit.size()) - 1);
      for (int r = 0; r < rows; ++r) at(r, j) = unit[static_cast<std::size_t>(nozzle)];
    }
    return 0;
  }
  const std::size_t cn = icm->column_num;
  if (cn == 0) return 0;
  const std::size_t unitRows = unit.size() / cn;
  if (unitRows == 0) return 0;
  ZrfList<std::uint8_t> codes;
  if (st->layered && icm->p_stack)
    codes = icm->p_stack->column_ink;
  else
    codes.assign(icm->p_line_ink.begin(), icm->p_line_ink.begin() + std::min(cn, icm->p_line_ink.size()));
  for (int j = 0; j < inks_used; ++j) {
    const auto it = std::find(codes.begin(), codes.end(), inks[j]);
    if (it == codes.end()) continue;
    const auto column = static_cast<std::size_t>(it - codes.begin());
    // The stack's ink list may be longer than the model's columns; a larger index would run into
    // the next row of the unit table.
    if (column >= cn) continue;
    // Rows past the last unit row repeat it: with 2 unit rows, cn = 6 and column 4, row 5 reads
    // element 1 * 6 + 4 = 10.
    for (int r = 0; r < rows; ++r)
      at(r, j) = unit[std::min(static_cast<std::size_t>(r), unitRows - 1) * cn + column];
  }
  return 0;
}

}  // namespace

// Turns a cell's byte and the pass number into a multiple of 4 by way of table 9. It returns 0
// when the table is not filled or the cell lies outside.
std::uint32_t PMM_GetReadingPosition(const PMM_STATE* st, const ICM_RESOURCE* icm, int row, int column,
                                     std::int32_t pass_no) {
  const auto period = static_cast<std::int64_t>(icm->table9.size());
  if (period == 0 || row < 0 || column < 0 || row >= st->cbt_rows || column >= st->cbt_columns) return 0;
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(st->cbt_columns) +
                         static_cast<std::size_t>(column);
  if (at >= st->column_byte_table.size()) return 0;
  // With 32 values, byte 5 and pass 30 give 35 % 32 = 3; the table made here holds 3 there, so the
  // position is 12. Byte 5 and pass -7 give -2, which the next line moves to 30.
  std::int64_t v = (static_cast<std::int64_t>(st->column_byte_table[at]) + pass_no) % period;
  if (v < 0) v += period;
  return static_cast<std::uint32_t>(icm->table9[static_cast<std::size_t>(v)]) * 4u;
}

std::int32_t PMM_Alloc_POLMaskPattern(PMM_STATE* st, ICM_RESOURCE* icm, MLE_INSTANCE* mle, int inkNum,
                                      const std::uint8_t* inks) {
  ZrfScope lists(st->zrf);
  // Decided once here; PMM_ReAlloc_POLMaskPattern relies on it, so this call has to come first.
  st->column_bytes = icm->pol_num != 0 && ReadsAtPassPositions(icm);
  st->column_byte_table.clear();
  // The build runs with the first page's inks, so the table is filled here
  // as well as at every later page start.
  if (st->column_bytes)
    if (std::int32_t rc = PMM_FillColumnByteTable(st, icm, mle, inkNum, inks)) return rc;
  // Refusals that BuildState does not turn into a code of its own, such as for its ink list, are
  // caught here.
  try {
    return BuildState(st, icm, mle, inkNum, inks, nullptr);
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_RECORDS;
  }
}

std::int32_t PMM_ReAlloc_POLMaskPattern(PMM_STATE* st, ICM_RESOURCE* icm, MLE_INSTANCE* mle, int inkNum,
                                        const std::uint8_t* inks) {
  if (icm->pol_num == 0) return 0;
  ZrfScope lists(st->zrf);
  if (st->column_bytes)
    if (std::int32_t rc = PMM_FillColumnByteTable(st, icm, mle, inkNum, inks)) return rc;
  const bool ftrans = mle != nullptr && MLE_GetFtransCalcPassNum(mle) > 0;
  // With a single column and no feed-transition passes neither the inks nor the pass counts change
  // the build, so the old records stay.
  if (!st->per_colour && !ftrans) return 0;
  // Moved out because BuildState clears the state's list first. They are not put back on failure:
  // the state then holds only what the build had reached.
  ZrfList<PMM_DIS_POL_MASK> previous = std::move(st->records);
  try {
    return BuildState(st, icm, mle, inkNum, inks, &previous);
  } catch (const std::bad_alloc&) {
    return PMM_ERR_MEM_RECORDS;
  }
}

std::int32_t PMM_GetInternalValue(const PMM_STATE* st, int kind, PMM_INTERNAL_VALUE* v) {
  if (kind != 0) return PMM_ERR_KIND;
  // Cleared before the lookups, so a POL or column without a record returns 0 with no values and
  // not an error.
  v->row_num = 0;
  v->value_num = 0;
  v->values = nullptr;
  if (st == nullptr || st->crpm_columns == 0 || v->pol < 0 || v->pol >= st->crpm_rows || v->column < 0) return 0;
  // The modulo lets a table with one column serve all of them: column 3 reads column 0.
  const std::uint16_t e = st->crpm[static_cast<std::size_t>(v->pol) * st->crpm_columns +
                                   static_cast<std::size_t>(v->column % st->crpm_columns)];
  if (e >= st->records.size()) return 0;
  const PMM_DIS_POL_MASK& r = st->records[e];
  v->row_num = r.row_num;
  v->value_num = static_cast<std::int32_t>(r.values.size());
  // Points into the state's record, so it holds only until the state is built again.
  v->values = r.values.empty() ? nullptr : r.values.data();
  return 0;
}

void LHT_UpdateLayerArrayOfVirtualNozzleArray(LHT* lht, int count, const int* arrays, int nozzle, int pol, int value,
                                              int mode) {
  if (!LHT_GetEnable(lht)) return;
  const auto* st = static_cast<const PMM_STATE*>(lht->pol_state);
  for (int k = 0; k < count; ++k) {
    const int va = arrays[k];
    if (va < 0 || static_cast<std::size_t>(va) >= lht->layer_of_nozzle.size() || nozzle < 0 ||
        static_cast<std::size_t>(nozzle) >= lht->layer_of_nozzle[static_cast<std::size_t>(va)].size())
      continue;
    // Fetched for every column: the record of one column says nothing of another's.
    PMM_INTERNAL_VALUE iv;
    iv.column = va;
    iv.pol = pol;
    PMM_GetInternalValue(st, 0, &iv);
    // Mode 1 compares the value as it is; other modes first add the record's row count. The wider
    // type keeps the sum from overflowing.
    const std::int64_t test = mode == 1 ? value : static_cast<std::int64_t>(value) + iv.row_num;
    // The last layer is taken when no interval holds the test value, even if it lies below the
    // first. With values 0, 4, 8 and 8 rows, a value of -3 outside mode 1 tests as 5 and gives
    // layer 1, while a test of 9 gives layer 2.
    int layer = iv.value_num > 0 ? iv.value_num - 1 : 0;
    for (int i = 0; i + 1 < iv.value_num; ++i)
      if (iv.values[i] <= test && test < iv.values[i + 1]) {
        layer = i;
        break;
      }
    const auto s = static_cast<std::size_t>(std::max<int>(lht->stack_num, 0));
    // The index table has stack_num entries per column: with 3 of them, column 2 and layer 1 read
    // element 7. Past its end the index is 0.
    const std::size_t hi = static_cast<std::size_t>(va) * s + static_cast<std::size_t>(layer);
    lht->layer_of_nozzle[static_cast<std::size_t>(va)][static_cast<std::size_t>(nozzle)] =
        static_cast<std::uint16_t>(layer);
    lht->ht_index_of_nozzle[static_cast<std::size_t>(va)][static_cast<std::size_t>(nozzle)] =
        hi < lht->layer_ht_index.size() ? lht->layer_ht_index[hi] : 0;
  }
  // Set even when every column was skipped, but not when the LHT is disabled.
  lht->last_pol = static_cast<std::uint16_t>(pol);
}

// Repeats the creation call with the nozzle count that lht already holds; a null lht is ignored.
void LHT_ResetLayerArrayOfVirtualNozzleArray(LHT* lht) {
  if (lht != nullptr) LHT_CreateLayerArrayOfVirtualNozzleArray(lht->va_nozzle_num, lht);
}
