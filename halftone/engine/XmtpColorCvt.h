// The monochrome-photo converter: every RGB pixel becomes one luminance value
// Y = (30 R + 59 G + 11 B) / 100, written as ink 0 of the intermediate data
// (0..255 for 8-bit ink quantities, 0..65280 for 16-bit). The inks come from
// the XMTP LUT folded into the SML rates, so the kernels read no table; they
// never write intents, which keep the zeros of their creation.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/XmtpLut.h"

namespace zr::hte {

struct CgrClrMgr;
struct DcmController;

// (interm, pixelStep, bytesPerSample, scaleRatio, inputLines, intentLines,
// firstColumn, endColumn): inputLines->planes holds {line 0 R, G, B, line 1
// R, G, B}; the intent lines are not read.
using XMTPColorCvtKernel = void (*)(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                    uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                                    const uint8_t* const* intentLines, int32_t firstColumn, int32_t endColumn);

void Cnv_XMTPConvertNormal(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                           uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                           const uint8_t* const* intentLines, int32_t firstColumn, int32_t endColumn);
void Cnv_XMTPConvertExpandH2NxV2(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                 uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                                 const uint8_t* const* intentLines, int32_t firstColumn, int32_t endColumn);
void Cnv_XMTPConvertNormal16bit(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                                const uint8_t* const* intentLines, int32_t firstColumn, int32_t endColumn);
void Cnv_XMTPConvertExpandH2NxV216bit(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                      uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                                      const uint8_t* const* intentLines, int32_t firstColumn, int32_t endColumn);

struct XMTPColorCvt {
  XMTPColorCvtKernel kernel[2];  // 0: the two lines differ, 1: the same picture
  const XMTPLutInfo* lutInfo[kXmtpIndexSlots];
  uint32_t pixelStep;
  uint32_t bytesPerSample;
  uint32_t intentStep;
  int32_t maxWidth;
  uint32_t scaleRatio;
};

// Null when colours is null, memory runs out, the job has no output colour,
// or the scale ratio is a reduction (the converter has no reducing kernels,
// so such a job is refused when it starts rather than at its first band).
XMTPColorCvt* Cnv_CreateColorCvtXMTP(const _QVS_CPR_IMAGE_INFO* image, uint32_t scaleRatio, uint32_t inkElement,
                                     const CgrClrMgr* colours, MgrMemMgr* mem);
// 0, or 1 for a null converter or when area 0 has no XMTP LUT.
uint32_t Cnv_SetColorCvtXMTPData(XMTPColorCvt* c, const DcmController* data);
const XMTPLutInfo* Cnv_GetColorCvtXMTPLutInfo(const XMTPColorCvt* c, uint32_t index);
uint32_t Cnv_ColorConvertXMTP(XMTPColorCvt* c, IntIntermediateData* interm, RdmRandNum* random,
                              const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize,
                              int32_t hOffset, int32_t vSize);

}  // namespace zr::hte
