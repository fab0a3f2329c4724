// Keeping the machine awake while printing: an idle/sleep inhibitor held
// through systemd-inhibit while the queue prints; nothing where that tool
// is missing.
#pragma once
#include <sys/types.h>

#include <string>

#include "spooler/queue/JobQueue.h"

namespace zrspool {

// The inhibitor is a child of the service that cannot outlive it: it gets
// a parent-death signal, and the command it holds reads a pipe only the
// service writes, so it ends at end of input however the service ends
// (even killed outright).
class InhibitorPower final : public IPower {
 public:
  explicit InhibitorPower(std::string tool = "/usr/bin/systemd-inhibit") : tool_(std::move(tool)) {}
  ~InhibitorPower() override { Release(); }
  InhibitorPower(const InhibitorPower&) = delete;
  InhibitorPower& operator=(const InhibitorPower&) = delete;
  void Hold() override;
  void Release() override;
  void Activity() override {}  // the inhibitor covers the whole print

 private:
  std::string tool_;
  pid_t child_ = -1;
  int holdFd_ = -1;
};

}  // namespace zrspool
