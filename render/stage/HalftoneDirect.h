// Pre-halftoned input: planes that already carry 1-bit or 2-bit dots are not
// halftoned but copied, clipped and shifted to the band's horizontal
// position, into a conversion's output planes.
#pragma once
#include <cstdint>

#include "render/api/ZRHR_Types.h"

// One line's horizontal clip in packed pixels.
struct HORIZONTAL_CLIP_INFO {
  int32_t first_byte = 0;
  int32_t leading = 0;       // 1: the first byte is partial
  int32_t whole_bytes = 0;   // -1: the clip lies inside one byte
  int32_t trailing = 0;      // 1: the last byte is partial
  uint8_t leading_mask = 0;
  uint8_t trailing_mask = 0;
};

// Where line l of ink i, head h starts in a head-major plane block.
uint8_t* GetDestPointer(uint8_t* dest, int ink, int head, int line, int ink_num, int bytes_per_line,
                        int bytes_per_plane);
const uint8_t* GetSrcPointer(const uint8_t* const* planes, int plane, int line, int bytes_per_line);

class CHalftoneDirect {
 public:
  virtual ~CHalftoneDirect() = default;
  // 1 or 2 bits per pixel set the mask tables; 0x03000000 for any other
  // value (the tables then stay empty and nothing is copied).
  int Initialize(int bits_per_pixel, char* message, int message_size);
  int BitsPerPixel() const { return m_bits; }

  int GetHorizontalClipInformation(int left, int width, HORIZONTAL_CLIP_INFO* info) const;
  // Copies one line shifted right by `shift` pixels into the clip; bytes
  // outside the clip are left as they are.
  int ShiftCopyHalftoneDataOneLine(const uint8_t* src, int shift, uint8_t* dest,
                                   const HORIZONTAL_CLIP_INFO& clip) const;

 protected:
  int m_bits = 0;
  uint8_t m_left[8] = {};   // entry r: the top r bits
  uint8_t m_right[8] = {};  // entry r: the low 8 - r bits
  char* m_message = nullptr;
  int m_messageSize = 0;
};

class CHalftoneDirectLFP final : public CHalftoneDirect {
 public:
  // Copies every output ink that the source carries, for every head, over
  // the clip rectangle's lines. Inks without a source channel stay as they are.
  int AssignHalftoneDirectData(const uint8_t* const* src_planes, uint8_t* dest, const int32_t* src_codes,
                               int src_ch_num, int shift, int src_bytes_per_line, int dest_bytes_per_line,
                               int dest_bytes_per_plane, int head_num, const ZRHR_RECT& clip,
                               const int32_t* out_codes, int out_num) const;
};

// Index of code among the first count entries; -1 when absent.
int GetInkPosition(int count, const int32_t* codes, int32_t code);
