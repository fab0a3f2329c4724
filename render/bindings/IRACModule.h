// Run-time binding of the microweave library's MWIF_* interface.
#pragma once
#include <cstdint>

#include "microweave/api/MWIF_API.h"
#include "render/bindings/BoundModule.h"

enum MWIF_SLOT { MW_Initialize, MW_DoMicroWeave, MW_MoveDown, MW_Terminate, MW_Flush, MW_SLOT_COUNT };

// Wrappers pass their arguments on and return the library's result unchanged.
// MWIF_MoveDown is required but never called.
class CIRACModule : public CBoundModule<MW_SLOT_COUNT> {
 public:
  static const API_NAME kNames[MW_SLOT_COUNT];

  explicit CIRACModule(const char* path) : CBoundModule(path, kNames) {}

  int32_t Initialize(void** handle, MW_INIT_PARAM_ST* init) const {
    return Call<decltype(&MWIF_Initialize)>(MW_Initialize, handle, init);
  }
  int32_t DoMicroWeave(void* h, MW_DO_PARAM_ST* param) const {
    return Call<decltype(&MWIF_DoMicroWeave)>(MW_DoMicroWeave, h, param);
  }
  int32_t Terminate(void* h, int32_t flag) const { return Call<decltype(&MWIF_Terminate)>(MW_Terminate, h, flag); }
  int32_t Flush(void* h) const { return Call<decltype(&MWIF_Flush)>(MW_Flush, h); }
};
