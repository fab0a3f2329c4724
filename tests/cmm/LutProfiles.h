// LUT profiles made with Little CMS from formulas, for the black-point and
// ink-preservation suites: a device space to a PCS (AToB0) and back (BToA0),
// each one CLUT with 16-bit samples and identity curves.
#pragma once
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Values on 0..1 per channel: inputs in, outputs out (PCS values as Lab
// L 0..100, a and b -128..127 when the PCS is Lab; XYZ 0..1 otherwise).
using Formula = std::function<void(const double* in, double* out)>;

struct LutRecipe {
  cmsColorSpaceSignature space;
  cmsColorSpaceSignature pcs = cmsSigLabData;
  cmsProfileClassSignature cls = cmsSigOutputClass;
  double version = 2.1;
  cmsUInt32Number a2bGrid = 9;
  Formula toPcs;
  cmsUInt32Number b2aGrid = 17;
  Formula fromPcs;  // empty: no BToA0
};

inline cmsUInt32Number Channels(cmsColorSpaceSignature s) { return cmsChannelsOf(s); }

inline void PcsEncode(const LutRecipe& r, const double* v, cmsUInt16Number* out) {
  if (r.pcs == cmsSigLabData) {
    const cmsCIELab lab{v[0], v[1], v[2]};
    if (r.version < 4) {
      cmsFloat2LabEncodedV2(out, &lab);
    } else {
      cmsFloat2LabEncoded(out, &lab);
    }
  } else {
    // u1.15, as 16-bit XYZ is stored in LUTs.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>(std::min(65535L, std::lround(std::clamp(v[i], 0.0, 2.0) * 32768)));
  }
}

inline void PcsDecode(const LutRecipe& r, const cmsUInt16Number* in, double* v) {
  if (r.pcs == cmsSigLabData) {
    cmsCIELab lab;
    if (r.version < 4) {
      cmsLabEncoded2FloatV2(&lab, in);
    } else {
      cmsLabEncoded2Float(&lab, in);
    }
    v[0] = lab.L;
    v[1] = lab.a;
    v[2] = lab.b;
  } else {
    for (int i = 0; i < 3; ++i) v[i] = in[i] / 32768.0;
  }
}

inline Bytes MakeLutProfile(const LutRecipe& r) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, r.version);
  cmsSetDeviceClass(h, r.cls);
  cmsSetColorSpace(h, r.space);
  cmsSetPCS(h, r.pcs);
  const cmsUInt32Number n = Channels(r.space);
  auto table = [&](cmsUInt32Number grid, cmsUInt32Number in, cmsUInt32Number out, bool toPcs) {
    std::vector<cmsUInt16Number> values;
    std::vector<cmsUInt32Number> index(in, 0);
    cmsUInt32Number total = 1;
    for (cmsUInt32Number k = 0; k < in; ++k) total *= grid;
    for (cmsUInt32Number e = 0; e < total; ++e) {
      double x[16], y[16] = {};
      cmsUInt32Number rest = e;
      for (cmsUInt32Number k = in; k-- > 0;) {
        x[k] = static_cast<double>(rest % grid) / (grid - 1);
        rest /= grid;
      }
      cmsUInt16Number enc[16];
      if (toPcs) {
        r.toPcs(x, y);
        PcsEncode(r, y, enc);
      } else {
        cmsUInt16Number pcs16[3];
        for (int k = 0; k < 3; ++k) pcs16[k] = static_cast<cmsUInt16Number>(std::lround(x[k] * 65535));
        double v[3];
        PcsDecode(r, pcs16, v);
        r.fromPcs(v, y);
        for (cmsUInt32Number k = 0; k < out; ++k) {
          enc[k] = static_cast<cmsUInt16Number>(std::lround(std::clamp(y[k], 0.0, 1.0) * 65535));
        }
      }
      values.insert(values.end(), enc, enc + out);
    }
    cmsPipeline* p = cmsPipelineAlloc(nullptr, in, out);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLut16bit(nullptr, grid, in, out, values.data()));
    cmsWriteTag(h, toPcs ? cmsSigAToB0Tag : cmsSigBToA0Tag, p);
    cmsPipelineFree(p);
  };
  table(r.a2bGrid, n, 3, true);
  if (r.fromPcs) table(r.b2aGrid, 3, n, false);
  cmsCIEXYZ white = {0.9642, 1.0, 0.82491};
  cmsWriteTag(h, cmsSigMediaWhitePointTag, &white);
  Bytes out;
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(h, nullptr, &size)) {
    out.resize(size);
    cmsSaveProfileToMem(h, out.data(), &size);
  }
  cmsCloseProfile(h);
  return out;
}

// A printer CMYK profile whose darkest colour (L* about `blackL`) is all
// four inks, whose BToA0 gives all four inks at L* 0, and whose gamut
// narrows with black; `shift` varies the colours between two such profiles.
inline LutRecipe PrinterCmyk(double blackL, double shift) {
  LutRecipe r;
  r.space = cmsSigCmykData;
  r.toPcs = [=](const double* v, double* lab) {
    const double C = v[0], M = v[1], Y = v[2], K = v[3];
    const double cover = (1 - (0.45 + shift) * C) * (1 - 0.5 * M) * (1 - 0.15 * Y) * (1 - (0.7 - shift) * K);
    const double floor = (1 - (0.45 + shift)) * 0.5 * 0.85 * (0.3 + shift);
    lab[0] = blackL + (96 - blackL) * (cover - floor) / (1 - floor);
    const double chroma = 1 - 0.8 * K;
    lab[1] = chroma * (-35 * C + 55 * M - 6 * Y) * (1 - 0.5 * C * M);
    lab[2] = chroma * (-40 * C - 12 * M + 65 * Y) * (1 - 0.5 * M * Y);
  };
  r.fromPcs = [=](const double* lab, double* cmyk) {
    const double L = lab[0] / 100.0, a = lab[1] / 128.0, b = lab[2] / 128.0;
    const double dark = 1 - L;
    cmyk[0] = dark - 0.3 * a * L - 0.2 * b * L;
    cmyk[1] = dark + 0.3 * a * L;
    cmyk[2] = dark + 0.3 * b * L;
    cmyk[3] = std::clamp(1.4 * dark - 0.4, 0.0, 1.0);
  };
  return r;
}

}  // namespace
