/*
 * Drives the debug log on real temporary folders and reads back what it wrote. CDebugLog writes no
 * file until SetDataPath accepts a folder; that call also takes the level from files in the folder
 * and picks the numbered prefix with which the log paths begin, so the tests set the path before
 * they ask for a name. CLog, reached through GetLogPtr or used alone, does the writing of texts
 * and value lists. The last tests let eight threads report errors at once and check that no text
 * is torn.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "render/debuglog/DebugLog.h"
#include "tdff/support/Log.h"
#include "tdff/support/OSFile.h"
#include "tests/frame/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The order of a folder listing is unspecified, so this suits only comparisons with an empty
// folder or a single entry.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// getline drops the line ends, so a caller that compares whole texts has to add them again.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// head + "_MMDD_HHh_<n>_", as the log and dump prefixes are built.
bool HasPrefixShape(const std::string& s, const std::string& head, int n) {
  const std::string tail = "_" + std::to_string(n) + "_";
  const size_t stamp = head.size();
  // The length is checked first, so the stamp and the indices below stay inside the string. For
  // head "/d/HTM2" and n = 1, "/d/HTM2_0314_09h_1_" fits: 7 characters, 9 for the stamp and 3 for
  // "_1_".
  if (s.size() != stamp + 9 + tail.size() || s.compare(0, stamp, head) != 0) return false;
  const std::string t = s.substr(stamp, 9);  // "_MMDD_HHh"
  for (size_t i : {1u, 2u, 3u, 4u, 6u, 7u}) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return t[0] == '_' && t[5] == '_' && t[8] == 'h' && s.compare(stamp + 9, tail.size(), tail) == 0;
}

// Each thread has its own letter, repeated 200 times, so a line mixed from two writers cannot
// match. The one line end makes every text exactly one line in the log.
std::string ErrorText(int thread, int index) {
  return "thread " + std::to_string(thread) + " error " + std::to_string(index) + " " +
         std::string(200, static_cast<char>('a' + thread)) + "\n";
}

TEST(DebugLog, NothingWrittenWithoutFolder) {
  TempDir parent;
  const std::string folder = parent / "zrhrlog";
  CDebugLog log;
  // The folder does not exist; the call refuses it and does not create it, which the empty parent
  // folder confirms below.
  EXPECT_EQ(log.SetDataPath(folder.c_str()), 0);
  EXPECT_EQ(log.SetImagePath((parent / "zrhrimg").c_str()), 0);
  log.SetLogLevel(0xFF);
  EXPECT_FALSE(log.IsLogLevel(0xFF));
  log.ClearErrMessage();
  log.DumpErrSTR("failure\n");
  // The host still gets the call's error text; only files stay unwritten.
  EXPECT_STREQ(log.GetErrMessagePointer(), "failure\n");
  EXPECT_EQ(log.DumpOpenTableFile(), nullptr);
  log.DumpSTR(log.GetApiLogPath(), "[ZRHR_StartJob]\n");
  log.DumpCR(log.GetHtoLogPath());
  EXPECT_STREQ(log.GetApiLogPath(), "");
  EXPECT_TRUE(Entries(parent.path()).empty());
  // With no folder the prefix is empty, and a bare name such as API.log would end up in the
  // working folder, so that is checked too.
  EXPECT_FALSE(fs::exists("API.log"));
  EXPECT_FALSE(fs::exists("ErrStrInfo.log"));
}

TEST(DebugLog, FolderOfAnotherUserIsIgnored) {
  // Root could write to the folder in spite of the new owner, so a refusal here comes from the
  // owner and not from a failed write.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  CDebugLog log;
  EXPECT_EQ(log.SetDataPath(dir.path().c_str()), 0);
  EXPECT_EQ(log.SetImagePath(dir.path().c_str()), 0);
  log.DumpErrSTR("failure\n");
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// The files are created empty, since only their names matter; level is the value GetLevel must
// return.
struct LevelCase {
  const char* name;
  std::vector<std::string> files;  // numeric level files
  const char* flags;               // "zrhrlog.ini", null for none
  unsigned level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

// The highest file name from the accepted range is the level, 200 and not 3 | 200, and 0x1 stands
// when there is none. Each flag with a positive value adds its bit: "64" with InternalData gives
// 0x40 | 0x10 = 0x50, and InputImage alone gives 0x1 | 0x2 = 0x3. Flags under a named section do
// not count.
const LevelCase kLevels[] = {
    {"Default", {}, nullptr, 0x1},
    {"LevelFile", {"3"}, nullptr, 0x3},
    {"HighestWins", {"3", "200"}, nullptr, 200},
    {"OutsideRange", {"257", "1", "abc"}, nullptr, 0x1},
    {"FlagFile", {}, "InputImage=1\n", 0x3},
    {"AllFlags", {}, "InputImage=1\r\nInternalAPI = 2\r\nInternalImage=1\nInternalData=1\nCMC_C=1\nAN_API=9\n",
     0xBF},
    {"NonPositiveFlags", {}, "InputImage=0\nCMC_C=-1\nAN_API=x\n", 0x1},
    {"NamedSectionIgnored", {}, "[s]\nInputImage=1\n", 0x1},
    {"LevelAndFlags", {"64"}, "InternalData=1\n", 0x50},
};

class LogLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevels, FromFolder) {
  const LevelCase& c = GetParam();
  TempDir dir;
  for (const auto& f : c.files) dir.Write(f, "");
  if (c.flags != nullptr) dir.Write("zrhrlog.ini", c.flags);
  fs::create_directory(dir / "100");  // a folder, not a level file
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
  EXPECT_EQ(log.GetLogPtr()->GetLevel(), c.level);
  // SetLogLevel adds bits to the folder's level and does not replace it, so 0x3 becomes 0x103.
  log.SetLogLevel(0x100);
  EXPECT_EQ(log.GetLogPtr()->GetLevel(), c.level | 0x100);
}

INSTANTIATE_TEST_SUITE_P(Files, LogLevels, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebugLog, LevelTest) {
  TempDir dir;
  dir.Write("6", "");
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
  EXPECT_TRUE(log.IsLogLevel(4));
  EXPECT_FALSE(log.IsLogLevel(8));
  // One shared bit is enough: level 6 is 4 | 2, and 0xC has the 4 in common with it.
  EXPECT_TRUE(log.IsLogLevel(0xC));
}

// The prefix carries the local hour; when the hour turns during the test the
// numbering restarts, so the sequence is retried once.
TEST(DebugLog, PrefixNumberingSkipsTakenNames) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    TempDir dir;
    CDebugLog log;
    // The trailing slash must vanish, or the prefix would contain two in a row; GetLogFolder
    // returns the path without it.
    ASSERT_EQ(log.SetDataPath((dir.path() + "/").c_str()), 1);
    const std::string first = log.GetLogPtr()->GetPrefix();
    ASSERT_TRUE(HasPrefixShape(first, dir.path() + "/HTM2", 1)) << first;
    EXPECT_STREQ(log.GetLogPtr()->GetLogFolder(), dir.path().c_str());
    EXPECT_EQ(log.GetApiLogPath(), first + "API.log");
    EXPECT_EQ(log.GetTableLogPath(), first + "TableInfo.log");
    EXPECT_EQ(log.GetOpLogPath(), first + "Op.log");
    EXPECT_EQ(log.GetHtoDumpBase(), first + "HTO");
    EXPECT_STREQ(log.GetLogPtr()->GetErrLogPath(), (first + "ErrStrInfo.log").c_str());

    const std::string stem = first.substr(0, first.size() - 2);  // without "1_"
    dir.Write(fs::path(stem + "1_API.log").filename().string(), "");
    // The link points to nothing, so a test that follows links would call number 2 free. The name
    // is taken all the same, and numbering must go on to 3.
    ASSERT_EQ(::symlink("/nowhere", (stem + "2_API.log").c_str()), 0);
    ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
    const std::string third = log.GetLogPtr()->GetPrefix();
    // A different stem means the hour turned and counting began again at 1, so the attempt says
    // nothing about the numbering.
    if (third.substr(0, stem.size()) != stem) continue;
    EXPECT_EQ(third, stem + "3_");
    EXPECT_EQ(log.GetLogPtr()->GetInstanceNumber(), 3);
    return;
  }
  FAIL() << "the hour turned twice";
}

TEST(DebugLog, ImagePrefixes) {
  TempDir logs, images;
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(logs.path().c_str()), 1);
  // A refused image folder leaves the image path empty and does not disturb the data folder set
  // before.
  EXPECT_EQ(log.SetImagePath((images / "missing").c_str()), 0);
  EXPECT_STREQ(log.GetImagePath(), "");
  ASSERT_EQ(log.SetImagePath((images.path() + "/").c_str()), 1);
  const CLog& l = *log.GetLogPtr();
  EXPECT_TRUE(HasPrefixShape(log.GetImagePath(), images.path() + "/HTM2", 1));
  EXPECT_TRUE(HasPrefixShape(l.GetImgDumpPrefix(), images.path() + "/Img", 1));
  EXPECT_TRUE(HasPrefixShape(l.GetHtoDumpPrefix(), images.path() + "/Hto", 1));
}

TEST(DebugLog, ErrorTextKeepsFirstAndLogsAll) {
  TempDir dir;
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
  log.ClearErrMessage();
  log.DumpErrSTR("first\n");
  log.DumpErrSTR("");
  log.DumpErrSTR(nullptr);
  log.DumpErrSTR("second\n");
  // The first text after a clear is kept and later ones go only to the file; empty and null texts
  // reach neither.
  EXPECT_STREQ(log.GetErrMessagePointer(), "first\n");
  const std::string err_log = log.GetLogPtr()->GetErrLogPath();
  EXPECT_EQ(ReadAll(err_log), "first\nsecond\n");
  struct stat st {};
  ASSERT_EQ(::stat(err_log.c_str(), &st), 0);
  // Only the owner may read or write the error log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  log.ClearErrMessage();
  const std::string long_text(3000, 'e');
  log.DumpErrSTR(long_text.c_str());
  // The kept text ends after 2047 characters, while the file receives all 3000. Clearing the
  // message leaves the earlier lines in the file.
  EXPECT_EQ(std::string(log.GetErrMessagePointer()), long_text.substr(0, 2047));
  EXPECT_EQ(ReadAll(err_log), "first\nsecond\n" + long_text);
}

TEST(DebugLog, PlantedLinkIsNotFollowed) {
  TempDir dir, elsewhere;
  const std::string target = elsewhere.Write("victim", "keep");
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
  // That the link can be made shows the error log does not exist yet after SetDataPath. The write
  // that follows must not go through the link, so the target keeps its text.
  ASSERT_EQ(::symlink(target.c_str(), log.GetLogPtr()->GetErrLogPath()), 0);
  log.DumpErrSTR("text\n");
  EXPECT_EQ(ReadAll(target), "keep");
}

TEST(Log, IndentedText) {
  TempDir dir;
  CLog log;
  const std::string path = dir / "out.log";
  COSFile* file = log.DumpOpenFile(path.c_str());
  ASSERT_NE(file, nullptr);
  log.DumpSTR("a\n", file, 0);
  log.DumpSTR("b\n", file, 3);
  // Empty and null texts write nothing, not even the tabs of their indent.
  log.DumpSTR("", file, 2);
  log.DumpSTR(static_cast<const char*>(nullptr), file, 2);
  log.DumpCloseFile(file);
  log.DumpCloseFile(nullptr);
  // The form that takes a path opens the file, appends and closes it, so "c" lands after the lines
  // written before. An empty text does not create its file, as the single entry in the folder
  // shows.
  log.DumpSTR(path.c_str(), "c\n", 1);
  log.DumpSTR("", "ignored\n", 1);
  log.DumpSTR((dir / "none").c_str(), "", 1);
  log.DumpSTR((dir / "missing/x.log").c_str(), "lost\n", 0);
  EXPECT_EQ(ReadAll(path), "a\n\t\t\tb\n\tc\n");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.log"});

  // The slash and 1023 - size letters bring the path to exactly 1024 characters, which is refused
  // before anything is created.
  const std::string too_long = dir.path() + "/" + std::string(1023 - dir.path().size(), 'p');
  ASSERT_EQ(too_long.size(), 1024u);
  EXPECT_EQ(log.DumpOpenFile(too_long.c_str()), nullptr);
  EXPECT_EQ(log.DumpOpenFile(""), nullptr);
  EXPECT_EQ(log.DumpOpenFile(nullptr), nullptr);
  EXPECT_EQ(log.DumpOpenFile((dir / "missing/x.log").c_str()), nullptr);  // after ten tries
}

TEST(Log, ValueLists) {
  TempDir dir;
  CLog log;
  const std::string path = dir / "values.log";
  COSFile* file = log.DumpOpenFile(path.c_str());
  ASSERT_NE(file, nullptr);
  const int ints[] = {1, -2, 30};
  const int hex[] = {255, -1};
  unsigned char bytes[40];
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  log.DumpSINT32(ints, 3, file);
  log.DumpCR(file);
  log.DumpSINT32x(hex, 2, file);
  log.DumpCR(file);
  log.DumpUINT8(bytes, 3, file);
  log.DumpCR(file);
  // Only the first 32 bytes are written, followed by a note with the full count, 33. A null list
  // is written as NULL, without a blank or line end.
  log.DumpUINT8(bytes, 33, file);
  log.DumpCR(file);
  log.DumpSINT32(nullptr, 3, file);
  log.DumpUINT8(nullptr, 3, file);
  log.DumpCloseFile(file);
  std::string expect33;
  // Two digits, the blank and the closing zero fill the four bytes exactly.
  char hex2[4];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(hex2, sizeof hex2, "%02x ", bytes[i]);
    expect33 += hex2;
  }
  EXPECT_EQ(ReadAll(path), "1 -2 30 \nff ffffffff \n00 07 0e \n" + expect33 +
                               "... more data exist* [33]\nNULLNULL");
}

TEST(Log, LongValueListIsComplete) {
  TempDir dir;
  CLog log;
  const std::string path = dir / "long.log";
  std::vector<int> values(3000);
  // The values run from -1500004500 to 1499004497, so the product stays inside int. The list comes
  // to over 30,000 characters, and a number cut or lost where one buffer ends and the next begins
  // would change what is read back.
  for (int i = 0; i < 3000; ++i) values[i] = (i - 1500) * 1000003;
  COSFile* file = log.DumpOpenFile(path.c_str());
  ASSERT_NE(file, nullptr);
  log.DumpSINT32(values.data(), 3000, file);
  log.DumpCloseFile(file);
  std::istringstream in(ReadAll(path));
  std::vector<int> read;
  for (int v; in >> v;) read.push_back(v);
  EXPECT_EQ(read, values);
}

// Eight threads report errors at once: every line arrives whole, and the kept
// text is one writer's text, the one the error log starts with.
TEST(DebugLogThreaded, ConcurrentErrorTexts) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  TempDir dir;
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
  log.ClearErrMessage();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the log is shared by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kPerThread; ++i) {
        log.DumpErrSTR(ErrorText(t, i).c_str());
      }
    });
  }
  for (auto& th : threads) th.join();

  const std::vector<std::string> lines = Lines(ReadAll(log.GetLogPtr()->GetErrLogPath()));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
  std::set<std::pair<int, int>> seen;
  for (const auto& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d error %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kPerThread) << line;
    // The numbers read from the line rebuild the text that thread wrote, so a foreign piece
    // anywhere in the line is noticed.
    EXPECT_EQ(line + "\n", ErrorText(t, i));
    seen.insert({t, i});
  }
  // 400 lines with 400 different pairs mean that no report is missing or written twice.
  EXPECT_EQ(seen.size(), lines.size());
  // The kept text must be the file's first line, so keeping a text and appending it have to follow
  // the same order across threads.
  EXPECT_EQ(std::string(log.GetErrMessagePointer()), lines.front() + "\n");
}

// Without a caller mutex the kept text is still one writer's text, whole.
TEST(DebugLogThreaded, KeptTextWholeWithoutMutex) {
  TempDir dir;
  CDebugLog debug;
  ASSERT_EQ(debug.SetDataPath(dir.path().c_str()), 1);
  CLog& log = *debug.GetLogPtr();
  for (int round = 0; round < 20; ++round) {
    // Without the clear the text of the first round would stay and later rounds would test
    // nothing.
    log.ClearErrMessage();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&log, t] {
        // 1500 characters stay below the 2047 that are kept, so a shorter result cannot come from
        // the cut.
        const std::string text(1500, static_cast<char>('a' + t));
        log.DumpErrSTR(text.c_str(), nullptr);
      });
    }
    for (auto& th : threads) th.join();
    const std::string kept = log.GetErrMessagePointer();
    ASSERT_EQ(kept.size(), 1500u);
    // Each writer uses one letter, so a text made of its first letter alone came from a single
    // writer.
    EXPECT_EQ(kept, std::string(1500, kept[0]));
  }
}

}  // namespace
