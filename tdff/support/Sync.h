// Mutex guard pair and sleep used by the log writer and the worker threads.
#pragma once
#include <pthread.h>

int ht_cs_enter(pthread_mutex_t* mutex);
void ht_cs_leave(pthread_mutex_t* mutex);
int ht_sleep(int milliseconds);
