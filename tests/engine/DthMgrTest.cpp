/*
 * Builds dither managers over a fake host and asks them for thresholds, sizes and offsets by
 * colour. The fixture registers small matrices under fixed ids, so a test names an id and can
 * predict the threshold that comes back. An id may stand for a plain matrix, a block-ordered one,
 * a switch table giving colours their own dithers, or a list of areas. A failure shows in the
 * returned value and often also in ErrorInfo, which is shared between calls and therefore set to 0
 * before a failure code is compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthMgr.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "tests/engine/IndexTestSupport.h"
#include "tests/engine/LutCfgFixtures.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::hte {
namespace {

using testkit::Bytes;
using B = CprBuild;

// Pixel (1, 1) of this 2 x 2 matrix reads base + 3, so 4 points to Plain(1) and 8 to Plain(5). The
// tests use these two values to tell which dither served a colour.
Bytes Plain(uint16_t base) {
  testkit::PlainDither d;
  d.width = 2;
  d.height = 2;
  d.thresholds = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                  static_cast<uint16_t>(base + 3)};
  return testkit::WritePlainDither(d);
}

// 12 x 6 in blocks of 4 x 2 (3 per row): entry e of block b holds the
// threshold 16 b + e and the order (e + 1) mod 8.
Bytes Ubec() {
  testkit::UbecDither d{12, 6, 4, 2, 8, 0, 0, {}};
  // 12 / 4 = 3 blocks across and 6 / 2 = 3 down give nine blocks. The largest threshold, 16 * 8 +
  // 7 = 135, stays within the low 12 bits and leaves the order above them undisturbed.
  for (uint16_t b = 0; b < 9; ++b)
    for (uint16_t e = 0; e < 8; ++e) d.words.push_back(static_cast<uint16_t>((16 * b + e) | ((e + 1) % 8) << 12));
  return testkit::WriteUbecDither(d);
}

class DthMgrTest : public ::testing::Test, public testing::IndexParse<B> {
 protected:
  DthMgrTest() {
    host.SetResource(40, Plain(1));
    host.SetResource(41, Plain(5));
    host.SetResource(45, Ubec());
    host.SetResource(50, testkit::WriteDthSwitch(1, 1, {40, 41, 40, 41}));
    host.SetResource(51, testkit::WriteDthSwitch(1, 1, {40, 41}));
    host.SetResource(52, testkit::WriteDthSwitch(2, 2, {40, 41, 40, 41}));
    // Factor 1, divisor 1 and addend 0 in both directions make an offset equal to the size it is
    // computed from.
    host.SetResource(60, testkit::WriteDitherOffset(1, std::vector<testkit::DitherOffsetEntry>(4, {1, 1, 0, 1, 1, 0})));
    host.SetResource(70, testhex::FromHex(fixtures::kDthAreaListTwo));
    host.SetResource(71, testkit::WriteDthAreaList(false, {40, 45}));
    host.SetResource(72, testkit::WriteDthAreaList(false, std::vector<int16_t>(65, 40)));
    host.SetResource(73, testkit::WriteDthAreaList(false, {40, 40}));
    host.SetResource(80, testkit::WriteDthAreaList(true, {60, 60}));
    cb = host.Callbacks();
    rm = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
    // Output type 1: colours 1 2 3 0 at dither-offset positions 1 2 3 0.
    colours = Cgr_CreateClrMgr<B>(1, 2, 0, mem);
  }
  ~DthMgrTest() override { EXPECT_EQ(Rsc_DeleteResMgr<B>(rm), 0u); }

  RscDthResMgr* Mgr(uint32_t dth, uint32_t off = 60) {
    return Rsc_CreateDthResMgr<B>(dth, off, colours, cb.Memcmp, rm, mem);
  }

  RscResMgr* rm;
  CgrClrMgr* colours;
};

TEST_F(DthMgrTest, UbecPlaceOfAPixel) {
  // Three blocks of width 4 span 12 columns, so x = 13 wraps to 1 in block column 0. Row 5 lies in
  // block row 2, giving block 2 * 3 + 0 = 6, and the place inside it is (5 mod 2) * 4 + 1 = 5.
  const DthUbecPlace at = Rsc_UbecPlace(13, 5, 4, 2, 3);
  EXPECT_EQ(at.block, 6u);
  EXPECT_EQ(at.place, 5u);
  // The order found at place 5 picks the entry whose threshold is returned; the threshold stored
  // at place 5 itself would be 101.
  RscDthResMgr* m = Mgr(45);
  ASSERT_NE(m, nullptr);
  // Block 6, place 5: order 6, threshold 16 * 6 + 6.
  EXPECT_EQ(Rsc_GetDthResMgrThresh(m, 0, 13, 5), 102u);
  EXPECT_EQ(Rsc_DeleteDthResMgr<B>(m, mem), 0u);
}

// A plain dither serves every colour through one parser, freed once.
TEST_F(DthMgrTest, PlainDitherSharesOneParser) {
  // Resource 40 is a dither and not an area list, so it reads as one area with its own id.
  RscDthReadInfo* info = Rsc_GetDthReadInfo<B>(40, cb.Memcmp, rm, mem);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Rsc_GetDthChgResAreaNum(info), 1);
  EXPECT_EQ(info->id[0], 40u);
  RscDthResMgr* m = Mgr(40);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Rsc_IsSameDth(m, 0, 3), 1u);
  EXPECT_EQ(Rsc_GetDthResMgrThresh(m, 2, 1, 1), 4u);
  EXPECT_EQ(Rsc_GetDthResMgrSizeH(m, 0), 2u);
  EXPECT_EQ(Rsc_GetDthResMgrSizeH(m, 4), kAbsent) << "no such colour";
  // kAbsent keeps a missing colour apart from 0, which means two different dithers.
  EXPECT_EQ(Rsc_IsSameDth(m, 0, 9), kAbsent);
  // The read info and the manager both used resource 40, yet the host was asked once.
  EXPECT_EQ(host.resourceGets(40), 1);
  EXPECT_EQ(Rsc_DeleteDthResMgr<B>(m, mem), 0u) << "a parser freed twice would fail here";
  EXPECT_EQ(Rsc_DeleteDthReadInfo<B>(info, mem), 0u);
}

TEST_F(DthMgrTest, SwitchGivesColoursTheirOwnDithers) {
  RscDthResMgr* m = Mgr(50);
  ASSERT_NE(m, nullptr);
  // Colour 0 sits at position 1 (dither 41), colours 1 and 3 at 2 and 0 (dither 40).
  EXPECT_EQ(Rsc_GetDthResMgrThresh(m, 0, 1, 1), 8u);
  EXPECT_EQ(Rsc_GetDthResMgrThresh(m, 3, 1, 1), 4u);
  EXPECT_EQ(Rsc_IsSameDth(m, 1, 3), 1u);
  EXPECT_EQ(Rsc_IsSameDth(m, 0, 1), 0u);
  EXPECT_EQ(ErrorInfo<B>::Get(), 0u);
  EXPECT_EQ(Rsc_GetDthResMgrOffsetH<B>(m, 0), 2u);
  EXPECT_EQ(Rsc_DeleteDthResMgr<B>(m, mem), 0u);
}

TEST_F(DthMgrTest, SwitchErrors) {
  struct Case {
    uint32_t id;
    uint32_t detail;
  };
  // Resource 51 has entries for positions 0 and 1 only, while colour 1 sits at position 2, so it
  // fails with the detail of a lookup past the table.
  for (const Case& c : {Case{51, 510053}, Case{52, 510056}}) {
    ErrorInfo<B>::Set(0);
    EXPECT_EQ(Mgr(c.id), nullptr) << c.id;
    EXPECT_EQ(ErrorInfo<B>::Get(), c.detail) << c.id;
  }
  struct Bad {
    const char* what;
    Bytes bytes;
    uint32_t detail;
  };
  Bytes form = testkit::WriteDthSwitch(1, 1, {40});
  // Byte 8 holds the form; byte 7, changed further down, still belongs to the signature.
  form[8] = 3;
  Bytes colours33 = testkit::WriteDthSwitch(1, 1, std::vector<uint16_t>(33, 40));
  Bytes cut = testkit::WriteDthSwitch(2, 1, {40, 41});
  cut.pop_back();
  Bytes sig = testkit::WriteDthSwitch(1, 1, {40});
  sig[7] = 0;
  const Bad bad[] = {{"form 3", form, 510052},
                     {"33 colours", colours33, 510055},
                     {"table cut", cut, 510059},
                     {"signature", sig, 510051}};
  for (const Bad& k : bad) {
    ErrorInfo<B>::Set(0);
    EXPECT_EQ(Rsc_CreateDthSwcResParser<B>(k.bytes.data(), static_cast<uint32_t>(k.bytes.size()), cb.Memcmp, mem),
              nullptr)
        << k.what;
    EXPECT_EQ(ErrorInfo<B>::Get(), k.detail) << k.what;
  }
  const Bytes ok = testhex::FromHex(fixtures::kDthSwitchForm2);
  RscDthSwcParser* p = Rsc_CreateDthSwcResParser<B>(ok.data(), static_cast<uint32_t>(ok.size()), cb.Memcmp, mem);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rsc_GetDthResNo<B>(p, 1), 8u);
  EXPECT_EQ(Rsc_GetDthSwcResAreaNum(p), 1u);
  ErrorInfo<B>::Set(0);
  EXPECT_EQ(Rsc_GetDthResNo<B>(p, 2), kAbsent);
  EXPECT_EQ(ErrorInfo<B>::Get(), 510053u);
  EXPECT_EQ(Rsc_DeleteDthSwcResParser<B>(p, mem), 0u);
  EXPECT_EQ(Rsc_DeleteDthSwcResParser<B>(nullptr, mem), 510001u);
}

TEST_F(DthMgrTest, AreaListsAndSharedManagers) {
  RscDthReadInfo* two = Rsc_GetDthReadInfo<B>(70, cb.Memcmp, rm, mem);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(Rsc_GetDthChgResAreaNum(two), 2);
  EXPECT_EQ(two->id[1], 41u);
  EXPECT_EQ(Rsc_GetDthReadInfo<B>(71, cb.Memcmp, rm, mem), nullptr) << "plain and block-ordered mixed";
  EXPECT_EQ(Rsc_GetDthReadInfo<B>(72, cb.Memcmp, rm, mem), nullptr) << "65 areas";
  RscDthOffReadInfo* offs = Rsc_GetDthoffReadInfo<B>(80, cb.Memcmp, rm, mem);
  ASSERT_NE(offs, nullptr);
  EXPECT_EQ(Rsc_GetDthOffChgResAreaNum(offs), 2);
  RscDthOffReadInfo* one = Rsc_GetDthoffReadInfo<B>(60, cb.Memcmp, rm, mem);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(Rsc_GetDthOffChgResAreaNum(one), 1);
  ErrorInfo<B>::Set(0);
  // The refused dither is reported in the 49xxxx range of the dither parser, not the 50xxxx range
  // of the offset parser.
  EXPECT_EQ(Rsc_GetDthoffReadInfo<B>(40, cb.Memcmp, rm, mem), nullptr);
  EXPECT_EQ(ErrorInfo<B>::Get(), 490051u);

  RscDthResMgr** mgrs = Rsc_CreateMultipleAreaDthResMgr<B>(two, offs, colours, cb.Memcmp, rm, mem);
  ASSERT_NE(mgrs, nullptr);
  EXPECT_NE(mgrs[0], mgrs[1]);
  RscDthReadInfo* same = Rsc_GetDthReadInfo<B>(73, cb.Memcmp, rm, mem);
  ASSERT_NE(same, nullptr);
  RscDthResMgr** shared = Rsc_CreateMultipleAreaDthResMgr<B>(same, offs, colours, cb.Memcmp, rm, mem);
  ASSERT_NE(shared, nullptr);
  // Both areas name dither 40 and offset 60, so one manager stands in both slots and must not be
  // deleted once per slot.
  EXPECT_EQ(shared[0], shared[1]);
  EXPECT_EQ(Rsc_CreateMultipleAreaDthResMgr<B>(two, one, colours, cb.Memcmp, rm, mem), nullptr)
      << "area counts differ";
  EXPECT_EQ(Rsc_DeleteDthReadInfo<B>(nullptr, mem), 480001u);
  EXPECT_EQ(Rsc_DeleteDthOffReadInfo<B>(nullptr, mem), 480002u);
  EXPECT_EQ(Rsc_DeleteDthResMgr<B>(nullptr, mem), 480003u);
  EXPECT_EQ(Rsc_GetDthChgResAreaNum(nullptr), -1);
}

TEST_F(DthMgrTest, TruncatedAreaListsAreRefused) {
  Bytes list = testhex::FromHex(fixtures::kDthAreaListTwo);
  // The loop stops one byte short of the full list, and n = 0 passes an empty vector.
  for (size_t n = 0; n < list.size(); ++n) {
    Bytes cut(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    RscDthOffReadInfo info{};
    EXPECT_EQ(Rsc_CreateDthoffChgResParser(cut.data(), static_cast<uint32_t>(cut.size()), &info), kAbsent) << n;
  }
}

}  // namespace
}  // namespace zr::hte
