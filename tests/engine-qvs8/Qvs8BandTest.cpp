// Bands through a started 16-colour job: the planes against a per-pixel model
// built from the generated resources, the ink amounts against the conversion
// kernels' own model, and the binarizer's refusals and buffer layout.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Job.h"
#include "tests/engine-qvs8/Q8BandSupport.h"

namespace zr::hte::q8test {
namespace {

// What a band's conversion model needs besides the LUTs: the input planes
// (3 or 4 channels, two lines) and, for user colours, the packed table.
struct ModelInput {
  uint32_t channels;
  const uint8_t* const* planes;
  CnvRefOption option = CnvRefOption::Plain;
  const uint32_t* user = nullptr;
};

// Ink amounts of both lines of a band from the kernels' own model.
// With intent lines, pixels of intent class 1 read the second intent's LUT.
std::vector<std::vector<uint8_t>> ReferenceInks(const QvsHtController* ht, const ModelInput& input, int32_t hOffset,
                                                int32_t hSize, int32_t vPosition,
                                                const uint8_t* const* intentLines = nullptr) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CnvMemoryPort memory{mem, [](void* m, std::size_t n) {
                               return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(n));
                             }};
  CnvRefBand ref(4, kWidth, 1, false, 0);
  RdmRandNum* random = Rdm_CreateRandNum(&memory);
  const ColorCvtLutInfo* luts[kCnvLutInfoCount];
  for (auto& l : luts) l = ht->r2->lut[0]->color;
  if (ht->r2->lut[1] != nullptr) luts[1] = ht->r2->lut[1]->color;
  const uint8_t* planes[8];
  for (uint32_t i = 0; i < 2 * input.channels; ++i) planes[i] = input.planes[i];
  ColorCvtInputLines holder{planes};
  const uint16_t zero = 0;
  const uint8_t* intents[2] = {reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero)};
  CnvRef_Convert({input.channels, 4, CnvRefWalk::Normal, input.option}, luts, input.user, &ref,
                 Rdm_GetRandNum(random, static_cast<uint32_t>(vPosition / 2)), 1, 1, 1, &holder,
                 intentLines != nullptr ? intentLines : intents, intentLines != nullptr ? 1 : 0, hOffset,
                 hOffset + hSize);
  std::vector<std::vector<uint8_t>> out;
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 4; ++k) {
      const uint16_t* p = ref.Ink(static_cast<uint32_t>(k), l);
      out.emplace_back(p, p + kWidth);
    }
  Mgr_DeleteMemMgr(mem);
  return out;
}

std::vector<std::vector<uint8_t>> ReferenceInks(const QvsHtController* ht, const Band& b, int32_t hOffset,
                                                int32_t hSize, int32_t vPosition,
                                                const uint8_t* const* intentLines = nullptr) {
  const uint8_t* planes[6];
  for (int i = 0; i < 6; ++i) planes[i] = b.rgb[i].data();
  return ReferenceInks(ht, ModelInput{3, planes}, hOffset, hSize, vPosition, intentLines);
}

int32_t Mod(int32_t a, int32_t m) { return ((a % m) + m) % m; }

// The planes of a band, pixel by pixel: the matrix cell of the tiling, the
// code as the number of dot kinds whose rate at the pixel's level exceeds
// the threshold.
// A head printing at BRS level `level` gets every rate x level / 255.
// `rate` gives dot kind k's rate at an ink amount (the resource's own at
// 8-bit amounts).
template <class Ink = uint8_t, class Rate = uint32_t (*)(int, int, uint32_t)>
std::vector<std::vector<uint8_t>> ReferencePlanes(const BandJob& job, const std::vector<std::vector<Ink>>& inks,
                                                  int32_t hOffset, int32_t hSize, int32_t vPosition, uint32_t bytes,
                                                  uint32_t level = 255, const int* areaOfLine = nullptr,
                                                  Rate rate = &ResourceRate) {
  const QvsHtController* ht = job.Ht();
  const CgrClrMgr* colours = ht->colours;
  const int dots = job.bits == 1 ? 1 : 3;
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
  for (int32_t l = 0; l < 2; ++l) {
    const std::vector<uint16_t> t = Thresholds(areaOfLine == nullptr ? 0 : areaOfLine[l]);
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(c));
      const uint32_t o = Cgr_GetOutputColorOrder(colours, code);
      const uint32_t lut = Cgr_GetLutColorOrder(colours, code);
      const QvsDthData* d = QVSGetRASTEL2DthDataMgrDthSingleInfo(ht->r2->dth[0], 0, static_cast<int32_t>(o));
      const int32_t* off = QVSGetRASTEL2DthDataMgrDthOffSingleInfo(ht->r2->dth[0], 0, static_cast<int32_t>(o));
      const std::vector<Ink>& ink = inks[static_cast<size_t>(l * 4) + lut];
      for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
        const int32_t xs = x + off[0], ys = vPosition + l + off[1];
        const int32_t row = Mod(ys + (xs / 16) * static_cast<int32_t>(d->shift_v), 4);
        const int32_t col = Mod(xs + (ys / 4) * static_cast<int32_t>(d->shift_h), 16);
        const uint32_t thr = t[static_cast<size_t>(row * 16 + col)];
        uint32_t code2 = 0;
        // A pixel takes the largest kind whose rate, summed with the rates
        // of the smaller kinds after it, passes the threshold; each kind's
        // rate is scaled by the head's level before the sum.
        const uint32_t v = ink[static_cast<size_t>(x)];
        for (int k = 0; k < dots; ++k) {
          uint32_t sum = 0;
          for (int j = k; j < dots; ++j) sum += rate(dots, j, v) * level / 255;
          code2 += sum > thr ? 1 : 0;
        }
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

// A 9-point CMYK LUT of 4 inks in the photo mode's LUT resource.
void UseCmykLut(BandJob& job) {
  std::vector<uint16_t> axis(9);
  for (uint16_t i = 0; i < 9; ++i) axis[i] = static_cast<uint16_t>(i == 8 ? 255 : 32 * i);
  std::vector<uint16_t> values(9 * 9 * 9 * 9 * 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 13) % 256);
  job.host.SetResource(10, testkit::WriteLutRes({testkit::LutColorTag("clut", 4, {1, 2, 3, 0}, axis, values, 1),
                                                 testkit::LutGammaTag("cdbg", {100, 100}),
                                                 testkit::LutGammaTag("gama", {100})}));
}

// Two intent lines whose groups of 8 pixels alternate between 0 and `value`,
// the second line starting with `value`.
struct Intents {
  explicit Intents(uint8_t value) {
    for (int l = 0; l < 2; ++l) {
      line[l].resize(kWidth);
      for (int32_t x = 0; x < kWidth; ++x) line[l][static_cast<size_t>(x)] = ((x / 8 + l) % 2) != 0 ? value : 0;
      lines[l] = line[l].data();
    }
  }
  std::vector<uint8_t> line[2];
  const uint8_t* lines[2];
};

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

// Ink planes given directly (input type 104, planes in the LUT's ink order):
// the planes equal the dither model over the input amounts themselves, for a
// band of two lines, a band whose second line is the first, and one line.
TEST_P(Qvs8BandTest, DirectInkPlanesGiveTheReferencePlanes) {
  BandJob job(GetParam());
  job.image = {104, 1, 1, 0, kWidth};
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  EXPECT_EQ(QVSGetColorCvtDirectColorNum(job.Ht()->cnv), 4u);
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  ASSERT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
  const int32_t hOffset = 3, hSize = 90;
  struct Case {
    int32_t vPosition, vSize;
    bool sameLine;
  };
  for (const Case& k : {Case{0, 2, false}, Case{7, 2, true}, Case{13, 1, false}}) {
    std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(kWidth));
    const void* in[8];
    for (int i = 0; i < 8; ++i) {
      testkit::FillRgb(inks[static_cast<size_t>(i)], i % 3, i + k.vPosition, testkit::BandContent::Noise);
      in[i] = inks[static_cast<size_t>(i)].data();
    }
    if (k.sameLine || k.vSize == 1)
      for (int i = 0; i < 4; ++i) inks[static_cast<size_t>(4 + i)] = inks[static_cast<size_t>(i)];
    if (k.sameLine)
      for (int i = 0; i < 4; ++i) in[4 + i] = in[i];
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, in, nullptr, hSize, hOffset, k.vSize, k.vPosition), 0u)
        << k.vPosition;
    const auto want = ReferencePlanes(job, inks, hOffset, hSize, k.vPosition, bytes);
    for (size_t i = 0; i < static_cast<size_t>(4 * k.vSize); ++i) {
      EXPECT_NE(want[i], std::vector<uint8_t>(bytes, 0)) << "a plane without dots proves little";
      EXPECT_EQ(planes[i], want[i]) << "line " << k.vPosition << "+" << i / 4 << " ink " << i % 4;
    }
  }
  // Conversion alone needs a LUT: ink planes have none to hand out.
  std::vector<uint8_t> plane(kWidth + 8);
  std::vector<uint8_t*> inkOut(8, plane.data());
  const void* in[8];
  for (auto& p : in) p = plane.data();
  int32_t start = 0, size = 0;
  EXPECT_NE(QVS_ConvertColor(job.handle, inkOut.data(), &start, &size, in, nullptr, 8, 0, 2, 0), 0u);
}

// The rate of dot kind k at a 16-bit ink amount x: level 256 i + j lies j/256
// of the way from the rate of 8-bit level i to that of i + 1 (rounded down);
// 0xFF00 is level 255 itself, and nothing above it prints.
uint32_t SpreadRate(int dots, int k, uint32_t x) {
  const uint32_t i = x >> 8, j = x & 255;
  if (i == 255) return j == 0 ? ResourceRate(dots, k, 255) : 0;
  const auto b = static_cast<int64_t>(ResourceRate(dots, k, i)), a = static_cast<int64_t>(ResourceRate(dots, k, i + 1));
  const int64_t step = (a - b) * j;
  return static_cast<uint32_t>(b + (step >= 0 ? step / 256 : -((-step + 255) / 256)));
}

// Ink planes of 16 bits (little-endian samples) on a two-line band: amounts
// 256 v print as the 8-bit amounts v do; amounts between two such levels
// print with the rates in between, and the top of the scale with none.
TEST_P(Qvs8BandTest, DirectInkPlanesOf16BitsPrintAsTheir8BitLevels) {
  BandJob job(GetParam());
  job.image = {104, 2, 1, 0, kWidth};
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  ASSERT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
  const int32_t hOffset = 3, hSize = 90, vPosition = 5;
  for (const bool between : {false, true}) {
    std::vector<std::vector<uint8_t>> high(8, std::vector<uint8_t>(kWidth)), low(8, std::vector<uint8_t>(kWidth));
    std::vector<std::vector<uint8_t>> samples(8, std::vector<uint8_t>(2 * kWidth));
    std::vector<std::vector<uint16_t>> amounts(8, std::vector<uint16_t>(kWidth));
    const void* in[8];
    for (size_t i = 0; i < 8; ++i) {
      testkit::FillRgb(high[i], static_cast<int>(i % 3), static_cast<int>(i) + vPosition, testkit::BandContent::Noise);
      testkit::FillRgb(low[i], static_cast<int>((i + 1) % 3), static_cast<int>(i) + 40, testkit::BandContent::Noise);
      for (size_t x = 0; x < kWidth; ++x) {
        if (!between) low[i][x] = 0;
        if (between && x % 29 == 0) high[i][x] = 255;  // a few amounts at and above 0xFF00
        samples[i][2 * x] = low[i][x];
        samples[i][2 * x + 1] = high[i][x];
        amounts[i][x] = static_cast<uint16_t>(high[i][x] << 8 | low[i][x]);
      }
      in[i] = samples[i].data();
    }
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, in, nullptr, hSize, hOffset, 2, vPosition), 0u);
    const auto want = between ? ReferencePlanes(job, amounts, hOffset, hSize, vPosition, bytes, 255, nullptr, &SpreadRate)
                              : ReferencePlanes(job, high, hOffset, hSize, vPosition, bytes);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_NE(want[i], std::vector<uint8_t>(bytes, 0)) << "a plane without dots proves little";
      EXPECT_EQ(planes[i], want[i]) << (between ? "between levels" : "at 8-bit levels") << ", buffer " << i;
    }
  }
  // Two heads a colour, the second at BRS level 128, over two bands: each
  // head keeps its own level.
  job.Ht()->brz->bzs->shift->default_entry = DstEntry{{0, 0}, {255, 128}};
  for (const int32_t y : {vPosition, vPosition + 2}) {
    std::vector<std::vector<uint8_t>> high(8, std::vector<uint8_t>(kWidth)), samples(8, std::vector<uint8_t>(2 * kWidth));
    const void* in[8];
    for (size_t i = 0; i < 8; ++i) {
      testkit::FillRgb(high[i], static_cast<int>(i % 3), static_cast<int>(i) + y, testkit::BandContent::Noise);
      for (size_t x = 0; x < kWidth; ++x) samples[i][2 * x + 1] = high[i][x];
      in[i] = samples[i].data();
    }
    std::vector<std::vector<uint8_t>> planes(16, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, in, nullptr, hSize, hOffset, 2, y), 0u);
    const auto full = ReferencePlanes(job, high, hOffset, hSize, y, bytes);
    const auto half = ReferencePlanes(job, high, hOffset, hSize, y, bytes, 128);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(planes[i], full[i]) << "line " << y << ", head 0, buffer " << i;
      EXPECT_EQ(planes[8 + i], half[i]) << "line " << y << ", head 1, buffer " << 8 + i;
    }
  }
}

// Intent planes of a 16-bit job are 16-bit samples, and bit 6 of a pixel's
// intent picks the second intent's rates as in the 8-bit job: the same amounts
// (256 v against v) print the same planes, which differ from those without
// intents.
TEST(Qvs8BandDirect, IntentsOf16BitPlanesPickTheSecondIntentsRates) {
  const int32_t hOffset = 3, hSize = 90, vPosition = 4;
  const auto halftone = [&](int32_t element, bool intents) {
    BandJob job(1);
    ModeLine photo = PhotoMode(), text = PhotoMode();
    photo["OUT_BIT"] = text["OUT_BIT"] = "1";
    text["DocType"] = "text";
    text["cSMB-ID"] = "32";
    job.host.SetResourceText(0, IndexOf({photo, text}));
    job.host.SetResource(32, RampSml(1, 3));
    job.option.intchg_intent_type = kText;
    job.image = {104, element, 1, 1, kWidth};
    EXPECT_EQ(job.Start(), 0u) << DetailNow();
    int32_t sizes[4] = {};
    EXPECT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
    EXPECT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
    std::vector<std::vector<uint8_t>> samples(8, std::vector<uint8_t>(static_cast<size_t>(kWidth * element)));
    std::vector<uint8_t> plane(kWidth);
    const void* in[8];
    for (size_t i = 0; i < 8; ++i) {
      testkit::FillRgb(plane, static_cast<int>(i % 3), static_cast<int>(i) + vPosition, testkit::BandContent::Noise);
      for (size_t x = 0; x < kWidth; ++x) samples[i][x * static_cast<size_t>(element) + (element == 2 ? 1 : 0)] = plane[x];
      in[i] = samples[i].data();
    }
    Intents marks(intents ? 0x40 : 0);
    std::vector<uint8_t> intent[2];
    const uint8_t* lines[2];
    for (int l = 0; l < 2; ++l) {
      intent[l].assign(static_cast<size_t>(kWidth * element), 0);
      for (size_t x = 0; x < kWidth; ++x) intent[l][x * static_cast<size_t>(element)] = marks.line[l][x];
      lines[l] = intent[l].data();
    }
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(static_cast<size_t>(sizes[0]), 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    EXPECT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, in, lines, hSize, hOffset, 2, vPosition), 0u);
    return planes;
  };
  const auto eight = halftone(1, true);
  EXPECT_EQ(halftone(2, true), eight);
  EXPECT_NE(halftone(1, false), eight) << "the second intent's rates must show";
}

// A user colour table (bit 2 of a pixel's intent takes the entry of the last
// channel's value) on RGB and CMYK jobs: the bands convert as the kernels'
// model converts them with the same table, and print as the dither model.
TEST(Qvs8BandUser, UserColourPixelsTakeTheTableEntries) {
  // 256 entries of 4 inks, each ink a different ramp.
  std::vector<uint8_t> table = {4, 0, 0, 1};
  std::vector<uint32_t> packed(256);
  const int kShift[4] = {0, 16, 8, 24};
  for (uint32_t e = 0; e < 256; ++e)
    for (uint32_t k = 0; k < 4; ++k) {
      const auto v = static_cast<uint8_t>((e * (k + 3) + 70 * k) % 256);
      table.push_back(v);
      packed[e] |= uint32_t{v} << kShift[k];
    }
  for (const uint32_t channels : {3u, 4u}) {
    BandJob job(1);
    job.image = {static_cast<int32_t>(channels), 1, 1, 1, kWidth};
    job.option.user_spec_color = table.data();
    if (channels == 4) UseCmykLut(job);
    ASSERT_EQ(job.Start(), 0u) << channels << " channels: " << DetailNow();
    int32_t sizes[4] = {};
    ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
    const auto bytes = static_cast<uint32_t>(sizes[0]);
    ASSERT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
    const int32_t hOffset = 2, hSize = 92, vPosition = 6;
    std::vector<uint8_t> input[8];
    const void* in[8];
    const uint8_t* lines[8];
    for (uint32_t i = 0; i < 2 * channels; ++i) {
      input[i].resize(kWidth);
      testkit::FillRgb(input[i], static_cast<int>(i % 3), static_cast<int>(i) + vPosition, testkit::BandContent::Noise);
      in[i] = lines[i] = input[i].data();
    }
    Intents intent(0x04);
    const uint8_t** intentLines = intent.lines;
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, in, intentLines, hSize, hOffset, 2, vPosition), 0u);
    const auto inks = ReferenceInks(job.Ht(), {channels, lines, CnvRefOption::UserColour, packed.data()}, hOffset,
                                    hSize, vPosition, intentLines);
    const auto plain = ReferenceInks(job.Ht(), {channels, lines}, hOffset, hSize, vPosition, intentLines);
    EXPECT_NE(inks, plain) << "the table must lead to other ink amounts";
    const auto want = ReferencePlanes(job, inks, hOffset, hSize, vPosition, bytes);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(planes[i], want[i]) << channels << " channels, line " << i / 4 << " colour " << i % 4;
  }
}

TEST(Qvs8BandHeads, TwoHeadsWriteTheirOwnBuffersAtTheirLevels) {
  BandJob job(1);
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  // Every colour printed by two heads, the second at BRS level 128.
  job.Ht()->brz->bzs->shift->default_entry = DstEntry{{0, 0}, {255, 128}};
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  const int32_t hOffset = 3, hSize = 90, vPosition = 8;
  Band band(vPosition);
  std::vector<std::vector<uint8_t>> planes(16, std::vector<uint8_t>(bytes, 0));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, hSize, hOffset, 2, vPosition), 0u);
  const auto inks = ReferenceInks(job.Ht(), band, hOffset, hSize, vPosition);
  const auto full = ReferencePlanes(job, inks, hOffset, hSize, vPosition, bytes);
  const auto half = ReferencePlanes(job, inks, hOffset, hSize, vPosition, bytes, 128);
  // Head h, line l, colour c: buffer (h x 2 + l) x 4 + c.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(planes[i], full[i]) << "head 0, buffer " << i;
    EXPECT_EQ(planes[8 + i], half[i]) << "head 1, buffer " << 8 + i;
  }
  EXPECT_NE(full, half);
}

// The host's BRS record: one with any word set is refused at the interface
// (302) and by the halftone controller, and changes nothing; a null or empty
// one is taken. No record switches the correction on, so bands print the
// dither model's planes before and after.
TEST(Qvs8Brs, ARecordWithContentIsRefusedAndBandsStayUnchanged) {
  BandJob job(2);
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  QvsRuntimeSml* sml = job.Ht()->brz->bzs->sml;
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  const int32_t hOffset = 5, hSize = 83, vPosition = 6;
  Band band(vPosition);
  const auto want = ReferencePlanes(job, ReferenceInks(job.Ht(), band, hOffset, hSize, vPosition), hOffset, hSize,
                                    vPosition, bytes);
  auto halftone = [&] {
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    EXPECT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, hSize, hOffset, 2, vPosition), 0u);
    return planes;
  };
  ASSERT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
  EXPECT_EQ(halftone(), want) << "before any record";
  int curve = 0;
  for (int w = 0; w < 4; ++w) {
    _QVS_BRS_FUNC full{};
    full.word[w] = &curve;
    EXPECT_EQ(QVS_SetBRSFunc(job.handle, &full), 302u) << "word " << w;
    EXPECT_EQ(QVSHtc_SetBrs(job.Ht(), &full), 1u) << "word " << w;
    EXPECT_EQ(QVSSetBrsRuntimeSml(sml, &full), 1u) << "word " << w;
    EXPECT_EQ(QVSBrsGetCorrection(sml), 0u) << "word " << w;
    EXPECT_EQ(halftone(), want) << "after a refused record, word " << w;
  }
  const _QVS_BRS_FUNC empty{};
  EXPECT_EQ(QVS_SetBRSFunc(job.handle, &empty), 0u);
  EXPECT_EQ(QVS_SetBRSFunc(job.handle, nullptr), 0u);
  EXPECT_EQ(QVSHtc_SetBrs(job.Ht(), &empty), 0u);
  EXPECT_EQ(QVSHtc_SetBrs(nullptr, &empty), 1u);
  EXPECT_EQ(QVSSetBrsRuntimeSml(nullptr, &empty), 1u);
  EXPECT_EQ(QVSBrsGetCorrection(sml), 0u);
  EXPECT_EQ(halftone(), want) << "after the empty record";
  // A correction left on fails every line before any colour is binarised.
  sml->brs.on = 1;
  EXPECT_EQ(QVSBrsGetCorrection(sml), 1u);
  std::vector<uint8_t> plane(bytes * 8, 0x5A);
  std::vector<uint8_t*> out(8);
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = plane.data() + i * bytes;
  EXPECT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, hSize, hOffset, 2, vPosition), 702u);
  EXPECT_EQ(plane, std::vector<uint8_t>(bytes * 8, 0x5A));
  // The empty record switches it off again.
  EXPECT_EQ(QVS_SetBRSFunc(job.handle, &empty), 0u);
  EXPECT_EQ(QVSBrsGetCorrection(sml), 0u);
  EXPECT_EQ(halftone(), want) << "after switching off";
}

// The per-line steps of the runtime SML: the preparation needs the intent's
// data; the correction does nothing while off and, once on, needs an entry
// for the colour and nozzle key.
TEST(Qvs8Brs, LineStepsOfTheRuntimeSml) {
  BandJob job(1);
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  QvsRuntimeSml* sml = job.Ht()->brz->bzs->sml;
  const uint32_t code = Cgr_GetHalftoneColorCode(job.Ht()->colours, 0);
  for (int32_t intent : {0, 1})
    for (int32_t kind : {0, 1}) {
      EXPECT_EQ(QVSPrepareEveryLineSml(sml, intent, kind), 0u) << intent << "/" << kind;
      EXPECT_EQ(QVSCorrectBrs(sml, code, 7, intent, kind), 0u) << "off: nothing to correct";
    }
  EXPECT_EQ(QVSPrepareEveryLineSml(sml, 2, 0), 1u);
  EXPECT_EQ(QVSPrepareEveryLineSml(sml, 0, 2), 1u);
  EXPECT_EQ(QVSPrepareEveryLineSml(nullptr, 0, 0), 1u);
  EXPECT_EQ(QVSCorrectBrs(nullptr, code, 7, 0, 0), 1u);
  sml->brs.on = 1;
  EXPECT_EQ(QVSCorrectBrs(sml, code, 7, 0, 0), 1u) << "on without entries";
  std::vector<uint32_t> identity(256);
  for (uint32_t i = 0; i < 256; ++i) identity[i] = i * 256;
  sml->brs.count = 1;
  sml->brs.entry[0] = R2BrsEntry{code | 0x100, 7, identity.data()};
  EXPECT_EQ(QVSCorrectBrs(sml, code, 8, 0, 0), 1u) << "another nozzle key";
  EXPECT_EQ(QVSCorrectBrs(sml, code, 7, 0, 3), 1u) << "kind 3";
  ASSERT_EQ(QVSPrepareEveryLineSml(sml, 0, 0), 0u);
  EXPECT_EQ(QVSCorrectBrs(sml, code, 7, 0, 0), 0u) << "the entry's code matches in its low byte";
  EXPECT_EQ(sml->brs.curve[255], identity[255] << 4);
  EXPECT_EQ(QVS_SetBRSFunc(job.handle, nullptr), 0u);
  EXPECT_EQ(QVSBrsGetCorrection(sml), 0u);
}

TEST(Qvs8BandSwitching, LinesPastASwitchPositionUseTheNextArea) {
  BandJob job(1);
  // Three switching areas, each with a matrix of its own.
  job.host.SetResource(40, Switch({{42, 42, 42, 42}, {43, 43, 43, 43}, {44, 44, 44, 44}}, 4));
  for (int a = 0; a < 3; ++a) job.host.SetResource(42 + a, ShiftedDither(a));
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  const int32_t three[4] = {3, 100, 200, 300};
  EXPECT_EQ(QVS_StartPage(job.handle, three), 602u) << "more positions than areas can use";
  const int32_t twice[3] = {2, 100, 100};
  ASSERT_EQ(QVS_StartPage(job.handle, twice), 0u);
  const int32_t switches[3] = {2, 100, 200};
  ASSERT_EQ(QVS_ResetSwitchingPos(job.handle, switches), 0u);
  const int32_t one[2] = {1, 100};
  EXPECT_EQ(QVS_ResetSwitchingPos(job.handle, one), 502u) << "another count than the page's";
  struct Case {
    int32_t vPosition;
    int areas[2];
  };
  for (const Case& k : {Case{0, {0, 0}}, Case{98, {0, 0}}, Case{99, {0, 1}}, Case{100, {1, 1}}, Case{199, {1, 2}},
                        Case{300, {2, 2}}}) {
    Band band(k.vPosition);
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, nullptr, 90, 0, 2, k.vPosition), 0u);
    const auto inks = ReferenceInks(job.Ht(), band, 0, 90, k.vPosition);
    const auto want = ReferencePlanes(job, inks, 0, 90, k.vPosition, bytes, 255, k.areas);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(planes[i], want[i]) << "line " << k.vPosition + static_cast<int32_t>(i / 4);
  }
}

// Data-shift correction: off in the reset state, on for any other table,
// unknown without a table or with a negative last line; a page with switching
// positions cannot start while it is on.
TEST(Qvs8DataShift, CorrectionStateAndSwitchingPositions) {
  BandJob job(1);
  job.host.SetResource(40, Switch({{42, 42, 42, 42}, {43, 43, 43, 43}, {44, 44, 44, 44}}, 4));
  for (int a = 0; a < 3; ++a) job.host.SetResource(42 + a, ShiftedDither(a));
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  DstDataShift* shift = job.Ht()->brz->bzs->shift;
  EXPECT_EQ(QVSIsDataShiftCorrection(nullptr), -1);
  ClearDetail();
  EXPECT_EQ(Dsts_GetDataShiftTable<Q8Build>(shift, -1), nullptr);
  EXPECT_EQ(DetailNow(), 10105u) << "a line outside the table";
  const DstDataShift reset = *shift;
  const struct {
    const char* what;
    void (*change)(DstDataShift&);
    int32_t want;
    uint32_t detail;
  } cases[] = {
      {"reset state", [](DstDataShift&) {}, 0, 0},
      {"two heads", [](DstDataShift& d) { d.default_entry = DstEntry{{0, 0}, {255, 128}}; }, 1, 0},
      {"one head at a lower rate", [](DstDataShift& d) { d.default_entry.sml_rate[0] = 200; }, 1, 0},
      {"a table of its own", [](DstDataShift& d) { d.entry_bytes = 4; }, 1, 0},
      {"no table", [](DstDataShift& d) { d.table = nullptr; }, -1, 0},
      {"negative last line", [](DstDataShift& d) { d.last_line = -1; }, -1, kQvsDataShiftLine},
  };
  const int32_t switches[3] = {2, 100, 200};
  for (const auto& c : cases) {
    *shift = reset;
    shift->table = &shift->default_entry;
    c.change(*shift);
    ClearDetail();
    EXPECT_EQ(QVSIsDataShiftCorrection(shift), c.want) << c.what;
    EXPECT_EQ(DetailNow(), c.detail) << c.what;
    if (c.want >= 0) {
      EXPECT_EQ(QVS_StartPage(job.handle, switches), c.want == 1 ? 602u : 0u) << c.what;
      EXPECT_EQ(QVS_StartPage(job.handle, nullptr), 0u) << c.what << ": a page without positions";
    }
  }
  // The host's callbacks are refused and change nothing; an empty record resets.
  *shift = reset;
  shift->table = &shift->default_entry;
  shift->default_entry = DstEntry{{0, 0}, {255, 128}};
  _QVS_DATASHIFT_FUNC both{};
  both.word[0] = both.word[1] = &job;
  EXPECT_EQ(QVS_SetDataShiftFunc(job.handle, &both), 402u);
  EXPECT_EQ(QVSIsDataShiftCorrection(shift), 1);
  EXPECT_EQ(QVS_SetDataShiftFunc(job.handle, nullptr), 0u);
  EXPECT_EQ(QVSIsDataShiftCorrection(shift), 0);
  EXPECT_EQ(QVS_StartPage(job.handle, switches), 0u);
}

TEST(Qvs8BinarizeController, CreationChecks) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, mem);
  ASSERT_NE(colours, nullptr);
  const _QVS_OPTION_INFO option{};
  struct Case {
    int32_t bpc, htType;
    uint32_t mode;
    bool made;
    uint32_t detail;
  };
  for (const Case& k : {Case{34, 5, kQvsCnvMode3D, false, kQvsBrzHtType34}, Case{34, 3, kQvsCnvMode3D, true, 0},
                        Case{34, 3, kQvsCnvModeXmtp, false, kQvsBrzXmtp34},
                        Case{34, 3, kQvsCnvModeDirectXmtp, false, kQvsBrzXmtp34},
                        Case{2, 4, kQvsCnvMode3D, false, 0}, Case{2, 3, kQvsCnvModeXmtp, true, 0},
                        Case{1, 6, kQvsCnvMode3D, true, 0}}) {
    _QVS_HALFTONE_INFO ht{1, 100, kPhoto, 0, k.htType, 600, 600, k.bpc, 0, 1, 1};
    ClearDetail();
    const QvsBrzController* c = QVSCreateBinarizeController(&ht, &option, k.mode, 100, 1, colours, mem);
    EXPECT_EQ(c != nullptr, k.made) << k.bpc << "/" << k.htType << "/" << k.mode;
    EXPECT_EQ(DetailNow(), k.detail) << k.bpc << "/" << k.htType << "/" << k.mode;
    if (c != nullptr) {
      EXPECT_EQ(c->pixel_size, 104u) << "output width 100 rounded up to a multiple of 8";
      EXPECT_EQ(c->bits, static_cast<uint32_t>(k.bpc & 15));
    }
  }
  // Intermediate lines: the next multiple of 8 above the width, for both element sizes.
  for (auto [width, element, length] : {std::tuple{8, 1, 16}, std::tuple{7, 1, 8}, std::tuple{7, 2, 8},
                                        std::tuple{16, 2, 24}}) {
    IntIntermediateData* d = QVSCreateIntermediateData(4, width, element, 0, nullptr, 0, mem);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Int_Get1Color1LinePixelSize(d), length) << width << " " << element;
    EXPECT_EQ(QVSSetReductionMethod(d, -1), 1u);
    EXPECT_EQ(Int_GetReductionMethod(d), 0u);
    EXPECT_EQ(QVSSetReductionMethod(d, 1), 0u);
    EXPECT_EQ(Int_GetReductionMethod(d), 1u);
  }
  EXPECT_EQ(QVSCreateIntermediateData(17, 8, 1, 0, nullptr, 0, mem), nullptr);
  EXPECT_EQ(QVSCreateIntermediateData(4, 0, 1, 0, nullptr, 0, mem), nullptr);
  EXPECT_EQ(QVSCreateIntermediateData(4, 8, 3, 0, nullptr, 0, mem), nullptr);
  EXPECT_EQ(QVSCreateIntermediateData(4, 8, 1, 2, nullptr, 0, mem), nullptr);
  Mgr_DeleteMemMgr(mem);
}

TEST(Qvs8BandIntents, PixelsOfTheSecondIntentUseItsLut) {
  BandJob job(1);
  job.option.intchg_intent_type = kText;
  job.image.intent_offset = 1;
  // The text mode's LUT differs from the photo mode's everywhere.
  std::vector<uint16_t> axis(17);
  for (uint16_t i = 0; i < 17; ++i) axis[i] = static_cast<uint16_t>(i == 16 ? 255 : 16 * i);
  std::vector<uint16_t> values(17 * 17 * 17 * 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(255 - (i * 11) % 256);
  job.host.SetResource(11, testkit::WriteLutRes({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, axis, values, 1),
                                                 testkit::LutGammaTag("cdbg", {100, 100}),
                                                 testkit::LutGammaTag("gama", {100})}));
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  ASSERT_NE(job.Ht()->r2->lut[1], nullptr);
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  const int32_t hOffset = 2, hSize = 92, vPosition = 4;
  Band band(vPosition);
  // Second-intent pixels: class 1 for the conversion, bit 6 for the dither tables.
  Intents intent(0x41);
  const uint8_t** intentLines = intent.lines;
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, band.in, intentLines, hSize, hOffset, 2, vPosition), 0u);
  const auto inks = ReferenceInks(job.Ht(), band, hOffset, hSize, vPosition, intentLines);
  const auto single = ReferenceInks(job.Ht(), band, hOffset, hSize, vPosition);
  EXPECT_NE(inks, single) << "the intents must lead to other ink amounts";
  const auto want = ReferencePlanes(job, inks, hOffset, hSize, vPosition, bytes);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(planes[i], want[i]) << "line " << i / 4 << " colour " << i % 4;
}

TEST(Qvs8BandCmyk, CmykBandsConvertThroughThe4DLut) {
  BandJob job(1);
  job.image.input_type = 4;
  UseCmykLut(job);
  ASSERT_EQ(job.Start(), 0u) << DetailNow();
  int32_t sizes[4] = {};
  ASSERT_EQ(QVS_GetOutputBufferSize(job.handle, sizes), 0u);
  const auto bytes = static_cast<uint32_t>(sizes[0]);
  const int32_t hOffset = 4, hSize = 88, vPosition = 2;
  std::vector<uint8_t> cmyk[8];
  const void* in[8];
  for (int i = 0; i < 8; ++i) {
    cmyk[i].resize(kWidth);
    testkit::FillRgb(cmyk[i], i % 3, i / 4 + i, testkit::BandContent::Noise);
    in[i] = cmyk[i].data();
  }
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  ASSERT_EQ(QVS_Halftone(job.handle, out.data(), nullptr, in, nullptr, hSize, hOffset, 2, vPosition), 0u);

  // Reference ink amounts: the kernels' 4D model over the job's LUT.
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CnvMemoryPort memory{mem, [](void* m, std::size_t n) {
                               return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(n));
                             }};
  CnvRefBand ref(4, kWidth, 1, false, 0);
  RdmRandNum* random = Rdm_CreateRandNum(&memory);
  const ColorCvtLutInfo* luts[kCnvLutInfoCount];
  for (auto& l : luts) l = job.Ht()->r2->lut[0]->color;
  const uint8_t* lines[8];
  for (int i = 0; i < 8; ++i) lines[i] = cmyk[i].data();
  ColorCvtInputLines holder{lines};
  const uint16_t zero = 0;
  const uint8_t* intents[2] = {reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero)};
  CnvRef_Convert({4, 4, CnvRefWalk::Normal, CnvRefOption::Plain}, luts, nullptr, &ref,
                 Rdm_GetRandNum(random, static_cast<uint32_t>(vPosition / 2)), 1, 1, 1, &holder, intents, 0, hOffset,
                 hOffset + hSize);
  std::vector<std::vector<uint8_t>> inks;
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 4; ++k) {
      const uint16_t* p = ref.Ink(static_cast<uint32_t>(k), l);
      inks.emplace_back(p, p + kWidth);
    }
  Mgr_DeleteMemMgr(mem);
  const auto want = ReferencePlanes(job, inks, hOffset, hSize, vPosition, bytes);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NE(want[i], std::vector<uint8_t>(bytes, 0)) << "a plane without dots proves little";
    EXPECT_EQ(planes[i], want[i]) << "line " << i / 4 << " colour " << i % 4;
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, Qvs8BandTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace zr::hte::q8test
