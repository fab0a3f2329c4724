#include "printerctl/spooling/PrinterSpooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>

#include "platform/osversion/OSVersion.h"
#include "platform/ownfile/OwnFile.h"
#include "platform/plist/Plist.h"
#include "platform/workspace/Workspace.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/ZRMarskCommon/StringTokenizer.h"
#include "printerctl/connection/PrinterLibrary.h"

namespace ZRMarsk {
namespace {

std::mutex g_timingMutex;
SpoolTiming g_timing;

SpoolTiming Timing() {
  std::lock_guard<std::mutex> lock(g_timingMutex);
  return g_timing;
}

constexpr std::size_t kPiece = 65536;

// The folder part of a path (without the separator); "." without one.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string() : path.substr(0, slash);
}

struct SpoolerObject : IPrinterLibrary {
  std::string printerId;
  std::string spoolPath;
  std::string jobName;
  std::int32_t jobId = 0;
  std::string statusInfoPath;
  std::atomic<bool> cancelled{false};
  std::atomic<std::int32_t> lastCallbackCode{0};
  std::counting_semaphore<> callbackSemaphore{0};
  std::mutex sleepMutex;
  std::condition_variable sleepWake;
  SpoolTiming timing = Timing();
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPiece);

  // A sleep that a cancel cuts short.
  void Sleep(double seconds) {
    if (timing.onSleep) timing.onSleep(seconds);
    std::unique_lock<std::mutex> lock(sleepMutex);
    sleepWake.wait_for(lock, std::chrono::duration<double>(seconds * timing.sleepScale),
                       [this] { return cancelled.load(); });
  }

  // Sends what the open file gives from its current position, in pieces.
  // Returns 0 at the end of the data (or of limit, when not negative), -6 on
  // cancel, -9 on a failed write or read.
  std::int32_t SendFrom(int fd, std::int64_t* sent, std::int64_t limit) {
    for (;;) {
      if (cancelled.load()) return -6;
      std::fill(buffer.begin(), buffer.end(), 0);
      std::size_t want = kPiece;
      if (limit >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(limit - *sent, kPiece));
      if (want == 0) return 0;
      std::size_t got = 0;
      while (got < want) {
        const ssize_t n = read(fd, buffer.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -9;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got == 0) return 0;
      if (!Write(buffer.data(), static_cast<std::int64_t>(got))) return -9;
      *sent += static_cast<std::int64_t>(got);
      if (got < want) return 0;
    }
  }

  std::int32_t WriteSpoolFile(const std::string& path) {
    zr::ownfile::Opened file = zr::ownfile::OpenOwnFile(path, geteuid());
    // Only a regular file of this user with one name is sent: a link or a
    // file somebody else planted at the name would send what is not the job.
    if (file.check == zr::ownfile::Check::Refused) return IPrinterSpooler::kRefusedFile;
    // A file that is not there is not printed: it must not pass for sent.
    if (file.check != zr::ownfile::Check::Ok) return -9;
    std::int64_t sent = 0;
    return SendFrom(file.fd.get(), &sent, file.st.st_size);
  }

  std::int32_t AsyncWriteSpoolFile(const std::string& path, const std::string* next) {
    const double limit = next != nullptr ? 4.0 : 0.5;
    const double reset = next != nullptr ? 1.0 : 0.5;
    std::int64_t offset = 0;
    std::optional<std::int64_t> previousStart;
    double interval = 1.0;
    int failedOpens = 0;
    bool everOpened = false;
    for (bool first = true;; first = false) {
      if (cancelled.load()) return -6;
      if (!first) Sleep(interval);
      if (cancelled.load()) return -6;
      interval = (previousStart && *previousStart == offset) ? interval + 1.0 : reset;
      previousStart = offset;
      zr::ownfile::Opened file = zr::ownfile::OpenOwnFile(path, geteuid());
      if (file.check == zr::ownfile::Check::Refused) return IPrinterSpooler::kRefusedFile;
      if (file.check != zr::ownfile::Check::Ok) {
        Sleep(interval);
        if (failedOpens >= 31) return everOpened ? 0 : -9;
        ++failedOpens;
      } else {
        everOpened = true;
        if (lseek(file.fd.get(), offset, SEEK_SET) != offset) return -9;
        const std::int32_t r = SendFrom(file.fd.get(), &offset, -1);
        if (r != 0) return r;
        if (next != nullptr && fileExistsAtPath(*next)) {
          // The next part is made once this one is whole, but this one may
          // have grown between the read reaching its end and the look for
          // the next: what it has now is its last, and goes out before it.
          return SendFrom(file.fd.get(), &offset, -1);
        }
      }
      if (interval > limit) return everOpened ? 0 : -9;  // a part never created is not printed
    }
  }

  static bool fileExistsAtPath(const std::string& path) { return IPrinterSpooler::fileExistsAtPath(path); }

  // The status-info file: created new (0600) or truncated, never through a
  // link, only as a regular file of this user; true when it was written (and
  // so is ours to delete).
  bool WriteStatusFile() {
    if (statusInfoPath.empty()) return false;
    const int fd = open(statusInfoPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Owner-only, and never another user's file left in a shared folder.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
        ftruncate(fd, 0) != 0) {
      close(fd);
      return false;
    }
    const std::string text = IPrinterSpooler::kSendingStatus;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }
};

void CallbackStatusFunc(void* context, std::int32_t code) {
  auto* object = static_cast<SpoolerObject*>(context);
  if (object == nullptr) return;
  object->lastCallbackCode.store(code);
  object->callbackSemaphore.release();
}

}  // namespace

void SetSpoolTimingForTesting(const SpoolTiming& timing) {
  std::lock_guard<std::mutex> lock(g_timingMutex);
  g_timing = timing;
}

void ResetSpoolTiming() { SetSpoolTimingForTesting(SpoolTiming{}); }

bool IPrinterSpooler::fileExistsAtPath(const std::string& path) {
  // Whatever is at the name (looked at, not opened, so a FIFO holds up
  // nothing): the part before it is complete, and a part that is no file
  // of this user is refused at its own open, at once.
  return zr::ownfile::CheckOwnFile(path, geteuid()) != zr::ownfile::Check::Missing;
}

std::vector<std::string> IPrinterSpooler::divPrnFileName(const std::string& spoolPath, int count) {
  // The extension is taken from the last path component only.
  const std::string base = StdUtil::RenameExt("", spoolPath);
  std::vector<std::string> parts;
  parts.push_back(base + "_header.prn");
  for (int i = 0; i < count; ++i) parts.push_back(StdUtil::Format("%s_body_%d.prn", base.c_str(), i));
  parts.push_back(base + "_footer.prn");
  return parts;
}

bool IPrinterSpooler::ReadStatusFile(std::vector<std::string>& fields, const std::string& path) {
  // The front end names the file; only a status-info file as the print
  // handle writes it is read: that name, a regular file of this user (not
  // through a link), numbers and commas. Anything else would echo a file
  // the front end has no business reading.
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, kStatusFileName) != 0)
    return false;
  zr::ownfile::Opened file = zr::ownfile::OpenOwnFile(path, geteuid());
  if (file.check != zr::ownfile::Check::Ok) return false;
  std::string text(1024, '\0');
  const ssize_t got = read(file.fd.get(), text.data(), text.size());
  if (got <= 0) return false;
  text.resize(static_cast<std::size_t>(got));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool sign = c == '-' && (i == 0 || text[i - 1] == ',');
    if (!(c >= '0' && c <= '9') && c != ',' && !sign) return false;
  }
  StringTokenizer tokens(text, ",");
  while (tokens.hasMoreTokens()) fields.push_back(tokens.nextToken());
  return true;
}

std::int32_t IPrinterSpooler::ExecuteSpooler(const std::string& jobName, const std::string& jobId,
                                             const std::string& spoolPath, const std::string& printerId,
                                             const std::string& layers, const std::string& copies,
                                             const std::string& sync) {
  const std::string folder = FolderOf(spoolPath);
  const std::string programFolder = StdUtil::GetModuleDir();
  const zr::plist::Value job(zr::plist::Dictionary{
      {"LAYERS", zr::plist::Value(layers)},
      {"DEVICE_URI", zr::plist::Value(printerId)},
      {"PRIN_FILE_PATH", zr::plist::Value(spoolPath)},
      {"STATUS_INFO_PATH", zr::plist::Value(folder + "/" + kStatusFileName)},
      {"JOB_NAME", zr::plist::Value(jobName)},
      {"JOB_ID", zr::plist::Value(jobId)},
      {"COPIES", zr::plist::Value(copies)},
      {"SYNC", zr::plist::Value(sync)},
      {"KIO_PATH", zr::plist::Value(programFolder + getKIOPath())},
  });
  std::string bytes;
  if (!zr::plist::Serialize(job, bytes)) return -4;
  // A job file not yet taken by the spooler is never replaced: a second
  // hand-over in the same folder gets a name of its own.
  // Creation is exclusive; a taken name (even one the spooler has taken and
  // deleted again meanwhile) moves on to the next, and only a folder that
  // cannot take the file at all ends the search.
  std::string written;
  for (int n = 0; n < 1000 && written.empty(); ++n) {
    const std::string name = n == 0 ? std::string(kJobFileName) : StdUtil::Format("spooler_jobfile-%d.plist", n);
    const std::string path = folder + "/" + name;
    if (zr::plist::WriteFileNew(path, bytes)) written = path;
    else if (errno != EEXIST) break;
  }
  if (written.empty()) return -4;
  // The job counts as handed over only when the spooler took it; a job file
  // nobody took is not left behind to block the name.
  auto workspace = zr::workspace::CurrentWorkspace();
  if (!workspace || !workspace->OpenWithApplication(written, programFolder + kSpoolerApplication)) {
    unlink(written.c_str());
    return -4;
  }
  return 0;
}

std::int32_t IPrinterSpooler::Create(Handle* out, const std::string& printerId, const std::string& spoolPath,
                                     const std::string& jobName, std::int32_t jobId, bool,
                                     const std::string& statusInfoPath) {
  if (out == nullptr) return -1;
  *out = nullptr;
  auto* object = new (std::nothrow) SpoolerObject;
  if (object == nullptr) return 0;
  object->printerId = printerId;
  object->spoolPath = spoolPath;
  object->jobName = jobName;
  object->jobId = jobId;
  object->statusInfoPath = statusInfoPath;
  *out = object;
  return 0;
}

std::int32_t IPrinterSpooler::Delete(Handle handle) {
  if (handle == nullptr) return -1;
  delete static_cast<SpoolerObject*>(handle);
  return 0;
}

std::int32_t IPrinterSpooler::Cancel(Handle handle) {
  if (handle == nullptr) return -1;
  auto* object = static_cast<SpoolerObject*>(handle);
  {
    std::lock_guard<std::mutex> lock(object->sleepMutex);
    object->cancelled.store(true);
  }
  object->sleepWake.notify_all();
  // Never waits for the connection: a cancel while it opens (address,
  // job header, port) only leaves the flag, which Print reads once the
  // open returns.
  object->IPrinterLibrary::Cancel();
  return 0;
}

std::int32_t IPrinterSpooler::Print(Handle handle, std::int32_t copies, std::int32_t layers, std::int32_t sync,
                                    std::int32_t* printerStatus, std::int32_t* printerError) {
  if (handle == nullptr) return -1;
  auto* o = static_cast<SpoolerObject*>(handle);
  if (o->cancelled.load()) return -6;
  // More parts than a job can hold are not sent (nor listed).
  if (layers > kMaxLayers) return -9;
  if (o->OpenLibrary(o->printerId, o->jobId) != 0) {
    o->CloseLibrary();
    return o->cancelled.load() ? -6 : -3;
  }
  const bool statusWritten = o->WriteStatusFile();
  o->SetStatusCallback(&CallbackStatusFunc, o);

  std::int32_t r = 0;
  if (layers < 2) {
    r = o->WriteSpoolFile(o->spoolPath);
  } else {
    const std::vector<std::string> parts = divPrnFileName(o->spoolPath, layers - 2);
    const std::string& header = parts.front();
    const std::string& footer = parts.back();
    const std::vector<std::string> bodies(parts.begin() + 1, parts.end() - 1);
    if (sync != 0) {
      r = o->WriteSpoolFile(header);
      for (std::int32_t c = 0; r == 0 && c < copies; ++c)
        for (std::size_t i = 0; r == 0 && i < bodies.size(); ++i) r = o->WriteSpoolFile(bodies[i]);
      if (r == 0) r = o->WriteSpoolFile(footer);
    } else {
      r = o->AsyncWriteSpoolFile(header, bodies.empty() ? &footer : &bodies.front());
      o->Flush();
      for (std::int32_t c = 0; r == 0 && c < copies; ++c)
        for (std::size_t i = 0; r == 0 && i < bodies.size(); ++i)
          r = o->AsyncWriteSpoolFile(bodies[i], i + 1 < bodies.size() ? &bodies[i + 1] : &footer);
      if (r == 0) r = o->AsyncWriteSpoolFile(footer, nullptr);
    }
  }

  std::int32_t result;
  if (r == kRefusedFile) {
    // Not the printer's doing: nothing to wait for or flush.
    result = kRefusedFile;
  } else if (r == 0 || r == -6) {
    const bool flushed = o->Flush();
    // A job stopped by a cancel is not printed, even when the flush went through.
    result = !flushed ? -9 : (r == -6 || o->cancelled.load() ? -6 : 0);
  } else if (o->cancelled.load()) {
    result = -6;
  } else {
    o->callbackSemaphore.try_acquire_for(o->timing.callbackWait);
    result = o->lastCallbackCode.load() == -1000 ? -6 : r;
  }
  if (result == -9) {
    // What the printer says about the failure, for the spooler's status word.
    StatusReply reply;
    const bool read = o->GetStatus(reply) && reply.Holds();
    if (printerStatus != nullptr) *printerStatus = read ? std::max(reply.GetStatus(), 0) : 0;
    if (printerError != nullptr) *printerError = read ? std::max(reply.GetErrorCode(), 0) : 0;
  }
  o->CloseLibrary();
  // Only the file written above goes (one swapped in at the name stays).
  if (statusWritten) zr::ownfile::UnlinkOwnFile(o->statusInfoPath, geteuid());
  return result;
}

}  // namespace ZRMarsk
