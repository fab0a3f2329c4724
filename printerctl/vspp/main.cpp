// VSPP: the printer-control tool. The front end starts it once and writes
// command words to its standard input; each is answered on standard output.
// The exit status is always 0.
#include <iostream>
#include <memory>

#include "printerctl/channel/CommandChannel.h"
#include "spooler/service/Service.h"

int main() {
  try {
    // Job files go to the spooler service of this user (found anew for each job).
    zr::workspace::SetWorkspace(std::make_shared<zrspool::SpoolerWorkspace>());
    ZRMarsk::CommandChannel channel(ZRMarsk::RealPrinterOps(), std::cout);
    // A failed read is retried once (a transient failure), then the tool ends.
    for (int attempt = 0; attempt < 2; ++attempt) {
      channel.Run(std::cin);
      std::cin.clear();
    }
  } catch (...) {
  }
  std::cout.flush();
  return 0;
}
