/*
 * Builds the printer's command bytes and runs each operation from opening a connection to a result
 * code. Control commands, streams, cancelling and live status queries each use a Connection of
 * their own, which closes on leaving scope. SendPrintfile combines several of these steps under
 * the printer lock: status, a reset if needed, then the hand-over to the spooler. Some operations
 * turn exceptions into result codes, while ControlCommand and GetPrinterStatus let them pass to
 * the caller.
 */
#include "printerctl/control/PrinterControl.h"

#include <initializer_list>

#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/common/IPrinterMonitoring.h"
#include "printerctl/spooling/PrinterSpooler.h"

namespace ZRMarsk {
namespace Commands {
namespace {
CommandVO Bytes(std::initializer_list<std::uint8_t> b) { return CommandVO(b.begin(), static_cast<long>(b.size())); }
}  // namespace

// These constants are visible to other files only because the included header declares them
// extern; a const object at namespace scope is otherwise local to its file.
const CommandVO CMD_INI = Bytes({0x1B, 0x40});
const CommandVO CMD_REMOTE_START =
    Bytes({0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31});
const CommandVO CMD_REMOTE_END = Bytes({0x1B, 0x00, 0x00, 0x00});
const CommandVO CMD_JOB_START = Bytes({0x4A, 0x53, 0x10, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x6F, 0x7A, 0x7A, 0x6C, 0x65,
                                       0x20, 0x43, 0x68, 0x65, 0x63, 0x6B, 0x00});
const CommandVO CMD_LD = Bytes({0x4C, 0x44, 0x00, 0x00});
const CommandVO CMD_NC = Bytes({0x4E, 0x43, 0x02, 0x00, 0x00, 0x00});
const CommandVO CMD_FF = Bytes({0x0D, 0x0A, 0x0C, 0x1B, 0x40});
const CommandVO CMD_JOB_END = Bytes({0x4A, 0x45, 0x01, 0x00, 0x00});
// Starts with the same 15 bytes as CMD_REMOTE_START and ends with the 4 of CMD_REMOTE_END, written
// out rather than joined. A change to either of those has to be repeated here.
const CommandVO CMD_PCH = Bytes({0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54,
                                 0x45, 0x31, 0x43, 0x48, 0x02, 0x00, 0x00, 0x10, 0x1B, 0x00, 0x00, 0x00});
const CommandVO CMD_LB = Bytes({0x6C, 0x62, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01});
const CommandVO CMD_RS = Bytes({0x72, 0x73, 0x01, 0x00, 0x01});
const CommandVO CMD_RJ_PREFIX = Bytes({0x72, 0x6A});
const CommandVO REPLY_RJ_OK = Bytes({0x72, 0x6A, 0x3A, 0x4F, 0x4B, 0x3B, 0x0C});
const CommandVO REPLY_RJ_NA = Bytes({0x72, 0x6A, 0x3A, 0x4E, 0x41, 0x3B, 0x0C});
const CommandVO REPLY_RJ_BUSY = Bytes({0x72, 0x6A, 0x3A, 0x42, 0x55, 0x53, 0x59, 0x3B, 0x0C});
}  // namespace Commands

namespace PrinterControl {
namespace {

using namespace Commands;

// A connection that is closed however the operation ends.
class Connection {
 public:
  long Open(const std::string& printerId) { return lib_.OpenLibrary(printerId, 0); }
  IPrinterLibrary& operator*() { return lib_; }
  IPrinterLibrary* operator->() { return &lib_; }
  // Runs after a failed OpenLibrary too, since callers return early with the object already
  // constructed.
  ~Connection() { lib_.CloseLibrary(); }

 private:
  IPrinterLibrary lib_;
};

// The printer's answer is received but not examined: 0 means that SendCommandD4 reported success,
// not that the answer had a certain content. A failed open passes on the library's own code.
long ControlCommand(const std::string& printerId, const CommandVO& command) {
  Connection c;
  const long open = c.Open(printerId);
  if (open != 0) return open;
  CommandVO reply;
  return c->SendCommandD4(command, &reply) ? 0 : kUnresolved;
}

// Head cleaning and the nozzle check: only a ready printer gets the stream.
long StreamWhenReady(const std::string& printerId, const CommandVO& stream) {
  try {
    Connection c;
    const long open = c.Open(printerId);
    if (open != 0) return open;
    StatusReply reply;
    c->GetStatus(reply);
    // The result of the status query is not needed: a reply that holds nothing has status -1,
    // which is not ready either.
    if (!reply.IsStatusReady()) return kNotReady;
    c->SendSpooler(stream);
    return kSuccess;
  } catch (DORRAN_ERR_CODE code) {
    return code;
  } catch (...) {
    return kOtherException;
  }
}

}  // namespace

long ReadyCommand(const std::string& printerId) { return ControlCommand(printerId, CMD_LB); }
long ResetCommand(const std::string& printerId) { return ControlCommand(printerId, CMD_RS); }
long HeadCleaning(const std::string& printerId) { return StreamWhenReady(printerId, CMD_PCH); }
long NozzleCheck(const std::string& printerId, int parameter) {
  return StreamWhenReady(printerId, NozzleCheckStream(parameter));
}

// Only the low byte of the parameter travels, so 256 is sent as 0.
CommandVO MakeCommandMI(int parameter) {
  const std::uint8_t b[] = {0x4D, 0x49, 0x04, 0x00, 0x00, 0x03, 0x01, static_cast<std::uint8_t>(parameter & 0xFF)};
  return CommandVO(b, 8);
}

// The order of the parts is the protocol: the remote section is opened, closed, followed by CMD_FF
// and then opened a second time for the job end. The parts add up to 2 + 15 + 20 + 8 + 4 + 6 + 4 +
// 5 + 15 + 4 + 5 + 4 = 92 bytes.
CommandVO NozzleCheckStream(int parameter) {
  CommandVO s;
  for (const CommandVO* part : {&CMD_INI, &CMD_REMOTE_START, &CMD_JOB_START}) s += *part;
  s += MakeCommandMI(parameter);
  for (const CommandVO* part :
       {&CMD_LD, &CMD_NC, &CMD_REMOTE_END, &CMD_FF, &CMD_REMOTE_START, &CMD_LD, &CMD_JOB_END, &CMD_REMOTE_END})
    s += *part;
  return s;
}

// The length counts what follows it: a zero byte, the code, 4 id bytes and the name. A 4-byte name
// gives 10, sent as 0A 00, and a command of 14 bytes. The id goes low byte first, as the status
// reply delivers it, so 513 becomes 01 02 00 00. The length field holds names up to 65529 bytes;
// the caller checks that.
CommandVO CancelCommand(std::int32_t cancelCode, std::int32_t jobId, const std::string& jobName) {
  CommandVO c = CMD_RJ_PREFIX;
  const std::size_t length = jobName.size() + 6;
  std::vector<std::uint8_t>& b = c.bytes();
  b.push_back(static_cast<std::uint8_t>(length & 0xFF));
  b.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
  b.push_back(0x00);
  b.push_back(static_cast<std::uint8_t>(cancelCode));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(jobId) >> (8 * i)));
  b.insert(b.end(), jobName.begin(), jobName.end());
  return c;
}

long CancelCurrentPrinterJobWithName(const std::string& printerId) {
  try {
    Connection c;
    const long open = c.Open(printerId);
    if (open != 0) return open;
    StatusReply reply;
    // Without a readable status the job fields are not consulted, so a failed query is told apart
    // from a printer that has no job.
    if (!c->GetStatus(reply) || reply.GetStatus() < 0) return kStatusOrRefused;
    std::int32_t code = -1, jobId = -1;
    std::string name;
    if (!reply.GetCancelJobInfo(code, jobId, name) || code < 0 || jobId <= 0 || name.empty()) return kNoCurrentJob;
    // The name's length travels in 16 bits.
    if (name.size() + 6 > 0xFFFF) return kNoCurrentJob;
    CommandVO answer;
    if (!c->SendCommandD4WithReply(CancelCommand(code, jobId, name), &answer, 256)) return kStatusOrRefused;
    // The whole answer must match byte for byte. REPLY_RJ_NA has no branch of its own and ends as
    // kStatusOrRefused, like other answers.
    if (answer == REPLY_RJ_OK) return kSuccess;
    if (answer == REPLY_RJ_BUSY) return kPrinterBusy;
    return kStatusOrRefused;
  } catch (DORRAN_ERR_CODE code) {
    return code;
  } catch (...) {
    return kOtherException;
  }
}

// The status file is preferred, and the printer is contacted only when it cannot be read. After a
// live query the result is kSuccess even if the reply holds nothing; the -1 entries in the list
// then tell the caller.
long GetPrinterStatus(const std::string& printerId, std::vector<std::string>& status, const std::string& statusInfoPath) {
  if (IPrinterSpooler::ReadStatusFile(status, statusInfoPath)) return kSuccess;
  Connection c;
  const long open = c.Open(printerId);
  if (open != 0) return open;
  StatusReply reply;
  c->GetStatus(reply);
  reply.GetStatus(status);
  return kSuccess;
}

// Entry 0 is the status and entry 2 the USB status in the list StatusReply builds. Both must
// match, and a USB value of -1 counts as not "0". A list too short to judge, such as the empty one
// left by a failed open, asks for the reset.
bool IsNeedResetCommand(const std::vector<std::string>& status) {
  if (status.size() < 3) return true;
  return status[0] == "5" && status[2] != "0";
}

long SendPrintfile(const std::string& printerId, const std::string& jobName, int copies, const std::string& spoolPath,
                   int layers, int sync, int jobId, int) {
  IPrinterMutex& mutex = IPrinterMutex::GetInstance();
  // A failed lock returns before anything is done and without unlocking. From here on no path may
  // return early, because the unlock at the end is reached only by falling through.
  const int locked = mutex.PrinterLock();
  if (locked != 0) return locked;
  long result = kSuccess;
  try {
    std::vector<std::string> status;
    // The result is not checked: if the printer cannot be opened, status stays empty and the reset
    // is tried. Each of the two calls has closed its connection before the next step.
    GetPrinterStatus(printerId, status, "");
    if (IsNeedResetCommand(status)) ResetCommand(printerId);
    // All arguments are strings and their order differs from this function's own, so the compiler
    // would not notice two of them swapped.
    const std::int32_t handed = IPrinterSpooler::ExecuteSpooler(
        jobName, StdUtil::Format("%d", jobId), spoolPath, printerId, StdUtil::Format("%d", layers),
        StdUtil::Format("%d", copies), StdUtil::Format("%d", sync));
    // A job that never reached the spooler must not be reported as handed over.
    if (handed != 0) result = kUnresolved;
  } catch (DORRAN_ERR_CODE code) {
    result = code;
  } catch (...) {
    result = kOtherException;
  }
  mutex.PrinterUnLock();
  return result;
}

long PrinterMonitoring(const std::string& folder, const std::string& printerId, int start) {
  // Declared outside the try block so that Finish runs after success, after an error code and
  // after an exception.
  IPrinterMonitoring monitoring;
  long result;
  try {
    monitoring.Initialize();
    result = monitoring.LoadModule(folder);
    if (result == 0) result = start != 0 ? monitoring.StartMonitoring(printerId) : monitoring.StopMonitoring(printerId);
  } catch (DORRAN_ERR_CODE code) {
    result = code;
  } catch (...) {
    result = kOtherException;
  }
  monitoring.Finish();
  return result;
}

}  // namespace PrinterControl
}  // namespace ZRMarsk
