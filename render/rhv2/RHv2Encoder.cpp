/*
 * Compresses a raster image into an 8-byte header, tables of big-endian byte counts and the coded
 * data, and can join separately coded strips into one such stream. Encode handles the pixels in
 * groups of four channels: the tables of all groups come first, then the data group by group.
 * JoinSome relies on that layout and finds its way through a part by adding up table entries. The
 * work buffers are members that are kept between calls and only grow, so one encoder object can
 * run only one Encode at a time.
 */
#include "render/rhv2/RHv2Encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "render/api/ZRHR_Types.h"
#include "render/rhv2/Rhv2Compress.h"

namespace htm2 {

namespace {

constexpr int kGroupChannels = 4;
constexpr int64_t kHeaderBytes = 8;

bool IsInk(int32_t format) { return format >= 101 && format <= 199; }
bool Supported(int32_t format) { return format == 0 || format == 1 || format == 2 || IsInk(format); }

// The image's rows must lie inside its data.
bool Consistent(const RasterImage& image) {
  if (image.Image() == nullptr || image.Width() < 1 || image.Height() < 1) return false;
  const int64_t line = int64_t{image.Width()} * image.BytesPerPixel();
  if (image.BytesPerPixel() < 1 || image.BytesPerLine() < line) return false;
  // The last row needs only its pixels, not the full stride. With 10 rows of 400 bytes and a
  // stride of 512, 9 * 512 + 400 = 5008 bytes are enough.
  return int64_t{image.Height() - 1} * image.BytesPerLine() + line <= image.Size();
}

}  // namespace

int64_t RHv2Encoder::GetPrepareMemSize(const RasterImage& image) {
  if (!Supported(image.Format()) || image.Width() < 1 || image.Height() < 1) return 0;
  const int64_t b = RasterImage::BytesPerPixelOf(image.Format());
  // Ink images are coded in groups of four channels, the last padded with
  // zero channels: their tables count the padded planes too.
  const int64_t padded = IsInk(image.Format()) ? (b + kGroupChannels - 1) / kGroupChannels * kGroupChannels : b;
  // Counts, per row and padded plane, 13 * (width + 1) / 8 data bytes and a 4-byte table entry. A
  // 5-channel ink image is padded to 8 planes; at width 7 and height 1 that gives (13 * 8 + 4 * 8)
  // * 1 + 8 = 144. The division comes before the multiplication by the planes.
  return ((13 * (int64_t{image.Width()} + 1)) / 8 * padded + 4 * padded) * image.Height() + kHeaderBytes;
}

bool RHv2Encoder::Allocate(std::vector<uint8_t>& buffer, std::size_t size) {
  try {
    buffer.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The output has no length parameter, so the caller must provide the room beforehand;
// GetPrepareMemSize gives the figure. size is set only on success.
int RHv2Encoder::Encode(const RasterImage& image, unsigned char* out, int typeExtra, int& size) {
  const int32_t format = image.Format();
  if (out == nullptr || !Supported(format) || !Consistent(image)) return ZRHR_ERR_PARAM;
  if (GetPrepareMemSize(image) > std::numeric_limits<int>::max()) return ZRHR_ERR_PARAM;
  const int b = image.BytesPerPixel();
  // The memory estimate derives the pixel size from the format, while the loops below use the
  // image's own; they must agree for the estimate to hold.
  if (b != RasterImage::BytesPerPixelOf(format)) return ZRHR_ERR_PARAM;
  const int width = image.Width(), rows = image.Height();
  const int groups = (b + kGroupChannels - 1) / kGroupChannels;
  const int32_t layout = format == 1 ? 0 : (format == 2 ? 6 : 14);
  const int planes = Rhv2PlanesOf(layout);
  const int64_t tableBytes = int64_t{rows} * planes * 4;
  // Only a pixel of exactly four bytes (or one byte) is coded in place; other
  // ink images are copied group by group into four-byte pixels.
  const bool inPlace = b == kGroupChannels || format == 2;

  std::vector<uint8_t>& work = m_work;
  std::vector<uint8_t>& group = m_group;
  const auto workBytes = static_cast<std::size_t>(Rhv2WorkSize(layout, width));
  // A buffer that is already large enough is reused with its old content, so nothing below may
  // count on zeros in it.
  if (work.size() < workBytes && !Allocate(work, workBytes)) return ZRHR_ERR_MEMORY;
  const std::size_t groupBytes = inPlace ? 0 : static_cast<std::size_t>(width) * kGroupChannels * rows;
  if (group.size() < groupBytes && !Allocate(group, groupBytes)) return ZRHR_ERR_MEMORY;

  Rhv2Params p;
  p.width = width;
  p.rows = rows;
  p.layout = layout;
  // The data starts behind the tables of all groups. With 10 rows, 4 planes and 2 groups a table
  // takes 160 bytes and the data begins at 8 + 320 = 328.
  int64_t data = kHeaderBytes + tableBytes * groups;
  for (int g = 0; g < groups; ++g) {
    const uint8_t* src = image.Image();
    p.stride = image.BytesPerLine();
    if (!inPlace) {
      // With 5 channels the second group starts at channel 4 and holds min(4, 5 - 4) = 1 real
      // channel; the other three bytes of its pixels are filled with zeros.
      const int first = g * kGroupChannels, count = std::min(kGroupChannels, b - first);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
          const uint8_t* from = image.Image() + int64_t{y} * image.BytesPerLine() + int64_t{x} * b + first;
          uint8_t* to = group.data() + (int64_t{y} * width + x) * kGroupChannels;
          std::memcpy(to, from, static_cast<std::size_t>(count));
          std::fill(to + count, to + kGroupChannels, 0);
        }
      src = group.data();
      p.stride = width * kGroupChannels;
    }
    int64_t written = 0;
    if (Vip2Rhv2Compress(src, out + data, out + kHeaderBytes + tableBytes * g, work.data(), p, &written) != 0)
      return ZRHR_ERR_INTERNAL;
    data += written;
  }

  // The header is written last, so a failed compression leaves these eight bytes as they were.
  out[0] = 0xFF;
  out[1] = static_cast<uint8_t>(format == 0   ? 0
                                : format == 1 ? 1
                                : format == 2 ? 33 + typeExtra
                                              : (m_alternativeInk ? 3 : 2));
  out[2] = static_cast<uint8_t>(kGroupChannels * groups);
  out[3] = IsInk(format) ? 0x80 : 0x00;
  // Stores the row count with its highest byte first: 300 rows become 0, 0, 1, 44.
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(rows) >> (24 - 8 * k));
  size = static_cast<int>(data);
  return ZRHR_OK;
}

namespace {

uint32_t GetBig32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

int RHv2Encoder::Join(const RasterImage& image, const Part* parts, int n, unsigned char* out, int& size) {
  Joining state;
  int joined = 0;
  const int r = JoinSome(image, parts, n, n, out, state, joined);
  if (r == ZRHR_OK) size = joined;
  return r;
}

int RHv2Encoder::JoinSome(const RasterImage& image, const Part* parts, int n, int ready, unsigned char* out,
                          Joining& state, int& size) {
  const int32_t format = image.Format();
  if (out == nullptr || parts == nullptr || n < 1 || n > kJoinMax || !Supported(format)) return ZRHR_ERR_PARAM;
  if (ready < 0 || ready > n) return ZRHR_ERR_PARAM;
  int64_t rows = 0;
  int64_t before[kJoinMax];  // rows before a part
  for (int p = 0; p < n; ++p) {
    // Row counts are needed even for parts that are not ready, because the table positions and the
    // start of the data depend on all of them.
    if (parts[p].rows < 1 || (p < ready && parts[p].data == nullptr)) return ZRHR_ERR_PARAM;
    before[p] = rows;
    rows += parts[p].rows;
  }
  if (rows != image.Height()) return ZRHR_ERR_PARAM;
  const int b = RasterImage::BytesPerPixelOf(format);
  const int groups = (b + kGroupChannels - 1) / kGroupChannels;
  const int planes = Rhv2PlanesOf(format == 1 ? 0 : (format == 2 ? 6 : 14));
  const int64_t entry = int64_t{planes} * 4;  // table bytes of one row of one group
  if (state.done) return ZRHR_OK;
  if (state.piece == 0) state.at = kHeaderBytes + entry * rows * groups;
  // Pieces in order: group after group, in each the parts in row order; a
  // piece is a part's tables of the group, to their place, and its data of
  // the group, after the piece before.
  for (; state.piece < n * groups; ++state.piece) {
    // With 3 parts, piece 4 is group 1 of part 1. Group 1 therefore starts only after all parts
    // have delivered group 0.
    const int g = state.piece / n, p = state.piece % n;
    if (p >= ready) return ZRHR_OK;
    if (state.piece == 0) {
      // The format bytes are taken from the first part for the whole stream; only the row count is
      // replaced by the total.
      std::memcpy(out, parts[0].data, kHeaderBytes);
      for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(static_cast<uint64_t>(rows) >> (24 - 8 * k));
    }
    const unsigned char* tables = parts[p].data + kHeaderBytes;
    const int64_t own = entry * parts[p].rows;  // the part's table bytes of a group
    // With 16 table bytes per row, 30 rows in all and 10 rows before this part, its table for
    // group 1 goes to 8 + 480 + 160 = 648.
    std::memcpy(out + kHeaderBytes + entry * rows * g + entry * before[p], tables + own * g,
                static_cast<std::size_t>(own));
    // Each part's data follows its tables, group after group.
    int64_t from = kHeaderBytes + own * groups, bytes = 0;
    for (int h = 0; h <= g; ++h) {
      bytes = 0;
      // The entries are the byte counts of the coded data. Sums of earlier groups move the start
      // forward, and the last pass leaves the length of group g in bytes, so a part needs no
      // separate length.
      for (int64_t e = 0; e < own; e += 4) bytes += GetBig32(tables + own * h + e);
      if (h < g) from += bytes;
    }
    std::memcpy(out + state.at, parts[p].data + from, static_cast<std::size_t>(bytes));
    state.at += bytes;
  }
  state.done = true;
  size = static_cast<int>(state.at);
  return ZRHR_OK;
}

}  // namespace htm2
