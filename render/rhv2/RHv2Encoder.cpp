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
  return int64_t{image.Height() - 1} * image.BytesPerLine() + line <= image.Size();
}

}  // namespace

int64_t RHv2Encoder::GetPrepareMemSize(const RasterImage& image) {
  if (!Supported(image.Format()) || image.Width() < 1 || image.Height() < 1) return 0;
  const int64_t b = RasterImage::BytesPerPixelOf(image.Format());
  // Ink images are coded in groups of four channels, the last padded with
  // zero channels: their tables count the padded planes too.
  const int64_t padded = IsInk(image.Format()) ? (b + kGroupChannels - 1) / kGroupChannels * kGroupChannels : b;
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

int RHv2Encoder::Encode(const RasterImage& image, unsigned char* out, int typeExtra, int& size) {
  const int32_t format = image.Format();
  if (out == nullptr || !Supported(format) || !Consistent(image)) return ZRHR_ERR_PARAM;
  if (GetPrepareMemSize(image) > std::numeric_limits<int>::max()) return ZRHR_ERR_PARAM;
  const int b = image.BytesPerPixel();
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
  if (work.size() < workBytes && !Allocate(work, workBytes)) return ZRHR_ERR_MEMORY;
  const std::size_t groupBytes = inPlace ? 0 : static_cast<std::size_t>(width) * kGroupChannels * rows;
  if (group.size() < groupBytes && !Allocate(group, groupBytes)) return ZRHR_ERR_MEMORY;

  Rhv2Params p;
  p.width = width;
  p.rows = rows;
  p.layout = layout;
  int64_t data = kHeaderBytes + tableBytes * groups;
  for (int g = 0; g < groups; ++g) {
    const uint8_t* src = image.Image();
    p.stride = image.BytesPerLine();
    if (!inPlace) {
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

  out[0] = 0xFF;
  out[1] = static_cast<uint8_t>(format == 0   ? 0
                                : format == 1 ? 1
                                : format == 2 ? 33 + typeExtra
                                              : (m_alternativeInk ? 3 : 2));
  out[2] = static_cast<uint8_t>(kGroupChannels * groups);
  out[3] = IsInk(format) ? 0x80 : 0x00;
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
  const int32_t format = image.Format();
  if (out == nullptr || parts == nullptr || n < 1 || n > kJoinMax || !Supported(format)) return ZRHR_ERR_PARAM;
  int64_t rows = 0;
  for (int p = 0; p < n; ++p) {
    if (parts[p].data == nullptr || parts[p].rows < 1) return ZRHR_ERR_PARAM;
    rows += parts[p].rows;
  }
  if (rows != image.Height()) return ZRHR_ERR_PARAM;
  const int b = RasterImage::BytesPerPixelOf(format);
  const int groups = (b + kGroupChannels - 1) / kGroupChannels;
  const int planes = Rhv2PlanesOf(format == 1 ? 0 : (format == 2 ? 6 : 14));
  const int64_t entry = int64_t{planes} * 4;  // table bytes of one row of one group
  std::memcpy(out, parts[0].data, kHeaderBytes);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(static_cast<uint64_t>(rows) >> (24 - 8 * k));
  int64_t at = kHeaderBytes;
  for (int g = 0; g < groups; ++g)
    for (int p = 0; p < n; ++p) {
      std::memcpy(out + at, parts[p].data + kHeaderBytes + entry * parts[p].rows * g,
                  static_cast<std::size_t>(entry * parts[p].rows));
      at += entry * parts[p].rows;
    }
  // Each part's data follows its tables, group after group.
  int64_t from[kJoinMax];
  for (int p = 0; p < n; ++p) from[p] = kHeaderBytes + entry * parts[p].rows * groups;
  for (int g = 0; g < groups; ++g)
    for (int p = 0; p < n; ++p) {
      const unsigned char* table = parts[p].data + kHeaderBytes + entry * parts[p].rows * g;
      int64_t bytes = 0;
      for (int64_t e = 0; e < entry * parts[p].rows; e += 4) bytes += GetBig32(table + e);
      std::memcpy(out + at, parts[p].data + from[p], static_cast<std::size_t>(bytes));
      from[p] += bytes;
      at += bytes;
    }
  size = static_cast<int>(at);
  return ZRHR_OK;
}

}  // namespace htm2
