// What a server sends before the body: status lines, header lines and the
// Basic challenge search, line by line over any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "httpclient/engine/HeaderParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    int code = 0;
    zrhttp::ParseStatusLine(line, code);
    std::string name, value;
    if (zrhttp::ParseHeaderLine(line, name, value)) zrhttp::OffersBasic(value);
    zrhttp::OffersBasic(line);
    zrhttp::ValidUtf8(line);
  }
  return 0;
}
