/*
 * Finds printers through the communication plug-in and turns an identifier back into a printer
 * address. Search sends the supported-printer list to the plug-in, stores the returned array in
 * the user defaults and derives the identifiers from it. CreatePrinterAddress takes such an
 * identifier apart, asks the plug-in again for the matching model and picks the address out of the
 * fresh list. The helpers hand out pointers into plist values, so the list they came from must
 * stay alive while they are used.
 */
#include "printerctl/discovery/SearchPrinter.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/osversion/OSVersion.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/kio/KPlugin.h"

namespace ZRMarsk {

const char* const kDefaultsDomain = "zrmarsk.printerctl";
const char* const kSavedPrinterListKey = "infoPrinterList";

namespace {

using zr::plist::Value;

std::optional<Value> ReadSupportList() {
  std::optional<Value> list = zr::plist::ReadFile(StdUtil::GetModuleDir() + "SupportPrinterList.xml");
  if (!list || !list->IsDictionary()) return std::nullopt;
  return list;
}

// A name usable in an identifier: a string within the length limit.
const std::string* NameOf(const Value& entry, const char* key) {
  const Value* v = entry.Find(key);
  if (v == nullptr || !v->IsString() || v->AsString().size() > kMaxNameBytes) return nullptr;
  return &v->AsString();
}

const Value* PrinterArray(const Value& list) {
  const Value* a = list.Find("InfoPrinterList");
  return a != nullptr && a->type() == zr::plist::Type::Array ? a : nullptr;
}

}  // namespace

std::string ISearchPrinter::GetLibraryPath() { return StdUtil::GetModuleDir() + getKIOPath(); }

bool SavePrinterInfoList(const Value& printerArray) {
  zr::defaults::UserDefaults defaults(kDefaultsDomain);
  // The saved list is a cache of the last search: a damaged one is kept
  // aside for a look and a fresh one written.
  if (defaults.Damaged()) defaults.SetAside();
  defaults.Set(kSavedPrinterListKey, printerArray);
  return defaults.Synchronize();
}

// Unusable entries are dropped one by one, so the result can be shorter than the array. Target "T"
// and name "N" give the identifier "T:N", the form nameToAddress compares against.
std::vector<PrinterVO> getPrinterList(const Value& printerArray) {
  std::vector<PrinterVO> out;
  if (printerArray.type() != zr::plist::Type::Array) return out;
  for (const Value& entry : printerArray.AsArray()) {
    const std::string* name = NameOf(entry, "InfoPrinterName");
    const std::string* target = NameOf(entry, "InfoTargetName");
    if (name == nullptr || target == nullptr) continue;  // not a usable printer entry
    out.push_back({*target + ":" + *name, *name});
  }
  return out;
}

bool ISearchPrinter::Search(std::vector<PrinterVO>& printers) {
  std::optional<Value> request = ReadSupportList();
  if (!request) return false;
  // MakeKIOPortInfo takes the plug-in's path from the request itself, so without this key no
  // plug-in is loaded and no list comes back.
  request->AsDictionary().insert_or_assign("InfoKIOPluginPath", Value(GetLibraryPath()));
  std::optional<Value> list;
  {
    MakeKIOPortInfo info(*request);
    list = info.GetList();
  }
  if (!list) return false;
  const Value* array = PrinterArray(*list);
  if (array == nullptr) return false;
  // The stored list is only a cache, so a failure to save it does not fail the search.
  SavePrinterInfoList(*array);
  printers = getPrinterList(*array);
  return true;
}

// The scan does not stop at a match, so of several equal identifiers the last one with an address
// wins. An overlong name skips its entry, but a missing or non-string name ends the scan and keeps
// what was found before. The result points into printerArray.
const zr::plist::Data* nameToAddress(const Value& printerArray, const std::string& identifier) {
  if (printerArray.type() != zr::plist::Type::Array) return nullptr;
  const zr::plist::Data* found = nullptr;
  for (const Value& entry : printerArray.AsArray()) {
    const Value* name = entry.Find("InfoPrinterName");
    const Value* target = entry.Find("InfoTargetName");
    if (name == nullptr || target == nullptr || !name->IsString() || !target->IsString()) break;
    if (name->AsString().size() > kMaxNameBytes || target->AsString().size() > kMaxNameBytes) continue;
    if (target->AsString() + ":" + name->AsString() != identifier) continue;
    const Value* address = entry.Find("InfoAddress");
    if (address != nullptr && address->type() == zr::plist::Type::Data) found = &address->AsData();
  }
  return found;
}

// Reports every failure, exceptions included, as false and writes address only on success.
bool CreatePrinterAddress(const std::string& identifier, zr::plist::Data& address) {
  try {
    std::optional<Value> support = ReadSupportList();
    if (!support) return false;
    const Value* models = PrinterArray(*support);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at each colon; an identifier without one yields a single part and is refused below.
    // Of "A:B:C" only A and B choose the model, while nameToAddress later compares the full
    // identifier.
    for (;;) {
      const std::size_t colon = identifier.find(':', start);
      parts.push_back(identifier.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (parts.size() < 2 || models == nullptr) return false;
    const std::string& target = parts[0];
    const std::string& printerName = parts[1];

    zr::plist::Dictionary printer{{"InfoTargetName", Value(target)}};
    std::optional<Value> list;
    for (const Value& model : models->AsArray()) {
      const Value* name = model.Find("InfoPrinterName");
      if (name == nullptr || !name->IsString() || name->AsString() != printerName) continue;
      printer.insert_or_assign("InfoPrinterName", *name);
      // The dictionary is reused for each model of that name, so an attribute left by the previous
      // one has to be removed when this one has none.
      if (const Value* attribute = model.Find("InfoAttribute")) printer.insert_or_assign("InfoAttribute", *attribute);
      else printer.erase("InfoAttribute");
      const Value request(zr::plist::Dictionary{{"InfoKIOPluginPath", Value(ISearchPrinter::GetLibraryPath())},
                                                {"InfoPrinter", Value(printer)}});
      MakeKIOPortInfo info(request);
      list = info.GetList();
      // The first model for which the plug-in returns a list ends the search, even if that list
      // turns out not to contain the printer.
      if (list) break;
    }
    if (!list) return false;
    const Value* array = PrinterArray(*list);
    if (array == nullptr) return false;
    const zr::plist::Data* found = nameToAddress(*array, identifier);
    if (found == nullptr) return false;
    // Copied because found points into list, which ends with this block.
    address = *found;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace ZRMarsk
