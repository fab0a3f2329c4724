/*
 * Checks CDoubleGammaTable, which turns gradations into ink amounts and back through tables filled
 * by Initialize from two curve parameters and a top amount. The top selects the scale: 255 gives
 * one step per gradation and 4080 gives sixteen, while the fine amounts use 256 steps on either.
 * Expected values come from worked examples or from curve_model, which evaluates the formula
 * directly. Initialize must succeed before any table is read, so most tests obtain their object
 * from MakeTable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halftone/inkctl/DoubleGammaTable.h"
#include "halftone/inkctl/InkCtlResult.h"
#include "tests/inkctl/CurveModel.h"

namespace {

std::unique_ptr<CDoubleGammaTable> MakeTable(int a, int b, int maximum)
{
    auto t = std::make_unique<CDoubleGammaTable>();
    EXPECT_EQ(t->Initialize(a, b, maximum), ZR_INKCTL_OK);
    return t;
}

struct Point {
    unsigned key;
    unsigned value;
};

// The keys and values change sides between the lists. On the 90/100 curve, gradation 128 gives
// about 131.26, which times 16 rounds to amount 2100. In the other direction, fine amount 33600 is
// 33600 / 256 = 131.25 and leads back to gradation 128.
struct Example {
    const char* name;
    int a, b, maximum;
    std::vector<Point> amounts;      // gradation -> Grad2Amount32
    std::vector<Point> gradations;   // amount -> Amount2Grad
    std::vector<Point> fineGrads;    // fine amount -> Amount2Grad2
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

class DoubleGammaExamples : public ::testing::TestWithParam<Example> {};

TEST_P(DoubleGammaExamples, TablesHoldTheWorkedValues)
{
    const Example& e = GetParam();
    auto t = MakeTable(e.a, e.b, e.maximum);
    for (const Point& p : e.amounts)
        EXPECT_EQ(t->Grad2Amount32(static_cast<unsigned char>(p.key)), p.value) << "gradation " << p.key;
    for (const Point& p : e.gradations)
        EXPECT_EQ(t->Amount2Grad(p.key), p.value) << "amount " << p.key;
    for (const Point& p : e.fineGrads)
        EXPECT_EQ(t->Amount2Grad2(p.key), p.value) << "fine amount " << p.key;
}

INSTANTIATE_TEST_SUITE_P(
    Worked, DoubleGammaExamples,
    ::testing::Values(
        // Identity on the 12-bit scale: sixteen steps per gradation, amounts
        // rounded half up back to the nearest gradation.
        Example{"Identity12", 100, 100, 4080,
                {{0, 0}, {1, 16}, {128, 2048}, {255, 4080}},
                {{7, 0}, {8, 1}, {24, 2}, {4080, 255}},
                {}},
        Example{"Curve90_100", 90, 100, 4080,
                {{1, 18}, {128, 2100}, {255, 4080}},
                {{2048, 125}},
                {{33600, 128}, {6830, 25}, {65152, 254}}}),
    [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

TEST(DoubleGammaTable, IdentityTablesOnBothScales)
{
    auto t12 = MakeTable(100, 100, 4080);
    auto t8 = MakeTable(100, 100, 255);
    for (unsigned g = 0; g <= 255; ++g) {
        EXPECT_EQ(t12->Grad2Amount32(static_cast<unsigned char>(g)), 16 * g);
        EXPECT_EQ(t8->Grad2Amount32(static_cast<unsigned char>(g)), g);
        EXPECT_EQ(t8->Amount2Grad(g), g);
    }
    // Covers every amount of the 12-bit scale, not just multiples of 16. Adding 8 before dividing
    // rounds halves up: 7 gives 0, 8 gives 1, 23 gives 1 and 24 gives 2.
    for (unsigned j = 0; j <= 4080; ++j) {
        EXPECT_EQ(t12->Amount2Grad(j), (j + 8) / 16) << "amount " << j;
    }
}

struct Curve {
    int a;
    int b;
};

void PrintTo(const Curve& c, std::ostream* os) { *os << "(" << c.a << ", " << c.b << ")"; }

// The names hold just letters, digits and an underscore, as GoogleTest requires. This works
// because the listed parameters are not negative; a minus sign would be rejected.
std::string CurveName(const ::testing::TestParamInfo<Curve>& info)
{
    return "a" + std::to_string(info.param.a) + "_b" + std::to_string(info.param.b);
}

const Curve kGentleCurves[] = {{100, 100}, {90, 100}, {100, 90}, {120, 150}, {60, 200}, {250, 80}};
// Vertical or flat at one end, or with parameters far outside percentages.
const Curve kExtremeCurves[] = {{0, 100}, {100, 0}, {0, 0}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}};

class ForwardTables : public ::testing::TestWithParam<Curve> {};

TEST_P(ForwardTables, AmountsFollowTheCurveOnBothScales)
{
    const auto [a, b] = GetParam();
    for (int maximum : {255, 4080}) {
        const int steps = maximum == 255 ? 1 : 16;
        auto t = MakeTable(a, b, maximum);
        for (int g = 0; g <= 255; ++g) {
            EXPECT_EQ(t->Grad2Amount32(static_cast<unsigned char>(g)), curve_model::Amount(a, b, g, steps))
                << "gradation " << g << " scale " << maximum;
            // These amounts are not rounded to whole numbers, hence the tight tolerance. The
            // identity tops out at 256 * 255 = 65280, so the limit of 65535 takes effect only
            // where a curve rises above 255.
            EXPECT_NEAR(t->Grad2Amount2(static_cast<unsigned char>(g)),
                        std::min(65535.0, 256.0 * curve_model::F(a, b, g)), 1e-6);
        }
        EXPECT_EQ(t->Amount2Grad(0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Gentle, ForwardTables, ::testing::ValuesIn(kGentleCurves), CurveName);
INSTANTIATE_TEST_SUITE_P(Extreme, ForwardTables, ::testing::ValuesIn(kExtremeCurves), CurveName);

// Only on gentle curves: a chord of the inverse table cannot follow a vertical
// tangent, so there the nearest gradation is not what the table gives.
class InverseTables : public ::testing::TestWithParam<Curve> {};

TEST_P(InverseTables, AmountsTurnBackIntoTheNearestGradation)
{
    const auto [a, b] = GetParam();
    auto t = MakeTable(a, b, 4080);
    // Stops short of the last two gradations or at the top of the scale, whichever is lower. Curve
    // (60, 200) reaches only about 126.5 at gradation 253, and amounts above the curve's end have
    // no exact inverse to compare with.
    const double topY = std::min(255.0, curve_model::F(a, b, 253));
    for (unsigned j = 0; j / 16.0 < topY; ++j) {
        const double exact = curve_model::Inverse(a, b, j / 16.0);
        // Rounding to a whole gradation accounts for up to 0.5 of the difference; the other 0.02
        // is left for the error of the inverse table.
        EXPECT_NEAR(t->Amount2Grad(j), exact, 0.52) << "amount " << j;
    }
    // Steps of 7 shorten the run, and being odd they still land on varying positions between two
    // gradations.
    for (unsigned j = 0; j / 256.0 < topY; j += 7) {
        const double exact = curve_model::Inverse(a, b, j / 256.0);
        EXPECT_NEAR(t->Amount2Grad2(j), exact, 0.52) << "fine amount " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Gentle, InverseTables, ::testing::ValuesIn(kGentleCurves), CurveName);

TEST(DoubleGammaTable, AmountsAboveTheScaleReadTheTopEntry)
{
    auto t8 = MakeTable(100, 100, 255);
    auto t12 = MakeTable(90, 100, 4080);
    // 256 is the first amount past the 8-bit table. Larger values, up to the biggest unsigned
    // number, must stop at the last entry and not index beyond it.
    EXPECT_EQ(t8->Amount2Grad(256), 255u);
    EXPECT_EQ(t8->Amount2Grad(4080), 255u);
    EXPECT_EQ(t8->Amount2Grad(0xFFFFFFFFu), 255u);
    EXPECT_EQ(t12->Amount2Grad(4081), t12->Amount2Grad(4080));
    EXPECT_EQ(t12->Amount2Grad(0xFFFFFFFFu), t12->Amount2Grad(4080));
    EXPECT_EQ(t12->Amount2Grad2(70000), t12->Amount2Grad2(65535));
    EXPECT_EQ(t12->Amount2Grad2(0xFFFFFFFFu), t12->Amount2Grad2(65535));
}

TEST(DoubleGammaTable, ReinitialisingOnTheOtherScaleReplacesTheTables)
{
    auto t = MakeTable(90, 100, 4080);
    ASSERT_EQ(t->Initialize(100, 100, 255), ZR_INKCTL_OK);
    EXPECT_EQ(t->Grad2Amount32(200), 200u);
    EXPECT_EQ(t->Amount2Grad(200), 200u);
    // 2000 was inside the old 4080 scale, but lies above the new top of 255. Any other answer
    // would mean that the old limit or table survived.
    EXPECT_EQ(t->Amount2Grad(2000), 255u);
}

TEST(DoubleGammaTable, NegativeCurveParametersAreRefused)
{
    for (auto [a, b] : {std::pair{-1, 100}, std::pair{100, -1}, std::pair{-5, -5}}) {
        CDoubleGammaTable fresh;
        EXPECT_EQ(fresh.Initialize(a, b, 4080), ZR_INKCTL_ERR_PARAMETER);
        EXPECT_FALSE(fresh.IsEnabled());

        auto kept = MakeTable(100, 100, 4080);
        EXPECT_EQ(kept->Initialize(a, b, 255), ZR_INKCTL_ERR_PARAMETER);
        // The refused call also asked for the 255 scale, on which gradation 10 would give 10.
        // Still reading 160 shows that the parameters are checked before scale or tables are
        // touched.
        EXPECT_EQ(kept->Grad2Amount32(10), 160u) << "a refused curve leaves the tables";
    }
}

TEST(DoubleGammaTableDeathTest, AccessorBeforeInitializeStops)
{
    // The threadsafe style runs the test program anew for each death check instead of continuing
    // in a forked copy. As the failing call happens in that child process, the one object here can
    // serve all four checks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message must name both the m_enable condition and this source path, so moving the file
    // or renaming the member breaks the match.
    const char* expected = "m_enable.*source/KD/type4/INKCTRL/DoubleGammaTable";
    CDoubleGammaTable t;
    EXPECT_DEATH((void)t.Grad2Amount32(1), expected);
    EXPECT_DEATH((void)t.Amount2Grad(1), expected);
    EXPECT_DEATH((void)t.Grad2Amount2(1), expected);
    EXPECT_DEATH((void)t.Amount2Grad2(1), expected);
}

}  // namespace
