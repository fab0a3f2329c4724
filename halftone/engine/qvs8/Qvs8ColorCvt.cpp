/*
 * Chooses how input pixels become ink amounts and builds the controller that holds the chosen
 * converter. QVSCreateColorCvtController checks the image record and the expansion, takes the mode
 * from QVSGetColorCvtMode, copies the instance's settings into a word block and then fills one
 * converter member: cvt for the 3D and 4D modes, xmtp for grey, direct for ink planes. The grey
 * kernels are implemented here and write into the intermediate ink buffer; the other two
 * converters are made by the shared colour-conversion core. The getters at the end derive their
 * answers from the stored mode, so mode has to agree with the member that was filled.
 */
#include "halftone/engine/qvs8/Qvs8ColorCvt.h"

#include <cstring>

#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

// The manager takes a 32-bit size, so a larger request is answered with null; the cast alone would
// cut it down to a smaller block than was asked for.
void* AllocFromMgr(void* context, size_t bytes) {
  return bytes > 0xFFFFFFFFu ? nullptr : Mgr_AllocMem(static_cast<MgrMemMgr*>(context), static_cast<uint32_t>(bytes));
}
uint32_t OutputNum(const void* context) { return Cgr_GetOutputColorNum(static_cast<const CgrClrMgr*>(context)); }
int32_t LutOrder(const void* context, uint32_t code) {
  return static_cast<int32_t>(Cgr_GetLutColorOrder(static_cast<const CgrClrMgr*>(context), code));
}
uint32_t LutCode(const void* context, uint32_t order) {
  return Cgr_GetLutColorCode(static_cast<const CgrClrMgr*>(context), static_cast<int32_t>(order));
}

// The instance's settings in the converter's settings block.
void FillSettings(const _QVS_INSTANCE* in, uint32_t* s) {
  // Clearing first gives every word that is not set below a defined value of 0, including the
  // unused part of each intent's pattern-dither row.
  std::memset(s, 0, kCnvSettingsWords * 4);
  ColorCvtWPrintInfo wp{};
  const QvsWPrint& w = in->w_print;
  wp.type = static_cast<uint32_t>(w.type);
  wp.flags = w.flags;
  wp.white_order = -1;
  for (int i = 0; i < kQvsColors; ++i) {
    wp.reduction_rate[i] = w.reduction_rate[i];
    wp.reduction_w_min[i] = w.reduction_w_min[i];
  }
  wp.w_max = w.w_max;
  wp.w_min = w.w_min;
  wp.rate = w.rate;
  for (int i = 0; i < 4; ++i) {
    wp.target_color[i] = w.target_color[i];
    wp.range_color[i] = w.range_color[i];
  }
  wp.range_max = static_cast<int32_t>(w.range_max);
  // The curves are handed over only when the reduction flag is set; without it the converter sees
  // null, whatever pointers the instance holds.
  wp.color_curve = (w.flags & kQvsWPrintReduction) != 0 ? w.color_curve : nullptr;
  wp.white_curve = (w.flags & kQvsWPrintReduction) != 0 ? w.white_curve : nullptr;
  // The structure is laid over consecutive words from kCnvSetWPrintType on, so its layout must
  // keep matching the word positions the converter reads.
  std::memcpy(s + kCnvSetWPrintType, &wp, sizeof(wp));
  for (int k = 0; k < kQvsIntents; ++k) {
    // Rows are 32 words apart although only kQvsColors of them are filled: ink 3 of intent 1 goes
    // to word 35 of the block.
    for (int i = 0; i < kQvsColors; ++i) s[kCnvSetPatternDither + 32 * k + i] = in->pd_upper[k][i];
  }
  s[kCnvSetUnderWhite] = in->under_white;
  // A negative method would turn into a huge unsigned number, so it is stored as 0.
  s[kCnvSetReductionMethod] = in->reduction_method < 0 ? 0 : static_cast<uint32_t>(in->reduction_method);
  s[kCnvSetTextEnhance] = in->text_enhance;
}

// Pixel x of a plane: the byte, or the high byte of a little-endian sample.
inline uint32_t Sample(const uint8_t* plane, int32_t x, int32_t step, int32_t bytes) {
  // The step counts samples, not bytes. With step 4 and 2 bytes a sample, pixel 3 is read at 3 * 4
  // * 2 + 1 = 25, the high byte; the low byte is dropped.
  return plane[static_cast<size_t>(x) * step * bytes + (bytes == 2 ? 1 : 0)];
}

// Writes the grey of one line into ink 0, repeating each pixel e times: with e = 2, pixel 5 fills
// samples 10 and 11. A missing output buffer or plane skips the line without an error.
void XmtpLine(IntIntermediateData* interm, const uint8_t* const* rgb, int32_t line, int32_t step, int32_t bytes,
              uint32_t e, int32_t first, int32_t end) {
  uint8_t* out = Int_GetInkQuantityBuf8(interm, 0, line);
  if (out == nullptr || rgb[0] == nullptr || rgb[1] == nullptr || rgb[2] == nullptr) return;
  for (int32_t x = first; x < end; ++x) {
    const uint32_t r = Sample(rgb[0], x, step, bytes), gr = Sample(rgb[1], x, step, bytes);
    // The weights add up to 100, so the result stays within a byte: 255, 255, 255 gives 255, and
    // 200, 100, 50 gives 12450 / 100 = 124 after truncation.
    const uint32_t g = (30 * r + 59 * gr + 11 * Sample(rgb[2], x, step, bytes)) / 100;
    for (uint32_t k = 0; k < e; ++k) out[static_cast<size_t>(x) * e + k] = static_cast<uint8_t>(g);
  }
}

// A ratio of 0 or above the limit is no plain repeat count and is treated as one sample per pixel.
uint32_t Expansion(uint32_t ratio) { return ratio == 0 || ratio > kCnvExpansionLimit ? 1 : ratio; }

}  // namespace

// Types 113 to 115 fall between the accepted ranges and give 0, which makes QVSGetColorCvtMode
// refuse them.
uint32_t QVSDirectInputColours(int32_t t) {
  if (t == 101) return 1;
  if (t >= 104 && t <= 112) return static_cast<uint32_t>(t - 100);
  if (t == 116) return 16;
  return 0;
}

// Input type 4 has no XMTP variant, so that pair yields 0, and the controller is then refused with
// kQvsCnvInputType.
uint32_t QVSGetColorCvtMode(int32_t inputType, int32_t intentInfo) {
  const bool xmtp = intentInfo == -1;
  if (inputType == 3) return xmtp ? kQvsCnvModeXmtp : kQvsCnvMode3D;
  if (inputType == 4) return xmtp ? 0 : kQvsCnvMode4D;
  if (QVSDirectInputColours(inputType) != 0) return xmtp ? kQvsCnvModeDirectXmtp : kQvsCnvModeDirect;
  return 0;
}

const ColorCvtFuncEntry* const* QVSDispatchTables() { return Cnv_GetFuncTables(CnvBuild::Colors16); }

// A null instance is tested before its rules are read and gets the newer generation's tables.
const ColorCvtFuncEntry* const* QVSDispatchTablesOf(const _QVS_INSTANCE* in) {
  return in != nullptr && QVSRules(in).pd_without_uniform ? Cnv_GetFuncTables(CnvBuild::Colors16Older)
                                                          : QVSDispatchTables();
}

namespace {

// Both XMTP converters: `lines` input lines (2, or 1 when line 1 repeats line 0).
void XmtpConvert(IntIntermediateData* interm, int32_t pixelStep, int32_t bytesPerSample, uint32_t scaleRatio,
                 ColorCvtInputLines* inputLines, int32_t firstColumn, int32_t endColumn, int32_t lines) {
  // A null intermediate buffer or input record ends the call before the writing area is touched.
  if (interm == nullptr || inputLines == nullptr || inputLines->planes == nullptr) return;
  const uint32_t e = Expansion(scaleRatio);
  // The writing area is counted in output samples, so both column limits are scaled: columns 10 to
  // 20 with e = 2 become 20 to 40.
  Int_SetWritingArea(interm, firstColumn * static_cast<int32_t>(e), endColumn * static_cast<int32_t>(e));
  for (int32_t line = 0; line < lines; ++line) {
    // The plane pointers come in groups of three per line, so a two-line call needs six entries.
    XmtpLine(interm, inputLines->planes + 3 * line, line, pixelStep, bytesPerSample, e, firstColumn, endColumn);
  }
}

}  // namespace

void QVSXMTPConvertNormal(const ColorCvtLutInfo* const*, const void*, IntIntermediateData* interm, uint32_t,
                          int32_t pixelStep, int32_t bytesPerSample, uint32_t scaleRatio,
                          ColorCvtInputLines* inputLines, const uint8_t* const*, int32_t, int32_t firstColumn,
                          int32_t endColumn) {
  XmtpConvert(interm, pixelStep, bytesPerSample, scaleRatio, inputLines, firstColumn, endColumn, 2);
}

// Line 1 is the same picture: the caller's vertical expansion reads line 0.
void QVSXMTPConvertExpandH2NxV2(const ColorCvtLutInfo* const*, const void*, IntIntermediateData* interm, uint32_t,
                                int32_t pixelStep, int32_t bytesPerSample, uint32_t scaleRatio,
                                ColorCvtInputLines* inputLines, const uint8_t* const*, int32_t, int32_t firstColumn,
                                int32_t endColumn) {
  XmtpConvert(interm, pixelStep, bytesPerSample, scaleRatio, inputLines, firstColumn, endColumn, 1);
}

// Refused settings leave a detail in ErrorInfo, while a failed allocation here returns null
// without one. The mode is settled before anything is allocated, so a refused image, expansion or
// input type costs no memory.
QvsColorCvtCtrl* QVSCreateColorCvtController(const _QVS_INSTANCE* in, const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (in == nullptr || colours == nullptr) return nullptr;
  const _QVS_IMAGE_INFO& img = in->image;
  if (img.pixel_offset < 0 || img.intent_offset < 0 || img.h_size_max < 0 ||
      (img.element_size != 1 && img.element_size != 2)) {
    ErrorInfo<Q8Build>::Set(kQvsCnvImage);
    return nullptr;
  }
  // A negative expansion becomes a large unsigned value and fails the list of accepted ratios.
  const auto h = static_cast<uint32_t>(in->halftone.h_expansion);
  if (h != 1 && h != 2 && h != 4 && h != 8 && h != kCnvHalving) {
    ErrorInfo<Q8Build>::Set(kQvsCnvExpansion);
    return nullptr;
  }
  const uint32_t mode = QVSGetColorCvtMode(img.input_type, in->intent_info);
  if (mode == 0) {
    ErrorInfo<Q8Build>::Set(kQvsCnvInputType);
    return nullptr;
  }
  auto* c = static_cast<QvsColorCvtCtrl*>(Mgr_AllocMem(mem, sizeof(QvsColorCvtCtrl)));
  if (c == nullptr) return nullptr;
  c->mode = mode;
  c->direct = nullptr;
  FillSettings(in, c->settings);
  switch (mode) {
    case kQvsCnvMode3D:
    case kQvsCnvMode4D: {
      const CnvImageInfoView view{img.input_type, img.element_size, img.pixel_offset, img.intent_offset,
                                  img.h_size_max, 0};
      // The ports let the converter query the colour manager and allocate from mem through plain
      // function pointers, without knowing either type.
      const CnvColourPort colourPort{colours, OutputNum, LutOrder, LutCode};
      const CnvMemoryPort memoryPort{mem, AllocFromMgr};
      c->cvt = Cnvs_CreateColorCvtWithTables(mode == kQvsCnvMode3D ? 3 : 4, &view, c->settings, h, 1, &colourPort,
                                             &memoryPort, QVSDispatchTablesOf(in));
      return c->cvt == nullptr ? nullptr : c;
    }
    case kQvsCnvModeXmtp: {
      // The general check lets kCnvHalving through, but the grey kernels can only repeat pixels,
      // so a ratio above the limit is refused here, as is a job without output colours.
      if (Cgr_GetOutputColorNum(colours) == 0 || h > kCnvExpansionLimit) return nullptr;
      auto* x = static_cast<QvsXmtpCvt*>(Mgr_AllocMem(mem, sizeof(QvsXmtpCvt)));
      if (x == nullptr) return nullptr;
      x->slot[0] = QVSXMTPConvertNormal;
      x->slot[1] = h % 2 == 1 ? QVSXMTPConvertNormal : QVSXMTPConvertExpandH2NxV2;
      x->pixel_offset = img.pixel_offset;
      x->element_size = img.element_size;
      x->intent_offset = img.intent_offset;
      x->h_size_max = img.h_size_max;
      x->h_expansion = h;
      c->xmtp = x;
      return c;
    }
    default: {
      // Direct ink input: this build's row of the output colour count, then
      // the colour count of the input type must agree with it.
      const uint32_t n = Cgr_GetOutputColorNum(colours);
      const CnvImageInfoView view{img.input_type, img.element_size, img.pixel_offset, img.intent_offset,
                                  img.h_size_max, 0};
      c->direct = Cnv_CreateColorCvtDirect<Q8Build>(mode, n, view, h, mem);
      if (c->direct == nullptr) return nullptr;
      // Input type 106 carries 6 ink planes, so it is accepted only when the colour manager also
      // reports 6 output colours.
      if (QVSDirectInputColours(img.input_type) != n) {
        ErrorInfo<Q8Build>::Set(kQvsCnvDirectColours);
        return nullptr;
      }
      // Ink planes of 8 or 16 bits, plain or XMTP: the same kernel copies
      // them; 16-bit amounts are answered by rates spread over 65536 levels.
      return c;
    }
  }
}

// Grey counts as a LUT mode here although its kernels ignore the LUT arguments; the direct modes
// do not count.
uint32_t QVSIfUseLut(const QvsColorCvtCtrl* c) {
  return c != nullptr && (c->mode == 1 || c->mode == 2 || c->mode == 4) ? 1 : 0;
}
uint32_t QVSGetColorCvtLutType(const QvsColorCvtCtrl* c) {
  if (c == nullptr) return 0;
  switch (c->mode) {
    case 1: return 3;
    case 2: return 4;
    case 4: return 17;
    default: return 0;
  }
}
int32_t QVSIsDataShiftCorrection(const DstDataShift* d) {
  if (d == nullptr) return -1;
  // This test precedes the table test, so a negative last line records its detail even when the
  // table is missing too.
  if (d->last_line < 0) {
    ErrorInfo<Q8Build>::Set(kQvsDataShiftLine);
    return -1;
  }
  if (d->table == nullptr) return -1;
  const DstEntry& e = d->default_entry;
  // The reset state needs all of these at once: the built-in entry as the table, a stride of 0,
  // nozzle 0 for the first head, no second head and a rate of 255. Changing a single one makes the
  // answer 1.
  const bool reset = d->table == &d->default_entry && d->entry_bytes == 0 && e.nozzle[0] == 0 &&
                     e.nozzle[1] == kDstHeadUnused && e.sml_rate[0] == 255;
  return reset ? 0 : 1;
}

uint32_t QVSGetColorCvtDirectColorNum(const QvsColorCvtCtrl* c) {
  return c == nullptr || c->direct == nullptr ? 0 : c->direct->inkCount;
}

uint32_t QVSGetColorCvtLutGridNum(const QvsColorCvtCtrl* c) {
  if (c == nullptr) return 0;
  switch (c->mode) {
    case 1: return 64;
    case 2: return 32;
    case 4: return 256;
    default: return 0;
  }
}

}  // namespace zr::hte
