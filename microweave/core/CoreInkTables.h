// The page's ink rows: which inks one image row of a pass carries, and in
// which layer slot.
#pragma once
#include <cstdint>
#include <vector>

#include "microweave/platform/MwGeneration.h"

struct MLE_STACK;

// Codes (current, older).
enum : std::int32_t {
  ICM_ERR_STACKED_INK = MW_CODE(10122, 18),  // a page ink the stacked-halftone record does not list
  // The rows' ink table and their colour table not allocated.
  ICM_ERR_ALLOC_INK_INDEX = MW_CODE(10311, 29),
  ICM_ERR_ALLOC_INK_COLOUR = MW_CODE(10311, 28),
};

struct ICM_INK_ROWS {
  int slots = 0;
  std::vector<std::uint8_t> row_colour;  // one per row
  std::vector<int> ink;                  // rows x slots: page ink index, -1 empty
  std::vector<int> layer;                // rows x slots: layer slot of the ink, -1 empty
  int Rows() const { return static_cast<int>(row_colour.size()); }
  int Filled(int row) const;             // slots of the row that hold an ink
};

// Stacked halftone: the record lists input inks, each with the column (row
// code) that prints it and its stacked column number (sort key), as the
// logic engine reads them. Each page ink (by its code, in page order) goes
// to the row whose colour is its column code, or to the next new row, which
// takes that code as its colour, in the row's first free slot of the
// record's slot count; then every row's slots are ordered by their inks'
// keys (ascending, exchange sort). Rows that get no ink are not kept.
// An ink the record does not list gives ICM_ERR_STACKED_INK; so does an ink
// that finds its row full (it would otherwise be dropped with its dots).
std::int32_t ICM_BuildStackedInkRows(const MLE_STACK& record, const std::uint8_t* codes, int inkNum,
                                     ICM_INK_ROWS* out);
