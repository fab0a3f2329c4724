// Ink rows of the stacked halftone: the rows and layer slots the page inks
// take, and a stacked page printed in its rows' colours with every dot once.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "CoreRig.h"
#include "microweave/core/CoreInkTables.h"
#include "microweave/core/CoreModule.h"
#include "microweave/resource/RscModel.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

using namespace coretest;

TEST(CoreInkRows, RowsAndSlotsFromTheStackedRecord) {
  // Listed inks 11..15; row codes 40, 40, 50, 40, 60; keys 3, 1, 0, 2, 0.
  MLE_STACK rec;
  rec.value = 3;
  rec.input_ink = {11, 12, 13, 14, 15};
  rec.column_ink = {40, 40, 50, 40, 60};
  rec.column_no = {3, 1, 0, 2, 0};
  struct Case {
    const char* what;
    std::uint16_t slots;
    std::vector<std::uint8_t> codes;
    std::int32_t rc;
    std::vector<std::uint8_t> row_colour;
    std::vector<int> ink;  // rows x slots
  };
  const Case cases[] = {
      {"one row per code", 3, {13, 15}, 0, {50, 60}, {0, -1, -1, 1, -1, -1}},
      // Inks 0, 1, 3 share row 40, ordered by keys 3, 1, 2 -> inks 1, 3, 0.
      {"slots ordered by key", 3, {11, 12, 13, 14}, 0, {40, 50}, {1, 3, 0, 2, -1, -1}},
      {"rows in page order", 3, {15, 11}, 0, {60, 40}, {0, -1, -1, 1, -1, -1}},
      {"an unlisted ink", 3, {11, 16}, ICM_ERR_STACKED_INK, {}, {}},
      {"a full row", 2, {11, 12, 14}, ICM_ERR_STACKED_INK, {}, {}},
  };
  for (const Case& c : cases) {
    rec.value = c.slots;
    ICM_INK_ROWS rows;
    ASSERT_EQ(ICM_BuildStackedInkRows(rec, c.codes.data(), static_cast<int>(c.codes.size()), &rows), c.rc)
        << c.what;
    if (c.rc != 0) continue;
    EXPECT_EQ(rows.row_colour, c.row_colour) << c.what;
    EXPECT_EQ(rows.ink, c.ink) << c.what;
    for (std::size_t i = 0; i < rows.ink.size(); ++i)
      EXPECT_EQ(rows.layer[i], rows.ink[i] < 0 ? -1 : static_cast<int>(i % static_cast<std::size_t>(c.slots)))
          << c.what;
  }
}

// The two inks (codes 1 and 2) of the band model with the stacked halftone
// switched on, printed by the columns `columns` (line inks of the model).
mw::Model StackedBandModel(std::vector<std::uint8_t> columns, std::uint16_t slots) {
  mw::Model m = mw::PlainBandModel(2, 1);
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 0x40u;
  u.stack_value = slots;
  u.stack_input_ink = {1, 2};
  u.stack_column_ink = std::move(columns);
  // Stacked column 0 for both: the band model's head has no spare nozzle to
  // shift a second stacked column by.
  u.stack_column_no = {0, 0};
  return m;
}

TEST(CoreInkRows, StackedPagePrintsEveryDotOnceInItsRowColour) {
  const int rows = 32;
  Page page = RandomPage(9, rows, 2, 23);
  // Ink 1 is printed by column 2 and ink 2 by column 1: each row goes out
  // in its column's code.
  const std::uint8_t columns[] = {2, 1};
  Rig rig(StackedBandModel({columns[0], columns[1]}, 2));
  ASSERT_EQ(rig.Start(page.width, rows, 2), 0);
  ASSERT_EQ(rig.Print(page, 3), 0);
  zr::testkit::mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(rig.out)) << d.error;
  std::map<int, std::set<std::tuple<std::int64_t, std::int64_t, int>>> want;
  for (int i = 0; i < 2; ++i)
    for (int r = 0; r < rows; ++r)
      for (int b = 0; b < page.width; ++b)
        for (int k = 0; k < 8; ++k)
          if ((page.Line(i, r)[b] >> (7 - k)) & 1) want[columns[i]].insert({r, b * 8 + k, 1});
  std::map<int, std::set<std::tuple<std::int64_t, std::int64_t, int>>> got;
  for (const auto& [colour, set] : d.dots) got[colour] = set;
  EXPECT_EQ(got, want);

  // Both inks in one row of two slots: the page is refused, not printed
  // with one of them left out.
  Rig shared(StackedBandModel({1, 1}, 2));
  ASSERT_EQ(shared.Start(page.width, rows, 2), 0);
  EXPECT_EQ(shared.Print(page, 3), ICM_ERR_LAYER_SLOTS);

  // A page ink the record does not list.
  mw::Model unlisted = StackedBandModel({1, 2}, 2);
  unlisted.units[0].stack_input_ink = {1, 3};
  Rig missing(unlisted);
  ASSERT_EQ(missing.Start(page.width, rows, 2), 0);
  EXPECT_EQ(missing.Print(page, 3), ICM_ERR_STACKED_INK);
}

}  // namespace
