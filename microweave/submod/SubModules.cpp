/*
 * Keeps the side tables that adjust printing per nozzle line, ink or nozzle: halftone layers,
 * vertical shifts, disabled nozzle areas and compensation data. A module is typically allocated,
 * switched on, given its line or array count, loaded from a resource cursor and then given job
 * settings such as ink codes; its getters answer from the resulting tables. Counts must be set
 * before loading, because they decide how much is read from the cursor. Three modules share
 * LineInkCodes, which maps the caller's ink order onto nozzle lines and turns an ink back into its
 * line. Where lists are built inside Allocating, a refused block becomes the error code of that
 * step.
 */
#include "microweave/submod/SubModules.h"

#include <algorithm>
#include <new>

#include "microweave/resource/RscCodes.h"

namespace {

// A sub-module's lists come from its platform table (the enclosing scope's
// when it has none). The body sets `at` to the code of each block before it
// makes it; a refused block answers that code.
template <class F>
std::int32_t Allocating(const ZRF_COMMON* zrf, F&& body) {
  ZrfScope scope(zrf);
  // A block refused while this is still 0 would look like success, so a body must set the code
  // ahead of its first allocation.
  std::int32_t at = 0;
  try {
    // Only std::bad_alloc is turned into a code; any other exception passes through to the caller.
    return body(at);
  } catch (const std::bad_alloc&) {
    return at;
  }
}

}  // namespace

// ---- nozzle-line ink codes -------------------------------------------------

std::int32_t LineInkCodes::Set(bool on, int lines, int total, const std::uint8_t* codes, std::int32_t codeBase) {
  // When off, or without lines or codes, the call succeeds and keeps the previous table. Error
  // codes count up from codeBase, so callers pass their first code minus one.
  if (!on || lines < 1 || codes == nullptr) return 0;
  if (lines > total) return codeBase + 1;
  line_ink.assign(static_cast<std::size_t>(lines), 0);
  for (int k = 0; k < lines; ++k) line_ink[static_cast<std::size_t>(k)] = codes[total - 1 - k];
  return 0;
}

std::int32_t LineInkCodes::SetForSplit(bool on, int lines, int cc, int d, const std::uint8_t* codes,
                                       std::int32_t codeBase) {
  if (!on || lines < 1 || codes == nullptr) return 0;
  if (cc < 1 || d < 1) return codeBase + 2;
  if (d > lines) return codeBase + 3;
  // Multiplied in 64 bits so large counts cannot overflow; too few codes would leave lines without
  // an ink.
  if (static_cast<long long>(cc) * d < lines) return codeBase + 1;
  line_ink.assign(static_cast<std::size_t>(lines), 0);
  for (int c = 0; c < cc; ++c)
    for (int j = 0; j < d; ++j) {
      const int line = c * d + j;
      // When cc * d exceeds the line count, the surplus positions are dropped instead of written
      // past the table.
      if (line < lines) line_ink[static_cast<std::size_t>(line)] = codes[(cc - 1 - c) * d + j];
    }
  return 0;
}

int LineInkCodes::LineOf(std::uint8_t ink) const {
  for (std::size_t k = 0; k < line_ink.size(); ++k)
    if (line_ink[k] == ink) return static_cast<int>(k);
  return 0;
}

// ---- layered halftone ---------------------------------------------------------

std::unique_ptr<LHT> LHT_Allocate() { return std::unique_ptr<LHT>(new (std::nothrow) LHT); }
void LHT_SetOnOff(LHT* lht, bool on) { lht->lht_on = on; }
// A null module counts as off, so the getters that go through this test answer 0 for it as well.
bool LHT_GetEnable(const LHT* lht) { return lht != nullptr && lht->lht_on; }
// Must be set before LHT_LoadFromResource, which multiplies it by the stack count to know how many
// entries to read.
void LHT_SetVirtualNozzleArrayNum(LHT* lht, int n) { lht->va_num = static_cast<std::int16_t>(n); }
int LHT_GetStackNum(const LHT* lht) { return LHT_GetEnable(lht) ? lht->stack_num : 0; }
int LHT_GetStackedHTEachNozzleLineFlag(const LHT* lht) {
  return LHT_GetEnable(lht) ? lht->stacked_ht_each_nozzle_line : 0;
}
int LHT_IsNozzleAreaInkAssign(const LHT* lht) { return LHT_GetEnable(lht) ? lht->nozzle_area_ink_assign : 0; }

std::int32_t LHT_LoadFromResource(RscCursor& c, const RscVersion& v, LHT* lht) {
  return Allocating(lht->zrf, [&](std::int32_t& at) {
    const int s = c.U16();
    // The count is stored in 16 signed bits; a larger one would turn negative and spoil every size
    // derived from it.
    if (s > 0x7FFF) RscFail(RSC_ERR_TRUNCATED);
    lht->stack_num = static_cast<std::int16_t>(s);
    // One entry per layer of each virtual array: 6 arrays with 2 layers give 12. A negative array
    // count is taken as 0.
    const std::uint64_t n = static_cast<std::uint64_t>(std::max<int>(lht->va_num, 0)) * static_cast<unsigned>(s);
    at = LHT_ERR_ALLOC;
    lht->layer_start = c.U16s(n);
    at = LHT_ERR_ALLOC_HT_INDEX;
    lht->layer_ht_index = c.U16s(n);
    // Later format versions append fields, so they are read in version order; reading one that an
    // older resource lacks would shift the cursor for whatever follows.
    if (v.AtLeast(1, 3)) lht->stacked_ht_each_nozzle_line = c.U8();
    if (v.AtLeast(1, 5)) {
      lht->nozzle_area_ink_assign = c.U8();
      at = LHT_ERR_ALLOC_LAYER_INKS;
      // Present only when the flag is set. LHT_SetUseInk finds inks through this list and refuses
      // them when it is too short.
      if (lht->nozzle_area_ink_assign != 0) lht->layer_ink = c.Bytes(n);
    }
    return 0;
  });
}

// Expands the layer start positions into one layer and one halftone index per nozzle, so that
// lookups need no search.
std::int32_t LHT_CreateLayerArrayOfVirtualNozzleArray(int n, LHT* lht) {
  if (n < 0) n = 0;
  const std::size_t va = static_cast<std::size_t>(std::max<int>(lht->va_num, 0));
  // With unchanged sizes the tables are refilled in place and pointers handed out earlier stay
  // valid; a change of size replaces the tables and invalidates those pointers.
  if (n != lht->va_nozzle_num || lht->layer_of_nozzle.size() != va) {
    const std::int32_t rc = Allocating(lht->zrf, [&](std::int32_t& at) {
      at = LHT_ERR_ALLOC_NOZZLE_LAYERS;
      // Both tables are made before either replaces the old ones.
      ZrfList<ZrfList<std::uint16_t>> layers(va, ZrfList<std::uint16_t>(static_cast<std::size_t>(n), 0));
      ZrfList<ZrfList<std::uint16_t>> indices(va, ZrfList<std::uint16_t>(static_cast<std::size_t>(n), 0));
      lht->layer_of_nozzle = std::move(layers);
      lht->ht_index_of_nozzle = std::move(indices);
      return 0;
    });
    if (rc != 0) return rc;
    // Recorded only after success, so a failed allocation is tried again on the next call.
    lht->va_nozzle_num = n;
  }
  const int s = lht->stack_num;
  for (std::size_t a = 0; a < va; ++a) {
    for (int z = 0; z < n; ++z) {
      std::uint16_t layer = 0;
      std::uint16_t ht = 0;
      if (lht->lht_on && s >= 1) {
        const std::uint16_t* start = lht->layer_start.data() + a * static_cast<std::size_t>(s);
        // The last layer starting at or before the nozzle wins, so starts should ascend. With
        // starts 0 and 100, nozzle 99 is in layer 0 and nozzle 100 in layer 1; a nozzle before
        // every start stays in layer 0.
        for (int l = 0; l < s; ++l)
          if (start[l] <= z) layer = static_cast<std::uint16_t>(l);
        ht = lht->layer_ht_index[a * static_cast<std::size_t>(s) + layer];
      }
      lht->layer_of_nozzle[a][static_cast<std::size_t>(z)] = layer;
      lht->ht_index_of_nozzle[a][static_cast<std::size_t>(z)] = ht;
    }
  }
  return 0;
}

const std::uint16_t* LHT_GetLayerArrayOfVirtualNozzleArray(int va, const LHT* lht) {
  // Tested against the table size too, because the array count can be set without the tables
  // having been built for it.
  if (va < 0 || va >= lht->va_num || static_cast<std::size_t>(va) >= lht->layer_of_nozzle.size()) return nullptr;
  return lht->layer_of_nozzle[static_cast<std::size_t>(va)].data();
}

const std::uint16_t* LHT_GetHalftoneIndexArrayOfVirtualNozzleArray(int va, const LHT* lht) {
  if (va < 0 || va >= lht->va_num || static_cast<std::size_t>(va) >= lht->ht_index_of_nozzle.size()) return nullptr;
  return lht->ht_index_of_nozzle[static_cast<std::size_t>(va)].data();
}

void LHT_SetColumnInk(LHT* lht, int n, const std::uint8_t* codes) {
  lht->column_ink.clear();
  // Stored in reverse, so that column 0 gets the last code; null codes leave the list empty.
  for (int k = 0; k < n && codes != nullptr; ++k) lht->column_ink.push_back(codes[n - 1 - k]);
}

// Works out, for each raster ink, the slot its row takes in the layer pointer table. It needs the
// layer inks from the resource and the column inks from LHT_SetColumnInk, so both come first.
std::int32_t LHT_SetUseInk(LHT* lht, int n, const std::uint8_t* inks) {
  const int va = lht->va_num;
  const int s = lht->stack_num;
  lht->use_slot.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  lht->distinct_column_ink.clear();
  for (int j = 0; j < n; ++j) {
    if (va < 1 || lht->layer_ink.size() < static_cast<std::size_t>(va) * static_cast<std::size_t>(s))
      return LHT_ERR_USE_INK;
    int foundVa = -1;
    int foundLayer = 0;
    // Searches array by array and stops at the first hit, so an ink listed in several places is
    // tied to the lowest array.
    for (int a = 0; a < va && foundVa < 0; ++a)
      for (int l = 0; l < s; ++l)
        if (lht->layer_ink[static_cast<std::size_t>(a * s + l)] == inks[j]) {
          foundVa = a;
          foundLayer = l;
          break;
        }
    if (foundVa < 0) return LHT_ERR_USE_INK;
    const std::uint8_t y = static_cast<std::size_t>(foundVa) < lht->column_ink.size()
                               ? lht->column_ink[static_cast<std::size_t>(foundVa)]
                               : 0;
    // Column inks are numbered in order of first use, and arrays with the same column ink share a
    // number. An array adds at most one, so the number stays below va.
    auto it = std::find(lht->distinct_column_ink.begin(), lht->distinct_column_ink.end(), y);
    const int q = static_cast<int>(it - lht->distinct_column_ink.begin());
    if (it == lht->distinct_column_ink.end()) lht->distinct_column_ink.push_back(y);
    // Slots run layer by layer, va to a layer: with va = 4, layer 1 and column number 2 give slot
    // 6.
    lht->use_slot[static_cast<std::size_t>(j)] = foundLayer * va + q;
  }
  lht->layer_ptr_table.assign(static_cast<std::size_t>(std::max(s, 0) * std::max(va, 0)), nullptr);
  return 0;
}

int LHT_GetColumnNum(const LHT* lht) { return static_cast<int>(lht->distinct_column_ink.size()); }

int LHT_GetColumnRastel(const LHT* lht, int k) {
  if (k < 0 || static_cast<std::size_t>(k) >= lht->distinct_column_ink.size()) return 0;
  return lht->distinct_column_ink[static_cast<std::size_t>(k)];
}

std::uint8_t** LHT_ConvertRasterData(LHT* lht, std::int32_t stride, std::uint8_t* base) {
  // Cleared on each call so that slots without an ink read as null rather than as rows of an
  // earlier buffer.
  std::fill(lht->layer_ptr_table.begin(), lht->layer_ptr_table.end(), nullptr);
  for (std::size_t j = 0; j < lht->use_slot.size(); ++j) {
    const auto slot = static_cast<std::size_t>(lht->use_slot[j]);
    // Row j belongs to the j-th ink given to LHT_SetUseInk. If two inks share a slot, the later
    // row replaces the earlier one.
    if (slot < lht->layer_ptr_table.size()) lht->layer_ptr_table[slot] = base + static_cast<std::ptrdiff_t>(j) * stride;
  }
  // The table belongs to the module and the next call overwrites it; its entries point into the
  // caller's raster, which must outlive their use.
  return lht->layer_ptr_table.data();
}

std::int32_t LHT_SetInternalValue(LHT* lht, int kind, const void* value) {
  if (kind != 0) return LHT_ERR_KIND;
  // Keeps the pointer itself, so the object behind it must stay alive while the module may use it.
  lht->pol_state = value;
  return 0;
}

// ---- nozzle-line map ------------------------------------------------------------

std::unique_ptr<NLM> NLM_Allocate() { return std::unique_ptr<NLM>(new (std::nothrow) NLM); }
void NLM_SetOnOff(NLM* nlm, bool on) { nlm->nlm_on = on; }

std::int32_t NLM_PrepareBeforeLoadingResource(int heads, int lines, bool kindsPresent, NLM* nlm) {
  nlm->nlm_head_num = heads;
  nlm->nlm_line_num = lines;
  nlm->head_kind_valid = kindsPresent;
  return Allocating(nlm->zrf, [&](std::int32_t& at) {
    at = NLM_ERR_ALLOC;
    // Zero-filled to full length, so there is an entry for each line even if no kinds are loaded
    // afterwards.
    nlm->head_kind.assign(static_cast<std::size_t>(std::max(lines, 0)), 0);
    return 0;
  });
}

std::int32_t NLM_LoadHeadKindOfNozzleLine(RscCursor& c, NLM* nlm) {
  return Allocating(nlm->zrf, [&](std::int32_t& at) {
    at = NLM_ERR_ALLOC;
    nlm->head_kind = c.U16s(static_cast<std::uint64_t>(std::max(nlm->nlm_line_num, 0)));
    // Remembered because NLM_SetChipUsed picks the base line from kind 2 when there is one, and
    // otherwise from kind 1.
    nlm->has_kind2 = std::find(nlm->head_kind.begin(), nlm->head_kind.end(), 2) != nlm->head_kind.end();
    return 0;
  });
}

const std::uint16_t* NLM_GetHeadKindOfNozzleLinePointer(int* count, bool* present, const NLM* nlm) {
  if (count != nullptr) *count = nlm->nlm_line_num;
  if (present != nullptr) *present = nlm->head_kind_valid;
  return nlm->head_kind.data();
}

std::int32_t NLM_SetRastelColorCodeInOrderOfNozzleLine(int total, const std::uint8_t* codes, NLM* nlm) {
  return Allocating(nlm->zrf, [&](std::int32_t& at) {
    at = NLM_ERR_ALLOC_LINE_INKS;
    // The minus one makes the first error of Set come out as NLM_ERR_CODES itself.
    return nlm->ink.Set(nlm->nlm_on, nlm->nlm_line_num, total, codes, NLM_ERR_CODES - 1);
  });
}

std::int32_t NLM_SetRastelColorCodeInOrderOfNozzleLineForSplit(int cc, int d, const std::uint8_t* codes, NLM* nlm) {
  return Allocating(nlm->zrf, [&](std::int32_t& at) {
    at = NLM_ERR_ALLOC_LINE_INKS;
    return nlm->ink.SetForSplit(nlm->nlm_on, nlm->nlm_line_num, cc, d, codes, NLM_ERR_CODES - 1);
  });
}

// Derives the vertical shift of one head kind from the chips it uses. It needs the line count,
// head count and kinds, so it comes after loading; when off, or for a kind other than 1 or 2, it
// does nothing and succeeds.
std::int32_t NLM_SetChipUsed(int kind, int count, const std::uint16_t* chips, NLM* nlm) {
  if (!nlm->nlm_on || (kind != 1 && kind != 2)) return 0;
  ZrfList<std::uint16_t>& list = nlm->chips[kind - 1];
  if (std::int32_t rc = Allocating(nlm->zrf, [&](std::int32_t& at) {
        at = NLM_ERR_ALLOC_LINE_SHIFTS;
        // Reset only when the size changes, so that setting one kind keeps the shifts already
        // stored for the other.
        if (nlm->line_shift.size() != static_cast<std::size_t>(std::max(nlm->nlm_line_num, 0)))
          nlm->line_shift.assign(static_cast<std::size_t>(std::max(nlm->nlm_line_num, 0)), 0);
        at = NLM_ERR_ALLOC_CHIPS;
        list.assign(chips, chips + (chips != nullptr && count > 0 ? count : 0));
        return 0;
      }))
    return rc;
  const int largest = list.empty() ? -1 : *std::max_element(list.begin(), list.end());
  // The shift is the distance from the highest used chip to the last one: 8 heads with highest
  // chip 5 give 2. An empty list gives no shift.
  const int shift = list.empty() ? 0 : nlm->nlm_head_num - 1 - largest;
  nlm->kind_shift[kind - 1] = static_cast<std::int16_t>(shift);
  for (std::size_t l = 0; l < nlm->line_shift.size() && l < nlm->head_kind.size(); ++l)
    if (nlm->head_kind[l] == kind) nlm->line_shift[l] = static_cast<std::int16_t>(shift);
  const bool takeBase = (kind == 2 && nlm->has_kind2) || (kind == 1 && !nlm->has_kind2);
  // The loop has no early exit, so the last line of the chosen kind becomes the base line.
  if (takeBase)
    for (std::size_t l = 0; l < nlm->head_kind.size(); ++l)
      if (nlm->head_kind[l] == kind) nlm->base_line = static_cast<int>(l);
  nlm->chip_set = true;
  return 0;
}

bool NLM_IsValid(const NLM* nlm) { return nlm->nlm_on && nlm->head_kind_valid && nlm->chip_set; }

namespace {
int LineShift(const NLM* nlm, int line) {
  if (line < 0 || static_cast<std::size_t>(line) >= nlm->line_shift.size()) return 0;
  return nlm->line_shift[static_cast<std::size_t>(line)];
}
}  // namespace

int NLM_GetHeadVerticalShiftAmount(std::uint8_t ink, const NLM* nlm) {
  return nlm->nlm_on ? LineShift(nlm, nlm->ink.LineOf(ink)) : 0;
}
int NLM_GetBaseHeadVerticalShiftAmount(const NLM* nlm) { return nlm->nlm_on ? LineShift(nlm, nlm->base_line) : 0; }
// Measured relative to the base line: a base shift of 3 and an ink shift of 1 give 2, and an ink
// with the base's own shift gives 0.
int NLM_GetHeadTopShiftAmount(std::uint8_t ink, const NLM* nlm) {
  return nlm->nlm_on ? NLM_GetBaseHeadVerticalShiftAmount(nlm) - NLM_GetHeadVerticalShiftAmount(ink, nlm) : 0;
}

// ---- Y-direction shift -------------------------------------------------------

std::unique_ptr<YDS> YDS_Allocate() { return std::unique_ptr<YDS>(new (std::nothrow) YDS); }
void YDS_SetOnOff(YDS* yds, bool on) { yds->yds_on = on; }

std::int32_t YDS_PrepareBeforeLoadingResource(int lines, bool hasResolution, bool hasColumn, YDS* yds) {
  yds->yds_line_num = lines;
  yds->has_resolution = hasResolution;
  yds->has_head_column = hasColumn;
  // Corrections count as valid only when the resource offers both the nozzle resolution and the
  // head columns.
  yds->yds_valid = hasResolution && hasColumn;
  return Allocating(yds->zrf, [&](std::int32_t& at) {
    at = YDS_ERR_ALLOC;
    yds->head_column.assign(static_cast<std::size_t>(std::max(lines, 0)), 0);
    return 0;
  });
}

std::int32_t YDS_LoadResolutionBetweenNozzles(RscCursor& c, YDS* yds) {
  yds->resolution_between_nozzles = c.U16();
  // Restarts the unit from the plain resolution, undoing any multiplication by an earlier split.
  yds->shift_unit = yds->resolution_between_nozzles;
  return 0;
}

std::int32_t YDS_LoadHeadColumnOfNozzleLine(RscCursor& c, YDS* yds) {
  return Allocating(yds->zrf, [&](std::int32_t& at) {
    at = YDS_ERR_ALLOC;
    yds->head_column = c.U16s(static_cast<std::uint64_t>(std::max(yds->yds_line_num, 0)));
    return 0;
  });
}

std::int32_t YDS_SetRastelColorCodeInOrderOfNozzleLine(int total, const std::uint8_t* codes, YDS* yds) {
  return Allocating(yds->zrf, [&](std::int32_t& at) {
    at = YDS_ERR_ALLOC_LINE_INKS;
    return yds->ink.Set(yds->yds_on, yds->yds_line_num, total, codes, YDS_ERR_CODES - 1);
  });
}

std::int32_t YDS_SetRastelColorCodeInOrderOfNozzleLineForSplit(int cc, int d, const std::uint8_t* codes, YDS* yds) {
  // Each call multiplies the unit again and only loading the resolution resets it, so call this
  // once per load. It must precede YDS_SetCorrectionArray, which works the unit into its table:
  // 600 with d = 2 becomes 1200.
  if (d > 0) yds->shift_unit *= static_cast<std::uint32_t>(d);
  return Allocating(yds->zrf, [&](std::int32_t& at) {
    at = YDS_ERR_ALLOC_LINE_INKS;
    return yds->ink.SetForSplit(yds->yds_on, yds->yds_line_num, cc, d, codes, YDS_ERR_CODES - 1);
  });
}

// Turns the correction fractions into a ready shift per line and entry. Both arrays hold columns
// times entries values, with the entries of one column side by side.
std::int32_t YDS_SetCorrectionArray(int columns, int entries, const std::int16_t* num, const std::int16_t* den,
                                    YDS* yds) {
  if (!yds->yds_on) return 0;
  // One code covers all refused arguments here, not just a zero denominator.
  if (columns < 0 || entries < 0) return YDS_ERR_ZERO_DENOMINATOR;
  const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(entries);
  if (cells > 0 && (num == nullptr || den == nullptr)) return YDS_ERR_ZERO_DENOMINATOR;
  // Checked before anything changes: a zero denominator would divide by
  // zero, a correction column outside the table would read past it.
  for (std::size_t i = 0; i < cells; ++i)
    if (den[i] == 0) return YDS_ERR_ZERO_DENOMINATOR;
  // With no entries the table is never indexed by column, so the columns need no check.
  if (entries > 0)
    for (std::uint16_t col : yds->head_column)
      if (col >= columns) return YDS_ERR_ZERO_DENOMINATOR;
  // The new tables are made before any of the old ones is replaced.
  ZrfList<std::int16_t> numerators, denominators, shifts;
  const std::size_t lines = static_cast<std::size_t>(std::max(yds->yds_line_num, 0));
  if (std::int32_t rc = Allocating(yds->zrf, [&](std::int32_t& at) {
        at = YDS_ERR_ALLOC_NUMERATORS;
        numerators.assign(num, num + cells);
        at = YDS_ERR_ALLOC_DENOMINATORS;
        denominators.assign(den, den + cells);
        at = YDS_ERR_ALLOC_SHIFT_TABLE;
        shifts.assign(lines * static_cast<std::size_t>(entries), 0);
        return 0;
      }))
    return rc;
  yds->corr_column_num = columns;
  yds->corr_entry_num = entries;
  yds->corr_num = std::move(numerators);
  yds->corr_den = std::move(denominators);
  yds->line_shift_table = std::move(shifts);
  for (std::size_t l = 0; l < lines; ++l) {
    const std::size_t col = l < yds->head_column.size() ? yds->head_column[l] : 0;
    for (int e = 0; e < entries; ++e) {
      const std::size_t cell = col * static_cast<std::size_t>(entries) + static_cast<std::size_t>(e);
      // Multiplied in 64 bits before dividing, which keeps precision and avoids overflow; the
      // quotient truncates toward zero. Unit 600 with 3/7 gives 1800 / 7 = 257, and with -3/7
      // gives -257. The result is kept in 16 bits.
      const long long v = static_cast<long long>(yds->shift_unit) * yds->corr_num[cell] / yds->corr_den[cell];
      yds->line_shift_table[l * static_cast<std::size_t>(entries) + static_cast<std::size_t>(e)] =
          static_cast<std::int16_t>(v);
    }
  }
  yds->corr_set = true;
  return 0;
}

bool YDS_IsValid(const YDS* yds) { return yds->yds_on && yds->yds_valid && yds->corr_set; }

int YDS_GetShiftAmount(std::uint8_t ink, int entry, const YDS* yds) {
  if (!yds->yds_on) return 0;
  // The entry is expected to be below the entry count. The bound below covers the whole table, not
  // a single line's row.
  const std::size_t index = static_cast<std::size_t>(yds->ink.LineOf(ink)) * static_cast<std::size_t>(yds->corr_entry_num) +
                            static_cast<std::uint16_t>(entry);
  return index < yds->line_shift_table.size() ? yds->line_shift_table[index] : 0;
}

std::int32_t YDS_SetCorrectionArrayOfColorPosOffset(int count, const std::uint8_t* inks, const std::int16_t* offsets,
                                                    YDS* yds) {
  // The old record is dropped first, so an empty or failed call leaves no valid record; the flag
  // is set again only once both lists are filled.
  yds->pos_ink.clear();
  yds->pos_offset.clear();
  yds->has_pos_record = false;
  if (count < 1 || inks == nullptr || offsets == nullptr) return 0;
  return Allocating(yds->zrf, [&](std::int32_t& at) {
    at = YDS_ERR_ALLOC_COLOUR_POSITIONS;
    yds->pos_ink.assign(inks, inks + count);
    yds->pos_offset.assign(offsets, offsets + count);
    yds->has_pos_record = true;
    return 0;
  });
}

// Searches by ink and ignores the on/off switch; an ink without a record has offset 0.
int YDS_GetShiftAmountOfColorPosOffset(std::uint8_t ink, const YDS* yds) {
  for (std::size_t i = 0; i < yds->pos_ink.size(); ++i)
    if (yds->pos_ink[i] == ink) return yds->pos_offset[i];
  return 0;
}

void YDS_SetColorOffsetMaxCorrection(std::uint32_t value, YDS* yds) {
  // Ignored without a position record, so YDS_SetCorrectionArrayOfColorPosOffset has to run first.
  if (yds->has_pos_record) yds->pos_max_correction = value;
}
std::uint32_t YDS_GetColorOffsetMaxCorrection(const YDS* yds) {
  return yds->has_pos_record ? yds->pos_max_correction : 0;
}

// ---- discharge-timing areas ----------------------------------------------------

std::unique_ptr<RLS> RLS_Allocate() { return std::unique_ptr<RLS>(new (std::nothrow) RLS); }
void RLS_SetOnOff(RLS* rls, bool on) { rls->rls_on = on; }

std::int32_t RLS_PrepareBeforeLoadingModelResource(int lines, bool kindsPresent, RLS* rls) {
  rls->rls_line_num = lines;
  rls->head_kind_valid = kindsPresent;
  return Allocating(rls->zrf, [&](std::int32_t& at) {
    at = RLS_ERR_ALLOC;
    rls->head_kind.assign(static_cast<std::size_t>(std::max(lines, 0)), 0);
    return 0;
  });
}

std::int32_t RLS_CopyHeadKindOfNozzleLine(const std::uint16_t* kinds, RLS* rls) {
  // Cleared before the early return, so that missing kinds leave no line subject to area
  // disabling.
  rls->kind2_lines.clear();
  if (!rls->head_kind_valid || kinds == nullptr) return 0;
  return Allocating(rls->zrf, [&](std::int32_t& at) {
    at = RLS_ERR_ALLOC_KIND2_LINES;
    // Reads one value per nozzle line, so the source must hold at least the line count given when
    // preparing.
    rls->head_kind.assign(kinds, kinds + std::max(rls->rls_line_num, 0));
    for (std::size_t l = 0; l < rls->head_kind.size(); ++l)
      if (rls->head_kind[l] == 2) rls->kind2_lines.push_back(static_cast<int>(l));
    return 0;
  });
}

std::int32_t RLS_SetRastelColorCodeInOrderOfNozzleLine(int total, const std::uint8_t* codes, RLS* rls) {
  return Allocating(rls->zrf, [&](std::int32_t& at) {
    at = RLS_ERR_ALLOC_LINE_INKS;
    return rls->ink.Set(rls->rls_on, rls->rls_line_num, total, codes, RLS_ERR_CODES - 1);
  });
}

std::int32_t RLS_SetRastelColorCodeInOrderOfNozzleLineForSplit(int cc, int d, const std::uint8_t* codes, RLS* rls) {
  return Allocating(rls->zrf, [&](std::int32_t& at) {
    at = RLS_ERR_ALLOC_LINE_INKS;
    return rls->ink.SetForSplit(rls->rls_on, rls->rls_line_num, cc, d, codes, RLS_ERR_CODES - 1);
  });
}

std::int32_t RLS_LoadNozzleAreaOfEachDischargeTiming(RscCursor& c, RLS* rls) {
  return Allocating(rls->zrf, [&](std::int32_t& at) {
    const int t = c.I16();
    if (t < 0) RscFail(RSC_ERR_TRUNCATED);
    // Replaces earlier areas instead of adding to them. What follows is a length and then that
    // many nozzle numbers for each timing.
    rls->areas.clear();
    for (int i = 0; i < t; ++i) {
      const int n = c.I16();
      if (n < 0) RscFail(RSC_ERR_TRUNCATED);
      at = RLS_ERR_ALLOC_AREA;
      ZrfList<std::uint16_t> area = c.U16s(static_cast<std::uint64_t>(n));
      at = RLS_ERR_ALLOC_AREA_LIST;
      rls->areas.push_back(std::move(area));
    }
    return 0;
  });
}

std::int32_t RLS_SetDischargeTiming(int timing, RLS* rls) {
  // While off, the timing is dropped, so the module must be switched on before this call for
  // RLS_IsValid to hold.
  if (rls->rls_on) {
    rls->discharge_timing = static_cast<std::int16_t>(timing);
    rls->timing_set = true;
  }
  return 0;
}

bool RLS_IsValid(const RLS* rls) { return rls->rls_on && rls->head_kind_valid && rls->timing_set; }

// Answers 1 when the nozzle must not fire and 0 when it may. Timings 1 and 2 select areas 0 and 1;
// with another timing nothing is disabled.
int RLS_JudgedDisableNozzleArea(std::uint8_t ink, int nozzle, const RLS* rls) {
  if (!rls->rls_on) return 0;
  std::size_t area;
  if (rls->discharge_timing == 1)
    area = 0;
  else if (rls->discharge_timing == 2)
    area = 1;
  else
    return 0;
  const int line = rls->ink.LineOf(ink);
  // Only lines of head kind 2 are restricted; other lines keep all their nozzles.
  if (std::find(rls->kind2_lines.begin(), rls->kind2_lines.end(), line) == rls->kind2_lines.end()) return 0;
  // A missing or empty area disables the whole line, because no nozzle is listed as allowed.
  if (area >= rls->areas.size() || rls->areas[area].empty()) return 1;
  const ZrfList<std::uint16_t>& a = rls->areas[area];
  // The area lists the allowed nozzles one by one, not as a range: with 10 and 11 listed, nozzle
  // 10 gives 0 and nozzle 12 gives 1.
  return std::find(a.begin(), a.end(), nozzle) != a.end() ? 0 : 1;
}

// ---- SSS list ------------------------------------------------------------------

std::unique_ptr<SSS> SSS_Allocate() { return std::unique_ptr<SSS>(new (std::nothrow) SSS); }
void SSS_SetOnOff(SSS* sss, bool on) { sss->sss_on = on; }

// Reads the block whether or not the module is on, so the cursor advances past it either way.
std::int32_t SSS_LoadFromResource(RscCursor& c, SSS* sss) {
  return Allocating(sss->zrf, [&](std::int32_t& at) {
    sss->sss_value = c.U16();
    const int n = c.I16();
    if (n < 0) RscFail(RSC_ERR_TRUNCATED);
    at = SSS_ERR_ALLOC;
    sss->values = c.U16s(static_cast<std::uint64_t>(n));
    return 0;
  });
}

// ---- loss-nozzle compensation --------------------------------------------------

std::unique_ptr<LNC> LNC_Allocate() { return std::unique_ptr<LNC>(new (std::nothrow) LNC); }

// The kind is a single flag value, not a combination: 3 falls to the default and gives 0. Only the
// lowest bit of the chosen condition counts.
int LNC_IsUsable(int kind, const LNC* lnc) {
  switch (kind) {
    case 1:
      return lnc->lnc_condition & 1u;
    case 2:
      return lnc->pmc.condition & 1u;
    case 4:
      return lnc->nhc.condition & 1u;
    case 8:
      return lnc->cms.condition & 1u;
    default:
      return 0;
  }
}

std::int32_t CCMN_SetLossNozzleMax(int n, CCMN* ccmn) {
  // Tests the value after narrowing to 16 bits, since that is what gets stored: 40000 turns
  // negative and is refused.
  if (static_cast<std::int16_t>(n) < 1) return CCMN_ERR_LOSS_MAX;
  ccmn->loss_nozzle_max = static_cast<std::int16_t>(n);
  return 0;
}

std::int32_t LNC_SetLossNozzleMax(int n, LNC* lnc) {
  const std::int32_t r = CCMN_SetLossNozzleMax(n, &lnc->ccmn);
  // Set only on success and not cleared by a later refusal, which also leaves the earlier maximum
  // in place.
  if (r == 0) lnc->loss_max_set = true;
  return r;
}

namespace {

void ReadPatternTables(RscCursor& c, std::uint16_t& w, std::uint16_t& h, std::int8_t& k,
                       ZrfList<std::uint16_t>& tables) {
  w = c.U16();
  h = c.U16();
  k = c.I8();
  if (k < 0) RscFail(RSC_ERR_TRUNCATED);
  // Widened to 64 bits so that the largest sizes cannot wrap. A width of 4, height of 2 and count
  // of 3 read 24 values; a count of 0 reads none.
  tables = c.U16s(std::uint64_t{w} * h * static_cast<std::uint64_t>(k));
}

}  // namespace

std::int32_t LNC_LoadModelResource(int kind, LNC_RESOURCE* block, RscCursor& c, bool v14) {
  // Other kinds read nothing, so the cursor stays where it was.
  if (kind != 2) return 0;
  return Allocating(nullptr, [&](std::int32_t& at) {
    at = PMC_ERR_LOAD;
    bool table = true;
    if (v14) {
      // The newer layout says in a flag byte, followed by three bytes to skip, whether the table
      // exists; in the older layout it always follows.
      table = (c.U8() & 1u) != 0;
      c.Skip(3);
    }
    block->has_pattern_model = true;
    block->has_pattern_table = table;
    const int entries = c.U8();
    // Emptied so that loading again replaces the entries rather than appending to them.
    block->pmc_entries.clear();
    for (int i = 0; i < entries; ++i) {
      PMC_ENTRY e;
      ReadPatternTables(c, e.w1, e.h1, e.k1, e.tables1);
      // The second set is stored only when the first has tables; reading it regardless would
      // consume the start of the next entry.
      if (e.k1 != 0) {
        e.has_second = true;
        ReadPatternTables(c, e.w2, e.h2, e.k2, e.tables2);
      }
      block->pmc_entries.push_back(std::move(e));
    }
    if (table) {
      block->table_a = c.U8();
      block->table_b = c.U16();
      // The older layout has no third size, and 1 keeps the product below right: 2 by 100 by 1
      // reads 200 bytes.
      block->table_c = v14 ? c.U8() : 1;
      block->pmc_table = c.Bytes(std::uint64_t{block->table_a} * block->table_b * block->table_c);
    }
    return 0;
  });
}

std::int32_t LNC_LoadUnitResource(int kind, LNC_RESOURCE* block, RscCursor& c, bool v14) {
  return Allocating(nullptr, [&](std::int32_t& at) {
    // Chosen before any list is read, so a refused block reports the code of the kind being
    // loaded.
    at = kind == 8 ? CMS_ERR_LOAD : PMC_ERR_LOAD;
    if (kind == 2) {
      block->has_pattern_unit = true;
      block->unit_byte = c.U8();
      // Only the older layout has this extra byte; skipping it in the newer one would misread the
      // length that follows.
      if (!v14) c.Skip(1);
      block->unit_bytes = c.Bytes(c.U16());
    } else if (kind == 8) {
      block->has_colour_unit = true;
      const bool present = (c.U8() & 1u) != 0;
      c.Skip(3);
      if (present) {
        // One count serves both lists, so they have equal length and can be indexed together.
        const int n = c.U8();
        block->colour_a = c.Bytes(static_cast<std::uint64_t>(n));
        block->colour_b = c.Bytes(static_cast<std::uint64_t>(n));
      }
    }
    return 0;
  });
}

std::int32_t LNC_LoadMWUnitResource(LNC_RESOURCE* block, RscCursor& c) {
  const bool present = (c.U8() & 1u) != 0;
  c.Skip(3);
  // Set even when the flag says no values follow; the limits then keep what they had.
  block->has_memory_reduction = true;
  // Keeps the larger of the stored and the read value, so several loads into one block merge to
  // the maximum: 3 then 5 gives 5, and a later 2 leaves 5.
  if (present)
    for (std::uint16_t& m : block->memory_reduction) m = std::max(m, c.U16());
  return 0;
}
