/*
 * Checks the calculators' arithmetic and refusals on small hand-made stores whose expected numbers
 * can be worked out by hand. A test fills a Store, builds a calculator on its dict and queries it.
 * The calculator goes on reading that same dict, so a value changed later shows in the next call,
 * while dot counts gather inside the calculator itself. Catch turns a throw into a code and
 * message, with 0 when nothing was thrown. Job results come back through the dict under
 * ANIDS32_AN_INK_AMOUNT.
 */
#include <gtest/gtest.h>

#include "inkestimate/selvik/BuildInfo.h"
#include "inkestimate/selvik/Calculator.h"
#include "tests/inkestimate/CalcTestUtil.h"

namespace {

using namespace selvik;
using inktest::Catch;
using inktest::Store;

TEST(CalculatorFactory, KindByType) {
  struct Row {
    std::vector<int> type;  // empty: absent
    int kind;               // 0 DTF, 1 LFP, 2 DTG, -1 refused
  };
  for (const Row& row : {Row{{}, 0}, Row{{0}, 0}, Row{{1}, 1}, Row{{2}, 2}, Row{{3}, -1}}) {
    Store s;
    // An empty vector gives a count of zero, which leaves the id unset, so the first row tests the
    // default kind.
    s.I(ANIDS32_AN_CALCULATOR_TYPE, row.type);
    std::unique_ptr<Calculator> calc;
    const auto f = Catch([&] { calc = CalculatorFactory::CreateInstance(s.dict); });
    if (row.kind < 0) {
      EXPECT_EQ(f.code, 1);
      EXPECT_EQ(f.message, "3 is not support calculator type.");
      continue;
    }
    ASSERT_EQ(f.code, 0);
    const bool dtg = dynamic_cast<C1Calculator_DTG*>(calc.get()) != nullptr;
    const bool lfp = dynamic_cast<C1Calculator_LFP*>(calc.get()) != nullptr;
    const bool dtf = dynamic_cast<C1Calculator_DTF*>(calc.get()) != nullptr;
    // DTG is asked before LFP and LFP before DTF, so an object that passes several casts counts as
    // the earliest. The -2 matches no row, so an object of none of these kinds fails.
    EXPECT_EQ(row.kind, dtg ? 2 : lfp ? 1 : dtf ? 0 : -2);
  }
}

// Two VSDs with three dot sizes each, and two inks that the host lists in the opposite order to
// the resource. Printing uses VSD 2, so counts belong in rows 3 to 5.
Store DotStore() {
  Store s;
  s.I(RSCIDS32_DOT_SIZE_CODES, {0x101, 0x102, 0x103, 0x201, 0x202, 0x203})
      .I(RSCIDS32_INK_CODES, {10, 20})
      .I(ANIDS32_AN_INK_ORDER, {20, 10})
      .I(ANIDS32_AN_PRINT_VSD, {2})
      .I(RSCIDS32_VSD_LIST, {1, 2});
  return s;
}

TEST(AddDotCount, CountsLandInTheRowsOfTheirDotSizes) {
  Store s = DotStore();
  C1Calculator_DTF calc(s.dict);
  // Per host ink: pixel values 1, 2, 3 = dot sizes 3, 2, 1.
  const std::uint64_t dots[] = {1, 2, 3, 4, 5, 6};
  calc.AddDotCount(2, dots);
  // Rows follow the dot size codes and columns the resource's inks. The first host ink is 20,
  // column 1; its pixel value 1 is dot size 3, code 0x203, row 5, so the count 1 lands at 5 * 2 +
  // 1 = 11.
  EXPECT_EQ(calc.DotCounts(), (std::vector<double>{0, 0, 0, 0, 0, 0, 6, 3, 5, 2, 4, 1}));
  // More host inks than the resource has: only the resource's are read.
  calc.AddDotCount(5, dots);
  // Counts add up over calls: 1 + 1 at index 11. The array holds values for two inks only, so
  // reading a third would run past its end.
  EXPECT_EQ(calc.DotCounts()[11], 2.0);
  // Zero inks add nothing but still check both ink lists.
  calc.AddDotCount(0, nullptr);
  // With zero or fewer inks the pointer is not read, so null is accepted here.
  calc.AddDotCount(-3, nullptr);
  EXPECT_EQ(calc.DotCounts()[11], 2.0);
}

TEST(AddDotCount, SizeMismatchAndUnknownInk) {
  const std::uint64_t dots[] = {1, 2, 3, 4, 5, 6};
  {
    Store s = DotStore();
    s.I(ANIDS32_AN_INK_ORDER, {20});
    C1Calculator_DTF calc(s.dict);
    const auto f = Catch([&] { calc.AddDotCount(2, dots); });
    EXPECT_EQ(f.code, 1);
    // The message gives the parameter ids in decimal: 16842755 is 0x1010003 and 33619970 is
    // 0x2010002.
    EXPECT_EQ(f.message, "16842755 is empty or size mismatch to 33619970.");
  }
  {
    Store s = DotStore();
    // Ink 10 is known and comes first, so its counts are added before 99 fails; the call does not
    // undo them.
    s.I(ANIDS32_AN_INK_ORDER, {10, 99});
    C1Calculator_DTF calc(s.dict);
    const auto f = Catch([&] { calc.AddDotCount(2, dots); });
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.message, "");
    // The first ink's counts stay.
    EXPECT_EQ(calc.DotCounts(), (std::vector<double>{0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 1, 0}));
  }
  {
    // A VSD the list does not hold reads as the first listed one; an unlisted
    // code of the current VSD adds to row 0.
    Store s = DotStore();
    s.I(ANIDS32_AN_PRINT_VSD, {7}).I(RSCIDS32_DOT_SIZE_CODES, {0x102, 0x103, 0x201, 0x202});
    C1Calculator_DTF calc(s.dict);
    calc.AddDotCount(2, dots);
    // VSD 7 falls back to VSD 1. Pixel value 1 is code 0x103 in row 1, value 2 is 0x102 in row 0,
    // and value 3 would be 0x101, which is unlisted and joins row 0. Ink 10 thus gets 6 + 5 there.
    EXPECT_EQ(calc.DotCounts(), (std::vector<double>{6 + 5, 3 + 2, 4, 1, 0, 0, 0, 0}));
  }
}

TEST(Lookups, UnitVsdImageAndMatrix) {
  Store s;
  s.I(RSCIDS32_UNIT_LIST, {3, 5}).I(RSCIDS32_PRT_RES_Y, {600, 1200}).I(RSCIDS32_VSD_LIST, {1, 2});
  C1Calculator_DTF calc(s.dict);
  EXPECT_EQ(calc.GetUnitNo(), 3);  // not set: the first unit
  s.I(ANIDS32_AN_PRINT_UNIT, {5});
  // Unit 5 is entry 1 of the unit list, which selects 1200.
  EXPECT_EQ(calc.GetPrtResY(), 1200);
  s.I(ANIDS32_AN_PRINT_UNIT, {9});  // unlisted: entry 0
  EXPECT_EQ(calc.GetPrtResY(), 600);
  // Two units but one resolution: the lists run in parallel, so a length mismatch is refused
  // rather than falling back to entry 0.
  s.I(ANIDS32_AN_PRINT_UNIT, {5}).I(RSCIDS32_PRT_RES_Y, {600});
  auto f = Catch([&] { calc.GetPrtResY(); });
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.message, "size mismatch between 33619985 and 33619983.");
  s.I(RSCIDS32_UNIT_VSD, {1, 2}).I(ANIDS32_AN_PRINT_VSD, {1});
  // Unit 5 is entry 1, so UNIT_VSD gives 2 although the host asked for 1.
  EXPECT_EQ(calc.GetVsd(), 2);  // the unit's VSD wins over the host's
  s.D(RSCIDS32_CR_SPEED, {100.0});
  f = Catch([&] { calc.GetParamPerVsd(RSCIDS32_CR_SPEED); });
  EXPECT_EQ(f.code, -1);  // a per-VSD list too short

  s.I(ANIDS32_AN_IMAGE_SIZE_X, {600});
  f = Catch([&] { calc.GetImageWidth(); });
  EXPECT_EQ(f.code, 2);
  EXPECT_EQ(f.message, "Source resolution x is not set.");
  s.I(ANIDS32_AN_SOURCE_RESOLUTION_X, {300});
  // Pixels over resolution, in millimetres: 600 / 300 * 25.4 = 50.8.
  EXPECT_DOUBLE_EQ(calc.GetImageWidth(), 50.8);
  s.I(ANIDS32_AN_IMAGE_SIZE_X, {-1});
  EXPECT_EQ(calc.GetImageWidth(), 0.0);

  // Matrix rows by key; an unknown key reads row 0; a short matrix is refused.
  s.I(RSCIDS32_INK_CODES, {10, 20}).I(RSCIDS32_DOT_SIZE_CODES, {0x101, 0x102}).D(RSCIDS32_DOT_WEIGHT, {1, 2, 3, 4});
  // Two dot size codes by two inks make a 2 x 2 matrix stored row by row; 0x102 is row 1, values 3
  // and 4.
  EXPECT_EQ(calc.GetAcValue(0x102), (std::vector<double>{3, 4}));
  EXPECT_EQ(calc.GetAcValue(0x777), (std::vector<double>{1, 2}));
  s.D(RSCIDS32_DOT_WEIGHT, {1, 2, 3});
  f = Catch([&] { calc.GetAcValue(0x102); });
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.message, "size mismatch between 33947652 and 33619970.");
  // Setting null removes the matrix. A missing matrix gives zeros, one for each ink, while one of
  // the wrong size is refused.
  s.dict.SetParams(RSCIDS32_DOT_WEIGHT, nullptr, 0);
  EXPECT_EQ(calc.GetAcValue(0x102), (std::vector<double>{0, 0}));
}

TEST(PrintAmount, ExampleAndCoefficients) {
  Store s;
  s.I(RSCIDS32_INK_CODES, {10})
      .I(ANIDS32_AN_INK_ORDER, {10})
      .I(RSCIDS32_DOT_SIZE_CODES, {0x101, 0x102, 0x103})
      .I(RSCIDS32_VSD_LIST, {1})
      .I(ANIDS32_AN_PRINT_VSD, {1})
      .D(RSCIDS32_DOT_WEIGHT, {2.5, 0, 0})
      .D(RSCIDS32_PRINT_COEFFICIENT, {1.2, 1.5, 1.7});
  C1Calculator_DTF calc(s.dict);
  EXPECT_EQ(calc.GetPrintInkAmount(), std::vector<double>{0.0});  // no counts yet
  const std::uint64_t dots[] = {0, 0, 1000};
  calc.AddDotCount(1, dots);
  ASSERT_EQ(calc.GetPrintInkAmount().size(), 1u);
  // The third pixel value is dot size 1, code 0x101, so the amount is 1000 dots * weight 2.5 *
  // coefficient 1.2 = 3000.
  EXPECT_DOUBLE_EQ(calc.GetPrintInkAmount()[0], 3000.0);

  // The first two rows find their own coefficient. The others have no entry and get the neutral
  // 1.0, even 0x8001, whose low byte is 1.
  const struct {
    int code;
    double coefficient;
  } rows[] = {{0x101, 1.2}, {0x103, 1.7}, {0x100, 1.0}, {0x8001, 1.0}, {0x104, 1.0}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(calc.GetPrintCoefficient(r.code), r.coefficient) << r.code;
  s.dict.SetParams(RSCIDS32_PRINT_COEFFICIENT, nullptr, 0);
  EXPECT_DOUBLE_EQ(calc.GetPrintCoefficient(0x101), 1.0);
}

TEST(Flushing, StartExampleAndPassTime) {
  Store s;
  s.I(RSCIDS32_INK_CODES, {10})
      .I(RSCIDS32_FL_DOT_SIZE_CODES, {0x101})
      .I(RSCIDS32_DOT_SIZE_CODES, {0x101})
      .D(RSCIDS32_DOT_WEIGHT, {3.0})
      .I(RSCIDS32_START_FL_SEG, {2})
      .I(RSCIDS32_NOZZLE_NUM, {180});
  C1Calculator_DTF calc(s.dict);
  EXPECT_EQ(calc.GetStartFlInkAmount(), std::vector<double>{0.0});  // no count
  s.I(RSCIDS32_START_FL_NUM, {4});
  // Weight 3.0 * 2 segments * 180 nozzles * 4 flushings = 4320.
  EXPECT_EQ(calc.GetStartFlInkAmount(), std::vector<double>{4320.0});
  EXPECT_EQ(calc.GetNvtFlInkAmount(), std::vector<double>{0.0});  // no matrix, no count

  s.I(RSCIDS32_UNIT_LIST, {1}).I(RSCIDS32_CR_SPEED_GROUP_NO, {7}).D(RSCIDS32_PASS_TIME, {4.5, 9.0});
  EXPECT_EQ(calc.GetPassTime(), 4.5);  // lists absent: the first element
  s.I(RSCIDS32_SPECIAL_PRINT_MODE_LIST, {0, 1}).I(RSCIDS32_CR_SPEED_GROUP_LIST, {6, 7}).I(RSCIDS32_CRS_RATE_LIST, {50, 100, 200});
  // The table needs 2 modes * 2 groups * 3 rates = 12 values, so 11 are refused.
  s.D(RSCIDS32_PASS_TIME, std::vector<double>(11, 1.0));
  const auto f = Catch([&] { calc.GetPassTime(); });
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.message, "size mismatch between 33947654, 33619992, 33619989 and 33619990.");
  std::vector<double> table(12);
  // Each value equals its own index, so the result shows which element was read.
  for (int i = 0; i < 12; ++i) table[i] = i;
  s.D(RSCIDS32_PASS_TIME, table).I(ANIDS32_AN_SPECIAL_PRINT_MODE, {1});
  // Modes are the outermost index and rates the innermost, giving element 10. The store sets no
  // rate, and 100 is the one used.
  EXPECT_EQ(calc.GetPassTime(), (1 * 2 + 1) * 3 + 1);  // mode 1, group 7, rate 100
}

// Segments, flushings and nozzles are all 1, so each ink's amount is its weight. It is scaled down
// by 1e7 and by the ink's divisor, then reported in host order.
TEST(JobEnd, RoundingAndUnknownHostInk) {
  Store s;
  s.I(RSCIDS32_INK_CODES, {10, 20, 30, 40})
      .I(ANIDS32_AN_INK_ORDER, {10, 20, 30, 99})
      .I(RSCIDS32_FL_DOT_SIZE_CODES, {0x101})
      .I(RSCIDS32_DOT_SIZE_CODES, {0x101})
      .D(RSCIDS32_DOT_WEIGHT, {12345678900.0, 125000000.0, 125000000.0, 5e9})
      .I(RSCIDS32_START_FL_SEG, {1, 1, 1, 1})
      .I(RSCIDS32_START_FL_NUM, {1})
      .I(RSCIDS32_NOZZLE_NUM, {1})
      .D(RSCIDS32_INK_AMOUNT_DIVISOR, {1.0, 1.0, -1.0, 1.0});
  C1Calculator_DTF calc(s.dict);
  calc.CalcInkAmountPerJob();
  // 1234.56789 rounds to 1235, and 12.5 and -12.5 round away from zero to 13 and -13. Host ink 99
  // is not in the resource and reports 0 instead of failing the job.
  EXPECT_EQ(*s.dict.GetParams<int>(ANIDS32_AN_INK_AMOUNT), (std::vector<int>{1235, 13, -13, 0}));

  s.D(RSCIDS32_INK_AMOUNT_DIVISOR, {1.0, 1.0});
  auto f = Catch([&] { calc.CalcInkAmountPerJob(); });
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.message, "33947649 is empty or size mismatch to 33619970.");
  // A zero divisor is an invalid resource, not an undefined conversion.
  s.D(RSCIDS32_INK_AMOUNT_DIVISOR, {1.0, 0.0, 1.0, 1.0});
  f = Catch([&] { calc.CalcInkAmountPerJob(); });
  EXPECT_EQ(f.code, 1);
  // So is an amount beyond the reported integer range.
  s.D(RSCIDS32_INK_AMOUNT_DIVISOR, {1e-12, 1.0, 1.0, 1.0});
  f = Catch([&] { calc.CalcInkAmountPerJob(); });
  EXPECT_EQ(f.code, 1);
  // The earlier result stays.
  EXPECT_EQ(*s.dict.GetParams<int>(ANIDS32_AN_INK_AMOUNT), (std::vector<int>{1235, 13, -13, 0}));
}

// Takes periodic flushing out of the sum, so that the amounts below come from start flushing alone
// and the store needs no feed or interval values.
struct NoPeriodic : C1Calculator_DTF {
  using C1Calculator_DTF::C1Calculator_DTF;
  int GetPeriodFlNum() const override { return 0; }
};

// Start flushing counts at every page end for type 2, once per job otherwise.
TEST(JobEnd, StartFlushingPerPageOnlyForType2) {
  // One start flushing is 3e6 * 2 * 180 * 4 = 4.32e9, reported as 432. Two pages of type 2 give
  // 864 and no pages give 0, while type 0 counts its 432 even without a page.
  const struct {
    int type;
    int pages;
    int amount;
  } rows[] = {{0, 2, 432}, {1, 2, 432}, {2, 2, 864}, {2, 0, 0}, {0, 0, 432}};
  for (const auto& r : rows) {
    Store s;
    s.I(ANIDS32_AN_CALCULATOR_TYPE, {r.type})
        .I(RSCIDS32_INK_CODES, {10})
        .I(ANIDS32_AN_INK_ORDER, {10})
        .I(RSCIDS32_DOT_SIZE_CODES, {0x101})
        .I(RSCIDS32_VSD_LIST, {1})
        .D(RSCIDS32_DOT_WEIGHT, {3e6})
        .I(RSCIDS32_FL_DOT_SIZE_CODES, {0x101})
        .I(RSCIDS32_START_FL_SEG, {2})
        .I(RSCIDS32_NOZZLE_NUM, {180})
        .I(RSCIDS32_START_FL_NUM, {4})
        .D(RSCIDS32_INK_AMOUNT_DIVISOR, {1.0});
    // The object is a DTF calculator in every row, so it is the type stored in the dict, not the
    // class, that decides when start flushing counts.
    NoPeriodic calc(s.dict);
    for (int p = 0; p < r.pages; ++p) calc.CalcInkAmountPerPage();
    calc.CalcInkAmountPerJob();
    EXPECT_EQ(*s.dict.GetParams<int>(ANIDS32_AN_INK_AMOUNT), std::vector<int>{r.amount}) << r.type << "/" << r.pages;
  }
}

}  // namespace
