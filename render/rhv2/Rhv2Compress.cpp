#include "render/rhv2/Rhv2Compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t kRawMark = 0x7F;
constexpr int kEscape = 128;  // the escape's place beside the signed bytes

// A code given as the bits in the order they are written.
struct Code {
  uint32_t bits = 0;
  int length = 0;
};
constexpr Code Bits(const char* text) {
  Code c;
  for (; text[c.length] != '\0'; ++c.length)
    if (text[c.length] == '1') c.bits |= 1u << c.length;
  return c;
}

// Token prefixes.
constexpr Code kRunP2 = Bits("110"), kRunP = Bits("1110");
constexpr Code kRunC2 = Bits("10"), kRunC = Bits("11110");
constexpr Code kSingle2 = Bits("1110"), kSingle = Bits("10"), kSingleRepeat = Bits("0");
constexpr Code kSeq3 = Bits("0"), kSeq2 = Bits("11110"), kSeq4 = Bits("111110");

// Bits packed from the lowest bit of each byte up, a code at a time into a
// 64-bit accumulator. Every code stores the accumulator's eight bytes and
// moves on by the whole bytes it holds, so no branch decides when to write;
// the store never starts past the capacity, and the eight bytes after it are
// scratch (kWriterSlack). A row plane that needs more than its capacity is
// abandoned (it will be stored raw).
constexpr int64_t kWriterSlack = 8;
class BitWriter {
 public:
  BitWriter(uint8_t* out, int64_t capacity) : m_out(out), m_capacity(capacity) {}
  void Put(Code c) { Put(c.bits, c.length); }
  // bits holds no bits above length; length is at most 56, so that the
  // accumulator (below 8 bits between calls) never overflows.
  void Put(uint64_t bits, int length) {
    m_acc |= bits << m_fill;
    m_fill += length;
    const int64_t at = m_pos < m_capacity ? m_pos : m_capacity;
    uint64_t bytes = m_acc;  // in the order they are written: lowest first
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(m_out + at, &bytes, 8);
    m_pos += m_fill >> 3;
    m_acc >>= m_fill & ~7;
    m_fill &= 7;
  }
  // The last partial byte is already in place (the last store wrote it).
  void Finish() {
    if (m_fill > 0) ++m_pos;
    m_acc = 0;
    m_fill = 0;
  }
  bool Overflowed() const { return m_pos > m_capacity; }
  int64_t Size() const { return m_pos; }

 private:
  uint8_t* m_out;
  int64_t m_capacity;
  int64_t m_pos = 0;
  uint64_t m_acc = 0;
  int m_fill = 0;
};

// The difference codes of -128 .. 127 and the escape, worked out once.
struct DifferenceTable {
  Code code[257];
  DifferenceTable() {
    for (int s = -128; s <= kEscape; ++s) Rhv2DifferenceCode(s, &code[s + 128].bits, &code[s + 128].length);
  }
};

const Code* Differences() {
  static const DifferenceTable table;
  return table.code + 128;
}

// The coder's state over one row plane. The bit writer lives inside, and
// nothing takes its address, so that its state can stay in registers.
struct RowCoder {
  const uint8_t* row;
  int width;
  BitWriter out;
  const Code* diff = Differences();  // indexed -128 .. 128
  int S = 2;
  int P = 255, C = 0;
  int L1 = 1, L2 = 1;

  int Left(int i) const { return i > 0 ? row[i - 1] : 0; }
  int RunFrom(int i, int value) const {
    int n = 0;
    while (i + n < width && row[i + n] == value) ++n;
    return n;
  }
  Code DifferenceOf(int v, int left) const { return diff[static_cast<int8_t>(static_cast<uint8_t>(v - left))]; }
  void Difference(int v, int left) { out.Put(DifferenceOf(v, left)); }

  // Run lengths are symbols of the difference code: 0 is 128, odd n is
  // (n - 1) / 2, even n is 256 - n / 2; 255 and more go out 255 at a time.
  void Symbol(int n) {
    const int sym = n == 0 ? 128 : (n % 2 != 0 ? (n - 1) / 2 : 256 - n / 2);
    out.Put(diff[static_cast<int8_t>(static_cast<uint8_t>(sym))]);
  }
  void RunLength(int r, bool toRowEnd) {
    if (r == L1) L2 = r;
    L1 = r;
    int value = toRowEnd ? 0 : r;
    for (; value >= 255; value -= 255) Symbol(255);
    Symbol(value);
  }

  void Run() {
    int i = 0;
    // A plane that has outgrown its capacity is stored raw: the rest of
    // its tokens cannot change that.
    while (i < width && !out.Overflowed()) {
      const int v = row[i];
      if (v == P) {
        const int r = RunFrom(i, P);
        out.Put(S == 2 ? kRunP2 : kRunP);
        RunLength(r, i + r == width);
        i += r;
      } else if (v == C && (v > P ? v - P : P - v) >= 8) {
        const int r = RunFrom(i, C);
        out.Put(S == 2 ? kRunC2 : kRunC);
        S = 2;
        std::swap(P, C);
        RunLength(r, i + r == width);
        i += r;
      } else if (i + 1 == width || row[i + 1] == v) {
        const int r = RunFrom(i + 1, v);
        const bool repeat = S == 4 && r == L2;
        out.Put(repeat ? kSingleRepeat : (S == 2 ? kSingle2 : kSingle));
        Difference(v, Left(i));
        S = 4;
        C = P;
        P = v;
        if (repeat) L1 = L2;
        else if (r > 0) RunLength(r, i + 1 + r == width);
        i += 1 + r;
      } else {
        out.Put(S == 3 ? kSeq3 : (S == 2 ? kSeq2 : kSeq4));
        for (int j = i;; ++j) {
          // Four literals at a time while none of them ends the sequence
          // (none is the row's last or followed by two of itself): their
          // codes, 13 bits at most each, go out in one put.
          while (j + 8 <= width) {
            // Byte k of same is zero where pixel j + k equals the next one;
            // a literal ends the sequence when its next two are itself.
            uint64_t word;
            std::memcpy(&word, row + j, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            const uint64_t same = word ^ (word >> 8);
            constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
            const uint64_t zero = ~(((same & kLow7) + kLow7) | same | kLow7);  // high bit of each zero byte
            if ((zero & (zero >> 8) & 0x80808080ull) != 0) break;
            const int q0 = static_cast<uint8_t>(word), q1 = static_cast<uint8_t>(word >> 8),
                      q2 = static_cast<uint8_t>(word >> 16), q3 = static_cast<uint8_t>(word >> 24);
            const Code c0 = DifferenceOf(q0, Left(j)), c1 = DifferenceOf(q1, q0), c2 = DifferenceOf(q2, q1),
                       c3 = DifferenceOf(q3, q2);
            uint64_t bits = c0.bits | uint64_t{c1.bits} << c0.length;
            int length = c0.length + c1.length;
            bits |= uint64_t{c2.bits} << length;
            length += c2.length;
            bits |= uint64_t{c3.bits} << length;
            out.Put(bits, length + c3.length);
            for (const int q : {q0, q1, q2, q3}) {
              if (q != P) C = P;
              P = q;
            }
            j += 4;
          }
          const int q = row[j];
          if (q != P) C = P;
          P = q;
          Difference(q, Left(j));
          if (j + 1 == width) {
            S = 3;
            i = width;
            break;
          }
          if (j + 2 < width && row[j + 1] == q && row[j + 2] == q) {
            // q is the sequence's last literal; the bytes after it are a run.
            out.Put(diff[kEscape]);
            const int r = RunFrom(j + 1, q);
            S = 3;
            RunLength(r, j + 1 + r == width);
            i = j + 1 + r;
            break;
          }
        }
      }
    }
    out.Finish();
  }
};

void PutBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void Rhv2DifferenceCode(int s, uint32_t* bits, int* length) {
  static constexpr Code kPrefix[7] = {Bits("00"),   Bits("01"),    Bits("100"),   Bits("110"),
                                      Bits("1110"), Bits("11110"), Bits("111110")};
  Code c;
  if (s == 0) {
    c = Bits("101");
  } else if (s == -128) {
    c = Bits("1111110");
  } else if (s == kEscape) {
    c = Bits("1111111");
  } else {
    const int a = s > 0 ? s : -s;
    int k = 0;
    while ((2 << k) <= a) ++k;  // 2^k <= a < 2^(k+1)
    const uint32_t m = s > 0 ? static_cast<uint32_t>(a - (1 << k)) : static_cast<uint32_t>((2 << k) - 1 - a);
    c = kPrefix[k];
    c.bits |= m << c.length;  // least significant bit first
    c.length += k;
    if (s > 0) c.bits |= 1u << c.length;
    c.length += 1;
  }
  *bits = c.bits;
  *length = c.length;
}

int Rhv2PlanesOf(int32_t layout) {
  switch (layout) {
    case 0:
    case 14:
      return 4;
    case 6:
      return 1;
    default:
      return 0;
  }
}

int64_t Rhv2WorkSize(int32_t layout, int32_t width) {
  return 2 * int64_t{Rhv2PlanesOf(layout)} * std::max(width, 0) + kWriterSlack;
}

int Vip2Rhv2Compress(const uint8_t* src, uint8_t* dst, uint8_t* table, uint8_t* work, const Rhv2Params& p,
                     int64_t* dataSize) {
  const int planes = Rhv2PlanesOf(p.layout);
  if (planes == 0 || work == nullptr || src == nullptr || dst == nullptr || table == nullptr) return -1;
  if (p.shift != 0 || p.advanceByStride != 1 || p.padTo8 != 0 || p.vertical != 0 || p.rawFallback != 1) return -1;
  if (p.width < 1 || p.rows < 0 || int64_t{p.stride} < int64_t{p.width} * planes) return -1;
  const int w = p.width;
  // Work: the row split into its planes, then room for one coded plane.
  uint8_t* split = work;
  uint8_t* coded = work + int64_t{planes} * w;
  int64_t written = 0;
  for (int r = 0; r < p.rows; ++r) {
    const uint8_t* line = src + int64_t{r} * p.stride;
    if (planes == 4) {
      // Pixel by pixel: one pass over the row instead of one per plane.
      uint8_t* p0 = split;
      uint8_t* p1 = split + w;
      uint8_t* p2 = split + 2 * int64_t{w};
      uint8_t* p3 = split + 3 * int64_t{w};
      for (int x = 0; x < w; ++x) {
        const uint8_t* px = line + 4 * int64_t{x};
        p0[x] = px[0];
        p1[x] = px[1];
        p2[x] = px[2];
        p3[x] = px[3];
      }
    } else {
      for (int c = 0; c < planes; ++c)
        for (int x = 0; x < w; ++x) split[int64_t{c} * w + x] = line[int64_t{x} * planes + c];
    }
    for (int c = 0; c < planes; ++c) {
      const uint8_t* plane = split + int64_t{c} * w;
      int64_t size = 0;
      const uint8_t* bytes = coded;
      uint8_t mark = 0;
      if (p.layout == 6) {
        // One byte a pixel is stored as it is.
        size = w;
        bytes = plane;
      } else {
        RowCoder coder{plane, w, BitWriter(coded, w)};
        coder.Run();
        const BitWriter& out = coder.out;
        if (out.Overflowed()) {
          mark = kRawMark;
          bytes = plane;
          size = int64_t{w} + 1;
        } else {
          size = out.Size();
        }
      }
      if (p.bound > 0 && written + size > p.bound) return -1;
      uint8_t* at = dst + written;
      if (mark != 0) {
        *at++ = mark;
        std::memcpy(at, bytes, static_cast<size_t>(w));
      } else {
        std::memcpy(at, bytes, static_cast<size_t>(size));
      }
      written += size;
      PutBigEndian(table + (int64_t{r} * planes + c) * 4, static_cast<uint32_t>(size));
    }
  }
  if (dataSize != nullptr) *dataSize = written;
  return 0;
}
