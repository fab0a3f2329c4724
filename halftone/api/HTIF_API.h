/* The halftone library's exported C interface (26 functions; 18 in the older
 * generation's library, ZR_HTQ3, which has no stacked mode and no buffers
 * whose size the caller asks). The rendering plug-in binds every one of them
 * by name at run time; each library instance serves one halftone worker.
 * Records and result codes: HTIF_Records.h.
 * A null handle gives HTIF_ERR_PARAM, except HTIF_EndPage (HTIF_ERR_MEMORY)
 * and HTIF_Terminate (0). */
#ifndef HTIF_API_H
#define HTIF_API_H

#include <stdint.h>

#include "halftone/api/HTIF_Records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HTIF_BUILDING_LIBRARY)
#define HTIF_EXPORT __attribute__((visibility("default")))
#else
#define HTIF_EXPORT
#endif

/* Creates the instance when *handle is null, else re-initialises it; on
 * failure the instance is gone and *handle is null. */
HTIF_EXPORT int32_t HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* init);
/* switch_pos: halftone switching positions, may be null. */
HTIF_EXPORT int32_t HTIF_StartPage(void* handle, int32_t* switch_pos);
HTIF_EXPORT int32_t HTIF_GetInkBufferSize(void* handle, uint32_t* size, int32_t lines, int32_t ink_num);
HTIF_EXPORT int32_t HTIF_GetOutputBufferSize(void* handle, uint32_t* size, int32_t lines, int32_t ink_num);
#if !ZR_HTQ3
HTIF_EXPORT int32_t HTIF_GetInputBufferSize(void* handle, uint32_t* size, int32_t lines);
HTIF_EXPORT int32_t HTIF_GetIntentBufferSize(void* handle, uint32_t* size, int32_t lines);
HTIF_EXPORT int32_t HTIF_GetCCCBufferSize(void* handle, uint32_t* size, int32_t lines);
HTIF_EXPORT int32_t HTIF_GetInputBufferExpansion(void* handle, int32_t* expansion);
#endif
/* Lines the engine processes per call. */
HTIF_EXPORT int32_t HTIF_GetProcessLine(void* handle, int32_t* lines);
/* Output ink count and the instance's colour order (valid until the next
 * initialisation). */
HTIF_EXPORT int32_t HTIF_GetInkOrder(void* handle, int32_t* ink_num, int8_t** order);
HTIF_EXPORT int32_t HTIF_GetVPosition(void* handle, int32_t* v_pos);
HTIF_EXPORT int32_t HTIF_SetVPosition(void* handle, int32_t v_pos);
HTIF_EXPORT int32_t HTIF_GetUnprocessedLineNum(void* handle, int32_t* num);
HTIF_EXPORT int32_t HTIF_DoConvertColor(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output);
HTIF_EXPORT int32_t HTIF_DoHalftone(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output);
#if ZR_HTQ3
/* Delivers the lines still held. */
HTIF_EXPORT int32_t HTIF_Remaind(void* handle, HT_DO_OUTPUT_ST* output);
#else
/* Delivers the lines still held (normal mode). */
HTIF_EXPORT int32_t HTIF_RemaindNormal(void* handle, HT_DO_OUTPUT_ST* output);
HTIF_EXPORT int32_t HTIF_RemaindStacked(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output);
#endif
HTIF_EXPORT int32_t HTIF_EndPage(void* handle);
/* Ends the instance; the handle is dead afterwards. Always 0. */
HTIF_EXPORT int32_t HTIF_Terminate(void* handle, HT_TERM_PARAM_ST* term);
/* *need = 1 when HTIF_Initialize with init would rebuild the engines. */
HTIF_EXPORT int32_t HTIF_ReInitCheck(void* handle, HT_INIT_PARAM_ST* init, int32_t* need);
HTIF_EXPORT int32_t HTIF_GetDoubleGamma(void* handle, int32_t ink_num, int32_t* dg0, int32_t* dg255);
#if !ZR_HTQ3
HTIF_EXPORT int32_t HTIF_GetDoubleGammaOrg(void* handle, int32_t* lut0, int32_t* lut255, int32_t* sml0,
                                           int32_t* sml255, int32_t ink_num);
/* Converts one colour value. */
HTIF_EXPORT int32_t HTIF_GetColorConvertData(void* handle, uint8_t* out, const void* in);
#endif
HTIF_EXPORT int32_t HTIF_GetOutBufSizeInHtBuf(void* handle, int32_t* size, int32_t* lines);
HTIF_EXPORT int32_t HTIF_GetMsshtInfo(void* handle, int32_t* mssht, int32_t* head_num);
#if !ZR_HTQ3
/* The engine's S-LUT block, owned by the engine; untouched when there is none. */
HTIF_EXPORT int32_t HTIF_GetSlut(void* handle, int32_t* size, uint8_t** slut);
#endif

#ifdef __cplusplus
}
#endif

#endif
