// A model of the SML level tables' lookups, written from the rules for the
// SML suites: fixed point of 16 - ceil(log2 m) fraction bits, the forward
// lookup with its tail slope past the last level, and the inverse walk.
// Nothing of the engine's lookups is shared.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace zr::hte::smlmodel {

using I64s = std::vector<int64_t>;

// Fraction bits of a table of m levels: 16 - ceil(log2 m).
inline int64_t FractionBits(int64_t m) {
  int64_t bits = 0;
  while ((int64_t{1} << bits) < m) ++bits;
  return 16 - bits;
}

// Eight times the slope past the last level.
inline int64_t TailSlope(const I64s& t) {
  const auto m = static_cast<int64_t>(t.size());
  int64_t j = m - 2;
  while (j >= 0 && t[static_cast<size_t>(j)] == t.back()) --j;
  if (j < 0) return 0;
  const auto at = [&](int64_t k) { return t[static_cast<size_t>(std::max<int64_t>(k, 0))]; };
  const int64_t last = t.back();
  return std::max<int64_t>(0, (32 * (last - at(j - 1)) + (last - at(j - 7)) + 6 * (last - at(j - 3))) / 12);
}

// The table's value at fixed-point level x.
inline int64_t Forward(const I64s& t, int64_t x) {
  const auto m = static_cast<int64_t>(t.size());
  const int64_t s = FractionBits(m);
  if (x < 0) return 0;
  const int64_t i = x >> s, f = x & ((int64_t{1} << s) - 1);
  if (i < m - 1) return t[static_cast<size_t>(i)] + (((t[static_cast<size_t>(i + 1)] - t[static_cast<size_t>(i)]) * f + (int64_t{1} << (s - 1))) >> s);
  const int64_t d = TailSlope(t);
  return t.back() + (((i - (m - 1)) * d) >> 3) + ((f * d) >> (s + 3));
}

// The fixed-point level at which the table reaches v, walking from `start`.
inline int64_t Inverse(const I64s& t, int64_t v, int64_t start) {
  const auto m = static_cast<int64_t>(t.size());
  const int64_t s = FractionBits(m), last = m - 1;
  int64_t j = std::clamp<int64_t>(start, 0, last);
  const auto T = [&](int64_t k) { return t[static_cast<size_t>(k)]; };
  if (j == 0 && T(0) >= v) return 0;
  if (j == last && T(last) <= v) {
    const int64_t d = TailSlope(t);
    if (d == 0) return last << s;
    const int64_t over = (v - T(last)) * 8;
    return ((over / d + last) << s) + (((over % d) << s) / d);
  }
  if (T(j) < v) {
    while (j < last && T(j) < v) ++j;
    if (T(j) < v) return last << s;
  } else {
    while (j > 0 && T(j - 1) >= v) --j;
    if (j == 0) return 0;
  }
  const int64_t diff = T(j) - T(j - 1) == 0 ? 1 : T(j) - T(j - 1);
  return (j << s) - (((T(j) - v) << s) / diff);
}

}  // namespace zr::hte::smlmodel
