/*
 * Checks CEncodeDecode's forward curve DblGamma and its two inverses: InvDblGammaI, which gives
 * fractional gradations, and InvDblGammaY, which gives them rounded. The fixture initialises a new
 * curve for each test from one (a, b) pair, and results are compared with closed forms or with
 * curve_model. Two plain tests then pin worked numbers and the behaviour at the top of the range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "halftone/inkctl/EncodeDecode.h"
#include "tests/inkctl/CurveModel.h"

namespace {

struct Params {
    int a;
    int b;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it a parameter would print as raw bytes.
void PrintTo(const Params& p, std::ostream* os) { *os << "(" << p.a << ", " << p.b << ")"; }

class EncodeDecodeCurves : public ::testing::TestWithParam<Params> {
protected:
    // Only a and b vary: the last three arguments are the same in every Initialize call here, and
    // curve_model takes none of them.
    void SetUp() override { curve.Initialize(GetParam().a, GetParam().b, 4.0, -5.0, 2.0); }
    CEncodeDecode curve;
};

TEST_P(EncodeDecodeCurves, CurveHasItsDefiningPoints)
{
    const double a = GetParam().a;
    const double b = GetParam().b;
    EXPECT_EQ(curve.DblGamma(0), 0.0);
    if (a == b) {
        for (int x = 0; x <= 255; ++x) EXPECT_EQ(curve.DblGamma(x), x);
    } else {
        // f(255) = 25500 / (b + 1/65025); near 0 the slope is about 100 / a.
        EXPECT_NEAR(curve.DblGamma(255), 25500.0 / (b + 1.0 / 65025.0), 1e-9);
        EXPECT_NEAR(curve.DblGamma(1e-6) / 1e-6, 100.0 / a, 1e-3);
    }
}

TEST_P(EncodeDecodeCurves, InverseFollowsTheCurveToWithinAChord)
{
    const double a = GetParam().a;
    const double b = GetParam().b;
    // Below f(254) the table inverse interpolates chords of a smooth curve:
    // close to the exact inverse, and rounding it gives the nearest gradation.
    const double top = std::min(256.0, curve_model::F(a, b, 254));
    for (double y = 0.0; y < top; y += 0.25) {
        const double exact = curve_model::Inverse(a, b, y);
        EXPECT_NEAR(curve.InvDblGammaI(y), exact, 0.02) << "y = " << y;
        // 0.52 is the 0.02 chord allowance plus at most 0.5 for rounding to a whole gradation.
        EXPECT_NEAR(curve.InvDblGammaY(y), exact, 0.52) << "y = " << y;
    }
}

TEST_P(EncodeDecodeCurves, OutOfRangeArgumentsAreClamped)
{
    EXPECT_EQ(curve.InvDblGammaY(-3.0), 0.0);
    // NaN compares false with everything, so a clamp built on < and > alone could let it through.
    EXPECT_EQ(curve.InvDblGammaY(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(curve.InvDblGammaY(1e12), curve.InvDblGammaY(255.0));
    EXPECT_EQ(curve.InvDblGammaI(-3.0), 0.0);
    EXPECT_EQ(curve.InvDblGammaI(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(curve.InvDblGammaI(1e12), curve.InvDblGammaI(256.0));
    EXPECT_EQ(curve.InvDblGammaI(std::numeric_limits<double>::infinity()),
              curve.InvDblGammaI(256.0));
}

INSTANTIATE_TEST_SUITE_P(Curves, EncodeDecodeCurves,
                         ::testing::Values(Params{100, 100}, Params{90, 100}, Params{100, 90},
                                           Params{120, 150}, Params{60, 200}, Params{0, 0},
                                           Params{250, 80}),
                         [](const ::testing::TestParamInfo<Params>& info) {
                             return "a" + std::to_string(info.param.a) + "_b" +
                                    std::to_string(info.param.b);
                         });

TEST(EncodeDecode, WorkedExamples)
{
    CEncodeDecode curve;
    curve.Initialize(90, 100, 4.0, -5.0, 2.0);
    EXPECT_NEAR(curve.DblGamma(128), 131.2557, 5e-5);
    // f(60) is about 63.73 and f(61) about 64.75, so 64 inverts to about 60.3, which rounds to 60.
    EXPECT_EQ(curve.InvDblGammaY(64), 60.0);
    EXPECT_EQ(curve.InvDblGammaY(255), 255.0);
}

TEST(EncodeDecode, InverseReachesTheTopOnlyAboveTheLastButOneGradation)
{
    // f(254) < 255 for (90, 100): the last nodes are pinned to 255.
    CEncodeDecode low;
    low.Initialize(90, 100, 4.0, -5.0, 2.0);
    ASSERT_LT(curve_model::F(90, 100, 254), 255.0);
    EXPECT_EQ(low.InvDblGammaI(255), 255.0);
    EXPECT_EQ(low.InvDblGammaI(256), 255.0);

    // f(254) > 256 for (100, 90): every node lies on the curve below 255.
    CEncodeDecode high;
    high.Initialize(100, 90, 4.0, -5.0, 2.0);
    ASSERT_GT(curve_model::F(100, 90, 254), 256.0);
    // f(230) is about 255.3 and f(231) about 256.4, so 256 inverts to about 230.6.
    EXPECT_LT(high.InvDblGammaI(256), 255.0);
}

}  // namespace
