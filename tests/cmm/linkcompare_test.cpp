#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cmm/object/CmObject.h"
#include "tests/cmm/StageBuild.h"

namespace {

cmsHPROFILE Lcms(const Bytes& b) { return cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size())); }

}  // namespace

// Every node of a sampled link against Little CMS evaluating the same
// profiles at the node's input (no interpolation of the link itself).
TEST(LinkComparisons, NodesAgreeWithLittleCms) {
  const Bytes srgb = Standard("sRGB"), labV2 = Standard("Lab v2"), labV4 = Standard("Lab v4"),
              cmyk = zr::testkit::SmoothCmykProfile(), rgbLink = Standard("RGB link"),
              cmykLink = Standard("CMYK link"), wide = zr::testkit::WideRgbProfile();
  struct Case {
    std::string name;
    std::vector<const Bytes*> profiles;
    cmsUInt32Number inType, outType;
    uint32_t inputs;
    double worst;  // of full scale, at any node
  } cases[] = {
      {"sRGB -> Lab v2", {&srgb, &labV2}, TYPE_RGB_16, TYPE_LabV2_16, 3, 0.0005},
      {"CMYK -> Lab v4", {&cmyk, &labV4}, TYPE_CMYK_16, TYPE_Lab_16, 4, 0.0005},
      {"Lab v4 -> CMYK", {&labV4, &cmyk}, TYPE_Lab_16, TYPE_CMYK_16, 3, 0.0005},
      {"sRGB -> CMYK", {&srgb, &cmyk}, TYPE_RGB_16, TYPE_CMYK_16, 3, 0.0005},
      {"RGB -> CMYK device link", {&rgbLink}, TYPE_RGB_16, TYPE_CMYK_16, 3, 0.0005},
      {"CMYK -> Lab device link", {&cmykLink}, TYPE_CMYK_16, TYPE_LabV2_16, 4, 0.0005},
      // Outputs near 0 (red and green of sRGB blue) go through a gamma-2.2
      // curve whose slope there turns linear differences of 1e-5 (the
      // colorants' own precision) into 0.2 %.
      {"sRGB -> wide RGB through Lab v4 (uneven grid)", {&srgb, &labV4, &wide}, TYPE_RGB_16, TYPE_RGB_16, 3, 0.003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Opened>> opened;
    std::vector<PVK_CMPROFILE> chain;
    std::vector<cmsHPROFILE> theirs;
    for (const Bytes* b : c.profiles) {
      opened.push_back(std::make_unique<Opened>(*b));
      ASSERT_EQ(opened.back()->code, CM_OK) << c.name;
      chain.push_back({opened.back()->p, 1});
      theirs.push_back(Lcms(*b));
    }
    const PVK_CMOPTION options{0, {}, 0, 0, 0};
    CMObj* o = nullptr;
    ASSERT_EQ(mg_create_obj(chain.data(), static_cast<int32_t>(chain.size()), 1, &options, &o), CM_OK) << c.name;
    ASSERT_EQ(o->stages[0].kind, static_cast<uint32_t>(kCMLink)) << c.name;
    const LinkObject& l = o->stages[0].link;
    ASSERT_EQ(l.inChannels, c.inputs) << c.name;
    cmsHTRANSFORM t = cmsCreateMultiprofileTransform(theirs.data(), static_cast<cmsUInt32Number>(theirs.size()),
                                                     c.inType, c.outType,
                                                     // a link holds its one table for intent 0
                                                     theirs.size() == 1 ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC,
                                                     cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr) << c.name;
    const uint32_t g = l.gridCounts[0], outs = l.outChannels;
    uint64_t nodes = 1;
    for (uint32_t k = 0; k < c.inputs; ++k) nodes *= l.gridCounts[k];
    const auto* table = static_cast<const int32_t*>(l.table);
    double sum = 0, worst = 0;
    for (uint64_t e = 0; e < nodes; ++e) {
      cmsUInt16Number in[4], want[4];
      uint64_t rest = e;
      for (uint32_t k = c.inputs; k-- > 0;) {
        // The node's input: its grid position (16 bits), or evenly spread.
        const uint64_t index = rest % g;
        const auto* positions = static_cast<const uint32_t*>(
            o->stages[0].uneven.block != nullptr ? o->stages[0].uneven.tables[k] : nullptr);
        in[k] = static_cast<cmsUInt16Number>(std::min<uint64_t>(65535, positions != nullptr ? positions[index] : index * 65536 / (g - 1)));
        rest /= g;
      }
      cmsDoTransform(t, in, want, 1);
      for (uint32_t k = 0; k < outs; ++k) {
        // Nodes keep the sign of values below 0; every output clamps them.
        const double d = std::fabs(static_cast<double>(std::clamp(table[outs * e + k], 0, 65535)) - want[k]) / 65535;
        sum += d;
        worst = std::max(worst, d);
      }
    }
    // Of full scale. Both sides interpolate the profiles' own tables the
    // same way (tetrahedral for RGB input, multilinear for Lab and CMYK), so
    // the worst node stays far inside 1 %: tetrahedral steps through the
    // CMYK profile's Lab table would already part by 0.07 %.
    EXPECT_LT(sum / static_cast<double>(outs * nodes), 0.0005);
    EXPECT_LT(worst, c.worst);
    cmsDeleteTransform(t);
    for (cmsHPROFILE h : theirs) cmsCloseProfile(h);
    mg_free_obj(o);
  }
}
