// The process-wide caches: filled once, from whichever thread comes first.
// This program holds nothing else, so its first tick request is the one here.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/osversion/OSVersion.h"
#include "tests/ctlbase/TestDir.h"

#ifndef ZR_EXPECTED_FALLBACK
#error "the build tells which fallback this program's version helper has"
#endif

TEST(Caches, FilledOnceFromManyThreads) {
  TestDir dir;
  WriteText(dir / "SystemVersion.plist",
            "<plist><dict><key>ProductVersion</key><string>10.16.1</string></dict></plist>");
  SetOSVersionFile(dir / "SystemVersion.plist");
  std::atomic<bool> go{false};
  std::vector<std::uint32_t> ticks(8);
  std::vector<std::int32_t> versions(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      ticks[i] = XTickCount();
      versions[i] = OSVersion();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_GE(ticks[i], 60u);
    EXPECT_LT(ticks[i], 125u);  // 60..119 at the first call, a few ticks later at most
    EXPECT_EQ(versions[i], 110001);
  }
  // Later changes of the file choice do not touch the cache.
  SetOSVersionFile(dir / "missing");
  EXPECT_EQ(OSVersion(), 110001);
  EXPECT_EQ(InitializePatchCarbonCore() >= ticks[0], true);
}

TEST(Caches, FallbackOfThisBuild) {
  TestDir dir;
  EXPECT_EQ(OSVersionFromFile(dir / "missing"), ZR_EXPECTED_FALLBACK);
  EXPECT_EQ(OSVersionFallback(), ZR_EXPECTED_FALLBACK);
}
