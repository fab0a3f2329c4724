// The simple-transform path's logic engine: built only with instruction bit
// 0x10, it answers the caller's zero-margin, minimum-length, mask-switching
// and use-head queries; the commands themselves never use its schedule.
#include "microweave/logic/MleEngine.h"
#include "microweave/stm/SimpleTransform.h"
#if ZR_MWQ3
#include "microweave/resource/RscQ3.h"
#endif

namespace {
// Result of value kinds 0 and 1 when MLE_BRS answers no; the caller's structure is then left
// unwritten, so the result must be tested before reading it.
constexpr std::int32_t kNoZeroMargin = 61;
constexpr std::int32_t kNoPosition = 0x7FFFFFFF;
bool PageOpen(const STM_INSTANCE* s) { return s->stm_state == 2; }
}  // namespace

// Without the instruction bit this succeeds and leaves s->mle null, which the page calls take as
// nothing to do and the queries answer with STM_ERR_NO_LOGIC or STM_ERR_USE_HEAD.
std::int32_t STM_OpenLogicEngine(STM_INSTANCE* s) {
  if (!(s->instruction & 0x10)) return 0;
#if ZR_MWQ3
  // The older generation reads its own model layout.
  const IRACS_IDENTIFIER_Q3 unit{static_cast<std::uint8_t>(s->id.unit_no), s->id.paper_source};
  std::int32_t rc = mwq3::RSC_ConstructorForEngine(&s->rsc, &unit, &s->zrf, static_cast<std::uint32_t>(s->instruction));
#else
  s->rsc_id = {static_cast<std::uint32_t>(s->id.unit_no), static_cast<std::uint32_t>(s->id.paper_source)};
  std::int32_t rc = RSC_Constructor(&s->rsc, &s->rsc_id, &s->zrf);
#endif
  // The engine is constructed over the resource, so it is only tried once the resource has loaded;
  // a failure of either step undoes both.
  if (rc == 0) rc = MLE_Constructor(&s->mle, 0, &s->zrf, s->rsc);
  if (rc != 0) STM_CloseLogicEngine(s);
  return rc;
}

void STM_CloseLogicEngine(STM_INSTANCE* s) {
  // The engine was built over the resource, so it goes first. Clearing both pointers makes later
  // queries report a missing engine instead of reaching freed memory.
  MLE_Destructor(s->mle);
  s->mle = nullptr;
  RSC_Destructor(s->rsc);
  s->rsc = nullptr;
}

std::int32_t STM_StartLogicPage(STM_INSTANCE* s, const std::int8_t* inks) {
  if (s->mle == nullptr) return 0;
  std::uint8_t codes[kStmMaxInks] = {};
  // The copy relies on info.ink_num being no larger than kStmMaxInks; entries past ink_num stay
  // zero.
  for (int i = 0; i < s->info.ink_num; ++i) codes[i] = static_cast<std::uint8_t>(inks[i]);
  // A page length set on the instance wins over the job's length.
  const std::int32_t length = s->page_length > 0 ? s->page_length : s->info.length;
  std::int32_t top = 0, vpos = 0;
  std::int32_t rc = MLE_StartPage(s->mle, length, s->info.ink_num, codes, &top);
  if (rc == 0) rc = MLE_CreateSchedulingTable(s->mle, 0, &vpos);
  // Closes the logic page after a failure of either step, so a started page is not left open
  // without its schedule.
  if (rc != 0) MLE_EndPage(s->mle);
  return rc;
}

void STM_EndLogicPage(STM_INSTANCE* s) {
  if (s->mle != nullptr) MLE_EndPage(s->mle);
}

std::int32_t STM_SetLogicLength(STM_INSTANCE* s, std::int32_t length) {
  if (s->mle == nullptr) return 0;
  // Compared in 64 bits, so a negative length stays negative and is refused rather than turning
  // into a large unsigned number.
  if (length < static_cast<std::int64_t>(s->rsc->mle->min_length)) return IRAC_ERR_LENGTH;
  std::uint8_t finished = 0;
  const std::int32_t rc = MLE_ReCreateSchedulingTable(s->mle, 0, length, &finished);
  // In state 3 each query kind of STM_GetLogicValue is refused, so nobody reads positions from a
  // schedule that was not rebuilt.
  if (rc != 0) s->stm_state = 3;
  return rc;
}

std::int32_t STM_RoundPosition(std::int32_t v, std::int32_t u) {
  if (v == kNoPosition) return v;
  if (u != 0) {
    // Widened before the sign change, because the lowest 32-bit value has no positive counterpart.
    const std::int64_t uu = u < 0 ? -static_cast<std::int64_t>(u) : u;
    const std::int64_t x = static_cast<std::int64_t>(v) + uu / 2;
    // Floor division by hand, since C++ division truncates toward zero. With u = 4, v = 10 gives x
    // = 12 and result 12; v = -10 gives x = -8 and result -8; v = -11 gives x = -9 and result -12.
    const std::int64_t q = x >= 0 ? x / uu : -((-x + uu - 1) / uu);
    return static_cast<std::int32_t>(q * uu);
  }
  // Odd values move up whatever their sign: 7 becomes 8 and -7 becomes -6.
  return (v % 2 != 0) ? v + 1 : v;
}

// The caller must pass a value pointer of the type its kind writes. Kinds 0 and 8 also answer in
// state 1, before a page is open; kinds 1, 6 and 7 need an open page.
std::int32_t STM_GetLogicValue(STM_INSTANCE* s, std::int32_t kind, void* value) {
  MLE_INSTANCE* m = s->mle;
  const int st = s->stm_state;
  switch (kind) {
    case 0: {
      if (st != 1 && st != 2) return IRAC_ERR_GET_STATE;
      if (m == nullptr) return STM_ERR_NO_LOGIC;
      if (!MLE_BRS(m)) return kNoZeroMargin;
      auto* z = static_cast<ZEROS_IRAC_INFO*>(value);
      z->Upper = static_cast<std::uint8_t>(MLE_BRSUpper(m));
      z->Lower = static_cast<std::uint8_t>(MLE_BRSLower(m));
      z->AutoLower = static_cast<std::uint8_t>(MLE_BRSAutoLower(m));
      // An automatic lower margin implies a lower margin, so Lower is raised to match.
      if (z->AutoLower && !z->Lower) z->Lower = 1;
      z->StartRaster =
          s->id.paper_source == 2 && s->rsc->icm ? static_cast<std::int32_t>(s->rsc->icm->model_offarea_top) : 0;
      return 0;
    }
    case 1: {
      if (!PageOpen(s)) return IRAC_ERR_GET_STATE;
      if (m == nullptr) return STM_ERR_NO_LOGIC;
      if (!MLE_BRS(m)) return kNoZeroMargin;
      auto* z = static_cast<ZEROS_IRAC_INFO*>(value);
      std::int32_t pos = 0, gap = 0;
      if (MLE_IsBRSCalculationMethod(m)) {
        if (std::int32_t rc = MLE_BRSCorrectLowerPosition(m, &pos)) return rc;
        if (std::int32_t rc = MLE_BRSPositioningGap(m, &gap)) return rc;
      } else {
        // In this branch the second mask-switching position serves as the lower position; the
        // first is dropped and the gap stays 0.
        std::uint32_t first = 0;
        if (std::int32_t rc = MLE_GetHTMaskSwitchingPosition(m, &first, &pos)) return rc;
      }
      z->CorrectLowerPosition = STM_RoundPosition(pos, s->unit_raster);
      z->PositioningGap = gap;
      return 0;
    }
    case 6: {
      if (!PageOpen(s)) return IRAC_ERR_GET_STATE;
      if (m == nullptr) return STM_ERR_NO_LOGIC;
      std::uint32_t min = 0;
      // The output is written even when this call fails, so the return code decides whether the
      // number counts.
      const std::int32_t rc = MLE_GetMinLength(m, &min);
      *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(min);
      return rc;
    }
    case 7: {
      if (!PageOpen(s)) return IRAC_ERR_GET_STATE;
      if (m == nullptr) return STM_ERR_NO_LOGIC;
      std::uint32_t first = 0;
      std::int32_t second = 0;
      if (std::int32_t rc = MLE_GetHTMaskSwitchingPosition(m, &first, &second)) return rc;
      // The caller receives a pointer to this array, so it lives as long as the instance and the
      // next kind 7 query overwrites it.
      s->switching[0] = static_cast<std::int32_t>(first);
      s->switching[1] = second;
      // Without a unit raster only the second position is made even, and only when zero margin is
      // on; the first is passed on unrounded.
      if (s->unit_raster != 0) {
        s->switching[0] = STM_RoundPosition(s->switching[0], s->unit_raster);
        s->switching[1] = STM_RoundPosition(s->switching[1], s->unit_raster);
      } else if (MLE_BRS(m)) {
        s->switching[1] = STM_RoundPosition(s->switching[1], 0);
      }
      auto* out = static_cast<IRACS_SWITCHING_POSITION*>(value);
      out->num = 2;
      out->p_switching_position = s->switching;
      return 0;
    }
    case 8: {
      // The older generation tells a wrong state apart.
      if (kMwQ3 && st != 1 && st != 2) return IRAC_ERR_GET_STATE;
      if ((st != 1 && st != 2) || m == nullptr || s->rsc->icm == nullptr || s->rsc->icm->use_head_num == 0)
        return STM_ERR_USE_HEAD;
      if constexpr (kMwQ3) {
        // The older generation hands out the address of the model's record.
        if (s->rsc->icm->use_head_record.empty()) return STM_ERR_USE_HEAD;
        *static_cast<const void**>(value) = s->rsc->icm->use_head_record.data();
        return 0;
      }
      auto* out = static_cast<IRACS_USE_HEAD*>(value);
      out->num = s->rsc->icm->use_head_num;
      // Points into the model resource, so it is valid only until STM_CloseLogicEngine.
      out->p_enable = s->rsc->icm->p_use_head.data();
      return 0;
    }
    default:
      return IRAC_ERR_GET_ARG;
  }
}
