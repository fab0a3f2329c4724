#include "spooler/queue/JobQueue.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/defaults/UserDefaults.h"
#include "platform/ownfile/OwnFile.h"
#include "platform/plist/Plist.h"
#include "printerctl/spooling/PrinterSpooler.h"

namespace zrspool {
namespace {

const char* const kRequired[] = {"LAYERS", "DEVICE_URI", "PRIN_FILE_PATH", "JOB_NAME", "KIO_PATH", "COPIES"};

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

// A spool path the queue accepts: absolute, without "." or ".." parts, not
// in the root folder, and a regular file of the owner with one name.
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
  std::string what;
  if (zr::ownfile::CheckOwnFile(path, owner, &what) != zr::ownfile::Check::Ok)
    return *why = "spool file " + what, false;
  return true;
}

// Layers within what one job can hold (the print handle sends nothing past
// them). Copies are bounded by the list alone.
bool WithinBounds(const Entry& e, std::string* why) {
  if (IntegerValue(Get(e, "LAYERS")) > ZRMarsk::IPrinterSpooler::kMaxLayers) return *why = "too many layers", false;
  return true;
}

// What intake asks of a job, asked again of every entry restored from the
// saved list and of every entry before it starts.
bool AcceptableEntry(const Entry& e, uid_t owner, std::string* why) {
  for (const char* key : kRequired)
    if (e.find(key) == e.end()) return *why = std::string("job file lacks ") + key, false;
  return AcceptableSpoolPath(Get(e, "PRIN_FILE_PATH"), owner, why) && WithinBounds(e, why);
}

// The status-info file lies beside the spool file, whatever the job file
// (or a saved entry) says.
std::string StatusInfoPath(const Entry& e) {
  return FolderOf(Get(e, "PRIN_FILE_PATH")) + "/" + ZRMarsk::IPrinterSpooler::kStatusFileName;
}

// Deletes a file the queue made or took (a spool file, a stale status-info
// file) only when it passes the checks a print would make.
void DeleteOwn(const std::string& path, uid_t owner) {
  std::string why;
  if (AcceptableSpoolPath(path, owner, &why)) zr::ownfile::UnlinkOwnFile(path, owner);
}

std::string Now(const Strings& strings) {
  std::string pattern = strings.Text("DATE_FORMAT");
  if (pattern == "DATE_FORMAT") pattern = "%Y/%m/%d %H:%M:%S";
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[QueueOptions::kMaxPrintDateBytes + 1];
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

std::size_t MaxRowBytes(const Entry& entry) {
  zr::plist::Dictionary d;
  for (const auto& [k, v] : entry) d.emplace(k, zr::plist::Value(v));
  d.insert_or_assign("STATUS", zr::plist::Value(std::string(QueueOptions::kMaxStatusWordBytes, 'A')));
  // Every byte of a date escaped at its longest ("&amp;").
  d.insert_or_assign("PRINT_DATE", zr::plist::Value(std::string(QueueOptions::kMaxPrintDateBytes, '&')));
  // The list is the root dictionary's array: its rows lie two levels deep.
  return zr::plist::SerializedSize(zr::plist::Value(std::move(d)), 2);
}

std::size_t ListFrameBytes() {
  const zr::plist::Value row(zr::plist::Dictionary{{"K", zr::plist::Value("V")}});
  std::string text;
  zr::plist::Serialize(zr::plist::Value(zr::plist::Dictionary{{kListKey, zr::plist::Value(zr::plist::Array{row})}}), text);
  return text.size() - zr::plist::SerializedSize(row, 2);
}

JobQueue::JobQueue(ILoop& loop, IPower& power, IPrintBackend& backend, QueueOptions options)
    : loop_(loop), power_(power), backend_(backend), options_(std::move(options)), listBytes_(ListFrameBytes()) {}

JobQueue::~JobQueue() {
  if (threadRunning_) pthread_join(thread_, nullptr);
  if (handle_ != nullptr) backend_.Delete(handle_);
  if (inExecution_) power_.Release();
}

zr::defaults::UserDefaults& JobQueue::Defaults() {
  if (!defaults_) {
    if (options_.defaultsFolder.empty()) defaults_.emplace(options_.domain);
    else defaults_.emplace(options_.defaultsFolder, options_.domain);
    defaults_->SetMaxBytes(options_.maxListBytes);
  }
  return *defaults_;
}

void JobQueue::Append(Entry entry, std::size_t bytes) {
  if (bytes == 0) bytes = MaxRowBytes(entry);
  listBytes_ += bytes;
  rows_.push_back({nextId_++, std::move(entry), bytes});
}

void JobQueue::Erase(std::size_t index) {
  listBytes_ -= rows_[index].maxBytes;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

void JobQueue::Insert(std::size_t index, Row row) {
  listBytes_ += row.maxBytes;
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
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
  if (!defaults.Synchronize()) return false;
  // Where the file system has no unnamed files, a writer killed before
  // this one may have left its temporary.
  defaults.RemoveStaleTemporaries(options_.staleTemporarySeconds);
  return true;
}

std::string JobQueue::Load() {
  zr::defaults::UserDefaults& defaults = Defaults();
  defaults.Reload();
  defaults.RemoveStaleTemporaries(options_.staleTemporarySeconds);
  rows_.clear();
  listBytes_ = ListFrameBytes();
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
    // Never a status-info path of the list's own: it lies beside the spool file.
    e.erase("STATUS_INFO_PATH");
    if (e.count("PRIN_FILE_PATH") != 0) e["STATUS_INFO_PATH"] = StatusInfoPath(e);
    std::string why;
    if (!AcceptableEntry(e, options_.owner, &why)) {
      // Listed, so the user sees it, but nothing it names is printed,
      // written or deleted.
      e["STATUS"] = "INVALID_JOB";
      Append(std::move(e));
      continue;
    }
    const std::string status = Get(e, "STATUS");
    if (status == "PRINTING" || status == "CANCELING") {
      // Its print was cut off with the service: it waits to be printed again,
      // and the status-info file it left is stale.
      e["STATUS"] = "PREPARE";
      DeleteOwn(e["STATUS_INFO_PATH"], options_.owner);
    }
    Append(std::move(e));
  }
  return {};
}

JobQueue::Intake JobQueue::OpenFile(const std::string& jobFile, std::string* why) {
  std::string reason;
  auto refuse = [&](const std::string& r) {
    if (why != nullptr) *why = r;
    return Intake::Refused;
  };
  // Opened once and read through that descriptor: what was checked is what
  // is read, whatever the name points to a moment later.
  zr::ownfile::Opened file = zr::ownfile::OpenOwnFile(jobFile, options_.owner);
  if (file.check != zr::ownfile::Check::Ok) return refuse("job file " + file.why);
  if (static_cast<std::size_t>(file.st.st_size) > QueueOptions::kMaxJobFileBytes) return refuse("job file too large");
  std::optional<zr::plist::Value> job = zr::plist::ReadDescriptor(file.fd.get(), nullptr, QueueOptions::kMaxJobFileBytes);
  file.fd.Reset();
  if (!job || !job->IsDictionary()) return refuse("job file cannot be read");
  Entry base;
  for (const auto& [k, v] : job->AsDictionary())
    if (v.IsString()) base[k] = v.AsString();
  if (!AcceptableEntry(base, options_.owner, &reason)) return refuse(reason);
  base["STATUS_INFO_PATH"] = StatusInfoPath(base);
  base["STATUS"] = "PREPARE";

  const std::int64_t n = IntegerValue(base["LAYERS"]) > 1 ? 1 : IntegerValue(base["COPIES"]);
  // Every entry counted as it may grow, before any is made: a job the list
  // could not hold is refused now, not written and set aside at a restart.
  const std::size_t row = n > 0 ? MaxRowBytes(base) : 0;
  if (n > 0) {
    const std::size_t room = options_.maxListBytes > listBytes_ ? options_.maxListBytes - listBytes_ : 0;
    if (row == 0 || static_cast<std::uint64_t>(n) > room / row) return refuse("the job list has no room for this job");
  }
  std::vector<std::uint64_t> added;
  for (std::int64_t i = 0; i < n; ++i) {
    added.push_back(nextId_);
    Append(base, row);
  }
  // The entries are on disk before the job file goes; when they cannot be
  // saved the job is not taken and its file stays.
  if (options_.intakeHookForTesting) options_.intakeHookForTesting("before-save");
  if (!added.empty() && !Save()) {
    while (!added.empty() && !rows_.empty() && rows_.back().id == added.back()) {
      Erase(rows_.size() - 1);
      added.pop_back();
    }
    return refuse("the job list cannot be saved");
  }
  if (options_.intakeHookForTesting) options_.intakeHookForTesting("after-save");
  // Taken by deleting the job file the sender left. A sender that gave up
  // waiting for this answer removes it itself: then the job was withdrawn
  // and goes again, so that the sender's "not taken" holds.
  if (!zr::ownfile::UnlinkOwnFile(jobFile, options_.owner, &file.st)) {
    struct stat now {};
    if (lstat(jobFile.c_str(), &now) != 0 && errno == ENOENT && !added.empty()) {
      const std::vector<Row> before = rows_;
      const std::size_t bytesBefore = listBytes_;
      for (std::uint64_t id : added)
        if (const std::optional<std::size_t> index = IndexOf(id)) Erase(*index);
      if (Save()) return refuse("the job file was withdrawn");
      // Not saved: the entries are on disk, so the job is taken after all.
      rows_ = before;
      listBytes_ = bytesBefore;
    }
  }
  if (added.empty()) return Intake::Nothing;
  // Each new entry starts when nothing prints: after a start that failed
  // (no connection) the next copy is tried.
  for (std::uint64_t id : added)
    if (!Printing()) RunPrintThread(id);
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
  if (!AcceptableEntry(e, options_.owner, &why)) {
    // Not a job it would take now (its spool file gone or replaced, a saved
    // entry past the bounds): it is not sent.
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
  const Row removed = rows_[index];
  const std::string spool = Get(removed.entry, "PRIN_FILE_PATH");
  Erase(index);
  // The spool file goes only once no saved entry can name it again.
  if (!Save()) {
    Insert(index, removed);
    return false;
  }
  for (const Row& r : rows_)
    if (Get(r.entry, "PRIN_FILE_PATH") == spool) return true;
  DeleteOwn(spool, options_.owner);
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
