// Every state against every call kind, with the expected outcome written out
// as the host sees it, followed by whole call sequences.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "render/state/CorvelState.h"

namespace {
// Reaches a state through real transitions, as a host would.
CCorvelState At(int32_t state) {
  // The shortest call sequence from a new object to each state. State 6 is reached only by ending
  // a page in repeat mode. A new state needs its own entry, because at() throws for a missing key.
  static const std::map<int32_t, std::vector<ZRHR_API_TYPE>> kPaths = {
      {0, {}},
      {1, {ZRHR_API_CREATE_INSTANCE}},
      {2, {ZRHR_API_CREATE_INSTANCE, ZRHR_API_START_JOB}},
      {3, {ZRHR_API_CREATE_INSTANCE, ZRHR_API_START_JOB, ZRHR_API_START_PAGE}},
      {4, {ZRHR_API_CREATE_INSTANCE, ZRHR_API_START_JOB, ZRHR_API_START_REPEAT}},
      {5, {ZRHR_API_CREATE_INSTANCE, ZRHR_API_START_JOB, ZRHR_API_START_REPEAT, ZRHR_API_START_PAGE}},
      {6, {ZRHR_API_CREATE_INSTANCE, ZRHR_API_START_JOB, ZRHR_API_START_REPEAT, ZRHR_API_START_PAGE,
           ZRHR_API_END_PAGE}},
  };
  CCorvelState s;
  // EXPECT does not stop the helper, so a refused step is reported here and the caller still gets
  // an object, in the wrong state.
  for (auto k : kPaths.at(state)) EXPECT_EQ(s.ChangeNextState(k), 0);
  EXPECT_EQ(s.GetState(), state);
  return s;
}

struct Row {
  int32_t state;
  // A kind missing from the map must be refused. A kind mapped to the row's own state is allowed
  // and does not move.
  std::map<int32_t, int32_t> allowed;  // call kind -> next state
};

// Kinds allowed in every state but 0, whose row is written without With. Must stay defined above
// kRows, which reads it during initialization.
const std::set<int32_t> kQueries = {12, 14, 15, 16};

// Works on its own copy of the moves. With(3, {{6, 2}, {11, 3}}, false) yields 6 to 2, 11 to 3,
// and 12, 14, 15 and 16 to 3; kind 13 stays absent and so is refused.
std::map<int32_t, int32_t> With(int32_t state, std::map<int32_t, int32_t> moves, bool set_value) {
  for (int32_t q : kQueries) moves[q] = state;
  if (set_value) moves[13] = state;
  return moves;
}

// Kind 13 is refused in states 3 and 5, while a page is open. Kinds 1, 3 and 7 are in no row, so
// every state must refuse them.
const Row kRows[] = {
    {0, {{0, 1}}},
    {1, With(1, {{2, 2}}, true)},
    {2, With(2, {{4, 1}, {5, 3}, {8, 4}}, true)},
    {3, With(3, {{6, 2}, {11, 3}}, false)},
    {4, With(4, {{5, 5}, {10, 2}}, true)},
    {5, With(5, {{6, 6}, {11, 5}}, false)},
    {6, With(6, {{9, 4}, {10, 2}}, true)},
};
}  // namespace

TEST(CallOrder, EveryStateTimesEveryCallKind) {
  for (const Row& row : kRows) {
    for (int32_t kind = 0; kind <= 16; ++kind) {
      SCOPED_TRACE(testing::Message() << "state " << row.state << " kind " << kind);
      // A new machine for each pair, since an accepted call moves the state and would spoil the
      // next kind's check.
      CCorvelState s = At(row.state);
      auto it = row.allowed.find(kind);
      auto k = static_cast<ZRHR_API_TYPE>(kind);
      if (it == row.allowed.end()) {
        EXPECT_EQ(s.CheckState(k), 0x01000000);
        EXPECT_EQ(s.ChangeNextState(k), 0x01000000);
        EXPECT_EQ(s.GetState(), row.state);
      } else {
        EXPECT_EQ(s.CheckState(k), 0);
        EXPECT_EQ(s.GetState(), row.state) << "a check never moves";
        EXPECT_EQ(s.ChangeNextState(k), 0);
        EXPECT_EQ(s.GetState(), it->second);
      }
    }
  }
}

TEST(CallOrder, StatesOutsideTheTableRefuseEverything) {
  for (int32_t kind = 0; kind <= 16; ++kind) {
    // NextState reports a refusal as -1, where CheckState and ChangeNextState return 0x01000000.
    // The values tried lie just outside states 0 to 6, and outside kinds 0 to 16.
    EXPECT_EQ(CCorvelState::NextState(7, kind), -1);
    EXPECT_EQ(CCorvelState::NextState(-1, kind), -1);
  }
  EXPECT_EQ(CCorvelState::NextState(2, 17), -1);
  EXPECT_EQ(CCorvelState::NextState(2, -3), -1);
}

TEST(CallOrder, RepeatRunOfThreePrints) {
  CCorvelState s = At(2);
  ASSERT_EQ(s.ChangeNextState(ZRHR_API_START_REPEAT), 0);
  EXPECT_EQ(s.CheckState(ZRHR_API_DO_REPEAT), 0x01000000) << "no repeat before a page ended";
  for (int print = 0; print < 3; ++print) {
    ASSERT_EQ(s.ChangeNextState(ZRHR_API_START_PAGE), 0);
    ASSERT_EQ(s.ChangeNextState(ZRHR_API_BAND), 0);
    EXPECT_EQ(s.CheckState(ZRHR_API_SET_VALUE), 0x01000000);
    EXPECT_EQ(s.CheckState(ZRHR_API_GET_VALUE), 0);
    ASSERT_EQ(s.ChangeNextState(ZRHR_API_END_PAGE), 0);
    EXPECT_EQ(s.CheckState(ZRHR_API_END_JOB), 0x01000000) << "end job refused in repeat mode";
    // Prints one and two go 4, 5, 5, 6 and back to 4. The third stays in 6, from which END_REPEAT
    // leads to 2 and END_JOB to 1.
    if (print < 2) {
      ASSERT_EQ(s.ChangeNextState(ZRHR_API_DO_REPEAT), 0);
    }
  }
  ASSERT_EQ(s.ChangeNextState(ZRHR_API_END_REPEAT), 0);
  EXPECT_EQ(s.ChangeNextState(ZRHR_API_END_JOB), 0);
  EXPECT_EQ(s.GetState(), 1);
}

// An operation whose work fails leaves the state where it was: the host may
// retry the call or make any call the unchanged state allows.
TEST(CallOrder, FailedWorkKeepsTheStateForARetry) {
  struct Step {
    int32_t state;
    ZRHR_API_TYPE kind;
    int32_t next;  // the state after the call's work succeeded
  };
  const Step kSteps[] = {{1, ZRHR_API_START_JOB, 2},  {2, ZRHR_API_START_PAGE, 3}, {3, ZRHR_API_END_PAGE, 2},
                         {3, ZRHR_API_BAND, 3},       {2, ZRHR_API_END_JOB, 1},    {4, ZRHR_API_START_PAGE, 5},
                         {5, ZRHR_API_END_PAGE, 6},   {6, ZRHR_API_DO_REPEAT, 4},  {2, ZRHR_API_START_REPEAT, 4}};
  for (const Step& step : kSteps) {
    SCOPED_TRACE(testing::Message() << "state " << step.state << " kind " << step.kind);
    CCorvelState s = At(step.state);
    int runs = 0;
    // The work's own error code comes back unchanged, and the same kind must then be accepted
    // again from the same state.
    EXPECT_EQ(s.Run(step.kind, [&] { ++runs; return 0x0A000000; }), 0x0A000000);
    EXPECT_EQ(s.GetState(), step.state);
    EXPECT_EQ(s.Run(step.kind, [&] { ++runs; return 0; }), 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(s.GetState(), step.next);
  }
  // After a failed page start the instance is still between pages.
  CCorvelState s = At(2);
  ASSERT_NE(s.Run(ZRHR_API_START_PAGE, [] { return 0x03000000; }), 0);
  // END_JOB is allowed in state 2 but not in 3, so its success shows the failed page start did not
  // advance.
  EXPECT_EQ(s.Run(ZRHR_API_END_JOB, [] { return 0; }), 0);
  EXPECT_EQ(s.GetState(), 1);
}

TEST(CallOrder, RefusedCallsDoNoWork) {
  CCorvelState s = At(2);
  bool ran = false;
  // Bands are accepted only in states 3 and 5. The work would return 0, so the refusal code can
  // come only from the state check.
  EXPECT_EQ(s.Run(ZRHR_API_BAND, [&] { ran = true; return 0; }), 0x01000000);
  EXPECT_FALSE(ran);
  EXPECT_EQ(s.GetState(), 2);
}

