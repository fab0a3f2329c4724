// Stages the simulated printer as the communication plug-in of a program
// folder: <folder>/<relative path>/Contents/{Info.plist, MacOS/KIOP.so,
// Resources/Scenario.plist}.
#pragma once
#include <string>

#include "platform/plist/Plist.h"

namespace zr::testkit {

struct StageOptions {
  std::string relativePath = "KIO/BS/KIOP.plugin";
  bool registerType = true;  // false: the manifest has no factory for the plug-in type
  std::string factorySymbol = "SimPrinterFactory";
};

// Returns the bundle path.
std::string StageSimPrinter(const std::string& programFolder, const zr::plist::Value& scenario,
                            const StageOptions& options = {});

// One printer of the plug-in's list.
zr::plist::Value PrinterEntry(const std::string& target, const std::string& name, zr::plist::Data address);

// The program folder's supported-printer list: one model "PX-1" with the
// attribute "a".
void WriteSupportPrinterList(const std::string& programFolder);

// The simulated printer with the one printer USB001:PX-1 (address 01),
// recording into captureFolder, with further scenario settings.
std::string StageOnePrinter(const std::string& programFolder, const std::string& captureFolder,
                            zr::plist::Dictionary settings = {});

// Replaces the scenario of a staged bundle.
void WriteScenario(const std::string& bundlePath, const zr::plist::Value& scenario);

// The events of connection or info capture n, or an empty array.
zr::plist::Array ReadCapture(const std::string& captureFolder, const std::string& prefix, int n);

}  // namespace zr::testkit
