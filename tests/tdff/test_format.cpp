/*
 * Pins the saved byte layout: documents are built in memory, saved through SaveImage and compared
 * with expected bytes, then loaded again and read back. As those bytes show, a 28-byte header
 * holds the root's offset at byte 8, and a directory is a 4-byte entry count, 16-byte entries and
 * then the values too large for their 4-byte field. Load's last argument picks the way of reading:
 * 0 reads on demand, and the tests that save a loaded document again pass 1.
 */
#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;
using tdfftest::SaveImage;

namespace {

TEST(TdffFormat, ReferenceDocumentIsWrittenByteForByte) {
  CTdffData doc;
  tdfftest::BuildExample(doc);
  const Bytes little = SaveImage(doc, TDFF_ENDIAN_LITTLE);
  ASSERT_EQ(little.size(), 92u);
  EXPECT_EQ(little, tdfftest::kExampleLittle);
  const Bytes big = SaveImage(doc, TDFF_ENDIAN_BIG);
  EXPECT_EQ(big, tdfftest::kExampleBig);
  unsigned int rootSize = 0;
  ASSERT_EQ(doc.GetRoot()->GetSize(&rootSize), 0);
  EXPECT_EQ(rootSize, 64u);
}

TEST(TdffFormat, LoadThenSaveGivesTheSameBytes) {
  for (const Bytes* ref : {&tdfftest::kExampleLittle, &tdfftest::kExampleBig}) {
    Bytes in = *ref;
    CTdffData doc;
    ASSERT_EQ(doc.Load(in.data(), static_cast<unsigned int>(in.size()), 1), 0);
    // GetEndian gives the order the image was loaded with, so each reference comes back unchanged;
    // the little-endian save further down shows that the order can also be switched.
    EXPECT_EQ(SaveImage(doc, doc.GetEndian()), *ref);
    // Through a file as well.
    tdfftest::TempFile f("roundtrip.tdf");
    ASSERT_EQ(doc.Save(f.c_str(), doc.GetEndian()), 0);
    EXPECT_EQ(f.Read(), *ref);
    CTdffData again;
    ASSERT_EQ(again.Load(f.c_str(), 1), 0);
    EXPECT_EQ(SaveImage(again, TDFF_ENDIAN_LITTLE), tdfftest::kExampleLittle);
  }
}

TEST(TdffFormat, EmptyRootIsThirtyTwoBytes) {
  CTdffData doc;
  ASSERT_EQ(doc.Create(), 0);
  // 0x1C is 28, the root's offset; the zeros added by resize complete the header and form the
  // root's entry count of 0.
  Bytes expect = {0x54, 0x44, 0x46, 0x46, 0, 0, 0, 1, 0x1C, 0, 0, 0};
  expect.resize(32, 0);
  EXPECT_EQ(SaveImage(doc, TDFF_ENDIAN_LITTLE), expect);
}

// Small documents whose value fields are known by hand.
struct FieldCase {
  const char* name;
  unsigned int type;
  unsigned int count;
  Bytes value;            // host bytes handed to SetValue
  unsigned short endian;
  Bytes afterHeader;      // root directory bytes from offset 28
};

class TdffFieldLayout : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TdffFieldLayout, WritesTheDirectoryAsLaidOut) {
  const FieldCase& c = GetParam();
  CTdffData doc;
  ASSERT_EQ(doc.Create(), 0);
  const int p[] = {0x10, -1};
  ASSERT_EQ(doc.SetValue(p, c.type, c.count, c.value.data()), 0);
  const Bytes image = SaveImage(doc, c.endian);
  // Stops at a short image, since begin() + 28 would run past its end.
  ASSERT_GE(image.size(), 28u);
  EXPECT_EQ(Bytes(image.begin() + 28, image.end()), c.afterHeader) << c.name;
  // And it reads back to the same host value through the on-demand reader.
  CTdffData reader;
  Bytes copy = image;
  ASSERT_EQ(reader.Load(copy.data(), static_cast<unsigned int>(copy.size()), 0), 0);
  unsigned int type = 0, count = 0;
  // The 4 spare bytes keep data() usable for the row with no value bytes; resize drops them before
  // the comparison.
  Bytes back(c.value.size() + 4, 0);
  ASSERT_EQ(reader.GetValue(p, &type, &count, back.data(), c.count), 0) << c.name;
  back.resize(c.value.size());
  EXPECT_EQ(back, c.value) << c.name;
}

// Values are host bytes of a little-endian machine, so big-endian rows show each element swapped,
// the date as six 16-bit parts. An out-of-line value leaves its offset in the value field, counted
// from the start of the directory: 4 + 16 = 20. Strings are stored with their bits inverted, 'a'
// 0x61 as 0x9E, but the terminator stays 0. Short inline values are padded with zeros.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TdffFieldLayout,
    ::testing::Values(
        FieldCase{"u16_little", TDFF_TYPE_UINT16, 2, {0x02, 0x01, 0x04, 0x03}, 0,
                  {1, 0, 0, 0, 0x10, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0x02, 0x01, 0x04, 0x03}},
        FieldCase{"u16_big", TDFF_TYPE_UINT16, 2, {0x02, 0x01, 0x04, 0x03}, 0x1111,
                  {0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 3, 0, 0, 0, 2, 0x01, 0x02, 0x03, 0x04}},
        FieldCase{"u8_of_one", TDFF_TYPE_UINT8, 1, {0x2A}, 0,
                  {1, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x2A, 0, 0, 0}},
        FieldCase{"u8_of_five_out_of_line", TDFF_TYPE_UINT8, 5, {1, 2, 3, 4, 5}, 0,
                  {1, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 20, 0, 0, 0, 1, 2, 3, 4, 5}},
        FieldCase{"str_inline", TDFF_TYPE_STR, 4, {'a', 'b', 'c', 0}, 0x1111,
                  {0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 51, 0, 0, 0, 4, 0x9E, 0x9D, 0x9C, 0}},
        FieldCase{"u32_of_three", TDFF_TYPE_UINT32, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, 0,
                  {1, 0, 0, 0, 0x10, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 20, 0, 0, 0,
                   1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}},
        FieldCase{"date_out_of_line", TDFF_TYPE_DATE, 1, {0xE6, 0x07, 12, 0, 31, 0, 1, 0, 2, 0, 3, 0}, 0x1111,
                  {0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 61, 0, 0, 0, 1, 0, 0, 0, 20,
                   0x07, 0xE6, 0, 12, 0, 31, 0, 1, 0, 2, 0, 3}},
        FieldCase{"s8_empty", TDFF_TYPE_SINT8, 0, {}, 0,
                  {1, 0, 0, 0, 0x10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TdffFormat, RootIsReadFromTheOffsetTheHeaderNames) {
  // The reference document with eight filler bytes before its root.
  Bytes moved(tdfftest::kExampleLittle.begin(), tdfftest::kExampleLittle.begin() + 28);
  moved.insert(moved.end(), 8, 0xCC);
  moved.insert(moved.end(), tdfftest::kExampleLittle.begin() + 28, tdfftest::kExampleLittle.end());
  // 28 + 8 = 36, in the low byte of the little-endian root offset. Nothing else is patched:
  // offsets below the root are relative, so they survive the move.
  moved[8] = 36;
  for (int mode : {0, 1}) {
    CTdffData doc;
    ASSERT_EQ(doc.Load(moved.data(), static_cast<unsigned int>(moved.size()), mode), 0);
    unsigned int type = 0, count = 0, v[2] = {};
    const int p[] = {2, 3, -1};
    ASSERT_EQ(doc.GetValue(p, &type, &count, v, 2), 0) << mode;
    EXPECT_EQ(v[1], 8u);
  }
}
}  // namespace
