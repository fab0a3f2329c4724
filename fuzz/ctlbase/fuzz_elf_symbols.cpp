// Dynamic-symbol reading of library files named from outside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/elfsym/ElfSymbols.h"

// Hands the raw input over as a library image and looks up four fixed names; found is never
// checked, so failures show as crashes or sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = {"YRP_Open", "YRP_Close", "YRP_StartMonitoring",
                                                 "YRP_StopMonitoring"};
  std::vector<bool> found;
  zr::elf::DefinedSymbolsInImage(data, size, names, found);
  return 0;
}
