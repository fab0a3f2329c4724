/*
 * Converts one or two RGB lines into luminance in ink plane 0, repeating each pixel by the scale
 * ratio. Cnv_CreateColorCvtXMTP picks a pair of kernels for the ink width and ratio,
 * Cnv_SetColorCvtXMTPData attaches the LUTs for later look-up, and Cnv_ColorConvertXMTP validates
 * a band, decides whether its two lines are the same picture and runs one kernel. The kernels
 * trust their column range and plane pointers, so the checks in Cnv_ColorConvertXMTP have to come
 * first.
 */
#include "halftone/engine/XmtpColorCvt.h"

#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DataCtrl.h"

namespace zr::hte {
namespace {

// One component of pixel x: 8-bit kernels keep a byte sample and take the
// high byte of a 16-bit one; 16-bit kernels widen a byte sample by 256 and
// may normalise a 16-bit one to the 0..65280 scale.
template <bool Wide>
uint32_t Component(const uint8_t* plane, int64_t x, uint32_t step, uint32_t bytes, bool normalise) {
  // Any size other than 1 is read as a little-endian 16-bit sample. The step counts samples, not
  // bytes, hence the extra factor of 2 in that case.
  if (bytes == 1) {
    const uint32_t v = plane[x * step];
    return Wide ? v * 256 : v;
  }
  const uint8_t* s = plane + x * step * 2;
  const uint32_t v = s[0] | (uint32_t{s[1]} << 8);
  if (!Wide) return v >> 8;
  // Maps 65535 to 65535 - 255 = 65280, which is what a byte of 255 widens to. Likewise 0x8080
  // becomes 0x8000, so both sample sizes meet on one scale.
  return normalise ? v - (v >> 8) : v;
}

template <bool Wide>
uint32_t Luminance(const uint8_t* const* rgb, int64_t x, uint32_t step, uint32_t bytes, bool normalise) {
  const uint32_t r = Component<Wide>(rgb[0], x, step, bytes, normalise);
  const uint32_t g = Component<Wide>(rgb[1], x, step, bytes, normalise);
  const uint32_t b = Component<Wide>(rgb[2], x, step, bytes, normalise);
  // The weights add up to 100, so grey keeps its value, and even 65535 * 100 fits in 32 bits. The
  // division truncates: pure 8-bit red gives 7650 / 100 = 76.
  return (30 * r + 59 * g + 11 * b) / 100;
}

// A line without a buffer is skipped. The column is not checked here; it relies on the width test
// in Cnv_ColorConvertXMTP.
template <bool Wide>
void Store(IntIntermediateData* interm, int32_t line, int64_t column, uint32_t y) {
  if constexpr (Wide) {
    if (uint16_t* out = Int_GetInkQuantityBuf16(interm, 0, line)) out[column] = static_cast<uint16_t>(y);
  } else {
    if (uint8_t* out = Int_GetInkQuantityBuf8(interm, 0, line)) out[column] = static_cast<uint8_t>(y);
  }
}

// Output column o of each line takes input pixel o / N. Columns go in pairs;
// a pair that starts at the last column also fills the spare column after
// the area, which the intermediate lines hold.
template <bool Wide>
void Normal(IntIntermediateData* interm, uint32_t step, uint32_t bytes, uint32_t n,
            const ColorCvtInputLines* input, int32_t first, int32_t end) {
  const int64_t from = int64_t{first} * n, to = int64_t{end} * n;
  (void)Int_SetWritingArea(interm, static_cast<int32_t>(from), static_cast<int32_t>(to));
  // Must precede the loop, where o / n would divide by zero.
  if (n == 0 || input == nullptr || input->planes == nullptr) return;
  const bool normalise = Int_GetImageNormalizeFlag(interm) == 1;
  // Five columns in a line of six leave column 5 to be filled with the last pixel's value; in a
  // line of exactly five there is no spare. An empty range is even, so it never stores the initial
  // y.
  const bool spare = ((to - from) & 1) != 0 && to < Int_Get1Color1LinePixelSize(interm);
  // Both lines are read, so planes must hold six pointers even when the caller supplied one line.
  for (int32_t l = 0; l < 2; ++l) {
    const uint8_t* const* rgb = input->planes + 3 * l;
    int64_t pixel = -1;
    uint32_t y = 0;
    for (int64_t o = from; o < to; ++o) {
      // Luminance is recomputed when the input pixel changes: with n = 3, columns 0 to 2 share the
      // value of pixel 0.
      if (o / n != pixel) {
        pixel = o / n;
        y = Luminance<Wide>(rgb, pixel, step, bytes, normalise);
      }
      Store<Wide>(interm, l, o, y);
    }
    if (spare) Store<Wide>(interm, l, to, y);
  }
}

// One line, even N: each pixel read once and written into its N columns.
template <bool Wide>
void Expand(IntIntermediateData* interm, uint32_t step, uint32_t bytes, uint32_t n,
            const ColorCvtInputLines* input, int32_t first, int32_t end) {
  (void)Int_SetWritingArea(interm, static_cast<int32_t>(int64_t{first} * n), static_cast<int32_t>(int64_t{end} * n));
  if (n == 0 || input == nullptr || input->planes == nullptr) return;
  const bool normalise = Int_GetImageNormalizeFlag(interm) == 1;
  for (int64_t x = first; x < end; ++x) {
    const uint32_t y = Luminance<Wide>(input->planes, x, step, bytes, normalise);
    // Pixel 4 with n = 2 fills columns 8 and 9. An even n makes the width even, so no spare column
    // arises here.
    for (uint32_t r = 0; r < n; ++r) Store<Wide>(interm, 0, x * n + r, y);
  }
}

}  // namespace

// These four wrappers fix the Wide parameter and give the templates the XMTPColorCvtKernel
// signature, so that their addresses can be stored in the converter.
void Cnv_XMTPConvertNormal(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                           uint32_t scaleRatio, const ColorCvtInputLines* inputLines, const uint8_t* const*,
                           int32_t firstColumn, int32_t endColumn) {
  Normal<false>(interm, pixelStep, bytesPerSample, scaleRatio, inputLines, firstColumn, endColumn);
}
void Cnv_XMTPConvertExpandH2NxV2(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                 uint32_t scaleRatio, const ColorCvtInputLines* inputLines, const uint8_t* const*,
                                 int32_t firstColumn, int32_t endColumn) {
  Expand<false>(interm, pixelStep, bytesPerSample, scaleRatio, inputLines, firstColumn, endColumn);
}
void Cnv_XMTPConvertNormal16bit(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                uint32_t scaleRatio, const ColorCvtInputLines* inputLines, const uint8_t* const*,
                                int32_t firstColumn, int32_t endColumn) {
  Normal<true>(interm, pixelStep, bytesPerSample, scaleRatio, inputLines, firstColumn, endColumn);
}
void Cnv_XMTPConvertExpandH2NxV216bit(IntIntermediateData* interm, uint32_t pixelStep, uint32_t bytesPerSample,
                                      uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                                      const uint8_t* const*, int32_t firstColumn, int32_t endColumn) {
  Expand<true>(interm, pixelStep, bytesPerSample, scaleRatio, inputLines, firstColumn, endColumn);
}

XMTPColorCvt* Cnv_CreateColorCvtXMTP(const _QVS_CPR_IMAGE_INFO* image, uint32_t scaleRatio, uint32_t inkElement,
                                     const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (image == nullptr || colours == nullptr || Cgr_GetOutputColorNum(colours) == 0) return nullptr;
  if (static_cast<int32_t>(scaleRatio) > static_cast<int32_t>(kCnvExpansionLimit)) return nullptr;
  auto* c = static_cast<XMTPColorCvt*>(Mgr_AllocMem(mem, sizeof(XMTPColorCvt)));
  if (c == nullptr) return nullptr;
  // An ink element size of 1 selects the 8-bit kernels; any other value selects the 16-bit ones.
  const bool wide = inkElement != 1;
  const XMTPColorCvtKernel normal = wide ? &Cnv_XMTPConvertNormal16bit : &Cnv_XMTPConvertNormal;
  const XMTPColorCvtKernel expand = wide ? &Cnv_XMTPConvertExpandH2NxV216bit : &Cnv_XMTPConvertExpandH2NxV2;
  c->kernel[0] = normal;
  // An odd ratio can give an odd width, such as 5 * 3 = 15 columns, and Normal is the kernel that
  // fills the spare column. So it serves identical lines too.
  c->kernel[1] = (scaleRatio & 1) != 0 ? normal : expand;
  // Until data is set, the LUT getter therefore returns null.
  for (const XMTPLutInfo*& slot : c->lutInfo) slot = nullptr;
  c->pixelStep = static_cast<uint32_t>(image->pixel_offset);
  c->bytesPerSample = static_cast<uint32_t>(image->element_size);
  c->intentStep = static_cast<uint32_t>(image->intent_offset);
  c->maxWidth = image->h_size_max;
  c->scaleRatio = scaleRatio;
  return c;
}

// Slot 0 is required and stands in for any other slot without a LUT of its own. Failure leaves the
// slots as they were. Pointers are stored, not copies, so the LUTs must stay alive while the
// converter refers to them.
uint32_t Cnv_SetColorCvtXMTPData(XMTPColorCvt* c, const DcmController* data) {
  if (c == nullptr) return 1;
  const auto* first = static_cast<const XMTPLutInfo*>(Dcm_GetLutXMTPData(data, 0));
  if (first == nullptr) return 1;
  c->lutInfo[0] = first;
  for (uint32_t i = 1; i < kXmtpIndexSlots; ++i) {
    const auto* own = static_cast<const XMTPLutInfo*>(Dcm_GetLutXMTPData(data, i));
    c->lutInfo[i] = own != nullptr ? own : first;
  }
  return 0;
}

const XMTPLutInfo* Cnv_GetColorCvtXMTPLutInfo(const XMTPColorCvt* c, uint32_t index) {
  return (c == nullptr || index >= kXmtpIndexSlots) ? nullptr : c->lutInfo[index];
}

uint32_t Cnv_ColorConvertXMTP(XMTPColorCvt* c, IntIntermediateData* interm, RdmRandNum* random,
                              const uint8_t* const* input, const uint8_t* const* intent, int32_t hSize,
                              int32_t hOffset, int32_t vSize) {
  if (c == nullptr || interm == nullptr || random == nullptr) return 1;
  // The sum is taken in 64 bits, so a large offset plus a large size cannot wrap and slip under
  // maxWidth, which counts input pixels.
  if (hSize < 0 || hOffset < 0 || int64_t{hOffset} + hSize > c->maxWidth) return 1;
  if (input == nullptr || (vSize != 1 && vSize != 2)) return 1;
  for (int32_t i = 0; i < 3 * vSize; ++i)
    if (input[i] == nullptr) return 1;
  // Intent lines are required when the image has an intent step, because their pointers take part
  // in the comparison below.
  if (c->intentStep != 0) {
    if (intent == nullptr) return 1;
    for (int32_t i = 0; i < vSize; ++i)
      if (intent[i] == nullptr) return 1;
  }
  // The kernels write N columns per input column; they must fit the line.
  if ((int64_t{hOffset} + hSize) * c->scaleRatio > Int_Get1Color1LinePixelSize(interm)) return 1;
  const uint8_t* planes[6];
  for (int32_t i = 0; i < 3; ++i) {
    planes[i] = input[i];
    // A single line is entered twice, which gives the kernels their six planes and makes the lines
    // compare as the same.
    planes[3 + i] = input[(vSize == 2 ? 3 : 0) + i];
  }
  const uint8_t* intents[2] = {nullptr, nullptr};
  if (c->intentStep != 0) {
    intents[0] = intent[0];
    intents[1] = intent[vSize == 2 ? 1 : 0];
  }
  // Compares pointers, not pixels: two buffers with equal contents still count as different lines
  // and take the Normal kernel.
  const bool same = planes[0] == planes[3] && planes[1] == planes[4] && planes[2] == planes[5] &&
                    (c->intentStep == 0 || intents[0] == intents[1]);
  if (Int_SetVExpansion(interm, same ? 1 : 0) != 0) return 1;
  const XMTPColorCvtKernel kernel = c->kernel[same ? 1 : 0];
  if (kernel == nullptr) return 1;
  // The holder refers to the local planes array, so it is valid just for the duration of this
  // call.
  ColorCvtInputLines holder{planes};
  kernel(interm, c->pixelStep, c->bytesPerSample, c->scaleRatio, &holder, intents, hOffset, hOffset + hSize);
  return 0;
}

}  // namespace zr::hte
