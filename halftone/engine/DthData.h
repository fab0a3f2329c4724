// Ordered-dither data of a job: per dither area and output colour a threshold
// matrix (16-bit thresholds laid out for the dither kernels) and the colour's
// matrix offset; colours whose dither resource is the same share one matrix.
// Also the Rastel2 slots the per-colour binarizer reads, the placement of a
// pixel inside the tiled matrix, and the RH record that gathers the distinct
// matrices of all areas as little-endian copies.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/HtcJobInfo.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

struct CgrClrMgr;
struct RscDthResMgr;
struct RscReadController;

struct DthMatrix {
  uint32_t sizeH, sizeV;
  uint32_t shiftH;  // columns added for each further band of tiles
  uint32_t shiftV;  // rows added for each further column of tiles
  uint16_t* thresh;
  uint32_t rowStride;  // thresholds per stored row
  uint32_t orderType;  // 0 rows in order, 1 two rows interleaved
};

struct DthOffset {
  uint32_t offsetH, offsetV;
};

inline constexpr int kDthColors = 32;

struct DthAreaData {
  uint32_t distinct;     // matrices built for the area
  DthMatrix** matrices;  // 64: 0..31 by output colour index, 32..63 a second bank
  DthOffset* offsets;    // 32, by output colour index
};

// Settings of the three output kinds (1 Rastel2 from the halftone controller,
// 2 Rastel3 and 4 RH constant).
uint32_t R3d_GetDthDataType();
int32_t R3d_GetDthThreshUpdatePixel();
uint32_t R3d_GetDthThreshAddition();
uint32_t Rhd_GetDthDataType(int32_t intentType);
int32_t Rhd_GetDthThreshUpdatePixel();
uint32_t Rhd_GetDthThreshAddition();

DthMatrix* Dcds_CreateNormalDthData(const RscDthResMgr* res, const HtcJobInfo* htc, uint32_t mode, uint32_t orderType,
                                    int32_t colour, MgrMemMgr* mem);
// 64 matrix pointers and the distinct count, or null.
DthMatrix** Dcd_CreateDthData(uint32_t* distinct, const RscDthResMgr* res, const HtcJobInfo* htc, uint32_t mode,
                              int32_t intentType, const _QVS_CPR_JOB_SETTING* jobSetting, const CgrClrMgr* colours,
                              MgrMemMgr* mem);
template <class B>
DthOffset* Dcd_CreateDthOffData(const RscDthResMgr* res, const CgrClrMgr* colours, MgrMemMgr* mem);

struct DcdDthJob {
  const RscReadController* readController;
  int32_t areaNum;
  uint32_t mode;
  const HtcJobInfo* htc;
  const _QVS_CPR_HALFTONE_INFO* halftoneInfo;
  const _QVS_CPR_JOB_SETTING* jobSetting;
  const CgrClrMgr* colours;
  MgrMemMgr* mem;
};
// 0 or 91/0..91/4.
template <class B>
uint32_t Dcd_CreateDthDataMgr(DthAreaData** areas, const DcdDthJob* job);

// ---- Rastel2 slots ----
struct R2DthMgr {
  DthAreaData* slot[2];
};
R2DthMgr* R2d_CreateRASTEL2DthData(MgrMemMgr* mem);
uint32_t R2d_SetDthMgr(R2DthMgr* mgr, DthAreaData* area, uint32_t slot);
const DthMatrix* R2d_GetDthDataSingleInfo(const R2DthMgr* mgr, uint32_t slot, uint32_t colour);
const DthOffset* R2d_GetDthOffDataSingleInfo(const R2DthMgr* mgr, uint32_t slot, uint32_t colour);
// Column and row of pixel (x, y) inside the tiled matrix.
struct DthPosition {
  int32_t column, row;
};
void R2d_CalcDitherOffset(DthPosition* out, int32_t sizeH, int32_t sizeV, int32_t shiftH, int32_t shiftV,
                          int32_t offsetH, int32_t offsetV, int32_t x, int32_t y);

// Equal geometry (sizes, shifts, stored row) and every threshold of the
// sizeH x sizeV; a null matrix equals nothing.
bool Dcd_IsSameMatrix(const DthMatrix* a, const DthMatrix* b);

// The distinct matrices of the areas' first n halftone colours, areas outer
// and colours inner, a colour's matrix taken at its ink's output colour and
// the earliest equal one kept: `collected` gets them, index[a][k] each
// colour's number. The count, or 0 when a colour has no matrix or there are
// more than `max`. The areas (1 to 64) and their matrix lists must exist.
uint32_t Dcd_CollectDistinctMatrices(DthAreaData* const* areas, int32_t areaNum, uint32_t n, const CgrClrMgr* colours,
                                     const DthMatrix** collected, uint32_t max, uint32_t (*index)[kDthColors]);

// ---- RH dither record ----
inline constexpr uint32_t kRhMaxMatrices = 2048;
inline constexpr uint32_t kRhMaxWidth = 1200;
inline constexpr uint32_t kRhMaxHeight = 8192;
struct RhDthData {
  uint16_t matrixCount;
  uint32_t index[64][32];
  uint8_t* matrix[kRhMaxMatrices];  // little-endian u16 thresholds
  uint32_t matrixBytes[kRhMaxMatrices];
  uint32_t sizeH[kRhMaxMatrices], sizeV[kRhMaxMatrices], shiftH[kRhMaxMatrices], shiftV[kRhMaxMatrices];
  uint32_t offsetH[64][32], offsetV[64][32];
};
// 0 or 121/0..121/12.
template <class B>
uint32_t Rhd_CreateRHDthData(RhDthData* rec, DthAreaData* const* areas, int32_t areaNum, const CgrClrMgr* colours,
                             MgrMemMgr* mem);

}  // namespace zr::hte
