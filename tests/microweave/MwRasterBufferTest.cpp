// Masked lines of the raster buffer against a bit-level reference of the rule
// "dot i = phi(c) (mod C) lands at (i - phi(c)) / r, sigma(c) bits further
// right", computed dot by dot, apart from the module's byte tables.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "microweave/raster/RasterBuffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One buffer built from a resource instance. The repeat r is `hres` over `rasterH`, and `split` is
// C, the number of masked lines made from one input line.
struct Rig {
  RSC_INSTANCE rsc;
  ZRF_COMMON zrf = MakeZrfCommon();
  RBM_INSTANCE* m = nullptr;
  std::int32_t lineLen = 0;
  std::int32_t code = 0;

  Rig(int hres, int rasterH, int bitLen, int split, int W, int inks = 1, int bandLines = 4) {
    rsc.rbm = std::make_unique<RBM_RESOURCE>();
    rsc.rbm->h_resolution = static_cast<std::int16_t>(hres);
    rsc.rbm->raster_h_resolution = static_cast<std::int16_t>(rasterH);
    rsc.rbm->bit_len = static_cast<std::int16_t>(bitLen);
    rsc.rbm->line_split_num = static_cast<std::int16_t>(split);
    RBM_INPUT in;
    in.line_bytes = W;
    in.ink_num = inks;
    in.band_lines = bandLines;
    in.out_line_len = &lineLen;
    code = RBM_Constructor(&m, &zrf, &rsc, &in);
  }
  ~Rig() { RBM_Destructor(m); }
};

// Bits count from the top of a byte: bit 9 is 0x40 of byte 1.
int GetBit(const Bytes& b, std::size_t bit) { return (b[bit / 8] >> (7 - bit % 8)) & 1; }
// Sets bits and clears none, so the target has to start zeroed.
void SetBit(Bytes& b, std::size_t bit) { b[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8)); }

// The C masked lines of one input line, dot by dot.
std::vector<Bytes> Reference(const Bytes& in, int B, int r, int C, int L, int lineLen) {
  // The offset pattern repeats after this many dots, 8 * B * r.
  const int unit = 8 * B * r;
  // The second modulo brings a negative offset into 0 to unit - 1.
  const int q = ((L % unit) + unit) % unit;
  // Splits the offset q into b whole bytes and e dots left over. For B = 2, r = 4 and L = 40, q is
  // 40, e is 0 and b is 10, which is output byte 2, slot 2.
  const int e = q % (8 / B);
  const int b = q * B / 8;
  const int outLeft = b / r;
  const int firstSlot = b % r;
  std::vector<Bytes> out(static_cast<std::size_t>(C), Bytes(static_cast<std::size_t>(lineLen), 0));
  const int dots = static_cast<int>(in.size()) * 8 / B;
  for (int c = 0; c < C; ++c) {
    const int phi = e == 0 ? c : (c + C - e % C) % C;
    const int sigma = e == 0 ? 0 : B * (e / r + (e % r > c ? 1 : 0));
    for (int t = 0; t < dots; ++t) {
      const int i = firstSlot * 8 / B + t;  // dot index from the first group's start
      if (i % C != phi) continue;
      // The division leaves no rest, because i - phi is a multiple of C and r divides C in every
      // pair tested.
      const std::size_t outBit = static_cast<std::size_t>(outLeft * 8 + B * ((i - phi) / r) + sigma);
      for (int k = 0; k < B; ++k)
        if (GetBit(in, static_cast<std::size_t>(t * B + k))) SetBit(out[static_cast<std::size_t>(c)], outBit + static_cast<std::size_t>(k));
    }
  }
  return out;
}

TEST(RasterBuffer, MaskedLinesEqualTheDotRuleForEveryMember) {
  const int pairs[][2] = {{1, 1}, {1, 2}, {1, 4}, {2, 2}, {2, 4}, {2, 8}, {3, 3}, {4, 4}, {8, 8}, {16, 16}};
  std::mt19937 rng(11);
  for (const auto& pr : pairs) {
    const int r = pr[0], C = pr[1];
    for (int B = 1; B <= 2; ++B) {
      // The widths include a single byte, one byte more than two groups of r, and exactly three
      // groups, so the last group is sometimes full and sometimes cut short.
      for (int W : {1, 5, 2 * r + 1, 3 * r, 97}) {
        Rig rig(720 * r, 720, B, C, W);
        ASSERT_EQ(rig.code, 0) << r << " " << C;
        std::vector<int> offsets;
        // Covers every offset of one period, then three beyond it that have to fold back.
        for (int L = 0; L < 8 * B * r; ++L) offsets.push_back(L);
        for (int L : {8 * B * r + 3, 1000, 4097}) offsets.push_back(L);
        for (int L : offsets) {
          SCOPED_TRACE(testing::Message() << "r=" << r << " C=" << C << " B=" << B << " W=" << W << " L=" << L);
          RBM_PAGE page;
          page.left_offset = L;
          // The offset belongs to the page, so the page starts before the line is stored.
          RBM_StartPage(rig.m, &page);
          Bytes in(static_cast<std::size_t>(W));
          // About a third of the bytes are zero, which gives the margin counts below some runs to
          // find.
          for (auto& x : in) x = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
          in[0] = static_cast<std::uint8_t>(in[0] | 1u);  // never all zero
          const std::uint8_t* lines[] = {in.data()};
          std::int32_t has = 0;
          // Raster 5 lies beyond the four band lines, so the buffer has to reuse its slots to hold
          // it.
          ASSERT_EQ(RBM_SetRasterdata(rig.m, 5, W, lines, 0, &has), 0);
          ASSERT_EQ(has, 1);
          const auto ref = Reference(in, B, r, C, L, rig.lineLen);
          int dotsOut = 0;
          for (int c = 0; c < C; ++c) {
            const std::uint8_t* got = nullptr;
            // Presence is a matter of the ink, not of the masked line: a line that received no dot
            // still answers 1 here, and RBM_GetSpacesize then answers 0.
            ASSERT_EQ(RBM_GetRasterdata(rig.m, 5, 0, 0, c, &got), 1);
            const Bytes line(got, got + rig.lineLen);
            ASSERT_EQ(line, ref[static_cast<std::size_t>(c)]) << "c=" << c;
            for (auto x : line) dotsOut += std::popcount(static_cast<unsigned>(x));
            std::uint32_t lead = 0, trail = 0;
            const std::int32_t any = RBM_GetSpacesize(rig.m, 5, 0, 0, c, &lead, &trail);
            std::uint32_t l = 0, t = 0;
            while (l < line.size() && line[l] == 0) ++l;
            while (t < line.size() && line[line.size() - 1 - t] == 0) ++t;
            EXPECT_EQ(lead, l);
            EXPECT_EQ(trail, t);
            EXPECT_EQ(any, l < line.size() ? 1 : 0);
          }
          int dotsIn = 0;
          for (auto x : in) dotsIn += std::popcount(static_cast<unsigned>(x));
          // This count does not depend on Reference, so it also catches a dot that both
          // computations would lose or double.
          ASSERT_EQ(dotsOut, dotsIn);  // every input dot once, over all lines
        }
      }
    }
  }
}

TEST(RasterBuffer, WorkedBytes) {
  {
    Rig rig(720, 720, 1, 2, 1);
    RBM_PAGE page;
    RBM_StartPage(rig.m, &page);
    const Bytes in = {0xFF};
    const std::uint8_t* lines[] = {in.data()};
    RBM_SetRasterdata(rig.m, 0, 1, lines, 0, nullptr);
    const std::uint8_t* a = nullptr;
    const std::uint8_t* b = nullptr;
    RBM_GetRasterdata(rig.m, 0, 0, 0, 0, &a);
    RBM_GetRasterdata(rig.m, 0, 0, 0, 1, &b);
    EXPECT_EQ(a[0], 0xAA);
    EXPECT_EQ(b[0], 0xAA);
  }
  {
    Rig rig(1440, 720, 1, 2, 2);
    RBM_PAGE page;
    RBM_StartPage(rig.m, &page);
    const Bytes in = {0xF0, 0x0F};
    const std::uint8_t* lines[] = {in.data()};
    RBM_SetRasterdata(rig.m, 0, 2, lines, 0, nullptr);
    const std::uint8_t* a = nullptr;
    const std::uint8_t* b = nullptr;
    RBM_GetRasterdata(rig.m, 0, 0, 0, 0, &a);
    RBM_GetRasterdata(rig.m, 0, 0, 0, 1, &b);
    EXPECT_EQ(a[0], 0xC3);
    EXPECT_EQ(b[0], 0xC3);
  }
}

TEST(RasterBuffer, ConstructionRefusals) {
  struct Case {
    int hres, rasterH, bitLen, split, bandLines;
    std::int32_t code;
  };
  const Case cases[] = {
      {1440, 720, 1, 4, 4, 0},       // r = 2, C = 4
      {1440, 720, 1, 3, 4, 60801},   // (2, 3) is no member
      {360, 720, 1, 1, 4, 60801},    // r = 0: refused before anything divides by it
      {1440, 720, 1, 2, 0, 60803},   // no band lines
      {1440, 0, 1, 2, 4, 60801},     // no raster resolution
  };
  for (const Case& c : cases) {
    Rig rig(c.hres, c.rasterH, c.bitLen, c.split, 8, 1, c.bandLines);
    EXPECT_EQ(rig.code, c.code) << c.hres << " " << c.split << " " << c.bandLines;
    // The handle is null exactly when the constructor refuses.
    EXPECT_EQ(rig.m == nullptr, c.code != 0);
  }
}

TEST(RasterBuffer, PresenceOfBlankAndNegativeLines) {
  Rig rig(720, 720, 1, 1, 4, 2);
  RBM_PAGE page;
  RBM_StartPage(rig.m, &page);
  const Bytes data = {0, 0, 0, 0, 0, 0, 9, 0};  // ink 0 blank, ink 1 holds data
  const std::uint8_t* lines[] = {data.data()};
  std::int32_t has = -1;
  RBM_SetRasterdata(rig.m, 1, 4, lines, 0, &has);
  // The answer is 1 for a line with data in some ink, not a word of ink bits: ink 1 alone would be
  // 0b10 in such a word.
  EXPECT_EQ(has, 1);
  const std::uint8_t* p = nullptr;
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 1, 0, 0, 0, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 1, 1, 0, 0, &p), 1);
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 1, 2, 0, 0, &p), 0);  // no such ink
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 1, 1, 1, 0, &p), 0);  // no such layer

  const Bytes zero(8, 0);
  const std::uint8_t* zl[] = {zero.data()};
  RBM_SetRasterdata(rig.m, 2, 4, zl, 0, &has);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 2, 1, 0, 0, &p), 0);

  // A negative raster changes nothing (slot 1 keeps its line).
  RBM_SetRasterdata(rig.m, -3, 4, zl, 0, &has);
  // In a ring of four lines -3 would fall on slot 1, so raster 1 would be lost if negative numbers
  // were folded.
  RBM_SetBlankRasterdata(rig.m, -3);
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 1, 1, 0, 0, &p), 1);
  RBM_SetBlankRasterdata(rig.m, 1);
  EXPECT_EQ(RBM_GetRasterdata(rig.m, 1, 1, 0, 0, &p), 0);
}

TEST(RasterBuffer, FullWidthBlankLineIsPresentWithFixedMargins) {
  // r = 4, C = 4, B = 2, W = 8: L = 40 is byte 10 of the group grid, output
  // byte 2; a masked line is 8 bytes, 2 of them the line's own data.
  Rig rig(2880, 720, 2, 4, 8, 1);
  RBM_PAGE page;
  page.left_offset = 40;
  page.full_width = 1;
  RBM_StartPage(rig.m, &page);
  RBM_SetBlankRasterdata(rig.m, 0);
  const std::uint8_t* p = nullptr;
  ASSERT_EQ(RBM_GetRasterdata(rig.m, 0, 0, 0, 0, &p), 1);
  for (int i = 0; i < rig.lineLen; ++i) EXPECT_EQ(p[i], 0);
  std::uint32_t lead = 0, trail = 0;
  RBM_GetSpacesize(rig.m, 0, 0, 0, 0, &lead, &trail);
  EXPECT_EQ(rig.lineLen, 8);
  // The margins follow from the page and not from the bytes: the line is all zero, so counting
  // zeros would give 8 and 8. Here 2 bytes come from the offset, 2 are the line's own, and 4
  // remain.
  EXPECT_EQ(lead, 2u);
  EXPECT_EQ(trail, 4u);
}

}  // namespace
