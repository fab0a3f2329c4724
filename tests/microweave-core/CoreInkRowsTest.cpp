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

  // Both inks in one row of two slots on the same nozzles: one image cannot
  // hold them, and the page is refused rather than printed one over the other.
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

std::set<Dot> DotsOf(Page& p, std::size_t* count) {
  std::set<Dot> dots;
  *count = 0;
  for (int i = 0; i < p.inks; ++i)
    for (int r = 0; r < p.rows; ++r)
      for (int b = 0; b < p.width; ++b)
        for (int k = 0; k < 8; ++k)
          if ((p.Line(i, r)[b] >> (7 - k)) & 1) {
            dots.insert({r, b * 8 + k, 1});
            ++*count;
          }
  return dots;
}

// Prints pages of 32 and 45 rasters (ink 2 blank above raster `split`, which
// its nozzles never reach) in bands of 1, 5 and the whole page: the same
// bytes each time, every dot once in `colour`, and in every image the lines
// from `split` on carry ink 2 (odd dots) only, the lines above it ink 1 (even
// dots) only.
void ExpectTwoInksInOneRow(const mw::Model& model, int colour, int split) {
  for (int rows : {32, 45}) {
    SCOPED_TRACE(rows);
    Page page = TwoInkPage(rows, 5u + static_cast<unsigned>(rows), split);
    std::size_t want = 0;
    const std::set<Dot> expected = DotsOf(page, &want);
    ASSERT_GT(want, 200u);
    std::vector<std::uint8_t> first;
    for (int band : {0, 1, 5}) {
      SCOPED_TRACE("band " + std::to_string(band));
      Rig rig(model);
      ASSERT_EQ(rig.Start(page.width, page.rows, 2), 0);
      ASSERT_EQ(rig.Print(page, band), 0);
      if (band != 0) {
        EXPECT_EQ(rig.out, first);
        continue;
      }
      first = rig.out;
      zr::testkit::mw::CommandDecoder d;
      ASSERT_TRUE(d.Feed(rig.out)) << d.error;
      EXPECT_EQ(d.dot_count, want);
      ASSERT_EQ(d.dots.size(), 1u);
      EXPECT_EQ(d.dots[colour], expected);
      ASSERT_FALSE(d.images.empty());
      for (const auto& img : d.images) {
        EXPECT_EQ(img.colour, colour);
        for (std::size_t k = 0; k < img.rows.size(); ++k)
          for (std::uint8_t byte : img.rows[k]) EXPECT_EQ(byte & (static_cast<int>(k) < split ? 0x55 : 0xAA), 0) << k;
      }
    }
  }
}

TEST(CoreInkRows, LayerSlotsShareOneImageRow) {
  // Inks 1 and 2 both printed by column 1 of a head of 16 nozzles whose
  // schedule uses 8: ink 2's stacked column number 8 puts it on nozzles
  // 8..15, in the row's second slot, below ink 1's eight lines. Ink 2 never
  // comes under the top 8 rasters (no pass starts above the page).
  mw::Model m = StackedBandModel({1, 1}, 2);
  m.head_nozzle_num = {16};
  m.units[0].stack_column_no = {0, 8};
  ExpectTwoInksInOneRow(m, 1, 8);
}

TEST(CoreInkRows, NozzleAreasPrintTheirOwnInks) {
  mw::Model m = NozzleAreaModel();
  ExpectTwoInksInOneRow(m, 1, 4);

  // An ink no nozzle area prints is refused at page start.
  m.units[0].lht_ink = {1, 3};
  Page page = TwoInkPage(32, 3, 0);
  Rig rig(m);
  ASSERT_EQ(rig.Start(page.width, page.rows, 2), 0);
  EXPECT_EQ(rig.Print(page, 0), 110101);
}

TEST(CoreInkRows, StackedFlagTakesTwoColoursPerInk) {
  // The layered halftone's stacked flag: every ink needs a second entry of
  // the command table with its code; the rows print in the first colour.
  mw::Model m = mw::PlainBandModel(2, 1);
  m.cmd_table_a = {1, 2, 1, 2};
  m.cmd_table_b = {11, 12, 21, 22};
  Layered(m, 1, {0, 0}).lht_each_line = 1;
  Page page = RandomPage(9, 32, 2, 31);
  Rig rig(m);
  ASSERT_EQ(rig.Start(page.width, page.rows, 2), 0);
  ASSERT_EQ(rig.Print(page, 4), 0);
  zr::testkit::mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(rig.out)) << d.error;
  std::size_t total = 0;
  for (int i = 0; i < 2; ++i) {
    Page one = page;
    one.inks = 1;
    one.bytes.assign(page.Line(i, 0), page.Line(i, 0) + static_cast<std::size_t>(page.rows) * page.width);
    std::size_t n = 0;
    EXPECT_EQ(d.dots[11 + i], DotsOf(one, &n)) << i;
    total += n;
  }
  EXPECT_EQ(d.dots.size(), 2u);
  EXPECT_EQ(d.dot_count, total);

  // Ink 2 without its second entry.
  m.cmd_table_a = {1, 2, 1};
  m.cmd_table_b = {11, 12, 21};
  Rig single(m);
  ASSERT_EQ(single.Start(page.width, page.rows, 2), 0);
  EXPECT_EQ(single.Print(page, 4), ICM_ERR_INK_CODE);
}

}  // namespace
