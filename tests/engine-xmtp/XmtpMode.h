// A monochrome-photo print mode of the 32-colour engine on the fake host:
// the generated colour mode with an "xmtp" document type, a LUT resource that
// holds the XMTP record (256 levels, four inks), its ink duty and colour-tone
// control, and a plain 16 x 16 dither. Shared by the job tests and the job
// fuzz target.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/IndexTextWriter.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/LutCfgResWriter.h"

namespace zr::hte::xmtpmode {

using testkit::Bytes;

inline constexpr int32_t kXmtpIntent = 7;
inline constexpr uint32_t kLutCodes[4] = {1, 2, 3, 0};  // LUT order of output type 1

// Ink k of level r: a rising amount whose level and fraction both vary.
inline uint32_t LutValue(uint32_t r, uint32_t k) { return std::min(65280u, r * (160 + 37 * k) + (r * r * 11) % 200); }
// Threshold of dither cell (row, column).
inline uint32_t Threshold(uint32_t row, uint32_t col) { return ((row * 16 + col) * 2399) % 1021; }
// Dot d of an SML level (as the rising SML colour of the job kit).
inline int32_t Rate(uint32_t g, uint32_t d) { return static_cast<int32_t>(g * (2 + d)); }

inline std::string Index(const char* dg0 = "100", const char* dg255 = "100") {
  testkit::IndexText t;
  t.columns = testkit::StandardIndexColumns();
  t.modes.push_back(testkit::IndexModeLine(
      {{"CMM-ID", "10"}, {"INK-ID", "20"}, {"cSMB-ID", "30"}, {"mSMB-ID", "31"}, {"SMB-ID", "0"},
       {"bSMB-ID", "0"}, {"ubec_dither", "40"}, {"ubec_vinfo", "41"}, {"ink_set", "3_CMYK"}, {"Micro", "M4"},
       {"Halftone", "dither"}, {"media", "plain"}, {"H-RES", "600"}, {"V-RES", "600"}, {"DocType", "xmtp"},
       {"subType", "0"}, {"OUT_BIT", "2"}, {"cDbG0", dg0}, {"cDbG255", dg255}, {"mDbg0", "100"},
       {"mDbg255", "100"}},
      t.columns));
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text", "d3", "d4", "d5", "d6", "xmtp"};
  t.monoDocTypes = {"photo", "graphics"};
  return t.Build();
}

inline Bytes XmtpLutRes(size_t rows = 256) {
  std::vector<uint8_t> axis;
  std::vector<uint16_t> table;
  for (uint32_t r = 0; r < rows; ++r) {
    axis.push_back(static_cast<uint8_t>(r));
    for (uint32_t k = 0; k < 4; ++k) table.push_back(static_cast<uint16_t>(LutValue(r, k)));
  }
  std::vector<testkit::CtcnEntry> tone;
  for (uint8_t type : {1, 2, 3}) tone.push_back({type, {-40, -10, 10, 40}, {5, -5, 0, -3, 8, -8}});
  return testkit::WriteLutRes({testkit::LutXmtpTag(1, {1, 2, 3, 0}, 220, 3, axis, table),
                               testkit::LutInkDutyTag({20}, {1000}),
                               testkit::LutCtcnTag(4, 1, {{75, -75}, {75, -75}, {75, -75}}, tone)});
}

// The resources of an XMTP mode over other inks: an XMTP LUT of the inks
// `lutCodes` (LUT order) whose ink k at level r is value(r, k), its ink duty
// and colour-tone control, and per output colour (`outputCodes`) a rate row,
// a rising SML colour with the double gammas dg0 and dg255 and a dither
// offset entry.
template <class Value>
std::map<int, Bytes> InkSetResources(const std::vector<uint8_t>& lutCodes, const std::vector<int16_t>& outputCodes,
                                     Value value, uint16_t dg0 = 100, uint16_t dg255 = 100) {
  std::vector<uint8_t> axis;
  std::vector<uint16_t> table;
  for (uint32_t r = 0; r < 256; ++r) {
    axis.push_back(static_cast<uint8_t>(r));
    for (uint32_t k = 0; k < lutCodes.size(); ++k) table.push_back(static_cast<uint16_t>(value(r, k)));
  }
  std::vector<testkit::CtcnEntry> tone;
  for (uint8_t type : {1, 2, 3, 4, 5}) tone.push_back({type, {-40, -10, 10, 40}, {5, -5, 0, -3, 8, -8}});
  testkit::RateRes rate;
  rate.columns = 1;
  testkit::SmlRes sml{256, {}};
  for (int16_t code : outputCodes) {
    rate.rows.push_back({code, {{0, 0, 255, 255}}});
    sml.colors.push_back(testkit::RisingSmlColor(static_cast<uint8_t>(code), dg0, dg255));
  }
  return {{10, testkit::WriteLutRes({testkit::LutXmtpTag(1, lutCodes, 220, 3, axis, table),
                                     testkit::LutInkDutyTag({20}, {1000}),
                                     testkit::LutCtcnTag(4, 1, {{75, -75}, {75, -75}, {75, -75}}, tone)})},
          {20, testkit::WriteRateRes(rate)},
          {30, testkit::WriteSmlRes(sml)},
          {41, testkit::WriteDitherOffset(
                   1, std::vector<testkit::DitherOffsetEntry>(outputCodes.size(), {0, 1, 0, 0, 1, 0}))}};
}

inline std::map<int, Bytes> XmtpMode() {
  std::map<int, Bytes> r = testkit::CprModeResources();
  const std::string index = Index();
  r[0] = Bytes(index.begin(), index.end());
  r[10] = XmtpLutRes();
  testkit::PlainDither d{16, 16, false, 0, 1, {}};
  for (uint32_t i = 0; i < 256; ++i) d.thresholds.push_back(static_cast<uint16_t>(Threshold(i / 16, i % 16)));
  r[40] = testkit::WritePlainDither(d);
  r[41] = testkit::WriteDitherOffset(1, std::vector<testkit::DitherOffsetEntry>(4, {0, 1, 0, 0, 1, 0}));
  return r;
}

}  // namespace zr::hte::xmtpmode
