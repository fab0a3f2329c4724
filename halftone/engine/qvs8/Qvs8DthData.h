// Dither data of the 16-colour build's command data: per intent a dither data
// manager holding, for each of up to six switching areas, one list of normal
// and UBEC dither data by output colour order and the area's dither offsets.
// The data are the print mode's dither matrices laid out the way the per-colour
// binarizer walks them (row by row, widened by the threshold update pixels, or
// in row pairs). Slots, also of different areas, that use one matrix share one
// record.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8Dither.h"
#include "halftone/engine/qvs8/Qvs8Read.h"

namespace zr::hte {

struct QvsDthData {
  int32_t size_h, size_v;
  uint32_t shift_h, shift_v;
  uint32_t* thresh;  // entries of `bytes` bytes; 16-bit entries two to a word, the first in the low half
  uint32_t stored_width;
  uint32_t bytes;
};

struct QvsUbecDthData {
  uint32_t block_w, block_h;
  uint32_t blocks_x, blocks_y;
  uint32_t shift_h, shift_v;
  uint32_t* thresh;  // per block element, blocks in order
  uint32_t* rank;    // the element's rank within its block
};

struct QvsDthList {
  QvsDthData* dth[kQvsColors];
  QvsUbecDthData* ubec[kQvsColors];
};

struct QvsDthOffData {
  int32_t off[kQvsColors][2];  // {horizontal, vertical}
};

struct QvsDthDataMgr {
  int32_t area_num;
  uint32_t dth_num;  // records built (shared ones not counted)
  QvsDthList* list[kQvsAreas];
  QvsDthOffData* off[kQvsAreas];
};

// What to build: 1 normal dither data, 2 UBEC dither data, 3 both.
inline constexpr uint32_t kQvsDthNormal = 1;
inline constexpr uint32_t kQvsDthUbec = 2;

inline constexpr uint32_t kQvsDthOddSize = 6951;

struct QvsDthShape {
  uint32_t order;      // 1 row by row, 2 row pairs
  uint32_t add;        // added to every threshold
  uint32_t bytes;      // 2 or 4 per entry
  uint32_t update;     // threshold update pixels (widening of order-1 rows)
  uint32_t ubec_code;  // UBEC block geometry: 1 the resource's, 2 4x4, 3 4x2, 4 2x4
  uint32_t type;       // kQvsDthNormal, kQvsDthUbec or both
};

QvsDthDataMgr* QVSCreateRASTEL2DthDataMgr(const QvsReadController* rc, int32_t intent, const QvsDthShape& shape,
                                          const CgrClrMgr* colours, MgrMemMgr* mem);
uint32_t QVSDeleteRASTEL2DthDataMgr(QvsDthDataMgr* m, MgrMemMgr* mem);  // 7311 for none

// The list of `area`, sharing records with `earlier` (the lists of the areas
// before it) and with earlier colours of the area.
QvsDthList* QVSCreateRASTEL2DthData(const QvsDthResMgr* res, QvsDthList* const* earlier, int32_t area,
                                    const QvsDthShape& shape, uint32_t* counter, const CgrClrMgr* colours,
                                    MgrMemMgr* mem);
uint32_t QVSDeleteRASTEL2DthData(QvsDthList** lists, MgrMemMgr* mem);  // 6901 for none

QvsDthData* CreateDthData(const QvsDthResMgr* res, const QvsDthShape& shape, int32_t area, uint32_t code,
                          MgrMemMgr* mem);
QvsUbecDthData* CreateUBECDthData(const QvsDthResMgr* res, const QvsDthShape& shape, int32_t area, uint32_t code,
                                  MgrMemMgr* mem);
QvsDthOffData* QVSCreateRASTEL2DthOffData(const QvsDthResMgr* res, int32_t area, const CgrClrMgr* colours,
                                          MgrMemMgr* mem);
uint32_t QVSDeleteRASTEL2DthOffData(QvsDthOffData* off, MgrMemMgr* mem);  // 7001 for none

// Entry i of a normal dither data's threshold array.
uint32_t QVSDthEntry(const QvsDthData* d, uint32_t i);

int32_t QVSGetRASTEL2DthAreaNum(const QvsDthDataMgr* m);
int32_t QVSGetRASTEL2DthDataNum(const QvsDthDataMgr* m);
// By area: a manager of one area serves every non-negative area from area 0.
QvsDthList* QVSGetRASTEL2DthDataMgrDthInfo(const QvsDthDataMgr* m, int32_t area);
QvsDthOffData* QVSGetRASTEL2DthDataMgrDthOffInfo(const QvsDthDataMgr* m, int32_t area);
QvsDthData* QVSGetRASTEL2DthDataMgrDthSingleInfo(const QvsDthDataMgr* m, int32_t area, int32_t order);
QvsUbecDthData* QVSGetRASTEL2DthDataMgrUBECSingleInfo(const QvsDthDataMgr* m, int32_t area, int32_t order);
const int32_t* QVSGetRASTEL2DthDataMgrDthOffSingleInfo(const QvsDthDataMgr* m, int32_t area, int32_t order);
QvsDthData* QVSGetRASTEL2DthDataSingleInfo(const QvsDthList* list, int32_t order);
QvsUbecDthData* QVSGetRASTEL2DthDataUBECSingleInfo(const QvsDthList* list, int32_t order);
const int32_t* QVSGetDthOffSingle(const QvsDthOffData* off, int32_t order);
// The distinct normal dither data of all areas (area by area, colours in
// order, first occurrence kept) into `out` (room for 96); their number.
int32_t QVSGetRASTEL2DthSingleInfoDataList(const QvsDthDataMgr* m, QvsDthData** out);
// Position of (area, order)'s data in `list`; -1 when it is not below the
// manager's dither count.
int32_t QVSSherchRASTEL2DthSingleInfoData(const QvsDthDataMgr* m, QvsDthData* const* list, int32_t length,
                                          int32_t area, int32_t order);

}  // namespace zr::hte
