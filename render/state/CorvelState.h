// Enforces the order in which a host may call the rendering interface.
// An operation checks its call kind first, does its work, and commits the
// transition only when the work succeeded, so a failed call leaves the state
// unchanged and the host may retry it.
#pragma once
#include <cstdint>
#include "render/api/ZRHR_Types.h"

enum ZRHR_API_TYPE : int32_t {
  ZRHR_API_CREATE_INSTANCE = 0,
  ZRHR_API_START_JOB = 2,
  ZRHR_API_END_JOB = 4,
  ZRHR_API_START_PAGE = 5,
  ZRHR_API_END_PAGE = 6,
  ZRHR_API_START_REPEAT = 8,
  ZRHR_API_DO_REPEAT = 9,
  ZRHR_API_END_REPEAT = 10,
  ZRHR_API_BAND = 11,
  ZRHR_API_GET_VALUE = 12,
  ZRHR_API_SET_VALUE = 13,
  ZRHR_API_ENUM_PM_INDEX = 14,
  ZRHR_API_ENUM_PM_INFO_ID = 15,
  ZRHR_API_GET_PM_INFO_VALUE = 16,
};

class CCorvelState {
 public:
  enum State : int32_t {
    kNoInstance = 0,
    kInstance = 1,
    kJob = 2,
    kPage = 3,
    kRepeat = 4,
    kRepeatPage = 5,
    kRepeatPageEnded = 6,
  };
  static constexpr int32_t kOutOfOrder = ZRHR_ERR_ORDER;

  CCorvelState() = default;
  virtual ~CCorvelState() = default;

  int32_t CheckState(ZRHR_API_TYPE kind) const;
  int32_t ChangeNextState(ZRHR_API_TYPE kind);
  int32_t GetState() const { return state_; }

  // Runs one instance operation under the call-order rules: a refused call
  // returns 0x01000000 without running the work; the transition is committed
  // only when the work returns 0, so a failed call can be retried.
  template <class Work>
  int32_t Run(ZRHR_API_TYPE kind, Work&& work) {
    int32_t r = CheckState(kind);
    if (r != 0) return r;
    r = work();
    if (r != 0) return r;
    return ChangeNextState(kind);
  }

  // Next state for a call kind in a state, or -1 when the call is refused.
  static int32_t NextState(int32_t state, int32_t kind);

 private:
  int32_t state_ = kNoInstance;
};
