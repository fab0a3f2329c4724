// RH output data: dot-set types, the additional LUT with its widening and
// duty scaling, the output-order re-layout of the LUT tables, the SML index
// step and a direct-conversion job that builds no LUT data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/QvsCprApi.h"
#include "halftone/engine/RhData.h"
#include "testkit/engine/BandJobKit.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/LutDataKit.h"
#include "tests/engine/RhTestSupport.h"

namespace zr::hte {
namespace {

using U32s = std::vector<uint32_t>;

// Each level holds its rates in the order small, medium, large. The type follows the smallest dot
// in use: 1 for small, 2 for medium, 3 for large only and 0 when no dot is printed. One dot size
// gives type 1, and two sizes have no type.
TEST(RhData, DotSetTypes) {
  // The first flag marks rates stored as running sums from large down to small. The level {9, 7,
  // 7} then means large 7, medium 7 - 7 = 0 and small 9 - 7 = 2, so the type is 1, while {7, 7, 7}
  // is large only.
  SmlFlags plain{0, 0, 3, 0}, summed{1, 0, 3, 0};
  struct Case {
    const char* what;
    uint32_t dots;
    U32s rates;  // two levels
    SmlFlags* flags;
    uint32_t type;
  } cases[] = {
      {"one dot size", 1, {0, 5}, &plain, 1},
      {"only large", 3, {0, 0, 7, 0, 0, 9}, &plain, 3},
      {"medium and large", 3, {0, 4, 7, 0, 0, 9}, &plain, 2},
      {"small", 3, {1, 0, 0, 0, 0, 0}, &plain, 1},
      {"all zero", 3, {0, 0, 0, 0, 0, 0}, &plain, 0},
      {"running sums of only large", 3, {7, 7, 7, 9, 9, 9}, &summed, 3},
      {"running sums with small", 3, {9, 7, 7, 9, 9, 9}, &summed, 1},
      {"two dot sizes", 2, {1, 2, 3, 4}, &plain, kAbsent},
  };
  for (auto& c : cases) {
    SmlColorData rec{2, c.dots, {1, 2, 4}, c.rates.data(), c.flags, 100, 100, 100, 100};
    EXPECT_EQ(Rhs_GetDotSetType(&rec), c.type) << c.what;
  }
}

// Builds a duty block that carries one factor: the 16-byte identifier fills words 0 to 3 and the
// factor follows in word 4. The other words stay at 0xFFFFFFFF, so using them as duty values would
// spoil the expected results.
U32s DutyFactorBlock(uint32_t f) {
  U32s b(32, 0xFFFFFFFFu);
  std::memcpy(b.data(), kDutyFactorId, 16);
  b[4] = f;
  return b;
}

// An 8-bit value v becomes v * 256 * factor / 1024, limited to 65280. With factor 2048, 100 gives
// 51200, while 200 would give 102400 and is cut to 65280; with factor 512, 1 gives 128.
TEST(RhData, AdditionalLutWidenedAndScaledByTheDuty) {
  testkit::LutSpec spec;
  spec.codes = {1, 2, 3, 0};
  spec.axis = {0, 255};
  spec.value = [](const uint32_t*, uint32_t) { return uint16_t{10}; };
  testkit::LutJobKit kit(spec, 1, 2);
  ColorCvtLutInfo* info = kit.Build<CprBuild>(3, 64);
  ASSERT_NE(info, nullptr);
  const std::vector<uint8_t> values = {1, 100, 200, 255};
  DcmAdditionalLut add[1] = {{4, 1, const_cast<uint8_t*>(values.data())}};
  U32s flags(1, 0);
  struct Case {
    uint32_t factor;
    U32s want;
  } cases[] = {{1024, {256, 25600, 51200, 65280}}, {2048, {512, 51200, 65280, 65280}}, {512, {128, 12800, 25600, 32640}}};
  for (const auto& c : cases) {
    // Factor 1024 changes nothing and is given as a plain table, so both forms of the duty data
    // are covered.
    U32s duty = c.factor == 1024 ? U32s(32, 1024) : DutyFactorBlock(c.factor);
    DclDutyHolder holder{duty.data(), add, flags.data()};
    HtcJobInfo htc{};
    DclLutJob job{};
    job.htc = &htc;
    job.dutyHolder = &holder;
    job.jobSetting = &kit.job;
    job.colourManager = kit.colours;
    job.memoryManager = kit.mem;
    kit.job.GridTableType = 256;
    DclLutEntry entry{info, kDclLut3D};
    ASSERT_EQ(Rhl_AfterCreatelut(&entry, kit.parser, &kit.param, &job, 0), 0u) << c.factor;
    const auto* d = static_cast<const RhAdditionalLut*>(info->additionalLut);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->elementSize, 2u);
    // Four one-byte values become four two-byte values.
    EXPECT_EQ(d->byteSize, 8u);
    const auto* got = static_cast<const uint16_t*>(d->data);
    EXPECT_EQ(U32s(got, got + 4), c.want) << "factor " << c.factor;
    EXPECT_EQ(info->gridTableType, 256u);
  }
  // A 16-bit additional LUT on an 8-bit resource is refused.
  std::vector<uint16_t> wide = {1, 2};
  // Also four bytes long, but made of two 16-bit elements, so it is the element size that causes
  // the refusal.
  DcmAdditionalLut bad[1] = {{4, 2, wide.data()}};
  U32s duty(32, 1024);
  DclDutyHolder holder{duty.data(), bad, flags.data()};
  DclLutJob job{};
  job.jobSetting = &kit.job;
  job.dutyHolder = &holder;
  job.colourManager = kit.colours;
  job.memoryManager = kit.mem;
  DclLutEntry entry{info, kDclLut3D};
  EXPECT_EQ(Rhl_AfterCreatelut(&entry, kit.parser, &kit.param, &job, 0), 1220032u);
}

TEST(RhData, LutTablesInOutputOrderAndTheSmlIndexStep) {
  testkit::BandJobShape shape;
  shape.outputType = 3;  // output 1 2 3 0 4 5, LUT order 1 4 2 5 3 0
  shape.width = 32;
  testkit::BandJobKit kit(shape);
  RhData* rh = nullptr;
  ASSERT_NO_FATAL_FAILURE(BuildRh(kit, rh));
  ASSERT_NE(rh->lut, nullptr);
  const RhLutData& l = *rh->lut;
  EXPECT_EQ(l.rebuildGrid, 64u);
  EXPECT_EQ(l.rebuiltEntryBytes, 8u);
  // Shift of each colour inside a packed 32-bit LUT word. The second and third colours are swapped
  // against plain byte order, at bits 16 and 8.
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  // The first, an inner and the last point of the 64 x 64 x 64 grid.
  for (uint64_t e : {0ull, 1234ull, 64ull * 64 * 64 - 1}) {
    for (uint32_t j = 0; j < 6; ++j) {
      // Goes from output position to colour code to place in the LUT. Output 1 is colour 2, which
      // has place 2 in the LUT, so its value is in word 0 at shift 8.
      const uint32_t k = Cgr_GetLutColorOrder(kit.colours, Cgr_GetOutputColorCode(kit.colours, static_cast<int32_t>(j)));
      const uint32_t want = (kit.lutInfo->lut[e * 2 + k / 4] >> kShift[k % 4]) & 0xFF;
      EXPECT_EQ(l.area[0].rebuilt[e * 8 + j], want) << "entry " << e << " colour " << j;
    }
  }
  EXPECT_EQ(l.codes[4], 4u);
  EXPECT_EQ(l.area[0].pre[4], kit.lutInfo->gridTable[1] & 0xFF);
  EXPECT_EQ(rh->sml->recordCount, 1u) << "every colour has the same rising record";
  EXPECT_EQ(rh->sml->records[0].dotSetType, 1u);
  EXPECT_EQ(rh->sml->records[0].rateBytes, 3u * 256 * 2);
  ASSERT_NE(rh->sml->index[0][0], nullptr);
  // Input 10 gives (2560 + 8) >> 4 = 160, which is 10 scaled by 16 from 8 to 12 bits.
  EXPECT_EQ(rh->sml->index[0][0][2 * 10], ((10 << 8) + 8) >> 4) << "identity index, 12-bit";
  // A record of 255 levels fails the index step.
  kit.sml->color[2].gradNum = 255;
  kit.sml->color[2].flags->directCalib = 0;  // no corrected table: the index step reads the record
  RhSmlData sml{};
  EXPECT_EQ(Rhs_CreateRHSmlData<CprBuild>(&sml, &kit.data, 1, &kit.halftone, kit.colours, kit.mem), 1230010u);
}

TEST(RhData, DirectConversionBuildsNoLutData) {
  testkit::BandJobShape shape;
  shape.inputType = 104;
  shape.width = 32;
  testkit::BandJobKit kit(shape);
  RhData* rh = nullptr;
  ASSERT_NO_FATAL_FAILURE(BuildRh(kit, rh));
  EXPECT_EQ(rh->convertMode, 5u);
  // Without a LUT the pointer stays null, so code that uses RH data has to test it; dither and SML
  // data are still built.
  EXPECT_EQ(rh->lut, nullptr);
  ASSERT_NE(rh->dither, nullptr);
  EXPECT_EQ(rh->dither->matrixCount, 2u);
  ASSERT_NE(rh->sml, nullptr);
  EXPECT_GE(rh->sml->recordCount, 1u);
}

TEST(RhData, JobStartThroughTheInterface) {
  testkit::CprModeKit kit;
  ASSERT_EQ(kit.Create(4, 1), 0u);
  EXPECT_EQ(QVS_CPR_StartJob(kit.handle, &kit.job), 0u);
  int size = 0;
  EXPECT_EQ(QVS_CPR_GetInkBufferSize(kit.handle, &size), 0u);
  EXPECT_GT(size, 0);
  // RH jobs convert colour only: a band converts, halftoning it fails.
  testkit::CprBand band;
  // One buffer for each of eight inks, sized by the answer above, which is why the size is asked
  // for after the job has started.
  std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(static_cast<size_t>(size)));
  unsigned char* out[8];
  for (int i = 0; i < 8; ++i) out[i] = inks[static_cast<size_t>(i)].data();
  int start = 0, count = 0;
  EXPECT_EQ(QVS_CPR_ConvertColor(kit.handle, out, &start, &count, band.input, nullptr, 64, 0, 2, 0), 0u);
  EXPECT_EQ(count, 64);
  EXPECT_EQ(QVS_CPR_Halftone(kit.handle, out, nullptr, band.input, nullptr, 64, 0, 2, 0), 90002u);
}

}  // namespace
}  // namespace zr::hte
