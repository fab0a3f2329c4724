// Run-time binding of the ink-consumption library's An* interface. Unlike the
// other two bindings it holds the library instance itself and records how far
// the instance got.
#pragma once
#include <cstdint>

#include "inkestimate/api/AN_API.h"
#include "render/bindings/BoundModule.h"

// Slot of each bound name, in binding order.
struct ANSlot {
  enum : int {
    CreateInstance,
    DeleteInstance,
    StartJob,
    EndJob,
    StartPage,
    EndPage,
    SetValue,
    GetValue,
    AddDotCount,
    StartRepeatMode, /* optional */
    EndRepeatMode,   /* optional */
    Count
  };
};

// Every member returns 0 on success and kUnbound (0x7F000000) when its
// function is unbound or fails; the library's own code is not kept.
class CANModule : public CBoundModule<ANSlot::Count> {
 public:
  static const API_NAME kNames[ANSlot::Count];

  // The last successful step.
  enum State { kNoInstance = 0, kCreated = 1, kJobStarted = 2, kPageStarted = 3, kPageEnded = 4, kJobEnded = 5 };

  explicit CANModule(const char* path) : CBoundModule(path, kNames) {}
  // Deletes an instance that is still held, while its code is still loaded.
  ~CANModule() override;

  // Deletes a held instance first (forgetting it whatever the result), then
  // creates a new one from the resource file.
  int32_t CreatInstance(const char* resource_path);
  int32_t DeleteInstance();
  int32_t StartJob();
  int32_t StartPage();
  int32_t EndPage();
  // Leaves repeat mode first when it is on.
  int32_t EndJob();
  int32_t SetValue(AnParamId id, const void* data, int count);
  int32_t GetValue(AnParamId id, void* out, int* count);
  int32_t AddDotCount(int inks, const unsigned long long* counts);
  // Without the optional functions these succeed and change nothing.
  int32_t StartRepeatMode();
  int32_t EndRepeatMode();
  // Repeats are counted by the library's pages; nothing to do here.
  int32_t DoRepeat() { return 0; }

  void* GetHandle() const { return handle_; }
  int GetState() const { return state_; }
  bool IsRepeatMode() const { return repeat_ != 0; }

 private:
  // kUnbound for an unbound function or a non-zero result, else 0.
  template <typename Fn, typename... Args>
  int32_t Checked(int slot, Args... args) {
    return Call<Fn>(slot, args...) == 0 ? 0 : kUnbound;
  }
  // A state step: on success the state becomes next.
  template <typename Fn>
  int32_t Step(int slot, State next);

  void* handle_ = nullptr;
  int32_t state_ = kNoInstance;
  int32_t repeat_ = 0;
};
