/*
 * Runs a whole job start against a fake host: create the read controller, find the print mode in
 * the index, then read the resources that mode names. The fixture installs one valid resource for
 * each identifier involved, and single tests remove or damage one of them to see which step
 * reports it. A failure yields the step's return code plus, for damaged content, a detail in
 * ErrorInfo. The last test repeats the start with failing allocations.
 */
#include <gtest/gtest.h>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/ResReadCtrl.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "tests/engine/EngineResFixtures.h"
#include "tests/engine/IndexTestSupport.h"
#include "tests/engine/LutCfgFixtures.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::hte {
namespace {

using B = CprBuild;
using testhex::FromHex;

// The second print mode of the sample index: LUT 11, rate change 21, SML 32
// and 33, dither 42, dither offset 43.
constexpr _QVS_CPR_HALFTONE_INFO kGraphicsOnGlossy{1, 101, 0, 1, 5, 1200, 600, 1, 0, 1, 1};

class ReadAllResourceTest : public ::testing::Test, public testing::IndexParse<B> {
 protected:
  ReadAllResourceTest() {
    host.SetResourceText(0, testing::SampleIndex().Build());
    Install();
    cb = host.Callbacks();
    colours = Cgr_CreateClrMgr<B>(1, 1, 0, mem);
  }

  // Kept apart from the constructor so that a loop can restore the valid set between cases. The
  // LUT needs 32 values: 2 * 2 * 2 points times 4 ink codes. The rate change entry carries 20, the
  // identifier of the rate resource installed next to it.
  void Install() {
    host.SetResource(11, testkit::WriteLutRes({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, {0, 255},
                                                                    std::vector<uint16_t>(32, 9), 1),
                                               testkit::LutGammaTag("cdbg", {100, 110})}));
    host.SetResource(21, testkit::WriteRateChgRes({{1, 1, 1, 20}}));
    host.SetResource(20, FromHex(fixtures::kRateOnePair));
    host.SetResource(32, FromHex(fixtures::kSmlOneColor));
    host.SetResource(33, FromHex(fixtures::kSmlOneColor));
    host.SetResource(42, FromHex(fixtures::kDither16Bit));
    host.SetResource(43, testkit::WriteDitherOffset(1, std::vector<testkit::DitherOffsetEntry>(4, {1, 1, 0, 1, 1, 0})));
    host.SetResource(991, FromHex(fixtures::kCfgOneMode));
  }

  // Reads every resource of the mode with the engine's own readers.
  uint32_t ReadAll(RscReadController** out) {
    *out = Rsc_CreateResReadController<B>(&cb, mem);
    // Creation has no code of its own, so kAbsent stands for it. The mode must be found before its
    // resources are read, and a code from that step ends the start early.
    if (*out == nullptr) return kAbsent;
    const uint32_t rc = Rsc_FindPrintMode<B>(*out, &kGraphicsOnGlossy);
    return rc != 0 ? rc : Rsc_ReadAllResource<B>(*out, &kGraphicsOnGlossy, colours);
  }

  CgrClrMgr* colours;
};

TEST_F(ReadAllResourceTest, EveryFamilyReadsThroughTheStandardReaders) {
  RscReadController* c = nullptr;
  ASSERT_EQ(ReadAll(&c), 0u);
  const RscLutParser* lut = Rsc_GetLutParser<B>(c, 0);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(Rsc_GetLutRscInkElement(lut), 1u);
  EXPECT_EQ(Rsc_GetLutColorDblGamma255(lut), 110u);
  EXPECT_EQ(Rsc_GetLutParser<B>(c, 5), lut) << "one LUT serves every area";
  const RscDthResMgr* dth = Rsc_GetDthResMgr<B>(c, 0);
  ASSERT_NE(dth, nullptr);
  EXPECT_EQ(Rsc_GetDthResMgrThresh(dth, 0, 0, 1), 1u);
  // Slots 0 and 3 share dither 42, the only dither resource the mode uses.
  EXPECT_EQ(Rsc_IsSameDth(dth, 0, 3), 1u);
  EXPECT_EQ(Rsc_GetIdPosSize(Rsc_GetCfgRateParser(c)), 1u);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
  EXPECT_EQ(host.liveResources(), 0u);
}

// A missing configuration leaves a null parser and the start succeeds; a damaged one, tested
// below, fails it.
TEST_F(ReadAllResourceTest, ConfigurationIsOptional) {
  host.RemoveResource(991);
  RscReadController* c = nullptr;
  ASSERT_EQ(ReadAll(&c), 0u);
  EXPECT_EQ(Rsc_GetCfgRateParser(c), nullptr);
  EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
}

TEST_F(ReadAllResourceTest, DamagedResourcesGiveTheirStepsCodes) {
  struct Case {
    const char* what;
    int id;
    testkit::Bytes bytes;
    uint32_t code;
    uint32_t detail;
  };
  // The first two cases both replace resource 11 but fail at different steps: unrecognised bytes
  // stop with 410013, while a recognised LUT with another version gets one step further and gives
  // 410014. The detail tells what was wrong with the content.
  const Case cases[] = {
      {"LUT that is neither a LUT nor a list", 11, {'x', 'y', 0, 0}, 410013, 440051},
      {"LUT of another version", 11, testkit::WriteLutRes({testkit::LutGammaTag("gama", {1})}, "5000"), 410014,
       440052},
      {"dither-offset list of another kind", 43, FromHex(fixtures::kDthAreaListTwo), 410029, 490051},
      {"configuration without its signature", 991, {1, 2, 3, 4}, 410034, 470051},
  };
  for (const Case& k : cases) {
    // Restores the resource damaged by the previous case, so that only the current one is bad.
    Install();
    host.SetResource(k.id, k.bytes);
    ErrorInfo<B>::Set(0);
    RscReadController* c = nullptr;
    EXPECT_EQ(ReadAll(&c), k.code) << k.what;
    EXPECT_EQ(ErrorInfo<B>::Get(), k.detail) << k.what;
  }
}

// A job start that fails part way, whichever allocation fails, gives back
// every host buffer and leaves nothing the memory manager cannot release.
TEST(ReadAllResourceFaultTest, EveryAllocationFailingInTurnLeavesNothingLive) {
  testing::ForEachFailingAllocation(
      [](testkit::FakeEngineHost& host) {
        host.SetResourceText(0, testing::SampleIndex().Build());
        host.SetResource(11, testkit::WriteLutRes({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, {0, 255},
                                                                        std::vector<uint16_t>(32, 9), 1)}));
        host.SetResource(21, testkit::WriteRateChgRes({{1, 1, 1, 20}}));
        host.SetResource(20, FromHex(fixtures::kRateOnePair));
        host.SetResource(32, FromHex(fixtures::kSmlOneColor));
        host.SetResource(33, FromHex(fixtures::kSmlOneColor));
        // Here 42 is a switch list and not a dither itself, which adds a further level of reads
        // where an allocation can fail. Slots 1 and 3 both name 45, so they must come out as the
        // same dither.
        host.SetResource(42, testkit::WriteDthSwitch(1, 1, {44, 45, 44, 45}));
        host.SetResource(44, FromHex(fixtures::kDither16Bit));
        host.SetResource(45, FromHex(fixtures::kDither12Bit));
        const std::vector<testkit::DitherOffsetEntry> offsets(4, {1, 1, 0, 1, 1, 0});
        host.SetResource(43, testkit::WriteDitherOffset(1, offsets));
        host.SetResource(991, FromHex(fixtures::kCfgOneMode));
      },
      [](const _QVS_CALLBACK_FUNC& cb, MgrMemMgr* mem) {
        CgrClrMgr* colours = Cgr_CreateClrMgr<B>(1, 1, 0, mem);
        RscReadController* c = colours == nullptr ? nullptr : Rsc_CreateResReadController<B>(&cb, mem);
        // The steps are chained so that the first failure skips the rest. Only a complete start
        // deletes its controller; after a failed one, what remains is left to the memory manager.
        // The result tells the helper whether this run got through.
        const bool worked = c != nullptr && Rsc_FindPrintMode<B>(c, &kGraphicsOnGlossy) == 0 &&
                            Rsc_ReadAllResource<B>(c, &kGraphicsOnGlossy, colours) == 0;
        if (worked) {
          EXPECT_EQ(Rsc_IsSameDth(Rsc_GetDthResMgr<B>(c, 0), 1, 3), 1u);
          EXPECT_EQ(Rsc_DeleteResReadController<B>(c), 0u);
        }
        return worked;
      });
}

}  // namespace
}  // namespace zr::hte
