// Hand-over of a print job to the spooler application (job file) and the
// print handle that sends a spool file, whole or in growing parts, to a
// printer with a status-info file beside it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZRMarsk {

// Timing of the senders: every sleep is scaled (tests run the polls fast)
// and reported; the wait for a status callback after a failed write.
struct SpoolTiming {
  double sleepScale = 1.0;
  std::function<void(double seconds)> onSleep;
  std::chrono::milliseconds callbackWait{5000};
};
void SetSpoolTimingForTesting(const SpoolTiming& timing);
void ResetSpoolTiming();

class IPrinterSpooler {
 public:
  using Handle = void*;

  // 0 done, -4 the job file could not be written (the spooler is not asked)
  // or the spooler did not take it (the file is removed again).
  static std::int32_t ExecuteSpooler(const std::string& jobName, const std::string& jobId,
                                     const std::string& spoolPath, const std::string& printerId,
                                     const std::string& layers, const std::string& copies,
                                     const std::string& sync);
  static std::int32_t Create(Handle* out, const std::string& printerId, const std::string& spoolPath,
                             const std::string& jobName, std::int32_t jobId, bool unused,
                             const std::string& statusInfoPath);
  // 0 printed, -1 null handle, -3 connection not opened, -6 cancelled
  // (also while the connection opened), -9 sending or the final flush
  // failed, kRefusedFile a spool file or part that is not a regular file of
  // this user with one name (nothing of it is read). After -9 the printer's
  // status and error (0 and 0 when unreadable) are stored in the out-values.
  static std::int32_t Print(Handle handle, std::int32_t copies, std::int32_t layers, std::int32_t sync,
                            std::int32_t* printerStatus, std::int32_t* printerError);
  static std::int32_t Delete(Handle handle);
  // Sets the cancelled flag and asks the plug-in to cancel its port I/O;
  // never waits for Print, whatever it is doing.
  static std::int32_t Cancel(Handle handle);

  static std::vector<std::string> divPrnFileName(const std::string& spoolPath, int count);
  static bool ReadStatusFile(std::vector<std::string>& fields, const std::string& path);
  static bool fileExistsAtPath(const std::string& path);

  static constexpr const char* kJobFileName = "spooler_jobfile.plist";
  static constexpr const char* kStatusFileName = "StatusInfo.txt";
  // The spooler program in the program folder.
  static constexpr const char* kSpoolerApplication = "vestara-spooler";
  static constexpr const char* kSendingStatus = "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
  // What one job can hold: a divided spool file of at most kMaxLayers parts
  // (header, bodies, footer). Print answers -9 past it without sending; the
  // spooler refuses such jobs.
  static constexpr std::int32_t kMaxLayers = 1024;
  static constexpr std::int32_t kRefusedFile = -10;
};

}  // namespace ZRMarsk
