/* The rendering plug-in's exported C interface (26 functions). Every function
 * returns the class byte of the result code (code & 0xFF000000); module and
 * detail are read with ZRHR_GetErrDetails. */
#ifndef ZRHR_API_H
#define ZRHR_API_H

#include "render/api/ZRHR_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZRHR_BUILDING_PLUGIN)
/* Default visibility keeps the functions exported when the plug-in is compiled with hidden
   symbols; without it a host looking them up by name would not find them. */
#define ZRHR_EXPORT __attribute__((visibility("default")))
#else
#define ZRHR_EXPORT
#endif

/* Spool callback of the command-stream spool types: (context, data, size). */
typedef int (*ZRHR_SPOOL_FUNC)(void* context, signed char* data, int size);

ZRHR_EXPORT int ZRHR_CreateInstance(void** handle, char* p_ini_filepath, ZRHR_SPOOL_FUNC spool_func,
                                    void* context);
/* spool_func is a plain void* here, so the compiler cannot check it against spool_func_type; the
   caller must keep the two matched. */
ZRHR_EXPORT int ZRHR_CreateInstance2(void** handle, char* p_ini_filepath, int spool_func_type,
                                     void* spool_func, void* context);
ZRHR_EXPORT int ZRHR_DeleteInstance(void* handle);
ZRHR_EXPORT int ZRHR_StartJob(void* handle);
ZRHR_EXPORT int ZRHR_EndJob(void* handle);
ZRHR_EXPORT int ZRHR_StartPage(void* handle, ZRHR_BASE_INFO* p_base_info, int image_info_num,
                               ZRHR_IMAGE_INFO* p_image_info, int conv_info_num,
                               ZRHR_CONVERT_INFO* p_conv_info);
ZRHR_EXPORT int ZRHR_EndPage(void* handle, int terminate);
ZRHR_EXPORT int ZRHR_BandOut(void* handle, int area_info_num, ZRHR_AREA_INFO* p_area_info,
                             int bandbmp_info_num, ZRHR_BANDBMP_INFO* p_bandbmp_info);
/* These bitmap records differ from those of ZRHR_BandOut only in the pointer: pp_bits has one more
   level than p_bits. A cast between the two would compile, yet pixel bytes could be taken for
   addresses. */
ZRHR_EXPORT int ZRHR_BandOut2(void* handle, int area_info_num, ZRHR_AREA_INFO* p_area_info,
                              int bandbmp_info_num, ZRHR_BANDBMP_INFO_2* p_bandbmp_info,
                              unsigned int band_flag);
ZRHR_EXPORT int ZRHR_HtBandOutIA(void* handle, int area_info_num, ZRHR_AREA_INFO* p_area_info,
                                 int bandbmp_info_num, ZRHR_BANDBMP_INFO_2* p_bandbmp_info,
                                 unsigned int band_flag);
ZRHR_EXPORT int ZRHR_GetValue(void* handle, ZRHR_PARAM_ID id, void* p_value, int* p_num);
ZRHR_EXPORT int ZRHR_SetValue(void* handle, ZRHR_PARAM_ID id, void* p_value, int num);
ZRHR_EXPORT int ZRHR_EnumPmIndex(void* handle, int* p_index, int* p_num);
ZRHR_EXPORT int ZRHR_EnumPmInfoID(void* handle, ZRHR_PARAM_ID* p_id, int* p_num);
ZRHR_EXPORT int ZRHR_GetPmInfoValue(void* handle, int pm_index, ZRHR_PARAM_ID id, void* p_value,
                                    int* p_num);
/* Masking keeps only the top byte of a result: a code of 0x81020003 comes back as 0x81000000,
   which is negative as an int, so a test for greater than zero would miss it. */
ZRHR_EXPORT int ZRHR_GetErrDetails(void* handle, int* p_module, int* p_detail, char** pp_message);
ZRHR_EXPORT int ZRHR_StartRepeatMode(void* handle);
ZRHR_EXPORT int ZRHR_DoRepeat(void* handle);
ZRHR_EXPORT int ZRHR_EndRepeatMode(void* handle);
ZRHR_EXPORT int ZRHR_PrvPrepareReqResource(void* handle);
/* C linkage exports exactly this spelling, so changing a letter breaks hosts that bind the
   function by name. */
ZRHR_EXPORT int ZRHR_PrvReqResourece(void* handle, int index, unsigned char* p_buffer, int* p_size);
ZRHR_EXPORT int ZRHR_PrvGetValue(void* handle, PARAM_ID id, void* p_value, int* p_num);
ZRHR_EXPORT int ZRHR_PrvSetValue(void* handle, PARAM_ID id, void* p_value, int num);
/* Only the handle is type-checked. The remaining arguments get the default promotions, so a float
   arrives as a double and a short as an int. */
ZRHR_EXPORT int ZRHR_SetOutputBufferIA(void* handle, ...);
ZRHR_EXPORT int ZRHR_GetNozzleNoIA(void* handle, ...);
ZRHR_EXPORT int ZRHR_NozzleDataOutIA(void* handle, ...);

#ifdef __cplusplus
}
#endif

#endif
