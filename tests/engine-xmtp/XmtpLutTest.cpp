// The monochrome-photo LUT: its tone curve, toning and ink limit against the
// double-precision model of xmtp_model.py (written apart from the engine),
// the edge cases of each setting, and the build from a LUT resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/XmtpLut.h"
#include "testkit/engine/LutCfgResWriter.h"

namespace zr::hte {
namespace {

using Adjust = _QVS_CPR_XMTP_ADJUST_INFO;

// With a record gamma of 220 these settings make no step of the curve run, so a test that changes
// one field sees the effect of that field alone.
Adjust Defaults() {
  Adjust a{};
  a.mono_gamma = 220;
  return a;
}

// Both ends of the scale, the pairs 59/60 and 192/193 on either side of the tonality limits, and
// some levels between them.
constexpr int kLevels[10] = {0, 1, 17, 59, 60, 128, 192, 193, 230, 255};

// One change to Defaults() and the curve it must give; want[i] belongs to level kLevels[i], not to
// level i.
struct CurveCase {
  const char* name;
  void (*set)(Adjust&);
  double want[10];
};

// Values printed by xmtp_model.py.
const CurveCase kCurves[] = {
    {"brightness -20", [](Adjust& a) { a.mono_brightness = -20; },
     {0.0, 0.001075392196364897, 0.01749323851851852, 0.06400040210899274, 0.06535275391817624, 0.22199549222908233,
      0.5764235811276206, 0.5828261835752462, 0.829219258957716, 0.9999199999999997}},
    {"brightness 13", [](Adjust& a) { a.mono_brightness = 13; },
     {0.0, 0.005771583307656934, 0.09862939496296297, 0.3401644445115077, 0.34575600407083246, 0.6839382241687435,
      0.8676776134435172, 0.8699865100878547, 0.9492427757951316, 1.0}},
    {"contrast -25", [](Adjust& a) { a.mono_contrast = -25; },
     {0.0, 0.05985231495410267, 0.22296990229520192, 0.36668627450980396, 0.36864705882352944, 0.5019803921568627,
      0.6274705882352941, 0.6294313725490196, 0.7365458725217309, 1.0}},
    {"contrast 9", [](Adjust& a) { a.mono_contrast = 9; },
     {0.0, 0.0026293197226406133, 0.04552011733333333, 0.17481015966673452, 0.17834822878078566, 0.503312619498202,
      0.8108733829171585, 0.8144939325425062, 0.9321424479272677, 1.0}},
    {"shadow 25", [](Adjust& a) { a.shadow_tonality = 25; },
     {0.0, 0.007321402069716775, 0.09652303518518518, 0.23122775479302832, 0.23529411764705882, 0.5019607843137255,
      0.7529411764705882, 0.7568627450980392, 0.9019607843137255, 1.0}},
    {"shadow -11", [](Adjust& a) { a.shadow_tonality = -11; },
     {0.0, 0.00242253411328976, 0.05344730748148148, 0.23143003712854032, 0.23529411764705882, 0.5019607843137255,
      0.7529411764705882, 0.7568627450980392, 0.9019607843137255, 1.0}},
    {"highlight -25", [](Adjust& a) { a.highlight_tonality = -25; },
     {0.0, 0.00392156862745098, 0.06666666666666667, 0.23137254901960785, 0.23529411764705882, 0.5019607843137255,
      0.7529411764705882, 0.7560471002228052, 0.8461490964780974, 0.9999505882352936}},
    {"highlight 17", [](Adjust& a) { a.highlight_tonality = 17; },
     {0.0, 0.00392156862745098, 0.06666666666666667, 0.23137254901960785, 0.23529411764705882, 0.5019607843137255,
      0.7529411764705882, 0.7574107979744984, 0.9410763420192769, 1.0}},
    {"max density -30", [](Adjust& a) { a.max_od = -30; },
     {0.43392, 0.43556295526516947, 0.46266161777777776, 0.5406336792961982, 0.5426032973743131, 0.6873299050482845,
      0.8396252004722166, 0.8421027751389737, 0.9354643969513987, 1.0}},
    {"gamma 150", [](Adjust& a) { a.mono_gamma = 150; },
     {0.0, 0.022865312944806135, 0.1578045772419812, 0.3686177539398353, 0.3728661875627273, 0.6250449057274617,
      0.8240877188184671, 0.8270117473659241, 0.9320648470453191, 1.0}},
    {"all steps", [](Adjust& a) {
       // The order of the steps shows at level 0, which only density, highlight point and gamma
       // move: 12 * 0.014464 = 0.173568, times 0.9608 is 0.166764, and that to the power 180/220
       // gives 0.23096. Level 255 likewise gives 0.9608 to the power 180/220, or 0.96781.
       a.mono_brightness = 5; a.mono_contrast = -3; a.shadow_tonality = 7; a.highlight_tonality = -9;
       a.max_od = -12; a.highlight_point = 1; a.mono_gamma = 180; },
     {0.23096093803662077, 0.24000740624648692, 0.3082533898426221, 0.4570843744029867, 0.4603244867995751,
      0.6640426291742575, 0.8128223494051445, 0.8147229524369901, 0.8932674599767302, 0.9678111734830909}},
};

// The gamma passed beside the settings is the record's. The curve is raised to mono_gamma over it:
// in the "gamma 150" case level 128 becomes (128/255) to the power 150/220, or 0.62504.
TEST(XmtpToneCurve, EachStepFollowsTheModel) {
  for (const CurveCase& c : kCurves) {
    Adjust a = Defaults();
    c.set(a);
    double t[kXmtpLevels];
    bool ran = false;
    ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, 220, &ran), 0u) << c.name;
    EXPECT_TRUE(ran) << c.name;
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(t[kLevels[i]], c.want[i], 1e-12) << c.name << " level " << kLevels[i];
  }
}

// Return code 1 means a refused setting. With code 0, ran tells whether a step changed the curve;
// if none did, the result must be the exact ramp i / 255.
TEST(XmtpToneCurve, SettingsAndTheirRanges) {
  struct Case {
    const char* name;
    void (*set)(Adjust&);
    uint32_t record;  // the record's gamma
    uint32_t rc;
    bool ran;
  };
  // The circle cases show that the distance from the centre is limited, not each coordinate: 53,
  // 53 gives 5618, within 75 * 75 = 5625, while 60, 60 gives 7200 and is refused. An accepted
  // circle position leaves ran false, as toning is no part of the tone curve.
  const Case cases[] = {
      {"defaults, record gamma 220", [](Adjust&) {}, 220, 0, false},
      {"gamma equal to the record's", [](Adjust& a) { a.mono_gamma = 180; }, 180, 0, false},
      {"gamma 0", [](Adjust& a) { a.mono_gamma = 0; }, 220, 0, true},
      {"circle 60, 60", [](Adjust& a) { a.circle_x = a.circle_y = 60; }, 220, 1, false},
      {"circle 53, 53", [](Adjust& a) { a.circle_x = a.circle_y = 53; }, 220, 0, false},
      {"circle 76, 0", [](Adjust& a) { a.circle_x = 76; }, 220, 1, false},
      {"max density 10", [](Adjust& a) { a.max_od = 10; }, 220, 1, false},
      {"max density -51", [](Adjust& a) { a.max_od = -51; }, 220, 1, false},
      {"brightness 26", [](Adjust& a) { a.mono_brightness = 26; }, 220, 1, false},
      {"highlight point 2", [](Adjust& a) { a.highlight_point = 2; }, 220, 1, false},
      {"gamma -1", [](Adjust& a) { a.mono_gamma = -1; }, 220, 1, false},
      {"highlight point 1", [](Adjust& a) { a.highlight_point = 1; }, 220, 0, true},
      {"max density -50", [](Adjust& a) { a.max_od = -50; }, 220, 0, true},
  };
  for (const Case& c : cases) {
    Adjust a = Defaults();
    c.set(a);
    double t[kXmtpLevels];
    // Starts as the opposite of the wanted value, so a call that leaves the flag unwritten fails
    // the check.
    bool ran = !c.ran;
    ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, c.record, &ran), c.rc) << c.name;
    // After a refusal neither the flag nor the curve is looked at.
    if (c.rc != 0) continue;
    EXPECT_EQ(ran, c.ran) << c.name;
    if (c.ran) continue;
    for (uint32_t i = 0; i < kXmtpLevels; ++i) ASSERT_EQ(t[i], i / 255.0) << c.name << " " << i;
  }
  Adjust a = Defaults();
  double t[kXmtpLevels];
  bool ran = false;
  // Gamma 0 makes the exponent 0, which lifts each level above 0 to 1.0. Level 0 must stay 0 all
  // the same, although pow(0, 0) is 1.
  a.mono_gamma = 0;
  ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, 220, &ran), 0u);
  EXPECT_EQ(t[0], 0.0);
  for (uint32_t i = 1; i < kXmtpLevels; ++i) ASSERT_EQ(t[i], 1.0) << i;
  a = Defaults();
  // The lowest accepted density lifts level 0 by 50 * 0.014464 = 0.7232.
  a.max_od = -50;
  ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, 220, &ran), 0u);
  EXPECT_DOUBLE_EQ(t[0], 0.7232);
  a = Defaults();
  a.highlight_point = 1;
  ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, 220, &ran), 0u);
  // The comparison is exact, so the engine has to divide by 255 first and then multiply by 0.9608;
  // another order could differ in the last bit.
  for (uint32_t i = 0; i < kXmtpLevels; ++i) ASSERT_EQ(t[i], i / 255.0 * 0.9608) << i;
}

// Shadow tonality moves only the levels below 60/255, highlight tonality only
// those from the first above 192/255.
TEST(XmtpToneCurve, TonalityRanges) {
  for (int32_t v : {-25, -4, 9, 25}) {
    double t[kXmtpLevels];
    bool ran = false;
    Adjust a = Defaults();
    a.shadow_tonality = v;
    ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, 220, &ran), 0u);
    for (uint32_t i = 60; i < kXmtpLevels; ++i) ASSERT_EQ(t[i], i / 255.0) << "shadow " << v << " level " << i;
    // A level well inside the range must move, or a step that does nothing would pass the loop
    // above.
    EXPECT_NE(t[30], 30 / 255.0) << v;
    a = Defaults();
    a.highlight_tonality = v;
    ASSERT_EQ(Dcl_XmtpToneCurve(t, &a, 220, &ran), 0u);
    for (uint32_t i = 0; i <= 192; ++i) ASSERT_EQ(t[i], i / 255.0) << "highlight " << v << " level " << i;
    EXPECT_NE(t[220], 220 / 255.0) << v;
  }
}

// The wanted projections follow -x * sqrt(3)/2 - y/2, x * sqrt(3)/2 - y/2 and y, so the three add
// up to 0. For -40, 31 that is 34.641 - 15.5 = 19.141, then -34.641 - 15.5 = -50.141, then 31.
TEST(XmtpToning, ProjectionsAndRates) {
  struct Case {
    int32_t x, y;
    double p[3];
  };
  const Case cases[] = {{75, 0, {-64.9519052838329, 64.9519052838329, 0}},
                        {0, 75, {-37.5, -37.5, 75}},
                        {-40, 31, {19.141016151377542, -50.14101615137754, 31}}};
  for (const Case& c : cases) {
    double p[3];
    Dcl_XmtpProjections(c.x, c.y, p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.p[i], 1e-12) << c.x << "," << c.y << " axis " << i;
  }
  // Positions and rates pair up by index: four points in no sorted order, then the two ends. The
  // rate is linear between the nearest neighbours by value: 25 lies between 10 (rate 5) and 40
  // (rate 12), so 5 + 15 * 7/30 = 8.5.
  const int32_t pos[6] = {10, -30, 40, 0, -75, 75}, rate[6] = {5, -20, 12, 0, -40, 30};
  const double at[6] = {-75.0, -64.95190528383289, -37.5, 0.0, 25.0, 75.0};
  const double want[6] = {-40.0, -35.53418012614795, -23.333333333333332, 0.0, 8.5, 30.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(Dcl_XmtpToneRate(pos, rate, at[i]), want[i], 1e-12) << at[i];
  // Two equal positions hold no interval: no 0/0.
  const int32_t twice[6] = {-75, 0, 20, 50, -75, 75}, rates2[6] = {-10, 0, 5, 9, -40, 30};
  // Position -75 occurs at index 0 with rate -10 and as the end at index 4 with rate -40; the rate
  // at index 0 is the one wanted.
  EXPECT_EQ(Dcl_XmtpToneRate(twice, rates2, -75.0), -10.0);
}

// A work record over a LUT of 256 rows and four inks, built anew for each test. The record only
// points into the fixture's own lut, tones and rates, so a test may overwrite the vector's
// elements but must not resize it without setting w.lut again.
class XmtpWork : public ::testing::Test {
 protected:
  XmtpWork() : mem(Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset)), lut(256 * 4) {
    // Everything is absent first, so that codes 1 to 3 are the only ones with a LUT column; the
    // fourth column belongs to none of the codes set here.
    for (uint32_t& i : w.inkIndex) i = kAbsent;
    w.inkIndex[kXmtpInk1] = 0;
    w.inkIndex[kXmtpInk2] = 1;
    w.inkIndex[kXmtpInk3] = 2;
    for (uint32_t r = 0; r < 256; ++r) {
      // The second ink starts at 300, so row 0 is not all zero, and the fourth rises and falls, so
      // a larger row number does not always mean more of each ink.
      const uint32_t row[4] = {r * 120, r * 90 + 300, r * 60, (r * r) % 5000};
      std::memcpy(&lut[r * 4], row, sizeof(row));
    }
    w.lut = lut.data();
    w.gridNum = 256;
    w.inkNum = 4;
    w.dimension = 1;
    w.gamma = 220;
    w.totalInkDuty = 255 * 4;  // far above every row
    w.maxValue = kXmtpMaxValue;
    w.ctcnNum = 4;
    w.incDecMode = 1;
    for (int g = 0; g < 3; ++g) {
      w.positions[g] = tones[g];
      w.rates[g] = rates[g];
    }
  }
  ~XmtpWork() override { Mgr_DeleteMemMgr(mem); }
  MgrMemMgr* mem;
  std::vector<uint32_t> lut;
  DclXMTPLutWork w{};
  int32_t tones[3][6] = {{-60, -20, 20, 60, -75, 75}, {-50, 0, 10, 70, -75, 75}, {-10, 5, 30, 50, -75, 75}};
  int32_t rates[3][6] = {{-30, -10, 10, 30, -50, 50}, {20, 0, -10, -20, 40, -40}, {5, 15, 25, 35, 0, 45}};
};

// Brightness, contrast, toning and the ink limit together, row by row as the
// model computes them.
TEST_F(XmtpWork, WholeAdjustmentFollowsTheModel) {
  Adjust a = Defaults();
  a.mono_brightness = 10;
  a.mono_contrast = -7;
  a.circle_x = 30;
  a.circle_y = -20;
  // The limit is 160 * 65280 / 255 = 40960. The wanted row 254 sums to 40959, just under it after
  // the fractions are cut off, while row 255 stays lower at 38233 because its fourth ink is only
  // 25.
  w.totalInkDuty = 160;
  ASSERT_EQ(Dcl_AdjustColorXMTP(&w, &a, mem), 0u);
  const struct {
    uint32_t row;
    uint32_t v[4];
  } want[] = {{0, {0, 114, 0, 0}},
              {1, {349, 292, 250, 27}},
              {77, {7186, 3790, 5154, 1497}},
              {128, {10636, 5555, 7628, 1687}},
              {200, {14009, 7280, 10047, 3682}},
              {254, {16860, 8738, 12092, 3269}},
              {255, {17092, 8857, 12259, 25}}};
  for (const auto& r : want)
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(lut[r.row * 4 + k], r.v[k]) << "row " << r.row << " ink " << k;
}

TEST_F(XmtpWork, DefaultsLeaveTheRowsButTheLimitStillRuns) {
  const std::vector<uint32_t> before = lut;
  Adjust a = Defaults();
  ASSERT_EQ(Dcl_AdjustColorXMTP(&w, &a, mem), 0u);
  EXPECT_EQ(lut, before);
  w.totalInkDuty = 100;  // 25600; row 255 sums 69175
  // The first call left the rows as they were, so this one starts from the same input and any
  // change comes from the limit.
  ASSERT_EQ(Dcl_AdjustColorXMTP(&w, &a, mem), 0u);
  EXPECT_NE(lut, before);
  for (uint32_t r = 0; r < 256; ++r) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 4; ++k) sum += lut[r * 4 + k];
    ASSERT_LE(sum, 25600u) << r;
  }
}

// A row 10 above the limit with codes 1, 2, 3: codes 1 and 2 lose 30/7 and
// code 3 10/7 at that row, every other row is scaled by the same factors.
TEST_F(XmtpWork, InkLimitRowExample) {
  // Rows are now three values wide, so row r starts at r * 3 and the rest of the vector is not
  // used.
  w.inkNum = 3;
  for (uint32_t r = 0; r < 256; ++r) {
    lut[r * 3] = 1000 + r;
    lut[r * 3 + 1] = 2000;
    lut[r * 3 + 2] = 700;
  }
  lut[100 * 3] = 30000;
  lut[100 * 3 + 1] = 30000;
  lut[100 * 3 + 2] = 5290;  // 65290: 10 above 255/255 of 65280
  w.totalInkDuty = 255;
  Adjust a = Defaults();
  ASSERT_EQ(Dcl_AdjustColorXMTP(&w, &a, mem), 0u);
  // The excess of 10 is shared by weights 3, 3 and 1, and the result is cut off, not rounded:
  // 29995.71 becomes 29995.
  EXPECT_EQ(lut[300], 29995u);  // 30000 - 4.29
  EXPECT_EQ(lut[301], 29995u);
  EXPECT_EQ(lut[302], 5288u);   // 5290 - 1.43
  // Each factor is one minus the loss over the ink's value in row 100. Rows far below the limit
  // shrink as well: 1000 * fa is 999.86 and is stored as 999, and 700 * fc is 699.81 and is stored
  // as 699.
  const double fa = 1 - (10 * 3.0 / 7) / 30000, fc = 1 - (10 / 7.0) / 5290;
  EXPECT_EQ(lut[0], static_cast<uint32_t>(1000 * fa));
  EXPECT_EQ(lut[1], static_cast<uint32_t>(2000 * fa));
  EXPECT_EQ(lut[2], static_cast<uint32_t>(700 * fc));
  EXPECT_EQ(lut[3 * 255], static_cast<uint32_t>(1255 * fa));
}

TEST_F(XmtpWork, RefusedAdjustments) {
  struct Case {
    const char* name;
    void (*set)(DclXMTPLutWork&, Adjust&);
  };
  const Case cases[] = {
      {"toning with rate unit 0", [](DclXMTPLutWork& w, Adjust& a) { w.incDecMode = 0; a.circle_x = 10; }},
      {"toning factor below 0",
       [](DclXMTPLutWork& w, Adjust& a) { w.rates[0][4] = -500; w.rates[0][5] = -500; w.rates[0][0] = -500;
                                          // All six rates of the first axis are equal, so
                                          // interpolation gives -500 wherever the projection
                                          // falls.
                                          w.rates[0][1] = -500; w.rates[0][2] = -500; w.rates[0][3] = -500;
                                          a.circle_y = 30; }},
      {"code 3 missing", [](DclXMTPLutWork& w, Adjust&) { w.inkIndex[kXmtpInk3] = kAbsent; }},
      {"code 4 without 5", [](DclXMTPLutWork& w, Adjust&) { w.inkIndex[kXmtpInk4] = 3; }},
      {"fewer than 256 rows", [](DclXMTPLutWork& w, Adjust&) { w.gridNum = 255; }},
  };
  for (const Case& c : cases) {
    // The copy restores plain fields such as incDecMode and inkIndex for each case, but its lut,
    // positions and rates still point at the fixture's arrays.
    DclXMTPLutWork copy = w;
    Adjust a = Defaults();
    c.set(copy, a);
    EXPECT_EQ(Dcl_AdjustColorXMTP(&copy, &a, mem), 1u) << c.name;
  }
}

// ---- the build from a LUT resource ----

std::vector<uint16_t> XmtpTable(size_t rows) {
  // Ink k at row r is r * (40 + 10 * k), at most 255 * 70 = 17850, which fits 16 bits and lets the
  // build test work out each value again.
  std::vector<uint16_t> v;
  for (size_t r = 0; r < rows; ++r)
    for (uint16_t k = 0; k < 4; ++k) v.push_back(static_cast<uint16_t>(r * (40 + 10 * k)));
  return v;
}
std::vector<uint8_t> Axis(size_t rows) {
  std::vector<uint8_t> a;
  // Spreads the rows evenly over 0 to 255: 256 rows give r itself, two rows give 0 and 255. A
  // single row is set apart because rows - 1 would be a zero divisor.
  for (size_t r = 0; r < rows; ++r) a.push_back(static_cast<uint8_t>(rows == 1 ? 0 : r * 255 / (rows - 1)));
  return a;
}
testkit::LutTag Ctcn() {
  std::vector<testkit::CtcnEntry> e;
  for (uint8_t type : {1, 2, 3}) e.push_back({type, {-40, -10, 10, 40}, {5, -5, 0, -3, 8, -8}});
  return testkit::LutCtcnTag(4, 1, {{75, -75}, {75, -75}, {75, -75}}, e);
}

int Cmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
int Atoi(const char* s) { return std::atoi(s); }

// One resource and whether a LUT can be built from it; the first case is the accepted one and each
// other case changes one property of it.
struct BuildCase {
  const char* name;
  std::vector<uint8_t> codes;
  size_t rows;
  uint8_t maxCode;
  bool built;
};

TEST(XmtpBuild, FromTheLutResource) {
  const BuildCase cases[] = {
      {"256 rows", {1, 2, 3, 0}, 256, 3, true},
      {"255 rows: read past its end otherwise", {1, 2, 3, 0}, 255, 3, false},
      {"2 rows", {1, 2, 3, 0}, 2, 3, false},
      {"codes in another order", {2, 1, 3, 0}, 256, 3, false},
      {"maximum 4080", {1, 2, 3, 0}, 256, 0, false},
      {"three inks for four", {1, 2, 3}, 256, 3, false},
  };
  // The destructor deletes the manager at the end of each case, also when a failed ASSERT returns
  // from the test early.
  struct Memory {
    MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
    ~Memory() { Mgr_DeleteMemMgr(mem); }
  };
  for (const BuildCase& c : cases) {
    const Memory m;
    MgrMemMgr* mem = m.mem;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
    std::vector<uint16_t> table = XmtpTable(c.rows);
    // The table has to be as wide as the code list, so that this case is refused for its number of
    // inks and not for a table of the wrong size.
    if (c.codes.size() == 3) {
      table.clear();
      for (size_t r = 0; r < c.rows; ++r)
        for (uint16_t k = 0; k < 3; ++k) table.push_back(static_cast<uint16_t>(r * 40));
    }
    const testkit::Bytes res = testkit::WriteLutRes(
        {testkit::LutXmtpTag(1, c.codes, 220, c.maxCode, Axis(c.rows), table),
         testkit::LutInkDutyTag({20}, {1000}), Ctcn()});
    RscLutParser* p = Rsc_CreateLutResParser<CprBuild>(res.data(), static_cast<uint32_t>(res.size()), nullptr, &Cmp,
                                                       &Atoi, mem);
    // The parser takes the resource in the refused cases too; the refusal has to come from
    // Dcl_CreateLutXMTPData.
    ASSERT_NE(p, nullptr) << c.name;
    _QVS_CPR_JOB_SETTING job{};
    job.InkElement = 2;
    job.Setting11 = 1;
    // The last field is the colour-control flag; noAdjust below differs from this only in having
    // it 0.
    const DclLutCreateParam param{kDclLutXmtp, 256, 0, 1};
    const Adjust a = Defaults();
    const XMTPLutInfo* info = Dcl_CreateLutXMTPData(p, 1, &param, &job, &a, colours, mem);
    EXPECT_EQ(info != nullptr, c.built) << c.name;
    if (info != nullptr) {
      EXPECT_EQ(info->gridNum, 256u);
      EXPECT_EQ(info->inkElement, 2u);
      EXPECT_EQ(info->unitSize, 2u);
      EXPECT_EQ(info->indexTable[3], 3u * 65536);
      // Default settings and an ink duty above the row sums must hand the table through unchanged.
      for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(info->lut[r * 4 + k], r * (40 + 10 * k)) << r << " " << k;
      EXPECT_EQ(Dcl_CreateLutXMTPData(p, 2, &param, &job, &a, colours, mem), nullptr) << "kind 2";
      Adjust bad = a;
      bad.max_od = 3;
      EXPECT_EQ(Dcl_CreateLutXMTPData(p, 1, &param, &job, &bad, colours, mem), nullptr) << "refused setting";
      const DclLutCreateParam noAdjust{kDclLutXmtp, 256, 0, 0};
      EXPECT_NE(Dcl_CreateLutXMTPData(p, 1, &noAdjust, &job, &bad, colours, mem), nullptr)
          << "without the colour-control flag the settings are not read";
      // With Setting11 at 0 entry 3 of the index table is 0, where 1 gave 3 * 65536 above.
      job.Setting11 = 0;
      info = Dcl_CreateLutXMTPData(p, 1, &param, &job, &a, colours, mem);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->indexTable[3], 0u);
    }
  }
}

}  // namespace
}  // namespace zr::hte
