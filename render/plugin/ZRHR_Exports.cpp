// The plug-in's 26 exported functions: thin wrappers around the rendering
// instance. Each refuses a null handle, dumps the call, keeps module and
// detail of the result for ZRHR_GetErrDetails and returns the class byte.
// No exception leaves an export.
#include <new>

#include "render/api/ZRHR_API.h"
#include "render/instance/CorvelHandle.h"
#include "render/api/ZRHR_Types.h"

namespace {

constexpr int kArgument = ZRHR_ERR_ARGUMENT;
constexpr int kMemory = ZRHR_ERR_MEMORY;
constexpr int kInternal = ZRHR_ERR_INTERNAL;

// Keeps the top byte: 0x0D000012 becomes 0x0D000000. A nonzero code with an empty top byte would
// come out as 0 and read as success, so each error code needs a class.
int ClassOf(int code) { return static_cast<int>(static_cast<unsigned>(code) & 0xFF000000u); }

// Only a cast, without a null check; callers test the handle first.
CCorvelHandle* Of(void* handle) { return static_cast<CCorvelHandle*>(handle); }

// Runs an instance operation; anything thrown becomes an internal error.
template <class Work>
int Guarded(Work&& work) {
  // C callers cannot handle C++ exceptions, so the operation's exceptions are turned into codes
  // here. The bad_alloc handler has to stand before the catch-all, or running out of memory would
  // be reported as an internal error.
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return kMemory;
  } catch (...) {
    return kInternal;
  }
}

// The common wrapper: before-dump, operation, kept error data, after-dump,
// return-code dump, class. The after-dump is given the result: the caller's
// buffers hold values only when the call succeeded (a short buffer gives the
// needed count, which the buffer does not hold).
template <class Before, class Work, class After>
int Wrap(void* handle, Before&& before, Work&& work, After&& after) {
  // There is no instance to keep error data or a log in, so a null handle is answered by the
  // return value alone.
  if (handle == nullptr) return kArgument;
  CCorvelHandle* h = Of(handle);
  // Dumping before the work puts the call in the log ahead of anything the operation itself logs.
  before(h);
  const int code = Guarded(work);
  // The code is stored on success as well, so a good call replaces the details of an earlier
  // failure.
  h->SetErrData(code);
  after(h, code);
  h->GetDebugLog()->DumpAPI_ReturnCode(code);
  return ClassOf(code);
}

// The private exports keep the error data but write no dumps.
template <class Work>
int WrapQuiet(void* handle, Work&& work) {
  if (handle == nullptr) return kArgument;
  const int code = Guarded(work);
  Of(handle)->SetErrData(code);
  return ClassOf(code);
}

// Stands in for the before-dump of the reading calls, whose values exist only after the work.
void None(CCorvelHandle*) {}
void NoneAfter(CCorvelHandle*, int) {}

template <class Create, class Dump>
int CreateCommon(void** handle, Create&& create, Dump&& dump) {
  if (handle == nullptr) return kArgument;
  // The log belongs to the instance, so the instance has to exist before anything can be dumped;
  // the creation call is therefore logged after the work, not before it.
  CCorvelHandle* h = new (std::nothrow) CCorvelHandle();
  if (h == nullptr) return kMemory;
  const int code = Guarded([&] { return create(h); });
  h->SetErrData(code);
  dump(h);
  h->GetDebugLog()->DumpAPI_ReturnCode(code);
  // The caller's variable is written only here, once creation has succeeded.
  if (code == 0) {
    *handle = h;
    return 0;
  }
  // The destructor releases everything that creation built; the caller's
  // handle variable stays as it was.
  delete h;
  // The kept module and detail went with the instance, so after a failed creation the caller has
  // only this class to go by.
  return ClassOf(code);
}

}  // namespace

extern "C" {

ZRHR_EXPORT int ZRHR_CreateInstance(void** handle, char* p_ini_filepath, ZRHR_SPOOL_FUNC spool_func, void* context) {
  // The typed callback travels as a plain pointer so that both creation calls can share the same
  // wrapper. It has to be cast back to its own signature before it is called.
  void* func = reinterpret_cast<void*>(spool_func);
  return CreateCommon(
      handle, [&](CCorvelHandle* h) { return h->CreateInstance(p_ini_filepath, func, context); },
      [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_CreateInstance(h, p_ini_filepath, func, context); });
}

// The callback comes untyped together with a type number, so the compiler cannot check that the
// two fit; the host has to pass a matching pair.
ZRHR_EXPORT int ZRHR_CreateInstance2(void** handle, char* p_ini_filepath, int spool_func_type, void* spool_func,
                                     void* context) {
  return CreateCommon(
      handle, [&](CCorvelHandle* h) { return h->CreateInstance2(p_ini_filepath, spool_func_type, spool_func, context); },
      [&](CCorvelHandle* h) {
        h->GetDebugLog()->DumpAPI_CreateInstance2(h, p_ini_filepath, spool_func_type, spool_func, context);
      });
}

// Wrap is not used because it still touches the instance after the work, which must not happen
// once the object is deleted. The steps are the same, with the delete placed last.
ZRHR_EXPORT int ZRHR_DeleteInstance(void* handle) {
  if (handle == nullptr) return kArgument;
  CCorvelHandle* h = Of(handle);
  h->GetDebugLog()->DumpAPI_DeleteInstance(h);
  const int code = Guarded([&] { return h->DeleteInstance(); });
  h->SetErrData(code);
  h->GetDebugLog()->DumpAPI_ReturnCode(code);
  // When the clean-up fails the object is kept, so the handle stays usable and ZRHR_GetErrDetails
  // can still be asked for the reason.
  if (code != 0) return ClassOf(code);
  // The host's copy of the handle is not cleared and must not be used after this.
  delete h;
  return 0;
}

ZRHR_EXPORT int ZRHR_StartJob(void* handle) {
  // The work lambda converts the raw handle itself. That is sound because Wrap runs it only after
  // its null check.
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_StartJob(h); }, [&] { return Of(handle)->StartJob(); },
      NoneAfter);
}

ZRHR_EXPORT int ZRHR_EndJob(void* handle) {
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_EndJob(h); }, [&] { return Of(handle)->EndJob(); },
      NoneAfter);
}

ZRHR_EXPORT int ZRHR_StartPage(void* handle, ZRHR_BASE_INFO* p_base_info, int image_info_num,
                               ZRHR_IMAGE_INFO* p_image_info, int conv_info_num, ZRHR_CONVERT_INFO* p_conv_info) {
  return Wrap(
      handle,
      [&](CCorvelHandle* h) {
        // Only the dump depends on these pointers. With one of them null the call goes unlogged,
        // but StartPage still receives the arguments and its result is kept and returned.
        if (p_base_info != nullptr && p_image_info != nullptr && p_conv_info != nullptr)
          h->GetDebugLog()->DumpAPI_StartPage(h, p_base_info, image_info_num, p_image_info, conv_info_num,
                                              p_conv_info);
      },
      [&] { return Of(handle)->StartPage(p_base_info, image_info_num, p_image_info, conv_info_num, p_conv_info); },
      NoneAfter);
}

ZRHR_EXPORT int ZRHR_EndPage(void* handle, int terminate) {
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_EndPage(h, terminate); },
      [&] { return Of(handle)->EndPage(terminate); }, NoneAfter);
}

ZRHR_EXPORT int ZRHR_BandOut(void* handle, int area_info_num, ZRHR_AREA_INFO* p_area_info, int bandbmp_info_num,
                             ZRHR_BANDBMP_INFO* p_bandbmp_info) {
  // This refusal comes before Wrap, so it is neither logged nor kept: ZRHR_GetErrDetails still
  // gives the data of the call before. It also keeps null arrays away from the dump, which runs
  // ahead of the operation.
  if (handle == nullptr || p_area_info == nullptr || p_bandbmp_info == nullptr) return kArgument;
  return Wrap(
      handle,
      [&](CCorvelHandle* h) {
        ZRHR_IMAGE_INFO* images = nullptr;
        // The image records are not an argument of this call; they come from the instance so that
        // the dump can show them beside the bands.
        const int image_num = h->GetImageInfo(&images);
        h->GetDebugLog()->DumpAPI_BandOut(h, area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info,
                                          image_num, images);
      },
      [&] { return Of(handle)->BandOut1(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info); }, NoneAfter);
}

ZRHR_EXPORT int ZRHR_BandOut2(void* handle, int area_info_num, ZRHR_AREA_INFO* p_area_info, int bandbmp_info_num,
                              ZRHR_BANDBMP_INFO_2* p_bandbmp_info, unsigned int band_flag) {
  // The same early refusal as in ZRHR_BandOut, again without a log entry or kept error data.
  if (handle == nullptr || p_area_info == nullptr || p_bandbmp_info == nullptr) return kArgument;
  return Wrap(
      handle,
      [&](CCorvelHandle* h) {
        ZRHR_IMAGE_INFO* images = nullptr;
        const int image_num = h->GetImageInfo(&images);
        h->GetDebugLog()->DumpAPI_BandOut2(h, area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, band_flag,
                                           image_num, images);
      },
      [&] { return Of(handle)->BandOut2(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, band_flag); },
      NoneAfter);
}

ZRHR_EXPORT int ZRHR_HtBandOutIA(void* handle, int area_info_num, ZRHR_AREA_INFO* p_area_info, int bandbmp_info_num,
                                 ZRHR_BANDBMP_INFO_2* p_bandbmp_info, unsigned int band_flag) {
  return Wrap(
      handle,
      [&](CCorvelHandle* h) {
        h->GetDebugLog()->DumpAPI_HtBandOutIA(h, area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info,
                                              band_flag);
      },
      [&] { return Of(handle)->HtBandOutIA(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, band_flag); },
      NoneAfter);
}

ZRHR_EXPORT int ZRHR_GetValue(void* handle, ZRHR_PARAM_ID id, void* p_value, int* p_num) {
  return Wrap(
      handle, None, [&] { return Of(handle)->GetValueWriteBack(id, p_value, p_num); },
      [&](CCorvelHandle* h, int code) {
        // The dump goes through the parameter set, which adds the parameter's kind and name and
        // writes nothing without a table or with level flag 1 off. The count is passed even after
        // a failure, since it may then hold the size the caller needs.
        h->GetPrtInfoSet()->DumpAPI_GetValue(h->GetDebugLog(), h, id, code == 0 ? p_value : nullptr, p_num);
      });
}

ZRHR_EXPORT int ZRHR_SetValue(void* handle, ZRHR_PARAM_ID id, void* p_value, int num) {
  // Here the value is input, so it can be dumped before the work and is logged even when the store
  // then refuses it.
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetPrtInfoSet()->DumpAPI_SetValue(h->GetDebugLog(), h, id, p_value, num); },
      [&] { return Of(handle)->SetValue(id, p_value, num); }, NoneAfter);
}

ZRHR_EXPORT int ZRHR_EnumPmIndex(void* handle, int* p_index, int* p_num) {
  return Wrap(
      handle, None, [&] { return Of(handle)->EnumPmIndex(p_index, p_num); },
      [&](CCorvelHandle* h, int code) {
        // On failure the list is withheld from the dump but the count is not, as in ZRHR_GetValue.
        h->GetDebugLog()->DumpAPI_EnumPmIndex(h, code == 0 ? p_index : nullptr, p_num);
      });
}

ZRHR_EXPORT int ZRHR_EnumPmInfoID(void* handle, ZRHR_PARAM_ID* p_id, int* p_num) {
  return Wrap(
      handle, None, [&] { return Of(handle)->EnumPmInfoID(p_id, p_num); },
      [&](CCorvelHandle* h, int code) {
        h->GetDebugLog()->DumpAPI_EnumPmInfoID(h, code == 0 ? p_id : nullptr, p_num);
      });
}

ZRHR_EXPORT int ZRHR_GetPmInfoValue(void* handle, int pm_index, ZRHR_PARAM_ID id, void* p_value, int* p_num) {
  return Wrap(
      handle, None, [&] { return Of(handle)->GetPmInfoValue(pm_index, id, p_value, p_num); },
      [&](CCorvelHandle* h, int) { h->GetDebugLog()->DumpAPI_GetPmInfoValue(h, pm_index, id, p_value, p_num); });
}

ZRHR_EXPORT int ZRHR_GetErrDetails(void* handle, int* p_module, int* p_detail, char** pp_message) {
  // Wrap would store this call's own result and so overwrite the very details being asked for. The
  // instance's code is returned as it is, without reduction to its class.
  if (handle == nullptr) return kArgument;
  return Of(handle)->GetErrDetails(p_module, p_detail, pp_message);
}

ZRHR_EXPORT int ZRHR_StartRepeatMode(void* handle) {
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_StartRepeatMode(h); },
      [&] { return Of(handle)->StartRepeatMode(); }, NoneAfter);
}

ZRHR_EXPORT int ZRHR_DoRepeat(void* handle) {
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_DoRepeat(h); }, [&] { return Of(handle)->DoRepeat(); },
      NoneAfter);
}

ZRHR_EXPORT int ZRHR_EndRepeatMode(void* handle) {
  return Wrap(
      handle, [&](CCorvelHandle* h) { h->GetDebugLog()->DumpAPI_EndRepeatMode(h); },
      [&] { return Of(handle)->EndRepeatMode(); }, NoneAfter);
}

ZRHR_EXPORT int ZRHR_PrvPrepareReqResource(void* handle) {
  // Goes through WrapQuiet like the other Prv calls: a failure can be looked up with
  // ZRHR_GetErrDetails, but the log shows no trace of the call.
  return WrapQuiet(handle, [&] { return Of(handle)->PrepareReqResource(); });
}

ZRHR_EXPORT int ZRHR_PrvReqResourece(void* handle, int index, unsigned char* p_buffer, int* p_size) {
  return WrapQuiet(handle, [&] { return Of(handle)->ReqResourece(index, p_buffer, p_size); });
}

// Takes an internal PARAM_ID, where ZRHR_GetValue takes a public ZRHR_PARAM_ID. The two numberings
// are mapped onto each other by the parameter set, so a number from one must not be used in the
// other.
ZRHR_EXPORT int ZRHR_PrvGetValue(void* handle, PARAM_ID id, void* p_value, int* p_num) {
  return WrapQuiet(handle, [&] { return Of(handle)->PrvGetValueWriteBack(id, p_value, p_num); });
}

ZRHR_EXPORT int ZRHR_PrvSetValue(void* handle, PARAM_ID id, void* p_value, int num) {
  return WrapQuiet(handle, [&] { return Of(handle)->PrvSetValue(id, p_value, num); });
}

// Interfaces of an ink-amount host that this plug-in does not serve.
static int RefuseAlways() { return kArgument; }

// The variable argument list lets a host call these with whatever arguments it has. None are read,
// not even the handle, so the answer is the same for a null one and no error data is kept.
ZRHR_EXPORT int ZRHR_SetOutputBufferIA(void*, ...) { return RefuseAlways(); }
ZRHR_EXPORT int ZRHR_GetNozzleNoIA(void*, ...) { return RefuseAlways(); }
ZRHR_EXPORT int ZRHR_NozzleDataOutIA(void*, ...) { return RefuseAlways(); }

}  // extern "C"
