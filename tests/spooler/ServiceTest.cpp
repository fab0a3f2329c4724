// The spooler service as a process: its socket, the command line, a kill
// during printing and the restart.
#include <gtest/gtest.h>

#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/defaults/UserDefaults.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "spooler/service/Protocol.h"
#include "printerctl/spooling/PrinterSpooler.h"
#include "spooler/service/Service.h"
#include "testkit/simprinter/Stage.h"

extern char** environ;

namespace fs = std::filesystem;
using zr::plist::Dictionary;
using zr::plist::Value;

namespace {

// The list reply of an empty job list.
const std::string kEmptyList = "OK 0\n";

// A listening socket at path, as a stand-in service; -1 when it cannot be made.
int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

  // A path travels with "%" and control bytes escaped, in one spelling.
  struct Path {
    const char* line;
    const char* path;  // nullptr: refused
  } paths[] = {{"OPEN /a%0Ab/c", "/a\nb/c"}, {"OPEN /a%25b", "/a%b"},    {"OPEN /a%7F%09", "/a\x7F\t"},
               {"OPEN /a b", "/a b"},         {"OPEN /a%41", nullptr},    {"OPEN /a%", nullptr},
               {"OPEN /a%0", nullptr},        {"OPEN /a%zz", nullptr},    {"OPEN /a%00", nullptr},
               {"OPEN %2Fa", nullptr},        {"OPEN /a\nb", nullptr}};
  for (const Path& c : paths) {
    const auto parsed = zrspool::ParseRequest(c.line);
    EXPECT_EQ(parsed.has_value(), c.path != nullptr) << c.line;
    if (parsed && c.path != nullptr) {
      EXPECT_EQ(parsed->path, c.path) << c.line;
    }
  }
  zrspool::Request open;
  open.kind = zrspool::Request::Kind::Open;
  open.path = "/spool/a\nOPEN /x/b.plist\r%\t/spooler_jobfile.plist";
  EXPECT_EQ(zrspool::FormatRequest(open), "OPEN /spool/a%0AOPEN /x/b.plist%0D%25%09/spooler_jobfile.plist\n");
  open.path = std::string("/a\0b", 4);
  EXPECT_EQ(zrspool::FormatRequest(open), "");  // cannot be sent
  open.path = "/" + std::string(zrspool::kMaxRequestBytes, 'a');
  EXPECT_EQ(zrspool::FormatRequest(open), "");

  // A list reply holds as many rows as it announces, or it was cut.
  struct List {
    const char* reply;
    bool complete;
    std::size_t received;
  } lists[] = {{"OK 0\n", true, 0},           {"OK 2\n1\ta\n2\tb\n", true, 2}, {"OK 3\n1\ta\n2\tb\n", false, 2},
               {"OK 2\n1\ta\n2\tb", false, 1}, {"OK\n1\ta\n", false, 0},          {"ERR x\n", false, 0},
               {"OK 1\n1\ta\n2\tb\n", false, 2}};
  for (const List& c : lists) {
    const zrspool::ListReply l = zrspool::ParseListReply(c.reply);
    EXPECT_EQ(l.complete, c.complete) << c.reply;
    EXPECT_EQ(l.received, c.received) << c.reply;
  }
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
  void Start(const std::string& option = "") {
    const std::string tool = program_ + "vestara-spooler";
    char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("serve"),
                          option.empty() ? nullptr : const_cast<char*>(option.c_str()), nullptr};
    // What the service says about itself goes to a file the test can read.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, (root_ + "/service.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_EQ(posix_spawn(&pid_, tool.c_str(), &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    for (int i = 0; i < 200 && !Ask("LIST\n"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string ServiceSaid() { return Slurp(root_ + "/service.err"); }
  // The complete spool files the printer received, in the order printed.
  std::vector<std::string> Printed() {
    std::vector<std::string> out;
    for (int n = 0; fs::exists(root_ + "/capture/connection-" + std::to_string(n) + ".plist"); ++n)
      out.push_back(Slurp(root_ + "/capture/connection-" + std::to_string(n) + ".bin"));
    return out;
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
  std::string Job(const std::string& name, const std::string& copies, Dictionary extra = {}) {
    const std::string spool = root_ + "/data/" + name + ".prn";
    std::ofstream(spool) << Content(name);
    const std::string file = root_ + "/data/" + name + ".plist";
    zr::plist::WriteFile(file, Value(Dictionary{{"LAYERS", Value("1")}, {"DEVICE_URI", Value("USB001:PX-1")},
                                                {"PRIN_FILE_PATH", Value(spool)}, {"JOB_NAME", Value(name)},
                                                {"KIO_PATH", Value("x")}, {"COPIES", Value(copies)},
                                                {"SYNC", Value("1")}, {"JOB_ID", Value("3")}}));
    if (!extra.empty()) {
      Dictionary job = zr::plist::ReadFile(file)->AsDictionary();
      for (auto& [k, v] : extra) job.insert_or_assign(k, v);
      zr::plist::WriteFile(file, Value(job));
    }
    return file;
  }
  // The bytes of a job's spool file: its name, then bytes of its own.
  static std::string Content(const std::string& name) {
    std::string c = name + ":";
    std::uint32_t x = 2166136261u;
    for (char ch : name) x = (x ^ static_cast<unsigned char>(ch)) * 16777619u;
    for (std::size_t i = 0; i < 3000 + x % 2000; ++i) {
      x = x * 1103515245u + 12345u;
      c += static_cast<char>(x >> 24);
    }
    return c;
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
  const std::string empty = WaitList([](const std::string& l) { return l == kEmptyList; });
  EXPECT_EQ(empty, kEmptyList);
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
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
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
    // A raw connection: the client side would not even talk to a folder of
    // another user, so this asks the service's own check.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
    // The service may refuse and close before it reads: no SIGPIPE then.
    (void)!send(fd, "LIST\n", 5, MSG_NOSIGNAL);
    char buf[256] = {};
    std::size_t got = 0;
    for (ssize_t n; got < sizeof buf - 1 && (n = read(fd, buf + got, sizeof buf - 1 - got)) > 0;) got += static_cast<std::size_t>(n);
    _exit(std::strncmp(buf, "ERR not this user", 17) == 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Opened to others, the folder is no longer trusted by the owner's client
  // either; closed again, it is.
  EXPECT_FALSE(Ask("LIST\n"));
  fs::permissions(root_ + "/run", fs::perms::owner_all);
  EXPECT_EQ(Ask("LIST\n").value_or(""), kEmptyList);
}

// Eight front ends hand 25 jobs each to one service, in one folder: every
// job is taken, printed exactly once and whole, each client's in its order.
TEST_F(Service, TwoHundredJobsFromEightClients) {
  Stage();
  Start();
  ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
  zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>(root_ + "/run/vestara-spooler.sock"));
  ZRMarsk::StdUtil::GetModuleDir();  // process-wide caches filled before the clients run
  ZRMarsk::IPrinterSpooler::divPrnFileName("/x", 0);
  constexpr int kClients = 8, kJobs = 25;
  std::vector<std::string> expected;
  for (int c = 0; c < kClients; ++c)
    for (int j = 0; j < kJobs; ++j) {
      const std::string name = "c" + std::to_string(c) + "j" + std::to_string(j);
      expected.push_back(Content(name));
      std::ofstream(root_ + "/data/" + name + ".prn", std::ios::binary) << expected.back();
    }
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int j = 0; j < kJobs; ++j) {
        const std::string name = "c" + std::to_string(c) + "j" + std::to_string(j);
        if (ZRMarsk::IPrinterSpooler::ExecuteSpooler(name, std::to_string(c * 100 + j), root_ + "/data/" + name + ".prn",
                                                     "USB001:PX-1", "1", "1", "1") != 0)
          ++refused;
      }
    });
  }
  for (auto& t : clients) t.join();
  zr::workspace::SetWorkspace(nullptr);
  ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
  EXPECT_EQ(refused.load(), 0);
  std::string list;
  for (int i = 0; i < 2400 && list != kEmptyList; ++i) {
    list = Ask("LIST\n").value_or("");
    if (list != kEmptyList) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(list, kEmptyList);
  const std::vector<std::string> printed = Printed();
  EXPECT_EQ(printed.size(), expected.size());
  std::map<std::string, int> times;
  std::vector<int> lastOfClient(kClients, -1);
  for (const std::string& p : printed) {
    const auto at = std::find(expected.begin(), expected.end(), p);
    ASSERT_NE(at, expected.end()) << "bytes that were not a job's: " << p.size();
    ++times[p];
    const int index = static_cast<int>(at - expected.begin());
    const int c = index / kJobs, j = index % kJobs;
    EXPECT_GT(j, lastOfClient[c]) << "client " << c << " job " << j << " out of order";
    lastOfClient[c] = j;
  }
  for (const auto& [bytes, n] : times) EXPECT_EQ(n, 1) << bytes.substr(0, bytes.find(':'));
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(lastOfClient[c], kJobs - 1);
  for (const auto& f : fs::directory_iterator(root_ + "/data"))  // no job file or spool file left behind
    ADD_FAILURE() << "left: " << f.path();
}

// The service dies (SIGKILL) with a job in each state; after a restart no
// job is lost or printed twice.
TEST_F(Service, KilledInEveryStateLosesAndDuplicatesNothing) {
  struct Case {
    const char* name;
    bool cancel;
  } cases[] = {{"queued behind a printing job", false}, {"cancelling", true}};
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/capture");
    fs::create_directories(root_ + "/capture");
    fs::remove_all(root_ + "/config");
    Stage({{"BlockWritesUntilCancel", Value(true)}, {"CancelTakesMs", Value(std::int64_t{20000})}});
    Start();
    ASSERT_EQ(Ask("OPEN " + Job("a", "1") + "\n").value_or(""), "OK\n") << c.name;
    ASSERT_EQ(Ask("OPEN " + Job("b", "2") + "\n").value_or(""), "OK\n") << c.name;
    WaitList([](const std::string& l) { return l.find("1\tPRINTING") != std::string::npos; });
    // The first job's write waits at the printer before the cancel: a
    // cancel that came before any write would end the job at once.
    for (int i = 0; i < 400 && Slurp(root_ + "/capture/connection-0.plist").find("WriteBlocked") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_NE(Slurp(root_ + "/capture/connection-0.plist").find("WriteBlocked"), std::string::npos) << c.name;
    if (c.cancel) {
      ASSERT_EQ(Ask("CANCEL 1\n").value_or(""), "OK\n") << c.name;
      const std::string l = Ask("LIST\n").value_or("");
      ASSERT_NE(l.find("1\tCANCELING\ta"), std::string::npos) << c.name << ": " << l;
    }
    const std::string before = Ask("LIST\n").value_or("");
    EXPECT_NE(before.find("2\tPREPARE\tb"), std::string::npos) << before;
    EXPECT_NE(before.find("3\tPREPARE\tb"), std::string::npos) << before;
    Kill();
    Stage();
    Start();
    const std::string after = Ask("LIST\n").value_or("");
    EXPECT_NE(after.find("1\tPREPARE\ta"), std::string::npos) << c.name << ": " << after;
    EXPECT_NE(after.find("3\tPREPARE\tb"), std::string::npos) << c.name << ": " << after;
    EXPECT_EQ(after.find("4\t"), std::string::npos) << c.name << ": " << after;
    EXPECT_EQ(Ask("PRINT 1\n").value_or(""), "OK\n") << c.name;
    EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList) << c.name;
    std::vector<std::string> whole;
    for (const std::string& p : Printed())
      if (!p.empty()) whole.push_back(p);
    EXPECT_EQ(whole, (std::vector<std::string>{Content("a"), Content("b"), Content("b")})) << c.name;
    Stop();
  }
}

// A list folder that is full: the job is refused with the reason and its
// file stays; once there is room the same file is taken and printed.
TEST_F(Service, FullListFolderRefusesAndKeepsTheJob) {
  const std::string config = root_ + "/config";
  fs::create_directories(config);
  if (mount("tmpfs", config.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{config};
  fs::create_directories(config + "/zrprint");
  {
    std::ofstream filler(config + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
  }
  Stage();
  Start();
  const std::string file = Job("full", "1");
  EXPECT_EQ(Ask("OPEN " + file + "\n").value_or(""), "ERR the job list cannot be saved\n");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(root_ + "/data/full.prn"));
  EXPECT_EQ(Ask("LIST\n").value_or(""), kEmptyList);
  fs::remove(config + "/filler");
  EXPECT_EQ(Ask("OPEN " + file + "\n").value_or(""), "OK\n");
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  EXPECT_EQ(Printed(), std::vector<std::string>{Content("full")});
  Stop();
}

TEST_F(Service, DamagedListIsKeptAsideAndReported) {
  const std::string folder = root_ + "/config/zrprint";
  fs::create_directories(folder);
  const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>JOB_LIST_KEY</key><array><dict>";
  std::ofstream(folder + "/zrspool.spooler.plist") << damaged;
  Stage();
  Start();
  EXPECT_EQ(Ask("LIST\n").value_or(""), kEmptyList);
  std::string aside;
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().filename().string().rfind("zrspool.spooler.plist.damaged-", 0) == 0) aside = f.path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(Slurp(aside), damaged);
  EXPECT_NE(ServiceSaid().find("kept as " + aside), std::string::npos) << ServiceSaid();
  EXPECT_EQ(Ask("OPEN " + Job("d", "1") + "\n").value_or(""), "OK\n");
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  EXPECT_EQ(Slurp(aside), damaged);
}

// Jobs and requests a hostile sender could make: each is refused with its
// reason, the files stay, and the service goes on serving. An idle client
// holds up nobody.
TEST_F(Service, HostileRequestsAreRefusedAndTheServiceStaysUp) {
  Stage();
  Start();
  const int idle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (root_ + "/run/vestara-spooler.sock").c_str());
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask("LIST\n").value_or(""), kEmptyList);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(zrspool::kClientBudgetMs / 2));
  struct Case {
    const char* name;
    std::string request;
    const char* reply;
  } cases[] = {
      {"layers at int max", "OPEN " + Job("l", "1", {{"LAYERS", Value("2147483647")}}) + "\n", "ERR too many layers\n"},
      {"copies at int max", "OPEN " + Job("c", "2147483647") + "\n", "ERR the job list has no room for this job\n"},
      {"spool file in the root folder", "OPEN " + Job("r", "1", {{"PRIN_FILE_PATH", Value("/r.prn")}}) + "\n",
       "ERR spool path has no folder\n"},
      {"spool path through ..", "OPEN " + Job("p", "1", {{"PRIN_FILE_PATH", Value(root_ + "/data/../p.prn")}}) + "\n",
       "ERR spool path has relative parts\n"},
      {"not a job file", "OPEN /etc/passwd\n", nullptr},
      {"relative job file", "OPEN job.plist\n", "ERR bad request\n"},
      {"request without end", std::string(zrspool::kMaxRequestBytes + 10, 'A'), "ERR bad request\n"},
      {"control bytes", "LIST\x01\n", "ERR bad request\n"},
  };
  for (const Case& c : cases) {
    const std::string reply = Ask(c.request).value_or("<none>");
    if (c.reply != nullptr) EXPECT_EQ(reply, c.reply) << c.name;
    else EXPECT_EQ(reply.rfind("ERR ", 0), 0u) << c.name << ": " << reply;
    EXPECT_EQ(Ask("LIST\n").value_or(""), kEmptyList) << c.name;
  }
  for (const char* name : {"l", "c", "r", "p"}) EXPECT_TRUE(fs::exists(root_ + "/data/" + name + ".plist")) << name;
  // A job name that would break the list into lines stays one row.
  EXPECT_EQ(Ask("OPEN " + Job("n", "1", {{"JOB_NAME", Value("x\n2\tFAKE")}}) + "\n").value_or(""), "OK\n");
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  close(idle);
}

// Without a runtime folder of its own the service's folder is in TMPDIR; a
// folder there made by another user, or a socket served by another user's
// process, gets no request and no job, and the service will not start there.
TEST_F(Service, SecondUsersRendezvousIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs to act as another user";
  const std::string tmp = root_ + "/tmp";
  fs::create_directories(tmp);
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(tmp, fs::perms::owner_all | fs::perms::others_exec);
  struct RestoreTmpdir {
    std::optional<std::string> old;
    ~RestoreTmpdir() {
      if (old) setenv("TMPDIR", old->c_str(), 1);
      else unsetenv("TMPDIR");
    }
  } restore{std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt};
  setenv("TMPDIR", tmp.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  const std::string socketPath = zrspool::SocketPath();
  ASSERT_EQ(socketPath, tmp + "/vestara-spooler-0/spooler.sock");
  const std::string folder = tmp + "/vestara-spooler-0";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

  // Another user listens in the folder: own folder or ours, the squatter
  // must see no byte. It reports how many it got.
  auto squat = [&](bool ownFolder, int* report) {
    int fds[2];
    if (pipe(fds) != 0) return pid_t{-1};
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
      unlink(socketPath.c_str());
      if (ownFolder) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
      } else {
        // Bound as the owner (so the socket file looks right), served as
        // somebody else.
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      }
      if (listen(s, 8) != 0) _exit(5);
      (void)!write(fds[1], "r", 1);
      long got = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int c = accept(s, nullptr, nullptr);
        char buf[256];
        pollfd q{c, POLLIN, 0};
        for (ssize_t n; poll(&q, 1, 500) > 0 && (n = read(c, buf, sizeof buf)) > 0;) got += n;
        close(c);
      }
      (void)!write(fds[1], &got, sizeof got);
      _exit(0);
    }
    close(fds[1]);
    char ready = 0;
    (void)!read(fds[0], &ready, 1);
    *report = fds[0];
    return child;
  };
  auto collect = [](pid_t child, int report) {
    long got = -1;
    (void)!read(report, &got, sizeof got);
    close(report);
    waitpid(child, nullptr, 0);
    return got;
  };
  std::ofstream(root_ + "/data/s.prn") << "secret job";
  ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
  zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>(socketPath));

  for (const bool ownFolder : {true, false}) {
    SCOPED_TRACE(ownFolder ? "folder of another user" : "server of another user");
    if (ownFolder) ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    else ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    int report = -1;
    const pid_t squatter = squat(ownFolder, &report);
    ASSERT_GT(squatter, 0);
    zrspool::Delivery delivery;
    EXPECT_FALSE(zrspool::SendRequest(socketPath, "LIST\n", 1000, &delivery));
    EXPECT_FALSE(delivery.sent);
    EXPECT_NE(delivery.untrusted.find(ownFolder ? "belongs to another user (uid 65534)" : "runs as another user (uid 65534)"),
              std::string::npos) << delivery.untrusted;
    // The tool's hand-over fails (the tool answers 29) and leaves no job file.
    EXPECT_EQ(ZRMarsk::IPrinterSpooler::ExecuteSpooler("s", "1", root_ + "/data/s.prn", "USB001:PX-1", "1", "1", "1"), -4);
    EXPECT_FALSE(fs::exists(root_ + "/data/spooler_jobfile.plist"));
    if (ownFolder) {
      // The service says why it cannot start there.
      const std::string tool = program_ + "vestara-spooler";
      char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("serve"), nullptr};
      pid_t serve = -1;
      posix_spawn_file_actions_t files;
      posix_spawn_file_actions_init(&files);
      posix_spawn_file_actions_addopen(&files, 2, (root_ + "/serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_EQ(posix_spawn(&serve, tool.c_str(), &files, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&files);
      int status = -1;
      waitpid(serve, &status, 0);
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(Slurp(root_ + "/serve.err"),
                "vestara-spooler: cannot start: " + folder + " belongs to another user (uid 65534)\n");
    }
    EXPECT_EQ(collect(squatter, report), 0) << "bytes reached the squatter";
  }
  zr::workspace::SetWorkspace(nullptr);
  ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
}

// A service that takes the request and ends without answering may have
// queued the job: the hand-over counts as failed and the request is not
// sent again (nor a new service started to take it twice).
TEST_F(Service, HandOverIsNotRepeatedAfterAServiceDiedAnswering) {
  const std::string path = root_ + "/run/vestara-spooler.sock";
  const int listener = Listen(path);
  ASSERT_GE(listener, 0);
  std::atomic<int> requests{0};
  std::atomic<bool> stop{false};
  std::thread mute([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(listener, nullptr, nullptr);
      char buf[512];
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 2000) > 0 && read(c, buf, sizeof buf) > 0) ++requests;
      close(c);  // gone without a word
    }
  });
  const std::string starter = root_ + "/start.sh";
  std::ofstream(starter) << "#!/bin/sh\ntouch '" << root_ << "/started'\n";
  fs::permissions(starter, fs::perms::owner_all);
  zrspool::SpoolerWorkspace workspace(path);
  EXPECT_FALSE(workspace.OpenWithApplication(Job("once", "1"), starter));
  stop = true;
  mute.join();
  close(listener);
  EXPECT_EQ(requests.load(), 1);
  EXPECT_FALSE(fs::exists(root_ + "/started"));
}

// A service the tool starts itself has no terminal: what it reports (here
// a damaged list set aside) goes to the log beside its socket.
TEST_F(Service, StartedServiceReportsToItsLog) {
  const std::string folder = root_ + "/config/zrprint";
  fs::create_directories(folder);
  std::ofstream(folder + "/zrspool.spooler.plist") << "not a list";
  Stage();
  zrspool::SpoolerWorkspace workspace(root_ + "/run/vestara-spooler.sock");
  EXPECT_TRUE(workspace.OpenWithApplication(Job("auto", "1"), program_ + "vestara-spooler"));
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  const std::string log = root_ + "/run/vestara-spooler.log";
  EXPECT_NE(Slurp(log).find("the saved job list could not be read; it is kept as " + folder), std::string::npos)
      << Slurp(log);
  struct stat st {};
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Not a child of the test: asked to end, and waited for (bounded).
  for (int i = 0; i < 100 && Ask("QUIT\n"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Ask("LIST\n"));
}

// Runs the command line with the test's environment plus the changes
// given; its exit status, standard output in *out and error in *err.
int RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder,
            const std::map<std::string, std::string>& env = {}, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    if (env.count(kv.substr(0, kv.find('='))) == 0) envText.push_back(kv);
  }
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = {"vestara-spooler"};
  argText.insert(argText.end(), args.begin(), args.end());
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, (folder + "/tool.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, (folder + "/tool.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, tool.c_str(), &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = -1;
  waitpid(pid, &status, 0);
  if (out != nullptr) *out = Slurp(folder + "/tool.out");
  if (err != nullptr) *err = Slurp(folder + "/tool.err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A spool folder whose name holds a line end (and what looks like a second
// request): the request carries it escaped, the job is taken and printed,
// and the job file the line end would have named is left alone.
TEST_F(Service, ALineEndInTheSpoolFolderIsCarriedEscaped) {
  Stage();
  Start();
  // A job file that a split request would name, and whose spool file it
  // would print and delete.
  const std::string decoy = Job("decoy", "1");
  const std::string folder = root_ + "/data/decoy.plist\nx";
  fs::create_directories(folder);
  std::ofstream(folder + "/job.prn", std::ios::binary) << Content("real");
  ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
  zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>(root_ + "/run/vestara-spooler.sock"));
  EXPECT_EQ(ZRMarsk::IPrinterSpooler::ExecuteSpooler("real", "5", folder + "/job.prn", "USB001:PX-1", "1", "1", "1"), 0);
  zr::workspace::SetWorkspace(nullptr);
  ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  EXPECT_EQ(Printed(), std::vector<std::string>{Content("real")});
  EXPECT_TRUE(fs::exists(decoy));
  EXPECT_TRUE(fs::exists(root_ + "/data/decoy.prn"));
  EXPECT_FALSE(fs::exists(folder + "/job.prn"));
}

// The command line prints every row of a long list; a reply cut short
// ends with a non-zero status and says so.
TEST_F(Service, ListPrintsEveryRowOrSaysItWasCut) {
  constexpr int kRows = 100000;
  zr::plist::Array rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i)
    rows.push_back(Value(Dictionary{{"STATUS", Value("PREPARE")}, {"JOB_NAME", Value("j" + std::to_string(i))}}));
  zr::defaults::UserDefaults saved(root_ + "/config/zrprint", "zrspool.spooler");
  saved.Set("JOB_LIST_KEY", Value(std::move(rows)));
  ASSERT_TRUE(saved.Synchronize());
  Stage();
  Start();
  std::string out, err;
  EXPECT_EQ(RunTool(program_ + "vestara-spooler", {"list"}, root_, {}, &out, &err), 0) << err;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kRows);
  // Entries without a job's keys are listed as INVALID_JOB.
  const std::string last = "100000\tINVALID_JOB\tj99999\t\t\n";
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), last.size())), last);
  EXPECT_EQ(err, "");
  Stop();

  // A service that ends in the middle of its reply.
  const std::string path = root_ + "/run/vestara-spooler.sock";
  fs::remove(path);
  const int listener = Listen(path);
  ASSERT_GE(listener, 0);
  std::thread cut([&] {
    const int c = accept(listener, nullptr, nullptr);
    char buf[64];
    (void)!read(c, buf, sizeof buf);
    const std::string reply = "OK 3\n1\tPREPARE\ta\tp\t\n2\tPREPARE\tb\tp\t\n";
    (void)!write(c, reply.data(), reply.size());
    close(c);
  });
  EXPECT_EQ(RunTool(program_ + "vestara-spooler", {"list"}, root_, {}, &out, &err), 1);
  cut.join();
  close(listener);
  EXPECT_EQ(out, "1\tPREPARE\ta\tp\t\n2\tPREPARE\tb\tp\t\n");
  EXPECT_EQ(err, "vestara-spooler: the list was cut: 2 of 3 rows came\n");
}

// Two environments of one user (a front end and a shell with different
// runtime folders): one service keeps the list, the second refuses and
// names it, tools in either reach it, and after a kill and a restart in
// the other environment no job answered 0 is lost.
TEST_F(Service, TwoEnvironmentsOfOneUserShareOneService) {
  Stage({{"BlockWritesUntilCancel", Value(true)}});
  Start();
  const std::string other = root_ + "/run2";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::owner_all);
  const std::map<std::string, std::string> env2 = {{"XDG_RUNTIME_DIR", other}};
  std::string out, err;
  EXPECT_EQ(RunTool(program_ + "vestara-spooler", {"serve"}, root_, env2, &out, &err), 1);
  EXPECT_EQ(err, "vestara-spooler: cannot start: another spooler service keeps the job list in " + root_ +
                     "/config/zrprint; it serves " + root_ + "/run/vestara-spooler.sock\n");
  // The tool's hand-over, in each environment, finds the one service.
  ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
  zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>());
  auto handOver = [&](const std::string& runtime, const std::string& name) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::ofstream(root_ + "/data/" + name + ".prn", std::ios::binary) << Content(name);
    const std::int32_t r =
        ZRMarsk::IPrinterSpooler::ExecuteSpooler(name, "1", root_ + "/data/" + name + ".prn", "USB001:PX-1", "1", "1", "1");
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    return r;
  };
  EXPECT_EQ(handOver(root_ + "/run", "first"), 0);
  EXPECT_EQ(handOver(other, "second"), 0);
  EXPECT_EQ(RunTool(program_ + "vestara-spooler", {"list"}, root_, env2, &out, &err), 0) << err;
  EXPECT_NE(out.find("1\tPRINTING\tfirst\t"), std::string::npos) << out;
  EXPECT_NE(out.find("2\tPREPARE\tsecond\t"), std::string::npos) << out;
  // Killed; started again from the other environment, which now serves.
  Kill();
  Stage();
  pid_t second = -1;
  {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) envText.push_back(*e);
    envText.push_back("XDG_RUNTIME_DIR=" + other);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("serve"), nullptr};
    ASSERT_EQ(posix_spawn(&second, (program_ + "vestara-spooler").c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }
  for (int i = 0; i < 200 && !zrspool::SendRequest(other + "/vestara-spooler.sock", "LIST\n", 1000); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(handOver(root_ + "/run", "third"), 0);  // the first environment reaches the new service
  zr::workspace::SetWorkspace(nullptr);
  ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
  EXPECT_EQ(RunTool(program_ + "vestara-spooler", {"list"}, root_, {}, &out, &err), 0) << err;
  // The new job starts printing at once, so on a busy machine it may be
  // printed and gone before the list is asked for: every job is listed or
  // already printed whole.
  {
    const std::vector<std::string> printed = Printed();
    for (const char* name : {"first", "second", "third"}) {
      const bool listed = out.find(std::string("\t") + name + "\t") != std::string::npos;
      const bool done = std::find(printed.begin(), printed.end(), Content(name)) != printed.end();
      EXPECT_TRUE(listed || done) << name << "\n" << out;
    }
  }
  // The new job started the queue: all three print, each once.
  std::string list;
  for (int i = 0; i < 400 && list != kEmptyList; ++i) {
    list = zrspool::SendRequest(other + "/vestara-spooler.sock", "LIST\n", 5000).value_or("");
    if (list != kEmptyList) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(list, kEmptyList);
  std::vector<std::string> whole;
  for (const std::string& p : Printed())
    if (!p.empty()) whole.push_back(p);
  std::sort(whole.begin(), whole.end());
  std::vector<std::string> expect = {Content("first"), Content("second"), Content("third")};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(whole, expect);
  zrspool::SendRequest(other + "/vestara-spooler.sock", "QUIT\n", 5000);
  waitpid(second, nullptr, 0);
}

// The service ends after it got the job: saved but not answered, the job
// counts as taken (0) and prints once; ended before the save, the answer is
// 29 and nothing prints.
TEST_F(Service, AServiceThatEndsMidHandOverAnswersTheTruth) {
  struct Case {
    const char* moment;
    std::int32_t handed;
    std::size_t listed;
  } cases[] = {{"after-save", 0, 1}, {"before-save", -4, 0}};
  ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    fs::remove_all(root_ + "/capture");
    fs::create_directories(root_ + "/capture");
    fs::remove_all(root_ + "/config");
    Stage();
    Start(std::string("--exit-for-testing=") + c.moment);
    const std::string spool = root_ + "/data/m.prn";
    std::ofstream(spool, std::ios::binary) << Content("m");
    zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>(root_ + "/run/vestara-spooler.sock"));
    EXPECT_EQ(ZRMarsk::IPrinterSpooler::ExecuteSpooler("m", "4", spool, "USB001:PX-1", "1", "1", "1"), c.handed);
    zr::workspace::SetWorkspace(nullptr);
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_FALSE(fs::exists(root_ + "/data/spooler_jobfile.plist"));
    Start();
    const zrspool::ListReply l = zrspool::ParseListReply(Ask("LIST\n").value_or(""));
    EXPECT_EQ(l.received, c.listed) << l.rows;
    if (c.listed > 0) {
      EXPECT_EQ(Ask("PRINT 1\n").value_or(""), "OK\n");
      EXPECT_EQ(WaitList([](const std::string& t) { return t == kEmptyList; }), kEmptyList);
      EXPECT_EQ(Printed(), std::vector<std::string>{Content("m")});
    } else {
      EXPECT_TRUE(Printed().empty());
      EXPECT_TRUE(fs::exists(spool));  // not taken: the spool file is the front end's again
    }
    Stop();
  }
  ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
}

// A connection that takes seconds to open holds up nobody: the cancel and
// another client's list are answered at once.
TEST_F(Service, CancelAndListAnswerWhileAConnectionOpens) {
  Stage({{"OpenTakesMs", Value(std::int64_t{3000})}});
  Start();
  ASSERT_EQ(Ask("OPEN " + Job("slow", "1") + "\n").value_or(""), "OK\n");
  for (int i = 0; i < 400; ++i) {
    bool opening = false;
    for (const Value& e : zr::testkit::ReadCapture(root_ + "/capture", "connection", 0))
      opening = opening || e.Find("Op")->AsString() == "Open";
    if (opening) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask("CANCEL 1\n").value_or(""), "OK\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  t0 = std::chrono::steady_clock::now();
  std::string listed;
  std::thread other([&] { listed = Ask("LIST\n").value_or(""); });
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_NE(listed.find("1\tCANCELING\tslow\t"), std::string::npos) << listed;
  // The job ends cancelled once the open returns; its entry and file go.
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  EXPECT_FALSE(fs::exists(root_ + "/data/slow.prn"));
}

// A FIFO put in place of a queued spool file is refused at once (the entry
// shows INVALID_JOB and stays) and the queue goes on with the next job.
TEST_F(Service, AFifoInPlaceOfASpoolFileIsRefusedAndTheQueueGoesOn) {
  Stage({{"BlockWritesUntilCancel", Value(true)}});
  Start();
  ASSERT_EQ(Ask("OPEN " + Job("first", "1") + "\n").value_or(""), "OK\n");
  ASSERT_EQ(Ask("OPEN " + Job("fifo", "1") + "\n").value_or(""), "OK\n");
  ASSERT_EQ(Ask("OPEN " + Job("last", "1") + "\n").value_or(""), "OK\n");
  fs::remove(root_ + "/data/fifo.prn");
  ASSERT_EQ(mkfifo((root_ + "/data/fifo.prn").c_str(), 0600), 0);
  Stage();
  EXPECT_EQ(Ask("CANCEL 1\n").value_or(""), "OK\n");  // the first ends; the FIFO's turn comes
  const auto t0 = std::chrono::steady_clock::now();
  const std::string list =
      WaitList([](const std::string& l) { return l.find("1\tINVALID_JOB\tfifo") != std::string::npos; });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_NE(list.find("1\tINVALID_JOB\tfifo"), std::string::npos) << list;
  // The queue stopped at the refused entry, as at any failure; it goes on.
  EXPECT_EQ(Ask("PRINT 2\n").value_or(""), "OK\n");
  const std::string after = WaitList([](const std::string& l) { return l.find("last") == std::string::npos; });
  EXPECT_EQ(after.find("last"), std::string::npos) << after;
  EXPECT_TRUE(fs::exists(fs::symlink_status(root_ + "/data/fifo.prn")));  // nothing deleted that was refused
  std::vector<std::string> whole;
  for (const std::string& p : Printed())
    if (!p.empty()) whole.push_back(p);
  EXPECT_EQ(whole, std::vector<std::string>{Content("last")});
}

// A spool folder where hard links cannot be made (and where, further, no
// exclusive rename is offered) still takes every hand-over.
TEST_F(Service, HandOversWithoutHardLinks) {
  Stage();
  Start();
  ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
  zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>(root_ + "/run/vestara-spooler.sock"));
  zr::plist::Placement p;
  p.hardLinks = false;
  zr::plist::SetPlacementForTesting(p);
  std::ofstream(root_ + "/data/nl.prn", std::ios::binary) << Content("nl");
  EXPECT_EQ(ZRMarsk::IPrinterSpooler::ExecuteSpooler("nl", "1", root_ + "/data/nl.prn", "USB001:PX-1", "1", "1", "1"), 0);
  p.exclusiveRename = false;
  p.unnamedFiles = false;
  zr::plist::SetPlacementForTesting(p);
  std::ofstream(root_ + "/data/nr.prn", std::ios::binary) << Content("nr");
  EXPECT_EQ(ZRMarsk::IPrinterSpooler::ExecuteSpooler("nr", "2", root_ + "/data/nr.prn", "USB001:PX-1", "1", "1", "1"), 0);
  zr::plist::SetPlacementForTesting(zr::plist::Placement{});
  zr::workspace::SetWorkspace(nullptr);
  ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
  EXPECT_EQ(WaitList([](const std::string& l) { return l == kEmptyList; }), kEmptyList);
  EXPECT_EQ(Printed(), (std::vector<std::string>{Content("nl"), Content("nr")}));
  for (const auto& f : fs::directory_iterator(root_ + "/data")) ADD_FAILURE() << "left: " << f.path();
}

}  // namespace
