/*
 * Rewrites the samples of a CMYK to CMYK link so that black input is carried by black ink and node
 * ink sums are held to a total. That total comes from the last table stage of a connect chain, and
 * a total of 0 leaves the link as it was. mg_k_save checks the stage, has the link rewritten by
 * method 1 (arithmetic on the samples in place) or method 2 (a search against the output Lab
 * table, on a copy), then applies the pure-colour step to the result. Method 2 depends on its
 * order: black line, remaining nodes, ink limit, regridding. Sub-objects end up attached to the
 * object or released.
 */
#include "cmm/object/KSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cmm/object/LinkAdjust.h"
#include "cmm/object/SamplingGrids.h"

namespace {

enum : uint32_t { kStageLab = 2, kStageXYZ = 3, kStageCMYK = 4 };

// The result points at the link's own counts and samples, so a write through it changes the link.
ClutParam View(const LinkObject* l) {
  return ClutParam{l->gridType, l->inChannels, l->gridCounts, l->bits, l->outChannels, l->gridPositions,
                   static_cast<uint32_t*>(l->table)};
}

// A grid of 0 asks for at least two points per input, enough for one interval to interpolate in;
// any other value must match exactly. Insisting on gridType 2 is what lets callers cast the table
// to 32-bit samples.
bool Shaped(const LinkObject* l, uint32_t inputs, uint32_t outputs, uint32_t grid) {
  if (l == nullptr || l->table == nullptr || l->gridCounts == nullptr || l->gridType != 2 ||
      l->inChannels != inputs || l->outChannels != outputs) {
    return false;
  }
  for (uint32_t k = 0; k < inputs; ++k) {
    if (grid != 0 ? l->gridCounts[k] != grid : l->gridCounts[k] < 2) return false;
  }
  return true;
}

// Samples of any width, read and written as the link stores them.
int64_t Read(const LinkObject* l, uint64_t i) {
  switch (l->gridType) {
    case 0: return static_cast<const uint8_t*>(l->table)[i];
    case 1: return static_cast<const uint16_t*>(l->table)[i];
    default: return static_cast<const int32_t*>(l->table)[i];
  }
}
void Write(LinkObject* l, uint64_t i, int64_t v) {
  switch (l->gridType) {
    case 0: static_cast<uint8_t*>(l->table)[i] = static_cast<uint8_t>(v); break;
    case 1: static_cast<uint16_t*>(l->table)[i] = static_cast<uint16_t>(v); break;
    default: static_cast<int32_t*>(l->table)[i] = static_cast<int32_t>(v); break;
  }
}
// A 32-bit link holds amounts on the 16-bit scale, so its full ink is 65535 as well.
int64_t SampleMax(const LinkObject* l) { return l->gridType == 0 ? 255 : 65535; }

// Prepares the interpolator once, so a sweep over thousands of nodes pays for the lookups alone.
// The first grid count is passed for the whole table, so the table needs the same count on every
// input.
struct Forward3 {
  PVKCM_HSIContext context;
  explicit Forward3(const LinkObject* table) {
    const PVKCM_InterpTable t{2, table->gridCounts[0], 16, table->table};
    PVKCM_HSIPrepare(2, &t, &context);
  }
  void Lab(const int32_t cmyk[4], uint32_t out[3]) const {
    uint32_t in[4];
    // Link samples are signed: without the clamp a value of -1 would become a huge unsigned
    // amount.
    for (int i = 0; i < 4; ++i) in[i] = static_cast<uint32_t>(std::clamp(cmyk[i], 0, 65535));
    PVKCM_HSI_4chU16To3chU16(&context, in, out);
  }
};

// Level and fraction of a black amount on a grid of `points` (17: levels
// 4096 apart).
void Level(double n, uint32_t points, uint32_t* level, double* fraction) {
  const double step = 65536.0 / (points - 1);
  *level = 0;
  *fraction = 0.0;
  for (uint32_t j = 0; j + 1 < points; ++j) {
    // With 17 points, 6144 gives level 1 and fraction 0.5. Both ends of an interval count and the
    // first match wins, so 4096 comes out as level 0 with fraction 1.0. An amount outside 0 to
    // 65536 keeps level 0 and fraction 0.
    if (j * step <= n && n <= (j + 1) * step) {
      *level = j;
      *fraction = (n - step * j) / step;
      return;
    }
  }
}

// Takes inks as fractions of full ink, unlike Forward3, which takes 16-bit samples.
double LightnessAt(const LinkObject* output, const double cmyk[4]) {
  const PVKCM_InterpTable t{2, output->gridCounts[0], 16, output->table};
  double lab[3] = {};
  PVKCM_Interpolate(2, &t, cmyk, lab);
  return lab[0];
}

// Scales the four inks of an over-limit node by the same factor, which keeps their proportions.
// With a total of 196605, a node of four times 65535 (sum 262140) becomes four times 49151.
void LimitInk(LinkObject* link, uint32_t total, bool cap) {
  const uint64_t nodes = uint64_t{link->gridCounts[0]} * link->gridCounts[1] * link->gridCounts[2] * link->gridCounts[3];
  for (uint64_t n = 0; n < nodes; ++n) {
    int64_t v[4], sum = 0;
    for (int i = 0; i < 4; ++i) sum += v[i] = Read(link, 4 * n + i);
    // Nodes within the limit stay untouched. Past this test the sum is above a total that is at
    // least 0, so the division below cannot be by zero.
    if (static_cast<int64_t>(total) >= sum) continue;
    for (int i = 0; i < 4; ++i) {
      int64_t r = v[i] * static_cast<int64_t>(total) / sum;
      if (cap && r >= 65536) r = 65535;
      Write(link, 4 * n + i, r);
    }
  }
}

}  // namespace

// Finds the node with the largest ink sum in the chain's last table stage and reports its four
// inks and that sum. The result is zeroed first, so a chain that is turned down leaves a total of
// 0.
int32_t al_get_duty(const ConnectParam* chain, DutyParam* out) {
  if (chain == nullptr || out == nullptr) return CM_ERR_ARGUMENT;
  *out = DutyParam{};
  const ObjParam* last = nullptr;
  for (int32_t i = 0; chain->params != nullptr && i < chain->count; ++i) {
    // No break here: a later table stage replaces an earlier one, because the last one delivers
    // the inks.
    if (chain->params[i].kind == kStageTable) last = &chain->params[i];
  }
  if (last == nullptr) return CM_ERR_REJECTED;
  const ClutParam& t = last->lut;
  // Read as three inputs to C, M, Y, K: any other table has no ink total.
  if (t.inChannels != 3 || t.outChannels != 4 || t.gridCounts == nullptr || t.table == nullptr) {
    return CM_ERR_REJECTED;
  }
  if (t.gridCounts[0] < 1) return CM_OK;
  const uint64_t nodes = uint64_t{t.gridCounts[0]} * t.gridCounts[1] * t.gridCounts[2];
  uint64_t best = 0;
  bool any = false;
  for (uint64_t n = 0; n < nodes; ++n) {
    const uint32_t* v = t.table + 4 * n;
    const uint64_t sum = uint64_t{v[0]} + v[1] + v[2] + v[3];
    // The first node is taken even if its sum is 0. After that a strictly larger sum is needed, so
    // among equal sums the earliest node stays.
    if (!any || sum > best) {
      any = true;
      best = sum;
      *out = DutyParam{v[0], v[1], v[2], v[3], static_cast<uint32_t>(sum)};
    }
  }
  return CM_OK;
}

// Converts in place and then relabels the output colour as Lab, so a second call on the same link
// finds no XYZ and changes nothing. An empty table is just relabelled.
int32_t al_convert_xyz2lab(LinkObject* output, int32_t labVersion) {
  if (output == nullptr) return CM_ERR_ARGUMENT;
  if (output->inColour != kStageCMYK || output->outColour != kStageXYZ || output->outChannels != 3) return CM_OK;
  if (output->gridCounts == nullptr || output->gridCounts[0] < 1 || output->table == nullptr) {
    output->outColour = kStageLab;
    return CM_OK;
  }
  // Version 2 Lab puts L = 100 at 65280 (0xFF00), the later encoding at 65535.
  const int32_t max = labVersion == 2 ? 65280 : 65535;
  // The CIE Lab function: a cube root, with a straight line near black where the root would be too
  // steep.
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787037037037037 * t + 0.1379310344827586; };
  auto* curve = static_cast<uint32_t*>(PVKCM_Heap_Alloc(4096, sizeof(uint32_t)));
  auto* F = static_cast<uint32_t*>(PVKCM_Heap_Alloc(32768, sizeof(uint32_t)));
  if (curve == nullptr || F == nullptr) {
    PVKCM_Heap_Free(curve);
    PVKCM_Heap_Free(F);
    return CM_ERR_HANDLE_MEMORY;
  }
  for (uint32_t i = 0; i < 4096; ++i) curve[i] = static_cast<uint32_t>(32767.0 * f(i / 4095.0));
  const PVKCM_Curve c{4096, curve};
  // Expands the 4096-point curve to one entry per 15-bit value, so that a node costs three lookups
  // instead of three cube roots.
  for (uint32_t i = 0; i < 32768; ++i) PVKCM_HSI_1chU15To1chU15(&c, 1, &i, &F[i]);
  auto lookup = [&](int32_t v) -> int32_t {
    // The unsigned cast sends negative values to the formula along with those above 32767; either
    // would index outside F.
    if (static_cast<uint32_t>(v) <= 32767) return static_cast<int32_t>(F[v]);
    return static_cast<int32_t>(32767.0 * f(v / 32767.0));
  };
  uint64_t nodes = 1;
  for (uint32_t k = 0; k < output->inChannels; ++k) nodes *= output->gridCounts[k];
  auto* v = static_cast<int32_t*>(output->table);
  for (uint64_t n = 0; n < nodes; ++n, v += 3) {
    // X and Z are divided by the D50 white point, whose Y is 1, so a neutral colour gives three
    // equal values and a and b land on their midpoint.
    const int32_t fx = lookup(static_cast<int32_t>(v[0] / 0.9642)), fy = lookup(v[1]),
                  fz = lookup(static_cast<int32_t>(v[2] / 0.82491));
    // L is 116 f - 16 in fixed point. An fy of 32767 gives 76030 - 10486 = 65544, and an fy of
    // 4519, the curve at Y = 0, gives 10485 - 10486 = -1. Both ends overshoot slightly, so the
    // clamp below is needed.
    int32_t lab[3] = {((fy * 594 + 128) >> 8) - 10486, (((fx - fy) * 500) >> 7) + 32767,
                      (((fy - fz) * 200) >> 7) + 32767};
    for (int32_t& x : lab) {
      // Rescales from the 65535 encoding to the 65280 one: the neutral 32767 becomes 32639.
      if (labVersion == 2) x = x * 256 / 257;
      x = std::clamp(x, 0, max);
    }
    std::memcpy(v, lab, sizeof lab);
  }
  PVKCM_Heap_Free(curve);
  PVKCM_Heap_Free(F);
  output->outColour = kStageLab;
  return CM_OK;
}

// Method 1 works without the output table. A first pass measures how much C, M and Y change per
// unit of black, averaged over the link; a second pass gives each node outside the pure-black line
// a new black and takes the matching share out of its other inks.
int32_t al_k_save_lut_sp1(const LinkObject* /*output*/, LinkObject* link, const DutyParam* duty) {
  if (link == nullptr || duty == nullptr || link->gridCounts == nullptr || link->table == nullptr ||
      link->inChannels != 4 || link->outChannels != 4) {
    return CM_ERR_ARGUMENT;
  }
  if (link->gridType > 2) return CM_OK;
  const uint32_t g0 = link->gridCounts[0], g1 = link->gridCounts[1], g2 = link->gridCounts[2],
                 gK = link->gridCounts[3];
  if (g0 < 1 || g1 < 1 || g2 < 1 || gK < 2) return CM_ERR_REJECTED;
  auto* ratios = static_cast<double*>(PVKCM_Heap_Alloc(3 * gK, sizeof(double)));
  if (ratios == nullptr) return CM_ERR_HANDLE_MEMORY;
  // Black is the fastest input, so a CMY node owns gK consecutive samples of four channels each.
  auto at = [&](uint64_t node, uint32_t k, int ch) { return (node * gK + k) * 4 + static_cast<uint64_t>(ch); };
  const uint64_t cmyNodes = uint64_t{g0} * g1 * g2;
  double r[3] = {};
  for (uint64_t node = 0; node < cmyNodes; ++node) {
    double sum[3] = {};
    int nonZero[3] = {};
    for (uint32_t k = 1; k < gK; ++k) {
      int64_t d[4];
      for (int ch = 0; ch < 4; ++ch) d[ch] = Read(link, at(node, k, ch)) - Read(link, at(node, k - 1, ch));
      // Differences are rounded to 8 bits before dividing, so a tiny black step counts as 0 and
      // gives no ratio instead of an enormous one.
      const int64_t rk = (d[3] + 128) >> 8;
      for (int ch = 0; ch < 3; ++ch) {
        ratios[3 * k + ch] = rk != 0 ? static_cast<double>((d[ch] + 128) >> 8) / static_cast<double>(rk) : 0.0;
        sum[ch] += ratios[3 * k + ch];
        nonZero[ch] += ratios[3 * k + ch] != 0.0 ? 1 : 0;
      }
    }
    // The mean runs over the steps with a nonzero ratio; flat stretches would otherwise pull it
    // towards 0.
    for (int ch = 0; ch < 3; ++ch) r[ch] += nonZero[ch] != 0 ? sum[ch] / nonZero[ch] : 0.0;
  }
  PVKCM_Heap_Free(ratios);
  for (double& x : r) x /= static_cast<double>(cmyNodes);
  const int64_t top = SampleMax(link);
  // Starts at 1 because node 0 is the line C = M = Y = 0, which this pass leaves alone.
  for (uint64_t node = 1; node < cmyNodes; ++node) {
    double slope = 0;
    uint32_t knee = gK - 1;
    bool found = false;
    for (uint32_t k = 1; k < gK && !found; ++k) {
      const double s = static_cast<double>(Read(link, at(node, k, 3))) / k;
      // The knee is the first point whose black, divided by its index, exceeds 768. For blacks 0,
      // 0, 0, 4000 that is k = 3 with slope 1333.3, so on a 32-bit link points 1 and 2 become 1333
      // and 2666, and black from the knee upwards stays.
      if (s > 768.0) {
        slope = s;
        knee = k;
        found = true;
      }
    }
    if (!found) slope = static_cast<double>(Read(link, at(node, gK - 1, 3))) / (gK - 1);
    for (uint32_t k = 0; k < gK; ++k) {
      const int64_t K = Read(link, at(node, k, 3));
      int64_t N;
      if (link->gridType == 2) {
        N = k < knee ? static_cast<int64_t>(k * slope) : K;
        if (link->gridPositions == nullptr && N >= 65536) N = 65535;
      } else if (link->gridPositions != nullptr) {
        // The black channel's position k, of the table's width.
        const void* positions = link->gridPositions[3];
        N = link->gridType == 0 ? static_cast<const uint8_t*>(positions)[k] : static_cast<const uint16_t*>(positions)[k];
      } else {
        // Evenly spaced input black, carried straight to the output. On an 8-bit link with 17
        // points k = 1 gives 16, and k = 16 gives 256, held to 255.
        N = std::min<int64_t>(static_cast<int64_t>(k * (top + 1.0) / (gK - 1)), top);
      }
      // Positive when black is added, so the other inks are reduced; negative when black is
      // removed, which turns the shares negative and adds ink for positive ratios.
      const double dN = static_cast<double>(N - K);
      int64_t v[3];
      for (int ch = 0; ch < 3; ++ch) v[ch] = Read(link, at(node, k, ch));
      int64_t take[3];
      if (v[2] >= static_cast<int64_t>(r[2] * dN) && v[0] >= static_cast<int64_t>(r[0] * dN) &&
          v[1] >= static_cast<int64_t>(r[1] * dN)) {
        // With a ratio of 0.5 and 1333 more black, the share is 667.
        for (int ch = 0; ch < 3; ++ch) take[ch] = static_cast<int64_t>(r[ch] * dN + 0.5);
      } else {
        // One ink cannot give its share: all three give the smallest.
        const int64_t least = std::min({v[0], v[1], v[2]});
        take[0] = take[1] = take[2] = least;
      }
      for (int ch = 0; ch < 3; ++ch) {
        int64_t x = v[ch] - take[ch];
        // The test above truncates the share while the amount taken is rounded, so an ink of 666
        // can pass and end at -1; this brings it back to 0.
        x = x < 0 ? 0 : x > top ? top : x;
        Write(link, at(node, k, ch), x);
      }
      Write(link, at(node, k, 3), N);
    }
  }
  // Comes last because the new black can raise a node's sum.
  LimitInk(link, duty->total, false);
  return CM_OK;
}

// Replaces the link's output for pure-black input by black ink alone with the same lightness on
// the output table. The later re-solve of the coloured nodes blends towards this line, so it has
// to run first.
int32_t lc_replace_cmy2k(const LinkObject* output, LinkObject* link) {
  if (!Shaped(link, 4, 4, 0) || !Shaped(output, 4, 3, 0)) return CM_ERR_REJECTED;
  const uint32_t gK = link->gridCounts[3];
  double ramp[256];
  // Keeps k within the ramp array and gK - 1 above 0.
  if (gK < 2 || gK > 256) return CM_ERR_REJECTED;
  for (uint32_t k = 0; k < gK; ++k) {
    const double in[4] = {0, 0, 0, static_cast<double>(k) / (gK - 1)};
    ramp[k] = LightnessAt(output, in);
  }
  auto* t = static_cast<int32_t*>(link->table);
  for (uint32_t k = 0; k < gK; ++k) {
    int32_t* node = t + 4 * k;  // node (0, 0, 0, k)
    double n[4];
    for (int i = 0; i < 4; ++i) n[i] = node[i] / 65535.0;
    const double L = LightnessAt(output, n);
    double v = 0;
    // Point 0 is forced to no ink, whatever the link held there.
    if (k != 0) {
      bool found = false;
      for (uint32_t j = 0; j + 1 < gK && !found; ++j) {
        if (ramp[j] - ramp[j + 1] > 0 && L > ramp[j + 1] && ramp[j] >= L) {
          // Inverse interpolation on the falling ramp. With 9 points, ramp[2] = 0.8, ramp[3] = 0.7
          // and L = 0.75, s is 0.5 and v is 2.5 / 8 = 0.3125, stored as 20479.
          const double s = (L - ramp[j + 1]) / (ramp[j] - ramp[j + 1]);
          v = (j * s + (j + 1) * (1 - s)) / (gK - 1);
          found = true;
        }
      }
      // Lighter than paper means no black and darker than full black means full black. If L is
      // within the range but no falling interval holds it, the mean of C, M and Y plus the old
      // black stands in.
      if (!found) v = L > ramp[0] ? 0 : L < ramp[gK - 1] ? 1 : (n[0] + n[1] + n[2]) / 3 + n[3];
      v = std::clamp(v, 0.0, 1.0);
    }
    node[0] = node[1] = node[2] = 0;
    node[3] = static_cast<int32_t>(v * 65535);
  }
  // The link method 2 re-solves (9 points) takes the new line into its
  // black-axis samples too, 17 along black: between two nodes their mean.
  if (gK == mg_get_sampling_grids().coarse) {
    for (uint32_t i = 0; i <= 16; ++i) {
      int32_t* e = link->adjustTables[0][0][0][i];
      e[0] = e[1] = e[2] = 0;
      // The two nodes around sample i, rounded down and up. With 9 points, i = 3 gives nodes 1 and
      // 2, while i = 4 gives node 2 twice and so its exact value. The loop above must have
      // finished, as these are the new blacks.
      const uint32_t lo = i * (gK - 1) / 16, hi = (i * (gK - 1) + 15) / 16;
      e[3] = (t[4 * lo + 3] + t[4 * hi + 3]) / 2;
    }
  }
  return CM_OK;
}

// Re-solves each node off the pure-black line: its present Lab is the target, a new black is
// chosen between the line's and its own, and C, M and Y are searched for that black. Expects
// lc_replace_cmy2k to have rewritten the line and the black-axis samples.
int32_t lc_replace_cmyk(const LinkObject* output, LinkObject* link, const DutyParam* duty) {
  const SamplingGrids grids = mg_get_sampling_grids();
  // G points per channel on the link (9), T on the output table (17).
  const uint32_t G = grids.coarse, T = grids.medium;
  if (duty == nullptr || !Shaped(link, 4, 4, 0) || link->gridCounts[3] < G) return CM_ERR_REJECTED;
  if (!Shaped(link, 4, 4, G) || !Shaped(output, 4, 3, T)) return CM_ERR_REJECTED;
  const uint32_t nodes = G * G * G * G;
  auto* grid = static_cast<KMajorLab*>(PVKCM_Heap_Alloc(1, sizeof(KMajorLab)));
  auto* flags = static_cast<uint32_t*>(PVKCM_Heap_Alloc(nodes, sizeof(uint32_t)));
  if (grid == nullptr || flags == nullptr) {
    PVKCM_Heap_Free(grid);
    PVKCM_Heap_Free(flags);
    return CM_ERR_HANDLE_MEMORY;
  }
  const ClutParam table = View(output);
  // The search structure built here serves both the node sweep and the black-axis samples at the
  // end.
  lc_make_kmajor_lab(&table, grid);
  std::memset(flags, 0, nodes * sizeof(uint32_t));
  const Forward3 fwd(output);
  auto* t = static_cast<int32_t*>(link->table);
  auto index = [G](uint32_t c, uint32_t m, uint32_t y, uint32_t k) { return ((c * G + m) * G + y) * G + k; };
  // Distances from the black line in eighths of full ink: steps of the
  // 9-point link.
  const double eighths = 8.0 / (G - 1);
  for (uint32_t c = 0; c < G; ++c) {
    for (uint32_t m = 0; m < G; ++m) {
      for (uint32_t y = 0; y < G; ++y) {
        // The black line is skipped, so the K0 values read from it stay constant through the
        // sweep.
        if (c == 0 && m == 0 && y == 0) continue;
        const double D = std::sqrt(static_cast<double>(c * c + m * m + y * y)) * eighths;
        for (uint32_t k = 0; k < G; ++k) {
          int32_t* node = t + 4 * index(c, m, y, k);
          uint32_t target[3];
          // The target is taken before the node is overwritten, so the colour to match is the
          // link's earlier one.
          fwd.Lab(node, target);
          uint32_t cmy[3];
          // Without input black the output gets none either; C, M and Y must reach the target
          // alone.
          if (k == 0) {
            lc_interpolate_int(grid, 0, 0, &table, target, cmy, *duty, 0.0);
            for (int i = 0; i < 3; ++i) node[i] = static_cast<int32_t>(cmy[i]);
            node[3] = 0;
            continue;
          }
          const double K = node[3], K0 = t[4 * index(0, 0, 0, k) + 3];
          bool kept = false;
          double N = 0;
          for (int i = 0; i < 20; ++i) {
            // A logistic weight for the node's own black. At D = 1 the first try gives 0.047,
            // nearly the line's black; at D = 8 it gives 0.982, which snaps to 1. Further tries
            // raise the weight: at D = 1 it snaps at i = 18, so the 20 tries are enough there.
            double s = 1.0 / (std::exp(-((0.4 * i + 1.0) * D - 4.0)) + 1.0);
            if (s > 0.98) s = 1.0;
            N = std::max(0.0, s * K + (1 - s) * K0);
            // At full weight the black would be the node's own, so the node is kept whole and
            // needs no search.
            if (s == 1.0) {
              flags[index(c, m, y, k)] = 0;
              kept = true;
              break;
            }
            uint32_t level;
            double f;
            Level(N, T, &level, &f);
            const int32_t found =
                lc_interpolate_int(grid, level, static_cast<uint32_t>(N), &table, target, cmy, *duty, f);
            // A result of 1 ends the tries. Any other marks the node as approximate, and the next
            // try moves closer to its own black.
            flags[index(c, m, y, k)] = found == 1 ? 0 : 1;
            if (found == 1) break;
          }
          if (!kept) {
            for (int i = 0; i < 3; ++i) node[i] = static_cast<int32_t>(cmy[i]);
            node[3] = static_cast<int32_t>(N);
          }
        }
      }
    }
  }
  // Approximate nodes take the mean of their neighbours' interpolations
  // along each axis on which they lie inside.
  for (uint32_t c = 0; c < G; ++c) {
    for (uint32_t m = 0; m < G; ++m) {
      for (uint32_t y = 0; y < G; ++y) {
        for (uint32_t k = 0; k < G; ++k) {
          if (flags[index(c, m, y, k)] != 1) continue;
          const uint32_t at[4] = {c, m, y, k};
          int64_t sum[3] = {};
          int64_t n = 0;
          for (int axis = 3; axis >= 0; --axis) {
            const uint32_t i = at[axis];
            // A node at the end of an axis has a neighbour on one side only, so that axis adds
            // nothing to the mean.
            if (i < 1 || i + 1 >= G) continue;
            auto idx = [&](uint32_t v) {
              uint32_t p[4] = {at[0], at[1], at[2], at[3]};
              p[axis] = v;
              return index(p[0], p[1], p[2], p[3]);
            };
            uint32_t lo = 0, hi = G - 1;
            // Looks for the nearest node below that is not flagged; if there is none, the end of
            // the axis serves. The loop after it does the same upwards.
            for (uint32_t j = i; j-- > 0;) {
              if (flags[idx(j)] == 0) {
                lo = j;
                break;
              }
            }
            for (uint32_t j = i + 1; j < G; ++j) {
              if (flags[idx(j)] == 0) {
                hi = j;
                break;
              }
            }
            for (int ch = 0; ch < 3; ++ch) {
              const int64_t vlo = t[4 * idx(lo) + ch], vhi = t[4 * idx(hi) + ch];
              // Linear interpolation with rounding. For i = 3, lo = 2, hi = 5 and values 900 and
              // 1500 it is (900 * 2 + 1 + 1500 * 1) / 3 = 1100.
              sum[ch] += (vlo * (hi - i) + ((hi - lo) >> 1) + vhi * (i - lo)) / (hi - lo);
            }
            ++n;
          }
          if (n > 0) {
            // Black is left out of the averaging and keeps the amount chosen in the sweep.
            for (int ch = 0; ch < 3; ++ch) t[4 * index(c, m, y, k) + ch] = static_cast<int32_t>((sum[ch] + (n >> 1)) / n);
          }
          // Clearing the flag lets nodes visited later use this one as a neighbour.
          flags[index(c, m, y, k)] = 0;
        }
      }
    }
  }
  // The black-axis samples near the pure-black line.
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t m = 0; m < 2; ++m) {
      for (uint32_t y = 0; y < 2; ++y) {
        if (c == 0 && m == 0 && y == 0) continue;
        // The sample's own black counts for little this close to the line: 0.125 at (1, 1, 1) and
        // about 0.072 with one ink, the rest coming from the black line's sample at the same k.
        const double w = std::min(1.0, std::sqrt((c * c + m * m + y * y) / 3.0) * 0.125);
        for (uint32_t k = 1; k <= 16; ++k) {
          int32_t* e = link->adjustTables[c][m][y][k];
          if (e[3] < 1) continue;
          uint32_t target[3], cmy[3];
          fwd.Lab(e, target);
          const double N = std::max(0.0, e[3] * w + link->adjustTables[0][0][0][k][3] * (1 - w));
          uint32_t level;
          double f;
          Level(N, T, &level, &f);
          lc_interpolate_int(grid, level, static_cast<uint32_t>(N), &table, target, cmy, *duty, f);
          for (int i = 0; i < 3; ++i) e[i] = static_cast<int32_t>(cmy[i]);
          e[3] = static_cast<int32_t>(N);
        }
      }
    }
  }
  PVKCM_Heap_Free(grid);
  PVKCM_Heap_Free(flags);
  return CM_OK;
}

// Interpolates the link at the medium grid's nodes into a new block and swaps it in. If the link
// is turned down or the allocation fails, the link is untouched.
int32_t al_restruct_obj_4ch9gTo4ch17g(LinkObject* link) {
  // From the coarse grid (9 points) to the medium one (17), each node of
  // which lies `step` apart on the 16-bit scale (4096).
  const SamplingGrids grids = mg_get_sampling_grids();
  const uint32_t T = grids.medium, step = 65536 / (T - 1);
  if (!Shaped(link, 4, 4, grids.coarse)) return CM_ERR_REJECTED;
  const uint32_t outs = link->outChannels;
  // Four counts of 4 bytes, then the samples: one block holds both, so freeing it frees both.
  const uint64_t bytes = 4ull * 4 + 4ull * T * T * T * T * outs;
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(bytes), 1));
  if (block == nullptr) return CM_ERR_HANDLE_MEMORY;
  auto* counts = reinterpret_cast<uint32_t*>(block);
  for (int k = 0; k < 4; ++k) counts[k] = T;
  auto* table = reinterpret_cast<int32_t*>(block + 16);
  const PVKCM_InterpTable old{2, grids.coarse, 16, link->table};
  PVKCM_HSIContext context;
  PVKCM_HSIPrepare(1, &old, &context);
  int32_t* out = table;
  for (uint32_t c = 0; c < T; ++c) {
    for (uint32_t m = 0; m < T; ++m) {
      for (uint32_t y = 0; y < T; ++y) {
        for (uint32_t k = 0; k < T; ++k, out += 4) {
          // The last point is passed as 65536, one above the largest 16-bit sample, because the
          // steps are exact 4096s.
          const uint32_t in[4] = {step * c, step * m, step * y, step * k};
          uint32_t v[4];
          PVKCM_HSI_4chU16To4chU16(&context, in, v);
          for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(v[i]);
        }
      }
    }
  }
  // The interpolation above reads the old table, so its block can go only now.
  PVKCM_Heap_Free(link->block);
  link->block = block;
  link->gridCounts = counts;
  link->table = table;
  return CM_OK;
}

int32_t al_k_save_lut_sp2(const LinkObject* output, LinkObject* link, const DutyParam* duty) {
  if (output == nullptr || link == nullptr || duty == nullptr) return CM_ERR_ARGUMENT;
  const SamplingGrids grids = mg_get_sampling_grids();
  const uint64_t G = grids.coarse;
  if (!Shaped(link, 4, 4, grids.coarse) || !Shaped(output, 4, 3, grids.medium)) return CM_ERR_REJECTED;
  // The black line and the re-solve are done on a copy, so a step that
  // cannot be done leaves the link as it was instead of half rewritten.
  const uint64_t bytes = 16 + 4ull * G * G * G * G * 4;
  auto* copy = static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(bytes), 1));
  if (copy == nullptr) return CM_ERR_HANDLE_MEMORY;
  LinkObject work = *link;
  std::memcpy(copy, link->gridCounts, 16);
  std::memcpy(copy + 16, link->table, bytes - 16);
  work.block = copy;
  work.gridCounts = reinterpret_cast<uint32_t*>(copy);
  work.table = copy + 16;
  int32_t rc = lc_replace_cmy2k(output, &work);
  if (rc == CM_OK) rc = lc_replace_cmyk(output, &work, duty);
  if (rc == CM_OK) {
    LimitInk(&work, duty->total, true);
    rc = al_restruct_obj_4ch9gTo4ch17g(&work);
  }
  // The regridding swaps blocks only on success, so work.block is still the copy here. Whichever
  // step failed, the caller gets the same code.
  if (rc != CM_OK) {
    PVKCM_Heap_Free(work.block);
    return CM_ERR_HANDLE_MEMORY;
  }
  PVKCM_Heap_Free(link->block);
  *link = work;
  return CM_OK;
}

// The five values are written even on failure, as zeros. Their total of 0 later makes
// PVKOB_CreateKSaveLut leave the link alone.
int32_t PVKOB_GetDutyParam(const ConnectParam* chain, uint32_t adjust[5]) {
  DutyParam d{};
  const int32_t rc = al_get_duty(chain, &d);
  adjust[0] = d.cyan;
  adjust[1] = d.magenta;
  adjust[2] = d.yellow;
  adjust[3] = d.black;
  adjust[4] = d.total;
  return rc;
}

namespace {

int32_t CheckPair(LinkObject* source, LinkObject* link, int32_t version) {
  if (source == nullptr || link == nullptr || source->inColour != kStageCMYK || link->inColour != kStageCMYK ||
      link->outColour != kStageCMYK) {
    return CM_ERR_REJECTED;
  }
  // The conversion changes the source itself, so when a K-save and a pure-colour step share one
  // source, the second finds Lab and skips it. A source still not Lab afterwards is rejected.
  if (source->outColour == kStageXYZ) {
    const int32_t rc = al_convert_xyz2lab(source, version);
    if (rc != CM_OK) return rc;
  }
  return source->outColour == kStageLab ? CM_OK : CM_ERR_REJECTED;
}

}  // namespace

int32_t PVKOB_CreateKSaveLut(uint32_t method, LinkObject* source, LinkObject* link, uint32_t adjust[5],
                             int32_t version) {
  int32_t rc = CheckPair(source, link, version);
  if (rc != CM_OK) return rc;
  const DutyParam duty{adjust[0], adjust[1], adjust[2], adjust[3], adjust[4]};
  // No ink total known (the chain ended in no separation table): the limit
  // steps would empty every node, so the link is left as it was.
  if (duty.total == 0) return CM_OK;
  return method == 1 ? al_k_save_lut_sp1(source, link, &duty) : al_k_save_lut_sp2(source, link, &duty);
}

int32_t PVKOB_CreatePureColorSaveLut(uint32_t bits, LinkObject* source, LinkObject* link, int32_t version) {
  const int32_t rc = CheckPair(source, link, version);
  if (rc != CM_OK) return rc;
  const ClutParam out = View(source), main = View(link);
  return al_pure_color_save_lut(bits, &out, &main);
}

int32_t mg_k_save(uint32_t method, CMObj* a, CMObj* b, CMObj* c, CMObj* object, uint32_t bits) {
  // Takes the pointer by reference and clears it, so a repeated release of the same variable does
  // nothing.
  auto release = [](CMObj*& sub) {
    if (sub != nullptr) mg_free_obj(sub);
    sub = nullptr;
  };
  auto releaseAll = [&] {
    release(a);
    release(b);
    release(c);
    object->kSaveSource = object->proofTarget = object->proofLink = nullptr;
  };
  if (object == nullptr || object->stages == nullptr) {
    releaseAll();
    return CM_ERR_ARGUMENT;
  }
  CMStage& stage = object->stages[0];
  if (stage.kind != kCMLink || stage.link.block == nullptr || stage.link.gridType > 2 || a == nullptr ||
      a->stages == nullptr || a->stages[0].kind != kCMLink) {
    releaseAll();
    return CM_ERR_OTHER;
  }
  // Method 1 reads the black channel's positions of an uneven grid.
  const EnEqualTable& uneven = stage.uneven;
  // Positions with another channel count or sample width are ignored; method 1 then assumes even
  // spacing on 8-bit and 16-bit links.
  stage.link.gridPositions = uneven.block != nullptr && uneven.channels == 4 && uneven.elementType == stage.link.gridType
                                 ? uneven.tables
                                 : nullptr;
  if ((bits & 0x1) != 0) {
    // Values other than 1 and 2 become 0, which PVKOB_CreateKSaveLut treats like 2.
    const uint32_t m = method == 2 ? 2 : method == 1 ? 1 : 0;
    if (PVKOB_CreateKSaveLut(m, &a->stages[0].link, &stage.link, stage.adjust, a->lastVersion) != CM_OK) {
      releaseAll();
      return CM_ERR_ARGUMENT;
    }
    object->kSaveSource = a;
    object->proofTarget = b;
    object->proofLink = c;
    // The object owns b and c from here on. a stays in use because the pure-colour step may still
    // need its table.
    b = c = nullptr;
  } else {
    release(b);
    release(c);
  }
  // Runs after the K-save step: method 2 needs the coarse grid and rewrites the nodes, which would
  // undo pure axes made earlier.
  if ((bits & (kPureCyan | kPureMagenta | kPureYellow)) != 0) {
    if (PVKOB_CreatePureColorSaveLut(bits, &a->stages[0].link, &stage.link, a->lastVersion) != CM_OK) {
      // Each sub-object exactly once: those attached are the object's.
      CMObj* attached[3] = {object->kSaveSource, object->proofTarget, object->proofLink};
      for (CMObj*& sub : attached) {
        // a may also be attached as kSaveSource; dropping it here leaves the single release to the
        // call below.
        if (sub == a) sub = nullptr;
        release(sub);
      }
      release(a);
      object->kSaveSource = object->proofTarget = object->proofLink = nullptr;
      return CM_ERR_ARGUMENT;
    }
    object->kSaveSource = a;
  } else if (object->kSaveSource != a) {
    release(a);
  }
  return CM_OK;
}
