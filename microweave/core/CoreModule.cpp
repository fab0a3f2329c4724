#include "microweave/core/CoreModule.h"
#include "microweave/core/CoreInkTables.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <numeric>

#if ZR_MWQ3
#include "microweave/resource/RscQ3.h"
#endif

namespace {

constexpr std::uint32_t kVersion14 = 0x10004u;
constexpr std::uint32_t kVersion16 = 0x10006u;

bool TableComplete(const ZRF_COMMON& z) {
  return z.Malloc != nullptr && z.Realloc != nullptr && z.Free != nullptr && z.Memcpy != nullptr &&
         z.Memmove != nullptr && z.Memset != nullptr && z.Memsearch != nullptr && z.Memrsearch != nullptr &&
         z.SendData != nullptr && z.GetResource != nullptr && z.FreeResource != nullptr;
}

// A p_shift byte read unsigned: 0..16 and 240..255 (-16..-1) are shifts.
bool ShiftOk(std::int8_t v) {
  const auto u = static_cast<std::uint8_t>(v);
  return u <= 16 || u >= 240;
}

// The older generation tests the records before the platform table: 7 a
// missing record or shift table; 9 a value out of range (the line width only
// when lines are buffered, instruction 4 clear); 10 a shift outside -16..16;
// 4 no table; 6 a missing function (with instruction 4 only those it uses
// without the raster buffer, and the four reserved slots).
[[maybe_unused]] std::int32_t CheckJobQ3(const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* info,
                                         const IRACS_OPTION* option, const IRACS_VALUE* value, const ZRF_COMMON* zrf) {
  if (id == nullptr || info == nullptr || value == nullptr || option == nullptr || option->p_shift == nullptr)
    return ICM_ERR_RECORD_NULL;
  const bool unbuffered = (option->instruction & 4) != 0;
  if (id->paper_source < 0 || id->paper_source > 4 || info->length < 1 || info->ink_num < 1 || info->ink_num > 32 ||
      option->correction < -128 || option->correction > 127 || (!unbuffered && info->h_size < 1))
    return ICM_ERR_RECORD_VALUE;
  for (int i = 0; i < info->ink_num; ++i)
    if (option->p_shift[i] < -16 || option->p_shift[i] > 16) return ICM_ERR_SHIFT;
  if (zrf == nullptr) return ICM_ERR_ZRF_NULL;
  if (!unbuffered) return TableComplete(*zrf) ? 0 : ICM_ERR_ZRF_ENTRY;
  const bool used = zrf->Malloc != nullptr && zrf->Free != nullptr && zrf->Memcpy != nullptr &&
                    zrf->Memset != nullptr && zrf->GetResource != nullptr && zrf->FreeResource != nullptr;
  const bool reserved = std::all_of(std::begin(zrf->reserved1), std::end(zrf->reserved1),
                                    [](const void* p) { return p != nullptr; });
  return used && reserved ? 0 : ICM_ERR_ZRF_ENTRY;
}

void Release(ICM_INSTANCE* icm) {
  if (icm == nullptr) return;
  if (icm->mle != nullptr && icm->page_started_engine) MLE_EndPage(icm->mle);
  ZRC_Destructor(icm->zrc);
  RBM_Destructor(icm->rbm);
  MLE_Destructor(icm->mle);
  RSC_Destructor(icm->rsc);
  delete icm;
}

// The top off-area of the page as drawing counts it: the model's, or the
// ignored top rasters when the model has neither off-area.
std::int32_t TopArea(const ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  if (r.model_offarea_top < 1 && r.model_offarea_bottom < 1) return icm->ignore_top;
  return static_cast<std::int32_t>(r.model_offarea_top);
}
std::int32_t BottomArea(const ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  if (r.model_offarea_top < 1 && r.model_offarea_bottom < 1) return icm->ignore_bottom;
  return static_cast<std::int32_t>(r.model_offarea_bottom);
}

// Nozzle-area ink assignment: the columns of the layered halftone carry the
// page inks by nozzle area (the stacked halftone's own rows take precedence).
bool AreaInks(const ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  return r.nozzle_area_ink_assign != 0 && r.stack_num >= 1 && r.column_num >= 1 && !ICM_FunctionOn(icm, ICM_FN_STACKED);
}

// The older generation's instruction 4: a job without buffered lines (no
// raster buffer; pages only follow the schedule).
bool Unbuffered(const ICM_INSTANCE* icm) { return kMwQ3 && (icm->instruction & 4) != 0; }

}  // namespace

bool SimilarColours(const ICM_INSTANCE* icm) {
  return kMwQ3 && ICM_FunctionOn(icm, ICM_FN_SIMILAR_COLOURS) && !Unbuffered(icm);
}

namespace {

std::int32_t FailPage(ICM_INSTANCE* icm, std::int32_t code) {
  icm->state = 3;
  return code;
}

// The raster buffer and the command encoder of the job. A pass waits for
// its pass-line count of rasters; it is never taken below the head's height,
// or a pass would print before its lower rasters arrived and lose them.
std::int32_t BuildOutput(ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  const MLE_RESOURCE& m = *icm->mres;
  std::int32_t internal3 = 0;
  MLE_GetInternalValue(icm->mle, 3, &internal3);
  std::int64_t nozzles = 0;
  int maxNozzles = 0;
  for (std::size_t h = 0; h < m.p_head_nozzle_num.size() && h < static_cast<std::size_t>(std::max<int>(m.head_num, 1));
       ++h) {
    nozzles += m.p_head_nozzle_num[h];
    maxNozzles = std::max<int>(maxNozzles, m.p_head_nozzle_num[h]);
  }
  int pitch = 1;
  for (const MLE_LOGIC& g : m.p_logic) pitch = std::max<int>(pitch, g.nozzle_pitch);
  const std::int64_t height = nozzles * pitch;
  std::int64_t lines = std::max<std::int64_t>(std::int64_t{internal3} + r.cmd_value, 1);
  lines = std::max(lines, height);
  std::int64_t offsets = 0;
  for (std::uint16_t o : m.p_column_offset) offsets = std::max<std::int64_t>(offsets, o);
  const std::int64_t ring = lines + 2 * offsets + 2 * pitch + 8;
  if (lines > 0x100000 || ring > 0x200000) return ICM_ERR_RECORD_VALUE;
  icm->pass_lines = static_cast<std::int32_t>(lines);
  icm->ring = static_cast<std::int32_t>(ring);
  RBM_INPUT in;
  in.line_bytes = std::max(icm->h_size, 1);  // no lines are buffered without a width
  in.ink_num = icm->ink_num;
  if (AreaInks(icm)) {
    // One plane per column and layer, as the layered halftone hands them out.
    in.ink_num = r.column_num;
    in.layer_num = r.stack_num;
  }
  in.band_lines = icm->ring;
  in.out_line_len = &icm->line_len;
  if (Unbuffered(icm))
    icm->line_len = in.line_bytes;
  else if (std::int32_t rc = RBM_Constructor(&icm->rbm, &icm->zrf, icm->rsc, &in))
    return rc;
  ZRC_CONFIG cfg;
  cfg.version = static_cast<std::int32_t>(icm->version);
  cfg.max_line_bytes = icm->line_len + 2;
  cfg.nozzle_num = maxNozzles;
  cfg.rows = std::max<int>(icm->ink_num, AreaInks(icm) ? r.column_num : 0);
  if (icm->instruction & 32) {
    // DTF output: pass data goes into the caller's planes, one per row, head
    // and sub-row, a sub-row holding every d-th nozzle with split lines.
    const int d = ICM_SplitStep(icm);
    cfg.mode = ZRC_MODE_DTF;
    cfg.heads_per_row = std::max<int>(1, m.head_num);
    cfg.sub_rows = d;
    cfg.nozzle_num = std::max(1, maxNozzles / d);
  }
  if (std::int32_t rc = ZRC_Constructor(&icm->zrc, &icm->zrf, icm->rsc, &cfg)) return rc;
  try {
    icm->zero_line.assign(static_cast<std::size_t>(icm->line_len) + 2, 0);
  } catch (const std::bad_alloc&) {
    return ICM_ERR_ALLOC_LINES;
  }
  try {
    icm->mask_line.assign(static_cast<std::size_t>(icm->line_len) + 2, 0);
  } catch (const std::bad_alloc&) {
    return ICM_ERR_ALLOC_WORK_LINE;
  }
  return 0;
}

std::int32_t StoreBlank(ICM_INSTANCE* icm) {
  RBM_SetBlankRasterdata(icm->rbm, icm->received);
  ++icm->received;
  return ICM_Draw_Rasterdata(icm);
}

}  // namespace

std::int32_t ICM_RoundToUnit(std::int32_t raster, std::int32_t unit) {
  if (raster == 0x7FFFFFFF) return raster;
  if (unit > 0) {
    const std::int64_t q = (static_cast<std::int64_t>(raster) + unit / 2) / unit;
    return static_cast<std::int32_t>(std::min<std::int64_t>(q * unit, 0x7FFFFFFE));
  }
  return raster + (raster & 1);
}

// Extra parameters of the job: each entry still unapplied (10131) whose
// identifier is listed for this phase and the job's version is applied; its
// handler's result becomes the entry's (10132 without a value).
static void SetExParams(ICM_INSTANCE* icm, int phase) {
  struct Row {
    std::uint32_t id;
    int phase;
    std::uint32_t min, max;
  };
  //  id   phase  minimum     maximum       (minimum 0xFFFFFFFF: never applied)
  static constexpr Row kRows[] = {
      {613, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},  // discharge timing
      {612, 1, 0x10006u, 0xFFFFFFFFu},     // chips in use
      {611, 1, 0x10006u, 0xFFFFFFFFu},     // correction array
      {614, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},  // colour position offsets
      {500, 2, 0xFFFFFFFFu, 0xFFFFFFFFu},  // loss-nozzle maximum
  };
  for (int i = 0; i < icm->exparams_num; ++i) {
    IRACS_EXPARAM& e = icm->exparams[i];
    if (e.result != ICM_ERR_EXPARAM_NOT_APPLIED) continue;
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (r.id == e.id) row = &r;
    if (row == nullptr || row->phase != phase || icm->version < row->min || icm->version > row->max) continue;
    if (e.value == nullptr) {
      e.result = ICM_ERR_EXPARAM_NULL;
      continue;
    }
    if (e.id == 612) {
      const auto* v = static_cast<const IRACS_EXPARAM_CHIP_USE*>(e.value);
      e.result = MLE_SetNlmChipUsed(icm->mle, v->kind, v->count, v->chips);
    } else if (e.id == 611) {
      const auto* v = static_cast<const IRACS_EXPARAM_CORRECTION*>(e.value);
      e.result = MLE_SetYdsCorrectionArray(icm->mle, v->columns, v->entries, v->numerators, v->denominators);
    }
  }
}

std::int32_t ICM_StartJob(ICM_INSTANCE** out, const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* info,
                          const IRACS_OPTION* option, IRACS_VALUE* value, const ZRF_COMMON* zrf) {
  if (out == nullptr) return IRAC_ERR_START_ARG;
  *out = nullptr;
  if constexpr (kMwQ3) {
    if (std::int32_t rc = CheckJobQ3(id, info, option, value, zrf)) return rc;
  } else {
    if (zrf == nullptr) return ICM_ERR_ZRF_NULL;
    if (!TableComplete(*zrf)) return ICM_ERR_ZRF_ENTRY;
    if (id == nullptr || info == nullptr || option == nullptr || value == nullptr) return ICM_ERR_RECORD_NULL;
  }
  const std::uint32_t version = std::uint32_t{id->major_version} << 16 | id->minor_version;
  const int inks = static_cast<std::int16_t>(info->ink_num & 0xFFFF);
  // The older generation starts a job without buffered lines (instruction 4)
  // whatever the line width.
  const bool anyWidth = kMwQ3 && (option->instruction & 4) != 0;
  if (id->paper_source < 0 || id->paper_source > 4 || info->length < 1 || (info->h_size < 1 && !anyWidth) ||
      inks < 1 || inks > 32 || option->correction < -128 || option->correction > 127)
    return ICM_ERR_RECORD_VALUE;
  if (option->p_shift != nullptr)
    for (int i = 0; i < inks; ++i)
      if (!ShiftOk(option->p_shift[i])) return ICM_ERR_SHIFT;
  if (version >= kVersion16 && option->exparams_num > 0 && option->exparams == nullptr) return ICM_ERR_EXPARAMS;

  ICM_INSTANCE* icm = new (std::nothrow) ICM_INSTANCE;
  if (icm == nullptr) return ICM_ERR_ALLOC;
  icm->version = version;
  icm->unit_no = version < kVersion14 ? id->unit_no : id->unit_expanded_no;
  icm->paper_source = id->paper_source;
  icm->h_size = info->h_size;
  icm->length = info->length;
  icm->ink_num = inks;
  icm->correction = option->correction;
  if (option->p_shift != nullptr) icm->shift.assign(option->p_shift, option->p_shift + inks);
  // The older generation knows instructions 1 (transfer command at page
  // start) and 4 (no buffered lines) here; it has no DTF output.
  icm->instruction = kMwQ3 ? option->instruction & (1 | 4) : option->instruction;
  icm->zrf = *zrf;
  if (version >= kVersion16 && option->exparams_num > 0) {
    icm->exparams = static_cast<IRACS_EXPARAM*>(option->exparams);
    icm->exparams_num = option->exparams_num;
    for (int i = 0; i < icm->exparams_num; ++i) icm->exparams[i].result = ICM_ERR_EXPARAM_NOT_APPLIED;
  }

#if ZR_MWQ3
  const IRACS_IDENTIFIER_Q3 unit{static_cast<std::uint8_t>(icm->unit_no), icm->paper_source};
  std::int32_t rc =
      mwq3::RSC_ConstructorForEngine(&icm->rsc, &unit, &icm->zrf, static_cast<std::uint32_t>(icm->instruction));
#else
  const RSC_UNIT_ID unit{static_cast<std::uint32_t>(icm->unit_no), static_cast<std::uint32_t>(icm->paper_source)};
  std::int32_t rc = RSC_Constructor(&icm->rsc, &unit, &icm->zrf);
#endif
  if (rc == 0) rc = RSC_GetICMResourceData(icm->rsc, &icm->res);
  if (rc == 0 && icm->res == nullptr) rc = ICM_ERR_RECORD_VALUE;
  if (rc == 0) {
    ICM_SetFunctionFlag(icm);
    rc = ICM_AllocFunctionBlocks(icm);
  }
  if (rc == 0) rc = MLE_Constructor(&icm->mle, icm->correction, &icm->zrf, icm->rsc);
  if (rc == 0) rc = RSC_GetMLEResourceData(icm->rsc, &icm->mres);
  if (rc == 0 && icm->mres == nullptr) rc = ICM_ERR_RECORD_VALUE;
  // The masks' tables and patterns come from the job's platform table.
  icm->pmm.zrf = icm->pmm.work.zrf = &icm->zrf;
  if (rc == 0)
    rc = PMM_Alloc_POLMaskWork(&icm->pmm.work, static_cast<int>(icm->res->p_mask_entry.size()),
                               icm->res->p_mask_entry.data(), 16);
  if (rc == 0) {
    icm->work_base = icm->pmm.work.work_pattern;
    icm->work_base_inverse = icm->pmm.work.work_inverse;
    SetExParams(icm, 1);
  }
  if (rc == 0) rc = BuildOutput(icm);
  if (rc == 0) ICM_SetRasterSearch(icm, nullptr);
  if (rc != 0) {
    Release(icm);
    return rc;
  }
  const MLE_RESOURCE* mres = icm->mres;
  // Off-areas in feed rasters. A model without a length unit has no
  // off-area measure at all (it would divide by zero): both stay 0.
  const ICM_RESOURCE& r = *icm->res;
  const std::int64_t u =
      ICM_FunctionOn(icm, ICM_FN_CYCLE_FEED) && r.has_bit8 && !r.bit8_record.values.empty() ? r.bit8_record.values[0] : r.v_resolution;
  std::int32_t internal1 = 0;
  MLE_GetInternalValue(icm->mle, 1, &internal1);
  if (mres != nullptr && mres->length_unit != 0) {
    icm->offarea_top = static_cast<std::int32_t>(mres->model_pos_a * u / mres->length_unit);
    icm->offarea_bottom = static_cast<std::int32_t>(mres->model_pos_b * u / mres->length_unit) + internal1;
  }
  value->offarea_top = static_cast<std::uint16_t>(icm->offarea_top);
  value->offarea_bottom = static_cast<std::uint16_t>(icm->offarea_bottom);
  if (version >= kVersion16) {
    value->offarea_top32 = icm->offarea_top;
    value->offarea_bottom32 = icm->offarea_bottom;
  }
  SetExParams(icm, 2);
  icm->exparams = nullptr;  // the caller's array is not kept past the job start
  icm->exparams_num = 0;
  *out = icm;
  return 0;
}

void ICM_EndJob(ICM_INSTANCE* icm) { Release(icm); }

std::int32_t ICM_StartPage(ICM_INSTANCE* icm, std::int32_t leftOffset, const std::int8_t* inks) {
  if (icm->state != 1) return ICM_ERR_STATE_START_PAGE;
  icm->state = 2;
  if (leftOffset < 0 || inks == nullptr) {
    icm->state = 4;
    return ICM_ERR_PAGE_ARG;
  }
  ICM_SetFunctionFlag(icm);
  const ICM_RESOURCE& r = *icm->res;
  const std::size_t tableNum = std::min<std::size_t>(
      {static_cast<std::size_t>(std::max<std::int16_t>(r.cmd_table_num, 0)), r.p_cmd_table_a.size(),
       r.p_cmd_table_b.size()});
  icm->page_inks.assign(reinterpret_cast<const std::uint8_t*>(inks),
                        reinterpret_cast<const std::uint8_t*>(inks) + icm->ink_num);
  // With the stacked flag every ink has two colours: the second is the next
  // entry of the table with the ink's code.
  const bool twoColours = r.stacked_ht_each_nozzle_line != 0;
  icm->ink_colour.clear();
  for (const std::uint8_t code : icm->page_inks) {
    const auto* a = r.p_cmd_table_a.data();
    const auto* at = std::find(a, a + tableNum, code);
    const auto* second = at == a + tableNum ? at : std::find(at + 1, a + tableNum, code);
    if (at == a + tableNum || (twoColours && second == a + tableNum)) {
      icm->state = 4;
      return ICM_ERR_INK_CODE;
    }
    icm->ink_colour.push_back(r.p_cmd_table_b[static_cast<std::size_t>(at - a)]);
    if (twoColours) icm->ink_colour.push_back(r.p_cmd_table_b[static_cast<std::size_t>(second - a)]);
  }
  // The image rows: the stacked halftone's rows of layer slots, the columns
  // of the nozzle-area ink assignment, or one row per ink in its colour.
  std::int32_t rowRc = 0;
  icm->area_inks = false;
  const auto oneSlotARow = [icm] {
    icm->slots = 1;
    icm->slot_ink.resize(static_cast<std::size_t>(icm->rows));
    std::iota(icm->slot_ink.begin(), icm->slot_ink.end(), 0);
  };
  try {
    if (ICM_FunctionOn(icm, ICM_FN_STACKED) && r.p_stack) {
      ICM_INK_ROWS rows;
      rowRc = ICM_BuildStackedInkRows(*r.p_stack, icm->page_inks.data(), icm->ink_num, &rows);
      icm->rows = rows.Rows();
      icm->slots = rows.slots;
      icm->slot_ink = std::move(rows.ink);
      icm->row_colour = std::move(rows.row_colour);
      icm->logic_codes = icm->page_inks;
    } else if (AreaInks(icm)) {
      rowRc = MLE_StackedHTSetUseInk(icm->mle, icm->ink_num, icm->page_inks.data());
      icm->rows = rowRc == 0 ? MLE_GetStackedHTColumnNum(icm->mle) : 0;
      if (rowRc == 0 && icm->rows < 1) rowRc = ICM_ERR_STACKED_INK;
      oneSlotARow();
      icm->row_colour.clear();
      for (int k = 0; k < icm->rows; ++k)
        icm->row_colour.push_back(static_cast<std::uint8_t>(MLE_GetStackedHTColumnRastel(icm->mle, k)));
      icm->logic_codes = icm->row_colour;
      icm->area_inks = true;
    } else {
      icm->rows = icm->ink_num;
      oneSlotARow();
      icm->row_colour.clear();
      for (int k = 0; k < icm->rows; ++k)
        icm->row_colour.push_back(icm->ink_colour[static_cast<std::size_t>(k) * (twoColours ? 2u : 1u)]);
      icm->logic_codes = icm->page_inks;
    }
    icm->slot_state.resize(static_cast<std::size_t>(icm->slots));
  } catch (const std::bad_alloc&) {
    rowRc = ICM_ERR_ALLOC_ROWS;
  }
  if (rowRc != 0) {
    icm->state = 4;
    return rowRc;
  }
  // More heads per row: each further head prints the row in the colour of
  // the same column of its own line inks (a colour that is none of the first
  // head's keeps its own colour on every head).
  const int heads = std::max<int>(1, icm->mres->head_num);
  const auto cc = static_cast<std::size_t>(r.column_num);
  try {
    icm->head_colour.assign(static_cast<std::size_t>(heads) * static_cast<std::size_t>(icm->rows), 0);
  } catch (const std::bad_alloc&) {
    icm->state = 4;
    return ICM_ERR_ALLOC_HEAD_COLOUR;
  }
  for (int h = 0; h < heads; ++h)
    for (int row = 0; row < icm->rows; ++row) {
      const std::uint8_t own = icm->row_colour[static_cast<std::size_t>(row)];
      std::uint8_t colour = own;
      if (h > 0 && cc > 0 && r.p_line_ink.size() >= cc) {
        const auto* l = r.p_line_ink.data();
        const auto* at = std::find(l, l + cc, own);
        const std::size_t k = static_cast<std::size_t>(h) * cc + static_cast<std::size_t>(at - l);
        if (at != l + cc && k < r.p_line_ink.size()) colour = r.p_line_ink[k];
      }
      icm->head_colour[static_cast<std::size_t>(h) * static_cast<std::size_t>(icm->rows) +
                       static_cast<std::size_t>(row)] = colour;
    }
  // Split nozzle lines: each row's colour must be one of the model's line
  // colours; its column picks the sub-row colours.
  icm->split_index.clear();
  if (ICM_FunctionOn(icm, ICM_FN_SPLIT_LINES) && r.has_split) {
    const std::size_t columns = std::min<std::size_t>(r.column_num, r.p_line_ink.size());
    for (const std::uint8_t code : icm->row_colour) {
      const auto* l = r.p_line_ink.data();
      const auto* at = std::find(l, l + columns, code);
      if (at == l + columns) {
        icm->state = 4;
        return ICM_ERR_SPLIT_INK;
      }
      icm->split_index.push_back(static_cast<int>(at - l));
    }
  }
  // Similar-colour masks (older generation, function bit 0x800): the page
  // must print exactly the four colours of the model's list; those inks
  // alone are buffered.
  icm->similar_set = 0;
  if (SimilarColours(icm)) {
    int found = 0;
    std::int32_t order[4] = {-1, -1, -1, -1};
    for (std::size_t k = 0; k < 4 && k < r.unit_bytes8.size(); ++k)
      for (std::size_t i = 0; i < icm->row_colour.size(); ++i)
        if (icm->row_colour[i] == r.unit_bytes8[k] && !(icm->similar_set >> i & 1u)) {
          icm->similar_set |= 1u << i;
          order[k] = static_cast<std::int32_t>(i);
          ++found;
          break;
        }
    if (found != 4) {
      icm->state = 4;
      return ICM_ERR_SIMILAR_INKS;
    }
    ICM_KeepSimilarColours(icm, order);
  }
  // The model's margins are 32-bit values of their own: a length they leave
  // that no int holds is refused, not wrapped.
  const std::int64_t pageLength = std::int64_t{icm->length} - TopArea(icm) - BottomArea(icm);
  if (pageLength < std::numeric_limits<std::int32_t>::min() || pageLength > std::numeric_limits<std::int32_t>::max()) {
    icm->state = 4;
    return ICM_ERR_PAGE_ARG;
  }
  icm->page_length = static_cast<std::int32_t>(pageLength);
  icm->next_raster = 0;
  icm->received = 0;
  icm->pass_count = 0;
  icm->schedule_done = false;
  icm->mono = ICM_MONO_COLOUR{};  // both switch entries retired until the blocks are armed
  std::int32_t top = 0;
  const int logicInks = static_cast<int>(icm->logic_codes.size());
  std::int32_t rc = MLE_StartPage(icm->mle, icm->page_length, logicInks, icm->logic_codes.data(), &top);
  if (rc == 0) {
    icm->page_started_engine = true;
    rc = MLE_CreateSchedulingTable(icm->mle, 0, &icm->next_vpos);
  }
  if (rc == 0) {
    // Mask start offsets: one row per head of an ink row, one column per page ink.
    icm->pmm.cbt_rows = std::max<int>(1, icm->mres->head_num);
    icm->pmm.cbt_columns = logicInks;
    rc = icm->pmm_built
             ? PMM_ReAlloc_POLMaskPattern(&icm->pmm, icm->res, icm->mle, logicInks, icm->logic_codes.data())
             : PMM_Alloc_POLMaskPattern(&icm->pmm, icm->res, icm->mle, logicInks, icm->logic_codes.data());
    icm->pmm_built = rc == 0;
  }
  *icm->shift_cycle = {};
  if (rc == 0 && Unbuffered(icm)) {
    // Nothing is buffered or drawn: the encoder only learns where the head is.
    ICM_Updata_Bufferingarea(icm);
    ZRC_SetVPos(icm->zrc, icm->next_vpos);
    return 0;
  }
  if (rc == 0) rc = ICM_StartBlocks(icm);
  if (rc == 0) rc = ICM_StartFunctionBlocks(icm);
  if (rc == 0) {
    ICM_Updata_Bufferingarea(icm);
    RBM_PAGE page;
    page.left_offset = leftOffset;
    icm->forced = (icm->instruction & 32) && icm->cmd_option[1] != 0;
    page.full_width = icm->forced ? 1 : 0;
    page.similar_color_flag = SimilarColours(icm) ? 1 : 0;
    page.similar_color_set = icm->similar_set;
    rc = RBM_StartPage(icm->rbm, &page);
    // The buffered lines start inside a byte: a single work word turns with
    // them, so every dot keeps its mask bit (each page from the job's words).
    icm->pmm.work.work_pattern = icm->work_base;
    icm->pmm.work.work_inverse = icm->work_base_inverse;
    if (rc == 0 && page.sub_byte_offset != 0 && icm->pmm.work.value_num == 1)
      PMM_ShiftPOLMaskPattern(&icm->pmm.work, std::max<int>(1, r.line_split_num), std::max<int>(1, r.bit_len),
                              std::max(1, icm->rbm->r), page.sub_byte_offset);
  }
  if (rc == 0) rc = ZRC_StartPage(icm->zrc, top);
  if (rc == 0 && ICM_CycleFeedOn(icm)) {
    // The cycle feed starts at the start position with the move to the first pass.
    icm->arc->last = top;
    icm->arc->calls = 0;
    ICM_Calc_ARC_vpos(icm, icm->next_vpos);
  }
  // Nozzle-area ink assignment: the lines come in by column and layer.
  if (rc == 0 && icm->area_inks) rc = RBM_SetOn_Rasterdata_forLayeredHT(icm->rbm);
  // The transfer command ends the initialise sequence when the caller asks
  // for it at page start (instruction 1), else it waits for the first data.
  bool withTransfer;
  if constexpr (kMwQ3) {
    // The older generation sends it at most once per job: with the first
    // page's initialisation (paper source 2, instruction 1) or before the
    // first line with data.
    withTransfer = !icm->transfer_sent && ICM_FunctionOn(icm, ICM_FN_TRANSFER) && icm->paper_source == 2 && (icm->instruction & 1);
    icm->transfer_sent = icm->transfer_sent || withTransfer;
  } else {
    withTransfer = ICM_FunctionOn(icm, ICM_FN_TRANSFER) && (icm->instruction & 1) && !(icm->instruction & 4);
    icm->transfer_sent = withTransfer;
  }
  if (rc == 0) rc = ZRC_SendInitializeCommand(icm->zrc, icm->next_vpos, withTransfer);
  // Moving after each pass, the head starts where the first pass prints.
  if (rc == 0 && (icm->instruction & 4)) ZRC_SetVPos(icm->zrc, icm->next_vpos);
  if (rc != 0) {
    if (icm->page_started_engine) MLE_EndPage(icm->mle);
    icm->page_started_engine = false;
    icm->state = 4;
  }
  return rc;
}

std::int32_t ICM_DrawData(ICM_INSTANCE* icm, const IRACS_RASTERDATA* data) {
  if (icm->state != 2) return ICM_ERR_STATE_DRAW;
  if (kMwQ3 && (icm->instruction & 4)) return ICM_ERR_DRAW_UNBUFFERED;
  if (data == nullptr) return ICM_ERR_DRAW_RECORD;
  // The older generation takes one or two lines a call.
  if (data->p_buffers == nullptr || data->v_size < 1 || (kMwQ3 && data->v_size > 2) ||
      data->v_position < icm->next_raster)
    return FailPage(icm, ICM_ERR_DRAW);
  const std::int64_t end = static_cast<std::int64_t>(data->v_position) + data->v_size;
  if (icm->paper_source == 3) {
    // Continuous media: the page grows by whole printable spans to hold the band.
    const std::int64_t top = TopArea(icm);
    const std::int64_t span = static_cast<std::int64_t>(icm->length) - top - BottomArea(icm);
    if (span < 1) return FailPage(icm, ICM_ERR_DRAW);
    if (end - top > icm->page_length) {
      const std::int64_t grown = (end - top + span - 1) / span * span;
      if (grown > 0x7FFFFFFF - top) return FailPage(icm, ICM_ERR_DRAW);
      icm->page_length = static_cast<std::int32_t>(grown);
      icm->length_changed = true;
    }
  } else if (icm->next_raster >= icm->length) {
    return FailPage(icm, ICM_ERR_DRAW);
  }
  const std::int32_t top = TopArea(icm);
  for (int i = 0; i < data->v_size; ++i) {
    const std::int64_t raster = static_cast<std::int64_t>(data->v_position) + i - top;
    if (raster < 0) continue;
    if (raster >= icm->page_length) break;
    // A gap below the last raster received is printed blank.
    while (icm->received < raster)
      if (std::int32_t rc = StoreBlank(icm)) return FailPage(icm, rc);
    std::int32_t hasData = 0;
    std::int32_t rc = 0;
    if (!icm->area_inks) {
      rc = RBM_SetRasterdata(icm->rbm, icm->received, data->next_ink_offset, data->p_buffers, i, &hasData);
    } else if (data->p_buffers[i] == nullptr) {
      rc = RBM_SetBlankRasterdata(icm->rbm, icm->received);
    } else {
      // The page inks' planes of the line, placed by the column and layer
      // that print them.
      std::uint8_t* const* planes = MLE_StackedHTConvertRasterData(
          icm->mle, data->next_ink_offset, const_cast<std::uint8_t*>(data->p_buffers[i]));
      rc = planes != nullptr ? RBM_SetRasterdata(icm->rbm, icm->received, 0, planes, 0, &hasData) : ICM_ERR_DRAW;
    }
    if (rc != 0) return FailPage(icm, rc);
    if (hasData != 0 && !icm->transfer_sent && ICM_FunctionOn(icm, ICM_FN_TRANSFER) &&
        (kMwQ3 || !(icm->instruction & (1 | 4)))) {
      icm->transfer_sent = true;
      if (std::int32_t rc = ZRC_SendTCCommand(icm->zrc, MLE_GetVPos(icm->mle))) return FailPage(icm, rc);
    }
    ++icm->received;
    if (std::int32_t rc = ICM_Draw_Rasterdata(icm)) return FailPage(icm, rc);
  }
  icm->next_raster = static_cast<std::int32_t>(std::min<std::int64_t>(end, 0x7FFFFFFF));
  return 0;
}

std::int32_t ICM_EndPage(ICM_INSTANCE* icm) {
  if (icm->state == 3) {
    if (icm->page_started_engine) MLE_EndPage(icm->mle);
    icm->page_started_engine = false;
    icm->state = 4;
    icm->ignore_top = 0;
    return 0;
  }
  if (icm->state != 2) return ICM_ERR_STATE_END_PAGE;
  icm->state = 1;
  if (Unbuffered(icm)) {
    if (icm->page_started_engine) MLE_EndPage(icm->mle);
    icm->page_started_engine = false;
    return 0;
  }
  // The rasters not sent are blank: feed them so that the passes below the
  // last band print too.
  std::int32_t rc = 0;
  const std::int64_t until = std::min<std::int64_t>(
      static_cast<std::int64_t>(icm->received) + 3 * static_cast<std::int64_t>(icm->pass_lines), icm->page_length);
  while (rc == 0 && icm->received < until) rc = StoreBlank(icm);
  if (rc == 0) {
    // Out of the page, a growing page's passes no longer wait for rasters
    // past its length.
    if (icm->paper_source == 3) ICM_Updata_Bufferingarea(icm);
    icm->buffer_raster = std::min(icm->buffer_raster, icm->received);
    rc = ICM_Draw_Rasterdata(icm);
  }
  if (rc != 0) icm->state = 4;
  if (icm->page_started_engine) MLE_EndPage(icm->mle);
  icm->page_started_engine = false;
  icm->ignore_top = 0;
  return rc;
}

std::int32_t ICM_GetValue(ICM_INSTANCE* icm, std::int32_t kind, void* value) {
  const ICM_RESOURCE& res = *icm->res;
  const bool noArea = res.model_offarea_top < 1 && res.model_offarea_bottom < 1;
  const bool jobOrPage = icm->state == 1 || icm->state == 2;
  switch (kind) {
    case 0: {
      if (!jobOrPage) return IRAC_ERR_GET_STATE;
      if (MLE_BRS(icm->mle) == 0) return ICM_ERR_NO_ZERO_MARGIN;
      // The module searches for the margin itself: the caller has no part in it.
      if (ICM_FunctionOn(icm, ICM_FN_PRE_BUFFERING)) return ICM_ERR_ZERO_MARGIN_INSIDE;
      auto* z = static_cast<ZEROS_IRAC_INFO*>(value);
      z->Upper = static_cast<std::uint8_t>(MLE_BRSUpper(icm->mle));
      z->Lower = static_cast<std::uint8_t>(MLE_BRSLower(icm->mle));
      z->AutoLower = static_cast<std::uint8_t>(MLE_BRSAutoLower(icm->mle));
      if (z->AutoLower) z->Lower = 1;
      z->StartRaster = noArea ? icm->ignore_top : static_cast<std::int32_t>(res.model_offarea_top);
      return 0;
    }
    case 7: {
      if (icm->state != 2) return IRAC_ERR_GET_STATE;
      std::uint32_t first = 0;
      std::int32_t second = 0;
      if (std::int32_t rc = MLE_GetHTMaskSwitchingPosition(icm->mle, &first, &second)) return rc;
      std::int64_t a = first, b = second;
      if (noArea && a != 0) a += icm->ignore_top;
      if (b < 0x3FFFFFFF) b += TopArea(icm);
      icm->switching[0] = static_cast<std::int32_t>(std::min<std::int64_t>(a, 0x7FFFFFFF));
      icm->switching[1] = static_cast<std::int32_t>(std::min<std::int64_t>(b, 0x7FFFFFFF));
      if (icm->unit_raster != 0) {
        for (std::int32_t& x : icm->switching) x = ICM_RoundToUnit(x, icm->unit_raster);
      } else if (MLE_BRS(icm->mle) && icm->switching[1] != 0x7FFFFFFF && icm->switching[1] % 2 != 0) {
        ++icm->switching[1];
      }
      auto* out = static_cast<IRACS_SWITCHING_POSITION*>(value);
      out->num = 2;
      out->p_switching_position = icm->switching;
      return 0;
    }
    case 8: {
      if (!jobOrPage) return IRAC_ERR_GET_STATE;
      if (res.use_head_num == 0 || res.p_use_head.size() < res.use_head_num) return ICM_ERR_USE_HEAD;
      if constexpr (kMwQ3) {
        // The older generation hands out the address of the model's record.
        if (res.use_head_record.empty()) return ICM_ERR_USE_HEAD;
        *static_cast<const void**>(value) = res.use_head_record.data();
        return 0;
      }
      auto* out = static_cast<IRACS_USE_HEAD*>(value);
      out->num = res.use_head_num;
      out->p_enable = res.p_use_head.data();
      return 0;
    }
    case 9: {
      if (!jobOrPage) return IRAC_ERR_GET_STATE;
      std::int32_t raster = 0;
      if (std::int32_t rc = MLE_GetPreBuffringRasterPos(icm->mle, &raster)) return rc;
      *static_cast<std::int32_t*>(value) = raster + icm->ignore_top;
      return 0;
    }
#if ZR_MWQ3
    case 2:
    case 3: {
      // Answers about the page as scheduled: gone once a pass is written.
      if (icm->state != 2) return IRAC_ERR_GET_STATE;
      if (icm->pass_count > 0) return ICM_ERR_AFTER_FIRST_PASS;
      if (kind == 3) {
        // The record stays the engine's until the next page.
        const MLE_MIR* mir = nullptr;
        if (std::int32_t rc = MLE_GetMIR(icm->mle, &mir)) return rc;
        *static_cast<const MLE_MIR**>(value) = mir;
        return 0;
      }
      auto* out = static_cast<std::int32_t*>(value);
      out[0] = static_cast<std::int32_t>(res.model_offarea_top);
      out[1] = static_cast<std::int32_t>(res.model_offarea_bottom);
      out[2] = MLE_GetNozzleEndPosition(icm->mle);
      out[3] = static_cast<std::int32_t>(std::int64_t{MLE_GetVPos(icm->mle)} - MLE_GetHeadTopPosition(icm->mle));
      out[4] = ICM_FunctionOn(icm, ICM_FN_CURING) ? 1 : 0;
      return 0;
    }
    case 4: {
      if (!jobOrPage) return IRAC_ERR_GET_STATE;
      auto* out = static_cast<IRACS_COLORCODE*>(value);
      if (out->p_color_code == nullptr) return IRAC_ERR_GET_ARG;
      std::int32_t n = 0;
      MLE_GetRASTELColorCode(icm->mle, &n, nullptr, 0);
      // The caller's room is all this module knows of its buffer.
      const std::int32_t room = out->num;
      out->num = n;
      if (n > room) return IRAC_ERR_GET_ARG;
      return MLE_GetRASTELColorCode(icm->mle, &n, out->p_color_code, static_cast<std::size_t>(n));
    }
#endif
    case 5: {
      if (!kMwQ3) return IRAC_ERR_GET_ARG;
      if (!jobOrPage) return IRAC_ERR_GET_STATE;
      RBM_RESOURCE* buffer = nullptr;
      ESC_RESOURCE* esc = nullptr;
      RSC_GetRBMResourceData(icm->rsc, &buffer);
      RSC_GetESCResourceData(icm->rsc, &esc);
      if (buffer == nullptr || esc == nullptr) return ICM_ERR_NO_BUFFER_RECORD;
      *static_cast<std::uint8_t*>(value) = esc->dot_size;
      return 0;
    }
    case 515: {
      if (icm->version < kVersion16) return IRAC_ERR_GET_ARG;
      if (icm->state != 2) return IRAC_ERR_GET_STATE;
      *static_cast<std::int32_t*>(value) = icm->line_len;
      return 0;
    }
    case 6: {
      if (icm->state == 4) return IRAC_ERR_GET_STATE;
      std::uint32_t len = 0;
      const std::int32_t rc = MLE_GetMinLength(icm->mle, &len);
      if (rc == 0) *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(len);
      return rc;
    }
    case 1: {
      if (icm->state != 2) return IRAC_ERR_GET_STATE;
      if (MLE_BRS(icm->mle) == 0) return ICM_ERR_NO_ZERO_MARGIN;
      auto* z = static_cast<ZEROS_IRAC_INFO*>(value);
      std::int32_t lower = 0, gap = 0;
      if (MLE_IsBRSCalculationMethod(icm->mle) == 1) {
        if (std::int32_t rc = MLE_BRSCorrectLowerPosition(icm->mle, &lower)) return rc;
        if (std::int32_t rc = MLE_BRSPositioningGap(icm->mle, &gap)) return rc;
      } else {
        // Without the calculation method the lower position is where the
        // halftone masks switch, with no gap.
        std::uint32_t record = 0;
        if (std::int32_t rc = MLE_GetHTMaskSwitchingPosition(icm->mle, &record, &lower)) return rc;
      }
      z->CorrectLowerPosition = ICM_RoundToUnit(lower, icm->unit_raster);
      z->PositioningGap = gap;
      return 0;
    }
    case 60: {
      if (icm->version < kVersion16) return IRAC_ERR_GET_ARG;
      if (icm->state != 1) return IRAC_ERR_GET_STATE;
      const ICM_RESOURCE& r = *icm->res;
      ESC_RESOURCE* esc = nullptr;
      RSC_GetESCResourceData(icm->rsc, &esc);
      auto* b = static_cast<IRACS_BASIC_JOB*>(value);
      *b = IRACS_BASIC_JOB{};
      b->h_res = static_cast<std::int16_t>(r.h_resolution);
      b->v_res = static_cast<std::int16_t>(r.v_resolution);
      b->feed_res = r.has_bit8 && !r.bit8_record.values.empty() ? r.bit8_record.values[0] : r.v_resolution;
      b->cmd_h_unit = esc != nullptr ? esc->cmd_h_unit : 0;
      b->cmd_v_unit = esc != nullptr ? esc->cmd_v_unit : 0;
      b->line_split_num = r.line_split_num;
      std::int32_t internal3 = 0;
      MLE_GetInternalValue(icm->mle, 3, &internal3);
      b->pass_lines = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{internal3} + r.cmd_value, 1));
      b->print_length = static_cast<std::uint32_t>(std::max<std::int64_t>(
          std::int64_t{icm->length} - r.model_offarea_top - r.model_offarea_bottom, 0));
      b->offarea_top16 = static_cast<std::uint16_t>(icm->offarea_top);
      b->offarea_bottom16 = static_cast<std::uint16_t>(icm->offarea_bottom);
      b->offarea_top = icm->offarea_top;
      b->offarea_bottom = icm->offarea_bottom;
      b->model_offarea_top = static_cast<std::int32_t>(r.model_offarea_top);
      b->model_offarea_bottom = static_cast<std::int32_t>(r.model_offarea_bottom);
      return 0;
    }
    case 503: {
      if (icm->version < kVersion16) return IRAC_ERR_GET_ARG;
      if (icm->state != 2) return IRAC_ERR_GET_STATE;
      if (icm->pass_count > 0) return ICM_ERR_CURING;
      const std::int32_t pitch = icm->mle->logic.nozzle_pitch;
      if (pitch == 0) return IRAC_ERR_GET_STATE;
      const ICM_RESOURCE& r = *icm->res;
      const bool noArea = r.model_offarea_top < 1 && r.model_offarea_bottom < 1;
      auto* c = static_cast<ICM_CURING_INFO*>(value);
      c->head_position = static_cast<std::uint32_t>(MLE_GetVPos(icm->mle) - MLE_GetHeadTopPosition(icm->mle) +
                                                    (noArea ? icm->ignore_top : 0));
      c->next_raster = static_cast<std::uint32_t>(icm->buffer_raster + TopArea(icm));
      c->curing = ICM_FunctionOn(icm, ICM_FN_CURING) ? 1u : 0u;
      c->nozzle_pitch = static_cast<std::uint16_t>(pitch * ICM_SplitStep(icm));
      return 0;
    }
    case 516: {
      if (icm->version < kVersion16) return IRAC_ERR_GET_ARG;
      if (icm->state != 1 && icm->state != 2) return IRAC_ERR_GET_STATE;
      *static_cast<std::int32_t*>(value) = icm->mle->TotalPasses();
      return 0;
    }
    default:
      return IRAC_ERR_GET_ARG;
  }
}

std::int32_t ICM_SetValue(ICM_INSTANCE* icm, std::int32_t kind, void* value) {
  switch (kind) {
    case 1: {
      // A new page length before the first pass: the schedule is built again
      // for it; a length the schedule cannot take fails the page.
      if (icm->state != 2 || icm->pass_count > 0) return IRAC_ERR_SET_STATE;
      const std::int32_t len = *static_cast<const std::int32_t*>(value);
      std::uint32_t minLen = 0;
      MLE_GetMinLength(icm->mle, &minLen);
      const std::int64_t pageLen = static_cast<std::int64_t>(len) - TopArea(icm) - BottomArea(icm);
      if (static_cast<std::int64_t>(len) < static_cast<std::int64_t>(minLen) || pageLen < 1 ||
          pageLen < icm->received)
        return FailPage(icm, IRAC_ERR_LENGTH);
      std::uint8_t finished = 0;
      if (std::int32_t rc =
              MLE_ReCreateSchedulingTable(icm->mle, 0, static_cast<std::int32_t>(pageLen), &finished))
        return FailPage(icm, rc);
      icm->length = len;
      icm->page_length = static_cast<std::int32_t>(pageLen);
      icm->schedule_done = finished != 0;
      ICM_Updata_Bufferingarea(icm);
      if (Unbuffered(icm)) return 0;
      if (std::int32_t rc = ICM_Draw_Rasterdata(icm)) return FailPage(icm, rc);
      return 0;
    }
    case 514: {
      if (icm->version < 0x10005u) return IRAC_ERR_SET_ARG;
      if (icm->state != 1) return IRAC_ERR_SET_STATE;
      const auto* o = static_cast<const IRACS_CMD_OPTION*>(value);
      icm->cmd_option[0] = o->bits;
      icm->cmd_option[1] = o->second;
      ZRC_SetCmdOption(icm->zrc, o->bits, o->second);
      return 0;
    }
    case 517: {
      if (icm->version < kVersion16) return IRAC_ERR_SET_ARG;
      if (icm->state != 1 && icm->state != 2) return IRAC_ERR_SET_STATE;
      return ZRC_SetISDTFSetup(icm->zrc, static_cast<const ZRC_DTF_SETUP*>(value));
    }
    case 0: {
      if (icm->state != 1 && icm->state != 2) return IRAC_ERR_SET_STATE;
      const std::int32_t u = *static_cast<const std::int32_t*>(value);
      if (u == 0) return IRAC_ERR_UNIT_RASTER;
      icm->unit_raster = u;
      return 0;
    }
    case 502: {
      if (icm->version < 0x10005u) return IRAC_ERR_SET_ARG;
      if (icm->state != 1) return IRAC_ERR_SET_STATE;
      const auto* v = static_cast<const std::int32_t*>(value);
      if (v[0] < 0 || v[1] < 0) return IRAC_ERR_SET_ARG;
      const ICM_RESOURCE& r = *icm->res;
      if (r.model_offarea_top >= 1 || r.model_offarea_bottom >= 1) return IRAC_ERR_SET_ARG;
      std::uint32_t minLen = 0;
      MLE_GetMinLength(icm->mle, &minLen);
      if (static_cast<std::int64_t>(minLen) > static_cast<std::int64_t>(icm->length) - v[0] - v[1])
        return IRAC_ERR_LENGTH;
      icm->ignore_top = v[0];
      icm->ignore_bottom = v[1];
      return 0;
    }
    default:
      return IRAC_ERR_SET_ARG;
  }
}
