#include <cstring>

#include "halftone/rsccoder/RscCoder.h"
#include "halftone/rsccoder/RscHuffman.h"

namespace zr::rsc {
namespace {

constexpr int kTableBits = kMaxCodeLength;

bool Rebuild(DecompCommonInfo& ctx) {
  std::uint16_t code[kSymbols];
  if (!detail::MakeCode(ctx.count, ctx.length, code, ctx.counter, ctx.scratch)) return false;
  // The code is complete, so every 12-bit pattern names one symbol.
  for (int sym = 0; sym < kSymbols; ++sym) {
    const int shift = kTableBits - ctx.length[sym];
    const std::uint32_t first = std::uint32_t{code[sym]} << shift;
    const std::uint32_t end = first + (1u << shift);
    for (std::uint32_t i = first; i < end && i < (1u << kTableBits); ++i)
      ctx.table[i] = static_cast<std::uint16_t>(sym);
  }
  return true;
}

// MSB-first bit reader; bytes past the end of the input read as zero.
struct BitReader {
  const std::uint8_t* in;
  std::size_t size;
  std::size_t pos = 0;
  std::uint64_t buf = 0;
  int n = 0;
  std::size_t padBytes = 0;  // zero bytes fed past the end of the input

  // Tops the buffer up to at least k bits, a few bytes at a time.
  void need(int k) {
    if (n >= k) return;
    while (n <= 56) {
      if (pos < size) {
        buf = (buf << 8) | in[pos++];
      } else {
        buf <<= 8;
        ++padBytes;
      }
      n += 8;
    }
  }
  // True once a consumed bit lies past the end of the input. The encoder
  // writes every bit that the decoder consumes, so only a cut stream gets here.
  bool overrun() const { return static_cast<std::size_t>(n) < padBytes * 8; }
  std::uint32_t peek12() {
    need(kTableBits);
    return static_cast<std::uint32_t>(buf >> (n - kTableBits)) & ((1u << kTableBits) - 1);
  }
  void skip(int k) { n -= k; }
  std::uint32_t take(int k) {
    need(k);
    n -= k;
    return static_cast<std::uint32_t>(buf >> n) & ((1u << k) - 1);
  }
};

}  // namespace

bool RawSizePlausible(std::uint32_t rawSize, std::size_t streamSize) {
  if (streamSize < kRawSizeBytes) return false;
  return rawSize <= kMaxBytesPerStreamByte * (streamSize - kRawSizeBytes);
}

bool ReadRawSize(const std::uint8_t* stream, std::size_t streamSize, std::uint32_t& rawSize) {
  if (stream == nullptr || streamSize < kRawSizeBytes) return false;
  rawSize = std::uint32_t{stream[0]} | std::uint32_t{stream[1]} << 8 |
            std::uint32_t{stream[2]} << 16 | std::uint32_t{stream[3]} << 24;
  return true;
}

DecodeResult DecodeBits(const std::uint8_t* bits, std::size_t bitsSize, std::uint8_t* out,
                        std::size_t outCapacity, std::uint32_t rawSize, DecompCommonInfo& ctx, bool zerosPastEnd) {
  if (bits == nullptr || out == nullptr) return {DecodeStatus::BadArgument, 0};
  if (rawSize == 0) return {DecodeStatus::Ok, 0};
  if (rawSize > kMaxBytesPerStreamByte * bitsSize) return {DecodeStatus::ImpossibleSize, 0};

  std::memset(ctx.table, 0, sizeof ctx.table);
  std::memset(ctx.length, 0, sizeof ctx.length);
  for (int i = 0; i < kSymbols; ++i) ctx.count[i] = 1;
  if (!Rebuild(ctx)) return {DecodeStatus::RebuildFailed, 0};
  ctx.counter = detail::kInitialCounter;

  // Output never goes past the capacity, whatever the raw size says.
  const std::size_t limit = rawSize < outCapacity ? rawSize : outCapacity;
  BitReader br{bits, bitsSize};
  std::uint32_t prevDist = 1;
  std::uint32_t prevV = 1;
  std::size_t o = 0;

  while (o < rawSize) {
    const int sym = ctx.table[br.peek12()];
    const int len = ctx.length[sym];
    ++ctx.count[sym];
    if (++ctx.counter == detail::kRebuildAt && !Rebuild(ctx))
      return {DecodeStatus::RebuildFailed, static_cast<std::uint32_t>(o)};
    if (sym == 256) return {DecodeStatus::InvalidSymbol, static_cast<std::uint32_t>(o)};
    br.skip(len);
    if (!zerosPastEnd && br.overrun()) return {DecodeStatus::Truncated, static_cast<std::uint32_t>(o)};

    if (sym < 256) {
      if (o >= limit) return {DecodeStatus::OutputFull, static_cast<std::uint32_t>(o)};
      out[o++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    const int s = sym - 257;
    const int D = s / 9;
    const int C = s % 9;
    std::uint32_t d = D == 0 ? prevDist : D == 1 ? 1 : (1u << (D - 1)) + br.take(D - 1);
    std::uint32_t v = C == 0 ? prevV : C == 1 ? 1 : (1u << (C - 1)) + br.take(C - 1);
    if (!zerosPastEnd && br.overrun()) return {DecodeStatus::Truncated, static_cast<std::uint32_t>(o)};
    prevDist = d;
    prevV = v;
    std::size_t n = v + 2;
    if (n > rawSize - o) n = rawSize - o;
    bool cut = false;
    if (n > limit - o) {
      n = limit - o;
      cut = true;
    }
    // An overlapping copy repeats the bytes it has just written, as a byte
    // by byte copy does. Before the first output byte the window holds zeros.
    if (o >= d && d >= n) {
      std::memcpy(out + o, out + o - d, n);
      o += n;
    } else {
      for (std::size_t i = 0; i < n; ++i, ++o) out[o] = o >= d ? out[o - d] : 0;
    }
    if (cut) return {DecodeStatus::OutputFull, static_cast<std::uint32_t>(o)};
  }
  return {DecodeStatus::Ok, static_cast<std::uint32_t>(o)};
}

std::uint32_t Decompress(const std::uint8_t* stream, std::uint32_t streamSize, std::uint8_t* dst,
                         std::uint32_t dstCapacity, DecompCommonInfo* ctx) {
  std::uint32_t raw = 0;
  if (dst == nullptr || ctx == nullptr || !ReadRawSize(stream, streamSize, raw)) return 0;
  if (raw == 0) return streamSize;
  const DecodeResult r = DecodeBits(stream + kRawSizeBytes, streamSize - kRawSizeBytes, dst,
                                    dstCapacity, raw, *ctx);
  return r.status == DecodeStatus::Ok ? r.produced : 0;
}

}  // namespace zr::rsc
