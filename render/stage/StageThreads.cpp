#include "render/stage/StageThreads.h"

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
