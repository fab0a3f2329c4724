// The five library calls in weaving mode: the job values the controller
// derives from the engine's basic-job record, and a page whose dots all
// arrive once.
#include <random>

#include "../microweave/MwControllerFixture.h"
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

TEST_F(MwCore, EveryDotOnceThroughTheLibraryCalls) {
  UseCoreModel();
  image_ = {720, 720, 64, 40, 0, 0, nullptr, 0};
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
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
  for (int at = 0; at < rows; at += 7) {
    MW_DO_PARAM_ST d{1, width * rows, page.data() + at * width, width, std::min(7, rows - at), at, 0};
    ASSERT_EQ(MWIF_DoMicroWeave(h, &d), 0) << at;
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

}  // namespace
