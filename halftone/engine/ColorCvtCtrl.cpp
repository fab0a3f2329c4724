/*
 * Chooses one of five conversion routes from a job's input and intent types, builds the converter
 * for it, and passes each band to that converter. The controller stores the route as a mode: 1 and
 * 2 convert through 3D and 4D LUTs, 4 is XMTP, 5 and 6 copy ink planes directly. Its converter
 * pointer is untyped, so the mode is what tells later calls which type to cast it to. The settings
 * block starts from the defaults, is changed by the setters, and is handed to the 3D and 4D
 * converters at creation. LUT data must then be attached before modes 1 and 2 can convert, while
 * modes 5 and 6 need none.
 */
#include "halftone/engine/ColorCvtCtrl.h"

#include <algorithm>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/XmtpColorCvt.h"

namespace zr::hte {
namespace {

// The accepted codes are not one range: 102 and 103 lie between the two accepted parts and are not
// ink planes, so a job with either gets no mode.
bool IsInkPlanes(int32_t t) { return t == 101 || (t >= 104 && t <= 116); }

// The memory manager takes a 32-bit size. A larger request gives null instead of being cut down,
// where 0x100000010 bytes would otherwise become a 16-byte block.
void* Alloc(void* mem, std::size_t bytes) {
  return bytes > 0xFFFFFFFFu ? nullptr : Mgr_AllocMem(static_cast<MgrMemMgr*>(mem), static_cast<uint32_t>(bytes));
}
uint32_t Outputs(const void* c) { return Cgr_GetOutputColorNum(static_cast<const CgrClrMgr*>(c)); }
// Turns kAbsent into -1, so users of the colour port see a negative order for a colour the LUT
// does not have.
int32_t LutOrder(const void* c, uint32_t code) {
  const uint32_t o = Cgr_GetLutColorOrder(static_cast<const CgrClrMgr*>(c), code);
  return o == kAbsent ? -1 : static_cast<int32_t>(o);
}
uint32_t LutCode(const void* c, uint32_t k) {
  return Cgr_GetLutColorCode(static_cast<const CgrClrMgr*>(c), static_cast<int32_t>(k));
}

// Direct tables: ink count, normal kernel, reduce kernel (none: halving
// cannot convert ink planes directly). A build without rows for 13 to 15
// inks skips them.
struct DirectRow {
  uint32_t inks;
  CnvDirectKernel normal;
  CnvDirectKernel reduce;
};
// Ink counts for mode 5. 2 and 3 have no row, so a job with that many output colours gets no
// direct converter.
constexpr uint32_t kDirectInks[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The mode 6 list is shorter: 9 inks, for example, are accepted in mode 5 but not here.
constexpr uint32_t kDirectXmtpInks[] = {6, 7, 8, 10, 11, 12};

// The row by value: instances are created on several threads at once.
template <class B, size_t N>
DirectRow FindDirect(const uint32_t (&inks)[N], uint32_t n) {
  // Must come before the search, because the shared mode 5 list does contain 13 to 15. The empty
  // row has two null kernels, which the creator treats as a refusal.
  if (!B::kInkRows13To15 && n >= 13 && n <= 15) return {};
  for (uint32_t k : inks)
    if (k == n) return {n, &Cnv_ColorConvertDirectExpand, nullptr};
  return {};
}

}  // namespace

// Puts the block into its "nothing set" state, mostly with 0xFFFFFFFF as the unset mark. Type
// 0xFFFFFFFF with flags 0 is a pair that Cnv_CheckColorCvtWPrintParam accepts, so an untouched
// block passes the check.
void Cnv_SetQVSColorCvtWPrintParamDefaultValue(uint32_t* settings) {
  settings[kCnvSetWPrintType] = 0xFFFFFFFFu;
  settings[kCnvSetWPrintFlags] = 0;
  settings[kCnvSetWhiteOrder] = 0xFFFFFFFFu;
  // The loops here run from one named slot up to another, so they rely on the order of the slot
  // constants. Moving or inserting a slot changes what gets reset.
  for (uint32_t i = kCnvSetWPrintRate; i < kCnvSetWMaxRate; ++i) settings[i] = 0xFFFFFFFFu;
  settings[kCnvSetWMaxRate] = settings[kCnvSetWMinRate] = 0;
  for (uint32_t i = kCnvSetWRate; i < kCnvSetWRate + 10; ++i) settings[i] = 0xFFFFFFFFu;
  for (uint32_t i = kCnvSetPatternDither; i < kCnvSetUnderWhite; ++i) settings[i] = 0;
  settings[kCnvSetUnderWhite] = 0;
  settings[kCnvSetReductionMethod] = 0xFFFFFFFFu;
  settings[kCnvSetTextEnhance] = 0;
}

// The ports keep the bare pointers, so the memory manager and the colour manager must outlive the
// controller that holds them.
void Cnv_MakePorts(CnvPorts* ports, MgrMemMgr* mem, const CgrClrMgr* colours) {
  ports->memory = {mem, &Alloc};
  ports->colour = {colours, &Outputs, &LutOrder, &LutCode};
}

// Copies input columns first to end - 1 of each ink plane into the intermediate buffers, writing
// each value hExpansion times side by side. With an expansion of 3, column 5 fills output pixels
// 15, 16 and 17.
void Cnv_ColorConvertDirectExpand(uint32_t inks, uint32_t vExpansion, IntIntermediateData* interm, int32_t pixelOffset,
                                  int32_t elementSize, uint32_t hExpansion, const uint8_t* const* lines,
                                  const uint8_t* const* intents, int32_t intentOffset, uint32_t kind, int32_t first,
                                  int32_t end) {
  const int32_t n = static_cast<int32_t>(hExpansion);
  // The writing area is counted in output pixels, not input columns: columns 10 to 20 at expansion
  // 2 announce pixels 20 to 40.
  if (Int_SetWritingArea(interm, first * n, end * n) != 0) return;
  const int32_t lineCount = vExpansion == 1 ? 1 : 2;
  // Normalising applies to 16-bit input in mode 5 only; mode 6 sets kind to 1 and keeps its values
  // as they are.
  const bool normalise = elementSize == 2 && Int_GetImageNormalizeFlag(interm) != 0 && kind == 0;
  for (int32_t l = 0; l < lineCount; ++l) {
    for (uint32_t k = 0; k < inks; ++k) {
      void* dst = Int_GetInkQuantityBuf(interm, static_cast<int32_t>(k), l);
      const uint8_t* src = lines[static_cast<size_t>(l) * inks + k];
      if (dst == nullptr || src == nullptr) continue;
      const bool off = Int_GetInkDirectInkOffFlag(interm, static_cast<int32_t>(k)) != 0;
      for (int32_t c = first; c < end; ++c) {
        uint32_t v;
        if (elementSize == 2) {
          uint16_t s;
          // Copying the bytes avoids any alignment demand on the input. pixelOffset counts
          // samples, hence the factor 2 to reach bytes.
          std::memcpy(&s, src + static_cast<size_t>(c) * pixelOffset * 2, 2);
          // Brings the full 16-bit range down to 0..65280, which is 255 * 256. 65535 becomes 65535
          // - 255 = 65280, and 0x8080 becomes 32896 - 128 = 32768.
          v = normalise ? s - (s >> 8) : s;
        } else {
          v = src[static_cast<size_t>(c) * pixelOffset];
        }
        // A switched-off ink is written as zeros, not skipped, so its buffer cannot keep values
        // from an earlier band.
        if (off) v = 0;
        for (int32_t r = 0; r < n; ++r) {
          if (elementSize == 2)
            static_cast<uint16_t*>(dst)[c * n + r] = static_cast<uint16_t>(v);
          else
            static_cast<uint8_t*>(dst)[c * n + r] = static_cast<uint8_t>(v);
        }
      }
    }
    void* dstIntent = Int_GetIntentBuf(interm, l);
    const uint8_t* srcIntent = intents != nullptr ? intents[l] : nullptr;
    // An intentOffset of 0 means the job has no intent plane, and the intent buffer is then left
    // alone.
    if (dstIntent == nullptr || srcIntent == nullptr || intentOffset == 0) continue;
    // Intents are repeated exactly like the inks, so that each output pixel keeps the intent of
    // its source column. They are never normalised.
    for (int32_t c = first; c < end; ++c) {
      for (int32_t r = 0; r < n; ++r) {
        if (elementSize == 2) {
          uint16_t s;
          std::memcpy(&s, srcIntent + static_cast<size_t>(c) * intentOffset * 2, 2);
          static_cast<uint16_t*>(dstIntent)[c * n + r] = s;
        } else {
          static_cast<uint8_t*>(dstIntent)[c * n + r] = srcIntent[static_cast<size_t>(c) * intentOffset];
        }
      }
    }
  }
}

// Builds the record for modes 5 and 6, or returns null if the mode, ink count or expansion has no
// kernel or memory runs out.
template <class B>
CnvDirect* Cnv_CreateColorCvtDirect(uint32_t mode, uint32_t inks, const CnvImageInfoView& image, uint32_t hExpansion,
                                    MgrMemMgr* mem) {
  if (mode != 5 && mode != 6) return nullptr;
  const DirectRow row = mode == 5 ? FindDirect<B>(kDirectInks, inks) : FindDirect<B>(kDirectXmtpInks, inks);
  const bool reduce = static_cast<int32_t>(hExpansion) > static_cast<int32_t>(kCnvExpansionLimit);
  const CnvDirectKernel kernel = reduce ? row.reduce : row.normal;
  // One test covers both refusals: an unlisted ink count gives an empty row, and an expansion
  // above the limit selects the reduce slot, which is null in every row.
  if (kernel == nullptr || hExpansion == 0) return nullptr;
  auto* d = static_cast<CnvDirect*>(Mgr_AllocMem(mem, sizeof(CnvDirect)));
  if (d == nullptr) return nullptr;
  d->kernel = kernel;
  // The kernel normalises only when kind is 0, so this is what exempts mode 6.
  d->kind = mode == 6 ? 1 : 0;
  d->inkCount = inks;
  d->pixelOffset = image.pixel_offset;
  d->elementSize = image.element_size;
  d->intentOffset = image.intent_offset;
  d->hSizeMax = image.h_size_max;
  d->hExpansion = hExpansion;
  return d;
}

// Validates the image, derives the mode, then allocates the controller and its converter. The
// result is null on any failure; bad image values record 201/1 and an input without a route
// records 201/2.
template <class B>
CnvController* Cnv_CreateColorCvtController(const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                                            uint32_t* settings, const _QVS_CPR_JOB_SETTING* jobSetting,
                                            const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (image == nullptr || halftone == nullptr || settings == nullptr || jobSetting == nullptr || colours == nullptr)
    return nullptr;
  // The direct kernel multiplies the offsets as size_t, so a negative one would wrap to a huge
  // index. Element sizes other than 1 and 2 have no copy path there.
  if (image->pixel_offset < 0 || image->intent_offset < 0 || image->h_size_max < 0 ||
      (image->element_size != 1 && image->element_size != 2)) {
    ErrorInfo<B>::Set(B::Detail(201, 1));
    return nullptr;
  }
  // Mode 0 means no route was found. Four-colour input with an XMTP intent ends here, since type 4
  // is matched only for other intents.
  uint32_t mode = 0;
  const bool xmtp = CPR_IsIntentXMTP(halftone->intent_type) != 0;
  if (IsInkPlanes(image->input_type)) mode = xmtp ? 6 : 5;
  else if (image->input_type == 3) mode = xmtp ? 4 : 1;
  else if (image->input_type == 4 && !xmtp) mode = 2;
  if (mode == 0) {
    ErrorInfo<B>::Set(B::Detail(201, 2));
    return nullptr;
  }
  const auto scale = static_cast<uint32_t>(halftone->h_expansion);
  // XMTP conversion has no halving members: refuse the job here rather than
  // leave both kernel slots empty.
  if ((mode == 4 || mode == 6) && static_cast<int32_t>(scale) > static_cast<int32_t>(kCnvExpansionLimit)) return nullptr;
  auto* c = static_cast<CnvController*>(Mgr_AllocMem(mem, sizeof(CnvController)));
  if (c == nullptr) return nullptr;
  c->mode = mode;
  c->inkElement = static_cast<uint32_t>(jobSetting->InkElement);
  Cnv_MakePorts(&c->ports, mem, colours);
  const CnvImageInfoView view{image->input_type, image->element_size, image->pixel_offset,
                              image->intent_offset, image->h_size_max, image->image_normalize};
  switch (mode) {
    case 1:
    case 2:
      c->converter = mode == 1 ? Cnv_CreateColorCvt3D(&view, settings, scale, c->inkElement, &c->ports.colour,
                                                      &c->ports.memory)
                               : Cnv_CreateColorCvt4D(&view, settings, scale, c->inkElement, &c->ports.colour,
                                                      &c->ports.memory);
      break;
    case 5:
    case 6:
      c->converter = Cnv_CreateColorCvtDirect<B>(mode, Cgr_GetOutputColorNum(colours), view, scale, mem);
      break;
    case 4:
      c->converter = Cnv_CreateColorCvtXMTP(image, scale, c->inkElement, colours, mem);
      break;
    default:
      c->converter = nullptr;
      break;
  }
  return c->converter == nullptr ? nullptr : c;
}

// Returns 0 on success and 1 for a null controller or unknown mode. Direct modes succeed without
// storing anything, so callers need not treat them separately.
uint32_t Cnv_SetColorCvtData(CnvController* c, const CnvUserColourTable* userTable, const CnvLutDataPort* lutData) {
  if (c == nullptr) return 1;
  switch (c->mode) {
    case 1: return Cnv_SetColorCvt3DData(static_cast<ColorCvtClr*>(c->converter), userTable, lutData) != 0 ? 1 : 0;
    case 2: return Cnv_SetColorCvt4DData(static_cast<ColorCvtClr*>(c->converter), userTable, lutData) != 0 ? 1 : 0;
    // The XMTP converter's failure is reported: a job without its LUT would
    // convert bands that nothing can binarize.
    case 4:
      // In this mode the port's context is taken to be a DcmController; a null port is passed on
      // as a null controller.
      return Cnv_SetColorCvtXMTPData(static_cast<XMTPColorCvt*>(c->converter),
                                     lutData == nullptr ? nullptr : static_cast<const DcmController*>(lutData->context));
    case 5:
    case 6: return 0;
    default: return 1;
  }
}

const void* Cnv_GetXMTPLutInfo(const CnvController* c, uint32_t index) {
  if (c == nullptr || c->mode != 4) return nullptr;
  return Cnv_GetColorCvtXMTPLutInfo(static_cast<const XMTPColorCvt*>(c->converter), index);
}

// Checks one band against the record and the intermediate buffers, sets the vertical expansion,
// then runs the kernel. Any refusal returns 1 before a pixel is written.
uint32_t Cnv_ColorConvertDirect(CnvDirect* d, IntIntermediateData* interm, RdmRandNum* random,
                                const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize,
                                int32_t hOffset, int32_t vSize) {
  if (d == nullptr || interm == nullptr || random == nullptr || input == nullptr) return 1;
  // The sum is formed in 64 bits, because two large int32_t values would overflow before the
  // comparison with hSizeMax.
  if (hSize < 0 || hOffset < 0 || int64_t{hSize} + hOffset > d->hSizeMax || (vSize != 1 && vSize != 2)) return 1;
  const uint32_t n = d->inkCount;
  // The first test keeps the local pointer array within bounds, the second makes sure the
  // intermediate data has a buffer for each ink.
  if (n > static_cast<uint32_t>(kIntMaxInks) || static_cast<int32_t>(n) > Int_GetInkNum(interm)) return 1;
  const uint8_t* lines[2 * kIntMaxInks];
  for (uint32_t k = 0; k < n; ++k) {
    lines[k] = input[k];
    // With vSize 1 the second half repeats the first line's pointers. With vSize 2 and 4 inks,
    // entries 4 to 7 come from input[4] to input[7].
    lines[n + k] = input[(vSize == 2 ? n : 0) + k];
  }
  const uint8_t* intents[2] = {nullptr, nullptr};
  if (d->intentOffset != 0) {
    if (intent == nullptr) return 1;
    intents[0] = intent[0];
    intents[1] = intent[vSize == 2 ? 1 : 0];
  }
  // Lines count as equal when their pointers match; the contents are not compared. A caller
  // passing the same pointers twice with vSize 2 therefore also gets the single-line path.
  uint32_t v = 1;
  for (uint32_t k = 0; k < n; ++k)
    if (lines[k] != lines[n + k]) v = 0;
  // Equal inks are not enough: differing intent lines still need both lines written.
  if (d->intentOffset != 0 && intents[0] != intents[1]) v = 0;
  if (Int_SetVExpansion(interm, v) != 0) return 1;
  if (Int_SetValidInput(interm, reinterpret_cast<const void* const*>(lines), vSize) != 0) return 1;
  // The kernel writes hExpansion values per column; they must fit the line.
  if ((int64_t{hOffset} + hSize) * d->hExpansion > Int_Get1Color1LinePixelSize(interm)) return 1;
  d->kernel(n, v, interm, d->pixelOffset, d->elementSize, d->hExpansion, lines, intents, d->intentOffset, d->kind,
            hOffset, hOffset + hSize);
  return 0;
}

// Sends one band to the converter for the mode; 0 is success. vPosition matters only to the 3D and
// 4D converters and is dropped for the others.
uint32_t Cnv_ColorConvert(CnvController* c, IntIntermediateData* interm, RdmRandNum* random,
                          const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize, int32_t hOffset,
                          int32_t vSize, int32_t vPosition) {
  if (c == nullptr) return 1;
  // This cast is valid only in modes 1 and 2. In the others the pointer holds a different type, so
  // cvt must not be read before the mode is tested.
  auto* cvt = static_cast<ColorCvtClr*>(c->converter);
  // A LUT converter whose LUT data were never attached has nothing to read
  // (a job whose output kind hands no LUT data to the converter).
  if ((c->mode == 1 || c->mode == 2) && (cvt == nullptr || cvt->lutInfo[0] == nullptr)) return 1;
  switch (c->mode) {
    case 1: return Cnv_ColorConvert3D(cvt, interm, random, input, intent, hSize, hOffset, vSize, vPosition) != 0;
    case 2: return Cnv_ColorConvert4D(cvt, interm, random, input, intent, hSize, hOffset, vSize, vPosition) != 0;
    case 4:
      return Cnv_ColorConvertXMTP(static_cast<XMTPColorCvt*>(c->converter), interm, random, input, intent, hSize,
                                  hOffset, vSize);
    case 5:
    case 6:
      return Cnv_ColorConvertDirect(static_cast<CnvDirect*>(c->converter), interm, random, input, intent, hSize,
                                    hOffset, vSize);
    default: return 1;
  }
}

// Null gives 0xFFFFFFFF, which cannot be confused with a real mode.
uint32_t Cnv_GetColorCvtMode(const CnvController* c) { return c == nullptr ? 0xFFFFFFFFu : c->mode; }

// The direct kernel writes samples at the width of the input, so in modes 5 and 6 the image
// decides the size and the job's InkElement is ignored.
uint32_t Cnv_GetInkQuantityElementSize(const CnvController* c) {
  if (c == nullptr) return 0;
  if (c->mode == 5 || c->mode == 6) return static_cast<uint32_t>(static_cast<const CnvDirect*>(c->converter)->elementSize);
  return c->inkElement;
}

uint32_t Cnv_GetColorCvtLutType(const CnvController* c) {
  if (c == nullptr) return 0;
  return c->mode == 1 ? 3 : c->mode == 2 ? 4 : c->mode == 4 ? 17 : 0;
}

uint32_t Cnv_IfUseLut(const CnvController* c) {
  return c != nullptr && (c->mode == 1 || c->mode == 2 || c->mode == 4) ? 1 : 0;
}

// Modes 1 and 2 ask their converter, XMTP has a fixed 256, and 0 stands for no LUT or no
// controller.
uint32_t Cnv_GetColorCvtLutGridNum(const CnvController* c) {
  if (c == nullptr) return 0;
  const auto* cvt = static_cast<const ColorCvtClr*>(c->converter);
  switch (c->mode) {
    case 1: return Cnv_GetColorCvt3DLutGridNum(cvt);
    case 2: return Cnv_GetColorCvt4DLutGridNum(cvt);
    case 4: return 256;
    default: return 0;
  }
}

uint32_t Cnv_GetColorCvtTextEnhance(const CnvController* c) {
  return (c != nullptr && (c->mode == 1 || c->mode == 2))
             ? Cnv_GetColorCvtClrTextEnhance(static_cast<const ColorCvtClr*>(c->converter))
             : 0;
}

// Reported for LUT converters only. The direct modes have a pixel offset of their own, yet give 0
// here.
int32_t Cnv_GetColorCvtPixelOffset(const CnvController* c) {
  return (c != nullptr && (c->mode == 1 || c->mode == 2))
             ? Cnv_GetColorCvtClrPixelOffset(static_cast<const ColorCvtClr*>(c->converter))
             : 0;
}

// The input type must agree with the controller's mode, 3 with mode 1 and 4 with mode 2. Any other
// pairing returns 1 and leaves out untouched.
uint32_t Cnv_GetColorConvertColorConvertData(const CnvController* c, uint8_t* out, const uint8_t* in,
                                             int32_t inputType, uint32_t elementSize, uint32_t index,
                                             uint32_t inkCount) {
  if (c == nullptr) return 1;
  const auto* cvt = static_cast<const ColorCvtClr*>(c->converter);
  if (inputType == 3 && c->mode == 1)
    return Cnv_GetColorConvert3DData(cvt, out, in, elementSize, index, inkCount) != 0;
  if (inputType == 4 && c->mode == 2)
    return Cnv_GetColorConvert4DData(cvt, out, in, elementSize, index, inkCount, &c->ports.colour) != 0;
  return 1;
}

// Stores 32 values for area 0 or 1, or for both when area is -1. As with the other setters below,
// 1 means accepted and 0 refused, the reverse of the conversion calls.
uint32_t Cnv_SetPatternDitherInfo(uint32_t* settings, int32_t area, const uint32_t* values, const CgrClrMgr* colours) {
  if (settings == nullptr || values == nullptr || area < -1 || area > 1) return 0;
  const uint32_t c1 = Cgr_GetOutputColorOrder(colours, 1), c2 = Cgr_GetOutputColorOrder(colours, 2);
  // Non-zero values are allowed only at the output positions of colours 1 and 2. The whole table
  // is checked before copying, so a refusal leaves the settings unchanged.
  for (uint32_t i = 0; i < 32; ++i)
    if (values[i] > 255 || (values[i] != 0 && i != c1 && i != c2)) return 0;
  for (int32_t a = area == -1 ? 0 : area; a <= (area == -1 ? 1 : area); ++a)
    std::memcpy(settings + kCnvSetPatternDither + 32 * a, values, 32 * sizeof(uint32_t));
  return 1;
}

uint32_t Cnv_SetPixelUnderWhiteMode(uint32_t* settings, uint32_t value, int32_t inputType) {
  if (settings == nullptr || value > 1) return 0;
  // Under-white needs CMYK input; a refused 1 is not kept for a later job.
  if (value == 1 && inputType != 4) return 0;
  settings[kCnvSetUnderWhite] = value;
  return 1;
}

// Accepted only while the job's horizontal expansion equals kCnvHalving; otherwise the stored
// method stays as it was.
uint32_t Cnv_SetReductionMethod(uint32_t* settings, uint32_t value, int32_t hExpansion) {
  if (settings == nullptr || static_cast<uint32_t>(hExpansion) != kCnvHalving || value > 1) return 0;
  settings[kCnvSetReductionMethod] = value;
  return 1;
}

uint32_t Cnv_SetColorCvtWPrintOutputInfo(uint32_t* settings, const uint32_t* record) {
  if (settings == nullptr || record == nullptr || record[0] > 2) return 0;
  settings[kCnvSetWPrintType] = record[0];
  return 1;
}

// Reads a 67-word record: 32 rates, 32 minimums, then the overall maximum, minimum and rate.
// Minimums and limits are stored multiplied by 256, while rates are stored as given.
uint32_t Cnv_SetColorCvtWPrintWInfo(uint32_t* settings, const uint32_t* record) {
  if (settings == nullptr || record == nullptr) return 0;
  for (uint32_t i = 0; i < 32; ++i) {
    if (record[i] > 32768) return 0;
    settings[kCnvSetWPrintRate + i] = record[i];
  }
  for (uint32_t i = 0; i < 32; ++i) {
    // The bound keeps the scaled value in 32 bits: 0xFF000 * 256 is 0xFF00000, the same figure
    // used as the cap below.
    if (record[32 + i] > 0xFF000) return 0;
    settings[kCnvSetWPrintWMin + i] = record[32 + i] * 256;
  }
  const uint32_t wMax = record[64], wMin = record[65], rate = record[66];
  if (wMax > 0xFF000 || wMin > wMax || rate > 16) return 0;
  settings[kCnvSetWMax] = wMax * 256;
  settings[kCnvSetWMin] = wMin * 256;
  const uint64_t cap = 0xFF00000;
  // Stores the scaled limit times the rate, held at the cap. A wMax of 0x10000 with rate 4 gives
  // 0x4000000 and is kept; 0x80000 with rate 4 gives 0x20000000 and becomes 0xFF00000.
  settings[kCnvSetWMaxRate] = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{wMax} * 256 * rate, cap));
  settings[kCnvSetWMinRate] = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{wMin} * 256 * rate, cap));
  settings[kCnvSetWRate] = rate;
  // Added with OR so that flags already set by other steps survive.
  settings[kCnvSetWPrintFlags] |= kCnvWFlagCalcW;
  return 1;
}

// Tests whether the print type fits the flags, returning 0 if it does. It can also change the
// settings: for type 1 the lowest flag bit is dropped, turning 1 into 0 and 3 into 2.
uint32_t Cnv_CheckColorCvtWPrintParam(uint32_t* settings) {
  if (settings == nullptr) return 1;
  // A reference, so the corrections made in the switch land in the settings block itself.
  uint32_t& flags = settings[kCnvSetWPrintFlags];
  const uint32_t mode = settings[kCnvSetWPrintType];
  switch (flags) {
    // Types 0 and 2 need the lowest flag bit, so without it only type 1 or an unset type passes.
    case 0: return (mode == 0xFFFFFFFFu || mode == 1) ? 0 : 1;
    case 1:
      if (mode == 0 || mode == 2) return 0;
      if (mode == 1) {
        flags = 0;
        return 0;
      }
      return 1;
    case 2: return mode == 1 ? 0 : 1;
    case 3:
      if (mode == 0 || mode == 2) return 0;
      if (mode == 1) {
        flags = 2;
        return 0;
      }
      return 1;
    default: return 1;
  }
}

// The template bodies live in this source file, so other files can link only the builds
// instantiated here. A new build type needs its own pair of lines.
template CnvController* Cnv_CreateColorCvtController<CprBuild>(const _QVS_CPR_IMAGE_INFO*,
                                                               const _QVS_CPR_HALFTONE_INFO*, uint32_t*,
                                                               const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*,
                                                               MgrMemMgr*);
template CnvController* Cnv_CreateColorCvtController<Q8Build>(const _QVS_CPR_IMAGE_INFO*,
                                                              const _QVS_CPR_HALFTONE_INFO*, uint32_t*,
                                                              const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*,
                                                              MgrMemMgr*);
template CnvDirect* Cnv_CreateColorCvtDirect<CprBuild>(uint32_t, uint32_t, const CnvImageInfoView&, uint32_t,
                                                       MgrMemMgr*);
template CnvDirect* Cnv_CreateColorCvtDirect<Q8Build>(uint32_t, uint32_t, const CnvImageInfoView&, uint32_t,
                                                      MgrMemMgr*);

}  // namespace zr::hte
