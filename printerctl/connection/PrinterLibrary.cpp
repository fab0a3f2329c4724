/*
 * Carries one printer connection from opening to closing. OpenLibrary makes a new Record, builds a
 * port for the printer's address and opens it; the send, write and status methods then work on
 * that port until CloseLibrary releases it. The plug-in reports back through
 * CallbackErrorFunction, which gets the Record as its context and leaves status there for
 * GetStatus. publishMutex_ guards the replacing of record and port against Cancel, and statusMutex
 * guards what the callback shares.
 */
#include "printerctl/connection/PrinterLibrary.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "printerctl/discovery/SearchPrinter.h"
#include "printerctl/kio/KPlugin.h"

namespace ZRMarsk {

// The plug-in holds this object's address as callback context, so it must stay in place for as
// long as its port exists.
struct IPrinterLibrary::Record {
  std::string identifier;
  std::unique_ptr<IOHandler> handler;
  // Written by the plug-in's thread in the callback, read by GetStatus.
  std::mutex statusMutex;
  // Empty means that no unread status is waiting.
  std::optional<std::vector<std::uint8_t>> statusArea;
  UserStatusCallback userCallback = nullptr;
  void* userContext = nullptr;
  // Set by Cancel and polled by Write. It is not cleared again; a new connection starts with a new
  // Record.
  std::atomic<bool> cancelled{false};
};

IPrinterMutex& IPrinterMutex::GetInstance() {
  static IPrinterMutex instance;
  return instance;
}

std::vector<std::uint8_t> JobHeader(std::int32_t jobId) {
  std::vector<std::uint8_t> h = {0x4A, 0x48, 0x14, 0x00, 0x00, 0x00};
  const auto id = static_cast<std::uint32_t>(jobId);
  // Lowest byte first: id 258, which is 0x102, is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  const char* name = "VestaraStation";
  h.insert(h.end(), name, name + 14);
  return h;
}

IPrinterLibrary::IPrinterLibrary() = default;
IPrinterLibrary::~IPrinterLibrary() { CloseLibrary(); }

void IPrinterLibrary::Publish(std::unique_ptr<Record> record) {
  std::unique_ptr<Record> old;
  {
    std::lock_guard<std::mutex> lock(publishMutex_);
    // The old record is moved out under the lock but destroyed after it is released, so Cancel
    // does not wait while a port is torn down.
    old = std::move(record_);
    record_ = std::move(record);
  }
}

void IPrinterLibrary::Initialize() { Publish(std::make_unique<Record>()); }

void IPrinterLibrary::Terminate() { Publish(nullptr); }

namespace {
// Finds the first CR LF inside the bytes; npos when there is none.
std::size_t FindCrLf(const std::uint8_t* p, std::size_t n) {
  // Comparing i + 1 with n keeps the second byte in range and also works for n of 0, where n - 1
  // would wrap around.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (p[i] == '\r' && p[i + 1] == '\n') return i;
  return std::string::npos;
}
}  // namespace

std::int32_t IPrinterLibrary::CallbackErrorFunction(void* context, std::int32_t code, const char* text) {
  auto* record = static_cast<Record*>(context);
  if (record == nullptr) return code;
  UserStatusCallback callback = nullptr;
  void* userContext = nullptr;
  if (text != nullptr) {
    // The module contract gives the text exactly kStatusCallbackTextBytes
    // readable bytes; nothing beyond is searched or copied.
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    const std::size_t crlf = FindCrLf(p, kStatusCallbackTextBytes);
    std::lock_guard<std::mutex> lock(record->statusMutex);
    if (crlf == std::string::npos) {
      record->statusArea.reset();  // no reply in this text; an older one is stale
    } else {
      const std::size_t start = crlf + 2;
      record->statusArea.emplace(p + start, p + kStatusCallbackTextBytes);
    }
  }
  {
    // The callback is copied under the lock and called after its release, so it may itself call
    // GetStatus or SetStatusCallback without a deadlock.
    std::lock_guard<std::mutex> lock(record->statusMutex);
    callback = record->userCallback;
    userContext = record->userContext;
  }
  // A callback registered with a null context is not called.
  if (userContext != nullptr && callback != nullptr) callback(userContext, code);
  return code;
}

long IPrinterLibrary::OpenLibrary(const std::string& identifier, std::int32_t jobId) {
  // Starts afresh: the cancel flag, the stored status and the user callback of an earlier record
  // are gone, so SetStatusCallback has to follow this call.
  Initialize();
  record_->identifier = identifier;
  if (identifier.empty()) return 9;
  zr::plist::Data address;
  if (!CreatePrinterAddress(identifier, address)) return 29;
  const std::string path = ISearchPrinter::GetLibraryPath();
  auto handler = std::make_unique<IOHandler>(&address, &IPrinterLibrary::CallbackErrorFunction, record_.get(),
                                             path.c_str(), 0);
  IOHandler* port = handler.get();
  {
    std::lock_guard<std::mutex> lock(publishMutex_);
    // The port is published before it is set up and opened, which lets Cancel reach it while those
    // calls are still running.
    record_->handler = std::move(handler);
  }
  auto drop = [this] {
    // Destroyed and cleared, so CloseLibrary cannot destroy it again.
    std::unique_ptr<IOHandler> gone;
    // The lock is declared after gone and is therefore released first, so the port is destroyed
    // outside it.
    std::lock_guard<std::mutex> lock(publishMutex_);
    gone = std::move(record_->handler);
  };
  if (jobId != 0) {
    std::vector<std::uint8_t> header = JobHeader(jobId);
    if (port->IOCTL(5, reinterpret_cast<std::intptr_t>(header.data())) != 0) {
      drop();
      return 9;
    }
  }
  if (port->IOCTL(500, 1) != 0 || port->Open() != 0) {
    drop();
    return 9;
  }
  return 0;
}

bool IPrinterLibrary::CloseLibrary() {
  bool ok = true;
  std::unique_ptr<IOHandler> handler;
  if (record_) {
    // Out of Cancel's reach before it is closed: the two never overlap.
    std::lock_guard<std::mutex> lock(publishMutex_);
    handler = std::move(record_->handler);
  }
  if (handler) {
    try {
      handler->Close();
    } catch (...) {
      ok = false;
    }
    // The port is released even when Close threw, and before Terminate frees the record that its
    // callback context points to.
    handler.reset();
  }
  Terminate();
  return ok;
}

bool IPrinterLibrary::SendSpooler(const CommandVO& command) {
  if (!record_ || !record_->handler) return false;
  std::int64_t count = command.size();
  record_->handler->Write(command.data(), &count);
  record_->handler->Flush(0);
  return true;
}

bool IPrinterLibrary::SendCommand(const CommandVO& command, CommandVO*) { return SendSpooler(command); }

bool IPrinterLibrary::SendCommandD4(const CommandVO& command, CommandVO*) {
  if (!record_ || !record_->handler) return false;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(command.size()));
  ControlElement el{command.data(), static_cast<std::uint64_t>(command.size()), reply.data(),
                    static_cast<std::uint64_t>(command.size())};
  record_->handler->Control(&el);
  return true;
}

bool IPrinterLibrary::SendCommandD4WithReply(const CommandVO& command, CommandVO* reply, std::int64_t capacity) {
  if (!record_ || !record_->handler || reply == nullptr || command.size() == 0 || capacity <= 0 ||
      capacity > 2147483647)
    return false;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity), 0);
  ControlElement el{command.data(), static_cast<std::uint64_t>(command.size()), buffer.data(),
                    static_cast<std::uint64_t>(capacity)};
  if (record_->handler->Control(&el) != 0) return false;
  // The size the port reports is checked before it is used as a copy length. With a capacity of 64
  // and a replySize of 10, the first 10 bytes are copied; a refused size leaves reply untouched.
  if (el.replySize == 0 || el.replySize > static_cast<std::uint64_t>(capacity)) return false;
  reply->bytes().assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(el.replySize));
  return true;
}

bool IPrinterLibrary::Write(const std::uint8_t* bytes, const std::int64_t& length) {
  if (!record_ || !record_->handler) return false;
  if (length > 0 && bytes == nullptr) return false;
  try {
    std::int64_t remaining = length;
    const std::uint8_t* p = bytes;
    int idleRounds = 0;
    // Offers the rest again until the port has taken everything. Of 100 bytes, a first round
    // taking 60 leaves 40 for the next. The cancel flag is looked at before each round.
    while (remaining > 0) {
      if (record_->cancelled.load()) return false;
      std::int64_t count = remaining;
      const std::int32_t r = record_->handler->Write(p, &count);
      // A port reporting more than it was offered is held to what it got.
      const std::int64_t taken = count < 0 ? 0 : std::min(count, remaining);
      p += taken;
      remaining -= taken;
      // Results 0 and 1 let the loop go on. Any other ends it, yet the call still succeeds if that
      // round took the last bytes.
      if (r != 0 && r != 1) break;
      if (taken == 0) {
        // A port that keeps taking nothing must not hold the caller forever.
        if (++idleRounds >= kMaxIdleWriteRounds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        idleRounds = 0;
      }
    }
    return remaining == 0;
  } catch (...) {
    return false;
  }
}

bool IPrinterLibrary::Flush() {
  if (!record_ || !record_->handler) return false;
  try {
    return record_->handler->Flush(0) == 0;
  } catch (...) {
    return false;
  }
}

bool IPrinterLibrary::Cancel() {
  // Held during the plug-in call as well, since the owning thread needs this lock to take the port
  // away and so cannot destroy it meanwhile.
  std::lock_guard<std::mutex> lock(publishMutex_);
  if (!record_) return false;
  // Set before the port is looked for, so a cancel that arrives before the port exists returns
  // false but still stops later writes on this record.
  record_->cancelled.store(true);
  if (!record_->handler) return false;
  try {
    return record_->handler->Cancel() == 0;
  } catch (...) {
    return false;
  }
}

bool IPrinterLibrary::GetStatus(StatusReply& reply) {
  if (!record_) return false;
  {
    std::lock_guard<std::mutex> lock(record_->statusMutex);
    if (record_->statusArea) {
      const std::vector<std::uint8_t> area = std::move(*record_->statusArea);
      // A status delivered by the callback is handed out once; the next call asks the port unless
      // a newer one has come in.
      record_->statusArea.reset();
      reply.SetReply(area.data(), area.size());
      return true;
    }
  }
  if (!record_->handler) return false;
  char text[kStatusCallbackTextBytes] = {};
  if (record_->handler->Status(text, sizeof text) != 0 || text[0] == 0) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  const std::size_t crlf = FindCrLf(p, sizeof text);
  if (crlf == std::string::npos) return false;  // no reply after a header line
  // The reply begins after the line end: with CR LF at index 18 it starts at 20 and runs to the
  // end of the buffer, including the zeros the port left unwritten.
  reply.SetReply(p + crlf + 2, sizeof text - crlf - 2);
  return true;
}

void IPrinterLibrary::SetStatusCallback(UserStatusCallback callback, void* context) {
  if (!record_) return;
  std::lock_guard<std::mutex> lock(record_->statusMutex);
  record_->userCallback = callback;
  record_->userContext = context;
}

}  // namespace ZRMarsk
