/*
 * Checks CTdffAccess, a stream over a memory buffer or a file that moves raw bytes and typed
 * values in a chosen byte order. Streams come from Open and go back through Close, which the
 * unique_ptr alias takes as its deleter. Reads, writes and seeks share one position, reported by
 * Tell. The memory tests pin the bounds, the typed cases run the same bytes through ReadValue and
 * WriteValue, and the file tests pin the errors for missing, short and write-only files.
 */
#include <cctype>
#include <cstring>
#include <memory>

#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;
using tdfftest::TempFile;

namespace {
using Stream = std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)>;
// The stream works on the bytes of b itself, as the write tests rely on, so b must outlive it and
// must not be resized meanwhile.
Stream Mem(Bytes& b, unsigned short endian = 0) {
  return Stream(CTdffAccess::Open(b.data(), static_cast<unsigned int>(b.size()), 6, endian), &CTdffAccess::Close);
}

TEST(TdffMemoryStream, StaysInsideItsBuffer) {
  Bytes b(8, 0xAB);
  Stream s = Mem(b);
  ASSERT_TRUE(s);
  // The position may stand at 8, just behind the last of the eight bytes, but not beyond it.
  EXPECT_EQ(s->Seek(8), 0);
  EXPECT_EQ(s->Seek(9), TDFF_ERR_MEMORY_ACCESS);
  ASSERT_EQ(s->Seek(6), 0);
  unsigned char out[2];
  EXPECT_EQ(s->Read(out, 2), 0);
  EXPECT_EQ(s->Read(out, 1), TDFF_ERR_MEMORY_ACCESS);
  // The refused read did not move the position; it still stands where the good two-byte read left
  // it.
  EXPECT_EQ(s->Tell(), 8u);
  EXPECT_EQ(s->Write(out, 1), TDFF_ERR_MEMORY_ACCESS);
  EXPECT_EQ(b, Bytes(8, 0xAB));
}

TEST(TdffMemoryStream, OpenRefusesNoBufferAndEmptyBuffer) {
  // A null buffer gives no stream at all, while a zero length gives a stream on which a read
  // fails, so the two need different checks by a caller.
  EXPECT_EQ(CTdffAccess::Open(nullptr, 4, 6, 0), nullptr);
  unsigned char one = 0;
  Stream s(CTdffAccess::Open(&one, 0, 6, 0), &CTdffAccess::Close);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Read(&one, 1), TDFF_ERR_MEMORY_ACCESS);
}

// Typed reads in both byte orders, from fixed bytes.
struct TypedCase {
  const char* name;
  unsigned int type;
  // Counted in units of the type: one rational is two 32-bit numbers, one date six 16-bit fields,
  // and a string counts its terminator.
  unsigned int count;
  Bytes stored;
  // In the cases below 0x1111 selects big-endian, while 0 and 0x2222 select little-endian.
  unsigned short endian;
  Bytes host;  // the value as the host sees it, as bytes of host integers
};

// Copies the integers' own memory, so the expected bytes follow the byte order of the machine that
// runs the test.
Bytes HostU16(std::initializer_list<unsigned short> v) {
  Bytes b(v.size() * 2);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}
// The copy size takes unsigned int to be four bytes wide.
Bytes HostU32(std::initializer_list<unsigned int> v) {
  Bytes b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

class TdffTypedValues : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TdffTypedValues, ReadAndWriteMirrorEachOther) {
  const TypedCase& c = GetParam();
  Bytes stored = c.stored;
  Stream in = Mem(stored, c.endian);
  // Eight spare bytes of 0xEE follow the value, so a small overrun shows up in the check below
  // instead of damaging other memory.
  Bytes got(c.host.size() + 8, 0xEE);
  ASSERT_EQ(in->ReadValue(got.data(), c.type, c.count), 0) << c.name;
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(c.host.size())), c.host) << c.name;
  EXPECT_EQ(got[c.host.size()], 0xEE) << c.name;  // nothing beyond the value
  EXPECT_EQ(in->Tell(), c.stored.size()) << c.name;

  Bytes written(c.stored.size(), 0);
  Stream out = Mem(written, c.endian);
  // Writing the host value back must reproduce the stored bytes exactly, so swapping and string
  // inversion are checked in both directions.
  ASSERT_EQ(out->WriteValue(c.host.data(), c.type, c.count), 0) << c.name;
  EXPECT_EQ(written, c.stored) << c.name;
}

// The bytes {1, 2, 3, 4} read as 0x04030201 in little-endian and 0x01020304 in big-endian. Strings
// are stored with their bits inverted apart from the final terminator, so 'a' (0x61) lies as 0x9E
// while 0 stays 0. For the offset type the count is a number of bytes, which pass through
// unswapped even under 0x1111.
INSTANTIATE_TEST_SUITE_P(
    Types, TdffTypedValues,
    ::testing::Values(
        TypedCase{"u32 little", TDFF_TYPE_UINT32, 1, {1, 2, 3, 4}, 0, HostU32({0x04030201})},
        TypedCase{"u32 big", TDFF_TYPE_UINT32, 1, {1, 2, 3, 4}, 0x1111, HostU32({0x01020304})},
        TypedCase{"s32 mark 2222 is little", TDFF_TYPE_SINT32, 1, {1, 2, 3, 4}, 0x2222, HostU32({0x04030201})},
        TypedCase{"u16 little", TDFF_TYPE_UINT16, 2, {0x34, 0x12, 0x02, 0x01}, 0, HostU16({0x1234, 0x0102})},
        TypedCase{"u16 big", TDFF_TYPE_UINT16, 2, {0x12, 0x34, 0x01, 0x02}, 0x1111, HostU16({0x1234, 0x0102})},
        TypedCase{"rational big", TDFF_TYPE_URATIONAL32, 1, {0, 0, 0, 1, 0, 0, 0, 2}, 0x1111, HostU32({1, 2})},
        TypedCase{"date big", TDFF_TYPE_DATE, 1, {0x07, 0xE6, 0, 12, 0, 31, 0, 23, 0, 59, 0, 58}, 0x1111,
                  HostU16({2022, 12, 31, 23, 59, 58})},
        TypedCase{"u8 never swapped", TDFF_TYPE_UINT8, 3, {1, 2, 3}, 0x1111, {1, 2, 3}},
        TypedCase{"string inverted", TDFF_TYPE_STR, 4,
                  {static_cast<unsigned char>(~'a'), static_cast<unsigned char>(~'b'),
                   static_cast<unsigned char>(~'c'), 0},
                  0x1111, {'a', 'b', 'c', 0}},
        TypedCase{"string of one byte", TDFF_TYPE_STR, 1, {0}, 0, {0}},
        TypedCase{"offset image raw", TDFF_TYPE_OFFSET, 4, {1, 0, 0, 0}, 0x1111, {1, 0, 0, 0}}),
    [](const auto& info) {
      // gtest allows letters, digits and underscores in a parameter name, so "u32 little" becomes
      // "u32_little". Case names must stay distinct after this replacement.
      std::string n = info.param.name;
      for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(TdffStream, WriteInt16FollowsTheMarkOnly) {
  for (auto [mark, expect] : {std::pair<unsigned short, Bytes>{0, {0x34, 0x12}},
                              {0x2222, {0x34, 0x12}},
                              {0x1111, {0x12, 0x34}}}) {
    Bytes b(2, 0);
    Stream s = Mem(b, mark);
    const unsigned short v = 0x1234;
    ASSERT_EQ(s->WriteInt16(&v, 1), 0);
    EXPECT_EQ(b, expect) << std::hex << mark;
  }
}

// A count of 0 makes WriteStr measure the text itself: "abc" gives three inverted letters plus a
// plain 0, so four bytes are written.
TEST(TdffStream, WriteStrWithoutCountTakesTheTerminator) {
  Bytes b(8, 0xEE);
  Stream s = Mem(b);
  const char text[] = "abc";
  ASSERT_EQ(s->WriteStr(reinterpret_cast<const unsigned char*>(text), 0), 0);
  EXPECT_EQ(s->Tell(), 4u);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[0], static_cast<unsigned char>(~'a'));
  EXPECT_STREQ(text, "abc");  // the caller's text is not changed
}

TEST(TdffStream, ValueDispatchRefusals) {
  Bytes b(32, 0);
  Stream s = Mem(b);
  // With nothing to read, a null target is accepted; the same null with count 1 is refused below.
  EXPECT_EQ(s->ReadValue(nullptr, TDFF_TYPE_UINT32, 0), 0);
  unsigned char buf[32];
  EXPECT_EQ(s->ReadValue(buf, 7, 1), TDFF_ERR_PARAM);
  // A date is accepted one at a time; a count of 2 is refused for reading and writing.
  EXPECT_EQ(s->ReadValue(buf, TDFF_TYPE_DATE, 2), TDFF_ERR_PARAM);
  EXPECT_EQ(s->WriteValue(buf, TDFF_TYPE_DATE, 2), TDFF_ERR_PARAM);
  EXPECT_EQ(s->ReadValue(nullptr, TDFF_TYPE_UINT8, 1), TDFF_ERR_PARAM);
  // A count whose byte size wraps 32 bits is refused before anything is read.
  EXPECT_EQ(s->ReadValue(buf, TDFF_TYPE_UINT32, 0x40000001u), TDFF_ERR_PARAM);
  // At 8 bytes each, 0x20000001 rationals come to 0x100000008, which would wrap to 8 and pass for
  // a small read. Likewise 0x40000001 four-byte values would wrap to 4.
  EXPECT_EQ(s->ReadValue(buf, TDFF_TYPE_URATIONAL32, 0x20000001u), TDFF_ERR_PARAM);
  EXPECT_EQ(s->Tell(), 0u);
}

// An entry is four 32-bit numbers: tag, type, count and value. With a null value pointer the
// fourth is not consumed, so the position stops at 12 and the caller can treat those bytes
// separately.
TEST(TdffStream, EntryReadsSixteenOrTwelveBytes) {
  Bytes b = {1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
  Stream s = Mem(b);
  int tag = 0;
  unsigned int type = 0, count = 0, value = 0;
  ASSERT_EQ(s->ReadEntry(&tag, &type, &count, &value), 0);
  EXPECT_EQ(s->Tell(), 16u);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(value, 9u);
  ASSERT_EQ(s->Seek(0), 0);
  ASSERT_EQ(s->ReadEntry(&tag, &type, &count, nullptr), 0);
  EXPECT_EQ(s->Tell(), 12u);
}

TEST(TdffFileStream, MissingFileGivesAStreamThatIsNotOpen) {
  TempFile f("missing.tdf");
  Stream s(CTdffAccess::Open(f.c_str(), 6, 0), &CTdffAccess::Close);
  ASSERT_TRUE(s);
  // A non-null stream does not mean an open file: callers have to ask IsOpen or expect
  // TDFF_ERR_FILE_OPEN from the first operation. A null name, by contrast, gives no stream.
  EXPECT_EQ(s->IsOpen(), 0);
  unsigned char b[4];
  EXPECT_EQ(s->Read(b, 4), TDFF_ERR_FILE_OPEN);
  EXPECT_EQ(s->Seek(0), TDFF_ERR_FILE_OPEN);
  EXPECT_EQ(CTdffAccess::Open(static_cast<const char*>(nullptr), 6, 0), nullptr);
}

TEST(TdffFileStream, ShortOrEmptyReadIsAReadError) {
  TempFile f("short.bin");
  f.Write({1, 2, 3});
  Stream s(CTdffAccess::Open(f.c_str(), 6, 0), &CTdffAccess::Close);
  ASSERT_TRUE(s && s->IsOpen());
  unsigned int v = 0;
  EXPECT_EQ(s->ReadInt32(&v, 1), TDFF_ERR_FILE_READ);  // three of four bytes came
  // Seeking to 3, exactly the end of the three-byte file, is accepted; the read after it is what
  // fails.
  ASSERT_EQ(s->Seek(3), 0);
  unsigned char b = 0;
  EXPECT_EQ(s->Read(&b, 1), TDFF_ERR_FILE_READ);       // nothing came
  unsigned int length = 0;
  ASSERT_EQ(s->GetLength(&length), 0);
  EXPECT_EQ(length, 3u);
}

TEST(TdffFileStream, WritesAndSeeksPastTheEndFillWithZeros) {
  TempFile f("write.bin");
  {
    // The inner scope closes the stream before the file is read back, so the written bytes are
    // complete on disk by then.
    Stream s(CTdffAccess::Open(f.c_str(), 7, 0x1111), &CTdffAccess::Close);
    ASSERT_TRUE(s && s->IsOpen());
    ASSERT_EQ(s->Seek(4), 0);
    const unsigned int v = 0x01020304;
    ASSERT_EQ(s->WriteInt32(&v, 1), 0);
    unsigned char b;
    EXPECT_EQ(s->Read(&b, 1), TDFF_ERR_FILE_READ);  // write-only mode
  }
  EXPECT_EQ(f.Read(), (Bytes{0, 0, 0, 0, 1, 2, 3, 4}));
}
}  // namespace
