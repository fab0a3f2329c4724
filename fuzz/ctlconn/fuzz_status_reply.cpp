// Status texts from the printer: the header line, CR LF and the reply, read
// through SetReply into every getter and the field list. The input is also
// taken as a reply of exactly its own length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "printerctl/connection/StatusReply.h"

namespace {
void Exercise(const ZRMarsk::StatusReply& s) {
  std::int32_t remain[255], colour[255], unused[255];
  s.GetInkRemain(remain, colour, unused);
  std::int32_t code, job;
  std::string name, serial;
  s.GetCancelJobInfo(code, job, name);
  s.GetSerial(serial);
  s.GetWarning();
  s.GetMaintTankRemain();
  s.GetCancelCode();
  s.GetCancelJobID();
  std::vector<std::string> fields;
  s.GetStatus(fields);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    auto exact = std::make_unique<std::uint8_t[]>(size + 1);
    if (size > 0) std::memcpy(exact.get(), data, size);
    ZRMarsk::StatusReply s;
    s.SetReply(exact.get(), size);
    Exercise(s);
  }
  // As the 257-byte status text of the port.
  std::uint8_t text[257] = {};
  std::memcpy(text, data, size < sizeof text ? size : sizeof text);
  for (std::size_t i = 0; i + 1 < sizeof text; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      ZRMarsk::StatusReply s;
      s.SetReply(text + i + 2, sizeof text - i - 2);
      Exercise(s);
      break;
    }
  }
  return 0;
}
