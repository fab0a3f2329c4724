/*
 * Reads the time of day in milliseconds, tests intervals against it and sleeps.
 */
#include "httpclient/engine/Clock.h"

#include <sys/time.h>
#include <time.h>

namespace zrhttp {

std::int64_t KGTimerGetCurrent() {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) return 0;
  return static_cast<std::int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

bool KGTimerIsFiredWithStart(const std::int64_t* start, std::int32_t interval) {
  if (start == nullptr) return true;
  return KGTimerGetCurrent() > *start + interval;
}

void ZRSleep(std::int32_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in ts, so the loop resumes with the remainder,
  // not the full delay.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace zrhttp
