#include "tdff/support/Log.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <new>

#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"
#include "tdff/support/Sync.h"

ZR_TDFF_BEGIN

// The libraries compile against this declaration and read the object through
// the plug-in's pointer: the offsets are fixed.
struct CLogLayout {
#if ZR_TDFFQ3
  static_assert(offsetof(CLog, m_logFolder) == 0);
  static_assert(offsetof(CLog, m_prefix) == 1024);
  static_assert(offsetof(CLog, m_imagePrefix) == 2048);
  static_assert(offsetof(CLog, m_errLogPath) == 3072);
  static_assert(offsetof(CLog, m_errMessage) == 4096);
#else
  static_assert(offsetof(CLog, m_prefix) == 0);
  static_assert(offsetof(CLog, m_imagePrefix) == 1024);
  static_assert(offsetof(CLog, m_errLogPath) == 2048);
  static_assert(offsetof(CLog, m_errMessage) == 3072);
  static_assert(offsetof(CLog, m_logFolder) == 5120);
#endif
  static_assert(offsetof(CLog, m_logPathSet) == 6144);
  static_assert(offsetof(CLog, m_logFile) == 6152);
  static_assert(offsetof(CLog, m_level) == 6160);
  static_assert(offsetof(CLog, m_imgDumpPrefix) == 6164);
  static_assert(offsetof(CLog, m_htoDumpPrefix) == 7188);
  static_assert(offsetof(CLog, m_instanceNo) == 8212);
};

namespace {
constexpr int kOpenTries = 10;
constexpr int kRetryWaitMs = 100;
constexpr signed char kAppendText = 15;
constexpr int kTabBufferSize = 2048;

// A log file object for appending text, created owner-only; null when no
// memory is left.
COSFile* NewLogFile(const char* path) {
  auto* file = new (std::nothrow) COSFile(path, kAppendText);
  if (file != nullptr) file->SetPrivate(true);
  return file;
}
}  // namespace

CLog::CLog() : m_logPathSet(0), m_logFile(nullptr), m_level(0), m_instanceNo(0) {
  m_prefix[0] = m_imagePrefix[0] = m_errLogPath[0] = m_logFolder[0] = '\0';
  m_imgDumpPrefix[0] = m_htoDumpPrefix[0] = '\0';
  std::memset(m_errMessage, 0, sizeof m_errMessage);
}

CLog::~CLog() { delete m_logFile; }

int CLog::IsSetLogoutPath() const { return m_logPathSet; }

int CLog::IsLogLevel(int bits) const {
  // Bits handed in by SetLogLevel while no folder was accepted must not switch
  // on writes with an empty prefix (files would land in the working folder).
  if (m_logPathSet == 0) return 0;
  return (m_level & static_cast<std::uint32_t>(bits)) != 0 ? 1 : 0;
}

COSFile* CLog::DumpOpenFile(const char* path) {
  int length = 0;
  if (path == nullptr) return nullptr;
  Str_GetLength(path, &length, kPathSize);
  if (length == 0) return nullptr;

  COSFile* file = nullptr;
  for (int i = 0; i < kOpenTries && file == nullptr; ++i) {
    file = NewLogFile(path);
    if (file == nullptr) ht_sleep(kRetryWaitMs);
  }
  if (file == nullptr) return nullptr;
  for (int i = 0; i < kOpenTries; ++i) {
    if (file->Open()) return file;
    ht_sleep(kRetryWaitMs);
  }
  delete file;
  return nullptr;
}

void CLog::DumpCloseFile(COSFile* file) { delete file; }

void CLog::DumpSTR(const char* text, COSFile* file, int depth) {
  if (text == nullptr || text[0] == '\0' || file == nullptr) return;
  if (depth > 0) {
    char tabs[kTabBufferSize];
    const int n = depth < kTabBufferSize - 1 ? depth : kTabBufferSize - 1;
    std::memset(tabs, '\t', static_cast<size_t>(n));
    tabs[n] = '\0';
    file->FilePuts(tabs, n);
  }
  file->FilePuts(text, 0);
}

void CLog::DumpSTR(const char* path, const char* text, int depth) {
  int length = 0;
  if (path == nullptr || text == nullptr || text[0] == '\0') return;
  Str_GetLength(path, &length, kPathSize);
  if (length == 0) return;
  COSFile* file = NewLogFile(path);
  if (file == nullptr) return;
  if (file->Open()) DumpSTR(text, file, depth);
  delete file;
}

// Claims the empty message field with one atomic byte, so that of several
// threads exactly one copies its text whole, with or without a caller mutex.
void CLog::KeepFirstError(const char* text) {
  std::atomic_ref<char> first(m_errMessage[0]);
  char expected = '\0';
  if (!first.compare_exchange_strong(expected, text[0])) return;
  const size_t n = strnlen(text, kMessageSize - 1);
  std::memcpy(m_errMessage + 1, text + 1, n - 1);
  m_errMessage[n] = '\0';
}

void CLog::DumpErrSTR(const char* text, void* mutex) {
  if (text == nullptr || text[0] == '\0') return;
  auto* lock = static_cast<pthread_mutex_t*>(mutex);
  ht_cs_enter(lock);
  // The call's error text is kept for the host whether or not a log folder
  // is set; under the lock it is also the first line the error log gets.
  KeepFirstError(text);
  if (m_errLogPath[0] != '\0') {
    if (COSFile* file = NewLogFile(m_errLogPath)) {
      if (file->Open()) file->FilePuts(text, 0);
      delete file;
    }
  }
  ht_cs_leave(lock);
}

int CLog::FormatPrefix(char* out, const char* folder, const char* stem, int n) const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  const int written = Str_Sprintf(out, kPathSize, "%s%c%s_%02d%02d_%02dh_%d_", folder, '/', stem,
                                  local.tm_mon + 1, local.tm_mday, local.tm_hour, n);
  // A cut prefix would name another file: refuse it.
  return written > 0 && written < kPathSize - 1 ? 1 : 0;
}

int CLog::SetImagePath(const char* folder) {
  char dir[kPathSize];
  int length = 0;
  if (folder == nullptr || Str_GetLength(folder, &length, kPathSize) != 0 || length == 0) return 0;
  Str_Strcpy(dir, sizeof dir, folder);
  if (dir[length - 1] == '/') dir[length - 1] = '\0';
  if (!IsOwnFolder(dir)) return 0;
  char image[kPathSize], img[kPathSize], hto[kPathSize];
  if (!FormatPrefix(image, dir, "HTM2", m_instanceNo) || !FormatPrefix(img, dir, "Img", m_instanceNo) ||
      !FormatPrefix(hto, dir, "Hto", m_instanceNo)) {
    return 0;
  }
  Str_Strcpy(m_imagePrefix, kPathSize, image);
  Str_Strcpy(m_imgDumpPrefix, kPathSize, img);
  Str_Strcpy(m_htoDumpPrefix, kPathSize, hto);
  return 1;
}

char* CLog::GetImagePath() { return m_imagePrefix; }

void CLog::DumpCR(COSFile* file) {
  if (file != nullptr) file->FilePuts("\n", 1);
}

// Value lists are built in a 2048-byte buffer that is written out whenever the
// next value might not fit.
void CLog::DumpValues(bool hex, const int* values, int count, COSFile* file) {
  if (file == nullptr) return;
  if (values == nullptr) {
    file->FilePuts("NULL", 4);
    return;
  }
  char line[kTabBufferSize];
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (used > kTabBufferSize - 16) {
      file->FilePuts(line, used);
      used = 0;
    }
    const unsigned long room = sizeof line - static_cast<unsigned long>(used);
    used += hex ? Str_Sprintf(line + used, room, "%x ", static_cast<unsigned>(values[i]))
                : Str_Sprintf(line + used, room, "%i ", values[i]);
  }
  if (used > 0) file->FilePuts(line, used);
}

void CLog::DumpSINT32(const int* values, int count, COSFile* file) {
  DumpValues(false, values, count, file);
}

void CLog::DumpSINT32x(const int* values, int count, COSFile* file) {
  DumpValues(true, values, count, file);
}

void CLog::DumpUINT8(const unsigned char* values, int count, COSFile* file) {
  constexpr int kShown = 32;
  if (file == nullptr) return;
  if (values == nullptr) {
    file->FilePuts("NULL", 4);
    return;
  }
  char line[kTabBufferSize];
  int used = 0;
  const int shown = count < kShown ? count : kShown;
  for (int i = 0; i < shown; ++i) {
    used += Str_Sprintf(line + used, sizeof line - static_cast<unsigned long>(used), "%02x ",
                        values[i]);
  }
  if (count > kShown) {
    used += Str_Sprintf(line + used, sizeof line - static_cast<unsigned long>(used),
                        "... more data exist* [%d]", count);
  }
  if (used > 0) file->FilePuts(line, used);
}

char* CLog::GetErrMessagePointer() { return m_errMessage; }

void CLog::ClearErrMessage() { std::memset(m_errMessage, 0, sizeof m_errMessage); }

ZR_TDFF_END
