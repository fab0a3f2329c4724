// ICC profiles made at test time with Little CMS 2, for the colour-management
// suites: the library's built-in profiles, a CMYK output profile whose tables
// are made through the pipeline API, device links, a version 4 profile whose
// AToB0 is an "mAB " with a 2x3x5 grid, and raw private tags.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zr::testkit {

using IccBytes = std::vector<uint8_t>;

struct IccTestProfile {
  std::string name;
  IccBytes bytes;
};

// sRGB (v4), Lab v2, Lab v4, gray (gamma 2.2), CMYK output with lut16 tables,
// RGB and CMYK device links.
std::vector<IccTestProfile> StandardTestProfiles();

// A version 2 CMYK output profile whose lut16 tables vary smoothly (for
// comparing interpolated chains): AToB0 9^4 points to Lab, BToA0 17^3
// points back.
IccBytes SmoothCmykProfile();

// A second matrix-shaper RGB profile (wide primaries, gamma 2.2, D65 white).
IccBytes WideRgbProfile();

// The CLUT values the 2x3x5 profile's table holds (3 outputs, 16-bit, stored
// order: last input fastest).
std::vector<uint16_t> GridClutValues();
// RGB -> Lab v4 profile whose AToB0 has grid points 2, 3, 5, with the raw
// tags "grdi" and "ebbp" (their bytes as given) beside it.
IccBytes GridProfile(const IccBytes& grdi, const IccBytes& ebbp);

}  // namespace zr::testkit
