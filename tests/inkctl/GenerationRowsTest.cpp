// Rows where the two halftone generations' ink-control classes differ. The
// file is built twice, against each generation's build of the classes, and
// every row holds both expectations: each build checks its own column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "halftone/inkctl/DoubleGammaTable.h"
#include "halftone/inkctl/EncodeDecode.h"
#include "halftone/inkctl/InkCtlResult.h"
#include "halftone/inkctl/TotalInkLimit.h"

namespace {

constexpr bool kOlder = ZR_HTQ3 != 0;

template <typename T>
T Pick(T current, T older) { return kOlder ? older : current; }

// Inverse values worked by hand from each generation's rule: the exact curve
// (current) and the integer denominators trunc((trunc(((a-b)(255-k)^2 + 1) /
// 255) + 255 b) / 100) (older). They part where the curve is steep enough
// for the denominators' truncation to move a rounding.
struct InverseRow {
    int a, b;
    double y;
    double current, older;
};

TEST(InkCtlGeneration, CurveInverseFollowsTheGenerationsRule)
{
    const InverseRow rows[] = {
        {90, 100, 64, 60, 60},      {90, 100, 128, 125, 124}, {90, 100, 200, 199, 198},
        {90, 100, 255, 255, 255},   {100, 90, 128, 119, 118}, {100, 90, 255, 230, 229},
        {100, 90, 10, 10, 10},      {50, 100, 128, 106, 106}, {100, 100, 128, 128, 128},
    };
    for (const InverseRow& r : rows) {
        CEncodeDecode curve;
        curve.Initialize(r.a, r.b, 4.0, -5.0, 2.0);
        EXPECT_EQ(curve.InvDblGammaY(r.y), Pick(r.current, r.older)) << r.a << "/" << r.b << " at " << r.y;
    }
}

TEST(InkCtlGeneration, ZeroDenominatorsLeaveNoHoleInTheInverse)
{
    // a = b = 0: the exact curve is the identity; every integer denominator
    // is 0, so each gradation lies above every curve value and the inverse
    // stays at gradation 0 (no NaN from infinity over infinity).
    CEncodeDecode curve;
    curve.Initialize(0, 0, 4.0, -5.0, 2.0);
    for (double y : {1.0, 100.0, 255.0}) {
        const double v = curve.InvDblGammaY(y);
        EXPECT_FALSE(std::isnan(v));
        EXPECT_EQ(v, Pick(y, 0.0)) << y;
    }
}

TEST(InkCtlGeneration, TwelveBitTableGradations)
{
    CDoubleGammaTable t;
    ASSERT_EQ(t.Initialize(90, 100, 4080), ZR_INKCTL_OK);
    // Amounts come from the exact curve in both generations.
    EXPECT_EQ(t.Grad2Amount32(128), 2100u);
    EXPECT_EQ(t.Amount2Grad(2048u), Pick(125u, 124u));
    EXPECT_EQ(t.Amount2Grad(1000u), 59u);
}

// Limit on the 12-bit scale: one ink at 255 with duty factor 8,000,000
// weighs 4080 * 8e6 / 1024 = 31,875,000. A limit of 1,000,000 percent is
// 40,800,000 in the current generation (no limiting) and, held in signed 32
// bits, 2,147,483,647 / 100 = 21,474,836 in the older one: scale 6737,
// amount 2748, gradation 172 (not wrapped round to a negative bound, which
// would limit the point to 0).
TEST(InkCtlGeneration, LimitBeyondThirtyTwoBits)
{
    CTotalInkLimit t;
    const int duty[1] = {8000000};
    const int gamma[1] = {100};
    ASSERT_EQ(t.Initialize(1000000, duty, gamma, gamma, 1), ZR_INKCTL_OK);
    const int in[1] = {255};
    int out[1] = {-1};
    int limited = -1;
    ASSERT_EQ(t.GetInkAmount(1, nullptr, in, out, &limited), ZR_INKCTL_OK);
    EXPECT_EQ(limited, Pick(0, 1));
    EXPECT_EQ(out[0], Pick(255, 172));
}

#if ZR_HTQ3
TEST(InkCtlOlder, EightBitAccessorsReadTheLowByte)
{
    CDoubleGammaTable wide;
    ASSERT_EQ(wide.Initialize(100, 100, 4080), ZR_INKCTL_OK);
    // Identity, 16 steps per gradation: 128 -> 2048 = 0x800, low byte 0;
    // 17 -> 272 = 0x110, low byte 0x10; 255 -> 4080 = 0xFF0.
    EXPECT_EQ(wide.Grad2Amount(128), 0x00);
    EXPECT_EQ(wide.Grad2Amount(17), 0x10);
    EXPECT_EQ(wide.Grad2Amount(255), 0xF0);
    CDoubleGammaTable narrow;
    ASSERT_EQ(narrow.Initialize(90, 100, 255), ZR_INKCTL_OK);
    EXPECT_EQ(narrow.Grad2Amount(128), narrow.Grad2Amount32(128));
    for (unsigned a : {0u, 64u, 200u, 255u})
        EXPECT_EQ(narrow.Amount2Grad(static_cast<unsigned char>(a)), narrow.Amount2Grad(a)) << a;
}

TEST(InkCtlOlder, MaxDutyInPercentOfFullScale)
{
    struct Row {
        int limit;
        std::vector<int> in;
        double before, after;
    } rows[] = {
        {100, {255}, 100.0, 0.0},        // 4080 = L: nothing limited
        {100, {255, 255}, 200.0, 100.0}, // 8160 limited to 2 x 2040
        {-1, {255, 255}, 0.0, 0.0},      // no limit, nothing counted
    };
    for (const Row& r : rows) {
        const std::vector<int> duty(r.in.size(), 1024), gamma(r.in.size(), 100);
        CTotalInkLimit t;
        ASSERT_EQ(t.Initialize(r.limit, duty.data(), gamma.data(), gamma.data(), static_cast<int>(r.in.size())),
                  ZR_INKCTL_OK);
        std::vector<int> out(r.in.size());
        ASSERT_EQ(t.GetInkAmount(static_cast<int>(r.in.size()), nullptr, r.in.data(), out.data(), nullptr),
                  ZR_INKCTL_OK);
        double before = -1.0, after = -1.0;
        t.GetMaxDuty(before, after);
        EXPECT_DOUBLE_EQ(before, r.before) << r.limit;
        EXPECT_DOUBLE_EQ(after, r.after) << r.limit;
    }
}

TEST(InkCtlOlderDeathTest, AssertionNamesTheOlderSource)
{
    CDoubleGammaTable t;
    EXPECT_DEATH((void)t.Grad2Amount(1), "type3/INKCTRL/DoubleGammaTable");
}
#endif

}  // namespace
