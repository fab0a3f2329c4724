/*
 * Turns an accepted log folder into the names of the log files and plane dumps, and writes planes
 * raw to disk. CLog picks the prefix; SetDataPath appends a fixed name to it for the paths this
 * build uses, and DumpFilename adds page, repeat, group and channel. An empty path stands for
 * switched off, so SetDataPath clears them all before it asks CLog. The text methods hand their
 * work on to CLog.
 */
#include "render/debuglog/DebugLog.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "render/pagerecords/BuildVariant.h"
#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"

CDebugLog::CDebugLog() {
  // The path arrays have no initialisers, and the getters may be called before a folder is set.
  ClearPaths();
  pthread_mutex_init(&m_errMutex, nullptr);
}

CDebugLog::~CDebugLog() { pthread_mutex_destroy(&m_errMutex); }

void CDebugLog::ClearPaths() {
  // The list holds pointers to the member arrays, so the loop empties the members themselves. A
  // name that SetDataPath does not fill in this build, such as the op log of the Q3 family, stays
  // empty through this.
  for (char* path : {m_apiLogPath, m_htoLogPath, m_ikoLogPath, m_tableLogPath, m_opLogPath,
                     m_imgDumpBase, m_htoDumpBase, m_ikoDumpBase}) {
    path[0] = '\0';
  }
}

int CDebugLog::SetDataPath(const char* folder) {
  ClearPaths();
  if (m_log.SetDataPath(folder) == 0) return 0;
  const struct {
    char* path;
    const char* name;
  } files[] = {{m_apiLogPath, "API.log"},     {m_htoLogPath, "HTO.log"},
               {m_ikoLogPath, "IKO.log"},
#if ZR_RDQ3
               // The Q3 family names its ink-amount dumps and has no op log.
               {m_ikoDumpBase, "IKO"},
#else
               {m_opLogPath, "Op.log"},
#endif
               {m_tableLogPath, "TableInfo.log"}, {m_imgDumpBase, "IMG"},
               {m_htoDumpBase, "HTO"}};
  for (const auto& f : files) {
    // The names fit: CLog refuses a prefix that does not leave 32 bytes of kPathSize, and the
    // longest name here, TableInfo.log, takes 14 with its terminator.
    Str_Sprintf(f.path, CLog::kPathSize, "%s%s", m_log.GetPrefix(), f.name);
  }
  return 1;
}

char* CDebugLog::DumpFilename(const char* base, char* buffer, int size, char what, int index, int channel) const {
  if (buffer == nullptr || size < 1) return buffer;
  const size_t room = static_cast<size_t>(size);
  // Without this case a missing folder would give a name such as "_p0_g0.dat" in the working
  // directory.
  if (base[0] == '\0') {
    buffer[0] = '\0';
  } else if (channel >= 0 && m_repeatNo >= 1) {
    std::snprintf(buffer, room, "%s_p%d_r%d_%c%d_c%d.dat", base, m_pageNo, m_repeatNo, what, index, channel);
  } else if (channel >= 0) {
    std::snprintf(buffer, room, "%s_p%d_%c%d_c%d.dat", base, m_pageNo, what, index, channel);
  } else if (m_repeatNo >= 1) {
    std::snprintf(buffer, room, "%s_p%d_r%d_%c%d.dat", base, m_pageNo, m_repeatNo, what, index);
  } else {
    std::snprintf(buffer, room, "%s_p%d_%c%d.dat", base, m_pageNo, what, index);
  }
  return buffer;
}

char* CDebugLog::GetIkoFilename(char* buffer, int size, int group, int channel) const {
  return DumpFilename(m_ikoDumpBase, buffer, size, 'g', group, channel);
}

char* CDebugLog::GetHtoFilename(char* buffer, int size, int group, int channel) const {
  return DumpFilename(m_htoDumpBase, buffer, size, 'g', group, channel);
}

char* CDebugLog::GetImgFilename(char* buffer, int size, int image, int channel) const {
  return DumpFilename(m_imgDumpBase, buffer, size, 'i', image, channel);
}

int CDebugLog::WritePlanes(const char* base, int group, int count, const unsigned char* const* planes, int length,
                           int lines) {
  // Switched off counts as success and is tested before the arguments, so bad counts give -1 only
  // while dumping is on.
  if (!ZR_RDQ3 || !Enabled() || !IsLogLevel(kPlaneDumpLevel) || base[0] == '\0') return 0;
  if (count < 0 || length < 0 || lines < 0 || (count > 0 && planes == nullptr)) return -1;
  // Widened before the product, as length times lines can exceed an int.
  const size_t bytes = static_cast<size_t>(length) * static_cast<size_t>(lines);
  for (int c = 0; c < count; ++c) {
    if (planes[c] == nullptr && bytes > 0) return -1;
    char name[CLog::kPathSize];
    DumpFilename(base, name, sizeof name, 'g', group, c);
    // A cut name would land on another plane's file.
    if (std::strlen(name) + 1 >= sizeof name) return -1;
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return -1;
    bool ok = bytes == 0 || std::fwrite(planes[c], 1, bytes, f) == bytes;
    // fwrite may just fill the stream's buffer, so a full disk can show up as late as the flush or
    // the close. Each call stands left of `&& ok` so that it runs even after an earlier failure.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      // Files of the planes before this one stay, and the planes after it are not tried.
      std::remove(name);
      return -1;
    }
  }
  return 0;
}

int CDebugLog::WriteInkAmount(int group, int count, const unsigned char* const* planes, int length, int lines) {
  return WritePlanes(m_ikoDumpBase, group, count, planes, length, lines);
}

int CDebugLog::WriteHalftoned(int group, int count, const unsigned char* const* planes, int length, int lines) {
  return WritePlanes(m_htoDumpBase, group, count, planes, length, lines);
}

int CDebugLog::SetImagePath(const char* folder) { return m_log.SetImagePath(folder); }

void CDebugLog::SetLogLevel(int bits) { m_log.SetLogLevel(bits); }

bool CDebugLog::IsLogLevel(int bits) const { return m_log.IsLogLevel(bits) != 0; }

void CDebugLog::DumpErrSTR(const char* text) { m_log.DumpErrSTR(text, &m_errMutex); }

void CDebugLog::DumpSTR(const char* path, const char* text) {
  if (Enabled()) m_log.DumpSTR(path, text, 0);
}

void CDebugLog::DumpSTR(const char* text, COSFile* file) { m_log.DumpSTR(text, file, 0); }

void CDebugLog::DumpCR(COSFile* file) { m_log.DumpCR(file); }

void CDebugLog::DumpCR(const char* path) { DumpSTR(path, "\n"); }

// Null while no folder is accepted; the overloads that take a file do not test Enabled themselves.
COSFile* CDebugLog::DumpOpenTableFile() {
  return Enabled() ? m_log.DumpOpenFile(m_tableLogPath) : nullptr;
}

void CDebugLog::DumpCloseFile(COSFile* file) { m_log.DumpCloseFile(file); }

void CDebugLog::DumpSINT32(const int* values, int count, COSFile* file) {
  m_log.DumpSINT32(values, count, file);
}

void CDebugLog::DumpSINT32x(const int* values, int count, COSFile* file) {
  m_log.DumpSINT32x(values, count, file);
}

void CDebugLog::DumpUINT8(const unsigned char* values, int count, COSFile* file) {
  m_log.DumpUINT8(values, count, file);
}
