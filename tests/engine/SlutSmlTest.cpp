// The SML part of a level-3 job, built from a job start kept open: every
// kind, area and halftone colour's record prepared as the printer takes it,
// equal ones kept once, and a record that cannot be prepared refusing the
// level-3 data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/SlutBlock.h"
#include "testkit/engine/CprModeKit.h"

namespace zr::hte {
namespace {

// Rates of a five-size ink: dot d at level g.
uint16_t Rate5(uint32_t d, uint32_t g) { return static_cast<uint16_t>(g * (d + 1) / 4 + 3 * d); }

testkit::SmlColor Ink(uint8_t code, uint32_t dots, uint32_t seed) {
  testkit::SmlColor c{code, 4080, {}, 100, 100, {}};
  for (uint32_t d = 0; d < dots; ++d) c.weights.push_back(static_cast<int16_t>(10 << d));
  for (uint32_t d = 0; d < dots; ++d)
    for (uint32_t g = 0; g < 256; ++g)
      c.rates.push_back(dots == 5 ? Rate5(d, g) : static_cast<uint16_t>(g * (d + 2) + seed));
  return c;
}

// The job-start steps kept open over a generated mode of this output type
// and dot mode, for a level-3 job of the resource's own rates.
struct KeptStart : testkit::CprKeptStart {
  KeptStart(const testkit::CprModeSpec& spec, int32_t outputType, int32_t bits, uint32_t kind)
      : CprKeptStart(testkit::CprModeResources(spec)) {
    ErrorInfo<CprBuild>::Set(0);
    kit.halftone.output_type = outputType;
    kit.halftone.bit_per_color = bits;
    job.SmlDirectCalib = 0;
    Start(kind, &kR3lHooks);
  }
  ~KeptStart() { ErrorInfo<CprBuild>::Set(0); }
  R3Data* Build() {
    return R3m_CreateRASTEL3Data<CprBuild>(data, htc, &kit.halftone, &job, colours, mem, rc, kit.cb.Strncmp);
  }
};

// Output type 11, dot mode 34 (inks of 5, 5, 3 and 3 sizes; halftone colours
// 1 2 3 0 257 258), cyan and magenta alike, the SML resource once more as the
// second kind.
struct Rastel3Start : KeptStart {
  static testkit::CprModeSpec Spec() {
    testkit::CprModeSpec spec;
    spec.outBit = "34";
    spec.secondSml = true;
    spec.sml = {Ink(1, 5, 0), Ink(2, 5, 0), Ink(3, 3, 1), Ink(0, 3, 2)};
    return spec;
  }
  Rastel3Start() : KeptStart(Spec(), 11, 34, 2) {}
};

TEST(SlutSml, RecordsOfEveryKindSplitAndKeptOnce) {
  Rastel3Start s;
  ASSERT_NE(s.data, nullptr) << ErrorInfo<CprBuild>::Get();
  ASSERT_NE(s.data->sml[1], nullptr) << "a second kind";
  R3Data* r3 = s.Build();
  ASSERT_NE(r3, nullptr) << ErrorInfo<CprBuild>::Get();
  const R3SmlData& sml = r3->sml;
  EXPECT_EQ(sml.kinds, 2u);
  EXPECT_EQ(sml.areas, 1u);
  EXPECT_EQ(sml.colours, 6u);
  // Cyan and magenta (their inks' sizes from the fourth) are one record, so
  // are their second planes (the first three sizes); yellow and black each
  // their own; the second kind, the same resource, adds none.
  EXPECT_EQ(sml.count, 4u);
  const auto number = [&](uint32_t kind, uint32_t k) { return sml.number[(kind * sml.areas) * sml.colours + k]; };
  EXPECT_EQ(number(0, 0), number(0, 1));
  EXPECT_EQ(number(0, 4), number(0, 5));
  EXPECT_NE(number(0, 0), number(0, 4));
  EXPECT_NE(number(0, 2), number(0, 3));
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(number(1, k), number(0, k)) << k;
  // The records split as decided.
  const SmlColorData* ink = R3s_GetSml(&sml, 0, 0, 0);
  const SmlColorData* plane = R3s_GetSml(&sml, 0, 0, 4);
  ASSERT_NE(ink, nullptr);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(R3s_GetSml(&sml, 0, 0, 1), ink);
  ASSERT_EQ(ink->dotNum, 3u);
  ASSERT_EQ(plane->dotNum, 3u);
  // The resource's weights 10, 20, 40, 80 and 160 read in tenths.
  const uint32_t inkWeights[3] = {1, 2, 4}, planeWeights[3] = {8, 16, 0};
  for (uint32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(ink->dotWeight[d], inkWeights[d]) << d;
    EXPECT_EQ(plane->dotWeight[d], planeWeights[d]) << d;
  }
  for (uint32_t g = 0; g < 256; ++g)
    for (uint32_t d = 0; d < 3; ++d) {
      ASSERT_EQ(ink->rate[g * 3 + d], d < 2 ? Rate5(3 + d, g) : 0u) << g << " " << d;
      ASSERT_EQ(plane->rate[g * 3 + d], Rate5(d, g)) << g << " " << d;
    }
  EXPECT_EQ(R3s_GetSml(&sml, 2, 0, 0), nullptr);
  EXPECT_EQ(R3s_GetSml(&sml, 0, 0, 6), nullptr);
}

// A kind-1 record that cannot be copied refuses the level-3 data with 1130004,
// though only kind 0 goes into the block.
TEST(SlutSml, ADamagedSecondKindRecordRefusesTheJob) {
  Rastel3Start s;
  ASSERT_NE(s.data, nullptr) << ErrorInfo<CprBuild>::Get();
  s.data->sml[1][0]->sml->color[2].rate = nullptr;
  EXPECT_EQ(s.Build(), nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 1130004u);
}

TEST(SlutSml, CountsOutOfRange) {
  Rastel3Start s;
  ASSERT_NE(s.data, nullptr);
  R3SmlData out{};
  EXPECT_EQ(R3s_CreateRASTEL3SmlData(&out, s.data, 1, &s.job, false, nullptr, s.mem), 1130001u)
      << "no real output colours";
  EXPECT_EQ(R3s_CreateRASTEL3SmlData(&out, s.data, 3, &s.job, false, s.colours, s.mem), 1130004u) << "three kinds";
  EXPECT_EQ(R3s_CreateRASTEL3SmlData(&out, nullptr, 1, &s.job, false, s.colours, s.mem), 1130004u);
  EXPECT_EQ(R3s_CreateRASTEL3SmlData(&out, s.data, 1, &s.job, false, s.colours, s.mem), 0u);
  EXPECT_EQ(out.kinds, 1u);
}

// Output type 25 has seven output colours over a LUT of five inks: the
// single-colour query of the halftone controller writes one byte per real
// output colour (the inks past the LUT's read 0), no more.
TEST(SlutSml, SingleColourQueryWritesTheRealOutputCount) {
  testkit::CprModeSpec spec;
  spec.lutCodes = {1, 2, 3, 0, 17};
  spec.outputCodes = {1, 2, 3, 0, 4, 5, 17};
  KeptStart s(spec, 25, 2, 2);
  ASSERT_NE(s.data, nullptr) << ErrorInfo<CprBuild>::Get();
  ASSERT_EQ(Htc_SetColorCvtData(s.htc, s.data), 0u);
  const uint32_t real = Cgr_GetRealOutputColorNum(s.colours);
  ASSERT_EQ(real, 7u);
  ASSERT_EQ(Cgr_GetLutColorNum(s.colours), 5u);
  const uint8_t rgb[3] = {40, 120, 200};
  uint8_t out[32];
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(Htc_GetHalftoneColorConvertData(s.htc, s.colours, out, rgb, 3, 1, 0, real), 0u);
  for (int k = 0; k < 5; ++k) EXPECT_NE(out[k], 0xEE) << "ink " << k;
  for (int k = 5; k < 7; ++k) EXPECT_EQ(out[k], 0) << "ink " << k << ": written, past the LUT's inks";
  for (int k = 7; k < 32; ++k) EXPECT_EQ(out[k], 0xEE) << "byte " << k << " untouched";
  EXPECT_EQ(Htc_GetHalftoneColorConvertData(nullptr, s.colours, out, rgb, 3, 1, 0, real), 1520066u);
  EXPECT_EQ(Htc_GetHalftoneColorConvertData(s.htc, nullptr, out, rgb, 3, 1, 0, real), 1520066u);
  EXPECT_EQ(Htc_GetHalftoneColorConvertData(s.htc, s.colours, out, rgb, 4, 1, 0, real), 1520067u) << "CMYK on RGB";
}

}  // namespace
}  // namespace zr::hte
