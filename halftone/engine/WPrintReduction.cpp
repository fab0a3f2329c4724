#include "halftone/engine/WPrintReduction.h"

#include <cstddef>
#include <cstring>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/engine/ColorCvtCtrl.h"

namespace zr::hte {
namespace {

// Word of the settings block that holds a field of the white-print block.
constexpr uint32_t Word(std::size_t offset) { return kCnvSetWPrintType + static_cast<uint32_t>(offset / 4); }
constexpr uint32_t kTargetWord = Word(offsetof(ColorCvtWPrintInfo, target_color));
constexpr uint32_t kRangeWord = Word(offsetof(ColorCvtWPrintInfo, range_color));
constexpr uint32_t kRangeMaxWord = Word(offsetof(ColorCvtWPrintInfo, range_max));
constexpr uint32_t kColorCurveWord = Word(offsetof(ColorCvtWPrintInfo, color_curve));
constexpr uint32_t kWhiteCurveWord = Word(offsetof(ColorCvtWPrintInfo, white_curve));
static_assert(kTargetWord == kCnvSetWRate + 1 && kRangeMaxWord == kCnvSetWRate + 9);
static_assert(kWhiteCurveWord + sizeof(void*) / 4 <= kCnvSetWPrintType + kCnvWPrintWords);

const uint32_t* LoadCurve(const uint32_t* settings, uint32_t word) {
  const uint32_t* p;
  std::memcpy(&p, settings + word, sizeof p);
  return p;
}
void StoreCurve(uint32_t* settings, uint32_t word, const uint32_t* p) { std::memcpy(settings + word, &p, sizeof p); }

uint32_t Entry(const uint8_t* table, uint32_t index, uint32_t j) {
  const uint8_t* e = table + kReductionTableHeader + kReductionCurveBytes * index + 2 * j;
  return uint32_t{e[0]} | (uint32_t{e[1]} << 8);
}

// The table's header: a non-zero curve count, 256 entries of 2 bytes, 12 bits.
bool HeaderUsable(const uint8_t* t) {
  return t[0] != 0 && (uint32_t{t[1]} | (uint32_t{t[2]} << 8)) == kReductionCurveEntries && t[3] == 2 && t[4] == 12;
}

// A curve index the table holds. Indices are compared signed against the
// count; a negative one would address bytes before the table, so it is
// refused as well.
bool IndexUsable(int32_t count, int32_t index) { return index >= 0 && count > index; }

// Factors above 1.0 would make amounts beyond what the encode tables cover;
// the converter refuses such curves, so they are refused when they are set.
bool CurveInRange(const uint8_t* table, uint32_t index) {
  for (uint32_t j = 0; j < kReductionCurveEntries; ++j)
    if (Entry(table, index, j) > kCnvWpCurveOne) return false;
  return true;
}

}  // namespace

uint32_t* Cnvs_GetReductionCurve(const uint8_t* table, int32_t count, int32_t index, MgrMemMgr* mem) {
  if (table == nullptr || !IndexUsable(count, index)) return nullptr;
  auto* curve = static_cast<uint32_t*>(Mgr_AllocMem(mem, kReductionCurveEntries * sizeof(uint32_t)));
  if (curve == nullptr) return nullptr;
  for (uint32_t j = 0; j < kReductionCurveEntries; ++j) curve[j] = Entry(table, static_cast<uint32_t>(index), j);
  return curve;
}

uint32_t Cnv_SetColorCvtWPrintReductionInfo(uint32_t* settings, const _QVS_CPR_W_PRINT_REDUCTION_INFO* record,
                                           MgrMemMgr* mem) {
  if (settings == nullptr || record == nullptr || mem == nullptr || record->dimension != 3) return 0;
  for (uint32_t i = 0; i < 3; ++i)
    if (record->target_color[i] > 255 || record->range_color[i] > 255) return 0;
  const uint8_t* table = record->reduction_table;
  if (table == nullptr || !HeaderUsable(table)) return 0;
  const int32_t count = table[0];
  const auto colourIdx = static_cast<int32_t>(record->reduction_color_idx);
  const auto whiteIdx = static_cast<int32_t>(record->reduction_white_idx);
  if (!IndexUsable(count, colourIdx) || !IndexUsable(count, whiteIdx)) return 0;
  if (!CurveInRange(table, record->reduction_color_idx) || !CurveInRange(table, record->reduction_white_idx)) return 0;
  uint32_t* colour = Cnvs_GetReductionCurve(table, count, colourIdx, mem);
  uint32_t* white = colour == nullptr ? nullptr : Cnvs_GetReductionCurve(table, count, whiteIdx, mem);
  if (white == nullptr) {
    if (colour != nullptr) Mgr_FreeMem(mem, colour);
    return 0;
  }
  // Curves taken earlier stay with the instance: a job already started
  // reads them through its converter's copy of the block.
  uint32_t rangeMax = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    settings[kTargetWord + i] = record->target_color[i];
    settings[kRangeWord + i] = record->range_color[i];
    if (record->range_color[i] > rangeMax) rangeMax = record->range_color[i];
  }
  settings[kTargetWord + 3] = 0;
  settings[kRangeWord + 3] = 0;
  settings[kRangeMaxWord] = rangeMax;
  StoreCurve(settings, kColorCurveWord, colour);
  StoreCurve(settings, kWhiteCurveWord, white);
  settings[kCnvSetWPrintFlags] |= kCnvWFlagReduction;
  return 1;
}

const uint32_t* Cnv_GetWPrintColorCurve(const uint32_t* settings) {
  return settings == nullptr ? nullptr : LoadCurve(settings, kColorCurveWord);
}
const uint32_t* Cnv_GetWPrintWhiteCurve(const uint32_t* settings) {
  return settings == nullptr ? nullptr : LoadCurve(settings, kWhiteCurveWord);
}

}  // namespace zr::hte
