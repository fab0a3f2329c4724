// The binding table that the loader tests bind against the stub libraries.
#pragma once
#include "render/loader/OSModuleBase.h"

inline constexpr COSModuleBase::API_NAME kStubNames[] = {
    {"zr_stub_alpha", true},
    {"zr_stub_beta", true},
    {"zr_stub_gamma", true},
    {"zr_stub_delta", false},  // optional and never exported
};
inline constexpr int kStubNameCount = static_cast<int>(sizeof kStubNames / sizeof kStubNames[0]);

class CStubModule : public COSModuleBase {
 public:
  explicit CStubModule(const char* path) : COSModuleBase(path) {}
  int Open() override { return LoadAndBind(kStubNames, kStubNameCount, api, &missing); }
  int Call(int i) const { return reinterpret_cast<int (*)()>(api[i])(); }

  void* api[kStubNameCount] = {};
  const char* missing = nullptr;
};
