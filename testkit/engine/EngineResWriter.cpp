/*
 * Lays out engine resources for rates, SML data, dither matrices and dither offsets in growing
 * byte buffers. The writers place values at absolute offsets through little-endian helpers that
 * extend the buffer with zeros, so header bytes they skip read as zero. Offsets stored in a
 * resource count from its first byte. Counts are narrowed to the width of their field, so callers
 * must keep them in range.
 */
#include "testkit/engine/EngineResWriter.h"

#include <algorithm>

namespace zr::testkit {

namespace {

// Extends but never shrinks, so fields can be written in any order without losing the tail.
void Grow(Bytes& b, size_t end) {
  if (b.size() < end) b.resize(end);
}

void PutSig(Bytes& b, size_t at, std::initializer_list<uint8_t> sig) {
  Grow(b, at + sig.size());
  std::copy(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

uint32_t U32(size_t v) { return static_cast<uint32_t>(v); }

}  // namespace

void PutLe16(Bytes& b, size_t at, uint16_t v) {
  Grow(b, at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  Grow(b, at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Parallel arrays follow the two 16-byte heads. With two areas they start at 32, 40, 48 and 56 and
// the resource ends at 60. The rate ids have no stored offset: they come directly after the third
// array.
Bytes WriteRateChgRes(const std::vector<RateChgArea>& areas) {
  Bytes b;
  const size_t n = areas.size();
  const size_t h = 16, a = h + 16, bb = a + 4 * n, c = bb + 4 * n;
  PutSig(b, 4, {0xC3, 0x7D, 0xE2, 0xA3});
  PutLe32(b, 8, 1);
  PutLe32(b, 12, U32(h));
  PutLe32(b, h, U32(n));
  PutLe32(b, h + 4, U32(a));
  PutLe32(b, h + 8, U32(bb));
  PutLe32(b, h + 12, U32(c));
  for (size_t i = 0; i < n; ++i) {
    PutLe32(b, a + 4 * i, static_cast<uint32_t>(areas[i].colorControl));
    PutLe32(b, bb + 4 * i, static_cast<uint32_t>(areas[i].colorBase));
    PutLe32(b, c + 4 * i, static_cast<uint32_t>(areas[i].precisionCorrection));
    PutLe16(b, c + 4 * n + 2 * i, static_cast<uint16_t>(areas[i].rateId));
  }
  Grow(b, c + 6 * n);
  return b;
}

// Rows hold a colour code and 16-bit offsets to the 8-byte point pairs behind the table. With 4
// rows of 1 column a row takes 4 bytes, the pairs start at 32 + 16 = 48 and the end is 80. The
// offset width limits the resource to 64 KiB.
Bytes WriteRateRes(const RateRes& res) {
  Bytes b;
  PutSig(b, 0, {0xA9, 0x81, 0x55, 0x27, 0x40, 0xAA, 0x35, 0x4A});
  PutLe16(b, 8, 1);
  PutLe16(b, 16, static_cast<uint16_t>(res.headerValue));
  Grow(b, 32);
  b[18] = static_cast<uint8_t>(res.rows.size());
  b[19] = res.columns;
  b[20] = res.format;
  const size_t rowBytes = 2 + 2 * size_t{res.columns};
  size_t pair = 32 + rowBytes * res.rows.size();
  for (size_t r = 0; r < res.rows.size(); ++r) {
    const size_t row = 32 + r * rowBytes;
    PutLe16(b, row, static_cast<uint16_t>(res.rows[r].colorCode));
    for (size_t k = 0; k < res.columns; ++k) {
      // Missing columns are filled with default pairs, and surplus ones are dropped.
      const RatePointPair p = k < res.rows[r].columns.size() ? res.rows[r].columns[k] : RatePointPair{};
      PutLe16(b, row + 2 + 2 * k, static_cast<uint16_t>(pair));
      PutLe16(b, pair, static_cast<uint16_t>(p.x0));
      PutLe16(b, pair + 2, static_cast<uint16_t>(p.y0));
      PutLe16(b, pair + 4, static_cast<uint16_t>(p.x1));
      PutLe16(b, pair + 6, static_cast<uint16_t>(p.y1));
      pair += 8;
    }
  }
  Grow(b, pair);
  return b;
}

// The ids are reached through offsets: for two ids, the words at 24 and 28 hold 32 and 34, where
// the 16-bit ids lie.
Bytes WriteSmlChgRes(uint32_t addDotRate, const std::vector<int16_t>& smlIds) {
  Bytes b;
  const size_t n = smlIds.size();
  const size_t h = 16, ids = h + 8 + 4 * n;
  PutSig(b, 4, {0xFB, 0x69, 0xF7, 0xA0});
  PutLe32(b, 8, 1);
  PutLe32(b, 12, U32(h));
  PutLe32(b, h, addDotRate);
  PutLe32(b, h + 4, U32(n));
  for (size_t i = 0; i < n; ++i) {
    PutLe32(b, h + 8 + 4 * i, U32(ids + 2 * i));
    PutLe16(b, ids + 2 * i, static_cast<uint16_t>(smlIds[i]));
  }
  Grow(b, ids + 2 * n);
  return b;
}

// A colour is reached through a chain: its directory entry gives the record, the record names a
// rate entry, and the rate block names the dot and gamma entries. These names are one-byte table
// indexes, here equal to the colour's position i.
Bytes WriteSmlRes(const SmlRes& res) {
  Bytes b;
  const size_t n = res.colors.size();
  const size_t dir = 20;
  PutSig(b, 4, {0xFB, 0x69, 0xF7, 0xDC});
  PutLe32(b, 8, 5);
  PutLe32(b, 12, U32(dir));
  PutLe16(b, 16, res.gradations);
  // Directory: kind, entry count, entry size, entries.
  struct Dir {
    uint8_t kind, size;
  };
  // entryAt follows this array's order, not the kind numbers: entryAt[1] belongs to kind 3 and
  // entryAt[2] to kind 1. With 4 colours the entries start at 24, 47, 66 and 85, and the first
  // record at 101.
  const Dir tables[] = {{0, 5}, {3, 4}, {1, 4}, {2, 4}};
  Grow(b, dir + 1);
  b[dir] = 4;
  size_t at = dir + 1;
  size_t entryAt[4];
  for (int t = 0; t < 4; ++t) {
    Grow(b, at + 3);
    b[at] = tables[t].kind;
    b[at + 1] = static_cast<uint8_t>(n);
    b[at + 2] = tables[t].size;
    entryAt[t] = at + 3;
    at += 3 + n * tables[t].size;
  }
  Grow(b, at);
  for (size_t i = 0; i < n; ++i) {
    const SmlColor& c = res.colors[i];
    const size_t dots = c.weights.size();
    const size_t record = b.size();
    Grow(b, record + 2);
    b[record] = static_cast<uint8_t>(i);  // its generation-rate entry
    b[record + 1] = 0xFF;
    b[entryAt[0] + 5 * i] = c.code;
    PutLe32(b, entryAt[0] + 5 * i + 1, U32(record));

    const size_t rate = b.size();
    Grow(b, rate + 6);
    b[rate + 2] = static_cast<uint8_t>(i);  // its dot-information entry
    b[rate + 3] = static_cast<uint8_t>(dots);
    b[rate + 4] = static_cast<uint8_t>(i);  // its double-gamma entry
    for (size_t k = 0; k < c.rates.size(); ++k) PutLe16(b, rate + 6 + 2 * k, c.rates[k]);
    PutLe32(b, entryAt[1] + 4 * i, U32(rate));

    // Blocks are appended, so the rates above must be written before this size is read as the next
    // offset.
    const size_t dot = b.size();
    Grow(b, dot + 4 + 6 * dots);
    b[dot] = 2;  // bytes per generation rate
    PutLe16(b, dot + 1, c.maxValue);
    b[dot + 3] = static_cast<uint8_t>(dots);
    for (size_t d = 0; d < dots; ++d) PutLe16(b, dot + 4 + 6 * d, static_cast<uint16_t>(c.weights[d]));
    PutLe32(b, entryAt[2] + 4 * i, U32(dot));

    const size_t gamma = b.size();
    Grow(b, gamma + 5);
    PutLe16(b, gamma + 1, c.dblGamma0);
    PutLe16(b, gamma + 3, c.dblGamma255);
    PutLe32(b, entryAt[3] + 4 * i, U32(gamma));
  }
  return b;
}

Bytes WritePlainDither(const PlainDither& d) {
  Bytes b;
  constexpr size_t kData = 28;
  PutSig(b, 4, {0xCF, 0xF9, 0x2E, 0x47});
  Grow(b, kData);
  b[8] = 3;
  b[9] = 3;
  PutLe16(b, 10, kData);
  PutLe16(b, 12, d.width);
  PutLe16(b, 14, d.height);
  PutLe32(b, 16, 4080);
  b[22] = d.packed12 ? 1 : 2;
  b[23] = d.packed12 ? 4 : 0;
  PutLe16(b, 24, d.shift);
  b[26] = d.horizontal;
  const auto& t = d.thresholds;
  if (!d.packed12) {
    for (size_t k = 0; k < t.size(); ++k) PutLe16(b, kData + 2 * k, t[k]);
    return b;
  }
  // Two thresholds in three bytes: the even one in the low 12 bits of the
  // word at 3k/2, the odd one in the high 12 bits of the word after it.
  for (size_t k = 0; k < t.size(); ++k) {
    const size_t at = kData + 3 * k / 2;
    Grow(b, at + 2);
    // The even threshold must come first, because the odd one is merged into the half byte it
    // leaves free: 0xABC and 0x123 give BC 3A 12.
    if (k % 2 == 0) {
      b[at] = static_cast<uint8_t>(t[k]);
      b[at + 1] = static_cast<uint8_t>((t[k] >> 8) & 0x0F);
    } else {
      b[at] = static_cast<uint8_t>(b[at] | ((t[k] & 0x0F) << 4));
      b[at + 1] = static_cast<uint8_t>(t[k] >> 4);
    }
  }
  return b;
}

Bytes WriteUbecDither(const UbecDither& d) {
  Bytes b;
  constexpr size_t kData = 72;
  PutSig(b, 4, {0xE7, 0xCB, 0x0D, 0x1E});
  PutLe32(b, 8, 2);
  PutLe32(b, 12, kData);
  PutLe32(b, 16, d.entries);
  PutLe32(b, 20, d.blockWidth);
  PutLe32(b, 24, d.blockHeight);
  // For example, 64 x 32 with blocks of 8 x 4 gives 2048 / 32 = 64. A zero block size gives 0
  // instead of a division by zero.
  const uint32_t blocks = d.blockWidth * d.blockHeight == 0 ? 0 : d.width * d.height / (d.blockWidth * d.blockHeight);
  PutLe32(b, 28, blocks);
  PutLe32(b, 32, d.width);
  PutLe32(b, 36, d.height);
  PutLe32(b, 40, 4080);
  PutLe32(b, 52, static_cast<uint32_t>(d.shiftH));
  PutLe32(b, 56, static_cast<uint32_t>(d.shiftV));
  // Writing this zero also brings the header to its full 72 bytes when there are no words.
  PutLe32(b, 68, 0);  // no variable header part
  for (size_t k = 0; k < d.words.size(); ++k) PutLe16(b, kData + 2 * k, d.words[k]);
  return b;
}

Bytes WriteDitherOffset(uint32_t kind, const std::vector<DitherOffsetEntry>& entries) {
  Bytes b;
  constexpr size_t kEntries = 20;
  PutSig(b, 4, {0xE7, 0xCB, 0x0D, 0xFF});
  PutLe32(b, 8, kind);
  PutLe32(b, 12, kEntries);
  PutLe32(b, 16, U32(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const DitherOffsetEntry& e = entries[i];
    const uint8_t v[6] = {e.hMul, e.hDiv, e.hAdd, e.vMul, e.vDiv, e.vAdd};
    // Grown before the copy, since resizing may move the buffer and invalidate iterators. Entry 2
    // lies at 20 + 12 = 32.
    Grow(b, kEntries + 6 * i + 6);
    std::copy(v, v + 6, b.begin() + static_cast<std::ptrdiff_t>(kEntries + 6 * i));
  }
  return b;
}

}  // namespace zr::testkit
