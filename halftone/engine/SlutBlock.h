// The level-3 (Rastel3) table block: once per job the printer receives the
// job's LUT, the SML data of every output colour, the dither matrices and
// each colour's dither index and offset as one block of little-endian
// sections {id, size, body}, closed by a {0, 0} terminator and, when it has a
// LUT group, sealed with a CRC-32 over the whole block. One routine writes it
// in two passes: a size pass without a buffer, then the write pass.
#pragma once
#include <cstdint>

#include "halftone/engine/DataCtrl.h"
#include "halftone/engine/HtController.h"
#include "halftone/engine/SlutCorrection.h"

namespace zr::hte {

// Standard CRC-32 (reflected 0xEDB88320). 1 and the value, 0 for an empty input.
uint32_t R3m_CalcHashCrc32(const uint8_t* bytes, uint32_t length, uint32_t* out);
// Writes {id, size} (no id for 0xFFFFFFFF); returns the bytes it stands for.
uint32_t R3m_WriteSlutHeader(uint8_t** cursor, uint32_t id, uint32_t size);

// Section id slot of a colour code (1..17), 0 when the code has none.
uint32_t R3m_ColourSlot(uint32_t code);

// The level-3 dither part: the distinct matrices of all areas (at most 16),
// each halftone colour's matrix number per area, and the areas' offsets.
inline constexpr uint32_t kR3MaxMatrices = 16;
inline constexpr uint32_t kR3Areas = 64;
inline constexpr uint32_t kR3Colours = 32;
struct R3DthData {
  uint32_t count;
  uint32_t index[kR3Areas][kR3Colours];  // by area and halftone colour index
  const DthMatrix* matrix[kR3MaxMatrices];  // the dither data's own, not copies
  uint32_t matrixBytes[kR3MaxMatrices];     // body sizes of the matrix sections
  uint32_t indexBytes;                      // body size of one index section
  uint32_t offsetBytes;                     // body size of one offset section
  const DthOffset* offsets;                 // 32 per area, entry k the area's entry k
};
// 0, or 1120000..1120009.
uint32_t R3d_CreateRASTEL3DthData(R3DthData* record, DthAreaData* const* areas, int32_t areaNum,
                                  const CgrClrMgr* colours, MgrMemMgr* mem);

// Section writers: the bytes of the section, 0 on failure. With a null
// cursor (or cursor pointer) they only count; with id 0xFFFFFFFF and no
// pointer they give the body size alone.
uint32_t R3d_WriteDitherNum(uint8_t** cursor, const R3DthData* record, uint32_t id);
uint32_t R3d_WriteDitherMatrix(uint8_t** cursor, const R3DthData* record, uint32_t n, uint32_t id);
uint32_t R3d_WriteDitherIndexEveryColor(uint8_t** cursor, const R3DthData* record, uint32_t area, uint32_t colour,
                                        uint32_t id);
uint32_t R3d_WriteDitherOffsetEveryColor(uint8_t** cursor, const R3DthData* record, uint32_t area, uint32_t colour,
                                         uint32_t id);
// The index (or offset) sections of every real output colour, area 0.
uint32_t R3d_WriteDitherIndex(uint8_t** cursor, const R3DthData* record, const CgrClrMgr* colours);
uint32_t R3d_WriteDitherOffset(uint8_t** cursor, const R3DthData* record, const CgrClrMgr* colours);

// The level-3 SML part: per kind, area and halftone colour the colour's
// record as the printer takes it (corrected, merged, summed and split as
// the job asks), equal records kept once.
inline constexpr uint32_t kR3SmlKinds = 2;
struct R3SmlData {
  uint32_t kinds;    // 1, or 2 with a second SML resource
  uint32_t areas;
  uint32_t colours;  // halftone colours
  uint32_t count;    // distinct records
  SmlColorData* records;
  uint32_t* number;  // [kind][area][colour]: the record's number
  uint32_t format;   // the job setting's fourth word
  uint32_t orderType;
  uint32_t directCalib;
};
// The record of a kind, area and halftone colour; null when there is none.
const SmlColorData* R3s_GetSml(const R3SmlData* sml, uint32_t kind, uint32_t area, uint32_t colour);
// 0, or 1130001 (real output colours), 1130004 (a count out of range or a
// record that cannot be prepared), 1130005 (no record). xmtpLut: the areas'
// XMTP LUTs merge into the rates (monochrome-photo intents), else null.
uint32_t R3s_CreateRASTEL3SmlData(R3SmlData* out, const DcmController* data, uint32_t kinds,
                                  const _QVS_CPR_JOB_SETTING* job, bool xmtp, const CgrClrMgr* colours,
                                  MgrMemMgr* mem);

// Summary of a job's table block.
struct _QVS_CPR_SLUT_GENERALVALUE {
  uint32_t SlutTotalSize;
  uint8_t Dimension;
  uint8_t LutKind;  // 0 resource LUT, 1 rebuilt, 2 XMTP, 3 without LUT group
  uint16_t LutGrid;
  uint16_t LutGridOffset;
  uint32_t LutElementSize;
  uint32_t LutSize;
  uint32_t LutSizePerColor;
  uint32_t GridInformationSize;
  uint32_t GridTableSize;
  uint32_t PreTableSize;
  uint32_t SmlSizePerColor[32];
  uint16_t DitherNum;
  const uint32_t* DitherSize;  // per matrix, the body size of its section
  uint32_t DitherOffsetSizePerColor;
  uint32_t DitherIndexSizePerColor;
};

struct R3Data {
  const DcmController* data;
  const HtcJobInfo* htc;
  _QVS_CPR_JOB_SETTING job;
  int32_t outputType;
  bool xmtp;  // monochrome-photo intent
  R3SmlData sml;
  R3DthData dither;
  uint8_t* block;
  uint32_t size;
  _QVS_CPR_SLUT_GENERALVALUE general;
  R3CrctData crct;  // correction identifiers and coefficients of the SML sections
};

// The block size; 0 on failure. buffer null: the size pass.
uint32_t R3ms_CreateSlutDataInfo(uint8_t* buffer, const R3Data* r3, const CgrClrMgr* colours);
template <class B>
R3Data* R3m_CreateRASTEL3Data(const DcmController* data, HtController* htc, const _QVS_CPR_HALFTONE_INFO* halftone,
                              const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem,
                              const RscReadController* rc = nullptr, RscStrncmpFn strncmpFn = nullptr);

// 0, 1150000 for a null argument, 1150001 without level-3 data.
uint32_t R3m_GetSlutGeneralValue(const R3Data* r3, _QVS_CPR_SLUT_GENERALVALUE* out);
// The block and its size: 0, 1160000 for a null argument, 1160001 without
// level-3 data.
uint32_t R3m_GetSlut(const R3Data* r3, uint8_t** block, uint32_t* size);

// Level-3 hooks of the LUT data manager.
uint32_t R3l_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index);
uint32_t R3l_AfterCreatelut(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                            const DclLutJob* job, uint32_t index);
extern const DclFamilyHooks kR3lHooks;

}  // namespace zr::hte
