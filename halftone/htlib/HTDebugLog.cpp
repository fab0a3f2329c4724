/*
 * Writes an indented text trace of library and engine calls, along with a few separate dumps,
 * through the CLog it is given. SetLogPtr has to come first, as it also picks the file names; an
 * empty name or a level that is off silences the matching methods. A traced call opens with
 * DumpAPI_Header, which raises the depth, and closes with a return method, which lowers it, so the
 * two must be paired. Text is formatted into the member m_line or a local string and handed to
 * WriteAt, so one instance should not be traced from two threads at once.
 */
#include "halftone/htlib/HTDebugLog.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "halftone/engine/QvsCprApi.h"
#include "halftone/engine/SlutBlock.h"
#include "halftone/htlib/HTGeneration.h"
#include "tdff/support/Log.h"
#include "tdff/support/MemStr.h"
#include "tdff/support/OSFile.h"

namespace {

// Every halftone-library instance of the process appends to its rendering
// instance's error log; the plug-in's own lock is not reachable from here,
// so the library serialises its instances' writes with one lock of its own.
pthread_mutex_t g_errLogMutex = PTHREAD_MUTEX_INITIALIZER;

// Names handed to instances of this process: two instances created at the
// same time must not both pick the first free trace name.
std::mutex g_nameMutex;
// Built on first use and never emptied, so a number once handed out is not reused by this process,
// even if its file is deleted, until the numbers run out. Callers must hold g_nameMutex.
std::set<std::string>& ClaimedNames() {
  static std::set<std::string> names;
  return names;
}

// lstat does not follow links, so a dangling link also counts as taken. Any failure of the call
// counts as a free name.
bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// First n in 1..last whose "<prefix><stem><n><ext>" is neither a file nor
// claimed; last itself when all are taken. The name is claimed.
int PickNumber(const char* prefix, const char* stem, const char* ext, char* out, int size) {
  constexpr int kLast = 99998;
  // Held over both the search and the claim; between them another thread could otherwise settle on
  // the same name.
  std::lock_guard<std::mutex> lock(g_nameMutex);
  int n = 1;
  for (; n <= kLast; ++n) {
    Str_Sprintf(out, static_cast<unsigned long>(size), "%s%s%d%s", prefix, stem, n, ext);
    // The file test alone would not do, since a name may be picked long before anything is written
    // to it. With file 1 on disk and 2 claimed but unwritten, the result is 3. The chosen name
    // stays in out.
    if (!Exists(out) && ClaimedNames().count(out) == 0) break;
  }
  // The loop leaves n at 99999 when nothing is free. The last name then goes to every further
  // caller, and inserting it again changes nothing in the set.
  if (n > kLast) {
    n = kLast;
    Str_Sprintf(out, static_cast<unsigned long>(size), "%s%s%d%s", prefix, stem, n, ext);
  }
  try {
    ClaimedNames().insert(out);
  } catch (...) {
    // Without the claim the name is still usable; only the race guard is lost.
  }
  return n;
}

}  // namespace

// An empty string stands for a file that has not been named, and the writing methods test its
// first character.
CHTDebugLog::CHTDebugLog() {
  m_baseName[0] = '\0';
  m_tracePath[0] = '\0';
  m_cmcPath[0] = '\0';
  m_testPath[0] = '\0';
  m_line[0] = '\0';
}

// A null log switches all output off. Names picked earlier are kept when another log is set,
// because GetLogPath works only while the trace path is empty.
void CHTDebugLog::SetLogPtr(CLog* log) {
  m_log = log;
  if (log != nullptr) GetLogPath();
}

void CHTDebugLog::GetLogPath() {
  // Keeps an instance from claiming a second number. If the folder test below fails, the path
  // stays empty and the next SetLogPtr tries again.
  if (m_log == nullptr || m_tracePath[0] != '\0') return;
  // Without an accepted log folder the prefix is empty and the names would
  // land in the working folder.
  const char* prefix = m_log->GetPrefix();
  if (m_log->IsSetLogoutPath() == 0 || prefix == nullptr || prefix[0] == '\0') return;
  const int n = PickNumber(prefix, "API_HT", ".log", m_tracePath, kPathSize);
#if ZR_HTQ3
  // The older generation keeps its dumps and its test file (the maximum
  // duty lines) under the trace file's number; the last number gets the
  // trace file alone.
  if (n >= 99998) return;
  // With n = 7 the dumps begin with API_HT7 and the duty lines go to Test_HT7.log. m_cmcPath stays
  // empty in this configuration, so DumpData_CMC_C writes nothing.
  Str_Sprintf(m_baseName, kPathSize, "%sAPI_HT%d", prefix, n);
  Str_Sprintf(m_testPath, kPathSize, "%sTest_HT%d.log", prefix, n);
#else
  Str_Sprintf(m_baseName, kPathSize, "%sAPI_HT%d", prefix, n);
  // Numbered on its own, so it may differ from n. m_testPath stays empty in this configuration,
  // which makes DumpMaxDuty do nothing.
  PickNumber(prefix, "CMC_C", ".bin", m_cmcPath, kPathSize);
#endif
}

void CHTDebugLog::DumpMaxDuty(double before, double after) {
  // Asks for kLevelMaxDuty and not for the trace level, and writes to a file of its own.
  if (m_log == nullptr || m_testPath[0] == '\0' || m_log->IsLogLevel(static_cast<int>(kLevelMaxDuty)) == 0) return;
  char text[256];
  // %6.1f sets only a minimum width; a huge value makes the text longer, and snprintf then cuts it
  // at 255 characters.
  snprintf(text, sizeof text, "[TotalInkLimit]\nMaxDuty(Org)  = %6.1f\nMaxDuty(Calc) = %6.1f\n", before, after);
  m_log->DumpSTR(m_testPath, text, 0);
}

bool CHTDebugLog::IsTraceOn() const {
  return m_log != nullptr && m_log->IsLogLevel(static_cast<int>(kLevelTrace)) != 0;
}

void CHTDebugLog::DumpErrSTR(const char* text) {
  // Not tied to the trace level: errors are passed on whenever there is a log.
  if (m_log != nullptr) m_log->DumpErrSTR(text, &g_errLogMutex);
}

void CHTDebugLog::DumpLogSTR(const char* text) {
  if (!IsTraceOn() || text == nullptr) return;
  // The text goes in as an argument and not as the format, so a percent sign in it is printed as
  // it stands. What exceeds m_line is cut off.
  Write("LOG:%s\n", text);
}

void CHTDebugLog::WriteAt(int depth, const char* text) {
  // All lines of the trace file pass through here. The file is opened and closed for each write,
  // and a failed open drops the text silently.
  if (!IsTraceOn() || m_tracePath[0] == '\0') return;
  COSFile* file = m_log->DumpOpenFile(m_tracePath);
  if (file == nullptr) return;
  // Line passes m_depth - 1, which is -1 outside a call, so negative depths are raised to 0.
  m_log->DumpSTR(text, file, depth < 0 ? 0 : depth);
  m_log->DumpCloseFile(file);
}

void CHTDebugLog::Write(const char* format, ...) {
  if (!IsTraceOn()) return;
  va_list args;
  va_start(args, format);
  // Write and Line both format into m_line, so no argument may point into it. Text that is too
  // long is cut.
  vsnprintf(m_line, sizeof m_line, format, args);
  va_end(args);
  WriteAt(m_depth, m_line);
}

void CHTDebugLog::Rise() {
  if (IsTraceOn()) ++m_depth;
}

void CHTDebugLog::Fall() {
  // The test for 0 matters when the level is switched on between a header and its return: that
  // header never raised the depth, so there is nothing to lower.
  if (IsTraceOn() && m_depth > 0) --m_depth;
}

// ---------------------------------------------------------------- arrays

template <class T, class Fmt>
void CHTDebugLog::DumpArray(const char* name, const T* values, int32_t count, int32_t show, Fmt format) {
  // Writes at most show values and marks the rest with dots: 1 to 5 with show 4 gives { 1, 2, 3,
  // 4... }. A negative count gives empty braces. The line grows in a string and goes straight to
  // WriteAt, so the size of m_line does not limit it.
  if (!IsTraceOn()) return;
  std::string line = " ";
  line += name;
  if (values == nullptr) {
    line += " = NULL\n";
  } else {
    line += " = { ";
    const int32_t n = count < show ? count : show;
    // Room for the widest item, a signed 64-bit number of 20 characters.
    char item[32];
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0) line += ", ";
      format(item, sizeof item, values[i]);
      line += item;
    }
    if (count > show) line += "...";
    line += " }\n";
  }
  WriteAt(m_depth, line.c_str());
}

void CHTDebugLog::DumpParam_ArrayU8(const char* name, const uint8_t* values, int32_t count, int32_t show, bool hex) {
  DumpArray(name, values, count, show, [hex](char* out, size_t size, uint8_t v) {
    // Hex bytes get two digits and an h, such as 0Ah for 10.
    snprintf(out, size, hex ? "%02Xh" : "%d", v);
  });
}

void CHTDebugLog::DumpParam_ArrayU32(const char* name, const int32_t* values, int32_t count, int32_t show) {
  // Printed as signed although callers cast unsigned arrays to this type, so 4294967295 shows as
  // -1.
  DumpArray(name, values, count, show, [](char* out, size_t size, int32_t v) { snprintf(out, size, "%d", v); });
}

void CHTDebugLog::DumpParam_ArrayU64(const char* name, const int64_t* values, int32_t count, int32_t show) {
  // int64_t may be long and not long long, hence the cast to match %lld.
  DumpArray(name, values, count, show,
            [](char* out, size_t size, int64_t v) { snprintf(out, size, "%lld", static_cast<long long>(v)); });
}

void CHTDebugLog::DumpParam_ArrayPTR(const char* name, void* const* values, int32_t count, int32_t show) {
  // Only the addresses are printed; what they point to is not read.
  DumpArray(name, values, count, show, [](char* out, size_t size, void* v) {
    snprintf(out, size, "%" PRIxPTR "h", reinterpret_cast<uintptr_t>(v));
  });
}

// ---------------------------------------------------------------- blocks

void CHTDebugLog::DumpAPI_Header(const char* name) {
  if (!IsTraceOn()) return;
  // Written before the rise, so the name stands at the outer depth. Starting from depth 0, the
  // header and the output of Line use 0 and arrays use 1, and a nested call would have its header
  // at 1.
  Write("[%s]\n", name);
  Rise();
}

void CHTDebugLog::DumpAPI_ReturnCode(int32_t code) {
  if (!IsTraceOn()) return;
  // Lowered first, so the result stands at the header's depth. A code of -1 appears as
  // FFFFFFFFh(-1).
  Fall();
  Write("\t return_code = %Xh(%d)\n\n", static_cast<unsigned>(code), code);
}

void CHTDebugLog::DumpAPI_ReturnCode(int32_t code, int32_t detail) {
  if (!IsTraceOn()) return;
  // Same order as in the one-code form; the second pair is the detail, again in hex and decimal.
  Fall();
  Write("\t return_code = %Xh(%d):%Xh(%d)\n\n", static_cast<unsigned>(code), code, static_cast<unsigned>(detail),
        detail);
}

void CHTDebugLog::DumpAPI_Return() {
  if (!IsTraceOn()) return;
  Fall();
  Write("\t return\n\n");
}

// The lines of a call stand one level below the raised depth: argument and
// result lines beside the header, arrays one tab in.
void CHTDebugLog::Line(const char* format, ...) {
  if (!IsTraceOn()) return;
  va_list args;
  va_start(args, format);
  vsnprintf(m_line, sizeof m_line, format, args);
  va_end(args);
  WriteAt(m_depth - 1, m_line);
}

void CHTDebugLog::DumpAPI_Initialize(const HT_INIT_PARAM_ST* init) {
  if (!IsTraceOn()) return;
  // The line tables of engine calls are as long as the printer and source
  // ink sets; their counts are taken once here.
  if (init != nullptr && init->get_value_func != nullptr) {
    void* value = nullptr;
    int32_t size = 0, type = 0;
    // The older generation counts the printer and source ink codes of the
    // conversion (1596, 1595), the current one the ink sets (786, 518).
    constexpr int32_t kPrinterIds = HtGeneration::kOlder ? 1596 : 786;
    constexpr int32_t kSourceIds = HtGeneration::kOlder ? 1595 : 518;
    // Only the returned count is used; value, size and type are ignored, and a negative result
    // becomes 0. DumpQVS_Band needs the set counts to know how many plane pointers to list, so
    // this call has to be traced before any band.
    const int32_t printer = init->get_value_func(init->p_get_value_param, kPrinterIds, &value, &size, &type);
    const int32_t source = init->get_value_func(init->p_get_value_param, kSourceIds, &value, &size, &type);
    SetSetNums(printer > 0 ? printer : 0, source > 0 ? source : 0);
  }
  DumpAPI_Header("HTIF_Initialize");
  DumpInitParamSt(init);
}

void CHTDebugLog::DumpInitParamSt(const HT_INIT_PARAM_ST* init) {
  if (!IsTraceOn()) return;
  if (init == nullptr) {
    Line("\t initParam = NULL\n");
    return;
  }
  Line("\t initParam\n");
  Line("\t\t ht_conv_index = %d\n", init->ht_conv_index);
  Line("\t\t ht_input_img_is_white = %d\n", init->ht_input_img_is_white);
  Line("\t\t cmm_subtype_proper = %d\n", init->cmm_subtype_proper);
  Line("\t\t ht_mode = %d\n", init->ht_mode);
}

void CHTDebugLog::DumpAPI_StartPage(const int32_t* switch_pos, int32_t count) {
  if (!IsTraceOn()) return;
  DumpAPI_Header("HTIF_StartPage");
  // The early return leaves the depth raised, as only the return methods lower it.
  if (switch_pos == nullptr) {
    Line("\t switch_pos = NULL\n");
    return;
  }
  Line("\t switch_pos_num = %d\n", count);
  DumpParam_ArrayU32("switch_pos", switch_pos, count, kShowSwitchPos);
}

void CHTDebugLog::DumpQVS_SwitchPos(const int32_t* list) {
  if (!IsTraceOn()) return;
  if (list == nullptr) {
    Line("\t switch_pos = NULL\n");
    return;
  }
  // The list carries its own length: {2, 100, 200} gives a count of 2 and the positions 100 and
  // 200. A negative length is printed as it is, but no positions are read.
  Line("\t switch_pos_num = %d\n", list[0]);
  DumpParam_ArrayU32("switch_pos", list + 1, list[0] > 0 ? list[0] : 0, kShowSwitchPos);
}

void CHTDebugLog::DumpAPI_GetBufferSize(const char* name, int32_t lines, int32_t ink_num) {
  if (!IsTraceOn()) return;
  DumpAPI_Header(name);
  Line("\t Line = %d\n", lines);
  Line("\t UseInkNum = %d\n", ink_num);
}

void CHTDebugLog::DumpAPI_EndBufferSize(const uint32_t* size) {
  if (!IsTraceOn()) return;
  if (size == nullptr) {
    Line("\t pSize = NULL\n");
  } else {
    // The cast makes a size above 2147483647 print as negative.
    Line("\t pSize = %d\n", static_cast<int32_t>(*size));
  }
}

void CHTDebugLog::DumpAPI_SetVPosition(int32_t v_pos) {
  if (!IsTraceOn()) return;
  DumpAPI_Header("HTIF_SetVPosition");
  Line("\t vPosition = %d\n", v_pos);
}

void CHTDebugLog::DumpAPI_EndValue(const char* name, const int32_t* value) {
  if (!IsTraceOn()) return;
  // Reads the value through the caller's output pointer, so it has to run after the call has
  // filled it.
  if (value == nullptr) {
    Line("\t %s = NULL\n", name);
  } else {
    Line("\t %s = %d\n", name, *value);
  }
}

void CHTDebugLog::DumpAPI_EndInkOrder(const int32_t* ink_num, int8_t* const* order) {
  if (!IsTraceOn()) return;
  DumpAPI_EndValue("pInkNum", ink_num);
  const int32_t n = ink_num != nullptr ? *ink_num : 0;
  // Both levels of pointer are tested, so a null order or a null *order ends as a NULL line. The
  // signed codes are shown as unsigned bytes: -1 appears as 255.
  const uint8_t* bytes = order != nullptr ? reinterpret_cast<const uint8_t*>(*order) : nullptr;
  DumpParam_ArrayU8("ppInkOrder", bytes, n, kShowAll, false);
}

void CHTDebugLog::DumpAPI_DoParam(const char* name, const HT_DO_PARAM_ST* param) {
  if (!IsTraceOn()) return;
  DumpAPI_Header(name);
  DumpDoParamSt(param);
}

void CHTDebugLog::DumpDoParamSt(const HT_DO_PARAM_ST* param) {
  if (!IsTraceOn()) return;
  if (param == nullptr) {
    Line("\t pDoParam = NULL\n");
    return;
  }
  Line("\t pDoParam\n");
  std::string planes;
  // Limits the reads of inputData to HT_MAX_INPUT_CH entries, while the line below still prints
  // inputChNum as it was given.
  const int32_t n = param->inputChNum < 0 ? 0 : (param->inputChNum > HT_MAX_INPUT_CH ? HT_MAX_INPUT_CH : param->inputChNum);
  char item[40];
  for (int32_t i = 0; i < n; ++i) {
    // The first item also opens the brace, and the closing one is added only if there was an item.
    // The longest item takes 34 bytes with its terminator, so it fits the 40.
    snprintf(item, sizeof item, i == 0 ? ", inputData = { %" PRIxPTR "h" : ", %" PRIxPTR "h",
             reinterpret_cast<uintptr_t>(param->inputData[i]));
    planes += item;
  }
  if (n > 0) planes += " }";
  Line("\t\t inputChNum = %d%s\n", param->inputChNum, planes.c_str());
  Line("\t\t bpl = %d, h_data_size = %d, width = %d, height = %d, yExpand = %d, xOffset = %d, yOffset = %d\n",
          param->bpl, param->h_data_size, param->width, param->height, param->yExpand, param->xOffset,
          param->yOffset);
  Line("\t\t clipRect = { %d, %d, %d, %d }, ccc_yOffset = %d\n", param->clipRect[0], param->clipRect[1],
          param->clipRect[2], param->clipRect[3], param->ccc_yOffset);
#if ZR_HTQ3
  // The older generation reads its intent plane from the record.
  Line("\t\t intentData = %" PRIXPTR "h, intent_bpl=%d\n", reinterpret_cast<uintptr_t>(param->intentData),
       param->intent_bpl);
#endif
}

void CHTDebugLog::DumpAPI_EndOutput(const HT_DO_OUTPUT_ST* output) { DumpDoOutputSt(output); }

void CHTDebugLog::DumpDoOutputSt(const HT_DO_OUTPUT_ST* output) {
  if (!IsTraceOn()) return;
  if (output == nullptr) {
    Line("\t pDoOutoput = NULL\n");
    return;
  }
  Line("\t pDoOutoput\n");
  Line("\t\t outputData = %" PRIxPTR "h, bufferHeight = %d, inkOffset = %d\n",
          reinterpret_cast<uintptr_t>(output->outputData), output->bufferHeight, output->inkOffset);
  Line("\t\t vPos = %d, outputLineNum = %d, outputHeadNum = %d, outputLineSize = %d\n", output->vPos,
          output->outputLineNum, output->outputHeadNum, output->outputLineSize);
  // Limits the reads of inkCode to HT_MAX_INK entries. The text still gives inkNum as reported, so
  // the two can differ.
  const int32_t n = output->inkNum < 0 ? 0 : (output->inkNum > HT_MAX_INK ? HT_MAX_INK : output->inkNum);
  std::string line = "\t\t inkNum = " + std::to_string(output->inkNum) + ", inkCode = { ";
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) line += ", ";
    line += std::to_string(output->inkCode[i]);
  }
  line += " }\n";
  // Same depth as Line, but without passing through m_line and its length limit.
  WriteAt(m_depth - 1, line.c_str());
}

void CHTDebugLog::DumpAPI_EndSlut(const int32_t* size, uint8_t* const* slut) {
  if (!IsTraceOn()) return;
  DumpAPI_EndValue("size", size);
  if (slut == nullptr) {
    Line("\t slut = NULL\n");
  } else {
    // Prints the address stored in *slut, not the bytes behind it.
    Line("\t slut = %" PRIXPTR "h\n", reinterpret_cast<uintptr_t>(*slut));
  }
}

// ---------------------------------------------------------------- engine calls

void CHTDebugLog::DumpQVS_IMAGE_INFO(const _QVS_IMAGE_INFO* image) {
  // A null record leaves no line at all, unlike the parameter records above, which print NULL.
  if (!IsTraceOn() || image == nullptr) return;
  Line("\t\t image\n");
  Line("\t\t\t input_type = %d, element_size = %d, pixel_offset = %d, intent_offset = %d, h_size_max = %d\n",
       image->input_type, image->element_size, image->pixel_offset, image->intent_offset, image->h_size_max);
}

void CHTDebugLog::DumpQVS_HALFTONE_INFO(const _QVS_HALFTONE_INFO* h) {
  if (!IsTraceOn() || h == nullptr) return;
  Line("\t\t halftone\n");
  Line("\t\t\t output_type = %d, media_type = %d, intent_type = %d, cm_sub_type = %d, ht_type = %d\n",
       h->output_type, h->media_type, h->intent_type, h->cm_sub_type, h->ht_type);
  Line("\t\t\t h_resolution = %d, v_resolution = %d, bit_per_color = %d, ht_sub_type = %d, h_expansion = %d, "
       "v_expansion = %d\n",
       h->h_resolution, h->v_resolution, h->bit_per_color, h->ht_sub_type, h->h_expansion, h->v_expansion);
}

void CHTDebugLog::DumpQVS_OPTION_INFO(const _QVS_OPTION_INFO* o) {
  if (!IsTraceOn() || o == nullptr) return;
  const _QVS_COLOR_ADJUST_INFO& c = o->color_adj;
  const _QVS_XMTP_ADJUST_INFO& x = o->xmtp_adj;
  Line("\t\t option\n");
  Line("\t\t color_adj\n");
  if (HtGeneration::kOlder) {
    // The older generation's colour adjustment has no contrast.
    Line("\t\t\t gamma = %d, brightness = %d, saturation = %d, r_strength = %d, g_strength = %d, b_strength = %d\n",
         c.gamma, c.brightness, c.saturation, c.r_strength, c.g_strength, c.b_strength);
  } else {
    Line("\t\t\t gamma = %d, brightness = %d, contrast = %d, saturation = %d, r_strength = %d, g_strength = %d, "
         "b_strength = %d\n",
         c.gamma, c.brightness, c.contrast, c.saturation, c.r_strength, c.g_strength, c.b_strength);
  }
  Line("\t\t xmtp_adj\n");
  Line("\t\t\t circle_x = %d, circle_y = %d, mono_gamma = %d, mono_brightness = %d, mono_contrast = %d, "
       "shadow_tonality = %d, highlight_tonality = %d, max_od = %d, highlight_point = %d\n",
       x.circle_x, x.circle_y, x.mono_gamma, x.mono_brightness, x.mono_contrast, x.shadow_tonality,
       x.highlight_tonality, x.max_od, x.highlight_point);
  if (HtGeneration::kOlder) {
    DumpOptionBlocks(o);
  } else {
    // The blocks' sizes are not known here: their addresses are traced, their
    // bytes go to the CMC dump where the size is known.
    Line("\t\t\t printer_id = %" PRIxPTR "h, calib_table = %" PRIxPTR "h, user_spec_color = %" PRIxPTR "h\n",
         reinterpret_cast<uintptr_t>(o->printer_id), reinterpret_cast<uintptr_t>(o->calib_table),
         reinterpret_cast<uintptr_t>(o->user_spec_color));
  }
  // Up to kQvsInkSlots words are read, so a multi_duty that is not null must hold that many.
  DumpParam_ArrayU32("multi_duty", reinterpret_cast<const int32_t*>(o->multi_duty), kQvsInkSlots, kShowAll);
  Line("\t\t\t clear_flag = %d, intchg_intent_type = %d, intchg_clear_flag = %d\n", o->clear_flag,
       o->intchg_intent_type, o->intchg_clear_flag);
}

// The older generation prints the printer-id and calibration blocks' first
// bytes: a printer id that starts with '0' or ' ' as many as its second byte
// + 1, any other its first 3 of 4; the calibration table its first 4 of 5.
// Never past the size the parameter had: the shown count stops there and
// the line ends in "..." instead.
void CHTDebugLog::DumpOptionBlocks(const _QVS_OPTION_INFO* o) {
  const uint8_t* id = o->printer_id;
  int32_t count = 4, shown = 3;
  // The size test comes before the bytes are read, as a block of one byte has no id[1]. An id of
  // '0', 5 with size 10 shows 6 values and no dots; with size 4 it shows 4 values and then dots.
  if (id != nullptr && m_printerIdSize >= 2 && (id[0] == '0' || id[0] == ' ')) shown = count = id[1] + 1;
  DumpParam_ArrayU8("printer_id", id, count, shown < m_printerIdSize ? shown : m_printerIdSize, false);
  DumpParam_ArrayU8("calib_table", o->calib_table, 5, m_calibTableSize < 4 ? m_calibTableSize : 4, false);
  Line("\t\t\t user_spec_color = %" PRIxPTR "h\n", reinterpret_cast<uintptr_t>(o->user_spec_color));
}

void CHTDebugLog::DumpQVS_CreateMode(int32_t mode, int32_t area_num) {
  if (!IsTraceOn()) return;
  // An area count of 0 or less leaves its line out.
  if (area_num > 0) {
    Line("\t\t mode = %d\n\t\t area_num = %d\n", mode, area_num);
  } else {
    Line("\t\t mode = %d\n", mode);
  }
}

void CHTDebugLog::DumpQVS_CPR_JOB_SETTING(const _QVS_CPR_JOB_SETTING* j) {
  if (!IsTraceOn() || j == nullptr) return;
  Line("\t\t job_setting\n");
  Line("\t\t\t InkElement = %d, SlutTableType = %d, GridTableType = %d, DitherOrderType = %d, DitherOutbit = %d, "
       "SmlDirectCalib = %d, SmlOrderType = %d, SmlOutdot = %d\n",
       j->InkElement, j->SlutTableType, j->GridTableType, j->DitherOrderType, j->DitherOutbit, j->SmlDirectCalib,
       j->SmlOrderType, j->SmlOutdot);
}

void CHTDebugLog::DumpQVS_Band(const char* in_name, const void* const* input, const uint8_t* const* intent,
                               const char* out_name, uint8_t* const* output, int32_t h_size, int32_t h_offset,
                               int32_t v_size, int32_t v_position) {
  if (!IsTraceOn()) return;
  // No more than two lines' worth of pointers is listed, and never more than 40. The product is
  // taken in 64 bits so that a large set count cannot wrap. Eight source sets and a band of 16
  // lines list 8 * 2 = 16 pointers.
  auto bounded = [](int64_t n) { return static_cast<int32_t>(n < 0 ? 0 : (n > 40 ? 40 : n)); };
  const int32_t lines = v_size < 0 ? 0 : (v_size > 2 ? 2 : v_size);
  DumpParam_ArrayPTR(in_name, const_cast<void* const*>(input), bounded(int64_t{m_sourceSetNum} * lines), kShowAll);
  // The intent list has one pointer a line, so no set count enters here.
  DumpParam_ArrayPTR("intent_data", reinterpret_cast<void* const*>(const_cast<uint8_t* const*>(intent)), lines,
                     kShowAll);
  DumpParam_ArrayPTR(out_name, reinterpret_cast<void* const*>(output), bounded(int64_t{m_printerSetNum} * lines),
                     kShowAll);
  Line("\t h_size = %d, h_offset = %d, v_size = %d, v_position = %d\n", h_size, h_offset, v_size, v_position);
}

void CHTDebugLog::DumpQVS_SetValue(int32_t kind, const void* value) {
  if (!IsTraceOn()) return;
  const char* name = nullptr;
  switch (kind) {
    case QVS_CALIB_MDF: name = "QVS_CALIB_MDF"; break;
    case QVS_CALIB_OTHER_MDF_1: name = "QVS_CALIB_OTHER_MDF_1"; break;
    case QVS_LUT_ADJUST_W_PRINT_OUTPUT: name = "QVS_LUT_ADJUST_W_PRINT_OUTPUT"; break;
    case QVS_LUT_ADJUST_W_PRINT_CALC_W: name = "QVS_LUT_ADJUST_W_PRINT_CALC_W"; break;
    case QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK: name = "QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK"; break;
    default: break;
  }
  // A kind without a name is traced by number and raw bytes and returns here, so the second switch
  // sees named kinds only.
  if (name == nullptr) {
    Line("\t kind = %d\n", kind);
    DumpRawValue(value);
    return;
  }
  Line("\t kind = %s\n", name);
  switch (kind) {
    case QVS_CALIB_MDF:
    case QVS_CALIB_OTHER_MDF_1:
      // Both calibration kinds are read as kQvsInkSlots 32-bit words.
      DumpParam_ArrayU32("value", static_cast<const int32_t*>(value), kQvsInkSlots, kShowAll);
      break;
    case QVS_LUT_ADJUST_W_PRINT_OUTPUT:
      DumpQVS_W_PRINT_OUTPUT_INFO(static_cast<const _QVS_W_PRINT_OUTPUT_INFO*>(value));
      break;
    case QVS_LUT_ADJUST_W_PRINT_CALC_W:
      DumpQVS_W_PRINT_W_INFO(static_cast<const _QVS_W_PRINT_W_INFO*>(value));
      break;
    // This can only be the reduction kind. A kind added to the name switch alone would land here
    // and be read as a reduction record, so both switches have to change together.
    default:
      DumpQVS_W_PRINT_REDUCTION_INFO(static_cast<const _QVS_W_PRINT_REDUCTION_INFO*>(value));
      break;
  }
}

void CHTDebugLog::DumpQVS_CPR_SetValue(int32_t kind, const void* value) {
  if (!IsTraceOn()) return;
  Line("\t kind = %d\n", kind);
  // The CPR kinds are matched against their own constants, and a kind without a record falls
  // through to the raw bytes.
  switch (kind) {
    case QVS_CPR_W_PRINT_OUTPUT:
      DumpQVS_W_PRINT_OUTPUT_INFO(static_cast<const _QVS_W_PRINT_OUTPUT_INFO*>(value));
      break;
    case QVS_CPR_W_PRINT_W:
      DumpQVS_CPR_W_PRINT_W_INFO(static_cast<const _QVS_CPR_W_PRINT_W_INFO*>(value));
      break;
    case QVS_CPR_W_PRINT_REDUCTION:
      DumpQVS_W_PRINT_REDUCTION_INFO(static_cast<const _QVS_CPR_W_PRINT_REDUCTION_INFO*>(value));
      break;
    default:
      DumpRawValue(value);
      break;
  }
}

// Every kind's value is at least one 32-bit word; its size is known only for
// the kinds with a record.
void CHTDebugLog::DumpRawValue(const void* value) {
  // The older generation prints the word's bytes in decimal as the first
  // four of five.
  if (HtGeneration::kOlder) {
    // The count of 5 only brings out the dots; show ends the read after four bytes. On a
    // little-endian machine a word of 1 prints as 1, 0, 0, 0 and then dots.
    DumpParam_ArrayU8("value", static_cast<const uint8_t*>(value), 5, 4, false);
  } else {
    // The same word prints here as 01h, 00h, 00h, 00h.
    DumpParam_ArrayU8("value", static_cast<const uint8_t*>(value), 4, 4, true);
  }
}

// The records of the value kinds. A null record prints its name with " = NULL".
void CHTDebugLog::DumpQVS_W_PRINT_OUTPUT_INFO(const _QVS_W_PRINT_OUTPUT_INFO* info) {
  if (!IsTraceOn()) return;
  if (info == nullptr) {
    Line("\t\t w_print_output = NULL\n");
    return;
  }
  Line("\t\t w_print_output\n");
  Line("\t\t\t type = %d\n", info->type);
}

void CHTDebugLog::DumpQVS_W_PRINT_W_INFO(const _QVS_W_PRINT_W_INFO* info) {
  if (!IsTraceOn()) return;
  if (info == nullptr) {
    Line("\t\t w_print_w = NULL\n");
    return;
  }
  // DumpWPrintW prints this record and its CPR counterpart alike; each caller passes its own slot
  // count, so the reads match the record's arrays.
  DumpWPrintW(info->reduction_rate, info->reduction_w_min, kQvsInkSlots, info->w_max, info->w_min, info->rate);
}

void CHTDebugLog::DumpQVS_CPR_W_PRINT_W_INFO(const _QVS_CPR_W_PRINT_W_INFO* info) {
  if (!IsTraceOn()) return;
  if (info == nullptr) {
    Line("\t\t w_print_w = NULL\n");
    return;
  }
  DumpWPrintW(info->reduction_rate, info->reduction_w_min, kQvsCprInkSlots, info->w_max, info->w_min, info->rate);
}

void CHTDebugLog::DumpWPrintW(const uint32_t* rate, const uint32_t* w_min_of, int32_t count, uint32_t w_max,
                              uint32_t w_min, uint32_t factor) {
  // Tests neither the level nor the record, because both callers have done so.
  Line("\t\t w_print_w\n");
  DumpParam_ArrayU32("reduction_rate", reinterpret_cast<const int32_t*>(rate), count, kShowAll);
  DumpParam_ArrayU32("reduction_w_min", reinterpret_cast<const int32_t*>(w_min_of), count, kShowAll);
  Line("\t\t\t w_max = %u, w_min = %u, rate = %u\n", w_max, w_min, factor);
}

void CHTDebugLog::DumpQVS_W_PRINT_REDUCTION_INFO(const _QVS_W_PRINT_REDUCTION_INFO* info) {
  if (!IsTraceOn()) return;
  if (info == nullptr) {
    Line("\t\t w_print_reduction = NULL\n");
    return;
  }
  Line("\t\t w_print_reduction\n");
  Line("\t\t\t dimension = %u\n", info->dimension);
  // Both colour arrays are read as four words, whatever dimension says.
  DumpParam_ArrayU32("target_color", reinterpret_cast<const int32_t*>(info->target_color), 4, kShowAll);
  DumpParam_ArrayU32("range_color", reinterpret_cast<const int32_t*>(info->range_color), 4, kShowAll);
  Line("\t\t\t reduction_color_idx = %u, reduction_white_idx = %u, reduction_table = %" PRIxPTR "h\n",
       info->reduction_color_idx, info->reduction_white_idx, reinterpret_cast<uintptr_t>(info->reduction_table));
}

void CHTDebugLog::DumpQVS_CPR_SLUT_GENERALVALUE(const zr::hte::_QVS_CPR_SLUT_GENERALVALUE* v) {
  if (!IsTraceOn()) return;
  if (v == nullptr) {
    Line("\t\t slut_general_value = NULL\n");
    return;
  }
  Line("\t\t slut_general_value\n");
  Line("\t\t\t SlutTotalSize = %u, Dimension = %u, LutKind = %u, LutGrid = %u, LutGridOffset = %u, "
       "LutElementSize = %u\n",
       v->SlutTotalSize, v->Dimension, v->LutKind, v->LutGrid, v->LutGridOffset, v->LutElementSize);
  Line("\t\t\t LutSize = %u, LutSizePerColor = %u, GridInformationSize = %u, GridTableSize = %u, "
       "PreTableSize = %u\n",
       v->LutSize, v->LutSizePerColor, v->GridInformationSize, v->GridTableSize, v->PreTableSize);
  // Takes the length from the array's type, so it follows a change of the record by itself.
  constexpr int32_t kColours = static_cast<int32_t>(sizeof v->SmlSizePerColor / sizeof v->SmlSizePerColor[0]);
  DumpParam_ArrayU32("SmlSizePerColor", reinterpret_cast<const int32_t*>(v->SmlSizePerColor), kColours, kShowAll);
  Line("\t\t\t DitherNum = %u, DitherOffsetSizePerColor = %u, DitherIndexSizePerColor = %u\n", v->DitherNum,
       v->DitherOffsetSizePerColor, v->DitherIndexSizePerColor);
  // The engine keeps one size for each of at most 32 matrices.
  const int32_t matrices = v->DitherNum < kColours ? v->DitherNum : kColours;
  DumpParam_ArrayU32("DitherSize", reinterpret_cast<const int32_t*>(v->DitherSize), matrices, kShowAll);
}

void CHTDebugLog::DumpQVS_Unit(int32_t unit) {
  // Nothing is returned or changed here, so the call may stand anywhere between a header and its
  // return.
  if (IsTraceOn()) Line("\t unit = %d\n", unit);
}

// ---------------------------------------------------------------- raw dumps

void CHTDebugLog::DumpData_CMC_C(const uint8_t* printer_id, int32_t size) {
  // Depends on its own level and path, so the dump does not need the trace file.
  if (m_log == nullptr || m_log->IsLogLevel(static_cast<int>(kLevelCmc)) == 0 || m_cmcPath[0] == '\0') return;
  if (printer_id == nullptr || size < 3) return;
  int32_t length = 0, start = 0;
  if (printer_id[0] == '0') {
    // This form has a two-byte length, low byte first, and its data starts at byte 4; the other
    // has one length byte and starts at 3. A block of '0', 5, 0, one more byte and four data bytes
    // has size 8 and just fits: 4 + (5 - 1) = 8.
    if (size < 4) return;
    length = printer_id[1] | (printer_id[2] << 8);
    start = 4;
  } else if (printer_id[0] == ' ') {
    length = printer_id[1];
    start = 3;
  } else {
    return;
  }
  // The block's own length counts one byte more than it carries; a length
  // below 2 carries nothing, and one beyond the block would read past it.
  if (length < 2 || start + (length - 1) > size) return;
  DumpFile2(m_cmcPath, printer_id + start, length - 1);
}

void CHTDebugLog::DumpData_CMC_C_OnCreate(const uint8_t* printer_id, int32_t size) {
  // Two levels must be on for this to write: the one tested here and the one DumpData_CMC_C tests
  // itself.
  if (m_log != nullptr && m_log->IsLogLevel(static_cast<int>(kLevelCmcFromTrace)) != 0) DumpData_CMC_C(printer_id, size);
}

void CHTDebugLog::DumpBinaryFile(const char* name, const void* data, int32_t size) {
  // No level is tested, so the caller decides when to dump. The base name is set only once
  // GetLogPath has found an accepted folder.
  if (m_log == nullptr || m_baseName[0] == '\0' || name == nullptr || data == nullptr || size <= 0) return;
  char path[kPathSize];
  // The name is joined on without a separator: base API_HT3 and name _x give API_HT3_x.bin.
  Str_Sprintf(path, sizeof path, "%s%s%s", m_baseName, name, ".bin");
  DumpFile2(path, static_cast<const unsigned char*>(data), size);
}
