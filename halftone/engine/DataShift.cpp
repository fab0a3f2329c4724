/*
 * Answers per-line, per-colour head queries by byte arithmetic on a table of entries. Creating and
 * resetting both go through SetDefault, which sets the strides to zero so that every lookup lands
 * on one entry stored inside the object. The getters pass through Entry, then Row, then Inside,
 * and a null from that chain becomes their "none" value.
 */
#include "halftone/engine/DataShift.h"

#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

void SetDefault(DstDataShift* d) {
  for (int32_t& i : d->entry_index) i = 0;
  d->entries_per_line = 0;
  // The largest int32_t, so every non-negative line counts as inside.
  d->last_line = 0x7FFFFFFF;
  d->entry_bytes = 0;
  // The first head is used at full rate 255; the marker in the second nozzle means there is no
  // second head.
  d->default_entry = DstEntry{{0, kDstHeadUnused}, {255, 0}};
  // The pointer refers to the object's own member, so a bytewise copy of the struct would still
  // read the original's entry.
  d->table = &d->default_entry;
}

bool Inside(const DstDataShift* d, int32_t line) { return d != nullptr && line >= 0 && line <= d->last_line; }

// The entries of a page line; null outside the table. Records nothing: the
// getters answer an outside line with their own "none" values.
const DstEntry* Row(const DstDataShift* d, int32_t line) {
  // Must come before the address arithmetic, which would otherwise step outside the table for a
  // negative or too large line.
  if (!Inside(d, line)) return nullptr;
  // Entry bytes 0 (the default table): every line reads the one entry.
  const int64_t at = int64_t{line} * d->entry_bytes * d->entries_per_line;
  return reinterpret_cast<const DstEntry*>(reinterpret_cast<const uint8_t*>(d->table) + at);
}

// The entry of an output colour on a line, or null.
const DstEntry* Entry(const DstDataShift* d, int32_t line, uint32_t order) {
  // The limit of 32 is the length of entry_index, which is read with this order below.
  if (d == nullptr || order >= 32) return nullptr;
  const DstEntry* row = Row(d, line);
  if (row == nullptr) return nullptr;
  const int64_t at = int64_t{d->entry_index[order]} * d->entry_bytes;
  return reinterpret_cast<const DstEntry*>(reinterpret_cast<const uint8_t*>(row) + at);
}

}  // namespace

DstDataShift* Dst_CreateDataShift(const _QVS_CPR_DATASHIFT_FUNC* func, const void* /*colours*/, MgrMemMgr* mem) {
  auto* d = static_cast<DstDataShift*>(Mgr_AllocMem(mem, sizeof(DstDataShift)));
  if (d == nullptr) return nullptr;
  SetDefault(d);
  // A refused record yields null although the object was allocated; its memory stays with the
  // manager.
  return Dst_SetDataShiftDataShift(d, func) == 0 ? d : nullptr;
}

uint32_t Dst_SetDataShiftDataShift(DstDataShift* d, const _QVS_CPR_DATASHIFT_FUNC* func) {
  if (d == nullptr) return 1;
  if (func != nullptr && func->word[0] != nullptr && func->word[1] != nullptr) return 1;
  SetDefault(d);
  return 0;
}

uint32_t Dst_DataShiftGetCorrection(const DstDataShift* d, int32_t line) { return Inside(d, line) ? 0 : 1; }

template <class B>
const DstEntry* Dsts_GetDataShiftTable(const DstDataShift* d, int32_t line) {
  // Only a line outside an existing table is this module's failure to report.
  if (d != nullptr && !Inside(d, line)) ErrorInfo<B>::Set(B::Detail(B::kDataShiftMajor, kDstLineOutside));
  return Row(d, line);
}

template <class B>
uint32_t Dst_GetUseHeadNum(const DstDataShift* d, int32_t line, uint32_t order) {
  const DstEntry* e = Entry(d, line, order);
  // The first slot decides: if it is unused the answer is 0, whatever the second holds.
  if (e == nullptr || e->nozzle[0] == kDstHeadUnused) return 0;
  return e->nozzle[1] == kDstHeadUnused ? 1 : 2;
}

template <class B>
uint32_t Dst_GetUseSmlRate(const DstDataShift* d, int32_t line, uint32_t order, uint32_t head) {
  const DstEntry* e = Entry(d, line, order);
  // The bound on head comes before it indexes the two-element arrays. The default entry gives 255
  // for head 0 and 0 for head 1.
  if (e == nullptr || head > 1 || e->nozzle[head] == kDstHeadUnused) return 0;
  return e->sml_rate[head];
}

template <class B>
uint32_t Dst_GetUseNozzleNumber(const DstDataShift* d, int32_t line, uint32_t order, uint32_t head) {
  const DstEntry* e = Entry(d, line, order);
  if (e == nullptr || head > 1 || e->nozzle[head] == kDstHeadUnused) return kAbsent;
  return d->entry_bytes == 0 ? static_cast<uint32_t>(line) : e->nozzle[head];
}

// The getters are templates defined in this source file, so each build needs its instantiations
// here to link.
#define ZR_DST_BUILD(B)                                                                         \
  template const DstEntry* Dsts_GetDataShiftTable<B>(const DstDataShift*, int32_t);            \
  template uint32_t Dst_GetUseHeadNum<B>(const DstDataShift*, int32_t, uint32_t);              \
  template uint32_t Dst_GetUseSmlRate<B>(const DstDataShift*, int32_t, uint32_t, uint32_t);    \
  template uint32_t Dst_GetUseNozzleNumber<B>(const DstDataShift*, int32_t, uint32_t, uint32_t);
ZR_DST_BUILD(CprBuild)
ZR_DST_BUILD(Q8Build)
#undef ZR_DST_BUILD

}  // namespace zr::hte
