// Writers of the engine's LUT resources and area lists, dither area lists and
// switch resources, configuration resources, calibration tables and user
// LUTs, for tests and fuzz seeds. They lay the data out the way the engine
// reads it, little-endian, tables right behind their headers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/engine/EngineResWriter.h"

namespace zr::testkit {

// ---- LUT resources ----------------------------------------------------------

// One tag: its four-character name and the bytes after the name.
struct LutTag {
  std::string name;
  Bytes body;
};
// "ZR", the version digits at 16, the tag count at 20, the directory at 24,
// then the tags in order.
Bytes WriteLutRes(const std::vector<LutTag>& tags, const char* version = "5100");

// Colour table ("clut" elem 1, "wlut" elem 2): dimension, ink count, one
// grid count per axis, the codes, `dim` copies of `axis`, then `lut`
// (values of `elem` bytes each).
LutTag LutColorTag(const char* name, uint8_t dim, const std::vector<uint8_t>& codes,
                   const std::vector<uint16_t>& axis, const std::vector<uint16_t>& lut, int elem);
// Mono table ("mlut", "wmlt"): dimension 1, ink count, grid count, the
// points and the values.
LutTag LutMonoTag(const char* name, uint8_t inks, const std::vector<uint16_t>& axis,
                  const std::vector<uint16_t>& lut, int elem);
// "egry": unit size = codes, 8-bit grid, 16-bit values.
LutTag LutGrayTag(const std::vector<uint8_t>& codes, int16_t gamma, uint8_t maxCode,
                  const std::vector<uint8_t>& axis, const std::vector<uint16_t>& lut);
// "cdbg", "mdbg" (two values) or "gama" (one value).
LutTag LutGammaTag(const char* name, const std::vector<int16_t>& values);
// "inkd": codes and their duties.
LutTag LutInkDutyTag(const std::vector<uint8_t>& codes, const std::vector<uint16_t>& duties);
// "xmtp": dimension, codes, 16-bit grid count, gamma, maximum code, 8-bit grid, values.
LutTag LutXmtpTag(uint8_t dim, const std::vector<uint8_t>& codes, int16_t gamma, uint8_t maxCode,
                  const std::vector<uint8_t>& axis, const std::vector<uint16_t>& lut);
struct CtcnEntry {
  uint8_t type;
  std::vector<int16_t> tone;  // control-count values
  std::vector<int16_t> rate;  // six values
};
// "ctcn": ranges as {max, min}.
LutTag LutCtcnTag(uint8_t controlCount, uint8_t rateUnit, const std::vector<std::pair<int16_t, int16_t>>& ranges,
                  const std::vector<CtcnEntry>& entries);

struct LutArea {
  int16_t lutId;
  std::vector<uint32_t> grid;  // rebuild grid
};
// "zr", format 1, area table at 16, then the entries.
Bytes WriteLutAreaList(const std::vector<LutArea>& areas);

// ---- dither area lists and switches ----------------------------------------

// Dither area list (offsetList false) or dither-offset area list: format 1,
// area table at 16, then the identifiers.
Bytes WriteDthAreaList(bool offsetList, const std::vector<int16_t>& ids);
// Switch resource: form 1 (table at 16) or form 2 (table offset at 16,
// table at 20).
Bytes WriteDthSwitch(uint8_t form, uint8_t areas, const std::vector<uint16_t>& numbers);

// ---- configuration ---------------------------------------------------------

struct CfgName {
  std::string text;
  uint8_t value;
};
struct CfgMode {
  uint8_t outputType, bitsPerColor, micro, inkSet;
  uint32_t block;  // index into the blocks
};
struct CfgBlock {
  uint8_t slots;
  uint8_t perSlot;
  std::vector<uint16_t> ids;  // slots x perSlot identifiers
};
// Signature, format (3: 2-byte identifiers, 2: 1-byte), the three table
// offsets at 16, then micro names, ink-set names, modes and blocks.
Bytes WriteCfgRes(int16_t format, const std::vector<CfgName>& micro, const std::vector<CfgName>& inkSet,
                  const std::vector<CfgMode>& modes, const std::vector<CfgBlock>& blocks);

// ---- calibration table and user LUT ----------------------------------------

struct CalibCurve {
  uint32_t colorCode;
  std::vector<int16_t> values;  // 256
};
// Format 400, 256 values, 12 slots, directory at 32, curves from 128.
Bytes WriteCalibTable(const std::vector<CalibCurve>& curves);
// Ink count, value size, entry count, then the values.
Bytes WriteUserLut(uint8_t inks, uint8_t valueSize, const std::vector<std::vector<uint16_t>>& entries);

}  // namespace zr::testkit
