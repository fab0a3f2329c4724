// Printer lists from the plug-in: any property list goes through the C tree
// that crosses the module boundary, then into the list conversion and the
// identifier lookup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/cfvalue/CFTree.h"
#include "printerctl/discovery/SearchPrinter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<zr::plist::Value> v = zr::plist::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  zr::cf::Tree tree(*v);
  std::optional<zr::plist::Value> crossed = zr::cf::ToValue(tree.root());
  if (!crossed) std::abort();  // a tree we built must read back
  const zr::plist::Value* list = crossed->Find("InfoPrinterList");
  const zr::plist::Value& array = list != nullptr ? *list : *crossed;
  for (const ZRMarsk::PrinterVO& p : ZRMarsk::getPrinterList(array)) ZRMarsk::nameToAddress(array, p.identifier);
  ZRMarsk::nameToAddress(array, "USB001:PX-1");
  return 0;
}
