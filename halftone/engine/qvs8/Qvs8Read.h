// Job start of the 16-colour build: finds the print modes of the job's one or
// two intents in the print-mode index and reads every resource they name,
// sharing what the two modes have in common (only LUT and SML resources may
// differ between them). Also the small parsers of the tables the host hands in
// at creation: the user-colour table and the calibration table.
#pragma once
#include <cstdint>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/IndexRes.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResMgr.h"
#include "halftone/engine/SmlRes.h"
#include "halftone/engine/qvs8/Qvs8Dither.h"

namespace zr::hte {

inline constexpr uint32_t kQvsConfigId = 991;

struct QvsIndexInfo {
  uint32_t cmm_id;     // LUT resource
  uint32_t ink_id;     // rate resource
  uint32_t sml_id;     // SML resource of kind 0
  uint32_t sml2_id;    // SML resource of kind 1, or absent
  uint32_t ubec_dither;
  uint32_t ubec_vinfo;
  char ink_set[kIdxTextSize];
  char micro[kIdxTextSize];
  uint32_t black_ink_code;
  uint32_t dbl_gamma0;
  uint32_t dbl_gamma255;
};

struct QvsReadMode {
  QvsIndexInfo* info;
  RscLutParser* lut;
  RscSmlParser* sml[2];
  RscRateParser* rate;
  QvsDthResMgr* dth;
  int32_t dth_no;
};

struct QvsReadController {
  RscResMgr* res;
  RscIndexParser* index;
  int32_t mode_num;
  QvsReadMode mode[kQvsIntents];
  RscCfgParser* cfg;
  const _QVS_CALLBACK_FUNC* cb;
  MgrMemMgr* mem;
  const QvsGeneration* generation;  // null: the 16-colour build's rules
};

// Null when the resource manager cannot be made (detail 9023) or out of memory.
QvsReadController* QVSCreateResReadController(const _QVS_CALLBACK_FUNC* cb, MgrMemMgr* mem,
                                              const RscDecoder* decoder = nullptr);
// mdfIntent: the intent types of the two modes (-1: none).
uint32_t QVSFindPrintMode(QvsReadController* c, const _QVS_HALFTONE_INFO* ht, const int32_t mdfIntent[2]);
uint32_t QVSReadAllResource(QvsReadController* c, const CgrClrMgr* colours);
// Releases every parser once, the index, the resource copies and the
// controller; 0, 4141 for null, or the first failing release.
uint32_t QVSDeleteResReadController(QvsReadController* c);

uint32_t QVSCountMatchedMode(const RscIndexParser* index, int32_t colorFlag, int32_t media, int32_t intent,
                             int32_t subType, int32_t halftone, int32_t hRes, int32_t vRes, int32_t outBit);
QvsIndexInfo* QVSCreateIndexInfo(const RscIndexParser* index, const _QVS_HALFTONE_INFO* key, uint32_t n,
                                 MgrMemMgr* mem, const _QVS_CALLBACK_FUNC* cb);
uint32_t QVSDeleteIndexInfo(QvsIndexInfo* info, MgrMemMgr* mem);  // 4301 for null
// 0 for the index, 1 for types that may differ between the modes, 0 for the
// others, -1 for an unknown type.
int32_t QVSCheckSwitchResource(int32_t type);
uint32_t QVSDeleteResMgr(RscResMgr* res);  // 3203 for null
uint32_t QVSDeleteCfgResParser(RscCfgParser* p, MgrMemMgr* mem);  // 4701 for null

int32_t QVSGetIntentNum(const QvsReadController* c);
RscLutParser* QVSGetLutParser(const QvsReadController* c, int32_t k);
RscSmlParser* QVSGetSmlParser(const QvsReadController* c, int32_t k, int32_t kind);
RscRateParser* QVSGetRateParser(const QvsReadController* c, int32_t k);
QvsDthResMgr* QVSGetDthResMgr(const QvsReadController* c, int32_t k);
RscCfgParser* QVSGetCfgRateParser(const QvsReadController* c, int32_t k);
const char* QVSGetInkSetStr(const QvsReadController* c, int32_t k);
const char* QVSGetMicroStr(const QvsReadController* c, int32_t k);
int32_t QVSGetDblGamma0(const QvsReadController* c, int32_t k);
int32_t QVSGetDblGamma255(const QvsReadController* c, int32_t k);
int32_t QVSGetDitherNoTbl(const QvsReadController* c, int32_t k);
// The leading number of mode 0's ink_set text; -1 without one.
int32_t QVSGetBlackInkCode(const QvsReadController* c);

// User-colour table of `size` bytes: {C, E, entries}; {0, 0, null} when C is
// 0 or above 16, or E is 0 or above 256 (detail 5451), or the entries do not
// fit the table.
struct QvsUserLut {
  uint32_t color_num;
  uint32_t entry_num;
  const uint8_t* entries;
};
QvsUserLut QVSCreateUserLutParser(const uint8_t* table, uint32_t size);
// Copies entry e's C bytes into C words; C, or 0.
uint32_t QVSGetUserLutData(const QvsUserLut* p, int32_t e, uint32_t* out);

// Calibration table of `size` bytes: {table, ink count}, or {null, 0} with
// details 5251 to 5255.
DcsClbTblParser QVSCreateClbTblParser(const uint8_t* table, uint32_t size);

}  // namespace zr::hte
