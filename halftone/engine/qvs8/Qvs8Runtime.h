// What the per-colour binarizer of the 16-colour build reads line by line:
// the runtime dither (the dither data of the switching area a line falls in)
// and the runtime SML (the SML record of a colour for a line, corrected by
// the job's ink-weight tables and the print head's BRS level, cached between
// lines while nothing changes).
#pragma once
#include <cstdint>

#include "halftone/engine/BrsRuntime.h"
#include "halftone/engine/XmtpLut.h"

#include "halftone/engine/qvs8/Qvs8DthData.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"

namespace zr::hte {

inline constexpr uint32_t kQvsSwitchAreas = 8301;
inline constexpr uint32_t kQvsSwitchOrder = 8302;
inline constexpr uint32_t kQvsSwitchCount = 8303;

struct QvsSwitchInfo {
  int32_t count;
  int32_t* pos;  // line numbers, not decreasing, the first not negative
};

struct QvsRuntimeDither {
  const QvsDthDataMgr* mgr;
  QvsSwitchInfo* swc;
};

QvsRuntimeDither* QVSCreateRuntimeDither(MgrMemMgr* mem);
uint32_t QVSSetDthMgr(QvsRuntimeDither* r, const QvsDthDataMgr* mgr);
// list: {count, positions...} as the host passes it; null means no switching.
// 1 done, 0 refused (8301, 8302).
uint32_t QVSCreatDthSwitchInfo(QvsRuntimeDither* r, const int32_t* list, MgrMemMgr* mem);
// New positions for the same count: 1 done, 0 refused (8303, 8301, 8302).
uint32_t QVSResetDthSwitchInfo(QvsRuntimeDither* r, const int32_t* list);
int32_t QVSDitherAreaOfLine(const QvsRuntimeDither* r, int32_t line);
const QvsDthData* QVSGetDthDataSingleInfo(const QvsRuntimeDither* r, int32_t line, int32_t order);
const int32_t* QVSGetDthOffDataSingleInfo(const QvsRuntimeDither* r, int32_t line, int32_t order);

// The corrected rate table of colour `code` into `out` (the record's own
// table is the source): for each gradation the rates at the position where
// the base ink-weight table reaches the current one.
uint32_t QVSGetSDMSmlTable(const QvsSmlDataMgr* m, QvsSmlColor* out, uint32_t code);

struct QvsRuntimeSml {
  const QvsSmlDataMgr* mgr[kQvsIntents][2];
  QvsSmlColor slot[kQvsIntents][kQvsColors];  // prepared records by halftone index
  int32_t cached_kind[kQvsIntents][kQvsColors];
  uint32_t cached_level[kQvsIntents][kQvsColors];
  // The corrected rates before any level: two heads printing one colour at
  // different levels rescale these instead of correcting again.
  QvsSmlColor corrected[kQvsIntents][kQvsColors];
  int32_t corrected_kind[kQvsIntents][kQvsColors];
  // The engine core's BRS state: while it is on, every request prepares
  // its record anew.
  R2BrsRuntime brs;
  // 2: the ink amounts are 16-bit, so every prepared record answers 65536
  // levels, spread from the 256 the SML holds (0 is taken as 1).
  uint32_t element;
  uint32_t spread_from[256 * kQvsDotKinds];  // the level-scaled rates before the spread
  // With 16-bit amounts a colour has a second prepared record: two heads
  // printing it at two levels keep one each instead of spreading again for
  // every head of every line.
  QvsSmlColor second[kQvsIntents][kQvsColors];
  int32_t second_kind[kQvsIntents][kQvsColors];
  uint32_t second_level[kQvsIntents][kQvsColors];
  uint8_t last[kQvsIntents][kQvsColors];  // the record the last request got: 0 slot, 1 second
};

QvsRuntimeSml* QVSCreateRuntimeSml(MgrMemMgr* mem);
// The engine core's BRS runtime under this build's names (R2BrsRuntime).
// A record with any word set is refused (1) and nothing changes; a null or
// empty one switches the correction off (0).
uint32_t QVSSetBrsRuntimeSml(QvsRuntimeSml* r, const _QVS_BRS_FUNC* brs);
// 1 while a BRS correction is on (or for a null record), else 0.
uint32_t QVSBrsGetCorrection(const QvsRuntimeSml* r);
// Readies the correction data of (intent, kind) for a line's BRS: 0, or 1
// without data for them.
uint32_t QVSPrepareEveryLineSml(QvsRuntimeSml* r, int32_t intent, int32_t kind);
// With the correction on, applies the curve of (code, nozzle key) to the
// correction data of (intent, kind); 0 with it off.
uint32_t QVSCorrectBrs(QvsRuntimeSml* r, uint32_t code, int32_t key, int32_t intent, int32_t kind);
// Stores the manager and copies each halftone colour's SML record; 0 or 1.
// `element` is the size of the ink amounts the records will answer (1 or 2).
uint32_t QVSSetSmlData(QvsRuntimeSml* r, const QvsSmlDataMgr* mgr, int32_t intent, int32_t kind,
                       uint32_t ditherMode, const CgrClrMgr* colours, MgrMemMgr* mem, uint32_t element = 1);
// The XMTP merge of this build's records: each level of the colour's record
// in the manager's XMTP SML data takes the rates of `s` at the level its LUT
// amount names (8.8 fixed point, the engine core's rounding); the merged rates
// are copied back into `s`. 0, or 1 when anything is missing or too small.
uint32_t QVSMergeLutInSml(const QvsSmlDataMgr* mgr, QvsSmlColor* s, const XMTPLutInfo* lut, uint32_t order,
                          uint32_t inks, uint32_t column);
// The prepared record of colour `code` for a line: corrected rates, scaled by
// the BRS level (255 = none) as rate x level / 255, cumulative and split;
// reused while kind and level stay. Dither mode 4 (XMTP) merges `xmtpLut`
// into the rates, so that they answer the luminance; mode 6 (direct XMTP)
// spreads them over the XMTP record's 65536 levels; with 16-bit ink amounts
// (the element size the data was set with) the plain rates are spread over
// 65536 levels as the 32-colour build spreads them (level 256 v keeps the
// rates of v). Null on failure.
const QvsSmlColor* QVSGetRnrzSmlTable(QvsRuntimeSml* r, uint32_t code, int32_t intent, int32_t kind, uint32_t level,
                                      uint32_t ditherMode, const CgrClrMgr* colours,
                                      const XMTPLutInfo* xmtpLut = nullptr);

// The colour's own record in the SML data of (intent, kind), as the manager
// holds it (no correction, level or split); null for a colour past the 16
// output orders or without SML data.
const QvsSmlColor* QVSGetRnrzOrgSmlTable(const QvsRuntimeSml* r, uint32_t code, int32_t intent, int32_t kind,
                                         const CgrClrMgr* colours);

}  // namespace zr::hte
