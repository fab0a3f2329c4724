/*
 * Feeds hand-made byte replies to StatusReply and checks what its getters return. A reply is a
 * two-byte little-endian length N followed by N bytes of fields, each a tag byte, a length byte
 * and a value. SetReply says whether the reply is held; the getters then look up their own field
 * and fall back to defaults when it is absent or damaged. One object is often given several
 * replies in a row, so the tests also show that old values do not linger.
 */
#include <gtest/gtest.h>

#include "printerctl/connection/StatusReply.h"

using ZRMarsk::StatusReply;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A reply of the given fields, with N computed.
Bytes Reply(const Bytes& fields) {
  // N leaves out its own two bytes: 62 bytes of fields give 3E 00 and a vector of 64.
  Bytes r(fields.size() + 2);
  r[0] = static_cast<std::uint8_t>(fields.size() & 0xFF);
  r[1] = static_cast<std::uint8_t>(fields.size() >> 8);
  std::copy(fields.begin(), fields.end(), r.begin() + 2);
  return r;
}

std::vector<std::string> FieldList(const StatusReply& s) {
  std::vector<std::string> f;
  // The overload with a list returns 0 here for defaults and damaged replies as well.
  EXPECT_EQ(s.GetStatus(f), 0);
  return f;
}

// 23 entries: three unknown values, a tank value of 0, the default count of 8 inks, a colour and
// level pair for each ink, a warning count of 0 and a closing empty text.
std::vector<std::string> DefaultList() {
  std::vector<std::string> f = {"-1", "-1", "-1", "0", "8"};
  for (int i = 0; i < 16; ++i) f.push_back("0");
  f.push_back("0");
  f.push_back("");
  return f;
}

TEST(StatusReply, EmptyReplyGivesDefaults) {
  StatusReply s;
  const Bytes zero = {0, 0};
  EXPECT_FALSE(s.SetReply(zero.data(), zero.size()));
  EXPECT_EQ(s.GetStatus(), -1);
  EXPECT_EQ(s.GetInkColorCount(), 8);
  EXPECT_EQ(FieldList(s), DefaultList());
  // A null pointer is refused whatever length comes with it.
  EXPECT_FALSE(s.SetReply(nullptr, 10));
}

TEST(StatusReply, ReadyPrinter) {
  StatusReply s;
  // N is 9, made of three fields of three bytes each. Field 01 carries the status 4. There is no
  // ink field, so the ink count keeps its default of 8.
  const Bytes r = {0x09, 0x00, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x28, 0x01, 0x40};
  ASSERT_TRUE(s.SetReply(r.data(), r.size()));
  EXPECT_EQ(s.GetStatus(), 4);
  EXPECT_TRUE(s.IsStatusReady());
  EXPECT_FALSE(s.IsStatusError());
  EXPECT_EQ(s.GetErrorCode(), 0);
  EXPECT_EQ(s.GetUSBStatus(), 1);
  EXPECT_EQ(s.GetInkColorCount(), 8);
  EXPECT_TRUE(s.GetMaintTankRemain().empty());
  std::vector<std::string> expect = {"4", "0", "1", "0", "8"};
  for (int i = 0; i < 16; ++i) expect.push_back("0");
  expect.push_back("0");
  expect.push_back("");
  EXPECT_EQ(FieldList(s), expect);
}

TEST(StatusReply, FieldsTable) {
  StatusReply s;
  // Inks: S = 3, entries from value byte 1.
  ASSERT_TRUE(s.SetReply(Reply({0x0F, 0x07, 0x03, 0x01, 0x00, 0x50, 0x02, 0x00, 0x3C}).data(), 11));
  std::int32_t remain[255] = {}, colour[255] = {}, unused[255] = {};
  EXPECT_EQ(s.GetInkColorCount(), 2);
  // The value is 7 bytes: entry size 3, then 01 00 50 and 02 00 3C, so (7 - 1) / 3 = 2 inks. The
  // first byte of an entry is the colour and the third the level.
  EXPECT_EQ(s.GetInkRemain(remain, colour, unused), 2);
  EXPECT_EQ(colour[0], 1);
  EXPECT_EQ(remain[0], 0x50);
  EXPECT_EQ(colour[1], 2);
  EXPECT_EQ(remain[1], 0x3C);
  const std::vector<std::string> list = FieldList(s);
  // The list gives the count, then colour and level in decimal: 0x50 is 80 and 0x3C is 60.
  EXPECT_EQ(std::vector<std::string>(list.begin() + 4, list.begin() + 9), (std::vector<std::string>{"2", "1", "80", "2", "60"}));

  Bytes warnings = {0x04, 60};
  for (int i = 0; i < 60; ++i) warnings.push_back(static_cast<std::uint8_t>(i + 1));
  Bytes r = Reply(warnings);
  ASSERT_TRUE(s.SetReply(r.data(), r.size()));
  // Sixty warnings were sent; the first 50 are kept and the rest dropped.
  EXPECT_EQ(s.GetWarning().size(), 50u);
  EXPECT_EQ(s.GetWarning().back(), 50);

  r = Reply({0x40, 9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0x40, 10, 'S', 'N', '1', '2', 0, 'x', 'x', 'x', 'x', 'x'});
  ASSERT_TRUE(s.SetReply(r.data(), r.size()));
  std::string serial = "old";
  s.GetSerial(serial);
  EXPECT_EQ(serial, "SN12");  // the first of length 10, cut at its zero byte
  r = Reply({0x40, 9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'});
  ASSERT_TRUE(s.SetReply(r.data(), r.size()));
  s.GetSerial(serial);
  // Only a field of length 9 is present, so the serial is cleared and "SN12" does not survive.
  EXPECT_EQ(serial, "");

  r = Reply({0x0D, 3, 70, 80, 90, 0x13, 1, 9});
  ASSERT_TRUE(s.SetReply(r.data(), r.size()));
  EXPECT_EQ(s.GetMaintTankRemain(), (std::vector<std::int32_t>{70, 80, 90}));
  EXPECT_EQ(s.GetCancelCode(), 9);
  // The list carries only the first of the three tank values.
  EXPECT_EQ(FieldList(s)[3], "70");
}

TEST(StatusReply, CancelJobInformation) {
  StatusReply s;
  // Preset to values the reply does not contain, so a getter that left them alone would be
  // noticed.
  std::int32_t code = 5, job = 5;
  std::string name = "x";
  // The value is 11 bytes: the code 0, the job number 7 as four little-endian bytes, then the
  // name, which ends at its first zero byte.
  Bytes r = Reply({0x19, 0x0B, 0x00, 0x07, 0x00, 0x00, 0x00, 0x4A, 0x4F, 0x42, 0x00, 0x00, 0x00});
  ASSERT_TRUE(s.SetReply(r.data(), r.size()));
  ASSERT_TRUE(s.GetCancelJobInfo(code, job, name));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(job, 7);
  EXPECT_EQ(name, "JOB");
  EXPECT_EQ(s.GetCancelJobID(), 7);
  struct Case {
    const char* name;
    Bytes fields;
  } refused[] = {
      {"job id 0", {0x19, 0x0B, 0x00, 0, 0, 0, 0, 0x4A, 0x4F, 0x42, 0, 0, 0}},
      {"negative job id", {0x19, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x4A, 0, 0}},
      {"no name", {0x19, 0x08, 0x00, 0x07, 0, 0, 0, 0, 0, 0}},
      {"too short", {0x19, 0x05, 0x00, 0x07, 0, 0, 0}},
      {"past the area", {0x01, 0x01, 0x04, 0x19, 0x20, 0x00, 0x07, 0, 0, 0, 'J'}},
  };
  // The variables still hold 0, 7 and "JOB" from the accepted reply, so the checks prove that a
  // refusal resets them. In the last case the field claims 32 bytes and only six follow.
  for (const Case& c : refused) {
    r = Reply(c.fields);
    s.SetReply(r.data(), r.size());
    EXPECT_FALSE(s.GetCancelJobInfo(code, job, name)) << c.name;
    EXPECT_EQ(code, -1) << c.name;
    EXPECT_EQ(job, -1) << c.name;
    EXPECT_EQ(name, "") << c.name;
  }
}

// Damaged replies: every getter stays inside the delivered bytes (ASan).
TEST(StatusReply, MalformedRepliesGiveDefaults) {
  struct Case {
    const char* name;
    Bytes bytes;         // as delivered, length field included
    bool held;           // SetReply's answer
    std::int32_t status;
    // 8 when no usable ink field is found, 0 when the entry size is below 3. With a value length
    // of 6 and size 3, five bytes follow the size: one whole entry, and the two left over are not
    // counted.
    std::int32_t inks;
  } cases[] = {
      {"field past N", {0x04, 0x00, 0x01, 0x05, 0x04, 0x00}, true, -1, 8},
      {"status then field past N", {0x06, 0x00, 0x01, 0x01, 0x04, 0x0F, 0x09, 0x03}, true, 4, 8},
      {"ink entry size 0", {0x05, 0x00, 0x0F, 0x03, 0x00, 0x01, 0x02}, true, -1, 0},
      {"ink entry size 1", {0x05, 0x00, 0x0F, 0x03, 0x01, 0x01, 0x02}, true, -1, 0},
      {"ink entry size 2", {0x05, 0x00, 0x0F, 0x03, 0x02, 0x01, 0x02}, true, -1, 0},
      {"size 3 dividing L", {0x08, 0x00, 0x0F, 0x06, 0x03, 1, 0, 0x50, 2, 0}, true, -1, 1},
      {"N above the bytes delivered", {0x40, 0x00, 0x01, 0x01, 0x04}, false, -1, 8},
      {"one byte", {0x01}, false, -1, 8},
      {"empty status field", {0x02, 0x00, 0x01, 0x00}, true, -1, 8},
  };
  for (const Case& c : cases) {
    // Exactly the delivered bytes on the heap, so any overread is caught.
    auto heap = std::make_unique<std::uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), heap.get());
    StatusReply s;
    EXPECT_EQ(s.SetReply(heap.get(), c.bytes.size()), c.held) << c.name;
    // A refused reply must look like no reply, even where its bytes contain a readable status.
    EXPECT_EQ(s.GetStatus(), c.held ? c.status : -1) << c.name;
    EXPECT_EQ(s.GetInkColorCount(), c.held ? c.inks : 8) << c.name;
    std::int32_t remain[255] = {}, colour[255] = {}, unused[255] = {};
    s.GetInkRemain(remain, colour, unused);
    // Left unset on purpose: GetCancelJobInfo writes both even when it refuses.
    std::int32_t code, job;
    std::string name, serial;
    s.GetCancelJobInfo(code, job, name);
    s.GetSerial(serial);
    s.GetWarning();
    s.GetMaintTankRemain();
    s.GetUSBStatus();
    s.GetErrorCode();
    s.GetCancelJobID();
    const std::vector<std::string> list = FieldList(s);
    // Five leading entries, two per ink, the warning count, the warnings and one closing entry: 23
    // for 8 inks without warnings.
    EXPECT_EQ(list.size(), 5u + 2u * static_cast<std::size_t>(s.GetInkColorCount()) + 1u + s.GetWarning().size() + 1u)
        << c.name;
  }
}

}  // namespace
