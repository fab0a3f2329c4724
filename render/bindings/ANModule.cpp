/*
 * Drives one instance of a dynamically loaded ink-consumption library: the methods call functions
 * bound under the slots of a name table and hand back their results, 0 meaning success. state_
 * remembers the last life-cycle step that succeeded, and repeat_ whether repeat mode was entered,
 * so that the job end can leave it.
 */
#include "render/bindings/ANModule.h"

// Binding order of the ink-consumption library; older libraries lack the two
// repeat-mode functions.
const COSModuleBase::API_NAME CANModule::kNames[ANSlot::Count] = {
    {"AnCreateInstance", true}, {"AnDeleteInstance", true},   {"AnStartJob", true},       {"AnEndJob", true},
    {"AnStartPage", true},      {"AnEndPage", true},          {"AnSetValue", true},       {"AnGetValue", true},
    {"AnAddDotCount", true},    {"AnStartRepeatMode", false}, {"AnEndRepeatMode", false},
};

CANModule::~CANModule() {
  // The base destructor unloads the library; an instance left behind would
  // leak and point into unloaded code.
  if (handle_ != nullptr) Call<decltype(&AnDeleteInstance)>(ANSlot::DeleteInstance, handle_);
}

// state_ moves only on success: if AnStartPage fails after a started job, it stays at kJobStarted.
template <typename Fn>
int32_t CANModule::Step(int slot, State next) {
  const int32_t r = Checked<Fn>(slot, handle_);
  if (r == 0) state_ = next;
  return r;
}

// Calling this again replaces the instance. The old handle is cleared whatever its deletion
// returns, so it is not deleted a second time.
int32_t CANModule::CreatInstance(const char* resource_path) {
  if (handle_ != nullptr) {
    Call<decltype(&AnDeleteInstance)>(ANSlot::DeleteInstance, handle_);
    handle_ = nullptr;
  }
  // Set before the attempt, so a failed creation leaves kNoInstance.
  state_ = kNoInstance;
  const int32_t r = Checked<decltype(&AnCreateInstance)>(ANSlot::CreateInstance, &handle_, resource_path);
  if (r == 0) state_ = kCreated;
  return r;
}

// On failure the handle is kept, so the destructor or the next CreatInstance tries the deletion
// again.
int32_t CANModule::DeleteInstance() {
  const int32_t r = Checked<decltype(&AnDeleteInstance)>(ANSlot::DeleteInstance, handle_);
  if (r == 0) {
    handle_ = nullptr;
    state_ = kNoInstance;
  }
  return r;
}

int32_t CANModule::StartJob() { return Step<decltype(&AnStartJob)>(ANSlot::StartJob, kJobStarted); }
int32_t CANModule::StartPage() { return Step<decltype(&AnStartPage)>(ANSlot::StartPage, kPageStarted); }
int32_t CANModule::EndPage() { return Step<decltype(&AnEndPage)>(ANSlot::EndPage, kPageEnded); }

int32_t CANModule::EndJob() {
  // A job must not end inside repeat mode; a failure to leave it is not the
  // job end's failure.
  if (repeat_ != 0 && IsBound(ANSlot::EndRepeatMode) &&
      Call<decltype(&AnEndRepeatMode)>(ANSlot::EndRepeatMode, handle_) == 0) {
    // If leaving fails, repeat_ stays set and AnEndJob is called all the same.
    repeat_ = 0;
  }
  return Step<decltype(&AnEndJob)>(ANSlot::EndJob, kJobEnded);
}

int32_t CANModule::SetValue(AnParamId id, const void* data, int count) {
  return Checked<decltype(&AnSetValue)>(ANSlot::SetValue, handle_, id, data, count);
}

int32_t CANModule::GetValue(AnParamId id, void* out, int* count) {
  return Checked<decltype(&AnGetValue)>(ANSlot::GetValue, handle_, id, out, count);
}

int32_t CANModule::AddDotCount(int inks, const unsigned long long* counts) {
  return Checked<decltype(&AnAddDotCount)>(ANSlot::AddDotCount, handle_, inks, counts);
}

int32_t CANModule::StartRepeatMode() {
  // With a library that lacks this function the caller still gets success, but repeat_ is not set
  // here, so EndJob is given nothing to leave.
  if (!IsBound(ANSlot::StartRepeatMode)) return 0;
  const int32_t r = Checked<decltype(&AnStartRepeatMode)>(ANSlot::StartRepeatMode, handle_);
  if (r == 0) repeat_ = 1;
  return r;
}

int32_t CANModule::EndRepeatMode() {
  if (!IsBound(ANSlot::EndRepeatMode)) return 0;
  const int32_t r = Checked<decltype(&AnEndRepeatMode)>(ANSlot::EndRepeatMode, handle_);
  // A failed call leaves repeat_ as it was; if it was 1, EndJob tries once more.
  if (r == 0) repeat_ = 0;
  return r;
}
