// Dither resources of the 16-colour build. A print mode names a dither switch
// resource (a dither resource number per colour for each of up to six areas
// of the page) or a plain dither resource (one area, every colour), and a
// dither-offset resource. The manager holds one dither parser per area and
// dither-offset position; slots naming the same resource share one parser.
#pragma once
#include <cstdint>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/DthRes.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

inline constexpr uint32_t kQvsDthMgrNull = 4801;

struct QvsDthSwcParser {
  uint32_t color_num;
  uint32_t area_num;
  const uint8_t* table[kQvsAreas];  // color_num u16 numbers each; null past the count
};

struct QvsDthResMgr {
  int32_t area_num;
  RscDthParser* dth[kQvsAreas][kQvsColors];  // by area and output dither-offset order
  RscDthOffParser* off;
  const CgrClrMgr* colours;
};

// Null on failure (details 5151 signature, 5152 format, 5155 colours, 5156
// areas, 5159 a table outside the resource).
QvsDthSwcParser* QVSCreateDthSwcResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem);
// The resource number, or -1 (5154 area outside the count, 5153 colour outside).
int32_t QVSGetDthResNo(const QvsDthSwcParser* p, int32_t area, int32_t colour);
uint32_t QVSDeleteDthSwcResParser(QvsDthSwcParser* p, MgrMemMgr* mem);

// Details 5051 signature, 5052 type, 5055 type not the colour manager's format.
RscDthOffParser* QVSCreateDthOffResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp,
                                          const CgrClrMgr* colours, MgrMemMgr* mem);
// multiplier x size / divisor + addend of a colour's entry; which: 0
// horizontal, 3 vertical. -1 with 5053 (colour outside), 5054 (divisor 0).
int32_t GetDthOffset(const RscDthOffParser* p, int32_t area, int32_t colour, int32_t size, int32_t which);
int32_t QVSGetDthOffsetH(const RscDthOffParser* p, int32_t area, int32_t colour, int32_t size);
int32_t QVSGetDthOffsetV(const RscDthOffParser* p, int32_t area, int32_t colour, int32_t size);

QvsDthResMgr* QVSCreateDthResMgr(uint32_t dthNo, uint32_t offNo, const CgrClrMgr* colours, RscCompareFn cmp,
                                 RscResMgr* res, MgrMemMgr* mem);
// Deletes every distinct parser once, the offset parser, then the manager.
uint32_t QVSDeleteDthResMgr(QvsDthResMgr* m, MgrMemMgr* mem);

// By area and colour code; -1 for a null manager, an area outside the count,
// a code without a dither-offset order or an empty slot.
const RscDthParser* QVSGetDthParser(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrSizeH(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrSizeV(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrShiftH(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrShiftV(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrOffsetH(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrOffsetV(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrThresh(const QvsDthResMgr* m, int32_t area, uint32_t code, uint32_t x, uint32_t y);
int32_t QVSGetDthResMgrUBECBlockNum(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrUBECBlockNumH(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrUBECBlockNumV(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrUBECBlockSizeH(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthResMgrUBECBlockSizeV(const QvsDthResMgr* m, int32_t area, uint32_t code);
int32_t QVSGetDthUBECBlockNum(const RscDthParser* p);
int32_t QVSGetDthUBECBlockNumV(const RscDthParser* p);
// Threshold of element e of block b of W x H blocks, and in *order the rank
// of that element within its block; -1 when it cannot be answered.
int32_t QVSGetDthResMgrUBECThresh(const QvsDthResMgr* m, int32_t area, uint32_t code, int32_t block, int32_t element,
                                  int32_t w, int32_t h, int32_t* order);
// 1 same parser, 0 not, -1 when a code has no order or an area is outside.
int32_t QVSIsSameDth(const QvsDthResMgr* m, int32_t area1, uint32_t code1, int32_t area2, uint32_t code2);
int32_t QVSGetDthResAreaNum(const QvsDthResMgr* m);

}  // namespace zr::hte
