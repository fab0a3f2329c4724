// Three small tables that tune the dot-rate correction and the user colour
// table:
// - the configuration resource (991): picks, from the output type, the bits
//   per colour and the print mode's micro and ink-set texts, a correction
//   block of correction identifiers per dot size of every output colour;
// - the calibration table the caller hands in with the job's options: one
//   256-point curve per colour code;
// - the user LUT the caller hands in: up to 256 entries of per-ink values.
// All numbers are little-endian. Every table, entry and block is checked to
// lie inside the data before it is read.
#pragma once
#include <cstdint>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

inline constexpr uint32_t kCfgMajor = 47;
inline constexpr uint32_t kCfgSignature = 51;
inline constexpr uint32_t kCfgFormat = 52;
inline constexpr uint32_t kCfgMicroTwice = 53;
inline constexpr uint32_t kCfgInkSetTwice = 54;
inline constexpr uint32_t kCfgModeTwice = 55;
inline constexpr uint32_t kCfgIdsPerSlot = 56;
inline constexpr uint32_t kCfgSlot = 57;
inline constexpr uint32_t kCfgMalformed = 59;  // a table or block outside the resource

struct RscCfgParser {
  RscBytes rsc;
  uint32_t micro;   // offsets of the three tables
  uint32_t ink_set;
  uint32_t mode;
  uint32_t id_size;  // 1 or 2
};

// Correction identifiers of one dot size.
struct RscCorrectResult {
  uint32_t count;
  uint32_t id[4];
};

using RscStrncmpFn = int (*)(const char*, const char*, size_t);

template <class B>
RscCfgParser* Rsc_CreateCfgResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem);
// The correction block for the job, or null. The texts are NUL-ended.
const uint8_t* Rsc_SearchCorrectMode(const RscCfgParser* p, uint32_t outputType, uint32_t bitsPerColor,
                                     const char* micro, const char* inkSet, RscStrncmpFn strncmpFn);
uint32_t Rsc_GetIdPosSize(const RscCfgParser* p);  // 0xFFFFFFFF for null
// Fills and returns `out`; `block` comes from Rsc_SearchCorrectMode.
template <class B>
RscCorrectResult* Rsc_GetCorrectOffset(RscCorrectResult* out, const uint8_t* block, uint32_t colorCode,
                                       uint32_t dot, uint32_t idSize, const CgrClrMgr* colours);

// Calibration table; {null, 0} when refused. `available` is the number of
// bytes the caller holds (0xFFFFFFFF: trust the table's own size field).
struct DcsClbTblParser {
  const uint8_t* table;
  uint32_t count;
};
DcsClbTblParser Dcs_CreateClbTblParser(const uint8_t* table, uint32_t available = kAbsent);
const uint8_t* Dcs_SearchCalibTable(DcsClbTblParser parser, uint32_t colorCode);
// Point 0..255 of a curve times 16 (signed); 0xFFFFFFFF for null or point > 255.
uint32_t Dcs_GetCalibData(const uint8_t* curve, uint32_t point);

struct DclUserLut {
  uint32_t ink_num;
  uint32_t value_size;  // 1 or 2
  uint32_t entry_num;
  const uint8_t* entries;
};
// Clears and fills `rec`; it stays zero for a refused table. `available` as
// for the calibration table (0xFFFFFFFF: trust the stated counts).
DclUserLut* Dcl_CreateUserLutParser(DclUserLut* rec, const uint8_t* table, uint32_t available = kAbsent);
// Copies the ink_num values of entry e into out; returns ink_num or 0.
uint32_t Dcl_GetUserLutData(const DclUserLut* rec, uint32_t e, uint32_t* out);

}  // namespace zr::hte
