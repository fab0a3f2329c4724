// The eight ordered-dither kernels against a plain per-pixel model written
// from the geometry: each pixel's matrix cell found by walking the tiling
// pixel by pixel (never through the stored row extensions the kernels read),
// a dot where the rate exceeds the resource threshold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "halftone/engine/BinarizeDither.h"

namespace zr::hte {
namespace {

struct Matrix {
  // Widened rows carry the next tile's first columns; plain rows (a job
  // without threshold update pixels) end with the tile, and are stored with
  // nothing after the last row.
  Matrix(uint32_t w, uint32_t h, uint32_t shiftH, uint32_t shiftV, std::mt19937& rng, bool widened = true)
      : res(w * h) {
    for (uint16_t& t : res) t = static_cast<uint16_t>(rng() % 4096);
    stride = widened ? (w + 4) & ~1u : w;
    stored.assign(h * stride + (widened ? 2 : 0), 0);
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t c = 0; c < w; ++c) stored[r * stride + c] = static_cast<uint16_t>(res[r * w + c] + kBzdThreshAddition);
      for (uint32_t c = w; c < stride; ++c)
        stored[r * stride + c] = static_cast<uint16_t>(res[((r + shiftV) % h) * w + (c - w)] + kBzdThreshAddition);
    }
    m = {w, h, shiftH, shiftV, stored.data(), stride, 0};
  }
  std::vector<uint16_t> res, stored;
  uint32_t stride;
  DthMatrix m;
};

struct Band {
  int32_t x0;
  uint32_t n, y;
  DthOffset off;
};

// Expected output bytes of one call, given the bytes before it.
template <class In, int Bits, bool Xmtp>
std::vector<uint8_t> Model(std::vector<uint8_t> out, const std::vector<In>& ink, const std::vector<In>* intent,
                           const std::vector<uint32_t>* rates, const Matrix& mx, const Band& b) {
  const int ppb = 8 / Bits;
  const int32_t start = b.x0 & ~(ppb - 1);
  const int32_t end = ((b.x0 + static_cast<int32_t>(b.n) + ppb - 1) / ppb) * ppb;
  if (end <= start) return out;
  const DthMatrix& m = mx.m;
  DthPosition cell{};
  R2d_CalcDitherOffset(&cell, static_cast<int32_t>(m.sizeH), static_cast<int32_t>(m.sizeV),
                       static_cast<int32_t>(m.shiftH), static_cast<int32_t>(m.shiftV),
                       static_cast<int32_t>(b.off.offsetH), static_cast<int32_t>(b.off.offsetV), start,
                       static_cast<int32_t>(b.y));
  for (int32_t x = start; x < end; ++x) {
    const int64_t colAbs = cell.column + (x - start);
    const uint32_t col = static_cast<uint32_t>(colAbs % m.sizeH);
    const uint32_t row = static_cast<uint32_t>((cell.row + (colAbs / m.sizeH) * m.shiftV) % m.sizeV);
    const uint32_t t = mx.res[row * m.sizeH + col];
    const int32_t g = start + ((x - start) & ~3);
    const bool zeroGroup = !Xmtp && ink[g] == 0 && ink[g + 1] == 0 && ink[g + 2] == 0 && ink[g + 3] == 0;
    const std::vector<uint32_t>& r = (intent != nullptr && ((*intent)[x] & 0x40) != 0) ? rates[1] : rates[0];
    uint32_t code = 0;
    if (!zeroGroup) {
      if (Bits == 1) {
        code = r[ink[x]] > t ? 1 : 0;
      } else {
        for (int k = 0; k < 3; ++k) code += r[3u * ink[x] + k] > t ? 1 : 0;
      }
    }
    if (x < b.x0) continue;  // keeps what was there
    const int shift = 8 - Bits * (x % ppb + 1);
    uint8_t& byte = out[static_cast<size_t>(x / ppb)];
    byte = static_cast<uint8_t>((byte & ~(((1 << Bits) - 1) << shift)) |
                                ((x < b.x0 + static_cast<int32_t>(b.n) ? code : 0) << shift));
  }
  return out;
}

template <class In, int Bits, bool Xmtp>
void CheckKernel(DitherKernel k, const char* name) {
  std::mt19937 rng(Bits * 100 + sizeof(In) * 10 + Xmtp);
  const uint32_t levels = sizeof(In) == 1 ? 256 : 65536;
  std::vector<uint32_t> rates[2];
  for (auto& r : rates) {
    r.resize(static_cast<size_t>(levels) * (Bits == 1 ? 1 : 3));
    for (uint32_t& v : r) v = rng() % 4081;
  }
  const uint32_t* tables[2] = {rates[0].data(), rates[1].data()};
  for (int trial = 0; trial < 300; ++trial) {
    const bool widened = trial % 3 != 2;
    const uint32_t w = (widened ? 4 : 1) + static_cast<uint32_t>(rng() % 12), h = 1 + static_cast<uint32_t>(rng() % 9);
    const bool horizontal = (rng() & 1) != 0;
    Matrix mx(w, h, horizontal ? rng() % w : 0, horizontal ? 0 : rng() % h, rng, widened);
    const auto r32 = [&rng](uint32_t m) { return static_cast<uint32_t>(rng() % m); };
    // Every fourth span is long enough for the vector walks of 8-bit levels.
    const uint32_t n = trial % 4 == 3 ? 260 + r32(440) : r32(48);
    const Band b{static_cast<int32_t>(r32(24)), n, r32(50), {r32(20), r32(20)}};
    std::vector<In> ink(736), intent(736);
    for (size_t i = 0; i < ink.size(); ++i) {
      // Runs of zeros, so that the all-zero groups occur.
      ink[i] = (i / 4) % 3 == 0 ? 0 : static_cast<In>(rng() % levels);
      intent[i] = static_cast<In>((rng() & 1) != 0 ? 0x40 : 0x01);
    }
    const bool withIntent = (trial & 1) != 0;
    std::vector<uint8_t> out(184);
    for (uint8_t& o : out) o = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> want =
        Model<In, Bits, Xmtp>(out, ink, withIntent ? &intent : nullptr, rates, mx, b);
    k(out.data(), 0, ink.data(), withIntent ? intent.data() : nullptr, tables, &mx.m, &b.off, b.x0, b.n, b.y);
    ASSERT_EQ(out, want) << name << " trial " << trial << " w " << w << " h " << h << " x0 " << b.x0 << " n "
                         << b.n;
  }
}

TEST(DitherKernels, EveryTableRowMatchesTheModelBitForBit) {
  for (const DitherFuncEntry* table : {DitherFuncTable, XMTPDitherFuncTable}) {
    const bool xmtp = table == XMTPDitherFuncTable;
    for (int r = 0; r < kDitherTableRows; ++r) {
      const int bits = table[r].bitPerColor == 1 ? 1 : 2;
      const std::string n8 = Bzd_GetKernelName(table[r].in8), n16 = Bzd_GetKernelName(table[r].in16);
      EXPECT_EQ(n8.find("XMTP") != std::string::npos, xmtp) << n8;
      if (xmtp) {
        if (bits == 1) {
          CheckKernel<uint8_t, 1, true>(table[r].in8, n8.c_str());
          CheckKernel<uint16_t, 1, true>(table[r].in16, n16.c_str());
        } else {
          CheckKernel<uint8_t, 2, true>(table[r].in8, n8.c_str());
          CheckKernel<uint16_t, 2, true>(table[r].in16, n16.c_str());
        }
      } else if (bits == 1) {
        CheckKernel<uint8_t, 1, false>(table[r].in8, n8.c_str());
        CheckKernel<uint16_t, 1, false>(table[r].in16, n16.c_str());
      } else {
        CheckKernel<uint8_t, 2, false>(table[r].in8, n8.c_str());
        CheckKernel<uint16_t, 2, false>(table[r].in16, n16.c_str());
      }
    }
  }
  EXPECT_STREQ(Bzd_GetKernelName(DitherFuncTable[1].in16), "Bzd_BinarizeDitherIn16BitOut2Bit");
  EXPECT_STREQ(Bzd_GetKernelName(XMTPDitherFuncTable[0].in8), "Bzd_BinarizeXMTPDitherIn8BitOut1Bit");
  EXPECT_EQ(DitherFuncTable[kDitherTableRows].in8, nullptr);
}

// A flat matrix of threshold 0 and full rates: every pixel of the span dots.
struct Flat {
  Flat() : stored(16 * 12 + 2, kBzdThreshAddition) { m = {8, 1, 0, 0, stored.data(), 12, 0}; }
  std::vector<uint16_t> stored;
  DthMatrix m;
};

TEST(DitherKernels, EdgeBytes) {
  Flat f;
  const DthOffset off{0, 0};
  std::vector<uint32_t> full1(256, 4080), full2(768, 4080);
  std::vector<uint8_t> ink(32, 200);
  const uint32_t* t1[2] = {full1.data(), full1.data()};
  const uint32_t* t2[2] = {full2.data(), full2.data()};
  // 1 bit, x0 = 3, n = 10: byte 0 keeps its top three bits, byte 1 keeps
  // columns 8..12 (set) and clears 13..15.
  std::vector<uint8_t> out = {0xA0, 0x00, 0x77};
  DitherFuncTable[0].in8(out.data(), 0, ink.data(), nullptr, t1, &f.m, &off, 3, 10, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xBF, 0xF8, 0x77}));
  // 2 bits, x0 = 5, n = 2: only byte 1; column 4 keeps its code, 5 and 6 get
  // code 3, column 7 is cleared.
  out = {0x11, 0x80, 0x22};
  DitherFuncTable[1].in8(out.data(), 0, ink.data(), nullptr, t2, &f.m, &off, 5, 2, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0xBC, 0x22}));
  // Nothing to write.
  out = {0x5A, 0x5A};
  DitherFuncTable[0].in8(out.data(), 0, ink.data(), nullptr, t1, &f.m, &off, 8, 0, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x5A, 0x5A}));
  // The shared helper on its own: first pixel 5, count 6 at 2 bits.
  std::vector<uint8_t> line = {0xFF, 0xFF, 0xFF};
  Brz_BinarizeFraction2Bit(line.data(), nullptr, 0x00, 5, 6);
  EXPECT_EQ(line, (std::vector<uint8_t>{0xFF, 0x3F, 0xFC}));
  // Zero groups print nothing even where level 0 asks for dots, except XMTP.
  std::vector<uint8_t> zeros(32, 0);
  out = {0xFF};
  DitherFuncTable[0].in8(out.data(), 0, zeros.data(), nullptr, t1, &f.m, &off, 0, 8, 0);
  EXPECT_EQ(out[0], 0x00);
  XMTPDitherFuncTable[0].in8(out.data(), 0, zeros.data(), nullptr, t1, &f.m, &off, 0, 8, 0);
  EXPECT_EQ(out[0], 0xFF);
}

TEST(DitherKernels, WidthSixWrapsToTheNextRow) {
  // Row r holds 10 + c, row r + 1 holds 20 + c; the second group reads
  // columns 4 and 5 of row 0 and 0 and 1 of row 1.
  std::mt19937 rng(6);
  Matrix mx(6, 2, 0, 1, rng);
  for (uint32_t c = 0; c < 6; ++c) {
    mx.res[c] = static_cast<uint16_t>(10 + c);
    mx.res[6 + c] = static_cast<uint16_t>(20 + c);
  }
  Matrix rebuilt = mx;
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < rebuilt.stride; ++c)
      rebuilt.stored[r * rebuilt.stride + c] = static_cast<uint16_t>(
          (c < 6 ? rebuilt.res[r * 6 + c] : rebuilt.res[((r + 1) % 2) * 6 + c - 6]) + kBzdThreshAddition);
  rebuilt.m.thresh = rebuilt.stored.data();
  // A rate of 21 at level 1 dots exactly where the threshold is below 21.
  std::vector<uint32_t> rates(256, 0);
  rates[1] = 21;
  const uint32_t* t[2] = {rates.data(), rates.data()};
  std::vector<uint8_t> ink(16, 1), out(2, 0);
  const DthOffset off{0, 0};
  DitherFuncTable[0].in8(out.data(), 0, ink.data(), nullptr, t, &rebuilt.m, &off, 0, 8, 0);
  // Columns 0..5 of row 0 (10..15) dot, then row 1 columns 0, 1 (20, 21): 20 dots, 21 not.
  EXPECT_EQ(out[0], 0xFE);
}

TEST(DitherKernels, AConstantLevelDotsAsManyCellsAsThresholdsBelowItsRate) {
  std::mt19937 rng(17);
  for (uint32_t rate : {0u, 1u, 1000u, 2047u, 4080u}) {
    Matrix mx(16, 8, 0, 0, rng);
    std::vector<uint32_t> rates(256, rate);
    const uint32_t* t[2] = {rates.data(), rates.data()};
    std::vector<uint8_t> ink(24, 9);
    const DthOffset off{0, 0};
    uint32_t dots = 0;
    for (uint32_t y = 0; y < 8; ++y) {
      std::vector<uint8_t> out(2, 0);
      DitherFuncTable[0].in8(out.data(), 0, ink.data(), nullptr, t, &mx.m, &off, 0, 16, y);
      dots += static_cast<uint32_t>(__builtin_popcount(out[0]) + __builtin_popcount(out[1]));
    }
    uint32_t below = 0;
    for (uint16_t th : mx.res) below += th < rate ? 1 : 0;
    EXPECT_EQ(dots, below) << "rate " << rate;
  }
}

TEST(DitherKernels, CreationPicksTheKernelByBitsAndElement) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  struct Case {
    uint32_t mode, element, bits;
    const char* name;
  } cases[] = {{1, 1, 1, "Bzd_BinarizeDitherIn8BitOut1Bit"},       {1, 2, 2, "Bzd_BinarizeDitherIn16BitOut2Bit"},
               {2, 1, 34, "Bzd_BinarizeDitherIn8BitOut2Bit"},      {4, 2, 1, "Bzd_BinarizeXMTPDitherIn16BitOut1Bit"},
               {6, 1, 2, "Bzd_BinarizeXMTPDitherIn8BitOut2Bit"},   {1, 1, 66, nullptr},
               {1, 3, 1, nullptr}};
  for (const auto& c : cases) {
    BzdDither* d = Bzd_CreateBinarizeDither(c.mode, c.element, c.bits, mem);
    if (c.name == nullptr) {
      EXPECT_EQ(d, nullptr) << c.bits << "/" << c.element;
      continue;
    }
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_STREQ(Bzd_GetKernelName(c.element == 1 ? d->kernel8 : d->kernel16), c.name);
    EXPECT_EQ(Bzd_GetDitherMode(d), c.mode);
  }
  Mgr_DeleteMemMgr(mem);
}

}  // namespace
}  // namespace zr::hte
