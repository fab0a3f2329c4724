// The spooler's job queue: intake of handed-over job files, the job list
// (saved at every change), one print thread at a time, the status words,
// what the buttons may do, and keeping the machine awake while printing.
// Every operation runs on the loop thread; the print thread only posts its
// result back to it.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/plist/Plist.h"
#include "spooler/queue/StatusWords.h"

namespace zrspool {

using Entry = std::map<std::string, std::string>;

// The loop the queue runs on: tasks posted from other threads, timers.
class ILoop {
 public:
  virtual ~ILoop() = default;
  virtual void Post(std::function<void()> task) = 0;
  virtual void After(std::int64_t ms, std::function<void()> task) = 0;
};

// Keeping the machine awake: held while the in-execution flag is set;
// activity declared at every tick.
class IPower {
 public:
  virtual ~IPower() = default;
  virtual void Hold() = 0;
  virtual void Release() = 0;
  virtual void Activity() = 0;
};

// The print handle of the hand-off code; replaceable in tests.
class IPrintBackend {
 public:
  virtual ~IPrintBackend() = default;
  virtual std::int32_t Create(void** handle, const std::string& printer, const std::string& spool,
                              const std::string& jobName, std::int32_t jobId, const std::string& statusPath) = 0;
  virtual std::int32_t Print(void* handle, std::int32_t copies, std::int32_t layers, std::int32_t sync,
                             std::int32_t* status, std::int32_t* error) = 0;
  virtual std::int32_t Delete(void* handle) = 0;
  virtual std::int32_t Cancel(void* handle) = 0;
};
IPrintBackend& SpoolerBackend();

// The key of the saved list's array of entries in the queue's domain.
constexpr const char kListKey[] = "JOB_LIST_KEY";

struct QueueOptions {
  std::string defaultsFolder;  // empty: the user's defaults folder
  std::string domain = "zrspool.spooler";
  uid_t owner = 0;             // only this user's job and spool files are taken
  // The one bound of the saved list, read and written: a job whose entries
  // could grow the list past it is not taken.
  std::size_t maxListBytes = zr::plist::kMaxFileBytes;
  // Temporaries of the list older than this are a killed writer's.
  std::int64_t staleTemporarySeconds = 60;
  bool refuseFifoForTesting = false;
  // Called at the named moments of an intake ("before-save", "after-save").
  std::function<void(const char* moment)> intakeHookForTesting;
  Strings strings;
  static constexpr std::int64_t kActivityIntervalMs = 29000;
  static constexpr std::size_t kMaxJobFileBytes = 65536;
  // No status word is longer (the list bound counts every row with one).
  static constexpr std::size_t kMaxStatusWordBytes = 32;
  // The print date as formatted is cut to this.
  static constexpr std::size_t kMaxPrintDateBytes = 127;
};

class JobQueue {
 public:
  JobQueue(ILoop& loop, IPower& power, IPrintBackend& backend, QueueOptions options);
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Restores the saved list: nothing starts; interrupted entries go back to
  // PREPARE and their stale status-info files are removed. Every entry is
  // checked as a job file is at intake; one that fails is listed as
  // INVALID_JOB and never printed. A saved list that cannot be read is
  // renamed aside (never written over); the returned text says so, and is
  // empty when the list loaded as it was saved.
  std::string Load();

  enum class Intake { Queued, Nothing, Refused };
  Intake OpenFile(const std::string& jobFile, std::string* why = nullptr);

  struct Row {
    std::uint64_t id;
    Entry entry;
    std::size_t maxBytes = 0;  // the row in the saved list at its largest
  };
  const std::vector<Row>& Rows() const { return rows_; }
  bool Printing() const { return handle_ != nullptr; }
  bool InExecution() const { return inExecution_; }
  // Which buttons apply to the selected row (none selected: nothing).
  struct Actions {
    bool print = false, cancel = false, remove = false;
  };
  Actions ActionsFor(std::optional<std::size_t> row) const;
  // The buttons; false when the button would be disabled, or when the
  // change could not be saved (then nothing changed).
  bool ActPrint(std::size_t row);
  bool ActCancel(std::size_t row);
  bool ActRemove(std::size_t row);
  bool CanQuit() const { return !Printing(); }
  // Whether the last print thread got fixed-priority scheduling.
  bool LastThreadFifo() const { return lastFifo_; }
  // The text shown for a row's status word.
  std::string StatusText(const Entry& e) const;

 private:
  enum class Start { Started, Failed, NotSaved };
  Start RunPrintThread(std::uint64_t id);
  void PrintFinished(std::uint64_t id, std::string word);
  bool RemoveJobAtIndex(std::size_t index);
  std::optional<std::size_t> IndexOf(std::uint64_t id) const;
  void Append(Entry entry, std::size_t maxBytes = 0);
  void Erase(std::size_t index);
  void Insert(std::size_t index, Row row);
  zr::defaults::UserDefaults& Defaults();
  // Writes the list to disk; false when it is not there (full folder,
  // damaged list that could not be set aside).
  [[nodiscard]] bool Save();
  void StartSystemStandby();
  void Tick();
  void ClearInExecution();
  static void* ThreadMain(void* arg);

  ILoop& loop_;
  IPower& power_;
  IPrintBackend& backend_;
  QueueOptions options_;
  std::optional<zr::defaults::UserDefaults> defaults_;
  std::vector<Row> rows_;
  std::size_t listBytes_ = 0;  // the saved list with every row at its largest
  std::uint64_t nextId_ = 1;
  void* handle_ = nullptr;
  std::uint64_t printingId_ = 0;
  bool inExecution_ = false;
  bool threadRunning_ = false;
  pthread_t thread_{};
  bool lastFifo_ = false;

  struct ThreadJob {
    JobQueue* queue;
    void* handle;
    std::uint64_t id;
    std::int32_t copies, layers, sync;
  };
  ThreadJob threadJob_{};
};

// The integer value of a text: leading blanks and sign, digits; 0 without.
std::int64_t IntegerValue(const std::string& text);

// The bytes an entry takes in the saved list once it has grown as far as
// it can (longest status word, longest print date).
std::size_t MaxRowBytes(const Entry& entry);
// The saved list's bytes besides its rows.
std::size_t ListFrameBytes();

}  // namespace zrspool
