/*
 * Calls the building blocks of the RH tables directly, without starting a job: dither offsets, the
 * list of distinct dithers, mask and dot-rate writers, SML numbering and calibration tables. The
 * inputs are small records made in the tests, with values chosen so that a result can be traced to
 * its source. Refusals are checked through both the return value and the detail code, and
 * ClearDetail() comes before a step whose own code matters. The dot-rate and indexed SML writers
 * accept a null destination and then return the byte size alone, so one function serves both
 * counting and writing.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
    // Growing the outer vector may move the inner ones, but a moved vector keeps its heap buffer,
    // so the data() pointers in records made earlier stay valid for the life of the fixture.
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
  // The second component of entry 1 is non-zero, which is what makes the call for index 1 fail,
  // while index 0 passes and yields its first component, 5.
  off.off[1][1] = 2;
  const int32_t order[2] = {0, 1};
  uint16_t dst[16] = {};
  EXPECT_EQ(QVSGetRHDitherOffset(dst, &off, order, 0), 0u);
  EXPECT_EQ(dst[0], 5);
  EXPECT_EQ(QVSGetRHDitherOffset(dst, &off, order, 1), 1u);
  EXPECT_EQ(DetailNow(), kQvsRhVerticalOffset);

  std::vector<QvsDthData> d;
  // The five matrices hold 32 thresholds from 0, 100, 200, 300 and 400, so no value occurs in two
  // of them.
  for (uint32_t k = 0; k < 5; ++k) d.push_back(Dither(16, 2, 100 * k));
  d.push_back(Dither(16, 2, 0));  // equal to the first by content
  QvsDthList a{}, b{};
  // The addresses are taken after the last push_back, because a growing vector would move the
  // records and leave these pointers dangling.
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
  // With both lists in use the colours refer to d[0] to d[4], five matrices for the four places in
  // list. The repeats of d[0] do not add to the number.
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
  // The 24-wide matrix also differs in shape from its twin, yet the width code is expected: the
  // limits of the first dither are tested before the two are compared. For the same reason a
  // vertical shift has its own code in the first dither but counts as a shape difference in the
  // second. The accepted size is 16 x 2 thresholds x 2 bytes = 64.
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
  // Thresholds are written as 16-bit values, low byte first. Bytes 2 and 3 hold the second one, 50
  // + 1 = 51.
  EXPECT_EQ(mask[2] | mask[3] << 8, 51);
}

TEST_F(Q8Rh, SmlSlotsAndDotUse) {
  std::vector<uint32_t> largeOnly(256 * 3), mixed(256 * 3);
  // A rate row is cumulative, so a dot kind's own share is the difference to its right-hand
  // neighbour. {g, g, g} leaves 0, 0, g, and {2g, g, 0} leaves g, g, 0.
  for (uint32_t g = 0; g < 256; ++g) {
    largeOnly[3 * g] = largeOnly[3 * g + 1] = largeOnly[3 * g + 2] = g;  // cumulative: large only
    mixed[3 * g] = 2 * g, mixed[3 * g + 1] = g, mixed[3 * g + 2] = 0;    // small and medium
  }
  QvsSmlData a{}, b{};
  a.color[0] = {256, 3, {1, 2, 3}, largeOnly.data()};
  a.color[1] = {256, 3, {1, 2, 3}, mixed.data()};
  a.color[2] = {256, 3, {1, 2, 3}, largeOnly.data()};
  // 9 is a filler that shows whether the call set the flag, which it does even when the
  // destination is null. The size is 256 gradations x 3 rates x 2 bytes = 1536.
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
  // Three colours with two different rate tables give two slots: colour 2 has the content of
  // colour 0 and shares slot 0.
  ASSERT_EQ(SetSmlNoTbl(slot, &count, list, records, 3, 1), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slot[2], 0);
  EXPECT_EQ(slot[8 + 1], slot[1]) << "one intent: the second intent repeats the first's slots";

  // Nine tables that differ in their first value alone, eight in one record and the ninth in the
  // other, so that the second intent brings in one table more than the eight list can hold.
  std::vector<std::vector<uint32_t>> rows(9, std::vector<uint32_t>(256 * 3, 0));
  QvsSmlData nine{}, more{};
  for (int i = 0; i < 8; ++i) {
    rows[i][0] = static_cast<uint32_t>(i);
    nine.color[i] = {256, 3, {1, 2, 3}, rows[i].data()};
  }
  rows[8][0] = 99;
  more.color[0] = {256, 3, {1, 2, 3}, rows[8].data()};
  const QvsSmlData* two[2] = {&nine, &more};
  // One colour of one intent reaches a single table, so the same records pass here and fail below,
  // when eight colours of two intents are asked for.
  EXPECT_EQ(SetSmlNoTbl(slot, &count, list, two, 1, 1), 0u);
  ClearDetail();
  EXPECT_EQ(SetSmlNoTbl(slot, &count, list, two, 8, 2), 1u);
  EXPECT_EQ(DetailNow(), kQvsRhSmlCount);
}

// The older generation's XMTP SML numbering: records by position, numbers
// stored at each position's halftone colour order, flags by position.
TEST_F(Q8Rh, XmtpSmlNumbersByHalftoneColourOrder) {
  // Record p: four gradations of one dot kind, rate row 0 = first[p].
  const auto records = [&](std::vector<uint32_t> first) {
    // Sixteen records are made whatever the number of colours, and those past first.size() stay
    // empty. The rate pointers survive further push_back calls, as in Dither().
    std::vector<QvsSmlColor> out(16);
    for (size_t p = 0; p < first.size(); ++p) {
      store.push_back({first[p], 1, 2, 3});
      out[p] = {4, 1, {1}, store.back().data()};
    }
    return out;
  };
  struct Row {
    const char* name;
    std::vector<uint32_t> first;  // equal values: equal records
    std::vector<int32_t> orders;
    uint32_t result;
    std::vector<uint8_t> numbers;  // row 0 (row 1 the same), 0xEE untouched
    uint8_t count;                 // 0xEE untouched
    std::vector<uint8_t> flags0;   // by position
  };
  const std::vector<int32_t> identity = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // In OrdersSwapped, position 4 repeats position 2 and has order 5, so numbers[5] becomes 2,
  // while its mark 255 stays at flags[4]. Position 5 then takes the next free number, 4, and
  // stores it at numbers[4]. A ninth position is refused even when it repeats the first record, so
  // the limit applies to positions, not to distinct records. By then eight numbers are written,
  // but the count is not.
  const Row rows[] = {
      {"SixDistinct", {10, 11, 12, 13, 14, 15}, identity, 0, {0, 1, 2, 3, 4, 5, 0xEE, 0xEE}, 6,
       {1, 1, 1, 1, 1, 1, 0, 0}},
      {"TwoAndFourEqual", {10, 11, 12, 13, 12, 15}, identity, 0, {0, 1, 2, 3, 2, 4, 0xEE, 0xEE}, 5,
       {1, 1, 1, 1, 255, 1, 0, 0}},
      {"OrdersSwapped", {10, 11, 12, 13, 12, 15}, {1, 0, 3, 2, 5, 4}, 0, {1, 0, 3, 2, 4, 2, 0xEE, 0xEE}, 5,
       {1, 1, 1, 1, 255, 1, 0, 0}},
      {"NineDistinct", {10, 11, 12, 13, 14, 15, 16, 17, 18}, identity, kQvsRhSmlCount, {0, 1, 2, 3, 4, 5, 6, 7},
       0xEE, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"NinthRepeatsTheFirst", {10, 11, 12, 13, 14, 15, 16, 17, 10}, identity, kQvsRhSmlCount,
       {0, 1, 2, 3, 4, 5, 6, 7}, 0xEE, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"NoColours", {}, identity, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    const std::vector<QvsSmlColor> recs = records(r.first);
    uint8_t numbers[16], flags[16] = {}, count = 0xEE;
    // The filler 0xEE tells a byte that was not written from a written 0, which is itself a valid
    // number.
    std::fill(numbers, numbers + 16, 0xEE);
    ClearDetail();
    const uint32_t rc = SetXMTPSmlNoTbl(numbers, &count, flags, r.orders.data(), recs.data(),
                                        static_cast<int32_t>(r.first.size()));
    EXPECT_EQ(rc, r.result == 0 ? 0u : 1u) << r.name;
    EXPECT_EQ(DetailNow(), r.result) << r.name;
    EXPECT_EQ(std::vector<uint8_t>(numbers, numbers + 8), r.numbers) << r.name;
    EXPECT_EQ(std::vector<uint8_t>(numbers + 8, numbers + 16), r.numbers) << r.name;
    EXPECT_EQ(count, r.count) << r.name;
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), r.flags0) << r.name;
    // In the second row a used position has flag 255 even where the first row has 1, because its
    // record already appeared there.
    for (size_t p = 0; p < 8; ++p) EXPECT_EQ(flags[8 + p], r.flags0[p] == 0 ? 0 : 255) << r.name << " " << p;
  }
}

// The indexed writer: the record at a position as three u16 per gradation.
TEST_F(Q8Rh, XmtpSmlOfARecordPosition) {
  std::vector<QvsSmlColor> recs(16);
  std::vector<uint32_t> rates = {300, 200, 100, 40, 40, 0};  // cumulative small, medium, large per gradation
  recs[3] = {2, 3, {1, 2, 3}, rates.data()};
  uint8_t use = 9;
  EXPECT_EQ(QVSGetRHXMTPSml(nullptr, &use, recs.data(), 3), 12u);
  std::vector<uint8_t> out(12, 0xEE);
  ASSERT_EQ(QVSGetRHXMTPSml(out.data(), &use, recs.data(), 3), 12u);
  // Two gradations of three 16-bit rates make 12 bytes, low byte first: 300 = 1 x 256 + 44 becomes
  // 44, 1.
  EXPECT_EQ(out, (std::vector<uint8_t>{44, 1, 200, 0, 100, 0, 40, 0, 40, 0, 0, 0}));
  EXPECT_EQ(use, kQvsDotUseSmall);
  // Positions run from 0 to 15. Those on either side give size 0, not a read outside the array.
  EXPECT_EQ(QVSGetRHXMTPSml(nullptr, &use, recs.data(), 16), 0u);
  EXPECT_EQ(QVSGetRHXMTPSml(nullptr, &use, recs.data(), -1), 0u);
}

TEST_F(Q8Rh, CalibrationTables) {
  uint32_t index[256];
  // The added 7 shows that the low four bits are dropped: entry 3 is 775, and 775 / 16 gives 48.
  for (uint32_t i = 0; i < 256; ++i) index[i] = 256 * i + 7;
  std::vector<uint8_t> t(512);
  ASSERT_EQ(QVSGetRHCalTable(t.data(), index), 512u);
  EXPECT_EQ(t[2 * 3] | t[2 * 3 + 1] << 8, 48);
  ASSERT_EQ(QVSGetRHXMTPCalTable(t.data()), 512u);
  // This table takes no input and ends at 255 x 16 = 4080.
  EXPECT_EQ(t[2 * 255] | t[2 * 255 + 1] << 8, 4080);
}

}  // namespace
}  // namespace zr::hte::q8test
