#include "tools/zrhr-render/PngInflate.h"

#include <algorithm>
#include <cstring>

namespace zrpng {
namespace {

enum Kind : uint8_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kLink = 3, kInvalid = 4 };

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code-length code's lengths.
constexpr uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t Reverse(uint32_t code, int len) {
  uint32_t r = 0;
  for (int i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1u);
    code >>= 1;
  }
  return r;
}

// Kraft check as zlib does it: -1 over-subscribed, 0 complete, 1 incomplete;
// `max` gets the longest length.
int CodeShape(const uint8_t* lengths, int count, int& max) {
  int per_length[16] = {};
  max = 0;
  for (int i = 0; i < count; ++i) {
    ++per_length[lengths[i]];
    max = std::max<int>(max, lengths[i]);
  }
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - per_length[len];
    if (left < 0) return -1;
  }
  return left > 0 ? 1 : 0;
}

// Acceptable as zlib accepts a literal/length or distance code: not
// over-subscribed, complete unless its longest code has one bit (or it has
// no codes at all).
bool Acceptable(const uint8_t* lengths, int count) {
  int max = 0;
  const int shape = CodeShape(lengths, count, max);
  return shape == 0 || (shape == 1 && max <= 1);
}

const HuffTable& FixedLit() {
  static const HuffTable t = [] {
    uint8_t l[288];
    std::fill(l, l + 144, 8);
    std::fill(l + 144, l + 256, 9);
    std::fill(l + 256, l + 280, 7);
    std::fill(l + 280, l + 288, 8);
    HuffTable h;
    h.Build(l, 288, true);
    return h;
  }();
  return t;
}

const HuffTable& FixedDist() {
  static const HuffTable t = [] {
    uint8_t l[32];
    std::fill(l, l + 32, 5);
    HuffTable h;
    h.Build(l, 32, false);
    return h;
  }();
  return t;
}

// Up to 56 bits of the stream, least significant first.
struct Bits {
  const uint8_t* d = nullptr;
  size_t n = 0;
  size_t pos = 0;  // the next byte to load
  uint64_t buf = 0;
  unsigned cnt = 0;

  void Init(const uint8_t* data, size_t size, uint64_t bit) {
    d = data;
    n = size;
    pos = static_cast<size_t>(bit >> 3);
    buf = 0;
    cnt = 0;
    Refill();
    Drop(static_cast<unsigned>(bit & 7));
  }
  // Past the data's end the stream reads as zero bits; Bit() then exceeds
  // the data's bits, which the callers check.
  void Refill() {
    if (pos <= n && n - pos >= 8) {
      uint64_t v;
      std::memcpy(&v, d + pos, 8);
      buf |= v << cnt;
      pos += (63 - cnt) >> 3;
      cnt |= 56;
      return;
    }
    while (cnt <= 56) {
      const uint64_t byte = pos < n ? d[pos] : 0;
      buf |= byte << cnt;
      ++pos;
      cnt += 8;
    }
  }
  uint32_t Peek(unsigned k) const { return static_cast<uint32_t>(buf & ((uint64_t{1} << k) - 1)); }
  void Drop(unsigned k) {
    buf >>= k;
    cnt -= k;
  }
  uint32_t Take(unsigned k) {
    const uint32_t v = Peek(k);
    Drop(k);
    return v;
  }
  uint64_t Bit() const { return uint64_t{pos} * 8 - cnt; }
  bool Overrun() const { return Bit() > uint64_t{n} * 8; }
};

[[gnu::always_inline]] inline HuffEntry Decode(const HuffEntry* t, int first_bits, uint64_t buf) {
  HuffEntry e = t[buf & ((1u << first_bits) - 1)];
  if ((e.kind >> 4) == kLink) e = t[e.value + ((buf >> e.bits) & ((1u << (e.kind & 15)) - 1))];
  return e;
}

// The code lengths of a dynamic block's literal/length and distance codes, as
// zlib reads them; false with `why` when refused. `b` stands after the
// block type.
bool ReadCodeLengths(Bits& b, uint8_t* lengths, int& nlit, int& ndist, const char*& why) {
  b.Refill();
  nlit = static_cast<int>(b.Take(5)) + 257;
  ndist = static_cast<int>(b.Take(5)) + 1;
  const int ncl = static_cast<int>(b.Take(4)) + 4;
  if (nlit > 286 || ndist > 30) {
    why = "too many length or distance symbols";
    return false;
  }
  uint8_t cl[19] = {};
  for (int i = 0; i < ncl; ++i) {
    if (b.cnt < 3) b.Refill();
    cl[kClOrder[i]] = static_cast<uint8_t>(b.Take(3));
  }
  int max = 0;
  if (CodeShape(cl, 19, max) != 0) {
    why = "invalid code lengths set";
    return false;
  }
  // A one-level table of the code-length code (at most 7 bits a code).
  uint8_t sym[128], len[128];
  {
    int per_length[16] = {}, next[16] = {};
    for (int i = 0; i < 19; ++i) ++per_length[cl[i]];
    per_length[0] = 0;
    int code = 0;
    for (int l = 1; l <= 7; ++l) {
      code = (code + per_length[l - 1]) << 1;
      next[l] = code;
    }
    for (int s = 0; s < 19; ++s) {
      if (cl[s] == 0) continue;
      const uint32_t r = Reverse(static_cast<uint32_t>(next[cl[s]]++), cl[s]);
      for (uint32_t i = r; i < 128; i += 1u << cl[s]) {
        sym[i] = static_cast<uint8_t>(s);
        len[i] = cl[s];
      }
    }
  }
  const int total = nlit + ndist;
  int i = 0;
  while (i < total) {
    if (b.cnt < 16) b.Refill();
    const uint32_t idx = b.Peek(7);
    const int s = sym[idx];
    b.Drop(len[idx]);
    if (s < 16) {
      lengths[i++] = static_cast<uint8_t>(s);
      continue;
    }
    int repeat = 0;
    uint8_t value = 0;
    if (s == 16) {
      if (i == 0) {
        why = "invalid bit length repeat";
        return false;
      }
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(b.Take(2));
    } else if (s == 17) {
      repeat = 3 + static_cast<int>(b.Take(3));
    } else {
      repeat = 11 + static_cast<int>(b.Take(7));
    }
    if (repeat > total - i) {
      why = "invalid bit length repeat";
      return false;
    }
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) {
    why = "invalid code -- missing end-of-block";
    return false;
  }
  return true;
}

}  // namespace

bool HuffTable::Build(const uint8_t* lengths, int count, bool lit) {
  if (!Acceptable(lengths, count)) return false;
  first_bits = lit ? kLitBits : kDistBits;
  const uint32_t first_size = 1u << first_bits;
  const uint32_t first_mask = first_size - 1;
  int per_length[16] = {}, next[16] = {};
  for (int i = 0; i < count; ++i) ++per_length[lengths[i]];
  per_length[0] = 0;
  int code = 0;
  for (int l = 1; l <= 15; ++l) {
    code = (code + per_length[l - 1]) << 1;
    next[l] = code;
  }
  uint32_t rev[288] = {};
  uint8_t sub_bits[1u << kLitBits] = {};
  for (int s = 0; s < count; ++s) {
    const int l = lengths[s];
    if (l == 0) continue;
    rev[s] = Reverse(static_cast<uint32_t>(next[l]++), l);
    if (l > first_bits) {
      uint8_t& need = sub_bits[rev[s] & first_mask];
      need = std::max<uint8_t>(need, static_cast<uint8_t>(l - first_bits));
    }
  }
  uint32_t total = first_size;
  uint32_t offset[1u << kLitBits] = {};
  for (uint32_t p = 0; p < first_size; ++p)
    if (sub_bits[p] != 0) {
      offset[p] = total;
      total += 1u << sub_bits[p];
    }
  HuffEntry invalid;
  invalid.bits = 1;
  invalid.kind = kInvalid << 4;
  entries.assign(total, invalid);
  for (uint32_t p = 0; p < first_size; ++p)
    if (sub_bits[p] != 0) {
      entries[p].value = static_cast<uint16_t>(offset[p]);
      entries[p].bits = static_cast<uint8_t>(first_bits);
      entries[p].kind = static_cast<uint8_t>(kLink << 4 | sub_bits[p]);
    }
  for (int s = 0; s < count; ++s) {
    const int l = lengths[s];
    if (l == 0) continue;
    HuffEntry e;
    e.bits = static_cast<uint8_t>(l);
    if (lit) {
      if (s < 256) {
        e.value = static_cast<uint16_t>(s);
        e.kind = kLiteral << 4;
      } else if (s == 256) {
        e.kind = kEndOfBlock << 4;
      } else if (s < 286) {
        e.value = kLengthBase[s - 257];
        e.kind = static_cast<uint8_t>(kLength << 4 | kLengthExtra[s - 257]);
      } else {
        e.kind = kInvalid << 4;
      }
    } else if (s < 30) {
      e.value = kDistBase[s];
      e.kind = static_cast<uint8_t>(kLength << 4 | kDistExtra[s]);
    } else {
      e.kind = kInvalid << 4;
    }
    if (l <= first_bits) {
      for (uint32_t i = rev[s]; i < first_size; i += 1u << l) entries[i] = e;
    } else {
      const uint32_t p = rev[s] & first_mask;
      const uint32_t size = 1u << sub_bits[p];
      for (uint32_t i = rev[s] >> first_bits; i < size; i += 1u << (l - first_bits)) entries[offset[p] + i] = e;
    }
  }
  return true;
}

void Inflater::Start(const uint8_t* data, size_t size, uint64_t bit, uint32_t max_distance) {
  data_ = data;
  size_ = size;
  bitpos_ = bit;
  max_distance_ = max_distance;
  in_block_ = final_ = done_ = false;
  stored_left_ = 0;
  lowest_reach_ = SIZE_MAX;
  error_ = nullptr;
}

bool Inflater::ReadHeader() {
  Bits b;
  b.Init(data_, size_, bitpos_);
  final_ = b.Take(1) != 0;
  type_ = static_cast<int>(b.Take(2));
  if (type_ == 0) {
    b.Drop(b.cnt & 7);  // to the byte boundary
    b.Refill();
    const uint32_t len = b.Take(16), nlen = b.Take(16);
    if (len != (~nlen & 0xFFFFu)) return Fail("invalid stored block lengths");
    stored_left_ = len;
  } else if (type_ == 1) {
  } else if (type_ == 2) {
    uint8_t lengths[286 + 30];
    int nlit = 0, ndist = 0;
    const char* why = nullptr;
    if (!ReadCodeLengths(b, lengths, nlit, ndist, why)) return Fail(why);
    if (!lit_.Build(lengths, nlit, true)) return Fail("invalid literal/lengths set");
    if (!dist_.Build(lengths + nlit, ndist, false)) return Fail("invalid distances set");
  } else {
    return Fail("invalid block type");
  }
  if (b.Overrun()) return Fail("truncated compressed data");
  bitpos_ = b.Bit();
  in_block_ = true;
  return true;
}

template <class T>
bool Inflater::Stored(T* out, size_t& pos, size_t limit) {
  const uint64_t byte = bitpos_ >> 3;  // byte aligned here
  const size_t take = static_cast<size_t>(std::min<uint64_t>(stored_left_, limit > pos ? limit - pos : 0));
  if (byte > size_ || size_ - byte < take) return Fail("truncated compressed data");
  const uint8_t* src = data_ + byte;
  for (size_t i = 0; i < take; ++i) out[pos + i] = static_cast<T>(src[i]);
  pos += take;
  stored_left_ -= static_cast<uint32_t>(take);
  bitpos_ += uint64_t{take} * 8;
  if (stored_left_ == 0) in_block_ = false;
  return true;
}

template <class T>
bool Inflater::Huffman(T* out, size_t floor, size_t& pos, size_t limit) {
  Bits b;
  b.Init(data_, size_, bitpos_);
  // A copied state keeps its own tables: they are looked up here, not held
  // by pointer.
  const HuffTable& lit = type_ == 2 ? lit_ : FixedLit();
  const HuffTable& dist = type_ == 2 ? dist_ : FixedDist();
  const HuffEntry* lt = lit.entries.data();
  const HuffEntry* dt = dist.entries.data();
  const int lbits = lit.first_bits, dbits = dist.first_bits;
  const size_t end_guard = size_ + 16;
  size_t p = pos;
  size_t lowest = lowest_reach_;
  bool ok = true;
  while (p < limit) {
    b.Refill();
    if (b.pos > end_guard) [[unlikely]] {
      ok = Fail("truncated compressed data");
      break;
    }
    HuffEntry e = Decode(lt, lbits, b.buf);
    unsigned kind = e.kind >> 4;
    if (kind == kLiteral) {
      // Literals while the bits for another code are there; a code of any
      // other kind is taken again after the refill.
      for (;;) {
        b.Drop(e.bits);
        out[p++] = static_cast<T>(e.value);
        if (b.cnt < 15 || p >= limit) break;
        e = Decode(lt, lbits, b.buf);
        if ((e.kind >> 4) != kLiteral) break;
      }
      continue;
    }
    b.Drop(e.bits);
    if (kind == kLength) {
      const unsigned extra = e.kind & 15u;
      const uint32_t length = e.value + b.Take(extra);
      const HuffEntry d = Decode(dt, dbits, b.buf);
      if ((d.kind >> 4) != kLength) {
        ok = Fail("invalid distance code");
        break;
      }
      b.Drop(d.bits);
      const uint32_t dist = d.value + b.Take(d.kind & 15u);
      if (dist > p - floor || dist > max_distance_) {
        ok = Fail("invalid distance too far back");
        break;
      }
      lowest = std::min(lowest, p - dist);
      T* dst = out + p;
      const T* src = dst - dist;
      if (dist >= 8) {
        // Eight at a time; the output has room for the overshoot.
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8 * sizeof(T));
      } else {
        for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      p += length;
      continue;
    }
    if (kind == kEndOfBlock) {
      in_block_ = false;
      break;
    }
    ok = Fail("invalid literal/length code");
    break;
  }
  pos = p;
  lowest_reach_ = lowest;
  bitpos_ = b.Bit();
  if (ok && b.Overrun()) ok = Fail("truncated compressed data");
  return ok;
}

template <class T>
Inflater::Stop Inflater::Run(T* out, size_t floor, size_t& pos, size_t limit, uint64_t stop_bit) {
  if (error_ != nullptr) return Stop::kError;
  for (;;) {
    if (!in_block_) {
      if (done_) return Stop::kEnd;
      if (bitpos_ == stop_bit) return Stop::kArrived;
      if (bitpos_ > stop_bit) return Stop::kPassed;
      if (pos >= limit) return Stop::kFull;
      if (!ReadHeader()) return Stop::kError;
    }
    const bool ok = type_ == 0 ? Stored(out, pos, limit) : Huffman(out, floor, pos, limit);
    if (!ok) return Stop::kError;
    if (in_block_) return Stop::kFull;
    if (final_) done_ = true;
  }
}

template Inflater::Stop Inflater::Run<uint8_t>(uint8_t*, size_t, size_t&, size_t, uint64_t);
template Inflater::Stop Inflater::Run<uint16_t>(uint16_t*, size_t, size_t&, size_t, uint64_t);

bool ProbeBlockStart(const uint8_t* data, size_t size, uint64_t bit) {
  if (bit >= uint64_t{size} * 8) return false;
  Bits b;
  b.Init(data, size, bit);
  if (b.Take(1) != 0) return false;  // the final block is not looked for
  const uint32_t type = b.Take(2);
  if (type == 0) {
    if (b.Peek(b.cnt & 7) != 0) return false;
    b.Drop(b.cnt & 7);
    b.Refill();
    const uint32_t len = b.Take(16), nlen = b.Take(16);
    if (len != (~nlen & 0xFFFFu)) return false;
    const uint64_t after = b.Bit() / 8 + len;  // the next block's first byte
    if (b.Overrun() || after >= size) return false;
    return ((data[after] >> 1) & 3u) != 3u;
  }
  if (type != 2) return false;
  uint8_t lengths[286 + 30];
  int nlit = 0, ndist = 0;
  const char* why = nullptr;
  if (!ReadCodeLengths(b, lengths, nlit, ndist, why) || b.Overrun()) return false;
  int max = 0;
  const int lit_shape = CodeShape(lengths, nlit, max);
  if (!(lit_shape == 0 || (lit_shape == 1 && max == 1))) return false;
  const int dist_shape = CodeShape(lengths + nlit, ndist, max);
  return dist_shape == 0 || (dist_shape == 1 && max == 1);
}

uint64_t FindBlockStart(const uint8_t* data, size_t size, uint64_t from, uint64_t to) {
  to = std::min<uint64_t>(to, uint64_t{size} * 8);
  for (uint64_t bit = from; bit < to; ++bit) {
    const size_t byte = static_cast<size_t>(bit >> 3);
    uint32_t v = data[byte];
    if (byte + 1 < size) v |= uint32_t{data[byte + 1]} << 8;
    v >>= bit & 7;
    // Not final, stored (00) or dynamic (10): the cheap test first.
    if ((v & 1u) != 0 || (v & 2u) != 0) continue;
    if (ProbeBlockStart(data, size, bit)) return bit;
  }
  return UINT64_MAX;
}

}  // namespace zrpng
