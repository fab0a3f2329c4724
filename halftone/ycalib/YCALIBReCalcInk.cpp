/*
 * Replaces output values in a LUT's colour table with those computed by the caller's functions.
 * Set-up borrows a table holding at least one function, which must stay valid until the pass is
 * over. The pass checks the LUT's shape, works on a private copy and hands it to the LUT once at
 * the end, so a failure before that leaves the LUT unchanged.
 */
#include "halftone/ycalib/YCALIBReCalcInk.h"

#include <cstring>
#include <new>
#include <vector>

std::uint32_t CYCALIBReCalcInkCtrl::Initialize(_SYCALIB_INKVALUE_FUNC_INFO* table, std::uint32_t count,
                                               void* context) {
  if (table == nullptr || count == 0) return kErrTable;
  bool any = false;
  for (std::uint32_t j = 0; j < count; ++j) any = any || table[j].function != nullptr;
  if (!any) return kErrTable;
  table_ = table;
  count_ = count;
  context_ = context;
  return kOk;
}

std::uint32_t CYCALIBReCalcInkCtrl::Finalize() {
  table_ = nullptr;
  count_ = 0;
  context_ = nullptr;
  return kOk;
}

std::uint32_t CYCALIBReCalcInkCtrl::Recalculation(CYRIPLUTResource& lut) {
  if (table_ == nullptr || count_ == 0) return kErrTable;
  try {
    const int n = lut.GetColorLUT_InputChan();
    const int m = lut.GetColorLUT_OutputChan();
    if (n < 0 || m <= 0) return kErrLut;
    // Entry j writes output channel j: a table longer than the LUT's
    // outputs would write into the next grid point.
    if (count_ > static_cast<std::uint32_t>(m)) return kErrTable;
    std::uint64_t points = 1;
    for (int k = 0; k < n; ++k) {
      const int g = lut.GetColorLUT_GridCount(k);
      if (g < 0) return kErrLut;
      points *= static_cast<std::uint64_t>(g);
    }
    const std::uint8_t* inks = lut.GetColorLUT_InkColorPosition();
    if (inks == nullptr) return kErrLut;
    const std::int32_t* table = lut.GetColorLUT_clut();
    // The copy below reads exactly points * m values, so the table must hold that many.
    if (table == nullptr || lut.ColorLUTValueCount() != points * static_cast<std::uint64_t>(m)) return kErrLut;
    std::vector<std::int32_t> copy;
    // Caught here to give kErrMemory; the outer handler would turn it into kErrUnexpected.
    try {
      copy.assign(table, table + points * static_cast<std::uint64_t>(m));
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    for (std::uint64_t g = 0; g < points; ++g) {
      // With 4 outputs, grid point 10 starts at value 40 and entry 2 writes value 42.
      std::int32_t* values = copy.data() + g * static_cast<std::uint64_t>(m);
      for (std::uint32_t j = 0; j < count_; ++j) {
        // A channel without a function keeps its value, which the other functions still see.
        if (table_[j].function == nullptr) continue;
        std::int32_t out = 0;
        if (table_[j].function(table_[j].inkCode, static_cast<std::uint8_t>(m), inks, values, &out, context_) != 0)
          return kErrLut;
        values[j] = out;
      }
    }
    return lut.SetColorLUT_clut(copy.data()) == 1 ? kOk : kErrLut;
  } catch (...) {
    return kErrUnexpected;
  }
}
