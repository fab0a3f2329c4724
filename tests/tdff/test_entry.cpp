/*
 * Exercises single directory entries: which class and element size a type code yields, where the
 * value bytes are kept, and which error code each misuse returns. Entries come from Make, which
 * wraps the factory's raw pointer so that it is deleted with the test; SetData then fills the
 * entry, and GetCount, IsOffset and GetData show the effect. The tests share no entry, so their
 * order does not matter. CEntryData, a record with its own buffer, is tested without the factory.
 */
#include <cstring>
#include <memory>

#include "tests/tdff/TdffTestUtil.h"

namespace {
using Entry = std::unique_ptr<CDirectoryEntry>;
// The factory takes the tag first and the type second, the reverse of Make; both are integers, so
// a swap would compile. An unknown type gives an empty pointer.
Entry Make(unsigned int type, int tag = 9) { return Entry(CDirectoryEntry::NewDirectoryEntry(tag, type)); }

TEST(TdffEntry, FactoryMakesOneClassPerTypeCode) {
  struct { unsigned int type; unsigned int size; } const kTypes[] = {
      {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {6, 4}, {25, 8}, {26, 8}, {51, 1}, {61, 12}, {71, 1}, {99, 1}};
  for (auto t : kTypes) {
    Entry e = Make(t.type);
    ASSERT_TRUE(e) << t.type;
    EXPECT_EQ(e->GetType(), t.type);
    EXPECT_EQ(e->GetElementSize(), t.size);
    EXPECT_EQ(CDirectoryEntry::GetTypeSize(t.type), t.size);
    EXPECT_EQ(e->GetTag(), 9);
  }
  EXPECT_NE(dynamic_cast<CDirectoryEntrySINT8*>(Make(2).get()), nullptr);
  for (unsigned int bad : {0u, 7u, 24u, 100u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(Make(bad)) << bad;
    EXPECT_EQ(CDirectoryEntry::GetTypeSize(bad), 0u);
  }
}

// Inline up to four bytes, an owned array above.
struct InlineCase {
  unsigned int type;
  unsigned int count;
  int inlineExpected;
};

class TdffEntryInline : public ::testing::TestWithParam<InlineCase> {};

TEST_P(TdffEntryInline, PlacesTheValueByItsSize) {
  const auto c = GetParam();
  Entry e = Make(c.type);
  unsigned char src[64];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<unsigned char>(i + 1);
  ASSERT_EQ(e->SetData(src, c.count), 0);
  EXPECT_EQ(e->GetCount(), c.count);
  EXPECT_EQ(e->IsOffset(), c.inlineExpected ? 0 : 1);
  void* where = nullptr;
  ASSERT_EQ(e->GetOffset(&where), 0);
  const std::size_t n = static_cast<std::size_t>(e->GetElementSize()) * c.count;
  EXPECT_EQ(std::memcmp(where, src, n), 0);
  // Inline bytes live inside the entry object itself.
  const auto* self = reinterpret_cast<const unsigned char*>(e.get());
  const auto* w = static_cast<const unsigned char*>(where);
  // The limit is the size of the base class, so inline bytes must lie in the base part and not in
  // a member added by a derived class.
  EXPECT_EQ(w > self && w < self + sizeof(CDirectoryEntry), c.inlineExpected == 1);
  unsigned char out[64] = {};
  ASSERT_EQ(e->GetData(out, c.count), 0);
  EXPECT_EQ(std::memcmp(out, src, n), 0);
}

// The counts sit on both sides of four bytes: two UINT16 take 4 and stay inline, three SINT16 take
// 6 and do not. One rational takes 8 and one date 12, so these need an array even for a single
// element.
INSTANTIATE_TEST_SUITE_P(Sizes, TdffEntryInline,
                         ::testing::Values(InlineCase{TDFF_TYPE_UINT8, 4, 1}, InlineCase{TDFF_TYPE_UINT8, 5, 0},
                                           InlineCase{TDFF_TYPE_UINT16, 2, 1}, InlineCase{TDFF_TYPE_SINT16, 3, 0},
                                           InlineCase{TDFF_TYPE_UINT32, 1, 1}, InlineCase{TDFF_TYPE_UINT32, 2, 0},
                                           InlineCase{TDFF_TYPE_URATIONAL32, 1, 0},
                                           InlineCase{TDFF_TYPE_DATE, 1, 0}, InlineCase{TDFF_TYPE_UNDEFINE, 40, 0}));

TEST(TdffEntry, GetDataNeedsRoomForTheWholeValue) {
  Entry e = Make(TDFF_TYPE_UINT8);
  const unsigned char four[4] = {1, 2, 3, 4};
  ASSERT_EQ(e->SetData(four, 4), 0);
  unsigned char out[4] = {};
  EXPECT_EQ(e->GetData(out, 3), TDFF_ERR_INSUFFICENT_BUFFER);
  // Byte entries check the room before the pointer: null with room 0 is reported as too small, and
  // null with enough room as a bad parameter.
  EXPECT_EQ(e->GetData(nullptr, 0), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(e->GetData(nullptr, 4), TDFF_ERR_PARAM);
  ASSERT_EQ(e->GetData(out, 4), 0);
  EXPECT_EQ(std::memcmp(out, four, 4), 0);

  Entry w = Make(TDFF_TYPE_UINT32);
  const unsigned int three[3] = {1, 2, 3};
  ASSERT_EQ(w->SetData(three, 3), 0);
  unsigned int o[3] = {};
  // Room is counted in elements, not bytes: 2 is one short of the three stored.
  EXPECT_EQ(w->GetData(o, 2), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(w->GetData(nullptr, 0), 0);  // the wider families treat this as "nothing asked"
}

TEST(TdffEntry, NullDataEmptiesBytesButLeavesWiderValues) {
  Entry b = Make(TDFF_TYPE_UINT8);
  Entry h = Make(TDFF_TYPE_UINT16);
  const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
  const unsigned short halves[3] = {1, 2, 3};
  ASSERT_EQ(b->SetData(bytes, 6), 0);
  ASSERT_EQ(h->SetData(halves, 3), 0);
  EXPECT_EQ(b->SetData(nullptr, 2), TDFF_ERR_PARAM);
  EXPECT_EQ(h->SetData(nullptr, 2), TDFF_ERR_PARAM);
  EXPECT_EQ(b->GetCount(), 6u);
  // Both calls return 0, yet only the byte entry is emptied, so a caller cannot tell from the
  // return value whether the old value is gone.
  ASSERT_EQ(b->SetData(nullptr, 0), 0);
  ASSERT_EQ(h->SetData(nullptr, 0), 0);
  EXPECT_EQ(b->GetCount(), 0u);
  EXPECT_EQ(h->GetCount(), 3u);
}

TEST(TdffEntry, StringKeepsItsTerminator) {
  Entry s = Make(TDFF_TYPE_STR);
  // A count of 0 makes the entry measure the text itself: 3 characters and the terminator give 4,
  // which still fits inline.
  ASSERT_EQ(s->SetData("abc", 0), 0);
  EXPECT_EQ(s->GetCount(), 4u);
  EXPECT_EQ(s->IsOffset(), 0);
  char out[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(s->GetData(out, 4), 0);
  EXPECT_STREQ(out, "abc");
  ASSERT_EQ(s->SetData("longer text", 0), 0);
  EXPECT_EQ(s->GetCount(), 12u);
  EXPECT_EQ(s->IsOffset(), 1);
  EXPECT_EQ(s->SetData(nullptr, 0), 0);
  EXPECT_EQ(s->GetCount(), 12u);
}

TEST(TdffEntry, SizeAndStorageAccess) {
  Entry w = Make(TDFF_TYPE_UINT32);
  const unsigned int one = 7;
  ASSERT_EQ(w->SetData(&one, 1), 0);
  unsigned char* storage = new unsigned char[4];
  // One UINT32 is held inline, so there is no array to replace. The refused storage still belongs
  // to the caller, which has to delete it.
  EXPECT_EQ(w->SetOffset(storage), TDFF_ERR_NOTSUPPORT);
  delete[] storage;
  const unsigned int two[2] = {1, 2};
  ASSERT_EQ(w->SetData(two, 2), 0);
  // SetOffset is given no length, so the new array must match the current count: 2 elements of 4
  // bytes.
  auto* fresh = new unsigned char[8];
  const unsigned int repl[2] = {5, 6};
  std::memcpy(fresh, repl, 8);
  ASSERT_EQ(w->SetOffset(fresh), 0);  // taken over by the entry
  unsigned int out[2] = {};
  ASSERT_EQ(w->GetData(out, 2), 0);
  EXPECT_EQ(out[1], 6u);
  unsigned int size = 0, count = 0;
  ASSERT_EQ(w->GetSize(&size, &count), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(w->GetSize(nullptr, &count), TDFF_ERR_PARAM);

  Entry o = Make(TDFF_TYPE_OFFSET);
  EXPECT_EQ(o->GetSize(&size, &count), TDFF_ERR_NOTSUPPORT);
  // An empty sub-directory is just its 4-byte entry count, and GetCount gives the size of that
  // image in bytes.
  EXPECT_EQ(o->GetCount(), 4u);
  EXPECT_EQ(o->IsDFDOffset(), 1);
}

TEST(TdffEntry, OffsetEntryCarriesItsSubDirectoryImage) {
  Entry o = Make(TDFF_TYPE_OFFSET);
  auto* dir = static_cast<CDirectoryEntryOFFSET*>(o.get())->GetDirectory();
  const unsigned char v = 0x2A;
  const int p[] = {7, -1};
  ASSERT_EQ(dir->SetValue(p, TDFF_TYPE_UINT8, 1, &v), 0);
  // 4 bytes of entry count plus one 16-byte entry of tag, type, count and value field.
  EXPECT_EQ(o->GetCount(), 20u);
  tdfftest::Bytes image(20, 0xEE);
  EXPECT_EQ(o->GetData(image.data(), 19), TDFF_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(o->GetData(image.data(), 20), 0);
  EXPECT_EQ(image, (tdfftest::Bytes{1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x2A, 0, 0, 0}));

  Entry copy = Make(TDFF_TYPE_OFFSET);
  ASSERT_EQ(copy->SetData(image.data(), 20), 0);
  EXPECT_EQ(copy->GetCount(), 20u);
  tdfftest::Bytes damaged = image;
  // Nine entries would need 4 + 9 x 16 = 148 bytes.
  damaged[0] = 9;  // nine entries in twenty bytes
  EXPECT_NE(copy->SetData(damaged.data(), 20), 0);
  EXPECT_EQ(copy->GetCount(), 20u);  // unchanged by the failed load
}

TEST(TdffEntryData, SizeQueryAndDeepCopy) {
  CEntryData d;
  EXPECT_EQ(d.GetType(), 99u);
  ASSERT_EQ(d.SetInfo(7, TDFF_TYPE_UINT16, 5), 0);
  EXPECT_EQ(d.GetByteSize(), 10u);
  std::memcpy(d.GetValuePtr(), "0123456789", 10);
  char out[10];
  // Here the room is in bytes, unlike GetData: the record has 5 elements, yet 9 is too small for
  // its 10 bytes.
  EXPECT_EQ(d.GetValue(out, 9), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(d.GetValue(nullptr, 10), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(d.GetValue(nullptr, 0), 0);
  CEntryData copy(d);
  ASSERT_NE(copy.GetValuePtr(), d.GetValuePtr());
  static_cast<char*>(d.GetValuePtr())[0] = 'X';
  ASSERT_EQ(copy.GetValue(out, 10), 0);
  EXPECT_EQ(std::memcmp(out, "0123456789", 10), 0);
  EXPECT_EQ(copy.GetTag(), 7);
  // A size that wraps 32 bits is refused and leaves the record as it was.
  EXPECT_EQ(d.SetInfo(1, TDFF_TYPE_UINT32, 0x40000001u), TDFF_ERR_PARAM);
  EXPECT_EQ(d.GetByteSize(), 10u);
  EXPECT_EQ(d.SetInfo(1, TDFF_TYPE_UINT32, 0), 0);
  EXPECT_EQ(d.GetValuePtr(), nullptr);
}

TEST(TdffEntry, SizesThatWrapAreRefused) {
  Entry w = Make(TDFF_TYPE_UINT32);
  const unsigned int v = 1;
  ASSERT_EQ(w->SetData(&v, 1), 0);
  EXPECT_EQ(w->IsOffset(0x40000001u), 1);  // 4 x 0x40000001 does not wrap to 4
  // Kept to 32 bits, the size would be 4 and this would pass as a one-element write; it must be
  // refused with the old value kept.
  EXPECT_EQ(w->SetData(&v, 0x40000001u), TDFF_ERR_PARAM);
  EXPECT_EQ(w->GetCount(), 1u);
}
}  // namespace
