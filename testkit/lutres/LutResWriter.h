// Small, valid LUT resources for tests and sample files: a resource-type
// record and one 8-bit colour table with equal grid counts on every axis,
// grid points from 0 to 255, and ink positions ended by 255.
#pragma once
#include <cstdint>
#include <vector>

namespace zr::testkit {

struct LutResourceShape {
  int inputs = 3;                 // 3 (RGB) or 4 (CMYK)
  int grid = 5;                   // grid points per axis, 2 to 255
  int outputs = 4;                // table values per grid point
  // Ink codes of the first slots; the rest read 255. Empty: codes 0, 1, ...
  // for all slots but the last.
  std::vector<std::uint8_t> inkCodes;
  std::uint8_t resourceType = 1;
};

// The grid points of one axis: 0 to 255, evenly spread, not decreasing.
std::vector<std::uint8_t> LutGridPoints(int grid);

// The table value of output c at grid node `node` with axis values
// x[0..inputs): smooth separation curves with a little dither, as sampled
// colour transforms have.
std::uint8_t LutValue(const LutResourceShape& shape, const std::uint8_t* x, std::uint64_t node, int c);

// The plain resource; empty when the shape is out of range.
std::vector<std::uint8_t> MakeLutResource(const LutResourceShape& shape);

// The same resource wrapped in the compressed container (planar colour
// table); empty when the shape is out of range.
std::vector<std::uint8_t> MakeCompressedLutResource(const LutResourceShape& shape);

}  // namespace zr::testkit
