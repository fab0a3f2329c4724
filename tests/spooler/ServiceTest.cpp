// The spooler service as a process: its socket, the command line, a kill
// during printing and the restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "spooler/service/Protocol.h"
#include "spooler/service/Service.h"
#include "testkit/simprinter/Stage.h"

extern char** environ;

namespace fs = std::filesystem;
using zr::plist::Dictionary;
using zr::plist::Value;

namespace {

TEST(SpoolProtocol, Requests) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {{"LIST\n", true},       {"QUIT", true},          {"OPEN /a/b.plist\n", true}, {"OPEN a.plist", false},
               {"PRINT 1", true},      {"PRINT 0", false},      {"CANCEL 12", true},         {"REMOVE -1", false},
               {"REMOVE 1x", false},   {"LIST x", false},       {"OPEN /a\tb", false},       {"", false},
               {"PRINT 9999999", false}, {"print 1", false}};
  for (const Case& c : cases) EXPECT_EQ(zrspool::ParseRequest(c.line).has_value(), c.ok) << c.line;
  zrspool::Request r;
  r.kind = zrspool::Request::Kind::Remove;
  r.row = 3;
  EXPECT_EQ(zrspool::FormatRequest(r), "REMOVE 3\n");
  EXPECT_FALSE(zrspool::ParseRequest(std::string(5000, 'A')).has_value());
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "zrsvc.XXXXXX").string();
    root_ = mkdtemp(t.data());
    program_ = root_ + "/program/";
    for (const std::string& d : {program_, root_ + "/run", root_ + "/capture", root_ + "/data"}) fs::create_directories(d);
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    fs::copy_file(std::string(ZR_OUT_DIR) + "/vestara-spooler", program_ + "vestara-spooler");
    std::ofstream(program_ + "spooler.strings") << "\"QUIT_REFUSED\" = \"a job is printing\";\n\"CANCELED\" = \"Cancelled\";\n";
    zr::testkit::WriteSupportPrinterList(program_);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    Stop();
    fs::remove_all(root_);
  }
  void Stage(Dictionary extra = {}) { zr::testkit::StageOnePrinter(program_, root_ + "/capture", std::move(extra)); }
  void Start() {
    const std::string tool = program_ + "vestara-spooler";
    char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("serve"), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, tool.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 200 && !Ask("LIST\n"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  void Stop() {
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      const auto r = Ask("QUIT\n");
      if (!r || r->rfind("OK", 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::optional<std::string> Ask(const std::string& line) {
    return zrspool::SendRequest(root_ + "/run/vestara-spooler.sock", line, 5000);
  }
  std::string Job(const std::string& name, const std::string& copies) {
    const std::string spool = root_ + "/data/" + name + ".prn";
    std::ofstream(spool) << std::string(1000, 'z');
    const std::string file = root_ + "/data/" + name + ".plist";
    zr::plist::WriteFile(file, Value(Dictionary{{"LAYERS", Value("1")}, {"DEVICE_URI", Value("USB001:PX-1")},
                                                {"PRIN_FILE_PATH", Value(spool)}, {"JOB_NAME", Value(name)},
                                                {"KIO_PATH", Value("x")}, {"COPIES", Value(copies)},
                                                {"SYNC", Value("1")}, {"JOB_ID", Value("3")}}));
    return file;
  }
  // Waits (bounded) until the list reply satisfies the test.
  std::string WaitList(const std::function<bool(const std::string&)>& done) {
    std::string list;
    for (int i = 0; i < 200; ++i) {
      list = Ask("LIST\n").value_or("");
      if (done(list)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return list;
  }

  std::string root_, program_;
  pid_t pid_ = -1;
};

TEST_F(Service, ButtonsQuitAndCancel) {
  Stage({{"BlockWritesUntilCancel", Value(true)}});
  Start();
  EXPECT_EQ(Ask("OPEN " + Job("a", "2") + "\n").value_or(""), "OK\n");
  const std::string list = WaitList([](const std::string& l) { return l.find("PRINTING") != std::string::npos; });
  EXPECT_NE(list.find("1\tPRINTING\ta\tUSB001:PX-1\t"), std::string::npos) << list;
  EXPECT_NE(list.find("2\tPREPARE\ta\tUSB001:PX-1\t\n"), std::string::npos) << list;
  EXPECT_EQ(Ask("QUIT\n").value_or(""), "ERR a job is printing\n");
  EXPECT_EQ(Ask("REMOVE 1\n").value_or("").rfind("ERR", 0), 0u);
  EXPECT_EQ(Ask("PRINT 2\n").value_or("").rfind("ERR", 0), 0u);
  EXPECT_EQ(Ask("BOGUS\n").value_or(""), "ERR bad request\n");
  // The command line's cancel: the job ends cancelled and its entry goes.
  pid_t cli = -1;
  const std::string tool = program_ + "vestara-spooler";
  char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("cancel"), const_cast<char*>("1"), nullptr};
  ASSERT_EQ(posix_spawn(&cli, tool.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = -1;
  waitpid(cli, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The second entry starts next and blocks too: only one row is left.
  const std::string after = WaitList([](const std::string& l) { return l.find("2\t") == std::string::npos; });
  EXPECT_EQ(after.find("2\t"), std::string::npos) << after;
  EXPECT_NE(after.find("1\tPRINTING"), std::string::npos) << after;
  EXPECT_EQ(Ask("CANCEL 1\n").value_or(""), "OK\n");
  const std::string empty = WaitList([](const std::string& l) { return l == "OK\n"; });
  EXPECT_EQ(empty, "OK\n");
  EXPECT_FALSE(fs::exists(root_ + "/data/a.prn"));  // removed with the last entry naming it
}

TEST_F(Service, KilledWhilePrintingComesBackPrepared) {
  Stage({{"BlockWritesUntilCancel", Value(true)}});
  Start();
  const std::string jobFile = Job("b", "1");
  ASSERT_EQ(Ask("OPEN " + jobFile + "\n").value_or(""), "OK\n");
  EXPECT_FALSE(fs::exists(jobFile));  // taken after the list was saved
  WaitList([](const std::string& l) { return l.find("PRINTING") != std::string::npos; });
  for (int i = 0; i < 200 && !fs::exists(root_ + "/data/StatusInfo.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(root_ + "/data/StatusInfo.txt"));
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  Stage();  // the printer no longer blocks
  Start();
  const std::string list = Ask("LIST\n").value_or("");
  EXPECT_NE(list.find("1\tPREPARE\tb\t"), std::string::npos) << list;  // listed, not started
  EXPECT_FALSE(fs::exists(root_ + "/data/StatusInfo.txt"));
  EXPECT_EQ(Ask("PRINT 1\n").value_or(""), "OK\n");
  EXPECT_EQ(WaitList([](const std::string& l) { return l == "OK\n"; }), "OK\n");
}

TEST_F(Service, OtherUsersAreRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs to act as another user";
  Stage();
  Start();
  const std::string socket = root_ + "/run/vestara-spooler.sock";
  // Open the way on purpose, so that only the credential check stands.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root_ + "/run", fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(socket, fs::perms::all);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const auto reply = zrspool::SendRequest(socket, "LIST\n", 2000);
    _exit(reply && reply->rfind("ERR not this user", 0) == 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Ask("LIST\n").value_or(""), "OK\n");
}

}  // namespace
