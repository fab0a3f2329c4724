// LZ77 parse with a lazy look one position ahead, 30 remembered positions per
// 3-byte hash, matches of 3 to 257 bytes up to 16127 bytes back, literals and
// match headers under the adaptive code.
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "halftone/rsccoder/RscCoder.h"
#include "halftone/rsccoder/RscHuffman.h"

namespace zr::rsc {
namespace {

constexpr std::uint32_t kMask = kWindowSize - 1;
constexpr std::uint32_t kLookAhead = 256;
constexpr std::uint32_t kMaxDistance = kWindowSize - kLookAhead - 1;  // 16127
constexpr int kRows = 30;
constexpr int kHashSize = 1024;
constexpr std::uint32_t kMaxMatchCount = 256;  // compared bytes after the first

// The working set of one call. Allocated per call, so concurrent calls never
// share anything.
struct Encoder {
  std::uint8_t slide[kWindowSize];
  // Per hash value: slot 0 the next row to fill, slots 1..30 the positions
  // (held column-wise so one hash value's ring shares cache lines).
  std::uint32_t hash[kHashSize][kRows + 1];
  std::uint32_t match[129];
  std::uint16_t code[kSymbols];
  std::uint8_t length[kSymbols];
  std::uint32_t hindo[kSymbols];
  std::uint32_t op;
  CodeScratch scratch;
  std::uint64_t acc;
  int bits;
  const std::uint8_t* srcWorker;
  const std::uint8_t* srcBottom;
  std::uint8_t* destWorker;
  std::uint8_t* destBottom;
  bool full;  // a byte did not fit; everything after is dropped as well

  std::uint8_t at(std::uint32_t pos) const { return slide[pos & kMask]; }

  void putByte(std::uint8_t b) {
    if (destWorker < destBottom)
      *destWorker++ = b;
    else
      full = true;
  }

  void outbit(int n, std::uint32_t value) {
    acc = (acc << n) | value;
    bits += n;
    while (bits >= 8) {
      bits -= 8;
      putByte(static_cast<std::uint8_t>(acc >> bits));
    }
  }

  bool huf(int sym) {
    outbit(length[sym], code[sym]);
    ++hindo[sym];
    if (++op == detail::kRebuildAt) return detail::MakeCode(hindo, length, code, op, scratch);
    return true;
  }

  // Remembers position p under hash h in the ring of 30 slots.
  void insert(std::uint32_t p, std::uint32_t h) {
    std::uint32_t slot = hash[h][0];
    hash[h][slot + 1] = p & kMask;
    hash[h][0] = slot + 1 == kRows ? 0 : slot + 1;
  }

  // Moves the look-ahead one position on from p: the next input byte lands
  // 256 positions ahead, or the look-ahead shrinks at the end of the input.
  void refill(std::uint32_t p, std::uint32_t& L) {
    if (srcWorker < srcBottom)
      slide[(p + kLookAhead) & kMask] = *srcWorker++;
    else
      --L;
  }

  std::uint32_t hashAt(std::uint32_t q) const {
    return (static_cast<std::uint32_t>(at(q + 1)) * 2) ^ (static_cast<std::uint32_t>(at(q)) * 3) ^
           at(q + 2);
  }

  bool run(std::uint32_t srcSize);
};

int BitLength(std::uint32_t v) { return std::bit_width(v); }

bool Encoder::run(std::uint32_t srcSize) {
  for (int i = 0; i < 4; ++i) putByte(static_cast<std::uint8_t>(srcSize >> (8 * i)));
  for (int i = 0; i < kSymbols; ++i) hindo[i] = 1;
  if (!detail::MakeCode(hindo, length, code, op, scratch)) return false;
  op = detail::kInitialCounter;

  std::uint32_t L = srcSize < kLookAhead ? srcSize : kLookAhead;
  std::memcpy(slide, srcWorker, L);
  srcWorker += L;
  std::uint32_t p = 0;
  std::uint32_t prevDist = 1;
  std::uint32_t prevV = 1;

  while (!full) {
    if (L < 3) {
      for (std::uint32_t i = 0; i < L; ++i)
        if (!huf(at(p + i))) return false;
      break;
    }
    const std::uint8_t c0 = at(p), c1 = at(p + 1), c2 = at(p + 2);
    const std::uint32_t h = (std::uint32_t{c1} * 2) ^ (std::uint32_t{c0} * 3) ^ c2;

    int nmatch = 0;
    for (int r = 1; r <= kRows; ++r) {
      const std::uint32_t q = hash[h][r];
      const std::uint32_t d = (p - q) & kMask;
      if (d >= 1 && d <= kMaxDistance && at(q) == c0 && at(q + 1) == c1 && at(q + 2) == c2)
        match[nmatch++] = d;
    }
    if (nmatch == 0 && !huf(c0)) return false;
    insert(p, h);
    refill(p, L);  // L now counts from A
    const std::uint32_t A = p + 1;
    if (nmatch == 0) {
      p = A;
      continue;
    }

    // Best match at the next position: if it is longer, this byte goes out
    // as a literal.
    const std::uint32_t h2 = (std::uint32_t{c2} * 2) ^ (std::uint32_t{c1} * 3) ^ at(p + 3);
    std::uint32_t best = 0;
    for (int r = 1; r <= kRows; ++r) {
      const std::uint32_t q = hash[h2][r];
      const std::uint32_t e = (A - q) & kMask;
      if (e < 1 || e > kMaxDistance) continue;
      const std::uint32_t limit = L + e < kMaxMatchCount ? L + e : kMaxMatchCount;
      std::uint32_t k = 0;
      while (k < limit && at(q + k) == at(A + k)) ++k;
      if (k >= 3) {
        if (k > best) best = k;
        if (k == kMaxMatchCount) break;
      } else if (best < 1) {
        best = 1;
      }
    }

    // Extend the match at p, keeping the candidates that still agree.
    std::uint32_t n = 0;
    while (n < kMaxMatchCount) {
      const std::uint8_t want = at(A + n);
      int kept = 0;
      for (int i = 0; i < nmatch; ++i)
        if (at(A + n - match[i]) == want) ++kept;
      if (kept == 0) break;
      if (kept != nmatch) {
        int w = 0;
        for (int i = 0; i < nmatch; ++i)
          if (at(A + n - match[i]) == want) match[w++] = match[i];
        nmatch = w;
      }
      ++n;
      if (n == L) break;
    }
    std::uint32_t d = match[0];
    for (int i = 1; i < nmatch; ++i)
      if (match[i] < d) d = match[i];
    const std::uint32_t m = n + 1;

    if (!(m > best || (m == best && d < 256))) {
      if (!huf(c0)) return false;
      p = A;
      continue;
    }

    const std::uint32_t v = n - 1;
    const int D = d == prevDist ? 0 : BitLength(d);
    const int C = v == prevV ? 0 : BitLength(v);
    if (!huf(257 + 9 * D + C)) return false;
    if (D >= 2) outbit(D - 1, d - (1u << (D - 1)));
    if (C >= 2) outbit(C - 1, v & ((1u << (C - 1)) - 1));
    prevDist = d;
    prevV = v;
    for (std::uint32_t i = 0; i < n; ++i) {
      insert(A + i, hashAt(A + i));
      refill(A + i, L);
    }
    p = A + n;
  }
  if (bits > 0) putByte(static_cast<std::uint8_t>(acc << (8 - bits)));
  return true;
}

}  // namespace

std::size_t Compress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst,
                     std::size_t dstCapacity) {
  if (src == nullptr || dst == nullptr) return srcSize;
  if (srcSize > std::numeric_limits<std::uint32_t>::max()) return 0;
  std::unique_ptr<Encoder> enc(new (std::nothrow) Encoder);
  if (!enc) return 0;
  std::memset(enc.get(), 0, sizeof(Encoder));
  enc->srcWorker = src;
  enc->srcBottom = src + srcSize;
  enc->destWorker = dst;
  enc->destBottom = dst + dstCapacity;
  // A rebuild cannot fail on a complete tree; should it ever, the stream is
  // reported as cut so that no caller takes it for a finished one.
  if (!enc->run(static_cast<std::uint32_t>(srcSize))) return dstCapacity;
  return static_cast<std::size_t>(enc->destWorker - dst);
}

std::vector<std::uint8_t> CompressToVector(const std::uint8_t* src, std::size_t srcSize) {
  static const std::uint8_t kNothing = 0;
  if (src == nullptr) {
    if (srcSize != 0) return {};
    src = &kNothing;  // an empty block still has its size field
  }
  // A literal costs at most 12 bits, so 1.5 bytes per input byte always fits.
  std::vector<std::uint8_t> out(kRawSizeBytes + srcSize + srcSize / 2 + 2);
  const std::size_t n = Compress(src, srcSize, out.data(), out.size());
  out.resize(n < out.size() ? n : out.size());
  return out;
}

}  // namespace zr::rsc
