// The printer operations behind the tool's commands: each opens its own
// connection to the printer named by an identifier, sends one command or
// command stream and closes it again. Results are the tool's result codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "printerctl/connection/PrinterLibrary.h"

namespace ZRMarsk {

// The tool's result codes.
enum DORRAN_ERR_CODE : std::int32_t {
  kSuccess = 0,
  kTooFewFields = 5,
  kNoAddress = 6,
  kOtherException = 7,
  kNotReady = 9,
  kStatusOrRefused = 10,
  kUnresolved = 29,
  kNoCurrentJob = 30,
  kPrinterBusy = 31,
};

namespace Commands {
extern const CommandVO CMD_INI, CMD_REMOTE_START, CMD_REMOTE_END, CMD_JOB_START, CMD_LD, CMD_NC, CMD_FF, CMD_JOB_END,
    CMD_PCH, CMD_LB, CMD_RS, CMD_RJ_PREFIX, REPLY_RJ_OK, REPLY_RJ_NA, REPLY_RJ_BUSY;
}

namespace PrinterControl {

long ReadyCommand(const std::string& printerId);
long ResetCommand(const std::string& printerId);
long HeadCleaning(const std::string& printerId);
long NozzleCheck(const std::string& printerId, int parameter);
long CancelCurrentPrinterJobWithName(const std::string& printerId);
long GetPrinterStatus(const std::string& printerId, std::vector<std::string>& status, const std::string& statusInfoPath);
// 0 when the job was handed to the spooler, 29 when the hand-over failed.
long SendPrintfile(const std::string& printerId, const std::string& jobName, int copies, const std::string& spoolPath,
                   int layers, int sync, int jobId, int ignored);
long PrinterMonitoring(const std::string& folder, const std::string& printerId, int start);
bool IsNeedResetCommand(const std::vector<std::string>& status);
CommandVO MakeCommandMI(int parameter);
// The 92-byte nozzle-check stream.
CommandVO NozzleCheckStream(int parameter);
CommandVO CancelCommand(std::int32_t cancelCode, std::int32_t jobId, const std::string& jobName);

}  // namespace PrinterControl
}  // namespace ZRMarsk
