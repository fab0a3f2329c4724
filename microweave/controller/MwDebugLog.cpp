/*
 * Turns the calls of one microweave instance into indented text for the caller's log object. For
 * each traced call, text is built from its records and written at the current nesting level, which
 * then goes one deeper; the matching return-code dump steps back and writes at the level of its
 * entry. Entry and return dumps must therefore come in pairs, with inner engine calls nested
 * between them. The log object must be set first, since it supplies the file prefix and decides
 * whether tracing is on. The ink count seen at job start is kept, because later lists arrive
 * without a length.
 */
#include "microweave/controller/MwDebugLog.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "tdff/support/Log.h"

namespace {

// Every instance of the process appends to the caller's one error log.
std::mutex g_errLogMutex;

std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* f, ...) {
  // One call yields at most 511 characters; vsnprintf cuts longer text and still ends it. Long
  // lists are therefore built from many small calls rather than one.
  char buf[512];
  va_list a;
  va_start(a, f);
  std::vsnprintf(buf, sizeof buf, f, a);
  va_end(a);
  return buf;
}

// Keeps only the low 32 bits, so on a 64-bit platform the logged value identifies a pointer within
// the trace but is not its full address.
unsigned Low32(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// Each element is widened to int before formatting, so f must take exactly one int; this is also
// what makes int8 inks print as numbers rather than characters. A null list or a count of zero or
// less gives just the line end.
template <class T>
std::string List(const T* v, int n, const char* f) {
  std::string s;
  for (int i = 0; v != nullptr && i < n; ++i) s += Fmt(f, static_cast<int>(v[i]));
  return s + "\n";
}

// Record dumps of the page records, in the layout of the plug-in's own log:
// a header line with the pointer's name, then each field on a line of its
// own as "name = value", one tab deeper per level of nesting; code lists on
// one line ("(NULL) " for a missing list); a missing record as its name and
// "== NULL".
std::string Tabs(int depth) { return std::string(static_cast<std::size_t>(depth), '\t'); }

std::string Field(int depth, const char* name, int value) { return Tabs(depth) + Fmt(" %s = %d\n", name, value); }

std::string Codes(int depth, const char* name, const std::int32_t* v, int n) {
  // Only the name goes through the bounded buffer; the codes are appended one by one, so a list of
  // any length stays whole.
  std::string s = Tabs(depth) + Fmt(" %s = ", name);
  if (v == nullptr) return s + "(NULL) \n";
  for (int i = 0; i < n; ++i) s += Fmt("%d ", v[i]);
  return s + "\n";
}

std::string Missing(int depth, const char* name) { return Tabs(depth) + Fmt(" %s == NULL\n", name); }

std::string Indexed(int depth, const char* name, int i) { return Tabs(depth) + Fmt(" %s[%d]\n", name, i); }

// Each of a list's n records under its indexed name, its fields by `fields`;
// a missing list that has a count shows as missing.
template <class T, class F>
std::string Records(int depth, const char* name, const T* v, int n, F fields) {
  // A null list with a zero count adds nothing, since the count printed before it already says so.
  // Callers that want the missing line regardless test the pointer themselves, as the page dump
  // does.
  if (v == nullptr) return n > 0 ? Missing(depth, name) : std::string();
  std::string s;
  for (int i = 0; i < n; ++i) s += Indexed(depth, name, i) + fields(v[i]);
  return s;
}

std::string BaseRecord(const ZRHR_BASE_INFO* b, int d) {
  if (b == nullptr) return Missing(d, "p_base_info");
  std::string s = Tabs(d) + " p_base_info\n";
  s += Field(d + 1, "paper_size_id", b->paper_size_id);
  s += Field(d + 1, "paper_size_x", b->paper_size_x);
  s += Field(d + 1, "paper_size_y", b->paper_size_y);
  s += Field(d + 1, "out_group_info_num", b->out_group_info_num);
  // Each group's two code lists have their own counts. Fields sit one level below the indexed
  // name: with d = 2, the name gets three tabs and its fields four.
  s += Records(d + 1, "p_out_group_info", b->p_out_group_info, b->out_group_info_num, [d](const ZRHR_OUT_GROUP_INFO& o) {
    return Field(d + 2, "out_ink_num", o.out_ink_num) + Codes(d + 2, "p_out_ink_code", o.p_out_ink_code, o.out_ink_num) +
           Field(d + 2, "use_conv_num", o.use_conv_num) +
           Codes(d + 2, "p_use_conv_index", o.p_use_conv_index, o.use_conv_num);
  });
  s += Field(d + 1, "color_conv_ch_info_num", b->color_conv_ch_info_num);
  s += Records(d + 1, "p_color_conv_ch_info", b->p_color_conv_ch_info, b->color_conv_ch_info_num,
               [d](const ZRHR_COLOR_CONVERT_CH_INFO& o) {
                 // One count covers both lists of the record, so each must hold that many entries
                 // or be null.
                 const int n = o.color_conv_index_value_num;
                 return Field(d + 2, "image_index", o.image_index) + Field(d + 2, "color_conv_index_value_num", n) +
                        Codes(d + 2, "p_conv_info_index", o.p_conv_info_index, n) +
                        Codes(d + 2, "p_color_conv_ch_value", o.p_color_conv_ch_value, n);
               });
  return s;
}

std::string ImageFields(const ZRHR_IMAGE_INFO& im, int d) {
  std::string s = Field(d, "image_res_x", im.image_res_x);
  s += Field(d, "image_res_y", im.image_res_y);
  s += Field(d, "image_size_x", im.image_size_x);
  s += Field(d, "image_size_y", im.image_size_y);
  s += Field(d, "data_type", im.data_type);
  s += Field(d, "data_ch_num", im.data_ch_num);
  s += Codes(d, "p_data_ch_code", im.p_data_ch_code, im.data_ch_num);
  s += Field(d, "bytes_for_next_pixel", im.bytes_for_next_pixel);
  return s;
}

// A custom parameter's value is shown by its address: its element type is
// the parameter's, which the library does not know.
std::string ConvFields(const ZRHR_CONVERT_INFO& c, int d) {
  std::string s = Field(d, "image_index", c.image_index);
  s += Field(d, "out_ink_num", c.out_ink_num);
  s += Codes(d, "p_out_ink_code", c.p_out_ink_code, c.out_ink_num);
  s += Field(d, "color_reproduction", c.color_reproduction);
  s += Field(d, "custom_param_num", c.custom_param_num);
  s += Records(d, "p_custom_param", c.p_custom_param, c.custom_param_num, [d](const ZRHR_CUSTOM_PARAM& p) {
    return Field(d + 1, "param_id", p.param_id) + Field(d + 1, "num", p.num) +
           Tabs(d + 1) + Fmt(" the_value = %xh\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p.the_value)));
  });
  return s;
}

// The image and conversion lists show as missing whatever their counts.
std::string PageRecords(const MW_INIT_PARAM_ST& p, int d) {
  std::string s = BaseRecord(p.p_base_info, d);
  // The pointer is tested here because the shared list helper would print nothing for a null list
  // whose count is 0.
  s += p.p_image_info == nullptr ? Missing(d, "p_image_info")
                                 : Records(d, "p_image_info", p.p_image_info, p.ht_image_info_num,
                                           [d](const ZRHR_IMAGE_INFO& im) { return ImageFields(im, d + 1); });
  s += p.p_conv_info == nullptr ? Missing(d, "p_conv_info")
                                : Records(d, "p_conv_info", p.p_conv_info, p.ht_conv_info_num,
                                          [d](const ZRHR_CONVERT_INFO& c) { return ConvFields(c, d + 1); });
  return s;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an existing name. Any
  // failure, not just a missing file, reads as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void CMwDebugLog::SetLogPtr(CLog* log) {
  m_log = log;
  // In the older generation each non-null log object sets the path again from its own prefix. A
  // null one leaves the path as it was, but tracing is off because the log pointer is null.
  if constexpr (kMwQ3) {
    if (log != nullptr) m_path = Fmt("%s%s", log->GetPrefix(), "API_MW.log");
    return;
  }
  // Once a path is chosen it stays for the life of the object: a later log object takes over the
  // writing, but its prefix is not used.
  if (log == nullptr || !m_path.empty()) return;
  // With API_MW1.log and API_MW2.log present the search stops at 3. If 1 to 99997 are all taken,
  // the loop ends with n at 99998, which is used without a check.
  int n = 1;
  for (; n < 99998; ++n)
    if (!Exists(Fmt("%sAPI_MW%d.log", log->GetPrefix(), n))) break;
  m_stem = Fmt("%sAPI_MW%d", log->GetPrefix(), n);
  m_path = m_stem + ".log";
}

bool CMwDebugLog::On() const {
  // The pointer test must come first, as the level is asked of the log object. The level is
  // queried on each call, so tracing follows a change made while the instance is running.
  return m_log != nullptr && !m_path.empty() && m_log->IsLogLevel(static_cast<int>(CLog::kLevelInternalApi)) != 0;
}

void CMwDebugLog::DumpErrSTR(const char* text) {
  // Needs only the log object, not the trace level, so errors are passed on even while tracing is
  // off.
  if (m_log == nullptr) return;
  std::lock_guard<std::mutex> lock(g_errLogMutex);
  m_log->DumpErrSTR(text, nullptr);
}

void CMwDebugLog::Write(const std::string& text, int level) {
  // Callers must have found tracing on, which guarantees a log object and a path. The file is
  // opened and closed for each text, so no handle is held between calls; if it cannot be opened,
  // the text is dropped and the caller carries on.
  COSFile* f = m_log->DumpOpenFile(m_path.c_str());
  if (f == nullptr) return;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Each piece keeps its line end, and a last line without one is still sent. "a\nb\n" becomes
    // two calls, so the level is applied to each line and not just to the first.
    end = end == std::string::npos ? text.size() : end + 1;
    m_log->DumpSTR(text.substr(start, end - start).c_str(), f, level);
    start = end;
  }
  m_log->DumpCloseFile(f);
}

void CMwDebugLog::Entry(const std::string& text) {
  if (!On()) return;
  // Writing comes before the increment, so the title stands at the caller's level and calls traced
  // before the return are one deeper.
  Write(text, m_level);
  ++m_level;
}

void CMwDebugLog::DumpAPI_ReturnCode(std::int32_t code) {
  if (!On()) return;
  // Stepping back first puts the result at the level of its entry: an outer call entered at 0 and
  // an engine call at 1 return at 1 and then 0. The test keeps the level from going negative when
  // a return is logged whose entry was not, for example when tracing was turned on during the
  // call.
  if (m_level > 0) --m_level;
  Write(Fmt("\t return_code = %X\n\n", static_cast<unsigned>(code)), m_level);
}

void CMwDebugLog::DumpAPI_ReturnCode() {
  if (!On()) return;
  if (m_level > 0) --m_level;
  Write("\t return\n\n", m_level);
}

void CMwDebugLog::DumpAPI_Initialize(const MW_INIT_PARAM_ST* p) {
  if (!On()) return;
  std::string s = "[MWIF_Initialize]\n";
  if (p == nullptr) {
    // A null argument still makes an entry, so that the return code that follows has a level to
    // step back from.
    Entry(s + "\t initParam == NULL\n");
    return;
  }
  s += "\t initParam\n";
  s += Fmt("\t\t m_getValueParam = %xh\n", Low32(p->m_getValueParam));
  s += Fmt("\t\t m_getValueFunc = %xh\n", Low32(reinterpret_cast<const void*>(p->m_getValueFunc)));
  s += Fmt("\t\t leftMargin = %d\n", p->leftMargin);
  s += Fmt("\t\t inkNum = %d\n", p->inkNum);
  // Both ink lists are read for inkNum entries, so a non-null list must be at least that long.
  s += "\t\t hr_inkCode = " + List(p->hr_inkCode, p->inkNum, "%d ");
  s += "\t\t ht_inkCode = " + List(p->ht_inkCode, p->inkNum, "%d ");
  s += Fmt("\t\t rasterOut = %xh\n", Low32(reinterpret_cast<const void*>(p->rasterOut)));
  s += Fmt("\t\t rasterOutParam = %xh\n", Low32(p->rasterOutParam));
  s += Fmt("\t\t m_repeatModeFlg = %d\n", p->m_repeatModeFlg);
  s += Fmt("\t\t ht_image_info_num = %d\n", p->ht_image_info_num);
  s += Fmt("\t\t ht_conv_info_num = %d\n", p->ht_conv_info_num);
  // The page records follow only when the log object has its output path.
  if (m_log->IsSetLogoutPath() != 0) s += PageRecords(*p, 2);
  s += Fmt("\t\t log = %xh\n", Low32(p->log));
  Entry(s);
}

void CMwDebugLog::DumpAPI_DoMicroWeave(const MW_DO_PARAM_ST* p) {
  if (!On()) return;
  std::string s = "[MWIF_DoMicroWeave]\n";
  if (p == nullptr) {
    Entry(s + "\t pDoParam == NULL\n");
    return;
  }
  s += "\t pDoParam\n";
  s += Fmt("\t\t inkNum = %d\n\t\t inkOffset = %d\n", p->inkNum, p->inkOffset);
  s += Fmt("\t\t data = %xh\n\t\t size = %d\n", Low32(p->data), p->size);
  s += Fmt("\t\t htLineNum = %d\n\t\t bPageEnd = %d\n", p->htLineNum, p->bPageEnd);
  Entry(s);
}

void CMwDebugLog::DumpAPI_MoveDown() { Entry("[MWIF_MoveDown]\n"); }
void CMwDebugLog::DumpAPI_Terminate() { Entry("[MWIF_Terminate]\n"); }
void CMwDebugLog::DumpAPI_IRAC_EndJob() { Entry("[MW_EndJob]\n"); }
void CMwDebugLog::DumpAPI_IRAC_EndPage() { Entry("[MW_EndPage]\n"); }

void CMwDebugLog::DumpAPI_IRAC_StartJob(const IRAC_IDENTIFIER* id, const IRAC_PRINTDATA_INFO* info,
                                        const IRAC_OPTION* opt, [[maybe_unused]] const IRAC_VALUE* value) {
  // Stored before the trace check, so the count is right even if tracing is turned on after the
  // job has started. Without job information the earlier count stays.
  if (info != nullptr) m_inkNum = info->ink_num;
  if (!On()) return;
  std::string s = "[MW_StartJob]\n";
  if (id == nullptr) {
    s += "\t p_identifier == NULL\n";
  } else {
    s += "\t p_identifier\n";
#if ZR_MWQ3
    s += Fmt("\t\t unit_no = %02xh\n\t\t paper_source = %d\n", id->unit_no, id->paper_source);
#else
    s += Fmt("\t\t unit_no = %02xh\n\t\t unit_expanded_no = %02xh\n", id->unit_no, id->unit_expanded_no);
    s += Fmt("\t\t paper_source = %d\n\t\t major_version = %d\n\t\t minor_version = %d\n", id->paper_source,
             id->major_version, id->minor_version);
#endif
  }
  if (info == nullptr) {
    s += "\t p_printdata_info == NULL\n";
  } else {
    s += "\t p_printdata_info\n";
    s += Fmt("\t\t h_size = %d\n\t\t length = %d\n\t\t ink num = %d\n", info->h_size, info->length, info->ink_num);
  }
  if (opt == nullptr) {
    s += "\t p_option == NULL\n";
  } else {
    s += "\t p_option\n";
    s += Fmt("\t\t correction = %d\n", opt->correction);
    // The option record gives no length here; the list is read for the job's ink count, including
    // one kept from an earlier start when the job information is null.
    s += "\t\t p_shift = " + List(opt->p_shift, m_inkNum, "%d ");
#if ZR_MWQ3
    s += Fmt("\t\t instruction = %d\n", opt->instruction);
#else
    s += Fmt("\t\t instruction = %d\n\t\t exparams_num = %d\n", opt->instruction, opt->exparams_num);
#endif
  }
#if ZR_MWQ3
  // The casts print the low 16 bits as unsigned, so a stored -1 shows as 65535.
  if (value == nullptr)
    s += "\t p_value == NULL\n";
  else
    s += Fmt("\t p_value\n\t\t offarea_top = %u\n\t\t offarea_bottom = %u\n",
             static_cast<unsigned>(static_cast<std::uint16_t>(value->offarea_top)),
             static_cast<unsigned>(static_cast<std::uint16_t>(value->offarea_bottom)));
#endif
  Entry(s);
}

void CMwDebugLog::DumpAPI_OFFSET_AREA([[maybe_unused]] const IRAC_VALUE* v) {
#if !ZR_MWQ3
  if (!On()) return;
  // The job-start entry has already gone one level deeper, so the output values are written one
  // level back, in line with that entry. The level itself is not changed; the return-code dump
  // still has to do that, so this call belongs between the two.
  const int level = m_level > 0 ? m_level - 1 : 0;
  if (v == nullptr) {
    Write("\t p_value == NULL\n", level);
    return;
  }
  Write(Fmt("\t p_value(out)\n\t\t offarea_top = %d\n\t\t offarea_bottom = %d\n\t\t offarea_top32 = %d\n\t\t "
            "offarea_bottom32 = %d\n",
            v->offarea_top, v->offarea_bottom, v->offarea_top32, v->offarea_bottom32),
        level);
#endif
}

void CMwDebugLog::DumpAPI_IRAC_StartPage(std::int32_t left, const std::int8_t* inks) {
  // The inks come without a length, so the count kept from the last job start is used and the
  // array must hold that many. The text is built before the trace check, so the list is read even
  // while tracing is off.
  Entry(Fmt("[MW_StartPage]\n\t leftoffset = %d\n", left) + "\t p_ink = " + List(inks, m_inkNum, "%d "));
}

void CMwDebugLog::DumpAPI_IRAC_DrawData(const IRACS_RASTERDATA* d) {
  if (!On()) return;
  std::string s = "[MW_DrawData]\n";
  if (d == nullptr) {
    Entry(s + "\t p_rasterdata == NULL\n");
    return;
  }
  s += "\t p_rasterdata\n";
  if (d->p_buffers == nullptr) {
    s += "\t\t p_buffers = NULL\n";
  } else {
    // Lists the address of each of the v_size line buffers; the raster bytes themselves are not
    // read.
    for (int i = 0; i < d->v_size; ++i) s += Fmt("\t\t p_buffers[%d] = ", i) + Fmt("%xh\n", Low32(d->p_buffers[i]));
  }
  s += Fmt("\t\t next_ink_offset = %d\n\t\t v_size = %d\n\t\t v_position = %d\n", d->next_ink_offset, d->v_size,
           d->v_position);
  Entry(s);
}

void CMwDebugLog::DumpAPI_IRAC_GetValue(std::int32_t kind, const void* value) {
  if (!On()) return;
  std::string s = "[MW_GetValue]\n";
  // A null value is sent to the -1 case, which prints the caller's kind and reads nothing. In the
  // other cases the kind alone decides which record the pointer is cast to, so the two must match.
  switch (value == nullptr ? -1 : kind) {
    case -1:
      s += Fmt("\t kind = %d\n", kind);
      break;
    case 100: {
      const auto* r = static_cast<const IRACS_LAYERS_INKCODE*>(value);
      s += "\t kind = LAYERS_INK_CODE\n";
      s += Fmt("\t in_layer_num = %d\n\t in_base_ink_num = %d\n", r->in_layer_num, r->in_base_ink_num);
      s += "\t p_in_base_ink = " + List(r->p_in_base_ink, r->in_base_ink_num, "%d ");
      s += Fmt("\t in_layers_ink_num = %d\n", r->in_layers_ink_num);
      // The output list is as long as the layers' ink count, not the base ink count used for the
      // input list above.
      s += "\t p_out_layers_ink = " + List(r->p_out_layers_ink, r->in_layers_ink_num, "%d ");
      break;
    }
    // Both kinds use the same record; only the printed kind name differs.
    case 0:
    case 1: {
      const auto* z = static_cast<const ZEROS_IRAC_INFO*>(value);
      s += kind == 0 ? "\t kind = ZERO_STARTJOB\n" : "\t kind = ZERO_STARTPAGE\n";
      s += Fmt("\t CorrectLowerPosition = %d\n\t StartRaster = %d\n", z->CorrectLowerPosition, z->StartRaster);
      s += Fmt("\t PositioningGap = %d\n\t Upper = %d\n", z->PositioningGap, z->Upper);
      s += Fmt("\t Lower = %d\n\t AutoLower = %d\n", z->Lower, z->AutoLower);
      break;
    }
    case 6:
      s += Fmt("\t kind = MINIMUM_LENGTH\n\t Minimum Length = %d\n", *static_cast<const std::int32_t*>(value));
      break;
    case 7: {
      const auto* r = static_cast<const IRACS_SWITCHING_POSITION*>(value);
      s += Fmt("\t kind = SWITCHING_POSITION\n\t num = %d\n", r->num);
      s += "\t p_switching_position = " + List(r->p_switching_position, r->num, "%d ");
      break;
    }
    case 8: {
      const auto* r = static_cast<const IRACS_USE_HEAD*>(value);
      s += Fmt("\t kind = USE_HEAD\n\t num = %d\n", r->num);
      s += "\t p_enable = " + List(r->p_enable, r->num, "%d ");
      break;
    }
    default:
      // The record type of other kinds is not known here, so only the number is printed and the
      // value is left unread.
      s += Fmt("\t kind = %d\n", kind);
  }
  Entry(s);
}

void CMwDebugLog::DumpAPI_IRAC_SetValue(std::int32_t kind, const void* value) {
  if (!On()) return;
  std::string s = "[MW_SetValue]\n";
  // The two readers run only in the cases that call them, so kinds printed by number alone never
  // touch the pointer. The kinds that do print a value need it non-null while tracing is on.
  const auto i32 = [&] { return *static_cast<const std::int32_t*>(value); };
  // These kinds are read as a single byte; reading them as a 32-bit value would run past a
  // one-byte variable.
  const auto u8 = [&] { return static_cast<int>(*static_cast<const std::uint8_t*>(value)); };
  switch (kind) {
    // Kinds are numbered separately from those of the value query: 0 is the unit raster here but a
    // job-start record there, and 100 differs as well.
    case 0:
      s += Fmt("\t kind = UNITRASTER\n\t Unit Raster  = %d\n", i32());
      break;
    case 2:
      s += Fmt("\t kind = BITLEN\n\t Bit Length  = %d\n", i32());
      break;
    case 6:
      s += Fmt("\t kind = MINIMUM_LENGTH\n\t Length  = %d\n", i32());
      break;
    case 100:
      s += Fmt("\t kind = ESCi_FORM\n\t ESC i Form  = %d\n", u8());
      break;
    case 513:
      // The older generation has no head-number kind.
      if (kMwQ3) {
        s += Fmt("\t kind = %d\n", kind);
        break;
      }
      s += Fmt("\t kind = ESCi_HEADNO\n\t ESC i HeadNo  = %d\n", u8());
      break;
    default:
      s += Fmt("\t kind = %d\n", kind);
  }
  Entry(s);
}

void CMwDebugLog::DumpAPI_IRAC_DecompressResource(const void* src, std::uint32_t srcSize, const void* dst,
                                                  std::uint32_t dstSize, const void* idCode) {
  // Only addresses and sizes are logged, not the contents of the buffers. Sizes are printed as
  // signed, so one of 2^31 or more shows as negative.
  Entry("[MW_DecompressResource]\n" + Fmt("\t p_src = %xh\n\t src_size = %d\n", Low32(src), static_cast<int>(srcSize)) +
        Fmt("\t p_dest = %xh\n\t dest_size = %d\n\t p_IDCode = %xh\n", Low32(dst), static_cast<int>(dstSize),
            Low32(idCode)));
}

void CMwDebugLog::DumpAPI_IRAC_GetResourceDataSize(const void* src, std::uint32_t srcSize, std::uint32_t dstSize) {
  // The sizes are the arguments as passed in; the result of the query appears only through the
  // return-code dump that closes this entry.
  Entry("[MW_GetResourceDataSize]\n" +
        Fmt("\t p_src = %xh\n\t src_size = %d\n\t dest_size = %d\n", Low32(src), static_cast<int>(srcSize),
            static_cast<int>(dstSize)));
}
