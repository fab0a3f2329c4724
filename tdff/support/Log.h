// The log object of a rendering instance. The plug-in owns and configures it;
// the halftone and microweave libraries receive a pointer to it and write their
// own files under its prefix, so its fields and their order are one layout in
// every deliverable of a generation. Do not add, remove or reorder fields.
// The older generation's deliverables (ZR_TDFFQ3) read the log folder first
// and the per-instance prefix after it; the fields behind those two are the
// same in both.
#pragma once
#include <cstdint>

#include "tdff/support/TdffGeneration.h"

class COSFile;

ZR_TDFF_BEGIN

class CLog {
 public:
  static constexpr int kPathSize = 1024;
  static constexpr int kMessageSize = 2048;
  // Level bits.
  static constexpr unsigned kLevelApi = 0x1;
  static constexpr unsigned kLevelInputImage = 0x2;
  static constexpr unsigned kLevelInternalApi = 0x4;
  static constexpr unsigned kLevelInternalImage = 0x8;
  static constexpr unsigned kLevelInternalData = 0x10;
  static constexpr unsigned kLevelColorConvert = 0x20;
  static constexpr unsigned kLevelDebugImage = 0x40;
  static constexpr unsigned kLevelInkEstimate = 0x80;

  CLog();
  ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // ---- Members every logging deliverable carries.
  int IsSetLogoutPath() const;
  // 1 when logging is on and the level mask shares a bit with `bits`.
  int IsLogLevel(int bits) const;
  // Opens path for appending text (created owner-only), with up to ten tries
  // 100 ms apart. The caller passes the result to DumpCloseFile.
  COSFile* DumpOpenFile(const char* path);
  void DumpCloseFile(COSFile* file);
  // `depth` tab characters, then the text as given (callers add their "\n").
  void DumpSTR(const char* text, COSFile* file, int depth);
  void DumpSTR(const char* path, const char* text, int depth);
  // Appends text to the error log and keeps the first text since the last
  // ClearErrMessage; `mutex` is a pthread_mutex_t* or null.
  void DumpErrSTR(const char* text, void* mutex);

  // ---- Members of the rendering plug-in.
  // Switches logging on when `folder` is an existing folder of the current
  // user: new per-instance prefix, level bits, error-log path. 1 when on.
  int SetDataPath(const char* folder);
  int GetLogCommonPath(const char* folder);
  // ORs the bits enabled in "zrhrlog.ini" of the log folder into the mask.
  void LoadConfigfile();
  void SetLogLevel(int bits);
  int SetImagePath(const char* folder);
  char* GetImagePath();
  void DumpCR(COSFile* file);
  void DumpSINT32(const int* values, int count, COSFile* file);
  void DumpSINT32x(const int* values, int count, COSFile* file);
  void DumpUINT8(const unsigned char* values, int count, COSFile* file);
  char* GetErrMessagePointer();
  void ClearErrMessage();

  // Read access for the plug-in's debug log and for tests.
  const char* GetPrefix() const { return m_prefix; }
  const char* GetLogFolder() const { return m_logFolder; }
  const char* GetErrLogPath() const { return m_errLogPath; }
  const char* GetImgDumpPrefix() const { return m_imgDumpPrefix; }
  const char* GetHtoDumpPrefix() const { return m_htoDumpPrefix; }
  unsigned GetLevel() const { return m_level; }
  int GetInstanceNumber() const { return m_instanceNo; }

 private:
  friend struct CLogLayout;
  void KeepFirstError(const char* text);
  void DumpValues(bool hex, const int* values, int count, COSFile* file);
  int FormatPrefix(char* out, const char* folder, const char* stem, int n) const;

#if ZR_TDFFQ3
  char m_logFolder[kPathSize];
  char m_prefix[kPathSize];
  char m_imagePrefix[kPathSize];
  char m_errLogPath[kPathSize];
  char m_errMessage[kMessageSize];
#else
  char m_prefix[kPathSize];
  char m_imagePrefix[kPathSize];
  char m_errLogPath[kPathSize];
  char m_errMessage[kMessageSize];
  char m_logFolder[kPathSize];
#endif
  std::uint8_t m_logPathSet;
  COSFile* m_logFile;
  std::uint32_t m_level;
  char m_imgDumpPrefix[kPathSize];
  char m_htoDumpPrefix[kPathSize];
  std::int32_t m_instanceNo;
};

ZR_TDFF_END
