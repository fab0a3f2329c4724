// Dithered 16-to-8-bit reduction of band samples.
#include <cstring>

#include "render/jobctl/BandKernels.h"
#include "tests/jobctl/JobFixture.h"

using namespace zr::jobtest;
using zr::jobctl::DitherJump;
using zr::jobctl::NextDither;
using zr::jobctl::Reduce16Band;
using zr::jobctl::ReduceBand16To8;
using zr::jobctl::ReduceSample;

namespace {

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Generator from 0: 0, 1, 48828126, 2249193895, 577808172, 1668331773, whose
// top bytes are 0, 0, 2, 134, 34, 99.
TEST(Reduce, GeneratorSteps) {
  const uint32_t states[] = {0u, 1u, 48828126u, 2249193895u, 577808172u, 1668331773u};
  for (int i = 0; i + 1 < 6; ++i) EXPECT_EQ(NextDither(states[i]), states[i + 1]);
  for (uint64_t n : {0ull, 1ull, 2ull, 5ull, 1000ull, 123457ull}) {
    uint32_t r = 0xDEADBEEF;
    for (uint64_t k = 0; k < n; ++k) r = NextDither(r);
    EXPECT_EQ(DitherJump::Of(n).Apply(0xDEADBEEF), r) << n << " steps";
  }
}

TEST(Reduce, SampleFormula) {
  // ((r >> 24) + v - (v >> 8)) >> 8
  EXPECT_EQ(ReduceSample(65535, 255u << 24), 255);
  EXPECT_EQ(ReduceSample(0, 255u << 24), 0);
  EXPECT_EQ(ReduceSample(0x7FFF, 2u << 24), 127);    // (2 + 32767 - 127) >> 8
  EXPECT_EQ(ReduceSample(0x7FFF, 134u << 24), 128);  // (134 + 32640) >> 8
  EXPECT_EQ(ReduceSample(0x1234, 0), 18);
}

// Image 3 wide, band columns 1..3, 2 lines, 2 interleaved channels, r from 0:
// line 0 steps over column 0 (state 0), columns 1 and 2 use states 1 and
// 48828126 (top bytes 0 and 2); line 1 skips state 2249193895, then uses
// 577808172 and 1668331773 (top bytes 34 and 99).
TEST(Reduce, HandComputedBand) {
  std::vector<uint8_t> host(2 * 16, 0);
  const uint16_t samples[2][2][2] = {{{0xFFFF, 0x0000}, {0x7FFF, 0x80FF}}, {{0x7F80, 0x1234}, {0x7F9E, 0x00FF}}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 2; ++c) Put16(host.data() + y * 16 + x * 4 + c * 2, samples[y][x][c]);
  const uint8_t* planes[2] = {host.data(), host.data() + 2};
  std::vector<uint8_t> out(8, 0xAA);
  uint32_t r = 0;
  ReduceBand16To8(Reduce16Band{planes, 2, 16, 4, 1, 3, 3, 2, out.data()}, r);
  // line 0, col 1, top 0: 0xFFFF -> (65535-255)>>8 = 255; 0 -> 0
  // line 0, col 2, top 2: 0x7FFF -> (2+32640)>>8 = 127; 0x80FF -> (2+32895)>>8 = 128
  // line 1, col 1, top 34: 0x7F80 -> (34+32513)>>8 = 127; 0x1234 -> (34+4642)>>8 = 18
  // line 1, col 2, top 99: 0x7F9E -> (99+32543)>>8 = 127; 0x00FF -> (99+255)>>8 = 1
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 127, 128, 127, 18, 127, 1}));
  EXPECT_EQ(r, NextDither(1668331773u)) << "the state ends after the last column of the last line";
}

// The same samples as separate planes and as interleaved pixels, with a band
// that starts inside the image.
TEST(Reduce, PlanarAndInterleavedLayoutsAgree) {
  constexpr int kW = 7, kN = 3, kL = 3, kImageW = 9, kLeft = 2;
  std::vector<uint8_t> mixed(kW * kN * 2 * kL), planar(kW * kN * 2 * kL);
  uint32_t seed = 99;
  for (int y = 0; y < kL; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < kN; ++c) {
        seed = seed * 69069u + 1u;
        const auto v = static_cast<uint16_t>(seed >> 11);
        Put16(&mixed[((y * kW + x) * kN + c) * 2], v);
        Put16(&planar[(c * kL * kW + y * kW + x) * 2], v);
      }
  const uint8_t* mixed_planes[kN] = {&mixed[0], &mixed[2], &mixed[4]};
  const uint8_t* planar_planes[kN] = {&planar[0], &planar[kL * kW * 2], &planar[2 * kL * kW * 2]};
  std::vector<uint8_t> a(kW * kN * kL), b(kW * kN * kL), c(kW * kN * kL);
  uint32_t ra = 5, rb = 5, rc = 5;
  ReduceBand16To8({mixed_planes, kN, kW * kN * 2, kN * 2, kLeft, kLeft + kW, kImageW, kL, a.data()}, ra);
  ReduceBand16To8({planar_planes, kN, kW * 2, 2, kLeft, kLeft + kW, kImageW, kL, b.data()}, rb);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ra, rb);
  // Column by column with the plain generator.
  for (int y = 0; y < kL; ++y) {
    for (int x = 0; x < kImageW; ++x) {
      if (x >= kLeft && x < kLeft + kW)
        for (int ch = 0; ch < kN; ++ch) {
          uint16_t v;
          std::memcpy(&v, &mixed[((y * kW + x - kLeft) * kN + ch) * 2], 2);
          c[(y * kW + x - kLeft) * kN + ch] = ReduceSample(v, rc);
        }
      rc = NextDither(rc);
    }
  }
  EXPECT_EQ(a, c);
  EXPECT_EQ(ra, rc);
}

class ReduceInJob : public JobFixture {
 public:
  static constexpr int kWidth = 5, kLines = 12, kChannels = 4;
  void SetUp() override {
    JobFixture::SetUp();
    page.images[0] = {360, 360, kWidth, kLines, ZRHR_DATA_RGB16, 1, nullptr, 8};
    host.assign(static_cast<size_t>(kLines) * kPitch, 0);
    uint32_t seed = 12345;
    for (int y = 0; y < kLines; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < kChannels; ++c) {
          seed = seed * 1103515245u + 12345u;
          Put16(&host[y * kPitch + x * 8 + c * 2], static_cast<uint16_t>(seed >> 8));
        }
  }
  // Runs the page as the given bands; returns the 8-bit lines the stage got,
  // indexed by page line (empty for lines no band covered).
  std::vector<std::vector<uint8_t>> Run(const std::vector<std::pair<int, int>>& bands) {
    Script().Reset();
    auto jc = Open(0);
    EXPECT_EQ(StartPage(*jc), 0);
    std::vector<std::vector<uint8_t>> lines(kLines);
    for (auto [top, bottom] : bands) {
      uint8_t* planes[4];
      for (int c = 0; c < 4; ++c) planes[c] = &host[top * kPitch + c * 2];
      ZRHR_BANDBMP_INFO_2 bmp{planes, kPitch, 0};
      ZRHR_AREA_INFO a = Area(0, top, kWidth, bottom);
      EXPECT_EQ(jc->BandOut(1, &a, 1, &bmp, 1, holder.GetImageInfo(), 1, 0), 0)
          << dynamic_cast<CJobControl*>(jc.get())->GetMessage();
      const auto& got = Script().prepared;
      EXPECT_EQ(got.images[0].data_type, ZRHR_DATA_RGB);
      EXPECT_EQ(got.images[0].bytes_for_next_pixel, kChannels);
      EXPECT_EQ(got.bmps[0].bytes_for_next_line, kWidth * kChannels);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(got.planes[0][c], got.planes[0][0] + c);
      for (int y = top; y < bottom; ++y) {
        const uint8_t* line = got.planes[0][0] + (y - top) * kWidth * kChannels;
        lines[y].assign(line, line + kWidth * kChannels);
      }
      EXPECT_EQ(planes[0], &host[top * kPitch]) << "the host's pointers are not changed";
    }
    return lines;
  }
  static constexpr int kPitch = 48;  // 5 pixels of 8 bytes and some slack
  std::vector<uint8_t> host;
};

TEST_F(ReduceInJob, FirstBandMatchesTheHandFormula) {
  auto lines = Run({{0, 12}});
  // Pixel (0, 0) uses state 0, pixel (1, 0) state 1, pixel (2, 0) state 48828126.
  uint32_t r = 0;
  for (int x = 0; x < 3; ++x) {
    for (int c = 0; c < 4; ++c) {
      uint16_t v;
      std::memcpy(&v, &host[x * 8 + c * 2], 2);
      EXPECT_EQ(lines[0][x * 4 + c], ReduceSample(v, r)) << "x " << x << " c " << c;
    }
    r = NextDither(r);
  }
}

TEST_F(ReduceInJob, BandSplitsGiveTheSameOutput) {
  const auto whole = Run({{0, 12}});
  EXPECT_EQ(Run({{0, 4}, {4, 12}}), whole);
  EXPECT_EQ(Run({{0, 3}, {3, 7}, {7, 8}, {8, 12}}), whole);
  // Bands after a gap, or starting below line 0, see the noise of their lines.
  const auto gap = Run({{0, 4}, {8, 12}});
  for (int y = 8; y < 12; ++y) EXPECT_EQ(gap[y], whole[y]) << "line " << y;
  const auto late = Run({{5, 9}});
  for (int y = 5; y < 9; ++y) EXPECT_EQ(late[y], whole[y]) << "line " << y;
}

TEST_F(ReduceInJob, PitchTooShortForTheBandIsRefused) {
  Script().Reset();
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  uint8_t* planes[4];
  for (int c = 0; c < 4; ++c) planes[c] = &host[c * 2];
  ZRHR_BANDBMP_INFO_2 bmp{planes, 20, 0};  // 5 pixels of 8 bytes need 34
  ZRHR_AREA_INFO a = Area(0, 0, kWidth, 4);
  EXPECT_EQ(jc->BandOut(1, &a, 1, &bmp, 1, holder.GetImageInfo(), 1, 0), 0x03000000);
  EXPECT_TRUE(Script().Only("stage.Prepare").empty());
}

}  // namespace
