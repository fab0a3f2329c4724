/*
 * Converts between 16-bit XYZ, where 32768 stands for 1.0, and encoded Lab relative to the D50
 * white, and turns a rational 3x3 matrix into fixed point. Both Lab decoders scale their samples
 * and share one inverse path; the encoder runs the forward curve. No state is kept between calls.
 */
#include "cmm/match/MatrixMath.h"

#include <cmath>

namespace {

uint16_t Cap16(double v) { return v >= 65535.0 ? 65535 : v <= 0 ? 0 : static_cast<uint16_t>(v); }

// The linear branch gives 16/116 at zero, so black yields L = 0.
double F(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787037037037037 * t + 0.1379310344827586; }
double FInverse(double t) {
  return t > 0.2068930344229638 ? t * t * t : (t - 0.1379310344827586) * 0.12841854934601665;
}

void LabToXyz(double L, double a, double b, uint16_t xyz[3], bool clampAbove) {
  const double fy = (L + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  double v[3] = {FInverse(fx), FInverse(fy), FInverse(fz)};
  for (double& t : v) t = t < 0 ? 0 : (clampAbove && t > 2 ? 2 : t);
  xyz[0] = Cap16(std::trunc(v[0] * 31594.9056));
  xyz[1] = Cap16(std::trunc(v[1] * 32768.0));
  xyz[2] = Cap16(std::trunc(v[2] * 27030.65088));
}

// The two halves scale differently: 0 gives -128, 32768 gives 0 and 65535 gives 127.
double Decode16(uint16_t v) { return (v - 32768.0) * (v >= 32768 ? 0.0038758507034516434 : 0.00390625); }

uint16_t EncodeAB(double v, double max) {
  if (v < -128) return 0;
  if (v > 127) return static_cast<uint16_t>(std::trunc(max));
  return Cap16(std::trunc(v * (v < 0 ? 256.0 : 258.00787401574803) + 0.5 + 32768));
}

}  // namespace

void MXStd_DeviceMatrix(const Rational* const* m, int32_t out[3][3], uint32_t* fractionBits) {
  double value[3][3];
  double largest = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      value[r][c] = m[r][c].denominator == 0 ? 0.0 : static_cast<double>(m[r][c].numerator) / m[r][c].denominator;
      largest = std::fmax(largest, std::fabs(value[r][c]));
    }
  }
  // Larger elements give up fraction bits: with a largest element of 3, s is 1, and 3 is stored as
  // 49152 >> 1 = 24576 with 13 fraction bits.
  const int s = largest < 2 ? 0 : largest < 4 ? 1 : 2;
  *fractionBits = static_cast<uint32_t>(14 - s);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const double v = value[r][c];
      // The extra 2 rounds the later shift by two bits, which would otherwise round down.
      const auto fixed = static_cast<int32_t>(std::trunc(v * 16384 + (v < 0 ? -0.5 : 0.5) + (s == 2 ? 2 : 0)));
      out[r][c] = fixed >> s;
    }
  }
}

int32_t ma_xyz2lab_d50_16bit(const uint16_t xyz[3], uint16_t lab[3], uint32_t labVersion) {
  const double x = xyz[0] * 3.16506721893798e-05, y = xyz[1] * 3.0517578125e-05, z = xyz[2] * 3.6995039610381734e-05;
  const double L = 116 * F(y) - 16, a = 500 * (F(x) - F(y)), b = 200 * (F(y) - F(z));
  const double max = labVersion == 2 ? 65280 : 65535;
  // All three results exist before the first store, so lab may be the same array as xyz, as
  // MatrixKernel passes it.
  const uint16_t out[3] = {
      L < 0 ? uint16_t{0} : L > 100 ? static_cast<uint16_t>(max) : Cap16(std::trunc(max / 100 * L + 0.5)),
      EncodeAB(a, max), EncodeAB(b, max)};
  for (int i = 0; i < 3; ++i) lab[i] = out[i];
  return 0;
}

int32_t ma_lab2xyz_d50_16bit(const uint16_t lab[3], uint16_t xyz[3], uint32_t labVersion) {
  const double L = lab[0] * (labVersion == 2 ? 100.0 / 65280 : 100.0 / 65535);
  LabToXyz(L, Decode16(lab[1]), Decode16(lab[2]), xyz, true);
  return 0;
}

int32_t ma_lab2xyz_d50_8bit_16bit(const uint8_t lab[3], uint16_t xyz[3]) {
  LabToXyz(lab[0] * 0.39215686274509803, lab[1] - 128.0, lab[2] - 128.0, xyz, false);
  return 0;
}
