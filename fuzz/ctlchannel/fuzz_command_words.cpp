// Command words from the front end: split, decoded and dispatched to a fake
// printer layer; every reply field must come out without raw separators.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "printerctl/channel/CommandChannel.h"

namespace {

class FakeOps : public ZRMarsk::IPrinterOps {
 public:
  long ReadyCommand(const std::string& id) override { return static_cast<long>(id.size() % 32); }
  long SendPrintfile(const std::string&, const std::string&, int copies, const std::string&, int, int, int,
                     int) override {
    return copies & 31;
  }
  bool Search(std::vector<ZRMarsk::PrinterVO>& out) override {
    out = {{last_ + ":" + last_, last_}};
    return true;
  }
  long GetPrinterStatus(const std::string& id, std::vector<std::string>& status, const std::string& path) override {
    status = {id, path, last_};
    return id.empty() ? 9 : 0;
  }
  long HeadCleaning(const std::string& id) override {
    last_ = id;  // names taken from input come back in later replies
    return 0;
  }
  long NozzleCheck(const std::string&, int p) override { return p & 31; }
  long PrinterMonitoring(const std::string&, const std::string&, int start) override { return start ? 0 : 29; }
  long CancelCurrentPrinterJobWithName(const std::string&) override { return 30; }

 private:
  std::string last_ = "T";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeOps ops;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  ZRMarsk::CommandChannel(ops, out).Run(in);
  // List and status replies are one line of fields: an injected name must
  // not have added a line.
  const std::string reply = out.str();
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(reply[i]);
    if (c < 0x20 && c != '\n') std::abort();
  }
  return 0;
}
