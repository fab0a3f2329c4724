// Feeds arbitrary bytes to the INI reader and resolves every value it finds as
// a path, checking that lookups find what the parse stored.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/ini/ConfigurationFileReader.h"

// Parses the input, then looks each stored item up again by section name and key and resolves its
// value against four INI paths. A failed lookup or a wrong length traps, which libFuzzer reports
// as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CConfigurationFileReader reader;
  if (reader.LoadFromMemory(data, size) != CConfigurationFileReader::kOk) return 0;
  static const char* const kIniPaths[] = {"/a/b/c/x.ini", "x.ini", "/x.ini", ""};
  char out[CConfigurationFileReader::kMaxText + 1];
  char small[8];
  for (const auto& item : reader.Items()) {
    const std::string& section = reader.Sections()[static_cast<size_t>(item->section)]->name;
    const CCFGItemInfo* found = reader.FindItemInfo(section.c_str(), item->key.c_str());
    // Keys are compared rather than items, so a lookup that returns another item with the same key
    // still passes.
    if (found == nullptr || found->key != item->key) __builtin_trap();
    for (const char* ini : kIniPaths) {
      const int n = CConfigurationFileReader::ResolveFullPath(ini, item->value.c_str(), out, sizeof out);
      if (n < 0 || std::strlen(out) != static_cast<size_t>(n)) __builtin_trap();
      // Eight bytes cannot hold a long path, yet the result must stay within 0 to 7, leaving room
      // for the terminator.
      const int m = CConfigurationFileReader::ResolveFullPath(ini, item->value.c_str(), small, sizeof small);
      if (m < 0 || m >= static_cast<int>(sizeof small)) __builtin_trap();
    }
    CConfigurationFileReader::DelRelativePath(item->value.c_str(), static_cast<int>(item->value.size()),
                                              small, sizeof small);
  }
  return 0;
}
