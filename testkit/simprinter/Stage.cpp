/*
 * Lays a plug-in bundle out on disk for a program to load, and reads back what it recorded.
 * StageOnePrinter fills in a scenario and hands it to StageSimPrinter, which places the module,
 * then the manifest, then the scenario, and returns the bundle path. That path is what
 * WriteScenario takes to swap the scenario later without touching module or manifest.
 */
#include "testkit/simprinter/Stage.h"

#include <filesystem>

#include "printerctl/kio/KIOInterfaces.h"

namespace zr::testkit {

namespace fs = std::filesystem;
using zr::plist::Value;

std::string StageSimPrinter(const std::string& programFolder, const Value& scenario, const StageOptions& options) {
  const fs::path bundle = fs::path(programFolder) / options.relativePath;
  fs::create_directories(bundle / "Contents/MacOS");
  fs::create_directories(bundle / "Contents/Resources");
  // A new file renamed into place: a copy of this module that is still
  // mapped must not be rewritten under the process.
  const fs::path target = bundle / "Contents/MacOS/KIOP.so";
  // Sits in the target's own folder, so the rename stays within one file system. A leftover from
  // an interrupted run is simply overwritten.
  const fs::path temp = bundle / "Contents/MacOS/.KIOP.so.new";
  fs::copy_file(ZR_SIMPRINTER_SO, temp, fs::copy_options::overwrite_existing);
  fs::rename(temp, target);
  // The same id keys the factory entry and is listed under the plug-in type; a mismatch would
  // leave the type pointing at no factory.
  const std::string factory = "5B1E4C1A-0F5D-4C55-9E7A-7A0D3C1F2B01";
  zr::plist::Dictionary types;
  // When this is skipped, the manifest still names the factory, but its type table is empty.
  if (options.registerType) types.emplace(KIO_PLUGIN_TYPE_UUID, Value(zr::plist::Array{Value(factory)}));
  const Value manifest(zr::plist::Dictionary{
      {"CFBundleExecutable", Value("KIOP.so")},
      {"CFPlugInFactories", Value(zr::plist::Dictionary{{factory, Value(options.factorySymbol)}})},
      {"CFPlugInTypes", Value(types)},
  });
  zr::plist::WriteFile((bundle / "Contents/Info.plist").string(), manifest);
  WriteScenario(bundle.string(), scenario);
  return bundle.string();
}

Value PrinterEntry(const std::string& target, const std::string& name, zr::plist::Data address) {
  return Value(zr::plist::Dictionary{{"InfoTargetName", Value(target)},
                                     {"InfoPrinterName", Value(name)},
                                     {"InfoAddress", Value(std::move(address))}});
}

void WriteSupportPrinterList(const std::string& programFolder) {
  const Value model(zr::plist::Dictionary{{"InfoPrinterName", Value("PX-1")}, {"InfoAttribute", Value("a")}});
  zr::plist::WriteFile(programFolder + "/SupportPrinterList.xml",
                       Value(zr::plist::Dictionary{{"InfoPrinterList", Value(zr::plist::Array{model})}}));
}

std::string StageOnePrinter(const std::string& programFolder, const std::string& captureFolder,
                            zr::plist::Dictionary settings) {
  // emplace leaves an existing key alone, so a "CaptureFolder" or "Printers" already in settings
  // wins over the defaults here.
  settings.emplace("CaptureFolder", Value(captureFolder));
  settings.emplace("Printers", Value(zr::plist::Array{PrinterEntry("USB001", "PX-1", {0x01})}));
  return StageSimPrinter(programFolder, Value(std::move(settings)));
}

void WriteScenario(const std::string& bundlePath, const Value& scenario) {
  zr::plist::WriteFile(bundlePath + "/Contents/Resources/Scenario.plist", scenario);
}

// Prefix "connection" with n 2 reads connection-2.plist. An unreadable file and a non-array root
// both give the same result as an empty capture.
zr::plist::Array ReadCapture(const std::string& captureFolder, const std::string& prefix, int n) {
  std::optional<Value> v = zr::plist::ReadFile(captureFolder + "/" + prefix + "-" + std::to_string(n) + ".plist");
  if (!v || v->type() != zr::plist::Type::Array) return {};
  return v->AsArray();
}

}  // namespace zr::testkit
