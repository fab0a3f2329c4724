// The worker threads a job keeps: every task of every run exactly once, on
// as many threads as the run has tasks, across runs of changing size, runs
// handed to threads still looking for work and to threads gone to sleep, and
// after the threads were joined; looking for work only where threads can run
// side by side.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "render/stage/StageCore.h"
#include "render/stage/StageThreads.h"

namespace {

struct Tally {
  std::atomic<int> count[kHtThreadMax] = {};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  std::set<pthread_t> threads;
};

void Count(void* context, int index) {
  auto* t = static_cast<Tally*>(context);
  t->count[index].fetch_add(1);
  pthread_mutex_lock(&t->lock);
  t->threads.insert(pthread_self());
  pthread_mutex_unlock(&t->lock);
}

TEST(WorkerPool, EveryTaskOnceOnItsOwnThread) {
  CWorkerPool pool;
  for (int round = 0; round < 3; ++round) {
    for (int n : {1, 16, 3, 8, 2, 16, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " tasks");
      Tally tally;
      pool.Run(n, &Count, &tally);
      for (int i = 0; i < kHtThreadMax; ++i) EXPECT_EQ(tally.count[i].load(), i < n ? 1 : 0) << "task " << i;
      EXPECT_EQ(tally.threads.size(), size_t(n));
      EXPECT_TRUE(tally.threads.count(pthread_self())) << "the calling thread takes task 0";
      // In the second round the threads have gone to sleep before each run.
      if (round == 1) usleep(5000);
    }
    EXPECT_EQ(pool.Threads(), kHtThreadMax - 1);
    pool.Stop();
    EXPECT_EQ(pool.Threads(), 0);
  }
}

// A pool made by a thread confined to one processor does not look for work
// (its threads, on that processor too, sleep at once) and still runs every
// task once; one made where two processors are allowed looks.
TEST(WorkerPool, LooksOnlyWithSeveralProcessors) {
  // The test's own processors, given back however it ends.
  struct Affinity {
    cpu_set_t allowed;
    Affinity() { sched_getaffinity(0, sizeof allowed, &allowed); }
    ~Affinity() { sched_setaffinity(0, sizeof allowed, &allowed); }
    bool Confine(std::initializer_list<int> to) const {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : to) CPU_SET(c, &set);
      return sched_setaffinity(0, sizeof set, &set) == 0;
    }
  } affinity;
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &affinity.allowed)) cpus.push_back(c);
  ASSERT_FALSE(cpus.empty());
  ASSERT_TRUE(affinity.Confine({cpus[0]}));
  {
    CWorkerPool pool;
    EXPECT_FALSE(pool.Looks());
    for (int n : {4, 1, 3}) {
      SCOPED_TRACE(testing::Message() << n << " tasks");
      Tally tally;
      pool.Run(n, &Count, &tally);
      for (int i = 0; i < kHtThreadMax; ++i) EXPECT_EQ(tally.count[i].load(), i < n ? 1 : 0) << "task " << i;
      EXPECT_EQ(tally.threads.size(), size_t(n));
    }
  }
  if (cpus.size() > 1) {
    ASSERT_TRUE(affinity.Confine({cpus[0], cpus[1]}));
    CWorkerPool pool;
    EXPECT_TRUE(pool.Looks());
  }
}

// A run handed out whole: every task once, none on the calling thread,
// which is free until it waits; runs handed out and shared alternate.
TEST(WorkerPool, HandedOutRunsLeaveTheCallingThreadFree) {
  CWorkerPool pool;
  for (int n : {16, 3, 1, 8}) {
    SCOPED_TRACE(testing::Message() << n << " tasks");
    struct Gate {
      Tally tally;
      std::atomic<bool> open{false};
    } gate;
    const auto held = [](void* context, int index) {
      auto* g = static_cast<Gate*>(context);
      while (!g->open.load()) usleep(100);
      Count(&g->tally, index);
    };
    ASSERT_TRUE(pool.Start(n, held, &gate));
    // Every task waits for the calling thread: had it taken one, it would
    // never get here.
    gate.open = true;
    pool.Wait();
    for (int i = 0; i < kHtThreadMax; ++i) EXPECT_EQ(gate.tally.count[i].load(), i < n ? 1 : 0) << "task " << i;
    EXPECT_EQ(gate.tally.threads.size(), size_t(n));
    EXPECT_FALSE(gate.tally.threads.count(pthread_self()));
    Tally shared;
    pool.Run(n, &Count, &shared);
    EXPECT_TRUE(shared.threads.count(pthread_self()));
  }
  EXPECT_EQ(pool.Threads(), kHtThreadMax);
  Tally none;
  EXPECT_FALSE(pool.Start(kHtThreadMax + 1, &Count, &none));
  pool.Wait();
  EXPECT_EQ(none.count[0].load(), 0);
}

// A run of tasks that share one queue: the calling thread's task 0 and
// every task a thread began, each once and finished before the run returns;
// threads still asleep when task 0 is done are let go without their task,
// and runs of every kind go on as before after it.
TEST(WorkerPool, SharedRunsLeaveOutTasksNotBegun) {
  CWorkerPool pool;
  struct Shared {
    Tally tally;
    std::atomic<int> running{0};
  };
  const auto share = [](void* context, int index) {
    auto* s = static_cast<Shared*>(context);
    s->running.fetch_add(1);
    Count(&s->tally, index);
    if (index != 0) usleep(200);
    s->running.fetch_sub(1);
  };
  for (int round = 0; round < 4; ++round) {
    for (int n : {16, 1, 5, 16}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " tasks");
      // Asleep (past their looking) in every other round.
      if (round % 2 == 1) usleep(5000);
      auto shared = std::make_unique<Shared>();
      pool.RunShared(n, share, shared.get());
      EXPECT_EQ(shared->running.load(), 0) << "a begun task outlived the run";
      EXPECT_EQ(shared->tally.count[0].load(), 1);
      int ran = 0;
      for (int i = 0; i < kHtThreadMax; ++i) {
        EXPECT_LE(shared->tally.count[i].load(), i < n ? 1 : 0) << "task " << i;
        ran += shared->tally.count[i].load();
      }
      EXPECT_EQ(shared->tally.threads.size(), size_t(ran));
      // Freed: a task let go must never touch it.
      shared.reset();
      Tally all;
      pool.Run(n, &Count, &all);
      for (int i = 0; i < kHtThreadMax; ++i) EXPECT_EQ(all.count[i].load(), i < n ? 1 : 0) << "task " << i;
    }
  }
  pool.Stop();
  Tally after;
  pool.RunShared(3, &Count, &after);
  EXPECT_EQ(after.count[0].load(), 1);
}

// A band's clearing shared by the threads that run the band: every part
// once, and all of them done by the time any thread goes on, whether the
// threads come together or one after another; nothing when none is owed.
struct ClearingStage : zr::stage::CHalftoneStageCore {
  std::atomic<int> taken[64] = {};
  std::atomic<int> parts{0};
  void ClearPart(int part, int of) override {
    parts = of;
    // The first part is slow: a thread that went on without waiting for it
    // would find it not done.
    if (part == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    taken[part].fetch_add(1);
  }
  bool AllOnce() const {
    for (int k = 0; k < 64; ++k)
      if (taken[k].load() != (k < parts.load() ? 1 : 0)) return false;
    return parts.load() > 0;
  }
};

TEST(BandClearing, EveryPartOnceBeforeAnyThreadGoesOn) {
  for (int threads : {1, 2, 5, 15}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ClearingStage together;
    together.m_clearOwed = true;
    together.ShareClearing(threads);
    std::atomic<int> early{0};
    std::vector<std::thread> run;
    for (int t = 0; t < threads; ++t)
      run.emplace_back([&] {
        together.TakeClearing();
        if (!together.AllOnce()) early.fetch_add(1);
      });
    for (auto& t : run) t.join();
    EXPECT_TRUE(together.AllOnce());
    EXPECT_EQ(together.parts.load(), 2 * threads);
    EXPECT_EQ(early.load(), 0);

    // The threads' tasks one after another: the first clears it all.
    ClearingStage inTurn;
    inTurn.m_clearOwed = true;
    inTurn.ShareClearing(threads);
    inTurn.TakeClearing();
    EXPECT_TRUE(inTurn.AllOnce());
    for (int t = 1; t < threads; ++t) inTurn.TakeClearing();
    EXPECT_TRUE(inTurn.AllOnce());
  }
  ClearingStage none;
  none.ShareClearing(4);
  none.TakeClearing();
  EXPECT_EQ(none.parts.load(), 0);
}

}  // namespace
