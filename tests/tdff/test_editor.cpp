/*
 * Drives CDataFileDirectoryEdit directly: building trees by path, reordering, deleting and copying
 * entries, computing sizes, and loading images into empty or filled directories. Most tests make a
 * tree with SetValue, change it, and then check the tag order or the saved bytes through small
 * helpers. Paths are int arrays ended by -1, and {-1} alone means the directory itself. The images
 * are bare directories without the 28-byte file header, except in the last test, which loads
 * complete files through CTdffData.
 */
#include <functional>
#include <vector>

#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;

namespace {

// Saves into a buffer of exactly the length GetSize gives. Tell must then equal that size, so each
// use also checks that GetSize and Save agree.
Bytes ImageOf(CDataFileDirectoryEdit& dir) {
  unsigned int size = 0;
  EXPECT_EQ(dir.GetSize(&size), 0);
  Bytes b(size, 0);
  std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> s(CTdffAccess::Open(b.data(), size, 7, 0),
                                                          &CTdffAccess::Close);
  EXPECT_EQ(dir.Save(s.get()), 0);
  EXPECT_EQ(s->Tell(), size);
  return b;
}

// Asks for index 0, 1, 2 and so on until EnumTag returns an error, which marks the end. A path
// that names no directory therefore gives an empty list, just like an empty directory.
std::vector<int> Tags(CDataFileDirectoryEdit& dir, std::vector<int> path = {-1}) {
  std::vector<int> tags;
  int tag = 0;
  for (int i = 0; dir.EnumTag(path.data(), i, &tag, nullptr, nullptr, nullptr) == 0; ++i) tags.push_back(tag);
  return tags;
}

// path comes without its end mark, which is added here; {7, 2} sets entry 2 in sub-directory 7,
// creating 7 when it isn't there.
void SetU32(CDataFileDirectoryEdit& dir, std::vector<int> path, unsigned int v) {
  path.push_back(-1);
  ASSERT_EQ(dir.SetValue(path.data(), TDFF_TYPE_UINT32, 1, &v), 0);
}

// An empty directory is still its 4-byte entry count of 0, and loading it must consume just these
// 4 bytes.
TEST(TdffEditor, EmptyDirectoryIsFourZeroBytes) {
  CDataFileDirectoryEdit dir;
  EXPECT_EQ(ImageOf(dir), Bytes(4, 0));
  Bytes zero(4, 0);
  std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> s(CTdffAccess::Open(zero.data(), 4, 6, 0),
                                                          &CTdffAccess::Close);
  ASSERT_EQ(dir.Load(s.get()), 0);
  EXPECT_EQ(s->Tell(), 4u);
  EXPECT_EQ(dir.EntryCount(), 0u);
}

TEST(TdffEditor, SetValueCreatesThePath) {
  CDataFileDirectoryEdit dir;
  const unsigned short v = 0xBEEF;
  const int path[] = {0x100, 5, -1};
  ASSERT_EQ(dir.SetValue(path, TDFF_TYPE_UINT16, 1, &v), 0);
  CDirectoryEntry* e = nullptr;
  const int outer[] = {0x100, -1};
  ASSERT_EQ(dir.GetDirectoryEntry(outer, &e, nullptr), 0);
  EXPECT_EQ(e->GetType(), static_cast<unsigned int>(TDFF_TYPE_OFFSET));
  EXPECT_EQ(Tags(dir, {0x100, -1}), std::vector<int>{5});
  unsigned int type = 0, count = 0;
  unsigned short out = 0;
  ASSERT_EQ(dir.GetValue(path, &type, &count, &out, 1, nullptr), 0);
  EXPECT_EQ(out, 0xBEEF);
  // Size query: type and count with the buffer-too-small code.
  EXPECT_EQ(dir.GetValue(path, &type, &count, nullptr, 0, nullptr), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(type, static_cast<unsigned int>(TDFF_TYPE_UINT16));
  EXPECT_EQ(count, 1u);
}

TEST(TdffEditor, MoveSortAndDelete) {
  CDataFileDirectoryEdit dir;
  for (int t : {10, 20, 30}) SetU32(dir, {t}, static_cast<unsigned int>(t));
  const int here[] = {-1};
  // The target index holds after the entry was taken out: {10, 20, 30} loses 10, and 10 goes back
  // in at 2, behind 30. Both indexes must be below the count, here 3, but they fail with different
  // codes.
  ASSERT_EQ(dir.MoveDirectoryEntry(here, 0, 2), 0);
  EXPECT_EQ(Tags(dir), (std::vector<int>{20, 30, 10}));
  EXPECT_EQ(dir.MoveDirectoryEntry(here, 0, 3), TDFF_ERR_PARAM);
  EXPECT_EQ(dir.MoveDirectoryEntry(here, 3, 0), TDFF_ERR_UNKNOWN);

  SetU32(dir, {-5}, 1);
  SetU32(dir, {3}, 1);
  // 0 sorts upwards and 1 downwards. Tags compare as signed numbers, so -5 comes before 3; as
  // unsigned it would be the largest.
  ASSERT_EQ(dir.SortDirectoryEntry(here, 0), 0);
  EXPECT_EQ(Tags(dir), (std::vector<int>{-5, 3, 10, 20, 30}));
  ASSERT_EQ(dir.SortDirectoryEntry(here, 1), 0);
  EXPECT_EQ(Tags(dir), (std::vector<int>{30, 20, 10, 3, -5}));

  const int gone[] = {10, -1};
  ASSERT_EQ(dir.DeleteDirectoryEntry(gone), 0);
  EXPECT_EQ(Tags(dir), (std::vector<int>{30, 20, 3, -5}));
  EXPECT_EQ(dir.DeleteDirectoryEntry(gone), TDFF_ERR_NOTSUPPORT);

  // In a sub-directory, and a deleted OFFSET entry takes its subtree along.
  SetU32(dir, {7, 2}, 1);
  SetU32(dir, {7, 1}, 1);
  const int sub[] = {7, -1};
  ASSERT_EQ(dir.SortDirectoryEntry(sub, 0), 0);
  EXPECT_EQ(Tags(dir, {7, -1}), (std::vector<int>{1, 2}));
  ASSERT_EQ(dir.DeleteDirectoryEntry(sub), 0);
  unsigned int n = 0;
  EXPECT_EQ(dir.GetEntryCount(sub, &n, nullptr), TDFF_ERR_NOTSUPPORT);
}

TEST(TdffEditor, GetSizeCountsOutOfLineDataAndSubDirectories) {
  CDataFileDirectoryEdit dir;
  unsigned int size = 0;
  const unsigned char b = 0x2A;
  const int p7[] = {7, -1};
  // One byte fits the entry's 4-byte value field and needs no data behind the table, so the size
  // is 4 for the count plus 16 for the entry.
  ASSERT_EQ(dir.SetValue(p7, TDFF_TYPE_UINT8, 1, &b), 0);
  ASSERT_EQ(dir.GetSize(&size), 0);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(ImageOf(dir), (Bytes{1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x2A, 0, 0, 0}));
  const unsigned int three[3] = {1, 2, 3};
  const int p8[] = {8, -1};
  ASSERT_EQ(dir.SetValue(p8, TDFF_TYPE_UINT32, 3, three), 0);
  ASSERT_EQ(dir.GetSize(&size), 0);
  // Three UINT32 values take 12 bytes, more than the value field holds, so they go behind the
  // table of 4 + 2 * 16 = 36 bytes. Entry 8 starts at 20, which puts its value field at 20 + 12 =
  // 32.
  EXPECT_EQ(size, 4u + 32 + 12);
  const Bytes img = ImageOf(dir);
  EXPECT_EQ(img[32], 36);  // value field of entry 8: just after the table
  SetU32(dir, {9, 1}, 5);  // sub-directory of 20 bytes
  ASSERT_EQ(dir.GetSize(&size), 0);
  // The third entry makes the table 4 + 48 bytes; the 12 bytes of data stay, and the sub-directory
  // adds 4 + 16, as its single UINT32 is inline. The sum is 84.
  EXPECT_EQ(size, 4u + 48 + 12 + 20);
  EXPECT_EQ(dir.GetSize(nullptr), TDFF_ERR_PARAM);
}

// Every refused edit leaves the saved image exactly as before.
struct RefusedEdit {
  const char* name;
  int expected;
  std::function<int(CDataFileDirectoryEdit&)> edit;
};

class TdffEditorRefusal : public ::testing::TestWithParam<RefusedEdit> {};

// The cases build on this tree: entry 1 is UINT16 {1, 2} and entry 2 a directory with entry 3.
// Comparing whole images also shows leftovers of a half-done edit, such as directories created on
// the way to the failure.
TEST_P(TdffEditorRefusal, LeavesTheTreeUnchanged) {
  CDataFileDirectoryEdit dir;
  const unsigned short h[2] = {1, 2};
  const int p1[] = {1, -1};
  ASSERT_EQ(dir.SetValue(p1, TDFF_TYPE_UINT16, 2, h), 0);
  SetU32(dir, {2, 3}, 4);
  const Bytes before = ImageOf(dir);
  EXPECT_EQ(GetParam().edit(dir), GetParam().expected) << GetParam().name;
  EXPECT_EQ(ImageOf(dir), before) << GetParam().name;
}

const unsigned int kU32[2] = {1, 2};
// new_path_then_bad_type names directories 9 and 8 that don't exist yet, so neither may remain
// after the type is refused. move_past_end asks for index 2 in a root of two entries.
// path_starting_with_end names no entry, which SetValue needs, although the same {-1} is a valid
// directory for MoveDirectoryEntry.
INSTANTIATE_TEST_SUITE_P(
    Edits, TdffEditorRefusal,
    ::testing::Values(
        RefusedEdit{"other_type", TDFF_ERR_PARAM,
                    [](auto& d) { const int p[] = {1, -1}; return d.SetValue(p, TDFF_TYPE_UINT32, 1, kU32); }},
        RefusedEdit{"through_a_value", TDFF_ERR_PARAM,
                    [](auto& d) { const int p[] = {1, 5, -1}; return d.SetValue(p, TDFF_TYPE_UINT32, 1, kU32); }},
        RefusedEdit{"new_path_then_bad_type", TDFF_ERR_UNKNOWN,
                    [](auto& d) { const int p[] = {9, 8, 7, -1}; return d.SetValue(p, 7, 1, kU32); }},
        RefusedEdit{"null_data", TDFF_ERR_PARAM,
                    [](auto& d) { const int p[] = {9, -1}; return d.SetValue(p, TDFF_TYPE_UINT8, 3, nullptr); }},
        RefusedEdit{"path_starting_with_end", TDFF_ERR_PARAM,
                    [](auto& d) { const int p[] = {-1}; return d.SetValue(p, TDFF_TYPE_UINT8, 1, kU32); }},
        RefusedEdit{"copy_over_other_type", TDFF_ERR_PARAM,
                    [](auto& d) {
                      // The source stays with the unique_ptr, as SetDirectoryEntry takes a copy.
                      // The path names the target directory and the entry brings its own tag, so
                      // tag 1 meets the UINT16 entry 1 in the root.
                      std::unique_ptr<CDirectoryEntry> src(CDirectoryEntry::NewDirectoryEntry(1, TDFF_TYPE_UINT32));
                      src->SetData(kU32, 2);
                      const int p[] = {-1};
                      return d.SetDirectoryEntry(p, src.get());
                    }},
        RefusedEdit{"copy_below_a_value", TDFF_ERR_PARAM,
                    [](auto& d) {
                      // 6 and 7 are made on the way; the copy then fails (no entry may have tag -1)
                      std::unique_ptr<CDirectoryEntry> src(CDirectoryEntry::NewDirectoryEntry(-1, TDFF_TYPE_UINT32));
                      const int p[] = {6, 7, -1};
                      return d.SetDirectoryEntry(p, src.get());
                    }},
        RefusedEdit{"delete_missing", TDFF_ERR_NOTSUPPORT,
                    [](auto& d) { const int p[] = {2, 9, -1}; return d.DeleteDirectoryEntry(p); }},
        RefusedEdit{"move_past_end", TDFF_ERR_PARAM,
                    [](auto& d) { const int p[] = {-1}; return d.MoveDirectoryEntry(p, 0, 2); }},
        RefusedEdit{"sort_a_value", TDFF_ERR_PARAM,
                    [](auto& d) { const int p[] = {1, -1}; return d.SortDirectoryEntry(p, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TdffEditor, SetDirectoryEntryCopiesValuesAndSubTrees) {
  CDataFileDirectoryEdit src;
  SetU32(src, {4, 1}, 11);
  SetU32(src, {4, 2}, 22);
  CDirectoryEntry* four = nullptr;
  const int p4[] = {4, -1};
  ASSERT_EQ(src.GetDirectoryEntry(p4, &four, nullptr), 0);

  CDataFileDirectoryEdit dst;
  const int at[] = {50, 60, -1};
  // Directories 50 and 60 are created on the way, and the copied entry keeps its tag 4, so its
  // entry 2 is found under {50, 60, 4, 2}.
  ASSERT_EQ(dst.SetDirectoryEntry(at, four), 0);
  unsigned int type = 0, count = 0, v = 0;
  const int p[] = {50, 60, 4, 2, -1};
  ASSERT_EQ(dst.GetValue(p, &type, &count, &v, 1, nullptr), 0);
  EXPECT_EQ(v, 22u);
  // The copy is independent of the source.
  SetU32(src, {4, 2}, 99);
  ASSERT_EQ(dst.GetValue(p, &type, &count, &v, 1, nullptr), 0);
  EXPECT_EQ(v, 22u);
  // An existing entry of the same type takes the new value.
  std::unique_ptr<CDirectoryEntry> s2(CDirectoryEntry::NewDirectoryEntry(2, TDFF_TYPE_UINT32));
  const unsigned int pair[2] = {5, 6};
  ASSERT_EQ(s2->SetData(pair, 2), 0);
  const int sub[] = {50, 60, 4, -1};
  // Entry 2 is already there as UINT32, so it takes the new value and its count grows from 1 to 2.
  ASSERT_EQ(dst.SetDirectoryEntry(sub, s2.get()), 0);
  unsigned int out[2] = {};
  ASSERT_EQ(dst.GetValue(p, &type, &count, out, 2, nullptr), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(out[1], 6u);
}

TEST(TdffEditor, LookupCodes) {
  CDataFileDirectoryEdit dir;
  SetU32(dir, {1}, 1);
  SetU32(dir, {2, 3}, 1);
  unsigned int n = 0, type = 0, count = 0;
  int tag = 0;
  const int value[] = {1, -1};
  const int root[] = {-1};
  const int sub[] = {2, -1};
  // Path {1, -1} names a value where a directory is needed, which gives TDFF_ERR_PARAM; an index
  // outside the two root entries gives TDFF_ERR_NOTSUPPORT.
  EXPECT_EQ(dir.GetEntryCount(value, &n, nullptr), TDFF_ERR_PARAM);
  EXPECT_EQ(dir.EnumTag(value, 0, &tag, nullptr, nullptr, nullptr), TDFF_ERR_PARAM);
  EXPECT_EQ(dir.EnumTag(root, 2, &tag, nullptr, nullptr, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(dir.EnumTag(root, -1, &tag, nullptr, nullptr, nullptr), TDFF_ERR_NOTSUPPORT);
  std::vector<CEntryData> all;
  EXPECT_EQ(dir.GetValueAll(root, all, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(dir.GetValueAll(0, all, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(dir.GetEntryPoint(value, nullptr), TDFF_ERR_PARAM);
  ENTRY_POINT point;
  EXPECT_EQ(dir.GetEntryPoint(value, &point), TDFF_ERR_PARAM);
  EXPECT_EQ(dir.GetEntryPoint(root, &point), TDFF_ERR_PARAM);
  ASSERT_EQ(dir.GetEntryPoint(sub, &point), 0);
  const int three[] = {3, -1};
  unsigned int v = 0;
  // With an entry point the path starts at that directory, so {3} finds the value under 2; from
  // the root, tag 3 doesn't exist. The path {-1} likewise means the sub-directory itself, with its
  // one entry.
  EXPECT_EQ(dir.GetValue(three, &type, &count, &v, 1, &point), 0);
  EXPECT_EQ(dir.GetValue(three, &type, &count, &v, 1, nullptr), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(dir.GetEntryCount(root, &n, &point), 0);
  EXPECT_EQ(n, 1u);
}

TEST(TdffEditor, UnknownTypeInAFileFailsTheLoad) {
  // One entry with tag 7 and type 7; the type is refused, and no half-read entry may stay in the
  // directory.
  Bytes b = {1, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> s(
      CTdffAccess::Open(b.data(), static_cast<unsigned int>(b.size()), 6, 0), &CTdffAccess::Close);
  CDataFileDirectoryEdit dir;
  EXPECT_EQ(dir.Load(s.get()), TDFF_ERR_ALLOC_MEM);
  EXPECT_EQ(dir.EntryCount(), 0u);
}
}  // namespace

namespace {
TEST(TdffEditor, LoadingIntoAFilledDirectoryMerges) {
  // Image of one directory: entry 1 = U8 {7}, entry 3 = U8 {9}.
  Bytes image = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0,
                 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0};
  // Opens a new stream for each load, so each one starts at byte 0 of the image.
  auto load = [&](CDataFileDirectoryEdit& dir) {
    std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> s(
        CTdffAccess::Open(image.data(), static_cast<unsigned int>(image.size()), 6, 0), &CTdffAccess::Close);
    return dir.Load(s.get());
  };
  CDataFileDirectoryEdit dir;
  const unsigned char one = 1;
  const int p1[] = {1, -1}, p2[] = {2, -1};
  ASSERT_EQ(dir.SetValue(p1, TDFF_TYPE_UINT8, 1, &one), 0);
  ASSERT_EQ(dir.SetValue(p2, TDFF_TYPE_UINT8, 1, &one), 0);
  ASSERT_EQ(load(dir), 0);
  // Entry 1 is updated in its place, entry 2 isn't in the image and stays, and entry 3 is added at
  // the end.
  EXPECT_EQ(Tags(dir), (std::vector<int>{1, 2, 3}));
  unsigned int type = 0, count = 0;
  unsigned char v = 0;
  ASSERT_EQ(dir.GetValue(p1, &type, &count, &v, 1, nullptr), 0);
  EXPECT_EQ(v, 7);  // the existing entry took the loaded value

  CDataFileDirectoryEdit other;
  const unsigned short h = 1;
  ASSERT_EQ(other.SetValue(p1, TDFF_TYPE_UINT16, 1, &h), 0);
  EXPECT_EQ(load(other), TDFF_ERR_PARAM);  // never re-read in another type
}
}  // namespace

namespace {
// A tag met again with a value of count 0 carries nothing: the value loaded
// first stays. A count-0 value first and a real one after gives the real one.
// Root: tag 1 UINT8 {5}, tag 1 UINT8 count 0, tag 2 UINT16 count 0, tag 2
// UINT16 {7}; written out by hand in both byte orders.
TEST(TdffEditor, RepeatedTagWithCountZeroKeepsTheValue) {
  const Bytes little = {
      0x54, 0x44, 0x46, 0x46, 0x00, 0x00, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x00,  // header
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // reserved
      0x04, 0x00, 0x00, 0x00,                                                  // 4 entries
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
  // Inline values start at the first byte of the 4-byte field, and the swap covers the element,
  // not the field: UINT16 7 is 00 07 00 00 here and 07 00 00 00 above, while UINT8 5 looks the
  // same in both.
  const Bytes big = {
      0x54, 0x44, 0x46, 0x46, 0x11, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x1C,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x00, 0x00, 0x00, 0x04,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00};
  for (const Bytes* file : {&little, &big}) {
    const char* order = file == &little ? "little-endian" : "big-endian";
    Bytes image = *file;
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1), 0) << order;
    ASSERT_NE(doc.GetEditor(), nullptr) << order;
    // Four entries in the file become two, as each repeated tag is merged into its first entry.
    EXPECT_EQ(Tags(*doc.GetEditor()), (std::vector<int>{1, 2})) << order;
    const int p1[] = {1, -1}, p2[] = {2, -1};
    unsigned int type = 0, count = 0;
    unsigned char byte = 0;
    ASSERT_EQ(doc.GetValue(p1, &type, &count, &byte, 1), 0) << order;
    EXPECT_EQ(count, 1u) << order;
    EXPECT_EQ(byte, 5) << order;
    unsigned short word = 0;
    ASSERT_EQ(doc.GetValue(p2, &type, &count, &word, 2), 0) << order;
    EXPECT_EQ(count, 1u) << order;
    EXPECT_EQ(word, 7) << order;
  }
}
}  // namespace
