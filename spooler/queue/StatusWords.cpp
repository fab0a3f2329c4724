/*
 * Turns the outcome of a print into a status word, and status words or other keys into the text
 * shown for them. The first is a pure mapping that goes by the result and consults the printer's
 * own report only for some failures. The second loads a file into a map once, at construction, and
 * falls back to the key when it has no text for it.
 */
#include "spooler/queue/StatusWords.h"

#include <fstream>
#include <sstream>

namespace zrspool {

std::optional<std::string> JobStatusWithBSErr(std::int64_t r, std::int64_t s, std::int64_t e) {
  if (r == 0) return "DONE";
  if (r == -6) return "CANCELED";
  if (r != -3 && r != -9) return "INVALID_JOB";
  // One missing value is enough for no word, even when the other is known.
  if (s == -1 || e == -1) return std::nullopt;
  if (s == 0) {
    switch (e) {
      case 0: return "COMMUNICATION_ERROR";
      case 1: return "PRINTER_OTHER_IF";
      case 2: return "PRINTER_FT_COVER";
      case 5: case 61: return "PRINTER_CARTRIDGE";
      case 7: return "PRINTER_PANEL";
      case 16: case 60: return "PRINTER_WASTE_INK_BOTTLE";
      case 24: return "PRINTER_PLATEN_HEIGHT";
      case 26: return "PRINTER_INK_COVER_OPEN";
      case 36: return "PRINTER_COMMAND";
      case 41: return "PRINTER_PLATEN_POSITION";
      case 65: return "PRINTER_MAINTENANCE_REQ";
      case 80: return "PRINTER_USB_MEMORY";
      case 81: case 82: return "PRINTER_HEAD_CLEANING_SET";
      default: return "PRINTER_UNKNOWN";
    }
  }
  // A nonzero status decides alone and the error is ignored: status 2 with error 5 is
  // PRINTER_BUSY, not PRINTER_CARTRIDGE.
  switch (s) {
    case 2: return "PRINTER_BUSY";
    case 3: return "PRINTER_WAIT";
    case 5: return "PRINTER_NOTPRINT";
    case 6: return "PRINTER_INKDRYING";
    case 7: return "PRINTER_CLEANING";
    case 15: return "PRINTER_INIT";
    default: return "PRINTER_UNKNOWN";
  }
}

Strings::Strings(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // "KEY" = "text";  (quotes optional, a trailing ";" ignored)
  auto unquote = [](std::string s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t;\r");
    if (b == std::string::npos) return std::string();
    s = s.substr(b, e - b + 1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
  };
  // A file that cannot be opened yields no lines, so the map stays empty and keys show as
  // themselves.
  for (int lines = 0; lines < 10000 && std::getline(in, line); ++lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.rfind("//", 0) == 0) continue;
    // The split is at the first equals sign, so a text may contain more; a repeated key keeps its
    // last text.
    texts_[unquote(line.substr(0, eq))] = unquote(line.substr(eq + 1));
  }
}

std::string Strings::Text(const std::string& key) const {
  const auto it = texts_.find(key);
  return it == texts_.end() || it->second.empty() ? key : it->second;
}

}  // namespace zrspool
