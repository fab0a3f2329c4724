// The printer connection: one printer operation opens a port of the
// communication plug-in for a printer identifier (with an optional job
// header), sends commands and data, reads status and closes it again.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "printerctl/connection/StatusReply.h"
#include "printerctl/kio/KIOInterfaces.h"

class IOHandler;

namespace ZRMarsk {

// One printer command, or several concatenated.
class CommandVO {
 public:
  CommandVO() = default;
  template <typename Byte, typename = std::enable_if_t<sizeof(Byte) == 1>>
  CommandVO(const Byte* bytes, long length) {
    if (bytes != nullptr && length > 0) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
      bytes_.assign(p, p + length);
    }
  }
  CommandVO& operator+=(const CommandVO& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }
  const std::uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  bool operator==(const CommandVO&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

using UserStatusCallback = void (*)(void* context, std::int32_t code);

// The plug-in's status callback hands over a text of this many readable
// bytes (a header line, CR LF, then the status reply); the module contract.
constexpr std::size_t kStatusCallbackTextBytes = KIO_STATUS_TEXT_SIZE;

class IPrinterLibrary {
 public:
  IPrinterLibrary();
  virtual ~IPrinterLibrary();
  IPrinterLibrary(const IPrinterLibrary&) = delete;
  IPrinterLibrary& operator=(const IPrinterLibrary&) = delete;

  void Initialize();
  void Terminate();
  // 0 opened; 9 empty identifier or the port did not open; 29 printer not
  // found; 6 no address or port.
  long OpenLibrary(const std::string& identifier, std::int32_t jobId);
  bool CloseLibrary();
  bool SendSpooler(const CommandVO& command);
  bool SendCommand(const CommandVO& command, CommandVO* reply);
  bool SendCommandD4(const CommandVO& command, CommandVO* reply);
  bool SendCommandD4WithReply(const CommandVO& command, CommandVO* reply, std::int64_t capacity);
  bool Write(const std::uint8_t* bytes, const std::int64_t& length);
  bool Flush();
  // May be called from another thread while any other operation runs,
  // the connection's open included; it never waits for one to end.
  bool Cancel();
  bool GetStatus(StatusReply& reply);
  void SetStatusCallback(UserStatusCallback callback, void* context);

  // The plug-in's callback (CallbackClass::callbackErrorFunction).
  static std::int32_t CallbackErrorFunction(void* context, std::int32_t code, const char* text);

  // Bound on consecutive write rounds in which the port took nothing.
  static constexpr int kMaxIdleWriteRounds = 100;

 private:
  struct Record;
  void Publish(std::unique_ptr<Record> record);
  std::unique_ptr<Record> record_;
  // The record and its port handler are made and released by the thread
  // that uses the connection; Cancel, from another thread, reads them. The
  // lock is held only while they are replaced or while Cancel reaches the
  // plug-in, never during the connection's own calls to it.
  std::mutex publishMutex_;
};

// The process-wide printer lock; no exclusion on this platform.
class IPrinterMutex {
 public:
  static IPrinterMutex& GetInstance();
  void Initialize() {}
  void Finish() {}
  int PrinterLock() { return 0; }
  void PrinterUnLock() {}
};

// The 24-byte job header for a job id.
std::vector<std::uint8_t> JobHeader(std::int32_t jobId);

}  // namespace ZRMarsk
