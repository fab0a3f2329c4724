#include "spooler/service/Service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/ownfile/OwnFile.h"
#include "platform/plist/Plist.h"
#include "spooler/service/Protocol.h"

extern char** environ;

namespace zrspool {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The service's loop: posted tasks (woken through a pipe) and timers.
class PollLoop final : public ILoop {
 public:
  PollLoop() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~PollLoop() override {
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
  }
  void Post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      posted_.push_back(std::move(task));
    }
    const char b = 1;
    (void)!write(wake_[1], &b, 1);
  }
  void After(std::int64_t ms, std::function<void()> task) override { timers_.push_back({NowMs() + ms, std::move(task)}); }
  int WakeFd() const { return wake_[0]; }
  int NextTimeoutMs() const {
    std::int64_t next = 1000;
    for (const auto& t : timers_) next = std::min(next, std::max<std::int64_t>(0, t.first - NowMs()));
    return static_cast<int>(next);
  }
  void RunDue() {
    char buf[64];
    while (read(wake_[0], buf, sizeof buf) > 0) {
    }
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks.swap(posted_);
    }
    for (auto& t : tasks) t();
    const std::int64_t now = NowMs();
    std::vector<std::function<void()>> due;
    for (std::size_t i = 0; i < timers_.size();) {
      if (timers_[i].first <= now) {
        due.push_back(std::move(timers_[i].second));
        timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    for (auto& t : due) t();
  }

 private:
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<std::int64_t, std::function<void()>>> timers_;
};

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

enum class Reach { Connected, NotRunning, Untrusted };

// Connects to the service, trusting only what this user made: the folder is
// the user's own (0700, not a link), the socket in it is the user's, and
// the process that listens on it runs as the user. Nothing is sent before.
int Connect(const std::string& path, Reach& reach, std::string& why) {
  reach = Reach::NotRunning;
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return why = "the socket path is too long", -1;
  FolderCheck folder = CheckServiceFolder(FolderOf(path));
  if (folder.missing) return -1;
  if (!folder.why.empty()) {
    reach = Reach::Untrusted;
    return why = folder.why, -1;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
    reach = Reach::Untrusted;
    return why = path + " is not a socket of this user", -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != getuid()) {
    close(fd);
    reach = Reach::Untrusted;
    return why = "the process serving " + path + " runs as another user (uid " + std::to_string(cred.uid) + ")", -1;
  }
  reach = Reach::Connected;
  return fd;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string Field(const Entry& e, const char* key) {
  const auto it = e.find(key);
  std::string v = it == e.end() ? std::string() : it->second;
  for (char& c : v)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return v;
}

// One client of the service: its request is read and its reply written
// without blocking, so a slow or idle client holds up nobody else. Each has
// a budget for the whole exchange.
struct Client {
  int fd = -1;
  std::string in;
  std::string out;
  std::size_t sent = 0;
  bool replying = false;
  std::int64_t started = 0;
  std::int64_t deadline = 0;
};

// A reader of a long reply keeps its place while it reads, up to this.
constexpr std::int64_t kLongestExchangeMs = 120000;

// Takes the list's lock without waiting; the descriptor, or -1 (with
// *absent set when the list's folder is not there: nobody keeps a list).
int TryListLock(const ListPlace& place, bool* absent = nullptr) {
  const int fd = open(place.LockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (absent != nullptr) *absent = fd < 0 && errno == ENOENT;
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Answer(const std::optional<Request>& request, JobQueue& queue, const Strings& strings, bool& quit) {
  if (!request) return "ERR bad request\n";
  const std::size_t row = request->row - 1;
  switch (request->kind) {
    case Request::Kind::Open: {
      std::string why;
      const JobQueue::Intake r = queue.OpenFile(request->path, &why);
      return r == JobQueue::Intake::Refused ? "ERR " + why + "\n" : "OK\n";
    }
    case Request::Kind::List: {
      std::string rows;
      for (std::size_t i = 0; i < queue.Rows().size(); ++i) {
        const Entry& e = queue.Rows()[i].entry;
        rows += std::to_string(i + 1) + "\t" + Field({{"S", queue.StatusText(e)}}, "S") + "\t" + Field(e, "JOB_NAME") +
                "\t" + Field(e, "DEVICE_URI") + "\t" + Field(e, "PRINT_DATE") + "\n";
      }
      return FormatListReply(queue.Rows().size(), rows);
    }
    case Request::Kind::Print:
      return queue.ActPrint(row) ? "OK\n" : "ERR " + strings.Text("PRINT_REFUSED") + "\n";
    case Request::Kind::Cancel:
      return queue.ActCancel(row) ? "OK\n" : "ERR " + strings.Text("CANCEL_REFUSED") + "\n";
    case Request::Kind::Remove:
      return queue.ActRemove(row) ? "OK\n" : "ERR " + strings.Text("REMOVE_REFUSED") + "\n";
    case Request::Kind::Quit:
      quit = queue.CanQuit();
      return quit ? "OK\n" : "ERR " + strings.Text("QUIT_REFUSED") + "\n";
  }
  return "ERR bad request\n";
}

}  // namespace

FolderCheck CheckServiceFolder(const std::string& folder) {
  FolderCheck check;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    check.missing = errno == ENOENT;
    check.why = check.missing ? folder + " does not exist" : folder + " cannot be examined";
    return check;
  }
  if (S_ISLNK(st.st_mode)) check.why = folder + " is a symbolic link";
  else if (!S_ISDIR(st.st_mode)) check.why = folder + " is not a folder";
  else if (st.st_uid != getuid()) check.why = folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  else if ((st.st_mode & 07777) != 0700) check.why = folder + " is not private to its owner (mode " + Octal(st.st_mode) + ")";
  return check;
}

ListPlace DefaultListPlace() { return ListPlace{zr::defaults::DefaultsFolder()}; }

std::string NamedSocket(const ListPlace& place) {
  zr::ownfile::Opened file = zr::ownfile::OpenOwnFile(place.SocketNamePath(), getuid());
  if (file.check != zr::ownfile::Check::Ok) return {};
  char text[sizeof(sockaddr_un::sun_path) + 1];
  const ssize_t n = read(file.fd.get(), text, sizeof text);
  // One absolute path of a socket, one line end, nothing else.
  if (n < 3 || text[0] != '/' || text[n - 1] != '\n') return {};
  const std::string path(text, static_cast<std::size_t>(n - 1));
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  return path;
}

std::string SocketPath() {
  const std::string named = NamedSocket(DefaultListPlace());
  return named.empty() ? DefaultSocketPath() : named;
}

std::string DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && CheckServiceFolder(runtime).why.empty())
    return std::string(runtime) + "/vestara-spooler.sock";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
  return base + "/vestara-spooler-" + std::to_string(getuid()) + "/spooler.sock";
}

int Serve(ServiceOptions options, IPrintBackend& backend, IPower& power) {
  signal(SIGPIPE, SIG_IGN);
  const std::string path = options.socketPath.empty() ? DefaultSocketPath() : options.socketPath;
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "vestara-spooler: cannot start: %s\n", why.c_str());
    return 1;
  };
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return fail("the socket path " + path + " is too long");
  // One job list, one service: whoever keeps the list holds its lock, in
  // the list's own folder, whatever socket its environment gives it.
  if (options.queue.defaultsFolder.empty()) options.queue.defaultsFolder = zr::defaults::DefaultsFolder();
  const ListPlace place{options.queue.defaultsFolder, options.queue.domain};
  if (!zr::defaults::MakeFolders(place.folder)) return fail("cannot make " + place.folder + ": " + std::strerror(errno));
  const int listLock = TryListLock(place);
  if (listLock < 0) {
    const std::string other = NamedSocket(place);
    return fail("another spooler service keeps the job list in " + place.folder +
                (other.empty() ? std::string() : "; it serves " + other));
  }
  struct ListLockHolder {
    int fd;
    ~ListLockHolder() { close(fd); }
  } listLockHolder{listLock};
  // The socket's folder is the owner's alone; one made by anybody else (or
  // opened to others) is not used.
  const std::string folder = FolderOf(path);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot make " + folder + ": " + std::strerror(errno));
  if (const FolderCheck check = CheckServiceFolder(folder); !check.why.empty()) return fail(check.why);
  // One instance per folder: the lock is held for the service's life.
  const std::string lockPath = path + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return fail("cannot open " + lockPath + ": " + std::strerror(errno));
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    close(lock);
    return fail("another spooler service already serves " + path);
  }
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) {
    close(lock);
    return fail(std::string("no socket: ") + std::strerror(errno));
  }
  const mode_t old = umask(0077);
  const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || chmod(path.c_str(), 0600) != 0 || listen(listener, 64) != 0) {
    const int saved = errno;
    close(listener);
    close(lock);
    return fail("cannot listen on " + path + ": " + std::strerror(saved));
  }

  // Tools of any environment find this socket through the list's folder.
  if (!zr::plist::WriteFileAtomic(place.SocketNamePath(), path + "\n"))
    std::fprintf(stderr, "vestara-spooler: cannot name the socket in %s\n", place.SocketNamePath().c_str());

  PollLoop loop;
  options.queue.owner = getuid();
  if (!options.exitAtForTesting.empty()) {
    const std::string at = options.exitAtForTesting;
    options.queue.intakeHookForTesting = [at](const char* moment) {
      if (at == moment) _exit(9);
    };
  }
  JobQueue queue(loop, power, backend, options.queue);
  if (const std::string report = queue.Load(); !report.empty())
    std::fprintf(stderr, "vestara-spooler: %s\n", report.c_str());
  std::vector<Client> clients;
  bool quit = false;
  while (!quit || std::any_of(clients.begin(), clients.end(), [](const Client& c) { return c.replying; })) {
    std::vector<pollfd> fds;
    const bool accepting = !quit && clients.size() < kMaxClients;
    fds.push_back({accepting ? listener : -1, POLLIN, 0});
    fds.push_back({loop.WakeFd(), POLLIN, 0});
    std::int64_t timeout = loop.NextTimeoutMs();
    const std::int64_t now = NowMs();
    for (const Client& c : clients) {
      fds.push_back({c.fd, static_cast<short>(c.replying ? POLLOUT : POLLIN), 0});
      timeout = std::min(timeout, std::max<std::int64_t>(0, c.deadline - now));
    }
    poll(fds.data(), fds.size(), static_cast<int>(timeout));
    loop.RunDue();
    // Requests and replies, each client as far as its socket allows.
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      const short revents = fds[i + 2].revents;
      bool done = false;
      if (!c.replying && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buf[4096];
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) c.in.append(buf, static_cast<std::size_t>(n));
        // A request is what came before the client ended its sending side,
        // and it is exactly one line: nothing is done on part of one.
        if (n == 0 || c.in.size() > kMaxRequestBytes) {
          const std::size_t end = c.in.find('\n');
          const std::optional<Request> request =
              n == 0 && end != std::string::npos && end + 1 == c.in.size() ? ParseRequest(c.in) : std::nullopt;
          c.out = quit ? "ERR the service is ending\n" : Answer(request, queue, options.queue.strings, quit);
          c.replying = true;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          done = true;
        }
      }
      if (c.replying && !done) {
        const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          c.sent += static_cast<std::size_t>(n);
          // A long reply read steadily keeps its client, within a bound.
          c.deadline = std::min(c.started + kLongestExchangeMs, std::max(c.deadline, NowMs() + kClientBudgetMs));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          done = true;
        }
        if (c.sent == c.out.size()) done = true;
      }
      if (done || NowMs() >= c.deadline) {
        close(c.fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 2));
        --i;
      }
    }
    if (accepting && (fds[0].revents & POLLIN) != 0) {
      for (int k = 0; k < 16 && clients.size() < kMaxClients; ++k) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
          WriteAll(fd, "ERR not this user's service\n");
          close(fd);
          continue;
        }
        const std::int64_t now = NowMs();
        clients.push_back({fd, {}, {}, 0, false, now, now + kClientBudgetMs});
      }
    }
  }
  for (const Client& c : clients) close(c.fd);
  close(listener);
  unlink(path.c_str());
  if (NamedSocket(place) == path) unlink(place.SocketNamePath().c_str());
  close(lock);
  return 0;
}

std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request, int timeoutMs,
                                       Delivery* delivery) {
  Reach reach = Reach::NotRunning;
  std::string reason;
  const int fd = Connect(socketPath, reach, reason);
  if (delivery != nullptr) *delivery = {fd >= 0, reach == Reach::Untrusted ? reason : std::string()};
  if (fd < 0) return std::nullopt;
  WriteAll(fd, request);
  // The request is whole: the service acts on nothing less.
  shutdown(fd, SHUT_WR);
  std::string reply;
  const std::int64_t end = NowMs() + timeoutMs;
  char buf[65536];
  while (reply.size() < kMaxReplyBytes) {
    pollfd p{fd, POLLIN, 0};
    const std::int64_t left = end - NowMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  if (reply.empty()) return std::nullopt;
  return reply;
}

ListPlace SpoolerWorkspace::Place() const { return place_.folder.empty() ? DefaultListPlace() : place_; }

bool SpoolerWorkspace::Taken(const std::string& file) const {
  const ListPlace place = Place();
  // A service keeps its list locked while it lives. Once the lock is
  // free, no service can take the job any more, and what the job file and
  // the saved list say is final.
  zr::ownfile::Fd lock;
  bool absent = false;
  for (const std::int64_t end = NowMs() + kListWaitMs;;) {
    lock = zr::ownfile::Fd(TryListLock(place, &absent));
    if (lock || absent || NowMs() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No list folder: no service ever kept a list there, so none took it.
  if (absent) return false;
  if (!lock) {
    // A service holds the list but does not answer: the job is withdrawn
    // by taking its file away, and a service that then finds the file gone
    // drops the job again. Gone already: the service took it first.
    if (unlink(file.c_str()) == 0) return false;
    return errno == ENOENT;
  }
  zr::ownfile::Opened job = zr::ownfile::OpenOwnFile(file, getuid());
  if (job.check == zr::ownfile::Check::Missing) return true;  // the service took it and deleted it
  if (job.check != zr::ownfile::Check::Ok) return false;
  const std::optional<zr::plist::Value> fields = zr::plist::ReadDescriptor(job.fd.get(), nullptr, QueueOptions::kMaxJobFileBytes);
  if (!fields || !fields->IsDictionary()) return false;
  auto text = [](const zr::plist::Value& d, const char* key) {
    const zr::plist::Value* v = d.Find(key);
    return v != nullptr && v->IsString() ? std::optional<std::string>(v->AsString()) : std::nullopt;
  };
  // Saved but not yet deleted: an entry made from this very job file.
  zr::defaults::UserDefaults saved(place.folder, place.domain);
  const zr::plist::Value* list = saved.Get(kListKey);
  bool found = false;
  if (list != nullptr && list->type() == zr::plist::Type::Array) {
    for (const zr::plist::Value& entry : list->AsArray()) {
      found = true;
      for (const char* key : {"PRIN_FILE_PATH", "JOB_NAME", "JOB_ID"}) found = found && text(entry, key) == text(*fields, key);
      if (found) break;
    }
  }
  // Taken: its file goes as the service would have deleted it.
  if (found) zr::ownfile::UnlinkOwnFile(file, getuid(), &job.st);
  return found;
}

bool SpoolerWorkspace::OpenWithApplication(const std::string& file, const std::string& appPath) {
  Request r;
  r.kind = Request::Kind::Open;
  r.path = file;
  const std::string line = FormatRequest(r);
  if (line.empty()) {
    std::fprintf(stderr, "vestara-spooler: not handing the job over: the path of its job file cannot be sent\n");
    return false;
  }
  auto socket = [this] { return socketPath_.empty() ? SocketPath() : socketPath_; };
  Delivery delivery;
  std::optional<std::string> reply = SendRequest(socket(), line, 10000, &delivery);
  if (!reply && !delivery.untrusted.empty()) {
    // Somebody else's rendezvous: no job goes there, and no service of ours
    // could start there either.
    std::fprintf(stderr, "vestara-spooler: not handing the job over: %s\n", delivery.untrusted.c_str());
    return false;
  }
  // A service that took the request and died before answering may have
  // queued the job: it is not asked again (it could be queued twice); the
  // list tells whether it was taken.
  if (!reply && delivery.sent) return Taken(file);
  if (!reply) {
    // Nothing answers: start the service (no shell, its own session) and
    // try again for a bounded time.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The service outlives the caller: it must not hold the caller's streams.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // What it reports (why it cannot start, a saved list set aside) goes to
    // a log in its own folder when that folder is the user's, else nowhere.
    const std::string folder = FolderOf(socketPath_.empty() ? DefaultSocketPath() : socketPath_);
    mkdir(folder.c_str(), 0700);
    const std::string log = CheckServiceFolder(folder).why.empty() ? folder + "/vestara-spooler.log" : "/dev/null";
    posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("serve"), nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, appPath.c_str(), &files, &attr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (!spawned) return false;
    for (int i = 0; i < 100 && !reply && !delivery.sent && delivery.untrusted.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply = SendRequest(socket(), line, 10000, &delivery);
    }
    if (!reply && delivery.sent) return Taken(file);
  }
  return reply && reply->rfind("OK", 0) == 0;
}

}  // namespace zrspool
