#include "spooler/queue/Power.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zrspool {

void InhibitorPower::Hold() {
  if (child_ > 0) return;
  const char* tool = "/usr/bin/systemd-inhibit";
  if (access(tool, X_OK) != 0) return;
  char* const argv[] = {const_cast<char*>("systemd-inhibit"), const_cast<char*>("--what=idle:sleep"),
                        const_cast<char*>("--who=vestara-spooler"), const_cast<char*>("--why=printing"),
                        const_cast<char*>("--mode=block"), const_cast<char*>("/bin/sleep"),
                        const_cast<char*>("infinity"), nullptr};
  // A group of its own, so the held command goes with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, tool, nullptr, &attr, argv, environ) == 0) child_ = pid;
  posix_spawnattr_destroy(&attr);
}

void InhibitorPower::Release() {
  if (child_ <= 0) return;
  kill(-child_, SIGTERM);
  waitpid(child_, nullptr, 0);
  child_ = -1;
}

}  // namespace zrspool
