#include "render/bindings/HTModule.h"

// A name only the current generation's library exports: the Q3 family's
// table leaves its slot unbound.
#if ZR_RDQ3
#define ZR_CURRENT_ONLY(name) {nullptr, false}
#else
#define ZR_CURRENT_ONLY(name) {name, true}
#endif

// Binding order of the halftone library; every name of the family's table is
// required (18 in the Q3 family, HTIF_Remaind in the normal-mode drain's slot;
// 26 in the current families).
const COSModuleBase::API_NAME CHTModule::kNames[HTSlot::Count] = {
    {"HTIF_Initialize", true},
    {"HTIF_StartPage", true},
    {"HTIF_GetInkBufferSize", true},
    {"HTIF_GetOutputBufferSize", true},
    {"HTIF_GetVPosition", true},
    {"HTIF_SetVPosition", true},
    {"HTIF_GetUnprocessedLineNum", true},
    {"HTIF_DoConvertColor", true},
    {"HTIF_DoHalftone", true},
#if ZR_RDQ3
    {"HTIF_Remaind", true},
#else
    {"HTIF_RemaindNormal", true},
#endif
    {"HTIF_EndPage", true},
    {"HTIF_Terminate", true},
    {"HTIF_ReInitCheck", true},
    ZR_CURRENT_ONLY("HTIF_GetColorConvertData"),
    {"HTIF_GetDoubleGamma", true},
    ZR_CURRENT_ONLY("HTIF_GetDoubleGammaOrg"),
    {"HTIF_GetOutBufSizeInHtBuf", true},
    {"HTIF_GetProcessLine", true},
    {"HTIF_GetInkOrder", true},
    {"HTIF_GetMsshtInfo", true},
    ZR_CURRENT_ONLY("HTIF_RemaindStacked"),
    ZR_CURRENT_ONLY("HTIF_GetInputBufferSize"),
    ZR_CURRENT_ONLY("HTIF_GetIntentBufferSize"),
    ZR_CURRENT_ONLY("HTIF_GetCCCBufferSize"),
    ZR_CURRENT_ONLY("HTIF_GetInputBufferExpansion"),
    ZR_CURRENT_ONLY("HTIF_GetSlut"),
};
