// RH output data: the job's colour and dot-size data as ready-made
// little-endian tables in output colour order (LUT tables per area, distinct
// SML records with their dot-set type and dot-rate table, index tables), the
// gathered dither matrices, and the RH hooks of the LUT data manager with the
// additional LUT and its duty scaling.
#pragma once
#include <cstdint>

#include "halftone/engine/DataCtrl.h"
#include "halftone/engine/DthData.h"
#include "halftone/engine/HtController.h"

namespace zr::hte {

// RH hooks of the LUT data manager.
uint32_t Rhl_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index);
uint32_t Rhl_AfterCreatelut(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                            const DclLutJob* job, uint32_t index);
extern const DclFamilyHooks kRhlHooks;
uint32_t Rhs_GetAddDotRateFlag();

// The additional LUT of an area, as the LUT info carries it.
struct RhAdditionalLut {
  uint32_t byteSize;
  uint32_t elementSize;
  void* data;
};

struct RhLutArea {
  uint8_t* rebuilt;  // output order, P bytes per value, padded ink count per entry
  uint8_t* source;
  uint8_t* gray;     // rebuild points x rebuilt entry bytes, in output order; null without a gray table
  uint32_t grayBytes;
  uint8_t* grid;     // little-endian u32 entries
  uint32_t gridBytes;
  uint8_t* encode;   // 514 bytes (P 1 only)
  uint8_t* decode;   // 512 bytes (P 1 only)
  uint8_t* pre;      // 1024 bytes
  const RhAdditionalLut* additional;
};

struct RhLutData {
  uint8_t dimension;
  uint8_t outputCount;
  uint16_t sourceGrid, rebuildGrid;
  uint32_t precision;
  uint32_t rebuiltBytes, rebuiltPoints, rebuiltEntryBytes;
  uint32_t sourceBytes, sourcePoints, sourceEntryBytes;
  uint8_t codes[32];
  RhLutArea area[kMaxDitherAreas];
  // Monochrome-photo jobs: the identity level table (u8 i, or u16 i << 8),
  // and with the extra-table flag the inks' amounts of every level in output
  // order (u16, 256 x colours) and the LUT's 256-byte index table.
  uint32_t xmtpExtra;
  uint8_t* xmtpIdentity;
  uint8_t* xmtpLevels;
  uint8_t* xmtpIndex;
};

inline constexpr int kRhSmlRecords = 2 * kMaxDitherAreas * 32;

struct RhSmlRecord {
  uint32_t levels, valuesPerLevel, layout;
  uint32_t gammas[4];
  uint32_t dotSetType;
  uint8_t* rates;  // u16 little-endian
  uint32_t rateBytes;
};

struct RhSmlData {
  uint32_t recordCount;
  RhSmlRecord* records;            // recordCount
  uint32_t colourType[32];         // smallest dot-set type per output colour (hybrid jobs)
  uint8_t* index[2][kMaxDitherAreas];  // ceil(colours / 2) x 1024 bytes
};

struct RhData {
  uint32_t convertMode;
  RhLutData* lut;  // null for convert modes 5 and 6
  RhDthData* dither;
  RhSmlData* sml;
};

// Dot-set type of a colour copy: 1 a single dot size or small dots fire, 2
// only medium and large, 3 only large, 0 none; kAbsent for another count.
uint32_t Rhs_GetDotSetType(const SmlColorData* rec);

template <class B>
uint32_t Rhl_CreateRHLutData(RhLutData* out, const DcmController* data, const _QVS_CPR_HALFTONE_INFO* halftone,
                             const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem);
// The monochrome-photo LUT data of Rhl_CreateRHLutData: 0 or 1220011,
// 1220020..1220022.
uint32_t Rhl_CreateRHXmtpLutData(RhLutData* out, const DcmController* data, const _QVS_CPR_JOB_SETTING* job,
                                 const CgrClrMgr* colours, MgrMemMgr* mem);
// job and convertMode decide the monochrome-photo merge (none without a job).
template <class B>
uint32_t Rhs_CreateRHSmlData(RhSmlData* out, const DcmController* data, uint32_t kinds,
                             const _QVS_CPR_HALFTONE_INFO* halftone, const CgrClrMgr* colours, MgrMemMgr* mem,
                             const _QVS_CPR_JOB_SETTING* job = nullptr, uint32_t convertMode = 0);
template <class B>
RhData* Rhm_CreateRHData(const DcmController* data, HtController* htc, const _QVS_CPR_HALFTONE_INFO* halftone,
                         const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem);

}  // namespace zr::hte
