/*
 * Builds each resource as a byte vector that grows from front to back, the Add helpers appending
 * little-endian values. Where a table of offsets comes before its data, the writer either computes
 * the positions beforehand, as the area lists do, or reserves the space and patches it later, as
 * WriteLutRes and WriteCfgRes do. Offsets count from the start of the resource. A LUT resource
 * takes two steps: the tag functions build bodies, then WriteLutRes places them. Counts come from
 * the vectors and are narrowed to their field, so callers must keep them in range and consistent.
 */
#include "testkit/engine/LutCfgResWriter.h"

#include <cstring>

namespace zr::testkit {

namespace {

void Add8(Bytes& b, uint8_t v) { b.push_back(v); }
void Add16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
  Add16(b, static_cast<uint16_t>(v));
  Add16(b, static_cast<uint16_t>(v >> 16));
}
// An element size other than 2 stores just the low byte of each value, so 0x0123 would become
// 0x23.
void AddValues(Bytes& b, const std::vector<uint16_t>& v, int elem) {
  for (uint16_t x : v) elem == 2 ? Add16(b, x) : Add8(b, static_cast<uint8_t>(x));
}
// Element by element: GCC 12 misreports a range insert here at -O3.
void AddBytes(Bytes& b, const std::vector<uint8_t>& v) {
  for (uint8_t x : v) b.push_back(x);
}

// The common area-list head: 8 bytes of signature field, format 1, table at 16.
Bytes AreaListHead(const uint8_t* head8) {
  Bytes b(head8, head8 + 8);
  Add32(b, 1);
  Add32(b, 16);
  return b;
}

}  // namespace

Bytes WriteLutRes(const std::vector<LutTag>& tags, const char* version) {
  Bytes b(24, 0);
  b[0] = 'Z';
  b[1] = 'R';
  b[14] = '3';
  b[15] = '5';
  std::memcpy(b.data() + 16, version, 4);
  PutLe32(b, 20, static_cast<uint32_t>(tags.size()));
  // The whole directory is reserved before the first tag, because b.size() serves below as the
  // offset of the tag about to be appended.
  b.resize(24 + 8 * tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    std::memcpy(b.data() + 24 + 8 * i, tags[i].name.data(), 4);
    // The offset points at the name repeated in front of the body, not at the body. With two tags
    // the directory ends at 40, so the first offset is 40; if that body has 6 bytes, the second is
    // 40 + 4 + 6 = 50.
    PutLe32(b, 24 + 8 * i + 4, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), tags[i].name.begin(), tags[i].name.begin() + 4);
    b.insert(b.end(), tags[i].body.begin(), tags[i].body.end());
  }
  return b;
}

// The value count is not stored or checked: a full table needs axis.size() to the power of dim,
// times the number of codes. Three axes of 17 points and four inks take 4913 * 4 = 19652 values.
LutTag LutColorTag(const char* name, uint8_t dim, const std::vector<uint8_t>& codes,
                   const std::vector<uint16_t>& axis, const std::vector<uint16_t>& lut, int elem) {
  LutTag t{name, {}};
  Add8(t.body, dim);
  Add8(t.body, static_cast<uint8_t>(codes.size()));
  Add8(t.body, 0);
  for (int k = 0; k < dim; ++k) Add8(t.body, static_cast<uint8_t>(axis.size()));
  AddBytes(t.body, codes);
  for (int k = 0; k < dim; ++k) AddValues(t.body, axis, elem);
  AddValues(t.body, lut, elem);
  return t;
}

// Unlike a colour table, a mono body has no ink codes, just their number.
LutTag LutMonoTag(const char* name, uint8_t inks, const std::vector<uint16_t>& axis,
                  const std::vector<uint16_t>& lut, int elem) {
  LutTag t{name, {}};
  Add8(t.body, 1);
  Add8(t.body, inks);
  Add8(t.body, 0);
  Add8(t.body, static_cast<uint8_t>(axis.size()));
  AddValues(t.body, axis, elem);
  AddValues(t.body, lut, elem);
  return t;
}

// "egry" and "xmtp" share their head: dimension, code count, a free byte,
// the grid count (one byte in "egry", two in "xmtp"), gamma, a free byte, the
// maximum code, two free bytes, then codes, 8-bit grid and 16-bit values.
LutTag GrayLikeTag(const char* name, uint8_t dim, bool wideGrid, const std::vector<uint8_t>& codes, int16_t gamma,
                   uint8_t maxCode, const std::vector<uint8_t>& axis, const std::vector<uint16_t>& lut) {
  LutTag t{name, {}};
  Add8(t.body, dim);
  Add8(t.body, static_cast<uint8_t>(codes.size()));
  Add8(t.body, 0);
  // The wider count moves everything behind it: gamma starts at body byte 4 in "egry" and at byte
  // 5 in "xmtp".
  wideGrid ? Add16(t.body, static_cast<uint16_t>(axis.size())) : Add8(t.body, static_cast<uint8_t>(axis.size()));
  Add16(t.body, static_cast<uint16_t>(gamma));
  Add8(t.body, 0);
  Add8(t.body, maxCode);
  Add16(t.body, 0);
  AddBytes(t.body, codes);
  // The axis is written once whatever dim is, whereas LutColorTag repeats it for each dimension.
  AddBytes(t.body, axis);
  AddValues(t.body, lut, 2);
  return t;
}

LutTag LutGrayTag(const std::vector<uint8_t>& codes, int16_t gamma, uint8_t maxCode,
                  const std::vector<uint8_t>& axis, const std::vector<uint16_t>& lut) {
  return GrayLikeTag("egry", 1, false, codes, gamma, maxCode, axis, lut);
}

LutTag LutGammaTag(const char* name, const std::vector<int16_t>& values) {
  LutTag t{name, {}};
  for (int16_t v : values) Add16(t.body, static_cast<uint16_t>(v));
  return t;
}

LutTag LutInkDutyTag(const std::vector<uint8_t>& codes, const std::vector<uint16_t>& duties) {
  LutTag t{"inkd", {}};
  Add8(t.body, 0);
  Add8(t.body, static_cast<uint8_t>(codes.size()));
  AddBytes(t.body, codes);
  AddValues(t.body, duties, 2);
  return t;
}

LutTag LutXmtpTag(uint8_t dim, const std::vector<uint8_t>& codes, int16_t gamma, uint8_t maxCode,
                  const std::vector<uint8_t>& axis, const std::vector<uint16_t>& lut) {
  return GrayLikeTag("xmtp", dim, true, codes, gamma, maxCode, axis, lut);
}

// Entries are stored field by field, not one after another: all types, the ranges, all tone
// values, then all rates. The number of ranges and the lengths of the tone and rate lists are not
// written, so they have to fit controlCount and the fixed rate length.
LutTag LutCtcnTag(uint8_t controlCount, uint8_t rateUnit, const std::vector<std::pair<int16_t, int16_t>>& ranges,
                  const std::vector<CtcnEntry>& entries) {
  LutTag t{"ctcn", {}};
  Add8(t.body, static_cast<uint8_t>(entries.size()));
  Add8(t.body, 0);
  Add8(t.body, controlCount);
  Add8(t.body, rateUnit);
  for (const CtcnEntry& e : entries) Add8(t.body, e.type);
  for (const auto& [max, min] : ranges) {
    Add16(t.body, static_cast<uint16_t>(max));
    Add16(t.body, static_cast<uint16_t>(min));
  }
  for (const CtcnEntry& e : entries)
    for (int16_t v : e.tone) Add16(t.body, static_cast<uint16_t>(v));
  for (const CtcnEntry& e : entries)
    for (int16_t v : e.rate) Add16(t.body, static_cast<uint16_t>(v));
  return t;
}

Bytes WriteLutAreaList(const std::vector<LutArea>& areas) {
  static constexpr uint8_t kHead[8] = {'z', 'r', 0, 0, 0, 0, 0, 0};
  Bytes b = AreaListHead(kHead);
  Add32(b, static_cast<uint32_t>(areas.size()));
  // Entries differ in length, so a running position is kept. Two areas with 3 and 0 grid values:
  // the table ends at 20 + 8 = 28, the first entry is at 28 and takes 4 + 12 bytes, the second is
  // at 44.
  size_t at = b.size() + 4 * areas.size();
  for (const LutArea& a : areas) {
    Add32(b, static_cast<uint32_t>(at));
    at += 4 + 4 * a.grid.size();
  }
  for (const LutArea& a : areas) {
    Add16(b, static_cast<uint16_t>(a.lutId));
    Add16(b, static_cast<uint16_t>(a.grid.size()));
    for (uint32_t v : a.grid) Add32(b, v);
  }
  return b;
}

Bytes WriteDthAreaList(bool offsetList, const std::vector<int16_t>& ids) {
  static constexpr uint8_t kDither[8] = {0, 0, 0, 0, 0xFC, 0xF9, 0x2E, 0xA2};
  static constexpr uint8_t kOffset[8] = {0, 0, 0, 0, 0xE7, 0xCB, 0x0D, 0xA1};
  Bytes b = AreaListHead(offsetList ? kOffset : kDither);
  Add32(b, static_cast<uint32_t>(ids.size()));
  const size_t first = b.size() + 4 * ids.size();
  // Three identifiers give a table that ends at 20 + 12 = 32, and offsets 32, 34 and 36.
  for (size_t i = 0; i < ids.size(); ++i) Add32(b, static_cast<uint32_t>(first + 2 * i));
  for (int16_t id : ids) Add16(b, static_cast<uint16_t>(id));
  return b;
}

// Takes up to 255 numbers, since their count is a single byte.
Bytes WriteDthSwitch(uint8_t form, uint8_t areas, const std::vector<uint16_t>& numbers) {
  Bytes b = {0, 0, 0, 0, 0xFC, 0xF9, 0x2E, 0xB8, form, static_cast<uint8_t>(numbers.size()), areas, 0, 0, 0, 0, 0};
  if (form == 2) Add32(b, 20);
  AddValues(b, numbers, 2);
  return b;
}

Bytes WriteCfgRes(int16_t format, const std::vector<CfgName>& micro, const std::vector<CfgName>& inkSet,
                  const std::vector<CfgMode>& modes, const std::vector<CfgBlock>& blocks) {
  Bytes b = {0x48, 0x4C, 0x3C, 0x63, 0, 0, 0, 0};
  Add16(b, static_cast<uint16_t>(format));
  // Zero fill up to 28 reserves the three table offsets, which are patched as each table's
  // position becomes known.
  b.resize(28, 0);
  // Patches the offset at `field`, then appends a count byte and, per name, a length byte, the
  // text without a terminator and the value. Count and lengths therefore stop at 255.
  auto names = [&b](size_t field, const std::vector<CfgName>& list) {
    PutLe32(b, field, static_cast<uint32_t>(b.size()));
    Add8(b, static_cast<uint8_t>(list.size()));
    for (const CfgName& n : list) {
      Add8(b, static_cast<uint8_t>(n.text.size()));
      b.insert(b.end(), n.text.begin(), n.text.end());
      Add8(b, n.value);
    }
  };
  names(16, micro);
  names(20, inkSet);
  PutLe32(b, 24, static_cast<uint32_t>(b.size()));
  Add8(b, static_cast<uint8_t>(modes.size()));
  const size_t table = b.size();
  // The mode table stands before the blocks but holds their offsets, so it is reserved here and
  // filled after the blocks are written.
  b.resize(table + 8 * modes.size(), 0);
  std::vector<uint32_t> blockAt;
  for (const CfgBlock& k : blocks) {
    blockAt.push_back(static_cast<uint32_t>(b.size()));
    Add8(b, k.slots);
    Add8(b, k.perSlot);
    AddValues(b, k.ids, format == 3 ? 2 : 1);
  }
  for (size_t i = 0; i < modes.size(); ++i) {
    const CfgMode& m = modes[i];
    const size_t e = table + 8 * i;
    b[e] = m.outputType;
    b[e + 1] = m.bitsPerColor;
    b[e + 2] = m.micro;
    b[e + 3] = m.inkSet;
    // Modes may name the same block and then share its offset. An index past the last block writes
    // 0, which gives a mode without a block.
    PutLe32(b, e + 4, m.block < blockAt.size() ? blockAt[m.block] : 0);
  }
  return b;
}

Bytes WriteCalibTable(const std::vector<CalibCurve>& curves) {
  Bytes b(128, 0);
  // A curve takes 256 * 2 = 512 bytes, so two curves make a total of 128 + 1024 = 1152.
  PutLe32(b, 0, static_cast<uint32_t>(128 + 512 * curves.size()));
  PutLe16(b, 8, 400);
  PutLe32(b, 16, 256);
  PutLe32(b, 20, 12);
  PutLe32(b, 24, static_cast<uint32_t>(curves.size()));
  // Twelve directory entries of 8 bytes fill 32 to 128 exactly; one more would land in the first
  // curve. Curves beyond the twelfth are still counted and appended, but have no entry.
  for (size_t i = 0; i < curves.size() && i < 12; ++i) {
    PutLe32(b, 32 + 8 * i, static_cast<uint32_t>(128 + 512 * i));
    PutLe32(b, 32 + 8 * i + 4, curves[i].colorCode);
  }
  for (const CalibCurve& c : curves) {
    // Short curves are padded with zeros and long ones cut, because the directory offsets rely on
    // a stride of exactly 512 bytes.
    for (size_t k = 0; k < 256; ++k) Add16(b, static_cast<uint16_t>(k < c.values.size() ? c.values[k] : 0));
  }
  return b;
}

Bytes WriteUserLut(uint8_t inks, uint8_t valueSize, const std::vector<std::vector<uint16_t>>& entries) {
  Bytes b = {inks, valueSize};
  Add16(b, static_cast<uint16_t>(entries.size()));
  // Entry lengths are not stored; a reader has only the ink count and value size to tell where an
  // entry ends.
  for (const auto& e : entries) AddValues(b, e, valueSize == 2 ? 2 : 1);
  return b;
}

}  // namespace zr::testkit
