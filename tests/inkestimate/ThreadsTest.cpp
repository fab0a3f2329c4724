// Instances on several threads share the process-wide log and state objects.
#include <gtest/gtest.h>

#include <thread>

#include "inkestimate/lib/AnApi.h"
#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/Logger.h"
#include "tests/inkestimate/InkTestUtil.h"

namespace {

// Four threads create, use and delete ink instances at the same time while sharing one log
// directory, and each does 25 rounds. A round makes one creation fail on a resource with a bad
// digest, then takes a good instance through job and page calls. After all threads are joined, the
// log files are read back to check that no error line was lost or mixed with another.
TEST(InkThreads, InstancesAndLogLinesOnSeveralThreads) {
  inktest::TempDir dir;
  inktest::ScopedEnv env(selvik::Logger::kDirectoryEnv, dir.path());
  const std::string rsc = dir.path() + "/r.rsc";
  inkres::WriteFile(rsc, inkres::Build({inkres::Record::Int(0x2010002, {10})}, inkres::ByteOrder::Little));
  const std::string bad = dir.path() + "/bad.rsc";
  inkres::Faults f;
  f.flipDigest = true;
  inkres::WriteFile(bad, inkres::Build({}, inkres::ByteOrder::Little, f));

  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        AnHandle h = nullptr;
        // Each creation restarts the log file; the failed one writes one line.
        EXPECT_EQ(AnCreateInstance(&h, bad.c_str()), 1);
        // An ASSERT inside the lambda returns from that lambda only, so one thread stops while the
        // others run on.
        ASSERT_EQ(AnCreateInstance(&h, rsc.c_str()), 0);
        EXPECT_EQ(AnStartJob(h), 0);
        EXPECT_EQ(AnStartPage(h), 0);
        EXPECT_EQ(AnStartJob(h), 4);
        AnDeleteInstance(h);
      }
    });
  }
  for (auto& t : threads) t.join();

  std::size_t lines = 0;
  for (const auto& entry : boost::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".log") continue;
    const std::string text = inktest::ReadText(entry.path().string());
    for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string line = text.substr(start, nl - start);
      // The first 22 characters of a line are skipped and the rest must match exactly, so two
      // interleaved writes would show up here.
      EXPECT_EQ(line.substr(22), "[error] Error Code:1, What:Resource checksum is mismuch.") << line;
      ++lines;
    }
  }
  // 4 threads times 25 rounds gives 100 failed creations, and so 100 lines summed over the .log
  // files.
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
