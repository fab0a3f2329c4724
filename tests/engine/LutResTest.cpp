/*
 * Checks the LUT resource parser from raw bytes to looked-up ink values, and the area lists that
 * assign LUT resources to areas. Small builders make tags whose table values encode their own grid
 * point and ink, the fixture serialises and parses them, and the tests read back through the
 * Rsc_GetLut functions. Area-list tests instead register resources with the fake host, obtain read
 * info through the resource manager and then create parsers from it. A refusal shows as a null
 * parser or kAbsent, sometimes with a detail in ErrorInfo, which outlives the call that set it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halftone/engine/LutRes.h"
#include "halftone/engine/ResMgr.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/lutres/LutResWriter.h"
#include "tests/engine/IndexTestSupport.h"
#include "tests/engine/LutCfgFixtures.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::hte {
namespace {

using testkit::Bytes;
using testkit::LutTag;
using U16s = std::vector<uint16_t>;
namespace fx = fixtures;
using testing::Exact;

// Values p * scale + k for every grid point p and ink k.
U16s Table(size_t points, size_t inks, uint16_t scale) {
  // Rows are grid points and columns are inks, so a value tells where it was read from: with scale
  // 10, point 5 and ink 2 give 52. The cast keeps the low 16 bits.
  U16s v;
  for (size_t p = 0; p < points; ++p)
    for (size_t k = 0; k < inks; ++k) v.push_back(static_cast<uint16_t>(p * scale + k));
  return v;
}

// Size of the whole grid, grid to the power dim: 2 points on 3 axes give 2 * 2 * 2 = 8. A dim of 0
// yields 1.
size_t Points(size_t grid, int dim) {
  size_t n = 1;
  for (int i = 0; i < dim; ++i) n *= grid;
  return n;
}

// The table size follows from axis, codes and dim, so a test can vary one of them and keep the
// layout consistent. The default has 8 points and ends in 7 * 10 + 2 = 72; four dimensions with
// two inks end in 15 * 10 + 1 = 151, still within a byte.
LutTag Clut(const U16s& axis = {0, 255}, std::vector<uint8_t> codes = {1, 2, 3}, int dim = 3) {
  return testkit::LutColorTag("clut", static_cast<uint8_t>(dim), codes, axis,
                              Table(Points(axis.size(), dim), codes.size(), 10), 1);
}
// 16-bit counterpart of Clut with three fixed axes and inks. Its axis ends at 65280, which is 255
// * 256, and not at 65535.
LutTag Wlut(const U16s& axis = {0, 65280}) {
  return testkit::LutColorTag("wlut", 3, {1, 2, 3}, axis, Table(Points(axis.size(), 3), 3, 1000), 2);
}
LutTag Mlut(const U16s& axis = {0, 255}) { return testkit::LutMonoTag("mlut", 1, axis, Table(axis.size(), 1, 7), 1); }
LutTag Wmlt(const U16s& axis = {0, 65280}) {
  return testkit::LutMonoTag("wmlt", 1, axis, Table(axis.size(), 1, 700), 2);
}
// The table stays at two points, {0, 1, 2} and {100, 101, 102}, whatever dim is, so another dim
// suits only a resource that is meant to be refused.
LutTag Xmtp(uint8_t dim = 1) { return testkit::LutXmtpTag(dim, {1, 2, 3}, 22, 0, {0, 255}, Table(2, 3, 100)); }
LutTag Gray(int16_t gamma = 22, uint8_t maxCode = 3, std::vector<uint8_t> axis = {0, 255}) {
  return testkit::LutGrayTag({1, 2}, gamma, maxCode, axis, Table(axis.size(), 2, 50));
}
// Four consecutive tones and six differing rates, so a value read into the wrong slot is noticed.
// Base 73 gives 73, 74, 75 and 76, the last one past the limit of 75.
testkit::CtcnEntry Entry(uint8_t type, int16_t base) {
  return {type,
          {base, static_cast<int16_t>(base + 1), static_cast<int16_t>(base + 2), static_cast<int16_t>(base + 3)},
          {10, 11, 0, 13, 14, 15}};
}
// Only the second of the three ranges takes max, so a test can spoil one range alone. An empty
// entries argument is replaced by the four defaults and cannot produce a tag without entries.
LutTag Ctcn(int16_t max = 75, std::vector<testkit::CtcnEntry> entries = {}) {
  if (entries.empty()) entries = {Entry(1, 1), Entry(2, 5), Entry(3, -9), Entry(9, 0)};
  return testkit::LutCtcnTag(4, 0, {{75, -75}, {max, -75}, {75, -75}}, entries);
}

class LutResTest : public ::testing::Test, public testing::IndexParse<CprBuild> {
 protected:
  // ErrorInfo is static per build and not part of the fixture, so a detail left by another test
  // would otherwise still be there.
  LutResTest() { ErrorInfo<Q8Build>::Set(0); }

  template <class B = CprBuild>
  RscLutParser* Parse(const Bytes& b, const RscLutRebGrid* reb = nullptr) {
    // The copy stays in kept_ until the fixture is destroyed, so the parser's input remains in
    // place for later reads. Holding it by pointer keeps the Exact object where it is when the
    // vector grows.
    kept_.push_back(std::make_unique<Exact>(b));
    return Rsc_CreateLutResParser<B>(kept_.back()->data.get(), kept_.back()->size, reb, cb.Memcmp, cb.Atoi, mem);
  }
  RscLutParser* Parse(const std::vector<LutTag>& tags) { return Parse(testkit::WriteLutRes(tags)); }

  // No decoder is passed, so the default one applies; reading the compressed test kit resource
  // depends on it.
  RscResMgr* ResMgr() { return Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem); }

  std::vector<std::unique_ptr<Exact>> kept_;
};

// These bytes do not come from the test kit's writer, so a layout mistake shared by writer and
// parser would show here. Tags that are not in the resource read as kAbsent and do not stop the
// parse.
TEST_F(LutResTest, ReadsTheHandWrittenResource) {
  RscLutParser* p = Parse(testhex::FromHex(fx::kLutOneClut));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetLutRscInkElement(p), 1u);
  EXPECT_EQ(Rsc_GetLutColorDimension(p), 3u);
  EXPECT_EQ(Rsc_GetLutColorGridNum(p), 2u);
  EXPECT_EQ(Rsc_GetLutColorGridPos(p, 1), 255u);
  uint8_t out[1] = {};
  ASSERT_EQ(Rsc_GetLutColor3dLut(p, 1, 1, 0, 0, 0, out), 0u);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(Rsc_GetLutGamma(p), kAbsent);
  EXPECT_EQ(Rsc_GetLutXMTPTotalInkDuty(p), kAbsent);
  EXPECT_EQ(Rsc_DeleteLutResParser<CprBuild>(p, mem), 0u);
}

// Which sections a resource keeps: 8 colour, 4 16-bit colour, 2 mono, 1 16-bit
// mono, 16 XMTP.
TEST_F(LutResTest, PrecisionCombinations) {
  struct Case {
    const char* what;
    std::vector<LutTag> tags;
    uint32_t element;  // 0: refused
    uint32_t detail;
  };
  // The number in a name is the sum of the section bits: 10 is 8 + 2 and is kept, 12 is 8 + 4 and
  // is refused. Colour in 8 bits yields element 1, 16-bit colour or XMTP yields 2. A damaged
  // section drops out of the sum but leaves its detail, so the damaged clut beside a wlut counts
  // as 4 and not 12.
  const Case cases[] = {
      {"8: colour", {Clut()}, 1, 0},
      {"10: colour and mono", {Clut(), Mlut()}, 1, 0},
      {"4: 16-bit colour", {Wlut()}, 2, 0},
      {"5: 16-bit colour and mono", {Wlut(), Wmlt()}, 2, 0},
      {"16: XMTP alone", {Xmtp()}, 2, 0},
      {"12: both colours", {Clut(), Wlut()}, 0, 0},
      {"9: colour and 16-bit mono", {Clut(), Wmlt()}, 0, 0},
      {"2: mono alone", {Mlut()}, 0, 0},
      {"0: no table", {testkit::LutGammaTag("gama", {22})}, 0, 0},
      {"damaged clut beside a valid wlut", {Clut({0, 128, 64, 255}), Wlut()}, 2, 440057},
      {"valid clut beside a damaged mlut", {Clut(), Mlut({0, 200})}, 1, 440058},
  };
  for (const Case& c : cases) {
    ErrorInfo<CprBuild>::Set(0);
    RscLutParser* p = Parse(c.tags);
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.detail) << c.what;
    if (c.element == 0) {
      EXPECT_EQ(p, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(Rsc_GetLutRscInkElement(p), c.element) << c.what;
  }
}

// A mono section that failed its grid check is cleared: nothing reads it.
TEST_F(LutResTest, DamagedMonoSectionIsCleared) {
  // The mono axis stops at 200 where 255 is required; the intact colour tag still makes the
  // resource usable.
  RscLutParser* p = Parse({Clut(), Mlut({0, 200})});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetLutMonoGridNum(p), kAbsent);
  EXPECT_EQ(Rsc_GetLutMonoInkNum(p), kAbsent);
  uint8_t out[4] = {};
  EXPECT_EQ(Rsc_GetLutMonoLut(p, 0, out), kAbsent);
  RscLutParser* q = Parse({Clut(), Mlut()});
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(Rsc_GetLutMonoLut(q, 1, out), 0u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(Rsc_GetLutMonoGridPos(q, 1), 255u);
}

// An axis has to start at 0, may repeat a value but not fall, and must end exactly at 255 for
// 8-bit or 65280 for 16-bit data. Each resource holds a single table, so failing the check leaves
// no section and the parser is null.
TEST_F(LutResTest, GridChecks) {
  struct Case {
    const char* what;
    LutTag tag;
    bool accepted;
  };
  const Case cases[] = {
      {"equal neighbours", Clut({0, 64, 64, 255}), true},
      {"falling", Clut({0, 128, 64, 255}), false},
      {"not from 0", Clut({1, 128, 255}), false},
      {"short of 255", Clut({0, 128, 254}), false},
      {"16-bit to 65280", Wlut({0, 32768, 65280}), true},
      {"16-bit to 65535", Wlut({0, 32768, 65535}), false},
  };
  for (const Case& c : cases) {
    ErrorInfo<CprBuild>::Set(0);
    RscLutParser* p = Parse({c.tag});
    EXPECT_EQ(p != nullptr, c.accepted) << c.what;
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.accepted ? 0u : 440057u) << c.what;
  }
}

// Damaged and truncated resources are refused with their details, in both
// builds with each build's numbering.
TEST_F(LutResTest, RefusedResources) {
  // Offsets in the cases count from the start of the resource: 36 lies 4 bytes into the tag, 40
  // lies 8 and 48 lies 16. Changing one byte of a resource that otherwise parses ties the refusal
  // to that byte.
  const Bytes good = testkit::WriteLutRes({Clut()});  // the tag starts at 32
  auto set8 = [](Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
  };
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t minor;  // 0: refused without a detail
  };
  // Some refusals are easy to misread. XMTP dimension 2 reports the same detail as a wrong gray
  // maximum. Ink duty needs an entry for code 20, which {3, 4} does not have. Entry(1, 73) fails
  // because its last tone is 76, and type 6 is refused although 1, 2, 3 and 9 pass.
  const Case cases[] = {
      {"signature", set8(good, 0, 'z'), kLutSignature},
      {"version", testkit::WriteLutRes({Clut()}, "5101"), kLutVersion},
      {"dimension 5", set8(good, 36, 5), kLutDimension},
      {"grid counts differ", set8(good, 40, 3), kLutGridCounts},
      {"axes differ", set8(good, 48, 254), kLutGridAxes},
      // Cut or out-of-bounds layouts have no detail code of their own.
      {"table cut short", cut(good, good.size() - 1), 0},
      {"tag header cut", cut(good, 38), 0},
      {"tag table past the end", set8(good, 21, 1), 0},
      {"header cut", cut(good, 10), 0},
      {"gray table cut short", cut(testkit::WriteLutRes({Clut(), Gray(22)}), good.size() + 20), 0},
      {"gray maximum code 4", testkit::WriteLutRes({Clut(), Gray(22, 4)}), kLutGrayMax},
      {"gray grid short of 255", testkit::WriteLutRes({Clut(), Gray(22, 3, {0, 254})}), kLutGrayGrid},
      {"gray gamma against gamma", testkit::WriteLutRes({Clut(), Gray(22), testkit::LutGammaTag("gama", {20})}),
       kLutGammaMismatch},
      {"XMTP dimension 2", testkit::WriteLutRes({Xmtp(2)}), kLutGrayMax},
      {"ink duty without code 20", testkit::WriteLutRes({Xmtp(), testkit::LutInkDutyTag({3, 4}, {100, 200})}), 0},
      {"colour-tone range 74", testkit::WriteLutRes({Xmtp(), Ctcn(74)}), 0},
      {"tone value 76", testkit::WriteLutRes({Xmtp(), Ctcn(75, {Entry(1, 73)})}), 0},
      {"tone type 6", testkit::WriteLutRes({Xmtp(), Ctcn(75, {Entry(6, 0)})}), 0},
  };
  for (const Case& c : cases) {
    ErrorInfo<CprBuild>::Set(0);
    EXPECT_EQ(Parse<CprBuild>(c.bytes), nullptr) << c.what;
    // A minor of 0 means ErrorInfo must still hold the 0 set before the parse; other details are
    // computed by each build's own Detail.
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.minor == 0 ? 0 : CprBuild::Detail(kLutMajor, c.minor)) << c.what;
    ErrorInfo<Q8Build>::Set(0);
    EXPECT_EQ(Parse<Q8Build>(c.bytes), nullptr) << c.what;
    EXPECT_EQ(ErrorInfo<Q8Build>::Get(), c.minor == 0 ? 0 : Q8Build::Detail(kLutMajor, c.minor)) << c.what;
  }
}

// Mode 0 returns the whole row, mode 1 zeroes the chosen ink and mode 2 zeroes the others. With
// two points per axis the indices read like binary digits, the first one highest: (1, 0, 1) is 4 +
// 1 = 5 and starts at 50, (1, 1, 0, 1) is 8 + 4 + 1 = 13 and starts at 130.
TEST_F(LutResTest, LookUpModesOn3dAnd4dData) {
  RscLutParser* p3 = Parse({Clut()});
  RscLutParser* p4 = Parse({Clut({0, 255}, {1, 2}, 4)});
  ASSERT_NE(p3, nullptr);
  ASSERT_NE(p4, nullptr);
  struct Case {
    uint32_t mode, ink;
    std::vector<uint8_t> three;  // point (1, 0, 1) = 5
    std::vector<uint8_t> four;   // point (1, 1, 0, 1) = 13
  };
  const Case cases[] = {
      {0, 1, {50, 51, 52}, {130, 131}},
      {1, 1, {50, 0, 52}, {130, 0}},
      {2, 1, {0, 51, 0}, {0, 131}},
      {2, 0, {50, 0, 0}, {130, 0}},
      {7, 0, {50, 51, 52}, {130, 131}},  // any other mode reads as 0
  };
  for (const Case& c : cases) {
    // Filled with 99 so that a zero in the result must have been written by the call.
    std::vector<uint8_t> out3(3, 99), out4(2, 99);
    ASSERT_EQ(Rsc_GetLutColor3dLut(p3, 1, 0, 1, c.mode, c.ink, out3.data()), 0u);
    EXPECT_EQ(out3, c.three) << "mode " << c.mode;
    ASSERT_EQ(Rsc_GetLutColor4dLut(p4, 1, 1, 0, 1, c.mode, c.ink, out4.data()), 0u);
    EXPECT_EQ(out4, c.four) << "mode " << c.mode;
  }
  uint8_t out[4];
  // The three-index reader refuses four-dimensional data. Grid index 2 is past a two-point axis,
  // and ink 3 is past three inks; the ink is checked even in mode 0, which does not use it.
  EXPECT_EQ(Rsc_GetLutColor3dLut(p4, 0, 0, 0, 0, 0, out), kAbsent) << "dimension";
  EXPECT_EQ(Rsc_GetLutColor3dLut(p3, 2, 0, 0, 0, 0, out), kAbsent) << "index past the grid";
  EXPECT_EQ(Rsc_GetLutColor3dLut(p3, 0, 0, 0, 0, 3, out), kAbsent) << "ink past the count";
  EXPECT_EQ(Rsc_GetLutColor3dLut(nullptr, 0, 0, 0, 0, 0, out), kAbsent);

  // 16-bit reads: 8-bit data widened through the caller's table, 16-bit data as stored.
  std::vector<uint32_t> widen(256);
  // The bits of 0xAB0000 must vanish in the 16-bit result. Multiplying by 257 repeats the byte, so
  // 50 (0x32) becomes 12850 (0x3232).
  for (uint32_t v = 0; v < 256; ++v) widen[v] = 0xAB0000u | (v * 257);
  uint16_t w[3];
  ASSERT_EQ(Rsc_GetLutColor3dLut16bit(p3, 1, 0, 1, 1, 2, widen.data(), w), 0u);
  EXPECT_EQ(std::vector<uint16_t>(w, w + 3), (U16s{50 * 257, 51 * 257, 0}));
  EXPECT_EQ(Rsc_GetLutColor3dLut16bit(p3, 1, 0, 1, 0, 0, nullptr, w), kAbsent) << "no widening table";
  RscLutParser* p16 = Parse({Wlut()});
  ASSERT_NE(p16, nullptr);
  // A null table is accepted here because stored 16-bit values need no widening: row 5 gives 5 *
  // 1000 + k.
  ASSERT_EQ(Rsc_GetLutColor3dLut16bit(p16, 1, 0, 1, 0, 0, nullptr, w), 0u);
  EXPECT_EQ(std::vector<uint16_t>(w, w + 3), (U16s{5000, 5001, 5002}));
  EXPECT_EQ(Rsc_GetLutColorGridPos(p16, 1), 65280u);
}

// The ink count stops at the first 0xFF, yet the rows keep three columns and code 2 stays
// readable. Point (0, 0, 1) is row 1 and gives 10; a row length of one ink would have landed on
// the stored 1.
TEST_F(LutResTest, InkCodesEndAtFF) {
  RscLutParser* p = Parse({Clut({0, 255}, {4, 0xFF, 6})});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetLutColorInkNum(p), 1u);
  EXPECT_EQ(Rsc_GetLutColorInkCode(p, 2), 6u);
  EXPECT_EQ(Rsc_GetLutColorInkCode(p, 3), kAbsent);
  uint8_t out[3] = {99, 99, 99};
  ASSERT_EQ(Rsc_GetLutColor3dLut(p, 0, 0, 1, 0, 0, out), 0u);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 99) << "only the inks in use are written";
}

TEST_F(LutResTest, GrayAndGammas) {
  // The gray tag and the "gama" tag both carry -3, because a differing pair is refused. The getter
  // returns it as uint32_t, so the test compares the wrapped value.
  RscLutParser* p = Parse({Clut(), Gray(-3, 3), testkit::LutGammaTag("gama", {-3}),
                           testkit::LutGammaTag("cdbg", {100, 120}), testkit::LutGammaTag("mdbg", {-1, 90})});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetLut16GrayGamma(p), static_cast<uint32_t>(-3));
  EXPECT_EQ(Rsc_GetLut16GrayMaxValue(p), 65280u);
  EXPECT_EQ(Rsc_GetLut16GrayUnitSize(p), 2u);
  EXPECT_EQ(Rsc_GetLutColorDblGamma255(p), 120u);
  EXPECT_EQ(Rsc_GetLutMonoDblGamma0(p), kAbsent);  // -1 reads as the absent value
  EXPECT_EQ(Rsc_GetLutMonoDblGamma255(p), 90u);
  int32_t out[2] = {};
  // Point 1 is the row {50, 51}, and mode 1 clears ink 0. Point 2 is past the two-point axis.
  ASSERT_EQ(Rsc_GetLut16GrayLut(p, 1, 1, 0, out), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 51);
  EXPECT_EQ(Rsc_GetLut16GrayLut(p, 2, 0, 0, out), kAbsent);
}

TEST_F(LutResTest, XmtpSectionAndColourToneParameters) {
  RscLutParser* p = Parse({Xmtp(), testkit::LutInkDutyTag({3, 20}, {100, 300}), Ctcn()});
  ASSERT_NE(p, nullptr);
  // The total is the duty stored for code 20, not the first entry or the sum of 400.
  EXPECT_EQ(Rsc_GetLutXMTPTotalInkDuty(p), 300u);
  EXPECT_EQ(Rsc_GetLutXMTPMaxValue(p), 4080u);
  EXPECT_EQ(Rsc_GetLutXMTPCtcnNum(p), 4u);
  EXPECT_EQ(Rsc_GetLutXMTPInkNum(p), 3u);
  uint32_t lut[3] = {};
  ASSERT_EQ(Rsc_GetLutXMTPLut(p, 1, lut), 0u);
  EXPECT_EQ(std::vector<uint32_t>(lut, lut + 3), (std::vector<uint32_t>{100, 101, 102}));
  int32_t t[3][6], r[3][6];
  int32_t* tones[3] = {t[0], t[1], t[2]};
  int32_t* rates[3] = {r[0], r[1], r[2]};
  ASSERT_EQ(Rsc_GetLutXMTPColorControlParam(p, tones, rates), 0u);
  // {t2, t0, t3, t1, min, max} and {r4, r2, r5, r3, r1, r0}
  EXPECT_EQ(std::vector<int32_t>(t[0], t[0] + 6), (std::vector<int32_t>{3, 1, 4, 2, -75, 75}));
  // The third row comes from the type 3 entry, whose tones are -9, -8, -7, -6 before reordering;
  // the limits of its range follow.
  EXPECT_EQ(std::vector<int32_t>(t[2], t[2] + 6), (std::vector<int32_t>{-7, -9, -6, -8, -75, 75}));
  EXPECT_EQ(std::vector<int32_t>(r[1], r[1] + 6), (std::vector<int32_t>{14, 0, 15, 13, 11, 10}));
  EXPECT_EQ(Rsc_GetLutXMTPColorControlParam(p, tones, nullptr), kAbsent);
}

TEST_F(LutResTest, ReadInfoDirectAndByAreaList) {
  host.SetResource(10, testkit::WriteLutRes({Clut()}));
  host.SetResource(5, testkit::WriteLutRes({Clut()}));
  host.SetResource(6, testkit::WriteLutRes({Clut({0, 64, 255})}));
  host.SetResource(20, testkit::WriteLutAreaList({{5, {16, 255}}, {6, {0, 128}}, {5, {1, 2}}}));
  RscResMgr* rm = ResMgr();

  // A resource that is itself a LUT counts as one area, so callers use the same two steps for a
  // single LUT and for a list.
  RscLutReadInfo* direct = Rsc_GetLutReadInfo<CprBuild>(10, cb.Memcmp, rm, mem);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(Rsc_GetLutChgResAreaNum(direct), 1);
  uint32_t xmtp = 9;
  RscLutParser** one = Rsc_CreateMultipleAreaLutResParser<CprBuild>(direct, rm, mem, cb.Memcmp, cb.Atoi, &xmtp);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(xmtp, 0u);
  uint32_t count = 0, values[256] = {77};
  EXPECT_EQ(Rsc_GetColorRebGrid(one[0], &count, values), 0u);
  EXPECT_EQ(count, kAbsent);
  EXPECT_EQ(values[0], 77u) << "nothing copied";

  RscLutReadInfo* list = Rsc_GetLutReadInfo<CprBuild>(20, cb.Memcmp, rm, mem);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Rsc_GetLutChgResAreaNum(list), 3);
  RscLutParser** areas = Rsc_CreateMultipleAreaLutResParser<CprBuild>(list, rm, mem, cb.Memcmp, cb.Atoi, &xmtp);
  ASSERT_NE(areas, nullptr);
  EXPECT_EQ(areas[2], areas[0]) << "same LUT, one parser";
  EXPECT_NE(areas[1], areas[0]);
  EXPECT_EQ(host.resourceGets(5), 1);
  EXPECT_EQ(Rsc_GetColorRebGrid(areas[1], &count, values), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(values[1], 128u);
  EXPECT_EQ(Rsc_GetLutColorGridNum(areas[1]), 3u);

  // areas[2] is the same object as areas[0], so deleting it too would release one parser twice.
  EXPECT_EQ(Rsc_DeleteLutResParser<CprBuild>(areas[0], mem), 0u);
  EXPECT_EQ(Rsc_DeleteLutResParser<CprBuild>(areas[1], mem), 0u);
  EXPECT_EQ(Rsc_DeleteLutReadInfo<CprBuild>(list, mem), 0u);
  EXPECT_EQ(Rsc_DeleteLutReadInfo<CprBuild>(nullptr, mem), 440001u);
  EXPECT_EQ(Rsc_DeleteLutResParser<CprBuild>(nullptr, mem), 440002u);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(LutResTest, RefusedAreaLists) {
  std::vector<testkit::LutArea> many(65, {5, {0, 255}});
  Bytes unequal = testkit::WriteLutAreaList({{5, {0, 255}}, {6, {0, 128, 255}}});
  Bytes cut = testkit::WriteLutAreaList({{5, {0, 255}}});
  cut.pop_back();
  Bytes format = testkit::WriteLutAreaList({{5, {0, 255}}});
  format[8] = 2;
  const Bytes lists[] = {testkit::WriteLutAreaList(many), unequal, cut, format,
                         testkit::WriteLutAreaList({{5, std::vector<uint32_t>(257, 1)}}),
                         testkit::WriteLutAreaList({})};
  for (const Bytes& b : lists) {
    Exact r(b);
    RscLutReadInfo info{};
    // Room for kLutMaxAreas grids is attached before the call, so a refusal cannot be put down to
    // absent storage.
    RscLutRebGrid grids[kLutMaxAreas];
    info.reb_grid = grids;
    EXPECT_EQ(Rsc_CreateLutChgResParser(r.data.get(), r.size, &info), kAbsent);
  }
  host.SetResource(21, Bytes{'x', 'y', 0, 0});
  RscResMgr* rm = ResMgr();
  EXPECT_EQ(Rsc_GetLutReadInfo<CprBuild>(21, cb.Memcmp, rm, mem), nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 440051u);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(LutResTest, XmtpAreasMixedWithOthersAreRefused) {
  host.SetResource(5, testkit::WriteLutRes({Xmtp()}));
  host.SetResource(6, testkit::WriteLutRes({Clut()}));
  host.SetResource(20, testkit::WriteLutAreaList({{5, {0, 255}}, {6, {0, 255}}}));
  host.SetResource(22, testkit::WriteLutAreaList({{5, {0, 255}}, {5, {0, 255}}}));
  RscResMgr* rm = ResMgr();
  uint32_t xmtp = 0;
  // Reading the list succeeds; the mixture is refused only when the parsers are created, and
  // without a detail.
  RscLutReadInfo* mixed = Rsc_GetLutReadInfo<CprBuild>(20, cb.Memcmp, rm, mem);
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(Rsc_CreateMultipleAreaLutResParser<CprBuild>(mixed, rm, mem, cb.Memcmp, cb.Atoi, &xmtp), nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 0u);
  RscLutReadInfo* all = Rsc_GetLutReadInfo<CprBuild>(22, cb.Memcmp, rm, mem);
  ASSERT_NE(all, nullptr);
  EXPECT_NE(Rsc_CreateMultipleAreaLutResParser<CprBuild>(all, rm, mem, cb.Memcmp, cb.Atoi, &xmtp), nullptr);
  EXPECT_EQ(xmtp, 1u);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

// The LUT resources the test kit writes (plain and in the compressed
// container) read through the resource manager.
TEST_F(LutResTest, ReadsTestKitResourcesPlainAndCompressed) {
  testkit::LutResourceShape shape;
  shape.inputs = 4;
  shape.grid = 5;
  shape.outputs = 4;
  host.SetResource(30, testkit::MakeLutResource(shape));
  host.SetResource(31, testkit::MakeCompressedLutResource(shape));
  RscResMgr* rm = ResMgr();
  for (uint32_t id : {30u, 31u}) {
    RscLutReadInfo* info = Rsc_GetLutReadInfo<CprBuild>(id, cb.Memcmp, rm, mem);
    ASSERT_NE(info, nullptr) << id;
    uint32_t xmtp = 0;
    RscLutParser** p = Rsc_CreateMultipleAreaLutResParser<CprBuild>(info, rm, mem, cb.Memcmp, cb.Atoi, &xmtp);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_EQ(Rsc_GetLutColorDimension(p[0]), 4u);
    EXPECT_EQ(Rsc_GetLutColorGridNum(p[0]), 5u);
    EXPECT_EQ(Rsc_GetLutColorInkNum(p[0]), 3u);
    const std::vector<uint8_t> points = testkit::LutGridPoints(5);
    EXPECT_EQ(Rsc_GetLutColorGridPos(p[0], 2), points[2]);
    uint8_t out[4] = {};
    ASSERT_EQ(Rsc_GetLutColor4dLut(p[0], 0, 1, 2, 3, 0, 0, out), 0u);
    const uint8_t x[4] = {points[0], points[1], points[2], points[3]};
    // Compares ink 1 with the kit's own formula; indices (0, 1, 2, 3) select point (5 + 2) * 5 + 3
    // = 38.
    EXPECT_EQ(out[1], testkit::LutValue(shape, x, ((0 * 5 + 1) * 5 + 2) * 5 + 3, 1));
  }
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

// Every prefix of a resource with every kind of tag is refused, and none is
// read past its end.
TEST_F(LutResTest, EveryTruncationIsRefused) {
  const Bytes full = testkit::WriteLutRes({Xmtp(), testkit::LutInkDutyTag({20}, {300}), Ctcn(), Gray(22),
                                           testkit::LutGammaTag("cdbg", {1, 2}), testkit::LutGammaTag("gama", {22})});
  // The whole resource has to parse first, otherwise refusing its prefixes would prove nothing.
  ASSERT_NE(Parse(full), nullptr);
  const Bytes colour = testkit::WriteLutRes({Clut(), Mlut(), testkit::LutGammaTag("mdbg", {1, 2})});
  ASSERT_NE(Parse(colour), nullptr);
  for (const Bytes* b : {&full, &colour}) {
    for (size_t n = 0; n < b->size(); ++n) {
      EXPECT_EQ(Parse(Bytes(b->begin(), b->begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
    }
  }
}

}  // namespace
}  // namespace zr::hte
