// Data-shift table of the per-colour binarizer: for every page line and
// output colour, how many heads print the colour (one or two), the nozzle
// number each head uses and each head's share (SML rate 0..255). The host may
// hand a data-shift record, but only an empty one is accepted; the table is
// always the built-in default: one head, the page line as nozzle number, full
// rate.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/MemMgr.h"

// The host's data-shift record; only its first two words are looked at.
struct _QVS_CPR_DATASHIFT_FUNC {
  void* word[3];
};

namespace zr::hte {

inline constexpr uint32_t kDstLineOutside = 5;
inline constexpr uint16_t kDstHeadUnused = 0xFFFF;

struct DstEntry {
  uint16_t nozzle[2];
  uint8_t sml_rate[2];
};

struct DstDataShift {
  int32_t entry_index[32];
  uint32_t entries_per_line;
  int32_t last_line;
  uint32_t entry_bytes;
  const DstEntry* table;
  DstEntry default_entry;
};

// Null when out of memory or the record is refused. The colour manager is
// not used.
DstDataShift* Dst_CreateDataShift(const _QVS_CPR_DATASHIFT_FUNC* func, const void* colours, MgrMemMgr* mem);
// 1 for a null table or a refused record (both first words set; nothing
// changes); otherwise the table returns to the default and 0.
uint32_t Dst_SetDataShiftDataShift(DstDataShift* d, const _QVS_CPR_DATASHIFT_FUNC* func);
// 0 when the line lies in the table, else 1.
uint32_t Dst_DataShiftGetCorrection(const DstDataShift* d, int32_t pageLine);
// The line's entries; null for a line outside (detail: the build's data-shift
// major, minor 5; 3010005 and 10105) or a null table (no detail). The getters
// below answer an outside line with their "none" values and record nothing.
template <class B>
const DstEntry* Dsts_GetDataShiftTable(const DstDataShift* d, int32_t pageLine);
template <class B>
uint32_t Dst_GetUseHeadNum(const DstDataShift* d, int32_t pageLine, uint32_t outputOrder);
template <class B>
uint32_t Dst_GetUseSmlRate(const DstDataShift* d, int32_t pageLine, uint32_t outputOrder, uint32_t head);
template <class B>
uint32_t Dst_GetUseNozzleNumber(const DstDataShift* d, int32_t pageLine, uint32_t outputOrder, uint32_t head);

}  // namespace zr::hte
