#include "spooler/queue/Power.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zrspool {

void InhibitorPower::Hold() {
  if (child_ > 0) return;
  if (access(tool_.c_str(), X_OK) != 0) return;
  // The held command is cat on a pipe whose only writer is this process.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {"systemd-inhibit", "--what=idle:sleep", "--who=vestara-spooler", "--why=printing",
                                   "--mode=block", "/bin/cat"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the service is already gone
    dup2(fds[0], 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 1);
    execve(tool_.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return;
  }
  child_ = pid;
  holdFd_ = fds[1];
}

void InhibitorPower::Release() {
  if (holdFd_ >= 0) close(holdFd_);  // end of input: the held command ends
  holdFd_ = -1;
  if (child_ <= 0) return;
  kill(child_, SIGTERM);
  waitpid(child_, nullptr, 0);
  child_ = -1;
}

}  // namespace zrspool
