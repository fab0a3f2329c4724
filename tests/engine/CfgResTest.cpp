/*
 * Parses configuration resources, calibration tables and user LUTs held in memory, then checks the
 * lookups into them and the refusals. A configuration parser is searched by two numbers and two
 * names for a block, and Rsc_GetCorrectOffset turns that block, a colour and a dot into
 * identifiers. A refused configuration resource gives a null parser and a detail in ErrorInfo,
 * which is cleared before each refused case. The other two parsers set no detail that is checked
 * here; they show a refusal by a record with a null pointer and zero counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "halftone/engine/CfgRes.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "tests/engine/IndexTestSupport.h"
#include "tests/engine/LutCfgFixtures.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::hte {
namespace {

using testkit::Bytes;
using B = CprBuild;
namespace fx = fixtures;

// Two colours in dither-offset order: code 5 with 3 dot sizes, code 6 with 2.
CgrClrMgr TwoColours() {
  CgrClrMgr m{};
  m.output_num = 2;
  m.output[0] = 5;
  m.output[1] = 6;
  m.dot_mask[0] = 3;
  m.dot_mask[1] = 2;
  // Unused slots need -1, because 0 is the order of the first colour.
  for (int i = 0; i < kCgrSlots; ++i) m.dth_off_order[i] = -1;
  m.dth_off_order[0] = 0;
  m.dth_off_order[1] = 1;
  return m;
}

class CfgResTest : public ::testing::Test, public testing::IndexParse<B> {
 protected:
  // Parsers point into the resource: each one is kept in a block of exactly its size.
  RscCfgParser* Parse(const Bytes& b) {
    // Each block is held by pointer, so its address stays the same when the vector grows and
    // parsers made earlier remain usable.
    kept_.push_back(std::make_unique<testing::Exact>(b));
    return Rsc_CreateCfgResParser<B>(kept_.back()->data.get(), kept_.back()->size, cb.Memcmp, mem);
  }
  std::vector<std::unique_ptr<testing::Exact>> kept_;
};

TEST_F(CfgResTest, CorrectionIdentifiersOfAColourAndDot) {
  const CgrClrMgr colours = TwoColours();
  // Slots: colour 5 dots 0..2, colour 6 dots 0..1.
  const std::vector<uint16_t> ids = {1,   255, 255, 255, 2,   255, 255, 255, 3,  255,
                                     255, 255, 4,   255, 255, 255, 255, 7,   255, 9};
  // Format 2 stores one-byte identifiers with 255 for none. The 20 values are five slots of four:
  // three slots for colour 5, then two for colour 6.
  RscCfgParser* p = Parse(testkit::WriteCfgRes(2, {{"M4", 1}}, {{"3_CMYK", 2}}, {{4, 2, 1, 255, 0}}, {{5, 4, ids}}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetIdPosSize(p), 1u);
  const uint8_t* block = Rsc_SearchCorrectMode(p, 4, 2, "M4", "3_CMYK", cb.Strncmp);
  ASSERT_NE(block, nullptr);
  RscCorrectResult r{};
  // The second colour's dot 1 uses slot 3 + 1 = 4: {255, 7, 255, 9} gives {7, 9}.
  Rsc_GetCorrectOffset<B>(&r, block, 6, 1, 1, &colours);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.id[0], 7u);
  EXPECT_EQ(r.id[1], 9u);
  Rsc_GetCorrectOffset<B>(&r, block, 5, 2, 1, &colours);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.id[0], 3u);
  Rsc_GetCorrectOffset<B>(&r, block, 6, 2, 1, &colours);
  EXPECT_EQ(r.count, 0u) << "dot past the colour's dot count";
  Rsc_GetCorrectOffset<B>(&r, block, 9, 0, 1, &colours);
  EXPECT_EQ(r.count, 0u) << "colour not in the job";
  // Neither a dot too far nor an absent colour is an error: the result is empty and the detail
  // stays 0.
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u);
}

TEST_F(CfgResTest, TwoByteIdentifiersAndTheHandWrittenResource) {
  const CgrClrMgr colours = TwoColours();
  // Format 3 stores two-byte identifiers, so 65535 takes the place of 255 as none. With one
  // identifier a slot, colour 6 dot 0 is slot 3 and gives 4.
  RscCfgParser* p = Parse(testkit::WriteCfgRes(3, {}, {}, {{4, 2, 255, 255, 0}}, {{5, 1, {1, 2, 3, 4, 0xFFFF}}}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetIdPosSize(p), 2u);
  const uint8_t* block = Rsc_SearchCorrectMode(p, 4, 2, "any", "any", cb.Strncmp);
  RscCorrectResult r{};
  Rsc_GetCorrectOffset<B>(&r, block, 6, 0, 2, &colours);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.id[0], 4u);
  Rsc_GetCorrectOffset<B>(&r, block, 6, 1, 2, &colours);
  EXPECT_EQ(r.count, 0u) << "65535 means none";

  RscCfgParser* h = Parse(testhex::FromHex(fx::kCfgOneMode));
  ASSERT_NE(h, nullptr);
  const uint8_t* hb = Rsc_SearchCorrectMode(h, 4, 2, "M4", "x", cb.Strncmp);
  ASSERT_NE(hb, nullptr);
  Rsc_GetCorrectOffset<B>(&r, hb, 5, 0, 1, &colours);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.id[0], 7u);
}

TEST_F(CfgResTest, SearchTakesTheFirstMatchingMode) {
  // A text becomes the identifier of the first listed name that begins it, and only then are the
  // modes tried in order. "M4_fine" becomes 1, so the first mode, which wants 2, is passed over;
  // "Mz" becomes 2 and takes it. "Q" has no identifier and fits only modes with 255 there.
  RscCfgParser* p = Parse(testkit::WriteCfgRes(
      2, {{"M4", 1}, {"M", 2}}, {{"3_", 3}},
      {{4, 2, 2, 255, 0}, {4, 2, 1, 255, 1}, {4, 2, 255, 3, 2}, {4, 2, 255, 255, 3}},
      {{1, 1, {10}}, {1, 1, {11}}, {1, 1, {12}}, {1, 1, {13}}}));
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* micro;
    const char* inkSet;
    int block;  // -1: none
  };
  const Case cases[] = {{"M4_fine", "x", 1},  // "M4" begins the text and comes first
                        {"Mz", "x", 0},
                        {"Q", "3_CMYK", 2},
                        {"Q", "x", 3}};
  for (const Case& c : cases) {
    const uint8_t* b = Rsc_SearchCorrectMode(p, 4, 2, c.micro, c.inkSet, cb.Strncmp);
    ASSERT_NE(b, nullptr) << c.micro;
    // Two head bytes, the slot count and the identifiers per slot, come before the identifiers, so
    // byte 2 is the first one and tells the blocks apart.
    EXPECT_EQ(b[2], 10 + c.block) << c.micro << " " << c.inkSet;
  }
  EXPECT_EQ(Rsc_SearchCorrectMode(p, 5, 2, "M4", "3_", cb.Strncmp), nullptr);
  EXPECT_EQ(Rsc_SearchCorrectMode(nullptr, 4, 2, "M4", "3_", cb.Strncmp), nullptr);
}

TEST_F(CfgResTest, RefusedResourcesAndBlocks) {
  const Bytes good = testhex::FromHex(fx::kCfgOneMode);
  // Each copy is damaged in one place, so the detail shows which check refused it.
  Bytes sig = good;
  sig[0] ^= 1;
  Bytes format = good;
  format[8] = 4;
  Bytes cut = good;
  cut.pop_back();
  Bytes farTable = good;
  farTable[24] = 0xF0;
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t detail;
  };
  // Names count as twice only when equal: the ink-set row lists M4 and M44, passes the micro-name
  // check and fails on the two A entries.
  const Case cases[] = {
      {"signature", sig, 470051},
      {"format 4", format, 470052},
      {"micro names twice", testkit::WriteCfgRes(2, {{"M4", 1}, {"M4", 2}}, {}, {}, {}), 470053},
      {"ink-set names twice", testkit::WriteCfgRes(2, {{"M4", 1}, {"M44", 2}}, {{"A", 1}, {"A", 3}}, {}, {}),
       470054},
      {"modes twice", testkit::WriteCfgRes(2, {}, {}, {{4, 2, 1, 1, 0}, {4, 2, 1, 1, 1}}, {{1, 1, {1}}, {1, 1, {2}}}),
       470055},
      {"block cut", cut, 470059},
      {"mode table past the end", farTable, 470059},
      {"header cut", Bytes(good.begin(), good.begin() + 20), 470059},
  };
  for (const Case& c : cases) {
    ErrorInfo<B>::Set(0);
    EXPECT_EQ(Parse(c.bytes), nullptr) << c.what;
    EXPECT_EQ(ErrorInfo<B>::Get(), c.detail) << c.what;
  }
  const CgrClrMgr colours = TwoColours();
  RscCorrectResult r{};
  // Five identifiers per slot are one more than the four read in the first test, and here the
  // lookup refuses the block, not a parser.
  const uint8_t fivePerSlot[] = {5, 5, 1, 2, 3, 4, 5};
  ErrorInfo<B>::Set(0);
  Rsc_GetCorrectOffset<B>(&r, fivePerSlot, 5, 0, 1, &colours);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 470056u);
  // Colour 6 dot 1 needs slot 3 + 1 = 4, but four slots end at 3. Unlike a dot past the colour's
  // count, this is an error, for the block is too small for the job's colours.
  const uint8_t fourSlots[] = {4, 1, 1, 2, 3, 4};
  ErrorInfo<B>::Set(0);
  Rsc_GetCorrectOffset<B>(&r, fourSlots, 6, 1, 1, &colours);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 470057u);
}

TEST_F(CfgResTest, EveryTruncationIsRefused) {
  const Bytes good = testhex::FromHex(fx::kCfgOneMode);
  ASSERT_NE(Parse(good), nullptr);
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_EQ(Parse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
  }
}

TEST(CalibTableTest, CurvesAndRefusals) {
  std::vector<int16_t> curve(256, 0);
  curve[0] = -1;
  curve[255] = 255;
  const Bytes t = testkit::WriteCalibTable({{3, curve}, {7, std::vector<int16_t>(256, 2)}});
  const DcsClbTblParser p = Dcs_CreateClbTblParser(t.data(), static_cast<uint32_t>(t.size()));
  ASSERT_EQ(p.count, 2u);
  const uint8_t* c3 = Dcs_SearchCalibTable(p, 3);
  ASSERT_NE(c3, nullptr);
  // Values come back times 16 as unsigned words: -1 gives -16 only after the cast, and 255 gives
  // 4080.
  EXPECT_EQ(static_cast<int32_t>(Dcs_GetCalibData(c3, 0)), -16);
  EXPECT_EQ(Dcs_GetCalibData(c3, 255), 4080u);
  EXPECT_EQ(Dcs_GetCalibData(c3, 256), kAbsent);
  EXPECT_EQ(Dcs_GetCalibData(Dcs_SearchCalibTable(p, 7), 9), 32u);
  EXPECT_EQ(Dcs_SearchCalibTable(p, 4), nullptr);
  EXPECT_EQ(Dcs_GetCalibData(nullptr, 0), kAbsent);

  auto refused = [](Bytes b, uint32_t available) {
    // The bytes are a copy that dies with the call, so only the parser's own members are looked
    // at, not the data.
    const DcsClbTblParser q = Dcs_CreateClbTblParser(b.data(), available);
    return q.table == nullptr && q.count == 0;
  };
  std::vector<testkit::CalibCurve> thirteen(13, {1, {}});
  Bytes shortSize = t;
  // The head takes 128 bytes and each curve 256 two-byte values, 512 bytes, so two curves need
  // 1152 and the stated size is 1151.
  testkit::PutLe32(shortSize, 0, 128 + 512 * 2 - 1);
  Bytes format = t;
  testkit::PutLe16(format, 8, 401);
  Bytes farCurve = t;
  testkit::PutLe32(farCurve, 40, 128 + 513);  // the second curve would end one past the table
  EXPECT_TRUE(refused(testkit::WriteCalibTable(thirteen), kAbsent)) << "13 curves";
  EXPECT_TRUE(refused(shortSize, kAbsent)) << "size one byte short";
  EXPECT_TRUE(refused(format, kAbsent));
  EXPECT_TRUE(refused(farCurve, kAbsent)) << "curve past the stated size";
  EXPECT_TRUE(refused(t, static_cast<uint32_t>(t.size() - 1))) << "caller holds less than the table states";
  EXPECT_EQ(Dcs_SearchCalibTable({nullptr, 0}, 3), nullptr);
}

TEST(UserLutTest, EntriesAndRefusals) {
  DclUserLut rec{};
  const Bytes bytes8 = testhex::FromHex(fixtures::kUserLutTwo);
  ASSERT_EQ(Dcl_CreateUserLutParser(&rec, bytes8.data(), static_cast<uint32_t>(bytes8.size())), &rec);
  EXPECT_EQ(rec.value_size, 1u) << "value size 0 reads as bytes";
  uint32_t out[32] = {};
  // The return value is the number of inks written to out, and entries count from 0, so 1 is the
  // second.
  EXPECT_EQ(Dcl_GetUserLutData(&rec, 1, out), 2u);
  EXPECT_EQ(out[0], 30u);
  EXPECT_EQ(out[1], 40u);
  EXPECT_EQ(Dcl_GetUserLutData(&rec, 2, out), 0u) << "entry index equal to the count";

  const Bytes bytes16 = testkit::WriteUserLut(3, 2, {{1, 2, 3}, {1000, 2000, 65535}});
  Dcl_CreateUserLutParser(&rec, bytes16.data(), static_cast<uint32_t>(bytes16.size()));
  EXPECT_EQ(Dcl_GetUserLutData(&rec, 1, out), 3u);
  EXPECT_EQ(out[2], 65535u);

  Bytes many = testkit::WriteUserLut(1, 1, std::vector<std::vector<uint16_t>>(256, {1}));
  Bytes tooMany = testkit::WriteUserLut(1, 1, std::vector<std::vector<uint16_t>>(257, {1}));
  const struct {
    const char* what;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"value size 3", testkit::WriteUserLut(2, 3, {{1, 2}}), false},
      {"33 inks", testkit::WriteUserLut(33, 1, {std::vector<uint16_t>(33, 1)}), false},
      {"no inks", testkit::WriteUserLut(0, 1, {{}}), false},
      {"no entries", testkit::WriteUserLut(2, 1, {}), false},
      {"256 entries", many, true},
      {"257 entries", tooMany, false},
      {"entries past the data", Bytes(bytes16.begin(), bytes16.end() - 1), false},
      {"head cut", Bytes{2, 1, 1}, false},
  };
  for (const auto& c : cases) {
    Dcl_CreateUserLutParser(&rec, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(rec.entries != nullptr, c.accepted) << c.what;
    if (!c.accepted) {
      // rec is reused by all rows, so zero counts show that a refusal clears what an accepted row
      // left behind.
      EXPECT_EQ(rec.ink_num + rec.value_size + rec.entry_num, 0u) << c.what;
    }
  }
  EXPECT_EQ(Dcl_GetUserLutData(nullptr, 0, out), 0u);
}

// The user LUT is the host's spot-colour table, parameter 1587: read through
// the parameter store, it parses with the store's byte count as its bound.
TEST(UserLutTest, ReadsTheSpotColourParameter) {
  constexpr PARAM_ID kSpotColourTable = 1587;
  testkit::FakePrtInfoSet params;
  params.SetBytes(kSpotColourTable, testkit::WriteUserLut(2, 2, {{100, 200}, {300, 400}, {500, 600}}));
  void* value = nullptr;
  int count = 0;
  ASSERT_EQ(params.GetValue(kSpotColourTable, &value, 0), 0);
  ASSERT_EQ(params.GetValueNum(kSpotColourTable, &count, 0), 0);
  DclUserLut rec{};
  Dcl_CreateUserLutParser(&rec, static_cast<const uint8_t*>(value), static_cast<uint32_t>(count));
  EXPECT_EQ(rec.entry_num, 3u);
  uint32_t out[2] = {};
  // Entry 2 is the last of three, {500, 600}; out has room for just the two inks of the table.
  ASSERT_EQ(Dcl_GetUserLutData(&rec, 2, out), 2u);
  EXPECT_EQ(out[1], 600u);
}

}  // namespace
}  // namespace zr::hte
