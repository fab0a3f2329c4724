// Diffusion filter sets of the hybrid error-diffusion kernels, as data. A row
// lists the next-line weights from its leftmost position up to x + 1 and the
// same-line weights from x + 1 rightwards, in 1/32. Both the fast kernels and
// the plain reference read these rows, so a weight is written once.
#pragma once
#include <array>
#include <cstdint>

namespace zr::hte {

enum class BzhClass : uint8_t { Flat, MidTone, Majority, Minority1, Minority2, Minority3 };
inline constexpr int kBzhClasses = 6;

inline constexpr int kBzhMaxNext = 17;  // x - 15 .. x + 1
inline constexpr int kBzhMaxSame = 15;  // x + 1 .. x + 15

struct BzhFilterRow {
  int8_t nextFrom;  // offset of the leftmost next-line weight (negative)
  std::array<uint8_t, kBzhMaxNext> next;  // nextFrom .. +1
  std::array<uint8_t, kBzhMaxSame> same;  // +1 .. sameCount
  uint8_t sameCount;

  constexpr int NextCount() const { return 2 - nextFrom; }
  // Weight at next-line offset o (nextFrom..1), 0 outside.
  constexpr int NextAt(int o) const { return (o < nextFrom || o > 1) ? 0 : next[o - nextFrom]; }
  // Weight at same-line offset j (1..), 0 outside.
  constexpr int SameAt(int j) const { return (j < 1 || j > sameCount) ? 0 : same[j - 1]; }
};

using BzhFilterSet = std::array<BzhFilterRow, kBzhClasses>;

enum class BzhFilter : uint8_t { F1x1, F2x1, F4x1, F1x2, F1x1AllED };
inline constexpr int kBzhFilters = 5;

// Rows by class: flat, mid-tone, majority, minority 1, 2, 3.
inline constexpr std::array<BzhFilterSet, kBzhFilters> kBzhFilterSets{{
    // 1x1
    {{{-2, {4, 6, 8, 0}, {8, 3}, 2},
      {-3, {1, 2, 3, 6, 2}, {8, 4, 3, 3}, 4},
      {-3, {1, 2, 3, 6, 2}, {8, 4, 3, 3}, 4},
      {-6, {1, 1, 1, 1, 2, 4, 4, 4}, {4, 4, 2, 2, 1, 1}, 6},
      {-7, {1, 1, 1, 2, 2, 2, 2, 4, 1}, {4, 3, 3, 2, 2, 1, 1}, 7},
      {-10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 0}, {2, 2, 2, 2, 2, 2, 2, 2, 1, 1}, 10}}},
    // 2x1
    {{{-4, {2, 2, 3, 4, 4, 3}, {4, 3, 2, 2}, 4},
      {-4, {3, 3, 3, 3, 4, 3}, {4, 3, 3, 3}, 4},
      {-4, {2, 2, 4, 4, 4, 2}, {4, 4, 4, 2}, 4},
      {-10, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 1, 1, 1, 1, 1, 1}, 10},
      {-12, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}, {2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 12},
      {-15, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 15}}},
    // 4x1
    {{{-2, {1, 2, 4, 2}, {8, 4, 4, 4}, 4},
      {-4, {1, 1, 1, 4, 7, 2}, {6, 4, 4, 2}, 4},
      {-2, {2, 2, 6, 2}, {8, 4, 4, 4}, 4},
      {-10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 3}, {4, 2, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
      {-11, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 2}, {3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 12},
      {-15, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 15}}},
    // 1x2
    {{{-2, {4, 4, 8, 4}, {5, 4}, 2},
      {-3, {1, 2, 4, 8, 4}, {8, 4, 1}, 3},
      {-2, {1, 8, 8, 2}, {8, 4, 1}, 3},
      {-3, {2, 2, 4, 8, 4}, {8, 2, 1, 1}, 4},
      {-4, {1, 1, 2, 2, 8, 2}, {8, 4, 2, 1, 1}, 5},
      {-8, {1, 1, 1, 1, 1, 2, 2, 3, 3, 3}, {3, 3, 2, 1, 1, 1, 1, 1}, 8}}},
    // 1x1 all-ED
    {{{-2, {4, 6, 8, 0}, {8, 3}, 2},
      {-3, {1, 2, 4, 8, 4}, {8, 4, 1}, 3},
      {-2, {3, 4, 8, 0}, {8, 4, 4, 1}, 4},
      {-4, {1, 1, 2, 4, 6, 4}, {6, 5, 2, 1}, 4},
      {-6, {1, 1, 1, 2, 2, 3, 6, 2}, {6, 2, 2, 2, 1, 1}, 6},
      {-9, {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 2}, {3, 2, 2, 1, 1, 1, 1, 1, 1}, 9}}},
}};

// Weight sums in 1/32: flat 29, minority 3 31, the rest 32. A typing slip in
// a row shows here at compile time.
constexpr int BzhRowSum(const BzhFilterRow& r) {
  int s = 0;
  for (int o = r.nextFrom; o <= 1; ++o) s += r.NextAt(o);
  for (int j = 1; j <= r.sameCount; ++j) s += r.SameAt(j);
  return s;
}
constexpr bool BzhSumsHold() {
  for (const auto& set : kBzhFilterSets)
    for (int c = 0; c < kBzhClasses; ++c) {
      const int want = c == 0 ? 29 : c == 5 ? 31 : 32;
      if (BzhRowSum(set[c]) != want) return false;
    }
  return true;
}
static_assert(BzhSumsHold(), "filter weights");

// w/32 applied as the sum of arithmetic right shifts over the set bits of w.
constexpr int32_t BzhTerm(int32_t e, int w) {
  return ((w & 8) ? (e >> 2) : 0) + ((w & 4) ? (e >> 3) : 0) + ((w & 2) ? (e >> 4) : 0) + ((w & 1) ? (e >> 5) : 0);
}

}  // namespace zr::hte
