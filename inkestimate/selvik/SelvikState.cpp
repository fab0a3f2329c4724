/*
 * Implements the accepted moves between idle, job, page and repeat-mode states by swapping the
 * instance's state pointer. A plain job goes Init, Job, Page and back; repeat mode adds a second
 * loop, RepMode and RepPage, entered from and left to Job. EndPage therefore returns to the state
 * its page was started from.
 */
#include "inkestimate/selvik/SelvikState.h"

#include "inkestimate/selvik/Selvik.h"

namespace selvik {

// Derived states do not inherit the friendship Selvik grants this class, so they reach state_
// through here.
void SelvikState::ChangeState(Selvik& instance, SelvikState* next) { instance.state_ = next; }

namespace {
template <typename T>
SelvikState* Single() {
  static T s_instance;
  return &s_instance;
}

// ChangeState is protected and out of reach of a free function, so the calling member passes it
// in.
std::int32_t Move(Selvik& instance, SelvikState* next, void (*change)(Selvik&, SelvikState*)) {
  change(instance, next);
  return 0;
}
}  // namespace

SelvikState* SelvikState_Init::Instance() { return Single<SelvikState_Init>(); }
SelvikState* SelvikState_Job::Instance() { return Single<SelvikState_Job>(); }
SelvikState* SelvikState_Page::Instance() { return Single<SelvikState_Page>(); }
SelvikState* SelvikState_RepMode::Instance() { return Single<SelvikState_RepMode>(); }
SelvikState* SelvikState_RepPage::Instance() { return Single<SelvikState_RepPage>(); }

std::int32_t SelvikState_Init::StartJob(Selvik& s) { return Move(s, SelvikState_Job::Instance(), ChangeState); }
std::int32_t SelvikState_Job::EndJob(Selvik& s) { return Move(s, SelvikState_Init::Instance(), ChangeState); }
std::int32_t SelvikState_Job::StartPage(Selvik& s) { return Move(s, SelvikState_Page::Instance(), ChangeState); }
std::int32_t SelvikState_Job::StartRepeatMode(Selvik& s) {
  return Move(s, SelvikState_RepMode::Instance(), ChangeState);
}
std::int32_t SelvikState_Page::EndPage(Selvik& s) { return Move(s, SelvikState_Job::Instance(), ChangeState); }
std::int32_t SelvikState_RepMode::StartPage(Selvik& s) {
  return Move(s, SelvikState_RepPage::Instance(), ChangeState);
}
std::int32_t SelvikState_RepMode::EndRepeatMode(Selvik& s) {
  return Move(s, SelvikState_Job::Instance(), ChangeState);
}
std::int32_t SelvikState_RepPage::EndPage(Selvik& s) {
  return Move(s, SelvikState_RepMode::Instance(), ChangeState);
}

}  // namespace selvik
