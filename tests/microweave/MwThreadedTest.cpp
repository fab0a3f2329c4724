// Instances on different threads share the caller's error log: their lines
// must come out whole, one per error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "microweave/controller/Controller.h"
#include "tdff/support/Log.h"

namespace {

// Four threads, each with a controller of its own, report 200 unknown codes through one shared
// CLog. The file is read only after all threads have joined, and must then hold 800 non-empty
// lines with the expected start.
TEST(MwErrorLog, ConcurrentInstancesWriteWholeLines) {
  char tmpl[] = "/tmp/mwthrXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  CLog log;
  ASSERT_EQ(log.SetDataPath(dir.c_str()), 1);
  constexpr int kThreads = 4;
  constexpr int kErrors = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      CIRACModuleController c;
      c.Trace().SetLogPtr(&log);
      for (int i = 0; i < kErrors; ++i) c.ConvertErrorCode(20000 + t);
    });
  for (auto& th : threads) th.join();
  std::ifstream f(log.GetErrLogPath());
  std::string line;
  int lines = 0;
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    ++lines;
    // Codes 20000 to 20003 share this prefix, and rfind from position 0 matches only at the line's
    // start.
    EXPECT_EQ(line.rfind("MW : Unknown Error(2000", 0), 0u) << line;
  }
  EXPECT_EQ(lines, kThreads * kErrors);
  std::filesystem::remove_all(dir);
}

}  // namespace
