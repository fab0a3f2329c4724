// The spooler's saved job list as any bytes: it loads, or it is set aside
// with a report and the queue starts empty; it is never written over.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "spooler/queue/JobQueue.h"

namespace {

struct NoLoop : zrspool::ILoop {
  void Post(std::function<void()>) override {}
  void After(std::int64_t, std::function<void()>) override {}
};
struct NoPower : zrspool::IPower {
  void Hold() override {}
  void Release() override {}
  void Activity() override {}
};
struct NoBackend : zrspool::IPrintBackend {
  std::int32_t Create(void**, const std::string&, const std::string&, const std::string&, std::int32_t,
                      const std::string&) override {
    return -1;
  }
  std::int32_t Print(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override { return 0; }
  std::int32_t Delete(void*) override { return 0; }
  std::int32_t Cancel(void*) override { return 0; }
};

const std::string& Folder() {
  static const std::string folder = [] {
    std::string t = (std::filesystem::temp_directory_path() / "zrfuzzlist.XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = Folder() + "/defaults";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string list = folder + "/zrspool.spooler.plist";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(list, std::ios::binary) << bytes;
  NoLoop loop;
  NoPower power;
  NoBackend backend;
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
