#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <cstring>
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
  std::vector<std::int32_t> copies;
  std::int32_t Print(void* h, std::int32_t n, std::int32_t, std::int32_t, std::int32_t* s, std::int32_t* e) override {
    std::lock_guard<std::mutex> lock(mu_);
    printed.push_back(*static_cast<std::string*>(h));
    copies.push_back(n);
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

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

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
  // A job naming spool (default: root_/job.prn, made when missing).
  Dictionary Job(const std::string& layers, const std::string& copies, const std::string& spool = "") {
    const std::string s = spool.empty() ? root_ + "/job.prn" : spool;
    if (spool.empty() && !fs::exists(s)) std::ofstream(s) << "x";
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
      // Every printer error of the table, with either failing result.
      {-9, 0, 1, "PRINTER_OTHER_IF"}, {-3, 0, 2, "PRINTER_FT_COVER"}, {-9, 0, 5, "PRINTER_CARTRIDGE"},
      {-3, 0, 7, "PRINTER_PANEL"}, {-9, 0, 16, "PRINTER_WASTE_INK_BOTTLE"}, {-3, 0, 24, "PRINTER_PLATEN_HEIGHT"},
      {-9, 0, 26, "PRINTER_INK_COVER_OPEN"}, {-3, 0, 36, "PRINTER_COMMAND"}, {-9, 0, 41, "PRINTER_PLATEN_POSITION"},
      {-3, 0, 65, "PRINTER_MAINTENANCE_REQ"}, {-9, 0, 80, "PRINTER_USB_MEMORY"}, {-3, 0, 81, "PRINTER_HEAD_CLEANING_SET"},
      // Every printer status, whatever the error (but -1).
      {-9, 3, 0, "PRINTER_WAIT"}, {-3, 5, 7, "PRINTER_NOTPRINT"}, {-9, 6, 80, "PRINTER_INKDRYING"},
      {-3, 7, 2, "PRINTER_CLEANING"}, {-9, 3, -1, nullptr},
      // A spool file the print handle refused to read.
      {-10, 0, 0, "INVALID_JOB"},
  };
  for (const Case& c : cases) {
    const auto w = JobStatusWithBSErr(c.r, c.s, c.e);
    if (c.word == nullptr) EXPECT_FALSE(w) << c.r << "/" << c.s << "/" << c.e;
    else EXPECT_EQ(w.value_or("<none>"), c.word) << c.r << "/" << c.s << "/" << c.e;
  }
  // The list bound counts every row with a status word of the longest
  // length there is.
  const char* const words[] = {"PREPARE", "PRINTING", "CANCELING", "DONE", "CANCELED", "INVALID_JOB",
                               "COMMUNICATION_ERROR", "PRINTER_OTHER_IF", "PRINTER_FT_COVER", "PRINTER_CARTRIDGE",
                               "PRINTER_PANEL", "PRINTER_WASTE_INK_BOTTLE", "PRINTER_PLATEN_HEIGHT",
                               "PRINTER_INK_COVER_OPEN", "PRINTER_COMMAND", "PRINTER_PLATEN_POSITION",
                               "PRINTER_MAINTENANCE_REQ", "PRINTER_USB_MEMORY", "PRINTER_HEAD_CLEANING_SET",
                               "PRINTER_BUSY", "PRINTER_WAIT", "PRINTER_NOTPRINT", "PRINTER_INKDRYING",
                               "PRINTER_CLEANING", "PRINTER_INIT", "PRINTER_UNKNOWN"};
  for (const char* w : words) EXPECT_LE(std::strlen(w), QueueOptions::kMaxStatusWordBytes) << w;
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
      {"more copies than the list holds", [&] { return JobFile(Job("1", "100000"), "g.plist"); }},
      {"missing spool file", [&] { return JobFile(Job("1", "1", root_ + "/none.prn"), "h.plist"); }},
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
  std::ofstream(root_ + "/first.prn") << "x";
  ASSERT_EQ(link((root_ + "/first.prn").c_str(), (root_ + "/second.prn").c_str()), 0);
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
      {"a thousand copies, divided", {{"LAYERS", "3"}, {"COPIES", "1000"}}, kQueued, 1},
      {"copies at int max, divided", {{"LAYERS", "3"}, {"COPIES", "2147483647"}}, kQueued, 1},
      {"copies at int max, more rows than the list holds", {{"COPIES", "2147483647"}}, kRefused, 0},
      {"copies negative", {{"COPIES", "-5"}}, kNothing, 0},
      {"copies not a number", {{"COPIES", "many"}}, kNothing, 0},
      {"spool path empty", {{"PRIN_FILE_PATH", ""}}, kRefused, 0},
      {"spool path in the root folder", {{"PRIN_FILE_PATH", "/job.prn"}}, kRefused, 0},
      {"spool path with a dot part", {{"PRIN_FILE_PATH", root_ + "/./job.prn"}}, kRefused, 0},
      {"spool path a folder", {{"PRIN_FILE_PATH", root_ + "/dir.prn"}}, kRefused, 0},
      {"spool path a pipe", {{"PRIN_FILE_PATH", root_ + "/fifo.prn"}}, kRefused, 0},
      {"spool path missing", {{"PRIN_FILE_PATH", root_ + "/missing.prn"}}, kRefused, 0},
      {"spool path a second name", {{"PRIN_FILE_PATH", root_ + "/second.prn"}}, kRefused, 0},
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

// Entries restored from a saved list are checked as job files are at
// intake: what a foreign or hostile entry names is neither printed nor
// deleted, and no status-info path is taken from the list.
TEST_F(Queue, RestoredEntriesAreCheckedAsAtIntake) {
  fs::create_directories(root_ + "/spool");
  fs::create_directories(root_ + "/private");
  std::ofstream(root_ + "/private/precious") << "keep";
  std::ofstream(root_ + "/spool/ok.prn") << "ok";
  std::ofstream(root_ + "/spool/StatusInfo.txt") << "3,0";  // stale: the print was cut off
  ASSERT_EQ(symlink((root_ + "/private/precious").c_str(), (root_ + "/spool/link.prn").c_str()), 0);
  ASSERT_EQ(link((root_ + "/private/precious").c_str(), (root_ + "/spool/hard.prn").c_str()), 0);
  const bool asRoot = getuid() == 0;
  if (asRoot) {
    std::ofstream(root_ + "/spool/theirs.prn") << "theirs";
    ASSERT_EQ(chown((root_ + "/spool/theirs.prn").c_str(), 65534, 65534), 0);
  }
  auto entry = [&](const std::string& spool, const std::string& status) {
    return Value(Dictionary{{"LAYERS", Value("1")}, {"DEVICE_URI", Value("USB001:PX-1")},
                            {"PRIN_FILE_PATH", Value(spool)}, {"JOB_NAME", Value("old")},
                            {"KIO_PATH", Value("x")}, {"COPIES", Value("1")}, {"STATUS", Value(status)},
                            {"STATUS_INFO_PATH", Value(root_ + "/private/precious")}});
  };
  zr::plist::Array saved = {entry(root_ + "/spool/ok.prn", "PRINTING"), entry(root_ + "/spool/link.prn", "PRINTING"),
                            entry(root_ + "/spool/hard.prn", "PREPARE"), entry(root_ + "/private/../spool/ok.prn", "PREPARE"),
                            entry(root_ + "/spool/gone.prn", "PREPARE")};
  if (asRoot) saved.push_back(entry(root_ + "/spool/theirs.prn", "PREPARE"));
  zr::defaults::UserDefaults d(options_.defaultsFolder, options_.domain);
  d.Set("JOB_LIST_KEY", Value(saved));
  ASSERT_TRUE(d.Synchronize());

  JobQueue q(loop_, power_, backend_, options_);
  EXPECT_EQ(q.Load(), "");
  std::vector<std::string> expect = {"PREPARE", "INVALID_JOB", "INVALID_JOB", "INVALID_JOB", "INVALID_JOB"};
  if (asRoot) expect.push_back("INVALID_JOB");
  EXPECT_EQ(Words(q), expect);
  // The status-info file goes beside the spool file, and only the stale one
  // there is removed.
  for (const auto& r : q.Rows())
    EXPECT_EQ(r.entry.at("STATUS_INFO_PATH"), FolderOf(r.entry.at("PRIN_FILE_PATH")) + "/StatusInfo.txt");
  EXPECT_FALSE(fs::exists(root_ + "/spool/StatusInfo.txt"));
  // Pressing Print on a refused entry sends nothing; removing it deletes
  // nothing it names.
  for (std::size_t row = 1; row < q.Rows().size(); ++row) EXPECT_TRUE(q.ActPrint(row)) << row;
  EXPECT_TRUE(backend_.printed.empty());
  while (q.Rows().size() > 1) ASSERT_TRUE(q.ActRemove(1));
  std::ifstream in(root_ + "/private/precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_TRUE(fs::is_symlink(root_ + "/spool/link.prn"));
  EXPECT_TRUE(fs::exists(root_ + "/spool/hard.prn"));
  if (asRoot) {
    EXPECT_TRUE(fs::exists(root_ + "/spool/theirs.prn"));
  }
  // The sound entry prints as ever, and its spool file goes with it.
  EXPECT_TRUE(q.ActPrint(0));
  Settle(q);
  EXPECT_EQ(backend_.printed, std::vector<std::string>{root_ + "/spool/ok.prn"});
  EXPECT_FALSE(fs::exists(root_ + "/spool/ok.prn"));
}

// Every new entry starts when nothing prints: copies whose start fails (no
// connection) each get their word.
TEST_F(Queue, EachCopyIsTriedWhenItsStartFails) {
  JobQueue q(loop_, power_, backend_, options_);
  backend_.createResult = -3;
  EXPECT_EQ(q.OpenFile(JobFile(Job("1", "3"))), JobQueue::Intake::Queued);
  EXPECT_EQ(Words(q), (std::vector<std::string>{"PRINTER_UNKNOWN", "PRINTER_UNKNOWN", "PRINTER_UNKNOWN"}));
  EXPECT_FALSE(q.InExecution());
}

// Copies are bounded by the list alone: a thousand undivided copies are a
// thousand entries; a divided job passes its copies to the print handle.
TEST_F(Queue, AThousandCopiesAreTaken) {
  JobQueue q(loop_, power_, backend_, options_);
  backend_.results = {-9};
  EXPECT_EQ(q.OpenFile(JobFile(Job("1", "1000"))), JobQueue::Intake::Queued);
  Settle(q);
  EXPECT_EQ(q.Rows().size(), 1000u);
  FakeBackend divided;
  JobQueue d(loop_, power_, divided, options_);
  std::ofstream(root_ + "/d.prn") << "x";
  EXPECT_EQ(d.OpenFile(JobFile(Job("3", "5000", root_ + "/d.prn"), "d.plist")), JobQueue::Intake::Queued);
  Settle(d);
  EXPECT_EQ(divided.copies, std::vector<std::int32_t>{5000});
}

// The list's one bound: a job whose entries could grow the list past what
// is read back is refused at intake (its file stays); everything taken
// before survives a restart, grown as far as it goes.
TEST_F(Queue, AJobTheListCannotHoldIsRefusedAndARestartKeepsEveryTakenJob) {
  options_.maxListBytes = 96 * 1024;
  const std::string name(15000, 'n');
  std::size_t taken = 0;
  std::string refusedFile;
  {
    JobQueue q(loop_, power_, backend_, options_);
    backend_.results.assign(1000, -9);  // every print fails: the entries stay, with dates and words
    for (int j = 0; j < 10 && refusedFile.empty(); ++j) {
      Dictionary job = Job("1", "2");
      job["JOB_NAME"] = Value(name + std::to_string(j));
      const std::string file = JobFile(job, "big-" + std::to_string(j) + ".plist");
      std::string why;
      const JobQueue::Intake r = q.OpenFile(file, &why);
      if (r == JobQueue::Intake::Refused) {
        EXPECT_EQ(why, "the job list has no room for this job");
        EXPECT_TRUE(fs::exists(file));
        refusedFile = file;
      } else {
        EXPECT_EQ(r, JobQueue::Intake::Queued);
        taken += 2;
      }
      Settle(q);
      // Grown as far as it can: every entry printed (and failed) once.
      for (std::size_t row = 0; row < q.Rows().size(); ++row) {
        q.ActPrint(row);
        Settle(q);
      }
    }
    ASSERT_FALSE(refusedFile.empty());
    ASSERT_GE(taken, 4u);
    EXPECT_EQ(q.Rows().size(), taken);
    for (const auto& r : q.Rows()) EXPECT_EQ(r.entry.count("PRINT_DATE"), 1u);
  }
  const std::string list = options_.defaultsFolder + "/" + options_.domain + ".plist";
  EXPECT_LE(fs::file_size(list), options_.maxListBytes);
  JobQueue again(loop_, power_, backend_, options_);
  EXPECT_EQ(again.Load(), "");
  EXPECT_EQ(again.Rows().size(), taken);
}

// A sender that gave up waiting removes its job file: a job whose file is
// gone when the queue comes to delete it was withdrawn, and is dropped.
TEST_F(Queue, AJobWithdrawnBeforeItsFileWentIsDropped) {
  const std::string file = JobFile(Job("1", "2"));
  options_.intakeHookForTesting = [file](const char* moment) {
    if (std::string(moment) == "after-save") unlink(file.c_str());
  };
  JobQueue q(loop_, power_, backend_, options_);
  std::string why;
  EXPECT_EQ(q.OpenFile(file, &why), JobQueue::Intake::Refused);
  EXPECT_EQ(why, "the job file was withdrawn");
  EXPECT_TRUE(q.Rows().empty());
  EXPECT_TRUE(backend_.printed.empty());
  JobQueue again(loop_, power_, backend_, options_);
  again.Load();
  EXPECT_TRUE(again.Rows().empty());
}

// Only a job file of the user's own with one name is read, through the
// descriptor it was checked on; the refused ones stay.
TEST_F(Queue, JobFilesAreCheckedWhereTheyAreRead) {
  JobQueue q(loop_, power_, backend_, options_);
  const std::string real = JobFile(Job("1", "1"), "real.plist");
  struct Case {
    const char* name;
    std::function<std::string()> make;
  } cases[] = {
      {"symbolic link", [&] {
         symlink(real.c_str(), (root_ + "/sym.plist").c_str());
         return root_ + "/sym.plist";
       }},
      {"second name", [&] {
         link(real.c_str(), (root_ + "/hard.plist").c_str());
         return root_ + "/hard.plist";
       }},
      {"FIFO", [&] {
         mkfifo((root_ + "/fifo.plist").c_str(), 0600);
         return root_ + "/fifo.plist";
       }},
  };
  for (const Case& c : cases) {
    const std::string file = c.make();
    const auto t0 = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_EQ(q.OpenFile(file, &why), JobQueue::Intake::Refused) << c.name;
    // "At once": no wait of its own (an open that blocks never returns); the
    // bound leaves room for a loaded sanitizer machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.name;
    EXPECT_NE(why.find("job file "), std::string::npos) << c.name << ": " << why;
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << c.name;
  }
  EXPECT_TRUE(q.Rows().empty());
  EXPECT_TRUE(fs::exists(real));
}

// What killed writers of the list left is removed at the start, once old
// enough; temporaries of job files in spool folders are never touched.
TEST_F(Queue, StaleListTemporariesAreRemovedAtTheStart) {
  fs::create_directories(options_.defaultsFolder);
  const std::string old = options_.defaultsFolder + "/." + options_.domain + ".plist.Ab3dE9";
  const std::string young = options_.defaultsFolder + "/." + options_.domain + ".plist.Zz9yX1";
  const std::string other = options_.defaultsFolder + "/.other.plist.Ab3dE9";
  const std::string tool = root_ + "/.spooler_jobfile.plist.Qw3eR5";
  for (const std::string& f : {old, young, other, tool}) std::ofstream(f) << "part";
  const std::time_t hourAgo = std::time(nullptr) - 3600;
  for (const std::string& f : {old, other, tool}) {
    const timeval times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    ASSERT_EQ(utimes(f.c_str(), times), 0);
  }
  JobQueue q(loop_, power_, backend_, options_);
  EXPECT_EQ(q.Load(), "");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(tool));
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
