// Printer discovery: the supported-printer list, the plug-in's printer
// list, printer identifiers ("target:name") and their resolution to the
// printer's address.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"

namespace ZRMarsk {

struct PrinterVO {
  std::string identifier;
  std::string name;
  bool operator==(const PrinterVO&) const = default;
};

// User-defaults domain and key under which every search stores the list.
extern const char* const kDefaultsDomain;
extern const char* const kSavedPrinterListKey;
// Names longer than this (UTF-8 bytes) are not taken: cut, two printers
// could share one identifier.
constexpr std::size_t kMaxNameBytes = 1023;

class ISearchPrinter {
 public:
  static std::string GetLibraryPath();
  // False (vector unchanged) when the supported-printer list cannot be read
  // or the plug-in gives no printer list.
  bool Search(std::vector<PrinterVO>& printers);
};

std::vector<PrinterVO> getPrinterList(const zr::plist::Value& printerArray);
bool SavePrinterInfoList(const zr::plist::Value& printerArray);
bool CreatePrinterAddress(const std::string& identifier, zr::plist::Data& address);
// The address of the matching printer, or null.
const zr::plist::Data* nameToAddress(const zr::plist::Value& printerArray, const std::string& identifier);

}  // namespace ZRMarsk
