#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cmm/object/BlackPoint.h"
#include "tests/cmm/LutProfiles.h"
#include "tests/cmm/StageBuild.h"

namespace {

double LStar(const BlackPointRecord& r) { return r.v[0].numerator / 65536.0 * 100.0; }

BlackPointRecord Zeroed() {
  BlackPointRecord r{};
  for (Rational& v : r.v) v = {0, 1};
  return r;
}

// An RGB profile whose AToB0 (2 grid points) holds `first` at inputs 0.
Bytes RgbLut(cmsColorSpaceSignature pcs, const double first[3]) {
  LutRecipe r;
  r.space = cmsSigRgbData;
  r.pcs = pcs;
  r.cls = cmsSigDisplayClass;
  r.a2bGrid = 2;
  r.toPcs = [=](const double* v, double* out) {
    const bool dark = v[0] + v[1] + v[2] == 0;
    for (int i = 0; i < 3; ++i) out[i] = dark ? first[i] : (pcs == cmsSigLabData ? (i == 0 ? 90.0 : 0.0) : 0.8);
  };
  return MakeLutProfile(r);
}

}  // namespace

TEST(BlackPoints, StatedAndTrivialCases) {
  // "ebbp" with source intent 1 at X, Y, Z = 0.02, 0.025, 0.015 (slot 1)
  // and destination intent 2 (slot 3 of the second group) at Y = 0.01.
  Tag ebbp("ebbp");
  const double sourceXyz[3] = {0.02, 0.025, 0.015};
  for (int entry = 0; entry < 8; ++entry) {
    for (int c = 0; c < 3; ++c) ebbp.U32(entry == 1 ? S15(sourceXyz[c]) : entry == 7 ? S15(0.01) : 0);
  }
  const Bytes grdi = Tag("grdi").U16(1).U16(2).U16(2).U16(0).U16(255).b;
  Opened stated(zr::testkit::GridProfile(grdi, ebbp.b));
  ASSERT_EQ(stated.code, CM_OK);
  BlackPointRecord r = Zeroed();
  ASSERT_EQ(get_detect_src_black_point(stated.p, 1, kColourLab, kColourRGB, &r), CM_OK);
  double xyz[3] = {}, lab[3];
  for (int c = 0; c < 3; ++c) xyz[c] = static_cast<int32_t>(S15(sourceXyz[c])) / 65536.0;
  xyz2lab_d50(xyz, lab);
  EXPECT_EQ(r.v[0].numerator, static_cast<int32_t>(lab[0] * 655.36));
  EXPECT_EQ(r.v[2].numerator, static_cast<int32_t>(S15(0.025)));
  EXPECT_EQ(r.v[0].denominator, 0x10000);
  r = Zeroed();
  ASSERT_EQ(get_detect_dst_black_point(stated.p, 2, kColourLab, kColourRGB, &r), CM_OK);
  EXPECT_EQ(r.v[2].numerator, static_cast<int32_t>(S15(0.01)));

  // Intent 3 without the tag: zeros.
  Opened printer(MakeLutProfile(PrinterCmyk(12, 0)));
  r = Zeroed();
  ASSERT_EQ(get_detect_src_black_point(printer.p, 3, kColourLab, kColourCMYK, &r), CM_OK);
  for (const Rational& v : r.v) EXPECT_EQ(v.numerator, 0);
  ASSERT_EQ(get_detect_dst_black_point(printer.p, 3, kColourLab, kColourCMYK, &r), CM_OK);
  for (const Rational& v : r.v) EXPECT_EQ(v.numerator, 0);
}

TEST(BlackPoints, ClippingOfEstimates) {
  struct Case {
    const char* name;
    cmsColorSpaceSignature pcs;
    double first[3];
    bool source;
    double L;        // expected L*/100
    bool neutral;    // a and b neutral
  };
  const double y = 0.02;  // {0, Y, 0}: L* 15.5, far from neutral
  double lab[3];
  const double xyz[3] = {0, y, 0};
  xyz2lab_d50(xyz, lab);
  const Case cases[] = {
      {"source brighter than L* 50", cmsSigLabData, {62, 20, 20}, true, 0.5, true},
      {"source dark, made neutral", cmsSigLabData, {20, 20, 20}, true, 0.2, true},
      {"destination above 0.5", cmsSigXYZData, {0, 0.3, 0}, false, 0.5, true},
      {"destination inside keeps a, b", cmsSigXYZData, {0, y, 0}, false, lab[0] / 100, false},
  };
  for (const Case& c : cases) {
    Opened p(RgbLut(c.pcs, c.first));
    ASSERT_EQ(p.code, CM_OK) << c.name;
    BlackPointRecord r = Zeroed();
    const uint32_t pcs = c.pcs == cmsSigLabData ? kColourLab : kColourXYZ;
    ASSERT_EQ(c.source ? get_detect_src_black_point(p.p, 0, pcs, kColourRGB, &r)
                       : get_detect_dst_black_point(p.p, 0, pcs, kColourRGB, &r),
              CM_OK)
        << c.name;
    // The CLUT value: L over 65535, XYZ's Y over 32768 (u1.15).
    EXPECT_NEAR(r.v[0].numerator / 65536.0, c.L, 0.004) << c.name;
    NormLab expected{r.v[0].numerator / 65536.0, kNeutralAB, kNeutralAB};
    if (!c.neutral) expected = NormLab{lab[0] / 100, lab[1] / 255, lab[2] / 255};
    double want[3];
    lab2xyz_d50(expected, want);
    EXPECT_NEAR(r.v[1].numerator / 65536.0, want[0], 0.002) << c.name;
    EXPECT_NEAR(r.v[3].numerator / 65536.0, want[2], 0.002) << c.name;
    if (!c.source && !c.neutral) {
      // Little CMS reads the same darkest entry (its a and b it makes neutral).
      cmsHPROFILE h = cmsOpenProfileFromMem(p.bytes.data(), static_cast<cmsUInt32Number>(p.bytes.size()));
      cmsCIEXYZ bp{};
      ASSERT_TRUE(cmsDetectDestinationBlackPoint(&bp, h, 0, 0));
      cmsCIELab theirs;
      cmsXYZ2Lab(nullptr, &theirs, &bp);
      EXPECT_NEAR(LStar(r), theirs.L, 1.0) << c.name;
      cmsCloseProfile(h);
    }
  }
}

TEST(BlackPoints, QuadraticRoot) {
  // y = 0.001 x^2 + 0.02 x - 0.3 crosses 0 at x = 10; a line at 20.
  std::vector<double> x{12, 14, 16, 18, 20}, parabola, line, far;
  for (double v : x) {
    parabola.push_back(0.001 * v * v + 0.02 * v - 0.3);
    line.push_back(0.1 * v - 2);
    far.push_back(0.01 * v - 0.9);  // root 90: held at 50
  }
  EXPECT_NEAR(RootOfLeastSquaresFitQuadraticCurve(5, x.data(), parabola.data()), 10.0, 1e-6);
  EXPECT_NEAR(RootOfLeastSquaresFitQuadraticCurve(5, x.data(), line.data()), 20.0, 1e-6);
  EXPECT_EQ(RootOfLeastSquaresFitQuadraticCurve(5, x.data(), far.data()), 50.0);
  EXPECT_EQ(RootOfLeastSquaresFitQuadraticCurve(3, x.data(), parabola.data()), 0.0);
}

TEST(BlackPoints, FlatRoundTripGivesZero) {
  LutRecipe flat = PrinterCmyk(12, 0);
  flat.toPcs = [](const double*, double* lab) { lab[0] = 40, lab[1] = 0, lab[2] = 0; };
  // Every colour goes to one CMYK value, so the round trip is flat whatever
  // rounding the CMYK -> Lab table's fast kernel makes (its truncated
  // weights do not return a constant table's value everywhere).
  flat.fromPcs = [](const double*, double* cmyk) { cmyk[0] = cmyk[1] = cmyk[2] = cmyk[3] = 0.4; };
  Opened p(MakeLutProfile(flat));
  NormLab lab{1, 1, 1};
  ASSERT_EQ(get_detect_dst_black_point_for_lut(p.p, 0, kColourLab, kColourCMYK, &lab), CM_OK);
  EXPECT_EQ(lab.L, 0.0);
  EXPECT_EQ(lab.a, kNeutralAB);
}

TEST(BlackPoints, GrayDestinationKeepsAnEmptySlot) {
  const double first[3] = {20, 0, 0};
  Opened source(RgbLut(cmsSigLabData, first)), gray(Standard("gray"));
  const ProfilePair pair{source.p, 0, gray.p, 0};
  const PVK_CMOPTION bpc{kOptionBlackPoint, {}, 0, 0, 0};
  ProfileParam param{};
  ASSERT_EQ(mg_create_profile_param(&pair, 1, &bpc, &param), CM_OK);
  EXPECT_EQ(ElementKinds(param), (std::vector<uint32_t>{kElementGrayCurve, kElementEmpty}));
  mg_delete_profile_param(&param);
  // The same pair without compensation: no slot.
  const PVK_CMOPTION none{};
  ASSERT_EQ(mg_create_profile_param(&pair, 1, &none, &param), CM_OK);
  EXPECT_EQ(param.elementCount, 1);
  mg_delete_profile_param(&param);
}

TEST(BlackPoints, Lab2LabRefusesLinks) {
  Opened link(Standard("RGB link")), srgb(Standard("sRGB"));
  const PVK_CMPROFILE entries[2] = {{link.p, 0}, {srgb.p, 0}};
  LinkObject out{};
  EXPECT_EQ(mg_create_obj_lab2lab(entries, &out), CM_ERR_NOT_SUPPORTED);
  EXPECT_EQ(out.block, nullptr);
}

// Little CMS's detection on the same version 2 profiles; `limited`
// separations stop short of full ink, so the destination's round trip
// flattens above L* 0 and the fitted black is positive.
TEST(BlackPoints, AgreeWithLittleCms) {
  for (double blackL : {8.0, 14.0, 22.0}) {
    for (double shift : {0.0, 0.1, -1.0}) {
      LutRecipe recipe = PrinterCmyk(blackL, shift < 0 ? 0.0 : shift);
      if (shift < 0) {
        recipe.fromPcs = [](const double* lab, double* cmyk) {
          const double L = lab[0] / 100.0, dark = 0.8 * (1 - L) * (1 - L) + 0.1 * (1 - L);
          cmyk[0] = cmyk[1] = cmyk[2] = dark;
          cmyk[3] = std::clamp(1.2 * dark - 0.3, 0.0, 0.75);
        };
      }
      const Bytes bytes = MakeLutProfile(recipe);
      Opened ours(bytes);
      cmsHPROFILE theirs = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
      ASSERT_NE(theirs, nullptr);
      for (uint32_t intent : {0u, 1u}) {
        for (bool destination : {false, true}) {
          BlackPointRecord r = Zeroed();
          ASSERT_EQ(destination ? get_detect_dst_black_point(ours.p, intent, kColourLab, kColourCMYK, &r)
                                : get_detect_src_black_point(ours.p, intent, kColourLab, kColourCMYK, &r),
                    CM_OK);
          cmsCIEXYZ xyz{};
          ASSERT_TRUE(destination ? cmsDetectDestinationBlackPoint(&xyz, theirs, intent, 0)
                                  : cmsDetectBlackPoint(&xyz, theirs, intent, 0));
          cmsCIELab lab;
          cmsXYZ2Lab(nullptr, &lab, &xyz);
          if (shift < 0 && destination && intent == 0) {
            EXPECT_GT(lab.L, 0.2);  // the fitted case is reached
          }
          // A printer's source black is its round trip for every intent;
          // Little CMS takes its darkest colorant for intent 0, which only
          // a separation reaching full ink shares.
          if (shift < 0 && !destination && intent == 0) continue;
          EXPECT_NEAR(LStar(r), lab.L, 1.0) << "black " << blackL << " shift " << shift << " intent " << intent
                                              << (destination ? " destination" : " source");
        }
      }
      cmsCloseProfile(theirs);
    }
  }
}

// A dark CMYK ramp through a two-printer object with and without
// compensation, against Little CMS's transforms, judged in the second
// printer's Lab.
TEST(BlackPoints, CompensationMatchesLittleCms) {
  const Bytes light = MakeLutProfile(PrinterCmyk(22, 0.1)), dark = MakeLutProfile(PrinterCmyk(6, 0));
  Opened source(light), destination(dark);
  cmsHPROFILE a = cmsOpenProfileFromMem(light.data(), static_cast<cmsUInt32Number>(light.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(dark.data(), static_cast<cmsUInt32Number>(dark.size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM judge = cmsCreateTransform(b, TYPE_CMYK_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  double shadowL[2] = {};
  for (uint32_t flags : {0u, kOptionBlackPoint}) {
    cmsHTRANSFORM theirs = cmsCreateTransform(a, TYPE_CMYK_16, b, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC,
                                              flags != 0 ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
    PVK_CMPROFILE chain[2] = {{source.p, 1}, {destination.p, 1}};
    const PVK_CMOPTION options{flags, {}, 0, 0, 0};
    CMObj* o = nullptr;
    ASSERT_EQ(mg_create_obj(chain, 2, 1, &options, &o), CM_OK);
    const LinkObject& link = o->stages[0].link;
    ASSERT_EQ(link.inChannels, 4u);
    const PVKCM_InterpTable table{2, link.gridCounts[0], 16, link.table};
    double sum = 0, worst = 0;
    int n = 0;
    for (int step = 0; step <= 32; ++step) {
      const double t = 0.5 + step / 64.0;
      const double in[4] = {t, t * 0.9, t * 0.95, t};
      double ours[4];
      PVKCM_Interpolate(1, &table, in, ours);
      cmsUInt16Number inkIn[4], inkOurs[4], inkTheirs[4];
      for (int c = 0; c < 4; ++c) {
        inkIn[c] = static_cast<cmsUInt16Number>(std::lround(in[c] * 65535));
        inkOurs[c] = static_cast<cmsUInt16Number>(std::lround(std::clamp(ours[c], 0.0, 1.0) * 65535));
      }
      cmsDoTransform(theirs, inkIn, inkTheirs, 1);
      cmsCIELab l1, l2;
      cmsDoTransform(judge, inkOurs, &l1, 1);
      cmsDoTransform(judge, inkTheirs, &l2, 1);
      const double dE = cmsDeltaE(&l1, &l2);
      sum += dE;
      worst = std::max(worst, dE);
      ++n;
      if (step == 32) shadowL[flags] = l1.L;
    }
    EXPECT_LT(sum / n, 0.5) << "flags " << flags;
    EXPECT_LT(worst, 2.0) << "flags " << flags;
    mg_free_obj(o);
    cmsDeleteTransform(theirs);
  }
  // Compensation maps the lighter printer's black onto the darker one's.
  EXPECT_LT(shadowL[1], shadowL[0] - 5.0);
  cmsDeleteTransform(judge);
  cmsCloseProfile(lab);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
}

// Every allocation failing in turn while a compensated destination is
// described: a memory code with nothing left, or the full description. A
// black point lost to memory must never pass for a profile without black.
TEST(BlackPoints, DescriptionUnderFailingAllocations) {
  Opened source(MakeLutProfile(PrinterCmyk(20, 0.1))), destination(MakeLutProfile(PrinterCmyk(8, 0)));
  const ProfilePair pair{source.p, 1, destination.p, 1};
  const PVK_CMOPTION bpc{kOptionBlackPoint, {}, 0, 0, 0};
  ProfileParam param{};
  ASSERT_EQ(mg_create_profile_param(&pair, 1, &bpc, &param), CM_OK);
  const std::vector<uint32_t> full = ElementKinds(param);
  ASSERT_EQ(full, (std::vector<uint32_t>{kElementBlackPoints, kElementLut}));
  mg_delete_profile_param(&param);
  const int64_t live = ecMem_LiveBlocks();
  for (int n = 1;; ++n) {
    ecMem_FailAllocationAt(n);
    param = ProfileParam{};
    const int32_t rc = mg_create_profile_param(&pair, 1, &bpc, &param);
    ecMem_FailAllocationAt(0);
    if (param.elements != nullptr) {
      if (rc == CM_OK) {
        EXPECT_EQ(ElementKinds(param), full) << n;
      }
      mg_delete_profile_param(&param);
    }
    EXPECT_EQ(ecMem_LiveBlocks(), live) << n;
    if (rc == CM_OK) {
      EXPECT_GT(n, 20);  // the detections' own blocks were reached
      break;
    }
    EXPECT_TRUE(rc == CM_ERR_MEMORY) << n << " " << rc;
    ASSERT_LT(n, 2000);
  }
}

// A version 4 CMYK table ("mAB ") whose inputs have different grid counts:
// the darkest entry, indexed with the first input's count, would lie past
// the table, so nothing is read (neutral black), and nothing is overread.
TEST(BlackPoints, UnevenGridsReadNothing) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  const cmsUInt32Number grids[4] = {9, 2, 2, 2}, lab[3] = {3, 4, 4};
  std::vector<cmsUInt16Number> a2b(9 * 2 * 2 * 2 * 3, 20000), b2a(4 * 4 * 4 * 4, 30000);
  cmsPipeline* forward = cmsPipelineAlloc(nullptr, 4, 3);
  // Curves around the table, as the "mAB " writer needs them.
  cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocCLut16bitGranular(nullptr, grids, 4, 3, a2b.data()));
  cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(h, cmsSigAToB0Tag, forward);
  cmsPipeline* back = cmsPipelineAlloc(nullptr, 3, 4);
  cmsPipelineInsertStage(back, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(back, cmsAT_END, cmsStageAllocCLut16bitGranular(nullptr, lab, 3, 4, b2a.data()));
  cmsPipelineInsertStage(back, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsWriteTag(h, cmsSigBToA0Tag, back);
  cmsPipelineFree(forward);
  cmsPipelineFree(back);
  Bytes bytes;
  cmsUInt32Number size = 0;
  ASSERT_TRUE(cmsSaveProfileToMem(h, nullptr, &size));
  bytes.resize(size);
  cmsSaveProfileToMem(h, bytes.data(), &size);
  cmsCloseProfile(h);
  Opened p(bytes);
  ASSERT_EQ(p.code, CM_OK);
  NormLab out{1, 1, 1};
  EXPECT_EQ(get_darkest_black_point(p.p, 0, kColourLab, kColourCMYK, &out), CM_OK);
  EXPECT_EQ(out.L, 0.0);
  EXPECT_EQ(out.a, kNeutralAB);
}

// A CMYK printer profile whose header names grey as its connection space:
// the round trip links to one channel, not to Lab, and gives no estimate
// (the neutral black) instead of being read as three channels past its
// table.
TEST(BlackPoints, RoundTripToAnotherSpaceGivesNoEstimate) {
  Bytes bytes = MakeLutProfile(PrinterCmyk(12, 0));
  ASSERT_GE(bytes.size(), 24u);
  std::copy_n("GRAY", 4, bytes.begin() + 20);
  Opened printer(bytes);
  ASSERT_NE(printer.p, nullptr);
  for (uint32_t intent : {0u, 1u}) {
    BlackPointRecord r = Zeroed();
    ASSERT_EQ(get_detect_src_black_point(printer.p, intent, kColourGray, kColourCMYK, &r), CM_OK);
    for (const Rational& v : r.v) EXPECT_EQ(v.numerator, 0) << "source, intent " << intent;
    r = Zeroed();
    ASSERT_EQ(get_detect_dst_black_point(printer.p, intent, kColourGray, kColourCMYK, &r), CM_OK);
    for (const Rational& v : r.v) EXPECT_EQ(v.numerator, 0) << "destination, intent " << intent;
  }
}
