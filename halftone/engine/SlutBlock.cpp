/*
 * Serialises a job's LUT, dot-rate and dither data into one little-endian block of sections, each
 * headed by an id and a size. R3m_CreateRASTEL3Data gathers the dot-rate records, the correction
 * data and the dither matrices first, because the section writers read all three.
 * R3ms_CreateSlutDataInfo then runs twice over the same code: with a null buffer to learn the
 * size, and again to fill the allocated block. The writers return byte counts, which add up to
 * section offsets and to the place of the checksum, and a count of 0 means failure. The checksum
 * is patched in last, once the whole block is in place.
 */
#include "halftone/engine/SlutBlock.h"

#include <array>
#include <cstring>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/XmtpLut.h"
#include "halftone/engine/XmtpSml.h"
#include "halftone/colorconv/ColorConverter.h"

namespace zr::hte {
namespace {

// Remainders for a byte-wise, low-bit-first CRC-32, worked out at compile time. For i = 128 seven
// shifts bring the set bit down to bit 0 and the eighth step applies the polynomial, so entry 128
// is 0xEDB88320 itself.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// Colour codes by section slot 1..17.
constexpr uint32_t kSlotCodes[17] = {1, 2, 3, 12, 4, 5, 7, 11, 14, 15, 9, 13, 21, 23, 24, 25, 8};

using Cur = uint8_t**;
// These short forms return the number of bytes, also when the cursor has no target, so the same
// expression serves the measuring and the writing pass.
uint32_t W4(Cur c, uint32_t v) { return Dcm_WriteLe4Byte(c, v); }
uint32_t W2(Cur c, uint32_t v) { return Dcm_WriteLe2Byte(c, v); }
uint32_t W1(Cur c, uint32_t v) { return Dcm_Write1Byte(c, v); }
uint32_t Z(Cur c, uint32_t n) { return Dcm_Write0(c, n); }

// A monochrome-photo entry holds another struct behind the same pointer, so it is answered with
// null here instead of being cast to the wrong type.
const ColorCvtLutInfo* Lut(const DcmController* d, uint32_t a) {
  return d->lut != nullptr && d->lut[a] != nullptr && d->lut[a]->type != kDclLutXmtp
             ? static_cast<const ColorCvtLutInfo*>(d->lut[a]->lut)
             : nullptr;
}

// Counts in 64 bits because a fourth power soon outgrows 32: 17 grid steps give 4913 points in
// three dimensions and 83521 in four, but 256 steps in four give 2^32. A dimension other than 4 is
// counted as 3.
uint64_t Points(uint32_t g, uint32_t dim) { return dim == 4 ? uint64_t{g} * g * g * g : uint64_t{g} * g * g; }

// One table section of the LUT group: header fields after the version
// word, then per area an entry {u32 area, data}, offsets from real entry
// sizes, zero fill to 4. entry(cursor, area) writes one area's data.
template <class Head, class Entry>
uint32_t TableSection(Cur c, uint32_t id, uint32_t version, uint32_t count, uint32_t entryBytes, Head head,
                      Entry entry, uint32_t* hashAt) {
  // The 20 in the size is the version word, 12 bytes from head and the count word, so a head
  // callback must write exactly 12 bytes. One area with 512 entry bytes gives data 516, no fill,
  // and a section size of 516 + 4 + 20 = 540.
  const uint32_t data = count * (4 + entryBytes);
  const uint32_t fill = Dcm_GetBurySizeAlign4(data);
  uint32_t n = R3m_WriteSlutHeader(c, id, data + fill + 4 * count + 20);
  n += W4(c, version);
  // head receives the bytes written so far, 8 of section header and 4 of version, so that it can
  // work out where its own fields land in the block.
  const uint32_t headBytes = head(c, n, hashAt);
  n += headBytes;
  n += W4(c, count);
  // Offsets count from the first byte after the section header; entries
  // follow one another without gaps, so entry i starts i entries further.
  for (uint32_t i = 0; i < count; ++i) n += W4(c, 4 * count + 20 + i * (4 + entryBytes));
  // The written length of an entry must equal entryBytes, since the offsets above were computed
  // from it before any entry existed.
  for (uint32_t a = 0; a < count; ++a) {
    n += W4(c, a & 0xFF);
    n += entry(c, a);
  }
  n += Z(c, fill);
  return n;
}

// Keeps the low seven bits and moves the rest up by one, which leaves bit 7 clear: 300 is 2 x 128
// + 44 and becomes 2 x 256 + 44 = 556.
uint32_t RelaidIndex(uint32_t v) { return ((v >> 7) << 8) | (v & 127); }

// Writes the LUT, pre/post, grid and grid information sections in that order and returns their
// total length, or 0 when an area has no usable table. hashAt receives the block position of the
// LUT section's checksum field; start is the block position of the group.
uint32_t LutGroup(Cur c, const R3Data* r3, const CgrClrMgr* colours, uint32_t start, uint32_t* hashAt) {
  const DcmController* d = r3->data;
  const ColorCvtLutInfo* first = Lut(d, 0);
  if (first == nullptr) return 0;
  const uint32_t n = Cgr_GetLutColorNum(colours), P = first->precision, dim = first->dimension;
  // A nonzero table type sends the rebuilt table on the rebuilt grid; zero sends the source table
  // on the source grid. The grid, the null check and the unpacking below must all follow the same
  // choice.
  const bool rebuilt = r3->job.SlutTableType != 0;
  const uint32_t grid = rebuilt ? first->gridCount : first->sourceGridCount;
  const uint32_t count = d->count;
  // The section headers state grid and precision once and the entry size comes from area 0, so an
  // area that differs in either, or lacks the chosen table, fails the whole group.
  for (uint32_t a = 0; a < count; ++a) {
    const ColorCvtLutInfo* l = Lut(d, a);
    if (l == nullptr || l->gridCount != first->gridCount || l->sourceGridCount != first->sourceGridCount ||
        l->precision != P || (rebuilt ? l->lut == nullptr : l->paddedSource == nullptr))
      return 0;
  }
  const uint64_t pts = Points(grid, dim);
  const uint64_t lutBytes = pts * n * P;
  // Checked while still in 64 bits, because the size of one area's table is narrowed to 32 bits
  // for the section below.
  if (lutBytes > 0x0FFFFFFF) return 0;
  // Output types from 1000 up are reduced by 1000 to fit the one-byte field, so 1003 is written as
  // 3.
  const auto outputType = static_cast<uint32_t>(r3->outputType >= 1000 ? r3->outputType - 1000 : r3->outputType);
  uint32_t total = 0;
  // LUT table.
  total += TableSection(
      c, dim == 4 ? 0x1030 : 0x1010, 1, count, static_cast<uint32_t>(lutBytes),
      [&](Cur k, uint32_t at, uint32_t* hash) {
        *hash = start + at + 8;  // section header and version so far, then the 8 bytes before the hash field
        // The last four of these 12 bytes are the checksum field. It stays zero until the block is
        // complete, and eight bytes of fields stand before it, which is the 8 added to the
        // position above.
        return W1(k, n) + W1(k, P) + W1(k, outputType) + W1(k, rebuilt ? 1 : 0) + W2(k, 0xFFFF) + W2(k, grid) + W4(k, 0);
      },
      [&](Cur k, uint32_t a) {
        const ColorCvtLutInfo* l = Lut(d, a);
        uint32_t w = 0;
        // In the rebuilt table the second and third byte of a word are swapped against ink order.
        // From the word 0x44332211 inks 0 to 3 read 0x11, 0x33, 0x22 and 0x44.
        static constexpr uint32_t kShift8[4] = {0, 16, 8, 24};
        for (uint64_t e = 0; e < pts; ++e)
          for (uint32_t ink = 0; ink < n; ++ink) {
            uint32_t v;
            if (rebuilt) {
              // unitSize is the stride of one entry in 32-bit words. With two-byte values a word
              // holds two inks, the lower half first, so ink 5 is the upper half of word 2.
              const uint32_t* word = l->lut + e * l->unitSize;
              v = P == 1 ? (word[ink / 4] >> kShift8[ink % 4]) & 0xFF : (word[ink / 2] >> (16 * (ink % 2))) & 0xFFFF;
            } else {
              // Source entries are paddedInkCount values apart, but only the first n are written,
              // so the padding does not reach the block.
              v = P == 1 ? static_cast<const uint8_t*>(l->paddedSource)[e * l->paddedInkCount + ink]
                         : static_cast<const uint16_t*>(l->paddedSource)[e * l->paddedInkCount + ink];
            }
            w += P == 1 ? W1(k, v) : W2(k, v);
          }
        return w;
      },
      hashAt);
  // Table values take twice the LUT's precision: two bytes for one-byte inks, four otherwise.
  const uint32_t bpe = P == 1 ? 2 : 4;
  const auto value = [bpe](Cur k, uint32_t v) { return bpe == 2 ? W2(k, v) : W4(k, v); };
  // Pre/post table.
  total += TableSection(
      c, 0x30001, 1, count, 256 * bpe, [&](Cur k, uint32_t, uint32_t*) { return W1(k, bpe) + W2(k, 256) + Z(k, 9); },
      [&](Cur k, uint32_t a) {
        // One value for each of the 256 input levels, taken from the area's own grid table.
        uint32_t w = 0;
        for (uint32_t i = 0; i < 256; ++i) w += value(k, Lut(d, a)->gridTable[i]);
        return w;
      },
      nullptr);
  // Grid table.
  const bool direct = first->gridTableType != 0;
  // The direct form lists the source index of all 256 levels; the other form has one entry for
  // each point of the rebuilt grid, saying where that point falls in the source grid.
  const uint32_t entries = direct ? 256 : first->gridCount;
  total += TableSection(
      c, 0x30002, 1, count, entries * bpe,
      [&](Cur k, uint32_t, uint32_t*) { return W1(k, bpe) + W2(k, entries) + Z(k, 9); },
      [&](Cur k, uint32_t a) {
        const ColorCvtLutInfo* l = Lut(d, a);
        const uint32_t* idx = l->sourceGridIndex;
        uint32_t w = 0;
        for (uint32_t i = 0; i < entries; ++i) {
          uint32_t v;
          if (direct) {
            v = idx[i];
          } else if (P == 1) {
            // With one-byte precision a grid position is itself an input level, so it looks up the
            // index without interpolation.
            v = idx[l->rebuildGridPos[i] & 255];
          } else {
            // A 16-bit position has the level in its high byte and a fraction of 256 in its low
            // byte: 0x1280 lies halfway between idx[18] and idx[19]. From 65280 the level is 255
            // and has no successor to interpolate with, so idx[255] is used as it is. The
            // difference is unsigned, which requires an index that does not fall from one level to
            // the next.
            const uint32_t p = l->rebuildGridPos[i];
            v = p >= 65280 ? idx[255]
                           : idx[p >> 8] + static_cast<uint32_t>((uint64_t{p & 255} * (idx[(p >> 8) + 1] - idx[p >> 8])) >> 8);
          }
          // One-byte precision has its index bits relaid to leave bit 7 free; the wider form is
          // written unchanged.
          w += value(k, P == 1 ? RelaidIndex(v) : v);
        }
        return w;
      },
      nullptr);
  // Grid information.
  total += TableSection(
      c, 0x20001, 2, count, first->gridCount * P,
      [&](Cur k, uint32_t, uint32_t*) { return W1(k, P) + W2(k, first->gridCount) + Z(k, 9); },
      [&](Cur k, uint32_t a) {
        // The rebuilt grid positions themselves go out here, in the LUT's precision, whichever LUT
        // table was chosen above.
        uint32_t w = 0;
        for (uint32_t i = 0; i < first->gridCount; ++i)
          w += P == 1 ? W1(k, Lut(d, a)->rebuildGridPos[i]) : W2(k, Lut(d, a)->rebuildGridPos[i]);
        return w;
      },
      nullptr);
  return total;
}

// The monochrome-photo LUT group: the XMTP LUT table (format 1: area 0's
// inks per level, no entries; format 2: per area the inks' values, or the
// identity bytes when the printer reads merged rates) and the grid
// information of the 256 levels.
const XMTPLutInfo* XmtpLut(const DcmController* d, uint32_t a) {
  return static_cast<const XMTPLutInfo*>(Dcm_GetLutXMTPData(d, a));
}
// One byte per value applies just to format 2 with direct calibration on, where the levels stand
// for themselves; the other cases carry 16-bit ink amounts. The summary in R3m_CreateRASTEL3Data
// uses the same function, so its sizes follow.
uint32_t XmtpElement(const R3Data* r3) { return r3->job.SlutSetting3 == 2 && r3->job.SmlDirectCalib == 1 ? 1 : 2; }

// Counterpart of LutGroup for monochrome-photo jobs, with the same return value and the same use
// of start and hashAt.
uint32_t XmtpLutGroup(Cur c, const R3Data* r3, const CgrClrMgr* colours, uint32_t start, uint32_t* hashAt) {
  const DcmController* d = r3->data;
  const uint32_t format = static_cast<uint32_t>(r3->job.SlutSetting3), count = d->count;
  const uint32_t n = Cgr_GetLutColorNum(colours), e = XmtpElement(r3);
  // Any other format, or an ink count outside 1 to 32, ends the group before a byte is written.
  if ((format != 1 && format != 2) || n < 1 || n > 32) return 0;
  for (uint32_t a = 0; a < count; ++a)
    if (XmtpLut(d, a) == nullptr || XmtpLut(d, a)->lut == nullptr || XmtpLut(d, a)->gridNum != kXmtpLevels) return 0;
  const auto outputType = static_cast<uint32_t>(r3->outputType >= 1000 ? r3->outputType - 1000 : r3->outputType);
  const uint32_t inks = e == 1 ? 1 : n;
  // Values lie level by level with n inks to a level, so ink 2 of level 10 with 4 inks is lut[42].
  // Amounts are cut to their low 16 bits.
  const auto levels = [&](Cur k, const XMTPLutInfo* l) {
    uint32_t w = 0;
    for (uint32_t g = 0; g < kXmtpLevels; ++g) {
      if (e == 1) {
        w += W1(k, g);
        continue;
      }
      for (uint32_t ink = 0; ink < n; ++ink) w += W2(k, l->lut[g * n + ink] & 0xFFFF);
    }
    return w;
  };
  uint32_t total = 0;
  if (format == 1) {
    // The 16 bytes before the data are the version, the ink count, the output type, the level
    // count and 8 zero bytes; the first four of those zeros are the checksum field. Four inks give
    // 256 x 4 x 2 = 2048 data bytes and a section size of 2064.
    const uint32_t data = kXmtpLevels * n * 2, fill = Dcm_GetBurySizeAlign4(data);
    total += R3m_WriteSlutHeader(c, 32, 16 + data + fill);
    total += W4(c, 1) + W1(c, n) + W1(c, outputType) + W2(c, kXmtpLevels);
    *hashAt = start + total;
    total += Z(c, 8) + levels(c, XmtpLut(d, 0)) + Z(c, fill);
  } else {
    total += TableSection(
        c, 32, 2, count, kXmtpLevels * inks * e,
        [&](Cur k, uint32_t at, uint32_t* hash) {
          *hash = start + at + 8;
          return W1(k, inks) + W1(k, e) + W1(k, outputType) + W1(k, 0) + W2(k, 0xFFFF) + W2(k, kXmtpLevels) + W4(k, 0);
        },
        [&](Cur k, uint32_t a) { return levels(k, XmtpLut(d, a)); }, hashAt);
  }
  // The grid of a monochrome-photo LUT is the identity, so the area number is not used for the
  // entry data.
  total += TableSection(
      c, 0x20001, 2, count, kXmtpLevels, [&](Cur k, uint32_t, uint32_t*) { return W1(k, 1) + W2(k, kXmtpLevels) + Z(k, 9); },
      [&](Cur k, uint32_t) {
        uint32_t w = 0;
        for (uint32_t g = 0; g < kXmtpLevels; ++g) w += W1(k, g);
        return w;
      },
      nullptr);
  return total;
}

// One SML section: the record of kind 0, area 0 that real output colour k
// carries, which is halftone colour k's (the special tables list a second
// plane of an ink at the same position as the output colour it prints).
uint32_t SmlSection(Cur c, const R3Data* r3, const CgrClrMgr* colours, uint32_t k, uint32_t id) {
  // The entry is kept beside the shared record because the index table, the double gammas and the
  // scale come from it and not from the record.
  const DcsSmlEntry* e = r3->data->sml[0] != nullptr ? r3->data->sml[0][0] : nullptr;
  const SmlColorData* rec = R3s_GetSml(&r3->sml, 0, 0, k);
  if (e == nullptr || e->sml == nullptr || rec == nullptr) return 0;
  const uint32_t dots = rec->dotNum, m = rec->gradNum;
  if (rec->rate == nullptr || dots < 1 || dots > 6 || rec->flags == nullptr) return 0;
  const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(k));
  const uint32_t order = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(k));
  // order indexes the colour and scale arrays below, so a colour without an output position has to
  // stop here.
  if (code == 0xFFFFFFFFu || order >= 32) return 0;
  uint32_t index[256];
  bool translate = false;
  // A translation table is considered when the engine has not corrected the rates and there are
  // 256 levels. If every entry equals v << 8 the table would change nothing, and it is left out.
  if (rec->flags->directCalib == 0 && m == 256) {
    if (Dcs_GetSmlIndexTable(index, e->sml, e->crct, code & 0xFF, colours) != 0) return 0;
    for (uint32_t v = 0; v < 256; ++v) translate = translate || index[v] != (v << 8);
  }
  const bool v3 = r3->sml.format == 3;
  // The fixed fields up to the dot weights take 44 bytes in format 3 and 28 otherwise; a change to
  // either header write below has to change this number too.
  const uint32_t head = v3 ? 44 : 28;
  // Offsets count from the end of the section header. Format 3 with 3 dots and 256 levels puts the
  // rates at 44 + 6 = 50; they take 1536 bytes, so the next part starts at 1586.
  const uint32_t rateOff = head + 2 * dots;
  const uint32_t rateBytes = 2 * dots * m;
  // The printer applies the correction itself when the engine did not.
  const R3CrctData* crct = rec->flags->directCalib == 0 ? &r3->crct : nullptr;
  // The correction parts are measured with a null cursor first, because their offsets stand in the
  // header, ahead of the data.
  const uint32_t idBytes = R3s_WriteCrctIds(nullptr, crct, k);
  const uint32_t coefBytes = R3s_WriteCrctCoefficients(nullptr, crct, k);
  // An offset of 0 marks a part as absent; a real one cannot be 0, since the header comes first.
  const uint32_t idOff = idBytes != 0 ? rateOff + rateBytes : 0;
  const uint32_t coefOff = coefBytes != 0 ? rateOff + rateBytes + idBytes : 0;
  const uint32_t transOff = translate ? rateOff + rateBytes + idBytes + coefBytes : 0;
  // The 516 bytes are the translation table's 4-byte head and 256 two-byte values.
  const uint32_t body = rateOff + rateBytes + idBytes + coefBytes + (translate ? 516 : 0);
  const uint32_t fill = Dcm_GetBurySizeAlign4(body);
  uint32_t n = R3m_WriteSlutHeader(c, id, body + fill);
  if (v3) {
    // The double gammas are the colour's own: a record shared with another
    // colour is equal in its rates only.
    const SmlColorData& own = e->sml->color[order];
    // Without correction data for the entry the scale falls back to kDutyOne.
    n += W4(c, 3) + W1(c, dots) + W1(c, 2) + W1(c, 0) + W1(c, rec->flags->orderType) + W1(c, rec->flags->directCalib) +
         W1(c, rec->flags->addDotRate) + W2(c, own.doubleGamma0) + W2(c, own.doubleGamma255) +
         W2(c, e->crct != nullptr ? e->crct->scale[order] : kDutyOne) + Z(c, 8);
  } else {
    n += W4(c, 2) + W1(c, dots) + W1(c, 2) + W1(c, 0) + Z(c, 1);
  }
  n += W2(c, kSmlFull) + W2(c, m) + W4(c, rateOff) + W4(c, idOff) + W4(c, coefOff) + W4(c, transOff);
  for (uint32_t d = 0; d < dots; ++d) n += W2(c, rec->dotWeight[d] * 10);
  // The record stores its rates level by level. By level, position 1 of a 3-dot, 256-level table
  // is level 0, dot 1; in the other order it is level 1, dot 0, so each dot size forms a run of m
  // values.
  const bool byLevel = !v3 || rec->flags->orderType == 1;
  for (uint32_t i = 0; i < dots * m; ++i) {
    const uint32_t g = byLevel ? i / dots : i % m, d = byLevel ? i % dots : i / m;
    n += W2(c, rec->rate[uint64_t{g} * dots + d]);
  }
  n += R3s_WriteCrctIds(c, crct, k) + R3s_WriteCrctCoefficients(c, crct, k);
  if (translate) {
    n += W2(c, 256) + W1(c, 16) + W1(c, 0);
    for (uint32_t v = 0; v < 256; ++v) n += W2(c, index[v]);
  }
  n += Z(c, fill);
  return n;
}

// True while sizes are only being measured: there is no cursor, or the cursor points nowhere.
bool Counting(Cur c) { return c == nullptr || *c == nullptr; }

// A dither section: the header (4 bytes without an id), the body from
// `body`, zero fill to 4. With id 0xFFFFFFFF and no pointer, the body size.
template <class Body>
uint32_t DitherSection(Cur c, uint32_t id, uint32_t bodyBytes, Body body) {
  // bodyBytes is written into the header before the body runs, so it must match what the body
  // writes.
  const uint32_t fill = Dcm_GetBurySizeAlign4(bodyBytes);
  if (id == 0xFFFFFFFFu && Counting(c)) return bodyBytes + fill;
  uint32_t n = R3m_WriteSlutHeader(c, id, bodyBytes + fill);
  n += body(c);
  return n + Z(c, fill);
}

// The section ids of a colour code: the slot tables, or from the code in
// colour IO format 2; 0 when the code has no slot.
uint32_t SectionId(uint32_t code, bool io2, uint32_t base, uint32_t base2, uint32_t step) {
  // In colour IO format 2 the code is used directly, otherwise its slot is. Code 12 has slot 4, so
  // a dither index section gets 0x40101 + 16 x 4 = 0x40141, or in format 2 0x41101 + 16 x 12 =
  // 0x411C1.
  if (io2) return base2 + step * code;
  const uint32_t s = R3m_ColourSlot(code);
  return s == 0 ? 0 : base + step * s;
}

// A colour without a code is treated as code 0, which R3m_ColourSlot places in slot 4.
uint32_t RealCode(const CgrClrMgr* colours, uint32_t k) {
  const uint32_t code = Cgr_GetRealOutputColorCode(colours, static_cast<int32_t>(k));
  return code == 0xFFFFFFFFu ? 0 : code;
}

// Every real output colour's section of one kind, ids from its real code.
template <class Write>
uint32_t PerRealColour(const CgrClrMgr* colours, uint32_t base, uint32_t base2, uint32_t step, Write write) {
  // A colour without an id, or whose section fails, makes the whole kind return 0. Bytes already
  // written for earlier colours stay in the buffer, so the caller has to drop the block.
  const uint32_t real = Cgr_GetRealOutputColorNum(colours);
  if (real < 1 || real > kR3Colours) return 0;
  const bool io2 = Cgr_GetColorIOFormat(colours) == 2;
  uint32_t total = 0;
  for (uint32_t k = 0; k < real; ++k) {
    const uint32_t id = SectionId(RealCode(colours, k), io2, base, base2, step);
    const uint32_t n = id == 0 ? 0 : write(k, id);
    if (n == 0) return 0;
    total += n;
  }
  return total;
}

// Compares shape, dot weights and rates but not the gammas, which is why SmlSection reads those
// from the colour itself. The counts must be compared first, since they set the length of the
// memory comparison.
bool SameRecord(const SmlColorData& a, const SmlColorData& b) {
  if (a.gradNum != b.gradNum || a.dotNum != b.dotNum) return false;
  for (uint32_t d = 0; d < a.dotNum && d < static_cast<uint32_t>(kSmlDots); ++d)
    if (a.dotWeight[d] != b.dotWeight[d]) return false;
  return std::memcmp(a.rate, b.rate, uint64_t{a.gradNum} * a.dotNum * sizeof(uint32_t)) == 0;
}

}  // namespace

uint32_t R3d_WriteDitherNum(uint8_t** c, const R3DthData* d, uint32_t id) {
  if (d == nullptr || c == nullptr) return 0;
  return DitherSection(c, id, 8, [&](Cur k) { return W4(k, 1) + W1(k, d->count) + Z(k, 3); });
}

// The body is a 16-byte head and two bytes per threshold, so a 16 x 16 matrix takes 16 + 512 = 528
// bytes. A missing matrix gives 0.
uint32_t R3d_WriteDitherMatrix(uint8_t** c, const R3DthData* d, uint32_t n, uint32_t id) {
  if (d == nullptr || n >= d->count || n >= kR3MaxMatrices || c == nullptr || d->matrix[n] == nullptr) return 0;
  const DthMatrix* m = d->matrix[n];
  const uint64_t values = uint64_t{m->sizeH} * m->sizeV;
  // Sizes are not limited, but the section must fit its 32-bit size field.
  if (values > (0xFFFFFFF0u - 16) / 2) return 0;
  return DitherSection(c, id, static_cast<uint32_t>(16 + 2 * values), [&](Cur k) {
    uint32_t w = W4(k, 1) + W2(k, m->sizeH) + W2(k, m->sizeV) + W1(k, m->orderType);
    // The three shift bytes are a kind and one distance: 1 with the vertical shift when the
    // horizontal one is 0, 2 with the horizontal shift when the vertical one is 0. A matrix
    // without any shift goes out as kind 1 with distance 0, and one shifted both ways as three
    // zero bytes.
    if (m->shiftH == 0)
      w += W1(k, 1) + W2(k, m->shiftV);
    else if (m->shiftV == 0)
      w += W1(k, 2) + W2(k, m->shiftH);
    else
      w += Z(k, 3);
    w += Z(k, 4);
    // The stored thresholds in their stored order (row after row).
    if (Counting(k)) return w + static_cast<uint32_t>(2 * values);
    for (uint64_t v = 0; v < values; ++v) w += W2(k, m->thresh[v]);
    return w;
  });
}

// Names the matrix of one colour by its position among the distinct matrices, which is also the q
// that R3ms_CreateSlutDataInfo adds to the matrix section ids.
uint32_t R3d_WriteDitherIndexEveryColor(uint8_t** c, const R3DthData* d, uint32_t area, uint32_t colour,
                                        uint32_t id) {
  if (d == nullptr || c == nullptr || area >= kR3Areas || colour >= kR3Colours) return 0;
  return DitherSection(c, id, 8, [&](Cur k) { return W4(k, 1) + W1(k, d->index[area][colour]) + Z(k, 3); });
}

uint32_t R3d_WriteDitherOffsetEveryColor(uint8_t** c, const R3DthData* d, uint32_t area, uint32_t colour,
                                         uint32_t id) {
  if (d == nullptr || d->offsets == nullptr || c == nullptr || area >= kR3Areas || colour >= kR3Colours) return 0;
  // The stride is kR3Colours for each area, whatever the number of colours in use;
  // R3d_CreateRASTEL3DthData fills the array with the same stride.
  const DthOffset& o = d->offsets[area * kR3Colours + colour];
  return DitherSection(c, id, 8, [&](Cur k) { return W4(k, 1) + W2(k, o.offsetH) + W2(k, o.offsetV); });
}

// Covers the colours of area 0; the step of 16 keeps the ids of neighbouring slots that far apart.
uint32_t R3d_WriteDitherIndex(uint8_t** c, const R3DthData* d, const CgrClrMgr* colours) {
  return PerRealColour(colours, 0x40101, 0x41101, 16,
                       [&](uint32_t k, uint32_t id) { return R3d_WriteDitherIndexEveryColor(c, d, 0, k, id); });
}

uint32_t R3d_WriteDitherOffset(uint8_t** c, const R3DthData* d, const CgrClrMgr* colours) {
  return PerRealColour(colours, 0x50000, 0x51000, 1,
                       [&](uint32_t k, uint32_t id) { return R3d_WriteDitherOffsetEveryColor(c, d, 0, k, id); });
}

// The usual CRC-32 with an all-ones start and a complemented result: the ASCII digits 1 to 9 give
// 0xCBF43926. The return value is a success flag, 1 or 0, and the sum itself goes to out.
uint32_t R3m_CalcHashCrc32(const uint8_t* bytes, uint32_t length, uint32_t* out) {
  if (bytes == nullptr || length == 0 || out == nullptr) return 0;
  uint32_t c = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  *out = ~c;
  return 1;
}

// Writes 8 bytes, or just the 4-byte size when the id is 0xFFFFFFFF. The size leaves out the
// header itself.
uint32_t R3m_WriteSlutHeader(uint8_t** cursor, uint32_t id, uint32_t size) {
  uint32_t n = 0;
  if (id != 0xFFFFFFFFu) n += Dcm_WriteLe4Byte(cursor, id);
  return n + Dcm_WriteLe4Byte(cursor, size);
}

// Slots run from 1 to 17, so 0 is free to mean that the code has none. Code 8, the last in the
// table, gives 17, and code 0 shares slot 4 with code 12.
uint32_t R3m_ColourSlot(uint32_t code) {
  if (code == 0) return 4;
  for (uint32_t s = 0; s < 17; ++s)
    if (kSlotCodes[s] == code) return s + 1;
  return 0;
}

// Fills the dither part of the data: offsets by area and colour, the distinct matrices with the
// index that refers to them, and the section sizes. Each failure has its own code from 1120000 on,
// and 0 means success.
uint32_t R3d_CreateRASTEL3DthData(R3DthData* d, DthAreaData* const* areas, int32_t areaNum, const CgrClrMgr* colours,
                                  MgrMemMgr* mem) {
  if (d == nullptr || areas == nullptr) return 1120000;
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (n < 1 || n > kR3Colours) return 1120001;
  // The index table holds 64 areas.
  if (areaNum > static_cast<int32_t>(kR3Areas)) return 1120005;
  const uint32_t slots = areaNum > 0 ? static_cast<uint32_t>(areaNum) : 1;
  auto* matrices = static_cast<const DthMatrix**>(Mgr_AllocMem(mem, slots * 64 * sizeof(DthMatrix*)));
  if (matrices == nullptr) return 1120002;
  auto* offsets = static_cast<DthOffset*>(Mgr_AllocMem(mem, slots * kR3Colours * sizeof(DthOffset)));
  if (offsets == nullptr) return 1120003;
  // Handed over before it is filled, because the offset writer further down measures through d.
  d->offsets = offsets;
  if (areaNum < 1) return 1120005;
  for (int32_t a = 0; a < areaNum; ++a) {
    const DthAreaData* area = areas[a];
    if (area == nullptr || area->matrices == nullptr || area->offsets == nullptr) return 1120004;
    for (uint32_t k = 0; k < n; ++k) {
      matrices[a * 64 + k] = area->matrices[k];
      offsets[a * kR3Colours + k] = area->offsets[k];
    }
  }
  // The matrices of every area go to the printer, each distinct one once;
  // a halftone colour takes the matrix of its ink's output colour.
  d->count = Dcd_CollectDistinctMatrices(areas, areaNum, n, colours, d->matrix, kR3MaxMatrices, d->index);
  if (d->count == 0) return 1120005;
  // With no target and no id the writer returns the body size alone. A size of 0 means the matrix
  // is missing or too large for a section.
  for (uint32_t q = 0; q < d->count; ++q) {
    uint8_t* none = nullptr;
    d->matrixBytes[q] = R3d_WriteDitherMatrix(&none, d, q, 0xFFFFFFFFu);
    if (d->matrixBytes[q] == 0) return 1120006;
  }
  uint8_t* none = nullptr;
  // Index and offset bodies have a fixed size, so measuring area 0, colour 0 stands for every
  // colour.
  d->indexBytes = R3d_WriteDitherIndexEveryColor(&none, d, 0, 0, 0xFFFFFFFFu);
  if (d->indexBytes == 0) return 1120007;
  d->offsetBytes = R3d_WriteDitherOffsetEveryColor(&none, d, 0, 0, 0xFFFFFFFFu);
  if (d->offsetBytes == 0) return 1120008;
  if (Mgr_FreeMem(mem, matrices) != 0) return 1120009;
  return 0;
}

// The number table runs by kind, then area, then colour: with 2 areas and 4 colours, kind 1, area
// 0, colour 3 is entry (1 x 2 + 0) x 4 + 3 = 11. Anything out of range gives null, which
// SmlSection turns into a failed section.
const SmlColorData* R3s_GetSml(const R3SmlData* sml, uint32_t kind, uint32_t area, uint32_t colour) {
  if (sml == nullptr || sml->number == nullptr || kind >= sml->kinds || area >= sml->areas || colour >= sml->colours)
    return nullptr;
  const uint32_t q = sml->number[(kind * sml->areas + area) * sml->colours + colour];
  return q < sml->count ? &sml->records[q] : nullptr;
}

// Builds one record for each kind, area and halftone colour, and keeps equal ones once, with the
// number table pointing at the kept record. Records are compared after correction, merging and
// splitting, so two colours share one if their finished rates agree.
uint32_t R3s_CreateRASTEL3SmlData(R3SmlData* out, const DcmController* data, uint32_t kinds,
                                  const _QVS_CPR_JOB_SETTING* job, bool xmtp, const CgrClrMgr* colours,
                                  MgrMemMgr* mem) {
  const uint32_t real = Cgr_GetRealOutputColorNum(colours);
  if (real < 1 || real > kR3Colours) return 1130001;
  const uint32_t n = Cgr_GetHalftoneColorNum(colours), lut = Cgr_GetLutColorNum(colours);
  if (n < 1 || n > kR3Colours || lut < 1 || lut > kR3Colours) return 1130004;
  if (out == nullptr || data == nullptr || job == nullptr || kinds < 1 || kinds > kR3SmlKinds || data->count < 1 ||
      data->count > kR3Areas)
    return 1130004;
  // Both arrays are sized for the worst case, in which no two records are equal.
  const uint32_t areas = data->count, all = kinds * areas * n;
  out->kinds = kinds;
  out->areas = areas;
  out->colours = n;
  out->count = 0;
  out->records = static_cast<SmlColorData*>(Mgr_AllocMem(mem, all * sizeof(SmlColorData)));
  out->number = static_cast<uint32_t*>(Mgr_AllocMem(mem, all * sizeof(uint32_t)));
  if (out->records == nullptr || out->number == nullptr) return 1130004;
  for (uint32_t kind = 0; kind < kinds; ++kind) {
    for (uint32_t a = 0; a < areas; ++a) {
      const DcsSmlEntry* e = data->sml[kind] != nullptr ? data->sml[kind][a] : nullptr;
      if (e == nullptr || e->sml == nullptr) return 1130004;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(k));
        const uint32_t order = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(k));
        const uint32_t upper = Cgr_IsV6UpperColor(colours, code);
        // The record is built in the first free slot and counts as kept once out->count moves past
        // it.
        SmlColorData& rec = out->records[out->count];
        if (code == 0xFFFFFFFFu || order >= 32 || Dcs_CopySmlDataEveryColor(&rec, e->sml, order, mem) != 0 ||
            rec.flags == nullptr)
          return 1130004;
        // Rates as the engine corrects them, merged through the XMTP LUT
        // when the printer reads luminance straight.
        if (rec.flags->directCalib == 1) {
          // Correction comes before the luminance merge, and both are skipped unless the record
          // has direct calibration; SmlSection then adds the correction data for the printer to
          // apply. Dot order type 6 skips the merge alone.
          if (Dcs_GetSmlTable(rec.rate, e->crct, e->sml, code & 0xFF, colours) != 0) return 1130004;
          if (xmtp && job->SmlOrderType != 6 &&
              Dcs_MergeXmtpIntoCopy(&rec, e, XmtpLut(data, a), code, order, colours) != 0)
            return 1130004;
        }
        // Added rates go in before the split, so the split works on the final rates.
        if (rec.flags->addDotRate == 1 && Dcs_AddRateSmlDataEveryColor(&rec) != 0) return 1130004;
        if (Dcs_SplitSmlDataEveryColor(&rec, upper) != 0) return 1130004;
        uint32_t q = 0;
        while (q < out->count && !SameRecord(out->records[q], rec)) ++q;
        if (q < out->count) {
          // A duplicate gives back its rate table and the slot is cleared, since the next colour
          // is built in the same slot.
          Mgr_FreeMem(mem, rec.rate);
          rec = SmlColorData{};
        } else {
          ++out->count;
        }
        // q is the position of the earlier equal record, or of the new one if the search ran to
        // the end.
        out->number[(kind * areas + a) * n + k] = q;
      }
    }
  }
  if (out->count == 0) return 1130005;
  // Format 3 selects the longer section header and the choice of rate order in SmlSection.
  out->format = static_cast<uint32_t>(job->SlutSetting4);
  out->orderType = static_cast<uint32_t>(job->SmlOrderType);
  out->directCalib = static_cast<uint32_t>(job->SmlDirectCalib);
  return 0;
}

// Writes the complete block into buffer, or only measures it when buffer is null. Both passes take
// the same path, so their totals agree. Returns 0 as soon as a group fails.
uint32_t R3ms_CreateSlutDataInfo(uint8_t* buffer, const R3Data* r3, const CgrClrMgr* colours) {
  if (r3 == nullptr || r3->data == nullptr || r3->htc == nullptr) return 0;
  uint8_t* cursor = buffer;
  Cur c = &cursor;
  uint32_t total = 0, hashAt = 0;
  const uint32_t mode = r3->htc->colorConvertMode;
  // Convert modes 5 and 6 have no LUT, so their block begins with the dot-rate sections and hashAt
  // stays 0.
  if (mode != 5 && mode != 6) {
    const bool xmtp = r3->htc->lutType == kDclLutXmtp;
    if (!xmtp && r3->htc->lutType != kDclLut3D && r3->htc->lutType != kDclLut4D) return 0;
    const uint32_t g = xmtp ? XmtpLutGroup(c, r3, colours, 0, &hashAt) : LutGroup(c, r3, colours, 0, &hashAt);
    if (g == 0) return 0;
    total += g;
  }
  const uint32_t sml =
      PerRealColour(colours, 0x10000, 0x11000, 1, [&](uint32_t k, uint32_t id) { return SmlSection(c, r3, colours, k, id); });
  if (sml == 0) return 0;
  total += sml;
  const R3DthData& dth = r3->dither;
  uint32_t n = R3d_WriteDitherNum(c, &dth, 0x40000);
  if (n == 0) return 0;
  total += n;
  // Matrix sections are numbered from 0x40010 in the order of the distinct matrices, the order the
  // dither index refers to.
  for (uint32_t q = 0; q < dth.count; ++q) {
    if ((n = R3d_WriteDitherMatrix(c, &dth, q, 0x40010 + q)) == 0) return 0;
    total += n;
  }
  if ((n = R3d_WriteDitherIndex(c, &dth, colours)) == 0) return 0;
  total += n;
  if ((n = R3d_WriteDitherOffset(c, &dth, colours)) == 0) return 0;
  total += n;
  // A header with id 0 and size 0 closes the block and is part of the total.
  total += R3m_WriteSlutHeader(c, 0, 0);
  // A position of 0 can only mean that there is no LUT group, since a section header stands before
  // the field. The sum covers the whole block, closing header included, with its own field still
  // zero; recomputing it needs that field set to zero again.
  if (buffer != nullptr && hashAt != 0) {
    uint32_t crc = 0;
    if (R3m_CalcHashCrc32(buffer, total, &crc) != 1) return 0;
    uint8_t* at = buffer + hashAt;
    if (Dcm_WriteLe4Byte(&at, crc) != 4) return 0;
  }
  return total;
}

// Runs the build steps in the order they depend on each other and returns null if one fails. The
// result keeps pointing at data, so data must outlive it, while the job setting is copied.
template <class B>
R3Data* R3m_CreateRASTEL3Data(const DcmController* data, HtController* htc, const _QVS_CPR_HALFTONE_INFO* halftone,
                              const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem,
                              const RscReadController* rc, RscStrncmpFn strncmpFn) {
  if (data == nullptr || htc == nullptr || halftone == nullptr || job == nullptr) return nullptr;
  auto* r3 = static_cast<R3Data*>(Mgr_AllocMem(mem, sizeof(R3Data)));
  if (r3 == nullptr) return nullptr;
  r3->data = data;
  r3->htc = Htc_GetJobInfo(htc);
  r3->job = *job;
  r3->outputType = halftone->output_type;
  r3->xmtp = CPR_IsIntentXMTP(halftone->intent_type) != 0;
  // Records the code of a failed build step; the plain null returns in this function leave no code
  // of their own.
  const auto fail = [](uint32_t code) {
    ErrorInfo<B>::Set(code);
    return nullptr;
  };
  // A second kind is taken into account when its first area has an entry; the record builder then
  // requires that kind for all areas.
  const uint32_t kinds = data->sml[1] != nullptr && data->sml[1][0] != nullptr ? 2 : 1;
  if (const uint32_t code = R3s_CreateRASTEL3SmlData(&r3->sml, data, kinds, job, r3->xmtp, colours, mem); code != 0)
    return fail(code);
  if (const uint32_t code = R3s_MakeCrctData<B>(&r3->crct, rc, halftone, strncmpFn, data, colours); code != 0)
    return fail(code);
  if (const uint32_t code =
          R3d_CreateRASTEL3DthData(&r3->dither, data->dth, static_cast<int32_t>(data->count), colours, mem);
      code != 0)
    return fail(code);
  const uint32_t size = R3ms_CreateSlutDataInfo(nullptr, r3, colours);
  if (size == 0) return nullptr;
  r3->block = static_cast<uint8_t*>(Mgr_AllocMem(mem, size));
  // A second pass of a different length would mean that the offsets do not fit the data, so the
  // block is refused.
  if (r3->block == nullptr || R3ms_CreateSlutDataInfo(r3->block, r3, colours) != size) return nullptr;
  r3->size = size;
  // The summary: sizes of one section of each kind, measured by the writers.
  _QVS_CPR_SLUT_GENERALVALUE& g = r3->general;
  g.SlutTotalSize = size;
  // 3 stands as long as no LUT is sent; the branches below set 0 for the source table, 1 for the
  // rebuilt one and 2 for a monochrome-photo LUT.
  g.LutKind = 3;
  const ColorCvtLutInfo* first = Lut(data, 0);
  if (r3->htc->colorConvertMode != 5 && r3->htc->colorConvertMode != 6 && first != nullptr) {
    const uint32_t n = Cgr_GetLutColorNum(colours), P = first->precision;
    const bool rebuilt = job->SlutTableType != 0;
    const uint32_t grid = rebuilt ? first->gridCount : first->sourceGridCount;
    const uint64_t pts = Points(grid, first->dimension);
    // Rounds up to a multiple of 4. A 17-step, three-dimensional, one-byte LUT with 4 inks gives
    // 19652 + 28 = 19680 bytes, and 4916 + 28 = 4944 for one colour. The 28 is the version, the
    // 12-byte head, the count, one offset and the area number.
    const auto round4 = [](uint64_t v) { return static_cast<uint32_t>((v + 3) & ~uint64_t{3}); };
    g.Dimension = static_cast<uint8_t>(first->dimension);
    g.LutKind = rebuilt ? 1 : 0;
    g.LutGrid = static_cast<uint16_t>(grid);
    g.LutGridOffset = static_cast<uint16_t>(n * P);
    g.LutElementSize = P;
    g.LutSize = round4(pts * n * P) + 28;
    g.LutSizePerColor = round4(pts * P) + 28;
    g.GridInformationSize = P * first->gridCount + 28;
    const uint32_t bpe = P == 1 ? 2 : 4;
    g.GridTableSize = 4 + (first->gridTableType != 0 ? 256 : first->gridCount) * bpe + 24;
    g.PreTableSize = 4 + 256 * bpe + 24;
  }
  if (r3->htc->colorConvertMode == 4) {
    const uint32_t n = Cgr_GetLutColorNum(colours), e = XmtpElement(r3);
    // Format 1 has a 16-byte head and no area entries; format 2 has the same 28 bytes of overhead
    // as the other LUT tables with one area.
    const uint32_t extra = job->SlutSetting3 == 1 ? 16 : 28;
    g.Dimension = 1;
    g.LutKind = 2;
    g.LutGrid = static_cast<uint16_t>(kXmtpLevels);
    g.LutGridOffset = static_cast<uint16_t>((e == 1 ? 1 : n) * e);
    g.LutElementSize = e;
    g.LutSizePerColor = kXmtpLevels * e + extra;
    g.LutSize = e == 1 ? g.LutSizePerColor : kXmtpLevels * n * e + extra;
    g.GridInformationSize = 284;
  }
  const uint32_t real = Cgr_GetRealOutputColorNum(colours);
  // Any id except 0xFFFFFFFF gives the 8-byte header that is taken off here. These sections were
  // written into the block above, so none of them returns 0 and the subtraction cannot wrap.
  for (uint32_t i = 0; i < real && i < 32; ++i) g.SmlSizePerColor[i] = SmlSection(nullptr, r3, colours, i, 1) - 8;
  g.DitherNum = static_cast<uint16_t>(r3->dither.count);
  g.DitherSize = r3->dither.matrixBytes;
  g.DitherOffsetSizePerColor = r3->dither.offsetBytes;
  g.DitherIndexSizePerColor = r3->dither.indexBytes;
  // The controller receives the conversion data last, after everything else has succeeded, and
  // only when the job asks for a LUT.
  if (r3->htc->needLut == 1 && Htc_SetColorCvtData(htc, data) != 0) return nullptr;
  return r3;
}

// Copies the summary out; 1150000 means no destination and 1150001 no data.
uint32_t R3m_GetSlutGeneralValue(const R3Data* r3, _QVS_CPR_SLUT_GENERALVALUE* out) {
  if (out == nullptr) return 1150000;
  if (r3 == nullptr) return 1150001;
  *out = r3->general;
  return 0;
}

// Hands out the block itself and not a copy, so it stays valid only as long as the data's own
// memory does.
uint32_t R3m_GetSlut(const R3Data* r3, uint8_t** block, uint32_t* size) {
  if (block == nullptr || size == nullptr) return 1160000;
  if (r3 == nullptr || r3->block == nullptr) return 1160001;
  *block = r3->block;
  *size = r3->size;
  return 0;
}

uint32_t R3l_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index) {
  return Dcl_FillCreateLutParam(param, lutParser, adjustmentParser, job, index, {1110001, 1110002, 1110003, 0, true});
}

// Copies the job's table choices into a finished LUT; LutGroup later reads gridTableType to decide
// between the direct and the rebuilt grid table. Monochrome-photo entries leave before the cast
// because they hold a different struct.
uint32_t R3l_AfterCreatelut(DclLutEntry* entry, const RscLutParser*, const DclLutCreateParam*, const DclLutJob* job,
                            uint32_t) {
  if (entry == nullptr || job == nullptr || job->jobSetting == nullptr) return 1110030;
  if (entry->type == kDclLutXmtp || entry->lut == nullptr) return 0;
  auto* info = static_cast<ColorCvtLutInfo*>(entry->lut);
  info->tableType = static_cast<uint32_t>(job->jobSetting->SlutTableType);
  info->gridTableType = static_cast<uint32_t>(job->jobSetting->GridTableType);
  return 0;
}

const DclFamilyHooks kR3lHooks{&R3l_GetCreateLutParam, &R3l_AfterCreatelut};

// The template's body is in this source file, so the build variant that callers use has to be
// instantiated here for them to link.
template R3Data* R3m_CreateRASTEL3Data<CprBuild>(const DcmController*, HtController*, const _QVS_CPR_HALFTONE_INFO*,
                                                 const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*,
                                                 const RscReadController*, RscStrncmpFn);

}  // namespace zr::hte
