#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <deque>
#include <thread>
#include <iterator>
#include <map>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <condition_variable>

#include "platform/defaults/UserDefaults.h"
#include "platform/plist/Plist.h"
#include "spooler/queue/JobQueue.h"
#include "spooler/queue/Power.h"

namespace fs = std::filesystem;
using namespace zrspool;
using zr::plist::Dictionary;
using zr::plist::Value;

namespace {

// A loop whose timers run when the test moves its clock.
class ManualLoop : public ILoop {
 public:
  void Post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mu_);
    posted_.push_back(std::move(task));
    cv_.notify_all();
  }
  void After(std::int64_t ms, std::function<void()> task) override { timers_.push_back({now_ + ms, std::move(task)}); }
  // Runs posted tasks, waiting up to 10 s for the first when asked.
  int RunPosted(bool wait = false, int max = 1 << 30) {
    std::unique_lock<std::mutex> lock(mu_);
    if (wait) cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !posted_.empty(); });
    int n = 0;
    while (!posted_.empty() && n < max) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      task();
      ++n;
      lock.lock();
    }
    return n;
  }
  void Advance(std::int64_t ms) {
    now_ += ms;
    for (bool ran = true; ran;) {
      ran = false;
      for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i].first <= now_) {
          auto task = std::move(timers_[i].second);
          timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
          task();
          ran = true;
          break;
        }
      }
    }
  }
  std::size_t Timers() const { return timers_.size(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<std::int64_t, std::function<void()>>> timers_;
  std::int64_t now_ = 0;
};

class CountingPower : public IPower {
 public:
  int holds = 0, releases = 0, activity = 0;
  void Hold() override { ++holds; }
  void Release() override { ++releases; }
  void Activity() override { ++activity; }
};

// A print handle with scripted results; Print waits until released.
class FakeBackend : public IPrintBackend {
 public:
  std::int32_t createResult = 0;
  std::vector<std::int32_t> results;  // one per Print, then 0
  std::int32_t status = 0, error = 0;
  std::vector<std::string> printed;
  int cancels = 0;
  std::int32_t Create(void** h, const std::string&, const std::string& spool, const std::string&, std::int32_t,
                      const std::string&) override {
    if (createResult != 0) return createResult;
    *h = new std::string(spool);
    return 0;
  }
  std::int32_t Print(void* h, std::int32_t, std::int32_t, std::int32_t, std::int32_t* s, std::int32_t* e) override {
    std::lock_guard<std::mutex> lock(mu_);
    printed.push_back(*static_cast<std::string*>(h));
    *s = status;
    *e = error;
    if (next_ < results.size()) return results[next_++];
    return 0;
  }
  std::int32_t Delete(void* h) override {
    delete static_cast<std::string*>(h);
    return 0;
  }
  std::int32_t Cancel(void*) override {
    ++cancels;
    return 0;
  }

 private:
  std::mutex mu_;
  std::size_t next_ = 0;
};

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "zrqueue.XXXXXX").string();
    root_ = mkdtemp(t.data());
    options_.defaultsFolder = root_ + "/defaults";
    options_.owner = getuid();
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string JobFile(Dictionary job, const std::string& name = "spooler_jobfile.plist") {
    const std::string path = root_ + "/" + name;
    zr::plist::WriteFile(path, Value(std::move(job)));
    return path;
  }
  Dictionary Job(const std::string& layers, const std::string& copies, const std::string& spool = "") {
    const std::string s = spool.empty() ? root_ + "/job.prn" : spool;
    return {{"LAYERS", Value(layers)},         {"DEVICE_URI", Value("USB001:PX-1")}, {"PRIN_FILE_PATH", Value(s)},
            {"JOB_NAME", Value("job")},        {"KIO_PATH", Value("/x/KIO")},        {"COPIES", Value(copies)},
            {"STATUS_INFO_PATH", Value("/etc/evil")}, {"JOB_ID", Value("7")},        {"SYNC", Value("1")}};
  }
  // Runs the queue until no print is running (bounded).
  void Settle(JobQueue& q) {
    for (int i = 0; i < 100 && q.Printing(); ++i) loop_.RunPosted(true);
  }
  std::vector<std::string> Words(const JobQueue& q) {
    std::vector<std::string> w;
    for (const auto& r : q.Rows()) w.push_back(r.entry.at("STATUS"));
    return w;
  }

  std::string root_;
  QueueOptions options_;
  ManualLoop loop_;
  CountingPower power_;
  FakeBackend backend_;
};

TEST(StatusWords, Table) {
  struct Case {
    std::int64_t r, s, e;
    const char* word;  // nullptr: none
  } cases[] = {
      {0, 9, 9, "DONE"},        {-6, 0, 0, "CANCELED"},  {-9, 0, 0, "COMMUNICATION_ERROR"},
      {-3, 0, 60, "PRINTER_WASTE_INK_BOTTLE"}, {-9, 2, -1, nullptr}, {-9, -1, 5, nullptr},
      {-9, 4, 0, "PRINTER_UNKNOWN"}, {-9, 0, 99, "PRINTER_UNKNOWN"}, {-3, 0, 61, "PRINTER_CARTRIDGE"},
      {-9, 0, 82, "PRINTER_HEAD_CLEANING_SET"}, {-9, 15, 3, "PRINTER_INIT"}, {-9, 2, 0, "PRINTER_BUSY"},
      {1, 0, 0, "INVALID_JOB"}, {-1, 0, 0, "INVALID_JOB"},
  };
  for (const Case& c : cases) {
    const auto w = JobStatusWithBSErr(c.r, c.s, c.e);
    if (c.word == nullptr) EXPECT_FALSE(w) << c.r << "/" << c.s << "/" << c.e;
    else EXPECT_EQ(w.value_or("<none>"), c.word) << c.r << "/" << c.s << "/" << c.e;
  }
}

TEST_F(Queue, Intake) {
  JobQueue q(loop_, power_, backend_, options_);
  backend_.results = {-9};  // the first print fails, so the queue stops and the entries stay
  EXPECT_EQ(q.OpenFile(JobFile(Job("3", "2"))), JobQueue::Intake::Queued);
  Settle(q);
  ASSERT_EQ(q.Rows().size(), 1u);
  EXPECT_EQ(q.Rows()[0].entry.at("STATUS_INFO_PATH"), root_ + "/StatusInfo.txt");  // derived, not taken
  EXPECT_FALSE(fs::exists(root_ + "/spooler_jobfile.plist"));
  EXPECT_EQ(q.OpenFile(JobFile(Job("1", "3"))), JobQueue::Intake::Queued);
  EXPECT_EQ(q.Rows().size(), 4u);
  EXPECT_EQ(Words(q)[1], "PRINTING");  // the spooler was idle: the first starts
  EXPECT_EQ(Words(q)[2], "PREPARE");
  Settle(q);
  EXPECT_EQ(q.OpenFile(JobFile(Job("1", "0"))), JobQueue::Intake::Nothing);
  EXPECT_FALSE(fs::exists(root_ + "/spooler_jobfile.plist"));

  struct Refused {
    const char* name;
    std::function<std::string()> make;
  } refused[] = {
      {"missing KIO_PATH", [&] { Dictionary j = Job("1", "1"); j.erase("KIO_PATH"); return JobFile(j, "a.plist"); }},
      {"unreadable", [&] { std::ofstream(root_ + "/b.plist") << "<plist"; return root_ + "/b.plist"; }},
      {"oversized", [&] { std::ofstream(root_ + "/c.plist") << std::string(70000, ' '); return root_ + "/c.plist"; }},
      {"relative spool path", [&] { return JobFile(Job("1", "1", "job.prn"), "d.plist"); }},
      {"dot-dot spool path", [&] { return JobFile(Job("1", "1", root_ + "/../x.prn"), "e.plist"); }},
      {"linked spool file", [&] {
         symlink("/etc/passwd", (root_ + "/link.prn").c_str());
         return JobFile(Job("1", "1", root_ + "/link.prn"), "f.plist");
       }},
      {"too many copies", [&] { return JobFile(Job("1", "100000"), "g.plist"); }},
  };
  const std::size_t before = q.Rows().size();
  for (const Refused& r : refused) {
    const std::string file = r.make();
    std::string why;
    EXPECT_EQ(q.OpenFile(file, &why), JobQueue::Intake::Refused) << r.name;
    EXPECT_FALSE(why.empty()) << r.name;
    EXPECT_TRUE(fs::exists(file)) << r.name;  // kept
  }
  EXPECT_EQ(q.Rows().size(), before);
}

TEST_F(Queue, PrintsInOrderAndRemovesFinishedEntries) {
  JobQueue q(loop_, power_, backend_, options_);
  std::ofstream(root_ + "/shared.prn") << "x";
  std::ofstream(root_ + "/other.prn") << "y";
  q.OpenFile(JobFile(Job("1", "2", root_ + "/shared.prn")));
  q.OpenFile(JobFile(Job("1", "1", root_ + "/other.prn")));
  EXPECT_EQ(q.Rows().size(), 3u);
  // One entry finishes: the spool file is still named by the second.
  loop_.RunPosted(true, 1);
  EXPECT_EQ(q.Rows().size(), 2u);
  EXPECT_TRUE(fs::exists(root_ + "/shared.prn"));
  Settle(q);
  EXPECT_TRUE(q.Rows().empty());
  EXPECT_EQ(backend_.printed, (std::vector<std::string>{root_ + "/shared.prn", root_ + "/shared.prn", root_ + "/other.prn"}));
  EXPECT_FALSE(fs::exists(root_ + "/shared.prn"));
  EXPECT_FALSE(fs::exists(root_ + "/other.prn"));
  EXPECT_FALSE(q.InExecution());
}

TEST_F(Queue, FailureStopsTheQueueAndButtons) {
  JobQueue q(loop_, power_, backend_, options_);
  backend_.results = {-3};
  q.OpenFile(JobFile(Job("1", "2")));
  Settle(q);
  EXPECT_EQ(Words(q), (std::vector<std::string>{"COMMUNICATION_ERROR", "PREPARE"}));
  EXPECT_FALSE(q.InExecution());
  EXPECT_EQ(power_.holds, 1);
  EXPECT_EQ(power_.releases, 1);
  // Actions: nothing selected -> nothing; failure word while idle -> print, remove.
  const JobQueue::Actions none = q.ActionsFor(std::nullopt);
  EXPECT_FALSE(none.print || none.cancel || none.remove);
  const JobQueue::Actions failed = q.ActionsFor(0);
  EXPECT_TRUE(failed.print && failed.remove && !failed.cancel);
  EXPECT_FALSE(q.ActCancel(0));
  // Printing: a PREPARE row may only be removed; the printing one cancelled.
  backend_.results.clear();
  ASSERT_TRUE(q.ActPrint(0));
  EXPECT_FALSE(q.CanQuit());
  const JobQueue::Actions prepare = q.ActionsFor(1);
  EXPECT_TRUE(!prepare.print && !prepare.cancel && prepare.remove);
  const JobQueue::Actions printing = q.ActionsFor(0);
  EXPECT_TRUE(!printing.print && printing.cancel && !printing.remove);
  EXPECT_FALSE(q.ActPrint(1));
  EXPECT_FALSE(q.ActRemove(0));
  EXPECT_TRUE(q.ActCancel(0));
  EXPECT_EQ(Words(q)[0], "CANCELING");
  EXPECT_EQ(backend_.cancels, 1);
  Settle(q);
  EXPECT_TRUE(q.CanQuit());
}

TEST_F(Queue, CreateFailureClearsTheAwakeFlag) {
  JobQueue q(loop_, power_, backend_, options_);
  backend_.createResult = -1;
  q.OpenFile(JobFile(Job("1", "1")));
  EXPECT_EQ(Words(q), (std::vector<std::string>{"INVALID_JOB"}));
  EXPECT_FALSE(q.InExecution());
  EXPECT_EQ(power_.releases, power_.holds);
}

TEST_F(Queue, ActivityWhilePrintingEndsAfter) {
  JobQueue q(loop_, power_, backend_, options_);
  backend_.results = {0};
  q.OpenFile(JobFile(Job("1", "1")));
  EXPECT_TRUE(q.InExecution());
  loop_.Advance(29000);
  loop_.Advance(29000);
  EXPECT_EQ(power_.activity, 2);  // the print has not been collected yet
  Settle(q);
  EXPECT_FALSE(q.InExecution());
  loop_.Advance(29000);
  EXPECT_EQ(power_.activity, 2);
  EXPECT_EQ(loop_.Timers(), 0u);  // ended within one interval
}

TEST_F(Queue, RefusedFixedPriorityStillPrints) {
  options_.refuseFifoForTesting = true;
  JobQueue q(loop_, power_, backend_, options_);
  q.OpenFile(JobFile(Job("1", "1")));
  EXPECT_FALSE(q.LastThreadFifo());
  Settle(q);
  EXPECT_EQ(backend_.printed.size(), 1u);
  EXPECT_TRUE(q.Rows().empty());
}

TEST_F(Queue, RestartRestoresWithoutStarting) {
  {
    JobQueue q(loop_, power_, backend_, options_);
    backend_.results = {-9};
    q.OpenFile(JobFile(Job("1", "3")));
    Settle(q);
    ASSERT_EQ(q.Rows().size(), 3u);
  }
  // The service died while the second entry printed: saved PRINTING, with
  // its status-info file left behind. It comes back PREPARE, the file goes.
  zr::defaults::UserDefaults d(options_.defaultsFolder, options_.domain);
  zr::plist::Array list = d.Get("JOB_LIST_KEY")->AsArray();
  list[1].AsDictionary()["STATUS"] = Value("PRINTING");
  d.Set("JOB_LIST_KEY", Value(list));
  d.Synchronize();
  std::ofstream(root_ + "/StatusInfo.txt") << "3,0";
  JobQueue again(loop_, power_, backend_, options_);
  again.Load();
  EXPECT_EQ(Words(again), (std::vector<std::string>{"COMMUNICATION_ERROR", "PREPARE", "PREPARE"}));
  EXPECT_FALSE(again.Printing());
  EXPECT_FALSE(fs::exists(root_ + "/StatusInfo.txt"));
}

// The list folder cannot take the list: no job is taken and no file goes.
TEST_F(Queue, UnsavableListTakesNothingAndDeletesNothing) {
  std::ofstream(root_ + "/blocker") << "a file where a folder should be";
  options_.defaultsFolder = root_ + "/blocker/defaults";
  JobQueue q(loop_, power_, backend_, options_);
  std::ofstream(root_ + "/job.prn") << "x";
  const std::string file = JobFile(Job("1", "2"));
  std::string why;
  EXPECT_EQ(q.OpenFile(file, &why), JobQueue::Intake::Refused);
  EXPECT_EQ(why, "the job list cannot be saved");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(q.Rows().empty());
  EXPECT_FALSE(q.Printing());
  EXPECT_TRUE(backend_.printed.empty());
}

// A job printed while the folder broke: its entry cannot leave the saved
// list, so it stays (with its word) and so does its spool file.
TEST_F(Queue, FinishedJobStaysUntilItsRemovalIsSaved) {
  JobQueue q(loop_, power_, backend_, options_);
  std::ofstream(root_ + "/job.prn") << "x";
  ASSERT_EQ(q.OpenFile(JobFile(Job("1", "2"))), JobQueue::Intake::Queued);
  ASSERT_TRUE(q.Printing());
  fs::rename(options_.defaultsFolder, root_ + "/moved");
  std::ofstream(options_.defaultsFolder) << "not a folder";
  loop_.RunPosted(true);
  ASSERT_EQ(q.Rows().size(), 2u);
  EXPECT_EQ(Words(q), (std::vector<std::string>{"DONE", "PREPARE"}));
  EXPECT_FALSE(q.Printing());  // the queue stopped
  EXPECT_FALSE(q.InExecution());
  EXPECT_TRUE(fs::exists(root_ + "/job.prn"));
  EXPECT_FALSE(q.ActRemove(0));
  EXPECT_FALSE(q.ActPrint(1));  // starting is a change that must be saved too
  EXPECT_EQ(Words(q)[1], "PREPARE");
  EXPECT_EQ(backend_.printed.size(), 1u);
  fs::remove(options_.defaultsFolder);
  fs::rename(root_ + "/moved", options_.defaultsFolder);
  EXPECT_TRUE(q.ActRemove(0));
  EXPECT_TRUE(fs::exists(root_ + "/job.prn"));  // still named by the second entry
  EXPECT_TRUE(q.ActPrint(0));
  Settle(q);
  EXPECT_TRUE(q.Rows().empty());
  EXPECT_FALSE(fs::exists(root_ + "/job.prn"));
}

TEST_F(Queue, UnreadableSavedListIsKeptAsideAndReported) {
  const std::string list = options_.defaultsFolder + "/" + options_.domain + ".plist";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"not a property list", "<plist><dict><key>JOB_LIST_KEY</key>"},
      {"list of the wrong type", "<plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key><string>x</string></dict></plist>"},
      {"entry of the wrong type", "<plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key><array><integer>1</integer></array></dict></plist>"},
  };
  for (const Case& c : cases) {
    fs::remove_all(options_.defaultsFolder);
    fs::create_directories(options_.defaultsFolder);
    std::ofstream(list) << c.content;
    JobQueue q(loop_, power_, backend_, options_);
    const std::string report = q.Load();
    EXPECT_NE(report.find("kept as " + list + ".damaged-"), std::string::npos) << c.name << ": " << report;
    EXPECT_TRUE(q.Rows().empty()) << c.name;
    // The copy set aside holds the bytes as they were; a new job is saved
    // in a fresh list beside it.
    std::vector<fs::path> aside;
    for (const auto& f : fs::directory_iterator(options_.defaultsFolder))
      if (f.path().string().find(".damaged-") != std::string::npos) aside.push_back(f.path());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    std::ifstream in(aside[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content) << c.name;
    backend_.results = {-9, -9, -9};
    EXPECT_EQ(q.OpenFile(JobFile(Job("1", "1"))), JobQueue::Intake::Queued) << c.name;
    Settle(q);
    JobQueue again(loop_, power_, backend_, options_);
    EXPECT_EQ(again.Load(), "") << c.name;
    EXPECT_EQ(again.Rows().size(), 1u) << c.name;
  }
}

// Job fields a hostile or broken sender could write: bounded numbers, paths
// the queue may touch, names that stay text. Refused files stay on disk.
TEST_F(Queue, HostileJobFields) {
  mkfifo((root_ + "/fifo.prn").c_str(), 0600);
  fs::create_directories(root_ + "/dir.prn");
  std::ofstream(root_ + "/job.prn") << "x";
  std::ofstream(root_ + "/theirs.prn") << "x";
  const bool asRoot = getuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown((root_ + "/theirs.prn").c_str(), 65534, 65534), 0);
  }
  enum Want { kRefused, kQueued, kNothing };
  struct Case {
    const char* name;
    std::map<std::string, std::string> fields;
    Want want;
    std::size_t entries;  // when queued
  } cases[] = {
      {"layers at int max", {{"LAYERS", "2147483647"}}, kRefused, 0},
      {"layers past 64 bits", {{"LAYERS", "99999999999999999999999"}}, kRefused, 0},
      {"layers one past the bound", {{"LAYERS", "1025"}}, kRefused, 0},
      {"layers at the bound", {{"LAYERS", "1024"}}, kQueued, 1},
      {"layers very negative", {{"LAYERS", "-2147483648"}, {"COPIES", "2"}}, kQueued, 2},
      {"copies one past the bound", {{"LAYERS", "3"}, {"COPIES", "1000"}}, kRefused, 0},
      {"copies at the bound, divided", {{"LAYERS", "3"}, {"COPIES", "999"}}, kQueued, 1},
      {"copies at int max", {{"COPIES", "2147483647"}}, kRefused, 0},
      {"copies negative", {{"COPIES", "-5"}}, kNothing, 0},
      {"copies not a number", {{"COPIES", "many"}}, kNothing, 0},
      {"spool path empty", {{"PRIN_FILE_PATH", ""}}, kRefused, 0},
      {"spool path in the root folder", {{"PRIN_FILE_PATH", "/job.prn"}}, kRefused, 0},
      {"spool path with a dot part", {{"PRIN_FILE_PATH", root_ + "/./job.prn"}}, kRefused, 0},
      {"spool path a folder", {{"PRIN_FILE_PATH", root_ + "/dir.prn"}}, kRefused, 0},
      {"spool path a pipe", {{"PRIN_FILE_PATH", root_ + "/fifo.prn"}}, kRefused, 0},
      {"job name with line breaks and tabs", {{"JOB_NAME", "a\nb\tc\r"}}, kQueued, 1},
      {"job id past 32 bits", {{"JOB_ID", "-99999999999"}}, kQueued, 1},
      {"printer identifier with path parts", {{"DEVICE_URI", "../../etc:passwd"}}, kQueued, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.results.assign(4, -9);  // failures keep the entries listed
    JobQueue q(loop_, power_, backend, options_);
    Dictionary job = Job("1", "1", root_ + "/job.prn");
    for (const auto& [k, v] : c.fields) job[k] = Value(v);
    const std::string file = JobFile(job, "hostile-" + std::to_string(n++) + ".plist");
    std::string why;
    const JobQueue::Intake got = q.OpenFile(file, &why);
    Settle(q);
    switch (c.want) {
      case kRefused:
        EXPECT_EQ(got, JobQueue::Intake::Refused) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        EXPECT_TRUE(fs::exists(file)) << c.name;
        break;
      case kQueued:
        EXPECT_EQ(got, JobQueue::Intake::Queued) << c.name;
        EXPECT_EQ(q.Rows().size(), c.entries) << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
        break;
      case kNothing:
        EXPECT_EQ(got, JobQueue::Intake::Nothing) << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
        break;
    }
    while (!q.Rows().empty() && q.ActRemove(0)) {
    }
    std::ofstream(root_ + "/job.prn") << "x";
  }
  if (asRoot) {
    JobQueue q(loop_, power_, backend_, options_);
    const std::string file = JobFile(Job("1", "1", root_ + "/theirs.prn"), "theirs.plist");
    EXPECT_EQ(q.OpenFile(file), JobQueue::Intake::Refused);
    EXPECT_TRUE(fs::exists(file));
  }
}

// An entry saved before the bounds existed is not sent when started.
TEST_F(Queue, RestoredEntryPastTheBoundsIsNotSent) {
  zr::defaults::UserDefaults d(options_.defaultsFolder, options_.domain);
  d.Set("JOB_LIST_KEY", Value(zr::plist::Array{Value(Dictionary{
                            {"LAYERS", Value("2147483647")}, {"DEVICE_URI", Value("USB001:PX-1")},
                            {"PRIN_FILE_PATH", Value(root_ + "/job.prn")}, {"JOB_NAME", Value("old")},
                            {"KIO_PATH", Value("x")}, {"COPIES", Value("1")}, {"STATUS", Value("PREPARE")}})}));
  ASSERT_TRUE(d.Synchronize());
  JobQueue q(loop_, power_, backend_, options_);
  EXPECT_EQ(q.Load(), "");
  EXPECT_TRUE(q.ActPrint(0));
  EXPECT_FALSE(q.Printing());
  EXPECT_EQ(Words(q), (std::vector<std::string>{"INVALID_JOB"}));
  EXPECT_TRUE(backend_.printed.empty());
  EXPECT_FALSE(q.InExecution());
}

// The held inhibitor: a stand-in tool that records the pid of the command
// it holds (its own, after exec).
class Inhibitor : public Queue {
 protected:
  std::string Tool() {
    const std::string tool = root_ + "/inhibit";
    std::ofstream(tool) << "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/held.pid.tmp\"\n"
                           "mv \"$(dirname \"$0\")/held.pid.tmp\" \"$(dirname \"$0\")/held.pid\"\nshift 4\nexec \"$@\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    return tool;
  }
  pid_t Held() {
    for (int i = 0; i < 500 && !fs::exists(root_ + "/held.pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t pid = -1;
    std::ifstream(root_ + "/held.pid") >> pid;
    return pid;
  }
  // Alive: present and not a zombie.
  static bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
  }
  static bool EndsSoon(pid_t pid) {
    for (int i = 0; i < 500 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !Alive(pid);
  }
};

TEST_F(Inhibitor, ReleaseEndsTheHeldCommand) {
  InhibitorPower power(Tool());
  power.Hold();
  const pid_t held = Held();
  ASSERT_GT(held, 0);
  EXPECT_TRUE(Alive(held));
  power.Release();
  EXPECT_TRUE(EndsSoon(held));
}

// The service killed outright: its inhibitor goes with it.
TEST_F(Inhibitor, EndsWithAKilledService) {
  const std::string tool = Tool();
  const pid_t service = fork();
  ASSERT_GE(service, 0);
  if (service == 0) {
    InhibitorPower power(tool);
    power.Hold();
    for (;;) pause();
  }
  const pid_t held = Held();
  ASSERT_GT(held, 0);
  EXPECT_TRUE(Alive(held));
  kill(service, SIGKILL);
  waitpid(service, nullptr, 0);
  EXPECT_TRUE(EndsSoon(held));
  if (Alive(held)) kill(held, SIGKILL);
}

}  // namespace
