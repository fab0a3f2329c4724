/*
 * Decides from one table whether a call kind is allowed in the current state and which state
 * follows. Checking leaves the state alone; the change looks the kind up again and stores the
 * result.
 */
#include "render/state/CorvelState.h"

namespace {
constexpr int32_t kRefused = -1;
// Both markers are negative, so neither can be mistaken for a state 0..6.
constexpr int32_t kStay = -2;

// One row per state, one column per call kind 0..16.
// Queries (12, 14, 15, 16) stay wherever an instance exists; set value (13)
// stays everywhere except inside a page.
constexpr int32_t R = kRefused;
constexpr int32_t S = kStay;
// Kind 5 leads from 2 to 3, but from 4 to 5; kind 6 then gives 6, which only kinds 9 and 10 leave.
constexpr int32_t kTable[7][17] = {
    //   0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16
    /*0*/ {1, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R},
    /*1*/ {R, R, 2, R, R, R, R, R, R, R, R, R, S, S, S, S, S},
    /*2*/ {R, R, R, R, 1, 3, R, R, 4, R, R, R, S, S, S, S, S},
    /*3*/ {R, R, R, R, R, R, 2, R, R, R, R, S, S, R, S, S, S},
    /*4*/ {R, R, R, R, R, 5, R, R, R, R, 2, R, S, S, S, S, S},
    /*5*/ {R, R, R, R, R, R, 6, R, R, R, R, S, S, R, S, S, S},
    /*6*/ {R, R, R, R, R, R, R, R, R, 4, 2, R, S, S, S, S, S},
};
}  // namespace

int32_t CCorvelState::NextState(int32_t state, int32_t kind) {
  if (state < 0 || state > 6 || kind < 0 || kind > 16) return kRefused;
  int32_t next = kTable[state][kind];
  // Resolved here, so callers get a real state or -1, never the stay marker.
  return next == kStay ? state : next;
}

int32_t CCorvelState::CheckState(ZRHR_API_TYPE kind) const {
  return NextState(state_, kind) == kRefused ? kOutOfOrder : 0;
}

int32_t CCorvelState::ChangeNextState(ZRHR_API_TYPE kind) {
  int32_t next = NextState(state_, kind);
  // Returning before the store keeps -1 out of `state_`, where it would make every later call
  // refused.
  if (next == kRefused) return kOutOfOrder;
  state_ = next;
  return 0;
}
