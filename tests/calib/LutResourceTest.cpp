/*
 * Checks how lookup-table resources are read, edited and written, from single records up to whole
 * files. Record tests feed hand-made byte images to ReadTagData and compare the resulting length
 * and run positions; resource tests go through CYRIPQvsResource and compare its written bytes.
 * Expected bytes come from hex strings, from MakeLutResource or from a round trip. The last test
 * hands generated files to a Python reader, so that the C++ writer and reader cannot simply agree
 * on the same mistake. Tests that write files put the process id into the name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halftone/calib/YRIPQvsResource.h"
#include "testkit/lutres/LutResWriter.h"
#include "tests/rsccoder/HexBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using zr::testhex::FromHex;

// Asks for the size first and then writes into a buffer of exactly that length. A failure of
// either call gives an empty vector, which no expected image equals.
Bytes Image(CYRIPQvsResource& r) {
  std::uint32_t size = 0;
  if (!r._get_write_b_size(&size)) return {};
  Bytes b(size);
  if (!r._write_b_mem(size, b.data())) return {};
  return b;
}

// A "clut" record image of `bytes` bytes with 3 inputs of 17 points and 4
// outputs in its head, zeros elsewhere.
Bytes Clut17(std::size_t bytes) {
  Bytes img(bytes, 0);
  std::memcpy(img.data(), "clut", 4);
  // Byte 4 holds the inputs and byte 5 the outputs. Byte 6 stays zero, and the grid counts start
  // at byte 7, one per input.
  img[4] = 3;
  img[5] = 4;
  img[7] = img[8] = img[9] = 17;
  return img;
}

Bytes RecordImage(const CYRIPTagData& t) {
  Bytes b(t.GetSize());
  // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(t.WriteTagData(b.data(), b.size()), 1);
  return b;
}

// Stores the low byte first: 1000 in four bytes becomes E8 03 00 00. The caller must have sized b
// to at least at + width.
void PutLe(Bytes& b, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(LutResourceFile, NewResourceIsTheDefaultHeaderAndAnEmptyTable) {
  CYRIPQvsResource r;
  // 24 bytes: the 20-byte header and a tag count of 0, with no table entries behind it.
  EXPECT_EQ(Image(r), FromHex("5A52 000000000000000000000000 3335 35313030 00000000"));
}

// Lengths of records read from hand-made images: the fields that count the
// variable runs are set, everything else is zero.
struct LengthCase {
  // A null fields leaves everything behind the signature zero. imageBytes is what the reader is
  // offered and length what it must claim; where imageBytes is larger, the length has to come from
  // the counts and not from the source size.
  const char* sig;
  std::function<void(Bytes&)> fields;
  std::size_t imageBytes;
  std::uint32_t length;
};

TEST(LutResourceRecords, LengthsFollowTheirCountingFields) {
  // Worked example for "clut" with 3 inputs of 17 points and 4 outputs: 7 fixed bytes, 3 grid
  // counts, 4 ink positions, 3 * 17 = 51 grid points and 17^3 * 4 = 19652 values make 19717.
  // "wlut" stores points and values in two bytes each, so it needs 14 + 102 + 39304 = 39420.
  const std::vector<LengthCase> cases = {
      {"mdia", nullptr, 6, 6},
      {"gama", nullptr, 6, 6},
      {"cspc", nullptr, 22, 22},
      {"csin", nullptr, 22, 22},
      {"encd", nullptr, 12, 12},
      {"cdbg", nullptr, 8, 8},
      {"modl", nullptr, 8, 8},
      {"gmcn", nullptr, 262, 262},
      {"wgcn", nullptr, 131078, 131078},
      {"chcn", nullptr, 5, 5},
      {"dncn", nullptr, 11, 11},
      {"hucn", nullptr, 7, 7},
      {"reso", nullptr, 8, 8},
      {"rstp", nullptr, 5, 5},
      {"abcd", nullptr, 64, 4},  // unknown: the signature alone
      {"ctcn", [](Bytes& b) { b[4] = 2; b[6] = 3; }, 100, 20 + 5 * 2 + 4 * 2 * 3},
      {"inkd", [](Bytes& b) { b[5] = 3; }, 100, 6 + 3 * 3},
      {"inkd", nullptr, 100, 6},
      {"clut", [](Bytes& b) { b[4] = 3; b[5] = 4; b[7] = b[8] = b[9] = 17; }, 19717, 19717},
      {"wlut", [](Bytes& b) { b[4] = 3; b[5] = 4; b[7] = b[8] = b[9] = 17; }, 39420, 39420},
      {"clut", [](Bytes& b) { b[4] = 0; b[5] = 9; }, 64, 7 + 9},
      {"cgry", [](Bytes& b) { b[4] = 1; b[5] = 2; b[7] = 5; }, 64, 7 + 1 + 2 + 5 + 10},
      {"mlut", [](Bytes& b) { b[4] = 2; b[5] = 3; b[7] = 4; }, 100, 8 + 8 + 3 * 16},
      {"wmlt", [](Bytes& b) { b[4] = 2; b[5] = 3; b[7] = 4; }, 200, 8 + 16 + 6 * 16},
      {"egry", [](Bytes& b) { b[4] = 1; b[5] = 2; b[7] = 5; }, 64, 14 + 2 + 5 + 2 * 2 * 5},
      {"xmtp", [](Bytes& b) { b[4] = 1; b[5] = 2; b[7] = 5; }, 64, 15 + 2 + 5 + 2 * 2 * 5},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.sig);
    Bytes img(c.imageBytes, 0);
    std::memcpy(img.data(), c.sig, 4);
    if (c.fields) c.fields(img);
    // The cast turns the pointer back into the array of five chars it came from, four letters and
    // the terminating zero. Entries of the table must therefore be four-letter literals.
    const std::uint32_t sig = YRIPSig(*reinterpret_cast<const char(*)[5]>(c.sig));
    auto t = YRIPNewTagType(sig, "5100");
    ASSERT_TRUE(t);
    // A length of 0 lets the record work out its own size from its fields; the last argument only
    // limits how far it may read.
    ASSERT_EQ(t->ReadTagData(img.data(), 0, img.size()), 1);
    EXPECT_EQ(t->GetSize(), c.length);
    EXPECT_EQ(t->Signature(), sig);
  }
  // Before version 5100 the ink duty is 19 fixed duties.
  Bytes img(64, 0);
  std::memcpy(img.data(), "inkd", 4);
  img[5] = 3;
  auto old = YRIPNewTagType(YRIPSig("inkd"), "5000");
  ASSERT_EQ(old->ReadTagData(img.data(), 0, img.size()), 1);
  // 4 signature bytes and 19 duties of two bytes make 42. The 3 in byte 5 no longer counts
  // anything; under "5100" the same image would be 6 + 3 * 3 = 15 bytes long.
  EXPECT_EQ(old->GetSize(), 42u);
}

TEST(LutResourceRecords, ClutRunsAndFreshDefaults) {
  const Bytes img = Clut17(19717);
  CYRIPRsrcTagTypeColorLookupTable clut;
  ASSERT_EQ(clut.ReadTagData(img.data(), 0, img.size()), 1);
  // 51 is 3 axes of 17 points, 19652 is 17^3 nodes of 4 outputs. Index -1 asks for the end of the
  // last run, which is the record's length.
  EXPECT_EQ(clut.GetAllocTableCount(clut.gridPointRun()), 51u);
  EXPECT_EQ(clut.GetAllocTableCount(clut.clutRun()), 19652u);
  EXPECT_EQ(clut.GetAllocTableEod(-1), 19717u);

  EXPECT_EQ(RecordImage(CYRIPRsrcTagTypeMonochromeTable()), FromHex("6D6C7574 01 01 00 00"));
  EXPECT_EQ(RecordImage(CYRIPRsrcTagTypeGammaConversionTable()).size(), 262u);
  EXPECT_EQ(RecordImage(CYRIPRsrcTagTypeGammaConversionTable())[4], 1);
  // "egry" and "xmtp" with one input put their ink positions at 14 and 15.
  CYRIPRsrcTagTypeEnhancedGrayTable egry;
  CYRIPRsrcTagTypeExtendedMonoTone xmtp;
  Bytes one(64, 0);
  // Only the input and output counts are set. The signature bytes stay zero, and the read succeeds
  // all the same.
  one[4] = 1;
  one[5] = 1;
  ASSERT_EQ(egry.ReadTagData(one.data(), 0, one.size()), 1);
  ASSERT_EQ(xmtp.ReadTagData(one.data(), 0, one.size()), 1);
  EXPECT_EQ(egry.GetAllocTableOffset(egry.inkPositionRun()), 14u);
  EXPECT_EQ(xmtp.GetAllocTableOffset(xmtp.inkPositionRun()), 15u);
}

TEST(LutResourceRecords, SettersKeepLaterRunsInPlace) {
  CYRIPRsrcTagTypeColorLookupTable t;
  ASSERT_TRUE(t.inputChan(3));
  ASSERT_TRUE(t.outputChan(2));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(t.gridCount(k, 2));
  // 7 fixed bytes, 3 grid counts, 2 ink positions, 3 * 2 grid points and 2^3 nodes of 2 outputs.
  EXPECT_EQ(t.GetSize(), 7u + 3 + 2 + 6 + 16);
  t.RunData(t.inkPositionRun())[0] = 0xAA;
  t.RunData(t.inkPositionRun())[1] = 0xBB;
  // A fourth input: the new gridCount byte is not cleared, so it holds what
  // stood there (the first ink position) until it is set.
  ASSERT_TRUE(t.inputChan(4));
  // The ink positions stood at offsets 10 and 11 and move up by one. Offset 10 becomes the fourth
  // grid count and still reads 0xAA, while the moved run keeps both of its values.
  EXPECT_EQ(t.gridCount(3), 0xAAu);
  EXPECT_EQ(t.RunData(t.inkPositionRun())[1], 0xBB);
  ASSERT_TRUE(t.gridCount(3, 2));
  // With the fourth count set to 2, the grid points grow to 8 and the table to 2^4 nodes of 2
  // outputs, 32 values.
  EXPECT_EQ(t.GetSize(), 7u + 4 + 2 + 8 + 32);
  EXPECT_EQ(t.nodeCount(), 16u);
  EXPECT_NE(t.clut(15), nullptr);
  EXPECT_EQ(t.clut(16), nullptr);  // node accessors are bounded
  EXPECT_EQ(t.gridPoint(4), nullptr);
  EXPECT_EQ(t.gridPoint(-1), nullptr);
  EXPECT_FALSE(t.gridCount(4, 2));
}

// Counts that wrap in 32 bits: 4 inputs of 128 points and 16 outputs is
// exactly 2^32 values; 2 inputs of 32768 points and 4 outputs too.
TEST(LutResourceRecords, HugeGridsAreRefusedNotWrapped) {
  Bytes mono(4096, 0);
  std::memcpy(mono.data(), "mlut", 4);
  mono[4] = 4;
  mono[5] = 16;
  // "mlut" has one grid count for all its inputs: 128^4 * 16 = 2^28 * 2^4 = 2^32. Kept in 32 bits
  // that is 0, and the record would seem to fit into the 4096 bytes.
  mono[7] = 128;
  CYRIPRsrcTagTypeMonochromeTable mlut;
  EXPECT_EQ(mlut.ReadTagData(mono.data(), 0, mono.size()), 0);

  Bytes x(4096, 0);
  std::memcpy(x.data(), "xmtp", 4);
  x[4] = 2;
  x[5] = 4;
  // "xmtp" has a two-byte grid count per input, at 7 and 9: 32768^2 * 4 = 2^30 * 2^2, again 2^32.
  PutLe(x, 7, 32768, 2);
  PutLe(x, 9, 32768, 2);
  CYRIPRsrcTagTypeExtendedMonoTone xmtp;
  EXPECT_EQ(xmtp.ReadTagData(x.data(), 0, x.size()), 0);

  // A table larger than the bytes it is read from is refused too.
  const Bytes c = Clut17(200);
  CYRIPRsrcTagTypeColorLookupTable clut;
  EXPECT_EQ(clut.ReadTagData(c.data(), 0, c.size()), 0);
}

TEST(LutResourceFile, RecordsAreAlignedAndPadded) {
  CYRIPQvsResource r;
  auto* a = static_cast<CYRIPRsrcTagTypeColorLookupTable*>(r.create(YRIPSig("clut"), YRIPSig("clut")));
  ASSERT_NE(a, nullptr);
  a->inputChan(3);
  a->outputChan(4);
  for (int k = 0; k < 3; ++k) a->gridCount(k, 1);
  // 7 + 3 grid counts + 4 ink positions + 3 grid points + 1 node of 4 values = 21, deliberately no
  // multiple of 4.
  ASSERT_EQ(a->GetSize(), 21u);
  std::memset(a->RunData(a->clutRun()), 0xEE, 4);
  ASSERT_NE(r.create(YRIPSig("rstp"), YRIPSig("rstp")), nullptr);
  const Bytes img = Image(r);
  // Header and two table entries take 24 + 2 * 8 = 40 bytes. The 21-byte record is padded to 24
  // and the 5-byte "rstp" to 8.
  ASSERT_EQ(img.size(), 40u + 24 + 8);
  EXPECT_EQ(r.table().Offset(0), 40u);
  EXPECT_EQ(r.table().Offset(1), 64u);
  // The node's values start 17 bytes into the record, at 40 + 17 = 57. Behind the four values come
  // three zero bytes up to the next record at 64.
  EXPECT_EQ(Bytes(img.begin() + 57, img.begin() + 64), FromHex("EEEEEEEE000000"));
  EXPECT_EQ(Bytes(img.begin() + 64, img.end()), FromHex("72737470 00 000000"));
}

TEST(LutResourceFile, DuplicateAndUnknownSignatures) {
  // Three entries, the signature "modl" twice: modl@48, modl@56, zzzz@64.
  Bytes hand = FromHex("5A52 000000000000000000000000 3335 35313030 03000000");
  for (const char* e : {"modl", "modl", "zzzz"}) {
    hand.insert(hand.end(), e, e + 4);
    hand.resize(hand.size() + 4);
  }
  // Entries of 8 bytes start at 24, with the signature first and the offset 4 bytes behind it,
  // hence 28, 36 and 44.
  PutLe(hand, 28, 48, 4);
  PutLe(hand, 36, 56, 4);
  PutLe(hand, 44, 64, 4);
  const Bytes recs = FromHex("6D6F646C 0B000000 6D6F646C 16000000 7A7A7A7A 01020304");
  hand.insert(hand.end(), recs.begin(), recs.end());
  CYRIPQvsResource h;
  ASSERT_EQ(h.read(static_cast<std::uint32_t>(hand.size()), hand.data(), 0), 1);
  ASSERT_EQ(h.count(), 3);
  EXPECT_EQ(h.tag(YRIPSig("modl"))->Element(1), 22u);  // the later entry
  EXPECT_EQ(h.tag(YRIPSig("zzzz"))->GetSize(), 4u);   // the rest is not read
  // remove takes the entry that tag finds, the later "modl" with 22. The earlier one with 11
  // becomes visible again, and "zzzz" moves up to index 1.
  EXPECT_EQ(h.remove(YRIPSig("modl")), 2);
  EXPECT_EQ(h.tag(YRIPSig("modl"))->Element(1), 11u);
  EXPECT_EQ(h.list(1), YRIPSig("zzzz"));
  EXPECT_LT(h.remove(YRIPSig("gama")), 0);
  // create on a present signature replaces the record and keeps its place
  auto* fresh = h.create(YRIPSig("modl"), YRIPSig("modl"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(h.list(0), YRIPSig("modl"));
  EXPECT_EQ(h.tag(YRIPSig("modl"))->Element(1), 0u);
  // Offsets are worked out anew when writing: two entries end at 24 + 16 = 40 (0x28), and the
  // 8-byte "modl" puts "zzzz" at 48 (0x30). Of "zzzz" only the signature is left, as its other
  // bytes were not read.
  EXPECT_EQ(Image(h), FromHex("5A52 000000000000000000000000 3335 35313030 02000000"
                              "6D6F646C 28000000 7A7A7A7A 30000000"
                              "6D6F646C 00000000 7A7A7A7A"));
}

TEST(LutResourceFile, LayoutLettersAndModes) {
  const Bytes lut = zr::testkit::MakeLutResource({});
  ASSERT_FALSE(lut.empty());
  CYRIPQvsResource r;
  Bytes b = lut;
  // Of the two layout letters "35" the second one decides: "34" is refused, "25" is read.
  b[15] = '4';
  EXPECT_EQ(r.read(static_cast<std::uint32_t>(b.size()), b.data(), 0), 0);
  b = lut;
  b[14] = '2';
  EXPECT_EQ(r.read(static_cast<std::uint32_t>(b.size()), b.data(), 0), 1);
  EXPECT_EQ(r.read(static_cast<std::uint32_t>(lut.size()), lut.data(), 1), 0);

  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_lutres_mode_test.bin";
  // Removes a leftover of an earlier run, since the check below takes a missing file as proof that
  // mode 1 wrote nothing.
  std::remove(path.c_str());
  EXPECT_EQ(r.write(path.c_str(), 1), 0);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);  // not touched
  EXPECT_EQ(r.read(path.c_str(), 1), 0);
}

TEST(LutResourceFile, WriteReadWriteIsIdentical) {
  for (int inputs : {3, 4}) {
    zr::testkit::LutResourceShape shape;
    shape.inputs = inputs;
    // The grid shrinks with the fourth input to keep the tables alike in size: 9^3 = 729 nodes
    // against 5^4 = 625.
    shape.grid = inputs == 3 ? 9 : 5;
    shape.outputs = 8;
    shape.inkCodes = {0, 1, 2, 3, 4, 5};
    const Bytes first = zr::testkit::MakeLutResource(shape);
    ASSERT_FALSE(first.empty());
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_lutres_rt_" + std::to_string(inputs) + ".bin";
    CYRIPQvsResource a;
    ASSERT_EQ(a.read(static_cast<std::uint32_t>(first.size()), first.data(), 0), 1);
    ASSERT_EQ(a.write(path.c_str(), 0), 1);
    CYRIPQvsResource b;
    ASSERT_EQ(b.read(path.c_str(), 0), 1);
    EXPECT_EQ(Image(b), first);
    std::remove(path.c_str());
  }
}

TEST(LutResourceFile, MalformedResourcesAreRefused) {
  const Bytes lut = zr::testkit::MakeLutResource({});
  struct Case {
    const char* name;
    // Gets a fresh copy of a valid resource and spoils one thing in it, so that a refusal can be
    // put down to that.
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"magic", [](Bytes& b) { b[0] = 'X'; }},
      {"count beyond the data", [](Bytes& b) { PutLe(b, 20, 1000, 4); }},
      {"more than 64 tags", [](Bytes& b) {
         // 65 entries end at 24 + 8 * 65 = 544, where one "rstp" record follows. Each entry points
         // to it, so the offsets are good and the number of tags is what must be refused.
         b.resize(24 + 8 * 65 + 8, 0);
         PutLe(b, 20, 65, 4);
         for (int i = 0; i < 65; ++i) {
           std::memcpy(&b[24 + 8 * i], "rstp", 4);
           PutLe(b, 28 + 8 * i, 24 + 8 * 65, 4);
         }
         std::memcpy(&b[24 + 8 * 65], "rstp", 4);
       }},
      {"offset past the end", [](Bytes& b) { PutLe(b, 28, static_cast<std::uint32_t>(b.size()), 4); }},
      {"record past the end", [](Bytes& b) { b.erase(b.end() - 5, b.end()); }},
      {"header only", [](Bytes& b) { b.erase(b.begin() + 20, b.end()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = lut;
    c.damage(b);
    CYRIPQvsResource r;
    EXPECT_EQ(r.read(static_cast<std::uint32_t>(b.size()), b.data(), 0), 0);
  }
  // A cut resource is refused until only the padding behind the last record
  // is missing; every read stays inside the bytes it is given.
  CYRIPQvsResource r;
  ASSERT_EQ(r.read(static_cast<std::uint32_t>(lut.size()), lut.data(), 0), 1);
  const int last = r.count() - 1;
  // End of the last record without its padding. A cut at n bytes is readable from here on, as
  // nothing before it may be missing.
  const std::size_t end = r.table().Offset(last) + r.tag(r.list(last))->GetSize();
  for (std::size_t n = 1; n < lut.size(); ++n) {
    Bytes cut(lut.begin(), lut.begin() + n);
    CYRIPQvsResource c;
    EXPECT_EQ(c.read(static_cast<std::uint32_t>(n), cut.data(), 0), n >= end ? 1 : 0) << n;
  }
  EXPECT_EQ(r.read(0, lut.data(), 0), 0);
  EXPECT_EQ(r.read(10, nullptr, 0), 0);
}

TEST(LutResourceFile, TableHoldsAtMost64Tags) {
  CYRIPQvsResource r;
  for (int i = 0; i < 64; ++i) {
    // Letters from i / 26 and i % 26 make 64 different signatures, from "tAax" to "tClx" (63 = 2 *
    // 26 + 11). They must differ, because create replaces a record whose signature is present. The
    // record type is a separate argument, "rstp" each time.
    const char s[5] = {'t', static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26), 'x', 0};
    ASSERT_NE(r.create(YRIPSig(s), YRIPSig("rstp")), nullptr) << i;
  }
  EXPECT_EQ(r.create(YRIPSig("over"), YRIPSig("rstp")), nullptr);
  EXPECT_EQ(r.count(), 64);
  CYRIPQvsResource back;
  const Bytes img = Image(r);
  ASSERT_EQ(back.read(static_cast<std::uint32_t>(img.size()), img.data(), 0), 1);
  EXPECT_EQ(Image(back), img);
}

}  // namespace

namespace {

// The test-resource writer's files read by a reference reader written
// separately in Python.
TEST(LutResourceFile, TestResourcesReadByIndependentReader) {
  // Without a working interpreter the test is skipped, not failed.
  if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  struct Case {
    int inputs, grid, outputs;
    const char* expect;
  };
  const Case cases[] = {
      {3, 5, 4, "rstp 1\nclut 3 4 5 5 5 0 1 2 255 0 255 529\n"},
      {4, 3, 6, "rstp 1\nclut 4 6 3 3 3 3 0 1 2 3 4 255 0 255 515\n"},
  };
  for (const Case& c : cases) {
    zr::testkit::LutResourceShape shape;
    shape.inputs = c.inputs;
    shape.grid = c.grid;
    shape.outputs = c.outputs;
    const Bytes lut = zr::testkit::MakeLutResource(shape);
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_lutres_ref.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(lut.data(), 1, lut.size(), f);
    std::fclose(f);
    FILE* p = popen(("python3 " + std::string(ZR_SOURCE_DIR) + "/tests/calib/ref_lutres.py " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the script and returns its exit status, so a reader that stops with an
    // error fails here even if it has already printed something.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, c.expect);
  }
}

}  // namespace
