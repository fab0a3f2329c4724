#include "spooler/queue/JobQueue.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/defaults/UserDefaults.h"
#include "platform/plist/Plist.h"
#include "printerctl/spooling/PrinterSpooler.h"

namespace zrspool {
namespace {

const char* const kRequired[] = {"LAYERS", "DEVICE_URI", "PRIN_FILE_PATH", "JOB_NAME", "KIO_PATH", "COPIES"};
const char* const kListKey = "JOB_LIST_KEY";

class Backend final : public IPrintBackend {
 public:
  std::int32_t Create(void** h, const std::string& printer, const std::string& spool, const std::string& name,
                      std::int32_t jobId, const std::string& statusPath) override {
    return ZRMarsk::IPrinterSpooler::Create(h, printer, spool, name, jobId, false, statusPath);
  }
  std::int32_t Print(void* h, std::int32_t copies, std::int32_t layers, std::int32_t sync, std::int32_t* s,
                     std::int32_t* e) override {
    return ZRMarsk::IPrinterSpooler::Print(h, copies, layers, sync, s, e);
  }
  std::int32_t Delete(void* h) override { return ZRMarsk::IPrinterSpooler::Delete(h); }
  std::int32_t Cancel(void* h) override { return ZRMarsk::IPrinterSpooler::Cancel(h); }
};

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string Get(const Entry& e, const char* key) {
  const auto it = e.find(key);
  return it == e.end() ? std::string() : it->second;
}

// A spool path the queue accepts: absolute, without "." or ".." parts; if
// something is there it is a regular file (not a link) of the owner.
bool AcceptableSpoolPath(const std::string& path, uid_t owner, std::string* why) {
  if (path.empty() || path[0] != '/') return *why = "spool path is not absolute", false;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t next = path.find('/', i + 1);
    const std::string part = path.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
    if (part == "." || part == "..") return *why = "spool path has relative parts", false;
    if (next == std::string::npos) break;
    i = next;
  }
  // The status-info file goes beside it: never into the root folder.
  if (path.rfind('/') == 0) return *why = "spool path has no folder", false;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return *why = "spool path is not a regular file", false;
    if (st.st_uid != owner) return *why = "spool file belongs to another user", false;
  }
  return true;
}

// Layers and copies within what one job can hold (the print handle sends
// nothing past them).
bool WithinBounds(const Entry& e, std::string* why) {
  if (IntegerValue(Get(e, "LAYERS")) > ZRMarsk::IPrinterSpooler::kMaxLayers) return *why = "too many layers", false;
  if (IntegerValue(Get(e, "COPIES")) > ZRMarsk::IPrinterSpooler::kMaxCopies) return *why = "too many copies", false;
  return true;
}

std::string Now(const Strings& strings) {
  std::string pattern = strings.Text("DATE_FORMAT");
  if (pattern == "DATE_FORMAT") pattern = "%Y/%m/%d %H:%M:%S";
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
  return std::string(buf, n);
}

}  // namespace

IPrintBackend& SpoolerBackend() {
  static Backend backend;
  return backend;
}

std::int64_t IntegerValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return negative ? -v : v;
}

JobQueue::JobQueue(ILoop& loop, IPower& power, IPrintBackend& backend, QueueOptions options)
    : loop_(loop), power_(power), backend_(backend), options_(std::move(options)) {}

JobQueue::~JobQueue() {
  if (threadRunning_) pthread_join(thread_, nullptr);
  if (handle_ != nullptr) backend_.Delete(handle_);
  if (inExecution_) power_.Release();
}

zr::defaults::UserDefaults& JobQueue::Defaults() {
  if (!defaults_) {
    if (options_.defaultsFolder.empty()) defaults_.emplace(options_.domain);
    else defaults_.emplace(options_.defaultsFolder, options_.domain);
  }
  return *defaults_;
}

bool JobQueue::Save() {
  zr::plist::Array list;
  for (const Row& r : rows_) {
    zr::plist::Dictionary d;
    for (const auto& [k, v] : r.entry) d.emplace(k, zr::plist::Value(v));
    list.emplace_back(std::move(d));
  }
  zr::defaults::UserDefaults& defaults = Defaults();
  defaults.Set(kListKey, zr::plist::Value(std::move(list)));
  return defaults.Synchronize();
}

std::string JobQueue::Load() {
  zr::defaults::UserDefaults& defaults = Defaults();
  defaults.Reload();
  rows_.clear();
  const zr::plist::Value* list = defaults.Get(kListKey);
  bool readable = !defaults.Damaged();
  if (readable && list != nullptr) {
    readable = list->type() == zr::plist::Type::Array;
    for (std::size_t i = 0; readable && i < list->AsArray().size(); ++i) readable = list->AsArray()[i].IsDictionary();
  }
  if (!readable) {
    // Not our list: it stays for a look, under a name of its own, and the
    // queue starts empty. Until it is out of the way nothing is saved.
    defaults.MarkDamaged();
    const std::string aside = defaults.SetAside();
    if (aside.empty())
      return "the saved job list " + defaults.Path() + " cannot be read and cannot be moved aside; no job can be taken";
    return "the saved job list could not be read; it is kept as " + aside;
  }
  if (list == nullptr) return {};
  for (const zr::plist::Value& item : list->AsArray()) {
    Entry e;
    for (const auto& [k, v] : item.AsDictionary())
      if (v.IsString()) e[k] = v.AsString();
    const std::string status = Get(e, "STATUS");
    if (status == "PRINTING" || status == "CANCELING") {
      // Its print was cut off with the service: it waits to be printed again,
      // and the status-info file it left is stale.
      e["STATUS"] = "PREPARE";
      const std::string info = Get(e, "STATUS_INFO_PATH");
      struct stat st {};
      if (!info.empty() && lstat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(info.c_str());
    }
    rows_.push_back({nextId_++, std::move(e)});
  }
  return {};
}

JobQueue::Intake JobQueue::OpenFile(const std::string& jobFile, std::string* why) {
  std::string reason;
  auto refuse = [&](const std::string& r) {
    if (why != nullptr) *why = r;
    return Intake::Refused;
  };
  struct stat st {};
  if (lstat(jobFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("job file is not a regular file");
  if (static_cast<std::size_t>(st.st_size) > QueueOptions::kMaxJobFileBytes) return refuse("job file too large");
  if (st.st_uid != options_.owner) return refuse("job file belongs to another user");
  std::optional<zr::plist::Value> job = zr::plist::ReadFile(jobFile);
  if (!job || !job->IsDictionary()) return refuse("job file cannot be read");
  Entry base;
  for (const auto& [k, v] : job->AsDictionary())
    if (v.IsString()) base[k] = v.AsString();
  for (const char* key : kRequired)
    if (base.find(key) == base.end()) return refuse(std::string("job file lacks ") + key);
  if (!AcceptableSpoolPath(base["PRIN_FILE_PATH"], options_.owner, &reason)) return refuse(reason);
  if (!WithinBounds(base, &reason)) return refuse(reason);
  // The status-info file lies beside the spool file, whatever the job file says.
  base["STATUS_INFO_PATH"] = FolderOf(base["PRIN_FILE_PATH"]) + "/" + ZRMarsk::IPrinterSpooler::kStatusFileName;

  const std::int64_t n = IntegerValue(base["LAYERS"]) > 1 ? 1 : IntegerValue(base["COPIES"]);
  std::vector<std::uint64_t> added;
  for (std::int64_t i = 0; i < n; ++i) {
    Entry e = base;
    e["STATUS"] = "PREPARE";
    rows_.push_back({nextId_, e});
    added.push_back(nextId_++);
  }
  // The entries are on disk before the job file goes; when they cannot be
  // saved the job is not taken and its file stays.
  if (!added.empty() && !Save()) {
    rows_.resize(rows_.size() - added.size());
    return refuse("the job list cannot be saved");
  }
  unlink(jobFile.c_str());
  if (added.empty()) return Intake::Nothing;
  if (!Printing()) RunPrintThread(added.front());  // the job is queued however its start goes
  return Intake::Queued;
}

std::optional<std::size_t> JobQueue::IndexOf(std::uint64_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return i;
  return std::nullopt;
}

void* JobQueue::ThreadMain(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  std::int32_t status = 0, error = 0;
  const std::int32_t r = job->queue->backend_.Print(job->handle, job->copies, job->layers, job->sync, &status, &error);
  const std::string word = JobStatusWithBSErr(r, status, error).value_or("PRINTER_UNKNOWN");
  JobQueue* queue = job->queue;
  const std::uint64_t id = job->id;
  queue->loop_.Post([queue, id, word] { queue->PrintFinished(id, word); });
  return nullptr;
}

JobQueue::Start JobQueue::RunPrintThread(std::uint64_t id) {
  if (Printing()) return Start::Failed;
  const std::optional<std::size_t> index = IndexOf(id);
  if (!index) return Start::Failed;
  Entry& e = rows_[*index].entry;
  std::string why;
  if (!WithinBounds(e, &why)) {
    // A saved entry from before the bounds: it is not sent.
    e["STATUS"] = "INVALID_JOB";
    return Save() ? Start::Failed : Start::NotSaved;
  }
  const Entry before = e;
  StartSystemStandby();
  e["STATUS"] = "PRINTING";
  e["PRINT_DATE"] = Now(options_.strings);
  void* handle = nullptr;
  const std::int32_t created = backend_.Create(&handle, Get(e, "DEVICE_URI"), Get(e, "PRIN_FILE_PATH"),
                                               Get(e, "JOB_NAME"), static_cast<std::int32_t>(IntegerValue(Get(e, "JOB_ID"))),
                                               Get(e, "STATUS_INFO_PATH"));
  if (created != 0 || handle == nullptr) {
    e["STATUS"] = JobStatusWithBSErr(created, -1, -1).value_or("PRINTER_UNKNOWN");
    const bool saved = Save();
    // Nothing runs: the machine need not be kept awake.
    ClearInExecution();
    return saved ? Start::Failed : Start::NotSaved;
  }
  if (!Save()) {
    // Not on disk: the job does not start, the entry stays as it was.
    backend_.Delete(handle);
    e = before;
    ClearInExecution();
    return Start::NotSaved;
  }
  handle_ = handle;
  printingId_ = id;
  if (threadRunning_) {
    pthread_join(thread_, nullptr);
    threadRunning_ = false;
  }
  threadJob_ = {this, handle, id, static_cast<std::int32_t>(IntegerValue(Get(e, "COPIES"))),
                static_cast<std::int32_t>(IntegerValue(Get(e, "LAYERS"))),
                IntegerValue(Get(e, "SYNC")) != 0 ? 1 : 0};
  // First-in first-out at priority 50; where the system refuses that to this
  // process, the job still prints with the default scheduling.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  sched_param param{};
  param.sched_priority = 50;
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  pthread_attr_setschedparam(&attr, &param);
  int rc = options_.refuseFifoForTesting ? EPERM : pthread_create(&thread_, &attr, &JobQueue::ThreadMain, &threadJob_);
  pthread_attr_destroy(&attr);
  lastFifo_ = rc == 0;
  if (rc != 0) rc = pthread_create(&thread_, nullptr, &JobQueue::ThreadMain, &threadJob_);
  if (rc != 0) {
    backend_.Delete(handle_);
    handle_ = nullptr;
    printingId_ = 0;
    e["STATUS"] = "PRINTER_UNKNOWN";
    const bool saved = Save();
    ClearInExecution();
    return saved ? Start::Failed : Start::NotSaved;
  }
  threadRunning_ = true;
  return Start::Started;
}

void JobQueue::PrintFinished(std::uint64_t id, std::string word) {
  if (threadRunning_) {
    pthread_join(thread_, nullptr);  // it has posted its result and is ending
    threadRunning_ = false;
  }
  backend_.Delete(handle_);
  handle_ = nullptr;
  printingId_ = 0;
  const std::optional<std::size_t> index = IndexOf(id);
  if (index) rows_[*index].entry["STATUS"] = word;
  if (!index || (word != "DONE" && word != "CANCELED")) {
    (void)Save();  // the word only shows; on disk the entry is still one to print
    ClearInExecution();
    return;
  }
  if (!RemoveJobAtIndex(*index)) {
    // The entry and its spool file stay, with the word; the queue stops.
    ClearInExecution();
    return;
  }
  for (const Row& r : rows_) {
    if (Get(r.entry, "STATUS") == "PREPARE") {
      if (RunPrintThread(r.id) != Start::Started) ClearInExecution();
      return;
    }
  }
  ClearInExecution();
}

bool JobQueue::RemoveJobAtIndex(std::size_t index) {
  if (index >= rows_.size()) return false;
  const auto at = rows_.begin() + static_cast<std::ptrdiff_t>(index);
  const Row removed = *at;
  const std::string spool = Get(removed.entry, "PRIN_FILE_PATH");
  rows_.erase(at);
  // The spool file goes only once no saved entry can name it again.
  if (!Save()) {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), removed);
    return false;
  }
  for (const Row& r : rows_)
    if (Get(r.entry, "PRIN_FILE_PATH") == spool) return true;
  struct stat st {};
  if (!spool.empty() && lstat(spool.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(spool.c_str());
  return true;
}

JobQueue::Actions JobQueue::ActionsFor(std::optional<std::size_t> row) const {
  Actions a;
  if (!row || *row >= rows_.size()) return a;
  const std::string status = Get(rows_[*row].entry, "STATUS");
  a.print = !Printing();
  a.cancel = status == "PRINTING";
  a.remove = status != "PRINTING" && status != "CANCELING";
  return a;
}

bool JobQueue::ActPrint(std::size_t row) {
  if (!ActionsFor(row).print) return false;
  return RunPrintThread(rows_[row].id) != Start::NotSaved;
}

bool JobQueue::ActCancel(std::size_t row) {
  if (!ActionsFor(row).cancel || !Printing()) return false;
  rows_[row].entry["STATUS"] = "CANCELING";
  // The cancel goes ahead even unsaved: on disk the entry reads PRINTING,
  // which a restart turns into PREPARE just as it does CANCELING.
  (void)Save();
  backend_.Cancel(handle_);
  return true;
}

bool JobQueue::ActRemove(std::size_t row) {
  if (!ActionsFor(row).remove) return false;
  return RemoveJobAtIndex(row);
}

std::string JobQueue::StatusText(const Entry& e) const { return options_.strings.Text(Get(e, "STATUS")); }

void JobQueue::StartSystemStandby() {
  if (!inExecution_) power_.Hold();
  inExecution_ = true;
  loop_.After(QueueOptions::kActivityIntervalMs, [this] { Tick(); });
}

void JobQueue::Tick() {
  if (!inExecution_) return;  // this timer ends
  power_.Activity();
  loop_.After(QueueOptions::kActivityIntervalMs, [this] { Tick(); });
}

void JobQueue::ClearInExecution() {
  if (inExecution_) power_.Release();
  inExecution_ = false;
}

}  // namespace zrspool
