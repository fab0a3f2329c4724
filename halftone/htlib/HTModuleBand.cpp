// The band path of the two module controllers: staging two lines at a time
// into the engine's line tables, the total ink limit, the engine call and
// the clearing of dots outside the conversion's colour-convert-channel area.
#include <cmath>
#include <cstring>
#include <new>

#include "halftone/htlib/HTGeneration.h"
#include "halftone/htlib/HTModuleController.h"
#include "halftone/htlib/StridedCopy.h"

namespace {

// Line tables are indexed by line * inks per line + ink position. Slots from 40 up are skipped
// wherever a table is read or written, so an ink that does not fit is left out and nothing is
// written past the table.
constexpr int kLineSlots = 40;

// Takes 64-bit input so that a scaled coordinate can be compared before it is narrowed to 32 bits.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); }

// Lines a staging buffer holds: the process lines, or a request rounded up
// to a multiple of them.
int64_t BufferLines(int32_t lines) {
  constexpr int64_t n = CHTModuleController::kProcessLines;
  // With n = 2, a request for 3 lines gives (3 + 1) / 2 * 2 = 4, and a request of 0 or less gives
  // one full set of 2.
  return lines > 0 ? (lines + n - 1) / n * n : n;
}

// *size = those lines x bytes per line; a size past 31 bits is refused.
int32_t LinesTimes(uint32_t* size, int32_t lines, int64_t per_line) {
  if (size == nullptr) return HTIF_ERR_PARAM;
  const int64_t bytes = BufferLines(lines) * per_line;
  // A negative product, from a negative width or scale, is refused in the same way, and the size
  // is zeroed so that no stale value is left with the caller.
  if (bytes < 0 || bytes > 0x7FFFFFFF) {
    *size = 0;
    return HTIF_ERR_MEMORY;
  }
  *size = static_cast<uint32_t>(bytes);
  return HTIF_OK;
}

}  // namespace

int32_t CHTModuleController::DataType() const { return m_dataType; }

// The byte StageRows puts into an ink line wherever the clip or the band offers no source pixel.
int32_t CHTModuleController::ImageFill() const {
  return m_dataType == 1 || m_dataType == -1 || m_dataType == -2 ? 255 : 0;
}

// Rounds to an even number only when m_half is set: 5 becomes 6 rounding up and 4 rounding down.
// DoHalftone rounds the origin down and the width up.
int32_t CHTModuleController::AlignmentWidth(int32_t value, int32_t round_up) const {
  if (m_half == 0) return value;
  return round_up != 0 ? value + (value & 1) : value - (value & 1);
}

// Builds one staged line from left to right: fill up to the scaled left edge, source pixels up to
// the right edge, fill up to the scaled width, then one repeated pixel up to h_size_max.
// Destination pixels lie step bytes apart, so a channel of an interleaved line is written without
// touching its neighbours. A selector below 2 looks source positions up in the plain table, 2 or
// more in the stepped one.
int32_t CHTModuleController::ClipingData(uint8_t* dst, const uint8_t* src, int32_t left, int32_t right, int32_t width,
                                         int32_t step, int32_t selector, int32_t x_offset, uint8_t fill,
                                         int32_t src_bytes) const {
  if (dst == nullptr || src == nullptr) return HTIF_ERR_PARAM;
  const int64_t p = m_scale;
  const int32_t h = m_image.h_size_max;
  const ptrdiff_t st = step < 1 ? 1 : step;
  // Edges are scaled by a percentage: at 150, a left edge of 10 becomes pixel 15. The right edge
  // is clamped to at least l, so the copy length r - l cannot go negative.
  const int32_t l = Clamp(int64_t{left} * p / 100, 0, h);
  const int32_t r = Clamp(int64_t{right} * p / 100, l, h);
  const int32_t w = Clamp(int64_t{width} * p / 100, 0, h);
  const std::vector<int32_t>& table = selector < 2 ? m_posPlain : m_posStepped;
  for (int32_t x = 0; x < l; ++x) dst[x * st] = fill;
  // k indexes the position table in scaled pixels counted from the band's own left edge. At 200
  // percent with left 10 and x_offset 4, l is 20 and k starts at 12. It is negative when the clip
  // starts left of the band, and those pixels get the fill.
  int64_t k = int64_t{left - x_offset} * p / 100;
  // The last condition tests the furthest byte the copy would read. For k = 0, 100 pixels and a
  // source step of 4 that is byte 99 * 4 = 396, which must lie below src_bytes; otherwise the
  // slower loop checks each pixel by itself.
  if (p == 100 && k >= 0 && k + (r - l) <= static_cast<int64_t>(table.size()) &&
      (k + (r - l) - 1) * (selector < 2 ? 1 : (m_image.pixel_offset < 1 ? 1 : m_image.pixel_offset)) < src_bytes) {
    // Unscaled and wholly inside the caller's line: source pixel k + i is
    // destination pixel l + i, without the table.
    // The stepped table steps the source by the image's pixel step.
    const ptrdiff_t src_step = selector < 2 ? 1 : (m_image.pixel_offset < 1 ? 1 : m_image.pixel_offset);
    const uint8_t* from = src + k * src_step;
    uint8_t* to = dst + l * st;
    if (st == 1 && src_step == 1) {
      std::memcpy(to, from, static_cast<size_t>(r - l));
    } else {
      zr::htlib::StridedCopy(to, st, from, src_step, r - l);
    }
  } else {
    for (int32_t x = l; x < r; ++x, ++k) {
      // A position outside the table or the caller's line gets the fill.
      const bool inside = k >= 0 && k < static_cast<int64_t>(table.size()) && table[static_cast<size_t>(k)] >= 0 &&
                          table[static_cast<size_t>(k)] < src_bytes;
      dst[x * st] = inside ? src[table[static_cast<size_t>(k)]] : fill;
    }
  }
  for (int32_t x = r; x < w; ++x) dst[x * st] = fill;
  // The guard keeps the index width - 1 inside the line. With a width of 0 or less there is no
  // pixel to repeat, and the tail keeps its former content.
  if (width >= 1 && width - 1 < h) {
    const uint8_t last = dst[(width - 1) * st];
    for (int32_t x = w; x < h; ++x) dst[x * st] = last;
  }
  return HTIF_OK;
}

// Same left, middle and right layout as ClipingData, but into 32-bit entries. Pixels without a
// source get 512, a value no copied map byte can have, so they stay distinct from all real map
// values. The plain position table is used whatever the pixel step is.
int32_t CHTModuleController::ClipingCCC(int32_t* dst, const uint8_t* src, int32_t left, int32_t right, int32_t width,
                                        int32_t x_offset, int32_t capacity, int32_t src_bytes) const {
  if (dst == nullptr || src == nullptr) return HTIF_ERR_PARAM;
  const int64_t p = m_scale;
  const int32_t l = Clamp(int64_t{left} * p / 100, 0, capacity);
  const int32_t r = Clamp(int64_t{right} * p / 100, l, capacity);
  const int32_t w = Clamp(int64_t{width} * p / 100, 0, capacity);
  for (int32_t x = 0; x < l; ++x) dst[x] = 512;
  int64_t k = int64_t{left - x_offset} * p / 100;
  for (int32_t x = l; x < r; ++x, ++k) {
    const bool inside = k >= 0 && k < static_cast<int64_t>(m_posPlain.size()) &&
                        m_posPlain[static_cast<size_t>(k)] < src_bytes;
    dst[x] = inside ? src[m_posPlain[static_cast<size_t>(k)]] : 512;
  }
  for (int32_t x = r; x < w; ++x) dst[x] = 512;
  if (width >= 1 && width - 1 < capacity) {
    for (int32_t x = w; x < capacity; ++x) dst[x] = dst[width - 1];
  }
  return HTIF_OK;
}

// Works in place on one staged row. For each pixel between the scaled edges it collects one byte
// per ink from consecutive slots starting at row_base, passes them to the limiter, and writes the
// result back only if the limiter reports a change. Without a limiter, or with an input type below
// 101, the row is left as it is.
int32_t CHTModuleController::CalcTotalInkLimit(int32_t row_base, int32_t left, int32_t right, int32_t step) {
  if (m_til == nullptr || m_image.input_type < 101) return HTIF_OK;
  const int32_t n = m_convSet.num;
  const int64_t p = m_scale;
  const int32_t h = m_image.h_size_max;
  const int32_t l = Clamp(int64_t{left} * p / 100, 0, h), r = Clamp(int64_t{right} * p / 100, l, h);
  const ptrdiff_t st = step < 1 ? 1 : step;
  int32_t amounts[kMaxInk], limited[kMaxInk];
  for (int32_t x = l; x < r; ++x) {
    for (int32_t i = 0; i < n; ++i) {
      // An ink without a staged line counts as 0 and is skipped again when the limited amounts are
      // written back.
      const uint8_t* line = row_base + i < kLineSlots ? m_inLines[row_base + i] : nullptr;
      amounts[i] = line != nullptr ? line[x * st] : 0;
    }
    int32_t changed = 0;
    const int32_t e = m_til->GetInkAmount(n, nullptr, amounts, limited, &changed);
    // An error ends the row at once; pixels to the left of it already hold their limited amounts.
    if (e != 0) return e;
    if (changed == 0) continue;
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* line = row_base + i < kLineSlots ? m_inLines[row_base + i] : nullptr;
      if (line != nullptr) line[x * st] = static_cast<uint8_t>(limited[i]);
    }
  }
  return HTIF_OK;
}

// Stages output rows from m_vPos + m_unprocessed until the requested lines are full or the clip
// ends. A band that ends after one row leaves it in slot 0 with m_unprocessed at 1, and the next
// call carries on in slot 1. In stacked mode yExpand is a whole factor; otherwise it is a
// percentage.
int32_t CHTModuleController::StageRows(HT_DO_PARAM_ST* param, int32_t lines, int32_t ink_limit, bool stacked) {
  if (param == nullptr) return HTIF_ERR_PARAM;
  const int32_t t = param->clipRect[1], b = param->clipRect[3], left = param->clipRect[0], right = param->clipRect[2];
  const int64_t e = param->yExpand;
  // The source row is found by dividing by e further down, so zero has to be refused here.
  if (e < 1) return HTIF_ERR_PARAM;
  int64_t top, end;
  // With a factor of 2, clip rows 10 to 20 become output rows 20 to 40.
  if (stacked) {
    top = t * e;
    end = b * e;
  } else if (HtGeneration::kClipAddsNineTenths) {
    top = static_cast<int64_t>(static_cast<double>(t) * static_cast<double>(e) / 100.0 + 0.9);
    end = static_cast<int64_t>(static_cast<double>(b) * static_cast<double>(e) / 100.0 + 0.9);
  } else {
    top = static_cast<int64_t>(std::ceil(static_cast<double>(t) * static_cast<double>(e) / 100.0));
    end = static_cast<int64_t>(std::ceil(static_cast<double>(b) * static_cast<double>(e) / 100.0));
  }
  // The position may jump ahead to the clip top only while no row is pending. A pending row sits
  // in slot 0 and stands for m_vPos, so moving the position would deliver that row at the wrong
  // place.
  if (m_unprocessed == 0 && m_vPos < top) m_vPos = static_cast<int32_t>(top);
  const uint8_t fill = static_cast<uint8_t>(ImageFill());
  const int32_t h = m_image.h_size_max;
  const ptrdiff_t step = m_pixelStep < 1 ? 1 : m_pixelStep;
  // The number of entries one map line may take; both the clearing below and ClipingCCC are held
  // to it.
  const int32_t cccLen = stacked ? m_cccWidth : static_cast<int32_t>(int64_t{m_scale} * m_cccWidth / 100);
  const ImageCopy* image = m_conv.image_index >= 0 && m_conv.image_index < static_cast<int32_t>(m_images.size())
                               ? &m_images[static_cast<size_t>(m_conv.image_index)]
                               : nullptr;
  // Without a valid image index there are no channels, and the loops over ink lines do nothing.
  const int32_t channels = image != nullptr ? (image->info.data_ch_num < kMaxInk ? image->info.data_ch_num : kMaxInk) : 0;
  const int32_t in_num = param->inputChNum < channels ? param->inputChNum : channels;
  // With m_vPos 10, two lines wanted and a clip end of 11, only row 10 is staged.
  const int64_t last = m_vPos + lines < end ? m_vPos + lines : end;
  for (int64_t row = m_vPos + m_unprocessed; row < last; ++row) {
    const int32_t li = static_cast<int32_t>(row - m_vPos);
    if (li < 0 || li >= kProcessLines) break;
    // Rows above the clip top can still arrive here, because m_vPos is not moved forward while a
    // row is pending. They are staged blank to keep the line count in step with the output
    // position.
    const bool outside = stacked ? (row < t * e || row > b * e) : (row < t * e / 100 || row > b * e / 100);
    // Maps the output row back to a row of this band. At 200 percent with yOffset 1, output rows 6
    // and 7 both give 3 - 1 = 2, so that source line is staged twice.
    int64_t s = stacked ? row / e - param->yOffset : row * 100 / e - param->yOffset;
    // A row before the band's first line has no source: it is staged blank.
    const bool no_source = s < 0 || (param->height > 0 && s >= param->height);
    // Only the stacked path blanks a row that falls before the band; with a percentage the band's
    // first line is used in its place.
    if (!stacked && s < 0) s = 0;
    uint8_t* intent = m_intentLines != nullptr ? m_intentLines[li] : nullptr;
    if (outside || (stacked && no_source) || (param->height > 0 && s >= param->height)) {
      // The older generation clears it only for a band that has intent lines.
      if (intent != nullptr && param->intentData != nullptr && (!HtGeneration::kOlder || param->intent_bpl > 0))
        std::memset(intent, 0, static_cast<size_t>(h));
      // Goes over all the image's channels, not just those the band supplies, so that none keeps
      // pixels of an earlier row.
      for (int32_t c = 0; c < channels; ++c) {
        // Code 3 marks the extra channel, which PlaceLines gives no staging line.
        if (image->codes[c] == 3) continue;
        const int32_t pos = m_inSet.Find(image->codes[c]);
        uint8_t* line = pos >= 0 && li * m_inSet.num + pos < kLineSlots ? m_inLines[li * m_inSet.num + pos] : nullptr;
        if (line == nullptr) continue;
        // Only every step-th byte is written, since the bytes between belong to other channels
        // when the lines are interleaved.
        for (int32_t x = 0; x < h; ++x) line[x * step] = fill;
      }
      for (int32_t k = 0; k < m_cccNum && m_cccLines != nullptr; ++k) {
        if (m_cccLines[k][li] != nullptr) std::memset(m_cccLines[k][li], 0, sizeof(int32_t) * static_cast<size_t>(cccLen));
      }
    } else {
      if (intent != nullptr) {
        if (param->intentData != nullptr && param->intent_bpl > 0) {
          ClipingData(intent, param->intentData + s * param->intent_bpl, left, right, m_width, m_image.intent_offset,
                      param->intent_next_pixel, param->xOffset, 0, param->intent_bpl);
        } else {
          // The staging buffer is used again for every pair of lines, so without this the row
          // would go to the engine with the intents of an earlier one.
          std::memset(intent, 0, static_cast<size_t>(h));
        }
      }
      for (int32_t i = 0; i < in_num; ++i) {
        if (param->inputData[i] == nullptr || image->codes[i] == 3) continue;
        const int32_t pos = m_inSet.Find(image->codes[i]);
        uint8_t* line = pos >= 0 && li * m_inSet.num + pos < kLineSlots ? m_inLines[li * m_inSet.num + pos] : nullptr;
        if (line == nullptr) continue;
        // The pixel step serves twice: as the distance between destination pixels and as the
        // selector, so an image with a step of 2 or more is read through the stepped table.
        ClipingData(line, param->inputData[i] + s * param->bpl, left, right, m_width, m_pixelStep, m_pixelStep,
                    param->xOffset, fill, param->bpl);
      }
      // This has to follow the loop above, because the limiter needs the amounts of all inks of a
      // pixel together.
      if (ink_limit != 0) {
        const int32_t r = CalcTotalInkLimit(li * m_inSet.num, left, right, m_pixelStep);
        if (r != HTIF_OK) return r;
      }
      for (int32_t k = 0; k < m_cccNum && m_cccLines != nullptr && param->p_ccc_data != nullptr; ++k) {
        // The map has its own vertical offset, so its row is worked out separately from s; a row
        // before the map uses the map's first line.
        int64_t sc = stacked ? row / e - param->ccc_yOffset : row * 100 / e - param->ccc_yOffset;
        if (sc < 0) sc = 0;
        const HT_CCC_DATA_ST& map = param->p_ccc_data[k];
        if (map.p_data == nullptr || m_cccLines[k][li] == nullptr) continue;
        ClipingCCC(m_cccLines[k][li], map.p_data + sc * map.bytes_per_line, left, right, m_cccWidth, param->xOffset,
                   cccLen, map.bytes_per_line);
      }
    }
    // Blank rows count as well. An error return above leaves its row uncounted, so the next call
    // stages it again into the same slot.
    ++m_unprocessed;
  }
  return HTIF_OK;
}

void CHTModuleController::SetHtOutputData(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t lines) const {
  output->outputHeadNum = 1;
  for (int32_t l = 0; l < lines; ++l) {
    for (int32_t k = 0; k < m_conv.out_ink_num; ++k) {
      const int32_t index = l * m_outInkNum + m_outInkPos[k];
      if (index < 0 || index >= kLineSlots) continue;
      table[index] = output->outputData + static_cast<ptrdiff_t>(l) * m_outLineSizeInk +
                     static_cast<ptrdiff_t>(k) * m_outLineSizeInk * output->bufferHeight;
    }
  }
}

// Keeps output dots only where the staged map matches the value tied to the current conversion.
// For each such entry and line it builds a mask with one value per output pixel and ANDs it into
// every output ink. Entries are applied one after another, so where several belong to the
// conversion a dot has to match all of them.
int32_t CHTModuleController::CCC_ClearBuf(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t lines,
                                          int32_t* const (*ccc_lines)[2]) {
  if (output == nullptr || ccc_lines == nullptr) return HTIF_ERR_PARAM;
  // Pixels in one output byte: 8 at 1 bit and 4 at 2 bits. Any other depth is handled as whole
  // bytes with the single mask 0xFF. The first pixel of a byte takes the highest bits.
  const int32_t m = m_outBits > 0 ? 8 / m_outBits : 1;
  static const uint8_t kMask8[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  static const uint8_t kMask4[4] = {0xC0, 0x30, 0x0C, 0x03};
  static const uint8_t kMask1[1] = {0xFF};
  const uint8_t* bits = m == 8 ? kMask8 : (m == 4 ? kMask4 : kMask1);
  const int32_t per_byte = m == 8 || m == 4 ? m : 1;
  int32_t step = 1, bytes_per_line = m_outLineSizeInk;
  int64_t length = m_cccWidth;
  if (per_byte == 1) {
    bytes_per_line = m_outBits >= 8 ? m_image.h_size_max : m_outLineSizeInk;
  } else {
    // The map's resolution as a percentage of the image's. With a map at 300 and an image at 600
    // this is 50, so step becomes 600 / 300 = 2 and every second map entry is read; from 100
    // upwards every entry is read.
    int64_t r = m_cccImageResX > 0 ? int64_t{m_cccRes} * 100 / m_cccImageResX : 100;
    if (r <= 99) {
      step = m_cccRes > 0 ? m_cccImageResX / m_cccRes : 1;
      if (step < 1) step = 1;
      r = 100;
    }
    length = r * m_cccWidth / 100;
  }
  const int32_t expansion = ExpansionFactor() < 1 ? 1 : ExpansionFactor();
  const int32_t conv = m_conv.conv_index;
  const int64_t pixels = int64_t{bytes_per_line} * per_byte;
  std::vector<int32_t>& mask = m_cccMask;
  for (int32_t k = 0; k < m_cccNum; ++k) {
    const CccEntry& entry = m_ccc[k];
    int32_t slot = -1;
    for (int32_t i = 0; i < entry.value_num; ++i) {
      // If an entry lists the conversion more than once, the last match is used. An entry without
      // a match clears nothing.
      if (entry.conv_index[i] == conv) slot = i;
    }
    if (slot < 0) continue;
    for (int32_t l = 0; l < lines; ++l) {
      const int32_t* ccc = ccc_lines[k][l];
      if (ccc == nullptr) continue;
      // One mask entry per output pixel of the line; pixels past the map
      // are outside the conversion.
      if (static_cast<int64_t>(mask.size()) < pixels) {
        try {
          mask.resize(static_cast<size_t>(pixels));
        } catch (const std::bad_alloc&) {
          return HTIF_ERR_MEMORY_CCC;
        }
      }
      std::fill(mask.begin(), mask.begin() + pixels, 512);
      int64_t pos = 0;
      for (int64_t index = 0; pos < length && pos < pixels && index < m_cccWidth; index += step) {
        const int32_t value = ccc[index] == entry.value[slot] ? conv : 512;
        // Each map entry covers as many output pixels as the engine's expansion factor; the bounds
        // stop a repeat that would run past the line.
        for (int32_t c = 0; c < expansion && pos < length && pos < pixels; ++c) mask[static_cast<size_t>(pos++)] = value;
      }
      for (int32_t q = 0; q < m_conv.out_ink_num; ++q) {
        const int32_t index = l * m_outInkNum + m_outInkPos[q];
        uint8_t* out = index >= 0 && index < kLineSlots ? table[index] : nullptr;
        if (out == nullptr) continue;
        for (int32_t byte = 0; byte < bytes_per_line; ++byte) {
          // Gathers the bits of the matching pixels. At 2 bits per pixel, matches on the first and
          // last pixel of a byte give 0xC0 | 0x03 = 0xC3, and the AND clears the two pixels
          // between them.
          uint8_t keep = 0;
          for (int32_t j = 0; j < per_byte; ++j) {
            if (mask[static_cast<size_t>(byte * per_byte + j)] == conv) keep |= bits[j];
          }
          out[byte] &= keep;
        }
      }
    }
  }
  return HTIF_OK;
}

// The distance between two staged lines of a channel. Interleaved lines use the scaled input line
// size when that is larger; planar lines need only the pixels themselves.
int64_t CHTModuleController::StagedLineBytes() const {
  // A staged line holds h_size_max pixels a pixel step apart.
  const int64_t pixels = int64_t{m_image.h_size_max} * (m_pixelStep < 1 ? 1 : m_pixelStep);
  if (m_interleaved == 0) return pixels;
  const int64_t scaled = int64_t{m_scale} * m_inLineSize / 100;
  return scaled > pixels ? scaled : pixels;
}

int64_t CHTModuleController::StagedInputBytes() const {
  const int64_t line = StagedLineBytes();
  // Interleaved: the second line's pixels end within a line of its start
  // (every staged channel lies below the pixel step). Planar: one block of
  // the staged lines per channel that gets lines, the extra one not.
  return m_interleaved != 0 ? line * kProcessLines : int64_t{m_stagedCh} * line * kProcessLines;
}

// Starts from the scaled input line size times the rounded line count and raises the result to
// what PlaceLines really uses, so a short line size cannot yield a buffer too small for the
// layout.
int32_t CHTModuleController::InputBufferSize(uint32_t* size, int32_t lines) const {
  const int32_t r = LinesTimes(size, lines, int64_t{m_scale} * m_inLineSize / 100);
  const int64_t need = StagedInputBytes();
  // The order of the two tests matters: for a null size r is already an error, and *size is not
  // read.
  if (r != HTIF_OK || *size >= need) return r;
  if (need > 0x7FFFFFFF) {
    *size = 0;
    return HTIF_ERR_MEMORY;
  }
  *size = static_cast<uint32_t>(need);
  return HTIF_OK;
}

// Fills the line tables with addresses inside the staging buffers. It writes only slots that have
// a line, so SetInputDataPointer clears the tables first. StagedInputBytes has to follow the same
// layout, as it gives the size this one needs.
void CHTModuleController::PlaceLines() {
  if (m_inBuf == nullptr || m_inLines == nullptr) return;
  const ImageCopy* image = m_conv.image_index >= 0 && m_conv.image_index < static_cast<int32_t>(m_images.size())
                               ? &m_images[static_cast<size_t>(m_conv.image_index)]
                               : nullptr;
  const int64_t h = m_image.h_size_max;
  const int64_t line = StagedLineBytes();
  for (int32_t l = 0; l < kProcessLines; ++l) {
    // k counts the channels that get lines: the extra channel (code 3)
    // takes no room, wherever it stands among the image's channels (placed
    // by its own index, a planar channel after it landed past the buffer,
    // and an interleaved one on the next pixel).
    int32_t k = 0;
    for (int32_t c = 0; image != nullptr && c < image->info.data_ch_num && c < kMaxInk; ++c) {
      if (image->codes[c] == 3) continue;
      const int32_t staged = k++;
      // A channel outside the input set gets no line.
      const int32_t pos = m_inSet.Find(image->codes[c]);
      if (pos < 0 || l * m_inSet.num + pos >= kLineSlots) continue;
      m_inLines[l * m_inSet.num + pos] =
          m_interleaved != 0 ? m_inBuf + l * line + staged : m_inBuf + (staged * kProcessLines + l) * line;
    }
    // An intent line holds h_size_max bytes.
    if (m_intentLines != nullptr) m_intentLines[l] = m_intentBuf != nullptr ? m_intentBuf + l * h : nullptr;
    for (int32_t k = 0; k < m_cccNum && m_cccBuf != nullptr && m_cccLines != nullptr; ++k) {
      m_cccLines[k][l] = reinterpret_cast<int32_t*>(m_cccBuf + static_cast<int64_t>(l) * m_cccWidth * 4 +
                                                    static_cast<int64_t>(k) * (m_cccBufSize / m_cccNum));
    }
  }
}

// Hands the first n staged lines to the engine, describes the result in output and moves the page
// position on. Ink data is copied as amounts, any other data type goes through colour conversion.
// The callers have checked m_access8 and filled the table beforehand.
int32_t CHTModuleController::ConvertStaged(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t n, bool stacked) {
  const bool converted = m_htMode == 0x10000001;
  const int32_t f = ExpansionFactor() < 1 ? 1 : ExpansionFactor();
  int32_t start = 0, size = 0, e;
  if (m_dataType == ZRHR_DATA_INK) {
    // The stacked controller calls StageRows with the limit off, so for ink data it is applied
    // here, over the whole width and not just the clip.
    for (int32_t l = 0; stacked && l < n; ++l) {
      const int32_t r = CalcTotalInkLimit(l * m_inSet.num, 0, m_width, m_pixelStep);
      if (r != HTIF_OK) return r;
    }
    e = m_access8->CopyInkAmount(table, &start, &size, m_inLines, m_width, m_width, 0, n, m_vPos, m_outInkNum,
                                 m_pixelStep);
  } else {
    e = m_access8->QVS_ConvertColor(table, &start, &size, const_cast<const void**>(reinterpret_cast<void**>(m_inLines)),
                                    const_cast<const uint8_t**>(m_intentLines), m_width, 0, n, m_vPos, nullptr);
  }
  if (e != 0) {
    // The lines are taken off the count and m_vPos stays, so the same output rows are staged again
    // by the next band.
    m_unprocessed -= n;
    Error("HT: convertcolor error(%d:%d)\n", e, m_access8->QVS_GetErrorInfo(nullptr));
    return ConvertErrorCode(e);
  }
  // Converted output gets its inks' share of the full line size: 4 of 8 inks with 800 bytes give
  // 400. Otherwise a line holds one byte per expanded pixel and ink.
  output->outputLineSize = converted ? (m_outInkNum > 0 ? output->inkNum * m_outLineSize / m_outInkNum : 0)
                                     : f * m_width * m_outInkNum;
  output->vPos = m_vPos;
  output->outputLineNum = n;
  output->outputHeadNum = 1;
  if (stacked || HtGeneration::kOlder) {
    // Plane k holds the conversion's out-ink k: its code names it.
    for (int32_t k = 0; k < m_conv.out_ink_num; ++k) output->inkCode[k] = m_conv.out_ink_code[k];
  } else {
    // One code per source ink that is, or converts to, one of the out-inks.
    int32_t codes = 0;
    for (int32_t i = 0; i < m_srcSet.num && codes < HT_MAX_INK; ++i) {
      const int32_t code = m_srcSet.code[i];
      const int32_t conv_code = i < m_convSet.num ? m_convSet.code[i] : code;
      for (int32_t k = 0; k < m_conv.out_ink_num; ++k) {
        if (m_conv.out_ink_code[k] == code || m_conv.out_ink_code[k] == conv_code) {
          output->inkCode[codes++] = m_conv.out_ink_code[k];
          // A source ink adds at most one code, even if both its own code and its converted code
          // are among the out-inks.
          break;
        }
      }
    }
  }
  // The position moves on before the map clearing, so an error from CCC_ClearBuf does not cause
  // these lines to be staged again. output->vPos already holds the old position.
  m_vPos += n;
  m_unprocessed = 0;
  return m_cccActive != 0 ? CCC_ClearBuf(output, table, n, m_cccLines) : HTIF_OK;
}

// Halftones the staged lines straight into the planes of the table. Width and origin are passed on
// as given: the normal controller scales them first, the stacked one does not. Success resets the
// staging count as in ConvertStaged.
int32_t CHTModuleController::HalftoneStaged(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t width, int32_t origin,
                                            int32_t lines) {
  const int32_t e = m_access8->QVS_Halftone(table, nullptr, const_cast<const void**>(reinterpret_cast<void**>(m_inLines)),
                                            const_cast<const uint8_t**>(m_intentLines), width, origin, lines, m_vPos,
                                            nullptr);
  if (e != 0) {
    // After a full pair the count goes 2 - 2 = 0. In a flush of a single row the caller has set it
    // to 2, so 2 - 1 = 1 and that row stays pending.
    m_unprocessed -= lines;
    Error("HT: halftone error(%d:%d)\n", e, m_access8->QVS_GetErrorInfo(nullptr));
    return ConvertErrorCode(e);
  }
  output->vPos = m_vPos;
  output->outputLineNum = lines;
  output->outputLineSize = m_outInkNum > 0 ? output->inkNum * m_outLineSize / m_outInkNum : 0;
  for (int32_t k = 0; k < m_conv.out_ink_num; ++k) output->inkCode[k] = m_conv.out_ink_code[k];
  m_vPos += lines;
  m_unprocessed = 0;
  return m_cccActive != 0 ? CCC_ClearBuf(output, table, lines, m_cccLines) : HTIF_OK;
}

// ---------------------------------------------------------------- normal

CNormalHTModuleController::CNormalHTModuleController() : CHTModuleController(1, 0) {
  // The shared staging code works through these base pointers, so it does not need to know whether
  // the tables are the controller's own or the caller's.
  m_inLines = m_ownIn;
  m_intentLines = m_ownIntent;
  m_cccLines = m_ownCcc;
}

CNormalHTModuleController::~CNormalHTModuleController() {
  FreePage();
  delete[] m_intentBuf;
  m_intentBuf = nullptr;
}

// Frees the input and map buffers but not the intent buffer, which lasts until the next StartPage
// or the destructor. The line tables still point into the freed memory afterwards; they are
// rebuilt by SetInputDataPointer before the first row of a page is staged.
void CNormalHTModuleController::FreePage() {
  delete[] m_inBuf;
  m_inBuf = nullptr;
  delete[] m_cccBuf;
  m_cccBuf = nullptr;
  m_cccBufSize = 0;
}

int32_t CNormalHTModuleController::GetInputBufferSize(uint32_t* size, int32_t lines) {
  return InputBufferSize(size, lines);
}

// Reports success without writing the expansion; only the stacked controller fills it in.
int32_t CNormalHTModuleController::GetInputBufferExpansion(int32_t*) { return HTIF_OK; }

int32_t CNormalHTModuleController::GetIntentBufferSize(uint32_t* size, int32_t lines) {
  return LinesTimes(size, lines, m_image.h_size_max);
}

int32_t CNormalHTModuleController::GetCCCBufferSize(uint32_t* size, int32_t lines) {
  return LinesTimes(size, lines, int64_t{m_scale} * m_cccWidth / 100 * 4);
}

// Starts the engine's page first and returns on an error with the former buffers still in place.
// After that the buffers are allocated anew for two lines, and the position and pending count
// return to zero.
int32_t CNormalHTModuleController::StartPage(int32_t* switch_pos) {
  if (m_access8 == nullptr) return HTIF_OK;
  // The older generation reports the maximum duty per page: it starts
  // afresh on every page whose rows the controller limits.
  if (HtGeneration::kMaxDutyPerPage && m_til != nullptr && m_image.input_type >= 101) m_til->InitMaxDuty();
  const int32_t e = m_access8->QVS_StartPage(switch_pos);
  if (e != 0) return ConvertErrorCode(e);
  FreePage();
  delete[] m_intentBuf;
  m_intentBuf = nullptr;
  const int32_t f = ExpansionFactor() < 1 ? 1 : ExpansionFactor();
  uint32_t in = 0, intent = 0, ccc = 0;
  GetInputBufferSize(&in, 2);
  GetIntentBufferSize(&intent, 2);
  GetCCCBufferSize(&ccc, 2);
  // The trailing () zero-fills the memory, and the extra byte keeps the request from being empty.
  // The nothrow form gives null on failure, which is tested for all three buffers together.
  m_inBuf = new (std::nothrow) uint8_t[static_cast<size_t>(f) * in + 1]();
  m_intentBuf = new (std::nothrow) uint8_t[static_cast<size_t>(f) * intent + 1]();
  m_cccBufSize = ccc * static_cast<uint32_t>(m_cccNum);
  m_cccBuf = new (std::nothrow) uint8_t[m_cccBufSize + 4]();
  if (m_inBuf == nullptr || m_intentBuf == nullptr || m_cccBuf == nullptr) {
    Error("HT: memory alloc error\n");
    return HTIF_ERR_MEMORY;
  }
  m_vPos = 0;
  m_unprocessed = 0;
  // Zero means that no band has set a clip yet; a flush then falls back to the full width.
  m_clip_width = 0;
  return HTIF_OK;
}

// The staging buffers go before the engine's page is closed, so a row that is still pending is
// lost unless DoHalftone was called with flush before this.
int32_t CNormalHTModuleController::EndPage() {
  FreePage();
  if (m_access8 == nullptr) return HTIF_OK;
  const int32_t r = ConvertErrorCode(m_access8->QVS_EndPage());
#if ZR_HTQ3
  if (m_til != nullptr) {
    // The page's largest ink sums before and after the limit, in percent
    // of the 4080 full scale.
    double before = 0.0, after = 0.0;
    m_til->GetMaxDuty(before, after);
    m_log.DumpMaxDuty(before, after);
  }
#endif
  return r;
}

void CNormalHTModuleController::SetInputDataPointer() {
  // PlaceLines skips slots without an ink, so an address from an earlier layout would stay in them
  // if they were not cleared.
  std::memset(m_ownIn, 0, sizeof m_ownIn);
  std::memset(m_ownIntent, 0, sizeof m_ownIntent);
  std::memset(m_ownCcc, 0, sizeof m_ownCcc);
  PlaceLines();
}

// Takes one of two ways: it delivers a pending row alone, on a flush or when the next band starts
// too far down, or it stages rows and halftones only once a full pair is ready. A single staged
// row is reported as zero output lines and waits for the next call. param may be null only with
// flush.
int32_t CNormalHTModuleController::DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output, int32_t flush) {
  if (m_access8 == nullptr) return HTIF_OK;
  if (output == nullptr || (param == nullptr && flush == 0)) {
    Error("HT: halftone parameter error\n");
    return HTIF_ERR_PARAM;
  }
  if (output->bufferHeight == 0) output->bufferHeight = 2;
  output->outputLineNum = 0;
  output->outputLineSize = 0;
  // A band without a line size delivers nothing, even when flush is set.
  if (param != nullptr && param->bpl == 0) return HTIF_OK;
  if (HtGeneration::kWidthFromRecord) {
    m_clip_left = param != nullptr ? param->xOffset : 0;
    m_clip_width = param != nullptr ? param->width : m_width;
  } else if (param != nullptr) {
    // The clip is kept in members so that a later flush without param can use that of the last
    // band.
    m_clip_left = param->clipRect[0];
    m_clip_width = param->clipRect[2] - param->clipRect[0];
  } else if (m_clip_width == 0) {
    m_clip_width = m_width;
  }
  const int32_t origin = AlignmentWidth(m_clip_left, 0);
  const int32_t width = AlignmentWidth(m_clip_width, 1);
  const int32_t pending = m_unprocessed;
  int32_t deliver = 0;
  // True when the new band's clip starts beyond the pair at m_vPos, so it can never complete the
  // pending row. With m_vPos 10 a clip top of 13 delivers the row alone, while 12 does not.
  // Nothing of param is staged in that call.
  const bool lower = param != nullptr && pending > 0 &&
                     static_cast<int64_t>(m_vPos) + 2 < int64_t{param->yExpand} * param->clipRect[1] / 100;
  if (flush != 0 || lower) {
    if (pending == 0) return HTIF_OK;
    deliver = pending;
    // Marks the pair as complete so that the check below lets a single row through; deliver keeps
    // the real number of lines.
    m_unprocessed = kProcessLines;
  } else {
    if (pending == 0) SetInputDataPointer();
    const int32_t r = StageRows(param, kProcessLines, 1, false);
    if (r != HTIF_OK) return r;
    deliver = kProcessLines;
  }
  output->inkNum = m_conv.out_ink_num;
  output->inkOffset = m_outLineSizeInk * output->bufferHeight;
  if (m_unprocessed != kProcessLines) return HTIF_OK;
  uint8_t* table[40] = {};
  SetHtOutputData(output, table, deliver);
  const int64_t p = m_scale;
  // The engine gets scaled coordinates: an aligned width of 200 at 150 percent is passed as 300.
  return HalftoneStaged(output, table, static_cast<int32_t>(width * p / 100), static_cast<int32_t>(origin * p / 100),
                        deliver);
}

// Unlike DoHalftone it does not wait for a pair: whatever was staged, one line or two, is
// converted in the same call.
int32_t CNormalHTModuleController::DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  if (m_access8 == nullptr) return HTIF_OK;
  if (param == nullptr || output == nullptr) {
    Error("HT: halftone parameter error\n");
    return HTIF_ERR_PARAM;
  }
  if (output->bufferHeight == 0) output->bufferHeight = 2;
  output->outputLineNum = 0;
  output->outputLineSize = 0;
  if (m_unprocessed == 0) SetInputDataPointer();
  int32_t r = StageRows(param, kProcessLines, HtGeneration::kInkLimitOnEveryInput ? 1 : 0, false);
  if (r != HTIF_OK) return r;
  const int32_t n = m_unprocessed;
  const bool converted = m_htMode == 0x10000001;
  const int32_t f = ExpansionFactor() < 1 ? 1 : ExpansionFactor();
  output->inkNum = converted ? m_conv.out_ink_num : m_outInkNum;
  output->inkOffset = output->bufferHeight * (converted ? m_outLineSizeInk : f * m_width);
  if (n == 0) return HTIF_OK;
  uint8_t* table[40] = {};
  SetHtOutputData(output, table, kProcessLines);
  return ConvertStaged(output, table, n, false);
}

// ---------------------------------------------------------------- stacked

#if !ZR_HTQ3
CStackedHTModuleController::~CStackedHTModuleController() { Forget(); }

// The buffers and line tables belong to the caller, so the pointers are only dropped and nothing
// is deleted.
void CStackedHTModuleController::Forget() {
  m_inLines = nullptr;
  m_intentLines = nullptr;
  m_cccLines = nullptr;
  m_inBuf = m_intentBuf = m_cccBuf = nullptr;
  m_cccBufSize = 0;
}

// The caller's buffers are sized as the lines are staged: scaled, as in the
// normal controller (unscaled, a page at a ratio the engine does not expand
// itself staged past the buffer whose size it reported, and was refused).
int32_t CStackedHTModuleController::GetInputBufferSize(uint32_t* size, int32_t lines) {
  return InputBufferSize(size, lines);
}

int32_t CStackedHTModuleController::GetInputBufferExpansion(int32_t* expansion) {
  if (expansion == nullptr) return HTIF_ERR_PARAM;
  *expansion = ExpansionFactor();
  return HTIF_OK;
}

int32_t CStackedHTModuleController::GetIntentBufferSize(uint32_t* size, int32_t lines) {
  return LinesTimes(size, lines, m_image.h_size_max);
}

int32_t CStackedHTModuleController::GetCCCBufferSize(uint32_t* size, int32_t lines) {
  // Map lines are not scaled here, matching the length StageRows uses in stacked mode.
  return LinesTimes(size, lines, int64_t{m_cccWidth} * 4);
}

// Allocates nothing, since the buffers arrive with each band. The second engine is started even if
// the first one fails, and the first error is the one returned.
int32_t CStackedHTModuleController::StartPage(int32_t* switch_pos) {
  int32_t r = HTIF_OK;
  for (IQVSAccess* a : {m_use8 == 1 ? m_access8 : nullptr, m_useCpr == 1 ? m_accessCpr : nullptr}) {
    if (a == nullptr) continue;
    const int32_t e = a->QVS_StartPage(switch_pos);
    if (e != 0 && r == HTIF_OK) r = ConvertErrorCode(e);
  }
  m_vPos = 0;
  m_unprocessed = 0;
  m_clip_width = 0;
  return r;
}

int32_t CStackedHTModuleController::EndPage() {
  Forget();
  int32_t r8 = 0, rc = 0;
  if (m_use8 == 1 && m_access8 != nullptr) r8 = ConvertErrorCode(m_access8->QVS_EndPage());
  if (m_useCpr == 1 && m_accessCpr != nullptr) {
    rc = ConvertErrorCode(m_accessCpr->QVS_EndPage());
    return rc;
  }
  return r8;
}

int32_t CStackedHTModuleController::TakeCallerBuffers(HT_DO_PARAM_ST* param) {
  // The staging lines are the caller's: every line the layout places must
  // lie inside the buffer the caller declares.
  const int64_t intent_need = int64_t{m_image.h_size_max} * kProcessLines;
  // Two lines of 32-bit entries per map: a map width of 1000 with 2 maps needs 1000 * 4 * 2 * 2 =
  // 16000 bytes.
  const int64_t ccc_need = m_cccNum > 0 ? int64_t{m_cccWidth} * 4 * 2 * m_cccNum : 0;
  if (param->p_input_buffer == nullptr || param->input_buffer_size < StagedInputBytes()) return HTIF_ERR_PARAM;
  // An intent buffer given too short is refused like a short input buffer,
  // not left out (which staged the band without its intent).
  if (param->p_intent_buffer != nullptr && param->intent_buffer_size < intent_need) return HTIF_ERR_PARAM;
  m_inBuf = param->p_input_buffer;
  m_intentBuf = param->p_intent_buffer;
  // A missing or short map buffer is tolerated and left unused as long as no map is active; with
  // an active one the band is refused below.
  m_cccBuf = param->p_ccc_buffer != nullptr && param->ccc_buffer_size >= ccc_need ? param->p_ccc_buffer : nullptr;
  m_cccBufSize = m_cccBuf != nullptr ? static_cast<uint32_t>(param->ccc_buffer_size) : 0;
  if (m_cccNum > 0 && m_cccActive != 0 && m_cccBuf == nullptr) return HTIF_ERR_PARAM;
  // The line tables are the caller's too. They are filled only when no row is pending, so a band
  // that continues a pending row must bring the same tables and buffers, and they must stay alive
  // until a flush without param has run.
  m_inLines = param->input_line_ptr;
  m_intentLines = param->intent_line_ptr;
  m_cccLines = reinterpret_cast<int32_t* (*)[2]>(param->ccc_line_ptr);
  return HTIF_OK;
}

void CStackedHTModuleController::SetInputDataPointer() {
  // Fixes the sizes the caller's tables must have: 40 input slots, 2 intent lines and 2 lines for
  // each of HT_MAX_CCC maps.
  std::memset(m_inLines, 0, sizeof(uint8_t*) * 40);
  std::memset(m_intentLines, 0, sizeof(uint8_t*) * 2);
  std::memset(m_cccLines, 0, sizeof(int32_t*) * 2 * HT_MAX_CCC);  // the caller's table
  PlaceLines();
}

int32_t CStackedHTModuleController::DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  if (m_access8 == nullptr) return HTIF_OK;
  if (param == nullptr || output == nullptr) {
    Error("HT: halftone parameter error\n");
    return HTIF_ERR_PARAM;
  }
  if (output->bufferHeight == 0) output->bufferHeight = 2;
  int32_t r = TakeCallerBuffers(param);
  if (r != HTIF_OK) return r;
  output->outputLineNum = 0;
  output->outputLineSize = 0;
  if (m_unprocessed == 0) SetInputDataPointer();
  r = StageRows(param, kProcessLines, 0, true);
  if (r != HTIF_OK) return r;
  const int32_t n = m_unprocessed;
  // Tells DoHalftone how many lines are already staged, so that it can use them without staging
  // the band again.
  param->staged_line_num = n;
  const bool converted = m_htMode == 0x10000001;
  const int32_t f = ExpansionFactor() < 1 ? 1 : ExpansionFactor();
  output->inkNum = converted ? m_conv.out_ink_num : m_outInkNum;
  output->inkOffset = output->bufferHeight * (converted ? m_outLineSizeInk : f * m_width);
  // A single line is converted only for the last band; otherwise it stays pending with zero output
  // lines reported.
  if (!(n == kProcessLines || (param->last_band != 0 && n >= 1))) return HTIF_OK;
  std::memset(output->output_line_ptr, 0, sizeof output->output_line_ptr);
  for (int32_t l = 0; l < kProcessLines; ++l) {
    for (int32_t k = 0; k < m_conv.out_ink_num; ++k) {
      const int32_t q = m_outInkPos[k];
      const int32_t index = q + m_outInkNum * l;
      if (index < 0 || index >= 40) continue;
      output->output_line_ptr[index] =
          output->outputData + static_cast<int64_t>(l) * m_outLineSizeInk + static_cast<int64_t>(q) * m_outLineSizeInk * 2;
    }
  }
  if (output->outputData != nullptr) {
    // Clears the planes of all output inks, so positions the conversion does not write read as
    // zero.
    std::memset(output->outputData, 0, static_cast<size_t>(m_outInkNum) * m_outLineSizeInk * 2);
  }
  return ConvertStaged(output, output->output_line_ptr, n, true);
}

// Delivers a pending row alone, reuses lines that are already staged, or stages the band itself.
// Unlike the normal controller it sends a single staged line on at once instead of waiting for a
// pair.
int32_t CStackedHTModuleController::DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output, int32_t flush) {
  if (m_access8 == nullptr) return HTIF_OK;
  if (output == nullptr || (param == nullptr && flush == 0)) {
    Error("HT: halftone parameter error\n");
    return HTIF_ERR_PARAM;
  }
  if (output->bufferHeight == 0) output->bufferHeight = 2;
  output->outputLineNum = 0;
  output->outputLineSize = 0;
  if (param != nullptr) {
    if (param->bpl == 0) return HTIF_OK;
    const int32_t r = TakeCallerBuffers(param);
    if (r != HTIF_OK) return r;
    m_clip_left = param->clipRect[0];
    m_clip_width = param->clipRect[2] - param->clipRect[0];
  } else if (m_clip_width == 0) {
    m_clip_width = m_width;
  }
  const int32_t pending = m_unprocessed;
  int32_t deliver = 0;
  const int64_t top = param != nullptr ? int64_t{param->yExpand} * param->clipRect[1] : 0;
  // Here yExpand is a whole factor: a clip top of 10 with factor 2 gives 20, so a row pending at
  // 15 is delivered alone because 17 is below 20.
  if (flush != 0 || (param != nullptr && pending > 0 && m_vPos + 2 < top)) {
    if (pending == 0) return HTIF_OK;
    deliver = pending;
    m_unprocessed = kProcessLines;
  } else if (param != nullptr && param->staged_line_num != 0) {
    // The lines staged by the colour conversion of this band are reused.
    deliver = param->staged_line_num < kProcessLines ? param->staged_line_num : kProcessLines;
    m_unprocessed = deliver;
    if (m_vPos < top) m_vPos = static_cast<int32_t>(top);
  } else {
    if (pending == 0) SetInputDataPointer();
    const int32_t r = StageRows(param, kProcessLines, 0, true);
    if (r != HTIF_OK) return r;
    deliver = m_unprocessed;
    param->staged_line_num = deliver;
  }
  output->inkNum = m_conv.out_ink_num;
  output->inkOffset = m_outLineSizeInk * output->bufferHeight;
  if (deliver == 0) return HTIF_OK;
  std::memset(output->output_line_ptr, 0, sizeof output->output_line_ptr);
  SetHtOutputData(output, output->output_line_ptr, deliver);
  // Cleared before the engine runs, so the next call with this param stages new rows whether or
  // not the engine succeeds.
  if (param != nullptr) param->staged_line_num = 0;
  return HalftoneStaged(output, output->output_line_ptr, m_clip_width, m_clip_left, deliver);
}
#endif  // !ZR_HTQ3
