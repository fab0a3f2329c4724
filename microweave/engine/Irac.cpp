/*
 * Routes each job call to one of two modules, the simple transform or the core, behind one opaque
 * instance pointer. Starting a job picks the module from the instruction bits and hands out its
 * instance; later calls read the first byte of the instance to find the module again. The build
 * selects one of two generations, which differ in their checks and record layouts.
 */
#include "microweave/engine/Irac.h"

#include "microweave/core/CoreModule.h"
#include "microweave/stm/SimpleTransform.h"

namespace {

// Both instance types must begin with their mode byte, as it is read before the type is known. The
// value 1 means the simple transform; other values go to the core.
bool IsStm(void* instance) { return *static_cast<const std::uint8_t*>(instance) == 1; }
STM_INSTANCE* Stm(void* instance) { return static_cast<STM_INSTANCE*>(instance); }
ICM_INSTANCE* Icm(void* instance) { return static_cast<ICM_INSTANCE*>(instance); }

}  // namespace

namespace {

// The modules read the current records; the older generation's entry widens
// its own without changing a value.
struct WideJob {
  IRACS_IDENTIFIER id{};
  IRACS_PRINTDATA_INFO info{};
  IRACS_OPTION option{};
  IRACS_VALUE value{};
  // These stay null when the caller gave no record, so the module sees the missing argument
  // itself. Otherwise they point into this same object, which therefore must not be copied after
  // widening.
  const IRACS_IDENTIFIER* pid = nullptr;
  const IRACS_PRINTDATA_INFO* pinfo = nullptr;
  IRACS_VALUE* pvalue = nullptr;
};

// The option is read without a null check, so the caller must have tested it; the other records
// may be null.
[[maybe_unused]] void Widen(WideJob& w, const IRACS_IDENTIFIER_Q3* id, const IRACS_PRINTDATA_INFO_Q3* info,
                            const IRACS_OPTION_Q3* option, const IRACS_VALUE_Q3* value) {
  if (id != nullptr) {
    w.id.unit_no = id->unit_no;
    w.id.paper_source = id->paper_source;
    w.id.major_version = 1;
    w.pid = &w.id;
  }
  if (info != nullptr) {
    w.info = IRACS_PRINTDATA_INFO{info->h_size, info->length, info->ink_num};
    w.pinfo = &w.info;
  }
  w.option.correction = option->correction;
  w.option.p_shift = option->p_shift;
  w.option.instruction = option->instruction;
  if (value != nullptr) {
    w.value.offarea_top = static_cast<std::uint16_t>(value->offarea_top);
    w.value.offarea_bottom = static_cast<std::uint16_t>(value->offarea_bottom);
    w.pvalue = &w.value;
  }
}

// Older generation: the instance's mode byte must name a module.
bool BadMode(void* instance) { return kMwQ3 && *static_cast<const std::uint8_t*>(instance) > 1; }

}  // namespace

std::int32_t IRAC_StartJob(void** instance, const IRAC_IDENTIFIER* id, const IRAC_PRINTDATA_INFO* info,
                           const IRAC_OPTION* option, IRAC_VALUE* value, const ZRF_COMMON* zrf) {
#if ZR_MWQ3
  // The records pass through as given: the module checks them.
  if (instance == nullptr || option == nullptr) return IRAC_ERR_START_ARG;
  *instance = nullptr;
  const std::int32_t in = option->instruction;
  // The simple transform (8) cannot be combined with 4, and 16 is accepted only together with 8:
  // 24 passes, while 12 and 16 are refused.
  if ((in & 8) ? (in & 4) != 0 : (in & 16) != 0) return IRAC_ERR_START_ARG;
  WideJob w;
  Widen(w, id, info, option, value);
  std::int32_t r;
  if (in & 8) {
    STM_INSTANCE* s = nullptr;
    r = STM_Constructor(&s, w.pid, w.pinfo, &w.option, w.pvalue, zrf);
    *instance = s;
  } else {
    ICM_INSTANCE* c = nullptr;
    r = ICM_StartJob(&c, w.pid, w.pinfo, &w.option, w.pvalue, zrf);
    *instance = c;
  }
  // The margins are copied back even when the start failed. The casts undo those in Widen, so -3
  // travels as 65533 and returns as -3.
  if (value != nullptr && w.pvalue != nullptr) {
    value->offarea_top = static_cast<std::int16_t>(w.value.offarea_top);
    value->offarea_bottom = static_cast<std::int16_t>(w.value.offarea_bottom);
  }
  if (r != 0) *instance = nullptr;
  return r;
#else
  if (instance == nullptr || id == nullptr || info == nullptr || option == nullptr || value == nullptr ||
      zrf == nullptr)
    return IRAC_ERR_START_ARG;
  *instance = nullptr;
  // Major and minor are joined so that one range check accepts 1.0 to 1.6.
  const std::uint32_t version = std::uint32_t{id->major_version} << 16 | id->minor_version;
  if (version < 0x10000u || version > 0x10006u) return IRAC_ERR_VERSION;
  // The module gets a cleaned copy, and the caller's option stays unchanged. Bit 8 wins over bit
  // 32, and bits that do not belong to the chosen mode are dropped: 13 becomes 8, 33 becomes 36
  // and 17 becomes 1.
  IRACS_OPTION normal = *option;
  const std::int32_t in = option->instruction;
  if (in & 8)
    normal.instruction = in & (8 | 16);
  else if (in & 32)
    normal.instruction = (in & 32) | 4;
  else
    normal.instruction = in & 1;
  if (!(normal.instruction & IRAC_INSTRUCTION_STM)) {
    ICM_INSTANCE* c = nullptr;
    const std::int32_t rc = ICM_StartJob(&c, id, info, &normal, value, zrf);
    if (rc != 0) return rc;
    *instance = c;
    return 0;
  }
  STM_INSTANCE* s = nullptr;
  const std::int32_t r = STM_Constructor(&s, id, info, &normal, value, zrf);
  if (r != 0) return r;
  *instance = s;
  return 0;
#endif
}

// A null instance or an unknown mode counts as already ended and returns 0.
std::int32_t IRAC_EndJob(void* instance) {
  if (instance == nullptr || BadMode(instance)) return 0;
  if (!IsStm(instance)) {
    ICM_EndJob(Icm(instance));
    return 0;
  }
  STM_INSTANCE* s = Stm(instance);
  // Any state other than 1 or 4 is set to 4 first, so the destructor sees one of those two even
  // when the job stops midway.
  if (s->stm_state != 1 && s->stm_state != 4) s->stm_state = 4;
  return STM_Destructor(s);
}

std::int32_t IRAC_StartPage(void* instance, std::int32_t leftOffset, const std::int8_t* inks) {
  if (instance == nullptr) return IRAC_ERR_PAGE_ARG;
  if (BadMode(instance)) return IRAC_ERR_MODE;
  return IsStm(instance) ? STM_StartPage(Stm(instance), leftOffset, inks) : ICM_StartPage(Icm(instance), leftOffset, inks);
}

std::int32_t IRAC_EndPage(void* instance) {
  if (instance == nullptr) return IRAC_ERR_END_PAGE_ARG;
  if (BadMode(instance)) return IRAC_ERR_MODE;
  return IsStm(instance) ? STM_EndPage(Stm(instance)) : ICM_EndPage(Icm(instance));
}

std::int32_t IRAC_DrawData(void* instance, const IRACS_RASTERDATA* data) {
  if (instance == nullptr) return IRAC_ERR_DRAW_ARG;
  if (BadMode(instance)) return IRAC_ERR_MODE;
  return IsStm(instance) ? STM_DrawRasterData(Stm(instance), data) : ICM_DrawData(Icm(instance), data);
}

// In the older generation an unknown kind is reported before a bad mode, and a kind the chosen
// module does not serve comes last. The current generation passes the kind on unchecked.
std::int32_t IRAC_GetValue(void* instance, std::int32_t kind, void* value) {
  if (instance == nullptr || value == nullptr) return IRAC_ERR_GET_ARG;
  if constexpr (kMwQ3) {
    // The older generation's kinds: 0 to 9 and 100; the simple transform
    // serves 0, 1, 6, 7, 8 and 100, the core all but 100.
    const bool known = (kind >= 0 && kind <= 9) || kind == 100;
    if (!known) return IRAC_ERR_GET_ARG;
    if (BadMode(instance)) return IRAC_ERR_MODE;
    if (IsStm(instance) && ((kind >= 2 && kind <= 5) || kind == 9)) return IRAC_ERR_GET_KIND;
    if (!IsStm(instance) && kind == 100) return IRAC_ERR_CORE_KIND;
  }
  return IsStm(instance) ? STM_GetValue(Stm(instance), kind, value) : ICM_GetValue(Icm(instance), kind, value);
}

// Checks run in the same order as in IRAC_GetValue, and the module judges the value itself.
std::int32_t IRAC_SetValue(void* instance, std::int32_t kind, void* value) {
  if (instance == nullptr || value == nullptr) return IRAC_ERR_SET_ARG;
  if constexpr (kMwQ3) {
    // The older generation's kinds: 0 and 1 for both modules, 2 and 100 for
    // the simple transform only.
    if (kind != 0 && kind != 1 && kind != 2 && kind != 100) return IRAC_ERR_SET_ARG;
    if (BadMode(instance)) return IRAC_ERR_MODE;
    if (!IsStm(instance) && (kind == 2 || kind == 100)) return IRAC_ERR_SET_KIND;
  }
  return IsStm(instance) ? STM_SetValue(Stm(instance), kind, value) : ICM_SetValue(Icm(instance), kind, value);
}
