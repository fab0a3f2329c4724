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
  // Link mode 5 is refused after the chain check: a chain error comes first.
  PVK_CMPROFILE bad[1] = {{srgb, 7}};
  PVK_CMOPTION none{0, {}, 0, 0, 0};
  CMObj* o = nullptr;
  EXPECT_EQ(PVK_CMCreateCMObj(bad, 1, 5, &none, &o), CM_ERR_ARGUMENT);
  PVK_CMPROFILE one[1] = {{srgb, 1}};
  EXPECT_EQ(PVK_CMCreateCMObj(one, 1, 5, &none, &o), CM_ERR_ARGUMENT);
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
