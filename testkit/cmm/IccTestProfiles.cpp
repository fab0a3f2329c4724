#include "testkit/cmm/IccTestProfiles.h"

#include <lcms2.h>

namespace zr::testkit {

namespace {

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

// A CMYK output profile whose AToB0 and BToA0 are plain CLUT pipelines.
cmsHPROFILE CmykLutProfile() {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 2.1);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  std::vector<cmsUInt16Number> a2b(5 * 5 * 5 * 5 * 3), b2a(9 * 9 * 9 * 4);
  for (size_t i = 0; i < a2b.size(); ++i) a2b[i] = static_cast<cmsUInt16Number>(i * 37);
  for (size_t i = 0; i < b2a.size(); ++i) b2a[i] = static_cast<cmsUInt16Number>(65535 - i * 11);
  cmsPipeline* forward = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 5, 4, 3, a2b.data()));
  cmsWriteTag(h, cmsSigAToB0Tag, forward);
  cmsPipelineFree(forward);
  cmsPipeline* back = cmsPipelineAlloc(nullptr, 3, 4);
  cmsPipelineInsertStage(back, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 9, 3, 4, b2a.data()));
  cmsWriteTag(h, cmsSigBToA0Tag, back);
  cmsPipelineFree(back);
  return h;
}

}  // namespace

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
  cmsHPROFILE cmyk = CmykLutProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM rgb_to_cmyk = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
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
  cmsWriteRawTag(h, static_cast<cmsTagSignature>(0x67726469), grdi.data(), static_cast<cmsUInt32Number>(grdi.size()));
  cmsWriteRawTag(h, static_cast<cmsTagSignature>(0x65626270), ebbp.data(), static_cast<cmsUInt32Number>(ebbp.size()));
  return Save(h);
}

}  // namespace zr::testkit
