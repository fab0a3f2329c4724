// API call dumps of the rendering instance's debug log, and the dumps of the
// host callbacks and band images.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/BuildVariant.h"

namespace {
// Records are dumped up to the instance's own maxima (ten areas, bitmaps,
// images and conversions, twenty inks or channels), so that a host's wrong
// count is not followed far.
constexpr int kRecordMax = 10;
// Also caps the planes of a bitmap or callback, and so the number of files one image or halftone
// group can produce.
constexpr int kCodeMax = 20;
// Value lists: 16 values a line, at most 10 lines.
constexpr int kValuesPerLine = 16;
// Together with kValuesPerLine this limits a value list to 160 elements.
constexpr int kValueLines = 10;
constexpr const char* kContinuation = "\t\t\t ";

unsigned long Address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// "%d " per code on one line ("(NULL) " for a missing list).
std::string Codes(const int32_t* codes, int count) {
  if (codes == nullptr) return "(NULL) ";
  std::string text;
  // The longest entry, "-2147483648 ", takes 12 characters and the terminator, so 16 bytes never
  // cut a code.
  char one[16];
  for (int i = 0; i < count && i < kCodeMax; ++i) {
    std::snprintf(one, sizeof one, "%d ", codes[i]);
    text += one;
  }
  return text;
}

// Samples of one pixel of an image: 2 bytes for the 16-bit data types.
int SampleBytes(const ZRHR_IMAGE_INFO& image) { return image.data_type < 0 ? 2 : 1; }
bool Interleaved(const ZRHR_IMAGE_INFO& image) {
  // Three 8-bit channels need a pixel step of at least 3 bytes, three 16-bit ones at least 6. A
  // smaller step cannot hold all samples of a pixel, so the channels must lie in separate planes.
  return image.bytes_for_next_pixel >= image.data_ch_num * SampleBytes(image);
}
// The bytes of a line that `width` pixels of `samples` samples reach (up to
// the last sample of the last pixel), at most the line's `pitch`.
int64_t LineReach(const ZRHR_IMAGE_INFO& image, int64_t width, int samples, int64_t pitch) {
  // For 100 pixels with a step of 4 and 3 one-byte samples this is 99 * 4 + 3 = 399, not 400: the
  // filler after the last pixel is not read. The 64-bit width keeps the product from overflowing.
  // A pitch of zero or less comes back as the result, which AppendLines then refuses.
  return std::min((width - 1) * image.bytes_for_next_pixel + int64_t{samples} * SampleBytes(image), pitch);
}
}  // namespace

// Formats one record into a fixed buffer and hands it to the API log. Text beyond 2047 characters
// is cut. It does not test ApiEnabled, so callers do that first.
void CDebugLog::DumpAPI_Text(const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  m_log.DumpSTR(m_apiLogPath, text, 0);
}

// Writes one indented line to any of the logs: depth tabs, one space, then the formatted text. The
// path is a parameter because the callback dumps use the same layout in their own files.
void CDebugLog::DumpAPI_Line(const char* path, int depth, const char* format, ...) {
  char text[2048];
  int at = 0;
  // At most 8 tabs and the space precede the text, so at least 2039 bytes remain for it; depth 3
  // leaves 2044.
  for (; at < depth && at < 8; ++at) text[at] = '\t';
  text[at++] = ' ';
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text + at, sizeof(text) - static_cast<size_t>(at), format, ap);
  va_end(ap);
  m_log.DumpSTR(path, text, 0);
}

// Writes the count and whether the list is there, and returns true only for a list that may be
// walked. Callers must not index the list after false.
bool CDebugLog::DumpAPI_ListHead(const char* name, int num, const void* list) {
  DumpAPI_Line(m_apiLogPath, 1, "%s_num = %d\n", name, num);
  // Both formats take exactly one %s, so the same argument serves either choice.
  DumpAPI_Line(m_apiLogPath, 1, list == nullptr ? "p_%s == NULL\n" : "p_%s\n", name);
  return list != nullptr;
}

// Tests ApiEnabled itself, so calls that log nothing but their name need no check of their own.
void CDebugLog::DumpAPI_Header(const char* name) {
  if (ApiEnabled()) DumpAPI_Text("[%s]\n", name);
}

void CDebugLog::DumpAPI_CreateInstance(void*, const char* ini, void*, void*) {
  if (!ApiEnabled()) return;
  // A null pointer must not reach %s, so a missing path is written as the word NULL.
  DumpAPI_Text("[ZRHR_CreateInstance]\n\t p_ini_filepath = %s\n", ini != nullptr ? ini : "NULL");
}

void CDebugLog::DumpAPI_CreateInstance2(void*, const char* ini, int spool_type, void*, void*) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[CreateInstance2]\n\t p_ini_filepath = %s\n\t spool_func_type = %d\n", ini != nullptr ? ini : "NULL",
               spool_type);
}

void CDebugLog::DumpAPI_DeleteInstance(void*) { DumpAPI_Header("ZRHR_DeleteInstance"); }

void CDebugLog::DumpAPI_StartJob(void*) {
  // The page and repeat counters move whether or not the API log is on, so the numbering does not
  // depend on the log level.
  m_pageNo = 0;
  DumpAPI_Header("ZRHR_StartJob");
}

void CDebugLog::DumpAPI_EndJob(void*) { DumpAPI_Header("ZRHR_EndJob"); }

// Counts the whole repeat block as one page and sets the repeat number to 1, which keeps
// DumpAPI_StartPage from counting again. One plain page, then a block with two DoRepeat calls,
// gives page 1, then page 2 with repeats 1, 2 and 3.
void CDebugLog::DumpAPI_StartRepeatMode(void*) {
  ++m_pageNo;
  m_repeatNo = 1;
  DumpAPI_Header("ZRHR_StartRepeatMode");
}

void CDebugLog::DumpAPI_DoRepeat(void*) {
  ++m_repeatNo;
  DumpAPI_Header("ZRHR_DoRepeat");
}

void CDebugLog::DumpAPI_EndRepeatMode(void*) {
  // Zero means outside a block, so the next DumpAPI_StartPage counts a page again.
  m_repeatNo = 0;
  DumpAPI_Header("ZRHR_EndRepeatMode");
}

// Shared by DumpAPI_StartPage for the page's images. The full count is logged by the list head
// even when the loop stops at ten records; a negative count gives no records.
void CDebugLog::DumpAPI_Images(int image_num, const ZRHR_IMAGE_INFO* images) {
  if (!DumpAPI_ListHead("image_info", image_num, images)) return;
  for (int i = 0; i < image_num && i < kRecordMax; ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    DumpAPI_Line(m_apiLogPath, 2, "p_image_info[%d]\n", i);
    DumpAPI_Line(m_apiLogPath, 3, "image_res_x = %d\n", im.image_res_x);
    DumpAPI_Line(m_apiLogPath, 3, "image_res_y = %d\n", im.image_res_y);
    DumpAPI_Line(m_apiLogPath, 3, "image_size_x = %d\n", im.image_size_x);
    DumpAPI_Line(m_apiLogPath, 3, "image_size_y = %d\n", im.image_size_y);
    DumpAPI_Line(m_apiLogPath, 3, "data_type = %d\n", im.data_type);
    DumpAPI_Line(m_apiLogPath, 3, "data_ch_num = %d\n", im.data_ch_num);
    // The temporary string from Codes lives until the end of the whole call, so its c_str() stays
    // valid while the line is formatted.
    DumpAPI_Line(m_apiLogPath, 3, "p_data_ch_code = %s\n", Codes(im.p_data_ch_code, im.data_ch_num).c_str());
    DumpAPI_Line(m_apiLogPath, 3, "bytes_for_next_pixel = %d\n", im.bytes_for_next_pixel);
  }
}

// Writes the band and clip rectangles of each area, for both band calls. Bitmaps refer to these
// areas by area_info_index, which matches the number after band_rect.
void CDebugLog::DumpAPI_Areas(int area_num, const ZRHR_AREA_INFO* areas) {
  if (!DumpAPI_ListHead("area_info", area_num, areas)) return;
  for (int i = 0; i < area_num && i < kRecordMax; ++i) {
    const ZRHR_RECT& b = areas[i].band_rect;
    const ZRHR_RECT& c = areas[i].clip_rect;
    DumpAPI_Line(m_apiLogPath, 2, "band_rect%d = {(%d,%d),(%d,%d)}\n", i, b.left, b.top, b.right, b.bottom);
    DumpAPI_Line(m_apiLogPath, 2, "clip_rect%d = {(%d,%d),(%d,%d)}\n", i, c.left, c.top, c.right, c.bottom);
  }
}

void CDebugLog::DumpAPI_StartPage(void*, const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                                  int conv_num, const ZRHR_CONVERT_INFO* convs) {
  // A repeat block is one page: its prints carry repeat numbers from 1.
  if (m_repeatNo == 0) ++m_pageNo;
  // This check has to follow the counting above; returning earlier would leave the page number
  // behind when the API log is off.
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_StartPage]\n");
  if (base == nullptr) {
    DumpAPI_Line(m_apiLogPath, 1, "p_base_info == NULL\n");
  } else {
    DumpAPI_Line(m_apiLogPath, 1, "p_base_info\n");
    DumpAPI_Line(m_apiLogPath, 2, "paper_size_id = %d\n", base->paper_size_id);
    DumpAPI_Line(m_apiLogPath, 2, "paper_size_x = %d\n", base->paper_size_x);
    DumpAPI_Line(m_apiLogPath, 2, "paper_size_y = %d\n", base->paper_size_y);
    DumpAPI_Line(m_apiLogPath, 2, "out_group_info_num = %d\n", base->out_group_info_num);
    if (base->p_out_group_info == nullptr) {
      DumpAPI_Line(m_apiLogPath, 2, "p_out_group_info == NULL\n");
    } else {
      // The group's index list and ink list are each printed with their own count, through Codes,
      // which copes with a null list and stops at twenty entries.
      for (int g = 0; g < base->out_group_info_num && g < kRecordMax; ++g) {
        const ZRHR_OUT_GROUP_INFO& o = base->p_out_group_info[g];
        DumpAPI_Line(m_apiLogPath, 2, "p_out_group_info[%d]\n", g);
        DumpAPI_Line(m_apiLogPath, 3, "out_ink_num = %d\n", o.out_ink_num);
        DumpAPI_Line(m_apiLogPath, 3, "p_out_ink_code = %s\n", Codes(o.p_out_ink_code, o.out_ink_num).c_str());
        DumpAPI_Line(m_apiLogPath, 3, "use_conv_num = %d\n", o.use_conv_num);
        DumpAPI_Line(m_apiLogPath, 3, "p_use_conv_index = %s\n", Codes(o.p_use_conv_index, o.use_conv_num).c_str());
      }
    }
    DumpAPI_Line(m_apiLogPath, 2, "color_conv_ch_info_num = %d\n", base->color_conv_ch_info_num);
    if (base->p_color_conv_ch_info == nullptr) {
      DumpAPI_Line(m_apiLogPath, 2, "p_color_conv_ch_info == NULL\n");
    } else {
      for (int k = 0; k < base->color_conv_ch_info_num && k < kRecordMax; ++k) {
        const ZRHR_COLOR_CONVERT_CH_INFO& c = base->p_color_conv_ch_info[k];
        // One count serves both lists below, so entries at the same position belong together.
        const int n = c.color_conv_index_value_num;
        DumpAPI_Line(m_apiLogPath, 2, "p_color_conv_ch_info[%d]\n", k);
        DumpAPI_Line(m_apiLogPath, 3, "image_index = %d\n", c.image_index);
        DumpAPI_Line(m_apiLogPath, 3, "color_conv_index_value_num = %d\n", n);
        DumpAPI_Line(m_apiLogPath, 3, "p_conv_info_index = %s\n", Codes(c.p_conv_info_index, n).c_str());
        DumpAPI_Line(m_apiLogPath, 3, "p_color_conv_ch_value = %s\n", Codes(c.p_color_conv_ch_value, n).c_str());
      }
    }
  }
  DumpAPI_Images(image_num, images);
  // Returning here loses nothing, since the conversions are the last part of the record.
  if (!DumpAPI_ListHead("conv_info", conv_num, convs)) return;
  for (int i = 0; i < conv_num && i < kRecordMax; ++i) {
    const ZRHR_CONVERT_INFO& c = convs[i];
    DumpAPI_Line(m_apiLogPath, 2, "p_conv_info[%d]\n", i);
    DumpAPI_Line(m_apiLogPath, 3, "image_index = %d\n", c.image_index);
    DumpAPI_Line(m_apiLogPath, 3, "out_ink_num = %d\n", c.out_ink_num);
    DumpAPI_Line(m_apiLogPath, 3, "p_out_ink_code = %s\n", Codes(c.p_out_ink_code, c.out_ink_num).c_str());
    DumpAPI_Line(m_apiLogPath, 3, "color_reproduction = %d\n", c.color_reproduction);
    DumpAPI_Line(m_apiLogPath, 3, "custom_param_num = %d\n", c.custom_param_num);
    if (c.p_custom_param == nullptr) {
      // A null list is worth a line only when the count promises parameters; with a count of 0 it
      // is normal and stays silent.
      if (c.custom_param_num > 0) DumpAPI_Line(m_apiLogPath, 3, "p_custom_param == NULL\n");
      continue;
    }
    for (int k = 0; k < c.custom_param_num && k < kRecordMax; ++k) {
      const ZRHR_CUSTOM_PARAM& p = c.p_custom_param[k];
      DumpAPI_Line(m_apiLogPath, 3, "p_custom_param[%d]\n", k);
      DumpAPI_Line(m_apiLogPath, 4, "param_id = %d\n", p.param_id);
      DumpAPI_Line(m_apiLogPath, 4, "num = %d\n", p.num);
      // The value's element size is the parameter's, which the log does not
      // know: its first num bytes are what it surely holds.
      DumpAPI_Values("\t\t\t\t the_value", p.the_value, p.num, -3);
    }
  }
}

void CDebugLog::DumpAPI_EndPage(void*, int terminate) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_EndPage]\n\t terminate = %d\n", terminate);
}

// Dumps the band's images and then the call's arguments. The two parts have separate switches.
void CDebugLog::DumpAPI_BandOut(void*, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                const ZRHR_BANDBMP_INFO* bmps, int image_num, const ZRHR_IMAGE_INFO* images) {
  // Comes before the ApiEnabled check because WriteImage1 has its own condition, ImageDumps; after
  // the check, image dumps would also depend on the API log.
  WriteImage1(bmp_num, bmps, area_num, areas, image_num, images);
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_BandOut]\n");
  DumpAPI_Areas(area_num, areas);
  if (!DumpAPI_ListHead("bandbmp_info", bmp_num, bmps)) return;
  for (int i = 0; i < bmp_num && i < kRecordMax; ++i) {
    DumpAPI_Line(m_apiLogPath, 2, "p_bandbmp_info[%d]\n", i);
    if (bmps[i].p_bits == nullptr)
      DumpAPI_Line(m_apiLogPath, 3, "p_bits = NULL\n");
    else
      DumpAPI_Line(m_apiLogPath, 3, "p_bits = %lX\n", Address(bmps[i].p_bits));
    DumpAPI_Line(m_apiLogPath, 3, "bytes_for_next_line = %d\n", bmps[i].bytes_for_next_line);
    DumpAPI_Line(m_apiLogPath, 3, "area_info_index = %d\n", bmps[i].area_info_index);
  }
}

// Same order as DumpAPI_BandOut, but each bitmap carries a list of plane pointers instead of one
// pointer, and the record ends with the band flag.
void CDebugLog::DumpAPI_BandOut2(void*, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                 const ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag, int image_num,
                                 const ZRHR_IMAGE_INFO* images) {
  WriteImage2(bmp_num, bmps, area_num, areas, image_num, images);
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_BandOut2]\n");
  DumpAPI_Areas(area_num, areas);
  // An if block rather than an early return, because band_flag must still be written when the
  // bitmap list is null.
  if (DumpAPI_ListHead("bandbmp_info", bmp_num, bmps)) {
    for (int i = 0; i < bmp_num && i < kRecordMax; ++i) {
      DumpAPI_Line(m_apiLogPath, 2, "p_bandbmp_info[%d]\n", i);
      if (bmps[i].pp_bits == nullptr) {
        DumpAPI_Line(m_apiLogPath, 3, "pp_bits = NULL\n");
      } else {
        // One plane a channel of the page's image of the same index.
        const int planes = images != nullptr && i < image_num ? images[i].data_ch_num : 1;
        std::string text;
        char one[24];
        for (int c = 0; c < planes && c < kCodeMax; ++c) {
          // A 64-bit address takes at most 16 hex digits, so with the space and terminator 18 of
          // the 24 bytes are used.
          std::snprintf(one, sizeof one, "%lX ", Address(bmps[i].pp_bits[c]));
          text += one;
        }
        DumpAPI_Line(m_apiLogPath, 3, "pp_bits = %s\n", text.c_str());
      }
      DumpAPI_Line(m_apiLogPath, 3, "bytes_for_next_line = %d\n", bmps[i].bytes_for_next_line);
      DumpAPI_Line(m_apiLogPath, 3, "area_info_index = %d\n", bmps[i].area_info_index);
    }
  }
  DumpAPI_Line(m_apiLogPath, 1, "band_flag = %u\n", flag);
}

void CDebugLog::DumpAPI_HtBandOutIA(void*, int, const ZRHR_AREA_INFO*, int, const ZRHR_BANDBMP_INFO_2*,
                                    unsigned int) {
  DumpAPI_Header("ZRHR_HtBandOutIA");
}

// "<label> = " and the values, 16 a line, at most 10 lines, continuation
// lines indented; a list of 161 values or more ends with a line saying so.
void CDebugLog::DumpAPI_Values(const char* label, const void* value, int count, int kind) {
  if (value == nullptr) {
    DumpAPI_Text("%s = NULL\n", label);
    return;
  }
  if (kind == -4) {
    // A host string need not end within its count.
    const char* text = static_cast<const char*>(value);
    // Stops at the first zero byte or at count, whichever comes first: "abc" and a zero in a field
    // of 8 gives 3. A count of zero or less gives 0 and never reaches the cast, where a negative
    // number would become a huge size.
    const size_t n = count > 0 ? strnlen(text, static_cast<size_t>(count)) : 0;
    DumpAPI_Text("%s = %.*s\n", label, static_cast<int>(n), text);
    return;
  }
  // Elements of an unknown kind are shown as bytes, the least any holds.
  const bool bytes = kind == -3 || kind == -2 || kind == 0;
  // The smaller of count and 160. It may be zero or negative, which the loop below handles.
  const int shown = count < kValuesPerLine * kValueLines ? count : kValuesPerLine * kValueLines;
  std::string line = std::string(label) + " = ";
  char one[16];
  // The second condition gives an empty list one pass, in which no element is read but the label
  // line is still written.
  for (int i = 0; i < shown || (i == 0 && shown <= 0); ++i) {
    if (i < shown) {
      if (bytes) {
        std::snprintf(one, sizeof one, "%02X ", static_cast<const unsigned char*>(value)[i]);
      } else {
        int32_t v;
        // Copied rather than read through an int pointer, because a host's buffer need not be
        // aligned for 32-bit access.
        std::memcpy(&v, static_cast<const unsigned char*>(value) + 4 * static_cast<size_t>(i), 4);
        std::snprintf(one, sizeof one, "%d ", v);
      }
      line += one;
    }
    // Flushes after every 16th value and after the last one. For 20 values the line goes out at i
    // = 15 with 16 values and at i = 19 with 4; for 16 values both conditions meet at i = 15, so
    // no empty line follows.
    if (i + 1 >= shown || (i + 1) % kValuesPerLine == 0) {
      DumpAPI_Text("%s\n", line.c_str());
      line = kContinuation;
    }
  }
  if (count > kValuesPerLine * kValueLines) DumpAPI_Text("%s...(more data exist)\n", kContinuation);
}

void CDebugLog::DumpAPI_EnumPmIndex(void*, const int* pm_index, const int* num) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_EnumPmIndex]\n");
  // A null count is taken as 0, so the list is not read and DumpAPI_Values writes the bare label,
  // or NULL for a null list.
  const int n = num != nullptr ? *num : 0;
  DumpAPI_Text("\t num = %d\n", n);
  // Kind 1 selects the 32-bit integer form.
  DumpAPI_Values("\t p_index", pm_index, n, 1);
}

void CDebugLog::DumpAPI_EnumPmInfoID(void*, const ZRHR_PARAM_ID* ids, const int* num) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[ZRHR_EnumPmInfoID]\n");
  const int n = num != nullptr ? *num : 0;
  DumpAPI_Text("\t num = %d\n", n);
  DumpAPI_Values("\t p_id", ids, n, 1);
}

void CDebugLog::DumpAPI_GetPmInfoValue(void*, int pm_index, ZRHR_PARAM_ID id, const void* value, const int* num) {
  if (!ApiEnabled()) return;
  const int n = num != nullptr ? *num : 0;
  DumpAPI_Text("[ZRHR_GetPmInfoValue]\n\t pm_index = %d\n\t param_id = %d\n\t num = %d\n", pm_index, id, n);
  DumpAPI_Values("\t p_value", value, n, 1);
}

// Common record of the SetValue and GetValue dumps. The kind comes from the caller and decides how
// DumpAPI_Values reads the memory, so a wrong kind can make it read four times as many bytes.
void CDebugLog::DumpAPI_ParamValue(const char* call, ZRHR_PARAM_ID id, const void* value, int count, int kind,
                                   const char* name) {
  if (!ApiEnabled()) return;
  DumpAPI_Text("[%s]\n", call);
  // The name is optional; without it the record has only the number.
  if (name != nullptr)
    DumpAPI_Text("\t param_id = ZR%s (%d)\n", name, id);
  else
    DumpAPI_Text("\t param_id = %d\n", id);
  DumpAPI_Text("\t num = %d\n", count);
  DumpAPI_Values("\t p_value", value, count, kind);
}

void CDebugLog::DumpAPI_SetValue(void*, ZRHR_PARAM_ID id, const void* value, int count, int kind,
                                 const char* name) {
  DumpAPI_ParamValue("ZRHR_SetValue", id, value, count, kind, name);
}

void CDebugLog::DumpAPI_GetValue(void*, ZRHR_PARAM_ID id, const void* value, const int* count, int kind,
                                 const char* name) {
  // Here the count arrives by pointer, and a null one is logged as 0 with no element read.
  DumpAPI_ParamValue("ZRHR_GetValue", id, value, count != nullptr ? *count : 0, kind, name);
}

void CDebugLog::DumpAPI_ReturnCode(int code) {
  if (!ApiEnabled()) return;
  // The code appears in hex and decimal, so -1 reads FFFFFFFFh(-1). The blank line after it closes
  // the record, so this belongs after the call's other dumps.
  DumpAPI_Text("\t return_code = %Xh(%d)\n\n", static_cast<unsigned>(code), code);
}

// ---------------------------------------------------------------- callbacks and images

bool CDebugLog::ImageDumps() const { return !ZR_RDQ3 && Enabled() && IsLogLevel(static_cast<int>(CLog::kLevelInputImage)); }

// Writes the arguments of one host callback to the given log, so that the halftone and ink amount
// callbacks share one layout. It checks no log level; its callers do.
void CDebugLog::DumpAPI_Callback(const char* path, const char* name, signed char* const* planes, int ink_num,
                                 const int* ink_order, const ZRHR_RECT* rect, int bit_per_pixel,
                                 int bytes_for_next_line, int layer_number) {
  // The name is written as it stands, so it has to bring its own line break.
  m_log.DumpSTR(path, name, 0);
  // The test for null planes sits in the loop condition, so a null list skips the addresses but
  // the other arguments are still logged.
  for (int i = 0; planes != nullptr && i < ink_num && i < kCodeMax; ++i)
    DumpAPI_Line(path, 1, "pp_data[%d] = %lX\n", i, Address(planes[i]));
  DumpAPI_Line(path, 1, "ink_num = %d\n", ink_num);
  DumpAPI_Line(path, 1, "p_ink_order = %s\n", Codes(ink_order, ink_num).c_str());
  if (rect != nullptr)
    DumpAPI_Line(path, 1, "p_data_rect = {left = %d, top = %d, right = %d, bottom = %d}\n", rect->left, rect->top,
                 rect->right, rect->bottom);
  else
    DumpAPI_Line(path, 1, "p_data_rect == NULL\n");
  DumpAPI_Line(path, 1, "bit_per_pixel = %d\n", bit_per_pixel);
  DumpAPI_Line(path, 1, "bytes_for_next_line = %d\n", bytes_for_next_line);
  DumpAPI_Line(path, 1, "layer_number = %d\n", layer_number);
}

void CDebugLog::DumpAPI_CallbackHalftone(signed char* const* planes, int ink_num, const int* ink_order,
                                         const ZRHR_RECT* rect, int bit_per_pixel, int bytes_for_next_line,
                                         int layer_number) {
  // Only the conditions common to both parts are tested here. The text needs the API level, while
  // the image needs the input image level, which WriteHalftone tests through ImageDumps.
  if (ZR_RDQ3 || !Enabled()) return;
  if (IsLogLevel(static_cast<int>(CLog::kLevelApi)))
    DumpAPI_Callback(m_htoLogPath, "CallBack_Halftone\n", planes, ink_num, ink_order, rect, bit_per_pixel,
                     bytes_for_next_line, layer_number);
  // The rectangle is required because the number of lines comes from it: top 100 and bottom 228
  // give 128 lines.
  if (rect != nullptr && planes != nullptr && ink_num >= 0)
    WriteHalftone(layer_number, ink_num, reinterpret_cast<const unsigned char* const*>(planes), bytes_for_next_line,
                  rect->bottom - rect->top);
}

void CDebugLog::DumpAPI_CallbackInkAmount(signed char* const* planes, int ink_num, const int* ink_order,
                                          const ZRHR_RECT* rect, int bit_per_pixel, int bytes_for_next_line,
                                          int layer_number) {
  // Unlike the halftone callback, this text record depends on the image dump level, and no plane
  // data is written.
  if (!ImageDumps()) return;
  DumpAPI_Callback(m_ikoLogPath, "CallBack_InkAmount\n", planes, ink_num, ink_order, rect, bit_per_pixel,
                   bytes_for_next_line, layer_number);
}

// Appends length bytes of each line to the named file, stepping by pitch in memory. Bytes between
// length and pitch are left out, so lines lie packed in the file. The caller must keep length
// within the line; the checks here only drop null data and empty sizes.
void CDebugLog::AppendLines(const char* name, const unsigned char* first, int64_t pitch, int64_t length,
                            int64_t lines) {
  // A cut name would land on another file.
  if (first == nullptr || length < 1 || lines < 1 || std::strlen(name) + 1 >= CLog::kPathSize) return;
  // Append mode lets the bands of an image build up in one file, call after call, as long as the
  // name stays the same.
  std::FILE* f = std::fopen(name, "ab");
  if (f == nullptr) return;
  for (int64_t l = 0; l < lines; ++l) {
    // A short write, such as on a full disk, ends the dump of this band; the file is still closed
    // below.
    if (std::fwrite(first + l * pitch, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) break;
  }
  std::fclose(f);
}

namespace {
// The width and lines of a bitmap's area; false for an area index outside
// the areas or an empty area.
bool BandOf(int area_index, int area_num, const ZRHR_AREA_INFO* areas, int64_t* width, int64_t* lines) {
  // The index comes from the host's bitmap record, so it is checked before it is used on the
  // areas.
  if (areas == nullptr || area_index < 0 || area_index >= area_num) return false;
  const ZRHR_RECT& r = areas[area_index].band_rect;
  *width = int64_t{r.right} - r.left;
  *lines = int64_t{r.bottom} - r.top;
  // The differences are taken in 64 bits, so extreme coordinates cannot overflow, and a reversed
  // rectangle gives a negative size that fails here.
  return *width >= 1 && *lines >= 1;
}
}  // namespace

// Writes the bitmaps of a band that have one pointer each, one file per image. Bitmap i is
// described by image i, so the loop stops at the shorter of the two lists.
void CDebugLog::WriteImage1(int bmp_num, const ZRHR_BANDBMP_INFO* bmps, int area_num, const ZRHR_AREA_INFO* areas,
                            int image_num, const ZRHR_IMAGE_INFO* images) {
  if (!ImageDumps() || bmps == nullptr || images == nullptr) return;
  for (int i = 0; i < bmp_num && i < image_num && i < kRecordMax; ++i) {
    int64_t width = 0, lines = 0;
    // Only this bitmap is skipped; the rest of the band is still written.
    if (!BandOf(bmps[i].area_info_index, area_num, areas, &width, &lines)) continue;
    const ZRHR_IMAGE_INFO& im = images[i];
    const int64_t pitch = bmps[i].bytes_for_next_line;
    char name[CLog::kPathSize];
    GetImgFilename(name, sizeof name, i, -1);
    // All channels are taken as lying in one buffer, hence the full channel count for the reach. A
    // null p_bits is refused by AppendLines.
    AppendLines(name, bmps[i].p_bits, pitch, LineReach(im, width, im.data_ch_num, pitch), lines);
  }
}

// Writes bitmaps with plane lists, either as one file per image or as one file per channel,
// depending on Interleaved.
void CDebugLog::WriteImage2(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps, int area_num,
                            const ZRHR_AREA_INFO* areas, int image_num, const ZRHR_IMAGE_INFO* images) {
  if (!ImageDumps() || bmps == nullptr || images == nullptr) return;
  // The band's images are the page's.
  if (bmp_num != image_num) return;
  for (int i = 0; i < bmp_num && i < kRecordMax; ++i) {
    int64_t width = 0, lines = 0;
    if (bmps[i].pp_bits == nullptr || !BandOf(bmps[i].area_info_index, area_num, areas, &width, &lines)) continue;
    const ZRHR_IMAGE_INFO& im = images[i];
    const int64_t pitch = bmps[i].bytes_for_next_line;
    char name[CLog::kPathSize];
    // With interleaved samples the first plane pointer holds all channels, so only pp_bits[0] is
    // used, and -1 takes the place of a channel number in the file name.
    if (Interleaved(im)) {
      GetImgFilename(name, sizeof name, i, -1);
      AppendLines(name, bmps[i].pp_bits[0], pitch, LineReach(im, width, im.data_ch_num, pitch), lines);
      continue;
    }
    // A separate plane has one sample per pixel: 100 pixels with a step of 1 reach 99 + 1 = 100
    // bytes. The reach is the same for each plane, so it is computed once.
    const int64_t reach = LineReach(im, width, 1, pitch);
    for (int c = 0; c < im.data_ch_num && c < kCodeMax; ++c) {
      GetImgFilename(name, sizeof name, i, c);
      // A null plane is refused by AppendLines, which leaves the other channels unaffected.
      AppendLines(name, bmps[i].pp_bits[c], pitch, reach, lines);
    }
  }
}

// Writes each ink plane of a halftone band to a file of its own, named after the group and the
// plane's position k in the list, not after an ink code.
void CDebugLog::WriteHalftone(int group, int ink_num, const unsigned char* const* planes, int bytes_per_line,
                              int lines) {
  if (!ImageDumps() || planes == nullptr || bytes_per_line < 1 || lines < 1) return;
  for (int k = 0; k < ink_num && k < kCodeMax; ++k) {
    char name[CLog::kPathSize];
    DumpFilename(m_htoDumpBase, name, sizeof name, 'g', group, k);
    // Length and pitch are equal here, so whole lines go out including any padding, unlike the
    // input images, which stop at the last sample.
    AppendLines(name, planes[k], bytes_per_line, bytes_per_line, lines);
  }
}
