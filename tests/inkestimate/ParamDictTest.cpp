/*
 * Checks how the parameter store picks an element type from an id, replaces and erases values, and
 * refuses bad input. Values go in through an untyped pointer with a count and come out as typed
 * vectors, with an empty result when the id is unset or the type differs.
 */
#include <gtest/gtest.h>

#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/ParamDict.h"
#include "tests/inkestimate/CalcTestUtil.h"

namespace {

using selvik::ParamDict;

int CodeOf(ParamDict& d, AnParamId id, const void* data, std::uint64_t count) {
  return inktest::Catch([&] { d.SetParams(id, data, count); }).code;
}

TEST(ParamDict, ElementTypeByteSelectsStoredType) {
  ParamDict d;
  const int ints[] = {1, -2};
  const char chars[] = {'x', 'y'};
  const float floats[] = {0.5f};
  const double doubles[] = {2.25, 3.5};
  // Needs more than 32 bits, so storing it as an int would show.
  const long long longs[] = {1LL << 40};
  // Bits 16 to 23 of the id choose the type: 1, 2 and 3 store int, 4 char, 5 float, 6 double and 7
  // long long.
  const struct {
    AnParamId id;
    const void* data;
  } rows[] = {{0x1010020, ints}, {0x1020005, ints}, {0x1030001, ints}, {0x1040001, chars},
              {0x1050001, floats}, {0x1060001, doubles}, {0x1070001, longs}};
  for (const auto& r : rows) EXPECT_EQ(CodeOf(d, r.id, r.data, 1), 0);
  EXPECT_EQ(*d.GetParams<int>(0x1020005), std::vector<int>{1});
  EXPECT_EQ(*d.GetParams<int>(0x1030001), std::vector<int>{1});
  EXPECT_EQ(*d.GetParams<char>(0x1040001), std::vector<char>{'x'});
  EXPECT_EQ(*d.GetParams<float>(0x1050001), std::vector<float>{0.5f});
  EXPECT_EQ(*d.GetParams<double>(0x1060001), std::vector<double>{2.25});
  EXPECT_EQ(*d.GetParams<long long>(0x1070001), std::vector<long long>{1LL << 40});
  // Reading with another type finds nothing.
  EXPECT_FALSE(d.GetParams<double>(0x1020005));
  EXPECT_FALSE(d.GetParams<int>(0x1060001));
}

TEST(ParamDict, UnknownElementTypeIsRefused) {
  ParamDict d;
  const int v = 1;
  // The type bytes here are 0x00, 0x08 and 0xFF, just outside the known range and at its far end.
  for (AnParamId id : {0x1000001u, 0x1080001u, 0x1FF0001u}) {
    EXPECT_EQ(CodeOf(d, id, &v, 1), 2) << id;
  }
  EXPECT_EQ(d.Size(), 0u);
  try {
    d.SetParams(0x1080001u, &v, 1);
  } catch (const selvik::Except& e) {
    EXPECT_STREQ(e.what(), "unknown paramid 17301505.");
  }
}

TEST(ParamDict, ReplaceEraseAndHugeCount) {
  ParamDict d;
  const int a[] = {1, 2, 3}, b[] = {9};
  d.SetParams<int>(0x2010001, a, 3);
  d.SetParams<int>(0x2010001, b, 1);
  EXPECT_EQ(*d.GetParams<int>(0x2010001), std::vector<int>{9});
  // A null pointer erases the entry even with a count of 3, and so does a count of zero with a
  // valid pointer.
  d.SetParams(0x2010001, nullptr, 3);
  EXPECT_FALSE(d.GetParams<int>(0x2010001));
  d.SetParams<int>(0x2010001, a, 3);
  d.SetParams(0x2010001, a, 0);
  EXPECT_FALSE(d.GetParams<int>(0x2010001));
  // A negative count widened to unsigned fails before touching the buffer.
  EXPECT_EQ(CodeOf(d, 0x2010001, a, static_cast<std::uint64_t>(static_cast<std::int64_t>(-1))), -1);
  // The failed call leaves no empty entry behind under the id.
  EXPECT_EQ(d.Size(), 0u);
}

}  // namespace
