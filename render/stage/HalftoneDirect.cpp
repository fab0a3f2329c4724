/*
 * Places ready-made dot planes into a conversion's output planes without halftoning them. The LFP
 * copy works out one horizontal clip for the whole rectangle, looks up each output ink's source
 * plane by its ink code, and runs the line copy once for each head and line. Initialize has to
 * accept a pixel size first, because the clip arithmetic and the line copy read the bit count and
 * mask tables it sets.
 */
#include "render/stage/HalftoneDirect.h"

#include <cstdio>

uint8_t* GetDestPointer(uint8_t* dest, int ink, int head, int line, int ink_num, int bytes_per_line,
                        int bytes_per_plane) {
  if (dest == nullptr) return nullptr;
  // Heads are the outer level and inks the inner one: with 4 inks, head 1 and ink 2 give plane 1 *
  // 4 + 2 = 6. The products are 64-bit, so a large band does not overflow int.
  return dest + (int64_t{head} * ink_num + ink) * bytes_per_plane + int64_t{line} * bytes_per_line;
}

const uint8_t* GetSrcPointer(const uint8_t* const* planes, int plane, int line, int bytes_per_line) {
  if (planes == nullptr || planes[plane] == nullptr) return nullptr;
  return planes[plane] + int64_t{line} * bytes_per_line;
}

int GetInkPosition(int count, const int32_t* codes, int32_t code) {
  if (codes == nullptr || count < 1) return -1;
  // The first match wins, so a code listed twice resolves to its lower index.
  for (int i = 0; i < count; ++i)
    if (codes[i] == code) return i;
  return -1;
}

int CHalftoneDirect::Initialize(int bits_per_pixel, char* message, int message_size) {
  m_message = message;
  m_messageSize = message_size;
  if (bits_per_pixel != 1 && bits_per_pixel != 2) {
    if (m_message != nullptr && m_messageSize > 0)
      std::snprintf(m_message, static_cast<size_t>(m_messageSize), "Halftone direct bits per pixel [%d]\n",
                    bits_per_pixel);
    return ZRHR_ERR_UNSUPPORTED;
  }
  m_bits = bits_per_pixel;
  for (int r = 0; r < 8; ++r) {
    // For r = 3, 0xFF00 >> 3 is 0x1FE0 and the cast keeps 0xE0, the top three bits; the right mask
    // is the complement, 0x1F.
    m_left[r] = static_cast<uint8_t>(0xFF00u >> r);
    m_right[r] = static_cast<uint8_t>(0xFFu >> r);
  }
  return ZRHR_OK;
}

int CHalftoneDirect::GetHorizontalClipInformation(int left, int width, HORIZONTAL_CLIP_INFO* info) const {
  if (info == nullptr) return ZRHR_ERR_PARAM;
  const int b = m_bits;
  *info = HORIZONTAL_CLIP_INFO{};
  // At 1 bit a pixel, left 3 and width 10 start in byte 0 with r = 3 (leading mask 0x1F) and end
  // at bit 13, so tail is 5 (trailing mask 0xF8) and no whole byte lies between.
  info->first_byte = left * b / 8;
  const int r = left * b - 8 * info->first_byte;
  if (r > 0) {
    info->leading = 1;
    info->leading_mask = static_cast<uint8_t>(0xFFu >> r);
  }
  const int end = b * (left + width);
  const int tail = end % 8;
  if (tail != 0) {
    info->trailing = 1;
    info->trailing_mask = static_cast<uint8_t>(0xFF00u >> tail);
  }
  // Negative when the clip starts and ends inside one byte. Left 2 and width 3 at 1 bit give 3 + 2
  // - 5 - 8 = -8, and both masks become 0x3F & 0xF8 = 0x38, the three pixels wanted.
  const int before = width * b + r - tail - (r > 0 ? 8 : 0);
  if (before < 0) {
    info->whole_bytes = -1;
    info->leading_mask = info->trailing_mask = static_cast<uint8_t>(info->leading_mask & info->trailing_mask);
  } else {
    info->whole_bytes = before / 8;
  }
  return ZRHR_OK;
}

int CHalftoneDirect::ShiftCopyHalftoneDataOneLine(const uint8_t* src, int shift, uint8_t* dest,
                                                  const HORIZONTAL_CLIP_INFO& clip) const {
  if (src == nullptr || dest == nullptr) return ZRHR_ERR_PARAM;
  if (m_bits != 1 && m_bits != 2) return ZRHR_ERR_UNSUPPORTED;
  const int per_byte = 8 / m_bits;
  // The shift splits into whole bytes and leftover bits: 5 pixels at 2 bits each are q = 1 byte
  // and t = 2 bits.
  const int q = shift / per_byte;
  const int t = (shift % per_byte) * m_bits;
  int d = clip.first_byte;
  int s = clip.first_byte - q;
  if (s < 0) return ZRHR_ERR_PARAM;  // the clip starts left of the data
  // Source byte k moved right by t bits, its left neighbour filling the gap
  // (the clip's first byte has none inside the line).
  auto shifted = [&](int k) -> uint8_t {
    if (t == 0) return src[k];
    const uint8_t low = static_cast<uint8_t>((src[k] >> t) & m_right[t]);
    const uint8_t high = k > 0 ? static_cast<uint8_t>((src[k - 1] << (8 - t)) & m_left[t]) : 0;
    return static_cast<uint8_t>(low | high);
  };
  if (clip.leading || clip.whole_bytes < 0) {
    // A clip starting further into its byte than the shift needs the
    // neighbour's bits too.
    dest[d] = static_cast<uint8_t>(clip.leading_mask & shifted(s));
    if (clip.whole_bytes < 0) return ZRHR_OK;
    ++d;
    ++s;
  }
  for (int k = 0; k < clip.whole_bytes; ++k, ++d, ++s) dest[d] = shifted(s);
  // As with the leading byte, the store replaces the whole byte, so its pixels outside the clip
  // become 0.
  if (clip.trailing) dest[d] = static_cast<uint8_t>(clip.trailing_mask & shifted(s));
  return ZRHR_OK;
}

int CHalftoneDirectLFP::AssignHalftoneDirectData(const uint8_t* const* src_planes, uint8_t* dest,
                                                 const int32_t* src_codes, int src_ch_num, int shift,
                                                 int src_bytes_per_line, int dest_bytes_per_line,
                                                 int dest_bytes_per_plane, int head_num, const ZRHR_RECT& clip,
                                                 const int32_t* out_codes, int out_num) const {
  if (src_planes == nullptr || dest == nullptr || src_codes == nullptr || out_codes == nullptr)
    return ZRHR_ERR_PARAM;
  HORIZONTAL_CLIP_INFO info;
  GetHorizontalClipInformation(clip.left, clip.right - clip.left, &info);
  for (int i = 0; i < out_num; ++i) {
    const int j = GetInkPosition(src_ch_num, src_codes, out_codes[i]);
    if (j < 0) continue;
    for (int h = 0; h < head_num; ++h)
      for (int y = clip.top; y < clip.bottom; ++y) {
        // Source and destination lines both count from the clip's top, so both pointers must
        // already stand at the clip's first line.
        const uint8_t* from = GetSrcPointer(src_planes, j, y - clip.top, src_bytes_per_line);
        if (from == nullptr) continue;
        // Head blocks hold the output inks' planes.
        uint8_t* to = GetDestPointer(dest, i, h, y - clip.top, out_num, dest_bytes_per_line, dest_bytes_per_plane);
        const int r = ShiftCopyHalftoneDataOneLine(from, shift, to, info);
        if (r != ZRHR_OK) return r;
      }
  }
  return ZRHR_OK;
}
