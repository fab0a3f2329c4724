#include "tdff/support/Sync.h"

#include <cerrno>
#include <ctime>

int ht_cs_enter(pthread_mutex_t* mutex) {
  if (mutex != nullptr) pthread_mutex_lock(mutex);
  return 1;
}

void ht_cs_leave(pthread_mutex_t* mutex) {
  if (mutex != nullptr) pthread_mutex_unlock(mutex);
}

int ht_sleep(int milliseconds) {
  if (milliseconds <= 0) return 0;
  // nanosleep has no one-second limit and no overflow for long waits.
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}
