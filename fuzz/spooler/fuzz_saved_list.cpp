// The spooler's saved job list as any bytes: it loads, or it is set aside
// with a report and the queue starts empty; it is never written over.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/spooler/QueueStubs.h"
#include "spooler/queue/JobQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = zrfuzz::Folder("zrfuzzlist") + "/defaults";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string list = folder + "/zrspool.spooler.plist";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(list, std::ios::binary) << bytes;
  zrfuzz::NoLoop loop;
  zrfuzz::NoPower power;
  zrfuzz::RefusingBackend backend;
  zrspool::QueueOptions options;
  options.defaultsFolder = folder;
  options.owner = getuid();
  zrspool::JobQueue queue(loop, power, backend, options);
  const std::string report = queue.Load();
  for (std::size_t i = 0; i < queue.Rows().size(); ++i) queue.ActionsFor(i);
  if (!report.empty()) {
    // Set aside whole, and nothing listed from it.
    if (!queue.Rows().empty() || std::filesystem::exists(list)) std::abort();
    const std::size_t at = report.find("kept as ");
    if (at == std::string::npos) std::abort();
    std::ifstream in(report.substr(at + 8), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (kept != bytes) std::abort();
  }
  return 0;
}
