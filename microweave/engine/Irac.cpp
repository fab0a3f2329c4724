#include "microweave/engine/Irac.h"

#include "microweave/core/CoreModule.h"
#include "microweave/stm/SimpleTransform.h"

namespace {

bool IsStm(void* instance) { return *static_cast<const std::uint8_t*>(instance) == 1; }
STM_INSTANCE* Stm(void* instance) { return static_cast<STM_INSTANCE*>(instance); }
ICM_INSTANCE* Icm(void* instance) { return static_cast<ICM_INSTANCE*>(instance); }

}  // namespace

std::int32_t IRAC_StartJob(void** instance, const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* info,
                           const IRACS_OPTION* option, IRACS_VALUE* value, const ZRF_COMMON* zrf) {
  if (instance == nullptr || id == nullptr || info == nullptr || option == nullptr || value == nullptr ||
      zrf == nullptr)
    return IRAC_ERR_START_ARG;
  *instance = nullptr;
  const std::uint32_t version = std::uint32_t{id->major_version} << 16 | id->minor_version;
  if (version < 0x10000u || version > 0x10006u) return IRAC_ERR_VERSION;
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
}

std::int32_t IRAC_EndJob(void* instance) {
  if (instance == nullptr) return 0;
  if (!IsStm(instance)) {
    ICM_EndJob(Icm(instance));
    return 0;
  }
  STM_INSTANCE* s = Stm(instance);
  if (s->stm_state != 1 && s->stm_state != 4) s->stm_state = 4;
  return STM_Destructor(s);
}

std::int32_t IRAC_StartPage(void* instance, std::int32_t leftOffset, const std::int8_t* inks) {
  if (instance == nullptr) return IRAC_ERR_PAGE_ARG;
  return IsStm(instance) ? STM_StartPage(Stm(instance), leftOffset, inks) : ICM_StartPage(Icm(instance), leftOffset, inks);
}

std::int32_t IRAC_EndPage(void* instance) {
  if (instance == nullptr) return IRAC_ERR_END_PAGE_ARG;
  return IsStm(instance) ? STM_EndPage(Stm(instance)) : ICM_EndPage(Icm(instance));
}

std::int32_t IRAC_DrawData(void* instance, const IRACS_RASTERDATA* data) {
  if (instance == nullptr) return IRAC_ERR_DRAW_ARG;
  return IsStm(instance) ? STM_DrawRasterData(Stm(instance), data) : ICM_DrawData(Icm(instance), data);
}

std::int32_t IRAC_GetValue(void* instance, std::int32_t kind, void* value) {
  if (instance == nullptr || value == nullptr) return IRAC_ERR_GET_ARG;
  return IsStm(instance) ? STM_GetValue(Stm(instance), kind, value) : ICM_GetValue(Icm(instance), kind, value);
}

std::int32_t IRAC_SetValue(void* instance, std::int32_t kind, void* value) {
  if (instance == nullptr || value == nullptr) return IRAC_ERR_SET_ARG;
  return IsStm(instance) ? STM_SetValue(Stm(instance), kind, value) : ICM_SetValue(Icm(instance), kind, value);
}
