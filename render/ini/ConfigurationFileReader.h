// Reader of the plug-in's INI files: sections of "key = value" lines.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include "render/api/ZRHR_Types.h"

class CCFGSectionInfo {
 public:
  int number = 0;  // sections are numbered from 0 in file order
  std::string name;
};

class CCFGItemInfo {
 public:
  int section = 0;  // number of the section the item belongs to
  std::string key;
  std::string value;
};

class CConfigurationFileReader {
 public:
  static constexpr int kOk = 0;
  static constexpr int kNullPath = ZRHR_ERR_ARGUMENT;
  static constexpr int kCannotOpen = ZRHR_ERR_FILE;
  static constexpr int kNoMemory = ZRHR_ERR_MEMORY;
  // Longest line: longer ones end the reading.
  static constexpr int kMaxLine = 1023;
  // Longest value or resolved path that a lookup hands out.
  static constexpr int kMaxText = 1023;

  CConfigurationFileReader();
  ~CConfigurationFileReader();
  CConfigurationFileReader(const CConfigurationFileReader&) = delete;
  CConfigurationFileReader& operator=(const CConfigurationFileReader&) = delete;

  // Replaces what was read before. 0, kNullPath, kCannotOpen or kNoMemory.
  int Load(const char* path);
  // The same parse over bytes in memory (null data with size 0 is an empty file).
  int LoadFromMemory(const void* data, size_t size);

  // First keyed item of that key in the first section of that name that holds
  // it (null section = the unnamed one); null when absent.
  const CCFGItemInfo* FindItemInfo(const char* section, const char* key) const;

  const std::vector<std::unique_ptr<CCFGSectionInfo>>& Sections() const { return sections_; }
  const std::vector<std::unique_ptr<CCFGItemInfo>>& Items() const { return items_; }
  const std::vector<std::unique_ptr<CCFGItemInfo>>& KeylessItems() const { return keyless_; }

  // Lookups: each loads the file afresh. `size` is the capacity of `out`,
  // terminator included; nothing is ever written beyond it.
  // Number of characters written (0 when nothing was found).
  static int GetConfigurationString(const char* ini_path, const char* section, const char* key,
                                    char* out, unsigned int size, const char* default_text);
  static int GetConfigurationInt(const char* ini_path, const char* section, const char* key,
                                 int default_value);
  // The value as a path, "./" and "../" taken relative to the INI file's
  // folder; length of the result (0 when absent or too long).
  static int GetConfigurationFullPath(const char* ini_path, const char* section, const char* key,
                                      char* out, unsigned int size, const char* default_text);
  // The resolution step of GetConfigurationFullPath on a value already read.
  static int ResolveFullPath(const char* ini_path, const char* value, char* out, unsigned int size);
  // Writes the part of `value` after its last "./" (all of it when there is
  // none); returns its length, 0 when it does not fit `size`.
  static int DelRelativePath(const char* value, int length, char* out, int size);

 private:
  void Clear();
  void Feed(const unsigned char* data, size_t size);
  void Finish();
  void ParseLine(const char* text, size_t length);
  void AddSection(std::string name);
  void AddItem(std::string key, std::string value);
  void AddKeyless(std::string text);

  std::vector<std::unique_ptr<CCFGSectionInfo>> sections_;
  std::vector<std::unique_ptr<CCFGItemInfo>> items_;
  std::vector<std::unique_ptr<CCFGItemInfo>> keyless_;

  // Line assembly while reading.
  char line_[kMaxLine + 1];
  size_t line_length_ = 0;
  bool stopped_ = false;
};
