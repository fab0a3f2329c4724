// The resource writers against resources written out by hand, byte for byte,
// so that the writers and the parsers cannot share one misreading of a layout.
#include <gtest/gtest.h>

#include "testkit/engine/EngineResWriter.h"
#include "tests/engine/EngineResFixtures.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::testkit {
namespace {

using testhex::FromHex;
using testhex::ToHex;

struct Fixture {
  const char* what;
  Bytes written;
  const char* hex;
};

TEST(EngineResWriterTest, WritersMatchHandWrittenResources) {
  namespace f = hte::fixtures;
  const Fixture fixtures[] = {
      {"rate change, one area", WriteRateChgRes({{1, 0, 1, 7}}), f::kRateChgOneArea},
      {"rate, one row and column", WriteRateRes({-2, 1, 1, {{3, {{0, 100, 255, 200}}}}}), f::kRateOnePair},
      {"SML change, two areas", WriteSmlChgRes(1, {5, -1}), f::kSmlChgTwoAreas},
      {"SML, one colour", WriteSmlRes({2, {{4, 4080, {-15, 25}, 100, 200, {10, 20, 30, 40}}}}), f::kSmlOneColor},
      {"plain dither, packed 12-bit", WritePlainDither({2, 1, true, 0, 1, {0x123, 0x456}}), f::kDither12Bit},
      {"plain dither, 16-bit", WritePlainDither({1, 2, false, 4, 0, {0x0FF0, 0x0001}}), f::kDither16Bit},
      {"UBEC dither", WriteUbecDither({4, 2, 4, 2, 8, 0, -2, {0x0000, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777}}),
       f::kDitherUbec},
      {"dither offset", WriteDitherOffset(1, {{3, 4, 1, 1, 2, 0}, {0, 0, 0, 2, 1, 5}}), f::kDitherOffsetTwo},
  };
  for (const Fixture& f : fixtures) EXPECT_EQ(ToHex(f.written), ToHex(FromHex(f.hex))) << f.what;
}

}  // namespace
}  // namespace zr::testkit
