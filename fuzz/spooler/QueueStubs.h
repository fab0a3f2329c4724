// Stand-ins the spooler's fuzz targets run a job queue with: no loop, no
// power, a print handle that never starts, and a folder of their own.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "spooler/queue/JobQueue.h"

namespace zrfuzz {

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

// A new temporary folder per process, named after the target.
inline const std::string& Folder(const char* name) {
  static const std::string folder = [name] {
    std::string t = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    return std::string(mkdtemp(t.data()));
  }();
  return folder;
}

}  // namespace zrfuzz
