// Two local users for the tests of a spool folder shared with somebody
// else: the victim, whose spooler service runs here, and the other user,
// who can write the shared folder. They are user ids no account has, taken
// on by forked children; where this process cannot act as another user the
// tests say so and are skipped.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/plist/Plist.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/spooling/PrinterSpooler.h"
#include "spooler/service/Service.h"
#include "testkit/simprinter/Stage.h"

namespace zr::testusers {

namespace fs = std::filesystem;

struct Users {
  uid_t victim = 0;
  uid_t other = 0;
};

// Two unused user ids (each with a group id of the same number); nullopt,
// with the reason, where they cannot be taken on.
inline std::optional<Users> MakeUsers(std::string* why) {
  if (geteuid() != 0) {
    *why = "cannot make test users here (not running as root)";
    return std::nullopt;
  }
  Users u;
  for (uid_t id = 42101; id < 43000 && u.other == 0; ++id) {
    if (getpwuid(id) != nullptr || getgrgid(id) != nullptr) continue;
    (u.victim == 0 ? u.victim : u.other) = id;
  }
  if (u.other == 0) {
    *why = "no free user ids for test users";
    return std::nullopt;
  }
  return u;
}

// Takes on the user in this (forked) process.
inline bool Become(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0 && geteuid() == uid;
}

// Runs body in a child process as uid; its result (0 to 255), or -1.
inline int RunAs(uid_t uid, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(Become(uid) ? body() & 0xFF : 254);
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child process as uid; the text it gives back ("" when
// the child could not take on the user).
inline std::string AskAs(uid_t uid, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(fds[0]);
    if (Become(uid)) {
      const std::string text = body();
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return text;
}

// Starts a program as uid with the given environment and standard error.
inline pid_t SpawnAs(uid_t uid, const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                     const std::string& errFile) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (!Become(uid)) _exit(254);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  FILE* err = std::fopen(errFile.c_str(), "a");
  if (err != nullptr) dup2(fileno(err), 2);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(253);
}

inline void ChownTree(const std::string& path, uid_t uid) {
  lchown(path.c_str(), uid, uid);
  if (fs::is_directory(fs::symlink_status(path)))
    for (const auto& e : fs::recursive_directory_iterator(path)) lchown(e.path().c_str(), uid, uid);
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The victim's program folder (the spooler and the simulated printer),
// private folders, the victim's secret file, and a folder both may write.
class SharedSpoolFolder {
 public:
  SharedSpoolFolder() = default;
  SharedSpoolFolder(const SharedSpoolFolder&) = delete;
  SharedSpoolFolder& operator=(const SharedSpoolFolder&) = delete;
  ~SharedSpoolFolder() { TearDown(); }
  bool SetUp(const std::string& why) {
    std::string reason;
    users_ = MakeUsers(&reason);
    if (!users_) {
      skipped_ = why + ": " + reason;
      return false;
    }
    std::string t = (fs::temp_directory_path() / "zrusers.XXXXXX").string();
    root_ = mkdtemp(t.data());
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    program_ = root_ + "/program/";
    fs::create_directories(program_);
    fs::copy_file(std::string(ZR_OUT_DIR) + "/vestara-spooler", program_ + "vestara-spooler");
    zr::testkit::WriteSupportPrinterList(program_);
    victim_ = root_ + "/victim";
    for (const char* d : {"/run", "/config", "/capture", "/private"}) fs::create_directories(victim_ + d);
    other_ = root_ + "/other";
    fs::create_directories(other_);
    shared_ = root_ + "/shared";
    fs::create_directories(shared_);
    std::ofstream(Secret()) << kSecret;
    StagePrinter();
    ChownTree(victim_, users_->victim);
    ChownTree(other_, users_->other);
    fs::permissions(victim_, fs::perms::owner_all | fs::perms::others_exec);  // the other may reach in, no further
    fs::permissions(victim_ + "/run", fs::perms::owner_all);
    fs::permissions(victim_ + "/private", fs::perms::owner_all);
    fs::permissions(Secret(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(other_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(shared_, fs::perms::all);  // anybody may write it, no sticky bit
    return true;
  }
  void TearDown() {
    StopService();
    if (!root_.empty()) fs::remove_all(root_);
    root_.clear();
  }
  const std::string& Skipped() const { return skipped_; }
  const Users& users() const { return *users_; }

  void StagePrinter(zr::plist::Dictionary extra = {}) {
    zr::testkit::StageOnePrinter(program_, victim_ + "/capture", std::move(extra));
    // The staged files are read by the victim's service.
    for (const auto& e : fs::recursive_directory_iterator(program_)) {
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                      fs::perm_options::add);
      if (e.is_directory())
        fs::permissions(e.path(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
    }
  }
  std::vector<std::string> VictimEnvironment() const {
    std::vector<std::string> env = {"HOME=" + victim_, "XDG_RUNTIME_DIR=" + victim_ + "/run",
                                    "XDG_CONFIG_HOME=" + victim_ + "/config", "PATH=/usr/bin:/bin"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    return env;
  }
  bool StartService() {
    service_ = SpawnAs(users_->victim, program_ + "vestara-spooler", {"vestara-spooler", "serve"}, VictimEnvironment(),
                       root_ + "/service.err");
    for (int i = 0; i < 400; ++i) {
      if (AskAsVictim("LIST\n").rfind("OK", 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::string ServiceSaid() const { return Slurp(root_ + "/service.err"); }
  void StopService() {
    if (service_ <= 0) return;
    for (int i = 0; i < 100 && AskAsVictim("QUIT\n").rfind("ERR", 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 100 && waitpid(service_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(service_, SIGKILL);
    waitpid(service_, nullptr, 0);
    service_ = -1;
  }
  // A request to the victim's service, sent as the victim; the reply or "".
  std::string AskAsVictim(const std::string& line) {
    const std::string socket = victim_ + "/run/vestara-spooler.sock";
    return AskAs(users_->victim, [&] { return zrspool::SendRequest(socket, line, 5000).value_or(""); });
  }
  // Waits (bounded) until the list satisfies done; the last list.
  std::string WaitList(const std::function<bool(const std::string&)>& done) {
    std::string list;
    for (int i = 0; i < 400; ++i) {
      list = AskAsVictim("LIST\n");
      if (done(list)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return list;
  }
  // The victim's tool hands a job over from the shared folder; the code of
  // the hand-over (0 taken).
  int HandOverAsVictim(const std::string& spool, const std::string& layers, const std::string& name) {
    ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
    const std::string socket = victim_ + "/run/vestara-spooler.sock";
    const std::string config = victim_ + "/config/zrprint";
    const int r = RunAs(users_->victim, [&] {
      zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>(socket, zrspool::ListPlace{config}));
      return -ZRMarsk::IPrinterSpooler::ExecuteSpooler(name, "7", spool, "USB001:PX-1", layers, "1", "1");
    });
    ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
    return r;
  }
  // Writes a file as the given user.
  void WriteAs(uid_t uid, const std::string& path, const std::string& bytes) {
    RunAs(uid, [&] {
      std::ofstream(path, std::ios::binary) << bytes;
      return 0;
    });
  }
  // Everything the printer received.
  std::string Printed() const {
    std::string all;
    for (int n = 0; fs::exists(victim_ + "/capture/connection-" + std::to_string(n) + ".plist"); ++n)
      all += Slurp(victim_ + "/capture/connection-" + std::to_string(n) + ".bin");
    return all;
  }
  // A job file of the other user that names the victim's secret.
  std::string OthersJobFile() {
    const std::string file = other_ + "/evil.plist";
    std::string bytes;
    zr::plist::Serialize(
        zr::plist::Value(zr::plist::Dictionary{
            {"LAYERS", zr::plist::Value("1")}, {"DEVICE_URI", zr::plist::Value("USB001:PX-1")},
            {"PRIN_FILE_PATH", zr::plist::Value(Secret())}, {"JOB_NAME", zr::plist::Value("EVIL")},
            {"KIO_PATH", zr::plist::Value("x")}, {"COPIES", zr::plist::Value("1")}, {"SYNC", zr::plist::Value("1")}}),
        bytes);
    WriteAs(users_->other, file, bytes);
    chmod(file.c_str(), 0644);
    return file;
  }
  std::string Secret() const { return victim_ + "/private/secret.txt"; }
  bool SecretIntact() const { return Slurp(Secret()) == kSecret; }
  const std::string& shared() const { return shared_; }
  const std::string& root() const { return root_; }

  static constexpr const char* kSecret = "SECRET of the victim, never to be printed";

 private:
  std::optional<Users> users_;
  std::string skipped_;
  std::string root_, program_, victim_, other_, shared_;
  pid_t service_ = -1;
};

}  // namespace zr::testusers
