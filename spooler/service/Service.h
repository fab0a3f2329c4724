// The per-user spooler service: the job queue on an event loop, reachable
// through an owner-only Unix socket; only the same user's requests are
// taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/workspace/Workspace.h"
#include "spooler/queue/JobQueue.h"

namespace zrspool {

// Where a job list lives: the defaults folder and the list's domain. The
// service keeping the list holds <domain>.lock there for its life and
// names its socket in <domain>.socket, so one list has one service and
// every tool of the user finds it, whatever its environment.
struct ListPlace {
  std::string folder;
  std::string domain = "zrspool.spooler";
  std::string LockPath() const { return folder + "/" + domain + ".lock"; }
  std::string SocketNamePath() const { return folder + "/" + domain + ".socket"; }
};
// The user's list (zr::defaults::DefaultsFolder()).
ListPlace DefaultListPlace();
// The socket the list's service named; empty when none is named (or the
// name is not a file of this user holding one absolute path).
std::string NamedSocket(const ListPlace& place);

// Where a service started in this environment listens:
// $XDG_RUNTIME_DIR/vestara-spooler.sock when that folder is the user's own
// (0700), else $TMPDIR (or /tmp)/vestara-spooler-<uid>/spooler.sock.
std::string DefaultSocketPath();
// The socket to talk to: the one the user's list names, else the default.
std::string SocketPath();

// Whether a folder may hold the service's socket: it is there, a folder (not
// a link), the user's own and closed to everybody else (0700). why says
// what is wrong; empty when it may.
struct FolderCheck {
  bool missing = false;
  std::string why;
};
FolderCheck CheckServiceFolder(const std::string& folder);

// Clients served at once, and the time each has for its whole exchange.
constexpr std::size_t kMaxClients = 64;
constexpr std::int64_t kClientBudgetMs = 2000;

struct ServiceOptions {
  std::string socketPath;  // empty: DefaultSocketPath()
  QueueOptions queue;      // its defaults folder and domain are the list's place
  // Test seam: the service ends at once (exit status 9) at this moment of
  // an intake ("before-save", "after-save").
  std::string exitAtForTesting;
};

// Serves until QUIT is accepted; 0 on a clean end, 1 (with the reason on
// standard error) when the socket's folder is not the user's own, another
// instance already keeps the job list (its socket is named) or serves the
// socket, or the socket cannot be made.
int Serve(ServiceOptions options, IPrintBackend& backend, IPower& power);

// How a request went when no reply came back: whether the request reached
// a service (which may have acted on it before it failed to answer), or why
// the rendezvous was not trusted (empty when it was, or nobody listens).
struct Delivery {
  bool sent = false;
  std::string untrusted;
};

// One request; the reply, or nullopt when nothing answers. Nothing is sent
// unless the socket's folder passes CheckServiceFolder, the socket is the
// user's and the process listening runs as the user. Replies are read up to
// kMaxReplyBytes.
constexpr std::size_t kMaxReplyBytes = std::size_t{256} << 20;
std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request, int timeoutMs,
                                       Delivery* delivery = nullptr);

// The workspace of the tool: delivers a job file to the service, starting
// it (no shell) when none answers, with its standard error appended to
// vestara-spooler.log beside its socket; true only when the service took
// the job, false only when nothing of it will print. A service that ends
// (or stops answering) after it got the request may have taken the job:
// once the list is free of it, the job file and the saved list tell.
class SpoolerWorkspace final : public zr::workspace::IWorkspace {
 public:
  // An empty socket path: SocketPath() at each attempt. An empty list
  // place folder: DefaultListPlace().
  explicit SpoolerWorkspace(std::string socketPath = {}, ListPlace place = {})
      : socketPath_(std::move(socketPath)), place_(std::move(place)) {}
  bool OpenWithApplication(const std::string& file, const std::string& appPath) override;

  // How long a service that no longer answers may hold the list before
  // the job is withdrawn instead.
  static constexpr std::int64_t kListWaitMs = 2000;

 private:
  bool Taken(const std::string& file) const;
  ListPlace Place() const;
  std::string socketPath_;
  ListPlace place_;
};

}  // namespace zrspool
