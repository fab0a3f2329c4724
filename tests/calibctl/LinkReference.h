// What the colour-management module's calibration conversion gives, worked
// out here from its rules and not through its code: the one-profile device
// link sampled on the grid of the calibration's link mode (17 points a
// channel, stored as 16-bit values rounded from the function), the input
// codes mapped to cells and fractions, and the hexahedral (multilinear)
// interpolation with its double-precision rounding order, for 8-bit and
// 16-bit samples.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace calibtest {

class LinkReference {
 public:
  // f(x, c): output c of the link at x (channels values on 0..1), on 0..1.
  // The grid is the even one: CMYK links always get it, RGB links when
  // some output falls along the gray axis (the grid placement then spaces
  // the points evenly), which the callers' RGB links do.
  LinkReference(int channels, const std::function<double(const double*, int)>& f);

  int Channels() const { return channels_; }
  // The 16-bit table value of node (i0, ..., in-1), output c.
  std::int32_t Node(const int* index, int c) const;
  // Converts one colour of 8-bit (precision 1) or 16-bit (precision 2) codes.
  void Convert(const std::uint32_t* in, std::uint32_t* out, int precision) const;
  // True when some gray-axis node has equal 8-bit outputs on every channel.
  // False assures that the module's gray balancing of RGB links, which
  // needs every such node neutral, leaves the link alone: the balancing is
  // not modelled here.
  bool NeutralGrayAxis() const;

 private:
  struct Cell {
    int index;
    double fraction;  // 0 .. full
  };
  Cell Locate(std::uint32_t code, int precision) const;

  int channels_;
  static constexpr int kGrid = 17;
  std::vector<std::int32_t> table_;         // node-major, first channel slowest
  std::vector<std::uint32_t> positions16_;  // grid positions on the 16-bit input scale
};

}  // namespace calibtest
