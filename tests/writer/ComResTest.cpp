// The command resource against files written field by field by the testkit
// writer: header table, element values, composition rules, safety limits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "render/writer/CommandResource.h"
#include "render/writer/OutputSpooler.h"
#include "testkit/comres/ComResWriter.h"

namespace {

using zr::testkit::ComResElement;
using zr::testkit::ComResFile;
using E = ComResElement;
using Bytes = std::vector<uint8_t>;

// Parameters as the store hands them out: bytes, size of one value, kind.
struct Params {
  struct Value {
    Bytes bytes;
    // Divides the byte count in Read, so it must not be 0.
    int size_of_one;
    // Kind code, handed on unchanged; the cases below use 1 for an int, -4 for a string and -2 for
    // a single byte.
    int type;
  };
  std::map<int, Value> values;
  // Returns the number of values, not of bytes: the int stored under 10 gives 4 / 4 = 1, the
  // string under 11 gives 3 / 1 = 3 with its terminator. An unknown id returns 0 and leaves the
  // outputs untouched. The pointer handed out aims into the map entry, so the Params object must
  // stay alive and unchanged while the command resource uses it.
  static int Read(void* ctx, int id, void** value, int* size_of_one, int* type) {
    auto& v = static_cast<Params*>(ctx)->values;
    auto it = v.find(id);
    if (it == v.end()) return 0;
    *value = it->second.bytes.data();
    *size_of_one = it->second.size_of_one;
    *type = it->second.type;
    return static_cast<int>(it->second.bytes.size()) / it->second.size_of_one;
  }
};

struct Sink {
  std::vector<Bytes> chunks;
  // Nonzero makes Take answer 0 and record nothing, as a host does that refuses a command.
  int refuse = 0;
  // Copies the bytes, since the chunks are compared after the send has returned. The spooler gets
  // this function as a void pointer, so the compiler cannot check that the signature fits spool
  // type 0.
  static int Take(void* ctx, signed char* data, int size) {
    auto* s = static_cast<Sink*>(ctx);
    if (s->refuse != 0) return 0;
    s->chunks.emplace_back(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
    return 1;
  }
};

// Loads the file and sends phase 1; the chunks the host got.
std::vector<Bytes> SendPhase(const ComResFile& f, Params& p, int* load = nullptr, int phase = 1) {
  // A failed load does not stop the helper: it still sends and expects 0, and the caller learns of
  // the failure through `load`.
  CCmd cmd;
  const Bytes bytes = zr::testkit::WriteComRes(f);
  const int loaded = cmd.LoadResource(bytes.data(), bytes.size(), &p, &Params::Read);
  if (load != nullptr) *load = loaded;
  // Declared before the spooler so that it is destroyed after it, as the spooler is given its
  // address.
  Sink sink;
  COutputSpooler spooler(0, reinterpret_cast<void*>(&Sink::Take), &sink);
  EXPECT_EQ(cmd.SendPhaseCommands(phase, &spooler), 0);
  return sink.chunks;
}

// Wraps one command in a single phase of type 1, the phase SendPhase asks for by default.
ComResFile One(std::vector<ComResElement> command, std::string version = "110") {
  ComResFile f;
  f.version = std::move(version);
  f.phases.push_back({1, {std::move(command)}});
  return f;
}

TEST(ComRes, HeaderTable) {
  struct Case {
    std::string version;
    // Two results, because LoadResource also returns 0 for a bad body; CheckFileHeader tells the
    // two failures apart.
    int loaded, header;
  } cases[] = {{"100", 1, 1}, {"101", 1, 1}, {"110", 1, 1}, {"111", 0, 0}, {"099", 0, 0}, {"1a0", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CCmd cmd;
    const Bytes bytes = zr::testkit::WriteComRes(One({E::Direct({0x41})}, c.version));
    EXPECT_EQ(cmd.LoadResource(bytes.data(), bytes.size(), nullptr, nullptr), c.loaded);
    EXPECT_EQ(cmd.CheckFileHeader(), c.header);
  }
  CCmd cmd;
  Bytes bad = zr::testkit::WriteComRes(One({E::Direct({0x41})}));
  // The version is still valid here, so the wrong first byte alone must fail the header.
  bad[0] = 'X';
  EXPECT_EQ(cmd.LoadResource(bad.data(), bad.size(), nullptr, nullptr), 0);
  EXPECT_EQ(cmd.CheckFileHeader(), 0);
}

// Every cut of a valid file fails the load with a valid header (or a wrong
// header when the cut falls inside the header), and never reads past it.
TEST(ComRes, TruncatedFilesFailWholly) {
  // Mixes calculation, direct, reference and repetition so that the cuts fall inside each of these
  // forms.
  ComResFile f = One({E::Calc(0, 4, 1, 3), E::Direct({1, 2}), E::Reference(5, 6, 0, 4, 1, ' '),
                      E::Repeat({7}, 3)});
  const Bytes bytes = zr::testkit::WriteComRes(f);
  // Stops one short of the full size, as the uncut file is valid. At n = 0 the vector is empty, so
  // data() may be null.
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A separate copy of n bytes lets a memory checker catch a read past the cut; passing a
    // smaller size over the full buffer would hide it behind valid bytes.
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CCmd cmd;
    EXPECT_EQ(cmd.LoadResource(cut.data(), cut.size(), nullptr, nullptr), 0) << n;
    // The header takes ten bytes: with n = 9 it is incomplete and the check gives 0, from n = 10
    // on it is whole and only the body is short.
    EXPECT_EQ(cmd.CheckFileHeader(), n >= 10 ? 1 : 0) << n;
  }
}

TEST(ComRes, OpenReportsTheWriterCodes) {
  const std::string dir = ::testing::TempDir();
  std::unique_ptr<CCmd> cmd;
  std::string message;
  EXPECT_EQ(OpenCommandResource(nullptr, nullptr, nullptr, &cmd, &message), 0x06400000);
  EXPECT_EQ(message, "Command Resource path = ZR_NULL\n");
  // A file that does not exist shares its code with the null path; only the message differs.
  const std::string missing = dir + "/none.res";
  EXPECT_EQ(OpenCommandResource(missing.c_str(), nullptr, nullptr, &cmd, &message), 0x06400000);
  EXPECT_EQ(message, "Command resource path wrong [" + missing + "]\n");
  const std::string wrong = dir + "/wrong.res";
  // This file can be read, but version 111 is refused, so the code changes to 0x07400000.
  zr::testkit::WriteComResFile(One({E::Direct({1})}, "111"), wrong);
  EXPECT_EQ(OpenCommandResource(wrong.c_str(), nullptr, nullptr, &cmd, &message), 0x07400000);
  EXPECT_EQ(message, "Command resource file wrong [" + wrong + "]\n");
  // Checked after all three failures: none of them may leave an object behind.
  EXPECT_EQ(cmd, nullptr);
  const std::string good = dir + "/good.res";
  zr::testkit::WriteComResFile(One({E::Direct({1})}), good);
  EXPECT_EQ(OpenCommandResource(good.c_str(), nullptr, nullptr, &cmd, &message), 0);
  EXPECT_NE(cmd, nullptr);
}

TEST(ComRes, ElementValues) {
  Params p;
  p.values[10] = {{0x34, 0x12, 0, 0}, 4, 1};     // int 0x1234
  // The terminator is among the stored bytes but must not be sent: with a fixed length of 4 the
  // fill takes over from the third place, giving A, B, 0x20, 0x20.
  p.values[11] = {{'A', 'B', 0}, 1, -4};         // string "AB"
  p.values[12] = {{0x7F}, 1, -2};                // a value the store sizes at one byte
  struct Case {
    const char* what;
    // Reference takes id, value form (2 for 16 bits, 4 for 32, 6 for a string), byte order (2
    // big-endian, 0 little-endian), length, fixed flag, fill and output type. Calc takes the
    // calculation (0 length, 1 sum), the result form (0 for one byte), the first and last element
    // of its range, and the byte order. Elements are numbered from 0, and the calculation itself
    // has a number too.
    std::vector<ComResElement> command;
    // One entry for each chunk the host gets. An empty list means the whole command is held back:
    // the unset reference with output type 0 also keeps the direct byte 1 in front of it from
    // being sent.
    std::vector<Bytes> sent;
  } cases[] = {
      {"reference big-endian", {E::Reference(10, 2, 2)}, {{0x12, 0x34}}},
      {"reference little-endian", {E::Reference(10, 2, 0)}, {{0x34, 0x12}}},
      {"reference 32-bit", {E::Reference(10, 4, 2)}, {{0, 0, 0x12, 0x34}}},
      {"one-byte value read by its size", {E::Reference(12, 4, 0)}, {{0x7F, 0, 0, 0}}},
      {"string fixed length filled", {E::Reference(11, 6, 0, 4, 1, 0x20)}, {{'A', 'B', 0x20, 0x20}}},
      {"string not fixed", {E::Reference(11, 6, 0, 4, 0, 0x20)}, {{'A', 'B'}}},
      {"unset fixed with output type 1", {E::Reference(99, 6, 0, 3, 1, '-', 1)}, {{'-', '-', '-'}}},
      {"unset with output type 0: not sent", {E::Direct({1}), E::Reference(99, 6, 0, 3, 1, '-', 0)}, {}},
      {"forward length range", {E::Calc(0, 0, 1, 3), E::Direct({1, 2}), E::Direct({3}), E::Repeat({9, 9}, 2)},
       {{7, 1, 2, 3, 9, 9, 9, 9}}},
      {"range starting at the end gives 0", {E::Calc(0, 0, 2, 5), E::Direct({1})}, {{0, 1}}},
      {"range past the end counts to the end", {E::Direct({1, 1}), E::Calc(0, 0, 0, 9)}, {{1, 1, 2}}},
      {"sum, one byte", {E::Calc(1, 0, 1, 1), E::Direct({0x01, 0xFF})}, {{0x00, 0x01, 0xFF}}},
      {"sum, 16-bit big-endian", {E::Calc(1, 2, 1, 1, 2), E::Direct({0x01, 0xFF})}, {{0x01, 0x00, 0x01, 0xFF}}},
      // 0: 1 + 1 = 2 (the inner sum's one byte and the direct byte).
      {"a sum over a sum", {E::Calc(1, 0, 1, 2), E::Calc(1, 0, 2, 2), E::Direct({1})}, {{0x02, 0x01, 0x01}}},
      // 1 is the length 2 of 3 and 4; 2 their sum 0x102, one byte; 0 sums the
      // bytes of 1 to 4 as 16 bits: 0x02 + 0x02 + 0x81 + 0x81.
      {"a sum over a sum and a length",
       {E::Calc(1, 2, 1, 4, 2), E::Calc(0, 0, 3, 4), E::Calc(1, 0, 3, 4), E::Direct({0x81}), E::Direct({0x81})},
       {{0x01, 0x06, 0x02, 0x02, 0x81, 0x81}}},
      {"repetition count 0 skipped with output type 1", {E::Direct({5}), E::Repeat({1}, 0)}, {}},
  };
  // In the forward range, Calc(0, 0, 1, 3) stands first yet measures what follows it: 2 + 1 + 2 *
  // 2 = 7. The range 0 to 9 gives 2, so the two direct bytes count and the result's own byte does
  // not. The one-byte sum keeps the low byte: 0x01 + 0xFF = 0x100 goes out as 0x00, and in 16 bits
  // as 0x01 0x00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int loaded = 0;
    EXPECT_EQ(SendPhase(One(c.command), p, &loaded), c.sent);
    // Holding a command back is not a load error, so the cases that send nothing must load as
    // well.
    EXPECT_EQ(loaded, 1);
  }
}

TEST(ComRes, OnlyTheFirstPhaseOfATypeIsSent) {
  Params p;
  ComResFile f;
  f.phases.push_back({4, {{E::Direct({1})}}});
  // A repeated type is accepted, but its commands are not added to those of the first phase with
  // that type.
  f.phases.push_back({4, {{E::Direct({2})}}});
  // Two commands in one phase stay two chunks; they are not joined into one.
  f.phases.push_back({5, {{E::Direct({3})}, {E::Direct({4})}}});
  EXPECT_EQ(SendPhase(f, p, nullptr, 4), (std::vector<Bytes>{{1}}));
  EXPECT_EQ(SendPhase(f, p, nullptr, 5), (std::vector<Bytes>{{3}, {4}}));
  // A type that the file lacks is no error: SendPhase still expects 0 from the send.
  EXPECT_EQ(SendPhase(f, p, nullptr, 6), (std::vector<Bytes>{}));
}

TEST(ComRes, UnsafeFilesAreRefused) {
  struct Case {
    const char* what;
    ComResFile file;
  } cases[] = {
      {"direct element of size 0", One({E::Direct({})})},
      {"phase type -1", ComResFile{"110", {{-1, {}}}}},
      {"unknown element kind", One({[] {
         // Built as a valid element first and then altered, so the kind is the only thing wrong
         // with it.
         E e = E::Direct({1});
         e.kind = 7;
         return e;
       }()})},
      {"unknown calculation", One({E::Calc(2, 0, 0, 0)})},
      {"sums over each other", One({E::Calc(1, 0, 1, 1), E::Calc(1, 0, 0, 0)})},
      {"a cycle through three sums",
       One({E::Calc(1, 0, 1, 1), E::Calc(1, 0, 2, 2), E::Calc(1, 0, 0, 0), E::Direct({1})})},
      {"sums nested past the depth bound", [] {
         // Element i sums element i + 1, so element 0 leads through 16 further sums to the direct
         // byte at 17. There is no cycle; the 17 nested levels alone cause the refusal.
         std::vector<ComResElement> chain;
         for (int i = 0; i < 17; ++i) chain.push_back(E::Calc(1, 0, i + 1, i + 1));
         chain.push_back(E::Direct({1}));
         return One(chain);
       }()},
      {"repetition beyond any command", One({E::Repeat({1, 2, 3, 4}, 0x10000000)})},
  };
  // The two sums over each other need element 1 for element 0 and the reverse, so neither can be
  // worked out; the three sums do the same by way of 0, 1, 2 and 0. The repetition asks for 4 *
  // 0x10000000 = 0x40000000 bytes, or 1 GiB. That still fits a signed 32-bit int, so a check for
  // overflow alone would let it pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCmd cmd;
    const Bytes bytes = zr::testkit::WriteComRes(c.file);
    EXPECT_EQ(cmd.LoadResource(bytes.data(), bytes.size(), nullptr, nullptr), 0);
    // A valid header shows that the refusal comes from the body and not from an early stop at the
    // header.
    EXPECT_EQ(cmd.CheckFileHeader(), 1);
  }
  // Counts larger than the file can hold are refused without allocating them.
  Bytes huge = zr::testkit::WriteComRes(ComResFile{"100", {}});
  // These four bytes follow the ten header bytes; read as a little-endian count they give
  // 0x7FFFFFFF, in a file written without a single phase.
  huge[10] = huge[11] = huge[12] = 0xFF;
  huge[13] = 0x7F;
  CCmd cmd;
  EXPECT_EQ(cmd.LoadResource(huge.data(), huge.size(), nullptr, nullptr), 0);
}

TEST(ComRes, AnEmptyFileSendsNothing) {
  CCmd cmd;
  const Bytes bytes = zr::testkit::WriteComRes(ComResFile{"100", {}});
  // Fatal on failure, because an empty sink after a failed load would prove nothing.
  ASSERT_EQ(cmd.LoadResource(bytes.data(), bytes.size(), nullptr, nullptr), 1);
  Sink sink;
  COutputSpooler spooler(0, reinterpret_cast<void*>(&Sink::Take), &sink);
  EXPECT_EQ(cmd.SendPhaseCommands(0, &spooler), 0);
  EXPECT_TRUE(sink.chunks.empty());
}

TEST(ComRes, ARefusedCommandIsReported) {
  CCmd cmd;
  const Bytes bytes = zr::testkit::WriteComRes(One({E::Direct({1})}));
  ASSERT_EQ(cmd.LoadResource(bytes.data(), bytes.size(), nullptr, nullptr), 1);
  Sink sink;
  // The refusal has to come back as a code from SendPhaseCommands, not just as a chunk that never
  // arrived.
  sink.refuse = 1;
  COutputSpooler spooler(0, reinterpret_cast<void*>(&Sink::Take), &sink);
  EXPECT_EQ(cmd.SendPhaseCommands(1, &spooler), 0x0D000000);
}

}  // namespace
