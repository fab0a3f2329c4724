// Run-time binding of the microweave library's MWIF_* interface.
#pragma once
#include <cstdint>

#include "microweave/api/MWIF_API.h"
#include "render/bindings/BoundModule.h"
#include "render/pagerecords/BuildVariant.h"

// Slot of each bound name, in binding order.
struct MWSlot {
  enum : int { Initialize, DoMicroWeave, MoveDown, Terminate, Flush, Count };
};

// Wrappers pass their arguments on and return the library's result unchanged.
// MWIF_MoveDown is required but never called.
class CIRACModule : public CBoundModule<MWSlot::Count> {
 public:
  static const API_NAME kNames[MWSlot::Count];

  explicit CIRACModule(const char* path) : CBoundModule(path, kNames) {}

  int32_t Initialize(void** handle, MW_INIT_PARAM_ST* init) const {
    return Call<decltype(&MWIF_Initialize)>(MWSlot::Initialize, handle, init);
  }
  int32_t DoMicroWeave(void* h, MW_DO_PARAM_ST* param) const {
    return Call<decltype(&MWIF_DoMicroWeave)>(MWSlot::DoMicroWeave, h, param);
  }
  int32_t Terminate(void* h, int32_t flag) const { return Call<decltype(&MWIF_Terminate)>(MWSlot::Terminate, h, flag); }
  // The Q3 library has no MWIF_Flush: its slot stays unbound there.
#if ZR_RDQ3
  int32_t Flush(void*) const { return kUnbound; }
#else
  int32_t Flush(void* h) const { return Call<decltype(&MWIF_Flush)>(MWSlot::Flush, h); }
#endif
};
