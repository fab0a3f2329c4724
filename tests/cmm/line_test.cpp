/*
 * Pins exact integer results of the line helpers and the matrix arithmetic on small hand-made
 * buffers. The tests call each function directly and compare single samples, so a change in
 * rounding, scaling or sample position shows at once. They share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cmm/match/LineServices.h"
#include "cmm/match/MatrixMath.h"

TEST(CmLines, DutyLimiter) {
  MatchingBitmap bm{};
  bm.width = 2;
  bm.outFormat = kFormatCMYK;
  // Limits are percentages: four channel caps, then the cap on the sum. Four full inks make 400,
  // so a total of 300 scales each by 3/4: 255 becomes 191.25, kept as 191.
  struct Case {
    uint32_t bits;
    uint32_t limits[5];
    uint32_t in, want, others;  // cyan, and the other three inks
  } cases[] = {
      {8, {100, 100, 100, 100, 300}, 255, 191, 191},
      {16, {100, 100, 100, 100, 300}, 65535, 49151, 49151},
      {8, {150, 150, 150, 150, 500}, 255, 255, 255},  // above 100 / 400 act as 100 / 400
      {8, {50, 100, 100, 100, 400}, 255, 127, 255},   // a channel cap alone
      // The channel cap after the total: the total scales all four by 3/4
      // (the cap not counted in it), then cyan is capped. Capped first, the
      // smaller sum would scale less: cyan 108, the others 218.
      {8, {50, 100, 100, 100, 300}, 255, 127, 191},
      {16, {50, 100, 100, 100, 300}, 65535, 32767, 49151},
  };
  for (const Case& c : cases) {
    bm.outBits = c.bits;
    std::vector<uint16_t> wide(8, static_cast<uint16_t>(c.in));
    std::vector<uint8_t> narrow(8, static_cast<uint8_t>(c.in));
    void* line = c.bits == 8 ? static_cast<void*>(narrow.data()) : static_cast<void*>(wide.data());
    EXPECT_EQ(CMN_DutyControl(c.limits, &bm, line), 0);
    // Samples 4 to 7 are the second pixel, so a limiter that stopped after the first would fail.
    for (int k = 4; k < 8; ++k) {
      const uint32_t got = c.bits == 8 ? narrow[static_cast<size_t>(k)] : wide[static_cast<size_t>(k)];
      EXPECT_EQ(got, k == 4 ? c.want : c.others) << c.bits << " " << c.limits[0] << " " << c.limits[4] << " ink " << k - 4;
    }
  }
  bm.outFormat = 1;  // not CMYK: untouched
  std::vector<uint8_t> rgb(8, 255);
  const uint32_t limits[5] = {10, 10, 10, 10, 10};
  // If applied, a 10 % cap would bring 255 down to 25.
  CMN_DutyControl(limits, &bm, rgb.data());
  EXPECT_EQ(rgb[0], 255);
}

TEST(CmLines, AlphaAndByteOrder) {
  MatchingBitmap bm{};
  bm.width = 2;
  bm.inFormat = 4;  // alpha last
  bm.outFormat = 2;  // alpha first
  bm.inBits = 8;
  bm.outBits = 16;
  const uint8_t src[8] = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
  std::vector<uint16_t> dst(8, 7);
  CMM_CopyAlphaCannel(&bm, src, dst.data());
  // Widening multiplies by 257, so 0x80 gives 0x8080 and 0xFF reaches the full 0xFFFF.
  EXPECT_EQ(dst[0], 0x8080);
  EXPECT_EQ(dst[4], 0xFFFF);
  EXPECT_EQ(dst[1], 7);
  bm.inFormat = 1;  // no alpha in the input
  CMM_CopyAlphaCannel(&bm, src, dst.data());
  // The 0x8080 from the first call must be overwritten, not left standing.
  EXPECT_EQ(dst[0], 0);
  bm.inFormat = 4;
  bm.inBits = 16;
  bm.outBits = 8;
  const uint16_t wide[8] = {0, 0, 0, 0x7F80, 0, 0, 0, 0xFFFF};
  std::vector<uint8_t> out(8, 9);
  CMM_CopyAlphaCannel(&bm, wide, out.data());
  // 0x7F80 is halfway between two codes and rounds up; dropping the low byte would give 0x7F.
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[4], 0xFF);
  uint8_t units[6] = {1, 2, 3, 4, 5, 6};
  // The count is in 16-bit units, not bytes.
  CMN_ChangeEndian16(units, 3);
  EXPECT_EQ(units[0], 2);
  EXPECT_EQ(units[5], 5);
  uint8_t quad[4] = {1, 2, 3, 4};
  CMN_ChangeEndian32(quad, 1);
  EXPECT_EQ(quad[0], 4);
  EXPECT_EQ(quad[1], 3);
}


TEST(CmMatrix, DeviceMatrixAndLab) {
  struct Case {
    double largest;
    uint32_t bits;
    int32_t element;
  } cases[] = {{1.5, 14, 24576}, {2.5, 13, 20480}, {5.0, 12, 20480}};
  for (const Case& c : cases) {
    Rational m[3][3] = {};
    for (auto& row : m) {
      // Zero-initialised fractions would have a denominator of 0.
      for (auto& e : row) e = {0, 65536};
    }
    m[0][0] = {static_cast<int32_t>(c.largest * 65536), 65536};
    m[1][2] = {-16384, 65536};  // -0.25
    const Rational* rows[3] = {m[0], m[1], m[2]};
    int32_t fixed[3][3];
    uint32_t bits = 0;
    MXStd_DeviceMatrix(rows, fixed, &bits);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(fixed[0][0], c.element) << c.largest;
    if (c.bits == 14) {
      EXPECT_EQ(fixed[1][2], -4096);
    }
  }
  const uint16_t white[3] = {65535, 32768, 32768};
  uint16_t xyz[3];
  ma_lab2xyz_d50_16bit(white, xyz, 4);
  // XYZ holds 1.0 as 32768, so 31594 is about 0.9642, the X of D50 white.
  EXPECT_EQ(xyz[0], 31594);
  EXPECT_EQ(xyz[1], 32768);
  EXPECT_EQ(xyz[2], 27030);
  const uint16_t zero[3] = {0, 0, 0};
  uint16_t lab[3];
  ma_xyz2lab_d50_16bit(zero, lab, 4);
  EXPECT_EQ(lab[0], 0);
  EXPECT_EQ(lab[1], 32768);
  const uint16_t d50[3] = {31595, 32768, 27031};
  ma_xyz2lab_d50_16bit(d50, lab, 2);
  EXPECT_EQ(lab[0], 65280);
  EXPECT_NEAR(lab[1], 32768, 4);
  EXPECT_EQ(ReduceTo8(127), 0);
  EXPECT_EQ(ReduceTo8(128), 1);
  EXPECT_EQ(ReduceTo8(255 * 256 + 127), 255);
  // Adding half and shifting would give 256 here, so the result has to be capped.
  EXPECT_EQ(ReduceTo8(65535), 255);
}
