// Requests arriving on the spooler's socket.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spooler/service/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<zrspool::Request> r = zrspool::ParseRequest(line);
  if (r) {
    // What parses formats back to a line that parses the same.
    const std::optional<zrspool::Request> again = zrspool::ParseRequest(zrspool::FormatRequest(*r));
    if (!again || again->kind != r->kind || again->path != r->path || again->row != r->row) std::abort();
  }
  return 0;
}
