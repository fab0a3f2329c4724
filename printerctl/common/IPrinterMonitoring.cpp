/*
 * Checks that a library file defines the functions needed for monitoring and remembers the outcome
 * in loaded_. StartMonitoring and StopMonitoring report success without consulting that flag.
 */
#include "printerctl/common/IPrinterMonitoring.h"

#include <vector>

#include "platform/elfsym/ElfSymbols.h"

const char* const IPrinterMonitoring::kSdkRelativePath =
    "../../../Tarvo Software/Tarvo Vantel/Tarvo Vantel.app/Contents/Resources/sdk/YRP_MIL.dylib";

namespace {
constexpr int kModuleMissing = 29;
}

IPrinterMonitoring::~IPrinterMonitoring() { Finish(); }

void IPrinterMonitoring::Initialize() { loaded_ = false; }

int IPrinterMonitoring::LoadModule(const std::string& folder) {
  // Forgets an earlier successful check, so that a failure below leaves Loaded() false.
  Finish();
  const std::string path = folder + kSdkRelativePath;
  const std::vector<std::string> names = {"YRP_Open", "YRP_Close", "YRP_StartMonitoring", "YRP_StopMonitoring"};
  std::vector<bool> found;
  if (zr::elf::DefinedSymbols(path, names, found) != zr::elf::ElfResult::Ok) return kModuleMissing;
  // A single missing name is enough to refuse the library.
  for (bool f : found)
    if (!f) return kModuleMissing;
  loaded_ = true;
  return 0;
}

int IPrinterMonitoring::StartMonitoring(const std::string&) { return 0; }
int IPrinterMonitoring::StopMonitoring(const std::string&) { return 0; }

void IPrinterMonitoring::Finish() { loaded_ = false; }
