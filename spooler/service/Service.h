// The per-user spooler service: the job queue on an event loop, reachable
// through an owner-only Unix socket; only the same user's requests are
// taken.
#pragma once
#include <string>

#include "platform/workspace/Workspace.h"
#include "spooler/queue/JobQueue.h"

namespace zrspool {

// $XDG_RUNTIME_DIR/vestara-spooler.sock, or a private folder in /tmp.
std::string SocketPath();

struct ServiceOptions {
  std::string socketPath;
  QueueOptions queue;
};

// Serves until QUIT is accepted; 0 on a clean end, 1 when another instance
// already serves or the socket cannot be made.
int Serve(ServiceOptions options, IPrintBackend& backend, IPower& power);

// One request; the reply, or nullopt when nothing answers.
std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request, int timeoutMs);

// The workspace of the tool: delivers a job file to the service, starting
// it (no shell) when none answers; true only when the service took the job.
class SpoolerWorkspace final : public zr::workspace::IWorkspace {
 public:
  explicit SpoolerWorkspace(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  bool OpenWithApplication(const std::string& file, const std::string& appPath) override;

 private:
  std::string socketPath_;
};

}  // namespace zrspool
