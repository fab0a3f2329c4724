/*
 * Exercises the file, path, memory, string and mutex helpers against real files in a temporary
 * folder and against small stack buffers. Most file tests build a starting state through TempDir,
 * call a helper, then look at the result from outside with stat or ReadAll, so the helper's own
 * return value is not the sole evidence. The open modes come from a table that a parameterised
 * fixture crosses with the owner-only flag, while smaller helpers loop over case tables inside the
 * test body. Where SetPrivate is used it comes before Open, because the flag has to shape the open
 * itself.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "tdff/support/FilePathCtrl.h"
#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"
#include "tdff/support/Sync.h"
#include "tests/frame/TempDir.h"

namespace {

// Answers -1 when stat fails, so the mode test can tell a file that was not created (-1) from one
// created empty (0).
off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// ---- COSFile open modes -----------------------------------------------------

struct ModeCase {
  // Handed to COSFile as a signed char. The table runs from 0 to 16, where 0 and 16 are the
  // refused neighbours of the range 1 to 15.
  int mode;
  bool opens;      // opens an existing file
  bool creates;    // opens (and creates) a missing file
  bool truncates;
  bool reads;      // Read is permitted
  bool writes;     // Write is permitted
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase; otherwise a failure prints the struct's raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

// 4, 9 and 14 open and truncate but permit neither direction.
const ModeCase kModes[] = {
    {0, false, false, false, false, false},  {1, true, false, false, true, false},
    {2, true, true, true, false, true},      {3, true, false, false, true, true},
    {4, true, true, true, false, false},     {5, true, true, false, true, true},
    {6, true, false, false, true, false},    {7, true, true, true, false, true},
    {8, true, false, false, true, true},     {9, true, true, true, false, false},
    {10, true, true, false, true, true},     {11, true, false, false, true, false},
    {12, true, true, true, false, true},     {13, true, false, false, true, true},
    {14, true, true, true, false, false},    {15, true, true, false, true, true},
    {16, false, false, false, false, false},
};

// The parameter is a table row plus the owner-only flag: 17 rows times 2 gives 34 runs, and the
// flag must not change any expected result.
class COSFileModes : public ::testing::TestWithParam<std::tuple<ModeCase, bool>> {};

TEST_P(COSFileModes, OpenTruncateReadWrite) {
  const auto& [c, owner_only] = GetParam();
  TempDir dir;
  const std::string path = dir.Write("f.bin", "hello");
  COSFile file(path.c_str(), static_cast<signed char>(c.mode));
  file.SetPrivate(owner_only);
  ASSERT_EQ(file.Open(), c.opens ? 1 : 0);
  // Measured before anything is written, so a size of 0 can come from the open alone; 5 is the
  // length of "hello".
  EXPECT_EQ(SizeOf(path), c.truncates ? 0 : 5);

  unsigned char buffer[8] = {};
  // Runs for the refused modes 0 and 16 too: reading from a file that did not open gives 0, the
  // same answer as a mode without read permission.
  EXPECT_EQ(file.Read(buffer, 5), c.reads ? 5 : 0);
  if (c.reads) {
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
  }
  unsigned char abc[] = {'a', 'b', 'c'};
  // Going to the end explicitly makes the expected content independent of how far the read moved.
  // Mode 3 must leave "helloabc", mode 2 "abc" and mode 1 "hello".
  if (c.opens) {
    EXPECT_EQ(file.Seek(0, 2), 0);
  }
  EXPECT_EQ(file.Write(abc, 3), c.writes ? 3 : 0);
  // Closed before the comparison, so that bytes still buffered reach the file first.
  file.Close();
  EXPECT_EQ(ReadAll(path), std::string(c.truncates ? "" : "hello") + (c.writes ? "abc" : ""));

  // Second half: the same mode against a path that no longer exists.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  COSFile missing(path.c_str(), static_cast<signed char>(c.mode));
  missing.SetPrivate(owner_only);
  EXPECT_EQ(missing.Open(), c.creates ? 1 : 0);
  // A refused open must leave nothing behind (-1), and a creating one leaves an empty file (0).
  EXPECT_EQ(SizeOf(path), c.creates ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(AllModes, COSFileModes,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::Bool()),
                         [](const auto& info) {
                           return "mode" + std::to_string(std::get<0>(info.param).mode) +
                                  (std::get<1>(info.param) ? "_private" : "_plain");
                         });

TEST(COSFile, ClosedFileAndNullPath) {
  // Mode 6 opens an existing file, so the failure comes from the null path. The calls after it
  // show the closed-file answers: -1 for positions, 0 for transfers.
  COSFile none(nullptr, 6);
  EXPECT_EQ(none.Open(), 0);
  EXPECT_EQ(none.Tell(), -1);
  EXPECT_EQ(none.Seek(0, 0), -1);
  unsigned char b[4];
  EXPECT_EQ(none.Read(b, 4), 0);
  EXPECT_EQ(none.Write(b, 4), 0);
  EXPECT_EQ(none.FilePuts("x", 1), 0);
}

TEST(COSFile, ReopenStartsAgainAndSeekTell) {
  TempDir dir;
  const std::string path = dir.Write("f.bin", "0123456789");
  COSFile file(path.c_str(), 6);
  ASSERT_EQ(file.Open(), 1);
  EXPECT_EQ(file.Seek(4, 0), 0);
  EXPECT_EQ(file.Tell(), 4);
  ASSERT_EQ(file.Open(), 1);  // the first stream is closed, the new one starts at 0
  EXPECT_EQ(file.Tell(), 0);
  // Origin 2 counts from the end: 10 - 2 = 8. A successful Seek answers 0, not the new position.
  EXPECT_EQ(file.Seek(-2, 2), 0);
  EXPECT_EQ(file.Tell(), 8);
  EXPECT_EQ(file.Seek(0, 3), -1);
}

TEST(COSFile, GetLength) {
  TempDir dir;
  EXPECT_EQ(COSFile::GetLength(nullptr), 0u);
  EXPECT_EQ(COSFile::GetLength((dir / "missing").c_str()), 0u);
  // An empty file, a missing one and a folder share the answer 0, so a caller cannot tell them
  // apart by length.
  EXPECT_EQ(COSFile::GetLength(dir.Write("empty", "").c_str()), 0u);
  EXPECT_EQ(COSFile::GetLength(dir.Write("five", "12345").c_str()), 5u);
  EXPECT_EQ(COSFile::GetLength(dir.path().c_str()), 0u);
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(COSFile::GetLength(fifo.c_str()), 0u);  // and does not block
}

// What is not a regular file (a FIFO with or without a writer, a device, a
// folder) is refused at once, in every mode, as a file that cannot be
// opened; the open never waits.
TEST(COSFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening for both directions does not wait for a peer on Linux, and it keeps a reader and a
  // writer on this FIFO during the loop; `lone` has neither.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a FIFO someone holds open
  ASSERT_GE(writer, 0);
  const std::string lone = dir / "lone";
  ASSERT_EQ(::mkfifo(lone.c_str(), 0600), 0);
  for (const std::string& path : {fifo, lone, std::string("/dev/null"), dir.path()}) {
    // These are the modes that open a regular file in the table above, so a refusal here is due to
    // the kind of file.
    for (signed char mode = 1; mode <= 15; ++mode) {
      for (bool owner_only : {false, true}) {
        const auto t0 = std::chrono::steady_clock::now();
        COSFile file(path.c_str(), mode);
        file.SetPrivate(owner_only);
        EXPECT_EQ(file.Open(), 0) << path << " mode " << int(mode);
        // "At once": no wait of its own (an open that blocks never returns); the
        // bound leaves room for a loaded sanitizer machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << path;
      }
    }
  }
  ::close(writer);
  EXPECT_EQ(COSFile::GetLength("/dev/null"), 0u);
}

// ---- Owner-only files in shared folders ---------------------------------------

TEST(PrivateFile, CreatedOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  // With the umask cleared, the permission bits checked below are those the open asked for. A
  // umask of 077 would turn even 0666 into 0600 and hide a mistake.
  const mode_t old = ::umask(0);
  COSFile file(path.c_str(), 15);
  file.SetPrivate(true);
  // An EXPECT, so that a failed open still reaches the line restoring the umask, which belongs to
  // the whole process.
  EXPECT_EQ(file.Open(), 1);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PrivateFile, RefusesLinksFifosAndForeignFiles) {
  TempDir dir;
  const std::string target = dir.Write("target", "keep");
  struct Case {
    const char* name;
    bool (*make)(const std::string& target, const std::string& path);
  } cases[] = {
      {"symlink", [](const std::string& t, const std::string& p) {
         return ::symlink(t.c_str(), p.c_str()) == 0;
       }},
      {"hardlink", [](const std::string& t, const std::string& p) {
         return ::link(t.c_str(), p.c_str()) == 0;
       }},
      {"fifo", [](const std::string&, const std::string& p) {
         return ::mkfifo(p.c_str(), 0666) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    ASSERT_TRUE(c.make(target, path));
    // Three modes that create a missing file; 2 also truncates, so a refusal that came too late
    // would show in the target's content at the end.
    for (signed char mode : {2, 10, 15}) {
      COSFile file(path.c_str(), mode);
      file.SetPrivate(true);
      EXPECT_EQ(file.Open(), 0) << "mode " << int(mode);
    }
    // Counter-check that the flag causes the refusal. Mode 15 keeps content, so this open leaves
    // the target intact; the FIFO is left out because it is refused without the flag as well.
    COSFile plain(path.c_str(), 15);  // without the flag, the same path opens
    if (std::string(c.name) != "fifo") {
      EXPECT_EQ(plain.Open(), 1);
    }
  }
  EXPECT_EQ(ReadAll(target), "keep");
}

TEST(PrivateFile, RefusesFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  TempDir dir;
  const std::string path = dir.Write("theirs", "keep");
  // What matters about this id is that it differs from the effective user, which is 0 once the
  // skip above is passed.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  COSFile file(path.c_str(), 2);
  file.SetPrivate(true);
  EXPECT_EQ(file.Open(), 0);
  EXPECT_EQ(ReadAll(path), "keep");  // not truncated either
}

TEST(PathTests, ClassifyAndOwnership) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  const std::string fifo = dir / "p";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir / "l";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  struct {
    std::string path;
    // 1 is a regular file, 2 a folder, 0 anything else, including a missing path. A link counts as
    // what it points to.
    int kind;
  } cases[] = {{file, 1}, {dir.path(), 2}, {fifo, 0}, {link, 1}, {dir / "missing", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CheckFileAndFolder(c.path.c_str()), c.kind) << c.path;
    EXPECT_EQ(IsFile(c.path.c_str()), c.kind == 1) << c.path;
    EXPECT_EQ(IsFolder(c.path.c_str()), c.kind == 2) << c.path;
  }
  EXPECT_EQ(CheckFileAndFolder(nullptr), 0);
  EXPECT_EQ(IsOwnFolder(dir.path().c_str()), 1);
  // Owning the path is not enough: a file of the same user is no own folder.
  EXPECT_EQ(IsOwnFolder(file.c_str()), 0);
}

TEST(DumpFile2, AppendsAndCreatesOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "dump.bin";
  const unsigned char a[] = {1, 2}, b[] = {3};
  DumpFile2(path.c_str(), a, 2);
  DumpFile2(path.c_str(), b, 1);
  DumpFile2(path.c_str(), b, 0);
  // Two appends in call order give 2 + 1 bytes; the call with length 0 adds nothing.
  EXPECT_EQ(ReadAll(path), std::string("\x01\x02\x03", 3));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  DumpFile2((dir / "no/such/folder").c_str(), a, 2);  // silent
}

// ---- Memory helpers ------------------------------------------------------------

TEST(Mem, AllocGuards) {
  EXPECT_EQ(Mem_Alloc(0), nullptr);
  EXPECT_EQ(Mem_Alloc(-5), nullptr);
  EXPECT_EQ(Mem_Calloc(5, 0), nullptr);
  EXPECT_EQ(Mem_Calloc(-1, 4), nullptr);
  EXPECT_EQ(Mem_Free(nullptr), 0);
  // 3 elements of 4 bytes, so 12 bytes must read as zero.
  auto* p = static_cast<unsigned char*>(Mem_Calloc(3, 4));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(Mem_Free(p), 1);
}

TEST(Mem, GuardedWritesChangeNothing) {
  // Nine is neither zero nor a source value, so a stray copy or clear shows.
  unsigned char dst[4] = {9, 9, 9, 9};
  const unsigned char src[4] = {1, 2, 3, 4};
  Mem_Copy(dst, src, 0);
  Mem_Copy(dst, nullptr, 4);
  Mem_Copy(nullptr, src, 4);
  Mem_OrCopy(dst, src, -1);
  Mem_OrCopy(dst, nullptr, 4);
  Mem_Zero(dst, 0);
  Mem_Zero(nullptr, 4);
  EXPECT_EQ(Mem_Set(dst, 0, 0), dst);
  EXPECT_EQ(Mem_Set(nullptr, 0, 4), nullptr);
  for (unsigned char v : dst) EXPECT_EQ(v, 9);
}

TEST(Mem, CopyOrSetZeroCompare) {
  unsigned char d[4] = {0x10, 0x01, 0x00, 0xF0};
  const unsigned char s[4] = {0x01, 0x01, 0x80, 0x0F};
  Mem_OrCopy(d, s, 4);
  EXPECT_EQ(std::memcmp(d, "\x11\x01\x80\xFF", 4), 0);
  unsigned char e[5] = {0, 0, 0, 0, 7};
  // As with memset, the low byte of the value counts: 0x141 stores 0x41. The last byte, 7, guards
  // the end.
  EXPECT_EQ(Mem_Set(e, 0x141, 3), e);
  EXPECT_EQ(std::memcmp(e, "\x41\x41\x41\x00\x07", 5), 0);
  Mem_Copy(e, s, 2);
  EXPECT_EQ(Mem_Comp(e, s, 2), 0);
  EXPECT_LT(Mem_Comp("a", "b", 1), 0);
  Mem_Zero(e, 4);
  EXPECT_EQ(std::memcmp(e, "\0\0\0\0\x07", 5), 0);
}

// ---- String helpers ---------------------------------------------------------

TEST(Str, GetLength) {
  struct {
    const char* text;
    // Includes the terminator: "abc" fits 4 but not 3.
    int max;
    int result;
    int length;
  } cases[] = {{"abc", 3, -1, 0}, {"abc", 4, 0, 3}, {"", 10, 0, 0},
               {"abc", 0, -1, 0}, {"abc", -1, -1, 0}, {nullptr, 10, -1, 0}};
  for (const auto& c : cases) {
    // Starts at 99 to show that a failing call also sets the length, to 0.
    int length = 99;
    EXPECT_EQ(Str_GetLength(c.text, &length, c.max), c.result) << (c.text ? c.text : "null");
    EXPECT_EQ(length, c.length);
  }
}

TEST(Str, CopyCatPrintNeverPassCapacity) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(Str_Strcpy(buf, 4, "abcdef"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], '#');
  Str_Strcpy(buf, 5, "ab");
  // The capacity is that of the whole buffer, not the room left: "ab" plus "cdef" in 5 bytes keeps
  // "abcd" and the terminator.
  Str_Strcat(buf, 5, "cdef");
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(Str_Sprintf(buf, 5, "%d", 123), 3);
  EXPECT_EQ(Str_Sprintf(buf, 5, "%d", 1234567), 4);  // what was written, cut
  EXPECT_STREQ(buf, "1234");
  EXPECT_EQ(buf[5], '#');
  Str_Strcpy(buf, 5, nullptr);
  EXPECT_STREQ(buf, "");
}

TEST(Str, AtoiAndCompare) {
  struct {
    const char* text;
    // Values out of range stop at the int limits instead of wrapping.
    int value;
  } cases[] = {{"  -12x", -12},       {"+7", 7},         {"\t42 ", 42},
               {"abc", 0},            {"", 0},           {nullptr, 0},
               {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"-2147483648", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(Str_Atoi(c.text), c.value) << (c.text ? c.text : "null");
  EXPECT_EQ(Str_Comp("a", "a"), 0);
  // Null sorts before a string, and two nulls are equal.
  EXPECT_LT(Str_Comp(nullptr, "a"), 0);
  EXPECT_GT(Str_Comp("a", nullptr), 0);
  EXPECT_EQ(Str_Comp(nullptr, nullptr), 0);
  EXPECT_EQ(Str_NComp("abcX", "abcY", 3), 0);
  EXPECT_NE(Str_NComp("abcX", "abcY", 4), 0);
}

// ---- Path builder and locks -------------------------------------------------

TEST(FilePathCtrl, ResourceAndIndexPaths) {
  CZRMCFilePathCtrl ctrl;
  std::string path = "unchanged";
  ctrl.Initialize("res");
  EXPECT_EQ(ctrl.GetFilePath(7, 1, path), 1);
  EXPECT_EQ(path, "res/zrmc_rsp7.tdf");
  path = "unchanged";
  EXPECT_EQ(ctrl.GetFilePath(7, 2, path), 0);
  EXPECT_EQ(path, "unchanged");
  // The resource path adds its slash without looking, hence the double one here.
  ctrl.Initialize("res/");
  ctrl.GetFilePath(7, 1, path);
  EXPECT_EQ(path, "res//zrmc_rsp7.tdf");

  // The index path adds a slash only where the folder lacks one. On the two refusals, path is
  // still overwritten with the folder text.
  struct {
    const char* dir;
    int result;
    const char* path;
  } pmi[] = {{"/a/b", 1, "/a/b/zrmc_pmi.tdf"}, {"/a/b/", 1, "/a/b/zrmc_pmi.tdf"},
             {"b", 0, "b"}, {"", 0, ""}};
  for (const auto& c : pmi) {
    ctrl.Initialize(c.dir);
    EXPECT_EQ(ctrl.GetFilePath(0, path), c.result) << c.dir;
    EXPECT_EQ(path, c.path);
  }
  EXPECT_EQ(ctrl.GetFilePath(1, path), 0);
  ctrl.Finalize();
  EXPECT_EQ(ctrl.GetPMIPath(path), 0);
}

TEST(Sync, NullMutexIsAccepted) {
  EXPECT_EQ(ht_cs_enter(nullptr), 1);
  ht_cs_leave(nullptr);
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(ht_cs_enter(&m), 1);
  // The mutex is already held, so trylock fails, which proves that enter locked it.
  EXPECT_NE(pthread_mutex_trylock(&m), 0);
  ht_cs_leave(&m);
  // Success proves the release, and takes the lock again, hence the unlock below.
  EXPECT_EQ(pthread_mutex_trylock(&m), 0);
  pthread_mutex_unlock(&m);
}

}  // namespace
