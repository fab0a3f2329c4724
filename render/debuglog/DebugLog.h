// The rendering instance's debug log: API call dumps, the error log and the
// error text of the last call. Writes nothing until a log folder is accepted.
#pragma once
#include <pthread.h>

#include "tdff/support/Log.h"

class COSFile;

class CDebugLog {
 public:
  static constexpr const char* kDefaultLogFolder = "/tmp/zrhrlog";
  static constexpr const char* kDefaultImageFolder = "/tmp/zrhrimg";

  CDebugLog();
  ~CDebugLog();
  CDebugLog(const CDebugLog&) = delete;
  CDebugLog& operator=(const CDebugLog&) = delete;

  // 1 when `folder` is accepted as log folder (it exists and is ours).
  int SetDataPath(const char* folder);
  int SetImagePath(const char* folder);
  void SetLogLevel(int bits);
  bool IsLogLevel(int bits) const;
  CLog* GetLogPtr() { return &m_log; }

  // Appends to the error log and keeps the first text since ClearErrMessage.
  // Safe from several threads of the instance.
  void DumpErrSTR(const char* text);
  void DumpSTR(const char* path, const char* text);
  void DumpSTR(const char* text, COSFile* file);
  void DumpCR(COSFile* file);
  void DumpCR(const char* path);
  COSFile* DumpOpenTableFile();
  void DumpCloseFile(COSFile* file);
  void DumpSINT32(const int* values, int count, COSFile* file);
  void DumpSINT32x(const int* values, int count, COSFile* file);
  void DumpUINT8(const unsigned char* values, int count, COSFile* file);

  char* GetErrMessagePointer() { return m_log.GetErrMessagePointer(); }
  void ClearErrMessage() { m_log.ClearErrMessage(); }
  char* GetImagePath() { return m_log.GetImagePath(); }
  const char* GetApiLogPath() const { return m_apiLogPath; }
  const char* GetHtoLogPath() const { return m_htoLogPath; }
  const char* GetIkoLogPath() const { return m_ikoLogPath; }
  const char* GetTableLogPath() const { return m_tableLogPath; }
  const char* GetOpLogPath() const { return m_opLogPath; }
  const char* GetImgDumpBase() const { return m_imgDumpBase; }
  const char* GetHtoDumpBase() const { return m_htoDumpBase; }

 private:
  bool Enabled() const { return m_log.IsSetLogoutPath() != 0; }
  void ClearPaths();

  // The call dumps add the page and repeat counters and the first image's
  // size and resolution beside the log when they arrive.
  CLog m_log;
  char m_apiLogPath[CLog::kPathSize];
  char m_htoLogPath[CLog::kPathSize];
  char m_ikoLogPath[CLog::kPathSize];
  char m_tableLogPath[CLog::kPathSize];
  char m_opLogPath[CLog::kPathSize];
  char m_imgDumpBase[CLog::kPathSize];
  char m_htoDumpBase[CLog::kPathSize];
  // Serialises the error log of the instance's threads.
  pthread_mutex_t m_errMutex;
};
