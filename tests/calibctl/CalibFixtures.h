// LUT resources of either width and Little CMS device links for the
// calibration suites.
#pragma once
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

// Device links of `channels` channels (3: RGB, 4: CMYK) whose channel c
// follows gamma[c] (1.0: identity).
Bytes CurveLink(int channels, const std::vector<double>& gamma);
Bytes NamedColourProfile();

}  // namespace calibtest
