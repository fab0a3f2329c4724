// The pass check's blocks: a page that grows while it prints, the automatic
// bottom, the zero-margin search and mono/colour switching. The raster
// buffer's own searches find nothing; the searches a test gives see the page
// as the test wrote it. Streams are read back with the testkit decoder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "CoreRig.h"
#include "microweave/core/CoreModule.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

using namespace coretest;
using zr::testkit::mw::CommandDecoder;
using DotMap = std::map<int, std::set<Dot>>;

CommandDecoder Decode(const std::vector<std::uint8_t>& out, int pitch = 1) {
  CommandDecoder d;
  d.nozzle_pitch = pitch;
  EXPECT_TRUE(d.Feed(out)) << d.error;
  return d;
}

// The stream counts rasters from the head's start: the distance from the
// page's first printed raster to the stream's.
std::int64_t Shift(const CommandDecoder& d, const DotMap& page) {
  std::int64_t best = 0;
  bool any = false;
  for (const auto& [colour, set] : d.dots) {
    const auto at = page.find(colour);
    if (set.empty() || at == page.end() || at->second.empty()) continue;
    const std::int64_t s = std::get<0>(*set.begin()) - std::get<0>(*at->second.begin());
    if (!any || s < best) best = s;
    any = true;
  }
  return best;
}

DotMap Moved(const CommandDecoder& d, std::int64_t shift) {
  DotMap got;
  for (const auto& [colour, set] : d.dots)
    for (const Dot& dot : set) got[colour].insert({std::get<0>(dot) - shift, std::get<1>(dot), std::get<2>(dot)});
  return got;
}

// Every dot of the page once, and nothing else.
void ExpectEveryDotOnce(const CommandDecoder& d, Page& page) {
  std::size_t want = 0;
  const DotMap expected = PageDots(page, 1, &want);
  EXPECT_EQ(d.dot_count, want);
  EXPECT_EQ(Moved(d, Shift(d, expected)), expected);
}

std::vector<std::int64_t> Selections(const CommandDecoder& d) {
  std::vector<std::int64_t> v;
  for (const auto& c : d.commands)
    if (c.name == "color-mono") v.push_back(c.value);
  return v;
}

mw::Model GrowingPaper(mw::Model m) {
  m.units[0].paper_source_mask = 1u << 3;
  return m;
}

std::uint8_t OddRowsBelow7Blank(int r) { return r < 7 && r % 2 == 1 ? 0 : 0xFF; }

TEST(CorePassBlocks, GrowingPagePrintsEveryRasterOnce) {
  struct Kind {
    const char* name;
    mw::Model model;
    int pitch;
    std::uint8_t (*keep)(int);
  } kinds[] = {
      {"band", mw::PlainBandModel(2), 1, nullptr},
      {"band, no look-ahead", mw::PlainBandModel(2), 1, nullptr},
      {"interleave", mw::PlainInterleaveModel(2), 2, OddRowsBelow7Blank},
  };
  // Passes that wait for their own rasters only: the last pass of the first
  // length prints, and the schedule ends, before the page grows.
  kinds[1].model.cmd_units[0].cmd_value = {0};
  for (const Kind& k : kinds) {
    // A page of 40 rasters fed 100: it grows twice, to 80 and 120.
    Page page = RandomPage(11, 100, 2, 5, k.keep);
    std::size_t past = 0;
    for (int i = 0; i < page.inks; ++i)
      for (int r = 40; r < page.rows; ++r)
        for (int b = 0; b < page.width; ++b) past += page.Line(i, r)[b] != 0;
    ASSERT_GT(past, 100u);
    std::vector<std::uint8_t> first;
    // Bands of 8 end exactly at the first length: its schedule has ended
    // before the page grows.
    for (int band : {0, 1, 7, 8, 10, 40}) {
      SCOPED_TRACE(std::string(k.name) + " band " + std::to_string(band));
      Rig rig(GrowingPaper(k.model));
      rig.id.paper_source = 3;
      ASSERT_EQ(rig.Start(page.width, 40, page.inks), 0);
      ASSERT_EQ(rig.Print(page, band), 0);
      ExpectEveryDotOnce(Decode(rig.out, k.pitch), page);
      if (band == 0)
        first = rig.out;
      else
        EXPECT_EQ(rig.out, first);
    }
  }
}

// Normal passes 4 apart; the lower passes (8 apart) are anchored to the page
// end by a positioning table of 16: on a page of 41 rasters pass 7 stands at
// 32, on one of 82 at 28.
mw::Model LowerPhaseModel() {
  mw::Model m = GrowingPaper(mw::PlainBandModel(1));
  auto seq = [](int kind, std::int32_t start, std::int32_t feed) {
    mw::PassSeq s;
    s.stored_kind = static_cast<std::uint16_t>(kind);
    s.start_raster = start;
    s.end_raster = 0;
    s.feed = {feed};
    s.ranges = {{0, 8}};
    s.groups = {1};
    s.sub_groups = {0};
    return s;
  };
  mw::Logic& g = m.logics[0];
  g.seqs = {seq(1, 0, 4), seq(5, -16, 1), seq(2, -16, 8)};
  g.seqs[0].end_raster = -16;
  g.b.length = {16};
  return m;
}

// The margin blocks switched on: zero margin (0x1), automatic bottom (0x2),
// mono/colour switching (0x400), with logics for modes 0 to 3.
mw::Model WithBlocks(mw::Model m) {
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 0x1u | 0x2u | 0x400u;
  u.auto_bottom_flags = 2;
  u.mode_mask = 0xF;
  u.pairs = {{{{1, 0}, {1, 0}, {1, 0}, {1, 0}}}};
  u.unit_pair[0] = 0;
  u.unit_pair[1] = 8;
  u.bit10_half = 1;
  return m;
}

TEST(CorePassBlocks, ErrorCodes) {
  const std::int8_t ink[1] = {1};
  std::vector<std::uint8_t> line(8, 0x81);
  std::vector<const std::uint8_t*> lines(41, line.data());
  struct Row {
    const char* what;
    std::int32_t code;
    std::function<std::int32_t(Rig&)> run;
    mw::Model model;
    int length;
  };
  auto onlyAutoBottom = [](mw::Model m) {
    m.units[0].unit_option[0] |= 0x2u;
    return m;
  };
  const Row rows[] = {
      // A page of 5 rasters under a head of 8: its reach starts above the page.
      {"head longer than the page", 30814,
       [&](Rig& r) { return IRAC_StartPage(r.job, 0, ink); }, onlyAutoBottom(mw::PlainBandModel(1)), 5},
      // The last pass of a page of 40 ends at raster 39: no normal pass
      // reaches past the page for the lower logic.
      {"lower pass beyond the normal phase", 30809,
       [&](Rig& r) { return IRAC_StartPage(r.job, 0, ink); }, onlyAutoBottom(mw::PlainBandModel(1)), 40},
      // The page grows from 41 to 82 rasters while pass 7 (at 32) waits; the
      // rebuilt schedule puts pass 7 at 28.
      {"grown schedule moves the next pass up", ICM_ERR_POSITION_BACK,
       [&](Rig& r) {
         if (std::int32_t rc = IRAC_StartPage(r.job, 0, ink)) return rc;
         IRACS_RASTERDATA first{lines.data(), 0, 41, 0};
         if (std::int32_t rc = IRAC_DrawData(r.job, &first)) return rc;
         IRACS_RASTERDATA more{lines.data(), 0, 10, 41};
         return IRAC_DrawData(r.job, &more);
       },
       LowerPhaseModel(), 41},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig(row.model);
    rig.id.paper_source = row.model.units[0].paper_source_mask == 1 ? 0 : 3;
    ASSERT_EQ(rig.Start(8, row.length, 1), 0);
    EXPECT_EQ(row.run(rig), row.code);
    // The failed page ends, and the instance takes no further page.
    EXPECT_EQ(IRAC_EndPage(rig.job), row.code == ICM_ERR_POSITION_BACK ? 0 : ICM_ERR_STATE_END_PAGE);
    EXPECT_EQ(IRAC_StartPage(rig.job, 0, ink), 10501);
  }
}

// The same pages print byte for byte as without the blocks: the buffer's
// searches answer "none", so zero margin prints normally, the automatic
// bottom and mono/colour switching never switch.
TEST(CorePassBlocks, BufferSearchesLeavePagesUnchanged) {
  struct Kind {
    const char* name;
    mw::Model model;
    int inks;
    std::uint8_t (*keep)(int);
    int source;
  } kinds[] = {
      {"band", mw::PlainBandModel(2), 2, nullptr, 0},
      {"interleave", mw::PlainInterleaveModel(2), 2, OddRowsBelow7Blank, 0},
      {"overlap", mw::OverlapModel(1), 1, [](int r) -> std::uint8_t { return r < 4 ? 0xAA : 0xFF; }, 0},
      {"POL partners", mw::PolPartnerModel(1), 1, nullptr, 0},
      {"two heads", mw::TwoHeadOverlapModel(1), 1, nullptr, 0},
      {"growing band", GrowingPaper(mw::PlainBandModel(2)), 2, nullptr, 3},
  };
  for (const Kind& k : kinds) {
    Page page = RandomPage(9, 77, k.inks, 11, k.keep);
    std::vector<std::uint8_t> streams[2];
    for (int on = 0; on < 2; ++on) {
      SCOPED_TRACE(std::string(k.name) + (on ? " with the blocks" : ""));
      Rig rig(on ? WithBlocks(k.model) : k.model);
      rig.id.paper_source = k.source;
      // The growing page starts at 48 rasters and grows to 96.
      ASSERT_EQ(rig.Start(page.width, k.source == 3 ? 48 : page.rows, page.inks), 0);
      ASSERT_EQ(rig.Print(page, 5), 0);
      streams[on] = rig.out;
    }
    EXPECT_EQ(streams[1], streams[0]) << k.name;
    EXPECT_TRUE(Selections(Decode(streams[1])).empty()) << k.name;
  }
}

}  // namespace

namespace {

// The rasters of the page at which images stand (relative to the page).
std::set<std::int64_t> ImageRasters(const CommandDecoder& d, std::int64_t shift) {
  std::set<std::int64_t> v;
  for (const auto& img : d.images) v.insert(img.vpos - shift);
  return v;
}

// The page printed in bands of `band` on a model, through `seen` (null: the
// raster buffer's own searches), read back.
CommandDecoder PrintThrough(const mw::Model& m, Page& page, PageSearch* seen, int band) {
  Rig rig(m);
  EXPECT_EQ(rig.Start(page.width, page.rows, page.inks), 0);
  if (seen != nullptr) UseSearch(rig, *seen);
  EXPECT_EQ(rig.Print(page, band), 0);
  return Decode(rig.out);
}

TEST(CorePassBlocks, ZeroMarginSkipsBlankWindowsAndRestartsAtData) {
  Page page = MarginPage(false);
  PageSearch seen = PageSearch::Of(page);
  const CommandDecoder d = PrintThrough(ZeroMarginModel(), page, &seen, 3);
  ExpectEveryDotOnce(d, page);
  // Rasters 0..7 print as the cycle finds them; the cycle at 16 is blank and
  // skipped whole; the one at 32 finds data at 37, where the logic starts
  // again: its first pass stands at 37, no pass at 32 or 40.
  std::size_t want = 0;
  const std::int64_t shift = Shift(d, PageDots(page, 1, &want));
  const std::set<std::int64_t> at = ImageRasters(d, shift);
  EXPECT_TRUE(at.count(37)) << "no pass at the data";
  EXPECT_FALSE(at.count(32) || at.count(40));
  const std::vector<std::pair<std::int32_t, std::int32_t>> cycles = {{0, 16}, {16, 32}, {32, 48}};
  for (const auto& w : cycles)
    EXPECT_NE(std::find(seen.asked.begin(), seen.asked.end(), w), seen.asked.end()) << w.first;

  // On the buffer's own searches the same page prints on the first logic.
  const CommandDecoder p = PrintThrough(ZeroMarginModel(), page, nullptr, 3);
  ExpectEveryDotOnce(p, page);
  EXPECT_TRUE(ImageRasters(p, Shift(p, PageDots(page, 1, &want))).count(32));
}

TEST(CorePassBlocks, ZeroMarginWindowSeenBlankIsNotPrinted) {
  // The searches see raster 20 blank, the page has dots there: the passes of
  // that window are skipped, so exactly those dots are missing.
  Page seenPage = MarginPage(false);
  Page page = MarginPage(true);
  PageSearch seen = PageSearch::Of(seenPage);
  ExpectEveryDotOnce(PrintThrough(ZeroMarginModel(), page, &seen, 3), seenPage);
}

// Inks 1 (mono, colour 11) and 2 (colour 12) in one column each; modes 0
// (colour) and 1 (mono) print the band logic; the switches take effect at
// the next pass (record values 0, period 1).
mw::Model MonoColourModel() {
  mw::Model m = mw::PlainBandModel(2);
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 0x400u;
  u.mode_mask = 0x3;
  u.pairs = {{{{1, 0}, {1, 0}, {0, 0}, {0, 0}}}};
  u.unit_pair[0] = 0;
  u.unit_pair[1] = 8;
  u.bit10_half = 1;
  return m;
}

// Colour in rasters 0..27 and 62..79 (ink 2 in every one of them), mono
// (ink 1 only) in 28..61: both switches fall inside a pass of 8.
Page MonoColourPage() {
  Page p = RandomPage(9, 80, 2, 33);
  for (int r = 0; r < p.rows; ++r) {
    const bool mono = r >= 28 && r < 62;
    for (int b = 0; b < p.width; ++b)
      if (mono) p.Line(1, r)[b] = 0;
    if (!mono) p.Line(1, r)[0] |= 0x40;
  }
  p.Line(0, 28)[0] |= 0x80;
  return p;
}

TEST(CorePassBlocks, MonoColourSwitchesBackAndForth) {
  Page page = MonoColourPage();
  PageSearch seen = PageSearch::Of(page);
  Rig rig(MonoColourModel());
  ASSERT_EQ(rig.Start(page.width, page.rows, 2), 0);
  UseSearch(rig, seen);
  ASSERT_EQ(rig.Print(page, 5), 0);
  const auto* icm = static_cast<const ICM_INSTANCE*>(rig.job);
  EXPECT_EQ(icm->mono.state, 1);  // 1 -> 2 -> 3 -> 4 -> 1
  const CommandDecoder d = Decode(rig.out);
  ExpectEveryDotOnce(d, page);
  EXPECT_EQ(Selections(d), (std::vector<std::int64_t>{1, 2}));
  // Between the selections only the mono row prints, and the logic starts
  // again at the first mono raster and at the first colour raster after it.
  std::size_t want = 0;
  const std::int64_t shift = Shift(d, PageDots(page, 1, &want));
  int selection = 0;
  std::vector<std::int64_t> firstAfter;
  bool imageSince = true;
  std::size_t image = 0;
  for (const auto& c : d.commands) {
    if (c.name == "color-mono") {
      ++selection;
      imageSince = false;
    } else if (c.name == "image") {
      const auto& img = d.images[image++];
      if (selection == 1) {
        EXPECT_EQ(img.colour, 11) << img.vpos - shift;
      }
      if (!imageSince) firstAfter.push_back(img.vpos - shift);
      imageSince = true;
    }
  }
  EXPECT_EQ(firstAfter, (std::vector<std::int64_t>{28, 62}));

  // The buffer's own searches never switch: no selection, the same dots.
  const CommandDecoder p = PrintThrough(MonoColourModel(), page, nullptr, 5);
  ExpectEveryDotOnce(p, page);
  EXPECT_TRUE(Selections(p).empty());
}

}  // namespace

namespace {

TEST(CorePassBlocks, MonoSwitchDueWhenTheColourLogicEndsIsMadeAtOnce) {
  // Mono data from raster 74, inside the colour logic's last pass (72): the
  // colour pass stops above it and the mono logic prints the rest.
  Page page = RandomPage(9, 80, 2, 41);
  for (int r = 0; r < page.rows; ++r) {
    for (int b = 0; b < page.width; ++b)
      if (r >= 74) page.Line(1, r)[b] = 0;
    if (r < 74) page.Line(1, r)[0] |= 0x40;
  }
  page.Line(0, 74)[0] |= 0x80;
  PageSearch seen = PageSearch::Of(page);
  const CommandDecoder d = PrintThrough(MonoColourModel(), page, &seen, 4);
  ExpectEveryDotOnce(d, page);
  EXPECT_EQ(Selections(d), (std::vector<std::int64_t>{1}));
}

TEST(CorePassBlocks, AutomaticBottomSwitchesToTheLowerLogic) {
  // The range runs from raster 0 to the page end plus 8 (a fixed extent):
  // data in it and none after it switch to the mode-3 logic, whose page is
  // the longer range, one pass more.
  mw::Model m = mw::PlainBandModel(1);
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 0x2u;
  u.auto_bottom_flags = 2;
  u.auto_bottom_extent = 8;
  u.mode_mask = 0x9;
  u.pairs = {{{{1, 0}, {0, 0}, {0, 0}, {1, 0}}}};
  Page page = RandomPage(9, 40, 1, 51);
  page.Line(0, 0)[0] |= 0x80;
  PageSearch seen = PageSearch::Of(page);
  const std::int8_t ink[1] = {1};
  std::vector<const std::uint8_t*> lines;
  for (int r = 0; r < page.rows; ++r) lines.push_back(page.Line(0, r));
  std::int32_t passes[2] = {0, 0};
  std::vector<std::uint8_t> out[2];
  for (int seam = 0; seam < 2; ++seam) {
    Rig rig(m);
    ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
    if (seam) UseSearch(rig, seen);
    ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
    IRACS_RASTERDATA all{lines.data(), 0, static_cast<std::int16_t>(page.rows), 0};
    ASSERT_EQ(IRAC_DrawData(rig.job, &all), 0);
    ASSERT_EQ(IRAC_GetValue(rig.job, 516, &passes[seam]), 0);
    ASSERT_EQ(IRAC_EndPage(rig.job), 0);
    ExpectEveryDotOnce(Decode(rig.out), page);
    out[seam] = rig.out;
  }
  EXPECT_EQ(passes[0], 5);
  EXPECT_EQ(passes[1], 6);
  EXPECT_EQ(out[1], out[0]);  // the added pass lies below the page
}

}  // namespace

namespace {

TEST(CorePassBlocks, LookingForMonoDataSwitchesSplitLinesOff) {
  // Split lines print rasters by line colour (21 even, 31 odd); with
  // mono/colour switching on, the block looks for mono data from the first
  // pass, and the rows then print whole in their own colour (ink 1: 1).
  Page page = RandomPage(10, 32, 1, 17);
  mw::Model m = mw::SplitLineModel(1, {21, 31});
  m.units[0].unit_option[0] |= 0x400u;
  Rig rig(m);
  ASSERT_EQ(rig.Start(page.width, page.rows, 1), 0);
  ASSERT_EQ(rig.Print(page, 5), 0);
  const CommandDecoder d = Decode(rig.out);
  std::size_t want = 0;
  DotMap expected = PageDots(page, 1, &want);
  expected = {{1, expected[11]}};
  EXPECT_EQ(d.dot_count, want);
  EXPECT_EQ(Moved(d, Shift(d, expected)), expected);
  for (const auto& img : d.images) EXPECT_EQ(img.lines, 8);
}

}  // namespace
