// Status-info files as any bytes: the status reader takes only numbers and
// commas, and gives back exactly the fields that are there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printerctl/spooling/PrinterSpooler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    std::string t = (std::filesystem::temp_directory_path() / "zrfuzzstatus.XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  const std::string path = folder + "/StatusInfo.txt";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::vector<std::string> fields;
  const bool read = ZRMarsk::IPrinterSpooler::ReadStatusFile(fields, path);
  if (!read && !fields.empty()) std::abort();
  std::string joined;
  for (const std::string& f : fields) {
    for (char c : f)
      if ((c < '0' || c > '9') && c != '-') std::abort();
    joined += f + ",";
  }
  // What was read is the file's first KiB, field by field.
  const std::string head = bytes.substr(0, 1024);
  if (read && joined.substr(0, head.size()) != head && joined != head + ",") std::abort();
  return 0;
}
