#include "render/stage/StageThreads.h"

#include <sched.h>

#include <chrono>

#include "render/api/ZRHR_Types.h"

namespace {
void* thread_entry_point(void* argument) {
  auto* thread = static_cast<CTHREAD_STRUCT_tag*>(argument);
  if (thread != nullptr && thread->entry != nullptr) thread->entry(thread->argument);
  return nullptr;
}
}  // namespace

int ht_begin_thread(CTHREAD_STRUCT_tag* thread) {
  if (thread == nullptr || thread->entry == nullptr) return ZRHR_ERR_PARAM;
  if (pthread_create(&thread->id, nullptr, &thread_entry_point, thread) != 0) return ZRHR_ERR_INTERNAL;
  thread->status = 0;
  return ZRHR_OK;
}

int ht_wait_multi_thread(CTHREAD_STRUCT_tag* threads, int n) {
  if (threads == nullptr || n < 1 || n > kHtThreadMax) return ZRHR_ERR_PARAM;
  for (int i = 0; i < n; ++i) pthread_join(threads[i].id, nullptr);
  return ZRHR_OK;
}

int ht_close_handle(CTHREAD_STRUCT_tag* threads, int n) {
  return threads != nullptr && n >= 1 && n <= kHtThreadMax ? ZRHR_OK : ZRHR_ERR_PARAM;
}

int ht_cs_init(pthread_mutex_t* mutex) {
  return mutex != nullptr && pthread_mutex_init(mutex, nullptr) == 0 ? 1 : 0;
}

void ht_cs_delete(pthread_mutex_t* mutex) {
  if (mutex != nullptr) pthread_mutex_destroy(mutex);
}

namespace {

// Whether the calling thread may run on more than one processor (threads it
// starts inherit its set); true when the set cannot be read.
bool SeveralProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return true;
  return CPU_COUNT(&set) > 1;
}

}  // namespace

CWorkerPool::CWorkerPool() : m_looks(SeveralProcessors()) {
  pthread_mutex_init(&m_lock, nullptr);
  pthread_cond_init(&m_wake, nullptr);
  pthread_cond_init(&m_done, nullptr);
}

CWorkerPool::~CWorkerPool() {
  Stop();
  pthread_cond_destroy(&m_done);
  pthread_cond_destroy(&m_wake);
  pthread_mutex_destroy(&m_lock);
}

void* CWorkerPool::Entry(void* slot) {
  auto* s = static_cast<Slot*>(slot);
  s->pool->Loop(*s);
  return nullptr;
}

namespace {

// Bands follow each other closely: a thread looks for its next run (and the
// calling thread for the end of one) for a while before sleeping. Waking a
// sleeping thread costs a good part of a millisecond on a busy or virtual
// machine, the threads woken late finish the band late, and a processor left
// idle may come back slower. A millisecond covers the calling thread's work
// between two bands (hand-over, dot counting, the next band's set-up).
// A pool confined to one processor does not look at all (`Looks`).
constexpr std::chrono::microseconds kLook{1000};

template <class Pred>
void LookWhile(bool looks, Pred busy) {
  if (!looks) return;
  const auto end = std::chrono::steady_clock::now() + kLook;
  for (int i = 0; busy(); ++i) {
    ht_relax();
    if ((i & 63) != 63) continue;
    if (std::chrono::steady_clock::now() > end) return;
    // A looking thread gives its processor to any thread waiting for one
    // (another worker's share, the calling thread's writing): on a machine
    // with more runnable threads than processors, looking must not delay
    // the work it waits for.
    sched_yield();
  }
}

}  // namespace

void CWorkerPool::Loop(Slot& slot) {
  uint64_t seen = slot.seen;
  for (;;) {
    LookWhile(m_looks, [&] {
      return slot.run.load(std::memory_order_acquire) == seen && !m_stop.load(std::memory_order_acquire);
    });
    if (slot.run.load(std::memory_order_acquire) == seen) {
      pthread_mutex_lock(&m_lock);
      while (!m_stop.load(std::memory_order_relaxed) && slot.run.load(std::memory_order_relaxed) == seen)
        pthread_cond_wait(&m_wake, &m_lock);
      pthread_mutex_unlock(&m_lock);
    }
    if (m_stop.load(std::memory_order_acquire)) return;
    seen = slot.run.load(std::memory_order_acquire);
    // A run taken back (or followed already by the next, whose number this
    // thread sees on its next look) is not this thread's to run.
    uint64_t handed = seen;
    if (!slot.ticket.compare_exchange_strong(handed, 0, std::memory_order_acq_rel)) continue;
    // The run's task and context were written before this thread's run
    // number, and stay until every thread handed a run has finished it.
    m_task(m_context, slot.index + m_first);
    if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      pthread_mutex_lock(&m_lock);
      pthread_cond_signal(&m_done);
      pthread_mutex_unlock(&m_lock);
    }
  }
}

void CWorkerPool::StartThreads(int want) {
  want = want > kHtThreadMax ? kHtThreadMax : want;
  // Threads are started before a run is handed out, under no lock: a
  // refused start leaves the remaining tasks to the calling thread.
  while (m_threads < want) {
    Slot& s = m_slots[m_threads];
    s.pool = this;
    s.index = m_threads;
    s.seen = s.run.load(std::memory_order_relaxed);
    if (pthread_create(&s.id, nullptr, &Entry, &s) != 0) break;
    ++m_threads;
  }
}

int CWorkerPool::Prepare(int n) {
  n = n > kHtThreadMax ? kHtThreadMax : n;
  StartThreads(n - 1);
  return n < 1 ? 1 : 1 + (n - 1 < m_threads ? n - 1 : m_threads);
}

void CWorkerPool::HandOut(int threads, int first, Task task, void* context) {
  m_task = task;
  m_context = context;
  m_first = first;
  m_pending.store(threads, std::memory_order_relaxed);
  ++m_generation;
  // Each thread taking part gets the run in its own slot: a thread still
  // looking sees it without any lock, a sleeping one is woken below.
  for (int t = 0; t < threads; ++t) {
    m_slots[t].ticket.store(m_generation, std::memory_order_relaxed);
    m_slots[t].run.store(m_generation, std::memory_order_release);
  }
  if (threads > 0) {
    pthread_mutex_lock(&m_lock);
    pthread_cond_broadcast(&m_wake);
    pthread_mutex_unlock(&m_lock);
  }
}

void CWorkerPool::Run(int n, Task task, void* context) {
  if (task == nullptr || n < 1) return;
  n = n > kHtThreadMax ? kHtThreadMax : n;
  const int threaded = Prepare(n) - 1;
  HandOut(threaded, 1, task, context);
  task(context, 0);
  for (int i = threaded + 1; i < n; ++i) task(context, i);
  Wait();
}

void CWorkerPool::RunShared(int n, Task task, void* context) {
  if (task == nullptr || n < 1) return;
  n = n > kHtThreadMax ? kHtThreadMax : n;
  const int threaded = Prepare(n) - 1;
  HandOut(threaded, 1, task, context);
  task(context, 0);
  Revoke(threaded);
  Wait();
}

void CWorkerPool::Revoke(int threads) {
  for (int t = 0; t < threads; ++t) {
    // Mostly taken already: a look costs less than an exchange on another
    // thread's line.
    uint64_t handed = m_generation;
    if (m_slots[t].ticket.load(std::memory_order_relaxed) != handed) continue;
    if (m_slots[t].ticket.compare_exchange_strong(handed, 0, std::memory_order_acq_rel))
      m_pending.fetch_sub(1, std::memory_order_acq_rel);
  }
}

bool CWorkerPool::Start(int n, Task task, void* context) {
  if (task == nullptr || n < 1 || n > kHtThreadMax) return false;
  StartThreads(n);
  if (m_threads < n) return false;
  HandOut(n, 0, task, context);
  return true;
}

void CWorkerPool::Wait() {
  LookWhile(m_looks, [&] { return m_pending.load(std::memory_order_acquire) > 0; });
  if (m_pending.load(std::memory_order_acquire) > 0) {
    pthread_mutex_lock(&m_lock);
    while (m_pending.load(std::memory_order_acquire) > 0) pthread_cond_wait(&m_done, &m_lock);
    pthread_mutex_unlock(&m_lock);
  }
}

void CWorkerPool::Stop() {
  if (m_threads == 0) return;
  pthread_mutex_lock(&m_lock);
  m_stop = true;
  pthread_cond_broadcast(&m_wake);
  pthread_mutex_unlock(&m_lock);
  for (int t = 0; t < m_threads; ++t) pthread_join(m_slots[t].id, nullptr);
  m_threads = 0;
  m_stop = false;
}
