// Job start checks, page states and values of the weaving module.
#include <gtest/gtest.h>

#include <functional>

#include "CoreRig.h"
#include "microweave/core/CoreModule.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

using namespace coretest;

TEST(CoreJob, StartChecks) {
  const std::int8_t shiftOk[2] = {-16, 16};
  const std::int8_t shiftBad[2] = {0, 17};
  struct Case {
    const char* name;
    std::function<void(Rig&)> change;
    std::int32_t want;
  } cases[] = {
      {"plain", [](Rig&) {}, 0},
      {"version 1.7", [](Rig& r) { r.id.minor_version = 7; }, 10130},
      {"1.3 takes unit_no", [](Rig& r) { r.id = {7, 0, 1, 3, 99}; }, 0},
      {"1.3 ignores unit_expanded_no", [](Rig& r) { r.id = {99, 0, 1, 3, 7}; }, 20101},
      {"1.4 takes unit_expanded_no", [](Rig& r) { r.id = {99, 0, 1, 4, 7}; }, 0},
      {"1.4 ignores unit_no", [](Rig& r) { r.id = {7, 0, 1, 4, 99}; }, 20101},
      {"shift -16 and 16", [&](Rig& r) { r.option.p_shift = shiftOk; }, 0},
      {"shift 17", [&](Rig& r) { r.option.p_shift = shiftBad; }, 10112},
      {"missing platform entry", [](Rig& r) { r.zrf.Memsearch = nullptr; }, 10109},
      {"paper source 5", [](Rig& r) { r.id.paper_source = 5; }, 10111},
      {"no ink", [](Rig& r) { r.info.ink_num = 0; }, 10111},
      {"33 inks", [](Rig& r) { r.info.ink_num = 33; }, 10111},
      {"correction 128", [](Rig& r) { r.option.correction = 128; }, 10111},
  };
  for (const Case& c : cases) {
    Rig rig(mw::PlainBandModel(2));
    rig.info = {16, 100, 2};
    c.change(rig);
    EXPECT_EQ(IRAC_StartJob(&rig.job, &rig.id, &rig.info, &rig.option, &rig.value, &rig.zrf), c.want) << c.name;
    EXPECT_EQ(rig.job != nullptr, c.want == 0) << c.name;
  }
  Rig rig(mw::PlainBandModel(1));
  rig.info = {16, 100, 1};
  EXPECT_EQ(IRAC_StartJob(&rig.job, nullptr, &rig.info, &rig.option, &rig.value, &rig.zrf), 10101);
  EXPECT_EQ(IRAC_StartJob(&rig.job, &rig.id, &rig.info, &rig.option, &rig.value, nullptr), 10101);
}

TEST(CoreJob, PageStates) {
  Rig rig(mw::PlainBandModel(1));
  ASSERT_EQ(rig.Start(16, 100, 1), 0);
  const std::int8_t unknown[1] = {9};
  EXPECT_EQ(IRAC_StartPage(rig.job, 0, unknown), 10121);
  EXPECT_EQ(IRAC_StartPage(rig.job, 0, unknown), 10501);  // dead after a failed page start

  Rig r2(mw::PlainBandModel(1));
  ASSERT_EQ(r2.Start(16, 100, 1), 0);
  const std::int8_t ink[1] = {1};
  ASSERT_EQ(IRAC_StartPage(r2.job, 0, ink), 0);
  IRACS_RASTERDATA none{nullptr, 0, 1, 0};
  EXPECT_EQ(IRAC_DrawData(r2.job, &none), 10117);
  EXPECT_EQ(IRAC_DrawData(r2.job, &none), 10503);
  EXPECT_EQ(IRAC_EndPage(r2.job), 0);
  EXPECT_EQ(IRAC_StartPage(r2.job, 0, ink), 10501);
  EXPECT_EQ(IRAC_EndPage(r2.job), 10502);
}

TEST(CoreJob, PageLengthBySource) {
  std::vector<std::uint8_t> line(16, 0x80);
  std::vector<const std::uint8_t*> lines(10, line.data());
  for (int source : {0, 3}) {
    mw::Model m = mw::PlainBandModel(1);
    m.units[0].paper_source_mask = static_cast<std::uint16_t>(1u << source);
    Rig rig(m);
    rig.id.paper_source = source;
    ASSERT_EQ(rig.Start(16, 40, 1), 0) << source;
    const std::int8_t ink[1] = {1};
    ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
    std::int32_t rc = 0;
    for (int at = 0; at < 100 && rc == 0; at += 10) {
      IRACS_RASTERDATA d{lines.data(), 0, 10, at};
      rc = IRAC_DrawData(rig.job, &d);
    }
    EXPECT_EQ(rc, source == 3 ? 0 : 10117) << source;
    EXPECT_EQ(IRAC_EndPage(rig.job), 0);
  }
}

TEST(CoreJob, CuringOnlyBeforeTheFirstPass) {
  Rig rig(mw::PlainBandModel(1));
  ASSERT_EQ(rig.Start(16, 100, 1), 0);
  const std::int8_t ink[1] = {1};
  ASSERT_EQ(IRAC_StartPage(rig.job, 0, ink), 0);
  ICM_CURING_INFO c{};
  EXPECT_EQ(IRAC_GetValue(rig.job, 503, &c), 0);
  EXPECT_EQ(c.nozzle_pitch, 1);
  std::vector<std::uint8_t> line(16, 0x80);
  std::vector<const std::uint8_t*> lines(20, line.data());
  IRACS_RASTERDATA d{lines.data(), 0, 20, 0};
  ASSERT_EQ(IRAC_DrawData(rig.job, &d), 0);
  EXPECT_EQ(IRAC_GetValue(rig.job, 503, &c), 10601);
  EXPECT_EQ(IRAC_EndPage(rig.job), 0);
}

TEST(CoreJob, PositionsRoundToTheUnitRaster) {
  EXPECT_EQ(ICM_RoundToUnit(13, 8), 16);
  EXPECT_EQ(ICM_RoundToUnit(11, 8), 8);
  EXPECT_EQ(ICM_RoundToUnit(13, 0), 14);
  EXPECT_EQ(ICM_RoundToUnit(12, 0), 12);
  EXPECT_EQ(ICM_RoundToUnit(0x7FFFFFFF, 8), 0x7FFFFFFF);
}

}  // namespace
