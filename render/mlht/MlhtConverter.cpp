/*
 * Rearranges 2-bit halftone pixels between one high-resolution image and N coarser sub-images,
 * with both directions driven by layout tables. Mlht2Ht works on one complete call, while Ht2Mlht
 * keeps state between bands: it completes the block row held in m_lineBuffer, converts further
 * block rows straight from the source and stores the remaining lines. ConvertLine and the join
 * both OR shifted pixels into place, so their targets have to start zeroed. Bands of one image
 * have to arrive in order with the same width and ink count, ending with a flush call when lines
 * may still be held.
 */
#include "render/mlht/MlhtConverter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int kOk = ZRHR_OK;
constexpr int kMemory = ZRHR_ERR_MEMORY;
constexpr int kParam = ZRHR_ERR_PARAM;
constexpr int kInkMax = 20;           // inks of one halftone image
constexpr int kPixelsPerByte = 4;     // 2 bits a pixel

struct PixelTable {
  uint8_t v[256][4][4];
};
// Precomputes the moves so that the inner loops need one lookup instead of two variable shifts.
// For v = 0xB4 the pixels are 2, 3, 1, 0; pixel 1 moved to position 3 gives t.v[0xB4][1][3] =
// 0x03.
constexpr PixelTable MakePixelTable() {
  PixelTable t{};
  for (int v = 0; v < 256; ++v)
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q) t.v[v][p][q] = static_cast<uint8_t>(((v >> (6 - 2 * p)) & 3) << (6 - 2 * q));
  return t;
}
constexpr PixelTable kPixels = MakePixelTable();

int BytesFor(int64_t pixels) { return static_cast<int>((pixels + kPixelsPerByte - 1) / kPixelsPerByte); }

bool FitsInt(int64_t v) { return v >= 0 && v <= std::numeric_limits<int>::max(); }

}  // namespace

// clang-format off
const int32_t g_mlht2ht_table[kMlhtLayouts][35] = {
  // N, sx, sy, (offX, offY) of sub-images 0, 1, ...
  { 2, 1, 2,  0,0, 0,1},
  { 4, 1, 4,  0,0, 0,2, 0,1, 0,3},
  { 4, 2, 2,  0,0, 1,0, 1,1, 0,1},
  { 6, 3, 2,  0,0, 0,1, 1,0, 1,1, 2,0, 2,1},
  { 8, 2, 4,  0,0, 0,2, 1,0, 1,2, 0,1, 0,3, 1,1, 1,3},
  { 8, 4, 2,  0,0, 1,0, 1,1, 0,1, 2,0, 3,0, 3,1, 2,1},
  {12, 3, 4,  0,0, 0,2, 1,0, 1,2, 2,0, 2,2, 0,1, 0,3, 1,1, 1,3, 2,1, 2,3},
  {16, 4, 4,  0,0, 0,2, 1,0, 1,2, 2,0, 2,2, 3,0, 3,2, 0,1, 0,3, 1,1, 1,3, 2,1, 2,3, 3,1, 3,3},
};

const int32_t g_ht2mlht_table[kMlhtLayouts][21] = {
  // res x, res y, N, sx, sy, grid column by column (4 rows a column)
  { 300,  600,  2, 1, 2,  1, 2, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,    0, 0, 0, 0},
  { 300, 1200,  4, 1, 4,  1, 3, 2, 4,   0, 0, 0, 0,   0, 0, 0, 0,    0, 0, 0, 0},
  { 600,  600,  4, 2, 2,  1, 4, 0, 0,   2, 3, 0, 0,   0, 0, 0, 0,    0, 0, 0, 0},
  { 600, 1200,  8, 2, 4,  1, 5, 2, 6,   3, 7, 4, 8,   0, 0, 0, 0,    0, 0, 0, 0},
  { 900,  600,  6, 3, 2,  1, 2, 0, 0,   3, 4, 0, 0,   5, 6, 0, 0,    0, 0, 0, 0},
  { 900, 1200, 12, 3, 4,  1, 7, 2, 8,   3, 9, 4, 10,  5, 11, 6, 12,  0, 0, 0, 0},
  {1200,  600,  8, 4, 2,  1, 4, 0, 0,   2, 3, 0, 0,   5, 8, 0, 0,    6, 7, 0, 0},
  {1200, 1200, 16, 4, 4,  1, 9, 2, 10,  3, 11, 4, 12, 5, 13, 6, 14,  7, 15, 8, 16},
};
// clang-format on

namespace {

// One level: the image is its own sub-image (a 1 x 1 block at 300 x 300 and
// its multiples). The tables above start at two levels, which left a
// one-level print mode failing on every band.
constexpr int32_t kOneLevelJoin[35] = {1, 1, 1, 0, 0};
constexpr int32_t kOneLevelSplit[21] = {300, 300, 1, 1, 1, 1};

}  // namespace

const uint8_t (&g_separete_pixel_tabel_2bit)[256][4][4] = kPixels.v;

int CMlhtConverter::GetHtImageSize(ZRHR_POINT scale, int width, int height, int& outWidth, int& outHeight) {
  outWidth = width * scale.x;
  outHeight = scale.y * height;
  return kOk;
}

// Grows a buffer and leaves a larger one as it is, so a buffer's size can exceed what the current
// call needs and callers compute offsets from their own sizes.
bool CMlhtConverter::Grow(std::vector<uint8_t>& buffer, std::size_t size) {
  try {
    if (buffer.size() < size) buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- join

int CMlhtConverter::Mlht2Ht(int N, unsigned char** planes, ZRHR_RECT rect, ZRHR_POINT scale, int inkNum,
                            int* /*inkCodes*/, int bitsPerPixel, int srcLineBytes, int srcInkBytes,
                            unsigned char* dst, int64_t dstSize, ZRHR_RECT& outRect, int& dstLineBytes,
                            int& dstInkBytes) {
  if (bitsPerPixel != 2) return kParam;
  const int32_t* row = nullptr;
  for (const auto& r : g_mlht2ht_table)
    if (r[0] == N && r[1] == scale.x && r[2] == scale.y) row = r;
  if (N == 1 && scale.x == 1 && scale.y == 1) row = kOneLevelJoin;
  if (row == nullptr) return kParam;
  const int sx = row[1], sy = row[2];
  const int64_t W = int64_t{rect.right} - rect.left, H = int64_t{rect.bottom} - rect.top;
  if (W < 0 || H < 0 || inkNum < 1 || inkNum > kInkMax || planes == nullptr || dst == nullptr) return kParam;
  const int srcBpl = BytesFor(W);
  if (W > 0 && H > 0) {
    for (int i = 0; i < N; ++i)
      if (planes[i] == nullptr) return kParam;
    // Lines and inks of a sub-image may not overlap each other.
    if ((H > 1 && srcLineBytes < srcBpl) || (inkNum > 1 && srcInkBytes < srcBpl) || srcLineBytes < 0 ||
        srcInkBytes < 0)
      return kParam;
  }
  // The joined width is rounded up to whole bytes: W = 5 with sx = 2 gives 10 pixels and 3 bytes.
  // The products are kept in 64 bits so that FitsInt can see an overflow.
  const int64_t lineBytes = (W * sx + kPixelsPerByte - 1) / kPixelsPerByte;
  const int64_t inkBytes = sy * H * lineBytes;
  if (!FitsInt(lineBytes) || !FitsInt(inkBytes) || !FitsInt(inkBytes * inkNum)) return kParam;
  dstLineBytes = static_cast<int>(lineBytes);
  dstInkBytes = static_cast<int>(inkBytes);
  if (dstSize < inkBytes * inkNum) return kParam;

  // Only the W pixels of a sub-image line are joined: the padding of its last
  // byte would land past the joined line.
  for (int i = 0; i < N; ++i) {
    const int offX = row[3 + 2 * i], offY = row[4 + 2 * i];
    for (int c = 0; c < inkNum; ++c)
      for (int64_t y = 0; y < H; ++y) {
        const unsigned char* src = planes[i] + y * srcLineBytes + int64_t{c} * srcInkBytes;
        unsigned char* out = dst + (sy * y + offY) * lineBytes + c * inkBytes;
        for (int64_t x = 0; x < W; ++x) {
          const uint8_t v = src[x / kPixelsPerByte];
          if (v == 0) {
            // Setting the low two bits jumps to the byte's last pixel: x = 4 becomes 7 and the
            // loop's increment goes on at 8.
            x |= kPixelsPerByte - 1;  // an empty byte moves nothing
            continue;
          }
          // With sx = 2 and offX = 1, source pixel 5 (byte 1, position 1) goes to pixel 11, which
          // is byte 2, position 3. OR is needed because several sub-images can share an output
          // byte.
          const int64_t dx = sx * x + offX;
          out[dx / kPixelsPerByte] |= kPixels.v[v][x % kPixelsPerByte][dx % kPixelsPerByte];
        }
      }
  }
  outRect = {rect.left * sx, rect.top * sy, rect.right * sx, rect.bottom * sy};
  return kOk;
}

// ---------------------------------------------------------------- split

struct CMlhtConverter::Split {
  const int32_t* grid;  // 4 x 4, [x][y] at x * 4 + y
  int sx, sy;
  int srcBpl;
  int inkNum;
  int dstLineBytes;
  int dstInkBytes;
};

// Source line r of the call's block rows (row r / sy, block line r % sy).
void CMlhtConverter::ConvertLine(const Split& s, const unsigned char* line, int inkBytes, int r) {
  const int64_t rowOffset = int64_t{r / s.sy} * s.dstLineBytes;
  const int blockLine = r % s.sy;
  for (int c = 0; c < s.inkNum; ++c) {
    const unsigned char* src = line + int64_t{c} * inkBytes;
    for (int j = 0; j < s.srcBpl; ++j) {
      const uint8_t v = src[j];
      if (v == 0) continue;
      for (int q = 0; q < kPixelsPerByte; ++q) {
        const int X = kPixelsPerByte * j + q;
        const int dx = X / s.sx;
        if (dx / kPixelsPerByte >= s.dstLineBytes) continue;
        const int sub = s.grid[(X % s.sx) * 4 + blockLine] - 1;
        m_subImages[sub][rowOffset + dx / kPixelsPerByte + int64_t{c} * s.dstInkBytes] |=
            kPixels.v[v][q][dx % kPixelsPerByte];
      }
    }
  }
}

int CMlhtConverter::Ht2Mlht(int N, int inkNum, int* /*inkCodes*/, int resX, int resY, int bitsPerPixel,
                            unsigned char* src, ZRHR_RECT rect, int srcLineBytes, int srcInkBytes,
                            unsigned char** planes, ZRHR_RECT& outRect, int& dstLineBytes, int& dstInkBytes,
                            int flush) {
  if (bitsPerPixel != 2 || resX <= 0 || resY <= 0) return kParam;
  const int32_t* row = nullptr;
  // The ratio is compared, not the resolutions, so multiples of a layout match too: 1200 x 2400
  // with N = 8 takes the 600 x 1200 row. N together with the ratio singles out one row; the two N
  // = 4 rows differ in ratio, 4 against 1.
  for (const auto& r : g_ht2mlht_table)
    if (r[2] == N && static_cast<double>(resY) / resX == static_cast<double>(r[1]) / r[0]) row = r;
  if (N == 1 && resY == resX) row = kOneLevelSplit;
  if (row == nullptr) return kParam;
  const int sx = row[3], sy = row[4];
  const int64_t W = int64_t{rect.right} - rect.left, H = int64_t{rect.bottom} - rect.top;
  if (W < 0 || H < 0 || !FitsInt(W) || inkNum < 1 || inkNum > kInkMax || planes == nullptr) return kParam;
  const int srcBpl = BytesFor(W);
  if (H > 0 && (src == nullptr || srcLineBytes < 0 || srcInkBytes < 0 || (H > 1 && srcLineBytes < srcBpl) ||
                (inkNum > 1 && srcInkBytes < srcBpl)))
    return kParam;
  const int b = m_bufferedLines;
  // Held lines belong to a block row of the same width and inks.
  if (b > 0 && (srcBpl != m_lineBytesPerInk || int64_t{srcBpl} * inkNum != m_lineBytes)) return kParam;

  // Held and new lines are counted together. With b = 1, H = 6 and sy = 4 there are 7 lines: 1
  // block row normally, 2 with flush.
  const int64_t R = flush != 0 ? (b + H + sy - 1) / sy : (b + H) / sy;
  const int64_t outW = (W + sx - 1) / sx;
  const int64_t lineBytes = BytesFor(outW);
  const int64_t inkBytes = lineBytes * R;
  const int64_t bufferNeed = int64_t{sy} * srcBpl * inkNum;
  if (!FitsInt(inkBytes * inkNum) || !FitsInt(bufferNeed)) return kParam;
  // U is the number of new lines that go into those rows: 4 x 1 - 1 = 3 in the normal case, and
  // with flush 8 - 1 = 7 is clamped to the 6 lines supplied.
  const int U = static_cast<int>(std::clamp<int64_t>(sy * R - b, 0, H));

  if (m_lineBuffer.size() < static_cast<size_t>(bufferNeed)) {
    if (!Grow(m_lineBuffer, static_cast<size_t>(bufferNeed))) return kMemory;
    std::fill(m_lineBuffer.begin(), m_lineBuffer.end(), 0);
  }
  dstLineBytes = static_cast<int>(lineBytes);
  dstInkBytes = static_cast<int>(inkBytes);
  if (R == 0) {
    const int r = StoreMlhtBuffer(src, inkNum, srcBpl, static_cast<int>(H), srcLineBytes, srcInkBytes);
    if (r != kOk) return r;
    outRect = {0, 0, 0, 0};
    return kOk;
  }
  const int r = AllocateMlhtBuffer(N, static_cast<int>(inkBytes * inkNum));
  if (r != kOk) return r;
  for (int i = 0; i < N; ++i) planes[i] = m_subImages[i].data();

  if (rect.bottom < 1) {
    // The flush call with no new lines: left and right stay the caller's.
    outRect.top = m_nextTop;
  } else {
    outRect.left = rect.left / sx;
    outRect.right = static_cast<int>(outW) + rect.left / sx;
    // Held lines lie above the band, so the output starts b lines earlier: top = 6, b = 2 and sy =
    // 4 give row 1. m_nextTop remembers where a later flush without lines has to continue.
    outRect.top = (rect.top - b) / sy;
    m_nextTop = outRect.top + static_cast<int>(R);
  }
  outRect.bottom = outRect.top + static_cast<int>(R);

  const Split s{row + 5, sx, sy, srcBpl, inkNum, static_cast<int>(lineBytes), static_cast<int>(inkBytes)};
  const unsigned char* next = src;
  int direct = U, rowBase = 0, left = static_cast<int>(H);
  if (b > 0) {
    // The band's first lines complete the held block; lines the band does not
    // supply stay blank.
    const int k = std::min(sy - b, left);
    StoreMlhtBuffer(next, inkNum, srcBpl, k, srcLineBytes, srcInkBytes);
    for (int line = 0; line < sy; ++line)
      ConvertLine(s, m_lineBuffer.data() + int64_t{line} * m_lineBytes, m_lineBytesPerInk, line);
    // The count has to be cleared before the tail is stored below, or that tail would follow the
    // converted lines. Zeroing the buffer is what makes the lines a flush leaves out blank.
    m_bufferedLines = 0;
    std::fill(m_lineBuffer.begin(), m_lineBuffer.end(), 0);
    if (k > 0) next += int64_t{k} * srcLineBytes;
    // With b = 1, H = 6 and sy = 4, k = 3 uses up all 3 direct lines and the other 3 are stored;
    // with flush, 3 lines stay direct and go to output row 1 from rowBase 4.
    direct -= k;
    left -= k;
    rowBase = sy;
  }
  for (int i = 0; i < direct; ++i) ConvertLine(s, next + int64_t{i} * srcLineBytes, srcInkBytes, rowBase + i);
  if (left > direct) {
    StoreMlhtBuffer(next + int64_t{direct} * srcLineBytes, inkNum, srcBpl, left - direct, srcLineBytes,
                    srcInkBytes);
  }
  return kOk;
}

int CMlhtConverter::StoreMlhtBuffer(const unsigned char* src, int inkNum, int lineBytesPerInk, int lines,
                                    int srcLineBytes, int srcInkBytes) {
  if (lines <= 0) return kOk;
  if (src == nullptr || inkNum < 1 || lineBytesPerInk < 0) return kParam;
  const int64_t lineBytes = int64_t{lineBytesPerInk} * inkNum;
  if (int64_t{m_bufferedLines + lines} * lineBytes > static_cast<int64_t>(m_lineBuffer.size())) return kParam;
  m_lineBytesPerInk = lineBytesPerInk;
  m_lineBytes = static_cast<int>(lineBytes);
  // Lines are packed as they are stored: the inks of a line follow each other without the caller's
  // gaps, which is the layout ConvertLine is told to read with m_lineBytesPerInk.
  for (int y = 0; y < lines; ++y)
    for (int c = 0; c < inkNum; ++c)
      std::memcpy(m_lineBuffer.data() + (m_bufferedLines + y) * lineBytes + int64_t{c} * lineBytesPerInk,
                  src + int64_t{y} * srcLineBytes + int64_t{c} * srcInkBytes, static_cast<size_t>(lineBytesPerInk));
  m_bufferedLines += lines;
  return kOk;
}

int CMlhtConverter::AllocateMlhtBuffer(int count, int size) {
  if (count < 0 || size < 0) return kParam;
  try {
    if (m_subImages.size() < static_cast<size_t>(count)) m_subImages.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return kMemory;
  }
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t>& buffer = m_subImages[static_cast<size_t>(i)];
    if (!Grow(buffer, static_cast<size_t>(size))) return kMemory;
    // The whole buffer is cleared, as ConvertLine ORs into it and the previous call's dots would
    // show through.
    std::fill(buffer.begin(), buffer.end(), 0);
  }
  return kOk;
}
