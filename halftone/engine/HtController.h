// The band engine of a job: the halftone controller owns the random state,
// the intermediate data, the colour-convert controller and the binarize
// controller, and runs each band through colour conversion, binarization and
// text enhancement (or conversion alone). The binarize controller holds the
// per-colour binarizer, which picks for every line, colour and print head the
// ink line, dither matrix and SML tables and calls the ordered-dither
// binarizer.
#pragma once
#include <cstdint>

#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/engine/BinarizeDither.h"
#include "halftone/engine/ColorCvtCtrl.h"
#include "halftone/engine/DataCtrl.h"
#include "halftone/engine/DataShift.h"
#include "halftone/engine/HtcJobInfo.h"
#include "halftone/engine/Rastel2Data.h"

namespace zr::hte {

// ---- per-colour binarizer ----
struct BzsEveryColor {
  uint32_t mode[32];  // 0 none, 1 ordered dither, 2 hybrid error diffusion
  uint32_t dotSetting;
  BzdDither* dither;
  void* hybrid[32];   // hybrid error-diffusion object per colour of mode 2 (BzhHybridED)
  R2DthMgr* dth;
  R2SmlData* sml;
  const CgrClrMgr* colours;
  DstDataShift* shift;
};

uint32_t Brz_CheckHtType(int32_t htType);
uint32_t Brz_GetBinarizeMode(int32_t outputType, int32_t htType, uint32_t index);
BzsEveryColor* Bzs_CreateBinarizeEveryColor(int32_t htType, int32_t outputType, uint32_t bitPerColor,
                                            uint32_t convertMode, uint32_t inkElement, const CgrClrMgr* colours,
                                            MgrMemMgr* mem);
// areas: the dither data of areaNum areas; sml0/sml1: SML entries per area of
// the first and (optional) second head.
uint32_t Bzs_SetBinarizeEveryColorData(BzsEveryColor* rec, uint32_t areaNum, DthAreaData* const* areas,
                                       DcsSmlEntry* const* sml0, DcsSmlEntry* const* sml1, MgrMemMgr* mem);
template <class B>
uint32_t Bzs_BinarizeEveryColor(BzsEveryColor* rec, IntIntermediateData* interm, RdmRandNum* random,
                                uint8_t* const* planes, int32_t* position, int32_t lineCount, int32_t vPosition,
                                const void* xmtpLut = nullptr);
uint32_t Bzs_GetHalftoneColorNum(const BzsEveryColor* rec);

// ---- binarize controller ----
struct BrzController {
  uint32_t kind;  // 1
  BzsEveryColor* bzs;
  uint32_t bitsPerColor;
  uint32_t pixelSize;  // scaled width rounded up to 8
};

BrzController* Brz_CreateBinarizeController(const _QVS_CPR_HALFTONE_INFO* halftone, const _QVS_CPR_OPTION_INFO* option,
                                            uint32_t convertMode, uint32_t width, uint32_t inkElement,
                                            const CgrClrMgr* colours, MgrMemMgr* mem);

// ---- halftone controller ----
struct HtController {
  RdmRandNum* random;
  IntIntermediateData* interm;
  CnvController* cnv;
  BrzController* brz;
  HtcJobInfo info;
  const CgrClrMgr* colours;
  CnvLutDataPort lutPort;
  uint32_t width;  // scaled width W
};

// The scaled width of a line of `hSizeMax` input columns.
int32_t Htc_ScaledWidth(int32_t hSizeMax, int32_t hExpansion);

template <class B>
HtController* Htc_CreateHtController(const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                                     const _QVS_CPR_OPTION_INFO* option, uint32_t* settings,
                                     const DclDutyHolder* holder, const _QVS_CPR_JOB_SETTING* jobSetting,
                                     const CgrClrMgr* colours, MgrMemMgr* mem);
const HtcJobInfo* Htc_GetJobInfo(const HtController* c);
uint32_t Htc_SetResourceData(HtController* c, const CnvUserColourTable* user, const DcmController* data,
                             MgrMemMgr* mem);
uint32_t Htc_SetColorCvtData(HtController* c, const DcmController* data);
template <class B>
uint32_t Htc_Halftone(HtController* c, uint8_t* const* output, int32_t* generateFlag, const uint8_t* const* input,
                      const uint8_t* const* intent, int32_t hSize, int32_t hOffset, int32_t vSize, int32_t vPosition);
uint32_t Htc_ConvertColor(HtController* c, void* const* inkBuffer, int32_t* startOffset, int32_t* dataSize,
                          const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize, int32_t hOffset,
                          int32_t vSize, int32_t vPosition);
uint32_t Htc_EndPage();
// One colour value (input_type 3 RGB or 4 CMYK) through LUT `index` into
// realOutputColours ink bytes: 0, 1520066 for a null controller or colour
// manager, 1520067 when the conversion fails.
uint32_t Htc_GetHalftoneColorConvertData(const HtController* c, const CgrClrMgr* colours, uint8_t* output,
                                         const uint8_t* input, int32_t inputType, uint32_t elementSize,
                                         uint32_t index, uint32_t realOutputColours);
// The host's BRS record: two pointer-sized words; only an empty one (first
// word null) is taken, which switches run-time BRS correction off.
struct HtcBrsFunc {
  void* word[2];
};
uint32_t Htc_SetBrs(HtController* c, const HtcBrsFunc* brs);
uint32_t Htc_SetDataShift(HtController* c, const _QVS_CPR_DATASHIFT_FUNC* shift);
uint32_t Htc_StartPage(HtController* c);
uint32_t Htc_GetWriteOutBufSize(const HtController* c, uint32_t colour);
uint32_t Htc_GetWriteInkBufSize(const HtController* c);
uint32_t Htc_GetHalftoneColorNum(const HtController* c);
uint32_t Htc_GetOutputColorOrder(const HtController* c, uint32_t code);

// ---- text enhancement ----
uint32_t Txe_IsTextEdge07Condition(const _QVS_CPR_HALFTONE_INFO* halftone, const CgrClrMgr* colours);
uint32_t Txe_SetTextEnhance(uint32_t* settings, uint32_t value, const _QVS_CPR_HALFTONE_INFO* halftone,
                            const CgrClrMgr* colours);
uint32_t Txe_TextEnhanceColor(uint32_t setting, int32_t pixelOffset, const uint8_t* const* input,
                              uint8_t* const* planes, int32_t hSize, int32_t hOffset, int32_t lines,
                              uint32_t halftoneColours, uint32_t black);
uint32_t Txe_TextEnhance(const HtController* c, const uint8_t* const* input, uint8_t* const* planes, int32_t hSize,
                         int32_t hOffset, int32_t lines);

}  // namespace zr::hte
