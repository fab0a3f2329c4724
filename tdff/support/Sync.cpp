#include "tdff/support/Sync.h"

#include <unistd.h>

int ht_cs_enter(pthread_mutex_t* mutex) {
  if (mutex != nullptr) pthread_mutex_lock(mutex);
  return 1;
}

void ht_cs_leave(pthread_mutex_t* mutex) {
  if (mutex != nullptr) pthread_mutex_unlock(mutex);
}

int ht_sleep(int milliseconds) {
  if (milliseconds > 0) ::usleep(static_cast<useconds_t>(milliseconds) * 1000u);
  return 0;
}
