// API call dumps of the rendering instance's debug log.
#include <cstdarg>
#include <cstdio>

#include "render/debuglog/DebugLog.h"

namespace {
// Longest value list a dump prints in full.
constexpr int kListMax = 64;
// Records are dumped up to the instance's own maxima (ten areas, bitmaps,
// images and conversions), so that a host's wrong count is not followed far.
constexpr int kRecordMax = 10;
}  // namespace

void CDebugLog::DumpAPI_Text(const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  m_log.DumpSTR(m_apiLogPath, text, 0);
}

void CDebugLog::DumpAPI_Handle(const char* name, void* handle) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[%s]\n\t handle = %p\n", name, handle);
}

void CDebugLog::DumpAPI_CreateInstance(void* handle, const char* ini, void* func, void* context) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_CreateInstance]\n\t handle = %p\n\t p_ini_filepath = %s\n\t spool_func = %p\n\t context = %p\n",
               handle, ini != nullptr ? ini : "(null)", func, context);
}

void CDebugLog::DumpAPI_CreateInstance2(void* handle, const char* ini, int spool_type, void* func, void* context) {
  if (!ApiEnabled()) return;
  DumpAPI_Text(
      "[CreateInstance2]\n\t handle = %p\n\t p_ini_filepath = %s\n\t spool_func_type = %d\n\t spool_func = %p\n"
      "\t context = %p\n",
      handle, ini != nullptr ? ini : "(null)", spool_type, func, context);
}

void CDebugLog::DumpAPI_Images(int image_num, const ZRHR_IMAGE_INFO* images) {
  if (images == nullptr) return;
  for (int i = 0; i < image_num && i < kRecordMax; ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    DumpAPI_Text("\t image_info[%d]: res %d x %d, size %d x %d, data_type %d, data_ch_num %d, "
                 "bytes_for_next_pixel %d\n",
                 i, im.image_res_x, im.image_res_y, im.image_size_x, im.image_size_y, im.data_type, im.data_ch_num,
                 im.bytes_for_next_pixel);
  }
}

void CDebugLog::DumpAPI_Areas(int area_num, const ZRHR_AREA_INFO* areas) {
  if (areas == nullptr) return;
  for (int i = 0; i < area_num && i < kRecordMax; ++i) {
    const ZRHR_AREA_INFO& a = areas[i];
    DumpAPI_Text("\t area_info[%d]: band (%d, %d, %d, %d) clip (%d, %d, %d, %d)\n", i, a.band_rect.left,
                 a.band_rect.top, a.band_rect.right, a.band_rect.bottom, a.clip_rect.left, a.clip_rect.top,
                 a.clip_rect.right, a.clip_rect.bottom);
  }
}

void CDebugLog::DumpAPI_StartPage(void* handle, const ZRHR_BASE_INFO* base, int image_num,
                                  const ZRHR_IMAGE_INFO* images, int conv_num, const ZRHR_CONVERT_INFO* convs) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_StartPage]\n\t handle = %p\n", handle);
  if (base != nullptr)
    DumpAPI_Text("\t base_info: paper_size_id %d, paper_size %d x %d, out_group_info_num %d, "
                 "color_conv_ch_info_num %d\n",
                 base->paper_size_id, base->paper_size_x, base->paper_size_y, base->out_group_info_num,
                 base->color_conv_ch_info_num);
  DumpAPI_Text("\t image_info_num = %d\n", image_num);
  DumpAPI_Images(image_num, images);
  DumpAPI_Text("\t conv_info_num = %d\n", conv_num);
  for (int i = 0; convs != nullptr && i < conv_num && i < kRecordMax; ++i)
    DumpAPI_Text("\t conv_info[%d]: image_index %d, out_ink_num %d, color_reproduction %d, custom_param_num %d\n", i,
                 convs[i].image_index, convs[i].out_ink_num, convs[i].color_reproduction, convs[i].custom_param_num);
}

void CDebugLog::DumpAPI_EndPage(void* handle, int terminate) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_EndPage]\n\t handle = %p\n\t terminate = %d\n", handle, terminate);
}

void CDebugLog::DumpAPI_BandOut(void* handle, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                const ZRHR_BANDBMP_INFO* bmps) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_BandOut]\n\t handle = %p\n\t area_info_num = %d\n", handle, area_num);
  DumpAPI_Areas(area_num, areas);
  DumpAPI_Text("\t bandbmp_info_num = %d\n", bmp_num);
  for (int i = 0; bmps != nullptr && i < bmp_num && i < kRecordMax; ++i)
    DumpAPI_Text("\t bandbmp_info[%d]: p_bits %p, bytes_for_next_line %d, area_info_index %d\n", i,
                 static_cast<void*>(bmps[i].p_bits), bmps[i].bytes_for_next_line, bmps[i].area_info_index);
}

void CDebugLog::DumpAPI_BandOut2(void* handle, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                 const ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag, int image_num,
                                 const ZRHR_IMAGE_INFO* images) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_BandOut2]\n\t handle = %p\n\t band_flag = %u\n\t area_info_num = %d\n", handle, flag,
               area_num);
  DumpAPI_Areas(area_num, areas);
  DumpAPI_Text("\t bandbmp_info_num = %d\n", bmp_num);
  for (int i = 0; bmps != nullptr && i < bmp_num && i < kRecordMax; ++i)
    DumpAPI_Text("\t bandbmp_info[%d]: pp_bits %p, bytes_for_next_line %d, area_info_index %d\n", i,
                 static_cast<void*>(bmps[i].pp_bits), bmps[i].bytes_for_next_line, bmps[i].area_info_index);
  DumpAPI_Images(image_num, images);
}

void CDebugLog::DumpAPI_HtBandOutIA(void* handle, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                    const ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_HtBandOutIA]\n\t handle = %p\n\t band_flag = %u\n\t area_info_num = %d\n", handle, flag,
               area_num);
  DumpAPI_Areas(area_num, areas);
  DumpAPI_Text("\t bandbmp_info_num = %d\n", bmp_num);
  for (int i = 0; bmps != nullptr && i < bmp_num && i < kRecordMax; ++i)
    DumpAPI_Text("\t bandbmp_info[%d]: pp_bits %p, bytes_for_next_line %d, area_info_index %d\n", i,
                 static_cast<void*>(bmps[i].pp_bits), bmps[i].bytes_for_next_line, bmps[i].area_info_index);
}

void CDebugLog::DumpAPI_Values(const char* label, const void* value, int count, int kind) {
  if (value == nullptr || count <= 0) {
    DumpAPI_Text("\t %s = (none)\n", label);
  } else if (kind == -4) {
    DumpAPI_Text("\t %s = \"%.*s\"\n", label, count, static_cast<const char*>(value));
  } else if (kind == -3) {
    DumpAPI_Text("\t %s = %d bytes\n", label, count);
  } else {
    const int32_t* v = static_cast<const int32_t*>(value);
    for (int i = 0; i < count && i < kListMax; ++i) DumpAPI_Text("\t %s[%d] = %d\n", label, i, v[i]);
  }
}

void CDebugLog::DumpAPI_EnumPmIndex(void* handle, const int* pm_index, const int* num) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_EnumPmIndex]\n\t handle = %p\n", handle);
  DumpAPI_Values("pm_index", pm_index, num != nullptr ? *num : 0, 1);
}

void CDebugLog::DumpAPI_EnumPmInfoID(void* handle, const ZRHR_PARAM_ID* ids, const int* num) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_EnumPmInfoID]\n\t handle = %p\n", handle);
  DumpAPI_Values("id", ids, num != nullptr ? *num : 0, 1);
}

void CDebugLog::DumpAPI_GetPmInfoValue(void* handle, int pm_index, ZRHR_PARAM_ID id, const void* value,
                                       const int* num) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_GetPmInfoValue]\n\t handle = %p\n\t pm_index = %d\n\t id = %d\n\t num = %d\n\t p_value = %p\n",
               handle, pm_index, id, num != nullptr ? *num : -1, value);
}

void CDebugLog::DumpAPI_SetValue(void* handle, ZRHR_PARAM_ID id, const void* value, int count, int kind,
                                 const char* name) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_SetValue]\n\t handle = %p\n\t id = %d (%s)\n\t num = %d\n", handle, id,
               name != nullptr ? name : "unknown", count);
  DumpAPI_Values("value", value, count, kind);
}

void CDebugLog::DumpAPI_GetValue(void* handle, ZRHR_PARAM_ID id, const void* value, const int* count, int kind,
                                 const char* name) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_GetValue]\n\t handle = %p\n\t id = %d (%s)\n\t num = %d\n", handle, id,
               name != nullptr ? name : "unknown", count != nullptr ? *count : -1);
  DumpAPI_Values("value", value, count != nullptr ? *count : 0, kind);
}

void CDebugLog::DumpAPI_ReturnCode(int code) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("\t return_code = %Xh(%d)\n\n", static_cast<unsigned>(code), code);
}
