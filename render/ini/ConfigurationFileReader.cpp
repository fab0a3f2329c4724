/*
 * Reads an INI file into sections, keyed items and keyless lines, and answers lookups on them.
 * Bytes go through Feed, which assembles lines in a fixed buffer that survives from one chunk to
 * the next; ParseLine sorts each finished line, and Finish handles a last line without a line end.
 * Items refer to their section by number, so Clear must create section 0 before anything is
 * parsed. The static lookups build a temporary reader for each call, and the path lookup then
 * resolves the value against the INI file's folder.
 */
#include "render/ini/ConfigurationFileReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"

namespace {
constexpr signed char kReadBinary = 6;
constexpr int kReadChunk = 4096;

// Strips spaces and tabs only. The result is a view into the same characters and lives no longer
// than they do.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Copies `text` with its terminator when it fits `size`; 0 and an empty output
// otherwise.
int CopyOut(std::string_view text, char* out, unsigned int size) {
  // A text as long as `size` is refused too, since the terminator needs a byte: 4 characters need
  // a size of 5. `out` is written in either case, so callers must rule out a size of 0 first.
  if (text.size() > static_cast<size_t>(CConfigurationFileReader::kMaxText) || text.size() >= size) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return static_cast<int>(text.size());
}
}  // namespace

CConfigurationFileReader::CConfigurationFileReader() { Clear(); }
CConfigurationFileReader::~CConfigurationFileReader() = default;

void CConfigurationFileReader::Clear() {
  sections_.clear();
  items_.clear();
  keyless_.clear();
  line_length_ = 0;
  stopped_ = false;
  // Items before the first header belong to an unnamed section 0.
  AddSection(std::string());
}

void CConfigurationFileReader::AddSection(std::string name) {
  auto section = std::make_unique<CCFGSectionInfo>();
  // Taken before the push, so the number equals the section's index in sections_.
  section->number = static_cast<int>(sections_.size());
  section->name = std::move(name);
  sections_.push_back(std::move(section));
}

void CConfigurationFileReader::AddItem(std::string key, std::string value) {
  auto item = std::make_unique<CCFGItemInfo>();
  // back() relies on sections_ never being empty here, which Clear ensures by adding the unnamed
  // section.
  item->section = sections_.back()->number;
  item->key = std::move(key);
  item->value = std::move(value);
  items_.push_back(std::move(item));
}

void CConfigurationFileReader::AddKeyless(std::string text) {
  auto item = std::make_unique<CCFGItemInfo>();
  item->section = sections_.back()->number;
  // The numbering runs through the whole file and does not restart in a new section: "NOKEY0",
  // "NOKEY1" and so on. These items stay out of items_, so FindItemInfo does not see them.
  item->key = "NOKEY" + std::to_string(keyless_.size());
  item->value = std::move(text);
  keyless_.push_back(std::move(item));
}

void CConfigurationFileReader::ParseLine(const char* text, size_t length) {
  // The line is a C text: a zero byte ends it.
  std::string_view line(text, strnlen(text, length));
  if (line.size() < 2) return;
  // The cut is made wherever "//" stands, inside a value as well: "k = a//b" gives the value "a".
  if (const size_t comment = line.find("//"); comment != std::string_view::npos) {
    line = line.substr(0, comment);
  }
  line = Trim(line);

  // A header is the first "[" ... "]" pair; a "]" seen before its "[" resets
  // the scan.
  size_t open = std::string_view::npos;
  size_t close = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    // A later "[" replaces an earlier one, so "[[x]" opens section "x".
    if (line[i] == '[') open = i;
    if (line[i] == ']') close = i;
    if (open != std::string_view::npos && close != std::string_view::npos) {
      if (close > open) {
        // Headers are looked for before "=", so "k = [a]" opens section "a", and text after the
        // "]" is dropped.
        AddSection(std::string(line.substr(open + 1, close - open - 1)));
        return;
      }
      open = close = std::string_view::npos;
    }
  }

  // The first "=" splits the line, so "a = b = c" gives key "a" and value "b = c". A line that
  // starts with "=" has no key and is kept as keyless.
  const size_t equals = line.find('=');
  if (equals != std::string_view::npos && equals > 0) {
    AddItem(std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1))));
  } else {
    AddKeyless(std::string(line));
  }
}

void CConfigurationFileReader::Feed(const unsigned char* data, size_t size) {
  for (size_t i = 0; i < size && !stopped_; ++i) {
    const unsigned char c = data[i];
    // Either character ends a line. The CR LF pair therefore yields an extra empty line, which
    // ParseLine ignores as shorter than 2 characters.
    if (c == '\n' || c == '\r') {
      line_[line_length_] = '\0';
      ParseLine(line_, line_length_);
      line_length_ = 0;
    } else if (line_length_ == static_cast<size_t>(kMaxLine)) {
      // An over-long line ends the reading; what came before it stands.
      stopped_ = true;
    } else {
      // Up to kMaxLine characters are stored, leaving the last byte of line_ for the terminator.
      // Character 1024 of a line sets stopped_ instead, and Finish then drops the partial line.
      line_[line_length_++] = static_cast<char>(c);
    }
  }
}

void CConfigurationFileReader::Finish() {
  if (!stopped_ && line_length_ > 0) {
    line_[line_length_] = '\0';
    ParseLine(line_, line_length_);
  }
  line_length_ = 0;
}

int CConfigurationFileReader::LoadFromMemory(const void* data, size_t size) {
  try {
    Clear();
    if (data != nullptr) Feed(static_cast<const unsigned char*>(data), size);
    Finish();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

int CConfigurationFileReader::Load(const char* path) {
  if (path == nullptr) return kNullPath;
  try {
    // Clearing comes before opening, so after kCannotOpen the reader holds only the empty unnamed
    // section. A null path returns earlier and keeps the old content.
    Clear();
    // Only a regular file: a folder or a FIFO is not an INI file.
    if (!IsFile(path)) return kCannotOpen;
    COSFile file(path, kReadBinary);
    if (!file.Open()) return kCannotOpen;
    unsigned char chunk[kReadChunk];
    for (int n; !stopped_ && (n = file.Read(chunk, kReadChunk)) > 0;) {
      Feed(chunk, static_cast<size_t>(n));
    }
    Finish();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

// Sections that share a name are searched in file order, and the first item with the key wins. The
// reader owns the returned item, so the pointer ends with the next load or with the reader.
const CCFGItemInfo* CConfigurationFileReader::FindItemInfo(const char* section,
                                                           const char* key) const {
  if (key == nullptr) return nullptr;
  const std::string_view wanted = section != nullptr ? section : "";
  for (const auto& s : sections_) {
    if (s->name != wanted) continue;
    for (const auto& item : items_) {
      if (item->section == s->number && item->key == key) return item.get();
    }
  }
  return nullptr;
}

int CConfigurationFileReader::GetConfigurationString(const char* ini_path, const char* section,
                                                     const char* key, char* out, unsigned int size,
                                                     const char* default_text) {
  if (ini_path == nullptr || key == nullptr || out == nullptr || size == 0 ||
      default_text == nullptr) {
    return 0;
  }
  CConfigurationFileReader reader;
  // When the file cannot be loaded, the default is not used and `out` stays untouched; the default
  // only stands in for a missing item.
  if (reader.Load(ini_path) != kOk) return 0;
  const CCFGItemInfo* item = reader.FindItemInfo(section, key);
  const char* text = item != nullptr ? item->value.c_str() : default_text;
  int length = 0;
  Str_GetLength(text, &length, kMaxText + 2);  // a longer text counts as empty
  // A value too long for `out` is cut, not refused: "abcdefg" with a size of 5 gives "abcd" and
  // returns 4. The inner limit keeps a huge size from turning negative as an int.
  const int n = std::min(length, static_cast<int>(std::min(size - 1, 0x7FFFFFFFu)));
  std::memcpy(out, text, static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

int CConfigurationFileReader::GetConfigurationInt(const char* ini_path, const char* section,
                                                  const char* key, int default_value) {
  if (ini_path == nullptr || key == nullptr) return default_value;
  char text[kMaxText + 2];
  // An unreadable file, a missing key and an empty value all yield 0 characters, hence the
  // default.
  if (GetConfigurationString(ini_path, section, key, text, sizeof text, "") == 0) {
    return default_value;
  }
  return Str_Atoi(text);
}

int CConfigurationFileReader::GetConfigurationFullPath(const char* ini_path, const char* section,
                                                       const char* key, char* out,
                                                       unsigned int size,
                                                       const char* default_text) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  int ini_length = 0;
  if (Str_GetLength(ini_path, &ini_length, static_cast<int>(std::min(size, 0x7FFFFFFFu))) != 0) {
    return 0;
  }
  char value[kMaxText + 2];
  if (GetConfigurationString(ini_path, section, key, value, sizeof value, default_text) == 0) {
    return 0;
  }
  return ResolveFullPath(ini_path, value, out, size);
}

int CConfigurationFileReader::ResolveFullPath(const char* ini_path, const char* value, char* out,
                                              unsigned int size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (ini_path == nullptr || value == nullptr) return 0;

  // A value longer than any path we hand out cannot resolve to one.
  std::string v(value, strnlen(value, kMaxText + 1));
  if (v.size() > static_cast<size_t>(kMaxText)) return 0;
  // Quotes are removed throughout the value, but only when it begins with one.
  if (!v.empty() && v.front() == '"') std::erase(v, '"');
  if (v.empty() || v.front() != '.') return CopyOut(v, out, size);

  // The folder keeps its trailing "/"; an INI path without one lies in the
  // working folder, so relative values stay relative.
  const std::string_view ini(ini_path);
  const size_t last_slash = ini.rfind('/');
  const std::string_view folder =
      last_slash == std::string_view::npos ? std::string_view() : ini.substr(0, last_slash + 1);

  std::string result;
  if (v.starts_with("./")) {
    result.append(folder).append(v, 2);
  } else if (v.starts_with("../")) {
    int climbs = 0;
    for (size_t at = v.find("../"); at != std::string::npos; at = v.find("../", at + 3)) ++climbs;
    char rest[kMaxText + 2];
    // `rest` is what follows the last "./", so "../../a/b" leaves "a/b".
    DelRelativePath(v.c_str(), static_cast<int>(v.size()), rest, sizeof rest);
    // Cut after the (climbs + 1)-th "/" from the end; the folder's first
    // character is never examined, so the climb stops below the top.
    size_t cut = folder.size();
    int found = 0;
    // For folder "/a/b/c/" and value "../x", climbs is 1. The scan meets the "/" at 6, then the
    // one at 4, which is the second and sets cut to 5: the result is "/a/b/x".
    for (size_t i = folder.size(); i-- > 1;) {
      if (folder[i] != '/') continue;
      cut = i + 1;
      if (++found == climbs + 1) break;
    }
    result.append(folder.substr(0, cut)).append(rest);
  } else {
    result.assign(v, 1);
  }
  return CopyOut(result, out, size);
}

int CConfigurationFileReader::DelRelativePath(const char* value, int length, char* out, int size) {
  if (out == nullptr || size < 1) return 0;
  out[0] = '\0';
  if (value == nullptr || length < 1) return 0;
  const std::string_view text(value, strnlen(value, static_cast<size_t>(length)));
  const size_t pair = text.rfind("./");
  const std::string_view rest = pair == std::string_view::npos ? text : text.substr(pair + 2);
  if (rest.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(out, rest.data(), rest.size());
  out[rest.size()] = '\0';
  return static_cast<int>(rest.size());
}
