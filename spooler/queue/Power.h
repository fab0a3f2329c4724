// Keeping the machine awake while printing: an idle/sleep inhibitor held
// through systemd-inhibit while the queue prints; nothing where that tool
// is missing.
#pragma once
#include <sys/types.h>

#include "spooler/queue/JobQueue.h"

namespace zrspool {

class InhibitorPower final : public IPower {
 public:
  InhibitorPower() = default;
  ~InhibitorPower() override { Release(); }
  void Hold() override;
  void Release() override;
  void Activity() override {}  // the inhibitor covers the whole print

 private:
  pid_t child_ = -1;
};

}  // namespace zrspool
