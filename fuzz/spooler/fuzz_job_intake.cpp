// Job files handed to the spooler: any bytes as a job file through the
// intake (the print handle refuses to start, so nothing prints).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
struct RefusingBackend : zrspool::IPrintBackend {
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
    std::string t = (std::filesystem::temp_directory_path() / "zrfuzzjob.XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = Folder() + "/job.plist";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  NoLoop loop;
  NoPower power;
  RefusingBackend backend;
  zrspool::QueueOptions options;
  options.defaultsFolder = Folder() + "/defaults";
  options.owner = getuid();
  zrspool::JobQueue queue(loop, power, backend, options);
  queue.OpenFile(file);
  for (std::size_t i = 0; i < queue.Rows().size(); ++i) queue.ActionsFor(i);
  std::remove(file.c_str());
  return 0;
}
