// The white-print reduction curves of the settings block: the setter that
// takes them from a reduction table, and the curve reader it uses. The
// curves are read by the white-print kernels of a job's 3D conversion.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

// Layout of a reduction table: a header, then `count` curves of 256
// little-endian u16 factors (4096 = 1.0).
inline constexpr uint32_t kReductionTableHeader = 5;
inline constexpr uint32_t kReductionCurveEntries = 256;
inline constexpr uint32_t kReductionCurveBytes = 2 * kReductionCurveEntries;

// The interface passes the table without its length: whoever holds the
// table's bytes checks that its header and every curve it counts are there.
inline bool Cnv_ReductionTableFits(const uint8_t* table, uint64_t size) {
  return table != nullptr && size >= kReductionTableHeader &&
         size >= kReductionTableHeader + uint64_t{kReductionCurveBytes} * table[0];
}

// A new 256-entry curve (index `index` of a table holding `count`), or null
// when the index is not below the count or the curve cannot be allocated.
uint32_t* Cnvs_GetReductionCurve(const uint8_t* table, int32_t count, int32_t index, MgrMemMgr* mem);

// 1 when the record was taken: target and range colours, the largest range,
// both curves, the reduction flag. 0 when it is refused; nothing is stored
// then (a refused record leaves the block as it was).
uint32_t Cnv_SetColorCvtWPrintReductionInfo(uint32_t* settings, const _QVS_CPR_W_PRINT_REDUCTION_INFO* record,
                                           MgrMemMgr* mem);

// The curves the block holds (null when none was taken).
const uint32_t* Cnv_GetWPrintColorCurve(const uint32_t* settings);
const uint32_t* Cnv_GetWPrintWhiteCurve(const uint32_t* settings);

}  // namespace zr::hte
