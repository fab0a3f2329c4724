// The older generation's op step: the calibration wrapper recomputes the
// LUT's ink 22 from the other inks of each grid point. Expectations come
// from the rule itself, worked here over identity double-gamma curves
// (amount = gradation on the 8-bit scale):
//   sum = sum over inks but 22 of clamp(g * (duty / 1024 truncated), 0, 255)
//   ink 22 = min(255, max(0, floor(2 * sum * ratio / 100 * value / divisor + 0.5)))
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/ycalib/YCALIBWrapper.h"
#include "tests/calibctl/CalibFixtures.h"

namespace {

using calibtest::Bytes;
using calibtest::MakeResource;
using calibtest::TableSpec;

constexpr int kGrid = 3;
constexpr std::uint32_t kOldOp = 77;  // ink 22's value before the step

std::uint32_t InkC(int i) { return 40u * static_cast<std::uint32_t>(i) + 10u; }
std::uint32_t InkM(int i) { return 70u * static_cast<std::uint32_t>(i) + 5u; }

// Outputs: C (LUT code 0), M (1), op ink (22); inputs 0 and 1 drive C and M.
Bytes OpLut() {
  TableSpec s;
  s.grid = kGrid;
  s.outputs = 3;
  s.inks = {0, 1, 22};
  return MakeResource(s, [](const int* i, int c) { return c == 0 ? InkC(i[0]) : c == 1 ? InkM(i[1]) : kOldOp; });
}

struct OpJob {
  std::vector<std::int32_t> libraryCodes = {1, 2, 200};
  std::vector<std::uint8_t> lutCodes = {0, 1, 22};
  std::vector<std::int32_t> duty = {1024, 1024, 1024};
  std::vector<double> opValues = {0.0, 0.0, 2.5};  // first entry 0.0: divisor 5.0
  std::int32_t ratio = 50;
};

// The edit layer's sequence for an op-only edit; the rewritten table, or
// the failing code in *code.
std::vector<std::int32_t> RunOpJob(const OpJob& job, std::int32_t* code) {
  YCALIB_Wrapper w;
  Bytes lut = OpLut();
  *code = w.CreateInstance(lut.data(), static_cast<std::uint32_t>(lut.size()), &w);
  if (*code != 0) return {};
  std::int32_t inks = static_cast<std::int32_t>(job.libraryCodes.size());
  const std::int32_t bytes = 4 * inks;
  std::vector<std::int32_t> codes = job.libraryCodes, duty = job.duty, dg(job.libraryCodes.size(), 100);
  std::vector<double> op = job.opValues;
  std::int32_t ratio = job.ratio;
  const std::int32_t set[] = {
      w.SetupConvertInkCodeTable(inks, codes.data(), job.lutCodes.data()),
      w.SetValue(WYCALIB_INK_NUM, 4, &inks),
      w.SetValue(WYCALIB_INK_ORDER, bytes, codes.data()),
      w.SetValue(WYCALIB_MDF, bytes, duty.data()),
      w.SetValue(WYCALIB_DG0, bytes, dg.data()),
      w.SetValue(WYCALIB_DG255, bytes, dg.data()),
      w.SetValue(WYCALIB_OP_RATIO, 4, &ratio),
      w.SetValue(WYCALIB_OP_VALUE, 8 * inks, op.data()),
      w.SetValue(WYCALIB_OP_DIVISOR, 8 * inks, op.data()),
  };
  for (std::int32_t r : set) EXPECT_EQ(r, 0);
  std::int32_t size = 0;
  *code = w.GetValue(WYCALIB_LUT, &size, nullptr);
  std::vector<std::int32_t> table;
  if (*code == 0 && size > 0) {
    Bytes out(static_cast<std::size_t>(size));
    *code = w.GetValue(WYCALIB_LUT, &size, out.data());
    table = calibtest::ColourTableOf(out.data(), out.size());
  }
  w.DeleteInstance();
  return table;
}

std::int32_t Expected(std::uint32_t c, std::uint32_t m, const OpJob& job, double divisor) {
  auto part = [](std::uint32_t g, std::int32_t duty) {
    const std::int64_t v = static_cast<std::int64_t>(g) * (duty / 1024);
    return v < 0 ? 0 : v > 255 ? 255 : v;
  };
  const std::int64_t sum = part(c, job.duty[0]) + part(m, job.duty[1]);
  const double v = std::floor(2.0 * static_cast<double>(sum) * job.ratio / 100.0 * job.opValues[2] / divisor + 0.5);
  return static_cast<std::int32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void ExpectOpInk(const std::vector<std::int32_t>& table, const OpJob& job, double divisor) {
  ASSERT_EQ(table.size(), static_cast<std::size_t>(kGrid * kGrid * kGrid * 3));
  std::size_t at = 0;
  for (int i0 = 0; i0 < kGrid; ++i0)
    for (int i1 = 0; i1 < kGrid; ++i1)
      for (int i2 = 0; i2 < kGrid; ++i2, at += 3) {
        EXPECT_EQ(table[at], static_cast<std::int32_t>(InkC(i0))) << at;
        EXPECT_EQ(table[at + 1], static_cast<std::int32_t>(InkM(i1))) << at;
        EXPECT_EQ(table[at + 2], Expected(InkC(i0), InkM(i1), job, divisor)) << "point " << at / 3;
      }
}

TEST(Q3OpStep, OpInkFollowsTheDutyWeightedSum) {
  struct Row {
    const char* name;
    std::vector<std::int32_t> duty;
    std::int32_t ratio;
    double value;
  } rows[] = {
      {"plain", {1024, 1024, 1024}, 50, 2.5},
      {"M counts twice at 2048 (and is held at 255)", {1024, 2048, 1024}, 50, 2.5},
      {"C adds nothing at 1023", {1023, 1024, 1024}, 50, 2.5},
      {"result held at 255", {1024, 1024, 1024}, 100, 20.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OpJob job;
    job.duty = r.duty;
    job.ratio = r.ratio;
    job.opValues[2] = r.value;
    std::int32_t code = -1;
    const auto table = RunOpJob(job, &code);
    ASSERT_EQ(code, 0);
    ExpectOpInk(table, job, 5.0);
  }
}

TEST(Q3OpStep, DivisorFromTheEntryOfInk224) {
  YCALIB_Wrapper w;
  Bytes lut = OpLut();
  ASSERT_EQ(w.CreateInstance(lut.data(), static_cast<std::uint32_t>(lut.size()), &w), 0);
  std::int32_t inks = 3;
  std::int32_t codes[3] = {1, 224, 200};
  ASSERT_EQ(w.SetValue(WYCALIB_INK_NUM, 4, &inks), 0);
  ASSERT_EQ(w.SetValue(WYCALIB_INK_ORDER, 12, codes), 0);
  double nonZero224[3] = {0.0, 1.5, 2.0};
  EXPECT_EQ(w.SetValue(WYCALIB_OP_DIVISOR, 24, nonZero224), 0);
  EXPECT_EQ(w.OpDivisor(), 0.0) << "a first entry of 0.0 does not count when ink 224 is listed";
  double zero224[3] = {3.0, 0.0, 2.0};
  EXPECT_EQ(w.SetValue(WYCALIB_OP_DIVISOR, 24, zero224), 0);
  EXPECT_EQ(w.OpDivisor(), 5.0);
  EXPECT_EQ(w.SetValue(WYCALIB_OP_DIVISOR, 16, zero224), 0x02000000) << "two entries for three inks";
  EXPECT_EQ(w.SetValue(WYCALIB_OP_VALUE, 16, zero224), 0x02000000) << "two entries for three inks";
  ASSERT_EQ(w.SetValue(WYCALIB_OP_VALUE, 24, zero224), 0);
  EXPECT_EQ(w.OpValue(), 2.0) << "the entry of ink 200";
  w.DeleteInstance();
}

TEST(Q3OpStep, RefusedWithoutValueOrDivisor) {
  // Op value 0.0 for ink 200; a divisor left at 0 (the first entry is not
  // 0.0): both refused before anything divides.
  OpJob noValue;
  noValue.opValues = {0.0, 0.0, 0.0};
  OpJob noDivisor;
  noDivisor.opValues = {1.0, 0.0, 2.5};
  for (const OpJob* job : {&noValue, &noDivisor}) {
    std::int32_t code = 0;
    EXPECT_TRUE(RunOpJob(*job, &code).empty());
    EXPECT_EQ(code, 0x0A000000);
  }
}

TEST(Q3OpStep, OpRatioZeroLeavesTheTableAlone) {
  OpJob job;
  job.ratio = 0;
  std::int32_t code = -1;
  const auto table = RunOpJob(job, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(table.empty()) << "no step ran, so there is no result";
}

TEST(Q3OpStep, InkWithoutConversionEntryGivesZero) {
  // LUT code 1 has no conversion entry: the position table cannot be built
  // and the op ink becomes 0 at every point.
  OpJob job;
  job.lutCodes = {0, 5, 22};
  std::int32_t code = -1;
  const auto table = RunOpJob(job, &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(table.size(), static_cast<std::size_t>(kGrid * kGrid * kGrid * 3));
  for (std::size_t at = 2; at < table.size(); at += 3) EXPECT_EQ(table[at], 0) << at;
}

}  // namespace
