// Job files handed to the spooler: any bytes as a job file through the
// intake (the print handle refuses to start, so nothing prints).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/spooler/QueueStubs.h"
#include "spooler/queue/JobQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = zrfuzz::Folder("zrfuzzjob") + "/job.plist";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  zrfuzz::NoLoop loop;
  zrfuzz::NoPower power;
  zrfuzz::RefusingBackend backend;
  zrspool::QueueOptions options;
  options.defaultsFolder = zrfuzz::Folder("zrfuzzjob") + "/defaults";
  options.owner = getuid();
  zrspool::JobQueue queue(loop, power, backend, options);
  queue.OpenFile(file);
  for (std::size_t i = 0; i < queue.Rows().size(); ++i) queue.ActionsFor(i);
  std::remove(file.c_str());
  return 0;
}
