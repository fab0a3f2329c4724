// POL-mask helpers: offset tables, pattern height, dither rows, bit doubling,
// the work pattern and the masking kernels against bytewise references.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>

#include "microweave/pol/PolMask.h"

namespace {

TEST(PolMask, OffsetTablesWhenTheModelHasNone) {
  ICM_RESOURCE icm;
  ASSERT_EQ(PMM_Alloc_OffsetTable_1B(&icm), 0);
  ASSERT_EQ(icm.table4.size(), 63u);
  EXPECT_EQ((std::vector<int>{icm.table4[0], icm.table4[1], icm.table4[2]}), (std::vector<int>{58, 57, 44}));
  EXPECT_EQ(std::set<int>(icm.table4.begin(), icm.table4.end()).size(), 63u);
  EXPECT_EQ(*std::min_element(icm.table4.begin(), icm.table4.end()), 1);
  EXPECT_EQ(*std::max_element(icm.table4.begin(), icm.table4.end()), 63);

  ASSERT_EQ(PMM_Alloc_OffsetTable_2B(&icm), 0);
  ASSERT_EQ(icm.table5.size(), 31u);
  EXPECT_EQ((std::vector<int>{icm.table5[0], icm.table5[1], icm.table5[2]}), (std::vector<int>{26, 25, 12}));

  ASSERT_EQ(PMM_Alloc_OffsetTable_9(&icm), 0);
  ASSERT_EQ(icm.table9.size(), 32u);
  EXPECT_EQ(std::vector<int>(icm.table9.begin(), icm.table9.begin() + 7), (std::vector<int>{26, 25, 12, 3, 14, 29, 0}));
  EXPECT_EQ(std::set<int>(icm.table9.begin(), icm.table9.end()).size(), 32u);

  ICM_RESOURCE own;
  own.table4 = {5, 7};
  own.table5 = {3};
  own.table9 = {1, 2};
  ASSERT_EQ(PMM_Alloc_OffsetTable_1B(&own), 0);
  ASSERT_EQ(PMM_Alloc_OffsetTable_2B(&own), 0);
  ASSERT_EQ(PMM_Alloc_OffsetTable_9(&own), 0);
  EXPECT_EQ(own.table4, (std::vector<std::int8_t>{5, 7}));
  EXPECT_EQ(own.table5, (std::vector<std::int8_t>{3}));
  EXPECT_EQ(own.table9, (std::vector<std::uint8_t>{1, 2}));
}

TEST(PolMask, PatternHeight) {
  const std::int8_t v[] = {5, 7};
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(1, 100, 2, v), 32);  // S = 12, gcd 4, h = 16
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(1, 20, 2, v), 20);
  const std::int8_t whole[] = {32, 32};
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(1, 100, 2, whole), 2);  // a full turn: h = 1
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(2, 100, 2, v), 16);     // 32 / gcd(12, 32) = 8
}

TEST(PolMask, DitherRowsAreComplementary) {
  std::vector<std::uint8_t> matrix(4 * 3);
  for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<std::uint8_t>(i * 21);
  for (int bits : {1, 2})
    for (int phase = 0; phase < 6; ++phase) {
      const int dots = 40;
      std::vector<std::uint8_t> out(static_cast<std::size_t>(dots * bits / 8)), inv(out.size());
      d_mask(bits, phase, dots, 6, 100, 4, 3, 1, matrix.data(), out.data(), inv.data());
      for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i] & inv[i], 0);
        EXPECT_EQ(out[i] | inv[i], 0xFF);
      }
    }
  // The first row of phase 0 at one bit: thresholds 0, 21, 42, 63 < 100 are on,
  // then the next matrix row (84, 105, 126, 147): only 84.
  std::uint8_t out = 0, inv = 0;
  d_mask(1, 0, 8, 6, 100, 4, 3, 1, matrix.data(), &out, &inv);
  EXPECT_EQ(out, 0xF8);
}

TEST(PolMask, BitFlagsDoubled) {
  for (int x = 0; x < 256; ++x) {
    std::uint8_t hi = 0, lo = 0;
    PMM_Expand_BitFlagTwice(static_cast<std::uint8_t>(x), &hi, &lo);
    std::uint16_t want = 0;
    for (int i = 0; i < 8; ++i)
      if (x & (1 << i)) want = static_cast<std::uint16_t>(want | (3u << (2 * i)));
    EXPECT_EQ((hi << 8) | lo, want) << x;
  }
}

TEST(PolMask, WorkPattern) {
  ICM_MASK_ENTRY plain, one, two;
  one.mask_flags = 0x10;
  one.p_mask_value = {0x21};
  two.mask_flags = 0x20;
  two.p_mask_value = {1, 2};
  const ICM_MASK_ENTRY entries[] = {plain, one, two};
  PMM_WORK w;
  ASSERT_EQ(PMM_Alloc_POLMaskWork(&w, 3, entries, 4), 0);
  EXPECT_EQ(w.work_pattern, (std::vector<std::uint32_t>(4, 0x21212121u)));
  EXPECT_EQ(w.work_inverse[0], ~0x21212121u);
  PMM_ShiftPOLMaskPattern(&w, 4, 4, 2, 3);  // words 0: 2 steps, 1..3: 1 step
  EXPECT_EQ(w.work_pattern[0], std::rotr(0x21212121u, 8));
  EXPECT_EQ(w.work_pattern[1], std::rotr(0x21212121u, 4));
  EXPECT_EQ(w.work_inverse[1], ~std::rotr(0x21212121u, 4));

  const ICM_MASK_ENTRY many[] = {two, one};
  PMM_WORK w2;
  EXPECT_EQ(PMM_Alloc_POLMaskWork(&w2, 2, many, 4), PMM_ERR_WORK_VALUES);
}

TEST(PolMask, MaskingEqualsBytewiseReference) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> in(200), p1(24), p2(20);
  for (auto* v : {&in, &p1, &p2})
    for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
  for (std::uint32_t off = 0; off < 4; ++off)
    for (std::uint32_t start = 0; start < 30; ++start)
      for (std::int32_t length : {0, 1, 3, 4, 5, 17, 64, 150}) {
        PMM_MASK_INFO m;
        m.pattern = p1.data();
        m.len = static_cast<std::uint32_t>(p1.size());
        m.start = start;
        m.pattern2 = p2.data();
        m.len2 = static_cast<std::uint32_t>(p2.size());
        m.start2 = start * 3 + 1;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length) + 8, 0xEE), out2(out);
        PMM_Masking_RasterData_pol(in.data() + off, length, &m, out.data() + off);
        PMM_Masking_RasterData_polpol(in.data() + off, length, &m, out2.data() + off);
        for (std::int32_t j = 0; j < length; ++j) {
          const std::uint8_t a =
              in[off + static_cast<std::size_t>(j)] & p1[(start + static_cast<std::uint32_t>(j)) % 24];
          const std::uint8_t b = a & p2[(m.start2 + static_cast<std::uint32_t>(j)) % 20];
          ASSERT_EQ(out[off + static_cast<std::size_t>(j)], a) << off << " " << start << " " << length << " " << j;
          ASSERT_EQ(out2[off + static_cast<std::size_t>(j)], b) << off << " " << start << " " << length << " " << j;
        }
        EXPECT_EQ(out[off + static_cast<std::size_t>(length)], 0xEE);  // nothing written past the length
      }
}

}  // namespace
