#include "microweave/pol/PolMask.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>

namespace {

// The values of x -> (13x + 7) mod m from x0 over m steps.
std::vector<int> Sequence(int m, int x0) {
  std::vector<int> v;
  int x = x0;
  for (int i = 0; i < m; ++i) {
    x = (13 * x + 7) % m;
    v.push_back(x);
  }
  return v;
}

template <class T>
std::int32_t Fill(std::vector<T>& table, int m, bool keepZero, std::int32_t code) {
  if (!table.empty()) return 0;
  try {
    for (int x : Sequence(m, m - 1))
      if (keepZero || x != 0) table.push_back(static_cast<T>(x));
  } catch (const std::bad_alloc&) {
    return code;
  }
  return 0;
}

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Four bytes of a cyclic pattern from position pos (any alignment).
std::uint32_t Cyclic32(const std::uint8_t* pattern, std::uint32_t len, std::uint32_t pos) {
  if (pos + 4 <= len) return Load32(pattern + pos);
  std::uint8_t b[4];
  for (std::uint32_t i = 0; i < 4; ++i) b[i] = pattern[(pos + i) % len];
  return Load32(b);
}

// One kernel for both forms: the second pattern is taken when present.
template <bool kTwo>
void Mask(const std::uint8_t* in, std::int32_t length, const PMM_MASK_INFO* m, std::uint8_t* out) {
  if (length <= 0 || m == nullptr || m->pattern == nullptr || m->len == 0) return;
  if (kTwo && (m->pattern2 == nullptr || m->len2 == 0)) return;
  const auto n = static_cast<std::uint32_t>(length);
  std::uint32_t pos = m->start % m->len;
  std::uint32_t pos2 = kTwo ? m->start2 % m->len2 : 0;
  std::uint32_t j = 0;
  auto byteStep = [&] {
    std::uint8_t v = in[j] & m->pattern[pos];
    if constexpr (kTwo) {
      v &= m->pattern2[pos2];
      pos2 = pos2 + 1 == m->len2 ? 0 : pos2 + 1;
    }
    out[j] = v;
    pos = pos + 1 == m->len ? 0 : pos + 1;
    ++j;
  };
  // Rows whose length is not a multiple of 4 are masked bytewise throughout.
  const bool words = m->len % 4 == 0;
  while (j < n && (!words || pos % 4 != 0)) byteStep();
  for (; words && j + 4 <= n; j += 4) {
    std::uint32_t w = Load32(in + j) & Load32(m->pattern + pos);
    if constexpr (kTwo) {
      w &= Cyclic32(m->pattern2, m->len2, pos2);
      pos2 += 4;
      while (pos2 >= m->len2) pos2 -= m->len2;
    }
    std::memcpy(out + j, &w, 4);
    pos = pos + 4 == m->len ? 0 : pos + 4;
  }
  while (j < n) byteStep();
}

}  // namespace

std::int32_t PMM_Alloc_OffsetTable_1B(ICM_RESOURCE* icm) { return Fill(icm->table4, 64, false, PMM_ERR_MEM_TABLE4); }
std::int32_t PMM_Alloc_OffsetTable_2B(ICM_RESOURCE* icm) { return Fill(icm->table5, 32, false, PMM_ERR_MEM_TABLE5); }
std::int32_t PMM_Alloc_OffsetTable_9(ICM_RESOURCE* icm) { return Fill(icm->table9, 32, true, PMM_ERR_MEM_TABLE9); }

int PMM_Get_DisPOLMaskPatternHeight(int bits, int max, int count, const std::int8_t* values) {
  if (bits < 1 || count < 1 || values == nullptr) return std::min(1, max);
  const int p = 64 / bits;
  long sum = 0;
  for (int i = 0; i < count; ++i) sum += values[i];
  const int r = static_cast<int>(sum % p);
  const int h = r != 0 ? p / std::gcd(r < 0 ? -r : r, p) : 1;
  return std::min(h * count, max);
}

void d_mask(int bits, int phase, int dots, int period, int threshold, int width, int height, int step,
            const std::uint8_t* matrix, std::uint8_t* out, std::uint8_t* outInverse) {
  if (width < 1 || height < 1 || matrix == nullptr || (bits != 1 && bits != 2)) return;
  const unsigned dotBits = bits == 1 ? 1u : 3u;
  const bool upper = phase > period / 2;
  const int rowPhase = upper ? period - phase : phase;
  int row = ((rowPhase % height) + height) % height;
  int col = 0;
  unsigned acc = 0;
  int filled = 0;
  std::size_t o = 0;
  for (int d = 0; d < dots; ++d) {
    const std::uint8_t t =
        matrix[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)];
    const bool on = upper ? t >= 255 - threshold : t < threshold;
    acc = (acc << bits) | (on ? dotBits : 0u);
    filled += bits;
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
  for (int i = 0; i < k; ++i) {
    const ICM_MASK_ENTRY& e = entries[i];
    if (!(e.mask_flags & 0x30u)) continue;
    const int c = static_cast<int>(e.p_mask_value.size());
    if (c > 1) return PMM_ERR_WORK_VALUES;
    work->value_num = static_cast<std::int16_t>(c);
    if (c == 0) return 0;
    work->values = e.p_mask_value.data();
    const std::uint32_t v = e.p_mask_value[0] & 0xFFu;
    work->first_inverse = static_cast<std::uint16_t>(~e.p_mask_value[0]);
    try {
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
  const std::uint32_t first = work->work_pattern[0];
  const int count = std::min<int>(n, static_cast<int>(work->work_pattern.size()));
  for (int i = 0; i < count; ++i) {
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
