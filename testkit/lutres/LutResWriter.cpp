/*
 * Builds a LUT resource in memory and returns its bytes, either plain or wrapped by the rsccoder
 * library. MakeLutResource sizes the colour table, fills ink positions and grid points, then walks
 * the nodes and asks LutValue for each output. The same grid points fill the stored axes and feed
 * LutValue, so table and axes agree. A failed step gives an empty vector, which
 * MakeCompressedLutResource passes on.
 */
#include "testkit/lutres/LutResWriter.h"

#include <cmath>
#include <cstring>

#include "halftone/calib/YRIPQvsResource.h"
#include "halftone/rsccoder/RscCoder.h"

namespace zr::testkit {

std::vector<std::uint8_t> LutGridPoints(int grid) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(grid));
  // Adding (grid - 1) / 2 rounds to the nearest step: a grid of 5 gives 0, 64, 128, 191, 255. A
  // grid of 1 would divide by zero, so callers must pass at least 2.
  for (int i = 0; i < grid; ++i) p[i] = static_cast<std::uint8_t>((i * 255 + (grid - 1) / 2) / (grid - 1));
  return p;
}

std::uint8_t LutValue(const LutResourceShape& shape, const std::uint8_t* x, std::uint64_t node, int c) {
  // Each output falls with one input along its own curve and is held back
  // where the next input is strong, as a colour separation does.
  const double a = 1.0 - x[c % shape.inputs] / 255.0;
  const double b = x[(c + 1) % shape.inputs] / 255.0;
  // Both a and b lie in 0 to 1, so the last factor stays between 0.65 and 1 and v starts within 0
  // to 255.
  double v = 255.0 * std::pow(a, 1.0 + 0.15 * c) * (1.0 - 0.35 * a * b);
  // The dither hashes node and output instead of drawing random numbers, so a shape gives the same
  // bytes on every run.
  std::uint64_t h = (node * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(c) * 0xC2B2AE3D27D4EB4Full);
  h ^= h >> 29;
  v += h % 8 == 0 ? 1.0 : h % 8 == 1 ? -1.0 : 0.0;  // a step of dither on one value in four
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

std::vector<std::uint8_t> MakeLutResource(const LutResourceShape& shape) {
  if ((shape.inputs != 3 && shape.inputs != 4) || shape.grid < 2 || shape.grid > 255 || shape.outputs < 1 ||
      shape.outputs > 255 || shape.inkCodes.size() > static_cast<std::size_t>(shape.outputs))
    return {};
  CYRIPQvsResource res;
  auto* rstp = res.create(YRIPSig("rstp"), YRIPSig("rstp"));
  auto* clut = static_cast<CYRIPRsrcTagTypeColorLookupTable*>(res.create(YRIPSig("clut"), YRIPSig("clut")));
  if (rstp == nullptr || clut == nullptr || !rstp->SetElement(1, 0, shape.resourceType)) return {};
  if (!clut->inputChan(static_cast<std::uint8_t>(shape.inputs)) ||
      !clut->outputChan(static_cast<std::uint8_t>(shape.outputs)))
    return {};
  for (int k = 0; k < shape.inputs; ++k)
    if (!clut->gridCount(k, static_cast<std::uint8_t>(shape.grid))) return {};

  std::uint8_t* ink = clut->RunData(clut->inkPositionRun());
  const std::vector<std::uint8_t> points = LutGridPoints(shape.grid);
  if (ink == nullptr) return {};
  for (int c = 0; c < shape.outputs; ++c) {
    // With four outputs, no ink codes give 0, 1, 2, 255, while codes {5, 6} give 5, 6, 255, 255.
    if (shape.inkCodes.empty())
      ink[c] = c + 1 < shape.outputs ? static_cast<std::uint8_t>(c) : 255;
    else
      ink[c] = static_cast<std::size_t>(c) < shape.inkCodes.size() ? shape.inkCodes[c] : 255;
  }
  for (int k = 0; k < shape.inputs; ++k) {
    std::uint8_t* gp = clut->gridPoint(k);
    if (gp == nullptr) return {};
    std::memcpy(gp, points.data(), points.size());
  }
  // Nodes in table order: the last input varies fastest.
  int idx[4] = {0, 0, 0, 0};
  const std::uint64_t nodes = clut->nodeCount();
  for (std::uint64_t n = 0; n < nodes; ++n) {
    // With three inputs x[3] stays unset; LutValue takes its indices modulo inputs and does not
    // read it.
    std::uint8_t x[4];
    for (int k = 0; k < shape.inputs; ++k) x[k] = points[idx[k]];
    std::uint8_t* v = clut->clut(n);
    if (v == nullptr) return {};
    for (int c = 0; c < shape.outputs; ++c) v[c] = LutValue(shape, x, n, c);
    // Counts up like an odometer: on a grid of 5, indices 0, 0, 4 become 0, 1, 0. The loop stops
    // at the first index that does not wrap.
    for (int k = shape.inputs - 1; k >= 0 && ++idx[k] == shape.grid; --k) idx[k] = 0;
  }

  std::uint32_t size = 0;
  if (!res._get_write_b_size(&size)) return {};
  std::vector<std::uint8_t> image(size);
  if (!res._write_b_mem(size, image.data())) return {};
  return image;
}

std::vector<std::uint8_t> MakeCompressedLutResource(const LutResourceShape& shape) {
  const std::vector<std::uint8_t> plain = MakeLutResource(shape);
  std::vector<std::uint8_t> wrapped;
  if (plain.empty() || zr::rsc::Wrap(plain.data(), plain.size(), wrapped) != zr::rsc::kOk) return {};
  return wrapped;
}

}  // namespace zr::testkit
