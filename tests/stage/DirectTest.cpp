// Pre-halftoned lines copied into place: clip masks, and the shifted copy
// against a pixel-by-pixel reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/stage/HalftoneDirect.h"

namespace {

// Each expected row reads first_byte, leading, whole_bytes, trailing, leading_mask, trailing_mask,
// and leading + whole_bytes + trailing equals the bytes touched. At 2 bits, left 3 and width 2
// cover pixels 3 and 4: the low pair of byte 0 (0x03) and the high pair of byte 1 (0xC0). When a
// clip starts and ends inside one byte, both flags are set with the same mask, so whole_bytes is
// -1 to keep the sum at 1.
TEST(HalftoneDirect, ClipInformation) {
  struct Case {
    int bits, left, width;
    HORIZONTAL_CLIP_INFO want;
  } cases[] = {
      {2, 3, 2, {0, 1, 0, 1, 0x03, 0xC0}},
      {1, 2, 3, {0, 1, -1, 1, 0x38, 0x38}},
      {1, 0, 16, {0, 0, 2, 0, 0x00, 0x00}},
      {1, 9, 7, {1, 1, 0, 0, 0x7F, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bpp, left " << c.left << ", width " << c.width);
    CHalftoneDirect d;
    ASSERT_EQ(d.Initialize(c.bits, nullptr, 0), 0);
    HORIZONTAL_CLIP_INFO got;
    ASSERT_EQ(d.GetHorizontalClipInformation(c.left, c.width, &got), 0);
    EXPECT_EQ(got.first_byte, c.want.first_byte);
    EXPECT_EQ(got.leading, c.want.leading);
    EXPECT_EQ(got.whole_bytes, c.want.whole_bytes);
    EXPECT_EQ(got.trailing, c.want.trailing);
    EXPECT_EQ(got.leading_mask, c.want.leading_mask);
    EXPECT_EQ(got.trailing_mask, c.want.trailing_mask);
  }
}

TEST(HalftoneDirect, OnlyOneOrTwoBitsPerPixel) {
  CHalftoneDirect d;
  for (int bits : {0, 3, 4, 8, -1}) EXPECT_EQ(d.Initialize(bits, nullptr, 0), 0x03000000) << bits;
  // Every Initialize above was refused, so the copy must return the same error code.
  HORIZONTAL_CLIP_INFO clip;
  uint8_t src[4] = {}, dst[4] = {};
  EXPECT_EQ(d.ShiftCopyHalftoneDataOneLine(src, 0, dst, clip), 0x03000000);
}

// The leftmost pixel sits in the highest bits. With 2 bits, x = 5 is in byte 1, shifted right by 4
// and masked with 3.
int Pixel(const std::vector<uint8_t>& line, int x, int bits) {
  const int per = 8 / bits;
  return (line[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
}

// Every clip and shift on random lines: pixels inside the clip come from
// (x - shift); other pixels of the clip's bytes are cleared; bytes outside
// the clip keep their guard value.
TEST(HalftoneDirect, ShiftedCopyMatchesPixelReference) {
  // The fixed seed repeats the same source bytes on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int bits : {1, 2}) {
    const int per = 8 / bits;
    // Starting left at shift keeps x - shift from going negative.
    for (int shift = 0; shift < 20; ++shift)
      for (int left = shift; left < shift + 20; ++left)
        for (int width = 1; width < 40; width += 3) {
          // At 2 bits the largest case (shift 19, left 38, width 37) ends at source pixel 55 of 64
          // and destination byte 18 of 24.
          std::vector<uint8_t> src(16), dst(24, 0xA5);
          for (auto& b : src) b = static_cast<uint8_t>(rng());
          CHalftoneDirect d;
          ASSERT_EQ(d.Initialize(bits, nullptr, 0), 0);
          HORIZONTAL_CLIP_INFO clip;
          d.GetHorizontalClipInformation(left, width, &clip);
          if ((left + width - shift) > 16 * per) continue;
          ASSERT_EQ(d.ShiftCopyHalftoneDataOneLine(src.data(), shift, dst.data(), clip), 0);
          const int first = left / per, last = (left + width - 1) / per;
          for (int b = 0; b < 24; ++b) {
            if (b >= first && b <= last) continue;
            ASSERT_EQ(dst[b], 0xA5) << "guard byte " << b << " bits " << bits << " shift " << shift << " left "
                                    << left << " width " << width;
          }
          // Widened to whole bytes, so cleared neighbours are checked too.
          for (int x = first * per; x < (last + 1) * per; ++x) {
            const int want = x >= left && x < left + width ? Pixel(src, x - shift, bits) : 0;
            ASSERT_EQ(Pixel(dst, x, bits), want) << "pixel " << x << " bits " << bits << " shift " << shift
                                                 << " left " << left << " width " << width;
          }
        }
  }
}

// The result is a zero-based index; a count of 0 gives -1 even though the array holds the code.
TEST(HalftoneDirect, InkPosition) {
  const int32_t codes[] = {201, 202, 203};
  EXPECT_EQ(GetInkPosition(3, codes, 203), 2);
  EXPECT_EQ(GetInkPosition(0, codes, 201), -1);
  EXPECT_EQ(GetInkPosition(3, nullptr, 201), -1);
  EXPECT_EQ(GetInkPosition(3, codes, 204), -1);
}

}  // namespace
