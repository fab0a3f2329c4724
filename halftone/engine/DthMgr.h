// Dither of a print mode by area and by colour. The mode names a dither
// read info and a dither-offset read info; each is either one resource or an
// area list naming one resource per area. For every area a dither resource
// manager holds one dither parser per dither-offset position (a dither switch
// resource may give each output colour a dither of its own; colours naming
// the same resource share one parser) and the area's dither-offset parser.
//
// Area lists and switch tables are checked to lie inside their resources.
#pragma once
#include <cstdint>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthRes.h"
#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"

namespace zr::hte {

inline constexpr uint32_t kDthInfoMajor = 48;
inline constexpr uint32_t kDthSwcMajor = 51;
inline constexpr uint32_t kDthSwcSignature = 51;
inline constexpr uint32_t kDthSwcForm = 52;
inline constexpr uint32_t kDthSwcColor = 53;
inline constexpr uint32_t kDthSwcColorCount = 55;
inline constexpr uint32_t kDthSwcAreas = 56;
inline constexpr uint32_t kDthSwcMalformed = 59;  // table outside the resource
inline constexpr int kDthMaxAreas = kMaxDitherAreas;
inline constexpr int kDthSlots = 32;

struct RscDthReadInfo {
  uint32_t area_num;  // 0xFFFFFFFF until filled
  uint32_t id[kDthMaxAreas];
};

struct RscDthOffReadInfo {
  uint32_t area_num;
  uint32_t id[kDthMaxAreas];
};

struct RscDthSwcParser {
  uint32_t color_num;
  uint32_t area_num;
  const uint8_t* table;  // color_num u16 resource numbers
};

struct RscDthResMgr {
  RscDthParser* dth[kDthSlots];  // by dither-offset position; slots may share
  RscDthOffParser* off;
  const CgrClrMgr* colours;
};

template <class B>
RscDthReadInfo* Rsc_GetDthReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem);
// Fills `info` from a dither area list, fetching each area's resource to
// classify it; 0, or non-zero for a refused list.
template <class B>
uint32_t Rsc_CreateDthChgResParser(const uint8_t* rsc, uint32_t size, RscDthReadInfo* info, RscCompareFn cmp,
                                   RscResMgr* res);
template <class B>
RscDthOffReadInfo* Rsc_GetDthoffReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem);
// 0 or 0xFFFFFFFF.
uint32_t Rsc_CreateDthoffChgResParser(const uint8_t* rsc, uint32_t size, RscDthOffReadInfo* info);
int32_t Rsc_GetDthChgResAreaNum(const RscDthReadInfo* info);        // -1 for null
int32_t Rsc_GetDthOffChgResAreaNum(const RscDthOffReadInfo* info);  // -1 for null
template <class B>
uint32_t Rsc_DeleteDthReadInfo(RscDthReadInfo* info, MgrMemMgr* mem);  // 480001 for null
template <class B>
uint32_t Rsc_DeleteDthOffReadInfo(RscDthOffReadInfo* info, MgrMemMgr* mem);  // 480002 for null

// One manager per area; areas with the same dither and dither-offset
// identifiers share one. Null on any failure.
template <class B>
RscDthResMgr** Rsc_CreateMultipleAreaDthResMgr(const RscDthReadInfo* info, const RscDthOffReadInfo* offInfo,
                                               const CgrClrMgr* colours, RscCompareFn cmp, RscResMgr* res,
                                               MgrMemMgr* mem);
template <class B>
RscDthResMgr* Rsc_CreateDthResMgr(uint32_t dthId, uint32_t offId, const CgrClrMgr* colours, RscCompareFn cmp,
                                  RscResMgr* res, MgrMemMgr* mem);
// Deletes each distinct parser once: 0, 480003 for null, or the first failure.
template <class B>
uint32_t Rsc_DeleteDthResMgr(RscDthResMgr* mgr, MgrMemMgr* mem);

// By output colour index; 0xFFFFFFFF for a null manager, a colour without a
// dither-offset position or an empty slot.
uint32_t Rsc_GetDthResMgrSizeH(const RscDthResMgr* m, int32_t color);
uint32_t Rsc_GetDthResMgrSizeV(const RscDthResMgr* m, int32_t color);
uint32_t Rsc_GetDthResMgrShiftH(const RscDthResMgr* m, int32_t color);
uint32_t Rsc_GetDthResMgrShiftV(const RscDthResMgr* m, int32_t color);
template <class B>
uint32_t Rsc_GetDthResMgrOffsetH(const RscDthResMgr* m, int32_t color);
template <class B>
uint32_t Rsc_GetDthResMgrOffsetV(const RscDthResMgr* m, int32_t color);
uint32_t Rsc_GetDthResMgrThresh(const RscDthResMgr* m, int32_t color, uint32_t x, uint32_t y);
// 1 same parser, 0 not, 0xFFFFFFFF when either colour has no position.
uint32_t Rsc_IsSameDth(const RscDthResMgr* m, int32_t a, int32_t b);

// Block and place of pixel (x, y) in a block-ordered matrix of blocks w x h,
// b blocks per row.
struct DthUbecPlace {
  uint32_t block;
  uint32_t place;
};
DthUbecPlace Rsc_UbecPlace(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t b);

template <class B>
RscDthSwcParser* Rsc_CreateDthSwcResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem);
// The resource number of a colour position; 0xFFFFFFFF (510053 stored) outside.
template <class B>
uint32_t Rsc_GetDthResNo(const RscDthSwcParser* p, uint32_t position);
uint32_t Rsc_GetDthSwcResAreaNum(const RscDthSwcParser* p);  // 0xFFFFFFFF for null
template <class B>
uint32_t Rsc_DeleteDthSwcResParser(RscDthSwcParser* p, MgrMemMgr* mem);  // 510001 for null

}  // namespace zr::hte
