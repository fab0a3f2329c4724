/*
 * Turns bands of input pixels into packed halftone planes for one job. Htc_CreateHtController
 * builds the chain of colour converter, intermediate ink buffer, random numbers and per-colour
 * binarizer; the dither data must be set before the first band, and Htc_StartPage resets the error
 * lines for a page. Htc_Halftone then takes each band through conversion, binarization and text
 * enhancement, with the intermediate buffer carrying ink quantities from the first step to the
 * second. Htc_ConvertColor stops after conversion and hands out the ink itself.
 */
#include "halftone/engine/HtController.h"

#include <cstring>
#include <type_traits>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/hybrid/HybridEngine.h"

namespace zr::hte {

// ---- per-colour binarizer --------------------------------------------------------

uint32_t Brz_CheckHtType(int32_t htType) { return (htType == 3 || htType == 5 || htType == 6) ? 0 : 1; }

namespace {
// Output types whose every colour is halftoned by hybrid error diffusion.
constexpr int32_t kHybridRanges[][2] = {{0, 10}, {12, 20}, {24, 31}, {33, 43}, {45, 54}, {56, 62}, {1008, 1016}};
}  // namespace

// Picks how one colour is binarized: 1 is ordered dither, 2 hybrid error diffusion, and 0 no
// method, which makes Bzs_BinarizeEveryColor fail the band. Type 3 gives 1 for each output type,
// while types 5 and 6 need one inside the ranges: 10 gives 2, but 11 falls in the gap before 12
// and gives 0.
uint32_t Brz_GetBinarizeMode(int32_t outputType, int32_t htType, uint32_t index) {
  if (index > 31) return 0;
  if (htType != 5 && htType != 6) return htType == 3 ? 1 : 0;
  for (const auto& r : kHybridRanges)
    if (outputType >= r[0] && outputType <= r[1]) return 2;
  return 0;
}

// Needs 1 to 32 halftone colours and all four helper objects, or returns null. A colour of mode 0
// does not stop the creation; it shows only when a band is binarized. The colour manager is kept
// as a pointer and must outlive the record.
BzsEveryColor* Bzs_CreateBinarizeEveryColor(int32_t htType, int32_t outputType, uint32_t bitPerColor,
                                            uint32_t convertMode, uint32_t inkElement, const CgrClrMgr* colours,
                                            MgrMemMgr* mem) {
  if (colours == nullptr || Brz_CheckHtType(htType) != 0) return nullptr;
  auto* rec = static_cast<BzsEveryColor*>(Mgr_AllocMem(mem, sizeof(BzsEveryColor)));
  if (rec == nullptr) return nullptr;
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (n == 0 || n > 32) return nullptr;
  for (uint32_t i = 0; i < n; ++i) rec->mode[i] = Brz_GetBinarizeMode(outputType, htType, i);
  rec->dotSetting = bitPerColor;
  rec->dither = Bzd_CreateBinarizeDither(convertMode, inkElement, bitPerColor, mem);
  rec->dth = R2d_CreateRASTEL2DthData(mem);
  rec->sml = R2s_CreateRASTEL2SmlData(nullptr, mem);
  rec->shift = Dst_CreateDataShift(nullptr, nullptr, mem);
  rec->colours = colours;
  if (rec->dither == nullptr || rec->dth == nullptr || rec->sml == nullptr || rec->shift == nullptr) return nullptr;
  return rec;
}

// Fills both area slots that the line loop reads. After a failure part-way the slots set so far
// keep their new data, so the record is ready only after a result of 0.
uint32_t Bzs_SetBinarizeEveryColorData(BzsEveryColor* rec, uint32_t areaNum, DthAreaData* const* areas,
                                       DcsSmlEntry* const* sml0, DcsSmlEntry* const* sml1, MgrMemMgr* mem) {
  if (rec == nullptr || areas == nullptr || sml0 == nullptr || areaNum < 1) return 1;
  // With one area both slots take area 0; with two or more, slot 1 takes area 1 and further areas
  // are not used.
  const uint32_t second = areaNum >= 2 ? 1 : 0;
  if (R2d_SetDthMgr(rec->dth, areas[0], 0) != 0 || R2d_SetDthMgr(rec->dth, areas[second], 1) != 0) return 1;
  const uint32_t element = rec->dither->inkElementSize;
  for (uint32_t area = 0; area < 2; ++area) {
    const uint32_t a = area == 0 ? 0 : second;
    const DcsSmlEntry* head0 = sml0[a];
    if (head0 == nullptr) return 1;
    // Index 1 falls back to the first entry when the area has no second one, so both indexes are
    // filled; two different entries must also pass the coordination check.
    const DcsSmlEntry* head1 = (sml1 != nullptr && sml1[a] != nullptr) ? sml1[a] : head0;
    if (head1 != head0 && Dcs_CheckCoordinationSml(head0->sml, head1->sml) != 0) return 1;
    if (R2s_SetSmlData(rec->sml, head0, static_cast<int32_t>(area), 0, element, rec->colours, mem) != 0 ||
        R2s_SetSmlData(rec->sml, head1, static_cast<int32_t>(area), 1, element, rec->colours, mem) != 0)
      return 1;
  }
  return 0;
}

uint32_t Bzs_GetHalftoneColorNum(const BzsEveryColor* rec) {
  return rec == nullptr ? 0 : Cgr_GetHalftoneColorNum(rec->colours);
}

// Binarizes one or two lines, each colour on its own and once per head. For each colour it finds
// the ink buffer, the Sml tables of both areas and the dither matrix, and passes them to the
// routine for the colour's mode. A failure ends the band at once with 1, and planes written before
// it keep their new content.
template <class B>
uint32_t Bzs_BinarizeEveryColor(BzsEveryColor* rec, IntIntermediateData* interm, RdmRandNum* random,
                                uint8_t* const* planes, int32_t* position, int32_t lineCount, int32_t vPosition,
                                const void* xmtpLut) {
  if (rec == nullptr || interm == nullptr || random == nullptr || planes == nullptr) return 1;
  if (lineCount != 1 && lineCount != 2) return 1;
  const CgrClrMgr* colours = rec->colours;
  const uint32_t hc = Cgr_GetHalftoneColorNum(colours), lutNum = Cgr_GetLutColorNum(colours);
  if (hc == 0 || lutNum == 0) return 1;
  const uint32_t ditherMode = Bzd_GetDitherMode(rec->dither);
  const uint32_t element = rec->dither->inkElementSize;
  for (int32_t L = 0; L < lineCount; ++L) {
    const int32_t y = vPosition + L;
    if (Dst_DataShiftGetCorrection(rec->shift, y) != 0) return 1;
    // Every LUT colour must print on this line, whether or not this build
    // halftones it: a colour without an output code or without a head fails
    // the band before any colour is written.
    for (uint32_t c = 0; c < lutNum; ++c) {
      if (Cgr_GetOutputColorCode(colours, static_cast<int32_t>(c)) == kAbsent) return 1;
      const uint32_t heads = Dst_GetUseHeadNum<B>(rec->shift, y, c);
      if (heads != 1 && heads != 2) return 1;
    }
    if (R2s_BrsGetCorrection(rec->sml) != 0 && rec->sml->brs.on == 0) return 1;
    Rdm_GetRandNum(random, static_cast<uint32_t>(y));
    int32_t first = 0, width = 0;
    if (Int_GetWrittenArea(interm, &first, &width) != 0) return 1;
    for (uint32_t k = 0; k < hc; ++k) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(k));
      const uint32_t out = Cgr_GetOutputColorOrder(colours, code & 0xFF);
      // In dither mode 4 every colour reads ink buffer 0. An absent code is caught only on the
      // next line, after both lookups have run with its low byte 255; their results are then
      // dropped.
      const uint32_t lutOrder = ditherMode == 4 ? 0 : Cgr_GetLutColorOrder(colours, code & 0xFF);
      if (code == kAbsent || out >= lutNum || lutOrder >= lutNum) return 1;
      const void* ink = Int_GetInkQuantityBuf(interm, static_cast<int32_t>(lutOrder), L);
      const void* intent = Int_GetIntentBuf(interm, L);
      const uint32_t heads = Dst_GetUseHeadNum<B>(rec->shift, y, out);
      if (heads != 1 && heads != 2) return 1;
      for (uint32_t h = 0; h < heads; ++h) {
        const uint32_t rate = Dst_GetUseSmlRate<B>(rec->shift, y, out, h);
        const uint32_t nozzle = Dst_GetUseNozzleNumber<B>(rec->shift, y, out, h);
        const SmlColorData* tables[2] = {nullptr, nullptr};
        // The index heads - 1 selects entry 0 on lines with one head and entry 1 on lines with
        // two, which is why Bzs_SetBinarizeEveryColorData fills both. The table is read last,
        // after preparation and correction have worked on the same object.
        for (int32_t area = 0; area < 2; ++area) {
          if (R2s_PrepareEveryLineSml(rec->sml, area, heads - 1, colours) != 0) return 1;
          if (R2s_CorrectBrs(rec->sml, code, static_cast<int32_t>(nozzle), area, heads - 1, colours) != 0) return 1;
          tables[area] = R2s_GetSmlTable(rec->sml, code, area, heads - 1, rate, static_cast<int32_t>(ditherMode),
                                         element, colours, xmtpLut);
          if (tables[area] == nullptr) return 1;
        }
        const DthMatrix* matrix = R2d_GetDthDataSingleInfo(rec->dth, 0, out);
        const DthOffset* offset = R2d_GetDthOffDataSingleInfo(rec->dth, 0, out);
        if (matrix == nullptr || offset == nullptr) return 1;
        uint8_t* plane = planes[(h * static_cast<uint32_t>(lineCount) + static_cast<uint32_t>(L)) * hc + k];
        if (rec->mode[k] == 2) {
          if (Bzh_BinarizeHybridED(static_cast<BzhHybridED*>(rec->hybrid[k]), plane, 0,
                                   static_cast<const uint8_t*>(ink), static_cast<const uint8_t*>(intent), first, width,
                                   matrix, offset, tables, nozzle, static_cast<int32_t>(heads),
                                   static_cast<int32_t>(h), y, random) != 0)
            return 1;
          continue;
        }
        if (rec->mode[k] != 1) return 1;
        if (Bzd_BinarizeDither(rec->dither, plane, 0, ink, intent, first, static_cast<uint32_t>(width), matrix, offset,
                               tables, nozzle) != 0)
          return 1;
      }
      // Done once after the head loop, so every head of the line has been binarized before the
      // colour's vertical position is set to y.
      if (rec->mode[k] == 2 && Bzh_SetHybridEDVPostion(static_cast<BzhHybridED*>(rec->hybrid[k]), y) != 0) return 1;
    }
  }
  if (position != nullptr) *position = -1;
  return 0;
}

// ---- binarize controller ----------------------------------------------------------

BrzController* Brz_CreateBinarizeController(const _QVS_CPR_HALFTONE_INFO* halftone, const _QVS_CPR_OPTION_INFO* option,
                                            uint32_t convertMode, uint32_t width, uint32_t inkElement,
                                            const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (halftone == nullptr || option == nullptr || colours == nullptr) return nullptr;
  const auto b = static_cast<uint32_t>(halftone->bit_per_color);
  // A bit_per_color of 34 works only with halftone type 3 and is refused for convert modes 4 and
  // 6.
  if ((convertMode == 4 || convertMode == 6) && b == 34) return nullptr;
  if (b == 34 ? halftone->ht_type != 3 : Brz_CheckHtType(halftone->ht_type) != 0) return nullptr;
  auto* c = static_cast<BrzController*>(Mgr_AllocMem(mem, sizeof(BrzController)));
  if (c == nullptr) return nullptr;
  c->kind = 1;
  c->bzs = Bzs_CreateBinarizeEveryColor(halftone->ht_type, halftone->output_type, b, convertMode, inkElement, colours,
                                        mem);
  if (c->bzs == nullptr) return nullptr;
  // The low four bits are the depth in the plane: 34 is 0x22 and 66 is 0x42, so both give 2 bits,
  // the same as a plain 2.
  c->bitsPerColor = b & 15;
  // Rounded up to a multiple of 8, so that a line fills whole bytes: a width of 4961 becomes 4968.
  c->pixelSize = (width + 7) & ~7u;
  return c;
}

// ---- halftone controller --------------------------------------------------------------

int32_t Htc_ScaledWidth(int32_t hSizeMax, int32_t hExpansion) {
  // The expansion holds a multiplier in its low half and a signed divisor in its high half, where
  // 0 means no division. The quotient is rounded up: 4961 with 0x00020001 gives (4961 + 1) / 2 =
  // 2481. The product is formed in 64 bits, and a result below 0 or above INT32_MAX becomes -1,
  // which the creator refuses together with 0.
  const int64_t m = hExpansion & 0xFFFF;
  const int64_t d = static_cast<int16_t>(static_cast<uint32_t>(hExpansion) >> 16);
  const int64_t w = d == 0 ? hSizeMax * m : (hSizeMax * m + d - 1) / d;
  return w > INT32_MAX || w < 0 ? -1 : static_cast<int32_t>(w);
}

// Creates the parts in the order of their needs: the converter settles the convert mode and ink
// element size, for which the binarizer and the intermediate buffer are then built. A part that
// cannot be made gives null. The controller keeps the colour manager pointer, so the manager must
// outlive it.
template <class B>
HtController* Htc_CreateHtController(const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                                     const _QVS_CPR_OPTION_INFO* option, uint32_t* settings,
                                     const DclDutyHolder* holder, const _QVS_CPR_JOB_SETTING* jobSetting,
                                     const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (image == nullptr || halftone == nullptr || settings == nullptr || colours == nullptr || holder == nullptr ||
      holder->clearFlags == nullptr)
    return nullptr;
  const uint32_t clearRaw = Cgr_GetLutColorOrder(colours, 10);
  const uint32_t lutNum = Cgr_GetLutColorNum(colours);
  uint32_t inkOff[32] = {};
  // The first clear flag decides which inks are marked off. Flags 1, 3 and 5 mark none but accept
  // only input types 3 and 4; flag 2 marks the colour with code 10, and flag 4 every other lookup
  // colour. With five colours and code 10 at order 4, flag 4 gives 1, 1, 1, 1, 0.
  switch (holder->clearFlags[0]) {
    case 1:
    case 3:
    case 5:
      if (image->input_type != 3 && image->input_type != 4) return nullptr;
      break;
    case 2:
      if (clearRaw < 32) inkOff[clearRaw] = 1;
      break;
    case 4:
      for (uint32_t k = 0; k < lutNum && k < 32; ++k) inkOff[k] = k == clearRaw ? 0 : 1;
      break;
    default: break;
  }
  CnvController* cnv = Cnv_CreateColorCvtController<B>(image, halftone, settings, jobSetting, colours, mem);
  if (cnv == nullptr) return nullptr;
  const uint32_t mode = Cnv_GetColorCvtMode(cnv), e = Cnv_GetInkQuantityElementSize(cnv);
  if (e == 0) return nullptr;
  const int32_t W = Htc_ScaledWidth(image->h_size_max, halftone->h_expansion);
  if (W < 1) return nullptr;
  BrzController* brz =
      Brz_CreateBinarizeController(halftone, option, mode, static_cast<uint32_t>(W), e, colours, mem);
  if (brz == nullptr) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n == 0) return nullptr;
  // Adapts the memory manager to the port that the buffer and random-number creators take. The
  // manager's size is 32 bits, so a larger request gets null instead of a truncated, too small
  // block. The port is a local and serves only while this function runs.
  CnvMemoryPort memory{mem, [](void* m, std::size_t bytes) -> void* {
                         return bytes > 0xFFFFFFFFu ? nullptr
                                                    : Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(bytes));
                       }};
  // The build decides the line length; the buffers are allocated here, once.
  // The plain creator's length rule is the 32-colour build's own.
  const int32_t hasIntent = image->intent_offset > 0 ? 1 : 0;
  const auto normalise = static_cast<uint32_t>(image->image_normalize);
  IntIntermediateData* interm = nullptr;
  if constexpr (std::is_same_v<B, CprBuild>) {
    interm = Int_CreateIntermediateData(static_cast<int32_t>(n), W, static_cast<int32_t>(e), hasIntent, inkOff,
                                        clearRaw, normalise, &memory);
  } else {
    interm = Int_CreateIntermediateDataWithLength(static_cast<int32_t>(n), W,
                                                  B::IntermLineLength(W, static_cast<int32_t>(e)),
                                                  static_cast<int32_t>(e), hasIntent, inkOff, clearRaw, normalise,
                                                  &memory);
  }
  if (interm == nullptr) return nullptr;
  if (settings[kCnvSetReductionMethod] != 0xFFFFFFFFu) Int_SetReductionMethod(interm, settings[kCnvSetReductionMethod]);
  RdmRandNum* random = Rdm_CreateRandNum(&memory);
  auto* c = static_cast<HtController*>(Mgr_AllocMem(mem, sizeof(HtController)));
  if (random == nullptr || c == nullptr) return nullptr;
  // Filled only after every part exists, so a caller never gets a half-built controller.
  c->random = random;
  c->interm = interm;
  c->cnv = cnv;
  c->brz = brz;
  c->colours = colours;
  c->width = static_cast<uint32_t>(W);
  c->info.needLut = Cnv_IfUseLut(cnv);
  c->info.lutType = Cnv_GetColorCvtLutType(cnv);
  c->info.lutGridNum = Cnv_GetColorCvtLutGridNum(cnv);
  c->info.colorConvertMode = mode;
  c->info.smlGradNum = 256;
  c->info.dthDataType = 1;
  c->info.dthUpdatePixel = kBzdUpdatePixel;
  c->info.dthThreshAddition = Bzd_GetDthThreshAddition(brz->bzs->dither);
  c->info.dthDataBytes = 2;
  return c;
}

const HtcJobInfo* Htc_GetJobInfo(const HtController* c) { return c == nullptr ? nullptr : &c->info; }

namespace {
const ColorCvtLutInfo* Lut3D(const void* ctx, uint32_t i) { return Dcm_GetLut3DData(static_cast<const DcmController*>(ctx), i); }
const ColorCvtLutInfo* Lut4D(const void* ctx, uint32_t i) { return Dcm_GetLut4DData(static_cast<const DcmController*>(ctx), i); }
}  // namespace

// The converter is given the port's address, so the port lives in the controller and not on the
// stack. It holds the data as a bare pointer, which has to stay valid for as long as the port is
// used.
uint32_t Htc_SetColorCvtData(HtController* c, const DcmController* data) {
  if (c == nullptr) return 1520021;
  c->lutPort = {data, &Lut3D, &Lut4D, &Dcl_PortRebuildGridPos, &Dcl_PortSrcLutGridPosIndex, &Dcl_PortInterpolate};
  return Cnv_SetColorCvtData(c->cnv, nullptr, &c->lutPort) != 0 ? 1520022 : 0;
}

// Gives the converter its data as Htc_SetColorCvtData does, with user tables added, then loads the
// binarizer. The converter comes first, so 1520023 means that it already has the new data while
// the binarizer is not fully loaded.
uint32_t Htc_SetResourceData(HtController* c, const CnvUserColourTable* user, const DcmController* data,
                             MgrMemMgr* mem) {
  if (c == nullptr) return 1520021;
  c->lutPort = {data, &Lut3D, &Lut4D, &Dcl_PortRebuildGridPos, &Dcl_PortSrcLutGridPosIndex, &Dcl_PortInterpolate};
  if (Cnv_SetColorCvtData(c->cnv, user, &c->lutPort) != 0) return 1520022;
  if (data == nullptr || Bzs_SetBinarizeEveryColorData(c->brz->bzs, data->count, data->dth, data->sml[0],
                                                       data->sml[1], mem) != 0)
    return 1520023;
  return 0;
}

// The order of the steps is fixed: conversion fills the buffer that binarization reads, and text
// enhancement comes last because it overwrites pixels of the finished planes. vSize must be 1 or
// 2; the binarizer checks this, so a band of 3 lines that passes conversion comes back as 1520054.
template <class B>
uint32_t Htc_Halftone(HtController* c, uint8_t* const* output, int32_t* generateFlag, const uint8_t* const* input,
                      const uint8_t* const* intent, int32_t hSize, int32_t hOffset, int32_t vSize, int32_t vPosition) {
  if (c == nullptr) return 1520051;
  if (hSize < 0 || hOffset < 0 || vPosition < 0) return 1520052;
  if (Cnv_ColorConvert(c->cnv, c->interm, c->random, input, intent, hSize, hOffset, vSize, vPosition) != 0)
    return 1520053;
  if (c->brz == nullptr || c->brz->kind != 1 ||
      Bzs_BinarizeEveryColor<B>(c->brz->bzs, c->interm, c->random, output, generateFlag, vSize, vPosition,
                                Cnv_GetXMTPLutInfo(c->cnv, 0)) != 0)
    return 1520054;
  if (Txe_TextEnhance(c, input, output, hSize, hOffset, vSize) != 0) return 1520055;
  return 0;
}

// Gives the caller ink quantities instead of halftone planes, and works only when the job uses a
// lookup table. Int_GetWrittenArea is the last test in the condition that fills the caller's
// offset and size, so it runs only once those pointers are known to be non-null.
uint32_t Htc_ConvertColor(HtController* c, void* const* inkBuffer, int32_t* startOffset, int32_t* dataSize,
                          const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize, int32_t hOffset,
                          int32_t vSize, int32_t vPosition) {
  if (c == nullptr) return 1520061;
  if (hSize < 0 || hOffset < 0 || vPosition < 0) return 1520062;
  if (Cnv_IfUseLut(c->cnv) != 1) return 1520063;
  if (Cnv_ColorConvert(c->cnv, c->interm, c->random, input, intent, hSize, hOffset, vSize, vPosition) != 0)
    return 1520064;
  const uint32_t e = Int_GetInkElementSize(c->interm);
  const int32_t n = Int_GetInkNum(c->interm);
  if (inkBuffer == nullptr || startOffset == nullptr || dataSize == nullptr || (e != 1 && e != 2) || n == 0 ||
      Int_GetWrittenArea(c->interm, startOffset, dataSize) != 0)
    return 1520065;
  const bool xmtp = Cnv_GetColorCvtMode(c->cnv) == 4;
  for (int32_t l = 0; l < vSize; ++l) {
    for (int32_t i = 0; i < (xmtp ? 1 : n); ++i) {
      const void* src = e == 1 ? static_cast<const void*>(Int_GetInkQuantityBuf8(c->interm, i, l))
                               : static_cast<const void*>(Int_GetInkQuantityBuf16(c->interm, i, l));
      void* dst = inkBuffer[l * n + i];
      if (src == nullptr || dst == nullptr) continue;
      // The span keeps its place in the line: start 100, size 50 and 2-byte elements copy bytes
      // 200 to 299.
      std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(*startOffset) * e,
                  static_cast<const uint8_t*>(src) + static_cast<size_t>(*startOffset) * e,
                  static_cast<size_t>(*dataSize) * e);
    }
  }
  return 0;
}

uint32_t Htc_EndPage() { return 0; }

uint32_t Htc_GetHalftoneColorConvertData(const HtController* c, const CgrClrMgr* colours, uint8_t* output,
                                         const uint8_t* input, int32_t inputType, uint32_t elementSize,
                                         uint32_t index, uint32_t realOutputColours) {
  if (c == nullptr || colours == nullptr) return 1520066;
  return Cnv_GetColorConvertColorConvertData(c->cnv, output, input, inputType, elementSize, index,
                                             realOutputColours) != 0
             ? 1520067
             : 0;
}

uint32_t Htc_SetBrs(HtController* c, const HtcBrsFunc* brs) {
  if (c == nullptr) return 1520031;
  if (c->brz == nullptr || c->brz->kind != 1) return 1520032;
  // A record with its first word set is refused; in the accepted cases null is passed on, so
  // nothing from brs reaches the binarizer.
  if (brs != nullptr && brs->word[0] != nullptr) return 1520032;
  return R2s_SetBrsRuntimeSml(c->brz->bzs->sml, nullptr) != 0 ? 1520032 : 0;
}

uint32_t Htc_SetDataShift(HtController* c, const _QVS_CPR_DATASHIFT_FUNC* shift) {
  if (c == nullptr) return 1520011;
  if (c->brz == nullptr || c->brz->kind != 1) return 1520012;
  return Dst_SetDataShiftDataShift(c->brz->bzs->shift, shift) != 0 ? 1520012 : 0;
}

// Hybrid colours start every page from error lines seeded for line 0 (a
// colour without its object fails at its first band, not here); ordered
// dither keeps no state from page to page.
uint32_t Htc_StartPage(HtController* c) {
  if (c == nullptr) return 1520041;
  if (c->brz == nullptr) return 1520043;
  Bzs_ResetErrorBufferBinarizeEveryColor(c->brz->bzs, c->random);
  return 0;
}

// Bytes for one colour on one line, with q pixels to a byte: 4968 pixels at 2 bits give q = 4 and
// 1242 bytes. A null controller gives 0.
uint32_t Htc_GetWriteOutBufSize(const HtController* c, uint32_t) {
  if (c == nullptr || c->brz == nullptr) return 0;
  const uint32_t b = c->brz->bitsPerColor, P = c->brz->pixelSize;
  if (b == 0 || P == 0) return 0;
  const uint32_t q = 8 / b;
  return (P + q - 1) / q;
}

uint32_t Htc_GetWriteInkBufSize(const HtController* c) {
  if (c == nullptr) return 0;
  const auto L = static_cast<uint32_t>(Int_Get1Color1LinePixelSize(c->interm));
  return L * Cnv_GetInkQuantityElementSize(c->cnv);
}

uint32_t Htc_GetHalftoneColorNum(const HtController* c) { return c == nullptr ? 0 : Cgr_GetHalftoneColorNum(c->colours); }
uint32_t Htc_GetOutputColorOrder(const HtController* c, uint32_t code) {
  return c == nullptr ? kAbsent : Cgr_GetOutputColorOrder(c->colours, code);
}

// ---- text enhancement ------------------------------------------------------------

uint32_t Txe_IsTextEdge07Condition(const _QVS_CPR_HALFTONE_INFO* halftone, const CgrClrMgr* colours) {
  // Indexed by the output colour count less one, so 1, 4 and 5 colours qualify and 2 and 3 do not.
  static constexpr uint32_t kByCount[5] = {1, 0, 0, 1, 1};
  if (halftone == nullptr || static_cast<uint32_t>(halftone->h_expansion) != kCnvHalving) return 0;
  const int32_t b = halftone->bit_per_color;
  if (b != 2 && b != 34 && b != 66) return 0;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  return (n >= 1 && n <= 5) ? kByCount[n - 1] : 0;
}

// Returns 1 when the value is stored, or 0 with the settings left as they were. Value 0 needs no
// condition, 3 needs the edge condition, and other values are refused.
uint32_t Txe_SetTextEnhance(uint32_t* settings, uint32_t value, const _QVS_CPR_HALFTONE_INFO* halftone,
                            const CgrClrMgr* colours) {
  if (settings == nullptr) return 0;
  if (value == 0 || (value == 3 && Txe_IsTextEdge07Condition(halftone, colours) == 1)) {
    settings[kCnvSetTextEnhance] = value;
    return 1;
  }
  return 0;
}

// Input pixels are taken in pairs, each pair standing for one output pixel of two bits. Where one
// of the pair is pure black and the other pure white, the output pixel is cleared in every colour
// and set to 2 in the black plane; other pixels keep their halftone result. The input list holds
// three pointers per line, and the plane index is the binarizer's for head 0.
uint32_t Txe_TextEnhanceColor(uint32_t setting, int32_t pixelOffset, const uint8_t* const* input,
                              uint8_t* const* planes, int32_t hSize, int32_t hOffset, int32_t lines,
                              uint32_t halftoneColours, uint32_t black) {
  const auto kind = [&](const uint8_t* const* rgb, int32_t x) {
    const size_t at = static_cast<size_t>(x) * pixelOffset;
    const uint8_t r = rgb[0][at], g = rgb[1][at], b = rgb[2][at];
    if (r == 0 && g == 0 && b == 0) return 1;
    if (r == 255 && g == 255 && b == 255) return 2;
    return 0;
  };
  for (int32_t l = 0; l < lines; ++l) {
    const uint8_t* const* rgb = input + 3 * l;
    int32_t p = hOffset / 2;
    // An odd last pixel has no partner and is skipped: 5 pixels from offset 0 give pairs at 0 and
    // 2.
    for (int32_t x = hOffset; x + 1 < hOffset + hSize; x += 2, ++p) {
      const int a = kind(rgb, x), b = kind(rgb, x + 1);
      if (!((a == 1 && b == 2) || (a == 2 && b == 1))) continue;
      if (setting != 3) return 1;
      // The leftmost pixel sits in the highest bits. Output pixel 5 is in byte 1 with shift 6 - 2
      // * 1 = 4, so mask 0x30 is cleared and black gets 0x20.
      const int shift = 6 - 2 * (p % 4);
      for (uint32_t k = 0; k < halftoneColours; ++k) {
        uint8_t* plane = planes[static_cast<uint32_t>(l) * halftoneColours + k];
        if (plane == nullptr) continue;
        plane[p / 4] = static_cast<uint8_t>(plane[p / 4] & ~(3 << shift));
        if (k == black) plane[p / 4] = static_cast<uint8_t>(plane[p / 4] | (2 << shift));
      }
    }
  }
  return 0;
}

// Works only in convert mode 1 with one-byte ink; otherwise, or without a setting, the planes stay
// as they are and the result is still 0.
uint32_t Txe_TextEnhance(const HtController* c, const uint8_t* const* input, uint8_t* const* planes, int32_t hSize,
                         int32_t hOffset, int32_t lines) {
  if (c == nullptr) return 1;
  const uint32_t setting = Cnv_GetColorCvtTextEnhance(c->cnv);
  if (setting == 0 || Cnv_GetColorCvtMode(c->cnv) != 1 || Cnv_GetInkQuantityElementSize(c->cnv) != 1) return 0;
  // Black is the colour with code 0, or failing that code 12; with neither, the band passes
  // unchanged.
  uint32_t black = Cgr_GetHalftoneColorOrder(c->colours, 0);
  if (black == kAbsent) black = Cgr_GetHalftoneColorOrder(c->colours, 12);
  if (black == kAbsent) return 0;
  return Txe_TextEnhanceColor(setting, Cnv_GetColorCvtPixelOffset(c->cnv), input, planes, hSize, hOffset, lines,
                              Cgr_GetHalftoneColorNum(c->colours), black);
}

// The template bodies are in this source, so a build links only if its instances are listed here.
template uint32_t Bzs_BinarizeEveryColor<CprBuild>(BzsEveryColor*, IntIntermediateData*, RdmRandNum*, uint8_t* const*,
                                                   int32_t*, int32_t, int32_t, const void*);
template uint32_t Bzs_BinarizeEveryColor<Q8Build>(BzsEveryColor*, IntIntermediateData*, RdmRandNum*, uint8_t* const*,
                                                  int32_t*, int32_t, int32_t, const void*);
template HtController* Htc_CreateHtController<CprBuild>(const _QVS_CPR_IMAGE_INFO*, const _QVS_CPR_HALFTONE_INFO*,
                                                        const _QVS_CPR_OPTION_INFO*, uint32_t*, const DclDutyHolder*,
                                                        const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*);
template HtController* Htc_CreateHtController<Q8Build>(const _QVS_CPR_IMAGE_INFO*, const _QVS_CPR_HALFTONE_INFO*,
                                                       const _QVS_CPR_OPTION_INFO*, uint32_t*, const DclDutyHolder*,
                                                       const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*);
template uint32_t Htc_Halftone<CprBuild>(HtController*, uint8_t* const*, int32_t*, const uint8_t* const*,
                                         const uint8_t* const*, int32_t, int32_t, int32_t, int32_t);
template uint32_t Htc_Halftone<Q8Build>(HtController*, uint8_t* const*, int32_t*, const uint8_t* const*,
                                        const uint8_t* const*, int32_t, int32_t, int32_t, int32_t);

}  // namespace zr::hte
