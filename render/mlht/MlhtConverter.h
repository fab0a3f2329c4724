// Multi-level halftone converter: a 2-bit halftone image at a print
// resolution of (sx x 300) by (sy x 300) dpi and the N = sx x sy sub-images at
// the base grid that hold its dots, one sub-image per position of every
// sx x sy block. Ht2Mlht splits band by band, holding source lines that do not
// yet complete a block row; Mlht2Ht joins. Pixels are 2 bits, four to a byte,
// the first pixel in bits 7-6.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/api/ZRHR_Types.h"

// Rows of 35: N, sx, sy, then N (offX, offY) pairs, zero-padded to 16 pairs.
inline constexpr int kMlhtLayouts = 8;
extern const int32_t g_mlht2ht_table[kMlhtLayouts][35];
// Rows of 21: res x, res y, N, sx, sy, then the 1-based sub-image number of
// block position (x, y) at entry 5 + x * 4 + y (0: no position).
extern const int32_t g_ht2mlht_table[kMlhtLayouts][21];
// [v][p][q]: pixel p of byte v moved to pixel position q of a byte.
extern const uint8_t (&g_separete_pixel_tabel_2bit)[256][4][4];

class CMlhtConverter {
 public:
  CMlhtConverter() = default;
  virtual ~CMlhtConverter() = default;
  CMlhtConverter(const CMlhtConverter&) = delete;
  CMlhtConverter& operator=(const CMlhtConverter&) = delete;

  static int GetHtImageSize(ZRHR_POINT scale, int width, int height, int& outWidth, int& outHeight);

  // Joins N sub-images (planes[i]: inkNum planes srcInkBytes apart, lines
  // srcLineBytes apart, rect's width of pixels) into dst, which the caller
  // zero-fills; dstSize is its byte size and must hold dstInkBytes x inkNum.
  // 0x0A000000 for another bit depth, a layout without a table row, a
  // malformed call or a short dst (the last still reports the sizes).
  int Mlht2Ht(int N, unsigned char** planes, ZRHR_RECT rect, ZRHR_POINT scale, int inkNum, int* inkCodes,
              int bitsPerPixel, int srcLineBytes, int srcInkBytes, unsigned char* dst, int64_t dstSize,
              ZRHR_RECT& outRect, int& dstLineBytes, int& dstInkBytes);

  // Splits the band rect of src (line y, ink c at src + y x srcLineBytes +
  // c x srcInkBytes) into the sub-image rows it completes; planes receives N
  // pointers, valid until the next call, each inkNum planes of dstInkBytes.
  // flush completes a last partial block row with blank lines. 0x0A000000 for
  // another bit depth, layout or a malformed call, 0x09000000 when the
  // sub-image buffers cannot be had; either way the held lines are kept.
  int Ht2Mlht(int N, int inkNum, int* inkCodes, int resX, int resY, int bitsPerPixel, unsigned char* src,
              ZRHR_RECT rect, int srcLineBytes, int srcInkBytes, unsigned char** planes, ZRHR_RECT& outRect,
              int& dstLineBytes, int& dstInkBytes, int flush);

  // Source lines held for the next call.
  int GetBufferdLineNum() const { return m_bufferedLines; }

  int StoreMlhtBuffer(const unsigned char* src, int inkNum, int lineBytesPerInk, int lines, int srcLineBytes,
                      int srcInkBytes);
  int AllocateMlhtBuffer(int count, int size);

 protected:
  // Every buffer the converter grows goes through here, so that a test can
  // refuse memory; false when the size cannot be had.
  virtual bool Grow(std::vector<uint8_t>& buffer, std::size_t size);

 private:
  struct Split;
  void ConvertLine(const Split& s, const unsigned char* line, int inkBytes, int r);

  std::vector<uint8_t> m_lineBuffer;
  int m_lineBytesPerInk = 0;
  int m_lineBytes = 0;
  int m_nextTop = 0;
  std::vector<std::vector<uint8_t>> m_subImages;
  int m_bufferedLines = 0;
};
