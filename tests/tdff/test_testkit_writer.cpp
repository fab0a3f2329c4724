/*
 * Checks the testkit's TdffWriter against fixed reference bytes and by loading its images through
 * CTdffData. Chained helper calls build up one document inside the writer; Image and WriteFile
 * then serialise it in the requested byte order, little-endian by default, and can be called
 * repeatedly. A call that cannot be carried out throws std::runtime_error.
 */
#include "testkit/tdff/TdffWriter.h"
#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;

namespace {

TEST(TdffTestkitWriter, WritesTheReferenceDocument) {
  zr::testkit::TdffWriter w;
  w.U8({1}, {5}).U32({2, 3}, {7, 8});
  EXPECT_EQ(w.Image(), tdfftest::kExampleLittle);
  EXPECT_EQ(w.Image(TDFF_ENDIAN_BIG), tdfftest::kExampleBig);
  tdfftest::TempFile f("writer.tdf");
  w.WriteFile(f.c_str(), TDFF_ENDIAN_BIG);
  EXPECT_EQ(f.Read(), tdfftest::kExampleBig);
}

TEST(TdffTestkitWriter, TypedHelpersAndDirectories) {
  zr::testkit::TdffWriter w;
  VALUEDATE date{{2024, 5, 6, 7, 8, 9}};
  // Dir({8, 9}) creates directory 8 on the way to 9.
  w.Str({1}, "name").S16({2}, {-2, 3}).URational({3}, {{1, 2}}).SRational({4}, {{-1, 2}}).Date({5}, date)
      .Raw({6}, {9, 8, 7, 6, 5}).S8({7}, {-1}).Dir({8, 9}).Dir({8});
  Bytes image = w.Image(TDFF_ENDIAN_BIG);
  CTdffData doc;
  ASSERT_EQ(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 0), 0);
  unsigned int type = 0, count = 0;
  char text[5];
  const int p1[] = {1, -1};
  ASSERT_EQ(doc.GetValue(p1, &type, &count, text, 5), 0);
  EXPECT_STREQ(text, "name");
  // One rational fills two ints, so the capacity passed below is 1, not 2.
  int rat[2];
  const int p4[] = {4, -1};
  ASSERT_EQ(doc.GetValue(p4, &type, &count, rat, 1), 0);
  EXPECT_EQ(rat[0], -1);
  EXPECT_EQ(rat[1], 2);
  VALUEDATE back{};
  const int p5[] = {5, -1};
  ASSERT_EQ(doc.GetValue(p5, &type, &count, &back, 1), 0);
  EXPECT_EQ(back.field[0], 2024);
  EXPECT_EQ(back.field[5], 9);
  // Starts at 99 so that the expected 0 must come from the call.
  unsigned int n = 99;
  const int sub[] = {8, 9, -1};
  ASSERT_EQ(doc.GetEntryCount(sub, &n), 0);
  EXPECT_EQ(n, 0u);
  const int eight[] = {8, -1};
  ASSERT_EQ(doc.GetEntryCount(eight, &n), 0);
  EXPECT_EQ(n, 1u);  // Dir on an existing directory keeps it
}

TEST(TdffTestkitWriter, ErrorsNameThePath) {
  zr::testkit::TdffWriter w;
  w.U8({1}, {1});
  try {
    w.U32({1}, {2});
    FAIL() << "a type change must be refused";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("0x1"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("TDFF_ERR_PARAM"), std::string::npos);
  }
  // An empty path names no entry to set.
  EXPECT_THROW(w.U8({}, {1}), std::runtime_error);
}
}  // namespace
