// The simple-transform path with its logic engine (instruction bit 0x10):
// zero-margin answers and their rounding.
#include <gtest/gtest.h>

#include <cstring>

#include "MleFixture.h"
#include "microweave/engine/Irac.h"
#include "microweave/stm/SimpleTransform.h"

namespace {

using namespace mletest;

// Runs one job for its whole scope: the constructor registers resources and starts it, the
// destructor ends it. The destructor body runs before the members go, so the store, zrf and shift
// array the job was given still exist at IRAC_EndJob. Check code before using inst.
struct StmJob {
  CIRACResourceData store;
  ZRF_COMMON zrf = MakeZrfCommon();
  void* inst = nullptr;
  std::int32_t code = -1;
  std::int8_t shift[32] = {};
  std::vector<std::int8_t> inks = {1};

  // The bytes are copied into a buffer obtained from the store itself, which then goes back to it
  // under the id.
  void Add(std::int32_t id, const std::vector<std::uint8_t>& bytes) {
    std::uint8_t* b = store.AllocResource(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(b, bytes.data(), bytes.size());
    store.AddReplaceResource(id, b, static_cast<std::uint32_t>(bytes.size()));
  }
  // A null model leaves resource 256 unregistered, which is how a test gets a job without logic.
  // Resources must be in place before IRAC_StartJob.
  StmJob(const mw::Model* model, std::int32_t instruction) {
    Add(kSimpleTransformResourceId, mw::BuildSimpleTransform(8, 1, {{1, 0x11}}));
    if (model != nullptr) Add(256, mw::Build(*model));
    zrf.resourceContext = zrf.resourceContext2 = &store;
    IRACS_IDENTIFIER id{7, 0, 1, 6, 0};
    IRACS_PRINTDATA_INFO info{4, 100, 1};
    IRACS_OPTION opt{0, shift, instruction, 0, nullptr};
    IRACS_VALUE val{};
    code = IRAC_StartJob(&inst, &id, &info, &opt, &val, &zrf);
  }
  ~StmJob() { IRAC_EndJob(inst); }
  // Sets value 2 ahead of the page start and returns the first nonzero code, so a failed set never
  // starts a page.
  std::int32_t Page() {
    std::int32_t bits = 1;
    if (std::int32_t r = IRAC_SetValue(inst, 2, &bits)) return r;
    return IRAC_StartPage(inst, 0, inks.data());
  }
};

mw::Model ZeroMarginModel(std::uint16_t zeroMarginFlags) {
  mw::Model m = ModelWith({Seq(1, 0, 0, {8}, {{0, 8}})}, {4});
  m.logics[0].zero_margin_flags = zeroMarginFlags;
  m.units[0].zero_margin_method = {0xFFFFFFFFu};  // no switching raster: 0x7FFFFFFF
  return m;
}

TEST(MleSimpleTransform, PositionsRoundToTheUnitRaster) {
  // Halves go to the larger value: 6 / 4 is 1.5 and gives 8, while -6 / 4 is -1.5 and gives -4.
  // Unit 0 still rounds, 7 becoming 8, and 0x7FFFFFFF passes through unchanged.
  struct Case {
    std::int32_t v, unit, want;
  } cases[] = {{6, 4, 8},  {5, 4, 4}, {7, 0, 8}, {8, 0, 8}, {0x7FFFFFFF, 4, 0x7FFFFFFF}, {0x7FFFFFFF, 0, 0x7FFFFFFF},
               {-6, 4, -4}};
  for (const Case& c : cases) EXPECT_EQ(STM_RoundPosition(c.v, c.unit), c.want) << c.v << " / " << c.unit;
}

TEST(MleSimpleTransform, ZeroMarginNeedsTheLogicEngineAndItsFlag) {
  const mw::Model with = ZeroMarginModel(0x8000);
  const mw::Model without = ZeroMarginModel(0);
  {
    StmJob j(nullptr, IRAC_INSTRUCTION_STM);
    ASSERT_EQ(j.code, 0);
    ZEROS_IRAC_INFO z{};
    EXPECT_EQ(IRAC_GetValue(j.inst, 0, &z), STM_ERR_NO_LOGIC);
  }
  {
    StmJob j(&without, IRAC_INSTRUCTION_STM | 0x10);
    ASSERT_EQ(j.code, 0);
    ZEROS_IRAC_INFO z{};
    EXPECT_EQ(IRAC_GetValue(j.inst, 0, &z), 61);
  }
  {
    StmJob j(&with, IRAC_INSTRUCTION_STM | 0x10);
    ASSERT_EQ(j.code, 0);
    ZEROS_IRAC_INFO z{};
    ASSERT_EQ(IRAC_GetValue(j.inst, 0, &z), 0);
    EXPECT_EQ(z.Upper, 0);
    EXPECT_EQ(z.Lower, 0);
    ASSERT_EQ(j.Page(), 0);
    ASSERT_EQ(IRAC_GetValue(j.inst, 1, &z), 0);
    EXPECT_EQ(z.CorrectLowerPosition, 0x7FFFFFFF);
    EXPECT_EQ(z.PositioningGap, 0);
    ASSERT_EQ(IRAC_EndPage(j.inst), 0);
  }
  {
    // Instruction 0x10 without a model resource: the job does not start.
    StmJob j(nullptr, IRAC_INSTRUCTION_STM | 0x10);
    EXPECT_NE(j.code, 0);
  }
}

}  // namespace
