/*
 * Checks the path from a LUT resource to a rebuilt table: parsing, reading into a source LUT,
 * rebuilding on a finer grid, and exporting the RH tables. One fixture parses a resource written
 * in memory and reads it into a shared source structure, and a second one derived from it runs the
 * whole rebuild. Failures are identified by a stored detail code, so tests clear it before the
 * call they examine. Neutral adjustments and a duty of 1024 are the defaults, which lets the
 * expected inks be worked out from the source values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Rh.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte::q8test {
namespace {

using testkit::LutTag;

// Output type 1: LUT colours 1 2 3 0; output type 0: one colour.
class Q8LutData : public ::testing::Test {
 protected:
  Q8LutData() { ClearDetail(); }
  // Runs before the members are destroyed, so the memory manager is freed while the host behind
  // its callbacks still exists.
  ~Q8LutData() override { Mgr_DeleteMemMgr(mem); }
  const RscLutParser* Parse(const std::vector<LutTag>& tags) {
    held.push_back(std::make_unique<testing::Exact>(testkit::WriteLutRes(tags)));
    return QVSCreateLutResParser(held.back()->data.get(), held.back()->size, cb.Memcmp, cb.Atoi, mem);
  }
  // Builds a two-point grid with three inputs, eight points in all, where every value equals its
  // own index. A value read back thus tells which point and ink it came from: with four inks, 7 *
  // 4 + 3 = 31 is the last ink of the last point.
  static LutTag Clut(std::vector<uint8_t> codes) {
    std::vector<uint16_t> v(8 * codes.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
    return testkit::LutColorTag("clut", 3, codes, {0, 255}, v, 1);
  }
  // Returns 0 on success and leaves the result in src. The output type goes to both the colour
  // manager and the halftone settings, which keeps the two in agreement.
  uint32_t Read(const RscLutParser* p, int32_t outputType, uint32_t dim = 3, int32_t clear = 0) {
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(outputType, 1, 0, mem);
    _QVS_HALFTONE_INFO ht{outputType, 100, 1, 0, 3, 600, 600, 1, 0, 1, 1};
    const std::vector<uint32_t> duty(16, 1024);
    return QVSReadRASTEL2LutSource(p, dim, &ht, &adj, duty.data(), clear, colours, mem, &src);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  std::vector<std::unique_ptr<testing::Exact>> held;
  _QVS_COLOR_ADJUST_INFO adj{-1, 0, 0, 0, 0, 0, 0};
  QvsLutSource src{};
};

TEST_F(Q8LutData, ColourChecks) {
  const LutTag gama = testkit::LutGammaTag("gama", {100});
  struct Case {
    const char* what;
    std::vector<LutTag> tags;
    uint32_t dim, detail;
  };
  // Each case departs from a good resource in one respect, so the expected detail code points to a
  // single check.
  const Case cases[] = {
      {"codes in another order", {Clut({2, 1, 3, 0}), gama}, 3, 6352},
      {"three colours", {Clut({1, 2, 3}), gama}, 3, 6351},
      {"no gamma", {Clut({1, 2, 3, 0})}, 3, 6355},
      {"4D asked of a 3D LUT", {Clut({1, 2, 3, 0}), gama}, 4, 6366},
      {"gray of three inks",
       {Clut({1, 2, 3, 0}), gama, testkit::LutGrayTag({1, 2, 3}, 100, 2, {0, 255}, std::vector<uint16_t>(6, 1))},
       3,
       6360},
      {"gray maximum 4080",
       {Clut({1, 2, 3, 0}), gama,
        testkit::LutGrayTag({1, 2, 3, 0}, 100, 0, {0, 255}, std::vector<uint16_t>(8, 1))},
       3,
       6364},
  };
  for (const Case& k : cases) {
    // Without this, the code left by the preceding case could be mistaken for the result of this
    // one.
    ClearDetail();
    const RscLutParser* p = Parse(k.tags);
    ASSERT_NE(p, nullptr) << k.what;
    EXPECT_EQ(Read(p, 1, k.dim), 1u) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
  ClearDetail();
  // The same resource without a defect must read successfully, which shows that the failures above
  // come from the changes made to it.
  const RscLutParser* good = Parse({Clut({1, 2, 3, 0}), gama});
  ASSERT_EQ(Read(good, 1), 0u) << DetailNow();
  EXPECT_EQ(src.lut.grid_num, 2u);
  EXPECT_EQ(src.lut.lut[7 * 4 + 3], 31) << "the last point's last colour, unadjusted";
  EXPECT_EQ(src.gray.entries, nullptr);
}

TEST_F(Q8LutData, MonoOnTheDiagonal) {
  const RscLutParser* p =
      Parse({testkit::LutMonoTag("mlut", 1, {0, 128, 255}, {7, 99, 200}, 1), testkit::LutGammaTag("gama", {100})});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(Read(p, 0), 0u) << DetailNow();
  ASSERT_EQ(src.lut.grid_num, 3u);
  EXPECT_EQ(src.lut.lut[0], 7);
  // With one ink on a 3-point grid, the diagonal point t has index 13 * t, so the three mono
  // values land at 0, 13 and 26.
  EXPECT_EQ(src.lut.lut[(1 * 3 + 1) * 3 + 1], 99);
  EXPECT_EQ(src.lut.lut[26], 200);
  EXPECT_EQ(src.lut.lut[1], 0) << "off the diagonal";
  EXPECT_EQ(src.clear_order, -1);
}

TEST_F(Q8LutData, ClearModes) {
  const struct {
    int32_t flag;
    uint32_t mode, zero;
  } rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 1}, {4, 2, 0}, {5, 2, 1}, {6, 0, 0}};
  for (const auto& r : rows) {
    // Starting from 9, a value outside the expected results, shows that both outputs are written
    // for every flag, including those that yield 0. Flag 6 gives the same result as 0.
    uint32_t mode = 9, zero = 9;
    QVSLutClearMode(r.flag, &mode, &zero);
    EXPECT_EQ(mode, r.mode) << r.flag;
    EXPECT_EQ(zero, r.zero) << r.flag;
  }
}

TEST_F(Q8LutData, AdditionalLutCopy) {
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem);
  // Forty bytes hold 10 entries of four inks. The duty factor 512 is one half of 1024, so each 200
  // becomes 100 in the copy.
  std::vector<uint8_t> bytes(40, 200);
  QvsAdditionalLut add{40, bytes.data()};
  const QvsAdditionalLut* copy =
      QVS8SetRASTEL2LutColorCopyAdditionalLUT(&add, 10, DutyRecord(512).data(), colours, mem);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data[39], 100);
  EXPECT_EQ(bytes[39], 200) << "the job's own copy stays";
  // One byte short, the size no longer matches 10 entries of four inks, and the call must return
  // null with a detail code of its own.
  add.size = 39;
  EXPECT_EQ(QVS8SetRASTEL2LutColorCopyAdditionalLUT(&add, 10, DutyRecord(512).data(), colours, mem), nullptr);
  EXPECT_EQ(DetailNow(), 20403u);
}

}  // namespace
}  // namespace zr::hte::q8test

namespace zr::hte::q8test {
namespace {

uint32_t Ink(const ColorCvtLutInfo* info, uint64_t point, uint32_t k) {
  // For k = 6 this reads the second word of the point and shifts by 8.
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  return (info->lut[point * info->unitSize + k / 4] >> kShift[k % 4]) & 0xFF;
}

// Adds the rebuild step to the reading fixture, along with the gamma tags and the neutral duty
// record that most resources here share.
class Q8Rebuild : public Q8LutData {
 protected:
  const ColorCvtLutInfo* Build(const std::vector<LutTag>& tags, int32_t outputType, uint32_t dim, uint32_t count,
                               const std::vector<uint32_t>& duty, int32_t clear = 0) {
    // A parse failure and a rebuild failure both come back as null, so a test that must tell them
    // apart has to look at the detail code.
    const RscLutParser* p = Parse(tags);
    if (p == nullptr) return nullptr;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(outputType, 1, 0, mem);
    const _QVS_HALFTONE_INFO ht{outputType, 100, 1, 0, 3, 600, 600, 1, 0, 1, 1};
    return QVSCreateRASTEL2LutColorData(p, dim, count, &ht, &adj, duty.data(), clear, colours, mem);
  }
  const std::vector<uint32_t> noDuty = std::vector<uint32_t>(16, 1024);
  const LutTag gama = testkit::LutGammaTag("gama", {100});
  const LutTag dbg = testkit::LutGammaTag("cdbg", {100, 100});
};

TEST_F(Q8Rebuild, PreTables) {
  uint32_t d[256];
  ASSERT_EQ(QVSGetPreTable(d, 32, 3), 0u);
  // Entries are grid positions in steps of 1/256. Level 8 sits on grid index 1, level 4 lies
  // halfway to it, and level 255 reaches the last index, 31.
  EXPECT_EQ(d[8], 256u);
  EXPECT_EQ(d[4], 128u);
  EXPECT_EQ(d[255], 31u * 256);
  // A 64-point grid with four inputs, a 16-point grid and a null output are each refused with 1.
  EXPECT_EQ(QVSGetPreTable(d, 64, 4), 1u);
  EXPECT_EQ(QVSGetPreTable(d, 16, 3), 1u);
  EXPECT_EQ(QVSGetPreTable(nullptr, 32, 3), 1u);
}

// The rebuilt 3D LUT against a tetrahedral interpolation of the source
// computed here in floating point (double gamma 100/100: the linear domain is
// the value itself), with the fractions on the grid-position index's 1/128
// steps.
TEST_F(Q8Rebuild, ThreeDAgainstAnIndependentInterpolation) {
  const std::vector<uint16_t> axis = {0, 64, 128, 192, 255};
  std::vector<uint16_t> values(125 * 4);
  // Since 97 is odd, the sequence runs through 256 different values before repeating. Neighbouring
  // points differ strongly, so interpolation from a wrong corner would show up well beyond one
  // level.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 97 + 13) % 256);
  const ColorCvtLutInfo* info =
      Build({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, axis, values, 1), gama, dbg}, 1, 3, 32, noDuty);
  ASSERT_NE(info, nullptr) << DetailNow();
  ASSERT_EQ(info->gridCount, 32u);
  auto source = [&](int i, int j, int k, uint32_t ink) { return double(values[((i * 5 + j) * 5 + k) * 4 + ink]); };
  auto locate = [&](double v, int* cell, double* f) {
    // A level on an inner grid position stays in the cell below with fraction 1. Taking the cell
    // above with fraction 0 would give the same interpolated value.
    int c = 0;
    while (c < 3 && v > axis[c + 1]) ++c;
    *cell = c;
    const int d = axis[c + 1] - axis[c];
    *f = ((static_cast<int>(v) - axis[c]) * 128 + d / 2) / d / 128.0;
  };
  int worst = 0;
  for (uint32_t a = 0; a < 32; ++a) {
    for (uint32_t b = 0; b < 32; ++b) {
      for (uint32_t c = 0; c < 32; ++c) {
        int cell[3];
        double f[3];
        const uint32_t pos[3] = {info->rebuildGridPos[a], info->rebuildGridPos[b], info->rebuildGridPos[c]};
        for (int x = 0; x < 3; ++x) locate(pos[x], &cell[x], &f[x]);
        int order[3] = {0, 1, 2};
        // An unstable sort is acceptable, because steps between equal fractions carry no weight.
        std::sort(order, order + 3, [&](int l, int r) { return f[l] > f[r]; });
        for (uint32_t ink = 0; ink < 4; ++ink) {
          int at[3] = {cell[0], cell[1], cell[2]};
          double v = source(at[0], at[1], at[2], ink) * (1 - f[order[0]]);
          double previous = f[order[0]];
          // Each step moves one axis to its upper corner and weights that corner by the drop to
          // the next fraction. Together with the first corner, the weights add up to 1.
          for (int s = 0; s < 3; ++s) {
            ++at[order[s]];
            const double next = s < 2 ? f[order[s + 1]] : 0.0;
            v += source(at[0], at[1], at[2], ink) * (previous - next);
            previous = next;
          }
          const int got = static_cast<int>(Ink(info, (uint64_t{a} * 32 + b) * 32 + c, ink));
          worst = std::max(worst, std::abs(got - static_cast<int>(std::lround(v))));
        }
      }
    }
  }
  EXPECT_LE(worst, 1);
}

// A duty factor of 1280 on a 4D LUT samples the upper points past full scale:
// their inks are strengthened by the excess (sqrt(4 x 64^2) = 128) and limited.
TEST_F(Q8Rebuild, FourDDutyFactor) {
  // The factor is 1280 / 1024 = 1.25, which takes level 255 to about 319, an excess of 64 on each
  // of the four axes. The source is a constant 100, so any change in the result comes from the
  // strengthening and not from interpolation.
  const ColorCvtLutInfo* info = Build({testkit::LutColorTag("clut", 4, {1, 2, 3, 0}, {0, 255},
                                                            std::vector<uint16_t>(16 * 4, 100), 1),
                                       gama, dbg},
                                      1, 4, 32, DutyRecord(1280));
  ASSERT_NE(info, nullptr) << DetailNow();
  const uint64_t last = ((31ull * 32 + 31) * 32 + 31) * 32 + 31;
  for (uint32_t ink = 0; ink < 4; ++ink) {
    // Level 0 stays 0 under any factor, so the first point has no excess and keeps its stored ink.
    EXPECT_EQ(Ink(info, 0, ink), 100u) << ink;
    // In whole numbers this is 100 * 383 / 255 = 150.
    EXPECT_EQ(Ink(info, last, ink), 100u * (128 + 255) / 255) << ink;
  }
}

// Clear flag 3 keeps the clear ink (code 10) as stored but zeroes it at the
// white point of a 3D LUT.
TEST_F(Q8Rebuild, ClearFlagZeroesTheClearInkAtWhite) {
  // Code 10 stands last, which makes the clear ink number 6 in the checks below.
  const std::vector<uint8_t> codes = {1, 8, 2, 9, 3, 0, 10};
  const ColorCvtLutInfo* info = Build(
      {testkit::LutColorTag("clut", 3, codes, {0, 255}, std::vector<uint16_t>(8 * 7, 200), 1), gama, dbg}, 7, 3, 32,
      noDuty, 3);
  ASSERT_NE(info, nullptr) << DetailNow();
  const uint64_t white = (31ull * 32 + 31) * 32 + 31;
  EXPECT_EQ(Ink(info, white, 6), 0u);
  // The ink beside it at white, and the clear ink at the opposite corner, must keep 200, so the
  // zeroing touches neither.
  EXPECT_EQ(Ink(info, white, 5), 200u);
  EXPECT_EQ(Ink(info, 0, 6), 200u);
  // Seven inks are padded to eight bytes, which fill two 32-bit words per point.
  EXPECT_EQ(info->unitSize, 2u);
  EXPECT_EQ(info->paddedInkCount, 8u);
}

// The RH tables of a 64-point colour LUT from a 17-point source.
TEST_F(Q8Rebuild, RhTableSizesAndInkOrder) {
  std::vector<uint16_t> axis(17);
  // The steps are 16 wide except the last: 16 * 16 would be 256, so the axis ends at 255 and its
  // final cell is 15 wide.
  for (uint16_t i = 0; i < 17; ++i) axis[i] = static_cast<uint16_t>(i == 16 ? 255 : 16 * i);
  std::vector<uint16_t> values(17 * 17 * 17 * 4);
  // Every point has the inks 10, 20, 40 and 60. A flat table makes the interpolated result known
  // everywhere and leaves the ink order as the thing under test.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i % 4 == 0 ? 10 : 20 * (i % 4));
  const ColorCvtLutInfo* info =
      Build({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, axis, values, 1), gama, dbg}, 1, 3, 64, noDuty);
  ASSERT_NE(info, nullptr) << DetailNow();
  const uint32_t order[4] = {3, 2, 1, 0};
  // A null destination asks for the size in bytes and writes nothing. The buffers below are
  // allocated from the same figures.
  EXPECT_EQ(QVSGetRHLut(nullptr, info, order, 4), 64u * 64 * 64 * 4);
  EXPECT_EQ(QVSGetRHPreLut(nullptr, info, order, 4), 17u * 17 * 17 * 4);
  EXPECT_EQ(QVSGetRHLutEncTable(nullptr, info), 514u);
  EXPECT_EQ(QVSGetRHLutDecTable(nullptr, info), 512u);
  EXPECT_EQ(QVSGetRHPrePos(nullptr, info), 512u);
  EXPECT_EQ(QVSGetRHLutGridPosTable(nullptr, info), 128u);
  std::vector<uint8_t> pre(17 * 17 * 17 * 4);
  ASSERT_EQ(QVSGetRHPreLut(pre.data(), info, order, 4), pre.size());
  // The order array lists source inks from last to first, so 10, 20, 40, 60 come out reversed.
  EXPECT_EQ(std::vector<uint8_t>(pre.begin(), pre.begin() + 4), (std::vector<uint8_t>{60, 40, 20, 10}));
  std::vector<uint8_t> rh(64 * 64 * 64 * 4);
  ASSERT_EQ(QVSGetRHLut(rh.data(), info, order, 4), rh.size());
  EXPECT_EQ(rh[0], 60);
  EXPECT_EQ(rh[3], 10);
  std::vector<uint8_t> enc(514);
  QVSGetRHLutEncTable(enc.data(), info);
  // Entries are two bytes, low byte first, and 514 bytes make 257 of them, so entry 256 is the
  // last.
  EXPECT_EQ(enc[2 * 256] | enc[2 * 256 + 1] << 8, 8160) << "entry 256 repeats 255 = 32 x 255";
  // This source has two points per axis, for which the size query must return 0.
  EXPECT_EQ(QVSGetRHPreLut(nullptr, Build({Clut({1, 2, 3, 0}), gama, dbg}, 1, 3, 64, noDuty), order, 4), 0u)
      << "a source not on 17 points";
}

TEST_F(Q8Rebuild, MissingDoubleGamma) {
  ClearDetail();
  EXPECT_EQ(Build({Clut({1, 2, 3, 0}), gama}, 1, 3, 32, noDuty), nullptr);
  // The code shows that the missing double gamma was the cause, which the null result alone would
  // not.
  EXPECT_EQ(DetailNow(), 6367u);
}

}  // namespace
}  // namespace zr::hte::q8test
