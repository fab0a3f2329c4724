// Run-time binding of the halftone library's HTIF_* interface.
#pragma once
#include <cstdint>

#include "halftone/api/HTIF_API.h"
#include "render/bindings/BoundModule.h"
#include "render/pagerecords/BuildVariant.h"

// A wrapper of a function that the Q3 library lacks: kUnbound in that build.
#if ZR_RDQ3
#define ZR_HT_CURRENT_ONLY(name, ...) Absent(__VA_ARGS__)
#else
#define ZR_HT_CURRENT_ONLY(name, ...) Call<decltype(&HTIF_##name)>(HTSlot::name, __VA_ARGS__)
#endif

// Slot of each bound name, in binding order.
struct HTSlot {
  enum : int {
    Initialize,
    StartPage,
    GetInkBufferSize,
    GetOutputBufferSize,
    GetVPosition,
    SetVPosition,
    GetUnprocessedLineNum,
    DoConvertColor,
    DoHalftone,
    RemaindNormal,
    EndPage,
    Terminate,
    ReInitCheck,
    GetColorConvertData,
    GetDoubleGamma,
    GetDoubleGammaOrg,
    GetOutBufSizeInHtBuf,
    GetProcessLine,
    GetInkOrder,
    GetMsshtInfo,
    RemaindStacked,
    GetInputBufferSize,
    GetIntentBufferSize,
    GetCCCBufferSize,
    GetInputBufferExpansion,
    GetSlut,
    Count
  };
};

// Every wrapper passes the instance handle and its arguments on and returns
// the library's result unchanged. HTIF_ReInitCheck is required but never
// called; HTIF_GetVPosition only by the older Q3 family's hand-over.
//
// The slots are the same in every family; the older Q3 family's table binds
// 18 names (HTIF_Remaind in the normal-mode drain's slot) and leaves the
// slots of the functions its library lacks unbound, so that their wrappers
// answer kUnbound there (the Q3 plug-in has no stage that calls them).
class CHTModule : public CBoundModule<HTSlot::Count> {
 public:
  static const API_NAME kNames[HTSlot::Count];

  explicit CHTModule(const char* path) : CBoundModule(path, kNames) {}
  // What a function that this family's library lacks answers.
  template <typename... Args>
  static int32_t Absent(Args...) {
    return kUnbound;
  }

  int32_t Initialize(void** handle, HT_INIT_PARAM_ST* init) const {
    return Call<decltype(&HTIF_Initialize)>(HTSlot::Initialize, handle, init);
  }
  int32_t StartPage(void* h, void* switch_pos) const {
    return Call<decltype(&HTIF_StartPage)>(HTSlot::StartPage, h, static_cast<int32_t*>(switch_pos));
  }
  int32_t GetInkBufferSize(void* h, uint32_t* size, int32_t lines, int32_t inks) const {
    return Call<decltype(&HTIF_GetInkBufferSize)>(HTSlot::GetInkBufferSize, h, size, lines, inks);
  }
  int32_t GetOutputBufferSize(void* h, uint32_t* size, int32_t lines, int32_t inks) const {
    return Call<decltype(&HTIF_GetOutputBufferSize)>(HTSlot::GetOutputBufferSize, h, size, lines, inks);
  }
  int32_t GetInputBufferSize(void* h, uint32_t* size, int32_t lines) const {
    return ZR_HT_CURRENT_ONLY(GetInputBufferSize, h, size, lines);
  }
  int32_t GetInputBufferExpansion(void* h, int32_t* factor) const {
    return ZR_HT_CURRENT_ONLY(GetInputBufferExpansion, h, factor);
  }
  int32_t GetIntentBufferSize(void* h, uint32_t* size, int32_t lines) const {
    return ZR_HT_CURRENT_ONLY(GetIntentBufferSize, h, size, lines);
  }
  int32_t GetCCCBufferSize(void* h, uint32_t* size, int32_t lines) const {
    return ZR_HT_CURRENT_ONLY(GetCCCBufferSize, h, size, lines);
  }
  int32_t GetSlut(void* h, int32_t* size, uint8_t** block) const {
    return ZR_HT_CURRENT_ONLY(GetSlut, h, size, block);
  }
  int32_t GetOutBufSizeInHtBuf(void* h, int32_t* size, int32_t* lines) const {
    return Call<decltype(&HTIF_GetOutBufSizeInHtBuf)>(HTSlot::GetOutBufSizeInHtBuf, h, size, lines);
  }
  int32_t GetVPosition(void* h, int32_t* v_pos) const {
    return Call<decltype(&HTIF_GetVPosition)>(HTSlot::GetVPosition, h, v_pos);
  }
  int32_t SetVPosition(void* h, int32_t v_pos) const {
    return Call<decltype(&HTIF_SetVPosition)>(HTSlot::SetVPosition, h, v_pos);
  }
  int32_t GetUnprocessedLineNum(void* h, int32_t* lines) const {
    return Call<decltype(&HTIF_GetUnprocessedLineNum)>(HTSlot::GetUnprocessedLineNum, h, lines);
  }
  int32_t DoConvertColor(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) const {
    return Call<decltype(&HTIF_DoConvertColor)>(HTSlot::DoConvertColor, h, in, out);
  }
  int32_t DoHalftone(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) const {
    return Call<decltype(&HTIF_DoHalftone)>(HTSlot::DoHalftone, h, in, out);
  }
  // Normal mode: the lines the instance still holds.
  int32_t Remaind(void* h, HT_DO_OUTPUT_ST* out) const {
    #if ZR_RDQ3
    return Call<decltype(&HTIF_Remaind)>(HTSlot::RemaindNormal, h, out);
#else
    return Call<decltype(&HTIF_RemaindNormal)>(HTSlot::RemaindNormal, h, out);
#endif
  }
  // Stacked mode.
  int32_t Remaind(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) const {
    return ZR_HT_CURRENT_ONLY(RemaindStacked, h, in, out);
  }
  int32_t EndPage(void* h) const { return Call<decltype(&HTIF_EndPage)>(HTSlot::EndPage, h); }
  int32_t Terminate(void* h, HT_TERM_PARAM_ST* term) const {
    return Call<decltype(&HTIF_Terminate)>(HTSlot::Terminate, h, term);
  }
  int32_t GetColorConvertData(void* h, uint8_t* out, const void* in) const {
    return ZR_HT_CURRENT_ONLY(GetColorConvertData, h, out, in);
  }
  int32_t GetDoubleGamma(void* h, int32_t inks, int32_t* at0, int32_t* at255) const {
    return Call<decltype(&HTIF_GetDoubleGamma)>(HTSlot::GetDoubleGamma, h, inks, at0, at255);
  }
  // The LUT values and the per-ink SML values as the resources give them.
  int32_t GetDoubleGamma(void* h, int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255, int32_t inks) const {
    return ZR_HT_CURRENT_ONLY(GetDoubleGammaOrg, h, lut0, lut255, sml0, sml255, inks);
  }
  int32_t GetProcessLine(void* h, int32_t* lines) const {
    return Call<decltype(&HTIF_GetProcessLine)>(HTSlot::GetProcessLine, h, lines);
  }
  int32_t GetInkOrder(void* h, int32_t* inks, int8_t** order) const {
    return Call<decltype(&HTIF_GetInkOrder)>(HTSlot::GetInkOrder, h, inks, order);
  }
  int32_t GetMsshtInfo(void* h, int32_t* mssht, int32_t* heads) const {
    return Call<decltype(&HTIF_GetMsshtInfo)>(HTSlot::GetMsshtInfo, h, mssht, heads);
  }
};
