// Bands through a started 16-colour job: the planes against a per-pixel model
// built from the generated resources, the ink amounts against the conversion
// kernels' own model, and the binarizer's refusals and buffer layout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8HtCtrl.h"
#include "testkit/engine/BandJobKit.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

constexpr int32_t kWidth = 96;

// A 16 x 4 matrix whose thresholds spread over the whole rate range, tiles
// shifted by 5 columns per band of tiles.
std::vector<uint16_t> Thresholds() {
  std::vector<uint16_t> t(64);
  for (uint32_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>((i * 37 % 64) * 63 + 20);
  return t;
}

Bytes ShiftedDither() {
  testkit::PlainDither d;
  d.width = 16;
  d.height = 4;
  d.shift = 5;
  d.thresholds = Thresholds();
  return testkit::WritePlainDither(d);
}

// One dot kind (1-bit output) or three (2-bit output), rising with the level.
Bytes RampSml(int dots) {
  testkit::SmlRes s;
  s.gradations = 256;
  for (uint8_t code : {1, 2, 3, 0}) {
    testkit::SmlColor c{code, 4080, {}, 100, 100, {}};
    for (int k = 0; k < dots; ++k) {
      c.weights.push_back(static_cast<int16_t>(10 * (k + 1)));
      for (uint32_t g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (16 - 4 * k) / dots));
    }
    s.colors.push_back(c);
  }
  return testkit::WriteSmlRes(s);
}

// The rate of dot kind k at level v as the resource gives it, summed with the
// rates of the smaller kinds after it: a pixel takes the largest kind whose
// summed rate passes the threshold.
uint32_t ResourceRate(int dots, int k, uint32_t v) {
  uint32_t sum = 0;
  for (int j = k; j < dots; ++j) sum += v * static_cast<uint32_t>(16 - 4 * j) / static_cast<uint32_t>(dots);
  return sum;
}

struct BandJob : Q8Job {
  explicit BandJob(int bits) : bits(bits) {
    UseRhResources(host, halftone);
    host.SetResource(30, RampSml(bits == 1 ? 1 : 3));
    host.SetResource(40, ShiftedDither());
    halftone.bit_per_color = bits;
    if (bits == 2) {
      ModeLine m = PhotoMode();
      m["OUT_BIT"] = "2";
      host.SetResourceText(0, IndexOf({m}));
    }
    image = {3, 1, 1, 0, kWidth};
  }
  uint32_t Start() {
    const uint32_t r = Create(1);
    return r != 0 ? r : QVS_StartJob(handle);
  }
  QvsHtController* Ht() const { return Inst()->ht_ctrl; }
  int bits;
};

struct Band {
  std::vector<uint8_t> rgb[6];
  const void* in[6];
  explicit Band(int seed) {
    for (int i = 0; i < 6; ++i) {
      rgb[i].resize(kWidth);
      testkit::FillRgb(rgb[i], i % 3, i / 3 + seed, testkit::BandContent::Noise);
      in[i] = rgb[i].data();
    }
  }
};

// Ink amounts of both lines of a band from the kernels' own model.
std::vector<std::vector<uint8_t>> ReferenceInks(const QvsHtController* ht, const Band& b, int32_t hOffset,
                                                int32_t hSize, int32_t vPosition) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CnvMemoryPort memory{mem, [](void* m, std::size_t n) {
                               return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(n));
                             }};
  IntIntermediateData* ref = Int_CreateIntermediateData(4, kWidth, 1, 0, nullptr, 0, 0, &memory);
  RdmRandNum* random = Rdm_CreateRandNum(&memory);
  const ColorCvtLutInfo* luts[kCnvLutInfoCount];
  for (auto& l : luts) l = ht->r2->lut[0]->color;
  const uint8_t* planes[6];
  for (int i = 0; i < 6; ++i) planes[i] = b.rgb[i].data();
  ColorCvtInputLines holder{planes};
  const uint16_t zero = 0;
  const uint8_t* intents[2] = {reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero)};
  Int_SetVExpansion(ref, 0);
  CnvRef_Convert({3, 4, CnvRefWalk::Normal, CnvRefOption::Plain}, luts, nullptr, ref,
                 Rdm_GetRandNum(random, static_cast<uint32_t>(vPosition / 2)), 1, 1, 1, &holder, intents, 0, hOffset,
                 hOffset + hSize);
  std::vector<std::vector<uint8_t>> out;
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = Int_GetInkQuantityBuf8(ref, k, l);
      out.emplace_back(p, p + kWidth);
    }
  Mgr_DeleteMemMgr(mem);
  return out;
}

int32_t Mod(int32_t a, int32_t m) { return ((a % m) + m) % m; }

// The planes of a band, pixel by pixel: the matrix cell of the tiling, the
// code as the number of dot kinds whose rate at the pixel's level exceeds
// the threshold.
std::vector<std::vector<uint8_t>> ReferencePlanes(const BandJob& job, const std::vector<std::vector<uint8_t>>& inks,
                                                  int32_t hOffset, int32_t hSize, int32_t vPosition, uint32_t bytes) {
  const QvsHtController* ht = job.Ht();
  const CgrClrMgr* colours = ht->colours;
  const std::vector<uint16_t> t = Thresholds();
  const int dots = job.bits == 1 ? 1 : 3;
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
  for (int32_t l = 0; l < 2; ++l) {
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(c));
      const uint32_t o = Cgr_GetOutputColorOrder(colours, code);
      const uint32_t lut = Cgr_GetLutColorOrder(colours, code);
      const QvsDthData* d = QVSGetRASTEL2DthDataMgrDthSingleInfo(ht->r2->dth[0], 0, static_cast<int32_t>(o));
      const int32_t* off = QVSGetRASTEL2DthDataMgrDthOffSingleInfo(ht->r2->dth[0], 0, static_cast<int32_t>(o));
      const std::vector<uint8_t>& ink = inks[static_cast<size_t>(l * 4) + lut];
      for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
        const int32_t xs = x + off[0], ys = vPosition + l + off[1];
        const int32_t row = Mod(ys + (xs / 16) * static_cast<int32_t>(d->shift_v), 4);
        const int32_t col = Mod(xs + (ys / 4) * static_cast<int32_t>(d->shift_h), 16);
        const uint32_t thr = t[static_cast<size_t>(row * 16 + col)];
        uint32_t code2 = 0;
        for (int k = 0; k < dots; ++k) code2 += ResourceRate(dots, k, ink[static_cast<size_t>(x)]) > thr ? 1 : 0;
        if (job.bits == 1)
          planes[static_cast<size_t>(l * 4) + c][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(code2 << (7 - x % 8));
        else
          planes[static_cast<size_t>(l * 4) + c][static_cast<size_t>(x / 4)] |=
              static_cast<uint8_t>(code2 << (6 - 2 * (x % 4)));
      }
    }
  }
  return planes;
}

class Qvs8BandTest : public ::testing::TestWithParam<int> {};

TEST_P(Qvs8BandTest, RgbBandsGiveTheReferencePlanesAndInks) {
  BandJob job(GetParam());
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  ASSERT_NE(job.Ht(), nullptr);
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const uint32_t bytes = static_cast<uint32_t>(sizes[0]);
  EXPECT_EQ(bytes, job.bits == 1 ? 12u : 24u) << "96 pixels a line";
  int32_t inkSize = 0;
  ASSERT_EQ(QVS_GetInkBufferSize(job.handle, &inkSize), 0u);
  EXPECT_EQ(inkSize, 104) << "the next multiple of 8 above the width";
  ASSERT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
  const int32_t hOffset = 5, hSize = 83;
  for (int32_t vPosition : {0, 6, 14}) {
    Band band(vPosition);
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    int32_t generated = 0;
    ASSERT_EQ(QVS_Halftone(job.handle, out.data(), &generated, band.in, nullptr, hSize, hOffset, 2, vPosition), 0u);
    EXPECT_EQ(generated, -1);
    const auto inks = ReferenceInks(job.Ht(), band, hOffset, hSize, vPosition);
    const auto want = ReferencePlanes(job, inks, hOffset, hSize, vPosition, bytes);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(planes[i], want[i]) << "line " << i / 4 << " colour " << i % 4;

    std::vector<std::vector<uint8_t>> got(8, std::vector<uint8_t>(static_cast<size_t>(inkSize), 0));
    std::vector<uint8_t*> inkOut;
    for (auto& g : got) inkOut.push_back(g.data());
    int32_t start = 0, size = 0;
    ASSERT_EQ(QVS_ConvertColor(job.handle, inkOut.data(), &start, &size, band.in, nullptr, hSize, hOffset, 2,
                               vPosition),
              0u);
    EXPECT_EQ(start, hOffset);
    EXPECT_EQ(size, hSize);
    for (size_t i = 0; i < 8; ++i)
      for (int32_t x = start; x < start + size; ++x)
        ASSERT_EQ(got[i][static_cast<size_t>(x)], inks[i][static_cast<size_t>(x)]) << i << " " << x;
  }
  // Three lines, negative positions and a missing output list are refused.
  Band band(0);
  std::vector<uint8_t> plane(bytes * 12);
  std::vector<uint8_t*> out(12, plane.data());
  EXPECT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, 8, 0, 3, 0), 702u);
  EXPECT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, 8, -1, 2, 0), 702u);
  EXPECT_EQ(QVS_Halftone(job.handle, nullptr, nullptr, band.in, nullptr, 8, 0, 2, 0), 702u);
}

INSTANTIATE_TEST_SUITE_P(Bits, Qvs8BandTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace zr::hte::q8test
