/*
 * Builds ICC profiles in memory with Little CMS and returns them as byte vectors, with table
 * samples computed from formulas. The usual path is to fill a profile handle and pass it to Save,
 * which serializes and closes it. Both CMYK profiles get their tables through CmykClutProfile, one
 * with arithmetic patterns and one with smooth colour formulas. GridProfile takes its table from
 * GridClutValues, so a test can compare what it reads with the same numbers.
 */
#include "testkit/cmm/IccTestProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace zr::testkit {

namespace {

// Takes over the handle and closes it even when saving fails, so callers must not use it
// afterwards. The first call, with a null buffer, yields the size and the second fills the buffer.
// A null handle or a failed size query gives an empty vector.
IccBytes Save(cmsHPROFILE h) {
  IccBytes out;
  cmsUInt32Number n = 0;
  if (h != nullptr && cmsSaveProfileToMem(h, nullptr, &n)) {
    out.resize(n);
    cmsSaveProfileToMem(h, out.data(), &n);
  }
  if (h != nullptr) cmsCloseProfile(h);
  return out;
}

// A version 2 CMYK output profile whose AToB0 (CMYK -> Lab) and BToA0 are
// plain CLUT pipelines with the given grids and 16-bit samples.
cmsHPROFILE CmykClutProfile(cmsUInt32Number a2bGrid, const std::vector<cmsUInt16Number>& a2b,
                            cmsUInt32Number b2aGrid, const std::vector<cmsUInt16Number>& b2a) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  // The version must be set before the tags are written, because Little CMS picks the table type
  // from it: below 4 a pipeline is stored as a lut8 or lut16 tag.
  cmsSetProfileVersion(h, 2.1);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  // Each vector must hold grid^in * out samples, since the library gets a bare pointer and no
  // length. For grids 5 and 9 that is 5^4 * 3 = 1875 and 9^3 * 4 = 2916.
  const struct {
    cmsTagSignature tag;
    cmsUInt32Number grid, in, out;
    const std::vector<cmsUInt16Number>* values;
  } tables[2] = {{cmsSigAToB0Tag, a2bGrid, 4, 3, &a2b}, {cmsSigBToA0Tag, b2aGrid, 3, 4, &b2a}};
  for (const auto& t : tables) {
    cmsPipeline* p = cmsPipelineAlloc(nullptr, t.in, t.out);
    // The pipeline owns the inserted stage, so freeing the pipeline releases both; the written tag
    // keeps its own copy.
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLut16bit(nullptr, t.grid, t.in, t.out, t.values->data()));
    cmsWriteTag(h, t.tag, p);
    cmsPipelineFree(p);
  }
  return h;
}

// Tables of wrapping sawtooth values.
cmsHPROFILE CmykLutProfile() {
  std::vector<cmsUInt16Number> a2b(5 * 5 * 5 * 5 * 3), b2a(9 * 9 * 9 * 4);
  // The cast wraps at 65536: index 1771 gives 65527 and index 1772 gives 28.
  for (size_t i = 0; i < a2b.size(); ++i) a2b[i] = static_cast<cmsUInt16Number>(i * 37);
  for (size_t i = 0; i < b2a.size(); ++i) b2a[i] = static_cast<cmsUInt16Number>(65535 - i * 11);
  return CmykClutProfile(5, a2b, 9, b2a);
}

}  // namespace

IccBytes SmoothCmykProfile() {
  // Uses the version 2 Lab encoding, to match the 2.1 profile that CmykClutProfile creates.
  auto lab16 = [](double L, double a, double b, cmsUInt16Number* out) {
    const cmsCIELab lab{L, a, b};
    cmsFloat2LabEncodedV2(out, &lab);
  };
  std::vector<cmsUInt16Number> a2b;
  for (int c = 0; c < 9; ++c) {
    for (int m = 0; m < 9; ++m) {
      for (int y = 0; y < 9; ++y) {
        // Black is the innermost loop because a CLUT stores its last input fastest.
        for (int k = 0; k < 9; ++k) {
          const double C = c / 8.0, M = m / 8.0, Y = y / 8.0, K = k / 8.0;
          cmsUInt16Number v[3];
          // With no ink L is 95 + 3 = 98; with full black alone it is 95 * 0.2 + 3 = 22.
          lab16(95 * (1 - 0.35 * C - 0.45 * M - 0.1 * Y) * (1 - 0.8 * K) + 3, -40 * C + 60 * M - 5 * Y,
                -45 * C - 10 * M + 70 * Y, v);
          a2b.insert(a2b.end(), v, v + 3);
        }
      }
    }
  }
  std::vector<cmsUInt16Number> b2a;
  for (int l = 0; l < 17; ++l) {
    for (int a = 0; a < 17; ++a) {
      for (int b = 0; b < 17; ++b) {
        const double L = l / 16.0, A = a / 16.0, B = b / 16.0;
        // Four inks despite the name; the last is black, which falls from 0.5 at L = 0 to 0 at L =
        // 1.
        const double cmy[4] = {1 - L * 0.8 + 0.1 * A, 1 - L * 0.7 - 0.2 * A + 0.1 * B, 1 - L * 0.9 - 0.2 * B,
                               (1 - L) * (1 - L) * 0.5};
        // The clamp matters: L = 0 with A = 1 gives 1.1 for the first ink, which would wrap in the
        // 16-bit cast.
        for (double v : cmy) b2a.push_back(static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)));
      }
    }
  }
  return Save(CmykClutProfile(9, a2b, 17, b2a));
}

std::vector<IccTestProfile> StandardTestProfiles() {
  std::vector<IccTestProfile> out;
  out.push_back({"sRGB", Save(cmsCreate_sRGBProfile())});
  out.push_back({"Lab v2", Save(cmsCreateLab2Profile(nullptr))});
  out.push_back({"Lab v4", Save(cmsCreateLab4Profile(nullptr))});
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  out.push_back({"gray", Save(cmsCreateGrayProfile(cmsD50_xyY(), gamma))});
  cmsFreeToneCurve(gamma);
  out.push_back({"CMYK lut16", Save(CmykLutProfile())});
  // Device links made from transforms between the profiles above.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Fresh handles are needed here, because Save has closed those used for the entries above.
  cmsHPROFILE cmyk = CmykLutProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM rgb_to_cmyk = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
  // A transform that cannot be built leaves its link out, so the list holds five to seven entries.
  if (rgb_to_cmyk != nullptr) {
    out.push_back({"RGB link", Save(cmsTransform2DeviceLink(rgb_to_cmyk, 4.3, 0))});
    cmsDeleteTransform(rgb_to_cmyk);
  }
  cmsHTRANSFORM cmyk_to_lab = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
  if (cmyk_to_lab != nullptr) {
    out.push_back({"CMYK link", Save(cmsTransform2DeviceLink(cmyk_to_lab, 2.1, 0))});
    cmsDeleteTransform(cmyk_to_lab);
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(lab);
  return out;
}

std::vector<uint16_t> GridClutValues() {
  std::vector<uint16_t> v(2 * 3 * 5 * 3);
  // The 90 samples wrap at 65536, index 64 giving 64808 and index 65 giving 269, yet all differ,
  // so a misplaced sample can be noticed.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(1000 + 997 * i);
  return v;
}

IccBytes GridProfile(const IccBytes& grdi, const IccBytes& ebbp) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigLabData);
  const cmsUInt32Number grid[3] = {2, 3, 5};
  std::vector<uint16_t> values = GridClutValues();
  // An "mAB " needs its curve sets around the table: identity curves.
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLut16bitGranular(nullptr, grid, 3, 3, values.data()));
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(h, cmsSigAToB0Tag, p);
  cmsPipelineFree(p);
  // Raw tags are stored byte for byte, so the caller supplies the whole tag content, including any
  // type signature.
  cmsWriteRawTag(h, static_cast<cmsTagSignature>(0x67726469), grdi.data(), static_cast<cmsUInt32Number>(grdi.size()));
  cmsWriteRawTag(h, static_cast<cmsTagSignature>(0x65626270), ebbp.data(), static_cast<cmsUInt32Number>(ebbp.size()));
  return Save(h);
}

IccBytes WideRgbProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  // One curve serves all three channels, so it is freed once, after the profile has taken its
  // copies.
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  IccBytes out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  return out;
}

}  // namespace zr::testkit
