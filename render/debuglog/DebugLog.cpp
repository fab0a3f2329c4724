#include "render/debuglog/DebugLog.h"

#include <initializer_list>

#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"

CDebugLog::CDebugLog() {
  ClearPaths();
  pthread_mutex_init(&m_errMutex, nullptr);
}

CDebugLog::~CDebugLog() { pthread_mutex_destroy(&m_errMutex); }

void CDebugLog::ClearPaths() {
  for (char* path : {m_apiLogPath, m_htoLogPath, m_ikoLogPath, m_tableLogPath, m_opLogPath,
                     m_imgDumpBase, m_htoDumpBase}) {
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
               {m_ikoLogPath, "IKO.log"},     {m_opLogPath, "Op.log"},
               {m_tableLogPath, "TableInfo.log"}, {m_imgDumpBase, "IMG"},
               {m_htoDumpBase, "HTO"}};
  for (const auto& f : files) {
    Str_Sprintf(f.path, CLog::kPathSize, "%s%s", m_log.GetPrefix(), f.name);
  }
  return 1;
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
