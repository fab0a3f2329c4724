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

// One dither-matrix section (id 0x40010 + i); the bytes it stands for.
uint32_t R3d_WriteDitherMatrix(uint8_t** cursor, const DthMatrix* m, uint32_t i);

// Section id slot of a colour code (1..17), 0 when the code has none.
uint32_t R3m_ColourSlot(uint32_t code);

// The level-3 dither part: the distinct matrices of all areas (at most 16)
// and each output colour's matrix number and offset in area 0.
inline constexpr uint32_t kR3MaxMatrices = 16;
struct R3DthData {
  uint32_t count;
  const DthMatrix* matrix[32];
  uint32_t number[32];
  DthOffset offset[32];
};
uint32_t R3d_CreateRASTEL3DthData(R3DthData* out, const DcmController* data, const CgrClrMgr* colours);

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
  R3DthData dither;
  uint8_t* block;
  uint32_t size;
  uint32_t ditherSize[32];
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

// Level-3 hooks of the LUT data manager.
uint32_t R3l_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index);
uint32_t R3l_AfterCreatelut(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                            const DclLutJob* job, uint32_t index);
extern const DclFamilyHooks kR3lHooks;

}  // namespace zr::hte
