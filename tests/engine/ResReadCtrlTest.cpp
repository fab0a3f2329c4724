/*
 * Runs the resource read controller against a table of fake family readers, so that a chosen step
 * of a job start can be made to fail. A test puts an index and some resources on the fake host,
 * creates a controller, finds a print mode and then reads the resources; reading before a mode is
 * found is refused with 410012. The fakes look at the global g_world for the step to fail and the
 * LUT areas to report, and count parser deletions there. The host's counts of live blocks and
 * resources show whether deletion gave back what was taken.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResReadCtrl.h"
#include "testkit/engine/EngineResWriter.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

using B = CprBuild;
// Matches the first mode of the sample index and no other, which the "two matches" case relies on
// when it adds a second copy of that mode.
constexpr _QVS_CPR_HALFTONE_INFO kPhotoOnPlain{1, 100, 1, 0, 3, 600, 600, 2, 0, 1, 1};

// Stand-ins for the resource-family modules: a parser is an engine block that
// names its resource; areas naming one resource share one parser.
struct FakeParser {
  // Also serves as the gamma or ink answer in those two failure cases, so that areas with
  // different resources disagree.
  uint32_t id;
  uint32_t size;
};
struct FakeReadInfo {
  int32_t areas;
  // MakeInfo copies the whole id list in here, one id per area, so a test that needs more than
  // eight areas needs a larger array.
  uint32_t ids[8];
};

// One step fails per run. Most values make a reader return null or a nonzero code, but Gamma and
// Ink make the parsers answer with their own ids, which takes at least two different LUT resources
// to show a difference.
enum class Fail { None, LutInfo, LutParsers, Xmtp, Gamma, Ink, LutRelease, SmlInfo, SmlParsers, SmlRelease,
                  RateInfo, Adjustment, RateParsers, RateRelease, DthInfo, DthOffInfo, DthMgrs, DthRelease,
                  DthOffRelease };

// State shared by the reader functions, which have no captures and so cannot carry any of their
// own. It outlives a test, so each test has to start from a fresh value.
struct FakeWorld {
  Fail fail = Fail::None;
  // One entry per LUT area. Repeating an id makes those areas share a parser: {500, 501, 500}
  // gives three areas and two parsers.
  std::vector<uint32_t> lutIds{500};
  std::map<std::string, int> deletes;
} g_world;

// Takes the block from the job's memory manager because ReleaseInfo hands it back there with
// Mgr_FreeMem.
FakeReadInfo* MakeInfo(const std::vector<uint32_t>& ids, MgrMemMgr* mem) {
  auto* info = static_cast<FakeReadInfo*>(Mgr_AllocMem(mem, sizeof(FakeReadInfo)));
  if (info == nullptr) return nullptr;
  info->areas = static_cast<int32_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) info->ids[i] = ids[i];
  return info;
}

// Returns one pointer per area, where areas with the same id hold the same pointer. For ids {500,
// 501, 500} area 0 and area 1 get new parsers, and area 2 copies the pointer of area 0 without
// asking for the resource again.
template <class T>
T** MakeParsers(const FakeReadInfo* info, const RscReadContext& ctx) {
  auto** out = static_cast<T**>(Mgr_AllocMem(ctx.mem, sizeof(T*) * static_cast<uint32_t>(info->areas)));
  if (out == nullptr) return nullptr;
  for (int32_t i = 0; i < info->areas; ++i) {
    for (int32_t j = 0; j < i; ++j) {
      if (info->ids[j] == info->ids[i]) out[i] = out[j];
    }
    // Read even when no earlier area matched, so this depends on Mgr_AllocMem handing out zeroed
    // memory.
    if (out[i] != nullptr) continue;
    uint32_t size = 0;
    // A missing resource fails the whole family. The array and the parsers made so far are not
    // freed here; they stay with the memory manager.
    if (Rsc_GetResource(ctx.res, info->ids[i], 1, &size) == nullptr) return nullptr;
    auto* p = static_cast<FakeParser*>(Mgr_AllocMem(ctx.mem, sizeof(FakeParser)));
    if (p == nullptr) return nullptr;
    *p = FakeParser{info->ids[i], size};
    out[i] = reinterpret_cast<T*>(p);
  }
  return out;
}

template <class T>
uint32_t Delete(const char* kind, T* p, MgrMemMgr* mem) {
  // Counted per call and not per area, so a shared parser that was deleted twice would show up as
  // one deletion too many.
  ++g_world.deletes[kind];
  return Mgr_FreeMem(mem, p);
}

template <class T>
int32_t Areas(const T* info) {
  return reinterpret_cast<const FakeReadInfo*>(info)->areas;
}

// Null stands for a failed read. The cast works because the controller only passes the pointer
// back to readers of this table, which cast it to FakeReadInfo again.
template <class T>
T* Info(Fail step, const std::vector<uint32_t>& ids, MgrMemMgr* mem) {
  return g_world.fail == step ? nullptr : reinterpret_cast<T*>(MakeInfo(ids, mem));
}

template <class T>
uint32_t ReleaseInfo(Fail step, T* info, MgrMemMgr* mem) {
  // The failing case returns before the free, so the block is still live and is left to the memory
  // manager.
  return g_world.fail == step ? 1 : Mgr_FreeMem(mem, info);
}

// The entries are positional and must keep the member order of RscFamilyReaders: LUT, SML, rate,
// dither, then configuration. They read g_world when called, so one constant table serves every
// failure case.
const RscFamilyReaders kFakeReaders{
    [](uint32_t, const RscReadContext& c) { return Info<RscLutReadInfo>(Fail::LutInfo, g_world.lutIds, c.mem); },
    [](RscLutReadInfo* i, const RscReadContext& c, uint32_t* xmtp) -> RscLutParser** {
      *xmtp = g_world.fail == Fail::Xmtp ? 1 : 0;
      // In the Xmtp case the parsers are still built, so a valid array together with status 1 has
      // to give 410035 and not the 410014 of a null array.
      if (g_world.fail == Fail::LutParsers) return nullptr;
      return MakeParsers<RscLutParser>(reinterpret_cast<FakeReadInfo*>(i), c);
    },
    [](const RscLutReadInfo* i) { return Areas(i); },
    [](const RscLutParser* p, RscLutGamma) {
      // Normally all areas agree on 100. In the Gamma case the areas of {500, 501} answer 500 and
      // 501.
      return g_world.fail == Fail::Gamma ? reinterpret_cast<const FakeParser*>(p)->id : 100u;
    },
    [](const RscLutParser* p) { return g_world.fail == Fail::Ink ? reinterpret_cast<const FakeParser*>(p)->id : 1u; },
    [](RscLutReadInfo* i, MgrMemMgr* m) { return ReleaseInfo(Fail::LutRelease, i, m); },
    [](RscLutParser* p, MgrMemMgr* m) { return Delete("lut", p, m); },

    [](uint32_t id, const RscReadContext& c) { return Info<RscSmlReadInfo>(Fail::SmlInfo, {id}, c.mem); },
    [](RscSmlReadInfo* i, const RscReadContext& c) -> RscSmlParser** {
      if (g_world.fail == Fail::SmlParsers) return nullptr;
      return MakeParsers<RscSmlParser>(reinterpret_cast<FakeReadInfo*>(i), c);
    },
    [](const RscSmlReadInfo* i) { return Areas(i); },
    [](RscSmlReadInfo* i, MgrMemMgr* m) { return ReleaseInfo(Fail::SmlRelease, i, m); },
    [](RscSmlParser* p, MgrMemMgr* m) { return Delete("sml", p, m); },

    [](uint32_t infoId, uint32_t rateId, const RscReadContext& c) {
      // The rate read info comes first and the plain rate id is used when the mode has none.
      // Either way this fake reports a single area.
      return Info<RscRateReadInfo>(Fail::RateInfo, {infoId != kAbsent ? infoId : rateId}, c.mem);
    },
    [](RscRateReadInfo* i, MgrMemMgr* m) -> RscAdjustmentParser** {
      // Reached only for a mode that names a rate read info, so this failure is tested with the
      // second sample mode.
      if (g_world.fail == Fail::Adjustment) return nullptr;
      auto** out = static_cast<RscAdjustmentParser**>(Mgr_AllocMem(m, sizeof(void*)));
      if (out == nullptr) return nullptr;
      // One entry is enough, since the fake read info has one area. If this allocation fails, the
      // array already made stays with the memory manager.
      out[0] = reinterpret_cast<RscAdjustmentParser*>(Mgr_AllocMem(m, 4));
      (void)i;
      return out[0] == nullptr ? nullptr : out;
    },
    [](RscRateReadInfo* i, const RscReadContext& c) -> RscRateParser** {
      if (g_world.fail == Fail::RateParsers) return nullptr;
      return MakeParsers<RscRateParser>(reinterpret_cast<FakeReadInfo*>(i), c);
    },
    [](const RscRateReadInfo* i) { return Areas(i); },
    [](RscRateReadInfo* i, MgrMemMgr* m) { return ReleaseInfo(Fail::RateRelease, i, m); },
    [](RscRateParser* p, MgrMemMgr* m) { return Delete("rate", p, m); },
    [](RscAdjustmentParser* p, MgrMemMgr* m) { return Delete("adjustment", p, m); },

    [](uint32_t id, const RscReadContext& c) { return Info<RscDthReadInfo>(Fail::DthInfo, {id}, c.mem); },
    [](uint32_t id, const RscReadContext& c) { return Info<RscDthOffReadInfo>(Fail::DthOffInfo, {id}, c.mem); },
    [](RscDthReadInfo* i, RscDthOffReadInfo*, CgrClrMgr*, const RscReadContext& c) -> RscDthResMgr** {
      if (g_world.fail == Fail::DthMgrs) return nullptr;
      return MakeParsers<RscDthResMgr>(reinterpret_cast<FakeReadInfo*>(i), c);
    },
    [](const RscDthReadInfo* i) { return Areas(i); },
    [](const RscDthOffReadInfo* i) { return Areas(i); },
    [](RscDthReadInfo* i, MgrMemMgr* m) { return ReleaseInfo(Fail::DthRelease, i, m); },
    [](RscDthOffReadInfo* i, MgrMemMgr* m) { return ReleaseInfo(Fail::DthOffRelease, i, m); },
    [](RscDthResMgr* p, MgrMemMgr* m) { return Delete("dither", p, m); },

    [](const uint8_t* rsc, uint32_t size, const RscReadContext& c) -> RscCfgParser* {
      // A configuration resource is "CFG" and nothing else here.
      if (size != 3 || rsc[0] != 'C' || rsc[1] != 'F' || rsc[2] != 'G') return nullptr;
      return static_cast<RscCfgParser*>(Mgr_AllocMem(c.mem, 8));
    },
};

// Supplies a non-null address, because a null colour manager is refused with 410011. The object
// behind it is a plain int, so no reader used with it may look inside; the static keeps the
// address valid between calls.
CgrClrMgr* SomeColours() {
  static int colours;
  return reinterpret_cast<CgrClrMgr*>(&colours);
}

// The base supplies the host, its callbacks and the memory manager; this class adds the resources
// that the first sample mode needs.
class ResReadCtrlTest : public ::testing::Test, public testing::IndexParse<B> {
 protected:
  ResReadCtrlTest() {
    // Clears the failure step, LUT areas and deletion counts left by the test before.
    g_world = FakeWorld{};
    host.SetResourceText(0, testing::SampleIndex().Build());
    // The ids the first mode uses, plus 500 and 501 for the fake LUT areas. LUT 10, which the mode
    // names, is left out because the fake LUT reader ignores the id it receives. The fakes keep
    // only the size, so the bytes do not matter.
    for (int id : {30, 40, 41, 20, 500, 501}) host.SetResource(id, {1, 2, 3});
  }
  // Passing null selects the engine's own readers in place of the fakes.
  RscReadController* Create(const RscFamilyReaders* readers = &kFakeReaders) {
    return Rsc_CreateResReadController<B>(&cb, mem, readers);
  }
};

TEST_F(ResReadCtrlTest, FindsThePrintModeAndReadsItsIndexInfo) {
  RscReadController* c = Create();
  ASSERT_NE(c, nullptr);
  // No mode has been found yet, so there is no ink code to report.
  EXPECT_EQ(Rsc_GetBlackInkCode(c), kAbsent);
  ASSERT_EQ(Rsc_FindPrintMode<B>(c, &kPhotoOnPlain), 0u);
  EXPECT_EQ(Rsc_GetBlackInkCode(c), 3u);
  EXPECT_STREQ(Rsc_GetInkSetStr(c), "3_CMYK");
  EXPECT_STREQ(Rsc_GetMicroStr(c), "M4");
  // Both gamma values are available before any LUT is read, so they come from the lookup and not
  // from a parser.
  EXPECT_EQ(Rsc_GetDblGamma0(c), 100u);
  EXPECT_EQ(Rsc_GetDblGamma255(c), 100u);
  EXPECT_EQ(c->info->sml_id, 30u);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
  // The fixture still holds its memory manager, so one live block is expected here and not zero.
  EXPECT_EQ(host.liveBlocks(), 1u);
  EXPECT_EQ(host.liveResources(), 0u);
}

TEST_F(ResReadCtrlTest, PrintModeFaultsGiveTheirCodes) {
  EXPECT_EQ(Rsc_FindPrintMode<B>(nullptr, &kPhotoOnPlain), 410001u);
  // The code is what the call returns and the detail is what it leaves in ErrorInfo. No match and
  // two matches share 410033, and only the detail, 410051 or 410052, tells them apart.
  struct Case { const char* what; std::string index; _QVS_CPR_HALFTONE_INFO request; uint32_t code, detail; };
  auto twice = testing::SampleIndex();
  twice.modes.push_back(twice.modes[0]);
  _QVS_CPR_HALFTONE_INFO otherMedia = kPhotoOnPlain;
  otherMedia.media_type = 102;
  const Case cases[] = {
      {"no index", "", kPhotoOnPlain, 410002, 0},
      {"damaged index", "no marker\r\n", kPhotoOnPlain, 410003, 0},
      {"no match", testing::SampleIndex().Build(), otherMedia, 410033, 410051},
      {"two matches", twice.Build(), kPhotoOnPlain, 410033, 410052},
  };
  for (const Case& k : cases) {
    // An empty string means that the index resource is absent, which is a different fault from an
    // index that does not parse.
    if (k.index.empty()) {
      host.RemoveResource(0);
    } else {
      host.SetResourceText(0, k.index);
    }
    // The index faults expect a detail of 0, so a value left by an earlier run must be cleared
    // first.
    ErrorInfo<B>::Set(0);
    RscReadController* c = Create();
    EXPECT_EQ(Rsc_FindPrintMode<B>(c, &k.request), k.code) << k.what;
    EXPECT_EQ(ErrorInfo<B>::Get(), k.detail) << k.what;
    EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u) << k.what;
  }
  EXPECT_EQ(host.liveBlocks(), 1u);
}

TEST_F(ResReadCtrlTest, ReadsEveryFamilyAndServesAreas) {
  g_world.lutIds = {500, 501, 500};  // three areas, two of them share a resource
  host.SetResourceText(991, "CFG");
  RscReadController* c = Create();
  ASSERT_EQ(Rsc_FindPrintMode<B>(c, &kPhotoOnPlain), 0u);
  ASSERT_EQ(Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, SomeColours()), 0u);
  // The first and third areas both name 500, and MakeParsers reuses the first parser without a
  // second request.
  EXPECT_EQ(host.resourceGets(500), 1);  // shared areas reach the host once
  EXPECT_EQ(Rsc_GetLutParser<B>(c, 0), Rsc_GetLutParser<B>(c, 2));
  EXPECT_NE(Rsc_GetLutParser<B>(c, 1), nullptr);
  EXPECT_EQ(Rsc_GetLutParser<B>(c, 3), nullptr);
  EXPECT_EQ(Rsc_GetLutParser<B>(c, -1), nullptr);
  // One SML area serves every area slot.
  EXPECT_NE(Rsc_GetSmlParser<B>(c, 0, 0), nullptr);
  // Slots run from 0 to 63. With a single SML area, slot 63 gives the parser of slot 0, while slot
  // 64 is out of range and gives null.
  EXPECT_EQ(Rsc_GetSmlParser<B>(c, 0, 63), Rsc_GetSmlParser<B>(c, 0, 0));
  EXPECT_EQ(Rsc_GetSmlParser<B>(c, 0, 64), nullptr);
  EXPECT_EQ(Rsc_GetSmlParser<B>(c, 1, 0), nullptr);  // no second SML in this mode
  // The first number selects the SML and can be 0 or 1, so 2 is out of range whatever the mode
  // names.
  EXPECT_EQ(Rsc_GetSmlParser<B>(c, 2, 0), nullptr);
  EXPECT_NE(Rsc_GetRateParser<B>(c, 5), nullptr);    // INK-ID 20
  // This mode has a rate but no rate read info, so no adjustment parsers were made.
  EXPECT_EQ(Rsc_GetAdjustmentParser<B>(c, 0), nullptr);
  EXPECT_NE(Rsc_GetDthResMgr<B>(c, 0), nullptr);
  EXPECT_NE(Rsc_GetCfgRateParser(c), nullptr);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
  // Three areas and two distinct ids, so two deletions.
  EXPECT_EQ(g_world.deletes["lut"], 2);  // the shared parser once
  EXPECT_EQ(g_world.deletes["sml"], 1);
  EXPECT_EQ(g_world.deletes["rate"], 1);
  EXPECT_EQ(g_world.deletes["dither"], 1);
  EXPECT_EQ(host.liveResources(), 0u);
}

TEST_F(ResReadCtrlTest, ConfigurationIsOptionalButMustParseWhenPresent) {
  // The empty string leaves the resource absent and the read succeeds. The other two are present
  // but fail to parse, one on its last letter and one on its length, and give 410034.
  for (const char* cfg : {"", "CFX", "CFG and more"}) {
    host.RemoveResource(991);
    if (*cfg != '\0') host.SetResourceText(991, cfg);
    RscReadController* c = Create();
    ASSERT_EQ(Rsc_FindPrintMode<B>(c, &kPhotoOnPlain), 0u);
    EXPECT_EQ(Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, SomeColours()), *cfg == '\0' ? 0u : 410034u) << cfg;
    EXPECT_EQ(Rsc_GetCfgRateParser(c), nullptr);
    Rsc_DeleteResReadController<B>(c);
  }
}

// Fail::Adjustment is not in the table, because the first mode names no rate read info and would
// not reach that step; the next test covers it.
TEST_F(ResReadCtrlTest, EachFailingStepGivesItsCode) {
  struct Case { Fail fail; uint32_t code; };
  const Case cases[] = {
      {Fail::LutInfo, 410013},   {Fail::LutParsers, 410014}, {Fail::Xmtp, 410035},
      {Fail::Gamma, 410015},     {Fail::Ink, 410016},        {Fail::LutRelease, 410017},
      {Fail::SmlInfo, 410018},   {Fail::SmlParsers, 410019}, {Fail::SmlRelease, 410020},
      {Fail::RateInfo, 410024},  {Fail::RateParsers, 410026}, {Fail::RateRelease, 410027},
      {Fail::DthInfo, 410028},   {Fail::DthOffInfo, 410029}, {Fail::DthMgrs, 410030},
      {Fail::DthRelease, 410031}, {Fail::DthOffRelease, 410032},
  };
  for (const Case& k : cases) {
    g_world = FakeWorld{};
    // Two different ids, so that the Gamma and Ink cases have areas that disagree.
    g_world.lutIds = {500, 501};
    g_world.fail = k.fail;
    RscReadController* c = Create();
    ASSERT_EQ(Rsc_FindPrintMode<B>(c, &kPhotoOnPlain), 0u);
    EXPECT_EQ(Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, SomeColours()), k.code) << static_cast<int>(k.fail);
    // A controller whose read stopped part way must still be deletable, whichever families it had
    // finished.
    EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
  }
  EXPECT_EQ(host.liveResources(), 0u);
}

TEST_F(ResReadCtrlTest, SecondSmlAndRateReadInfoAreReadWhenNamed) {
  // The second mode names a rate read info and a second SML.
  const _QVS_CPR_HALFTONE_INFO second{1, 101, 0, 1, 5, 1200, 600, 1, 0, 1, 1};
  for (int id : {32, 33, 21, 42, 43}) host.SetResource(id, {9});
  for (Fail fail : {Fail::None, Fail::Adjustment}) {
    g_world = FakeWorld{};
    g_world.fail = fail;
    RscReadController* c = Create();
    ASSERT_EQ(Rsc_FindPrintMode<B>(c, &second), 0u);
    // The adjustment step has its own code, between 410024 for the read info and 410026 for the
    // rate parsers.
    EXPECT_EQ(Rsc_ReadAllResource<B>(c, &second, SomeColours()), fail == Fail::None ? 0u : 410025u);
    if (fail == Fail::None) {
      EXPECT_NE(Rsc_GetSmlParser<B>(c, 1, 0), nullptr);
      EXPECT_NE(Rsc_GetAdjustmentParser<B>(c, 0), nullptr);
    }
    EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
    // The failed run made no adjustment parser, so its count stays 0; looking up a missing key in
    // the map also gives 0.
    EXPECT_EQ(g_world.deletes["adjustment"], fail == Fail::None ? 1 : 0);
  }
}

// With the real rate family: an area without precision correction has no rate
// parser, and the read goes on.
TEST_F(ResReadCtrlTest, RateAreasWithoutCorrectionHaveNoParser) {
  const _QVS_CPR_HALFTONE_INFO second{1, 101, 0, 1, 5, 1200, 600, 1, 0, 1, 1};
  for (int id : {32, 33, 42, 43}) host.SetResource(id, {9});
  // Two areas: the first names rate resource 20, and the second ends in -1 and names none.
  host.SetResource(21, testkit::WriteRateChgRes({{1, 1, 1, 20}, {1, 0, 0, -1}}));
  host.SetResource(20, testkit::WriteRateRes({0, 1, 1, {{3, {{0, 100, 255, 200}}}}}));
  RscFamilyReaders readers = kFakeReaders;
  const RscFamilyReaders& real = *Rsc_StandardReaders();
  // The seven rate entries are replaced together. They pass one read info among themselves, and a
  // fake function given a real one would read it as a FakeReadInfo.
  readers.getRateReadInfo = real.getRateReadInfo;
  readers.createAdjustmentParsers = real.createAdjustmentParsers;
  readers.createRateParsers = real.createRateParsers;
  readers.rateAreaNum = real.rateAreaNum;
  readers.deleteRateReadInfo = real.deleteRateReadInfo;
  readers.deleteRateParser = real.deleteRateParser;
  readers.deleteAdjustmentParser = real.deleteAdjustmentParser;
  RscReadController* c = Create(&readers);
  ASSERT_EQ(Rsc_FindPrintMode<B>(c, &second), 0u);
  ASSERT_EQ(Rsc_ReadAllResource<B>(c, &second, SomeColours()), 0u);
  EXPECT_NE(Rsc_GetRateParser<B>(c, 0), nullptr);
  // Null here is a valid answer and not a fault, since the read above returned 0. The same area
  // still has an adjustment parser, whose flag is 0.
  EXPECT_EQ(Rsc_GetRateParser<B>(c, 1), nullptr);
  EXPECT_EQ(Rsc_GetColorBaseFlag(Rsc_GetAdjustmentParser<B>(c, 1)), 0);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
  EXPECT_EQ(host.liveResources(), 0u);
}

TEST_F(ResReadCtrlTest, ArgumentsAndMissingFamiliesAreRefused) {
  RscReadController* c = Create(nullptr);  // the engine's own readers; LUT 10 is missing
  // The arguments are good but no print mode has been found yet, which has its own code.
  EXPECT_EQ(Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, SomeColours()), 410012u);
  ASSERT_EQ(Rsc_FindPrintMode<B>(c, &kPhotoOnPlain), 0u);
  EXPECT_EQ(Rsc_ReadAllResource<B>(nullptr, &kPhotoOnPlain, SomeColours()), 410011u);
  EXPECT_EQ(Rsc_ReadAllResource<B>(c, nullptr, SomeColours()), 410011u);
  EXPECT_EQ(Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, nullptr), 410011u);
  // With the mode found, the read gets as far as the LUT step and stops there, with the same code
  // as Fail::LutInfo.
  EXPECT_EQ(Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, SomeColours()), 410013u);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(nullptr), 410041u);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
  // The getters accept a null controller and answer null, 0 or an empty string.
  EXPECT_EQ(Rsc_GetLutParser<B>(nullptr, 0), nullptr);
  EXPECT_EQ(Rsc_GetDblGamma0(nullptr), 0u);
  EXPECT_STREQ(Rsc_GetInkSetStr(nullptr), "");
}

// A job start that fails part way leaves its controller to the memory
// manager; deleting the manager must release every block and every host
// buffer, whichever allocation failed.
TEST(ResReadCtrlFaultTest, EveryAllocationFailingInTurnLeavesNothingLive) {
  // Set by hand because this test does not use the fixture, whose constructor would do it.
  g_world = FakeWorld{};
  g_world.lutIds = {500, 501, 500};
  // The first function fills the host and the second runs one job start, returning whether it got
  // through.
  testing::ForEachFailingAllocation(
      [](testkit::FakeEngineHost& host) {
        host.SetResourceText(0, testing::SampleIndex().Build());
        host.SetResourceText(991, "CFG");
        for (int id : {30, 40, 41, 20, 500, 501}) host.SetResource(id, {1, 2, 3});
      },
      [](const _QVS_CALLBACK_FUNC& cb, MgrMemMgr* mem) {
        RscReadController* c = Rsc_CreateResReadController<B>(&cb, mem, &kFakeReaders);
        // Each call needs the one before it to have succeeded, so the chain stops at the first
        // failure.
        const bool worked = c != nullptr && Rsc_FindPrintMode<B>(c, &kPhotoOnPlain) == 0 &&
                            Rsc_ReadAllResource<B>(c, &kPhotoOnPlain, SomeColours()) == 0;
        // A failed job start leaves the controller to the memory manager.
        if (worked) {
          EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
        }
        return worked;
      });
}

}  // namespace
}  // namespace zr::hte
