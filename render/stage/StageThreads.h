// Thread and lock helpers of the plug-in's worker pools: joinable POSIX
// threads started from a small record, and default mutexes.
#pragma once
#include <pthread.h>

#include <cstdint>

struct CTHREAD_STRUCT_tag {
  pthread_t id{};
  void* (*entry)(void*) = nullptr;
  void* argument = nullptr;
  int32_t status = 0;
};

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
