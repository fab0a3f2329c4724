// Weaving through the engine entry: every dot of the page arrives once in
// the command stream (read back by the testkit decoder), and the stream does
// not depend on how the page is cut into bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "CoreRig.h"
#include "testkit/microweave/CommandDecoder.h"
#include "microweave/core/CoreModule.h"
#include "microweave/encoder/RasterEncoder.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

using namespace coretest;

struct Kind {
  const char* name;
  mw::Model model;
  int pitch, bits;
  std::uint8_t (*keep)(int);
};

std::uint8_t OddRowsBelow7Blank(int r) { return r < 7 && r % 2 == 1 ? 0 : 0xFF; }

// The zero-margin search (0x1), the automatic bottom (0x2) and mono/colour
// switching (0x400) switched on: none of them may skip a pass that holds dots.
mw::Model WithMarginBits(mw::Model m) {
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 0x1u | 0x2u | 0x400u;
  // The automatic-lower range starts at the normal record's first nozzle, so
  // that it is armed on pages whose last pass ends at the page end.
  u.auto_bottom_flags = 2;
  u.unit_pair[0] = 2;
  u.unit_pair[1] = 12;
  u.bit10_words[0] = 4;
  u.bit10_words[1] = 2;
  u.bit10_words[2] = 3;
  u.bit10_half = 1;
  u.bit10_bytes = {1};
  return m;
}

TEST(CoreEmit, EveryDotOnceWhateverTheBands) {
  const Kind kinds[] = {
      {"band", mw::PlainBandModel(2, 1), 1, 1, nullptr},
      {"interleave", mw::PlainInterleaveModel(2, 1), 2, 1, OddRowsBelow7Blank},
      {"interleave 2-bit", mw::PlainInterleaveModel(1, 2), 2, 2, OddRowsBelow7Blank},
      {"overlap", mw::OverlapModel(2, 1), 1, 1, [](int r) -> std::uint8_t { return r < 4 ? 0xAA : 0xFF; }},
      {"overlap 2-bit", mw::OverlapModel(1, 2), 1, 2, [](int r) -> std::uint8_t { return r < 4 ? 0xCC : 0xFF; }},
      {"band, margin bits", WithMarginBits(mw::PlainBandModel(2, 1)), 1, 1, nullptr},
      {"interleave, margin bits", WithMarginBits(mw::PlainInterleaveModel(2, 1)), 2, 1, OddRowsBelow7Blank},
  };
  for (const Kind& k : kinds) {
    for (int rows : {40, 53}) {
      Page page = RandomPage(13, rows, k.model.cmd_table_a.size(), 7u * rows, k.keep);
      std::size_t want = 0;
      const auto expected = PageDots(page, k.bits, &want);
      std::vector<std::uint8_t> first;
      for (int band : {0, 1, 2, 5}) {
        SCOPED_TRACE(std::string(k.name) + " rows " + std::to_string(rows) + " band " + std::to_string(band));
        Rig rig(k.model);
        ASSERT_EQ(rig.Start(page.width, rows, page.inks), 0);
        ASSERT_EQ(rig.Print(page, band), 0);
        if (band == 0) {
          first = rig.out;
          zr::testkit::mw::CommandDecoder d;
          d.nozzle_pitch = k.pitch;
          ASSERT_TRUE(d.Feed(rig.out)) << d.error;
          ASSERT_GT(want, 300u);
          EXPECT_EQ(d.dot_count, want);
          for (const auto& img : d.images) EXPECT_EQ(img.bytes_per_line % 2, 0);
          // The stream counts rasters from the head's start position.
          std::int64_t shift = 0;
          for (const auto& [colour, set] : d.dots)
            if (!set.empty() && !expected.at(colour).empty())
              shift = std::get<0>(*set.begin()) - std::get<0>(*expected.at(colour).begin());
          std::map<int, std::set<Dot>> got;
          for (const auto& [colour, set] : d.dots)
            for (const Dot& dot : set) got[colour].insert({std::get<0>(dot) - shift, std::get<1>(dot), std::get<2>(dot)});
          EXPECT_EQ(got, expected);
        } else {
          EXPECT_EQ(rig.out, first);
        }
      }
    }
  }
}

}  // namespace

namespace {

zr::testkit::mw::CommandDecoder Decode(const std::vector<std::uint8_t>& out) {
  zr::testkit::mw::CommandDecoder d;
  EXPECT_TRUE(d.Feed(out)) << d.error;
  return d;
}

TEST(CoreEmit, BlankPassesSendNoMove) {
  // Passes of 8 rasters; rasters 16..47 blank: passes 2..5 print nothing and
  // the move to pass 6 covers them.
  Page page = RandomPage(8, 64, 1, 3, [](int r) -> std::uint8_t { return r >= 16 && r < 48 ? 0 : 0xFF; });
  for (int r : {0, 8, 48, 56}) page.Line(0, r)[0] = 0x80;  // every printed pass has data
  Rig rig(mw::PlainBandModel(1));
  ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
  ASSERT_EQ(rig.Print(page, 3), 0);
  const auto d = Decode(rig.out);
  std::vector<std::int64_t> moves;
  bool imageSinceMove = true;
  for (const auto& c : d.commands) {
    if (c.name == "vmove") {
      EXPECT_TRUE(imageSinceMove) << "a move without a printed row";
      imageSinceMove = false;
      moves.push_back(c.value);
    } else if (c.name == "image") {
      imageSinceMove = true;
    }
  }
  EXPECT_EQ(moves, (std::vector<std::int64_t>{8, 40, 8}));
}

TEST(CoreEmit, CompressionOnlyWhenItPays) {
  struct Case {
    const char* name;
    std::int8_t compression;  // the model's threshold
    std::uint8_t (*byte)(int row, int b);
    int mode;
  } cases[] = {
      // Distinct bytes: coded lines are larger than the raw ones.
      {"noise", 1, [](int row, int b) { return static_cast<std::uint8_t>(1 + ((row * 37 + b * 11) % 254)); }, 0},
      {"runs", 1, [](int, int b) { return static_cast<std::uint8_t>(b < 8 ? 0xFF : 0x0F); }, 1},
      // Threshold 2: a run of 3 (2 code bytes) and 13 distinct bytes (14):
      // each line codes to its 16 raw bytes, the row to exactly width x
      // nozzles: compressed.
      {"exactly the raw size", 2, [](int, int b) { return static_cast<std::uint8_t>(b < 3 ? 5 : 20 + b); }, 1},
      // A run of 2 and 14 distinct bytes: 17 per line, one over: raw.
      {"one byte over", 2, [](int, int b) { return static_cast<std::uint8_t>(b < 2 ? 5 : 20 + b); }, 0},
  };
  for (const Case& c : cases) {
    Page page = RandomPage(16, 16, 1, 1, [](int) -> std::uint8_t { return 0; });
    for (int r = 0; r < page.rows; ++r)
      for (int b = 0; b < page.width; ++b) page.Line(0, r)[b] = c.byte(r, b);
    mw::Model m = mw::PlainBandModel(1);
    m.cmd_units[0].compression = c.compression;
    Rig rig(m);
    ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
    ASSERT_EQ(rig.Print(page, 0), 0);
    const auto d = Decode(rig.out);
    ASSERT_FALSE(d.images.empty()) << c.name;
    for (const auto& img : d.images) EXPECT_EQ(img.mode, c.mode) << c.name;
  }
}

}  // namespace

namespace {

TEST(CoreEmit, PolPartnersShareTheirRastersByMask) {
  const int rows = 48;
  Page page = RandomPage(12, rows, 2, 9, [](int r) -> std::uint8_t { return r < 2 || r >= 46 ? 0 : 0xFF; });
  std::size_t want = 0;
  const auto expected = PageDots(page, 1, &want);
  for (int band : {0, 1, 5}) {
    Rig rig(mw::PolPartnerModel(2));
    ASSERT_EQ(rig.Start(page.width, rows, 2), 0);
    ASSERT_EQ(rig.Print(page, band), 0) << band;
    auto d = Decode(rig.out);
    EXPECT_EQ(d.dot_count, want) << band;
    EXPECT_EQ(d.dots, expected) << band;
  }
}

// A feed transition whose POL takes a stored-pattern entry without a pass
// count of its own: the record takes the POL's two passes, its rows split
// the transition's shared rasters (whose runs start at odd nozzles) between
// the partners, and every dot arrives once. The normal passes' entry takes
// two passes, or three over runs of two, where the earlier partner's rows
// step by the row it leaves out. Rasters from 60 on are full, so that each
// partner's row shows the mask it printed through.
TEST(CoreEmit, FeedTransitionPartnersShareTheirRastersByMask) {
  struct Normal {
    std::uint16_t passes;
    std::vector<std::uint8_t> rows;
  } normals[] = {{2, {0xAA, 0x55, 0x55, 0xAA}}, {3, {0xAA, 0x55, 0x00, 0x00, 0x55, 0xAA}}};
  for (const Normal& n : normals) {
    for (int rows : {100, 101}) {
      SCOPED_TRACE(std::to_string(n.passes) + " normal passes, rows " + std::to_string(rows));
      mw::Model m = mw::FeedTransitionModel(1);
      m.units[0].masks[0].value_num = n.passes;
      m.table7[0].len = static_cast<std::int16_t>(n.rows.size());
      m.table7[0].data = n.rows;
      Page page = RandomPage(12, rows, 1, 5u * rows, [](int r) -> std::uint8_t { return r < 2 ? 0 : 0xFF; });
      for (int r = 60; r < rows; ++r) std::fill_n(page.Line(0, r), page.width, std::uint8_t{0xFF});
      std::size_t want = 0;
      const auto expected = PageDots(page, 1, &want);
      Rig rig(m);
      ASSERT_EQ(rig.Start(page.width, rows, 1), 0);
      ASSERT_EQ(rig.Print(page, 7), 0);

      // The transition's POL (index 1 in the model) holds mask entry 1.
      const PMM_STATE& pmm = static_cast<ICM_INSTANCE*>(rig.job)->pmm;
      ASSERT_EQ(pmm.crpm_columns, 1);
      ASSERT_GT(pmm.crpm.size(), 1u);
      ASSERT_LT(pmm.crpm[1], pmm.records.size());
      const PMM_DIS_POL_MASK& rec = pmm.records[pmm.crpm[1]];
      EXPECT_EQ(rec.entry_index, 1);
      EXPECT_EQ(rec.row_num, 2);
      EXPECT_EQ(rec.pattern, (std::vector<std::uint8_t>{0xF0, 0xF0, 0xF0, 0xF0, 0x3C, 0x3C, 0x3C, 0x3C}));
      EXPECT_EQ(rec.inverse, (std::vector<std::uint8_t>{0x0F, 0x0F, 0x0F, 0x0F, 0xC3, 0xC3, 0xC3, 0xC3}));

      const auto d = Decode(rig.out);
      EXPECT_EQ(d.dot_count, want);
      EXPECT_EQ(d.dots, expected);
      // The first byte each pass printed of the full rasters, in pass order
      // (rows that a pass sends empty left out).
      std::map<std::int64_t, std::vector<std::uint8_t>> printed;
      for (const auto& img : d.images)
        for (std::size_t l = 0; l < img.rows.size(); ++l)
          if (img.vpos + static_cast<std::int64_t>(l) >= 60 && !img.rows[l].empty() && img.rows[l][0] != 0)
            printed[img.vpos + static_cast<std::int64_t>(l)].push_back(img.rows[l][0]);
      std::set<std::vector<std::uint8_t>> shares;
      for (const auto& [raster, bytes] : printed)
        if (bytes.size() > 1) shares.insert(bytes);
      // The normal POL's entry (rows AA, 55) and the transition's, each pass
      // of a pair through one side of the same row.
      EXPECT_EQ(shares, (std::set<std::vector<std::uint8_t>>{{0x55, 0xAA}, {0xAA, 0x55}, {0x0F, 0xF0}, {0xC3, 0x3C}}));
    }
  }
}

// A heads-overlap record whose shared range is wider than the heads'
// overlap names nozzles without a connection weight: the page fails as a
// data error instead of reading past the weights.
TEST(CoreEmit, SharedRangeWiderThanTheOverlapFailsThePage) {
  mw::Model m = mw::TwoHeadOverlapModel(1);
  m.logics[0].seqs[1].ranges = {{6, 10}};
  Page page = RandomPage(4, 32, 1, 3);
  Rig rig(m);
  ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
  EXPECT_EQ(rig.Print(page, 4), 10808);
}

// A left offset inside a byte moves the buffered dots; the single work word
// turns with them, so each dot of the shared rasters stays with the same
// partner pass whatever the offset (an odd offset would flip them all).
TEST(CoreEmit, PartnersKeepTheirDotsAtAnyLeftOffset) {
  const int rows = 48;
  Page page = RandomPage(12, rows, 1, 9, [](int r) -> std::uint8_t { return r < 2 || r >= 46 ? 0 : 0xFF; });
  std::map<std::tuple<std::int64_t, std::int64_t>, std::int64_t> first;  // {raster, page dot} -> pass position
  for (const std::int32_t left : {0, 3, 5}) {
    Rig rig(mw::PolPartnerModel(1));
    rig.left = left;
    ASSERT_EQ(rig.Start(page.width, rows, 1), 0);
    ASSERT_EQ(rig.Print(page, 5), 0);
    const auto d = Decode(rig.out);
    std::map<std::tuple<std::int64_t, std::int64_t>, std::int64_t> owner;
    for (const auto& img : d.images)
      for (std::size_t line = 0; line < img.rows.size(); ++line)
        for (std::size_t b = 0; b < img.rows[line].size(); ++b)
          for (int k = 0; k < 8; ++k)
            if ((img.rows[line][b] >> (7 - k)) & 1)
              owner[{img.vpos + static_cast<std::int64_t>(line), img.hpos + static_cast<std::int64_t>(b) * 8 + k - left}] =
                  img.vpos;
    ASSERT_FALSE(owner.empty());
    if (first.empty())
      first = owner;
    else
      EXPECT_EQ(owner, first) << left;
  }
}

TEST(CoreEmit, OverlapRoleWithoutPolIndexFailsThePage) {
  mw::Model m = mw::PolPartnerModel(1);
  m.logics[0].seqs[1].pol_index = {0xFFFF};
  Page page = RandomPage(8, 24, 1, 4);
  Rig rig(m);
  ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
  EXPECT_EQ(rig.Print(page, 0), 10808);
}

}  // namespace

namespace {

// Split nozzle lines: each sub-row goes out as its own image in its own
// colour, holding every other nozzle; a sub-row of colour 255 is left out
// with no carriage return of its own.
TEST(CoreEmit, SplitLinesPrintSubRowsInTheirColours) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> codes;
  } cases[] = {{"both lines", {21, 31}}, {"second line off", {21, 255}}};
  const int rows = 32;
  Page page = RandomPage(10, rows, 1, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(mw::SplitLineModel(1, c.codes));
    ASSERT_EQ(rig.Start(page.width, rows, 1), 0);
    ASSERT_EQ(rig.Print(page, 5), 0);
    zr::testkit::mw::CommandDecoder d;
    d.nozzle_pitch = 2;  // the lines of one sub-row image lie two rasters apart
    ASSERT_TRUE(d.Feed(rig.out)) << d.error;
    // Sub-row s of the pass at H prints rasters H + s + 2k.
    std::map<int, std::set<Dot>> want;
    for (int r = 0; r < rows; ++r)
      for (int b = 0; b < page.width; ++b)
        for (int k = 0; k < 8; ++k)
          if ((page.Line(0, r)[b] >> (7 - k)) & 1) {
            const std::uint8_t colour = c.codes[static_cast<std::size_t>(r % 2)];
            if (colour != 255) want[colour].insert({r - r % 2, b * 8 + k, 1});
          }
    std::map<int, std::set<Dot>> got;
    for (const auto& [colour, set] : d.dots) got[colour] = set;
    EXPECT_EQ(got, want);
    std::size_t crs = 0, images = 0;
    for (const auto& cmd : d.commands) {
      crs += cmd.name == "cr" ? 1 : 0;
      images += cmd.name == "image" ? 1 : 0;
    }
    EXPECT_EQ(crs, images);
    for (const auto& img : d.images) EXPECT_EQ(img.lines, 4);
    EXPECT_EQ(images, (c.codes[1] == 255 ? 1u : 2u) * static_cast<std::size_t>(rows / 8));
  }
  // A row colour that is none of the line inks cannot pick its sub-row colours.
  mw::Model m = mw::SplitLineModel(1, {21, 31});
  m.cmd_table_b = {7};
  Rig rig(m);
  ASSERT_EQ(rig.Start(page.width, rows, 1), 0);
  EXPECT_EQ(rig.Print(page, 5), 10119);
}

}  // namespace

namespace {

// Per-pass cycles, one printed byte at the top of each pass of 8 rasters:
// - cycle feed: each move in the feed resolution (1440 against 720: twice
//   the rasters, the first rounded up) plus the corrections in turn (3, 5);
// - horizontal shift cycle: positions scaled to the record's resolution (1440
//   against 720; raster top 1 byte = 8 dots) and shifted by the cycle's entry,
//   which moves on after its count of passes (+10 for one pass, +3 for two).
TEST(CoreEmit, CyclesByPass) {
  struct Case {
    const char* name;
    void (*edit)(mw::Model&);
    int byte;             // the printed byte of each pass
    const char* command;  // whose values are listed
    std::vector<std::int64_t> values;
  } cases[] = {
      {"cycle feed",
       [](mw::Model& m) {
         m.units[0].unit_option[0] |= 0x100u;
         m.units[0].bit8_values = {1440, 3, 5};
       },
       0, "vmove", {0 + 3, 16 + 5, 16 + 3, 16 + 5, 16 + 3}},
      {"shift cycle",
       [](mw::Model& m) {
         m.units[0].unit_option[0] |= 0x2000u;
         m.units[0].bit13_value = 1440;
         m.units[0].bit13_a = {1, 2};
         m.units[0].bit13_b = {10, 3};
       },
       1, "hpos", {16 + 10, 16 + 3, 16 + 3, 16 + 10, 16 + 3}},
  };
  for (const Case& c : cases) {
    mw::Model m = mw::PlainBandModel(1);
    c.edit(m);
    Page page = RandomPage(4, 40, 1, 6, [](int) -> std::uint8_t { return 0; });
    for (int r : {0, 8, 16, 24, 32}) page.Line(0, r)[c.byte] = 0x80;
    Rig rig(m);
    ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
    ASSERT_EQ(rig.Print(page, 5), 0);
    const auto d = Decode(rig.out);
    std::vector<std::int64_t> values;
    for (const auto& cmd : d.commands)
      if (cmd.name == c.command) values.push_back(cmd.value);
    EXPECT_EQ(values, c.values) << c.name;
  }
}

}  // namespace

namespace {

// Multi-row images: with the model's multi-row flag each row goes out as one
// multi-row image (coded as one block when compression is on, else raw line
// by line) and every dot still arrives once.
TEST(CoreEmit, MultiRowImagesCarryEveryDot) {
  for (const std::int8_t compression : {2, 0}) {
    SCOPED_TRACE(compression);
    mw::Model m = mw::PlainBandModel(2);
    m.cmd_units[0].cmd_flags |= 0x4;
    m.cmd_units[0].compression = compression;
    Page page = RandomPage(9, 40, 2, 21);
    std::size_t want = 0;
    const auto expected = PageDots(page, 1, &want);
    Rig rig(m);
    ASSERT_EQ(rig.Start(page.width, page.rows, 2), 0);
    ASSERT_EQ(rig.Print(page, 3), 0);
    const auto d = Decode(rig.out);
    ASSERT_FALSE(d.images.empty());
    for (const auto& img : d.images) {
      EXPECT_EQ(img.mode, compression != 0 ? 5 : 4);
      EXPECT_EQ(img.lines, 8);
    }
    EXPECT_EQ(d.dot_count, want);
    EXPECT_EQ(d.dots, expected);
  }
}

}  // namespace

namespace {

// Two heads, stacked or overlapping (the shared rasters split between them
// by the connection's POL mask): each prints in its own colour, and with head
// 1's rows moved down by its start every dot arrives once.
// The overlapping heads with a connection mask of rotated 64-bit words
// (flag 0x1): the mask tables hold one block per head of the column's rank,
// and both heads of a row read the same block (its pattern and its inverse).
mw::Model RotatedWordOverlapModel(int inks) {
  mw::Model m = mw::TwoHeadOverlapModel(inks);
  mw::MaskEntry e;
  e.flags = 0x1;
  e.value_num = 1;
  e.values = {1};
  m.units[0].masks = {e};
  m.model_flags |= 0x1;  // table 1 present
  m.table1 = {0xF0CC33A5u, 0x5A0FF00Fu};
  return m;
}

TEST(CoreEmit, TwoHeadsPrintEveryDotOnce) {
  struct Case {
    const char* name;
    mw::Model model;
    int head1;  // rasters from head 0's first nozzle to head 1's
  } cases[] = {{"stacked", mw::TwoHeadBandModel(2), 8},
               {"overlapping", mw::TwoHeadOverlapModel(2), 6},
               {"overlapping, rotated words", RotatedWordOverlapModel(2), 6}};
  for (const Case& c : cases) {
    for (const int rows : {64, 71}) {
      SCOPED_TRACE(std::string(c.name) + " rows " + std::to_string(rows));
      Page page = RandomPage(7, rows, 2, 5);
      std::size_t want = 0;
      auto expected = PageDots(page, 1, &want);  // colours 11 and 12 for codes 1 and 2
      Rig rig(c.model);
      ASSERT_EQ(rig.Start(page.width, rows, 2), 0);
      ASSERT_EQ(rig.Print(page, 5), 0);
      const auto d = Decode(rig.out);
      std::set<int> colours;
      for (const auto& img : d.images) colours.insert(img.colour);
      EXPECT_EQ(colours, (std::set<int>{1, 2, 21, 22}));
      EXPECT_EQ(d.dot_count, want);
      std::map<int, std::set<Dot>> got;
      for (const auto& [colour, set] : d.dots)
        for (const Dot& dot : set) {
          const bool second = colour > 20;
          got[(second ? colour - 20 : colour) + 10].insert(
              {std::get<0>(dot) + (second ? c.head1 : 0), std::get<1>(dot), std::get<2>(dot)});
        }
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace

namespace {

// DTF output: each pass's lines land in the caller's plane slot, a pass
// record follows each row, and the paper moves after every pass (a zero move
// marking the last); read back from the planes, every dot arrives once.
// The host's side of DTF output: the pass records of a slot are kept, and the
// slot's lines are taken when its move record closes it.
struct DtfReader {
  std::vector<std::uint8_t> plane;
  std::int32_t slot_size = 0, stride = 0, slots = 0;
  std::int64_t vpos = 0;
  int slot = 0;
  std::vector<mw::DtfEvent> open;  // pass records of the current slot
  std::map<int, std::set<Dot>> dots;
  std::vector<std::uint32_t> kinds;
  std::uint8_t last = 0;
  bool ok = true;
  void Take() {
    for (const mw::DtfEvent& ev : open)
      for (int k = 0; k < 8; ++k) {
        const std::uint8_t* line = plane.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(slot_size) +
                                   static_cast<std::size_t>(k) * static_cast<std::size_t>(stride);
        for (int b = 0; b < stride; ++b)
          for (int j = 0; j < 8; ++j)
            if ((line[b] >> (7 - j)) & 1) dots[ev.colour].insert({vpos + k, ev.hpos + b * 8 + j, 1});
      }
    open.clear();
  }
  std::uint8_t* planes[1] = {nullptr};
  // Starts a DTF job of one ink on the rig, its output read here: three
  // slots of 8 lines of 16 bytes (the command option set first when given).
  std::int32_t Start(Rig& rig, int width, int rows, IRACS_CMD_OPTION* option = nullptr) {
    rig.zrf.SendData = &DtfReader::Send;
    rig.zrf.sendContext = this;
    rig.option.instruction = 32;
    if (std::int32_t rc = rig.Start(width, rows, 1)) return rc;
    if (option != nullptr)
      if (std::int32_t rc = IRAC_SetValue(rig.job, 514, option)) return rc;
    stride = 16;
    slot_size = 8 * 16;
    slots = 3;
    plane.assign(static_cast<std::size_t>(slot_size) * 3, 0);
    planes[0] = plane.data();
    ZRC_DTF_SETUP setup{planes, 0, slot_size, slots, stride};
    return IRAC_SetValue(rig.job, 517, &setup);
  }
  static std::int32_t Send(void* ctx, const std::uint8_t* data, std::int32_t size, std::int8_t) {
    auto* r = static_cast<DtfReader*>(ctx);
    mw::DtfEvent ev{};
    if (!mw::ReadDtfRecord(data, static_cast<std::size_t>(size), ev)) {
      r->ok = false;
      return 1;
    }
    r->kinds.push_back(ev.kind);
    if (ev.kind == 0x10) {
      r->Take();
      r->vpos += ev.move;
      ++r->slot;
    } else if (ev.kind == 0x12) {
      r->slot = 0;
      r->last = ev.last_pass;
    } else if (ev.kind == 0x11) {
      r->open.push_back(ev);
    }
    return 1;
  }
};

TEST(CoreEmit, DtfOutputFillsThePlanesPassByPass) {
  Page page = RandomPage(6, 40, 1, 8);
  std::size_t want = 0;
  const auto expected = PageDots(page, 1, &want);
  // Passes in pairs at one position (feeds 0 and 8, half the nozzles each):
  // the first of a pair must be closed by a zero move before the second
  // writes its slot.
  for (const bool pairs : {false, true}) {
    SCOPED_TRACE(pairs ? "pairs" : "band");
    Rig rig(pairs ? mw::PairedPassModel(1) : mw::PlainBandModel(1));
    DtfReader reader;
    ASSERT_EQ(reader.Start(rig, page.width, page.rows), 0);
    ASSERT_EQ(rig.Print(page, 5), 0);
    ASSERT_TRUE(reader.ok);
    EXPECT_EQ(reader.dots, expected);
    ASSERT_FALSE(reader.kinds.empty());
    EXPECT_EQ(reader.kinds.back(), 0x12u);
    EXPECT_EQ(reader.last, 1);
    // Every pass record comes before the move that follows its pass.
    EXPECT_EQ(reader.kinds.front(), 0x11u);
  }
}

}  // namespace

namespace {

TEST(CoreEmit, DtfHeadFollowsAZeroMarginRestart) {
  // The zero-margin block skips the blank cycle at 16 and starts the logic
  // again at raster 37; moving after each pass, the head stood at the next
  // pass of the old logic, and must move on before the pass at 37 prints.
  Page page = MarginPage(false, 6);
  std::size_t want = 0;
  const auto expected = PageDots(page, 1, &want);
  PageSearch seen = PageSearch::Of(page);
  Rig rig(ZeroMarginModel());
  DtfReader reader;
  ASSERT_EQ(reader.Start(rig, page.width, page.rows), 0);
  UseSearch(rig, seen);
  ASSERT_EQ(rig.Print(page, 5), 0);
  ASSERT_TRUE(reader.ok);
  EXPECT_EQ(reader.dots, expected);
}

TEST(CoreEmit, ForcedDtfOutputSendsEveryRow) {
  // Rasters 16..31 blank: passes 2 and 3 of the band model print nothing,
  // unless the command option's second word forces every row out.
  Page page = RandomPage(6, 48, 1, 9, [](int r) -> std::uint8_t { return r >= 16 && r < 32 ? 0 : 0xFF; });
  std::size_t want = 0;
  const auto expected = PageDots(page, 1, &want);
  std::map<std::int32_t, std::size_t> records;
  for (const std::int32_t second : {0, 1}) {
    SCOPED_TRACE(second);
    Rig rig(mw::PlainBandModel(1));
    DtfReader reader;
    IRACS_CMD_OPTION option{0, second};
    ASSERT_EQ(reader.Start(rig, page.width, page.rows, &option), 0);
    ASSERT_EQ(rig.Print(page, 5), 0);
    ASSERT_TRUE(reader.ok);
    EXPECT_EQ(reader.dots, expected);
    records[second] = static_cast<std::size_t>(std::count(reader.kinds.begin(), reader.kinds.end(), 0x11u));
  }
  // Six passes of one row each.
  EXPECT_EQ(records[0], 4u);
  EXPECT_EQ(records[1], 6u);
}

// Transfer command (function bit 0x4): with instruction 1 it ends the page's
// initialise sequence, before any move; otherwise it follows the first line
// that holds data (rasters 0..15 blank), with a move to the next pass's
// position first. Before the first image and once per page either way.
TEST(CoreEmit, TransferCommandOncePerPage) {
  for (const std::int32_t instruction : {1, 0}) {
    mw::Model m = mw::PlainBandModel(1);
    m.units[0].unit_option[0] |= 0x4u;
    Page page = RandomPage(4, 40, 1, 9, [](int r) -> std::uint8_t { return r < 16 ? 0 : 0xFF; });
    Rig rig(m);
    rig.option.instruction = instruction;
    ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
    ASSERT_EQ(rig.Print(page, 4), 0);
    const auto d = Decode(rig.out);
    std::vector<std::string> order;
    for (const auto& c : d.commands)
      if (c.name == "transfer" || c.name == "vmove" || c.name == "image")
        if (order.empty() || order.back() != c.name) order.push_back(c.name);
    const std::vector<std::string> want = instruction == 1 ? std::vector<std::string>{"transfer", "vmove"}
                                                           : std::vector<std::string>{"vmove", "transfer"};
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2), want) << instruction;
    EXPECT_LT(std::find(order.begin(), order.end(), "transfer") - order.begin(),
              std::find(order.begin(), order.end(), "image") - order.begin());
    EXPECT_EQ(std::count(order.begin(), order.end(), "transfer"), 1) << instruction;
  }
}

}  // namespace

namespace {

// POL partners masked by dither rows (two masks: one pass the row, its
// partner the complement), read from position 0 or from pass-dependent
// reading positions of the start-offset table: every dot once either way.
TEST(CoreEmit, DitherMasksAtReadingPositionsKeepEveryDot) {
  const int rows = 48;
  Page page = RandomPage(12, rows, 2, 9, [](int r) -> std::uint8_t { return r < 2 || r >= 46 ? 0 : 0xFF; });
  std::size_t want = 0;
  const auto expected = PageDots(page, 1, &want);
  for (std::uint32_t reading : {0u, 0x2000u, 0x8000u}) {
    SCOPED_TRACE(reading);
    mw::Model m = mw::PolPartnerModel(2);
    mw::MaskEntry e;
    e.flags = 0x40 | reading;
    e.value_num = 2;
    e.values = {100, 160};
    e.shift_a = 12;
    e.shift_b = 0;
    e.shift_c = 1;
    m.units[0].masks = {e};
    mw::Model::Table6 t6;
    // Rows of 8 dots, 5 of them: the pattern does not repeat within a
    // word, so a start that moves by whole words changes the mask.
    t6.a = 8;
    t6.b = 5;
    for (int i = 0; i < 40; ++i) t6.bytes.push_back(static_cast<std::uint8_t>((i * 17 % 40) * 6));
    m.table6 = {t6};
    m.model_flags |= 1u << 8;
    m.units[0].unit_table = {3, 17};
    Rig rig(m);
    ASSERT_EQ(rig.Start(page.width, rows, 2), 0);
    ASSERT_EQ(rig.Print(page, 5), 0);
    auto d = Decode(rig.out);
    EXPECT_EQ(d.dot_count, want);
    EXPECT_EQ(d.dots, expected);
  }
}

}  // namespace

namespace {

using coretest::Page;
using coretest::Rig;

mw::PassSeq Seq(std::uint16_t kind, std::int32_t start, std::int32_t end, std::int32_t feed) {
  mw::PassSeq s;
  s.stored_kind = kind;
  s.start_raster = start;
  s.end_raster = end;
  s.feed = {feed};
  s.ranges = {{0, 8}};
  s.groups = {1};
  s.sub_groups = {0};
  return s;
}

TEST(CoreEmit, EmptyPassesAreZeroMoves) {
  // The band head with a feed-transition and a lower phase at the page end;
  // the schedule places an empty pass before the first transition pass and
  // one before the second lower pass.
  mw::Model m = mw::PlainBandModel(1, 1);
  m.logics[0].seqs = {Seq(1, 0, -20, 8), Seq(10, -20, -8, 3), Seq(2, -10, 0, 2), Seq(5, 0, 0, 4)};
  m.logics[0].c = {{3}, {0}, {0}, {0}, {}};
  mw::Model empty = m;
  empty.logics[0].null_kind = {10, 2};
  empty.logics[0].null_no = {0, 1};
  Page page = coretest::RandomPage(9, 60, 1, 17);
  // The passes (one row each here) printed before each zero move.
  auto zeroMoves = [](const zr::testkit::mw::CommandDecoder& d) {
    std::vector<std::size_t> at;
    std::size_t rows = 0;
    for (const auto& c : d.commands) {
      if (c.name == "cr") ++rows;
      if (c.name == "vmove" && c.value == 0) at.push_back(rows);
    }
    return at;
  };
  Rig plain(m), nulls(empty);
  ASSERT_EQ(plain.Start(page.width, page.rows, 1), 0);
  ASSERT_EQ(plain.Print(page, 0), 0);
  ASSERT_EQ(nulls.Start(page.width, page.rows, 1), 0);
  ASSERT_EQ(nulls.Print(page, 0), 0);
  const auto dp = Decode(plain.out);
  const auto dn = Decode(nulls.out);
  EXPECT_EQ(dn.dots, dp.dots);
  EXPECT_EQ(dn.dot_count, dp.dot_count);
  EXPECT_TRUE(zeroMoves(dp).empty());
  // Without its zero moves the stream is the plain one.
  auto withoutZero = dn.commands;
  std::erase_if(withoutZero, [](const zr::testkit::mw::DecodedCommand& c) { return c.name == "vmove" && c.value == 0; });
  ASSERT_EQ(withoutZero.size(), dp.commands.size());
  for (std::size_t i = 0; i < withoutZero.size(); ++i) {
    EXPECT_EQ(withoutZero[i].name, dp.commands[i].name) << i;
    EXPECT_EQ(withoutZero[i].value, dp.commands[i].value) << i;
    EXPECT_EQ(withoutZero[i].params, dp.commands[i].params) << i;
  }
  // The first empty pass follows the normal passes, the second the
  // transition passes and one lower pass.
  const std::int8_t code = 1;
  ASSERT_EQ(IRAC_StartPage(plain.job, 0, &code), 0);
  const auto& count = static_cast<ICM_INSTANCE*>(plain.job)->mle->count;
  ASSERT_GT(count[MLE_FTRANS], 0);
  ASSERT_GT(count[MLE_LOWER], 1);
  const auto normal = static_cast<std::size_t>(count[MLE_NORMAL]);
  const auto ftrans = static_cast<std::size_t>(count[MLE_FTRANS]);
  EXPECT_EQ(zeroMoves(dn), (std::vector<std::size_t>{normal, normal + ftrans + 1}));

  // Moving after each pass, the empty pass is a zero move after the pass
  // before it, in place of nothing else.
  Rig after(m), afterNulls(empty);
  after.option.instruction = afterNulls.option.instruction = 4;
  for (Rig* r : {&after, &afterNulls}) {
    ASSERT_EQ(r->Start(page.width, page.rows, 1), 0);
    ASSERT_EQ(r->Print(page, 0), 0);
  }
  const auto da = Decode(after.out);
  const auto dan = Decode(afterNulls.out);
  EXPECT_EQ(dan.dots, dp.dots);
  std::vector<std::size_t> extra = zeroMoves(dan);
  for (std::size_t at : zeroMoves(da)) {
    auto it = std::find(extra.begin(), extra.end(), at);
    ASSERT_NE(it, extra.end());
    extra.erase(it);
  }
  EXPECT_EQ(extra, (std::vector<std::size_t>{normal, normal + ftrans + 1}));
}

}  // namespace
