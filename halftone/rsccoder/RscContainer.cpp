/*
 * Packs resource blocks into the compressed container and takes them out again. Wrap makes the
 * colour table of a "ZR" block planar in a copy, then compresses the copy behind a 12-byte head.
 * DeComp goes the other way: it checks the head, decodes into the context's buffer and, for the
 * planar signature, rearranges the table back. Both directions find the table with
 * LocateClutTable. Unwrap runs DeComp once on a context of its own, while callers of DeComp keep
 * one from DeCompNew to DeCompDelete and so reuse its buffer.
 */
#include <cstring>
#include <memory>
#include <new>

#include "halftone/rsccoder/RscCoder.h"

namespace zr::rsc {
namespace {

constexpr std::size_t kDecompHead = kContainerHead + kRawSizeBytes;
constexpr std::size_t kMaxBlock = 0x7FFFFFFF;  // the container's sizes are signed 32-bit

// Assembled byte by byte, so neither alignment nor the host's byte order matters.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The subtraction comes after start <= size, so it cannot wrap, and no sum is formed that could
// overflow.
bool Fits(std::uint64_t start, std::uint64_t length, std::size_t size) {
  return start <= size && length <= size - start;
}

}  // namespace

ContainerKind DetectContainer(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < sizeof kSignature) return ContainerKind::None;
  if (std::memcmp(data, kSignature, 7) != 0) return ContainerKind::None;
  if (data[7] == kSignature[7]) return ContainerKind::Plain;
  if (data[7] == kPlanarLastByte) return ContainerKind::Planar;
  return ContainerKind::None;
}

// Writes table only on success. Byte 14 selects the layout.
bool LocateClutTable(const std::uint8_t* data, std::size_t size, ClutTable& table) {
  if (data == nullptr || size < 17 || data[0] != 'Z' || data[1] != 'R') return false;
  std::uint64_t start = 0;
  std::uint64_t points = 1;
  std::uint32_t channels = 0;
  if (data[14] == '2' || data[14] == ' ') {
    // Older layout: a three-input table described at fixed offsets.
    if (data[15] < '1' || data[15] > '3' || size < 76) return false;
    channels = data[75];
    start = 76;
    // The table follows one run of bytes per input, as long as that input's grid. Three grids of
    // 17 give start 76 + 51 = 127 and 17 * 17 * 17 = 4913 points.
    for (int k = 0; k < 3; ++k) {
      start += data[72 + k];
      points *= data[72 + k];
    }
  } else {
    if (data[15] != '5' || data[16] != '5') return false;
    std::size_t off = 16;
    while (off + 4 <= size && std::memcmp(data + off, "clut", 4) != 0) off += 4;
    // Catches both a search that ran off the end and a tag whose 4-byte offset would be cut.
    if (off + 8 > size) return false;
    const std::uint64_t rec = Le32(data + off + 4);
    if (!Fits(rec, 7, size) || std::memcmp(data + rec, "clut", 4) != 0) return false;
    const unsigned inputs = data[rec + 4];
    channels = data[rec + 5];
    if ((inputs != 3 && inputs != 4) || !Fits(rec + 7, inputs, size)) return false;
    // Skips one grid-size byte per input and one byte per channel; the loop then adds the grid
    // lengths. With 4 inputs of 9 and 4 channels the table starts at rec + 7 + 4 + 4 + 36 = rec +
    // 51.
    start = rec + 7 + inputs + channels;
    for (unsigned k = 0; k < inputs; ++k) {
      start += data[rec + 7 + k];
      points *= data[rec + 7 + k];
    }
  }
  // At most 255^4 points of 255 channels, so the 64-bit product cannot overflow. A grid size of 0
  // passes as an empty table.
  if (channels == 0 || !Fits(start, points * channels, size)) return false;
  table.offset = static_cast<std::size_t>(start);
  table.points = static_cast<std::size_t>(points);
  table.channels = channels;
  return true;
}

namespace {

// Interleaved byte i*N + c and planar byte c*P + i are the same value.
void Rearrange(std::uint8_t* tab, const ClutTable& t, std::vector<std::uint8_t>& scratch, bool toPlanar) {
  const std::size_t n = t.points * t.channels;
  scratch.resize(n);
  for (std::size_t i = 0; i < t.points; ++i) {
    for (std::uint32_t c = 0; c < t.channels; ++c) {
      const std::size_t interleaved = i * t.channels + c;
      // With 2 points of 3 channels, point 1 of channel 0 is interleaved byte 3 and planar byte 1.
      const std::size_t planar = c * t.points + i;
      if (toPlanar)
        scratch[planar] = tab[interleaved];
      else
        scratch[interleaved] = tab[planar];
    }
  }
  // An empty table leaves scratch empty, and its data pointer may then be null.
  if (n) std::memcpy(tab, scratch.data(), n);
}

}  // namespace

void ClutToPlanar(std::uint8_t* tab, const ClutTable& t, std::vector<std::uint8_t>& scratch) {
  Rearrange(tab, t, scratch, true);
}

void ClutToInterleaved(std::uint8_t* tab, const ClutTable& t, std::vector<std::uint8_t>& scratch) {
  Rearrange(tab, t, scratch, false);
}

int Wrap(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  if (data == nullptr || size <= sizeof kSignature || size > kMaxBlock) return kErrBadInput;
  try {
    if (DetectContainer(data, size) != ContainerKind::None) {
      out.assign(data, data + size);  // never wrapped twice
      return kOk;
    }
    // The table is rearranged in this copy, because the input must stay intact for the fallback
    // below.
    std::vector<std::uint8_t> copy(data, data + size);
    std::vector<std::uint8_t> dst(kContainerHead + size);
    std::memcpy(dst.data(), kSignature, sizeof kSignature);
    if (data[0] == 'Z' && data[1] == 'R') {
      ClutTable t;
      if (!LocateClutTable(copy.data(), size, t)) return kErrNotUnwrappable;
      std::vector<std::uint8_t> scratch;
      ClutToPlanar(copy.data() + t.offset, t, scratch);
      dst[7] = kPlanarLastByte;
    }
    const std::size_t n = Compress(copy.data(), size, dst.data() + kContainerHead, size);
    // The size check above rules out a block too large for the size field, so 0 here means the
    // working set could not be allocated.
    if (n == 0 && size > 0) return kErrMemory;
    // Compress was given size as its capacity, so n == size may be a cut stream and must not be
    // used.
    if (n < size) {
      PutLe32(dst.data() + 8, static_cast<std::uint32_t>(n));
      dst.resize(kContainerHead + n);
      out = std::move(dst);
    } else {
      // Taken from data, not from copy, whose colour table may already be planar.
      out.assign(data, data + size);
    }
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
}

int DeCompNew(DecompCommonInfo** ctx) {
  if (ctx == nullptr) return 257;
  *ctx = new (std::nothrow) DecompCommonInfo;
  if (*ctx == nullptr) return 257;
  // The null buffer and zero capacity make the first DeComp allocate and let DeCompDelete run on
  // an unused context.
  std::memset(*ctx, 0, sizeof(DecompCommonInfo));
  return 0;
}

int DeCompDelete(DecompCommonInfo* ctx) {
  if (ctx == nullptr) return kDeCompBadContext;
  delete[] ctx->outBuffer;
  delete ctx;
  return 0;
}

int DeComp(DecompCommonInfo* ctx, const std::uint8_t* data, std::size_t size,
           const std::uint8_t** result) {
  if (ctx == nullptr || data == nullptr || result == nullptr) return kDeCompBadStream;
  const ContainerKind kind = DetectContainer(data, size);
  if (kind == ContainerKind::None) {
    *result = data;
    // rawSize is not updated here; the caller goes by its own size.
    ctx->compressed = 0;
    return 0;
  }
  if (size < kDecompHead) return kDeCompBadStream;
  const std::uint32_t streamLen = Le32(data + 8);
  const std::uint32_t raw = Le32(data + kContainerHead);
  // The size check above keeps the subtraction from wrapping. Bytes after the stream are
  // tolerated.
  if (streamLen < kRawSizeBytes || streamLen > size - kContainerHead || raw == 0 ||
      !RawSizePlausible(raw, streamLen))
    return kDeCompBadStream;
  // The buffer only grows. An earlier result is overwritten or freed from here on, so data must
  // not point into it.
  if (raw > ctx->outCapacity) {
    delete[] ctx->outBuffer;
    // Cleared before the allocation, so that a failure leaves a null buffer with capacity 0 and
    // the context stays usable.
    ctx->outCapacity = 0;
    ctx->outBuffer = new (std::nothrow) std::uint8_t[raw];
    if (ctx->outBuffer == nullptr) return kDeCompNoMemory;
    ctx->outCapacity = raw;
  }
  ctx->rawSize = raw;
  const DecodeResult r = DecodeBits(data + kDecompHead, streamLen - kRawSizeBytes, ctx->outBuffer,
                                    raw, raw, *ctx);
  if (r.status != DecodeStatus::Ok || r.produced != raw) return kDeCompBadStream;
  if (kind == ContainerKind::Planar) {
    ClutTable t;
    // The grid sizes and channel count stand before the table and were not rearranged, so they can
    // be read while it is still planar.
    if (!LocateClutTable(ctx->outBuffer, raw, t)) return kDeCompNotLut;
    try {
      std::vector<std::uint8_t> scratch;
      ClutToInterleaved(ctx->outBuffer + t.offset, t, scratch);
    } catch (const std::bad_alloc&) {
      return kDeCompNoMemory;
    }
  }
  // Set together with the result only after every step has succeeded; after an error code neither
  // describes this call.
  ctx->compressed = 1;
  *result = ctx->outBuffer;
  return 0;
}

int Unwrap(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  if (data == nullptr || size == 0) return kErrBadInput;
  DecompCommonInfo* ctx = nullptr;
  if (DeCompNew(&ctx) != 0) return kErrNotUnwrappable;
  const std::uint8_t* res = nullptr;
  int code = kOk;
  const int rc = DeComp(ctx, data, size, &res);
  if (rc == kDeCompNoMemory) {
    code = kErrMemory;
  } else if (rc != 0) {
    code = kErrNotUnwrappable;
  } else {
    const std::size_t n = ctx->compressed ? ctx->rawSize : size;
    // res may point into the context's buffer, so the copy must precede DeCompDelete. Catching
    // here lets a failed copy still reach that call.
    try {
      out.assign(res, res + n);
    } catch (const std::bad_alloc&) {
      code = kErrMemory;
    }
  }
  DeCompDelete(ctx);
  return code;
}

}  // namespace zr::rsc
