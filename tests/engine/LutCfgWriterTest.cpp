/*
 * Calls each resource writer with plain values and compares the bytes it returns, as hex text,
 * with a hand-written fixture, so that a change of field order, width or padding shows up as a
 * differing string.
 */
#include <gtest/gtest.h>

#include "testkit/engine/LutCfgResWriter.h"
#include "tests/engine/LutCfgFixtures.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::testkit {
namespace {

using testhex::FromHex;
using testhex::ToHex;
namespace fx = hte::fixtures;

struct WriterCase {
  const char* what;
  Bytes written;
  const char* hex;
};

TEST(LutCfgWriterTest, WritersMatchHandWrittenBytes) {
  // The fixture holds just the head, so the full size is checked before the table is cut to its
  // first 40 bytes.
  Bytes calib = WriteCalibTable({{3, std::vector<int16_t>(256, -1)}});
  ASSERT_EQ(calib.size(), 640u);
  calib.resize(40);
  const WriterCase cases[] = {
      {"LUT area list", WriteLutAreaList({{5, {16, 255}}, {6, {0, 128}}}), fx::kLutAreaListTwo},
      {"LUT resource", WriteLutRes({LutColorTag("clut", 3, {0}, {0, 255}, {0, 1, 2, 3, 4, 5, 6, 7}, 1)}),
       fx::kLutOneClut},
      {"dither area list", WriteDthAreaList(false, {40, 41}), fx::kDthAreaListTwo},
      {"dither switch", WriteDthSwitch(2, 1, {7, 8}), fx::kDthSwitchForm2},
      {"configuration", WriteCfgRes(2, {{"M4", 1}}, {{"3_CMYK", 2}}, {{4, 2, 1, 255, 0}}, {{2, 2, {255, 7, 9, 255}}}),
       fx::kCfgOneMode},
      {"calibration head", calib, fx::kCalibHeadOneCurve},
      {"user LUT", WriteUserLut(2, 0, {{10, 20}, {30, 40}}), fx::kUserLutTwo},
  };
  // Passing the fixture through FromHex and ToHex drops its spacing before the comparison.
  for (const WriterCase& c : cases) EXPECT_EQ(ToHex(c.written), ToHex(FromHex(c.hex))) << c.what;
}

}  // namespace
}  // namespace zr::testkit
