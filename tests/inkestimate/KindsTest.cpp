// Printer-kind rules; built against both deliverables' sources, the older
// build's expectations where it differs.
#include <gtest/gtest.h>

#include "inkestimate/selvik/BuildInfo.h"
#include "inkestimate/selvik/Calculator.h"
#include "tests/inkestimate/CalcTestUtil.h"

namespace {

using namespace selvik;
using inktest::Catch;
using inktest::Store;

constexpr bool kOlder = build::kOlder;

// One unit; image length 50.8 mm; feed 2.54 mm.
Store DtfStore(int passNum) {
  Store s;
  s.I(RSCIDS32_UNIT_LIST, {1})
      .I(ANIDS32_AN_PRINT_UNIT, {1})
      .I(ANIDS32_AN_IMAGE_SIZE_Y, {600})
      .I(ANIDS32_AN_SOURCE_RESOLUTION_Y, {300})
      .I(RSCIDS32_FEED_DOTS, {120})
      .I(RSCIDS32_PRT_RES_Y, {1200})
      .I(RSCIDS32_PASS_NUM, {passNum})
      .I(RSCIDS32_CR_SPEED_GROUP_NO, {1})
      .D(RSCIDS32_PASS_TIME, {1.5})
      .D(RSCIDS32_PERIOD_FL_INTERVAL, {10.0});
  return s;
}

TEST(KindDtf, PassCount) {
  const struct {
    int passNum;
    int passes;
  } rows[] = {{4, 23}, {1, kOlder ? 21 : 20}, {2, 21}};
  for (const auto& r : rows) {
    Store s = DtfStore(r.passNum);
    EXPECT_EQ(C1Calculator_DTF(s.dict).GetPassNum(), r.passes) << r.passNum;
  }
  Store s = DtfStore(4);
  s.dict.SetParams(ANIDS32_AN_IMAGE_SIZE_Y, nullptr, 0);
  EXPECT_EQ(C1Calculator_DTF(s.dict).GetPassNum(), 3);  // no image length: PASS_NUM - 1
}

struct Dtf11 : C1Calculator_DTF {
  using C1Calculator_DTF::C1Calculator_DTF;
  int GetPassNum() const override { return 11; }
};

TEST(KindDtf, PeriodicFlushingCount) {
  const struct {
    std::vector<int> bi;
    double passTime;
    std::vector<double> interval;
    int count;  // -1: refused as an invalid resource
  } rows[] = {
      {{}, 1.5, {10.0}, 3},  {{1}, 1.5, {10.0}, 1}, {{2}, 1.5, {10.0}, 3},
      {{}, 20.0, {10.0}, 22},  // pass time above the interval: one flushing per scan
      {{}, 1.5, {}, 22},       // no interval: one flushing per scan
      {{}, 1e-300, {1e300}, 0},  // more passes per interval than an int holds
      {{}, 0.0, {10.0}, -1},
  };
  for (const auto& r : rows) {
    Store s = DtfStore(4);
    s.I(ANIDS32_AN_PRINT_BI_DIRECTION, r.bi).D(RSCIDS32_PASS_TIME, {r.passTime}).D(RSCIDS32_PERIOD_FL_INTERVAL, r.interval);
    Dtf11 calc(s.dict);
    int count = -2;
    const auto f = Catch([&] { count = calc.GetPeriodFlNum(); });
    if (r.count < 0) {
      EXPECT_EQ(f.code, 1) << r.passTime;
    } else {
      EXPECT_EQ(count, r.count) << r.passTime;
    }
  }
}

// Length 101.6 mm, feed 12.7 mm, width 254 mm, extra 20 mm, speed 500.
Store LfpStore() {
  Store s;
  s.I(RSCIDS32_UNIT_LIST, {1})
      .I(ANIDS32_AN_PRINT_UNIT, {1})
      .I(ANIDS32_AN_IMAGE_SIZE_Y, {1200})
      .I(ANIDS32_AN_SOURCE_RESOLUTION_Y, {300})
      .I(ANIDS32_AN_IMAGE_SIZE_X, {3000})
      .I(ANIDS32_AN_SOURCE_RESOLUTION_X, {300})
      .I(RSCIDS32_FEED_DOTS, {600})
      .I(RSCIDS32_PRT_RES_Y, {1200})
      .I(RSCIDS32_VSD_LIST, {1})
      .D(RSCIDS32_CR_EXTRA_LENGTH, {20.0})
      .D(RSCIDS32_CR_SPEED, {500.0})
      .D(RSCIDS32_PERIOD_FL_INTERVAL, {10.0});
  return s;
}

TEST(KindLfp, PassesTimeAndCount) {
  Store s = LfpStore();
  C1Calculator_LFP calc(s.dict);
  EXPECT_EQ(calc.GetPassNum(), 8);
  EXPECT_DOUBLE_EQ(calc.GetPrintTime(), 8.768);
  EXPECT_EQ(calc.GetPeriodFlNum(), 0);
  s.D(RSCIDS32_PERIOD_FL_INTERVAL, {0.5});
  EXPECT_EQ(calc.GetPeriodFlNum(), 17);

  // A zero or missing interval gives no defined count: invalid resource.
  s.D(RSCIDS32_PERIOD_FL_INTERVAL, {0.0});
  EXPECT_EQ(Catch([&] { calc.GetPeriodFlNum(); }).code, 1);
  s.dict.SetParams(RSCIDS32_PERIOD_FL_INTERVAL, nullptr, 0);
  EXPECT_EQ(Catch([&] { calc.GetPeriodFlNum(); }).code, 1);
  // A zero feed gives no pass count.
  s.I(RSCIDS32_FEED_DOTS, {0});
  EXPECT_EQ(Catch([&] { calc.GetPassNum(); }).code, 1);
}

TEST(KindLfp, RepeatLength) {
  Store s = LfpStore();
  C1Calculator_LFP calc(s.dict);
  s.D(RSCIDS32_LENGTH_REPEAT_PITCH, {30.0});
  EXPECT_DOUBLE_EQ(calc.GetPrintLength(), 101.6);  // only one of the two
  s.I(RSCIDS32_LENGTH_REPEAT_NUM, {3});
  EXPECT_DOUBLE_EQ(calc.GetPrintLength(), 161.6);
}

Store DtgStore() {
  Store s = LfpStore();
  s.I(ANIDS32_AN_CALCULATOR_TYPE, {2})
      .D(RSCIDS32_JUDGE_MARGIN, {5.0})
      .D(RSCIDS32_JUDGE_TIME1, {100.0})
      .D(RSCIDS32_JUDGE_TIME2, {150.0});
  return s;
}

TEST(KindDtg, JudgeNumberAndCount) {
  Store s = DtgStore();
  C1Calculator_DTG calc(s.dict);
  EXPECT_EQ(calc.GetPassNum(), 8);  // the LFP pass count
  EXPECT_EQ(calc.GetPeriodFlJudgeNum(), 7);
  EXPECT_EQ(calc.GetPeriodFlNum(), 2);
  s.I(ANIDS32_AN_PRINT_BI_DIRECTION, {1});
  EXPECT_EQ(calc.GetPeriodFlNum(), 1);

  // A per-unit turn time replaces the two parts (0.25 -> 250); the older
  // build always uses the parts.
  s.D(RSCIDS32_JUDGE_TIME1, {1000.0}).D(RSCIDS32_JUDGE_TIME2, {2000.0}).D(RSCIDS32_JUDGE_UNIT_TIME, {0.25});
  EXPECT_EQ(calc.GetPeriodFlJudgeNum(), kOlder ? 2 : 7);
}

TEST(KindDtg, NonPositiveJudgeNumberIsInvalid) {
  for (double margin : {2826.5, 5000.0}) {  // judge number 0, then negative
    Store s = DtgStore();
    s.D(RSCIDS32_JUDGE_MARGIN, {margin});
    C1Calculator_DTG calc(s.dict);
    const auto f = Catch([&] { calc.GetPeriodFlNum(); });
    EXPECT_EQ(f.code, 1) << margin;
  }
}

}  // namespace
