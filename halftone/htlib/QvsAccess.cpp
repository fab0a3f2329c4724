/*
 * Forwards engine operations through tables of function pointers, with the shared tracing and ink
 * copying in the base class and one adapter for each engine build. A typical call writes a trace
 * header, checks that the table and its entry exist, calls the engine with the handle stored at
 * creation and passes the code back through TraceResult. The 32-colour adapter rebuilds records on
 * the way in and out, while the 16-colour one hands most arguments straight on. Creation also
 * fixes state that later calls rely on: the job settings in one adapter, the halving flag and both
 * image descriptions in the other.
 */
#include "halftone/htlib/QvsAccess.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "halftone/htlib/HTDebugLog.h"
#include "halftone/htlib/HTGeneration.h"

// ---------------------------------------------------------------- base

void IQVSAccess::TraceCall(const char* name) {
  // A null log means tracing is off, so the operations can call this without a check of their own.
  if (m_log != nullptr) m_log->DumpAPI_Header(name);
}

// Gives its argument back unchanged, so it can wrap a return expression. The error detail is
// fetched only when the trace is on and the code is not 0. It comes from the virtual
// QVS_GetErrorInfo, which must not report through this method itself, or the two could call each
// other without end.
int32_t IQVSAccess::TraceResult(int32_t code) {
  if (m_log == nullptr || !m_log->IsTraceOn()) return code;
  if (code == 0) {
    m_log->DumpAPI_ReturnCode(0);
  } else {
    m_log->DumpAPI_ReturnCode(code, QVS_GetErrorInfo(nullptr));
  }
  return code;
}

// A count outside 0 to 20 rejects the whole table and leaves the old one in place; a shorter table
// replaces just the leading entries. Entries are stored as given, and CopyInkAmount uses them as
// plane indexes, so they must lie within the planes of one input line.
void IQVSAccess::SetChannelTable(const int32_t* table, int32_t count) {
  if (table == nullptr || count < 0 || count > kChannels) return;
  std::memcpy(m_channel, table, sizeof(int32_t) * static_cast<size_t>(count));
}

// Both pointer tables are laid out line by line with ink_num entries per line. A null output is
// skipped; a null input or a width of 0 or less leaves the output with just its cleared bytes. The
// result is 0 in each of these cases.
int32_t IQVSAccess::CopyInkAmount(uint8_t** ink, int32_t* start, int32_t* size, const uint8_t* const* input,
                                  int32_t clear_bytes, int32_t width, int32_t h_offset, int32_t lines,
                                  int32_t /*unused*/, int32_t ink_num, int32_t step) {
  for (int32_t l = 0; l < lines; ++l) {
    for (int32_t k = 0; k < ink_num; ++k) {
      const int32_t index = l * ink_num + k;
      uint8_t* out = ink != nullptr ? ink[index] : nullptr;
      if (out == nullptr) continue;
      // Clearing comes before the input check, so a plane without input ends up zero instead of
      // holding old data.
      if (clear_bytes > 0) std::memset(out, 0, static_cast<size_t>(clear_bytes));
      // The older generation has no channel table: each output plane reads
      // the input plane of its own index.
      const int32_t channel = HtGeneration::kOlder ? k : (k < kChannels ? m_channel[k] : 0);
      // index - k is the first entry of the current line, so adding the channel picks another
      // plane of the same line. With 4 inks, l = 1, k = 2 and m_channel[2] = 0, index is 6 and the
      // input entry is 6 - 2 + 0 = 4.
      const uint8_t* in = input != nullptr ? input[index - k + channel] : nullptr;
      if (in == nullptr || width <= 0) continue;
      if (step == 1) {
        std::memcpy(out + h_offset, in, static_cast<size_t>(width));
      } else {
        for (int32_t x = 0; x < width; ++x) out[x] = in[static_cast<ptrdiff_t>(x) * step];
      }
    }
  }
  if (start != nullptr) *start = h_offset;
  // This is the nominal size of the whole band, not the number of bytes copied: 2 lines of 4 inks
  // at width 100 give 800 even where some pointers were null.
  if (size != nullptr) *size = lines * ink_num * width;
  return 0;
}

// ---------------------------------------------------------------- 32 colours

namespace {

// Both builds answer one output size per output colour (up to 32) where the
// caller holds one: the engine writes into room for all of them and the
// caller gets the first.
template <class Call>
int32_t FirstOutputBufferSize(int32_t* size, Call call) {
  // The entries start at 0, so an engine call that fails without writing yields size 0. A null
  // size is passed on to the engine as null rather than hidden behind the local array.
  int32_t sizes[kQvsCprInkSlots] = {};
  const int32_t r = call(size != nullptr ? sizes : nullptr);
  if (size != nullptr) *size = sizes[0];
  return r;
}

#if !ZR_HTQ3
// The two builds' adjustment records hold the same fields in the same order.
template <class To, class From>
To Same(const From& from) {
  // The assertion compares sizes at compile time but cannot see the field order. Two fields
  // swapped in one of the records would still build and would exchange their values silently, so
  // both records have to be changed together.
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// The fields are initialised by position, so their order here has to follow the declaration of
// _QVS_CPR_IMAGE_INFO.
_QVS_CPR_IMAGE_INFO CprImage(const _QVS_IMAGE_INFO& image) {
  return _QVS_CPR_IMAGE_INFO{image.input_type, image.element_size, image.pixel_offset, image.intent_offset,
                             image.h_size_max, 0 /* not normalised */};
}
#endif

}  // namespace

#if !ZR_HTQ3
// There is no detail to give: text is left untouched, and the trace of a failed call shows 0 as
// its detail.
int32_t CQVS_CPR_Access::QVS_GetErrorInfo(const char** /*text*/) { return 0; }

// Translates the 32-colour defaults back into the 16-colour record. The conversion runs whatever
// code the engine gives, so after a failure the caller's record holds what the engine left in the
// zeroed local one. A null option still makes the engine call and returns its code.
int32_t CQVS_CPR_Access::QVS_GetDefaultValue(_QVS_OPTION_INFO* option) {
  TraceCall("QVS_CPR_GetDefaultValue");
  if (m_api == nullptr || m_api->GetDefaultValue == nullptr) return TraceResult(kQvsNotImplemented);
  _QVS_CPR_OPTION_INFO cpr{};
  const int32_t r = m_api->GetDefaultValue(&cpr);
  if (option != nullptr) {
    // gamma and shadow_tonality keep the caller's values.
    const int32_t gamma = option->color_adj.gamma, shadow = option->xmtp_adj.shadow_tonality;
    // Same replaces the whole block, so the saved field has to be written back after it, not
    // before.
    option->color_adj = Same<_QVS_COLOR_ADJUST_INFO>(cpr.color_adj);
    option->color_adj.gamma = gamma;
    option->xmtp_adj = Same<_QVS_XMTP_ADJUST_INFO>(cpr.xmtp_adj);
    option->xmtp_adj.shadow_tonality = shadow;
    option->printer_id = cpr.printer_id;
    option->calib_table = cpr.calib_table;
    // The caller's record has room for the first kQvsInkSlots duties; the engine's further ones
    // are dropped.
    for (int i = 0; i < kQvsInkSlots; ++i) option->multi_duty[i] = static_cast<int32_t>(cpr.multi_duty[i]);
    // From here on the fields get fixed values instead of engine defaults, even user_spec_color,
    // which the 32-colour record does carry.
    option->user_spec_color = nullptr;
    option->clear_flag = 0;
    option->intchg_intent_type = -1;
    option->intchg_clear_flag = -1;
  }
  return TraceResult(r);
}

// Passes no handle, so it does not depend on an earlier QVS_CreateInstance.
int32_t CQVS_CPR_Access::QVS_GetOutputColorOrderRough(int32_t type, int8_t* codes, _QVS_CALLBACK_FUNC* callbacks) {
  TraceCall("QVS_CPR_GetOutputColorOrderRough");
  if (m_api == nullptr || m_api->GetOutputColorOrderRough == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->GetOutputColorOrderRough(type, codes, callbacks));
}

// Builds the engine's option record in two layers: the engine's defaults first, then the caller's
// values on top. With a null option the defaults stand alone. After the engine call it prepares
// m_job, which QVS_StartJob sends later, so creation has to come before the job.
int32_t CQVS_CPR_Access::QVS_CreateInstance(const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                                            const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks,
                                            uint32_t mode) {
  TraceCall("QVS_CPR_CreateInstance");
  // GetDefaultJobSetting is checked up front although it is needed last. Checked after creation,
  // its absence would give a not-implemented code while an engine instance already existed.
  if (m_api == nullptr || m_api->CreateInstance == nullptr || m_api->GetDefaultJobSetting == nullptr) {
    return TraceResult(kQvsNotImplemented);
  }
  if (image == nullptr || halftone == nullptr) return TraceResult(kQvsUnsupported);
  _QVS_CPR_OPTION_INFO cpr{};
  // The result is not used. Where this entry is missing, the record stays zeroed and the caller's
  // values are laid over that.
  if (m_api->GetDefaultValue != nullptr) m_api->GetDefaultValue(&cpr);
  const _QVS_CPR_IMAGE_INFO cpr_image = CprImage(*image);
  const _QVS_CPR_HALFTONE_INFO cpr_halftone = *halftone;
  if (option != nullptr) {
    cpr.color_adj = Same<_QVS_CPR_COLOR_ADJUST_INFO>(option->color_adj);
    cpr.xmtp_adj = Same<_QVS_CPR_XMTP_ADJUST_INFO>(option->xmtp_adj);
    // The engine copies both blocks at creation and never writes to them.
    cpr.printer_id = const_cast<uint8_t*>(option->printer_id);
    cpr.calib_table = const_cast<uint8_t*>(option->calib_table);
    // Entries 16 to 31 keep the engine's default duty.
    for (int i = 0; i < kQvsInkSlots; ++i) cpr.multi_duty[i] = static_cast<uint32_t>(option->multi_duty[i]);
    cpr.user_spec_color = const_cast<uint8_t*>(option->user_spec_color);
  }
  // The dump shows the caller's 16-colour records, not the converted ones that the engine
  // receives.
  if (m_log != nullptr) {
    m_log->DumpQVS_IMAGE_INFO(image);
    m_log->DumpQVS_HALFTONE_INFO(halftone);
    m_log->DumpQVS_OPTION_INFO(option);
    m_log->DumpQVS_CreateMode(static_cast<int32_t>(mode), 1);
  }
  const int32_t r = m_api->CreateInstance(&m_handle, &cpr_image, &cpr_halftone, &cpr, callbacks, mode, 1);
  // An element size of 1 gives 1, any other size gives 2. This has to be settled before the value
  // is copied into m_job below.
  if (m_slutMode == 0) m_inkElement = image->element_size == 1 ? 1 : 2;
  // The settings are refilled at each creation that gets this far, even when the engine refused
  // it, so nothing of an earlier job remains. The two single fields are written after the engine's
  // defaults, which would otherwise overwrite them.
  m_job = _QVS_CPR_JOB_SETTING{};
  const int32_t j = m_api->GetDefaultJobSetting(&m_job);
  m_job.InkElement = m_inkElement;
  m_job.SlutTableType = 0;
  // The creation code comes first: r = 3 and j = 5 return 3, while r = 0 and j = 5 return 5.
  return TraceResult(r != 0 ? r : j);
}

// The engine's own result is dropped, and the answer is 0 even when there was no instance.
// Clearing the handle makes a repeated call skip the engine.
int32_t CQVS_CPR_Access::QVS_DeleteInstance() {
  TraceCall("QVS_CPR_DeleteInstance");
  if (m_api != nullptr && m_api->DeleteInstance != nullptr && m_handle != nullptr) m_api->DeleteInstance(m_handle);
  m_handle = nullptr;
  return TraceResult(0);
}

// Sends the settings prepared at creation. With a non-zero m_slutMode, a successful start is
// followed by a query that fills m_slutSummary, and the code of that query becomes the result. A
// non-zero answer can therefore arrive although the engine has already started the job.
int32_t CQVS_CPR_Access::QVS_StartJob() {
  TraceCall("QVS_CPR_StartJob");
  if (m_log != nullptr) m_log->DumpQVS_CPR_JOB_SETTING(&m_job);
  if (m_api == nullptr || m_api->StartJob == nullptr) return TraceResult(kQvsNotImplemented);
  int32_t r = m_api->StartJob(m_handle, &m_job);
  if (r == 0 && m_slutMode != 0) {
    r = m_api->GetSlutGeneralValue != nullptr ? m_api->GetSlutGeneralValue(m_handle, m_slutSummary)
                                              : kQvsNotImplemented;
  }
  return TraceResult(r);
}

// The handle outlives the job; it becomes null again in QVS_DeleteInstance.
int32_t CQVS_CPR_Access::QVS_EndJob() {
  TraceCall("QVS_CPR_EndJob");
  if (m_api == nullptr || m_api->EndJob == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->EndJob(m_handle));
}

// Copies as many bytes as the 32-colour record holds, so the 16-colour record must be at least
// that large and begin with the same layout. The engine gets a stack copy that exists just for the
// duration of the call.
int32_t CQVS_CPR_Access::QVS_SetBRSFunc(const _QVS_BRS_FUNC* func) {
  TraceCall("QVS_CPR_SetBRSFunc");
  if (func == nullptr) return TraceResult(kQvsUnsupported);
  if (m_api == nullptr || m_api->SetBRSFunc == nullptr) return TraceResult(kQvsNotImplemented);
  _QVS_CPR_BRS_FUNC cpr;
  std::memcpy(&cpr, func, sizeof cpr);
  return TraceResult(m_api->SetBRSFunc(m_handle, &cpr));
}

// As in QVS_SetBRSFunc, null is refused before the engine table is looked at, so it gives
// kQvsUnsupported even where the entry is missing.
int32_t CQVS_CPR_Access::QVS_SetDataShiftFunc(const _QVS_DATASHIFT_FUNC* func) {
  TraceCall("QVS_CPR_SetDataShiftFunc");
  if (func == nullptr) return TraceResult(kQvsUnsupported);
  if (m_api == nullptr || m_api->SetDataShiftFunc == nullptr) return TraceResult(kQvsNotImplemented);
  _QVS_CPR_DATASHIFT_FUNC cpr;
  std::memcpy(&cpr, func, sizeof cpr);
  return TraceResult(m_api->SetDataShiftFunc(m_handle, &cpr));
}

// The refusal is kQvsUnsupported, which is -1, and not kQvsNotImplemented, so a caller can tell it
// from an empty table entry.
int32_t CQVS_CPR_Access::QVS_SetABRFunc(const _QVS_ABR_FUNC*) {
  TraceCall("QVS_CPR_SetABRFunc");
  return TraceResult(kQvsUnsupported);
}

int32_t CQVS_CPR_Access::QVS_ResetSwitchingPos(const int32_t*) {
  TraceCall("QVS_CPR_ResetSwitchingPos");
  return TraceResult(kQvsUnsupported);
}

// The switch positions are ignored, as this engine's page start takes the handle alone.
int32_t CQVS_CPR_Access::QVS_StartPage(const int32_t*) {
  TraceCall("QVS_CPR_StartPage");
  if (m_api == nullptr || m_api->StartPage == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->StartPage(m_handle));
}

// The band is dumped before the table is checked, so the trace shows the arguments even of a call
// that ends as not implemented. The last argument is not passed on.
int32_t CQVS_CPR_Access::QVS_Halftone(uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                                      int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position, void*) {
  TraceCall("QVS_CPR_Halftone");
  if (m_log != nullptr) {
    m_log->DumpQVS_Band("input_buffer", input, intent, "output_buffer", output, h_size, h_offset, v_size, v_position);
  }
  if (m_api == nullptr || m_api->Halftone == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->Halftone(m_handle, output, generate, input, intent, h_size, h_offset, v_size, v_position));
}

int32_t CQVS_CPR_Access::QVS_ConvertColor(uint8_t** ink, int32_t* start, int32_t* size, const void** input,
                                          const uint8_t** intent, int32_t h_size, int32_t h_offset, int32_t v_size,
                                          int32_t v_position, void*) {
  TraceCall("QVS_CPR_ConvertColor");
  if (m_log != nullptr) {
    m_log->DumpQVS_Band("input_buffer", input, intent, "ink_buffer", ink, h_size, h_offset, v_size, v_position);
  }
  if (m_api == nullptr || m_api->ConvertColor == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(
      m_api->ConvertColor(m_handle, ink, start, size, input, intent, h_size, h_offset, v_size, v_position));
}

int32_t CQVS_CPR_Access::QVS_EndPage() {
  TraceCall("QVS_CPR_EndPage");
  if (m_api == nullptr || m_api->EndPage == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->EndPage(m_handle));
}

int32_t CQVS_CPR_Access::QVS_GetOutputColorOrder(int8_t* codes) {
  TraceCall("QVS_CPR_GetOutputColorOrder");
  if (m_api == nullptr || m_api->GetOutputColorOrder == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->GetOutputColorOrder(m_handle, codes));
}

// The engine writes one size per output colour into the helper's array, and the lambda supplies
// the handle that the helper does not know. The second argument is ignored.
int32_t CQVS_CPR_Access::QVS_GetOutputBufferSize(int32_t* size, int32_t) {
  TraceCall("QVS_CPR_GetOutputBufferSize");
  if (m_api == nullptr || m_api->GetOutputBufferSize == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(FirstOutputBufferSize(size, [&](int32_t* sizes) { return m_api->GetOutputBufferSize(m_handle, sizes); }));
}

int32_t CQVS_CPR_Access::QVS_GetInkBufferSize(int32_t* size) {
  TraceCall("QVS_CPR_GetInkBufferSize");
  if (m_api == nullptr || m_api->GetInkBufferSize == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->GetInkBufferSize(m_handle, size));
}

// The requested unit is ignored because the engine call takes none; the trace records unit 0
// whatever the caller asked for.
int32_t CQVS_CPR_Access::QVS_GetDotCount64(uint64_t* count, int32_t) {
  TraceCall("QVS_CPR_GetDotCount64");
  if (m_log != nullptr) m_log->DumpQVS_Unit(0);
  if (m_api == nullptr || m_api->GetDotCount64 == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->GetDotCount64(m_handle, count));
}

// Writes no trace of its own, since the 64-bit call it rests on does. A total of 4294967295 still
// fits; 4294967296 returns kQvsDotCountTooLarge and leaves count untouched. That check comes
// before the engine's code is considered, so it takes precedence over r.
int32_t CQVS_CPR_Access::QVS_GetDotCount(uint32_t* count, int32_t unit, int32_t) {
  uint64_t wide = 0;
  const int32_t r = QVS_GetDotCount64(&wide, unit);
  if (wide > 0xFFFFFFFFull) return kQvsDotCountTooLarge;
  if (count != nullptr) *count = static_cast<uint32_t>(wide);
  return r;
}

int32_t CQVS_CPR_Access::QVS_GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255, int32_t) {
  TraceCall("QVS_CPR_GetDoubleGamma");
  if (m_api == nullptr || m_api->GetDoubleGamma == nullptr) return TraceResult(kQvsNotImplemented);
  // The engine delivers two more arrays than the caller can take. They need real storage for the
  // call and are discarded afterwards.
  uint32_t cur0[kQvsCprInkSlots] = {}, cur255[kQvsCprInkSlots] = {};
  return TraceResult(m_api->GetDoubleGamma(m_handle, 0, -1, reinterpret_cast<uint32_t*>(lut0),
                                           reinterpret_cast<uint32_t*>(lut255), reinterpret_cast<uint32_t*>(sml0),
                                           reinterpret_cast<uint32_t*>(sml255), cur0, cur255));
}

// The engine's form has one more argument between kind and value, which is passed as 0 here.
int32_t CQVS_CPR_Access::QVS_SetValue(int32_t kind, void* value) {
  TraceCall("QVS_CPR_SetValue");
  if (m_log != nullptr) m_log->DumpQVS_CPR_SetValue(kind, value);
  if (m_api == nullptr || m_api->SetValue == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(m_api->SetValue(m_handle, kind, 0, value));
}

// The size goes through an unsigned local, the type this engine writes, and reaches the caller
// just on success. slut is handed straight to the engine, so its content after a failure is up to
// the engine.
int32_t CQVS_CPR_Access::QVS_GetSlut(uint8_t** slut, int32_t* size) {
  TraceCall("QVS_CPR_GetSlut");
  if (m_api == nullptr || m_api->GetSlut == nullptr) return TraceResult(kQvsNotImplemented);
  uint32_t n = 0;
  const int32_t r = m_api->GetSlut(m_handle, slut, &n);
  if (r == 0 && size != nullptr) *size = static_cast<int32_t>(n);
  return TraceResult(r);
}

int32_t CQVS_CPR_Access::QVS_GetColorConvertData(uint8_t* out, const void* in, const _QVS_IMAGE_INFO* image) {
  TraceCall("QVS_CPR_GetColorConvertData");
  if (m_api == nullptr || m_api->GetColorConvertData == nullptr) return TraceResult(kQvsNotImplemented);
  if (image == nullptr) return TraceResult(kQvsUnsupported);
  // The engine expects its own record form, so the conversion is repeated here for the image
  // passed in, which need not be the one used at creation.
  _QVS_CPR_IMAGE_INFO cpr = CprImage(*image);
  return TraceResult(m_api->GetColorConvertData(m_handle, out, in, 0, &cpr));
}

#endif  // !ZR_HTQ3

// ---------------------------------------------------------------- 16 colours

CQVS_8_Access::~CQVS_8_Access() { delete[] m_pairTable; }

// Called by TraceResult while it reports a failure, hence without a trace of its own. The handle
// may still be null here, for instance after a failed creation.
int32_t CQVS_8_Access::QVS_GetErrorInfo(const char** text) {
  if (m_api == nullptr || m_api->GetErrorInfo == nullptr) return 0;
  return m_api->GetErrorInfo(m_handle, text);
}

// Fills all 65536 entries, so the reduction needs one lookup per pixel pair. Adding 1 before the
// shift rounds a half up: 10 and 13 give (13 + 10 + 1) >> 1 = 12. The largest case, 255 and 255,
// gives 511 >> 1 = 255 and still fits a byte.
void CQVS_8_Access::BuildPairTable(uint8_t* table) {
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) table[high * 256 + low] = static_cast<uint8_t>((low + high + 1) >> 1);
  }
}

// Working in place needs the write position to stay at or behind the read position, which holds
// while the engine's offsets are not larger than the received ones. QVS_CreateInstance copies the
// offsets, so there they are equal. With offset 1 and width 5, the bytes 10, 13, 20, 20, 7 become
// 12, 20, 7.
void CQVS_8_Access::ReduceHalf(const uint8_t* table, uint8_t* const* input, int32_t lines, int32_t inks,
                               uint8_t* const* intent, const _QVS_IMAGE_INFO& received,
                               const _QVS_IMAGE_INFO& engine) {
  const int32_t width = received.h_size_max;
  const ptrdiff_t po = received.pixel_offset, epo = engine.pixel_offset;
  for (int32_t l = 0; l < lines; ++l) {
    // The null test for input sits in the loop condition so that a missing table skips the planes
    // but still lets the intent line below be reduced.
    for (int32_t k = 0; k < inks && input != nullptr; ++k) {
      uint8_t* line = input[l * inks + k];
      if (line == nullptr) continue;
      for (int32_t j = 0; j < width; j += 2) {
        const uint8_t first = line[j * po];
        // A last pixel without partner stays as it is.
        const uint8_t second = j + 1 < width ? line[(j + 1) * po] : first;
        line[(j / 2) * epo] = table[first * 256 + second];
      }
    }
    uint8_t* marks = intent != nullptr ? intent[l] : nullptr;
    if (marks == nullptr) continue;
    const ptrdiff_t io = received.intent_offset, eio = engine.intent_offset;
    // Intent marks are thinned out, not averaged: the first pixel of each pair decides, so 1, 3,
    // 2, 2 becomes 1, 2.
    for (int32_t j = 0; j < width; j += 2) marks[(j / 2) * eio] = marks[j * io];
  }
}

// Keeps two descriptions of the image: m_received as the caller lays out the lines, and
// m_engineImage as the engine is told about them. They differ in the width alone, and just when
// halving is on. QVS_Halftone needs both to turn one form into the other, so creation has to come
// before the first band.
int32_t CQVS_8_Access::QVS_CreateInstance(const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                                          const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks,
                                          uint32_t mode) {
  TraceCall("QVS_CreateInstanceEx");
  if (m_log != nullptr) {
    m_log->DumpQVS_IMAGE_INFO(image);
    m_log->DumpQVS_HALFTONE_INFO(halftone);
    m_log->DumpQVS_OPTION_INFO(option);
    m_log->DumpQVS_CreateMode(static_cast<int32_t>(mode), 0);
  }
  if (m_api == nullptr || m_api->CreateInstanceEx == nullptr) return TraceResult(kQvsNotImplemented);
  if (image == nullptr || halftone == nullptr) return TraceResult(kQvsUnsupported);
  m_received = *image;
  m_engineImage = *image;
  _QVS_HALFTONE_INFO engine_halftone = *halftone;
  // Both conditions are needed. Input type 104 with kQvsHalfCode switches halving on; type 3 with
  // the same code does not, and the code then reaches the engine as it is.
  m_half = image->input_type >= 100 && halftone->h_expansion == kQvsHalfCode ? 1 : 0;
  if (m_half != 0) {
    // A received width of 1000 is announced to the engine as 500. The expansion is changed in a
    // local copy, so the caller's record keeps its special code.
    m_engineImage.h_size_max = image->h_size_max / 2;
    engine_halftone.h_expansion = 1;
    // The table does not depend on the image, so one is built per adapter and reused by later
    // creations. A failed allocation returns before the engine is called.
    if (m_pairTable == nullptr) {
      m_pairTable = new (std::nothrow) uint8_t[65536];
      if (m_pairTable == nullptr) return TraceResult(kQvsPairTableMissing);
      BuildPairTable(m_pairTable);
    }
  }
  return TraceResult(m_api->CreateInstanceEx(&m_handle, &m_engineImage, &engine_halftone, option, callbacks, mode));
}

// Expands to a check and a return, so it ends the enclosing method and has to be its last
// statement. Being two statements, it must not stand as the body of an if without braces.
#define Q8_RESULT(field, ...)                                                          \
  if (m_api == nullptr || m_api->field == nullptr) return TraceResult(kQvsNotImplemented); \
  return TraceResult(m_api->field(__VA_ARGS__))
// For operations that need nothing between the trace header and the engine call; the others write
// the header themselves and finish with Q8_RESULT or their own return.
#define Q8_FORWARD(name, field, ...) \
  TraceCall(name);                   \
  Q8_RESULT(field, __VA_ARGS__)

int32_t CQVS_8_Access::QVS_GetDefaultValue(_QVS_OPTION_INFO* option) {
  Q8_FORWARD("QVS_GetDefaultValue", GetDefaultValue, option);
}
int32_t CQVS_8_Access::QVS_GetOutputColorOrderRough(int32_t type, int8_t* codes, _QVS_CALLBACK_FUNC* callbacks) {
  Q8_FORWARD("QVS_GetOutputColorOrderRough", GetOutputColorOrderRough, type, codes, callbacks);
}
// Unlike the 32-colour adapter, this one passes the engine's code back, or 0 when there was
// nothing to delete. The handle is cleared even after a failure, so the deletion cannot be
// repeated.
int32_t CQVS_8_Access::QVS_DeleteInstance() {
  TraceCall("QVS_DeleteInstance");
  const int32_t r = m_api != nullptr && m_api->DeleteInstance != nullptr && m_handle != nullptr
                        ? m_api->DeleteInstance(m_handle)
                        : 0;
  m_handle = nullptr;
  // The older generation ignores the result: its block ends without a value.
  if (HtGeneration::kOlder) {
    if (m_log != nullptr) m_log->DumpAPI_Return();
    return r;
  }
  return TraceResult(r);
}
// The handle is null until creation has filled it, and it is passed on as it stands, here and in
// the forwarding calls below.
int32_t CQVS_8_Access::QVS_StartJob() { Q8_FORWARD("QVS_StartJob", StartJob, m_handle); }
int32_t CQVS_8_Access::QVS_EndJob() { Q8_FORWARD("QVS_EndJob", EndJob, m_handle); }
int32_t CQVS_8_Access::QVS_SetBRSFunc(const _QVS_BRS_FUNC* func) { Q8_FORWARD("QVS_SetBRSFunc", SetBRSFunc, m_handle, func); }
int32_t CQVS_8_Access::QVS_SetDataShiftFunc(const _QVS_DATASHIFT_FUNC* func) {
  Q8_FORWARD("QVS_SetDataShiftFunc", SetDataShiftFunc, m_handle, func);
}
int32_t CQVS_8_Access::QVS_SetABRFunc(const _QVS_ABR_FUNC* func) { Q8_FORWARD("QVS_SetABRFunc", SetABRFunc, m_handle, func); }
int32_t CQVS_8_Access::QVS_ResetSwitchingPos(const int32_t* pos) {
  Q8_FORWARD("QVS_ResetSwitchingPos", ResetSwitchingPos, m_handle, pos);
}
// The macro parts are used separately so that the older generation can dump the positions between
// header and engine call. Here the positions do reach the engine.
int32_t CQVS_8_Access::QVS_StartPage(const int32_t* switch_pos) {
  TraceCall("QVS_StartPage");
  if (HtGeneration::kOlder && m_log != nullptr) m_log->DumpQVS_SwitchPos(switch_pos);
  Q8_RESULT(StartPage, m_handle, switch_pos);
}

// With halving on, sizes and pixels are brought to the engine's scale before the trace, so the
// dump shows what the engine gets. The integer division drops an odd pixel: 1001 becomes 500.
// Because the lines are rewritten in place, passing the same lines in again without refilling them
// would halve them twice.
int32_t CQVS_8_Access::QVS_Halftone(uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                                    int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                                    void* spare) {
  if (m_half != 0) {
    h_size /= 2;
    h_offset /= 2;
    if (m_received.input_type > 100 && m_pairTable != nullptr) {
      // The engine reads the lines only after this call; they are the
      // caller's staging lines, rewritten in place.
      // The line tables hold 2 lines of at most 20 inks.
      const int32_t inks = m_received.input_type - 100 < 20 ? m_received.input_type - 100 : 20;
      const int32_t lines = v_size < 2 ? v_size : 2;
      ReduceHalf(m_pairTable, reinterpret_cast<uint8_t* const*>(const_cast<void**>(input)), lines, inks,
                 const_cast<uint8_t* const*>(intent), m_received, m_engineImage);
    }
  }
  TraceCall("QVS_Halftone");
  if (m_log != nullptr) {
    m_log->DumpQVS_Band("input_buffer", input, intent, "output_buffer", output, h_size, h_offset, v_size, v_position);
  }
  Q8_RESULT(Halftone, m_handle, output, generate, input, intent, h_size, h_offset, v_size,
             v_position, spare);
}

// Sizes and lines go through unscaled here; the halving belongs to QVS_Halftone alone.
int32_t CQVS_8_Access::QVS_ConvertColor(uint8_t** ink, int32_t* start, int32_t* size, const void** input,
                                        const uint8_t** intent, int32_t h_size, int32_t h_offset, int32_t v_size,
                                        int32_t v_position, void* spare) {
  TraceCall("QVS_ConvertColor");
  // The older generation's block is its header alone.
  if (m_log != nullptr && !HtGeneration::kOlder) {
    m_log->DumpQVS_Band("input_buffer", input, intent, "ink_buffer", ink, h_size, h_offset, v_size, v_position);
  }
  Q8_RESULT(ConvertColor, m_handle, ink, start, size, input, intent, h_size, h_offset, v_size,
             v_position, spare);
}
int32_t CQVS_8_Access::QVS_EndPage() { Q8_FORWARD("QVS_EndPage", EndPage, m_handle); }
// The engine's return value serves as the number of codes in the dump below, where 0 or a negative
// value shows none. It is returned to the caller unchanged.
int32_t CQVS_8_Access::QVS_GetOutputColorOrder(int8_t* codes) {
  TraceCall("QVS_GetOutputColorOrder");
  if (m_api == nullptr || m_api->GetOutputColorOrder == nullptr) return TraceResult(kQvsNotImplemented);
  const int32_t n = m_api->GetOutputColorOrder(m_handle, codes);
  // The older generation's end block: the order the engine wrote.
  if (HtGeneration::kOlder && m_log != nullptr) {
    m_log->DumpParam_ArrayU8("order", reinterpret_cast<const uint8_t*>(codes), n > 0 ? n : 0, CHTDebugLog::kShowAll,
                             false);
  }
  return TraceResult(n);
}
int32_t CQVS_8_Access::QVS_GetOutputBufferSize(int32_t* size, int32_t) {
  TraceCall("QVS_GetOutputBufferSize");
  if (m_api == nullptr || m_api->GetOutputBufferSize == nullptr) return TraceResult(kQvsNotImplemented);
  return TraceResult(FirstOutputBufferSize(size, [&](int32_t* sizes) { return m_api->GetOutputBufferSize(m_handle, sizes); }));
}
int32_t CQVS_8_Access::QVS_GetInkBufferSize(int32_t* size) {
  Q8_FORWARD("QVS_GetInkBufferSize", GetInkBufferSize, m_handle, size);
}
// This engine has a separate entry for each width, so the 32-bit count is not derived from the
// 64-bit one and the adapter makes no range check.
int32_t CQVS_8_Access::QVS_GetDotCount(uint32_t* count, int32_t unit, int32_t) {
  Q8_FORWARD("QVS_GetDotCount", GetDotCount, m_handle, count, unit);
}
int32_t CQVS_8_Access::QVS_GetDotCount64(uint64_t* count, int32_t unit) {
  Q8_FORWARD("QVS_GetDotCount64", GetDotCount64, m_handle, count, unit);
}
// The dump follows the engine call because the arrays hold their values just from then on. count
// serves the trace alone, and a negative one shows no SML values; the engine does not receive it.
int32_t CQVS_8_Access::QVS_GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255,
                                          int32_t count) {
  TraceCall("QVS_GetDoubleGamma");
  if (m_api == nullptr || m_api->GetDoubleGamma == nullptr) return TraceResult(kQvsNotImplemented);
  const int32_t r = m_api->GetDoubleGamma(m_handle, lut0, lut255, sml0, sml255);
  // The older generation's end block: the LUT's one value of each and the
  // SML values of the caller's inks.
  if (HtGeneration::kOlder && m_log != nullptr) {
    const int32_t n = count > 0 ? count : 0;
    m_log->DumpParam_ArrayU32("dg_lut0", lut0, 1, CHTDebugLog::kShowAll);
    m_log->DumpParam_ArrayU32("dg_lut255", lut255, 1, CHTDebugLog::kShowAll);
    m_log->DumpParam_ArrayU32("dg_sml0", sml0, n, CHTDebugLog::kShowAll);
    m_log->DumpParam_ArrayU32("dg_sml255", sml255, n, CHTDebugLog::kShowAll);
  }
  return TraceResult(r);
}
int32_t CQVS_8_Access::QVS_SetValue(int32_t kind, void* value) {
  TraceCall("QVS_SetValue");
  if (m_log != nullptr) m_log->DumpQVS_SetValue(kind, value);
  Q8_RESULT(SetValue, m_handle, kind, value);
}
// The local keeps the caller's size unchanged when the engine fails.
int32_t CQVS_8_Access::QVS_GetSlut(uint8_t** slut, int32_t* size) {
  TraceCall("QVS_GetSlut");
  if (m_api == nullptr || m_api->GetSlut == nullptr) return TraceResult(kQvsNotImplemented);
  int32_t n = 0;
  const int32_t r = m_api->GetSlut(m_handle, slut, &n);
  if (r == 0 && size != nullptr) *size = n;
  return TraceResult(r);
}
// A null image returns before the header is written, so that case leaves no trace. The engine gets
// a local copy and cannot alter the caller's record.
int32_t CQVS_8_Access::QVS_GetColorConvertData(uint8_t* out, const void* in, const _QVS_IMAGE_INFO* image) {
  if (image == nullptr) return kQvsUnsupported;
  _QVS_IMAGE_INFO copy = *image;
  Q8_FORWARD("QVS_GetColorConvertData", GetColorConvertData, m_handle, out, in, &copy);
}

#undef Q8_FORWARD
#undef Q8_RESULT
