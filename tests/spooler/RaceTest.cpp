// The other user of a shared spool folder races the victim's service: over
// a few hundred hand-overs it swaps a link to a job of its own (naming the
// victim's secret) in and out of the job file's name as fast as it can.
// The service reads the job file it checked, never a swapped-in one: no
// job of the other user's is ever taken and the secret stays.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/spooler/TwoUsers.h"

namespace {

using zr::testusers::SharedSpoolFolder;
namespace fs = std::filesystem;

constexpr int kHandOvers = 300;

TEST(SwapRace, NoSwappedJobFileIsEverTaken) {
  SharedSpoolFolder folder;
  if (!folder.SetUp("swap race")) GTEST_SKIP() << folder.Skipped();
  ASSERT_TRUE(folder.StartService()) << folder.ServiceSaid();
  const std::string evil = folder.OthersJobFile();
  const std::string shared = folder.shared();
  const std::string stop = folder.root() + "/stop";

  // The other user: for every name a job file can have, moves the victim's
  // file aside, puts a link to its own job in its place and moves the
  // victim's file back, over and over.
  const pid_t racer = fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) {
    if (!zr::testusers::Become(folder.users().other)) _exit(2);
    const std::string link = shared + "/.link", stash = shared + "/.stash";
    std::vector<std::string> names = {shared + "/spooler_jobfile.plist"};
    for (int i = 1; i < 4; ++i) names.push_back(shared + "/spooler_jobfile-" + std::to_string(i) + ".plist");
    for (long round = 0;; ++round) {
      if (round % 1024 == 0 && access(stop.c_str(), F_OK) == 0) break;
      const std::string& name = names[static_cast<std::size_t>(round) % names.size()];
      if (symlink(evil.c_str(), link.c_str()) != 0 && errno != EEXIST) continue;
      if (rename(name.c_str(), stash.c_str()) != 0) continue;
      rename(link.c_str(), name.c_str());
      rename(stash.c_str(), name.c_str());
    }
    _exit(0);
  }
  // However the test ends, the racer ends with it.
  struct Racer {
    pid_t pid;
    ~Racer() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } racing{racer};

  int taken = 0;
  for (int i = 0; i < kHandOvers; ++i) {
    const std::string spool = shared + "/v" + std::to_string(i) + ".prn";
    folder.WriteAs(folder.users().victim, spool, "victim job " + std::to_string(i));
    if (folder.HandOverAsVictim(spool, "1", "v" + std::to_string(i)) == 0) ++taken;
    ASSERT_TRUE(folder.SecretIntact()) << "the secret went at hand-over " << i;
  }
  std::ofstream(stop) << "";
  int status = -1;
  waitpid(racer, &status, 0);
  racing.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Every taken job prints; the other user's never enters the list.
  const std::string list = folder.WaitList([](const std::string& l) { return l.rfind("OK 0\n", 0) == 0; });
  EXPECT_EQ(list.find("EVIL"), std::string::npos) << list;
  EXPECT_TRUE(folder.SecretIntact());
  EXPECT_EQ(folder.Printed().find("SECRET"), std::string::npos);
  // The race ran: the victim's own jobs kept being taken beside it.
  EXPECT_GT(taken, kHandOvers / 10);
  std::printf("%d of %d hand-overs taken during the race, none of the other user's\n", taken, kHandOvers);
}

}  // namespace
