// The colour-convert controller of a job: picks the conversion mode from the
// image and halftone records (3D or 4D LUT, XMTP, or ink planes given
// directly), owns the converter of that mode and dispatches each band to it.
// Also the settings the interface stores for the converters in the
// instance's settings block, and the direct conversion of ink planes.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

struct CgrClrMgr;

// Words of the settings block besides those the converter reads.
inline constexpr uint32_t kCnvSetWPrintFlags = 7;
inline constexpr uint32_t kCnvSetWMax = 73;
inline constexpr uint32_t kCnvSetWMin = 74;
inline constexpr uint32_t kCnvSetWMaxRate = 75;
inline constexpr uint32_t kCnvSetWMinRate = 76;
inline constexpr uint32_t kCnvSetWRate = 77;
inline constexpr uint32_t kCnvWFlagCalcW = 1;
inline constexpr uint32_t kCnvWFlagReduction = 2;

// Defaults of a new instance's settings block (W-print off, no pattern
// dither, under-white off, reduction method unset, text enhance off).
void Cnv_SetQVSColorCvtWPrintParamDefaultValue(uint32_t* settings);

// The engine's wiring of the converter ports to its own managers.
struct CnvPorts {
  CnvMemoryPort memory;
  CnvColourPort colour;
};
void Cnv_MakePorts(CnvPorts* ports, MgrMemMgr* mem, const CgrClrMgr* colours);

using CnvDirectKernel = void (*)(uint32_t inks, uint32_t vExpansion, IntIntermediateData* interm, int32_t pixelOffset,
                                 int32_t elementSize, uint32_t hExpansion, const uint8_t* const* lines,
                                 const uint8_t* const* intents, int32_t intentOffset, uint32_t kind, int32_t first,
                                 int32_t end);
void Cnv_ColorConvertDirectExpand(uint32_t inks, uint32_t vExpansion, IntIntermediateData* interm, int32_t pixelOffset,
                                  int32_t elementSize, uint32_t hExpansion, const uint8_t* const* lines,
                                  const uint8_t* const* intents, int32_t intentOffset, uint32_t kind, int32_t first,
                                  int32_t end);

struct CnvDirect {
  CnvDirectKernel kernel;
  uint32_t kind;  // 0 plain, 1 XMTP
  uint32_t inkCount;
  int32_t pixelOffset, elementSize, intentOffset, hSizeMax;
  uint32_t hExpansion;
};

// The direct converter of a build for `inks` output colours: mode 5 plain ink
// planes, mode 6 XMTP ink planes. Null when the build's direct table has no
// row for the count, or no kernel for the expansion (reduction has none).
template <class B>
CnvDirect* Cnv_CreateColorCvtDirect(uint32_t mode, uint32_t inks, const CnvImageInfoView& image, uint32_t hExpansion,
                                    MgrMemMgr* mem);

struct CnvController {
  uint32_t mode;        // 1 3D, 2 4D, 4 XMTP, 5 direct, 6 direct XMTP
  uint32_t inkElement;  // of LUT conversion
  void* converter;      // ColorCvtClr (1, 2), XMTPColorCvt (4), CnvDirect (5, 6)
  CnvPorts ports;       // outlive the converter: both in engine memory
};

// Null on refusal; details 201/1 (image record) and 201/2 (input type).
template <class B>
CnvController* Cnv_CreateColorCvtController(const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                                            uint32_t* settings, const _QVS_CPR_JOB_SETTING* jobSetting,
                                            const CgrClrMgr* colours, MgrMemMgr* mem);
uint32_t Cnv_SetColorCvtData(CnvController* c, const CnvUserColourTable* userTable, const CnvLutDataPort* lutData);
// The XMTP LUT of slot `index` (an XMTPLutInfo) in mode 4, else null.
const void* Cnv_GetXMTPLutInfo(const CnvController* c, uint32_t index);
uint32_t Cnv_ColorConvert(CnvController* c, IntIntermediateData* interm, RdmRandNum* random,
                          const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize, int32_t hOffset,
                          int32_t vSize, int32_t vPosition);
uint32_t Cnv_ColorConvertDirect(CnvDirect* d, IntIntermediateData* interm, RdmRandNum* random,
                                const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize,
                                int32_t hOffset, int32_t vSize);

uint32_t Cnv_GetColorCvtMode(const CnvController* c);
uint32_t Cnv_GetInkQuantityElementSize(const CnvController* c);
uint32_t Cnv_GetColorCvtLutType(const CnvController* c);
uint32_t Cnv_IfUseLut(const CnvController* c);
uint32_t Cnv_GetColorCvtLutGridNum(const CnvController* c);
uint32_t Cnv_GetColorCvtTextEnhance(const CnvController* c);
int32_t Cnv_GetColorCvtPixelOffset(const CnvController* c);
uint32_t Cnv_GetColorConvertColorConvertData(const CnvController* c, uint8_t* out, const uint8_t* in,
                                             int32_t inputType, uint32_t elementSize, uint32_t index,
                                             uint32_t inkCount);

// Settings setters: 1 stored, 0 refused (nothing stored).
uint32_t Cnv_SetPatternDitherInfo(uint32_t* settings, int32_t area, const uint32_t* values, const CgrClrMgr* colours);
uint32_t Cnv_SetPixelUnderWhiteMode(uint32_t* settings, uint32_t value, int32_t inputType);
uint32_t Cnv_SetReductionMethod(uint32_t* settings, uint32_t value, int32_t hExpansion);
uint32_t Cnv_SetColorCvtWPrintOutputInfo(uint32_t* settings, const uint32_t* record);
// record: rate[32], wmin[32], w_max, w_min, rate.
uint32_t Cnv_SetColorCvtWPrintWInfo(uint32_t* settings, const uint32_t* record);
// 0 when the W-print settings may start a job (flags adjusted as the output
// mode needs), 1 otherwise.
uint32_t Cnv_CheckColorCvtWPrintParam(uint32_t* settings);

}  // namespace zr::hte
