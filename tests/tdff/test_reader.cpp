/*
 * Builds one small TDFF document in memory with the testkit writer and looks it up through
 * CTdffData, in little- and big-endian form, so a lookup rule has to hold in both. A path is an
 * int array closed by -1, and a lone -1 names the root directory. The fixture loads the image
 * before the body of each parameterised test runs. Two further tests go through files on disk and
 * pin down when a file is opened and how fresh its data is.
 */
#include <vector>

#include "testkit/tdff/TdffWriter.h"
#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;

namespace {

// Root: 1 = U32 {10, 20, 30}, 2 = U8 {} (count 0), 3 = dir {4 = U8 {0x2A}, 5 = dir {6 = S32 {-7}}},
// 8 = Str "hello".
class TdffReader : public ::testing::TestWithParam<unsigned short> {
 protected:
  // A failed load is fatal here, so gtest skips the test body instead of running lookups on an
  // unloaded document.
  void SetUp() override {
    zr::testkit::TdffWriter w;
    w.U32({1}, {10, 20, 30}).U8({2}, {}).U8({3, 4}, {0x2A}).S32({3, 5, 6}, {-7}).Str({8}, "hello");
    image_ = w.Image(GetParam());
    ASSERT_EQ(doc_.Load(image_.data(), static_cast<unsigned int>(image_.size()), 0), 0);
  }
  // Declared before doc_, so the bytes handed to Load by pointer are destroyed after the document.
  Bytes image_;
  CTdffData doc_;
};

TEST_P(TdffReader, ValueSizeQuery) {
  const int p[] = {1, -1};
  unsigned int type = 0, count = 0, v[3] = {};
  // A call with no room still fills in type and count, which is how a caller learns the size to
  // allocate. Capacity counts elements, not bytes: 2 is too small for {10, 20, 30} and 3 is
  // enough.
  EXPECT_EQ(doc_.GetValue(p, &type, &count, nullptr, 0), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(type, static_cast<unsigned int>(TDFF_TYPE_UINT32));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(doc_.GetValue(p, &type, &count, v, 2), TDFF_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(doc_.GetValue(p, &type, &count, v, 3), 0);
  EXPECT_EQ(v[2], 30u);
  const int empty[] = {2, -1};
  // With count 0 there is nothing to copy, so the size query itself succeeds.
  EXPECT_EQ(doc_.GetValue(empty, &type, &count, nullptr, 0), 0);
  EXPECT_EQ(count, 0u);
  char text[6] = {};
  const int s[] = {8, -1};
  // The string's count includes the terminator: five letters need room for 6.
  ASSERT_EQ(doc_.GetValue(s, &type, &count, text, 6), 0);
  EXPECT_STREQ(text, "hello");
}

TEST_P(TdffReader, PathCodes) {
  unsigned int type = 0, count = 0, v = 0;
  const int missing[] = {77, -1};
  const int throughValue[] = {1, 4, -1};
  const int deep[] = {3, 5, 6, -1};
  // An absent tag and a path that goes below a value give different codes: tag 1 holds numbers, so
  // step 4 cannot be taken from it.
  EXPECT_EQ(doc_.GetValue(missing, &type, &count, &v, 1), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(doc_.GetValue(throughValue, &type, &count, &v, 1), TDFF_ERR_PARAM);
  ASSERT_EQ(doc_.GetValue(deep, &type, &count, &v, 1), 0);
  EXPECT_EQ(static_cast<int>(v), -7);
  EXPECT_EQ(doc_.GetValue(nullptr, &type, &count, &v, 1), TDFF_ERR_PARAM);
}

TEST_P(TdffReader, Enumeration) {
  const int root[] = {-1};
  const int sub[] = {3, -1};
  unsigned int n = 0, count = 0;
  int tag = 0;
  ASSERT_EQ(doc_.GetEntryCount(root, &n), 0);
  EXPECT_EQ(n, 4u);
  // EnumTag takes an index, not a tag; the root's four entries have indexes 0 to 3, so 4 and -1
  // are both refused.
  EXPECT_EQ(doc_.EnumTag(root, 4, &tag, nullptr, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(doc_.EnumTag(root, -1, &tag, nullptr, nullptr), TDFF_ERR_NOTSUPPORT);
  ASSERT_EQ(doc_.EnumTag(root, 0, &tag, nullptr, &count), 0);  // count without type
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(doc_.GetEntryCount(sub, &n), 0);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(doc_.EnumTag(sub, 1, &tag, nullptr, nullptr), 0);
  EXPECT_EQ(tag, 5);
}

TEST_P(TdffReader, WholeDirectories) {
  std::vector<CEntryData> all;
  const int sub[] = {3, -1};
  ASSERT_EQ(doc_.GetValueAll(sub, all), 0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].GetTag(), 4);
  EXPECT_EQ(*static_cast<unsigned char*>(all[0].GetValuePtr()), 0x2A);
  // A subdirectory is listed as one entry of offset type; its own entries are not added to the
  // result.
  EXPECT_EQ(all[1].GetType(), static_cast<unsigned int>(TDFF_TYPE_OFFSET));
  ASSERT_EQ(doc_.GetValueAll(2, all), 0);  // index 2 of the root is entry 3
  // The vector already held two entries, so a size of 2 shows that the call replaces the content
  // and does not append.
  EXPECT_EQ(all.size(), 2u);
  // Index 0 is a plain value and index 4 is past the end; both give the same code here, whereas
  // EnumTag reports a bad index as TDFF_ERR_NOTSUPPORT.
  EXPECT_EQ(doc_.GetValueAll(0, all), TDFF_ERR_PARAM);
  EXPECT_EQ(doc_.GetValueAll(4, all), TDFF_ERR_PARAM);
  const int root[] = {-1};
  ASSERT_EQ(doc_.GetValueAll(root, all), 0);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].GetByteSize(), 6u);
  EXPECT_STREQ(static_cast<const char*>(all[3].GetValuePtr()), "hello");
}

TEST_P(TdffReader, EntryPoints) {
  ENTRY_POINT point;
  const int value[] = {3, 4, -1};
  const int sub[] = {3, 5, -1};
  const int root[] = {-1};
  EXPECT_EQ(doc_.GetEntryPoint(value, &point), TDFF_ERR_PARAM);
  EXPECT_EQ(doc_.GetEntryPoint(root, &point), TDFF_ERR_NOTSUPPORT);
  ASSERT_EQ(doc_.GetEntryPoint(sub, &point), 0);
  unsigned int type = 0, count = 0;
  int v = 0;
  const int six[] = {6, -1};
  // Paths given with an entry point are relative to it: {6} here means {3, 5, 6} from the root,
  // and the lone -1 below names directory 5 with its single entry.
  ASSERT_EQ(doc_.GetValue(six, &type, &count, &v, 1, &point), 0);
  EXPECT_EQ(v, -7);
  unsigned int n = 0;
  ASSERT_EQ(doc_.GetEntryCount(root, &n, &point), 0);
  EXPECT_EQ(n, 1u);
}

TEST_P(TdffReader, EditsAreRefused) {
  CDataFileDirectory* r = doc_.GetRoot();
  const int p[] = {1, -1};
  const unsigned char b = 1;
  CDirectoryEntry* e = nullptr;
  unsigned int size = 0;
  // Load is the one call in this list that a read-only root answers with success.
  EXPECT_EQ(r->Load(nullptr), 0);
  EXPECT_EQ(r->Save(nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->SetValue(p, TDFF_TYPE_UINT8, 1, &b), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->SetDirectoryEntry(p, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->DeleteDirectoryEntry(p), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->MoveDirectoryEntry(p, 0, 0), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->SortDirectoryEntry(p, 0), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->GetDirectoryEntry(p, &e, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(r->GetSize(&size), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(doc_.SetValue(p, TDFF_TYPE_UINT8, 1, &b), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(doc_.GetDirectoryEntry(p, &e), TDFF_ERR_NOTSUPPORT);
}

// The last argument names the instances, giving for example
// ByteOrders/TdffReader.PathCodes/little.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TdffReader, ::testing::Values(TDFF_ENDIAN_LITTLE, TDFF_ENDIAN_BIG),
                         [](const auto& info) { return info.param == TDFF_ENDIAN_BIG ? "big" : "little"; });

TEST(TdffReaderSource, MissingFileShowsAtTheFirstLookup) {
  tdfftest::TempFile f("absent.tdf");
  std::unique_ptr<CDataFileDirectory> r(CDataFileDirectory::NewDataFileDirectory(f.c_str(), 0));
  ASSERT_TRUE(r);
  unsigned int type = 0, count = 0;
  const int p[] = {1, -1};
  EXPECT_EQ(r->GetValue(p, &type, &count, nullptr, 0, nullptr), TDFF_ERR_FILE_OPEN);
  // A null name yields no object with second argument 0, but with 1 it yields an editable
  // directory.
  EXPECT_EQ(CDataFileDirectory::NewDataFileDirectory(static_cast<const char*>(nullptr), 0), nullptr);
  std::unique_ptr<CDataFileDirectory> e(CDataFileDirectory::NewDataFileDirectory(static_cast<const char*>(nullptr), 1));
  EXPECT_NE(dynamic_cast<CDataFileDirectoryEdit*>(e.get()), nullptr);
}

TEST(TdffReaderSource, EveryLookupReadsTheFileAsItIsNow) {
  tdfftest::TempFile f("changing.tdf");
  zr::testkit::TdffWriter w;
  w.U32({1}, {5});
  w.WriteFile(f.c_str(), TDFF_ENDIAN_LITTLE);
  CTdffData doc;
  ASSERT_EQ(doc.Load(f.c_str(), 0), 0);
  const int p[] = {1, -1};
  unsigned int type = 0, count = 0, v = 0;
  ASSERT_EQ(doc.GetValue(p, &type, &count, &v, 1), 0);
  EXPECT_EQ(v, 5u);
  // Setting an existing path with the same type replaces its value, so the second file holds 6
  // alone.
  w.U32({1}, {6});
  w.WriteFile(f.c_str(), TDFF_ENDIAN_BIG);  // the mark is read again as well
  ASSERT_EQ(doc.GetValue(p, &type, &count, &v, 1), 0);
  EXPECT_EQ(v, 6u);
}
}  // namespace
