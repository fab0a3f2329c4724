// A temporary program folder with the supported-printer list and the
// simulated printer (two printers), for the command suites.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/simprinter/Stage.h"

// The stream is a temporary, so it is flushed and closed before Put returns and the bytes can be
// read by another process at once.
inline void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class ProgramFolder {
 public:
  ProgramFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "zrvspp.XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer; t is that buffer.
    root = mkdtemp(t.data());
    // Ends with a slash, unlike capture and data, so callers append a file name directly:
    // p.program + "VSPP".
    program = root + "/program/";
    capture = root + "/capture";
    data = root + "/data";
    for (const std::string& d : {program, capture, data}) std::filesystem::create_directories(d);
    zr::testkit::WriteSupportPrinterList(program);
  }
  ~ProgramFolder() { std::filesystem::remove_all(root); }

  // The simulated printer with two printers and the given settings.
  void Stage(zr::plist::Dictionary extra = {}) {
    using namespace zr::plist;
    extra.emplace("CaptureFolder", Value(capture));
    extra.emplace("Printers", Value(Array{zr::testkit::PrinterEntry("USB001", "PX-1", {1}),
                                          zr::testkit::PrinterEntry("NET192", "PX-1", {2})}));
    zr::testkit::StageSimPrinter(program, Value(extra));
  }
  zr::plist::Array Events(int n) const { return zr::testkit::ReadCapture(capture, "connection", n); }
  // A connection without a .bin file reads as an empty string.
  std::string Written(int n) const {
    std::ifstream in(capture + "/connection-" + std::to_string(n) + ".bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Counts numbered files from 0 up to the first gap: with connection-0.plist and
  // connection-1.plist present it returns 2.
  int Connections() const {
    int n = 0;
    while (std::filesystem::exists(capture + "/connection-" + std::to_string(n) + ".plist")) ++n;
    return n;
  }

  std::string root, program, capture, data;
};
