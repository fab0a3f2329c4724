#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

// Engine instances on several threads fail at the same time; the detail word
// keeps one of their details whole and no later detail replaces it.
TEST(ErrorInfoThreaded, ConcurrentFailuresKeepOneWholeDetail) {
  constexpr int kThreads = 8;
  std::vector<std::string> texts;
  for (int i = 0; i < kThreads; ++i) {
    auto t = testing::SampleIndex();
    if (i % 2 == 0) {
      t.modes[1][1] = "22";  // rate and rate read info: 420055
    } else {
      t.monoDocTypes.assign(129, "d");  // 420054
    }
    texts.push_back(t.Build());
  }
  QVS_CPR_SetErrorInfo(0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      testing::IndexParse<CprBuild> instance;  // own host and memory manager
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(instance.Parse(texts[i]), nullptr);
        QVS_CPR_SetErrorInfo(1000000u + static_cast<uint32_t>(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  const uint32_t kept = QVS_CPR_GetErrorInfo();
  EXPECT_TRUE(kept == 420054u || kept == 420055u || (kept >= 1000000u && kept < 1000000u + kThreads)) << kept;
  QVS_CPR_SetErrorInfo(0);
}

TEST(ErrorInfoThreaded, OneOfTheRacingWritersWins) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    QVSSetErrorInfo(0);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        QVSSetErrorInfo(100u + static_cast<uint32_t>(i));
      });
    }
    for (auto& t : threads) t.join();
    const uint32_t kept = QVSGetErrorInfo(nullptr);
    ASSERT_GE(kept, 100u);
    ASSERT_LT(kept, 100u + kThreads);
    QVSSetErrorInfo(999);
    ASSERT_EQ(QVSGetErrorInfo(nullptr), kept);
  }
  QVSSetErrorInfo(0);
}

}  // namespace
}  // namespace zr::hte
