// The members of CLog that configure it. Only the plug-in carries them: they
// read "zrhrlog.ini" through the INI reader, which the libraries do not have.
#include <sys/stat.h>

#include <cstring>

#include "render/ini/ConfigurationFileReader.h"
#include "tdff/support/Log.h"
#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"

namespace {
constexpr int kMaxInstance = 99998;
constexpr int kHighestLevelFile = 256;
constexpr int kLowestLevelFile = 2;
// Room after the prefix for the longest file name the instance appends.
constexpr int kSuffixRoom = 32;

struct ConfigItem {
  const char* key;
  unsigned bit;
};
const ConfigItem g_config_item[] = {
    {"InputImage", CLog::kLevelInputImage},       {"InternalAPI", CLog::kLevelInternalApi},
    {"InternalImage", CLog::kLevelInternalImage}, {"InternalData", CLog::kLevelInternalData},
    {"CMC_C", CLog::kLevelColorConvert},          {"AN_API", CLog::kLevelInkEstimate},
};

// Any directory entry counts, also a link or a FIFO: such a name is skipped
// rather than opened.
bool NameTaken(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0;
}
}  // namespace

int CLog::SetDataPath(const char* folder) {
  if (GetLogCommonPath(folder) == 0) return 0;
  m_logPathSet = 1;
  Str_Sprintf(m_errLogPath, kPathSize, "%sErrStrInfo.log", m_prefix);
  return 1;
}

int CLog::GetLogCommonPath(const char* folder) {
  // Starting over: logging is off until a folder has been accepted.
  m_level = 0;
  m_logPathSet = 0;
  m_prefix[0] = m_errLogPath[0] = m_logFolder[0] = '\0';
  int length = 0;
  if (folder == nullptr || Str_GetLength(folder, &length, kPathSize) != 0 || length == 0) return 0;
  char dir[kPathSize];
  Str_Strcpy(dir, sizeof dir, folder);
  if (dir[length - 1] == '/') dir[length - 1] = '\0';
  // The folder's presence is the switch; one that another user prepared in a
  // shared place is not ours to write into.
  if (!IsOwnFolder(dir)) return 0;

  char prefix[kPathSize];
  char probe[kPathSize];
  int n = 1;
  for (;; ++n) {
    if (n > kMaxInstance || !FormatPrefix(prefix, dir, "HTM2", n) ||
        static_cast<int>(std::strlen(prefix)) >= kPathSize - kSuffixRoom) {
      return 0;
    }
    Str_Sprintf(probe, sizeof probe, "%sAPI.log", prefix);
    if (!NameTaken(probe)) break;
  }
  Str_Strcpy(m_logFolder, kPathSize, dir);
  Str_Strcpy(m_prefix, kPathSize, prefix);
  m_instanceNo = n;

  unsigned level = 1;
  for (int number = kHighestLevelFile; number >= kLowestLevelFile; --number) {
    Str_Sprintf(probe, sizeof probe, "%s%c%d", dir, '/', number);
    if (IsFile(probe)) {
      level = static_cast<unsigned>(number);
      break;
    }
  }
  LoadConfigfile();
  m_level |= level;
  return 1;
}

void CLog::LoadConfigfile() {
  // Only the accepted log folder is read: its bits matter only while logging
  // is on, and an unaccepted folder may belong to someone else.
  if (m_logFolder[0] == '\0') return;
  char path[kPathSize];
  if (Str_Sprintf(path, sizeof path, "%s/%s", m_logFolder, "zrhrlog.ini") >= kPathSize - 1) return;
  CConfigurationFileReader reader;
  if (reader.Load(path) != CConfigurationFileReader::kOk) return;
  for (const ConfigItem& item : g_config_item) {
    const CCFGItemInfo* found = reader.FindItemInfo(nullptr, item.key);
    if (found != nullptr && Str_Atoi(found->value.c_str()) > 0) m_level |= item.bit;
  }
}

void CLog::SetLogLevel(int bits) {
  LoadConfigfile();
  m_level |= static_cast<std::uint32_t>(bits);
}
