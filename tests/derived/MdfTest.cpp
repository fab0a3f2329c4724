#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/derived/FakeDerivedStore.h"

namespace {

using V = std::vector<int32_t>;

// Values worked out by hand from "ratio × 1024 / 100 + 0.5, truncated" and
// "raw × 100 / 1024 + 0.5, truncated".
TEST(MdfScale, BothDirections) {
  const struct {
    int in, raw_of_ratio, ratio_of_raw;
  } rows[] = {
      {0, 0, 0},           {1, 10, 0},          {5, 51, 0},        {6, 61, 1},
      {50, 512, 5},        {80, 819, 8},        {100, 1024, 10},   {120, 1229, 12},
      {512, 5243, 50},     {819, 8387, 80},     {1024, 10486, 100}, {1229, 12585, 120},
      {-1, -9, 0},         {-100, -1023, -9},   {-1024, -10485, -99},
      {INT_MAX, INT_MAX, 209715200}, {INT_MIN, INT_MIN, -209715199},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(ConvertMdfRatio2Raw(r.in), r.raw_of_ratio);
    EXPECT_EQ(ConvertMdfRaw2Ratio(r.in), r.ratio_of_raw);
  }
}

class Mdf : public ::testing::Test {
 protected:
  void SetUp() override {
    for (PARAM_ID id : {786, 787, 1555, 1591}) store.set.Declare(id, PRT_KIND_INT_ARRAY);
    for (PARAM_ID id : {1592, 1593, 1594}) store.set.SetInt(id, -7);
  }
  void Inks(const V& all, const V& colour) {
    store.set.SetInts(786, all);
    store.set.SetInts(787, colour);
  }
  V Specials() { return {store.set.Int(1592), store.set.Int(1593), store.set.Int(1594)}; }

  FakeDerivedStore store;
  CDerivedParams derived{store};
};

// A host sets the ratio array {80, 120} for inks {218, 224} with colour inks
// {218}: the raw array follows, the special ratios follow, and the rule for
// ink 224 holds it at 100 %.
TEST_F(Mdf, RatioArrayExample) {
  Inks({218, 224}, {218});
  int ratios[] = {80, 120};
  ASSERT_EQ(derived.SetMdfArrary(ratios, 2, CDerivedParams::kMdfKindRatio), 0);
  EXPECT_EQ(store.Ints(1555), (V{819, 1229}));
  EXPECT_EQ(Specials(), (V{80, 80, 100}));

  store.set.SetInts(1591, {80, 120});  // the set stores the host's array
  ASSERT_EQ(derived.SetOneInkMdfRatio(100, 224), 0);
  EXPECT_EQ(store.Ints(1591), (V{80, 100}));
  EXPECT_EQ(store.Ints(1555), (V{819, 1024}));
}

TEST_F(Mdf, ConvertedValuesAreClampedIntoTheTargetRange) {
  Inks({1, 2}, {1, 2});
  store.set.SetRange(1555, 0, 1100);
  store.set.SetRange(1591, 10, 110);
  store.set.SetRange(1592, 0, 105);
  int ratios[] = {120, -5};
  ASSERT_EQ(derived.SetMdfArrary(ratios, 2, CDerivedParams::kMdfKindRatio), 0);
  EXPECT_EQ(store.Ints(1555), (V{1100, 0}));
  int raw[] = {2048, 0};
  ASSERT_EQ(derived.SetMdfArrary(raw, 2, CDerivedParams::kMdfKindRaw), 0);
  EXPECT_EQ(store.Ints(1591), (V{110, 10}));
  // The mean of the clamped stored ratios (110 + 10) / 2.
  EXPECT_EQ(store.set.Int(1592), 60);
}

TEST_F(Mdf, RawArrayFillsTheRatiosAndTheSpecialsFollowTheStoredRatios) {
  Inks({219, 3, 218, 4}, {3, 4});
  int raw[] = {512, 1024, 256, 768};
  ASSERT_EQ(derived.SetMdfArrary(raw, 4, CDerivedParams::kMdfKindRaw), 0);
  EXPECT_EQ(store.Ints(1591), (V{50, 100, 25, 75}));
  // 1592 = (100 + 75) / 2 + 0.5 = 88 after truncation.
  EXPECT_EQ(Specials(), (V{88, 25, 50}));
}

TEST_F(Mdf, EmptyArraysAndEdgeLists) {
  Inks({218, 1}, {1});
  store.set.SetInts(1555, {5, 6});
  ASSERT_EQ(derived.SetMdfArrary(nullptr, 3, CDerivedParams::kMdfKindRatio), 0);
  EXPECT_TRUE(store.Ints(1555).empty());
  // No ratios given and an empty stored 1591: the specials stay.
  EXPECT_EQ(Specials(), (V{-7, -7, -7}));
  EXPECT_EQ(derived.SetMdfArrary(nullptr, -1, CDerivedParams::kMdfKindRatio), 0x03000000);
  EXPECT_EQ(derived.SetMdfArrary(nullptr, 0, 3), 0x03000000);

  // Without colour inks the mean is undefined: 1592 keeps its value.
  Inks({218, 1}, {});
  int ratios[] = {40, 60};
  ASSERT_EQ(derived.SetMdfArrary(ratios, 2, CDerivedParams::kMdfKindRatio), 0);
  EXPECT_EQ(Specials(), (V{-7, 40, 100}));

  // More ratios than inks: only the inks' share is walked.
  Inks({1}, {1});
  int three[] = {30, 70, 90};
  ASSERT_EQ(derived.SetMdfArrary(three, 3, CDerivedParams::kMdfKindRatio), 0);
  EXPECT_EQ(store.Ints(1555), (V{307, 717, 922}));
  EXPECT_EQ(Specials(), (V{30, 100, 100}));
}

TEST_F(Mdf, FullArraysOverTheInkList) {
  Inks({1, 2, 3, 4}, {2, 3});
  store.set.SetInts(1591, {60});
  store.set.SetInts(1555, {1, 2, 3, 4, 5});
  std::vector<int32_t> out;
  const int codes[] = {3, 9};
  const int values[] = {42, 43};
  ASSERT_EQ(derived.CreateMdfArray(values, codes, 2, out, 1591, 100), 0);
  EXPECT_EQ(out, (V{60, 100, 42, 100}));
  ASSERT_EQ(derived.CreateMdfArray(values, codes, 2, out, 1555, 1024), 0);
  EXPECT_EQ(out, (V{1, 2, 42, 4}));

  store.set.SetInts(1591, {});
  store.set.SetInts(1555, {});
  ASSERT_EQ(derived.SetColorMDF(70), 0);
  EXPECT_EQ(store.Ints(1591), (V{100, 70, 70, 100}));
  EXPECT_EQ(store.Ints(1555), (V{1024, 717, 717, 1024}));
}

TEST_F(Mdf, FailuresAreReported) {
  Inks({1, 2}, {2});
  store.set.FailSet(1555, 0x03000000);
  EXPECT_EQ(derived.SetOneInkMdfRatio(50, 2), 0x03000000);
  EXPECT_EQ(store.Ints(1591), (V{100, 50}));  // the ratio store went first
  int ratios[] = {10, 20};
  EXPECT_EQ(derived.SetMdfArrary(ratios, 2, CDerivedParams::kMdfKindRatio), 0x03000000);

  // An ink list longer than the filtered reads hold cannot be read.
  store.set.SetInts(786, V(21, 1));
  EXPECT_EQ(derived.SetOneInkMdfRatio(50, 1), 0x02000000);
  store.set.Remove(787);
  EXPECT_EQ(derived.SetColorMDF(50), 0x03000000);
}

}  // namespace
