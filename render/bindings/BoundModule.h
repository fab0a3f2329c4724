// Common body of the three library bindings: a table of names bound in table
// order into one slot each, and a typed call through a slot.
#pragma once
#include <cstdint>

#include "render/loader/OSModuleBase.h"
#include "render/api/ZRHR_Types.h"

template <int N>
class CBoundModule : public COSModuleBase {
 public:
  // Calling through a slot that Open did not fill (no Open yet, a failed Open,
  // an absent optional name) gives this instead of a jump through null.
  static constexpr int32_t kUnbound = ZRHR_ERR_INTERNAL;
  static constexpr int kCount = N;

  // 0 when the library is loaded and every required name is bound; -1 when
  // the library cannot be loaded; -2 when a required name is missing.
  int Open() override { return LoadAndBind(table_, N, slots_, &missing_); }

  // The first required name that the library lacked at the last Open, else null.
  const char* GetMissingName() const { return missing_; }
  bool IsBound(int slot) const { return slot >= 0 && slot < N && slots_[slot] != nullptr; }

 protected:
  CBoundModule(const char* path, const API_NAME (&table)[N]) : COSModuleBase(path), table_(table) {}

  // Fn is the library function's pointer type, taken from its prototype so
  // that a wrapper cannot drift from the library's signature.
  template <typename Fn, typename... Args>
  int32_t Call(int slot, Args... args) const {
    void* p = slots_[slot];
    if (p == nullptr) return kUnbound;
    return reinterpret_cast<Fn>(p)(args...);
  }

 private:
  const API_NAME* table_;
  void* slots_[N] = {};
  const char* missing_ = nullptr;
};
