// The band engine of the 16-colour build: the halftone controller (random
// state, intermediate data, this build's colour-conversion controller and
// binarize controller) and the every-colour binarizer, which takes its dither
// data line by line from the runtime dither (switching areas) and its SML
// tables from the runtime SML, per print head, and runs the engine core's
// ordered-dither kernels.
#pragma once
#include <cstdint>

#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/engine/BinarizeDither.h"
#include "halftone/engine/DataShift.h"
#include "halftone/engine/qvs8/Qvs8ColorCvt.h"
#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "halftone/engine/qvs8/Qvs8Runtime.h"

namespace zr::hte {

inline constexpr uint32_t kQvsBrzXmtp34 = 8401;
inline constexpr uint32_t kQvsBrzHtType34 = 8402;

struct QvsBnrzEveryColor {
  uint32_t mode[kQvsColors];  // 1 dither, 2 hybrid, 4 UBEC, 0 none
  BzdDither* dither;
  QvsRuntimeDither* dth;
  QvsRuntimeSml* sml;
  const CgrClrMgr* colours;
  DstDataShift* shift;
  uint32_t bits;             // 1 or 2 per pixel
  uint32_t* wide[kQvsIntents];  // rates widened to three per level for 2-bit output
  void* hybrid[kQvsColors];     // hybrid error-diffusion objects of mode-2 colours
};

struct QvsBrzController {
  uint32_t kind;  // 1: every colour
  QvsBnrzEveryColor* bzs;
  uint32_t bits;
  uint32_t pixel_size;
};

struct QvsHtController {
  RdmRandNum* random;
  IntIntermediateData* interm;
  QvsColorCvtCtrl* cnv;
  QvsBrzController* brz;
  const int32_t* intent_info;
  bool xmtp_first_mode_only;  // one XMTP LUT info for the binarizer (QVSHtc_GetBinarizeXmtp)
  const QvsRastel2Data* r2;
  const CgrClrMgr* colours;
  MgrMemMgr* mem;
  CnvLutDataPort lut_port;
  uint32_t width;
};

// Intermediate data: null for a count or width below 1, an element size
// other than 1 or 2 or an intent flag above 1.
IntIntermediateData* QVSCreateIntermediateData(int32_t inks, int32_t width, int32_t element, int32_t intent,
                                               const uint32_t* inkOff, uint32_t clearPos, MgrMemMgr* mem);
// 0 stored, 1 refused (the stored method stays).
uint32_t QVSSetReductionMethod(IntIntermediateData* interm, int32_t method);

QvsBrzController* QVSCreateBinarizeController(const _QVS_HALFTONE_INFO* ht, const _QVS_OPTION_INFO* option,
                                              uint32_t convertMode, uint32_t width, uint32_t element,
                                              const CgrClrMgr* colours, MgrMemMgr* mem);
QvsBnrzEveryColor* QVSCreateBinarizeEveryColor(int32_t htType, int32_t outputType, uint32_t bitPerColor,
                                               uint32_t convertMode, uint32_t element, const CgrClrMgr* colours,
                                               MgrMemMgr* mem);
uint32_t QVSSetBinarizeEveryColorData(QvsBnrzEveryColor* b, const QvsRastel2Data* r2, const CgrClrMgr* colours,
                                      MgrMemMgr* mem);
// Output buffer of line l, head h, halftone colour c: out[(h x vSize + l) x n + c].
// xmtp: the XMTP LUT info of each switch position (the list is required; the
// XMTP grey converter's colours need their position's info, the others none).
uint32_t QVSBinarizeEveryColor(QvsBnrzEveryColor* b, IntIntermediateData* interm, RdmRandNum* random,
                               uint8_t* const* out, int32_t* generate, int32_t vSize, int32_t vPosition,
                               const XMTPLutInfo* const* xmtp);
// One hybrid error-diffusion object per colour of mode 2, from the loaded
// SML tables of both intents; 1 when no colour got one.
uint32_t QVSSetHybridEDBinarize(QvsBnrzEveryColor* b, const _QVS_HALFTONE_INFO* ht, uint32_t convertMode,
                                uint32_t element, const IntIntermediateData* interm, RdmRandNum* random,
                                MgrMemMgr* mem);
// mode 0 creates the page's switching information, 1 resets it.
uint32_t QVSSetHtSwitchPos(QvsBrzController* c, const int32_t* pos, uint32_t mode, MgrMemMgr* mem);
// 1 when every halftone colour is halftoned in the printer from UBEC tables.
uint32_t QVSIfUseUBEC(const QvsBrzController* c);

// The XMTP LUT infos that the halftone call hands to the binarizer, by
// switch position: each print mode's (the first's for a mode without one);
// in the older generation one info at both positions, the first mode's with
// the XMTP grey converter and none with any other. Nulls before the command
// data are set.
void QVSHtc_GetBinarizeXmtp(const QvsHtController* ht, const XMTPLutInfo* list[kQvsIntents]);

// The Rastel2 builder's settings of a controller.
QvsRastel2Settings QVSGetRastel2Settings(const QvsHtController* ht);

}  // namespace zr::hte
