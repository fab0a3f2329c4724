// A six-colour monochrome-photo (XMTP) print mode of the 16-colour build on
// the fake host (output type 3, LUT order 1 4 2 5 3 0): an XMTP LUT of rising
// amounts, identity rates, rising SML colours and the plain 16 x 16 dither.
// Shared by the XMTP tests and the band benchmark.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine-xmtp/XmtpMode.h"

namespace zr::hte::q8test {

// Row sums stay under the ink limit of the resource (1000/255 of 65280).
inline uint32_t SixValue(uint32_t r, uint32_t k) { return std::min(65280u, r * (100 + 15 * k) + (r * 7) % 90); }

// The six-colour XMTP LUT resource whose ink k at level r is value(r, k),
// with a colour double-gamma tag when `dbg` names its two values.
template <class Value>
Bytes SixColourXmtpLut(Value value, const std::vector<int16_t>& dbg = {}) {
  std::vector<uint8_t> axis;
  std::vector<uint16_t> table;
  for (uint32_t r = 0; r < 256; ++r) {
    axis.push_back(static_cast<uint8_t>(r));
    for (uint32_t k = 0; k < 6; ++k) table.push_back(static_cast<uint16_t>(value(r, k)));
  }
  std::vector<testkit::CtcnEntry> tone;
  for (uint8_t type : {1, 2, 3, 4, 5}) tone.push_back({type, {-40, -10, 10, 40}, {5, -5, 0, -3, 8, -8}});
  std::vector<testkit::LutTag> tags = {testkit::LutXmtpTag(1, {1, 4, 2, 5, 3, 0}, 220, 3, axis, table),
                                       testkit::LutInkDutyTag({20}, {1000}),
                                       testkit::LutCtcnTag(4, 1, {{75, -75}, {75, -75}, {75, -75}}, tone)};
  if (!dbg.empty()) tags.push_back(testkit::LutGammaTag("cdbg", dbg));
  return testkit::WriteLutRes(tags);
}

inline void UseSixColourXmtpMode(testkit::FakeEngineHost& host, _QVS_HALFTONE_INFO& ht) {
  ModeLine mode = PhotoMode();
  mode["DocType"] = "xmtp";
  host.SetResourceText(0, IndexOf({mode}));
  host.SetResource(10, SixColourXmtpLut(SixValue));
  testkit::RateRes rate;
  rate.columns = 1;
  for (int16_t code : {1, 2, 3, 0, 4, 5}) rate.rows.push_back({code, {{0, 0, 255, 255}}});
  host.SetResource(20, testkit::WriteRateRes(rate));
  testkit::SmlRes sml{256, {}};
  for (uint8_t code : {1, 2, 3, 0, 4, 5}) sml.colors.push_back(testkit::RisingSmlColor(code));
  host.SetResource(30, testkit::WriteSmlRes(sml));
  std::map<int, Bytes> res = xmtpmode::XmtpMode();
  host.SetResource(40, res[40]);
  host.SetResource(41, testkit::WriteDitherOffset(1, std::vector<testkit::DitherOffsetEntry>(6, {0, 1, 0, 0, 1, 0})));
  ht.output_type = 3;
  ht.intent_type = 7;
}

}  // namespace zr::hte::q8test
