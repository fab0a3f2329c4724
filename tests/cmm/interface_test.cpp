#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmm/object/CmInterface.h"
#include "tests/cmm/StageBuild.h"

TEST(CmInterface, Checks) {
  const Bytes srgbBytes = Standard("sRGB");
  Bytes copy = srgbBytes;
  std::string path = "/nonexistent/profile.icc";
  // Sources: a memory block of size 0 and type 2 are refused; a path ignores size.
  const PVK_CMMIO sources[] = {{0, copy.data(), 0, 0}, {2, copy.data(), 10, 0}, {1, path.data(), 0, 0},
                               {0, nullptr, 10, 0}};
  const int32_t sourceCodes[] = {CM_ERR_ARGUMENT, CM_ERR_ARGUMENT, CM_OK, CM_ERR_ARGUMENT};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check_cmmio(&sources[i]), sourceCodes[i]) << i;
  PVKPS_Profile* missing = nullptr;
  EXPECT_EQ(PVK_CMOpenProfile(&sources[2], &missing), CM_ERR_UNREADABLE);
  EXPECT_EQ(PVK_CMCloseProfile(nullptr), CM_ERR_ARGUMENT);

  struct OptionCase {
    uint32_t flags;
    int32_t threshold;
    int32_t code;
    uint32_t after;
  } options[] = {
      {0x100 | 0x10, 0, CM_OK, 0x100},         {0x100 | 0x1000000, 0, CM_ERR_ARGUMENT, 0},
      {0x1000, 0, CM_ERR_ARGUMENT, 0x1000},    {0, 0, CM_OK, 0},
      {0x100, 256, CM_ERR_ARGUMENT, 0x100},    {0x1000000 | 0x2, 0, CM_ERR_ARGUMENT, 0},
      {0x2000000 | 0x1000000, 0, CM_ERR_ARGUMENT, 0}, {0x1000 | 0x1000000, 0, CM_OK, 0x1001000},
  };
  for (const OptionCase& c : options) {
    PVK_CMOPTION o{c.flags, {}, 0, c.threshold, 0};
    EXPECT_EQ(check_pvk_cmoption(&o), c.code) << std::hex << c.flags;
    if (c.code == CM_OK || c.flags == 0x100) {
      EXPECT_EQ(o.flags, c.after) << std::hex << c.flags;
    }
  }

  const PVK_CMBITMAP bitmaps[] = {{10, 2, 30, 40, 0, 3, 7, 4}, {0, 2, 30, 40, 0, 3, 7, 4}, {10, 2, 30, 0, 0, 3, 7, 4},
                                  {10, 2, 30, 40, 0, 3, 7, 0}};
  const int32_t bitmapCodes[] = {CM_OK, CM_ERR_ARGUMENT, CM_ERR_ARGUMENT, CM_ERR_ARGUMENT};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check_pvk_cmbitmap(&bitmaps[i]), bitmapCodes[i]) << i;
  EXPECT_EQ(check_pvk_cmbitmap(nullptr), CM_ERR_ARGUMENT);

  PVKPS_Profile* p = reinterpret_cast<PVKPS_Profile*>(&copy);  // only compared with null here
  struct ChainCase {
    uint32_t flags;
    std::vector<PVK_CMPROFILE> chain;
    int32_t code;
  } chains[] = {
      {0, std::vector<PVK_CMPROFILE>(6, {p, 0}), CM_ERR_ARGUMENT},
      {0, {{p, 4}}, CM_ERR_ARGUMENT},
      {0x100, {{p, 0}}, CM_ERR_ARGUMENT},
      {0x100, {{p, 2}}, CM_ERR_ARGUMENT},
      {0x100, {{p, 1}, {p, 3}}, CM_OK},
      {0x1000000, {{p, 9}}, CM_OK},
      {0x1000000, {{p, 1}, {p, 1}}, CM_ERR_ARGUMENT},
      {0, {{p, 3}, {nullptr, 0}}, CM_ERR_ARGUMENT},
  };
  for (const ChainCase& c : chains) {
    EXPECT_EQ(check_pvk_cmprofile(c.flags, c.chain.data(), static_cast<int32_t>(c.chain.size())), c.code);
  }
}

TEST(CmInterface, ObjectsThroughTheInterface) {
  Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  const PVK_CMMIO srgbIo{0, srgbBytes.data(), static_cast<int32_t>(srgbBytes.size()), 0};
  const PVK_CMMIO cmykIo{0, cmykBytes.data(), static_cast<int32_t>(cmykBytes.size()), 0};
  PVKPS_Profile *srgb = nullptr, *cmyk = nullptr, *cmyk2 = nullptr;
  ASSERT_EQ(PVK_CMOpenProfile(&srgbIo, &srgb), CM_OK);
  ASSERT_EQ(PVK_CMOpenProfile(&cmykIo, &cmyk), CM_OK);
  ASSERT_EQ(PVK_CMOpenProfile(&cmykIo, &cmyk2), CM_OK);
  // The link mode is checked before the options: with mode 5 the round-trip
  // options keep the bits the option check would clear; with mode 4 they
  // are cleared. (The chain and the mode checks answer the same code and
  // change nothing, so their order does not show.)
  PVK_CMPROFILE bad[1] = {{srgb, 7}};
  PVK_CMOPTION none{0, {}, 0, 0, 0};
  CMObj* o = nullptr;
  EXPECT_EQ(PVK_CMCreateCMObj(bad, 1, 5, &none, &o), CM_ERR_ARGUMENT);
  PVK_CMPROFILE one[1] = {{srgb, 1}};
  EXPECT_EQ(PVK_CMCreateCMObj(one, 1, 5, &none, &o), CM_ERR_ARGUMENT);
  PVK_CMOPTION roundTrip{0x110, {}, 0, 0, 0};
  EXPECT_EQ(PVK_CMCreateCMObj(one, 1, 5, &roundTrip, &o), CM_ERR_ARGUMENT);
  EXPECT_EQ(roundTrip.flags, 0x110u) << "refused before the options were looked at";
  // A profile intent 0 is refused by the round trip's chain check.
  PVK_CMPROFILE perceptual[1] = {{srgb, 0}};
  EXPECT_EQ(PVK_CMCreateCMObj(perceptual, 1, 4, &roundTrip, &o), CM_ERR_ARGUMENT);
  EXPECT_EQ(roundTrip.flags, 0x110u) << "refused by the chain check, first";
  roundTrip.threshold = 300;  // refused by the option check, after clearing
  EXPECT_EQ(PVK_CMCreateCMObj(one, 1, 4, &roundTrip, &o), CM_ERR_ARGUMENT);
  EXPECT_EQ(roundTrip.flags, 0x100u);
  EXPECT_EQ(o, nullptr);
  // Two CMYK profiles with K preservation in mode 0 build mode 1.
  PVK_CMPROFILE two[2] = {{cmyk, 0}, {cmyk2, 0}};
  PVK_CMOPTION keep{0x2, {}, 0, 0, 0};
  ASSERT_EQ(PVK_CMCreateCMObj(two, 2, 0, &keep, &o), CM_OK);
  EXPECT_EQ(o->intent, 1u);
  EXPECT_EQ(PVK_CMFreeCMObj(o), CM_OK);
  EXPECT_EQ(PVK_CMFreeCMObj(nullptr), CM_ERR_ARGUMENT);
  PVK_CMOPTION curves{0x600, {}, 0, 0, 0};
  ASSERT_EQ(PVK_CMCreateCMObj(one, 1, 1, &curves, &o), CM_OK);
  EXPECT_NE(o->inCurves, nullptr);
  EXPECT_EQ(PVK_CMFreeCMObj(o), CM_OK);
  for (PVKPS_Profile* h : {srgb, cmyk, cmyk2}) EXPECT_EQ(PVK_CMCloseProfile(h), CM_OK);
}

// The object layer's entries refuse a missing record with -1600.
TEST(CmInterface, ObjectLayerRefusesMissingRecords) {
  const uint32_t counts[3] = {9, 9, 9};
  const LinkParams params{kGridUniform, 2, 16, 0, counts, 0, nullptr};
  ObjParam white{};
  white.kind = kStageWhite;
  white.inColour = white.outColour = 1;
  white.scale[0] = white.scale[1] = white.scale[2] = {1, 1};
  const ConnectParam chain{1, &white};
  const uint32_t flags = 0;
  LinkObject link{};
  EXPECT_EQ(PVKOB_CreateObj(nullptr, &chain, &flags, &link, 0), CM_ERR_REJECTED);
  EXPECT_EQ(PVKOB_CreateObj(&params, nullptr, &flags, &link, 0), CM_ERR_REJECTED);
  EXPECT_EQ(PVKOB_CreateObj(&params, &chain, nullptr, &link, 0), CM_ERR_REJECTED);
  ASSERT_EQ(PVKOB_CreateObj(&params, &chain, &flags, &link, 0), CM_OK);
  EXPECT_EQ(PVKOB_FreeObj(&link), CM_OK);
  const EnEqualRequest request{2, 16, 1, counts};
  EnEqualTable uneven{};
  EXPECT_EQ(PVKOB_CreateEnEqualTbl(nullptr, &chain, &uneven), CM_ERR_REJECTED);
  EXPECT_EQ(PVKOB_CreateEnEqualTbl(&request, nullptr, &uneven), CM_ERR_REJECTED);
  EXPECT_EQ(PVKOB_CreateEnEqualTbl(&request, &chain, nullptr), CM_ERR_REJECTED);
  ASSERT_EQ(PVKOB_CreateEnEqualTbl(&request, &chain, &uneven), CM_OK);
  EXPECT_EQ(PVKOB_FreeEnEqualTbl(&uneven), CM_OK);
  const ProofFormat format{8, 8, 3, 3};
  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[3] = {};
  EXPECT_EQ(PVKOB_Proof(nullptr, &format, 1, in, out), CM_ERR_REJECTED);
  EXPECT_EQ(PVKOB_Proof(&chain, nullptr, 1, in, out), CM_ERR_REJECTED);
  EXPECT_EQ(PVKOB_Proof(&chain, &format, 1, in, out), CM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{1, 2, 3}));
}

// An ink-preserving object whose building fails anywhere, in the main
// object or in a sub-object: the out pointer stays null and every block is
// released. Built on a few points per axis, as a fuzz harness builds.
TEST(CmInterface, FailedSubObjectsLeaveNothing) {
  const ShrunkenGrids shrunken;
  ASSERT_EQ(shrunken.code, CM_OK);
  Bytes cmykBytes = zr::testkit::SmoothCmykProfile();
  const PVK_CMMIO io{0, cmykBytes.data(), static_cast<int32_t>(cmykBytes.size()), 0};
  PVKPS_Profile *first = nullptr, *second = nullptr;
  ASSERT_EQ(PVK_CMOpenProfile(&io, &first), CM_OK);
  ASSERT_EQ(PVK_CMOpenProfile(&io, &second), CM_OK);
  PVK_CMPROFILE chain[2] = {{first, 1}, {second, 1}};
  // The main object alone: how many of its allocations can fail.
  int mainFailures = 0;
  for (int m = 1; m < 5000; ++m) {
    const PVK_CMOPTION options{0x12, {}, 2, 0, 0};
    CMObj* o = nullptr;
    ecMem_FailAllocationAt(m);
    const int32_t rc = mg_create_obj(chain, 2, 1, &options, &o);
    ecMem_FailAllocationAt(0);
    if (rc == CM_OK) {
      mg_free_obj(o);
      break;
    }
    ++mainFailures;
  }
  int32_t code = CM_ERR_MEMORY;
  int n = 1, failures = 0;
  for (; code != CM_OK && n < 5000; ++n) {
    const int64_t live = ecMem_LiveBlocks();
    PVK_CMOPTION options{0x12, {}, 2, 0, 0};
    CMObj* o = reinterpret_cast<CMObj*>(&options);  // any non-null value: it must be cleared
    ecMem_FailAllocationAt(n);
    code = PVK_CMCreateCMObj(chain, 2, 1, &options, &o);
    ecMem_FailAllocationAt(0);
    if (code == CM_OK) {
      EXPECT_NE(o->kSaveSource, nullptr);
      PVK_CMFreeCMObj(o);
      break;
    }
    ++failures;
    EXPECT_EQ(o, nullptr) << n << ": " << code;
    EXPECT_EQ(ecMem_LiveBlocks(), live) << n;
  }
  EXPECT_EQ(code, CM_OK);
  EXPECT_GT(failures, mainFailures + 10) << "the sub-objects' allocations failed too";
  EXPECT_EQ(PVK_CMCloseProfile(first), CM_OK);
  EXPECT_EQ(PVK_CMCloseProfile(second), CM_OK);
}
