// Requests arriving on the spooler's socket, and the list replies the
// command line reads.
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
  // A list reply: what it counts as received is whole lines of what came.
  const zrspool::ListReply l = zrspool::ParseListReply(line);
  if (l.rows.size() > size || (l.complete && l.received != l.announced)) std::abort();
  if (!l.rows.empty() && l.rows.back() != '\n') std::abort();
  return 0;
}
