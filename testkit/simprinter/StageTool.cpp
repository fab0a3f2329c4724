// zr-sim-printer: puts the simulated printer beside a program folder's
// printer tool and spooler, as the communication plug-in they load, with
// the supported-printer list; the one printer is USB001:PX-1 and every
// connection is recorded in the capture folder (connection-<n>.bin holds
// the bytes the printer received).
#include <filesystem>
#include <iostream>
#include <string>

#include "testkit/simprinter/Stage.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: zr-sim-printer PROGRAM-FOLDER [CAPTURE-FOLDER]\n";
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::absolute(argv[1], ec);
  const fs::path capture = fs::absolute(argc == 3 ? fs::path(argv[2]) : program / "printed", ec);
  fs::create_directories(program, ec);
  fs::create_directories(capture, ec);
  if (ec) {
    std::cerr << "zr-sim-printer: " << ec.message() << "\n";
    return 1;
  }
  zr::testkit::WriteSupportPrinterList(program.string());
  const std::string bundle = zr::testkit::StageOnePrinter(program.string() + "/", capture.string());
  std::cout << "simulated printer USB001:PX-1 in " << bundle << ", recording into " << capture.string() << "\n";
  return 0;
}
