// LUT resources of either width and Little CMS device links for the
// calibration suites.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace calibtest {

using Bytes = std::vector<std::uint8_t>;

struct TableSpec {
  int width = 1;  // 1: "clut", 2: "wlut"
  int inputs = 3;
  int grid = 3;
  int outputs = 4;
  std::vector<std::uint8_t> inks;  // empty: 0, 1, 2, ...
  bool rstp = true;
  std::vector<const char*> extra;  // further records by signature, made with their defaults
  std::vector<int> points;         // grid points of every axis; empty: GridPoint(i, grid)
  bool widePoints = false;         // 16-bit tables: grid points on the 0..65535 scale
};

// Value of output c at the node with grid indexes idx[0..inputs).
using ValueFn = std::function<std::uint32_t(const int* idx, int c)>;

// Grid point i of a grid of n points (0 to 255, evenly spread).
int GridPoint(int i, int n);
Bytes MakeResource(const TableSpec& spec, const ValueFn& value);
// The colour table of a LUT resource, plain or wrapped, read apart from the
// calibration controllers (empty when it cannot be read).
std::vector<std::int32_t> ColourTableOf(const std::uint8_t* data, std::size_t size);

// Device links of `channels` channels (3: RGB, 4: CMYK) whose channel c
// follows gamma[c] (1.0: identity).
Bytes CurveLink(int channels, const std::vector<double>& gamma);
Bytes NamedColourProfile();

}  // namespace calibtest

namespace calibtest {

// A device link of `channels` channels (3: RGB, 4: CMYK) whose output c is
// ((b[c] + sum over k of a[c][k] x_k) / 15) ^ gamma[c], inputs and outputs
// on 0..1. It is made of identity input curves, a two-point colour table
// holding the affine part (every corner a multiple of 65535 / 15, so the
// table is exactly affine) and parametric output curves. The affine part
// must stay within 0..15 at every corner.
struct MixSpec {
  int channels = 3;
  int a[4][4] = {};
  int b[4] = {};
  double gamma[4] = {1, 1, 1, 1};
};

Bytes MixLink(const MixSpec& spec);
// An RGB mix whose outputs 0 and 1 mix every input and whose output 2
// falls along the gray axis, with these exponents.
MixSpec FallingRgbMix(double gamma0, double gamma1, double gamma2);
// A CMYK mix whose C, M and Y outputs take some of every ink and whose K
// follows K, exponents 1.8, 0.7, 2.4, 1.3.
MixSpec CmykMix();
// The link's own function, evaluated in double precision with the
// exponents as the profile stores them (16.16 fixed point). `tableScale`
// multiplies the affine part: 1 for the function the profile describes,
// 65535 / 65536 for the colour-management module, which reads a table's
// 16-bit values with 65536 as 1.0.
double MixValue(const MixSpec& spec, const double* x, int c, double tableScale = 1.0);
inline constexpr double kModuleTableScale = 65535.0 / 65536.0;

}  // namespace calibtest
