#include <gtest/gtest.h>

// GCC 12 at -O2 reports the vectors inside the parameter tables' aggregate
// initialisers as maybe-uninitialized; they are fully initialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdint>
#include <random>
#include <vector>

#include "halftone/inkctl/InkCtlResult.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "tests/inkctl/CurveModel.h"

namespace {

constexpr int kUntouched = -7777;

struct Setup {
    int limit;
    std::vector<int> duty;
    int gammaA = 100;
    int gammaB = 100;
};

void Init(CTotalInkLimit& t, const Setup& s)
{
    const std::vector<int> ga(s.duty.size(), s.gammaA);
    const std::vector<int> gb(s.duty.size(), s.gammaB);
    ASSERT_EQ(t.Initialize(s.limit, s.duty.data(), ga.data(), gb.data(), static_cast<int>(s.duty.size())),
              ZR_INKCTL_OK);
}

struct LimitCase {
    const char* name;
    Setup setup;
    std::vector<int> in;
    std::vector<int> out;
    int limited;
    uint32_t maxDuty;
    uint32_t maxLimitedDuty;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TotalInkLimitCases : public ::testing::TestWithParam<LimitCase> {};

// Expectations are worked by hand on identity curves (amount = 16 x gradation,
// amount back to gradation = (amount + 8) / 16), L = limit x 4080 / 100.
TEST_P(TotalInkLimitCases, LimitsOnePixel)
{
    const LimitCase& c = GetParam();
    CTotalInkLimit t;
    Init(t, c.setup);
    std::vector<int> out(c.in.size(), kUntouched);
    int limited = -1;
    ASSERT_EQ(t.GetInkAmount(static_cast<int>(c.in.size()), nullptr, c.in.data(), out.data(), &limited),
              ZR_INKCTL_OK);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(limited, c.limited);
    EXPECT_EQ(t.GetMaxDutyValue(), c.maxDuty);
    EXPECT_EQ(t.GetMaxLimitedDutyValue(), c.maxLimitedDuty);

    // The same call in place gives the same values.
    std::vector<int> inPlace = c.in;
    ASSERT_EQ(t.GetInkAmount(static_cast<int>(inPlace.size()), nullptr, inPlace.data(), inPlace.data(), nullptr),
              ZR_INKCTL_OK);
    EXPECT_EQ(inPlace, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Identity, TotalInkLimitCases,
    ::testing::Values(
        // S = 8160 > L = 4080: scale 5000, 4080 -> 2040 -> gradation 128.
        LimitCase{"HalvesTwoFullInks", {100, {1024, 1024}}, {255, 255}, {128, 128}, 1, 8160, 4080},
        // S = L = 8160: not above the limit.
        LimitCase{"SumAtTheLimit", {200, {1024, 1024}}, {255, 255}, {255, 255}, 0, 8160, 0},
        // S = 6128 > L = 6120: scale 9986, amounts 4074 and 2045 (sum 6119)
        // still round to the same gradations.
        LimitCase{"BarelyAbove", {150, {1024, 1024, 1024}}, {255, 128, 0}, {255, 128, 0}, 1, 6128, 6119},
        LimitCase{"NoLimit", {-1, {1024, 1024}}, {255, 255}, {255, 255}, 0, 0, 0},
        LimitCase{"ZeroLimitZeroInk", {0, {1024, 1024}}, {0, 0}, {0, 0}, 0, 0, 0},
        // S = 1600 > L = 0: scale 0, everything to 0.
        LimitCase{"ZeroLimitSomeInk", {0, {1024, 1024}}, {100, 0}, {0, 0}, 1, 1600, 0},
        // Weight 2048 doubles ink 0 in the sum only: S = 8160 > 4080, scale
        // 5000, and the unweighted amount 4080 becomes 2040 -> 128.
        LimitCase{"WeightDecidesNotScales", {100, {2048, 1024}}, {255, 0}, {128, 0}, 1, 8160, 2040},
        // Half weights: S = 2040 + 2040 = 4080 = L, no limiting at all.
        LimitCase{"HalfWeightsStayUnder", {100, {512, 512}}, {255, 255}, {255, 255}, 0, 4080, 0},
        // Weight 0 takes an ink out of the sum.
        LimitCase{"ZeroWeightIgnored", {100, {0, 1024}}, {255, 200}, {255, 200}, 0, 3200, 0},
        // Four inks: S = 4 x 3200 = 12800 > 4896 (120 %), scale 3825,
        // 3200 -> 1224 -> gradation 77 (1232 / 16 = 77).
        LimitCase{"FourInks", {120, {1024, 1024, 1024, 1024}}, {200, 200, 200, 200}, {77, 77, 77, 77}, 1,
                  12800, 4896},
        // Fewer inks than initialised: the first inks' tables are used.
        LimitCase{"FewerInksThanTables", {100, {1024, 1024, 1024}}, {255, 255}, {128, 128}, 1, 8160, 4080}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(TotalInkLimit, DefaultsAndStatistics)
{
    CTotalInkLimit t;
    EXPECT_EQ(t.GetTotalInkLimit(), -1);
    EXPECT_EQ(t.GetInkCount(), 0);
    // Without Initialize there is no limit: values pass.
    const int in[3] = {1, 2, 300};
    int out[3] = {};
    ASSERT_EQ(t.GetInkAmount(3, nullptr, in, out, nullptr), ZR_INKCTL_OK);
    EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(in, in + 3));

    Init(t, {100, {1024, 1024}});
    EXPECT_EQ(t.GetTotalInkLimit(), 100);
    EXPECT_EQ(t.GetInkCount(), 2);
    const int full[2] = {255, 255};
    int o[2];
    ASSERT_EQ(t.GetInkAmount(2, nullptr, full, o, nullptr), ZR_INKCTL_OK);
    EXPECT_EQ(t.GetMaxDutyValue(), 8160u);
    EXPECT_EQ(t.GetMaxLimitedDutyValue(), 4080u);
    t.InitMaxDuty();  // resets the seen maximum only
    EXPECT_EQ(t.GetMaxDutyValue(), 0u);
    EXPECT_EQ(t.GetMaxLimitedDutyValue(), 4080u);
    const int small[2] = {10, 0};
    ASSERT_EQ(t.GetInkAmount(2, nullptr, small, o, nullptr), ZR_INKCTL_OK);
    EXPECT_EQ(t.GetMaxDutyValue(), 160u);
}

struct Refusal {
    const char* name;
    int inkCount;
    std::vector<int> in;
    bool nullIn;
    bool nullOut;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class TotalInkLimitRefusals : public ::testing::TestWithParam<Refusal> {};

// A two-ink object with a limit in force: nothing beyond its tables is read,
// nothing is written and nothing is counted for a refused call.
TEST_P(TotalInkLimitRefusals, RefusedWithoutWritingOrCounting)
{
    const Refusal& r = GetParam();
    CTotalInkLimit t;
    Init(t, {100, {1024, 1024}});
    std::vector<int> in = r.in;
    std::vector<int> out(in.size() + 1, kUntouched);
    int limited = -1;
    EXPECT_EQ(t.GetInkAmount(r.inkCount, nullptr, r.nullIn ? nullptr : in.data(),
                             r.nullOut ? nullptr : out.data(), &limited),
              ZR_INKCTL_ERR_PARAMETER);
    for (int v : out) EXPECT_EQ(v, kUntouched);
    EXPECT_NE(limited, 1);
    EXPECT_EQ(t.GetMaxDutyValue(), 0u);
    EXPECT_EQ(t.GetMaxLimitedDutyValue(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bad, TotalInkLimitRefusals,
    ::testing::Values(Refusal{"MoreInksThanTables", 3, {255, 255, 255}, false, false},
                      Refusal{"ManyMoreInks", 64, std::vector<int>(64, 255), false, false},
                      Refusal{"NegativeCount", -1, {255, 255}, false, false},
                      Refusal{"Above255", 2, {256, 255}, false, false},
                      Refusal{"LastAbove255", 2, {255, 1000}, false, false},
                      Refusal{"Negative", 2, {-1, 255}, false, false},
                      Refusal{"HugeValue", 2, {0, 0x7FFFFFFF}, false, false},
                      Refusal{"NullIn", 2, {255, 255}, true, false},
                      Refusal{"NullOut", 2, {255, 255}, false, true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(TotalInkLimit, InitializeRefusalsKeepThePreviousState)
{
    const int duty[2] = {1024, 1024};
    const int badDuty[2] = {1024, -1};
    const int g[2] = {100, 100};
    const int badGamma[2] = {100, -3};
    struct Bad {
        const int* duty;
        const int* first;
        const int* second;
        int count;
        int code;
    };
    const Bad cases[] = {
        {nullptr, g, g, 2, ZR_INKCTL_ERR_PARAMETER}, {duty, nullptr, g, 2, ZR_INKCTL_ERR_PARAMETER},
        {duty, g, nullptr, 2, ZR_INKCTL_ERR_PARAMETER}, {duty, g, g, 0, ZR_INKCTL_ERR_PARAMETER},
        {duty, g, g, -2, ZR_INKCTL_ERR_PARAMETER},     {badDuty, g, g, 2, ZR_INKCTL_ERR_PARAMETER},
        {duty, badGamma, g, 2, ZR_INKCTL_ERR_PARAMETER}, {duty, g, badGamma, 2, ZR_INKCTL_ERR_PARAMETER},
    };
    for (const Bad& b : cases) {
        CTotalInkLimit fresh;
        EXPECT_EQ(fresh.Initialize(100, b.duty, b.first, b.second, b.count), b.code);
        EXPECT_EQ(fresh.GetTotalInkLimit(), -1);
        EXPECT_EQ(fresh.GetInkCount(), 0);

        CTotalInkLimit kept;
        const int one[1] = {1024};
        const int gamma[1] = {100};
        ASSERT_EQ(kept.Initialize(100, one, gamma, gamma, 1), ZR_INKCTL_OK);
        EXPECT_EQ(kept.Initialize(50, b.duty, b.first, b.second, b.count), b.code);
        EXPECT_EQ(kept.GetTotalInkLimit(), 100);
        EXPECT_EQ(kept.GetInkCount(), 1);
    }
}

TEST(TotalInkLimit, HugeDutyFactorLimitsInsteadOfWrapping)
{
    // 4080 x 0x40000000 does not fit 32 bits; the weight must stay huge.
    CTotalInkLimit t;
    Init(t, {100, {0x40000000, 1024}});
    const int in[2] = {255, 0};
    int out[2];
    int limited = 0;
    ASSERT_EQ(t.GetInkAmount(2, nullptr, in, out, &limited), ZR_INKCTL_OK);
    EXPECT_EQ(limited, 1);
    EXPECT_LT(out[0], 255);
}

// On curved tables, checked against the curve formula: limiting never adds
// ink, leaves the pixel as it is when the weighted sum is within the limit,
// and otherwise lands within one gradation per ink of the limit.
TEST(TotalInkLimit, CurvedTablesStayWithinTheLimit)
{
    std::mt19937 rng(20261217);
    const struct { int a, b; } curves[] = {{90, 100}, {100, 100}, {120, 150}, {150, 120}};
    for (auto curve : curves) {
        for (int inks : {4, 8, 12}) {
            for (int limit : {0, 80, 150, 300}) {
                CTotalInkLimit t;
                const std::vector<int> duty(inks, 1024);
                Init(t, {limit, duty, curve.a, curve.b});
                const uint64_t l = static_cast<uint64_t>(limit) * 4080 / 100;
                auto amount = [&](int g) { return curve_model::Amount(curve.a, curve.b, g, 16); };
                for (int px = 0; px < 300; ++px) {
                    std::vector<int> in(inks), out(inks);
                    uint64_t sum = 0;
                    for (int& v : in) {
                        v = static_cast<int>(rng() % 256);
                        sum += amount(v);
                    }
                    int limited = 0;
                    ASSERT_EQ(t.GetInkAmount(inks, nullptr, in.data(), out.data(), &limited), ZR_INKCTL_OK);
                    ASSERT_EQ(limited, sum > l ? 1 : 0);
                    uint64_t below = 0;
                    for (int i = 0; i < inks; ++i) {
                        ASSERT_LE(out[i], in[i]);
                        ASSERT_GE(out[i], 0);
                        below += out[i] > 0 ? amount(out[i] - 1) : 0;
                    }
                    if (sum <= l) {
                        ASSERT_EQ(out, in);
                    } else {
                        ASSERT_LE(below, l) << "limit " << limit << " inks " << inks;
                    }
                }
            }
        }
    }
}

}  // namespace
