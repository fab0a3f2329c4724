/*
 * Tests how a chain of profiles becomes a transform object: which records are read from the
 * profiles, what kind of first stage results, and whether its table holds the right colours.
 * Chains are given as brace lists of profile handle and intent, then go through one of two local
 * helpers that call the C interface and release what it returns. Little CMS serves as an
 * independent reference for the table values. The last test repeats construction while allocations
 * fail one after another, and checks that no block stays behind.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <vector>

#include "cmm/object/CmObject.h"
#include "tests/cmm/StageBuild.h"

namespace {

// Owns the created object for one scope, so a fatal assertion that returns early from a test still
// frees it. The result code is kept apart from the pointer because failing calls are tested too.
struct Object {
  CMObj* o = nullptr;
  int32_t code = 0;
  Object(std::vector<PVK_CMPROFILE> chain, uint32_t mode, uint32_t flags) {
    const PVK_CMOPTION options{flags, {}, 0, 0, 0};
    code = mg_create_obj(chain.data(), static_cast<int32_t>(chain.size()), mode, &options, &o);
  }
  ~Object() {
    if (o != nullptr) mg_free_obj(o);
  }
};

// Returns the input colour of each record in chain order and passes the call's result out through
// code. The colour must be read before the record is deleted, and the array itself is released
// only after its elements.
std::vector<uint32_t> RecordDirections(std::vector<PVK_CMPROFILE> chain, uint32_t flags, int32_t* code) {
  ProfileParam* records = nullptr;
  int32_t n = 0;
  *code = create_profile_params(chain.data(), static_cast<int32_t>(chain.size()), flags, &records, &n);
  std::vector<uint32_t> kinds;
  for (int32_t i = 0; i < n; ++i) {
    kinds.push_back(records[i].inColour);  // direction shows in the colours read first
    mg_delete_profile_param(&records[i]);
  }
  PVKCM_Heap_Free(records);
  return kinds;
}

}  // namespace

TEST(CmObjects, RecordsOfChains) {
  const Bytes srgbBytes = Standard("sRGB"), labBytes = Standard("Lab v4"), linkBytes = Standard("RGB link");
  const Bytes cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), lab(labBytes), link(linkBytes), cmyk(cmykBytes);
  IccBytes named;
  named.device_class = "nmcl";
  int32_t code = 0;
  // One profile in a round trip: BToA (reads the PCS) then AToB (reads RGB).
  EXPECT_EQ(RecordDirections({{srgb.p, 1}}, 0x100, &code), (std::vector<uint32_t>{kColourXYZ, kColourRGB}));
  // An abstract profile between two device profiles is read twice.
  EXPECT_EQ(RecordDirections({{srgb.p, 0}, {lab.p, 0}, {cmyk.p, 0}}, 0, &code),
            (std::vector<uint32_t>{kColourRGB, kColourLab, kColourLab, kColourLab}));
  EXPECT_EQ(code, CM_OK);
  // A device link anywhere but first, or in a round trip: refused.
  RecordDirections({{srgb.p, 0}, {link.p, 0}}, 0, &code);
  EXPECT_EQ(code, CM_ERR_NOT_SUPPORTED);
  RecordDirections({{link.p, 0}}, 0x100, &code);
  EXPECT_EQ(code, CM_ERR_NOT_SUPPORTED);
}

TEST(CmObjects, Construction) {
  const Bytes srgbBytes = Standard("sRGB"), labBytes = Standard("Lab v4"), gridBytes = GridProfile(true);
  const Bytes cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), srgb2(srgbBytes), lab(labBytes), grid(gridBytes), cmyk(cmykBytes), cmyk2(cmykBytes);
  // A matrix shaper whose media white is not D50: absolute intent scales.
  Opened shaper(MatrixProfile(Ramp(256, 2.2), true));
  // The last three fields are expected values. The grid size is compared only for kCMLink, so the
  // 0 in other rows is a filler. With mode 0 the resulting intent depends on the chain: 0 for the
  // CMYK pair, 1 for the three profiles.
  struct Case {
    const char* name;
    std::vector<PVK_CMPROFILE> chain;
    uint32_t mode, flags;
    uint32_t kind, grid, intent;
  } cases[] = {
      {"RGB LUT profile", {{grid.p, 0}}, 1, 0, kCMLink, 17, 1},
      {"two matrix shapers", {{srgb.p, 1}, {srgb2.p, 1}}, 1, 0, kCMMatrixShaper, 0, 1},
      {"two matrix shapers, absolute", {{shaper.p, 3}, {srgb2.p, 3}}, 1, 0, kCMLink, 17, 1},
      {"round trip, mode 1", {{srgb.p, 1}}, 1, 0x100, kCMLink, 33, 1},
      {"round trip, mode 2", {{srgb.p, 1}}, 2, 0x100, kCMLink, 66, 2},
      {"round trip, mode 4", {{srgb.p, 1}}, 4, 0x100, kCMLink, 66, 4},
      {"two CMYK profiles, mode 0", {{cmyk.p, 0}, {cmyk2.p, 0}}, 0, 0, kCMLink, 33, 0},
      {"three profiles, mode 0", {{srgb.p, 0}, {lab.p, 0}, {cmyk.p, 0}}, 0, 0, kCMLink, 17, 1},
      {"mode 3 keeps the chain", {{grid.p, 0}}, 3, 0, kCMChain, 0, 3},
  };
  for (const Case& c : cases) {
    Object obj(c.chain, c.mode, c.flags);
    ASSERT_EQ(obj.code, CM_OK) << c.name;
    ASSERT_NE(obj.o, nullptr) << c.name;
    const CMStage& s = obj.o->stages[0];
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(obj.o->intent, c.intent) << c.name;
    if (c.kind == kCMLink) {
      ASSERT_NE(s.link.gridCounts, nullptr) << c.name;
      EXPECT_EQ(s.link.gridCounts[0], c.grid) << c.name;
    } else {
      EXPECT_GT(s.chain.count, 0) << c.name;
    }
  }
  Object rgbLut({{grid.p, 0}}, 1, 0);
  EXPECT_EQ(rgbLut.o->outColour, 2u);  // the PCS
  // A round trip begins with the PCS, hence the same code 2 as the output above, and its link
  // yields a single channel.
  Object roundTrip({{srgb.p, 1}}, 1, 0x100);
  EXPECT_EQ(roundTrip.o->inColour, 2u);
  EXPECT_EQ(roundTrip.o->stages[0].link.outChannels, 1u);
  IccBytes named;
  named.device_class = "nmcl";
  Opened bad(named.Build());
  EXPECT_EQ(bad.p, nullptr);  // named-colour profiles do not even open
}

TEST(CmObjects, LinkNodesAgreeWithLittleCms) {
  const Bytes srgbBytes = Standard("sRGB"), labBytes = Standard("Lab v4");
  Opened srgb(srgbBytes), lab(labBytes);
  Object obj({{srgb.p, 1}, {lab.p, 0}}, 1, 0);
  ASSERT_EQ(obj.code, CM_OK);
  const LinkObject& l = obj.o->stages[0].link;
  // Fatal, because the loop below indexes the table as 17 x 17 x 17 nodes. It also comes before
  // the Little CMS handles exist; later checks are non-fatal, so the cleanup at the end is
  // reached.
  ASSERT_EQ(l.gridCounts[0], 17u);
  cmsHPROFILE ls = cmsCreate_sRGBProfile(), ll = cmsCreateLab4Profile(nullptr);
  // Without optimisation Little CMS evaluates the real pipeline, not a precomputed grid with
  // interpolation errors of its own.
  cmsHTRANSFORM t = cmsCreateTransform(ls, TYPE_RGB_16, ll, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  double sum = 0, worst = 0;
  const auto* table = static_cast<const int32_t*>(l.table);
  for (uint32_t e = 0; e < 4913; ++e) {
    // The first channel varies slowest: e = 300 gives node (1, 0, 11), so the input is 4096, 0,
    // 45056.
    const uint32_t idx[3] = {e / 289, e / 17 % 17, e % 17};
    cmsUInt16Number rgb[3], want[3];
    // The last node would be 16 * 4096 = 65536, which wraps to 0 in 16 bits, so it is capped at
    // 65535.
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<cmsUInt16Number>(std::min(65535u, idx[k] * 4096));
    cmsDoTransform(t, rgb, want, 1);
    for (int k = 0; k < 3; ++k) {
      const double d = std::fabs(static_cast<double>(table[3 * e + k]) - want[k]) / 65535;
      sum += d;
      worst = std::max(worst, d);
    }
  }
  // On the 16-bit scale the limits are about 33 steps on average and 655 for the worst value.
  EXPECT_LT(sum / (3 * 4913), 0.0005);
  EXPECT_LT(worst, 0.01);
  cmsDeleteTransform(t);
  cmsCloseProfile(ls);
  cmsCloseProfile(ll);
}

TEST(CmObjects, ConstructionUnderFailingAllocations) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes);
  struct Case {
    std::vector<PVK_CMPROFILE> chain;
    uint32_t mode, flags;
  } cases[] = {{{{srgb.p, 1}, {cmyk.p, 0}}, 1, 0}, {{{srgb.p, 1}}, 1, 0x100}, {{{srgb.p, 1}, {srgb.p, 1}}, 1, 0x600}};
  for (const Case& c : cases) {
    int32_t code = CM_ERR_MEMORY;
    int n = 1;
    // Each pass fails a later allocation, until n lies beyond the last one construction makes and
    // it succeeds. The bound of 3000 stops a chain that never succeeds, which the check after the
    // loop then reports.
    for (; code != CM_OK && n < 3000; ++n) {
      const int64_t live = ecMem_LiveBlocks();
      ecMem_FailAllocationAt(n);
      {
        // The inner scope destroys the object before live blocks are compared, so the count must
        // match after success as well as failure.
        Object obj(c.chain, c.mode, c.flags);
        ecMem_FailAllocationAt(0);
        code = obj.code;
        EXPECT_TRUE(code == CM_OK || code == CM_ERR_MEMORY || code == CM_ERR_HANDLE_MEMORY) << n << ": " << code;
        EXPECT_EQ(obj.o == nullptr, code != CM_OK);
      }
      EXPECT_EQ(ecMem_LiveBlocks(), live) << n;
    }
    EXPECT_EQ(code, CM_OK);
  }
}
