#include "render/bindings/HTModule.h"

#if ZR_RDQ3
// Binding order of the Q3 halftone library: its 18 names, every one required;
// the slots of the functions it lacks stay unbound.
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
    {"HTIF_Remaind", true},
    {"HTIF_EndPage", true},
    {"HTIF_Terminate", true},
    {"HTIF_ReInitCheck", true},
    {nullptr, false},
    {"HTIF_GetDoubleGamma", true},
    {nullptr, false},
    {"HTIF_GetOutBufSizeInHtBuf", true},
    {"HTIF_GetProcessLine", true},
    {"HTIF_GetInkOrder", true},
    {"HTIF_GetMsshtInfo", true},
    {nullptr, false},
    {nullptr, false},
    {nullptr, false},
    {nullptr, false},
    {nullptr, false},
    {nullptr, false},
};
#else
// Binding order of the halftone library; every name is required.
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
    {"HTIF_RemaindNormal", true},
    {"HTIF_EndPage", true},
    {"HTIF_Terminate", true},
    {"HTIF_ReInitCheck", true},
    {"HTIF_GetColorConvertData", true},
    {"HTIF_GetDoubleGamma", true},
    {"HTIF_GetDoubleGammaOrg", true},
    {"HTIF_GetOutBufSizeInHtBuf", true},
    {"HTIF_GetProcessLine", true},
    {"HTIF_GetInkOrder", true},
    {"HTIF_GetMsshtInfo", true},
    {"HTIF_RemaindStacked", true},
    {"HTIF_GetInputBufferSize", true},
    {"HTIF_GetIntentBufferSize", true},
    {"HTIF_GetCCCBufferSize", true},
    {"HTIF_GetInputBufferExpansion", true},
    {"HTIF_GetSlut", true},
};
#endif
