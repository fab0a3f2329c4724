// The exports (five, or four without Flush in the older generation): check the handle, trace, run the controller, trace the
// result.
#include <cstddef>
#include <new>

#include "microweave/api/MWIF_API.h"
#include "microweave/controller/Controller.h"

namespace {
CIRACModuleController* Of(void* h) { return static_cast<CIRACModuleController*>(h); }

// Memory the engine's containers could not have ends the call with the
// memory code: no exception leaves the library.
template <class F>
int32_t Guarded(F call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return MWIF_ERR_MEMORY;
  }
}

// The records are laid out by the caller: the older generation's ends with
// the error text, its size and the log object, without the two ESC i fields.
static_assert(offsetof(MW_INIT_PARAM_ST, errText) ==
              offsetof(MW_INIT_PARAM_ST, p_conv_info) + sizeof(void*) + (ZR_MWQ3 ? 0 : 2 * sizeof(int32_t)));
static_assert(offsetof(MW_INIT_PARAM_ST, log) == offsetof(MW_INIT_PARAM_ST, errTextSize) + sizeof(void*));
static_assert(sizeof(MW_INIT_PARAM_ST) == offsetof(MW_INIT_PARAM_ST, log) + sizeof(void*));
static_assert(offsetof(MW_DO_PARAM_ST, data) == 2 * sizeof(int32_t) &&
              sizeof(MW_DO_PARAM_ST) == offsetof(MW_DO_PARAM_ST, bPageEnd) + sizeof(int32_t));
}  // namespace

extern "C" {

MWIF_EXPORT int32_t MWIF_Initialize(void** handle, MW_INIT_PARAM_ST* init) {
  if (handle == nullptr || init == nullptr) return MWIF_ERR_PARAM;
  CIRACModuleController* c = Of(*handle);
  if (c == nullptr) {
    c = new (std::nothrow) CIRACModuleController;
    if (c == nullptr) return MWIF_ERR_MEMORY;
  }
  const int32_t r = Guarded([&] {
    c->Trace().SetLogPtr(static_cast<CLog*>(init->log));
    c->Trace().DumpAPI_Initialize(init);
    return c->Initialize(init);
  });
  if (r != 0) {
    delete c;
    *handle = nullptr;
    return r;
  }
  *handle = c;
  c->Trace().DumpAPI_ReturnCode(0);
  return 0;
}

MWIF_EXPORT int32_t MWIF_DoMicroWeave(void* handle, MW_DO_PARAM_ST* param) {
  if (handle == nullptr) return MWIF_ERR_PARAM;
  return Guarded([&] {
    Of(handle)->Trace().DumpAPI_DoMicroWeave(param);
    const int32_t r = Of(handle)->DoMicroWeave(param);
    Of(handle)->Trace().DumpAPI_ReturnCode(r);
    return r;
  });
}

MWIF_EXPORT int32_t MWIF_MoveDown(void* handle, int32_t lines, int32_t position) {
  if (handle == nullptr) return MWIF_ERR_PARAM;
  return Guarded([&] {
    Of(handle)->Trace().DumpAPI_MoveDown();
    const int32_t r = Of(handle)->MoveDown(lines, position);
    Of(handle)->Trace().DumpAPI_ReturnCode(r);
    return r;
  });
}

MWIF_EXPORT int32_t MWIF_Terminate(void* handle, int32_t) {
  if (handle == nullptr) return MWIF_ERR_PARAM;
  CIRACModuleController* c = Of(handle);
  const int32_t r = Guarded([&] {
    c->Trace().DumpAPI_Terminate();
    c->EndJob();
    c->Trace().DumpAPI_ReturnCode(0);
    return 0;
  });
  delete c;
  return r;
}

#if !ZR_MWQ3
MWIF_EXPORT int32_t MWIF_Flush(void* handle) {
  if (handle == nullptr) return MWIF_ERR_PARAM;
  return Guarded([&] { return Of(handle)->Flush(); });
}
#endif

}  // extern "C"
