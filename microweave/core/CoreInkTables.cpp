/*
 * Turns the page inks into image rows for the stacked halftone. A first pass finds each ink's
 * record entry, and that index later supplies both the row's colour code and the sort key. The
 * tables are sized for the worst case, filled, cut to the rows in use, then sorted row by row.
 */
#include "microweave/core/CoreInkTables.h"

#include <algorithm>
#include <new>
#include <utility>

#include "microweave/resource/RscModel.h"

int ICM_INK_ROWS::Filled(int row) const {
  int n = 0;
  for (int s = 0; s < slots; ++s) n += ink[static_cast<std::size_t>(row * slots + s)] >= 0 ? 1 : 0;
  return n;
}

std::int32_t ICM_BuildStackedInkRows(const MLE_STACK& record, const std::uint8_t* codes, int inkNum,
                                     ICM_INK_ROWS* out) {
  *out = ICM_INK_ROWS{};
  // The shortest of the three lists bounds the search, so a found index is valid in all of them.
  const std::size_t listed =
      std::min({record.column_ink.size(), record.input_ink.size(), record.column_no.size()});
  const int slots = std::max<int>(record.value, 1);
  // Where each page ink stands in the record; every one must be listed.
  std::vector<std::size_t> entry(static_cast<std::size_t>(std::max(inkNum, 0)));
  for (int i = 0; i < inkNum; ++i) {
    const auto* begin = record.input_ink.data();
    const auto* at = std::find(begin, begin + listed, codes[i]);
    if (at == begin + listed) return ICM_ERR_STACKED_INK;
    entry[static_cast<std::size_t>(i)] = static_cast<std::size_t>(at - begin);
  }
  // An ink opens at most one row, so inkNum rows always suffice.
  const auto rows = static_cast<std::size_t>(std::max(inkNum, 0));
  out->slots = slots;
  try {
    out->row_colour.assign(rows, 0);
  } catch (const std::bad_alloc&) {
    return ICM_ERR_ALLOC_INK_COLOUR;
  }
  try {
    out->ink.assign(rows * static_cast<std::size_t>(slots), -1);
    out->layer.assign(rows * static_cast<std::size_t>(slots), -1);
  } catch (const std::bad_alloc&) {
    return ICM_ERR_ALLOC_INK_INDEX;
  }
  std::size_t used = 0;
  // With two slots, column codes 5, 7, 5 give row 0 inks {0, 2} and row 1 inks {1, -1}.
  for (int i = 0; i < inkNum; ++i) {
    const std::uint8_t code = record.column_ink[entry[static_cast<std::size_t>(i)]];
    // Only rows in use are searched: the unused ones hold 0 and would match a real code 0.
    std::size_t row = std::find(out->row_colour.begin(), out->row_colour.begin() + static_cast<std::ptrdiff_t>(used),
                                code) -
                      out->row_colour.begin();
    if (row == used) out->row_colour[used++] = code;
    int* first = out->ink.data() + row * static_cast<std::size_t>(slots);
    int* free = std::find(first, first + slots, -1);
    if (free == first + slots) return ICM_ERR_STACKED_INK;
    *free = i;
  }
  out->row_colour.resize(used);
  out->ink.resize(used * static_cast<std::size_t>(slots));
  out->layer.resize(used * static_cast<std::size_t>(slots));
  // Each row's inks ordered by their keys.
  auto key = [&](int ink) { return record.column_no[entry[static_cast<std::size_t>(ink)]]; };
  for (std::size_t r = 0; r < used; ++r) {
    int* s = out->ink.data() + r * static_cast<std::size_t>(slots);
    // Slots fill from the front, so the first n hold the inks.
    const int n = out->Filled(static_cast<int>(r));
    // Keys 3, 1, 2 become 1, 3, 2 and then 1, 2, 3; inks with equal keys may change their order.
    for (int a = 0; a + 1 < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (key(s[b]) < key(s[a])) std::swap(s[a], s[b]);
    for (int k = 0; k < n; ++k) out->layer[r * static_cast<std::size_t>(slots) + static_cast<std::size_t>(k)] = k;
  }
  return 0;
}
