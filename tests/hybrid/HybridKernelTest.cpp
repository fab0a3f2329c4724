#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "HybridFixture.h"

namespace {

using namespace hybridfix;

// The kernels take the engine's threshold curves; the reference works its
// own out from the knots, so a wrong curve in either fails the comparison.
std::vector<int32_t> Thresholds() {
  std::vector<int32_t> ed(512);
  Bzh_BuildEdThreshold(ed.data(), 0);
  Bzh_BuildEdThreshold(ed.data() + 256, 1);
  return ed;
}

std::vector<int32_t> ReferenceThresholds() {
  std::vector<int32_t> ed(512);
  ref::EdThresholds(ed.data());
  return ed;
}

TEST(HybridKernel, WorkedExampleOfTheOneBitOneByOneMember) {
  // Pixel 10: LUT 1600, incoming 2000, screen bit 0 -> dot, e = -7920,
  // mid-tone. Pixels 11 and 12 get exactly the error that cancels what pixel
  // 10 sends them, so their own error is 0 and spreads nothing.
  std::mt19937 rng(1);
  Matrix mx(4, 1, 0, 0, 4, rng);
  std::fill(mx.cells.begin(), mx.cells.end(), 4095);
  std::vector<uint32_t> lut(256, 0);
  lut[1] = 1600;
  const uint32_t* luts[2] = {lut.data(), lut.data()};
  const int pixels = 16;
  std::vector<int32_t> e(pixels + 60, 0);
  int32_t* E = e.data() + 30;
  E[10] = 2000;
  E[11] = 1980;
  E[12] = 990;
  std::vector<uint8_t> ink(pixels, 0), out(2, 0xA5);
  ink[10] = 1;
  const DthOffset off{0, 0};
  const auto ed = Thresholds();
  HybridEDFuncTableOut1bit[0].func(out.data(), 0, ink.data(), nullptr, E, luts, &mx.m, &off, ed.data(), 10, 3, 0);
  EXPECT_EQ(out[1], 0x20);
  EXPECT_EQ(out[0], 0xA5);
  const int32_t want[] = {-248, -495, -743, -1485, -495, 0, -743, -743};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(E[7 + i], want[i]) << "x = " << 7 + i;
}

TEST(HybridKernel, ThresholdCurves) {
  const auto ed = Thresholds();
  const std::pair<int, int32_t> t0[] = {{0, 16320}, {1, 0},       {16, 1024},  {64, 4992}, {100, 8000},
                                        {127, 10240}, {200, 16320}, {224, 12736}, {255, 0}};
  for (auto [level, v] : t0) EXPECT_EQ(ed[level], v) << level;
  for (int level = 0; level <= 160; ++level) EXPECT_EQ(ed[256 + level], -16320) << level;
  const std::pair<int, int32_t> t1[] = {{176, -12224}, {192, -8128}, {200, -6080}};
  for (auto [level, v] : t1) EXPECT_EQ(ed[256 + level], v) << level;
  for (int level = 224; level < 256; ++level) EXPECT_EQ(ed[256 + level], 0) << level;
}

TEST(HybridKernel, TablesListEveryMemberOnceUnderItsName) {
  const auto all = AllMembers();
  ASSERT_EQ(all.size(), 32u);
  std::set<std::string> names;
  for (const Member& m : all) names.insert(m.row->name);
  EXPECT_EQ(names.size(), 32u);
  EXPECT_STREQ(HybridEDFuncTableOut1bit[3].name, "Bzh_BinarizeHybridEDIn8BitOut1Bit_1x2");
  EXPECT_STREQ(HybridEDAllEDOnlyFuncTableOut2bit[6].name, "Bzh_BinarizeHybridEDAllEDOnlyIn8BitOut2Bit_4x1_ML");
  // End rows and the twins that share one kernel.
  EXPECT_EQ(HybridEDFuncTableOut1bit[4].dotSet, 0u);
  EXPECT_EQ(HybridEDAllEDOnlyFuncTableOut2bit[12].dotSet, 2u);
  EXPECT_EQ(HybridEDAllEDOnlyFuncTableOut2bit[12].func, nullptr);
  EXPECT_NE(HybridEDFuncTableOut1bit[0].func, HybridEDAllEDOnlyFuncTableOut1bit[0].func);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(HybridEDFuncTableOut1bit[i].func, HybridEDAllEDOnlyFuncTableOut1bit[i].func);
}

// LUT values that reach every error class: paper white, values below 8,
// near-white dots, the light/dark boundary, near-solid holes and solid.
uint32_t LutValue(std::mt19937& rng) {
  static const uint32_t special[] = {0, 7, 8, 9, 20, 33, 40, 80, 100, 144, 2047, 2048, 4000, 4040, 4060, 4072, 4079, 4080};
  if (rng() % 3 == 0) return special[rng() % std::size(special)];
  return rng() % 4081;
}

struct Span {
  int32_t start, width;
};

TEST(HybridKernel, EveryMemberMatchesTheReference) {
  const auto members = AllMembers();
  const auto ed = Thresholds();
  const auto edRef = ReferenceThresholds();
  std::mt19937 rng(20261218);
  for (int round = 0; round < 24; ++round) {
    const int32_t pixels = round % 2 == 0 ? 67 : 203;
    const uint32_t w = std::vector<uint32_t>{4, 8, 12, 64}[round % 4];
    const uint32_t h = std::vector<uint32_t>{1, 3, 16, 5}[(round / 4) % 4];
    const uint32_t stride = round % 3 == 0 ? w + 4 : w;
    Matrix mx(w, h, rng() % (w + 3), rng() % (h + 2), stride, rng);
    const DthOffset off{static_cast<uint32_t>(rng() % 100), static_cast<uint32_t>(rng() % 100)};
    const auto nozzle = static_cast<uint32_t>(rng() % 300);

    Lut lut0(256, 3), lut1(256, 3);
    for (auto* l : {&lut0, &lut1})
      for (auto& v : l->values) v = LutValue(rng);
    const uint32_t* luts[2] = {lut0.values.data(), lut1.values.data()};

    std::vector<uint8_t> ink(static_cast<size_t>(pixels)), intent(static_cast<size_t>(pixels));
    for (auto& q : ink) q = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng() % 256);
    const int intentMode = round % 4;  // none, all 0x40, all 0xFF, mixed
    for (auto& i : intent) i = intentMode == 1 ? 0x40 : intentMode == 2 ? 0xFF : static_cast<uint8_t>(rng());
    const uint8_t* intentLine = intentMode == 0 ? nullptr : intent.data();

    std::vector<int32_t> carried(static_cast<size_t>(pixels) + 60);
    const bool large = round % 2 == 1;
    for (auto& v : carried) v = large ? static_cast<int32_t>(rng() % 40001) - 20000 : (rng() & 1 ? 16 : -16);

    const Span spans[] = {{0, 0}, {5, 0}, {3, 1}, {0, 7}, {0, 8}, {8, 8}, {5, 3}, {13, 20}, {1, pixels - 1},
                          {0, pixels}};
    for (const Member& m : members) {
      for (const Span& s : spans) {
        const int per = 8 / m.spec.bits;
        const size_t bytes = static_cast<size_t>((pixels + per - 1) / per);
        std::vector<uint8_t> outK(bytes, 0xA5), outR(bytes, 0xA5);
        std::vector<int32_t> eK = carried, eR = carried;
        m.row->func(outK.data(), 0, ink.data(), intentLine, eK.data() + 30, luts, &mx.m, &off, ed.data(), s.start,
                    s.width, nozzle);
        ref::HybridED(m.spec, outR.data(), ink.data(), intentLine, eR.data() + 30, luts, &mx.m, &off,
                      edRef.data(), s.start, s.width, nozzle);
        ASSERT_EQ(outK, outR) << m.row->name << " round " << round << " span " << s.start << "+" << s.width;
        ASSERT_EQ(eK, eR) << m.row->name << " round " << round << " span " << s.start << "+" << s.width;
      }
    }
  }
}

TEST(HybridKernel, TwoBitDecisionByDotSet) {
  // One pixel, incoming error 0, LUT values chosen so the screen count is
  // exactly n for a threshold of 2000: values above it vote.
  std::mt19937 rng(3);
  Matrix mx(4, 1, 0, 0, 4, rng);
  std::fill(mx.cells.begin(), mx.cells.end(), 2000);
  const auto ed = Thresholds();
  const DthOffset off{0, 0};
  struct Row {
    int dotSet;
    int count;
    int32_t incoming;
    int code;
  };
  // Diffused column values are 2100 (above the threshold) when it votes and
  // 100 otherwise; the incoming error decides between table 0 and 1 outcomes.
  const Row rows[] = {
      {0, 3, -100000, 3}, {0, 2, -100000, 2}, {0, 1, -100000, 0}, {0, 1, 100000, 1},
      {1, 1, 0, 0},       {1, 2, -100000, 0}, {1, 2, 100000, 2},  {1, 3, -100000, 3},
      {2, 3, -100000, 0}, {2, 3, 100000, 3},  {2, 2, -100000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "dot set " << r.dotSet << " count " << r.count);
    std::vector<uint32_t> lut(768, 0);
    // Voting columns: the diffused column first, then the others.
    for (int k = 0; k < 3; ++k) lut[3 + k] = 100;
    int votes = r.count;
    for (int k : {r.dotSet, (r.dotSet + 1) % 3, (r.dotSet + 2) % 3})
      if (votes > 0) lut[3 + k] = 2100, --votes;
    const uint32_t* luts[2] = {lut.data(), lut.data()};
    std::vector<int32_t> e(64, 0);
    e[30] = r.incoming;
    uint8_t ink[4] = {1, 0, 0, 0}, out = 0xA5;
    HybridEDFuncTableOut2bit[4 * r.dotSet].func(&out, 0, ink, nullptr, e.data() + 30, luts, &mx.m, &off, ed.data(),
                                               0, 1, 0);
    EXPECT_EQ(out >> 6, r.code);
  }
  // Ink quantity 0 never votes: the small dot would vote (table 1 lets it
  // through) for quantity 1, but quantity 0 is decided by table 0 alone.
  std::vector<uint32_t> lut(768, 100);
  lut[0] = lut[3] = 2100;
  const uint32_t* luts[2] = {lut.data(), lut.data()};
  for (uint8_t q : {0, 1}) {
    std::vector<int32_t> e(64, 0);
    uint8_t ink[4] = {q, 0, 0, 0}, out = 0xA5;
    HybridEDFuncTableOut2bit[0].func(&out, 0, ink, nullptr, e.data() + 30, luts, &mx.m, &off, ed.data(), 0, 1, 0);
    EXPECT_EQ(out >> 6, q) << int{q};
  }
}

TEST(HybridKernel, TwoBitPackingAndDirectDotsOnWhite) {
  const auto ed = Thresholds();
  const DthOffset off{0, 0};
  std::mt19937 rng(9);
  Matrix mx(4, 1, 0, 0, 4, rng);
  // A span from pixel 2 uses the thresholds of pixels 2 and 3 of its fetch:
  // threshold 0 gives pixel 2 three votes (code 3), 4095 none for pixel 3.
  mx.cells = {4095, 4095, 0, 4095};
  mx.m.thresh = mx.cells.data();
  std::vector<uint32_t> lut(768, 4080);
  const uint32_t* luts[2] = {lut.data(), lut.data()};
  std::vector<int32_t> e(64, 0);
  uint8_t ink[4] = {1, 1, 1, 1}, out[2] = {0xA5, 0xA5};
  HybridEDFuncTableOut2bit[0].func(out, 0, ink, nullptr, e.data() + 30, luts, &mx.m, &off, ed.data(), 2, 2, 0);
  EXPECT_EQ(out[0], 0x0D);  // 00 00 11 01: pixels 0 and 1 written as 0
  EXPECT_EQ(out[1], 0xA5);

  // A medium dot placed directly while the diffused small-dot value is below
  // 8: V = 0, so the whole dot is error of class flat (4, 6, 8 next line).
  std::fill(mx.cells.begin(), mx.cells.end(), 2000);
  std::fill(lut.begin(), lut.end(), 0);
  lut[3] = 5;
  lut[4] = lut[5] = 4080;
  std::vector<int32_t> f(64, 0);
  uint8_t inks[12] = {}, codes[3] = {};
  inks[10] = 1;
  HybridEDFuncTableOut2bit[0].func(codes, 0, inks, nullptr, f.data() + 30, luts, &mx.m, &off, ed.data(), 10, 1, 0);
  EXPECT_EQ(codes[2], 0x08);
  const int32_t want[] = {0, -2040, -3060, -4080};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f[30 + 7 + i], want[i]) << 7 + i;
}

}  // namespace
