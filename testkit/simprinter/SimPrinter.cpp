// The simulated printer: a communication plug-in bundle of our own behind
// the port-info and port-I/O tables. Its behaviour comes from the scenario
// list in its bundle (Contents/Resources/Scenario.plist); every connection
// records what the program did in the scenario's capture folder:
// connection-<n>.plist (events in order) and connection-<n>.bin (the bytes
// written), info-<n>.plist for the port-info side.
//
// Scenario keys: Printers (array), NoList, NoListForAttribute, RefuseInterfaces,
// InfoInitializeResult, InitializeResult, OpenResult, FailControlCode,
// OpenTakesMs, WriteFailAfter, WriteMaxPiece, ZeroWrites, BlockWritesUntilCancel
// (records a "WriteBlocked" event as a write starts waiting), CancelTakesMs,
// StatusText (data), StatusCallbacks (array of {Code, Text (data), DelayMs}),
// ControlReply (data), ControlReplySize, NullSink (writes not recorded), CaptureFolder.
#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cfvalue/CFTree.h"
#include "platform/plist/Plist.h"
#include "platform/plugin/PlugInABI.h"
#include "platform/plugin/PlugInHost.h"
#include "printerctl/kio/KIOInterfaces.h"

using zr::plist::Value;

namespace {

// dladdr on this function's own address gives the file the plug-in was loaded from, and three path
// parts are cut off: /p/Sim.plugin/Contents/MacOS/Sim becomes /p/Sim.plugin.
std::string BundlePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&BundlePath), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string p = info.dli_fname;  // <bundle>/Contents/MacOS/<name>
  for (int i = 0; i < 3; ++i) p = p.substr(0, p.rfind('/'));
  return p;
}

// A scenario that can't be read or is no dictionary counts as an empty one, so lookups fall back
// to their defaults.
Value Scenario() {
  std::optional<Value> v = zr::plist::ReadFile(BundlePath() + "/Contents/Resources/Scenario.plist");
  return v && v->IsDictionary() ? *v : Value(zr::plist::Dictionary{});
}

std::int64_t Int(const Value& s, const char* key, std::int64_t fallback) {
  const Value* v = s.Find(key);
  return v != nullptr && v->type() == zr::plist::Type::Integer ? v->AsInteger() : fallback;
}
bool Bool(const Value& s, const char* key) {
  const Value* v = s.Find(key);
  return v != nullptr && v->type() == zr::plist::Type::Boolean && v->AsBoolean();
}
zr::plist::Data Bytes(const Value& s, const char* key) {
  const Value* v = s.Find(key);
  return v != nullptr && v->type() == zr::plist::Type::Data ? v->AsData() : zr::plist::Data{};
}

std::mutex g_captureMutex;

// One capture file set, numbered by what already exists in the folder.
class Capture {
 public:
  // Takes the first number whose .plist can't be opened: with connection-0 and connection-1 there,
  // the next is connection-2. Without a CaptureFolder, base_ stays empty and Save and Bytes write
  // nothing.
  Capture(const Value& scenario, const char* prefix) {
    const Value* folder = scenario.Find("CaptureFolder");
    if (folder == nullptr || !folder->IsString()) return;
    std::lock_guard<std::mutex> lock(g_captureMutex);
    for (int n = 0; n < 100000; ++n) {
      const std::string base = folder->AsString() + "/" + prefix + "-" + std::to_string(n);
      if (FILE* f = std::fopen((base + ".plist").c_str(), "r")) {
        std::fclose(f);
        continue;
      }
      base_ = base;
      break;
    }
    // Saving the empty list while g_captureMutex is still held claims the number, so a second
    // Capture made on another thread finds the file and moves on.
    Save();
  }
  void Event(zr::plist::Dictionary e) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.emplace_back(std::move(e));
    // The whole list is written again for each event, so the file holds the events so far even if
    // the object is never released.
    Save();
  }
  void Bytes(const std::uint8_t* p, std::size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (base_.empty() || n == 0) return;
    if (FILE* f = std::fopen((base_ + ".bin").c_str(), "ab")) {
      std::fwrite(p, 1, n, f);
      std::fclose(f);
    }
  }

 private:
  void Save() {
    if (!base_.empty()) zr::plist::WriteFile(base_ + ".plist", Value(events_));
  }
  std::mutex mu_;
  std::string base_;
  zr::plist::Array events_;
};

zr::plist::Dictionary Op(const char* name) { return {{"Op", Value(name)}}; }

// ---- port info -----------------------------------------------------------------

struct PortInfo {
  PortInfo(const KIOPortInfoTable* t, const Value& s) : table(t), scenario(s), capture(s, "info") {}
  // Stays the first member: the caller gets this object as its interface pointer and finds the
  // functions through the table pointer at its start.
  const KIOPortInfoTable* table;
  Value scenario;
  Capture capture;
  std::optional<Value> list;
  std::optional<zr::cf::Tree> tree;
};

// There is no reference count, so the first Release destroys the object; the event is recorded
// before that, as the capture goes with it.
int32_t InfoRelease(void* self) {
  auto* p = static_cast<PortInfo*>(self);
  p->capture.Event(Op("Release"));
  delete p;
  return 0;
}
int32_t InfoInitialize(void* self, int32_t mode, const ZRCFValue* request) {
  auto* p = static_cast<PortInfo*>(self);
  std::optional<Value> req = zr::cf::ToValue(request);
  zr::plist::Dictionary e = Op("Initialize");
  e.emplace("Mode", Value(static_cast<std::int64_t>(mode)));
  if (req) e.emplace("Request", *req);
  p->capture.Event(std::move(e));
  const std::int64_t result = Int(p->scenario, "InfoInitializeResult", 0);
  if (result != 0 || !req) return static_cast<int32_t>(result != 0 ? result : -1);
  // Success with `list` left unset makes InfoGetList return null, unlike the empty InfoPrinterList
  // used when the scenario has no Printers.
  if (Bool(p->scenario, "NoList")) return 0;
  if (const Value* noFor = p->scenario.Find("NoListForAttribute")) {
    const Value* printer = req->Find("InfoPrinter");
    const Value* attribute = printer != nullptr ? printer->Find("InfoAttribute") : nullptr;
    if (attribute != nullptr && *attribute == *noFor) return 0;
  }
  if (const Value* raw = p->scenario.Find("RawList")) p->list = *raw;  // any shape, for damaged lists
  else if (const Value* printers = p->scenario.Find("Printers")) p->list = Value(zr::plist::Dictionary{{"InfoPrinterList", *printers}});
  else p->list = Value(zr::plist::Dictionary{{"InfoPrinterList", Value(zr::plist::Array{})}});
  return 0;
}
int32_t InfoTerminate(void* self) {
  static_cast<PortInfo*>(self)->capture.Event(Op("Terminate"));
  return 0;
}
const ZRCFValue* InfoGetList(void* self) {
  auto* p = static_cast<PortInfo*>(self);
  p->capture.Event(Op("GetList"));
  if (!p->list) return nullptr;
  // The tree is kept in the object so that it outlasts this call; the next GetList replaces it and
  // Release destroys it.
  p->tree.emplace(*p->list);
  return p->tree->root();
}
const KIOPortInfoTable kInfoTable = {nullptr, InfoRelease, InfoInitialize, InfoTerminate, InfoGetList};

// ---- port I/O ------------------------------------------------------------------

struct PortIO {
  PortIO(const KIOPortIOTable* t, const Value& s) : table(t), scenario(s), capture(s, "connection") {}
  const KIOPortIOTable* table;
  Value scenario;
  Capture capture;
  KIOStatusCallback callback = nullptr;
  void* context = nullptr;
  std::int64_t written = 0;
  std::int64_t zeroWritesLeft = 0;
  // Guards `cancelled`. The condition variable serves two waiters, a blocked write and the status
  // thread between callbacks, so it is woken with notify_all.
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::thread statusThread;
  std::atomic<bool> stopStatus{false};

  // Asks the status thread to end and waits for it, including a callback that is still running.
  // Once joined, another call has nothing to wait for, so Close, Terminate and Release may follow
  // one another. It must not be reached from within a status callback, as a thread can't join
  // itself.
  void StopStatusThread() {
    stopStatus = true;
    cv.notify_all();
    if (statusThread.joinable()) statusThread.join();
  }
};

PortIO* IO(void* self) { return static_cast<PortIO*>(self); }

int32_t IORelease(void* self) {
  PortIO* p = IO(self);
  // The status thread works on p, so it has to be gone before the delete.
  p->StopStatusThread();
  p->capture.Event(Op("Release"));
  delete p;
  return 0;
}
int32_t IOInitialize(void* self, int32_t mode, const KIOPortInitRecord* rec) {
  PortIO* p = IO(self);
  zr::plist::Dictionary e = Op("Initialize");
  e.emplace("Mode", Value(static_cast<std::int64_t>(mode)));
  e.emplace("HasCallback", Value(rec != nullptr && rec->callback != nullptr));
  if (rec != nullptr) {
    if (std::optional<Value> a = zr::cf::ToValue(rec->address)) e.emplace("Address", *a);
    if (rec->bundlePath != nullptr) e.emplace("BundlePath", Value(std::string(rec->bundlePath)));
    p->callback = rec->callback;
    p->context = rec->context;
  }
  p->capture.Event(std::move(e));
  p->zeroWritesLeft = Int(p->scenario, "ZeroWrites", 0);
  return static_cast<int32_t>(Int(p->scenario, "InitializeResult", 0));
}
int32_t IOTerminate(void* self) {
  PortIO* p = IO(self);
  p->StopStatusThread();
  p->capture.Event(Op("Terminate"));
  return 0;
}
int32_t IOOpen(void* self) {
  PortIO* p = IO(self);
  p->capture.Event(Op("Open"));
  // A printer slow to answer the open (a cancel does not shorten it).
  if (const std::int64_t slow = Int(p->scenario, "OpenTakesMs", 0); slow > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(slow));
  const std::int64_t r = Int(p->scenario, "OpenResult", 0);
  // The status thread starts only after a successful open with a callback, and a second open while
  // the first thread is still unjoined starts no other.
  const Value* calls = p->scenario.Find("StatusCallbacks");
  if (r == 0 && p->callback != nullptr && calls != nullptr && calls->type() == zr::plist::Type::Array &&
      !p->statusThread.joinable()) {
    const zr::plist::Array list = calls->AsArray();
    // An earlier Close leaves the flag set; without this reset, a reopened connection would send
    // no callbacks.
    p->stopStatus = false;
    p->statusThread = std::thread([p, list] {
      for (const Value& c : list) {
        {
          std::unique_lock<std::mutex> lock(p->mu);
          // Each delay counts from the return of the previous callback: DelayMs values of 100 and
          // 50 give callbacks at about 100 and 150 ms if the first returns at once. The predicate
          // lets a stop end the wait early.
          p->cv.wait_for(lock, std::chrono::milliseconds(Int(c, "DelayMs", 0)), [p] { return p->stopStatus.load(); });
        }
        if (p->stopStatus) return;
        // The module contract: a callback text is a buffer of
        // KIO_STATUS_TEXT_SIZE readable bytes (longer scenario texts are cut).
        zr::plist::Data text = Bytes(c, "Text");
        const bool hasText = c.Find("Text") != nullptr;
        text.resize(KIO_STATUS_TEXT_SIZE, 0);
        // Runs without p->mu, which lets the callback call IOCancel. An entry without Text passes
        // null; an empty Text passes a buffer of zeros.
        p->callback(p->context, static_cast<int32_t>(Int(c, "Code", 0)),
                    hasText ? reinterpret_cast<const char*>(text.data()) : nullptr);
      }
    });
  }
  return static_cast<int32_t>(r);
}
int32_t IOClose(void* self) {
  PortIO* p = IO(self);
  p->StopStatusThread();
  p->capture.Event(Op("Close"));
  return 0;
}
int32_t IOControlCode(void* self, int64_t code, intptr_t argument) {
  PortIO* p = IO(self);
  zr::plist::Dictionary e = Op("ControlCode");
  e.emplace("Code", Value(static_cast<std::int64_t>(code)));
  if (code == 5 && argument != 0) {
    // Code 5 carries a job header: "JH", a 16-bit length, then that many bytes.
    const auto* h = reinterpret_cast<const std::uint8_t*>(argument);
    // The length is little-endian and capped at 1024: bytes 10 01 mean 272, so 276 bytes are
    // recorded with the four in front. That many must be readable at the argument.
    const std::size_t rest = std::min<std::size_t>(static_cast<std::size_t>(h[2] | h[3] << 8), 1024);
    e.emplace("Header", Value(zr::plist::Data(h, h + 4 + rest)));
  } else {
    e.emplace("Argument", Value(static_cast<std::int64_t>(argument)));
  }
  p->capture.Event(std::move(e));
  // Without the key the comparison is with -12345, and every other code succeeds.
  return Int(p->scenario, "FailControlCode", -12345) == code ? -1 : 0;
}
int32_t IOCancel(void* self) {
  PortIO* p = IO(self);
  {
    // Set under the lock so that a write about to wait can't miss it. Nothing clears the flag, so
    // later blocked writes go straight on to the CancelTakesMs delay.
    std::lock_guard<std::mutex> lock(p->mu);
    p->cancelled = true;
  }
  p->cv.notify_all();
  p->capture.Event(Op("Cancel"));
  return 0;
}
// `count` carries the bytes offered in and the bytes taken out. The limits apply in order: zero
// writes, piece size, failure point. With WriteMaxPiece 100 and WriteFailAfter 250, writes of 300
// take 100, 100 and then 50 with -1; a fourth takes 0 with -1.
int32_t IOWrite(void* self, const uint8_t* bytes, int64_t* count) {
  PortIO* p = IO(self);
  if (count == nullptr || *count < 0 || (*count > 0 && bytes == nullptr)) return -1;
  const std::int64_t offered = *count;
  if (Bool(p->scenario, "BlockWritesUntilCancel")) {
    // Recorded first, so a test can tell a write that waits from a print
    // that has not written yet.
    p->capture.Event(Op("WriteBlocked"));
    std::unique_lock<std::mutex> lock(p->mu);
    // After 30 seconds without a cancel the write gives up in the same way, so a test that never
    // cancels doesn't hang here for good.
    p->cv.wait_for(lock, std::chrono::seconds(30), [p] { return p->cancelled; });
    // A printer slow to give up: the cancelled write returns only later.
    const std::int64_t slow = Int(p->scenario, "CancelTakesMs", 0);
    lock.unlock();
    if (slow > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    *count = 0;
    return -1;
  }
  std::int64_t take = offered;
  if (p->zeroWritesLeft > 0) {
    --p->zeroWritesLeft;
    take = 0;
  }
  const std::int64_t maxPiece = Int(p->scenario, "WriteMaxPiece", 0);
  if (maxPiece > 0 && take > maxPiece) take = maxPiece;
  const std::int64_t failAfter = Int(p->scenario, "WriteFailAfter", -1);
  int32_t result = 0;
  if (failAfter >= 0 && p->written + take > failAfter) {
    take = failAfter - p->written;
    result = -1;
  }
  p->written += take;
  *count = take;
  if (Bool(p->scenario, "NullSink")) return result;  // measuring: nothing kept
  // The bytes are appended before their Write event is saved, so whoever sees the event can look
  // for its bytes in the .bin file.
  p->capture.Bytes(bytes, static_cast<std::size_t>(take));
  zr::plist::Dictionary e = Op("Write");
  e.emplace("Offered", Value(offered));
  e.emplace("Taken", Value(take));
  p->capture.Event(std::move(e));
  return result;
}
int32_t IOFlush(void* self, uint8_t value) {
  zr::plist::Dictionary e = Op("Flush");
  e.emplace("Value", Value(static_cast<std::int64_t>(value)));
  IO(self)->capture.Event(std::move(e));
  return 0;
}
int32_t IOTab(void* self) {
  IO(self)->capture.Event(Op("Tab"));
  return 0;
}
int32_t IOStatus(void* self, char* text, int64_t capacity) {
  PortIO* p = IO(self);
  p->capture.Event(Op("Status"));
  if (text == nullptr || capacity <= 0) return -1;
  const zr::plist::Data t = Bytes(p->scenario, "StatusText");
  // One byte is left for the terminator: a capacity of 1 gives an empty text.
  const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(capacity - 1));
  if (n > 0) std::memcpy(text, t.data(), n);
  text[n] = 0;
  return static_cast<int32_t>(Int(p->scenario, "StatusResult", 0));
}
int32_t IORead(void* self, uint8_t*, int64_t* count) {
  IO(self)->capture.Event(Op("Read"));
  if (count != nullptr) *count = 0;
  return 0;
}
int32_t IOControl(void* self, ControlElement* el) {
  PortIO* p = IO(self);
  if (el == nullptr) return -1;
  zr::plist::Dictionary e = Op("Control");
  e.emplace("Command", Value(zr::plist::Data(el->command, el->command + el->commandSize)));
  p->capture.Event(std::move(e));
  const zr::plist::Data reply = Bytes(p->scenario, "ControlReply");
  // replySize comes in as the room at `reply` and goes out as the reported length.
  // ControlReplySize can report another length than was copied.
  const std::size_t n = std::min<std::size_t>(reply.size(), el->replySize);
  if (n > 0 && el->reply != nullptr) std::memcpy(el->reply, reply.data(), n);
  el->replySize = static_cast<std::uint64_t>(Int(p->scenario, "ControlReplySize", static_cast<std::int64_t>(n)));
  return 0;
}
int32_t IOGetInfo(void* self, KIOXInfo* info) {
  IO(self)->capture.Event(Op("GetInfo"));
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  return 0;
}
// Entries are matched by position, so their order has to follow the table's declaration.
const KIOPortIOTable kIOTable = {nullptr,   IORelease, IOInitialize, IOTerminate, IOOpen,   IOClose,  IOControlCode,
                                 IOCancel,  IOWrite,   IOFlush,      IOTab,       IOStatus, IORead,   IOControl,
                                 IOGetInfo};

// ---- factory object ----------------------------------------------------------------

struct Factory {
  // Has to stay first, so that a Factory pointer serves as the ZRUnknown pointer the host works
  // with.
  ZRUnknown base;
  std::atomic<std::uint32_t> refs{1};
  Value scenario;
};

bool Same(const ZRUUIDBytes& a, const char* text) {
  std::optional<ZRUUIDBytes> b = zr::plugin::ParseUUID(text);
  return b && std::memcmp(a.bytes, b->bytes, 16) == 0;
}

// Each port query makes a new object with its own capture files, handed to the caller and freed by
// its own Release, not counted in refs. Only the IUnknown query returns the factory itself, with a
// reference added. RefuseInterfaces turns down all of them.
int32_t FactoryQuery(void* self, ZRUUIDBytes iid, void** out) {
  auto* f = static_cast<Factory*>(self);
  if (out == nullptr) return -1;
  *out = nullptr;
  if (Bool(f->scenario, "RefuseInterfaces")) return -1;
  if (Same(iid, KIO_PORT_IO_UUID)) {
    *out = new PortIO(&kIOTable, f->scenario);
    return 0;
  }
  if (Same(iid, KIO_PORT_INFO_UUID)) {
    *out = new PortInfo(&kInfoTable, f->scenario);
    return 0;
  }
  if (Same(iid, ZR_IUNKNOWN_UUID)) {
    ++f->refs;
    *out = f;
    return 0;
  }
  return -1;
}
uint32_t FactoryAddRef(void* self) { return ++static_cast<Factory*>(self)->refs; }
uint32_t FactoryRelease(void* self) {
  auto* f = static_cast<Factory*>(self);
  const std::uint32_t left = --f->refs;
  if (left == 0) delete f;
  return left;
}
const ZRUnknownTable kFactoryTable = {nullptr, FactoryQuery, FactoryAddRef, FactoryRelease};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* SimPrinterFactory(void*, ZRUUIDBytes type) {
  if (!Same(type, KIO_PLUGIN_TYPE_UUID)) return nullptr;
  // The scenario file is read again for each factory, so a change to it takes effect with the next
  // one. refs starts at 1, and that reference belongs to the caller.
  auto* f = new Factory;
  f->base.table = &kFactoryTable;
  f->scenario = Scenario();
  return f;
}
