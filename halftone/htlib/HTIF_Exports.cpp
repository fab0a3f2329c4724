// The halftone library's 26 exports (18 in the older generation's library,
// ZR_HTQ3). Each one checks the handle and its arguments, traces the call,
// hands it to the module controller and turns anything thrown into the
// library's result code.
#include <cstddef>
#include <new>

#include "halftone/api/HTIF_API.h"
#include "halftone/api/ZrhrException.h"
#include "halftone/htlib/HTModuleController.h"
#include "tdff/support/Log.h"

#if ZR_HTQ3
// The older generation's initialisation record: the current one cut off
// after the set-value callback, as that generation's plug-in fills it.
static_assert(offsetof(HT_INIT_PARAM_ST, get_value_func) == 8);
// Compile-time checks on the record's binary layout. The host fills this record and the library
// reads it by these offsets, so inserting, resizing or reordering a field ahead of one of them
// stops the build here instead of making the library read the wrong bytes at run time.
static_assert(offsetof(HT_INIT_PARAM_ST, image_info_num) == 40);
static_assert(offsetof(HT_INIT_PARAM_ST, p_base_info) == 48);
static_assert(offsetof(HT_INIT_PARAM_ST, ht_conv_index) == 72);
static_assert(offsetof(HT_INIT_PARAM_ST, p_ccc_info) == 80);
static_assert(offsetof(HT_INIT_PARAM_ST, cmm_subtype_proper) == 92);
static_assert(offsetof(HT_INIT_PARAM_ST, p_log) == 104);
static_assert(offsetof(HT_INIT_PARAM_ST, ht_mode) == 112);
static_assert(offsetof(HT_INIT_PARAM_ST, p_set_value_param) == 128);
static_assert(offsetof(HT_INIT_PARAM_ST, set_value_func) == 136);
// The callback is the record's last field: it starts at 136, takes 8 bytes as a 64-bit pointer and
// ends at 144. A field added to the shared record for the current generation has to be left out
// when ZR_HTQ3 is set, or this size no longer holds.
static_assert(sizeof(HT_INIT_PARAM_ST) == 144);
#endif

namespace {

// Unchecked cast. It is valid only for a pointer that HTIF_Initialize stored, which is held as the
// base class pointer for both controller kinds, so casting back to the base gives the right
// address. Null stays null, which HTIF_Initialize uses to tell a first call.
CHTModuleController* Ctl(void* handle) { return static_cast<CHTModuleController*>(handle); }

// Runs a callable and returns its result, or a result code for whatever it throws, because no
// exception may cross the C interface into the host. Only code inside the callable is covered; the
// trace calls made around it are not.
template <class F>
int32_t Guard(F&& f) {
  try {
    return f();
  } catch (const ZrhrException& e) {
    // The library's own exception already carries a result code, so that code reaches the host as
    // it is. The catch-all has to stay the last handler.
    return static_cast<int32_t>(e.GetCode());
  } catch (const std::bad_alloc&) {
    return HTIF_ERR_MEMORY;
  } catch (...) {
    return HTIF_ERR_INTERNAL;
  }
}

// Header, the call, the return-code line.
template <class F>
int32_t Traced(void* handle, const char* name, F&& f) {
  CHTDebugLog& log = Ctl(handle)->Log();
  log.DumpAPI_Header(name);
  // Callers write their result values to the trace inside the callable, which places those lines
  // between the header and the return code. If the controller throws, the value lines are skipped,
  // but the return-code line still closes the block because Guard has turned the throw into a
  // code.
  const int32_t r = Guard(f);
  log.DumpAPI_ReturnCode(r);
  return r;
}

}  // namespace

extern "C" {

// The handle is both input and output. With *handle null a controller is created; otherwise the
// existing one is initialised again with the new record. The caller must therefore set it to null
// before the first call.
HTIF_EXPORT int32_t HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* init) {
  if (handle == nullptr || init == nullptr) return HTIF_ERR_PARAM;
  CHTModuleController* ctl = Ctl(*handle);
  if (ctl == nullptr) {
#if ZR_HTQ3
    // One controller kind over one engine; the record has no stacked switch.
    ctl = new (std::nothrow) CNormalHTModuleController();
#else
    // Only the value 1 selects the stacked controller; 0 or 2, for example, gives the normal one.
    // The choice is made at creation alone, so initialising an existing handle again keeps its
    // kind whatever the new record says. The cast gives both branches a common pointer type.
    ctl = init->ht_stacked == 1
              ? static_cast<CHTModuleController*>(new (std::nothrow)
                                                      CStackedHTModuleController(init->ht_use_8, init->ht_use_cpr))
              : new (std::nothrow) CNormalHTModuleController();
#endif
    // The nothrow form returns null when there is no memory, which matters because this allocation
    // is outside Guard. *handle is still null at this point.
    if (ctl == nullptr) return HTIF_ERR_MEMORY;
  }
  // The log must be set before the first dump, since the trace writes nothing without one.
  ctl->SetLogPtr(static_cast<CLog*>(init->p_log));
  ctl->Log().DumpAPI_Initialize(init);
  const int32_t r = Guard([&] { return ctl->Initialize(init); });
  // The log is reached through the controller, so the block has to be closed before the controller
  // can be deleted below.
  ctl->Log().DumpAPI_ReturnCode(r);
  if (r != HTIF_OK) {
    // Nothing of a failed initialisation is left, also for a handle that
    // was being re-initialised.
    delete ctl;
    *handle = nullptr;
    return r;
  }
  *handle = ctl;
  return HTIF_OK;
}

HTIF_EXPORT int32_t HTIF_StartPage(void* handle, int32_t* switch_pos) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  // The trace treats the pointer as a list of one position, or of none when it is null. The null
  // itself is passed on for the controller to judge.
  Ctl(handle)->Log().DumpAPI_StartPage(switch_pos, switch_pos != nullptr ? 1 : 0);
  const int32_t r = Guard([&] { return Ctl(handle)->StartPage(switch_pos); });
  Ctl(handle)->Log().DumpAPI_ReturnCode(r);
  return r;
}

// Common body of the buffer size exports. The callee is a plain function pointer, so the lambdas
// given to it cannot capture anything and get all they need as arguments.
static int32_t SizeCall(void* handle, const char* name, uint32_t* size, int32_t lines, int32_t inks,
                        int32_t (*call)(CHTModuleController*, uint32_t*, int32_t, int32_t)) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  CHTDebugLog& log = Ctl(handle)->Log();
  log.DumpAPI_GetBufferSize(name, lines, inks);
  const int32_t r = Guard([&] { return call(Ctl(handle), size, lines, inks); });
  // Dumped after the call because the call fills it in. This also runs after a failure, when the
  // traced size may be just what the caller had there before.
  log.DumpAPI_EndBufferSize(size);
  log.DumpAPI_ReturnCode(r);
  return r;
}

HTIF_EXPORT int32_t HTIF_GetInkBufferSize(void* handle, uint32_t* size, int32_t lines, int32_t ink_num) {
  return SizeCall(handle, "HTIF_GetInkBufferSize", size, lines, ink_num,
                  [](CHTModuleController* c, uint32_t* s, int32_t l, int32_t n) { return c->GetInkBufferSize(s, l, n); });
}

HTIF_EXPORT int32_t HTIF_GetOutputBufferSize(void* handle, uint32_t* size, int32_t lines, int32_t ink_num) {
  return SizeCall(handle, "HTIF_GetOutputBufferSize", size, lines, ink_num,
                  [](CHTModuleController* c, uint32_t* s, int32_t l, int32_t n) { return c->GetOutputBufferSize(s, l, n); });
}

#if !ZR_HTQ3
HTIF_EXPORT int32_t HTIF_GetInputBufferSize(void* handle, uint32_t* size, int32_t lines) {
  // This size does not depend on an ink count: the 0 only fills the trace argument, and the lambda
  // drops it.
  return SizeCall(handle, "HTIF_GetOutputBufferSize", size, lines, 0,
                  [](CHTModuleController* c, uint32_t* s, int32_t l, int32_t) { return c->GetInputBufferSize(s, l); });
}

HTIF_EXPORT int32_t HTIF_GetIntentBufferSize(void* handle, uint32_t* size, int32_t lines) {
  return SizeCall(handle, "HTIF_GetOutputBufferSize", size, lines, 0,
                  [](CHTModuleController* c, uint32_t* s, int32_t l, int32_t) { return c->GetIntentBufferSize(s, l); });
}

HTIF_EXPORT int32_t HTIF_GetCCCBufferSize(void* handle, uint32_t* size, int32_t lines) {
  return SizeCall(handle, "HTIF_GetOutputBufferSize", size, lines, 0,
                  [](CHTModuleController* c, uint32_t* s, int32_t l, int32_t) { return c->GetCCCBufferSize(s, l); });
}

HTIF_EXPORT int32_t HTIF_GetInputBufferExpansion(void* handle, int32_t* expansion) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  CHTDebugLog& log = Ctl(handle)->Log();
  log.DumpAPI_GetBufferSize("HTIF_GetOutputBufferSize", 0, 0);
  const int32_t r = Guard([&] { return Ctl(handle)->GetInputBufferExpansion(expansion); });
  log.DumpAPI_EndValue("pSize", expansion);
  log.DumpAPI_ReturnCode(r);
  return r;
}
#endif

HTIF_EXPORT int32_t HTIF_GetProcessLine(void* handle, int32_t* lines) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetProcessLine", [&] {
    const int32_t r = Ctl(handle)->GetProcessLine(lines);
    // The older generation's end block is empty for a null pointer.
    if (!ZR_HTQ3 || lines != nullptr) Ctl(handle)->Log().DumpAPI_EndValue("pLineNum", lines);
    return r;
  });
}

HTIF_EXPORT int32_t HTIF_GetInkOrder(void* handle, int32_t* ink_num, int8_t** order) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetInkOrder", [&] {
    const int32_t r = Ctl(handle)->GetInkOrder(ink_num, order);
    Ctl(handle)->Log().DumpAPI_EndInkOrder(ink_num, order);
    return r;
  });
}

HTIF_EXPORT int32_t HTIF_GetVPosition(void* handle, int32_t* v_pos) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  // Cleared before the call, so that a controller that throws or returns without writing leaves 0
  // with the caller and not an old position.
  if (v_pos != nullptr) *v_pos = 0;
  return Traced(handle, "HTIF_GetVPosition", [&] {
    const int32_t r = Ctl(handle)->GetVPosition(v_pos);
    Ctl(handle)->Log().DumpAPI_EndValue("pVPosition", v_pos);
    return r;
  });
}

HTIF_EXPORT int32_t HTIF_SetVPosition(void* handle, int32_t v_pos) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  // The position is an argument, not a result, so it is written before the call. That is why this
  // export does not go through Traced, which writes a bare header.
  Ctl(handle)->Log().DumpAPI_SetVPosition(v_pos);
  const int32_t r = Guard([&] { return Ctl(handle)->SetVPosition(v_pos); });
  Ctl(handle)->Log().DumpAPI_ReturnCode(r);
  return r;
}

HTIF_EXPORT int32_t HTIF_GetUnprocessedLineNum(void* handle, int32_t* num) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetUnprocessedLineNum", [&] {
    const int32_t r = Ctl(handle)->GetUnprocessedLineNum(num);
    Ctl(handle)->Log().DumpAPI_EndValue("pNum", num);
    return r;
  });
}

// Common body of the exports that take or flush a band. A null parameter record is allowed and is
// handed to the controller as null; the output record is traced after the call, once it has been
// filled.
static int32_t BandCall(void* handle, const char* name, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output,
                        int32_t (*call)(CHTModuleController*, HT_DO_PARAM_ST*, HT_DO_OUTPUT_ST*)) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  CHTDebugLog& log = Ctl(handle)->Log();
  if (param != nullptr) {
    log.DumpAPI_DoParam(name, param);
  } else {
    log.DumpAPI_Header(name);
  }
  const int32_t r = Guard([&] { return call(Ctl(handle), param, output); });
  log.DumpAPI_EndOutput(output);
  log.DumpAPI_ReturnCode(r);
  return r;
}

HTIF_EXPORT int32_t HTIF_DoConvertColor(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  return BandCall(handle, "HTIF_DoConvertColor", param, output,
                  [](CHTModuleController* c, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o) { return c->DoConvertColor(p, o); });
}

HTIF_EXPORT int32_t HTIF_DoHalftone(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  // The final 0 marks an ordinary band; RemaindHeld calls the same controller method with 1.
  return BandCall(handle, "HTIF_DoHalftone", param, output,
                  [](CHTModuleController* c, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o) { return c->DoHalftone(p, o, 0); });
}

// Passes no band record and sets the last argument to 1, so the controller receives no new input
// and can only work on what it already holds.
static int32_t RemaindHeld(void* handle, HT_DO_OUTPUT_ST* output) {
  return BandCall(handle, "HTIF_Remaind", nullptr, output,
                  [](CHTModuleController* c, HT_DO_PARAM_ST*, HT_DO_OUTPUT_ST* o) { return c->DoHalftone(nullptr, o, 1); });
}

#if ZR_HTQ3
HTIF_EXPORT int32_t HTIF_Remaind(void* handle, HT_DO_OUTPUT_ST* output) { return RemaindHeld(handle, output); }
#else
HTIF_EXPORT int32_t HTIF_RemaindNormal(void* handle, HT_DO_OUTPUT_ST* output) { return RemaindHeld(handle, output); }

// Unlike the normal form, this one takes a band record and runs the same controller method as
// HTIF_DoConvertColor. At this level the two differ only in the name they trace.
HTIF_EXPORT int32_t HTIF_RemaindStacked(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  return BandCall(handle, "HTIF_Remaind", param, output,
                  [](CHTModuleController* c, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o) { return c->DoConvertColor(p, o); });
}
#endif

HTIF_EXPORT int32_t HTIF_EndPage(void* handle) {
  if (handle == nullptr) return HTIF_ERR_MEMORY;
  return Traced(handle, "HTIF_EndPage", [&] { return Ctl(handle)->EndPage(); });
}

HTIF_EXPORT int32_t HTIF_Terminate(void* handle, HT_TERM_PARAM_ST* term) {
  // Ending nothing counts as success, so a host may call this after a failed initialisation, which
  // leaves its handle null.
  if (handle == nullptr) return HTIF_OK;
  CHTModuleController* ctl = Ctl(handle);
  ctl->Log().DumpAPI_Header("HTIF_Terminate");
  // The result is dropped on purpose of order: whatever Terminate returns or throws, the
  // controller is still deleted and the host gets HTIF_OK. Without Guard a throw would skip the
  // delete.
  Guard([&] { return ctl->Terminate(term); });
  ctl->Log().DumpAPI_Return();
  // The handle came by value, so the caller's copy still holds the old address. The caller must
  // clear it before passing it to HTIF_Initialize, which takes any non-null handle for a live
  // controller.
  delete ctl;
  return HTIF_OK;
}

HTIF_EXPORT int32_t HTIF_ReInitCheck(void* handle, HT_INIT_PARAM_ST* init, int32_t* need) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_ReInitCheck", [&] {
    // Built inside the traced callable, so a throw from the constructor also becomes a result
    // code.
    const CHTParam param(init);
    // A record without a getter cannot be compared: it always needs a new
    // initialisation, which then refuses it. (The older generation compares
    // it all the same, and the need flag alone tells the answer.)
    if (!ZR_HTQ3 && !param.HasGetter()) {
      // The casts give each return the same type, which the lambda's deduced return type requires.
      if (need == nullptr) return static_cast<int32_t>(HTIF_ERR_PARAM);
      *need = 1;
      Ctl(handle)->Log().DumpAPI_EndValue("pNeed", need);
      // The caller gets the flag set to 1 together with an error code, so the flag is meaningful
      // here even though the call reports a failure.
      return static_cast<int32_t>(HTIF_ERR_PARAM);
    }
    const int32_t r = Ctl(handle)->ReInitCheck(param, need);
    Ctl(handle)->Log().DumpAPI_EndValue("pNeed", need);
    return r;
  });
}

HTIF_EXPORT int32_t HTIF_GetDoubleGamma(void* handle, int32_t ink_num, int32_t* dg0, int32_t* dg255) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetDoubleGamma", [&] {
    const int32_t r = Ctl(handle)->GetDoubleGamma(ink_num, dg0, dg255);
    Ctl(handle)->Log().DumpAPI_EndValue("pDblg0", dg0);
    Ctl(handle)->Log().DumpAPI_EndValue("pDblg255", dg255);
    return r;
  });
}

#if !ZR_HTQ3
HTIF_EXPORT int32_t HTIF_GetDoubleGammaOrg(void* handle, int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255,
                                           int32_t ink_num) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetDoubleGamma", [&] {
    // Five arguments select the other overload of GetDoubleGamma. The lut pair goes to the caller
    // only; the sml pair is also traced.
    const int32_t r = Ctl(handle)->GetDoubleGamma(lut0, lut255, sml0, sml255, ink_num);
    Ctl(handle)->Log().DumpAPI_EndValue("pDblg0", sml0);
    Ctl(handle)->Log().DumpAPI_EndValue("pDblg255", sml255);
    return r;
  });
}

HTIF_EXPORT int32_t HTIF_GetColorConvertData(void* handle, uint8_t* out, const void* in) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  // No trace block is written at this level, but exceptions are still turned into result codes.
  return Guard([&] { return Ctl(handle)->GetColorConvertData(out, in); });
}
#endif

HTIF_EXPORT int32_t HTIF_GetOutBufSizeInHtBuf(void* handle, int32_t* size, int32_t* lines) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetOutBufSizeInHtBuf", [&] {
    const int32_t r = Ctl(handle)->GetOutputBufSizeInHtBuffer(size, lines);
    // A null pointer from the host is fine for the trace, which then prints NULL in place of a
    // number.
    Ctl(handle)->Log().DumpAPI_EndValue("pSize", size);
    Ctl(handle)->Log().DumpAPI_EndValue("pLineNum", lines);
    return r;
  });
}

HTIF_EXPORT int32_t HTIF_GetMsshtInfo(void* handle, int32_t* mssht, int32_t* head_num) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetMsshtInfo", [&] {
    const int32_t r = Ctl(handle)->GetMsshtInfo(mssht, head_num);
    Ctl(handle)->Log().DumpAPI_EndValue("pMssht", mssht);
    Ctl(handle)->Log().DumpAPI_EndValue("pHeadNum", head_num);
    return r;
  });
}

#if !ZR_HTQ3
HTIF_EXPORT int32_t HTIF_GetSlut(void* handle, int32_t* size, uint8_t** slut) {
  if (handle == nullptr) return HTIF_ERR_PARAM;
  return Traced(handle, "HTIF_GetSlut", [&] {
    // The controller takes the table first and the size second, the reverse of the export's own
    // order.
    const int32_t r = Ctl(handle)->GetSlut(slut, size);
    Ctl(handle)->Log().DumpAPI_EndSlut(size, slut);
    return r;
  });
}
#endif

}  // extern "C"
