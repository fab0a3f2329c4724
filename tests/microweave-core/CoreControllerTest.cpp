// The five library calls in weaving mode: the job values the controller
// derives from the engine's basic-job record, and a page whose dots all
// arrive once.
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "../microweave/MwControllerFixture.h"
#include "CoreRig.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

namespace mw = zr::testkit::mw;

class MwCore : public MwCaller {
 protected:
  void UseCoreModel() {
    mw::Model m = mw::PlainInterleaveModel(1, 1);
    m.units[0].h_resolution = 1440;  // Hb 1440, Vb 720
    m.cmd_units[0].raster_h_resolution = 1440;
    m.cmd_units[0].cmd_h_unit = 1440;
    m.cmd_units[0].cmd_v_unit = 720;
    WriteModel(mw::BuildCompressed(m));
    store_.ints[314] = {1};
    store_.ints[816] = {7};  // the model's unit
  }
  std::int32_t Value(int id) { return store_.ints[id][0]; }
};

TEST_F(MwCore, JobValuesFromTheBasicJobRecord) {
  UseCoreModel();
  store_.ints[515] = {36};
  store_.ints[528] = {72};
  struct Case {
    std::int32_t paper_y, printable;
  } cases[] = {{1000, 1000 - (72 + 36)}, {50, 20}};  // raster length ceil(20 * 720 / 720) = 20
  for (const Case& c : cases) {
    base_.paper_size_x = 300;
    base_.paper_size_y = c.paper_y;
    void* h = nullptr;
    ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
    EXPECT_EQ(Value(2339), 1440);  // max(Vb, Hb)
    EXPECT_EQ(Value(2329), 2);     // unit / Vb
    EXPECT_EQ(Value(2330), 2);
    EXPECT_EQ(Value(2331), 1);
    EXPECT_EQ(Value(2319), 2880 / 1440);  // raster header from the command units
    EXPECT_EQ(Value(2320), 2880 / 720);
    EXPECT_EQ(Value(2336), c.printable);
    EXPECT_EQ(Value(2332), 141);     // five millimetres at 720, no engine off-area
    EXPECT_EQ(Value(2333), 20 + 72);  // print length + bottom
    EXPECT_EQ(Value(2334), 300);
    EXPECT_EQ(Value(2335), c.paper_y);
    EXPECT_EQ(MWIF_Terminate(h, 0), 0);
  }
}

// Every dot of an interleaved page arrives once: one page in bands of 7
// lines; and as two banner pages (777 = 1) of 20 lines, where the second
// initialisation keeps the job, takes no job-state value from the engine
// (whose page is still open), writes the job's values again and starts no
// page, the second page's lines continuing the first's.
TEST_F(MwCore, EveryDotOnceThroughTheLibraryCalls) {
  UseCoreModel();
  image_ = {720, 720, 64, 40, 0, 0, nullptr, 0};
  const int width = 8, rows = 40;
  std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * rows, 0);
  std::mt19937 rng(5);
  std::set<std::pair<int, int>> want;
  for (int r = 0; r < rows; ++r) {
    if (r < 7 && r % 2 == 1) continue;  // the interleave leaves these open
    for (int b = 0; b < width; ++b) {
      const auto v = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
      page[static_cast<std::size_t>(r * width + b)] = v;
      for (int k = 0; k < 8; ++k)
        if ((v >> (7 - k)) & 1) want.insert({r, b * 8 + k});
    }
  }
  for (const bool banner : {false, true}) {
    SCOPED_TRACE(banner ? "banner pages" : "one page");
    sent_.clear();
    store_.ints[777] = {banner ? 1 : 0};
    const int pages = banner ? 2 : 1, band = banner ? 20 : 7;
    void* h = nullptr;
    for (int p = 0; p < pages; ++p) {
      store_.ints[2336] = {0, 0};
      ASSERT_EQ(MWIF_Initialize(&h, &init_), 0) << p;
      EXPECT_EQ(Value(2336), 40) << p;  // the raster length: the paper is shorter
      for (int at = p * rows / pages; at < (p + 1) * rows / pages; at += band) {
        MW_DO_PARAM_ST d{1, width * rows, page.data() + at * width, width, std::min(band, rows - at), at, 0};
        ASSERT_EQ(MWIF_DoMicroWeave(h, &d), 0) << at;
      }
    }
    MW_DO_PARAM_ST end{};
    end.bPageEnd = 1;
    ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
    ASSERT_EQ(MWIF_Terminate(h, 0), 0);
    mw::CommandDecoder dec;
    dec.nozzle_pitch = 2;
    ASSERT_TRUE(dec.Feed(sent_)) << dec.error;
    std::set<std::pair<int, int>> got;
    for (const auto& [raster, dot, v] : dec.dots[11]) got.insert({static_cast<int>(raster), static_cast<int>(dot)});
    EXPECT_EQ(dec.dot_count, want.size());
    EXPECT_EQ(got, want);
  }
}

// Every model kind through the five calls: every dot of a random page once
// (head 1's rows moved down by its start), and the same bytes whatever the
// band heights (the controller draws two lines at a time).
TEST_F(MwCore, EveryKindThroughTheLibraryCallsWhateverTheBands) {
  struct Kind {
    const char* name;
    mw::Model model;
    int pitch, bits, head1;
    std::uint8_t (*keep)(int);
  } kinds[] = {
      {"interleave", mw::PlainInterleaveModel(1, 1), 2, 1, 0,
       [](int r) -> std::uint8_t { return r < 7 && r % 2 == 1 ? 0 : 0xFF; }},
      {"overlap 2-bit", mw::OverlapModel(1, 2), 1, 2, 0, [](int r) -> std::uint8_t { return r < 4 ? 0xCC : 0xFF; }},
      {"POL partners", mw::PolPartnerModel(1), 1, 1, 0,
       [](int r) -> std::uint8_t { return r < 2 || r >= 46 ? 0 : 0xFF; }},
      {"two heads with a mask", mw::TwoHeadOverlapModel(1), 1, 1, 6, nullptr},
  };
  const int width = 9, rows = 48;
  for (Kind& k : kinds) {
    k.model.units[0].h_resolution = 1440;
    k.model.cmd_units[0].raster_h_resolution = 1440;
    k.model.cmd_units[0].cmd_h_unit = 1440;
    k.model.cmd_units[0].cmd_v_unit = 720;
    WriteModel(mw::BuildCompressed(k.model));
    store_.ints[314] = {1};
    store_.ints[816] = {7};
    store_.ints[1568] = {k.bits};
    const int perByte = 8 / k.bits;
    image_ = {720, 720, width * perByte, rows, 0, 0, nullptr, 0};
    coretest::Page page = coretest::RandomPage(width, rows, 1, 31, k.keep);
    std::set<std::tuple<std::int64_t, std::int64_t, int>> want;
    for (int r = 0; r < rows; ++r)
      for (int b = 0; b < width; ++b)
        for (int q = 0; q < perByte; ++q) {
          const int v = (page.Line(0, r)[b] >> (8 - k.bits * (q + 1))) & ((1 << k.bits) - 1);
          if (v != 0) want.insert({r, b * perByte + q, v});
        }
    std::vector<std::uint8_t> first;
    for (const int band : {rows, 1, 2, 5}) {
      SCOPED_TRACE(std::string(k.name) + " band " + std::to_string(band));
      sent_.clear();
      void* h = nullptr;
      ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
      for (int at = 0; at < rows; at += band) {
        MW_DO_PARAM_ST d{1, width * rows, page.Line(0, at), width, std::min(band, rows - at), at, 0};
        ASSERT_EQ(MWIF_DoMicroWeave(h, &d), 0) << at;
      }
      MW_DO_PARAM_ST end{};
      end.bPageEnd = 1;
      ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
      ASSERT_EQ(MWIF_Terminate(h, 0), 0);
      if (!first.empty()) {
        EXPECT_EQ(sent_, first);
        continue;
      }
      first = sent_;
      mw::CommandDecoder dec;
      dec.nozzle_pitch = k.pitch;
      ASSERT_TRUE(dec.Feed(sent_)) << dec.error;
      std::set<std::tuple<std::int64_t, std::int64_t, int>> got;
      for (const auto& [colour, set] : dec.dots)
        for (const auto& [raster, dot, v] : set) got.insert({raster + (colour >= 20 ? k.head1 : 0), dot, v});
      // The stream counts rasters from the head's start position.
      ASSERT_FALSE(got.empty());
      const std::int64_t shift = std::get<0>(*got.begin()) - std::get<0>(*want.begin());
      std::set<std::tuple<std::int64_t, std::int64_t, int>> moved;
      for (const auto& [raster, dot, v] : got) moved.insert({raster - shift, dot, v});
      EXPECT_EQ(dec.dot_count, want.size());
      EXPECT_EQ(moved, want);
    }
  }
}

// Two inks printed by the nozzle areas of one column through the five
// calls (the planes one page apart, lines drawn two at a time): every dot
// once, in the column's colour.
TEST_F(MwCore, NozzleAreasThroughTheLibraryCalls) {
  mw::Model m = coretest::NozzleAreaModel();
  m.units[0].h_resolution = 1440;
  m.cmd_units[0].raster_h_resolution = 1440;
  m.cmd_units[0].cmd_h_unit = 1440;
  m.cmd_units[0].cmd_v_unit = 720;
  WriteModel(mw::BuildCompressed(m));
  store_.ints[314] = {1};
  store_.ints[816] = {7};
  const int rows = 40;
  coretest::Page page = coretest::TwoInkPage(rows, 19, 4);
  image_ = {720, 720, page.width * 8, rows, 0, 0, nullptr, 0};
  init_.inkNum = 2;
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  for (int at = 0; at < rows; at += 5) {
    MW_DO_PARAM_ST d{2, page.width * rows, page.Line(0, at), 2 * page.width, std::min(5, rows - at), at, 0};
    ASSERT_EQ(MWIF_DoMicroWeave(h, &d), 0) << at;
  }
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
  ASSERT_EQ(MWIF_Terminate(h, 0), 0);
  std::set<std::tuple<std::int64_t, std::int64_t, int>> want;
  for (int i = 0; i < 2; ++i)
    for (int r = 0; r < rows; ++r)
      for (int b = 0; b < page.width; ++b)
        for (int q = 0; q < 8; ++q)
          if ((page.Line(i, r)[b] >> (7 - q)) & 1) want.insert({r, b * 8 + q, 1});
  mw::CommandDecoder dec;
  ASSERT_TRUE(dec.Feed(sent_)) << dec.error;
  EXPECT_EQ(dec.dot_count, want.size());
  ASSERT_EQ(dec.dots.size(), 1u);
  EXPECT_EQ(dec.dots[1], want);
}

}  // namespace
