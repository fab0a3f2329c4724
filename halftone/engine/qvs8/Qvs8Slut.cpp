/*
 * Serializes a job's halftone resources into one run of tagged little-endian sections: colour
 * LUTs, grid, SML rates, dither matrices with per-colour indexes, dither offsets and a closing
 * empty header. CreateSlutResource calls the section writers in that order on one shared cursor,
 * and they build their bytes in lambdas handed to Section. With a null cursor the same code only
 * counts, so a caller sizes the block with one call and fills it with a second from unchanged
 * sources. The section writers return 0 on failure, while QVSGetSDMSmlIndexTable returns 1.
 */
#include "halftone/engine/qvs8/Qvs8Slut.h"

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/SmlData.h"

namespace zr::hte {

// Advances p only when it is set but returns 4 either way, which keeps the counting and writing
// passes in step. 0x20001 goes out as 01 00 02 00.
uint32_t QvsCursor::Le4(uint32_t v) {
  if (p != nullptr) {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(v >> (8 * k));
  }
  return 4;
}
uint32_t QvsCursor::Le2(uint32_t v) {
  if (p != nullptr) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
  }
  return 2;
}
uint32_t QvsCursor::One(uint32_t v) {
  if (p != nullptr) *p++ = static_cast<uint8_t>(v);
  return 1;
}
uint32_t QvsCursor::Zero(uint32_t n) {
  for (uint32_t k = 0; p != nullptr && k < n; ++k) *p++ = 0;
  return n;
}

namespace {

constexpr uint32_t kSlutFailed = 0;

// A section: its content counted first, so that the header carries the
// padded size, then written.
template <class Content>
uint32_t Section(QvsCursor& c, uint32_t id, Content content) {
  // The counting run has its own cursor, so c stays put until the header is due. The lambda runs
  // again for the bytes and must give the same length both times.
  QvsCursor count{nullptr};
  const uint32_t raw = content(count);
  if (raw == kSlutFailed) return kSlutFailed;
  // Rounds up to a multiple of 4 in unsigned arithmetic: raw 14 gives (0 - 14) & 3 = 2 and size
  // 16, while raw 16 adds nothing.
  const uint32_t size = raw + ((0u - raw) & 3);
  QVSWriteSlutHeader(c, id, size);
  if (c.p != nullptr) {
    content(c);
    c.Zero(size - raw);
  }
  return 8 + size;
}

}  // namespace

// Code 21 has number 13, so its identifiers are SML 0x1000D, indexes 0x401D0 to 0x401D2 and offset
// 0x5000D. Codes 12 and 0 share number 4 and thus all identifiers. The output is written only on a
// match.
bool QVSSlutIds(uint32_t code, QvsSlutIds* out) {
  // {code, SML identifier number}; the index and offset identifiers follow from the number.
  static constexpr uint32_t kTable[][2] = {{1, 1},   {2, 2},   {3, 3},   {12, 4},  {4, 5},   {5, 6},
                                           {7, 7},   {11, 8},  {14, 9},  {15, 10}, {9, 11},  {13, 12},
                                           {0, 4},   {21, 13}, {23, 14}, {24, 15}, {25, 16}, {8, 17}};
  for (const auto& row : kTable) {
    if (row[0] != code) continue;
    const uint32_t n = row[1];
    *out = QvsSlutIds{0x10000 + n, {0x40100 + 16 * n, 0x40101 + 16 * n, 0x40102 + 16 * n}, 0x50000 + n};
    return true;
  }
  return false;
}

uint32_t QVSWriteSlutHeader(QvsCursor& c, uint32_t id, uint32_t size) {
  c.Le4(id);
  c.Le4(size);
  return 8;
}

namespace {

// Every point's values: XMTP 16-bit, else one byte a colour out of the packed
// words. The same copy at every point.
uint32_t WriteLutValues(QvsCursor& k, const QvsSlutLut& l, uint64_t points) {
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  // A point takes whole words: 5 colours take 2, and colour 4 comes from bit 0 of the second.
  const uint32_t words = (l.colours + 3) / 4;
  uint32_t n = 0;
  for (uint64_t pt = 0; pt < points; ++pt) {
    for (uint32_t col = 0; col < l.colours; ++col) {
      if (l.type == 17) {
        n += k.Le2(l.values[pt * l.colours + col] & 0xFFFF);
      } else {
        n += k.One((l.values[pt * words + col / 4] >> kShift[col % 4]) & 0xFF);
      }
    }
  }
  return n;
}

}  // namespace

uint32_t QVSGetSlutLut(QvsCursor& c, const QvsSlutLut& l) {
  if (l.values == nullptr || l.colours < 1 || l.colours > static_cast<uint32_t>(kQvsColors) || l.grid_num < 1 ||
      l.grid_num > 256 || l.intent > 1) {
    return kSlutFailed;
  }
  uint32_t id = 0;
  // 64 bits are needed, since a 4D grid of 256 has 2^32 points, which would wrap to 0 in 32 bits.
  uint64_t points = 0;
  switch (l.type) {
    // Only the 3D identifier carries the intent, 0x10 or 0x11; the other two types have one
    // identifier each.
    case 3: id = 0x10 + l.intent, points = uint64_t{l.grid_num} * l.grid_num * l.grid_num; break;
    case 4: id = 0x30, points = uint64_t{l.grid_num} * l.grid_num * l.grid_num * l.grid_num; break;
    case 17: id = 0x20, points = l.grid_num; break;
    default: return kSlutFailed;
  }
  // Assumes two bytes a value, even for LUTs written as bytes, and runs before the 32-bit section
  // counts are formed.
  if (points * l.colours * 2 > 0x7FFFFFFF) return kSlutFailed;
  return Section(c, id, [&](QvsCursor& k) {
    uint32_t n = k.Le4(1) + k.One(l.colours) + k.One(l.output_type) + k.Le2(l.grid_num) + k.Zero(8);
    return n + WriteLutValues(k, l, points);
  });
}

uint32_t QVSGetSlutGrid(QvsCursor& c, uint32_t type, const uint32_t* positions, uint32_t count) {
  const bool xmtp = type == 17;
  // XMTP needs a count of exactly 256 and ignores the positions, which may then be null.
  if (xmtp ? count != 256 : (positions == nullptr || count < 1 || count > 64)) return kSlutFailed;
  return Section(c, kQvsSlutGrid, [&](QvsCursor& k) {
    uint32_t n = k.Le4(1) + k.Le2(count);
    for (uint32_t i = 0; i < count; ++i) n += k.One(xmtp ? i : positions[i]);
    return n;
  });
}

// Inverts the base table at the colour's current amounts: dst[v] is the position where the base
// reaches cur[v]. A refusal comes before the first write, so dst is then untouched.
uint32_t QVSGetSDMSmlIndexTable(const QvsSmlDataMgr* m, uint32_t* dst, uint32_t code) {
  if (m == nullptr || m->correct == nullptr || dst == nullptr) return 1;
  const QvsSmlCorrect* c = m->correct;
  const uint32_t i = Cgr_GetOutputColorOrder(c->colours, code);
  if (i >= static_cast<uint32_t>(kQvsColors) || c->grad_num != 256) return 1;
  const uint32_t sel = c->current[i];
  const uint32_t* base = c->table[i][0];
  const uint32_t* cur = (sel == 2 || sel == 3) ? c->table[i][sel - 1] : nullptr;
  if (base == nullptr || cur == nullptr) return 1;
  int32_t hint = 0;
  for (uint32_t v = 0; v < 256; ++v) {
    dst[v] = Dcss_GetSmlIndex(base, 256, cur[v], hint);
    hint = static_cast<int32_t>(dst[v] >> 8);
  }
  return 0;
}

uint32_t QVSGetSlutSmlFmt2(QvsCursor& c, const QvsSmlDataMgr* mgr, bool xmtp, const QvsSlutCorrection& corr,
                           const CgrClrMgr* colours) {
  const QvsSmlData* data = mgr == nullptr ? nullptr : (xmtp ? mgr->xmtp : mgr->sml);
  const uint32_t count = Cgr_GetOutputColorNum(colours);
  if (data == nullptr || count < 1 || count > static_cast<uint32_t>(kQvsColors)) return kSlutFailed;
  if (corr.block != nullptr && corr.id_size != 1 && corr.id_size != 2) return kSlutFailed;
  uint32_t total = 0;
  for (uint32_t o = 0; o < count; ++o) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o));
    QvsSlutIds ids{};
    if (!QVSSlutIds(code, &ids)) return kSlutFailed;
    const QvsSmlColor& s = data->color[o];
    if (s.rate == nullptr || s.dot_num < 1 || s.dot_num > 6 || s.grad_num > 0xFFFF) return kSlutFailed;
    uint32_t index[256];
    bool identity = true;
    // XMTP records carry no index. A failed lookup leaves identity true as well, so a job without
    // correction tables gets an index offset of 0 and no index.
    if (!xmtp && QVSGetSDMSmlIndexTable(mgr, index, code) == 0) {
      for (uint32_t v = 0; v < 256 && identity; ++v) identity = index[v] == 256 * v;
    }
    RscCorrectResult pos[kQvsDotKinds] = {};
    uint32_t longest = 0;
    if (corr.block != nullptr) {
      for (uint32_t k = 0; k < s.dot_num; ++k) {
        if (Rsc_GetCorrectOffset<Q8Build>(&pos[k], corr.block, code, k, corr.id_size, colours) == nullptr) {
          return kSlutFailed;
        }
        // Every dot kind gets a row as long as the longest list, with shorter lists filled up by
        // all-ones entries.
        if (pos[k].count > longest) longest = pos[k].count;
      }
    }
    const uint32_t n = s.dot_num, g = s.grad_num;
    // Offsets count from the start of the content, after the 8-byte header: 12 bytes of fixed
    // fields, four 4-byte offsets, then 2 bytes a weight. With 3 dot kinds, 256 levels and no
    // correction, the rates start at 34 and end at 1570. An offset of 0 marks an absent part. This
    // arithmetic must match what the lambda writes.
    const uint32_t rateAt = 28 + 2 * n;
    const uint32_t corrAt = corr.block != nullptr ? rateAt + 2 * g * n : 0;
    uint32_t corrBytes = corr.block != nullptr ? 2 + n * longest * corr.id_size : 0;
    // Rounded to even so that the points start on a 16-bit boundary: 3 dot kinds with a single
    // one-byte entry take 5 bytes, which become 6.
    corrBytes += corrBytes & 1;
    const uint32_t pointsAt = corr.block != nullptr ? corrAt + corrBytes : 0;
    const uint32_t end = corr.block != nullptr ? pointsAt + 2 + 8 * n : rateAt + 2 * g * n;
    const uint32_t indexAt = identity ? 0 : end;
    const uint32_t written = Section(c, ids.sml, [&](QvsCursor& k) {
      uint32_t b = k.Le4(2) + k.One(n) + k.One(2) + k.Zero(2) + k.Le2(kQvsSmlMaxValue) + k.Le2(g);
      b += k.Le4(rateAt) + k.Le4(corrAt) + k.Le4(pointsAt) + k.Le4(indexAt);
      for (uint32_t d = 0; d < n; ++d) b += k.Le2(static_cast<uint32_t>(s.weight[d] * 10));
      for (uint32_t r = 0; r < g * n; ++r) b += k.Le2(s.rate[r]);
      if (corr.block != nullptr) {
        const uint32_t start = b;
        b += k.One(longest) + k.One(corr.id_size);
        for (uint32_t d = 0; d < n; ++d) {
          for (uint32_t e = 0; e < longest; ++e) {
            const bool used = e < pos[d].count && e < 4;
            const uint32_t v = used ? pos[d].id[e] : (corr.id_size == 1 ? 0xFF : 0xFFFF);
            b += corr.id_size == 1 ? k.One(v) : k.Le2(v);
          }
        }
        b += k.Zero((b - start) & 1);
        b += k.Le2(1);
        for (uint32_t d = 0; d < n; ++d) {
          int32_t pts[4] = {0, 128, 255, 128};
          if (corr.rate == nullptr || Rsc_GetRateData2Point<Q8Build>(corr.rate, pts, code, d) != 0) {
            // Sets the defaults again, since the refused call had the array to write to.
            pts[0] = 0, pts[1] = 128, pts[2] = 255, pts[3] = 128;
          }
          for (int32_t v : pts) b += k.Le2(static_cast<uint32_t>(v));
        }
      }
      if (!identity) {
        b += k.Le2(256) + k.Le2(16);
        for (uint32_t v = 0; v < 256; ++v) b += k.Le2(index[v]);
      }
      return b;
    });
    if (written == kSlutFailed) return kSlutFailed;
    total += written;
  }
  return total;
}

uint32_t QVSGetSlutDither(QvsCursor& c, const QvsDthDataMgr* dth, const CgrClrMgr* colours) {
  const int32_t count = QVSGetRASTEL2DthDataNum(dth), areas = QVSGetRASTEL2DthAreaNum(dth);
  const uint32_t outputs = Cgr_GetOutputColorNum(colours);
  if (count < 1 || count > 4 || areas < 1 || areas > 3 || outputs < 1 ||
      outputs > static_cast<uint32_t>(kQvsColors)) {
    return kSlutFailed;
  }
  QvsDthData* list[kQvsAreas * kQvsColors];
  // The list order numbers the matrices: entry d gets identifier kQvsSlutDitherMatrix + d, and the
  // index sections refer to that d.
  if (QVSGetRASTEL2DthSingleInfoDataList(dth, list) != count) return kSlutFailed;
  uint32_t total = Section(c, kQvsSlutDitherCount, [&](QvsCursor& k) {
    return k.Le4(1) + k.One(static_cast<uint32_t>(count)) + k.Zero(3);
  });
  for (int32_t d = 0; d < count; ++d) {
    const QvsDthData& m = *list[d];
    const uint32_t w = static_cast<uint32_t>(m.size_h), h = static_cast<uint32_t>(m.size_v);
    total += Section(c, kQvsSlutDitherMatrix + static_cast<uint32_t>(d), [&](QvsCursor& k) {
      uint32_t b = k.Le4(1) + k.Le2(w) + k.Le2(h) + k.One(1);
      if (m.shift_h != 0 && m.shift_v == 0) {
        b += k.One(2) + k.Le2(m.shift_h);
      } else if (m.shift_h == 0) {
        b += k.One(1) + k.Le2(m.shift_v);
      }
      b += k.Zero(4);
      for (uint32_t i = 0; i < w * h; ++i) b += k.Le2(QVSDthEntry(&m, i));
      return b;
    });
  }
  for (uint32_t o = 0; o < outputs; ++o) {
    QvsSlutIds ids{};
    if (!QVSSlutIds(Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o)), &ids)) return kSlutFailed;
    for (int32_t a = 0; a < 3; ++a) {
      // Three index sections go out even with fewer areas, a missing one repeating area 0: with
      // two areas, area 2 gets the matrix of area 0.
      const int32_t at = QVSSherchRASTEL2DthSingleInfoData(dth, list, count, a < areas ? a : 0,
                                                           static_cast<int32_t>(o));
      if (at < 0) return kSlutFailed;
      total += Section(c, ids.index[a], [&](QvsCursor& k) {
        return k.Le4(1) + k.One(static_cast<uint32_t>(at)) + k.Zero(3);
      });
    }
  }
  return total;
}

uint32_t QVSGetSlutDitherOffset(QvsCursor& c, const QvsDthDataMgr* dth, const CgrClrMgr* colours) {
  const uint32_t outputs = Cgr_GetOutputColorNum(colours);
  if (outputs < 1 || outputs > static_cast<uint32_t>(kQvsColors)) return kSlutFailed;
  uint32_t total = 0;
  for (uint32_t o = 0; o < outputs; ++o) {
    QvsSlutIds ids{};
    const int32_t* off = QVSGetRASTEL2DthDataMgrDthOffSingleInfo(dth, 0, static_cast<int32_t>(o));
    if (!QVSSlutIds(Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o)), &ids) || off == nullptr) {
      return kSlutFailed;
    }
    total += Section(c, ids.offset, [&](QvsCursor& k) {
      return k.Le4(1) + k.Le2(static_cast<uint32_t>(off[0])) + k.Le2(static_cast<uint32_t>(off[1]));
    });
  }
  return total;
}

uint32_t CreateSlutResource(uint8_t* buffer, const QvsSlutSources& src, const CgrClrMgr* colours) {
  if (src.intents < 1 || src.intents > 2) return kSlutFailed;
  // Two LUTs of type 4 or 17 would carry the same identifier, so a second intent is accepted only
  // in 3D.
  if (src.intents == 2 && (src.lut[0].type != 3 || src.lut[1].type != 3)) return kSlutFailed;
  QvsCursor c{buffer};
  uint32_t total = 0;
  for (int32_t i = 0; i < src.intents; ++i) {
    const uint32_t n = QVSGetSlutLut(c, src.lut[i]);
    if (n == kSlutFailed) return kSlutFailed;
    total += n;
  }
  // Braced initializers are evaluated left to right, so the sections follow one another in this
  // order on the shared cursor. All four run even after one fails; the loop below then reports it.
  const uint32_t parts[4] = {
      QVSGetSlutGrid(c, src.lut[0].type, src.grid, src.grid_count),
      QVSGetSlutSmlFmt2(c, src.sml, src.lut[0].type == 17, src.corr, colours),
      QVSGetSlutDither(c, src.dth, colours),
      QVSGetSlutDitherOffset(c, src.dth, colours),
  };
  for (uint32_t n : parts) {
    if (n == kSlutFailed) return kSlutFailed;
    total += n;
  }
  // The end mark's 8 bytes count in the returned size, which a non-null buffer must be able to
  // hold.
  return total + QVSWriteSlutHeader(c, kQvsSlutEnd, 0);
}

}  // namespace zr::hte
