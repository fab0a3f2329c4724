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

// $XDG_RUNTIME_DIR/vestara-spooler.sock when that folder is the user's own
// (0700), else $TMPDIR (or /tmp)/vestara-spooler-<uid>/spooler.sock.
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
  std::string socketPath;
  QueueOptions queue;
};

// Serves until QUIT is accepted; 0 on a clean end, 1 (with the reason on
// standard error) when the socket's folder is not the user's own, another
// instance already serves or the socket cannot be made.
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
// user's and the process listening runs as the user.
std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request, int timeoutMs,
                                       Delivery* delivery = nullptr);

// The workspace of the tool: delivers a job file to the service, starting
// it (no shell) when none answers, with its standard error appended to
// vestara-spooler.log beside its socket; true only when the service took
// the job.
class SpoolerWorkspace final : public zr::workspace::IWorkspace {
 public:
  explicit SpoolerWorkspace(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  bool OpenWithApplication(const std::string& file, const std::string& appPath) override;

 private:
  std::string socketPath_;
};

}  // namespace zrspool
