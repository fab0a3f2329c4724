// A halftone library for measuring the stage: every HTIF_* name, no script,
// no log. Built twice: without ZR_FAKE_DITHER it only reports the lines it
// was given (the stage's own cost), with it each line of every ink is
// thresholded against a 16 x 16 ordered-dither matrix into one bit a pixel.
// Lines are handed out as soon as they arrive (one-line process blocks).
// Stacked records: the conversion instance (mode 0x10000001) copies the
// next two input lines into the caller's two-line ink-amount buffer; a
// layer instance thresholds the two lines its table points at (with
// ZR_FAKE_DITHER), the threshold shifted by the layer number.
#define HTIF_BUILDING_LIBRARY
#include <cstring>
#include <new>

#include "halftone/api/HTIF_API.h"

namespace {

// State behind one handle. last_in and last_y identify the band seen last, and cursor counts the
// lines of it already converted.
struct Instance {
  int32_t width = 0;  // pixels of a line
  int32_t inks = 4;
  int32_t codes[HT_MAX_INK] = {};
  int8_t order[HT_MAX_INK] = {};
  const HT_DO_PARAM_ST* last_in = nullptr;
  int32_t last_y = -1;
  bool stacked = false;
  int32_t mode = 0;
  int32_t layer = 0;
  int32_t cursor = 0;
};

Instance* Of(void* h) { return static_cast<Instance*>(h); }
// Rounds up to whole bytes: 8000 pixels take 1000 bytes, 8001 take 1001.
int32_t LineBytes(const Instance& s) { return (s.width + 7) / 8; }

#ifdef ZR_FAKE_DITHER
// A fixed pseudo-random threshold per pixel.
uint8_t Threshold(int x, int y) { return static_cast<uint8_t>((x * 37) ^ (y * 91) ^ (x * y)); }
#endif

}  // namespace

extern "C" {

int32_t HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* init) {
  if (handle == nullptr || init == nullptr) return HTIF_ERR_PARAM;
  // A handle that is already set is reused and configured again; values the new parameters do not
  // supply keep their old setting. The caller owns the instance until HTIF_Terminate.
  if (*handle == nullptr) *handle = new (std::nothrow) Instance;
  if (*handle == nullptr) return HTIF_ERR_MEMORY;
  Instance* s = Of(*handle);
  if (init->p_image_info != nullptr && init->image_info_num > 0) s->width = init->p_image_info[0].image_size_x;
  const int c = init->ht_conv_index;
  // The ink count is bounded because codes has HT_MAX_INK entries. If the index or count is out of
  // range, a new instance keeps 4 inks with codes of 0.
  if (init->p_conv_info != nullptr && c >= 0 && c < init->conv_info_num && init->p_conv_info[c].out_ink_num > 0 &&
      init->p_conv_info[c].out_ink_num <= HT_MAX_INK) {
    s->inks = init->p_conv_info[c].out_ink_num;
    std::memcpy(s->codes, init->p_conv_info[c].p_out_ink_code, sizeof(int32_t) * s->inks);
  }
  for (int i = 0; i < HT_MAX_INK; ++i) s->order[i] = static_cast<int8_t>(i);
  s->stacked = init->ht_stacked != 0;
  s->mode = init->ht_mode;
  // ht_reserved carries the layer number, which HalftoneTwoLines uses to shift its thresholds.
  s->layer = init->ht_reserved;
  return 0;
}

static bool IsConversion(const Instance& s) { return s.stacked && s.mode == 0x10000001; }

// Two lines of ink amounts: ink i, line l at l x width + i x 2 x width.
static int32_t ConvertTwoLines(Instance& s, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  // Another parameter block or another yOffset means a new band, so reading restarts at its first
  // line. Otherwise the call continues at the cursor: a band of 5 lines gives 2, 2, 1 and then 0
  // lines.
  if (in != s.last_in || in->yOffset != s.last_y) {
    s.last_in = in;
    s.last_y = in->yOffset;
    s.cursor = 0;
  }
  const int lines = in->height - s.cursor < 2 ? in->height - s.cursor : 2;
  out->outputLineNum = lines > 0 ? lines : 0;
  out->outputLineSize = s.width * s.inks;
  out->outputHeadNum = 1;
  out->inkNum = s.inks;
  // The ink distance stays two lines even when only one line is left.
  out->inkOffset = 2 * s.width;
  out->vPos = in->yOffset + s.cursor;
  std::memcpy(out->inkCode, s.codes, sizeof s.codes);
  // Written back into the input block: HTIF_DoHalftone takes the layer path only when this count
  // is above 0, and HalftoneTwoLines reads its line count from it.
  in->staged_line_num = out->outputLineNum;
  for (int l = 0; l < lines; ++l)
    for (int i = 0; i < s.inks; ++i) {
      uint8_t* o = out->outputData + static_cast<int64_t>(l) * s.width + static_cast<int64_t>(i) * 2 * s.width;
      // The table runs line by line, then by ink; two lines of 8 inks fill entries 0 to 15.
      // Pointers from index 40 on are not stored.
      if (l * s.inks + i < 40) out->output_line_ptr[l * s.inks + i] = o;
      // Inks beyond the input channels start again at channel 0: with 4 channels, ink 5 reads
      // channel 1.
      const int ch = in->inputChNum > 0 ? i % in->inputChNum : 0;
      const uint8_t* px = in->inputData[ch] + static_cast<int64_t>(s.cursor + l) * in->bpl;
      // Turns interleaved input into one plane per ink, which is why only the source index is
      // multiplied.
      for (int x = 0; x < s.width; ++x) o[x] = px[x * in->inputChNum];
    }
  s.cursor += out->outputLineNum;
  return 0;
}

static int32_t HalftoneTwoLines(Instance& s, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  const int bytes = LineBytes(s);
  const int lines = in->staged_line_num < 2 ? in->staged_line_num : 2;
  // At least 1, as it is the divisor of the index into the line table.
  const int m = in->inputChNum > 0 ? in->inputChNum : 1;
  out->outputLineNum = lines;
  out->outputLineSize = bytes * s.inks;
  out->outputHeadNum = 1;
  out->vPos = in->clipRect[1];
  out->inkNum = s.inks;
  std::memcpy(out->inkCode, s.codes, sizeof s.codes);
  // Ink planes are spaced by the full buffer height, not by the lines written: 1000 bytes a line
  // and a height of 128 give 128,000.
  out->inkOffset = bytes * out->bufferHeight;
#ifdef ZR_FAKE_DITHER
  for (int l = 0; l < lines; ++l)
    for (int i = 0; i < s.inks; ++i) {
      // This matches the order ConvertTwoLines wrote when inputChNum equals its ink count. The
      // lines are planar by now, so pixels are read without a stride.
      const uint8_t* px = in->input_line_ptr[l * m + i % m];
      if (px == nullptr) continue;
      uint8_t* o = out->outputData + static_cast<int64_t>(i) * out->inkOffset + static_cast<int64_t>(l) * bytes;
      const int y = out->vPos + l + s.layer * 5;
      for (int b = 0; b < bytes; ++b) {
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k) {
          const int x = b * 8 + k;
          // The leftmost pixel ends up in the highest bit. Positions past the width add 0, so
          // padding bits stay clear and px is not read beyond the line.
          v = static_cast<uint8_t>(v << 1 | (x < s.width && px[x] > Threshold(x, y) ? 1 : 0));
        }
        o[b] = v;
      }
    }
#else
  (void)m;
#endif
  return 0;
}

int32_t HTIF_StartPage(void* h, int32_t*) {
  if (h == nullptr) return HTIF_ERR_PARAM;
  // Without this, a page whose first band has the same block and yOffset as the last band seen
  // would be taken for a repeat and give no lines.
  Of(h)->last_in = nullptr;
  return 0;
}

// One byte per pixel and ink: 8000 pixels, 2 lines and 4 inks need 64,000 bytes.
int32_t HTIF_GetInkBufferSize(void* h, uint32_t* size, int32_t lines, int32_t inks) {
  if (h == nullptr || size == nullptr) return HTIF_ERR_PARAM;
  *size = static_cast<uint32_t>(Of(h)->width) * lines * inks;
  return 0;
}

// One bit per pixel, with lines padded to bytes: 8000 pixels, 128 lines and 4 inks need 512,000
// bytes.
int32_t HTIF_GetOutputBufferSize(void* h, uint32_t* size, int32_t lines, int32_t inks) {
  if (h == nullptr || size == nullptr) return HTIF_ERR_PARAM;
  *size = static_cast<uint32_t>(LineBytes(*Of(h))) * lines * inks;
  return 0;
}

int32_t HTIF_GetInputBufferSize(void* h, uint32_t* size, int32_t lines) {
  return HTIF_GetInkBufferSize(h, size, lines, 1);
}
int32_t HTIF_GetIntentBufferSize(void* h, uint32_t* size, int32_t lines) {
  return HTIF_GetInkBufferSize(h, size, lines, 1);
}
int32_t HTIF_GetCCCBufferSize(void* h, uint32_t* size, int32_t lines) {
  return HTIF_GetInkBufferSize(h, size, lines, 1);
}
int32_t HTIF_GetInputBufferExpansion(void* h, int32_t* e) {
  if (h == nullptr || e == nullptr) return HTIF_ERR_PARAM;
  *e = 1;
  return 0;
}
// One-line blocks mean nothing is held back, in keeping with the 0 from HTIF_GetUnprocessedLineNum
// and HTIF_RemaindNormal.
int32_t HTIF_GetProcessLine(void* h, int32_t* lines) {
  if (h == nullptr || lines == nullptr) return HTIF_ERR_PARAM;
  *lines = 1;
  return 0;
}
int32_t HTIF_GetInkOrder(void* h, int32_t* inks, int8_t** order) {
  if (h == nullptr) return HTIF_ERR_PARAM;
  if (inks) *inks = Of(h)->inks;
  // Points into the instance, so it is valid only until HTIF_Terminate and must not be freed by
  // the caller.
  if (order) *order = Of(h)->order;
  return 0;
}
int32_t HTIF_GetVPosition(void* h, int32_t* v) {
  if (h == nullptr || v == nullptr) return HTIF_ERR_PARAM;
  *v = 0;
  return 0;
}
int32_t HTIF_SetVPosition(void* h, int32_t) { return h == nullptr ? HTIF_ERR_PARAM : 0; }
int32_t HTIF_GetUnprocessedLineNum(void* h, int32_t* n) {
  if (h == nullptr || n == nullptr) return HTIF_ERR_PARAM;
  *n = 0;
  return 0;
}

int32_t HTIF_DoHalftone(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  if (h == nullptr || in == nullptr || out == nullptr) return HTIF_ERR_PARAM;
  Instance* s = Of(h);
  // A layer instance without staged lines, like a conversion instance called here, goes on to the
  // plain path below.
  if (s->stacked && !IsConversion(*s) && in->staged_line_num > 0) return HalftoneTwoLines(*s, in, out);
  const int bytes = LineBytes(*s);
  // A repeated call for the same band reports 0 lines, so a caller that loops until nothing comes
  // out stops: 128 lines, then 0.
  const bool again = in == s->last_in && in->yOffset == s->last_y;
  s->last_in = in;
  s->last_y = in->yOffset;
  const int lines = again ? 0 : in->height;
  out->outputLineNum = lines;
  out->outputLineSize = bytes * s->inks;
  out->outputHeadNum = 1;
  out->vPos = in->yOffset;
  out->inkNum = s->inks;
  std::memcpy(out->inkCode, s->codes, sizeof s->codes);
  out->inkOffset = bytes * out->bufferHeight;
#ifdef ZR_FAKE_DITHER
  for (int i = 0; i < s->inks; ++i) {
    const uint8_t* plane = in->inputData[in->inputChNum > 0 ? i % in->inputChNum : 0];
    if (plane == nullptr) continue;
    for (int l = 0; l < lines; ++l) {
      const uint8_t* px = plane + static_cast<int64_t>(l) * in->bpl;
      uint8_t* o = out->outputData + static_cast<int64_t>(i) * out->inkOffset + static_cast<int64_t>(l) * bytes;
      const int y = in->yOffset + l;
      for (int b = 0; b < bytes; ++b) {
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k) {
          const int x = b * 8 + k;
          // Here the input is still interleaved, hence the step of inputChNum between pixels.
          v = static_cast<uint8_t>(v << 1 | (x < s->width && px[x * in->inputChNum] > Threshold(x, y) ? 1 : 0));
        }
        o[b] = v;
      }
    }
  }
#endif
  return 0;
}

int32_t HTIF_DoConvertColor(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  // Other instances, and null arguments, fall through to HTIF_DoHalftone, which makes the null
  // checks.
  if (h != nullptr && in != nullptr && out != nullptr && IsConversion(*Of(h))) return ConvertTwoLines(*Of(h), in, out);
  return HTIF_DoHalftone(h, in, out);
}
int32_t HTIF_RemaindNormal(void* h, HT_DO_OUTPUT_ST* out) {
  if (h == nullptr || out == nullptr) return HTIF_ERR_PARAM;
  out->outputLineNum = 0;
  return 0;
}
int32_t HTIF_RemaindStacked(void* h, HT_DO_PARAM_ST*, HT_DO_OUTPUT_ST* out) { return HTIF_RemaindNormal(h, out); }
int32_t HTIF_EndPage(void* h) { return h == nullptr ? HTIF_ERR_MEMORY : 0; }
int32_t HTIF_Terminate(void* h, HT_TERM_PARAM_ST*) {
  // The caller's pointer is not cleared. It must be null before HTIF_Initialize is called with it
  // again, or the freed instance would be reused.
  delete Of(h);
  return 0;
}
int32_t HTIF_ReInitCheck(void* h, HT_INIT_PARAM_ST*, int32_t* need) {
  if (h == nullptr) return HTIF_ERR_PARAM;
  if (need) *need = 0;
  return 0;
}
// Returns success without writing through its pointers, so the caller's own values stand.
int32_t HTIF_GetDoubleGamma(void* h, int32_t, int32_t*, int32_t*) { return h == nullptr ? HTIF_ERR_PARAM : 0; }
int32_t HTIF_GetDoubleGammaOrg(void* h, int32_t*, int32_t*, int32_t*, int32_t*, int32_t) {
  return h == nullptr ? HTIF_ERR_PARAM : 0;
}
int32_t HTIF_GetColorConvertData(void* h, uint8_t*, const void*) { return h == nullptr ? HTIF_ERR_PARAM : 0; }
int32_t HTIF_GetOutBufSizeInHtBuf(void* h, int32_t* size, int32_t* lines) {
  if (h == nullptr) return HTIF_ERR_PARAM;
  if (size) *size = 0;
  if (lines) *lines = 0;
  return 0;
}
int32_t HTIF_GetMsshtInfo(void* h, int32_t* mssht, int32_t* heads) {
  if (h == nullptr) return HTIF_ERR_PARAM;
  if (mssht) *mssht = 0;
  // One head, in agreement with the outputHeadNum set by the halftone calls.
  if (heads) *heads = 1;
  return 0;
}
int32_t HTIF_GetSlut(void* h, int32_t*, uint8_t**) { return h == nullptr ? HTIF_ERR_PARAM : 0; }

}  // extern "C"
