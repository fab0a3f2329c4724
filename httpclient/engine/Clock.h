// Time helpers of the HTTP library, and the clock seam through which tests
// run the library's pauses on a fake clock.
#pragma once
#include <cstdint>

namespace zrhttp {

// Milliseconds since the epoch from the time of day; 0 when unreadable.
std::int64_t KGTimerGetCurrent();
// True when now is strictly later than *start + interval.
bool KGTimerIsFiredWithStart(const std::int64_t* start, std::int32_t interval);
void ZRSleep(std::int32_t milliseconds);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() = 0;
  virtual void SleepMs(std::int32_t ms) = 0;
};

}  // namespace zrhttp
