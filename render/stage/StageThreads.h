// Thread and lock helpers of the plug-in's worker pools: joinable POSIX
// threads started from a small record, and default mutexes.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

struct CTHREAD_STRUCT_tag {
  pthread_t id{};
  void* (*entry)(void*) = nullptr;
  void* argument = nullptr;
  int32_t status = 0;
};

// A pause in a busy wait (lets the sibling hardware thread run).
inline void ht_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Largest number of threads one pool starts.
constexpr int kHtThreadMax = 16;

// 0, 0x0A000000 for a null record or entry, 0x7F000000 when the thread
// cannot be created.
int ht_begin_thread(CTHREAD_STRUCT_tag* thread);
// Joins the first n threads in order; 0x0A000000 for a null array or n
// outside 1..16.
int ht_wait_multi_thread(CTHREAD_STRUCT_tag* threads, int n);
// Joined threads need no further release; checks the arguments only.
int ht_close_handle(CTHREAD_STRUCT_tag* threads, int n);
// 1 after initialising a default mutex, 0 for a null pointer or a failure.
int ht_cs_init(pthread_mutex_t* mutex);
void ht_cs_delete(pthread_mutex_t* mutex);

// Threads kept for a job and handed the shares of each band, so that a band
// costs a wake-up instead of a thread start per worker. Task 0 of a run goes
// to the calling thread, task i to the pool's thread i - 1; a task for which
// no thread could be started runs on the calling thread after task 0, so a
// busy system slows a run down but never fails it. A run may also be handed
// out whole (`Start`), task i to the pool's thread i, while the calling
// thread does other work until `Wait`. Not for use by several callers at
// once.
class CWorkerPool {
 public:
  using Task = void (*)(void* context, int index);
  CWorkerPool();
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Starts threads for a run of n tasks; returns how many of them will run
  // at the same time (1 when none could be started).
  int Prepare(int n);
  // Runs task(context, i) for every i in [0, n), n at most kHtThreadMax,
  // starting threads on first need; returns when every task has finished.
  void Run(int n, Task task, void* context);
  // A run whose tasks take their work from one queue that task 0 (the
  // calling thread's) empties before it returns: the threads handed a task
  // that have not begun it by then are released without running it, and
  // tasks without a thread are not run on the calling thread, so a thread
  // woken late (asleep, or its processor taken) does not hold up the run.
  // Returns when every task begun has finished.
  void RunShared(int n, Task task, void* context);
  // Hands task(context, i) for every i in [0, n) to the pool's threads i and
  // returns at once; false, with nothing handed out, when n threads cannot
  // be had (n outside 1..kHtThreadMax, or a thread refused to start). Every
  // run handed out is waited for (`Wait`) before the next one.
  bool Start(int n, Task task, void* context);
  // Returns when every task of the run handed out by `Start` has finished;
  // at once when none is out.
  void Wait();
  // Joins every thread; the next run starts them again.
  void Stop();
  int Threads() const { return m_threads; }
  // Whether a thread waiting on this pool's threads (or they on it) looks
  // for the change a while before sleeping: only when the pool was made by
  // a thread that may run on more than one processor. On one processor the
  // thread waited for cannot run while the waiting one looks, so looking
  // only puts off the work it waits for.
  bool Looks() const { return m_looks; }

 private:
  // One thread's mailbox, on a cache line of its own: the run number it is
  // handed is written by the calling thread and polled by that thread only.
  // The ticket holds the number of a run handed out and not yet taken; the
  // thread takes it (and with it the task) by setting it to 0, and so can
  // the calling thread of a shared run, which then owns the task: exactly
  // one of them wins.
  struct alignas(64) Slot {
    CWorkerPool* pool = nullptr;
    int index = 0;
    uint64_t seen = 0;  // the last run before the thread started
    pthread_t id{};
    std::atomic<uint64_t> run{0};
    std::atomic<uint64_t> ticket{0};
  };
  static void* Entry(void* slot);
  void Loop(Slot& slot);
  // Starts threads until `want` run (at most kHtThreadMax); a refused start
  // stops there.
  void StartThreads(int want);
  // Hands the run to the first `threads` threads.
  void HandOut(int threads, int first, Task task, void* context);
  // Takes back the tasks of the first `threads` threads that none has begun.
  void Revoke(int threads);

  pthread_mutex_t m_lock;
  pthread_cond_t m_wake;
  pthread_cond_t m_done;
  Slot m_slots[kHtThreadMax];
  int m_threads = 0;
  uint64_t m_generation = 0;  // the calling thread's count of runs
  Task m_task = nullptr;
  void* m_context = nullptr;
  int m_first = 1;  // the task of thread 0: 1 in a run the calling thread shares, 0 in one handed out whole
  alignas(64) std::atomic<int> m_pending{0};
  std::atomic<bool> m_stop{false};
  bool m_looks = true;
};
