/*
 * Builds inputs for the calibration tests in memory: LUT resources filled node by node from a
 * callback, and ICC device links made with Little CMS. A reader turns a resource, plain or
 * wrapped, back into its colour table. Both link builders end in one helper that serialises the
 * profile and closes it. A MixSpec feeds both MixLink, which bakes it into a profile, and
 * MixValue, which computes the same function directly, so the two must change together. A builder
 * that fails returns an empty vector, and calls share no state.
 */
#include "tests/calibctl/CalibFixtures.h"

#include <lcms2.h>

#include <cmath>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/calib/YRIPQvsResource.h"
#include "halftone/rsccoder/RscCoder.h"

namespace calibtest {

namespace {
// Packs the first character into the lowest byte. It serves signatures known only at run time, and
// its result is compared with YRIPSig values, so both must pack alike.
std::uint32_t RtSig(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}
}  // namespace

// Adding (n - 1) / 2 rounds to nearest: for n = 3 the middle point is (255 + 1) / 2 = 128. n must
// be at least 2, or the division is by zero.
int GridPoint(int i, int n) { return (i * 255 + (n - 1) / 2) / (n - 1); }

std::vector<std::int32_t> ColourTableOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> plain;
  if (zr::rsc::Unwrap(data, size, plain) != zr::rsc::kOk) return {};
  CYRIPLUTResource lut;
  if (!lut.Read(static_cast<std::int32_t>(plain.size()), plain.data())) return {};
  const std::int32_t* v = lut.GetColorLUT_clut();
  return v ? std::vector<std::int32_t>(v, v + lut.ColorLUTValueCount()) : std::vector<std::int32_t>{};
}

// Needs at most four inputs, since idx has four slots; inks and points, when given, need at least
// `outputs` and `grid` entries.
Bytes MakeResource(const TableSpec& s, const ValueFn& value) {
  CYRIPQvsResource res;
  if (s.rstp) {
    auto* rstp = res.create(YRIPSig("rstp"), YRIPSig("rstp"));
    if (rstp == nullptr || !rstp->SetElement(1, 0, 7)) return {};
  }
  const std::uint32_t sig = s.width == 2 ? YRIPSig("wlut") : YRIPSig("clut");
  auto* t = dynamic_cast<CYRIPRsrcColorTableEditable*>(res.create(sig, sig));
  if (t == nullptr || !t->inputChan(static_cast<std::uint8_t>(s.inputs)) ||
      !t->outputChan(static_cast<std::uint8_t>(s.outputs)) || !t->SetElement(3, 0, 0x5A))
    return {};
  for (int k = 0; k < s.inputs; ++k)
    if (!t->gridCount(k, static_cast<std::uint8_t>(s.grid))) return {};
  for (int c = 0; c < s.outputs; ++c)
    t->SetElement(t->inkPositionRun(), static_cast<std::uint32_t>(c),
                  s.inks.empty() ? static_cast<std::uint32_t>(c) : s.inks[static_cast<std::size_t>(c)]);
  // Explicit points are stored as given, even with widePoints; only computed ones are scaled. The
  // factor 257 takes 255 to 65535 exactly.
  for (int k = 0; k < s.inputs; ++k)
    for (int i = 0; i < s.grid; ++i)
      t->SetElement(t->gridPointRun(), static_cast<std::uint32_t>(k * s.grid + i),
                    static_cast<std::uint32_t>(!s.points.empty() ? s.points[static_cast<std::size_t>(i)]
                                               : s.widePoints ? GridPoint(i, s.grid) * 257
                                                              : GridPoint(i, s.grid)));
  int idx[4] = {0, 0, 0, 0};
  const std::uint64_t nodes = t->nodeCount();
  for (std::uint64_t n = 0; n < nodes; ++n) {
    // Splits n into base-grid digits, the last input varying fastest. With three inputs on a grid
    // of 3, node 5 gives idx = {0, 1, 2}, and with four outputs its values start at element 20.
    std::uint64_t rest = n;
    for (int k = s.inputs - 1; k >= 0; --k) {
      idx[k] = static_cast<int>(rest % static_cast<std::uint64_t>(s.grid));
      rest /= static_cast<std::uint64_t>(s.grid);
    }
    for (int c = 0; c < s.outputs; ++c)
      t->SetElement(t->clutRun(), static_cast<std::uint32_t>(n * static_cast<std::uint64_t>(s.outputs) + c),
                    value(idx, c));
  }
  for (const char* e : s.extra) {
    const std::uint32_t x = RtSig(e);
    CYRIPRsrcTagBase* r = res.create(x, x);
    if (r == nullptr) return {};
    if (auto* mono = dynamic_cast<CYRIPRsrcMonochromeBase*>(r)) {
      // Four points at 0, 85, 170 and 255 carry the values 3, 63, 123 and 183, a rising curve that
      // is not the identity.
      mono->gridCount(std::uint8_t{4});
      for (std::uint32_t i = 0; i < 4; ++i) {
        mono->SetElement(mono->gridPointRun(), i, i * 85);
        mono->SetElement(mono->clutRun(), i, i * 60 + 3);
      }
    } else if (x == YRIPSig("gmcn")) {
      for (std::uint32_t i = 0; i < 256; ++i) r->SetElement(3, i, (i * 7 + 3) & 0xFF);
    }
  }
  std::uint32_t size = 0;
  if (!res._get_write_b_size(&size)) return {};
  Bytes out(size);
  if (!res._write_b_mem(size, out.data())) return {};
  return out;
}

namespace {

// Takes ownership of p and closes it whether or not saving works; a null p gives an empty result.
// The first save call only asks for the size, the second fills the buffer.
Bytes Save(cmsHPROFILE p) {
  Bytes out;
  cmsUInt32Number n = 0;
  if (p != nullptr && cmsSaveProfileToMem(p, nullptr, &n) && n > 0) {
    out.resize(n);
    if (!cmsSaveProfileToMem(p, out.data(), &n)) out.clear();
  }
  if (p != nullptr) cmsCloseProfile(p);
  return out;
}

}  // namespace

Bytes CurveLink(int channels, const std::vector<double>& gamma) {
  cmsToneCurve* curves[4] = {};
  for (int c = 0; c < channels; ++c) curves[c] = cmsBuildGamma(nullptr, gamma[static_cast<std::size_t>(c)]);
  cmsHPROFILE p =
      cmsCreateLinearizationDeviceLink(channels == 3 ? cmsSigRgbData : cmsSigCmykData, curves);
  // The link holds its own duplicates of the curves, so they can be freed before it is saved.
  for (int c = 0; c < channels; ++c) cmsFreeToneCurve(curves[c]);
  return Save(p);
}

double MixValue(const MixSpec& m, const double* x, int c, double tableScale) {
  double v = m.b[c];
  for (int k = 0; k < m.channels; ++k) v += m.a[c][k] * x[k];
  // Dividing by 15 brings the integer coefficients to 0..1. For output 2 of FallingRgbMix, black
  // gives 15 / 15 = 1 and white (15 - 15) / 15 = 0.
  v = v / 15.0 * tableScale;
  // The profile holds the exponent as a 16.16 fixed-point number.
  const double gamma = std::round(m.gamma[c] * 65536.0) / 65536.0;
  // Clamping first keeps pow from a negative base, which would give NaN for a fractional exponent.
  return v <= 0 ? 0.0 : std::pow(v, gamma);
}

Bytes MixLink(const MixSpec& m) {
  const int n = m.channels;
  const cmsColorSpaceSignature space = n == 3 ? cmsSigRgbData : cmsSigCmykData;
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  if (p == nullptr) return {};
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigLinkClass);
  cmsSetColorSpace(p, space);
  // In a device link the PCS field holds the output colour space, here the same as the input.
  cmsSetPCS(p, space);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(n), static_cast<cmsUInt32Number>(n));
  cmsToneCurve* in[4] = {};
  cmsToneCurve* out[4] = {};
  for (int c = 0; c < n; ++c) {
    in[c] = cmsBuildGamma(nullptr, 1.0);
    out[c] = cmsBuildGamma(nullptr, m.gamma[c]);
  }
  // Two points a channel; corner k has channel j's bit at (n - 1 - j), the
  // first channel varying slowest.
  std::vector<cmsUInt16Number> corners;
  for (int k = 0; k < (1 << n); ++k)
    for (int c = 0; c < n; ++c) {
      int v = m.b[c];
      for (int j = 0; j < n; ++j)
        if (k >> (n - 1 - j) & 1) v += m.a[c][j];
      // 15 * 4369 = 65535, so a sum of 15 is full scale. A sum outside 0..15 would wrap in the
      // 16-bit cast and break the match with MixValue.
      corners.push_back(static_cast<cmsUInt16Number>(v * 4369));
    }
  const cmsUInt32Number un = static_cast<cmsUInt32Number>(n);
  bool ok = lut != nullptr && cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, un, in)) &&
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, un, un, corners.data())) &&
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, un, out));
  ok = ok && cmsWriteTag(p, cmsSigAToB0Tag, lut);
  for (int c = 0; c < n; ++c) {
    cmsFreeToneCurve(in[c]);
    cmsFreeToneCurve(out[c]);
  }
  // cmsWriteTag stored a duplicate, so the pipeline can go before the profile is saved.
  if (lut != nullptr) cmsPipelineFree(lut);
  if (!ok) {
    cmsCloseProfile(p);
    return {};
  }
  return Save(p);
}

MixSpec FallingRgbMix(double gamma0, double gamma1, double gamma2) {
  MixSpec s;
  s.channels = 3;
  // Rows are outputs and columns inputs. The first two rows each add up to 15, and the third takes
  // 15 away from its offset of 15, so corner sums stay within 0..15.
  const int a[3][3] = {{9, 4, 2}, {3, 10, 2}, {-5, -6, -4}};
  const int b[3] = {0, 0, 15};
  const double g[3] = {gamma0, gamma1, gamma2};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) s.a[c][k] = a[c][k];
    s.b[c] = b[c];
    s.gamma[c] = g[c];
  }
  return s;
}

MixSpec CmykMix() {
  MixSpec s;
  s.channels = 4;
  // Each row adds up to 15, so with the offsets left at 0 all inks at full give exactly full
  // scale.
  const int a[4][4] = {{8, 3, 2, 2}, {2, 9, 2, 2}, {1, 3, 10, 1}, {0, 0, 0, 15}};
  const double g[4] = {1.8, 0.7, 2.4, 1.3};
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 4; ++k) s.a[c][k] = a[c][k];
    s.gamma[c] = g[c];
  }
  return s;
}

Bytes NamedColourProfile() {
  Bytes b = CurveLink(3, {1.0, 1.0, 1.0});
  if (b.size() >= 128) {
    // Bytes 12 to 15 of the 128-byte ICC header hold the device class. Only that field changes;
    // the body is still an identity RGB link.
    b[12] = 'n', b[13] = 'm', b[14] = 'c', b[15] = 'l';
  }
  return b;
}

}  // namespace calibtest
