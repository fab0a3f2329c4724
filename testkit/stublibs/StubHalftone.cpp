// Stand-in halftone library: every HTIF_* name, recorded and scripted.
// Built with ZR_HTQ3=1 it stands in for the Q3 library: its 18 names, the
// held lines drained by HTIF_Remaind, and no stacked-mode record words.
// Values read: "HTIF.ink_num" (4, at most 20), "HTIF.line_bytes" (64, bytes of
// one ink line in every buffer size), "HTIF.process_line" (2),
// "HTIF.expansion" (1), "HTIF.unprocessed" (-1: the lines an instance holds),
// "HTIF.conv_inks" (1: an instance takes its conversion's inks, when the
// initialise record names them, in place of "HTIF.ink_num"),
// "HTIF.need_reinit" (0), "HTIF.reverse_inks" (0: with 1, an instance hands
// its inks out in reverse order, each plane still holding its own ink's
// bytes under that ink's code). "HTIF.live" counts the instances not yet terminated;
// "HTIF.paper_size_x" holds the paper width of the base record of the last
// initialisation.
//
// Like the real library, an instance hands out only whole process blocks
// (multiples of "HTIF.process_line") and holds the rest until more input
// completes them or HTIF_RemaindNormal drains them; handing it the same input
// record again (a further pass over the same share) gives no new lines.
// Output line y of ink i holds bytes that depend only on y, i and the
// input line it comes from, written into the caller's planes (ink i at
// i x line bytes x bufferHeight), so that outputs can be compared however a
// band was split. HTIF_Initialize logs "conversion subtype mode", followed
// by "layer <n> 8e <flag>" for a stacked-mode record.
// With "HTIF.fill" set, output line y of ink k holds StubOutputByte(k, y, x)
// instead, and the sum of the bytes of each input line of channel 0 (bpl
// bytes from the line's start) that conversion 0's instances receive is
// recorded as "HTIF.in_sum.<line>", so that a test can follow data through
// the plug-in. "HTIF.dither" makes the lines an ordered dither of the input
// (see Dither below).
// Stacked-mode records: the conversion instance (mode 0x10000001) hands out
// ink amounts two lines at a time into the caller's two-line buffer and
// reports them in the record's staged-line word (HTIF_RemaindStacked, with
// the record's flush word set, hands out a single held line); a layer
// instance halftones the staged lines its two-line table points at, each
// byte depending on the ink amount, page line, ink and layer number (a zero
// amount gives a zero byte).
// "HTIF.slow_empty_us" makes a call that hands out no line sleep that long
// first, so that a worker left without lines finishes after the others.
// "HTIF.drain_none_conv" = c + 1 makes the conversion instances of
// conversion c hold nothing at page end (their last line is dropped), so
// that only the later conversions have lines to drain.
#define HTIF_BUILDING_LIBRARY
#include <algorithm>
#include <unistd.h>

#include <deque>
#include <new>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "testkit/stublibs/StubCommon.h"

using stub::Detail;
using stub::Run;
using stub::Value;

namespace {

struct Instance {
  int32_t v_pos = 0;  // page line of the next line handed out
  int32_t inks = 0;
  int8_t order[HT_MAX_INK] = {};
  std::vector<int32_t> codes;  // ink codes of the output records
  int32_t conversion = 0;       // the conversion the instance serves
  std::deque<std::vector<uint8_t>> held;  // computed lines not handed out yet
  const HT_DO_PARAM_ST* last_in = nullptr;
  int32_t last_y = -1;
  // Stacked mode: the conversion instance (mode 0x10000001) converts its
  // record two lines at a time; a layer instance halftones the two lines of
  // ink amounts its record's two-line table points at.
  bool stacked = false;
  int32_t mode = 0;
  int32_t layer = 0;
  int32_t cursor = 0;  // next input row of the current record
};

Instance* Of(void* h) { return static_cast<Instance*>(h); }

int32_t Inks() {
  const int n = Value("HTIF.ink_num", 4);
  return n < 0 ? 0 : (n > HT_MAX_INK ? HT_MAX_INK : n);
}

uint32_t Size(int32_t lines, int32_t inks) {
  const long long n = 1LL * Value("HTIF.line_bytes", 64) * (lines > 0 ? lines : 0) * (inks > 0 ? inks : 1);
  return n > 0 && n <= 0x7FFFFFFF ? static_cast<uint32_t>(n) : 0u;
}

// With "HTIF.dither" set, a 1-bit ordered dither of RGB input: inks 0, 1, 2
// take cyan, magenta and yellow (255 minus red, green, blue), ink 3 black
// (255 minus the largest of the three), further inks nothing; channels read
// interleaved (three bytes a pixel) when their pointers lie one byte apart,
// else as planes.
void Dither(const Instance& s, const HT_DO_PARAM_ST& in, int32_t row, int32_t y, int bytes, std::vector<uint8_t>& line) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  if (in.inputChNum < 3 || in.inputData[0] == nullptr || in.inputData[1] == nullptr || in.inputData[2] == nullptr)
    return;
  // Interleaved 8-bit RGB: three bytes a pixel.
  const int step = in.inputData[1] - in.inputData[0] == 1 && in.inputData[2] - in.inputData[0] == 2 ? 3 : 1;
  const int width = in.width < bytes * 8 ? in.width : bytes * 8;
  for (int x = 0; x < width; ++x) {
    if (static_cast<int64_t>(x) * step + 2 >= in.bpl) break;
    const int64_t at = static_cast<int64_t>(row) * in.bpl + static_cast<int64_t>(x) * step;
    const int r = in.inputData[0][at], g = in.inputData[1][at], b = in.inputData[2][at];
    const int amount[4] = {255 - r, 255 - g, 255 - b, 255 - (r > g ? (r > b ? r : b) : (g > b ? g : b))};
    const int threshold = kBayer[y & 3][x & 3] * 16 + 8;
    for (int i = 0; i < s.inks && i < 4; ++i)
      if (amount[i] > threshold) line[static_cast<size_t>(i) * bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
}

// One output line of every ink from input line `row` of the record.
std::vector<uint8_t> Compute(const Instance& s, const HT_DO_PARAM_ST& in, int32_t row, int32_t y) {
  const int bytes = Value("HTIF.line_bytes", 64);
  const bool fill = Value("HTIF.fill", 0) != 0;
  std::vector<uint8_t> line(static_cast<size_t>(bytes) * (s.inks > 0 ? s.inks : 1), 0);
  if (Value("HTIF.dither", 0) != 0) {
    Dither(s, in, row, y, bytes, line);
    return line;
  }
  for (int i = 0; i < s.inks; ++i)
    for (int x = 0; x < bytes; ++x) {
      const int ch = in.inputChNum > 0 ? i % in.inputChNum : 0;
      const uint8_t* plane = ch < HT_MAX_INPUT_CH ? in.inputData[ch] : nullptr;
      // Channels may be interleaved in one buffer: stay clear of its end.
      const int width = in.bpl > in.inputChNum ? in.bpl - in.inputChNum : 1;
      const uint8_t px = plane != nullptr ? plane[static_cast<int64_t>(row) * in.bpl + x % width] : 0;
      line[static_cast<size_t>(i) * bytes + x] =
          fill ? StubOutputByte(i, y, x) : static_cast<uint8_t>(px ^ (y * 7 + i * 31 + x));
    }
  return line;
}

// Hands out `lines` held lines into the caller's planes.
void Deliver(void* h, HT_DO_OUTPUT_ST* out, int32_t lines) {
  if (out == nullptr) return;
  Instance* s = Of(h);
  const int bytes = Value("HTIF.line_bytes", 64);
  out->outputLineNum = lines;
  out->outputLineSize = bytes * s->inks;
  out->outputHeadNum = 1;
  out->vPos = s->v_pos;
  out->inkNum = s->inks;
  const bool reverse = Value("HTIF.reverse_inks", 0) != 0;
  const auto plane = [&](int i) { return reverse ? s->inks - 1 - i : i; };
  for (int i = 0; i < s->inks && i < static_cast<int>(s->codes.size()); ++i) out->inkCode[plane(i)] = s->codes[i];
  out->inkOffset = bytes * out->bufferHeight;
  for (int l = 0; l < lines && !s->held.empty(); ++l) {
    const std::vector<uint8_t>& line = s->held.front();
    if (out->outputData != nullptr && l < out->bufferHeight)
      for (int i = 0; i < s->inks; ++i)
        std::copy(line.begin() + static_cast<size_t>(i) * bytes, line.begin() + static_cast<size_t>(i + 1) * bytes,
                  out->outputData + static_cast<int64_t>(plane(i)) * out->inkOffset + static_cast<int64_t>(l) * bytes);
    s->held.pop_front();
  }
  s->v_pos += lines;
}

void RecordInput(const HT_DO_PARAM_ST* in) {
  if (in == nullptr || in->inputData[0] == nullptr || in->bpl <= 0) return;
  for (int y = 0; y < in->height; ++y) {
    const uint8_t* line = in->inputData[0] + static_cast<long long>(y) * in->bpl;
    long long sum = 0;
    for (int x = 0; x < in->bpl; ++x) sum += line[x];
    char key[48];
    std::snprintf(key, sizeof key, "HTIF.in_sum.%d", in->yOffset + y);
    Stub_Set(key, sum);
  }
}

void SlowWhenEmpty(int32_t lines) {
  const int us = Value("HTIF.slow_empty_us", 0);
  if (lines == 0 && us > 0) usleep(static_cast<useconds_t>(us));
}

// Takes a record's lines and hands out the whole process blocks.
void Process(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  Instance* s = Of(h);
  if (in == nullptr || (in == s->last_in && in->yOffset == s->last_y)) return Deliver(h, out, 0);
  s->last_in = in;
  s->last_y = in->yOffset;
  const int e = in->yExpand > 0 ? in->yExpand : 100;
  const int32_t first = static_cast<int32_t>(static_cast<int64_t>(in->yOffset) * e / 100);
  if (s->held.empty()) s->v_pos = first;
  const int32_t n = static_cast<int32_t>(static_cast<int64_t>(in->height) * e / 100);
  for (int32_t l = 0; l < n; ++l) s->held.push_back(Compute(*s, *in, static_cast<int32_t>(l * 100LL / e), first + l));
  const int p = Value("HTIF.process_line", 2);
  const int32_t total = static_cast<int32_t>(s->held.size());
  SlowWhenEmpty(p > 1 ? total / p * p : total);
  Deliver(h, out, p > 1 ? total / p * p : total);
}

bool IsConversion(const Instance& s) { return s.stacked && s.mode == 0x10000001; }

// Hands out up to two converted lines into the caller's two-line buffer:
// ink i, line l at l x line bytes + i x 2 x line bytes, with the table of
// line pointers indexed [line][ink].
bool DrainsNothing(const Instance& s) { return Value("HTIF.drain_none_conv", 0) == s.conversion + 1; }

void DeliverAmounts(Instance& s, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out, bool flush) {
  const int bytes = Value("HTIF.line_bytes", 64);
  const int32_t ready = static_cast<int32_t>(s.held.size() < 2 ? s.held.size() : 2);
  out->outputLineNum = 0;
  out->outputLineSize = bytes * s.inks;
  out->outputHeadNum = 1;
  out->inkNum = s.inks;
  out->inkOffset = 2 * bytes;
  for (int i = 0; i < s.inks && i < static_cast<int>(s.codes.size()); ++i) out->inkCode[i] = s.codes[i];
  if (in != nullptr) in->staged_line_num = 0;
  if (ready < 2 && !(flush && ready > 0)) return;
  std::fill(out->output_line_ptr, out->output_line_ptr + 40, nullptr);
  for (int l = 0; l < ready; ++l) {
    const std::vector<uint8_t>& line = s.held.front();
    for (int i = 0; i < s.inks; ++i) {
      uint8_t* to = out->outputData != nullptr
                        ? out->outputData + static_cast<int64_t>(l) * bytes + static_cast<int64_t>(i) * 2 * bytes
                        : nullptr;
      if (l * s.inks + i < 40) out->output_line_ptr[l * s.inks + i] = to;
      if (to != nullptr) std::copy(line.begin() + int64_t{i} * bytes, line.begin() + int64_t{i + 1} * bytes, to);
    }
    s.held.pop_front();
  }
  out->outputLineNum = ready;
  out->vPos = s.v_pos;
  s.v_pos += ready;
  if (in != nullptr) in->staged_line_num = ready;
}

void ConvertStacked(Instance& s, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  if (in != s.last_in || in->yOffset != s.last_y) {
    s.last_in = in;
    s.last_y = in->yOffset;
    s.cursor = 0;
  }
  const int e = in->yExpand > 0 ? in->yExpand : 1;
  const int32_t n = in->height * e;
  const int32_t first = in->yOffset * e;
  if (s.held.empty()) s.v_pos = first + s.cursor;
  while (s.held.size() < 2 && s.cursor < n) {
    s.held.push_back(Compute(s, *in, s.cursor / e, first + s.cursor));
    ++s.cursor;
  }
  SlowWhenEmpty(s.held.size() >= 2 || (in->last_band != 0 && !s.held.empty()) ? 1 : 0);
  DeliverAmounts(s, in, out, in->last_band != 0);
}

// One layer's planes from the converted lines: every byte depends on the
// ink amount at that pixel, the page line, the ink and the layer.
void HalftoneLayer(Instance& s, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  const int bytes = Value("HTIF.line_bytes", 64);
  const int32_t n = in->staged_line_num < 2 ? in->staged_line_num : 2;
  const int m = in->inputChNum > 0 ? in->inputChNum : 1;
  out->outputLineNum = n;
  out->outputLineSize = bytes * s.inks;
  out->outputHeadNum = 1;
  out->inkNum = s.inks;
  out->vPos = in->clipRect[1];
  out->inkOffset = bytes * out->bufferHeight;
  for (int i = 0; i < s.inks && i < static_cast<int>(s.codes.size()); ++i) out->inkCode[i] = s.codes[i];
  for (int l = 0; l < n && out->outputData != nullptr && l < out->bufferHeight; ++l) {
    const int32_t y = in->clipRect[1] + l;
    for (int i = 0; i < s.inks; ++i) {
      const int j = i % m;
      const uint8_t* src = l * m + j < 40 ? in->input_line_ptr[l * m + j] : nullptr;
      uint8_t* to = out->outputData + static_cast<int64_t>(i) * out->inkOffset + static_cast<int64_t>(l) * bytes;
      for (int x = 0; x < bytes; ++x) {
        const uint8_t a = src != nullptr ? src[x] : 0;
        to[x] = a == 0 ? 0 : static_cast<uint8_t>(a ^ (y * 7 + i * 31 + x + s.layer * 13) ^ 0x80);
      }
    }
  }
}

// Hands out every line the instance holds.
int32_t DrainHeld(const char* name, void* h, HT_DO_OUTPUT_ST* out) {
  return Run(name, Detail(), h, HTIF_ERR_PARAM, [&] { Deliver(h, out, static_cast<int32_t>(Of(h)->held.size())); });
}

}  // namespace

extern "C" {

int32_t HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* init) {
  Detail detail;
#if !ZR_HTQ3
  if (init != nullptr && init->ht_stacked != 0)
    detail = Detail("%d %d %#x layer %d 8e %d", init->ht_conv_index, init->cmm_subtype_proper, init->ht_mode,
                    init->ht_reserved, init->ht_use_8);
  else
#endif
  if (init != nullptr)
    detail = Detail("%d %d %#x", init->ht_conv_index, init->cmm_subtype_proper, init->ht_mode);
  const int32_t scripted = Stub_Enter("HTIF_Initialize", init != nullptr ? detail.text : nullptr);
  if (handle == nullptr || init == nullptr) return HTIF_ERR_PARAM;
  if (*handle == nullptr) {
    *handle = new (std::nothrow) Instance;
    if (*handle == nullptr) return HTIF_ERR_MEMORY;
    Stub_Add("HTIF.live", 1);
  }
  if (scripted != 0) {
    // A failed initialisation leaves nothing behind.
    delete Of(*handle);
    *handle = nullptr;
    Stub_Add("HTIF.live", -1);
    return scripted;
  }
  Instance* s = Of(*handle);
  s->inks = Inks();
  if (init->p_base_info != nullptr) Stub_Set("HTIF.paper_size_x", init->p_base_info->paper_size_x);
  for (int i = 0; i < s->inks; ++i) s->order[i] = static_cast<int8_t>(i);
  // An instance halftones its conversion's inks when the record names them.
  const int c = init->ht_conv_index;
  s->conversion = c;
  s->stacked = init->ht_stacked != 0;
  s->mode = init->ht_mode;
#if !ZR_HTQ3
  s->layer = init->ht_reserved;
#endif
  s->codes.assign(static_cast<size_t>(s->inks), 0);
  if (init->p_conv_info != nullptr && c >= 0 && c < init->conv_info_num &&
      init->p_conv_info[c].p_out_ink_code != nullptr && init->p_conv_info[c].out_ink_num > 0 &&
      init->p_conv_info[c].out_ink_num <= HT_MAX_INK && Value("HTIF.conv_inks", 1) != 0) {
    s->inks = init->p_conv_info[c].out_ink_num;
    s->codes.assign(init->p_conv_info[c].p_out_ink_code, init->p_conv_info[c].p_out_ink_code + s->inks);
  }
  return 0;
}

int32_t HTIF_StartPage(void* h, int32_t*) {
  return Run("HTIF_StartPage", Detail(), h, HTIF_ERR_PARAM, [&] {
    Of(h)->v_pos = 0;
    Of(h)->held.clear();
    Of(h)->last_in = nullptr;
    Of(h)->cursor = 0;
  });
}

int32_t HTIF_GetInkBufferSize(void* h, uint32_t* size, int32_t lines, int32_t inks) {
  return Run("HTIF_GetInkBufferSize", Detail("%d %d", lines, inks), h, HTIF_ERR_PARAM, [&] {
    if (size) *size = Size(lines, inks);
  });
}

int32_t HTIF_GetOutputBufferSize(void* h, uint32_t* size, int32_t lines, int32_t inks) {
  return Run("HTIF_GetOutputBufferSize", Detail("%d %d", lines, inks), h, HTIF_ERR_PARAM, [&] {
    if (size) *size = Size(lines, inks);
  });
}

#if !ZR_HTQ3
int32_t HTIF_GetInputBufferSize(void* h, uint32_t* size, int32_t lines) {
  return Run("HTIF_GetInputBufferSize", Detail("%d", lines), h, HTIF_ERR_PARAM, [&] {
    if (size) *size = Size(lines, Of(h)->inks);
  });
}

int32_t HTIF_GetIntentBufferSize(void* h, uint32_t* size, int32_t lines) {
  return Run("HTIF_GetIntentBufferSize", Detail("%d", lines), h, HTIF_ERR_PARAM, [&] {
    if (size) *size = Size(lines, 1);
  });
}

int32_t HTIF_GetCCCBufferSize(void* h, uint32_t* size, int32_t lines) {
  return Run("HTIF_GetCCCBufferSize", Detail("%d", lines), h, HTIF_ERR_PARAM, [&] {
    if (size) *size = Size(lines, 1);
  });
}

int32_t HTIF_GetInputBufferExpansion(void* h, int32_t* factor) {
  return Run("HTIF_GetInputBufferExpansion", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (factor) *factor = Value("HTIF.expansion", 1);
  });
}

#endif

int32_t HTIF_GetProcessLine(void* h, int32_t* lines) {
  return Run("HTIF_GetProcessLine", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (lines) *lines = Value("HTIF.process_line", 2);
  });
}

int32_t HTIF_GetInkOrder(void* h, int32_t* inks, int8_t** order) {
  return Run("HTIF_GetInkOrder", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (inks) *inks = Of(h)->inks;
    if (order) *order = Of(h)->order;
  });
}

int32_t HTIF_GetVPosition(void* h, int32_t* v_pos) {
  if (v_pos) *v_pos = 0;
  return Run("HTIF_GetVPosition", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (v_pos) *v_pos = Of(h)->v_pos;
  });
}

int32_t HTIF_SetVPosition(void* h, int32_t v_pos) {
  const int32_t r = Run("HTIF_SetVPosition", Detail("%d", v_pos), h, HTIF_ERR_PARAM, [] {});
  if (r != 0) return r;
  if (v_pos < 0) return HTIF_ERR_PARAM;
  Of(h)->v_pos = v_pos;
  Of(h)->held.clear();
  Of(h)->last_in = nullptr;
  return 0;
}

int32_t HTIF_GetUnprocessedLineNum(void* h, int32_t* lines) {
  return Run("HTIF_GetUnprocessedLineNum", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (lines) {
      const int scripted_lines = Value("HTIF.unprocessed", -1);
      *lines = scripted_lines >= 0 ? scripted_lines : static_cast<int32_t>(Of(h)->held.size());
      if (IsConversion(*Of(h)) && DrainsNothing(*Of(h))) *lines = 0;
    }
  });
}

int32_t HTIF_DoConvertColor(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  const int32_t lines = in ? in->height : 0;
  return Run("HTIF_DoConvertColor", Detail("%d", lines), h, HTIF_ERR_PARAM, [&] {
    if (IsConversion(*Of(h)) && in != nullptr && out != nullptr)
      ConvertStacked(*Of(h), in, out);
    else
      Process(h, in, out);
  });
}

int32_t HTIF_DoHalftone(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  const int32_t lines = in ? in->height : 0;
  return Run("HTIF_DoHalftone", Detail("%d", lines), h, HTIF_ERR_PARAM, [&] {
    if (Of(h)->stacked && !IsConversion(*Of(h)) && in != nullptr && out != nullptr && in->staged_line_num > 0)
      return HalftoneLayer(*Of(h), in, out);
    if (Value("HTIF.fill", 0) != 0 && Of(h)->conversion == 0) RecordInput(in);
    Process(h, in, out);
  });
}

#if ZR_HTQ3
int32_t HTIF_Remaind(void* h, HT_DO_OUTPUT_ST* out) { return DrainHeld("HTIF_Remaind", h, out); }
#else
int32_t HTIF_RemaindNormal(void* h, HT_DO_OUTPUT_ST* out) { return DrainHeld("HTIF_RemaindNormal", h, out); }

int32_t HTIF_RemaindStacked(void* h, HT_DO_PARAM_ST* in, HT_DO_OUTPUT_ST* out) {
  return Run("HTIF_RemaindStacked", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (IsConversion(*Of(h)) && DrainsNothing(*Of(h))) Of(h)->held.clear();
    if (IsConversion(*Of(h)) && out != nullptr)
      return DeliverAmounts(*Of(h), in, out, in == nullptr || in->last_band != 0);
    Deliver(h, out, static_cast<int32_t>(Of(h)->held.size()));
  });
}

#endif

int32_t HTIF_EndPage(void* h) {
  return Run("HTIF_EndPage", Detail(), h, HTIF_ERR_MEMORY, [] {});
}

int32_t HTIF_Terminate(void* h, HT_TERM_PARAM_ST*) {
  const int32_t scripted = Stub_Enter("HTIF_Terminate", nullptr);
  if (h != nullptr) {
    delete Of(h);
    Stub_Add("HTIF.live", -1);
  }
  return scripted;
}

int32_t HTIF_ReInitCheck(void* h, HT_INIT_PARAM_ST*, int32_t* need) {
  return Run("HTIF_ReInitCheck", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (need) *need = Value("HTIF.need_reinit", 0);
  });
}

int32_t HTIF_GetDoubleGamma(void* h, int32_t inks, int32_t* at0, int32_t* at255) {
  const int32_t r = Run("HTIF_GetDoubleGamma", Detail("%d", inks), h, HTIF_ERR_PARAM, [] {});
  if (r != 0) return r;
  if (inks != Of(h)->inks) return HTIF_ERR_MISMATCH;
  for (int i = 0; i < inks; ++i) {
    if (at0) at0[i] = 0;
    if (at255) at255[i] = 255;
  }
  return 0;
}

#if !ZR_HTQ3
int32_t HTIF_GetDoubleGammaOrg(void* h, int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255, int32_t inks) {
  const int32_t r = Run("HTIF_GetDoubleGammaOrg", Detail("%d", inks), h, HTIF_ERR_PARAM, [] {});
  if (r != 0) return r;
  if (!lut0 || !lut255 || !sml0 || !sml255) return HTIF_ERR_PARAM;
  if (inks != Of(h)->inks) return HTIF_ERR_MISMATCH;
  *lut0 = 0;
  *lut255 = 255;
  for (int i = 0; i < inks; ++i) {
    sml0[i] = 0;
    sml255[i] = 255;
  }
  return 0;
}

int32_t HTIF_GetColorConvertData(void* h, uint8_t*, const void*) {
  return Run("HTIF_GetColorConvertData", Detail(), h, HTIF_ERR_PARAM, [] {});
}

#endif

int32_t HTIF_GetOutBufSizeInHtBuf(void* h, int32_t* size, int32_t* lines) {
  return Run("HTIF_GetOutBufSizeInHtBuf", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (size) *size = static_cast<int32_t>(Size(2, Of(h)->inks));
    if (lines) *lines = 2;
  });
}

int32_t HTIF_GetMsshtInfo(void* h, int32_t* mssht, int32_t* heads) {
  return Run("HTIF_GetMsshtInfo", Detail(), h, HTIF_ERR_PARAM, [&] {
    if (mssht) *mssht = 0;
    if (heads) *heads = 1;
  });
}

#if !ZR_HTQ3
// The block set as "HTIF.slut.<layer number>" by the test; without one both
// outputs stay untouched.
int32_t HTIF_GetSlut(void* h, int32_t* size, uint8_t** block) {
  return Run("HTIF_GetSlut", Detail(), h, HTIF_ERR_PARAM, [&] {
    char key[32];
    std::snprintf(key, sizeof key, "HTIF.slut.%d", Of(h)->layer);
    int n = 0;
    const uint8_t* p = Stub_GetBytes(key, &n);
    if (p == nullptr) return;
    if (size) *size = n;
    if (block) *block = const_cast<uint8_t*>(p);
  });
}

#endif

}  // extern "C"
