#include "spooler/service/Service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

int Connect(const std::string& path) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads one line (bounded in size and time).
std::optional<std::string> ReadLine(int fd, int timeoutMs) {
  std::string line;
  const std::int64_t end = NowMs() + timeoutMs;
  while (line.size() <= kMaxRequestBytes) {
    pollfd p{fd, POLLIN, 0};
    const std::int64_t left = end - NowMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    line += c;
    if (c == '\n') return line;
  }
  return std::nullopt;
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

}  // namespace

std::string SocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat st {};
    if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
      return std::string(runtime) + "/vestara-spooler.sock";
  }
  return "/tmp/vestara-spooler-" + std::to_string(getuid()) + "/spooler.sock";
}

int Serve(ServiceOptions options, IPrintBackend& backend, IPower& power) {
  signal(SIGPIPE, SIG_IGN);
  const std::string path = options.socketPath.empty() ? SocketPath() : options.socketPath;
  // The socket's folder is the owner's alone.
  const std::string folder = path.substr(0, path.rfind('/'));
  mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return 1;
  // One instance: a live socket means another service answers.
  if (const int other = Connect(path); other >= 0) {
    close(other);
    return 1;
  }
  unlink(path.c_str());
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return 1;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return 1;
  const mode_t old = umask(0077);
  const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || chmod(path.c_str(), 0600) != 0 || listen(listener, 16) != 0) {
    close(listener);
    return 1;
  }

  PollLoop loop;
  options.queue.owner = getuid();
  JobQueue queue(loop, power, backend, options.queue);
  queue.Load();
  bool quit = false;
  while (!quit) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {loop.WakeFd(), POLLIN, 0}};
    poll(fds, 2, loop.NextTimeoutMs());
    loop.RunDue();
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      WriteAll(client, "ERR not this user's service\n");
      close(client);
      continue;
    }
    const std::optional<std::string> line = ReadLine(client, 2000);
    const std::optional<Request> request = line ? ParseRequest(*line) : std::nullopt;
    std::string reply;
    if (!request) {
      reply = "ERR bad request\n";
    } else {
      const std::size_t row = request->row - 1;
      switch (request->kind) {
        case Request::Kind::Open: {
          std::string why;
          const JobQueue::Intake r = queue.OpenFile(request->path, &why);
          reply = r == JobQueue::Intake::Refused ? "ERR " + why + "\n" : "OK\n";
          break;
        }
        case Request::Kind::List:
          reply = "OK\n";
          for (std::size_t i = 0; i < queue.Rows().size(); ++i) {
            const Entry& e = queue.Rows()[i].entry;
            reply += std::to_string(i + 1) + "\t" + Field({{"S", queue.StatusText(e)}}, "S") + "\t" +
                     Field(e, "JOB_NAME") + "\t" + Field(e, "DEVICE_URI") + "\t" + Field(e, "PRINT_DATE") + "\n";
          }
          break;
        case Request::Kind::Print:
          reply = queue.ActPrint(row) ? "OK\n" : "ERR " + options.queue.strings.Text("PRINT_REFUSED") + "\n";
          break;
        case Request::Kind::Cancel:
          reply = queue.ActCancel(row) ? "OK\n" : "ERR " + options.queue.strings.Text("CANCEL_REFUSED") + "\n";
          break;
        case Request::Kind::Remove:
          reply = queue.ActRemove(row) ? "OK\n" : "ERR " + options.queue.strings.Text("REMOVE_REFUSED") + "\n";
          break;
        case Request::Kind::Quit:
          quit = queue.CanQuit();
          reply = quit ? "OK\n" : "ERR " + options.queue.strings.Text("QUIT_REFUSED") + "\n";
          break;
      }
    }
    WriteAll(client, reply);
    close(client);
  }
  close(listener);
  unlink(path.c_str());
  return 0;
}

std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request, int timeoutMs) {
  const int fd = Connect(socketPath);
  if (fd < 0) return std::nullopt;
  WriteAll(fd, request);
  std::string reply;
  const std::int64_t end = NowMs() + timeoutMs;
  char buf[4096];
  while (reply.size() < (1u << 20)) {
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

bool SpoolerWorkspace::OpenWithApplication(const std::string& file, const std::string& appPath) {
  Request r;
  r.kind = Request::Kind::Open;
  r.path = file;
  const std::string line = FormatRequest(r);
  std::optional<std::string> reply = SendRequest(socketPath_, line, 10000);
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
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>("vestara-spooler"), const_cast<char*>("serve"), nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, appPath.c_str(), &files, &attr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (!spawned) return false;
    for (int i = 0; i < 100 && !reply; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply = SendRequest(socketPath_, line, 10000);
    }
  }
  return reply && reply->rfind("OK", 0) == 0;
}

}  // namespace zrspool
