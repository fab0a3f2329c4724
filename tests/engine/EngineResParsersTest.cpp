/*
 * Feeds hand-made resource bytes to the rate, SML, dither and dither-offset parsers and checks
 * what they refuse and what they read. Refusal tests spoil a good resource, mostly in one field,
 * and pass the variants to ExpectRefused, which runs them through CprBuild and Q8Build and
 * compares the detail left in each build's ErrorInfo. Value tests parse intact bytes and query the
 * parser. Area tests go through a resource manager over the fake host, whose fetch counts show
 * when parsers are shared. One further test makes the allocations fail in turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResReadCtrl.h"
#include "halftone/engine/SmlRes.h"
#include "halftone/rsccoder/RscCoder.h"
#include "testkit/engine/EngineResWriter.h"
#include "tests/engine/EngineResFixtures.h"
#include "tests/engine/IndexTestSupport.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::hte {
namespace {

using testhex::FromHex;
using testkit::Bytes;
namespace fx = fixtures;
using testing::Exact;

// The bytes come in by value, as in the helpers below, so a case alters a copy and the good
// resource stays whole for the next one. at() throws on an offset outside the resource, so a wrong
// offset cannot pass unnoticed.
Bytes Set8(Bytes b, size_t at, uint8_t v) {
  b.at(at) = v;
  return b;
}
Bytes Set16(Bytes b, size_t at, uint16_t v) {
  testkit::PutLe16(b, at, v);
  return b;
}
Bytes Set32(Bytes b, size_t at, uint32_t v) {
  testkit::PutLe32(b, at, v);
  return b;
}
// Meant for shortening; a size above the present one would append zero bytes instead.
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}
// Flipping the lowest bit changes the byte whatever it held, which writing a fixed value might
// not.
Bytes Flip(Bytes b, size_t at) {
  b.at(at) ^= 1;
  return b;
}

struct Case {
  const char* what;
  Bytes bytes;
  uint32_t minor;  // 0: refused without a detail
};

class EngineResParsersTest : public ::testing::Test, public testing::IndexParse<CprBuild> {
 protected:
  // ErrorInfo belongs to a build and not to a test, so both are cleared to keep an earlier test's
  // code out of this one.
  EngineResParsersTest() {
    ErrorInfo<CprBuild>::Set(0);
    ErrorInfo<Q8Build>::Set(0);
  }

  // Each case is refused in both builds with the build's number of the detail.
  template <class Parse>
  void ExpectRefused(uint32_t major, const std::vector<Case>& cases, Parse parse) {
    for (const Case& k : cases) {
      Exact r(k.bytes);
      ErrorInfo<CprBuild>::Set(0);
      // The build is passed as a value only so that the lambda can recover its type with decltype.
      // parse must return true for an accepted resource.
      EXPECT_FALSE(parse(CprBuild{}, r)) << k.what;
      // With minor 0 the detail has to stay at the 0 set just before. Otherwise each build turns
      // the same major and minor into its own number, so one table of cases serves both.
      EXPECT_EQ(ErrorInfo<CprBuild>::Get(), k.minor == 0 ? 0 : CprBuild::Detail(major, k.minor)) << k.what;
      ErrorInfo<Q8Build>::Set(0);
      EXPECT_FALSE(parse(Q8Build{}, r)) << k.what;
      EXPECT_EQ(ErrorInfo<Q8Build>::Get(), k.minor == 0 ? 0 : Q8Build::Detail(major, k.minor)) << k.what;
    }
  }

  // The caller deletes the manager. A null one is reported here but still returned, because EXPECT
  // does not end the test.
  RscResMgr* ResMgr() {
    RscResMgr* rm = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
    EXPECT_NE(rm, nullptr);
    return rm;
  }
};

// ---- rate-change and rate ---------------------------------------------------

TEST_F(EngineResParsersTest, RateChangeDetails) {
  // In these 46 bytes the version is at 8, the header start at 12, the area count at 16, the first
  // flag at 32 and the rate id at 44. Cutting to 45 leaves half of the 16-bit id.
  const Bytes good = FromHex(fx::kRateChgOneArea);
  ExpectRefused(kRateMajor,
                {{"signature", Flip(good, 4), kRateSignature},
                 {"version", Set32(good, 8, 2), kRateVersion},
                 {"header past the end", Set32(good, 12, 40), kRateMalformed},
                 {"no areas", Set32(good, 16, 0), kRateMalformed},
                 {"65 areas", Set32(good, 16, 65), kRateMalformed},
                 {"flag 2", Set32(good, 32, 2), kRateMalformed},
                 {"identifiers past the end", Cut(good, 45), kRateMalformed},
                 {"head cut", Cut(good, 10), kRateMalformed}},
                [&](auto b, const Exact& r) {
                  RscRateReadInfo info{};
                  // This parser fills a struct of the caller and returns 0 on success, so the
                  // result is turned into the true that ExpectRefused reads as accepted.
                  return Rsc_CreateRateChgResParser<decltype(b)>(r.data.get(), r.size, &info, cb.Memcmp) == 0;
                });
}

TEST_F(EngineResParsersTest, RateChangeAreasAndFlags) {
  host.SetResource(60, FromHex(fx::kRateChgOneArea));
  RscResMgr* rm = ResMgr();
  // The default rate 99 is passed over here, because resource 60 exists and names rate 7.
  RscRateReadInfo* info = Rsc_GetRateReadInfo<CprBuild>(60, 99, cb.Memcmp, rm, mem);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Rsc_GetRateChgResAreaNum(info), 1);
  EXPECT_EQ(info->rate_id[0], 7u);
  RscAdjustmentParser** adj = Rsc_CreateAdjustmentInfoParser(info, mem);
  ASSERT_NE(adj, nullptr);
  EXPECT_EQ(Rsc_GetColorControlFlag(adj[0]), 1);
  EXPECT_EQ(Rsc_GetColorBaseFlag(adj[0]), 0);
  EXPECT_EQ(Rsc_GetPrecisionCorrectionFlag(adj[0]), 1);
  EXPECT_EQ(Rsc_DeleteAdjustmentParser<CprBuild>(adj[0], mem), 0u);
  EXPECT_EQ(Rsc_DeleteRateReadInfo<CprBuild>(info, mem), 0u);

  // No rate-change resource: one area on the default rate, every flag 1.
  info = Rsc_GetRateReadInfo<CprBuild>(kAbsent, 99, cb.Memcmp, rm, mem);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Rsc_GetRateChgResAreaNum(info), 1);
  EXPECT_EQ(info->rate_id[0], 99u);
  adj = Rsc_CreateAdjustmentInfoParser(info, mem);
  ASSERT_NE(adj, nullptr);
  EXPECT_EQ(Rsc_GetColorControlFlag(adj[0]) + Rsc_GetColorBaseFlag(adj[0]) + Rsc_GetPrecisionCorrectionFlag(adj[0]), 3);
  EXPECT_EQ(Rsc_GetColorBaseFlag(nullptr), 1);
  // The default rate steps in for kAbsent only; an id the host does not hold is a failure even
  // with 99 at hand.
  EXPECT_EQ(Rsc_GetRateReadInfo<CprBuild>(61, 99, cb.Memcmp, rm, mem), nullptr) << "no such resource";
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(EngineResParsersTest, RateDetails) {
  // The resource is 44 bytes long and its rows start at 32. Four rows of 4 bytes would end at 48,
  // and so would a point pair of 8 bytes placed at 40. Six bytes cannot hold the 8-byte signature,
  // so that cut is reported as a wrong signature and not as malformed.
  const Bytes good = FromHex(fx::kRateOnePair);
  ExpectRefused(kRateMajor,
                {{"signature", Flip(good, 0), kRateSignature},
                 {"version", Set16(good, 8, 2), kRateVersion},
                 {"format", Set8(good, 20, 2), kRateFormat},
                 {"rows past the end", Set8(good, 18, 4), kRateMalformed},
                 {"point pair past the end", Set16(good, 34, 40), kRateMalformed},
                 {"header cut", Cut(good, 20), kRateMalformed},
                 {"shorter than the signature", Cut(good, 6), kRateSignature}},
                [&](auto b, const Exact& r) {
                  return Rsc_CreateRateResParser<decltype(b)>(r.data.get(), r.size, cb.Memcmp, mem) != nullptr;
                });
}

TEST_F(EngineResParsersTest, RateCorrectionValues) {
  using B = CprBuild;
  Exact r(FromHex(fx::kRateOnePair));
  RscRateParser* p = Rsc_CreateRateResParser<B>(r.data.get(), r.size, cb.Memcmp, mem);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->header_value, -2);
  int32_t pair[4] = {};
  // Success is 0, and the four numbers come out as x0, y0, x1, y1.
  ASSERT_EQ(Rsc_GetRateData2Point<B>(p, pair, 3, 0), 0u);
  EXPECT_EQ(std::vector<int32_t>(pair, pair + 4), (std::vector<int32_t>{0, 100, 255, 200}));
  // ((y0 (x1 - x) + y1 (x - x0)) 256) / (x1 - x0) + 32768
  EXPECT_EQ(Rsc_GetCorrectValue<B>(p, 3, 0, 255), 83968u);
  EXPECT_EQ(Rsc_GetCorrectValue<B>(p, 3, 0, 0), 58368u);
  // (100 * 127 + 200 * 128) * 256 = 9804800, divided by 255 is 38450 with the remainder dropped,
  // and adding 32768 gives 71218. Dividing before the multiplication by 256 would lose the
  // fraction.
  EXPECT_EQ(Rsc_GetCorrectValue<B>(p, 3, 0, 128), 71218u);
  // 256 lies beyond x1 = 255. The line is not extended past its points, and no detail is left.
  EXPECT_EQ(Rsc_GetCorrectValue<B>(p, 3, 0, 256), kAbsent);
  EXPECT_EQ(Rsc_GetCorrectValue<B>(p, 9, 0, 1), kAbsent);
  EXPECT_EQ(Rsc_GetRateData2Point<B>(p, pair, 9, 0), 1u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u) << "a colour without a row is no fault";
  // Colour 3 has a row but only pair 0, so asking for pair 1 is a fault with a detail, unlike the
  // missing colour 9.
  EXPECT_EQ(Rsc_GetCorrectValue<B>(p, 3, 1, 1), kAbsent);
  EXPECT_EQ(ErrorInfo<B>::Get(), 460054u);

  // Offset 40 holds x1. Setting it to 0 makes it equal to x0, so the interpolation would divide by
  // zero. The parser is still created, and it is the lookup that refuses.
  Exact flat(Set16(FromHex(fx::kRateOnePair), 40, 0));
  RscRateParser* q = Rsc_CreateRateResParser<B>(flat.data.get(), flat.size, cb.Memcmp, mem);
  ASSERT_NE(q, nullptr);
  ErrorInfo<B>::Set(0);
  EXPECT_EQ(Rsc_GetCorrectValue<B>(q, 3, 0, 1), kAbsent);
  EXPECT_EQ(ErrorInfo<B>::Get(), 460055u);
  EXPECT_EQ(Rsc_DeleteRateResParser<B>(p, mem), 0u);
}

TEST_F(EngineResParsersTest, AreasShareRateParsersAndSkipThoseWithoutCorrection) {
  // The third number is the precision correction flag. The last area has 0 there, so it gets no
  // parser and rate 8, which the host does not hold, is never requested.
  host.SetResource(60, testkit::WriteRateChgRes({{1, 1, 1, 7}, {0, 0, 1, 7}, {1, 1, 0, 8}}));
  host.SetResource(7, FromHex(fx::kRateOnePair));
  RscResMgr* rm = ResMgr();
  RscRateReadInfo* info = Rsc_GetRateReadInfo<CprBuild>(60, kAbsent, cb.Memcmp, rm, mem);
  ASSERT_NE(info, nullptr);
  RscRateParser** parsers = Rsc_CreateMultipleAreaRateResParser<CprBuild>(info, rm, mem, cb.Memcmp);
  ASSERT_NE(parsers, nullptr);
  EXPECT_NE(parsers[0], nullptr);
  // Sharing goes by rate id alone: the first two flags of these areas differ, yet both slots hold
  // the same pointer.
  EXPECT_EQ(parsers[1], parsers[0]);
  EXPECT_EQ(parsers[2], nullptr);
  EXPECT_EQ(host.resourceGets(7), 1);
  EXPECT_EQ(host.resourceGets(8), 0);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

// ---- SML-change and SML -----------------------------------------------------

TEST_F(EngineResParsersTest, SmlChangeDetails) {
  // The value at 28 is the offset of the second identifier. Moved from 34 to 35, its two bytes
  // would end at 37 in a resource of 36 bytes.
  const Bytes good = FromHex(fx::kSmlChgTwoAreas);
  ExpectRefused(kSmlMajor,
                {{"signature", Flip(good, 7), kSmlSignature},
                 {"version", Set32(good, 8, 2), kSmlVersion},
                 {"flag 2", Set32(good, 16, 2), kSmlMalformed},
                 {"no areas", Set32(good, 20, 0), kSmlMalformed},
                 {"65 areas", Set32(good, 20, 65), kSmlMalformed},
                 {"identifier past the end", Set32(good, 28, 35), kSmlMalformed},
                 {"header past the end", Set32(good, 12, 36), kSmlMalformed}},
                [&](auto b, const Exact& r) {
                  using B = decltype(b);
                  // This parser is reached through the reader, so the bytes go in as resource 70.
                  // Each call needs a new manager, since one manager fetches a resource once and
                  // could go on using the bytes of the previous case.
                  host.SetResource(70, Bytes(r.data.get(), r.data.get() + r.size));
                  RscResMgr* rm = ResMgr();
                  const bool ok = Rsc_GetSmlReadInfo<B>(70, cb.Memcmp, rm, mem) != nullptr;
                  Rsc_DeleteResMgr<B>(rm);
                  return ok;
                });
}

TEST_F(EngineResParsersTest, SmlDetails) {
  // In these 87 bytes the directory starts at 20, the colour record at 50, the rates at 52, the
  // dots at 66 and the gammas at 82. The dot count stands at both 55 and 69, so the seven-dot case
  // raises both and only the limit can refuse it. Each table has one entry, so index 1 is already
  // past it. With 100 gradations, two dots would need 100 * 2 * 2 = 400 bytes of rates.
  const Bytes good = FromHex(fx::kSmlOneColor);
  // The three cases with minor 0 leave no detail, so the null parser and not ErrorInfo is the sign
  // of failure.
  ExpectRefused(kSmlMajor,
                {{"signature", Flip(good, 5), kSmlSignature},
                 {"version", Set32(good, 8, 4), kSmlVersion},
                 {"colour record not ended by FF", Set8(good, 51, 0), kSmlColorRecord},
                 {"dot counts disagree", Set8(good, 69, 3), kSmlDotCount},
                 {"seven dots", Set8(Set8(good, 55, 7), 69, 7), kSmlDotCount},
                 {"rate index past its table", Set8(good, 50, 1), kSmlRateTable},
                 {"rate block at 0", Set32(good, 32, 0), kSmlRateTable},
                 {"dot index past its table", Set8(good, 54, 1), kSmlDotTable},
                 {"gamma index past its table", Set8(good, 56, 1), kSmlGammaTable},
                 {"table kind 6", Set8(good, 21, 6), 0},
                 {"no colour table", Set8(good, 21, 5), 0},
                 {"colour record at 0", Set32(good, 25, 0), 0},
                 {"directory cut", Cut(good, 30), kSmlMalformed},
                 {"colour table cut", Cut(good, 27), kSmlMalformed},
                 {"gamma block cut", Cut(good, 86), kSmlMalformed},
                 {"rates past the end", Set16(good, 16, 100), kSmlMalformed},
                 {"rate block past the end", Set32(good, 32, 84), kSmlMalformed},
                 {"directory past the end", Set32(good, 12, 87), kSmlMalformed}},
                [&](auto b, const Exact& r) {
                  return Rsc_CreateSmlResParser<decltype(b)>(r.data.get(), r.size, nullptr, cb.Memcmp, mem) != nullptr;
                });
}

TEST_F(EngineResParsersTest, SmlValuesByColourCode) {
  Exact r(FromHex(fx::kSmlOneColor));
  RscSmlParser* p = Rsc_CreateSmlResParser<CprBuild>(r.data.get(), r.size, nullptr, cb.Memcmp, mem);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetSmlGradNum(p, 4), 2u);
  EXPECT_EQ(Rsc_GetSmlMaxValue(p, 4), 4080u);
  EXPECT_EQ(Rsc_GetSmlDotNum(p, 4), 2u);
  EXPECT_EQ(Rsc_GetSmlDotWeight(p, 4, 0), -1) << "-15 / 10 truncates toward zero";
  // Stored weights are divided by 10, so 25 gives 2 with the remainder dropped.
  EXPECT_EQ(Rsc_GetSmlDotWeight(p, 4, 1), 2);
  // A dot past the count weighs 0 and not kAbsent, so the weight alone does not show that the dot
  // is missing.
  EXPECT_EQ(Rsc_GetSmlDotWeight(p, 4, 2), 0);
  // Rates lie dot by dot, at dot * 2 + gradation for two gradations. Dot 0, gradation 1 is the
  // second number, 20, and dot 1, gradation 0 is the third, 30.
  EXPECT_EQ(Rsc_GetSmlGenerateRate(p, 4, 0, 1), 20u);
  EXPECT_EQ(Rsc_GetSmlGenerateRate(p, 4, 1, 0), 30u);
  EXPECT_EQ(Rsc_GetSmlGenerateRate(p, 4, 2, 0), kAbsent);
  EXPECT_EQ(Rsc_GetSmlGenerateRate(p, 4, 0, 2), kAbsent);
  EXPECT_EQ(Rsc_GetSmlDoubleGamma0(p, 4), 100u);
  EXPECT_EQ(Rsc_GetSmlDoubleGamma255(p, 4), 200u);
  // Colour 4 takes slot 0; the unused slot after it is marked with -1.
  EXPECT_EQ(p->color_code[1], -1);
  // An unknown colour has 0 gradations, while its gamma is kAbsent.
  EXPECT_EQ(Rsc_GetSmlGradNum(p, 5), 0u);
  EXPECT_EQ(Rsc_GetSmlDoubleGamma0(p, 5), kAbsent);
  // No SML-change resource stands behind this parser, so the flag is 0. The standard readers get 1
  // below from a change resource that sets it.
  EXPECT_EQ(Rsc_GetAddDotrateFlag(p), 0u);
  EXPECT_EQ(Rsc_DeleteSmlResParser<CprBuild>(p, mem), 0u);
}

TEST_F(EngineResParsersTest, SmlColourLimitIsTheBuilds) {
  testkit::SmlRes many{1, {}};
  // Codes 0 to 16 make 17 colours, one more than the 16-colour build takes.
  for (uint8_t c = 0; c < 17; ++c) many.colors.push_back({c, 4080, {10}, 100, 100, {7}});
  Exact r(testkit::WriteSmlRes(many));
  EXPECT_NE(Rsc_CreateSmlResParser<CprBuild>(r.data.get(), r.size, nullptr, cb.Memcmp, mem), nullptr);
  EXPECT_EQ(Rsc_CreateSmlResParser<Q8Build>(r.data.get(), r.size, nullptr, cb.Memcmp, mem), nullptr);
}

// The standard readers serve the SML family: areas naming one SML share its
// parser, a resource that is itself an SML is the one area, and a compressed
// SML is expanded on the way.
TEST_F(EngineResParsersTest, StandardReadersReadSmlAreas) {
  const Bytes sml = FromHex(fx::kSmlOneColor);
  host.SetResource(30, testkit::WriteSmlChgRes(1, {5, 5, 6}));
  host.SetResource(5, sml);
  // The packed form is the 8-byte signature, the length of the compressed stream as four bytes
  // with the low byte first, then the stream. The length stored is the packed one, not the
  // expanded one.
  Bytes packed(rsc::kSignature, rsc::kSignature + 8);
  const Bytes stream = rsc::CompressToVector(sml.data(), sml.size());
  for (int i = 0; i < 4; ++i) packed.push_back(static_cast<uint8_t>(stream.size() >> (8 * i)));
  packed.insert(packed.end(), stream.begin(), stream.end());
  host.SetResource(6, packed);
  RscResMgr* rm = ResMgr();
  const RscReadContext ctx{rm, mem, &cb};
  const RscFamilyReaders& r = *Rsc_StandardReaders();
  RscSmlReadInfo* info = r.getSmlReadInfo(30, ctx);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(r.smlAreaNum(info), 3);
  RscSmlParser** parsers = r.createSmlParsers(info, ctx);
  ASSERT_NE(parsers, nullptr);
  EXPECT_EQ(parsers[1], parsers[0]);
  ASSERT_NE(parsers[2], nullptr);
  // Resource 6 expands to the same SML as resource 5, but parsers are shared by id and not by
  // content.
  EXPECT_NE(parsers[2], parsers[0]);
  EXPECT_EQ(Rsc_GetSmlGenerateRate(parsers[2], 4, 1, 1), 40u);
  EXPECT_EQ(Rsc_GetAddDotrateFlag(parsers[0]), 1u);
  EXPECT_EQ(r.deleteSmlReadInfo(info, mem), 0u);

  RscSmlReadInfo* single = r.getSmlReadInfo(5, ctx);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(r.smlAreaNum(single), 1);
  EXPECT_EQ(single->sml_id[0], 5u);
  // The slot after the single area is marked kAbsent.
  EXPECT_EQ(single->sml_id[1], kAbsent);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
  // Counted only after the manager is deleted, since it is the manager that borrows resources from
  // the host and gives them back.
  EXPECT_EQ(host.liveResources(), 0u);
}

// Each allocation of the area readers failing in turn: a reader gives null or
// its result, and nothing of the host is kept.
TEST(EngineResParsersFaultTest, AreaReadersSurviveEveryFailingAllocation) {
  // The first function fills a host and the second does the whole work, returning whether it all
  // succeeded.
  testing::ForEachFailingAllocation(
      [](testkit::FakeEngineHost& host) {
        host.SetResource(30, testkit::WriteSmlChgRes(0, {5, 6}));
        host.SetResource(5, FromHex(fx::kSmlOneColor));
        host.SetResource(6, FromHex(fx::kSmlOneColor));
        host.SetResource(60, testkit::WriteRateChgRes({{1, 1, 1, 7}, {1, 1, 1, 7}}));
        host.SetResource(7, FromHex(fx::kRateOnePair));
      },
      [](const _QVS_CALLBACK_FUNC& cb, MgrMemMgr* mem) {
        RscResMgr* rm = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
        if (rm == nullptr) return false;
        RscSmlReadInfo* sml = Rsc_GetSmlReadInfo<CprBuild>(30, cb.Memcmp, rm, mem);
        RscRateReadInfo* rate = Rsc_GetRateReadInfo<CprBuild>(60, kAbsent, cb.Memcmp, rm, mem);
        // The null checks come first and && stops at the first failure, so the creators are not
        // handed a missing info.
        const bool ok = sml != nullptr && rate != nullptr &&
                        Rsc_CreateMultipleAreaSmlResParser<CprBuild>(sml, rm, mem, cb.Memcmp) != nullptr &&
                        Rsc_CreateMultipleAreaRateResParser<CprBuild>(rate, rm, mem, cb.Memcmp) != nullptr &&
                        Rsc_CreateAdjustmentInfoParser(rate, mem) != nullptr;
        // Reached after partial failure as well as success, so resources fetched before an
        // allocation failed still go back to the host.
        Rsc_DeleteResMgr<CprBuild>(rm);
        return ok;
      });
}

// ---- dither and dither offset -------------------------------------------------

TEST_F(EngineResParsersTest, PlainDitherDetails) {
  // Thresholds start at 28 of 32 bytes, so height 3 would need 6 bytes where 4 are left. Bytes 22
  // and 23 give the element form together: the fixtures use 2, 0 for 16-bit and 1, 4 for packed
  // 12-bit thresholds, so 1, 0 is neither.
  const Bytes good = FromHex(fx::kDither16Bit);
  ExpectRefused(kDthMajor,
                {{"neither signature", Flip(good, 4), kDthSignature},
                 {"shorter than a signature", Cut(good, 6), kDthSignature},
                 {"byte 8 not 3", Set8(good, 8, 2), kDthVersion},
                 {"maximum", Set32(good, 16, 4000), kDthMaximum},
                 {"width 0", Set16(good, 12, 0), kDthSize},
                 {"height 0", Set16(good, 14, 0), kDthSize},
                 {"shift direction 2", Set8(good, 26, 2), kDthShiftDirection},
                 {"element form 1, 0", Set8(good, 22, 1), kDthElementForm},
                 {"byte 27 set", Set8(good, 27, 1), kDthReserved},
                 {"thresholds past the end", Set16(good, 14, 3), kDthMalformed},
                 {"data offset past the end", Set16(good, 10, 0xFFFF), kDthMalformed},
                 {"header cut", Cut(good, 20), kDthMalformed}},
                [&](auto b, const Exact& r) {
                  return Rsc_CreateDthResParser<decltype(b)>(r.data.get(), r.size, cb.Memcmp, mem) != nullptr;
                });
}

TEST_F(EngineResParsersTest, UbecDitherDetails) {
  // A 4 x 2 block must hold 8 entries. Twelve entries break that product too, yet they have their
  // own detail, so the entry count is checked before the shape. Sizes and shifts must be whole
  // blocks: width 6, height 3, a shift of 2 across and one of -1 down all fail. The data ends at
  // 72 + 16 = 88, so a cut to 87 loses half of the last word.
  const Bytes good = FromHex(fx::kDitherUbec);
  ExpectRefused(kDthMajor,
                {{"version", Set32(good, 8, 3), kDthVersion},
                 {"data offset", Set32(good, 12, 76), kDthUbecDataOffset},
                 {"maximum", Set32(good, 40, 1), kDthUbecMaximum},
                 {"width 0", Set32(good, 32, 0), kDthUbecSize},
                 {"height 0", Set32(good, 36, 0), kDthUbecSize},
                 {"8 entries in 4 x 4 blocks", Set32(good, 24, 4), kDthUbecBlockShape},
                 {"block width 5", Set32(good, 20, 5), kDthUbecBlockShape},
                 {"12 entries", Set32(good, 16, 12), kDthUbecEntries},
                 {"width not a multiple", Set32(good, 32, 6), kDthUbecWidthMultiple},
                 {"height not a multiple", Set32(good, 36, 3), kDthUbecHeightMultiple},
                 {"block count", Set32(good, 28, 2), kDthUbecBlockCount},
                 {"both shifts positive", Set32(Set32(good, 52, 4), 56, 2), kDthUbecBothShifts},
                 {"horizontal shift not a multiple", Set32(good, 52, 2), kDthUbecShiftHMultiple},
                 {"vertical shift not a multiple", Set32(good, 56, 0xFFFFFFFF), kDthUbecShiftVMultiple},
                 {"value at 60 set", Set32(good, 60, 1), kDthUbecReserved},
                 {"data cut", Cut(good, 87), kDthMalformed},
                 {"header cut", Cut(good, 60), kDthMalformed}},
                [&](auto b, const Exact& r) {
                  return Rsc_CreateDthResParser<decltype(b)>(r.data.get(), r.size, cb.Memcmp, mem) != nullptr;
                });
}

TEST_F(EngineResParsersTest, DitherThresholds) {
  Exact packed(FromHex(fx::kDither12Bit));
  RscDthParser* p = Rsc_CreateDthResParser<CprBuild>(packed.data.get(), packed.size, cb.Memcmp, mem);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bits, 12u);
  EXPECT_EQ(Rsc_GetDthThresh(p, 0, 0), 0x123u);  // 0x6123 & 0xFFF
  EXPECT_EQ(Rsc_GetDthThresh(p, 1, 0), 0x456u);  // 0x4561 >> 4
  // The parser does not wrap: x = 2 in a matrix of width 2 is absent. Folding large coordinates is
  // left to the dither manager.
  EXPECT_EQ(Rsc_GetDthThresh(p, 2, 0), kAbsent);
  EXPECT_EQ(Rsc_GetDthThresh(p, 0, 1), kAbsent);
  // Block calls give kAbsent on a plain dither, just as Rsc_GetDthThresh does on the block-ordered
  // one below.
  EXPECT_EQ(Rsc_GetDthUBECThresh(p, 0, 0), kAbsent);
  EXPECT_EQ(Rsc_GetDthUBECBlockSizeH(p), kAbsent);

  Exact wide(FromHex(fx::kDither16Bit));
  RscDthParser* q = Rsc_CreateDthResParser<CprBuild>(wide.data.get(), wide.size, cb.Memcmp, mem);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Rsc_GetDthResType(q), kDthPlain);
  EXPECT_EQ(Rsc_GetDthThresh(q, 0, 0), 0x0FF0u);
  EXPECT_EQ(Rsc_GetDthThresh(q, 0, 1), 1u);
  EXPECT_EQ(Rsc_GetDthSizeH(q), 1u);
  EXPECT_EQ(Rsc_GetDthSizeV(q), 2u);
  EXPECT_EQ(Rsc_GetDthShiftH(q), 0u);
  // The shift of 4 counts as vertical because the direction byte at 26 is 0.
  EXPECT_EQ(Rsc_GetDthShiftV(q), 4u);

  Exact ubec(FromHex(fx::kDitherUbec));
  RscDthParser* u = Rsc_CreateDthResParser<CprBuild>(ubec.data.get(), ubec.size, cb.Memcmp, mem);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Rsc_GetDthResType(u), kDthUbec);
  // The word 0x1111 holds threshold 0x111 in its low 12 bits and order 1 in the 4 bits above them.
  EXPECT_EQ(Rsc_GetDthUBECThresh(u, 0, 1), 0x111u);
  EXPECT_EQ(Rsc_GetDthUBECOrder(u, 0, 7), 7u);
  EXPECT_EQ(Rsc_GetDthUBECThresh(u, 0, 8), kAbsent);
  EXPECT_EQ(Rsc_GetDthUBECOrder(u, 1, 0), kAbsent);
  EXPECT_EQ(Rsc_GetDthUBECBlockNumH(u), 1u);
  EXPECT_EQ(Rsc_GetDthUBECBlockSizeH(u), 4u);
  EXPECT_EQ(Rsc_GetDthUBECBlockSizeV(u), 2u);
  // The shift is returned unsigned, so a negative one shows only after the cast.
  EXPECT_EQ(static_cast<int32_t>(Rsc_GetDthShiftV(u)), -2);
  EXPECT_EQ(Rsc_GetDthThresh(u, 0, 0), kAbsent);
  EXPECT_EQ(Rsc_DeleteDthResParser<CprBuild>(u, mem), 0u);
}

TEST_F(EngineResParsersTest, DitherOffsetDetails) {
  // Entries take 6 bytes from offset 20, so three would end at 38 in a resource of 32 bytes. Kind
  // 2 is not in this table because the builds report it differently, as the next test shows.
  const Bytes good = FromHex(fx::kDitherOffsetTwo);
  ExpectRefused(kDthOffMajor,
                {{"signature", Flip(good, 6), kDthOffSignature},
                 {"kind 3", Set32(good, 8, 3), kDthOffKind},
                 {"kind 0", Set32(good, 8, 0), kDthOffKind},
                 {"entries past the end", Set32(good, 16, 3), kDthOffMalformed},
                 {"table past the end", Set32(good, 12, 30), kDthOffMalformed},
                 {"header cut", Cut(good, 16), kDthOffMalformed}},
                [&](auto b, const Exact& r) {
                  using B = decltype(b);
                  CgrClrMgr* colours = Cgr_CreateClrMgr<B>(1, 1, 0, mem);
                  return Rsc_CreateDthOffResParser<B>(r.data.get(), r.size, cb.Memcmp, colours, mem) != nullptr;
                });
}

// A resource of the other IO format: the 16-colour build says why.
TEST_F(EngineResParsersTest, DitherOffsetOfTheOtherFormat) {
  Exact r(Set32(FromHex(fx::kDitherOffsetTwo), 8, 2));
  ErrorInfo<CprBuild>::Set(0);
  ErrorInfo<Q8Build>::Set(0);
  EXPECT_EQ(Rsc_CreateDthOffResParser<CprBuild>(r.data.get(), r.size, cb.Memcmp,
                                                Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem), mem),
            nullptr);
  EXPECT_EQ(Rsc_CreateDthOffResParser<Q8Build>(r.data.get(), r.size, cb.Memcmp,
                                               Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem), mem),
            nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 0u);
  EXPECT_EQ(ErrorInfo<Q8Build>::Get(), 5055u);
}

TEST_F(EngineResParsersTest, DitherOffsets) {
  using B = CprBuild;
  // An entry is factor, divisor and addend across, then the same three down. Entry 0 gives 1 * 64
  // / 2 + 0 = 32 down, and entry 1 gives 2 * 10 / 1 + 5 = 25.
  Exact r(FromHex(fx::kDitherOffsetTwo));
  CgrClrMgr* colours = Cgr_CreateClrMgr<B>(1, 1, 0, mem);
  RscDthOffParser* p = Rsc_CreateDthOffResParser<B>(r.data.get(), r.size, cb.Memcmp, colours, mem);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetDthOffsetH<B>(p, 0, 64), 49u);  // 3 x 64 / 4 + 1
  EXPECT_EQ(Rsc_GetDthOffsetV<B>(p, 0, 64), 32u);
  EXPECT_EQ(Rsc_GetDthOffsetV<B>(p, 1, 10), 25u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u);
  // The divisor across in entry 1 is 0, so this half is refused with a detail although the half
  // going down works.
  EXPECT_EQ(Rsc_GetDthOffsetH<B>(p, 1, 64), kAbsent);
  EXPECT_EQ(ErrorInfo<B>::Get(), 500054u);
  ErrorInfo<B>::Set(0);
  // The table has two entries, so 2 is the first index past it and has a detail of its own.
  EXPECT_EQ(Rsc_GetDthOffsetH<B>(p, 2, 64), kAbsent);
  EXPECT_EQ(ErrorInfo<B>::Get(), 500053u);
  EXPECT_EQ(Rsc_DeleteDthOffResParser<B>(p, mem), 0u);
}

TEST_F(EngineResParsersTest, DeletingNothingGivesTheBuildsCodes) {
  // The calls run while this array is being filled. Its rows are compared with want by position,
  // so both lists must keep the same order.
  const struct {
    uint32_t cpr, q8;
  } cases[] = {
      {Rsc_DeleteRateReadInfo<CprBuild>(nullptr, mem), Rsc_DeleteRateReadInfo<Q8Build>(nullptr, mem)},
      {Rsc_DeleteRateResParser<CprBuild>(nullptr, mem), Rsc_DeleteRateResParser<Q8Build>(nullptr, mem)},
      {Rsc_DeleteAdjustmentParser<CprBuild>(nullptr, mem), Rsc_DeleteAdjustmentParser<Q8Build>(nullptr, mem)},
      {Rsc_DeleteSmlReadInfo<CprBuild>(nullptr, mem), Rsc_DeleteSmlReadInfo<Q8Build>(nullptr, mem)},
      {Rsc_DeleteSmlResParser<CprBuild>(nullptr, mem), Rsc_DeleteSmlResParser<Q8Build>(nullptr, mem)},
      {Rsc_DeleteDthResParser<CprBuild>(nullptr, mem), Rsc_DeleteDthResParser<Q8Build>(nullptr, mem)},
      {Rsc_DeleteDthOffResParser<CprBuild>(nullptr, mem), Rsc_DeleteDthOffResParser<Q8Build>(nullptr, mem)},
  };
  // Both numberings carry the same parts: 460001 is 46 * 10000 + 1 and 4601 is 46 * 100 + 1. The
  // rate read info and the rate parser share one code.
  const uint32_t want[][2] = {{460001, 4601}, {460001, 4601}, {460002, 4602}, {450001, 4501},
                              {450002, 4502}, {490001, 4901}, {500001, 5001}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].cpr, want[i][0]) << i;
    EXPECT_EQ(cases[i].q8, want[i][1]) << i;
  }
}

}  // namespace
}  // namespace zr::hte
