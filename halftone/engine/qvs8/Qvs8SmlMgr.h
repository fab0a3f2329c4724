// The SML data manager of one intent and SML kind in the 16-colour build's
// command data: the checked SML data, its ink-weight correction and, for the
// monochrome-photo (XMTP) intents, the XMTP SML data; and the choice between
// per-intent multi-duty factors and the job's single duty factor.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8Sml.h"

namespace zr::hte {

struct QvsSmlDataMgr {
  QvsSmlData* sml;
  QvsSmlCorrect* correct;
  QvsSmlData* xmtp;  // XMTP intents only
};

inline constexpr uint32_t kQvsSmlMgrFailed = 6601;
inline constexpr uint32_t kQvsXmtpRows = 65535;
inline constexpr uint32_t kQvsXmtpLevels16 = 65536;  // rows held for direct XMTP input

// Null with *status 0 when the intent has no SML resource of that kind; null
// with *status 6601 on failure. intentInfo -1 (XMTP intents) also builds the
// XMTP SML data; gradNum 0 takes the resource's count. With `printer` (the
// instance) and no calibration table, the printer's correction identifiers
// correct the tables through the print mode's correction mode.
QvsSmlDataMgr* QVSCreateRASTEL2SmlDataMgr(const QvsReadController* rc, int32_t intent, int32_t kind,
                                          const int32_t* intentInfo, uint32_t gradNum, uint32_t useLut,
                                          const uint8_t* calib, uint32_t calibSize, const CgrClrMgr* colours,
                                          MgrMemMgr* mem, uint32_t* status, const _QVS_INSTANCE* printer = nullptr);
uint32_t QVSDeleteRASTEL2SmlDataMgr(QvsSmlDataMgr* m, MgrMemMgr* mem);  // 6611 for none
// XMTP SML data with the counts and weights of `sml` and zeroed rate tables
// (512 rows with a LUT, else 65535 counted and 65536 held).
// The XMTP records of a level-3 job on 512 levels: a 512-level SML table is
// copied, a 256-level one doubled (each level, then the mean with the next).
// 0, or 1 for another count or a missing table.
uint32_t QVSRASTEL2SmlXMTPExpandDotRate(const QvsSmlData* sml, QvsSmlData* xmtp, const CgrClrMgr* colours,
                                        MgrMemMgr* mem);
// Direct XMTP input: the source record's 2..256 levels spread over the 16-bit
// amounts into xmtp->color[colour] (each step of 256 amounts blended between
// two levels; the top level repeats the amount below it; amounts above are 0).
// The record keeps 65535 as its count; its table holds 65536 rows. 0, or 1
// for a missing argument, a record made with a LUT or another dot count.
uint32_t QVSGetRASTEL2SmlXMTPExpand(const QvsSmlColor* src, uint32_t colour, QvsSmlData* xmtp);
uint32_t QVSExpandXMTPDrtSml(const QvsSmlDataMgr* m, const QvsSmlColor* src, uint32_t colour);
uint32_t QVSExpandRASTEL2SmlMgrXMTPDotRate(QvsSmlDataMgr* m, const CgrClrMgr* colours, MgrMemMgr* mem);
QvsSmlData* QVSCreateRASTEL2SmlXMTPData(const QvsSmlData* sml, uint32_t useLut, const CgrClrMgr* colours,
                                        MgrMemMgr* mem);

uint32_t QVSExecMultyDutyFactor(QvsSmlDataMgr* m, const uint32_t* rates);
// The correction data is the manager's working state: the runtime SML holds
// its managers read-only and still prepares and corrects their data.
uint32_t QVSExecBrs(const QvsSmlDataMgr* m, const uint32_t* table, uint32_t code);
// Every colour reads the corrected table and writes the spare one.
uint32_t QVSPrepareEveryLineCorrection(const QvsSmlDataMgr* m);
uint32_t QVS8CheckRASTEL2SmlMDFParam(const uint32_t* values, const CgrClrMgr* colours);

// How the command data applies duty: 1 per-intent multi-duty factors (both
// `mdf` records pass the multi-duty check), 2 the single duty-factor record
// (a calibration slot's, else `multiDuty`), 0 refused (details 6151
// identification, 6152 factor).
inline constexpr uint32_t kQvsDutyModeMdf = 1;
inline constexpr uint32_t kQvsDutyModeFactor = 2;
uint32_t QVSRastel2DutyMode(const uint32_t* const mdf[2], const uint32_t* multiDuty, const CgrClrMgr* colours);
// The same with the caller's details for a bad identification and value.
uint32_t QVSDutyMode(const uint32_t* const mdf[2], const uint32_t* multiDuty, const CgrClrMgr* colours,
                     uint32_t identDetail, uint32_t valueDetail);
// The duty-factor block of one intent's LUT: its calibration slot when that
// holds a duty-factor record (one whose check does not call it foreign: in
// range, or out of range and refused by the mode check), else the option's
// block; and the option with that block in its multi_duty.
const uint32_t* QVSIntentDutyBlock(const uint32_t* mdf, const uint32_t* multiDuty);
_QVS_OPTION_INFO QVSOptionOfIntent(const _QVS_OPTION_INFO& option, const uint32_t* mdf);

// The job's user colour table as the user-colour kernels read it: 256
// entries of the LUT colours' bytes, four to a 32-bit word (byte k of a group
// at bit 0, 16, 8, 24 for k = 0 to 3).
struct QvsUserLutData {
  uint32_t words;  // per entry
  uint32_t* data;  // 256 entries
};
inline constexpr uint32_t kQvsUserLutCount = 6551;
// `size` bytes of the instance's copy of the user colour table; clear flags 2
// to 5 clear the ink of colour code 10 (2) or every other ink (4, 5). Null on
// failure (6551: the table's colour count is not the LUT's).
QvsUserLutData* QVSCreateRASTEL2LutUserData(const uint8_t* table, uint32_t size, int32_t clearFlag,
                                            const CgrClrMgr* colours, MgrMemMgr* mem);

}  // namespace zr::hte
