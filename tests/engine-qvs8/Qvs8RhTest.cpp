#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Rh.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

class Q8Rh : public ::testing::Test {
 protected:
  Q8Rh() { ClearDetail(); }
  // A dither record of w x h thresholds base, base + 1 ... (stored width w).
  QvsDthData Dither(int32_t w, int32_t h, uint32_t base, uint32_t shiftH = 0, uint32_t shiftV = 0) {
    store.emplace_back();
    for (int32_t i = 0; i < w * h; ++i) store.back().push_back(base + static_cast<uint32_t>(i));
    return QvsDthData{w, h, shiftH, shiftV, store.back().data(), static_cast<uint32_t>(w), 4};
  }
  std::vector<std::vector<uint32_t>> store;
};

TEST_F(Q8Rh, DitherOffsetsAndDistinctDithers) {
  QvsDthOffData off{};
  off.off[0][0] = 5;
  off.off[1][0] = 6;
  off.off[1][1] = 2;
  const int32_t order[2] = {0, 1};
  uint16_t dst[16] = {};
  EXPECT_EQ(QVSGetRHDitherOffset(dst, &off, order, 0), 0u);
  EXPECT_EQ(dst[0], 5);
  EXPECT_EQ(QVSGetRHDitherOffset(dst, &off, order, 1), 1u);
  EXPECT_EQ(DetailNow(), kQvsRhVerticalOffset);

  std::vector<QvsDthData> d;
  for (uint32_t k = 0; k < 5; ++k) d.push_back(Dither(16, 2, 100 * k));
  d.push_back(Dither(16, 2, 0));  // equal to the first by content
  QvsDthList a{}, b{};
  for (int c = 0; c < 3; ++c) a.dth[c] = &d[c];
  a.dth[3] = &d[5];
  b.dth[0] = &d[3];
  b.dth[1] = &d[4];
  const QvsDthList* lists[2] = {&a, &b};
  const int32_t ht[4] = {0, 1, 2, 3};
  const QvsDthData* list[4] = {};
  uint8_t count = 0, index[32] = {};
  EXPECT_EQ(QVSGetDitherInfo(list, &count, index, ht, lists, 1, 4), 0u);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(index[3], 0) << "an equal matrix is the same dither";
  ClearDetail();
  b.dth[2] = b.dth[3] = &d[0];
  EXPECT_EQ(QVSGetDitherInfo(list, &count, index, ht, lists, 2, 4), 1u) << "five distinct dithers";
  EXPECT_EQ(DetailNow(), kQvsRhDitherCount);
}

TEST_F(Q8Rh, DitherParametersAndMasks) {
  const QvsDthData good = Dither(16, 2, 0, 3), twin = Dither(16, 2, 50, 3);
  struct Case {
    QvsDthData first, second;
    uint32_t size, detail;
  };
  const Case cases[] = {
      {good, twin, 64, 0},
      {Dither(24, 2, 0), twin, 0, kQvsRhDitherWidth},
      {Dither(16, 1025, 0), twin, 0, kQvsRhDitherHeight},
      {Dither(16, 2, 0, 3, 1), twin, 0, kQvsRhDitherShiftV},
      {good, Dither(16, 2, 0, 4), 0, kQvsRhDitherShape},
      {good, Dither(16, 2, 0, 3, 1), 0, kQvsRhDitherShape},
  };
  for (const Case& k : cases) {
    ClearDetail();
    const QvsDthData* list[2] = {&k.first, &k.second};
    uint16_t w[4], h[4], s[4];
    EXPECT_EQ(QVSGetDitherPram(w, h, s, list, 2), k.size) << k.detail;
    EXPECT_EQ(DetailNow(), k.detail);
    if (k.detail == 0) {
      EXPECT_EQ(s[1], 3);
      EXPECT_EQ(w[2], 0) << "unused entries";
    }
  }
  std::vector<uint8_t> mask(64);
  ASSERT_EQ(QVSGetDitherMaskData(mask.data(), &twin), 64u);
  EXPECT_EQ(mask[2] | mask[3] << 8, 51);
}

TEST_F(Q8Rh, SmlSlotsAndDotUse) {
  std::vector<uint32_t> largeOnly(256 * 3), mixed(256 * 3);
  for (uint32_t g = 0; g < 256; ++g) {
    largeOnly[3 * g] = largeOnly[3 * g + 1] = largeOnly[3 * g + 2] = g;  // cumulative: large only
    mixed[3 * g] = 2 * g, mixed[3 * g + 1] = g, mixed[3 * g + 2] = 0;    // small and medium
  }
  QvsSmlData a{}, b{};
  a.color[0] = {256, 3, {1, 2, 3}, largeOnly.data()};
  a.color[1] = {256, 3, {1, 2, 3}, mixed.data()};
  a.color[2] = {256, 3, {1, 2, 3}, largeOnly.data()};
  uint8_t use = 9;
  EXPECT_EQ(WriteDotRateSOC15M(nullptr, &a.color[0], &use), 1536u);
  EXPECT_EQ(use, kQvsDotUseLarge);
  WriteDotRateSOC15M(nullptr, &a.color[1], &use);
  EXPECT_EQ(use, kQvsDotUseSmall);
  std::vector<uint8_t> block(1536);
  WriteDotRateSOC15M(block.data(), &a.color[1], &use);
  EXPECT_EQ(block[6 * 5] | block[6 * 5 + 1] << 8, 10) << "gradation 5: r0 = 10";

  const QvsSmlData* records[2] = {&a, &b};
  uint8_t slot[16] = {}, count = 0;
  const QvsSmlColor* list[8] = {};
  ASSERT_EQ(SetSmlNoTbl(slot, &count, list, records, 3, 1), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slot[2], 0);
  EXPECT_EQ(slot[8 + 1], slot[1]) << "one intent: the second intent repeats the first's slots";

  std::vector<std::vector<uint32_t>> rows(9, std::vector<uint32_t>(256 * 3, 0));
  QvsSmlData nine{}, more{};
  for (int i = 0; i < 8; ++i) {
    rows[i][0] = static_cast<uint32_t>(i);
    nine.color[i] = {256, 3, {1, 2, 3}, rows[i].data()};
  }
  rows[8][0] = 99;
  more.color[0] = {256, 3, {1, 2, 3}, rows[8].data()};
  const QvsSmlData* two[2] = {&nine, &more};
  EXPECT_EQ(SetSmlNoTbl(slot, &count, list, two, 1, 1), 0u);
  ClearDetail();
  EXPECT_EQ(SetSmlNoTbl(slot, &count, list, two, 8, 2), 1u);
  EXPECT_EQ(DetailNow(), kQvsRhSmlCount);
}

TEST_F(Q8Rh, CalibrationTables) {
  uint32_t index[256];
  for (uint32_t i = 0; i < 256; ++i) index[i] = 256 * i + 7;
  std::vector<uint8_t> t(512);
  ASSERT_EQ(QVSGetRHCalTable(t.data(), index), 512u);
  EXPECT_EQ(t[2 * 3] | t[2 * 3 + 1] << 8, 48);
  ASSERT_EQ(QVSGetRHXMTPCalTable(t.data()), 512u);
  EXPECT_EQ(t[2 * 255] | t[2 * 255 + 1] << 8, 4080);
}

}  // namespace
}  // namespace zr::hte::q8test
