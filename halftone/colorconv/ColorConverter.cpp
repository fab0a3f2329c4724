/*
 * Creates colour converters and runs them on bands of one or two lines. Creation picks kernels
 * from function tables by ink count, scale ratio and options; Cnv_SetColorCvt3DData or its 4D twin
 * then attaches the LUTs and an optional user table; after that bands can be converted and single
 * colours queried. The kernels get raw pointers and column ranges, so settings, LUT grids, buffers
 * and widths are checked here before one is called. Creation answers null on refusal; the set,
 * convert and query calls return 0 for success and 1 for refusal.
 */
#include "halftone/colorconv/ColorConverter.h"

#include <cstdint>
#include <cstring>

#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"

namespace {

constexpr std::uint32_t kWPrintOff = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxLutOrder = 32;  // the per-ink W-print arrays hold 32 entries
// Grid points per axis for three and four input channels. The positions array in QueryColour has
// to hold the larger of the two.
constexpr std::uint32_t kGrid3D = 64;
constexpr std::uint32_t kGrid4D = 32;

// The table list is filled once, by the initialiser of a local static. The language runs that
// under a lock, so threads arriving together wait until the list is complete.
const ColorCvtFuncEntry* const* RealTables() {
  static const ColorCvtFuncEntry* tables[kCnvTableCount] = {};
  static const bool filled = [] {
    for (std::uint32_t i = 0; i < kCnvTableCount; ++i) tables[i] = Cnv_GetFuncTable(static_cast<CnvTableId>(i));
    return true;
  }();
  (void)filled;
  return tables;
}

const ColorCvtFuncEntry* Pick(const ColorCvtFuncEntry* const tables[], CnvTableId id) {
  return tables[static_cast<std::uint32_t>(id)];
}

bool ImageInfoUsable(const CnvImageInfoView* info) {
  return info->pixel_offset >= 0 && info->intent_offset >= 0 && info->h_size_max >= 0 &&
         (info->element_size == 1 || info->element_size == 2);
}

// The reduction curves scale amounts by at most 1.0: a larger factor makes
// amounts beyond what the encode tables cover.
bool CurvesUsable(const ColorCvtWPrintInfo& wp) {
  // Without the reduction flag the curves are not looked at and may be null.
  if ((wp.flags & kCnvWpReductionInk) == 0) return true;
  if (wp.color_curve == nullptr || wp.white_curve == nullptr) return false;
  for (std::uint32_t i = 0; i < 256; ++i)
    if (wp.color_curve[i] > kCnvWpCurveOne || wp.white_curve[i] > kCnvWpCurveOne) return false;
  return true;
}

}  // namespace

// Reads 64 values and answers 1 as soon as one lies in 1 to 255. A list holding just 0 or values
// above 255 leaves pattern dither off.
int Cnv_IsPatternDitherColorConvert(const std::uint32_t* upperValues) {
  if (upperValues == nullptr) return 0;
  for (std::uint32_t i = 0; i < 64; ++i)
    if (upperValues[i] >= 1 && upperValues[i] <= 255) return 1;
  return 0;
}

int CPR_IsIntentXMTP(std::int32_t intentType) { return intentType == 7 || intentType == 24 ? 1 : 0; }

int CPR_IsHtTypeHybridED(std::int32_t htType) { return htType == 5 || htType == 6 ? 1 : 0; }

// Finds the row for the ink count and fills both slots. ConvertBand uses slot 1 when the two lines
// of a band are the same data and slot 0 when they differ. The table must end with a kCnvTableEnd
// row, which stops the search.
int Cnvs_GetColorCvtColorFunc(ColorCvtKernelPair* pair, std::uint32_t inkCount, std::uint32_t scaleRatio,
                              const ColorCvtFuncEntry* table) {
  if (pair == nullptr) return 1;
  // Cleared first, so a failed lookup leaves no kernel from an earlier call.
  pair->slot[0] = pair->slot[1] = nullptr;
  if (table == nullptr) return 1;
  const ColorCvtFuncEntry* row = table;
  for (; row->inkCount != kCnvTableEnd; ++row)
    if (row->inkCount == inkCount) break;
  if (row->inkCount == kCnvTableEnd) return 1;
  if (static_cast<std::int32_t>(scaleRatio) > static_cast<std::int32_t>(kCnvExpansionLimit)) {
    pair->slot[0] = pair->slot[1] = row->reduceH;
  } else if ((scaleRatio & 1) != 0) {
    // An odd ratio has no special kernel for equal lines, so both slots get the normal one.
    pair->slot[0] = pair->slot[1] = row->normal;
  } else {
    pair->slot[0] = row->normal;
    pair->slot[1] = row->expandH2NxV2;
  }
  // A row may lack the kernel this ratio needs; that counts as a failure, like a missing row.
  return pair->slot[0] == nullptr || pair->slot[1] == nullptr ? 1 : 0;
}

// Checks the job, chooses the kernels and fills a converter, or returns null. The caller supplies
// the tables, and Cnvs_CreateColorCvt passes the built-in ones. The settings are changed as well
// as read: with white print, the white ink's order, rate and minimum are written into them.
ColorCvtClr* Cnvs_CreateColorCvtWithTables(std::uint32_t dimension, const CnvImageInfoView* imageInfo,
                                           std::uint32_t* settings, std::uint32_t scaleRatio,
                                           std::uint32_t inkElement, const CnvColourPort* colour,
                                           const CnvMemoryPort* memory,
                                           const ColorCvtFuncEntry* const tables[kCnvTableCount]) {
  if (imageInfo == nullptr || settings == nullptr || tables == nullptr) return nullptr;
  if (colour == nullptr || colour->outputColorNum == nullptr || colour->lutColorOrder == nullptr) return nullptr;
  if (memory == nullptr || memory->allocZeroed == nullptr) return nullptr;
  if (!ImageInfoUsable(imageInfo)) return nullptr;
  if (inkElement != 1 && inkElement != 2) return nullptr;
  // A halving kernel reads two input pixels per output column whatever the
  // ratio, so halving is the only reduction that keeps its reads inside the
  // band; a ratio of 0 would report every band converted while writing nothing.
  if (scaleRatio == 0 || (scaleRatio > kCnvExpansionLimit && scaleRatio != kCnvHalving)) return nullptr;
  const bool patternDither = Cnv_IsPatternDitherColorConvert(settings + kCnvSetPatternDither) != 0;

  // The block comes zero-filled, so its LUT port stays null until data is set, and QueryColour
  // refuses such a converter. On a later refusal the block simply stays with the engine's memory
  // manager.
  auto* cvt = static_cast<ColorCvtClr*>(memory->allocZeroed(memory->context, sizeof(ColorCvtClr)));
  if (cvt == nullptr) return nullptr;
  const std::uint32_t inks = colour->outputColorNum(colour->context);
  if (inks == 0) return nullptr;

  const bool eightBit = inkElement == 1;
  // White print applies to three channels and under-white to four; in the other dimension the
  // setting has no effect.
  const bool wprint = dimension == 3 && settings[kCnvSetWPrintType] != kWPrintOff;
  const bool underWhite = dimension == 4 && settings[kCnvSetUnderWhite] != 0;
  // The option kernels write 8-bit ink quantities only; on 16-bit buffers they
  // would write half of every line and leave the rest stale.
  if (!eightBit && (patternDither || wprint || underWhite)) return nullptr;

  using T = CnvTableId;
  // With white print mainPair stays empty, and ConvertBand takes an empty main slot as the sign to
  // use wprintPair.
  ColorCvtKernelPair mainPair{}, userPair{}, wprintPair{};
  // White print and under-white have no halving kernels: with halving their
  // pairs hold the do-nothing kernels. Such a converter serves the level-3
  // and RH jobs, which take its LUT data and convert no band; the level-2
  // builder refuses those jobs.
  if (dimension == 3) {
    if (wprint) {
      if (Cnvs_GetColorCvtColorFunc(&wprintPair, inks, scaleRatio, Pick(tables, T::Color3DWprintFuncTable)) != 0)
        return nullptr;
      // The order is -1 when the LUT has no white ink, so the sign is tested before the value is
      // compared as unsigned.
      const std::int32_t white = colour->lutColorOrder(colour->context, kCnvWhiteColourCode);
      // The kernels write the white ink among the job's inks.
      if (white < 0 || static_cast<std::uint32_t>(white) >= kMaxLutOrder || static_cast<std::uint32_t>(white) >= inks)
        return nullptr;
      // Written before the white-print block is copied into the converter below, so the order of
      // these steps matters. With white at order 4, entry 4 of the rate and minimum arrays becomes
      // 0.
      settings[kCnvSetWhiteOrder] = static_cast<std::uint32_t>(white);
      settings[kCnvSetWPrintRate + white] = 0;
      settings[kCnvSetWPrintWMin + white] = 0;
    } else {
      const T id = patternDither ? T::Color3DPatternDFuncTable
                   : eightBit    ? T::Color3DFuncTable
                                 : T::Color16B3DFuncTable;
      if (Cnvs_GetColorCvtColorFunc(&mainPair, inks, scaleRatio, Pick(tables, id)) != 0) return nullptr;
    }
  } else if (dimension == 4) {
    // The under-white choice does not look at the ink width, because 16-bit ink with under-white
    // has been refused above. Pattern dither comes before the width for the same reason.
    T id;
    if (underWhite)
      id = patternDither ? T::Color4DUnderWhitePatternDFuncTable : T::Color4DUnderWhiteFuncTable;
    else
      id = patternDither ? T::Color4DPatternDFuncTable : eightBit ? T::Color4DFuncTable : T::Color16B4DFuncTable;
    if (Cnvs_GetColorCvtColorFunc(&mainPair, inks, scaleRatio, Pick(tables, id)) != 0) return nullptr;
  } else {
    return nullptr;
  }
  // The user kernels are looked up even if no user table is ever set, so a missing row refuses the
  // converter. White-print jobs use the ordinary 3D user kernels.
  T userId;
  if (dimension == 3)
    userId = patternDither ? T::Color3DUserSpecPatternDFuncTable
             : eightBit    ? T::Color3DUserSpecFuncTable
                           : T::Color16B3DUserSpecFuncTable;
  else if (underWhite)
    userId = patternDither ? T::Color4DUserSpecUnderWhitePatternDFuncTable : T::Color4DUserSpecUnderWhiteFuncTable;
  else
    userId = patternDither ? T::Color4DUserSpecPatternDFuncTable
             : eightBit    ? T::Color4DUserSpecFuncTable
                           : T::Color16B4DUserSpecFuncTable;
  if (Cnvs_GetColorCvtColorFunc(&userPair, inks, scaleRatio, Pick(tables, userId)) != 0) return nullptr;

  cvt->mainPair = mainPair;
  cvt->userPair = userPair;
  cvt->wprintPair = wprintPair;
  cvt->pixelOffset = imageInfo->pixel_offset;
  cvt->elementSize = imageInfo->element_size;
  cvt->intentOffset = imageInfo->intent_offset;
  cvt->maxWidth = imageInfo->h_size_max;
  cvt->scaleRatio = scaleRatio;
  cvt->textEnhance = settings[kCnvSetTextEnhance];
  // Ensures that the copy below stays within the words the settings reserve for white print.
  static_assert(sizeof(ColorCvtWPrintInfo) <= kCnvWPrintWords * sizeof(std::uint32_t));
  std::memcpy(&cvt->wprint, settings + kCnvSetWPrintType, sizeof(ColorCvtWPrintInfo));
  // The curve pointers are part of the record just copied, so they can be checked only now.
  if (wprint && !CurvesUsable(cvt->wprint)) return nullptr;
  cvt->dimension = dimension;
  cvt->inkCount = inks;
  cvt->inkElement = inkElement;
  cvt->underWhite = underWhite;
  return cvt;
}

ColorCvtClr* Cnvs_CreateColorCvt(std::uint32_t dimension, const CnvImageInfoView* imageInfo, std::uint32_t* settings,
                                 std::uint32_t scaleRatio, std::uint32_t inkElement, const CnvColourPort* colour,
                                 const CnvMemoryPort* memory) {
  return Cnvs_CreateColorCvtWithTables(dimension, imageInfo, settings, scaleRatio, inkElement, colour, memory,
                                       RealTables());
}

ColorCvtClr* Cnv_CreateColorCvt3D(const CnvImageInfoView* imageInfo, std::uint32_t* settings,
                                  std::uint32_t scaleRatio, std::uint32_t inkElement, const CnvColourPort* colour,
                                  const CnvMemoryPort* memory) {
  return Cnvs_CreateColorCvt(3, imageInfo, settings, scaleRatio, inkElement, colour, memory);
}

ColorCvtClr* Cnv_CreateColorCvt4D(const CnvImageInfoView* imageInfo, std::uint32_t* settings,
                                  std::uint32_t scaleRatio, std::uint32_t inkElement, const CnvColourPort* colour,
                                  const CnvMemoryPort* memory) {
  return Cnvs_CreateColorCvt(4, imageInfo, settings, scaleRatio, inkElement, colour, memory);
}

namespace {

using LutGetter = const ColorCvtLutInfo* (*)(const void*, std::uint32_t);

// A kernel adds an offset below one grid step to a grid-table value and takes
// the integer part as the grid index: a value past the last grid point would
// index past the LUT. 8-bit LUTs carry 8 fraction bits, 16-bit LUTs 16. The
// kernels lay the grid out at the converter's point count, so a LUT rebuilt
// on another grid (one a resource gave) would be read past its end.
bool LutUsable(const ColorCvtClr* cvt, const ColorCvtLutInfo* info) {
  if (info == nullptr || info->lut == nullptr) return false;
  const std::uint32_t points = cvt->dimension == 3 ? kGrid3D : kGrid4D;
  if (info->gridCount != points) return false;
  // For 3D with 8-bit ink the last value is 63 << 8 = 16128; for 4D with 16-bit ink it is 31 << 16
  // = 2031616. A larger entry would start beyond the last grid point.
  const std::uint32_t last = (points - 1) << (cvt->inkElement == 2 ? 16 : 8);
  for (std::uint32_t v = 0; v < 256; ++v)
    if (info->gridTable[v] > last) return false;
  return true;
}

// The getter argument selects the 3D or 4D lookup of the port. The converter is written after the
// last check, so a refused call leaves its earlier LUTs and user table in place.
int SetData(ColorCvtClr* cvt, const CnvUserColourTable* userTable, const CnvLutDataPort* port,
            LutGetter CnvLutDataPort::*getter) {
  if (cvt == nullptr || port == nullptr) return 1;
  const LutGetter get = port->*getter;
  if (get == nullptr) return 1;
  // Halving jobs run do-nothing user kernels: a user table there would turn
  // every band with intents into a band that silently writes nothing.
  if (userTable != nullptr &&
      static_cast<std::int32_t>(cvt->scaleRatio) > static_cast<std::int32_t>(kCnvExpansionLimit))
    return 1;
  // The user kernels take no sizes from the table record, so its ink count and value width must
  // match the converter's.
  if (userTable != nullptr && (userTable->entries == nullptr || userTable->inkCount != cvt->inkCount ||
                                userTable->valueSize != cvt->inkElement))
    return 1;
  // LUT 0 is required, because it also stands in for the other indexes.
  const ColorCvtLutInfo* first = get(port->context, 0);
  if (!LutUsable(cvt, first)) return 1;
  const ColorCvtLutInfo* infos[kCnvLutInfoCount] = {first};
  for (std::uint32_t i = 1; i < kCnvLutInfoCount; ++i) {
    const ColorCvtLutInfo* info = get(port->context, i);
    // A missing LUT falls back to LUT 0, but one that exists and does not fit refuses the whole
    // set.
    if (info != nullptr && !LutUsable(cvt, info)) return 1;
    infos[i] = info != nullptr ? info : first;
  }
  for (std::uint32_t i = 0; i < kCnvLutInfoCount; ++i) cvt->lutInfo[i] = infos[i];
  // The pointer to the entries is kept, not a copy, so they must outlive the conversions; the
  // record around them is no longer needed.
  cvt->userTable = userTable != nullptr ? userTable->entries : nullptr;
  cvt->lutPort = port;
  return 0;
}

}  // namespace

int Cnv_SetColorCvt3DData(ColorCvtClr* converter, const CnvUserColourTable* userTable,
                          const CnvLutDataPort* lutData) {
  return SetData(converter, userTable, lutData, &CnvLutDataPort::lut3D);
}

int Cnv_SetColorCvt4DData(ColorCvtClr* converter, const CnvUserColourTable* userTable,
                          const CnvLutDataPort* lutData) {
  return SetData(converter, userTable, lutData, &CnvLutDataPort::lut4D);
}

// The line pointers are ordered by line, then by channel: with three channels, 0 to 2 are the
// first line and 3 to 5 the second. An intentOffset of 0 means no intents, and intentLines may
// then be null.
int Cnvs_CheckInputData(std::int32_t channels, const std::uint8_t* const* inputLines,
                        const std::uint8_t* const* intentLines, std::int32_t vSize, std::int32_t intentOffset) {
  if (inputLines == nullptr || vSize < 1 || vSize > 2) return 1;
  for (std::int32_t i = 0; i < channels * vSize; ++i)
    if (inputLines[i] == nullptr) return 1;
  if (intentOffset != 0) {
    if (intentLines == nullptr) return 1;
    for (std::int32_t i = 0; i < vSize; ++i)
      if (intentLines[i] == nullptr) return 1;
  }
  return 0;
}

namespace {

// The output columns a kernel of this converter writes for input [first, end),
// the spare column after the last included; false when they cannot be held.
bool OutputFits(const ColorCvtClr* cvt, const IntIntermediateData* interm, std::int64_t first, std::int64_t end) {
  std::int64_t outFirst, outEnd;
  // At ratio 2, input 10 to 20 becomes output 20 to 40. The 64-bit values keep the product from
  // overflowing.
  if (cvt->scaleRatio <= kCnvExpansionLimit) {
    outFirst = first * cvt->scaleRatio;
    outEnd = end * cvt->scaleRatio;
  } else {
    // A reduction carries its divisor in the upper 16 bits and its multiplier in the lower 16.
    // With 0x00020001, input 10 to 20 becomes output 5 to 10.
    const std::int64_t divisor = static_cast<std::int16_t>(cvt->scaleRatio >> 16);
    const std::int64_t multiplier = cvt->scaleRatio & 0xFFFF;
    if (divisor == 0) return true;  // the kernel returns before writing
    outFirst = first * multiplier / divisor;
    outEnd = end * multiplier / divisor;
  }
  // An empty range needs no room and no spare column, just a start that is not negative.
  if (outFirst >= outEnd) return outFirst >= 0;
  // Strictly less, so that column outEnd itself exists as the spare one.
  return outFirst >= 0 && outEnd < Int_Get1Color1LinePixelSize(interm);
}

// Checks the band against the converter and the intermediate buffer, brings one or two lines into
// a fixed two-line form, and calls a single kernel. The refusals come before the kernel call, so a
// refused band has no ink written by it.
int ConvertBand(ColorCvtClr* cvt, std::int32_t channels, IntIntermediateData* interm, RdmRandNum* random,
                const std::uint8_t* const* inputLines, const std::uint8_t* const* intentLines, std::int32_t hSize,
                std::int32_t hOffset, std::int32_t vSize, std::int32_t vPosition) {
  if (cvt == nullptr || interm == nullptr || random == nullptr) return 1;
  if (hOffset < 0 || hSize < 0) return 1;
  const std::int64_t end = static_cast<std::int64_t>(hOffset) + hSize;
  if (end > cvt->maxWidth) return 1;
  // Halving reads input pixels in pairs, so an odd start or width would split a pair between two
  // calls.
  if (cvt->scaleRatio == kCnvHalving && ((hOffset & 1) != 0 || (hSize & 1) != 0)) return 1;
  if (Cnvs_CheckInputData(channels, inputLines, intentLines, vSize, cvt->intentOffset) != 0) return 1;
  // The kernels write inkCount lines of the job's ink width and trust them to exist.
  if (Int_GetInkElementSize(interm) != cvt->inkElement) return 1;
  if (Int_GetInkNum(interm) < static_cast<std::int32_t>(cvt->inkCount)) return 1;
  // Under-white kernels clear the ink at the clear position: one at or past
  // the job's inks would be written past them.
  if (cvt->underWhite) {
    // The value 0xFFFFFFFF is let through; any other position has to be one of the job's inks.
    const std::uint32_t clear = Int_GetIntermClearPos(interm);
    if (clear != 0xFFFFFFFFu && clear >= cvt->inkCount) return 1;
  }
  if (!OutputFits(cvt, interm, hOffset, end)) return 1;

  // Room for two lines of up to four channels. A single line is entered twice: with three channels
  // and vSize 1, planes 3 to 5 repeat planes 0 to 2.
  const std::uint8_t* planes[8];
  for (std::int32_t i = 0; i < channels; ++i) {
    planes[i] = inputLines[i];
    planes[channels + i] = inputLines[(vSize == 2 ? channels : 0) + i];
  }
  // Stands in for both intent lines when there are none. It has to live until the kernel returns,
  // so it is declared at function level.
  const std::uint16_t zero = 0;
  const std::uint8_t* intents[2];
  if (cvt->intentOffset != 0) {
    intents[0] = intentLines[0];
    intents[1] = intentLines[vSize == 2 ? 1 : 0];
  } else {
    intents[0] = intents[1] = reinterpret_cast<const std::uint8_t*>(&zero);
  }

  // v is 1 when both lines use the same pointers. Addresses are compared, not pixels, so equal
  // content in two buffers still counts as two lines. The result is stored in the intermediate
  // buffer and also selects the kernel slot.
  std::uint32_t v = 1;
  for (std::int32_t i = 0; i < channels; ++i)
    if (planes[i] != planes[channels + i]) v = 0;
  if (cvt->intentOffset != 0 && intents[0] != intents[1]) v = 0;
  if (Int_SetVExpansion(interm, v) != 0) return 1;
  // Both lines of each ink must exist, even when v says that the input lines are the same.
  for (std::uint32_t k = 0; k < cvt->inkCount; ++k)
    for (std::int32_t line = 0; line < 2; ++line)
      if (Int_GetInkQuantityBuf(interm, static_cast<std::int32_t>(k), line) == nullptr) return 1;

  const std::uint32_t seed = Rdm_GetRandNum(random, static_cast<std::uint32_t>(vPosition / 2));

  // The user kernels run only when the band has intents and a user table is set; otherwise the
  // main pair is used.
  const bool user = cvt->intentOffset != 0 && cvt->userTable != nullptr;
  ColorCvtKernel kernel = (user ? cvt->userPair : cvt->mainPair).slot[v];
  const void* userArg = cvt->userTable;
  // An empty main slot with three channels means white print, whose kernels take the white-print
  // record in place of the user table.
  if (kernel == nullptr && channels == 3) {
    kernel = cvt->wprintPair.slot[v];
    userArg = &cvt->wprint;
  }
  if (kernel == nullptr) return 1;
  ColorCvtInputLines holder{planes};
  // The last argument is the column behind the band, not its width. It is at most maxWidth, so the
  // cast loses nothing.
  kernel(cvt->lutInfo, userArg, interm, seed, cvt->pixelOffset, cvt->elementSize, cvt->scaleRatio, &holder, intents,
         cvt->intentOffset, hOffset, static_cast<std::int32_t>(end));
  return 0;
}

}  // namespace

int Cnv_ColorConvert3D(ColorCvtClr* converter, IntIntermediateData* interm, RdmRandNum* randomState,
                       const std::uint8_t* const* inputLines, const std::uint8_t* const* intentLines,
                       std::int32_t hSize, std::int32_t hOffset, std::int32_t vSize, std::int32_t vPosition) {
  // The kernels expect the channel count they were chosen for, so a 4D converter is refused. A
  // null converter goes on to ConvertBand, which refuses it.
  if (converter != nullptr && converter->dimension != 3) return 1;
  return ConvertBand(converter, 3, interm, randomState, inputLines, intentLines, hSize, hOffset, vSize, vPosition);
}

int Cnv_ColorConvert4D(ColorCvtClr* converter, IntIntermediateData* interm, RdmRandNum* randomState,
                       const std::uint8_t* const* inputLines, const std::uint8_t* const* intentLines,
                       std::int32_t hSize, std::int32_t hOffset, std::int32_t vSize, std::int32_t vPosition) {
  if (converter != nullptr && converter->dimension != 4) return 1;
  return ConvertBand(converter, 4, interm, randomState, inputLines, intentLines, hSize, hOffset, vSize, vPosition);
}

namespace {

// Converts one colour through the port's interpolation helpers instead of a kernel, so it needs no
// intermediate buffer. The port is the one stored when the LUT data was set, and it must still
// exist.
int QueryColour(const ColorCvtClr* cvt, std::uint8_t* out, const std::uint8_t* in, std::uint32_t elementSize,
                std::uint32_t lutIndex, std::uint32_t inkCount, std::uint32_t dimension, std::uint32_t grid,
                const CnvColourPort* colour) {
  if (cvt == nullptr || out == nullptr || in == nullptr || lutIndex >= kCnvLutInfoCount) return 1;
  const CnvLutDataPort* port = cvt->lutPort;
  if (port == nullptr || port->rebuildGridPos == nullptr || port->srcLutGridPosIndex == nullptr ||
      port->interpolate == nullptr)
    return 1;
  if (elementSize != 1) return 1;
  const ColorCvtLutInfo* info = cvt->lutInfo[lutIndex];
  // Also catches a query of the wrong dimension: SetData accepts just 64 points for 3D and 32 for
  // 4D, so a 3D query on a 4D converter fails here.
  if (info == nullptr || info->gridCount != grid || info->lut == nullptr) return 1;
  // The input colour is bytes; the grid is laid out on the LUT's own scale
  // (a 16-bit LUT's positions and coordinates carry 8 more bits).
  const std::uint32_t scale = info->precision == 2 ? 2 : 1;
  // Positions are worked out for the grid first, because the index table for the 256 possible
  // input bytes is built from them.
  std::uint32_t positions[64] = {};
  if (port->rebuildGridPos(positions, grid, nullptr, dimension, scale) != 0) return 1;
  std::uint32_t indexTable[256] = {};
  if (port->srcLutGridPosIndex(indexTable, scale, grid, positions) != 0) return 1;
  port->interpolate(out, in, dimension, info, grid, inkCount, indexTable, colour);
  return 0;
}

}  // namespace

int Cnv_GetColorConvert3DData(const ColorCvtClr* converter, std::uint8_t* out, const std::uint8_t* in,
                              std::uint32_t elementSize, std::uint32_t lutIndex, std::uint32_t inkCount) {
  // The RGB lookup needs no colour manager, so null is passed.
  return QueryColour(converter, out, in, elementSize, lutIndex, inkCount, 3, kGrid3D, nullptr);
}

int Cnv_GetColorConvert4DData(const ColorCvtClr* converter, std::uint8_t* out, const std::uint8_t* in,
                              std::uint32_t elementSize, std::uint32_t lutIndex, std::uint32_t inkCount,
                              const CnvColourPort* colour) {
  // The CMYK lookup passes the colour manager on to the interpolation, so it is required here.
  if (colour == nullptr) return 1;
  // The CMYK axes are always rebuilt for 8-bit input.
  (void)elementSize;
  return QueryColour(converter, out, in, 1, lutIndex, inkCount, 4, kGrid4D, colour);
}

// These two answer by the function called, not by the converter's own dimension; the converter is
// only tested for null, which gives 0.
std::uint32_t Cnv_GetColorCvt3DLutGridNum(const ColorCvtClr* converter) { return converter == nullptr ? 0 : kGrid3D; }
std::uint32_t Cnv_GetColorCvt4DLutGridNum(const ColorCvtClr* converter) { return converter == nullptr ? 0 : kGrid4D; }

std::uint32_t Cnv_GetColorCvtClrTextEnhance(const ColorCvtClr* converter) {
  // The value was taken from the settings at creation, so changing the settings later has no
  // effect on it.
  return converter == nullptr ? 0 : converter->textEnhance;
}

std::int32_t Cnv_GetColorCvtClrPixelOffset(const ColorCvtClr* converter) {
  // A null converter gives 0, which is also a valid offset, so the answer does not show whether a
  // converter exists.
  return converter == nullptr ? 0 : converter->pixelOffset;
}
