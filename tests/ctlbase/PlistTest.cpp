#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/plist/Plist.h"
#include "tests/ctlbase/TestDir.h"

using namespace zr::plist;

namespace {

const std::string kPeer = std::string(ZR_SOURCE_DIR) + "/tests/ctlbase/plist_peer.py";

int RunPeer(const std::string& mode, const std::string& file) {
  const std::string cmd = "python3 '" + kPeer + "' " + mode + " '" + file + "'";
  return std::system(cmd.c_str());
}

// The list that the Python side knows as SAMPLE.
Value Sample() {
  Data blob;
  for (int i = 0; i < 256; ++i) blob.push_back(static_cast<std::uint8_t>(i));
  blob.push_back(0x00);
  blob.push_back(0xFF);
  Dictionary nested{
      {"inner", Dictionary{{"deep", Array{1, 2, Dictionary{{"x", "y"}}}}}},
      {"stamp", Date{946598401}},
      {"bytes", Data{1, 2, 3}},
  };
  return Dictionary{
      {"name", "Printer <A> & 'B' \"C\""},
      {"unicode", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xA9\xC3\xA8"},
      {"count", 42},
      {"negative", std::int64_t{-9007199254740993}},
      {"ratio", 0.1},
      {"flag", true},
      {"off", false},
      {"blob", blob},
      {"empty_blob", Data{}},
      {"when", Date{1772323198}},
      {"list", Array{"a", 1, Array{}, Dictionary{}}},
      {"nested", nested},
      {"spaces", "  two  blanks \t tab\nline"},
  };
}

TEST(Plist, OurFileReadsInPython) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "ours.plist", Sample()));
  EXPECT_EQ(RunPeer("check", dir / "ours.plist"), 0);
}

TEST(Plist, PythonFileReadsHere) {
  TestDir dir;
  ASSERT_EQ(RunPeer("write", dir / "py.plist"), 0);
  std::string error;
  std::optional<Value> v = ReadFile(dir / "py.plist", &error);
  ASSERT_TRUE(v) << error;
  EXPECT_TRUE(*v == Sample());
}

TEST(Plist, MalformedListsAreRefused) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  const char* bodies[] = {
      "",                                            // no value
      "<string>a</string><string>b</string>",        // two values
      "<dict><key>a</key></dict>",                   // key without value
      "<dict><string>a</string><true/></dict>",      // value without key
      "<integer>12x</integer>",
      "<integer>9223372036854775808</integer>",      // beyond 64 bits signed
      "<real>1.5.5</real>",
      "<data>QUJD=A</data>",                         // padding inside
      "<data>Q</data>",
      "<date>2026-02-30T00:00:00Z</date>",
      "<date>2026-01-01 00:00:00</date>",
      "<bogus/>",
      "<array>text<true/></array>",
      "<string><b>x</b></string>",
      "<true>yes</true>",
  };
  for (const char* body : bodies) {
    std::string error;
    EXPECT_FALSE(Parse(head + body + "</plist>", &error)) << body;
    EXPECT_FALSE(error.empty()) << body;
  }
  EXPECT_FALSE(Parse("<plist><string>a</string>"));  // not well-formed
  EXPECT_FALSE(Parse("<other><string>a</string></other>"));
  // An entity defined inside the document is not expanded into values.
  EXPECT_FALSE(Parse("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"boom\">]>"
                     "<plist><string>&e;</string></plist>"));
  // Deep nesting ends in a refusal, not a stack overflow.
  std::string deep = head;
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  for (int i = 0; i < 5000; ++i) deep += "</array>";
  EXPECT_FALSE(Parse(deep + "</plist>"));
}

TEST(Plist, WriterRefusesWhatXmlCannotCarry) {
  std::string out = "unchanged";
  EXPECT_FALSE(Serialize(Value(std::string("a\x01") + "b"), out));
  EXPECT_FALSE(Serialize(Dictionary{{"\xFF", 1}}, out));
  EXPECT_EQ(out, "unchanged");
  // A carriage return survives the trip (readers fold a raw one into \n).
  ASSERT_TRUE(Serialize(Value("a\r\nb"), out));
  std::optional<Value> back = Parse(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AsString(), "a\r\nb");
}

TEST(Plist, DatesRoundTripAcrossTheCalendar) {
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951782400} /* 2000-02-29 */,
                         std::int64_t{4102444799}, std::int64_t{-2208988800}}) {
    std::optional<Date> back = ParseDate(FormatDate(Date{t}));
    ASSERT_TRUE(back) << FormatDate(Date{t});
    EXPECT_EQ(back->unixSeconds, t);
  }
  EXPECT_EQ(FormatDate(Date{951782400}), "2000-02-29T00:00:00Z");
}

// A writer killed between its pieces leaves the old list whole.
TEST(Plist, KilledWriterLeavesOldFile) {
  TestDir dir;
  const std::string path = dir / "list.plist";
  ASSERT_TRUE(WriteFile(path, Dictionary{{"version", 1}}));
  const std::string before = ReadText(path);

  Array big;
  for (int i = 0; i < 20000; ++i) big.push_back(std::string(40, 'x'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetWriteProgressHook([](std::size_t) { raise(SIGKILL); });
    WriteFile(path, Dictionary{{"version", 2}, {"big", big}});
    _exit(0);  // not reached: the first piece kills the writer
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText(path), before);
  std::optional<Value> v = ReadFile(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Find("version")->AsInteger(), 1);
}

// Every way the writers have of placing a file, as file systems offer
// them: a new file appears whole, a taken name (a link included) is never
// replaced, and no temporary is left beside it.
TEST(Plist, NewFilesArePlacedWithWhatTheFileSystemOffers) {
  struct Case {
    const char* name;
    Placement placement;
  } cases[] = {
      {"everything", {}},
      {"no unnamed files", {false, true, true}},
      {"no hard links", {true, false, true}},
      {"no hard links, no unnamed files", {false, false, true}},
      {"no hard links, no exclusive rename", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    SetPlacementForTesting(c.placement);
    EXPECT_TRUE(WriteFileNew(dir / "job.plist", "first"));
    EXPECT_EQ(ReadText(dir / "job.plist"), "first");
    errno = 0;
    EXPECT_FALSE(WriteFileNew(dir / "job.plist", "second"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadText(dir / "job.plist"), "first");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link.plist").c_str()), 0);
    EXPECT_FALSE(WriteFileNew(dir / "link.plist", "through"));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    EXPECT_TRUE(WriteFileAtomic(dir / "list.plist", "one"));
    EXPECT_TRUE(WriteFileAtomic(dir / "list.plist", "two"));
    EXPECT_EQ(ReadText(dir / "list.plist"), "two");
    EXPECT_FALSE(WriteFileNew(dir / "missing/x.plist", "x"));
    std::size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
      ++entries;
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
    EXPECT_EQ(entries, 3u);
  }
  SetPlacementForTesting(Placement{});
}

// A writer killed while it writes an unnamed file leaves nothing at all; one
// killed while it writes a temporary name leaves that, which the owner's
// clean-up removes once it is old enough.
TEST(Plist, KilledWritersLeaveNoTemporaryOrAStaleOneThatIsRemoved) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TestDir dir;
    const std::string path = dir / "list.plist";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Placement p;
      p.unnamedFiles = unnamed;
      SetPlacementForTesting(p);
      SetWriteProgressHook([](std::size_t) { raise(SIGKILL); });
      WriteFileAtomic(path, std::string(200000, 'x'));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left.size(), unnamed ? 0u : 1u);
    EXPECT_EQ(RemoveStaleTemporaries(path, geteuid(), 3600), 0);  // young: it may be a live writer's
    EXPECT_EQ(RemoveStaleTemporaries(path, geteuid(), -1), unnamed ? 0 : 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(Plist, ReplacesALinkInsteadOfWritingThroughIt) {
  TestDir dir;
  WriteText(dir / "elsewhere", "keep me");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "list.plist").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir / "list.plist", Value(1)));
  EXPECT_EQ(ReadText(dir / "elsewhere"), "keep me");
  struct stat st {};
  ASSERT_EQ(lstat((dir / "list.plist").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder in the way is an error, and no temporary file is left behind.
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  EXPECT_FALSE(WriteFile(dir / "folder", Value(1)));
  std::size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 3u);
}

TEST(Plist, ReadFileRefusesWhatIsNoListFile) {
  TestDir dir;
  EXPECT_FALSE(ReadFile(dir / "missing"));
  EXPECT_FALSE(ReadFile(dir.path()));
  WriteText(dir / "empty", "");
  EXPECT_FALSE(ReadFile(dir / "empty"));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadFile(dir / "fifo"));  // and does not block
}

TEST(UserDefaults, DomainsPersistInTheirOwnList) {
  TestDir dir;
  const std::string folder = dir / "config/zrprint";
  {
    zr::defaults::UserDefaults d(folder, "com.example.spooler");
    ASSERT_TRUE(d.Valid());
    EXPECT_EQ(d.Get("JOB_LIST_KEY"), nullptr);
    d.Set("JOB_LIST_KEY", Array{Dictionary{{"file", "/tmp/a.prn"}}});
    d.Set("gone", 1);
    d.Remove("gone");
    ASSERT_TRUE(d.Synchronize());
  }
  zr::defaults::UserDefaults again(folder, "com.example.spooler");
  ASSERT_NE(again.Get("JOB_LIST_KEY"), nullptr);
  EXPECT_EQ(again.Get("JOB_LIST_KEY")->AsArray().size(), 1u);
  EXPECT_EQ(again.Get("gone"), nullptr);
  EXPECT_EQ(again.Path(), folder + "/com.example.spooler.plist");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A damaged list reads as an empty domain, but no save goes over it until
  // it has been set aside under a name of its own, bytes unchanged.
  WriteText(again.Path(), "<plist><dict>");
  zr::defaults::UserDefaults damaged(folder, "com.example.spooler");
  EXPECT_EQ(damaged.Get("JOB_LIST_KEY"), nullptr);
  EXPECT_TRUE(damaged.Damaged());
  damaged.Set("k", "v");
  EXPECT_FALSE(damaged.Synchronize());
  std::ifstream unchanged(damaged.Path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unchanged), {}), "<plist><dict>");
  const std::string aside = damaged.SetAside();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(aside.rfind(damaged.Path() + ".damaged-", 0), 0u);
  std::ifstream kept(aside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "<plist><dict>");
  EXPECT_TRUE(damaged.Synchronize());
  EXPECT_TRUE(ReadFile(damaged.Path()));
  // A second damaged copy is kept beside the first, not over it.
  WriteText(damaged.Path(), "garbage");
  zr::defaults::UserDefaults twice(folder, "com.example.spooler");
  const std::string second = twice.SetAside();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, aside);
  EXPECT_TRUE(std::filesystem::exists(aside));
  // No file at all is an empty domain, not a damaged one.
  zr::defaults::UserDefaults fresh(dir / "elsewhere", "com.example.spooler");
  EXPECT_FALSE(fresh.Damaged());
}

TEST(UserDefaults, DomainNamesCannotLeaveTheFolder) {
  TestDir dir;
  for (const char* bad : {"", "../x", "a/b", ".hidden", "..", "a b"}) {
    zr::defaults::UserDefaults d(dir.path(), bad);
    EXPECT_FALSE(d.Valid()) << bad;
    EXPECT_FALSE(d.Synchronize()) << bad;
  }
}

TEST(UserDefaults, FolderFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/some/where", 1);
  EXPECT_EQ(zr::defaults::DefaultsFolder(), "/some/where/zrprint");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_NE(zr::defaults::DefaultsFolder().rfind("relative", 0), 0u);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
