/*
 * Finds rows in optional output-type tables that a caller may install for an engine build. Set
 * publishes one pointer to a whole group of tables; the named lookups pick one table of the group
 * through a member pointer and share Lookup and FindRow for the search. Installed tables are not
 * copied, so they must also stay unchanged while a reader may hold a row.
 */
#include "halftone/engine/ExtraTables.h"

#include <cstddef>

namespace zr::hte {

namespace {

constexpr size_t kRowWords = 34;
constexpr size_t kDotRowWords = 35;

// The count word of the first row for the output type (and dot mode).
const uint32_t* FindRow(const CgrExtraTable& table, size_t rowWords, uint32_t outputType, const uint32_t* dotMode) {
  if (table.data == nullptr || table.rows < 1) return nullptr;
  for (uint32_t i = 0; i < table.rows; ++i) {
    const uint32_t* row = table.data + i * rowWords;
    if (row[0] != outputType) continue;
    // The pointer skips the key words and so lands on the count, with the 32 values right behind
    // it; dot-size rows have one key more, hence row + 2.
    if (dotMode == nullptr) return row + 1;
    if (row[1] == *dotMode) return row + 2;
  }
  return nullptr;
}

}  // namespace

template <class B>
std::atomic<const CgrExtraTables*> ExtraOutputTables<B>::tables_{nullptr};

template <class B>
uint32_t ExtraOutputTables<B>::Check() {
  const CgrExtraTables* t = tables_.load(std::memory_order_acquire);
  if (t == nullptr || t->flag == 0) return 0;
  return (t->flag == 9 || t->flag == 31) ? 1 : 0xFFFFFFFFu;
}

template <class B>
const uint32_t* ExtraOutputTables<B>::Lookup(CgrExtraTable CgrExtraTables::*which, uint32_t outputType,
                                             const uint32_t* dotMode) {
  // Loaded once per lookup, so that the row count and the data pointer come from the same group
  // even if Set runs meanwhile.
  const CgrExtraTables* t = tables_.load(std::memory_order_acquire);
  if (t == nullptr) return nullptr;
  return FindRow(t->*which, dotMode == nullptr ? kRowWords : kDotRowWords, outputType, dotMode);
}

template <class B>
const uint32_t* ExtraOutputTables<B>::BaseOutput(uint32_t t) { return Lookup(&CgrExtraTables::base_output, t, nullptr); }
template <class B>
const uint32_t* ExtraOutputTables<B>::SpecialOutput(uint32_t t) {
  return Lookup(&CgrExtraTables::special_output, t, nullptr);
}
template <class B>
const uint32_t* ExtraOutputTables<B>::SpecialHalftone(uint32_t t) {
  return Lookup(&CgrExtraTables::special_halftone, t, nullptr);
}
template <class B>
const uint32_t* ExtraOutputTables<B>::Lut(uint32_t t) { return Lookup(&CgrExtraTables::lut, t, nullptr); }
template <class B>
const uint32_t* ExtraOutputTables<B>::SpecialDot(uint32_t t, uint32_t dotMode) {
  return Lookup(&CgrExtraTables::special_dot_size, t, &dotMode);
}

template <class B>
void ExtraOutputTables<B>::Set(const CgrExtraTables* tables) {
  tables_.store(tables, std::memory_order_release);
}

template struct ExtraOutputTables<CprBuild>;
template struct ExtraOutputTables<Q8Build>;

void QVSResetExtraOutputTypeTable() { ExtraOutputTables<Q8Build>::Reset(); }

}  // namespace zr::hte
