// A spool folder shared with another local user, who tries to get the
// victim's service to print (and then delete) a file of the victim's: by a
// link in place of the job file, of a queued spool file, or of a part of a
// divided job. Each is refused; nothing of the victim's is printed or
// deleted.
#include <gtest/gtest.h>

#include "tests/spooler/TwoUsers.h"

namespace {

using zr::testusers::SharedSpoolFolder;
namespace fs = std::filesystem;

class SecondUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!folder_.SetUp("second-user tests")) GTEST_SKIP() << folder_.Skipped();
  }
  void TearDown() override { folder_.TearDown(); }
  SharedSpoolFolder folder_;
};

// The job file at the name the service is sent to is a link the other user
// put there (to a job of theirs naming the victim's secret), or a second
// name of it: refused, and the victim's secret stays where it is.
TEST_F(SecondUser, AJobFileReplacedByALinkIsRefused) {
  ASSERT_TRUE(folder_.StartService()) << folder_.ServiceSaid();
  const std::string evil = folder_.OthersJobFile();
  const std::string jobFile = folder_.shared() + "/spooler_jobfile.plist";
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second name");
    fs::remove(jobFile);
    const uid_t other = folder_.users().other;
    EXPECT_EQ(zr::testusers::RunAs(other, [&] {
                return symbolic ? symlink(evil.c_str(), jobFile.c_str()) : link(evil.c_str(), jobFile.c_str());
              }),
              0);
    const std::string reply = folder_.AskAsVictim("OPEN " + jobFile + "\n");
    EXPECT_EQ(reply.rfind("ERR job file ", 0), 0u) << reply;
  }
  EXPECT_EQ(folder_.AskAsVictim("LIST\n"), "OK 0\n");
  EXPECT_TRUE(folder_.SecretIntact());
  EXPECT_EQ(folder_.Printed().find("SECRET"), std::string::npos);
}

// A spool file queued behind a printing job is replaced by a link to the
// victim's secret (a symbolic link, or a hard link as a system without
// link protection lets anybody make): when its turn comes it is refused,
// and neither the secret nor the link is deleted.
TEST_F(SecondUser, AQueuedSpoolFileReplacedByALinkIsRefused) {
  folder_.StagePrinter({{"BlockWritesUntilCancel", zr::plist::Value(true)}});
  ASSERT_TRUE(folder_.StartService()) << folder_.ServiceSaid();
  const uid_t victim = folder_.users().victim;
  const std::string first = folder_.shared() + "/first.prn";
  folder_.WriteAs(victim, first, "first job");
  ASSERT_EQ(folder_.HandOverAsVictim(first, "1", "first"), 0);
  const std::string sym = folder_.shared() + "/sym.prn", hard = folder_.shared() + "/hard.prn";
  folder_.WriteAs(victim, sym, "victim's job");
  folder_.WriteAs(victim, hard, "victim's job");
  ASSERT_EQ(folder_.HandOverAsVictim(sym, "1", "sym"), 0);
  ASSERT_EQ(folder_.HandOverAsVictim(hard, "1", "hard"), 0);
  // The other user swaps the queued files.
  const uid_t other = folder_.users().other;
  EXPECT_EQ(zr::testusers::RunAs(other, [&] {
              return unlink(sym.c_str()) == 0 && symlink(folder_.Secret().c_str(), sym.c_str()) == 0 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(zr::testusers::RunAs(other, [&] { return unlink(hard.c_str()); }), 0);
  ASSERT_EQ(link(folder_.Secret().c_str(), hard.c_str()), 0);
  folder_.StagePrinter();
  EXPECT_EQ(folder_.AskAsVictim("CANCEL 1\n"), "OK\n");
  std::string list = folder_.WaitList([](const std::string& l) { return l.find("INVALID_JOB\tsym") != std::string::npos; });
  EXPECT_NE(list.find("1\tINVALID_JOB\tsym\t"), std::string::npos) << list;
  EXPECT_EQ(folder_.AskAsVictim("PRINT 2\n"), "OK\n");
  list = folder_.WaitList([](const std::string& l) { return l.find("2\tINVALID_JOB\thard") != std::string::npos; });
  EXPECT_NE(list.find("2\tINVALID_JOB\thard\t"), std::string::npos) << list;
  // Removing the refused entries deletes nothing they name.
  EXPECT_EQ(folder_.AskAsVictim("REMOVE 2\n"), "OK\n");
  EXPECT_EQ(folder_.AskAsVictim("REMOVE 1\n"), "OK\n");
  EXPECT_EQ(folder_.AskAsVictim("LIST\n"), "OK 0\n");
  EXPECT_TRUE(folder_.SecretIntact());
  EXPECT_TRUE(fs::is_symlink(sym));
  EXPECT_TRUE(fs::exists(hard));
  EXPECT_EQ(folder_.Printed().find("SECRET"), std::string::npos);
}

// Before a divided job is handed over, the other user plants one of its
// parts (a link to the victim's secret, or a file of their own): the part
// is refused, the job shows INVALID_JOB, and nothing planted is sent.
TEST_F(SecondUser, APlantedPartOfADividedJobIsRefused) {
  ASSERT_TRUE(folder_.StartService()) << folder_.ServiceSaid();
  const uid_t victim = folder_.users().victim, other = folder_.users().other;
  struct Case {
    const char* name;
    const char* part;
    bool link;
  } cases[] = {{"linked body", "_body_0.prn", true}, {"planted body", "_body_0.prn", false},
               {"linked footer", "_footer.prn", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = folder_.shared() + "/div" + std::to_string(n++);
    EXPECT_EQ(zr::testusers::RunAs(other, [&] {
                const std::string p = base + c.part;
                if (c.link) return symlink(folder_.Secret().c_str(), p.c_str());
                std::ofstream(p) << "PLANTED by the other user";
                return 0;
              }),
              0);
    for (const char* part : {".prn", "_header.prn", "_body_0.prn", "_footer.prn"})
      if (std::string(part) != c.part) folder_.WriteAs(victim, base + part, std::string("victim's ") + part);
    ASSERT_EQ(folder_.HandOverAsVictim(base + ".prn", "3", c.name), 0);
    const std::string list = folder_.WaitList([&](const std::string& l) {
      return l.find(std::string("\tINVALID_JOB\t") + c.name) != std::string::npos;
    });
    EXPECT_NE(list.find(std::string("\tINVALID_JOB\t") + c.name), std::string::npos) << list;
    EXPECT_EQ(folder_.AskAsVictim("REMOVE 1\n"), "OK\n");
    EXPECT_TRUE(fs::exists(fs::symlink_status(base + c.part)));
  }
  EXPECT_TRUE(folder_.SecretIntact());
  const std::string printed = folder_.Printed();
  EXPECT_EQ(printed.find("SECRET"), std::string::npos);
  EXPECT_EQ(printed.find("PLANTED"), std::string::npos);
}

}  // namespace
