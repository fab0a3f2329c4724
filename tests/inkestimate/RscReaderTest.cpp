/*
 * Checks the resource file loader on files that the test writer builds in memory, both sound and
 * damaged. Each test writes the bytes into its own temporary directory, loads them into a
 * ParamDict through LoadInto and compares the code, the message and the store. A load takes effect
 * as a whole or not at all, which the damaged files check against a value set beforehand. The last
 * test has a Python script read the writer's files, so that an error shared by writer and loader
 * would not go unnoticed.
 */
#include <gtest/gtest.h>

#include <boost/any.hpp>

#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/ParamDict.h"
#include "inkestimate/selvik/RscFileReader.h"
#include "tests/inkestimate/CalcTestUtil.h"
#include "tests/inkestimate/InkTestUtil.h"

namespace {

using inkres::ByteOrder;
using inkres::Faults;
using inkres::Record;
using selvik::ParamDict;
using selvik::RscLoader;

using Outcome = inktest::Failure;

// Result code and message of one load, as the exported functions report them.
Outcome LoadInto(const std::string& path, ParamDict& dict) {
  return inktest::Catch([&] { RscLoader::Load(path, dict); });
}

// One record of each kind, an int with type code 0 and an empty record. The record's own type
// decides how values are stored, not the id: 0x2010099 has an int id but holds bytes. The version
// id 0x1010012 is left out, so no version check interferes.
std::vector<Record> SampleRecords() {
  return {Record::Int(0x2010002, {10, 20, -3}),
          Record::Real(0x2060004, {2.5, -0.125}),
          Record::Real(0x2050009, {1.5}, 4),
          Record::Bytes(0x2010099, {1, 255}),
          Record::Chars(0x2040001, "ab"),
          Record::Int(0x1010013, {2}, 0),
          Record::Int(0x2010003, {})};
}

TEST(RscReader, MinimalFileLoadsEmptyStore) {
  inktest::TempDir dir;
  const auto bytes = inkres::Build({}, ByteOrder::Little);
  // Without records the file is 72 bytes up to the record area plus the 16-byte digest.
  ASSERT_EQ(bytes.size(), 88u);
  ParamDict dict;
  const Outcome o = LoadInto(dir.Write("min.rsc", bytes), dict);
  EXPECT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(dict.Size(), 0u);
}

TEST(RscReader, ByteOrdersAndMarksGiveTheSameStore) {
  inktest::TempDir dir;
  // The same records in both byte orders and with two unusual marks, which must load like the
  // regular ones.
  const std::vector<std::vector<std::uint8_t>> files = {
      inkres::Build(SampleRecords(), ByteOrder::Little), inkres::Build(SampleRecords(), ByteOrder::Big),
      inkres::BuildWithMark(SampleRecords(), '\0', '\0'), inkres::BuildWithMark(SampleRecords(), 'M', 'I')};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    ParamDict dict;
    const Outcome o = LoadInto(dir.Write("f" + std::to_string(i), files[i]), dict);
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(*dict.GetParams<int>(0x2010002), (std::vector<int>{10, 20, -3}));
    EXPECT_EQ(*dict.GetParams<double>(0x2060004), (std::vector<double>{2.5, -0.125}));
    EXPECT_EQ(*dict.GetParams<float>(0x2050009), (std::vector<float>{1.5f}));
    EXPECT_EQ(*dict.GetParams<char>(0x2040001), (std::vector<char>{'a', 'b'}));
    EXPECT_EQ(*dict.GetParams<int>(0x1010013), (std::vector<int>{2}));
    // Bytes have no typed reader: they are stored but not readable as int.
    EXPECT_FALSE(dict.GetParams<int>(0x2010099));
    ASSERT_NE(dict.Find<unsigned char>(0x2010099), nullptr);
    EXPECT_EQ(*dict.Find<unsigned char>(0x2010099), (std::vector<unsigned char>{1, 255}));
    // A record with no values leaves its id unset.
    EXPECT_FALSE(dict.GetParams<int>(0x2010003));
    // Seven records, but the empty one stores nothing.
    EXPECT_EQ(dict.Size(), 6u);
  }
}

// Records apply in file order, so {7} replaces {1, 2} whole, and the empty record removes the 3
// set before it.
TEST(RscReader, LaterDuplicateWinsAndEmptyRecordErases) {
  inktest::TempDir dir;
  ParamDict dict;
  const Outcome o = LoadInto(dir.Write("dup", inkres::Build({Record::Int(0x2010005, {1, 2}),
                                                             Record::Int(0x2010005, {7}),
                                                             Record::Int(0x2010006, {3}),
                                                             Record::Int(0x2010006, {})},
                                                            ByteOrder::Big)),
                             dict);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(*dict.GetParams<int>(0x2010005), std::vector<int>{7});
  EXPECT_FALSE(dict.GetParams<int>(0x2010006));
}

TEST(RscReader, LowestVersion) {
  inktest::TempDir dir;
  // The version record holds the lowest SDK version that may read the file. The SDK here is 10200,
  // so 10200 passes and 10201 is refused; an empty record sets no limit.
  const struct {
    std::vector<Record> recs;
    int code;
    std::string message;
  } rows[] = {
      {{Record::Int(0x1010012, {10200})}, 0, ""},
      {{Record::Int(0x1010012, {10201})}, 1, "Resource lowest versionn is 10201, but SDK vesion is 10200."},
      {{Record::Int(0x1010012, {})}, 0, ""},
      // Only the first record with the id is tested.
      {{Record::Int(0x1010012, {1}), Record::Int(0x1010012, {99999})}, 0, ""},
      // A real-valued version record fails the typed access.
      {{Record::Real(0x1010012, {1.0}, 4)}, -1, ""},
  };
  for (const auto& row : rows) {
    ParamDict dict;
    const Outcome o = LoadInto(dir.Write("v", inkres::Build(row.recs, ByteOrder::Little)), dict);
    EXPECT_EQ(o.code, row.code);
    EXPECT_EQ(o.message, row.message);
  }
}

// Every damaged field maps to its code and message, and a failed load leaves
// the store exactly as it was.
TEST(RscReader, CorruptionTable) {
  inktest::TempDir dir;
  const std::string checksum = "Resource checksum is mismuch.";
  const std::string signature = "File signature mismatch.";
  const auto good = inkres::Build(SampleRecords(), ByteOrder::Little);
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  // Lets each row below name just the one field it damages; the rest of Faults keeps its defaults.
  auto withFaults = [](auto set) {
    Faults f;
    set(f);
    return f;
  };
  auto typed = SampleRecords();
  // The sample uses type codes 0 to 5, so 6 is the first unknown one. It has a message of its own,
  // unlike the other structural damage.
  typed[1].type = 6;
  auto overCount = SampleRecords();
  // The record still holds three values, so believing the count would read past its data.
  overCount[0].count = 200;

  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int code;
    std::string message;
  };
  // Structural faults report the checksum message even where an offset or count is the cause. With
  // the sample at 240 bytes, cutting 30 removes the 16-byte digest and 14 bytes before it, and a
  // record area at 232 would begin inside the digest. The record count must be exactly 7, so both
  // 8 and 6 fail.
  const std::vector<Row> rows = {
      {"empty file", {}, 1, signature},
      {"signature letter", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.flipSignatureByte = 1; })), 1, signature},
      {"signature zero byte", inkres::Build(SampleRecords(), ByteOrder::Big, withFaults([](Faults& f) { f.flipSignatureByte = 14; })), 1, signature},
      {"digest", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.flipDigest = true; })), 1, checksum},
      {"truncated records", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([&](Faults& f) { f.truncateTo = size - 30; })), 1, checksum},
      {"header only", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.truncateTo = 30; })), 1, checksum},
      {"length beyond file", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([&](Faults& f) { f.length = size + 64; })), 1, checksum},
      {"length below trailer", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.length = 4; })), 1, checksum},
      {"directory offset", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.dirOffset = 0xFFFFFFF0u; })), 1, checksum},
      {"index offset", inkres::Build(SampleRecords(), ByteOrder::Big, withFaults([](Faults& f) { f.indexOffset = 100000; })), 1, checksum},
      {"records offset", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([&](Faults& f) { f.recordsOffset = size - 8; })), 1, checksum},
      {"record count huge", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.recordCount = 0x7FFFFFFFu; })), 1, checksum},
      {"record count one more", inkres::Build(SampleRecords(), ByteOrder::Big, withFaults([](Faults& f) { f.recordCount = 8; })), 1, checksum},
      {"record count one less", inkres::Build(SampleRecords(), ByteOrder::Little, withFaults([](Faults& f) { f.recordCount = 6; })), 1, checksum},
      {"value count", inkres::Build(overCount, ByteOrder::Little), 1, checksum},
      {"type code", inkres::Build(typed, ByteOrder::Big), 1, "resource conteins uknown data type."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ParamDict dict;
    const int before = 42;
    // This id is not in the sample, so the store can be told apart from one that was cleared or
    // partly filled.
    dict.SetParams<int>(0x1010005, &before, 1);
    const Outcome o = LoadInto(dir.Write("bad", row.bytes), dict);
    EXPECT_EQ(o.code, row.code);
    EXPECT_EQ(o.message, row.message);
    // Comparing the whole id list also catches records stored before the fault was found.
    EXPECT_EQ(dict.Ids(), std::vector<AnParamId>{0x1010005});
    EXPECT_EQ(*dict.GetParams<int>(0x1010005), std::vector<int>{42});
  }
}

TEST(RscReader, PathFaults) {
  inktest::TempDir dir;
  ParamDict dict;
  const std::string missing = dir.File("none.rsc");
  Outcome o = LoadInto(missing, dict);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.message, "Not exists resource file(" + missing + ").");
  // A directory exists but is no file, so it is reported like a missing path, with code 2 instead
  // of the 1 for bad content.
  o = LoadInto(dir.path(), dict);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.message, "Not exists resource file(" + dir.path() + ").");
  EXPECT_EQ(dict.Size(), 0u);
}

TEST(RscReader, BytesAfterTrailerAreIgnored) {
  inktest::TempDir dir;
  Faults f;
  // The loader takes the file's end from the length field, not from the file size; otherwise it
  // would look for the digest five bytes too late.
  f.appended = {1, 2, 3, 4, 5};
  ParamDict dict;
  EXPECT_EQ(LoadInto(dir.Write("tail", inkres::Build(SampleRecords(), ByteOrder::Big, f)), dict).code, 0);
}

// The writer's files, read by a separate script with its own parser and MD5.
TEST(RscReader, WriterAgreesWithIndependentReading) {
  // A nonzero status means that Python or hashlib is missing, and the test is skipped, not failed.
  if (std::system("python3 -c 'import hashlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  inktest::TempDir dir;
  // The columns are id, type code, value count and values. Characters print as numbers, so "ab"
  // reads 97,98, and the empty record keeps its line with nothing after the count.
  const std::string expectRecords =
      "0x02010002 1 3 10,20,-3\n"
      "0x02060004 5 2 2.5,-0.125\n"
      "0x02050009 4 1 1.5\n"
      "0x02010099 2 2 1,255\n"
      "0x02040001 3 2 97,98\n"
      "0x01010013 0 1 2\n"
      "0x02010003 1 0 \n"
      "digest ok\n";
  for (auto order : {ByteOrder::Little, ByteOrder::Big}) {
    const std::string file = dir.Write("x.rsc", inkres::Build(SampleRecords(), order));
    const std::string out = dir.File("x.txt");
    const std::string cmd = std::string("python3 ") + ZR_SOURCE_DIR + "/tests/inkestimate/read_inkres.py " +
                            file + " > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string head = order == ByteOrder::Big ? "order big\n" : "order little\n";
    // The index starts at 64 and takes 8 bytes plus 8 for each record: 64 + 8 + 7 * 8 = 128, where
    // the records begin. Both byte orders have the same layout, so only the first line differs.
    EXPECT_EQ(inktest::ReadText(out),
              head + "length 240 dir 48 index 64 records 128 count 7\n" + expectRecords);
  }
  const std::string file = dir.Write("m.rsc", inkres::Build({}, ByteOrder::Little));
  const std::string cmd = std::string("python3 ") + ZR_SOURCE_DIR + "/tests/inkestimate/read_inkres.py " +
                          file + " > " + dir.File("m.txt");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // With no records the index is just its 8 bytes, so the record area starts at 72 and the digest
  // ends at 88.
  EXPECT_EQ(inktest::ReadText(dir.File("m.txt")),
            "order little\nlength 88 dir 48 index 64 records 72 count 0\ndigest ok\n");
}

}  // namespace
