// The table kernels against a plain model written from their descriptions:
// member by member, on random tables, grids, curves and pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cmm/match/MatchCore.h"
#include "cmm/platform/CmPlatform.h"

namespace {

// ---------------------------------------------------------------- the model

struct Member {
  int method;  // 0 pre/post, 1 tetrahedral, 2 hexahedral
  int nIn, nOut;  // nOut: the table's output count (N for 5..15)
  bool in16, out16;
  // Builds the kernel's name from the setup; the predicates below choose their cases by it. An
  // 8-bit output from 16-bit input still counts as wide: tetrahedral, 3 in, 5 out, 8 to 16 bits
  // gives "Tetra16_3ch8ToNch16". An nOut of 0 also reads as N, which lets the member list use 0 as
  // a placeholder.
  std::string Name() const {
    const char* family = method == 0 ? "Prep" : method == 1 ? "Tetra" : "Hexa";
    const bool wide = in16 || out16;
    const std::string outs = nOut == 1 || nOut == 3 || nOut == 4 ? std::to_string(nOut) : "N";
    return std::string(family) + (wide ? "16_" : "8_") + std::to_string(nIn) + "ch" + (in16 ? "16" : "8") + "To" +
           outs + "ch" + (out16 ? "16" : "8");
  }
};

// Exact match against a short list, so a misspelt name in one of the lists below silently switches
// its special case off.
bool In(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// What the member tables say, by name.
bool LabBias(const std::string& n) {
  // These members drop the rounding 128 when the output is format 6 under Lab version 4; with
  // another format or version they round like the rest.
  return In(n, {"Hexa16_3ch16To3ch8", "Hexa16_4ch16To3ch8", "Hexa8_3ch8To3ch8", "Hexa8_4ch8To3ch8", "Hexa8_4ch8ToNch8",
                "Tetra16_3ch16To3ch8", "Tetra8_3ch8To3ch8"});
}
// Truncates its undithered 8-bit output whatever the format or Lab version.
bool ZeroBias(const std::string& n) { return n == "Hexa16_4ch16ToNch8"; }
bool UnsignedNoise(const std::string& n) {
  // Members that add the dither byte as 0..255; the other dithering members add it as a signed
  // byte, -128..127. The names match those of LabBias, but the two lists steer separate decisions.
  return In(n, {"Hexa16_3ch16To3ch8", "Hexa16_4ch16To3ch8", "Hexa8_3ch8To3ch8", "Hexa8_4ch8To3ch8", "Hexa8_4ch8ToNch8",
                "Tetra16_3ch16To3ch8", "Tetra8_3ch8To3ch8"});
}
bool Cached(const std::string& n) {
  // Members that reuse the previous pixel's result. The names listed have 8-bit input, which the
  // 32-bit key in ModelLine relies on: four samples of 8 bits just fill it.
  return In(n, {"Hexa16_3ch8To3ch16", "Hexa16_3ch8To4ch16", "Hexa16_3ch8ToNch16", "Hexa16_4ch8To3ch16",
                "Hexa16_4ch8To4ch16", "Hexa16_4ch8ToNch16", "Hexa8_3ch8To3ch8", "Hexa8_3ch8To4ch8", "Hexa8_4ch8To3ch8",
                "Hexa8_4ch8To4ch8", "Hexa8_3ch8ToNch8", "Hexa8_4ch8ToNch8"});
}
bool Binarises(const std::string& n) {
  // The one-output 8-bit interpolating members, the ones that honour the threshold.
  return In(n, {"Hexa16_3ch16To1ch8", "Hexa16_4ch16To1ch8", "Hexa8_3ch8To1ch8", "Hexa8_4ch8To1ch8",
                "Tetra16_3ch16To1ch8", "Tetra8_3ch8To1ch8"});
}
bool TruncatingLookup(const std::string& n) {
  // One-input lookups that keep the high byte as it is. The N-output member of the same widths is
  // absent on purpose: it rounds.
  return In(n, {"Hexa16_1ch16To1ch8", "Hexa16_1ch16To3ch8", "Hexa16_1ch16To4ch8"});
}

// One complete test case. Both the core and the model are fed from it, so a difference in output
// can only come from how they compute.
struct KernelSetup {
  Member m;
  std::vector<uint32_t> counts;
  std::vector<std::vector<uint32_t>> positions;  // 16-bit grid positions, empty: even
  std::vector<int32_t> table;
  std::vector<std::vector<uint16_t>> pre;   // per input; u8 values when 8-bit input
  std::vector<std::vector<uint16_t>> post;  // per output, 65536 entries
  // The steps are distances between pixels counted in samples, not bytes; Check converts them
  // where the bitmap needs bytes.
  uint32_t inFormat, outFormat, inStep, outStep;
  bool dither, threshold;
  // -1 switches binarising off even when the threshold flag is set.
  int32_t thresholdValue;
  uint32_t labVersion;
};

// Positions of one axis in input codes, as the input tables place them.
std::vector<uint32_t> CodePositions(const KernelSetup& s, int k) {
  const uint32_t n = s.counts[k];
  std::vector<uint32_t> pos(n);
  // Method 0 works on 8-bit codes even for 16-bit input, because ModelLine drops the low byte
  // before the lookup. Its axis therefore ends at 255.
  const uint32_t max = s.m.method != 0 && s.m.in16 ? 65535 : 255;
  for (uint32_t i = 0; i < n; ++i) {
    // Even grids divide 65536, not 65535: with 3 points the middle one is 32768, which becomes
    // code 128 on an 8-bit axis. The last point would come out as 256 there, hence the limit to
    // max.
    const double raw = s.positions.empty() ? std::trunc(i * 65536.0 / (n - 1)) : s.positions[k][i];
    const double scale = s.m.method == 0 ? 1.0 / 256 : (s.m.in16 ? 1.0 : 1.0 / 256);
    pos[i] = static_cast<uint32_t>(std::min<double>(std::trunc(raw * scale + 0.5), max));
  }
  // Pinning both ends guarantees that the searches below stop inside the array for every code up
  // to max.
  pos[0] = 0;
  pos[n - 1] = max;
  return pos;
}

// Cell and fraction (interpolating kernels) of code v.
void CellOf(const std::vector<uint32_t>& pos, uint32_t v, uint32_t top, uint32_t* cell, uint32_t* frac) {
  // Finds the first node at or above v. Uneven 16-bit positions can round to the same 8-bit code;
  // taking the first such node keeps pos[j - 1] strictly below v, so the division below never has
  // a zero divisor.
  size_t j = 0;
  while (pos[j] < v) ++j;
  // A code on an inner node starts the cell at that node with fraction 0. The top code instead
  // takes the cell below with a full fraction, since no cell starts at the last node. On {0, 128,
  // 255}, code 128 gives cell 1, fraction 0, code 255 gives cell 1, fraction 255, and code 64
  // gives cell 0, fraction 128.
  if (v == pos[j]) {
    *cell = j == 0 ? 0 : v == top ? static_cast<uint32_t>(j - 1) : static_cast<uint32_t>(j);
    *frac = j != 0 && v == top ? top : 0;
    return;
  }
  *cell = static_cast<uint32_t>(j - 1);
  *frac = static_cast<uint32_t>(std::trunc(double(v - pos[j - 1]) / double(pos[j] - pos[j - 1]) * top + 0.5));
}

// Pre/post-table position of code v: cell x 256 + fraction.
uint32_t PrepPosition(const std::vector<uint32_t>& pos, uint32_t v) {
  size_t j = 0;
  while (pos[j] < v) ++j;
  // The last node gives (n - 1) * 256. Adding a dither byte of at most 255 and shifting by 8 still
  // yields n - 1, so the node choice cannot leave the grid.
  if (v == pos[j]) return static_cast<uint32_t>(j * 256);
  // Integer division truncates, so the fraction stays in 0..255. On {0, 128, 255}, code 22 gives
  // 256 * 22 / 128 = 44 in cell 0.
  return static_cast<uint32_t>((j - 1) * 256 + 256 * (v - pos[j - 1]) / (pos[j] - pos[j - 1]));
}

// Where channel j sits inside a pixel, in samples. The size of the result also serves as the pixel
// step, except for format 4, where the caller sets a step of 4 itself.
std::vector<uint32_t> Offsets(uint32_t format) {
  if (format == 0 || format == 6 || format == 9) return {0, 1, 2};
  // The same three channels in reverse order.
  if (format == 1) return {2, 1, 0};
  if (format == 4) return {0, 1, 2};
  if (format == 7 || format == 12) return {0, 1, 2, 3};
  if (format == 10) return {0};
  std::vector<uint32_t> v;
  // Format 13 yields 5 channels and 23 yields 15. The subtraction is unsigned, so a format below 8
  // has to be caught by the cases above.
  for (uint32_t i = 0; i < format - 8; ++i) v.push_back(i);
  return v;
}

// What carries over from line to line. A fresh State must go with a fresh matching context, or the
// noise of model and core drifts apart.
struct State {
  uint32_t dither = 0;
  // Only its parity matters: it flips the top bit of the dither byte between neighbouring lines.
  uint32_t lines = 0;
};

// Takes 64 bits and clamps before narrowing, so no sum passed in is cut to its low bits first.
int32_t Clamp16(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }
int32_t Clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// One line through the model; samples as u32 (u8 or u16 values).
void ModelLine(const KernelSetup& s, State& st, const std::vector<uint32_t>& in, std::vector<uint32_t>& out) {
  const Member& m = s.m;
  const std::string name = m.Name();
  const std::vector<uint32_t> io = Offsets(s.inFormat), oo = Offsets(s.outFormat);
  const uint32_t width = static_cast<uint32_t>(in.size() / s.inStep);
  std::vector<uint32_t> stride(m.nIn);
  // Strides count table entries, with the last input varying fastest. Counts {3, 2, 2} and one
  // output give strides 4, 2 and 1, so node 1 of input 0 starts at entry 4.
  stride[m.nIn - 1] = m.nOut;
  for (int k = m.nIn - 1; k > 0; --k) stride[k - 1] = s.counts[k] * stride[k];
  const double M = m.in16 ? 65535.0 : 255.0;
  const uint32_t top = m.in16 ? 65535 : 255;
  std::vector<std::vector<uint32_t>> pos;
  for (int k = 0; k < m.nIn; ++k) pos.push_back(CodePositions(s, k));
  // Applies to the interpolating kernels only. Method 0 steps the generator whatever the flag
  // says, because there the byte selects the node instead of being added to the result.
  const bool dithering = s.dither && !m.out16 && m.method != 0 && m.nIn > 1;
  uint32_t x = st.dither;
  bool haveLast = false;
  uint32_t lastKey = 0, lastPixel = 0;
  // When output pixels are wider than input pixels, running from the last pixel keeps an in-place
  // conversion from overwriting samples not yet read. The dither sequence follows this processing
  // order, not the pixel index, so the direction shows in the output.
  const bool backwards = s.inStep < s.outStep;
  // Without post curves the value passes through unclamped, and callers clamp as their case needs.
  // With curves the clamp keeps the index inside the 65536 entries.
  const auto post = [&](int j, int32_t v) { return s.post.empty() ? v : int32_t{s.post[j][Clamp16(v)]}; };
  for (uint32_t t = 0; t < width; ++t) {
    const uint32_t i = backwards ? width - 1 - t : t;
    std::vector<uint32_t> smp(m.nIn);
    for (int k = 0; k < m.nIn; ++k) smp[k] = in[i * s.inStep + io[k]];
    uint32_t d = 0;
    if (m.method == 0 || dithering) {
      // The state wraps modulo 2^32. From 0 it runs 1, 14, 183. The seven high bits of the state
      // fill the low part of d, and the parity of line plus step gives its top bit, so d covers
      // 0..255 and neighbouring steps differ by about half the range.
      x = 13 * x + 1;
      d = (((st.lines + t) & 1) << 7) | (x >> 25);
    }
    std::vector<int32_t> v(m.nOut);
    // A one-input grid has a node for every input code, so the code indexes the table directly
    // with no cell, fraction, cache or dither.
    if (m.method == 2 && m.nIn == 1) {
      const uint32_t code = s.pre.empty() ? smp[0] : s.pre[0][smp[0]];
      for (int j = 0; j < m.nOut; ++j) {
        // The clamp comes before any narrowing: -1 becomes 0 instead of 65535.
        const int32_t e = post(j, Clamp16(s.table[code * m.nOut + j]));
        if (m.out16) {
          v[j] = e;
        } else if (TruncatingLookup(name)) {
          v[j] = e >> 8;
        } else {
          // 65535 rounds to 256 here, which the limit brings back to 255.
          v[j] = std::min((e + 128) >> 8, 255);
        }
      }
      for (int j = 0; j < m.nOut; ++j) out[i * s.outStep + oo[j]] = static_cast<uint32_t>(v[j]);
      continue;
    }
    uint32_t key = 0;
    // Unique for up to four 8-bit samples. With 16-bit samples the parts would overlap, but the
    // cached members have 8-bit input.
    for (int k = 0; k < m.nIn; ++k) key = key << 8 | smp[k];
    // Dithered pixels must be computed one by one, since equal inputs get different noise.
    // lastPixel stays on the pixel that was really computed, and the cache starts empty on each
    // line.
    if (Cached(name) && !dithering && haveLast && key == lastKey) {
      for (int j = 0; j < m.nOut; ++j) out[i * s.outStep + oo[j]] = out[lastPixel * s.outStep + oo[j]];
      continue;
    }
    std::vector<uint32_t> code(m.nIn);
    for (int k = 0; k < m.nIn; ++k) code[k] = s.pre.empty() ? smp[k] : s.pre[k][smp[k]];
    if (m.method == 0) {
      uint32_t e = 0;
      for (int k = 0; k < m.nIn; ++k) {
        // Each input picks its lower or upper node with the same dither byte. Position 300 is node
        // 1 with fraction 44: d = 211 gives 511 >> 8 = 1, d = 212 gives 512 >> 8 = 2.
        const uint32_t T = PrepPosition(pos[k], m.in16 ? code[k] >> 8 : code[k]);
        e += ((T + d) >> 8) * stride[k];
      }
      for (int j = 0; j < m.nOut; ++j) {
        const int32_t g = s.table[e + j];
        if (m.out16) {
          // The table may hold values outside 16 bits, so 16-bit output clamps before the value is
          // stored.
          v[j] = post(j, Clamp16(g));
        } else if (!s.post.empty()) {
          v[j] = std::min((post(j, g) + 128) >> 8, 255);
        } else {
          // Without post curves the raw sample is rounded first and clamped last: -5 gives 0, and
          // 70000 gives 273, held at 255.
          v[j] = Clamp8((g + 128) >> 8);
        }
      }
    } else {
      std::vector<uint32_t> cell(m.nIn), f(m.nIn);
      uint32_t base = 0;
      for (int k = 0; k < m.nIn; ++k) {
        CellOf(pos[k], code[k], top, &cell[k], &f[k]);
        // CellOf never returns the last node as a cell, so the corners reached from base stay
        // inside the table.
        base += cell[k] * stride[k];
      }
      // Bit k of the corner number moves one node up along input k: corner 0 is the lowest node of
      // the cell, corner 7 the opposite one on three inputs.
      const auto at = [&](uint32_t corner, int j) {
        uint32_t off = 0;
        for (int k = 0; k < m.nIn; ++k) {
          if ((corner >> k) & 1) off += stride[k];
        }
        return static_cast<double>(s.table[base + off + j]);
      };
      for (int j = 0; j < m.nOut; ++j) {
        int32_t r;
        if (m.method == 1) {
          // Six tetrahedra named by the order of the fractions.
          const int c = (f[0] < f[1] ? 4 : 0) + (f[0] < f[2] ? 2 : 0) + (f[1] < f[2] ? 1 : 0);
          // The path goes from corner 0 to corner 7 through B and C, stepping along the largest
          // fraction first. The four weights add up to M. Fractions (40000, 20000, 30000) give
          // case 1: corners 0, 1, 5, 7 with weights 25535, 10000, 10000, 20000.
          uint32_t B, C;
          double w0, w1, w2, w3;
          const double F0 = f[0], F1 = f[1], F2 = f[2];
          // Comparisons giving 2 or 5 would contradict each other, so the default stands for 7
          // alone. Equal fractions count as "not less", which decides the tetrahedron on a shared
          // face.
          switch (c) {
            case 0: B = 1, C = 3, w0 = M - F0, w1 = F0 - F1, w2 = F1 - F2, w3 = F2; break;
            case 1: B = 1, C = 5, w0 = M - F0, w1 = F0 - F2, w2 = F2 - F1, w3 = F1; break;
            case 3: B = 4, C = 5, w0 = M - F2, w1 = F2 - F0, w2 = F0 - F1, w3 = F1; break;
            case 4: B = 2, C = 3, w0 = M - F1, w1 = F1 - F0, w2 = F0 - F2, w3 = F2; break;
            case 6: B = 2, C = 6, w0 = M - F1, w1 = F1 - F2, w2 = F2 - F0, w3 = F0; break;
            default: B = 4, C = 6, w0 = M - F2, w1 = F2 - F1, w2 = F1 - F0, w3 = F0; break;
          }
          // Just over half of M, added before the division so that the truncation rounds to
          // nearest for values from 0 up.
          const double R = m.in16 ? 32768.0 : 128.0;
          r = static_cast<int32_t>(std::trunc((((at(0, j) * w0 + at(B, j) * w1) + at(C, j) * w2) + at(7, j) * w3 + R) / M));
        } else {
          // Holds the 2^nIn corner values and is halved once per input until a single value is
          // left.
          std::vector<double> c(1u << m.nIn);
          for (uint32_t k = 0; k < c.size(); ++k) c[k] = at(k, j);
          for (int k = 0; k < m.nIn; ++k) {
            std::vector<double> next(c.size() / 2);
            // Neighbouring entries differ only in the lowest remaining corner bit, which is input
            // k in round k; halving the array shifts the next input into that place. Each round
            // also scales the values by M, so three inputs leave a factor of M cubed.
            for (size_t q = 0; q < next.size(); ++q) {
              const double hi = c[2 * q + 1] * double(f[k]);
              const double lo = c[2 * q] * (M - f[k]);
              next[q] = hi + lo;
            }
            c = next;
          }
          // Multiplying by the reciprocal and keeping this order of factors are part of the
          // result: another grouping can round differently in double and move a value across the
          // truncation. The rounding term goes in before the last factor, where it is worth half a
          // unit.
          const double q = 1.0 / M, R = m.in16 ? 32768.0 : 128.0;
          r = m.nIn == 3 ? static_cast<int32_t>(std::trunc(((c[0] * q) * q + R) * q))
                         : static_cast<int32_t>(std::trunc((((c[0] * q) * q) * q + R) * q));
        }
        // The interpolated value is clamped to 16 bits before the post curve or any noise.
        const int32_t g = post(j, Clamp16(r));
        if (m.out16) {
          v[j] = g;
        } else if (dithering) {
          // With g = 32768 and d = 128 the unsigned members give 32896 >> 8 = 128, the signed ones
          // 32640 >> 8 = 127.
          const int32_t noise = UnsignedNoise(name) ? int32_t(d) : int32_t(int8_t(d));
          v[j] = Clamp8((g + noise) >> 8);
        } else {
          // Either condition turns rounding into truncation: 0x12FF becomes 0x12 with b = 0 and
          // 0x13 with b = 128.
          const int32_t b = ZeroBias(name) || (LabBias(name) && s.labVersion == 4 && s.outFormat == 6) ? 0 : 128;
          v[j] = Clamp8((g + b) >> 8);
          // Works on the finished 8-bit value, and strictly: a value equal to the threshold gives
          // 0. Being in the undithered branch, it has no effect when noise is added.
          if (Binarises(name) && s.threshold && s.thresholdValue != -1) v[j] = s.thresholdValue < v[j] ? 255 : 0;
        }
      }
    }
    for (int j = 0; j < m.nOut; ++j) out[i * s.outStep + oo[j]] = static_cast<uint32_t>(v[j]);
    haveLast = true;
    lastKey = key;
    lastPixel = i;
  }
  // Lines that draw no noise leave the generator where it was, but the line count below still
  // moves.
  if (m.method == 0 || dithering) st.dither = x;
  st.lines += 1;
}

// ------------------------------------------------------------ the harness

uint32_t FormatFor(int channels, bool lab, std::mt19937& rng) {
  // Some cases draw from the generator and others don't. Adding or removing a draw changes every
  // random setup that follows in the test.
  switch (channels) {
    case 1: return 10;
    case 3: return lab ? 6 : rng() % 2 == 0 ? 0 : 1;
    case 4: return rng() % 2 == 0 ? 7 : 12;
    default: return static_cast<uint32_t>(channels + 8);
  }
}

// Converts `lines` lines of the setup through the matching core and through
// the model; fails the test at the first differing sample.
void Check(const KernelSetup& s, const std::vector<uint32_t>& input, uint32_t width, uint32_t lines, bool inPlace) {
  const Member& m = s.m;
  // The core gets its own copy, so the model goes on reading the setup's values whatever happens
  // to this one.
  std::vector<int32_t> table = s.table;
  std::vector<const uint32_t*> posPtr;
  for (const auto& p : s.positions) posPtr.push_back(p.data());
  MatchingParam param{};
  param.kind = kMcTable;
  param.threshold = s.thresholdValue;
  param.labVersion = s.labVersion;
  param.lut.gridType = 2;
  param.lut.method = static_cast<uint32_t>(m.method);
  param.lut.inChannels = static_cast<uint32_t>(m.nIn);
  param.lut.outChannels = static_cast<uint32_t>(m.nOut);
  param.lut.gridCounts = s.counts.data();
  param.lut.gridBits = 16;
  param.lut.gridPositions = posPtr.empty() ? nullptr : posPtr.data();
  param.lut.table = table.data();
  std::vector<void*> preTables, postTables;
  // Setups store curves as 16-bit values, so 8-bit input needs them narrowed to bytes. These
  // copies live until the end of Check, which keeps the pointers in preTables valid through every
  // conversion.
  std::vector<std::vector<uint8_t>> pre8;
  std::vector<std::vector<uint16_t>> pre16 = s.pre, post16 = s.post;
  CurveTables preRec{}, postRec{};
  uint32_t flags = 0;
  if (!s.pre.empty()) {
    for (auto& t : pre16) {
      if (m.in16) {
        preTables.push_back(t.data());
      } else {
        pre8.emplace_back(t.begin(), t.end());
      }
    }
    for (auto& t : pre8) preTables.push_back(t.data());
    preRec = CurveTables{m.in16 ? 1u : 0u, static_cast<uint32_t>(m.nIn), m.in16 ? 16u : 8u, m.in16 ? 16u : 8u,
                         preTables.data()};
    param.preCurves = &preRec;
    flags |= kModePreCurves;
  }
  if (!s.post.empty()) {
    for (auto& t : post16) postTables.push_back(t.data());
    postRec = CurveTables{1, static_cast<uint32_t>(m.nOut), 16, 16, postTables.data()};
    param.postCurves = &postRec;
    flags |= kModePostCurves;
  }
  if (s.dither) flags |= kModeDither;
  if (s.threshold) flags |= kModeThreshold;
  const uint32_t inBytes = m.in16 ? 2 : 1, outBytes = m.out16 ? 2 : 1;
  const uint32_t inLine = width * s.inStep, outLine = width * s.outStep;
  // Line sizes are passed in bytes, pixel steps in samples.
  MatchingBitmap bm{width, lines, m.in16 ? 16u : 8u, inLine * inBytes, s.inFormat, s.inStep, 0,
                    m.out16 ? 16u : 8u, outLine * outBytes, s.outFormat, s.outStep, 0};
  MatchingContext* ctx = nullptr;
  // A failed ASSERT leaves only this helper, which is why the caller asks HasFatalFailure after
  // each Check.
  ASSERT_EQ(PVKMC_BeginMatchBitmap(&param, &bm, flags, &ctx), MC_OK) << m.Name();
  // Buffers: the line buffer is big enough for either side so a conversion
  // can run in place.
  const size_t lineBytes = (std::max(inLine * inBytes, outLine * outBytes) + 3) / 4 * 4;
  // The filler keeps samples the core failed to write from looking like a correct 0.
  std::vector<uint8_t> src(lineBytes * lines), dst(lineBytes * lines, 0xA5);
  for (uint32_t l = 0; l < lines; ++l) {
    for (uint32_t i = 0; i < inLine; ++i) {
      const uint32_t v = input[l * inLine + i];
      if (m.in16) {
        reinterpret_cast<uint16_t*>(src.data() + l * lineBytes)[i] = static_cast<uint16_t>(v);
      } else {
        src[l * lineBytes + i] = static_cast<uint8_t>(v);
      }
    }
  }
  if (inPlace) dst = src;
  State st;
  // One line per call, so that the dither state can be compared after every line and an error is
  // caught where it starts.
  for (uint32_t l = 0; l < lines; ++l) {
    uint8_t* line = (inPlace ? dst.data() : src.data()) + l * lineBytes;
    ASSERT_EQ(PVKMC_DoMatchBitmap(ctx, 1, line, dst.data() + l * lineBytes), MC_OK);
    // The model reads the original input, not the line buffer, because an in-place conversion has
    // overwritten that buffer by now.
    std::vector<uint32_t> in(input.begin() + l * inLine, input.begin() + (l + 1) * inLine), want(outLine, 0);
    ModelLine(s, st, in, want);
    const std::vector<uint32_t> oo = Offsets(s.outFormat);
    for (uint32_t i = 0; i < width; ++i) {
      for (int j = 0; j < m.nOut; ++j) {
        // Only positions listed by Offsets are compared; the fourth sample of a format 4 pixel is
        // left out.
        const uint32_t at = i * s.outStep + oo[j];
        const uint32_t got = m.out16 ? reinterpret_cast<const uint16_t*>(dst.data() + l * lineBytes)[at]
                                     : dst[l * lineBytes + at];
        ASSERT_EQ(got, want[at]) << m.Name() << " line " << l << " pixel " << i << " channel " << j
                                 << (s.dither ? " dithered" : "") << (s.pre.empty() ? "" : " pre")
                                 << (s.post.empty() ? "" : " post") << (s.positions.empty() ? "" : " uneven")
                                 << (inPlace ? " in place" : "");
      }
    }
    // Catches a core that steps its generator too often or too rarely even when this line's pixels
    // agree.
    ASSERT_EQ(ctx->ditherState, st.dither) << m.Name();
  }
  EXPECT_EQ(PVKMC_EndMatchBitmap(ctx), MC_OK);
}

// Method 0 gives 2 x 3 x 4 = 24 members, method 1 gives 3 x 4 = 12 and method 2 gives 3 x 4 x 4 =
// 48, together the 84 names the test expects. An nOut of 0 stands for N and must be replaced by a
// real count before use.
std::vector<Member> AllMembers() {
  std::vector<Member> members;
  const std::pair<bool, bool> widths[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (int method = 0; method <= 2; ++method) {
    for (int nIn : {1, 3, 4}) {
      for (int nOut : {1, 3, 4, 0}) {
        for (auto [in16, out16] : widths) {
          if (method == 0 && (nIn == 1 || nOut == 0)) continue;
          if (method == 1 && (nIn != 3 || nOut == 0)) continue;
          members.push_back({method, nIn, nOut, in16, out16});
        }
      }
    }
  }
  return members;
}

}  // namespace

TEST(CmKernels, EveryMemberEqualsTheModel) {
  std::mt19937 rng(0x5EED);
  std::set<std::string> names;
  int runs = 0;
  for (Member base : AllMembers()) {
    // Odd variants use uneven grids and values out of range. Pre curves start at variant 2, post
    // curves join in 3 and 5, dithering runs in 0 and 3, and the threshold is on in 4 alone, where
    // no noise can hide it.
    for (int variant = 0; variant < 6; ++variant) {
      KernelSetup s;
      s.m = base;
      // Picks 5 to 15 outputs, the counts whose name ends in N.
      if (s.m.nOut == 0) s.m.nOut = 5 + static_cast<int>(rng() % 11);
      names.insert(s.m.Name());
      const Member& m = s.m;
      const bool oneIn = m.method == 2 && m.nIn == 1;
      // Grids: 2 to 33 points on three inputs, fewer on four.
      const uint32_t maxPoints = m.nIn == 4 ? 9 : 33;
      for (int k = 0; k < m.nIn; ++k) {
        // A one-input grid needs one node per code, so its size follows from the input width.
        s.counts.push_back(oneIn ? (m.in16 ? 65536u : 256u) : 2 + rng() % (maxPoints - 1));
      }
      if (!oneIn && variant % 2 == 1) {
        for (int k = 0; k < m.nIn; ++k) {
          // A set gives distinct positions already in ascending order; 0 and 65535 are left out of
          // the draw because they are added as the fixed ends.
          std::set<uint32_t> inner;
          while (inner.size() < s.counts[k] - 2) inner.insert(1 + rng() % 65534);
          std::vector<uint32_t> p{0};
          p.insert(p.end(), inner.begin(), inner.end());
          p.push_back(65535);
          s.positions.push_back(p);
        }
      }
      size_t nodes = 1;
      for (uint32_t c : s.counts) nodes *= c;
      s.table.resize(nodes * m.nOut);
      // In range (the kernels then read a 16-bit copy), or with a few values
      // beyond both ends (32-bit tables keep signs).
      for (int32_t& v : s.table) {
        // Odd variants run from -2000 to 67999.
        v = variant % 2 == 0 ? static_cast<int32_t>(rng() % 65536) : static_cast<int32_t>(rng() % 70000) - 2000;
      }
      if (variant >= 2) {
        const uint32_t n = m.in16 ? 65536 : 256;
        s.pre.assign(m.nIn, std::vector<uint16_t>(n));
        for (auto& t : s.pre) {
          // The odd multipliers make each curve a permutation of all codes, so every code can
          // still reach the grid, and in an order that exposes a skipped curve.
          for (uint32_t i = 0; i < n; ++i) t[i] = static_cast<uint16_t>(m.in16 ? (i * 7 + 13) & 0xFFFF : (i * 5 + 3) & 0xFF);
        }
      }
      if (variant == 3 || variant == 5) {
        s.post.assign(m.nOut, std::vector<uint16_t>(65536));
        for (auto& t : s.post) {
          // A falling curve from 65535 down to 32768: a skipped post curve or one applied twice
          // shows at once.
          for (uint32_t i = 0; i < 65536; ++i) t[i] = static_cast<uint16_t>(65535 - i / 2);
        }
      }
      s.dither = variant % 3 == 0;
      s.threshold = variant == 4;
      s.thresholdValue = variant == 4 ? static_cast<int32_t>(rng() % 256) : -1;
      s.labVersion = rng() % 2 == 0 ? 2 : 4;
      s.inFormat = FormatFor(m.nIn, false, rng);
      s.outFormat = FormatFor(m.nOut, m.nOut == 3 && rng() % 2 == 0, rng);
      s.inStep = static_cast<uint32_t>(Offsets(s.inFormat).size());
      s.outStep = static_cast<uint32_t>(Offsets(s.outFormat).size());
      const uint32_t width = 23, lines = 3;
      std::vector<uint32_t> input(width * s.inStep * lines);
      const uint32_t mask = m.in16 ? 0xFFFF : 0xFF;
      for (size_t i = 0; i < input.size(); ++i) {
        // Runs of equal pixels for the cache, the extremes, and noise.
        const uint32_t pixel = static_cast<uint32_t>(i / s.inStep);
        // Pixel 0 never takes the copying branch (0 % 5 is not 1), so the index cannot run below
        // the start.
        input[i] = pixel % 5 == 1 ? input[i - s.inStep] : pixel % 7 == 0 ? (rng() % 2) * mask : rng() & mask;
      }
      Check(s, input, width, lines, false);
      if (HasFatalFailure()) return;
      ++runs;
      // Three samples into four, in place, from the last pixel to the first
      // (pixel order follows samples, so in place needs equal widths).
      if (m.nIn == 3 && m.nOut == 3 && m.in16 == m.out16 && variant <= 1) {
        KernelSetup g = s;
        g.inFormat = 0;
        g.inStep = 3;
        g.outFormat = 4;
        g.outStep = 4;
        std::vector<uint32_t> narrow(width * 3 * lines);
        for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = input[i % input.size()];
        Check(g, narrow, width, lines, true);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_EQ(names.size(), 84u);
  // 84 members with 6 variants make 504 runs; the check guards against a loop that quietly skips
  // its work.
  EXPECT_GT(runs, 400);
  EXPECT_EQ(ecMem_LiveBlocks(), 0);
}

namespace {

// A 2-point grid per input (one cell) whose corner c holds corners[c] on
// every output, converted through the core.
struct Cell {
  int method = 2, nIn = 3, nOut = 3;
  bool in16 = true, out16 = false;
  uint32_t inFormat = 0, outFormat = 0;
  uint32_t flags = 0;
  int32_t threshold = -1;
  uint32_t labVersion = 2;
  // Sixteen entries serve up to four inputs; three-input cases may assign just eight.
  std::vector<int32_t> corners = std::vector<int32_t>(16, 0);
  uint32_t stateAfter = 0;

  // Samples of `pixels` (colour channels only, input order) out, as u32.
  std::vector<uint32_t> Run(const std::vector<uint32_t>& pixels, uint32_t lines = 1) {
    std::vector<uint32_t> counts(nIn, 2);
    if (method == 2 && nIn == 1) counts[0] = in16 ? 65536 : 256;
    size_t nodes = 1;
    for (uint32_t c : counts) nodes *= c;
    std::vector<int32_t> table(nodes * nOut);
    for (size_t node = 0; node < nodes; ++node) {
      // Corner bit k is input k; the first input varies slowest.
      size_t corner = node % corners.size();
      // Node numbers have the last input in the lowest bit and corner numbers the first, so the
      // bits are reversed: with three inputs node 4 is corner 1. A one-input table instead repeats
      // the corner list, so a single entry fills it.
      if (nIn > 1) {
        corner = 0;
        for (int k = 0; k < nIn; ++k) corner |= ((node >> (nIn - 1 - k)) & 1) << k;
      }
      for (int j = 0; j < nOut; ++j) table[node * nOut + j] = corners[corner];
    }
    MatchingParam param{};
    param.kind = kMcTable;
    param.threshold = threshold;
    param.labVersion = labVersion;
    param.lut = LutParam{2, static_cast<uint32_t>(method), static_cast<uint32_t>(nIn), counts.data(), {}, {}, 16,
                         static_cast<uint32_t>(nOut), nullptr, table.data()};
    const uint32_t inStep = static_cast<uint32_t>(Offsets(inFormat).size());
    const uint32_t outStep = static_cast<uint32_t>(Offsets(outFormat).size());
    const uint32_t width = static_cast<uint32_t>(pixels.size() / nIn);
    // The output line is declared with two bytes per sample even for 8-bit output, and out8v below
    // is sized to match.
    MatchingBitmap bm{width, lines, in16 ? 16u : 8u, width * inStep * (in16 ? 2 : 1), inFormat, inStep, 0,
                      out16 ? 16u : 8u, width * outStep * 2, outFormat, outStep, 0};
    MatchingContext* ctx = nullptr;
    EXPECT_EQ(PVKMC_BeginMatchBitmap(&param, &bm, flags, &ctx), MC_OK);
    if (ctx == nullptr) return {};
    std::vector<uint16_t> in16v(pixels.begin(), pixels.end()), out16v(width * outStep, 0);
    std::vector<uint8_t> in8v(pixels.begin(), pixels.end()), out8v(width * outStep * 2, 0);
    std::vector<uint32_t> result;
    // Every pass converts the same input into the same buffer, so the result is that of the last
    // line, while the dither state adds up over the lines.
    for (uint32_t l = 0; l < lines; ++l) {
      EXPECT_EQ(PVKMC_DoMatchBitmap(ctx, 1, in16 ? static_cast<const void*>(in16v.data()) : in8v.data(),
                                    out16 ? static_cast<void*>(out16v.data()) : out8v.data()),
                MC_OK);
    }
    const std::vector<uint32_t> oo = Offsets(outFormat);
    for (uint32_t i = 0; i < width; ++i) {
      for (int j = 0; j < nOut; ++j) result.push_back(out16 ? out16v[i * outStep + oo[j]] : out8v[i * outStep + oo[j]]);
    }
    // Has to be read before the context is ended.
    stateAfter = ctx->ditherState;
    PVKMC_EndMatchBitmap(ctx);
    return result;
  }
};

}  // namespace

TEST(CmKernels, TellingCases) {
  {  // Equal corners give v at any fraction; the top code gives the top node.
    Cell c;
    c.out16 = true;
    c.corners.assign(16, 12345);
    EXPECT_EQ(c.Run({1, 40000, 65534}), (std::vector<uint32_t>{12345, 12345, 12345}));
    c.corners = {0, 0, 0, 0, 0, 0, 0, 777};
    // The top code has the full fraction on each input, which puts the whole weight on corner 7.
    EXPECT_EQ(c.Run({65535, 65535, 65535, 0, 0, 0}), (std::vector<uint32_t>{777, 777, 777, 0, 0, 0}));
  }
  {  // Dither from state 0, line 0: the second pixel has d = 128.
    // Three outputs add d unsigned (32896 >> 8 = 128), four add it signed (32640 >> 8 = 127).
    for (auto [nOut, outFormat, want] : {std::tuple{3, 0u, 128u}, std::tuple{4, 7u, 127u}}) {
      Cell c;
      c.nOut = nOut;
      c.outFormat = outFormat;
      c.flags = kModeDither;
      c.corners.assign(16, 32768);
      const std::vector<uint32_t> out = c.Run({0, 0, 0, 0, 0, 0});
      // Three samples into four run from the last pixel to the first.
      const size_t first = nOut == 4 ? nOut : 0, second = nOut == 4 ? 0 : nOut;
      EXPECT_EQ(out[first], 128u) << nOut;  // d = 0
      EXPECT_EQ(out[second], want) << nOut;
      // Two pixels step the state from 0 to 1 and then to 14.
      EXPECT_EQ(c.stateAfter, 14u);
    }
  }
  {  // Threshold 100: 101 -> 255, 100 -> 0; -1 off; none when dithering.
    Cell c;
    c.nOut = 1;
    c.outFormat = 10;
    c.corners = {101 * 256, 101 * 256, 101 * 256, 101 * 256, 101 * 256, 101 * 256, 101 * 256, 100 * 256};
    c.flags = kModeThreshold;
    c.threshold = 100;
    EXPECT_EQ(c.Run({0, 0, 0, 65535, 65535, 65535}), (std::vector<uint32_t>{255, 0}));
    c.threshold = -1;
    EXPECT_EQ(c.Run({0, 0, 0}), (std::vector<uint32_t>{101}));
    c.threshold = 100;
    c.flags = kModeThreshold | kModeDither;
    EXPECT_EQ(c.Run({0, 0, 0}), (std::vector<uint32_t>{101}));  // noise 0 on the first pixel, no binarising
  }
  {  // 0x12FF: 0x13, or 0x12 with Lab v4 in format 6; the 4-input N member truncates.
    Cell c;
    c.corners.assign(16, 0x12FF);
    EXPECT_EQ(c.Run({0, 0, 0})[0], 0x13u);
    c.labVersion = 4;
    // Lab version 4 alone changes nothing; the truncation also needs output format 6.
    EXPECT_EQ(c.Run({0, 0, 0})[0], 0x13u);
    c.outFormat = 6;
    EXPECT_EQ(c.Run({0, 0, 0})[0], 0x12u);
    Cell n;
    n.nIn = 4;
    n.inFormat = 7;
    n.nOut = 5;
    n.outFormat = 13;
    n.corners.assign(16, 0x12FF);
    EXPECT_EQ(n.Run({0, 0, 0, 0})[0], 0x12u);
  }
  {  // One-input 8-bit lookups: a negative value is black, not its low 16 bits.
    for (int nOut : {1, 3, 5}) {
      Cell c;
      c.nIn = 1;
      c.in16 = false;
      c.inFormat = 10;
      c.nOut = nOut;
      c.outFormat = nOut == 1 ? 10 : nOut == 3 ? 0 : 13;
      // If only the low 16 bits were kept, -1 would read as 65535 and come out white.
      c.corners = {-1};
      EXPECT_EQ(c.Run({200})[0], 0u) << nOut;
    }
  }
  {  // Tetrahedral: fractions (40000, 20000, 30000): corners 0, 1, 5, 7.
    Cell c;
    c.method = 1;
    c.out16 = true;
    c.corners = {0, 65535, 0, 0, 0, 65535, 0, 65535};
    EXPECT_EQ(c.Run({40000, 20000, 30000})[0], 40000u);
    c.corners = {0, 0, 0, 0, 0, 0, 0, 1};
    // Corner 7 gets the smallest fraction as its weight: (32767 + 32768) / 65535 is exactly 1,
    // while one code less stays below 1 and truncates to 0.
    EXPECT_EQ(c.Run({32767, 32767, 32767, 32766, 32766, 32766}), (std::vector<uint32_t>{1, 1, 1, 0, 0, 0}));
    c.out16 = false;
    c.corners.assign(16, 32768);
    c.Run({1, 2, 3, 4, 5, 6}, 3);
    EXPECT_EQ(c.stateAfter, 0u);  // without dithering the state never moves
  }
  {  // Pre/post tables: state 183 after a three-pixel line whatever the flags.
    for (uint32_t flags : {0u, uint32_t{kModeDither}, uint32_t{kModeThreshold}}) {
      Cell c;
      c.method = 0;
      c.flags = flags;
      c.Run({0, 0, 0, 1, 1, 1, 2, 2, 2});
      // Three steps from 0: 1, 14, 183.
      EXPECT_EQ(c.stateAfter, 183u);
    }
    // 8-bit output of node samples 0x12FF, 0x127F, -5, 70000.
    Cell c;
    c.method = 0;
    c.nOut = 1;
    c.outFormat = 10;
    for (auto [node, want] : {std::pair{0x12FF, 0x13u}, std::pair{0x127F, 0x12u}, std::pair{-5, 0u}, std::pair{70000, 255u}}) {
      c.corners.assign(16, node);
      EXPECT_EQ(c.Run({0, 0, 0})[0], want) << node;
    }
    // 0x1234 and 0x12FF read one entry: the same node for the same d.
    c.corners = {0, 0, 0, 0, 0, 0, 0, 65535};
    c.out16 = true;
    const std::vector<uint32_t> a = c.Run({0x1234, 0x1234, 0x1234}), b = c.Run({0x12FF, 0x12FF, 0x12FF});
    EXPECT_EQ(a, b);
  }
}

// The dither byte picks the upper node in the share of the fraction.
TEST(CmKernels, PrepostNodeChoice) {
  // Through a kernel: a 3-point axis (positions 0, 128, 255 on 8-bit codes)
  // puts code 22 at 256 x 0 + 44 (fraction 44/256 of the first cell); over
  // many pixels the share taking node 1 follows the fraction.
  uint32_t counts[3] = {3, 2, 2};
  std::vector<int32_t> table(3 * 2 * 2, 0);
  // Input 0 has a stride of 4, so entries 4 to 7 are its node 1 for the four combinations of the
  // other inputs.
  for (int n = 0; n < 4; ++n) table[4 + n] = 65535;  // node 1 of input 0
  MatchingParam param{};
  param.kind = kMcTable;
  param.lut = LutParam{2, 0, 3, counts, {}, {}, 16, 1, nullptr, table.data()};
  const uint32_t width = 4096;
  MatchingBitmap bm{width, 1, 8, width * 3, 0, 3, 0, 8, width, 10, 1, 0};
  MatchingContext* ctx = nullptr;
  ASSERT_EQ(PVKMC_BeginMatchBitmap(&param, &bm, 0, &ctx), MC_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(ctx->inputTables[0])[22], 44u);
  EXPECT_EQ(static_cast<const uint32_t*>(ctx->inputTables[0])[128], 256u);
  std::vector<uint8_t> in(width * 3, 0), out(width);
  // The other two inputs stay at code 0, whose position 0 plus any dither byte still selects node
  // 0. Only input 0 decides the output.
  for (uint32_t i = 0; i < width; ++i) in[3 * i] = 22;
  ASSERT_EQ(PVKMC_DoMatchBitmap(ctx, 1, in.data(), out.data()), MC_OK);
  int upper = 0;
  for (uint8_t v : out) upper += v == 255;
  // Node 1 needs 44 + d to reach 256, so d from 212 to 255: 44 of the 256 values.
  EXPECT_NEAR(upper / double(width), 44 / 256.0, 0.02);
  // An entry of 300 (node 1, fraction 44): node 1 for d up to 211, node 2
  // from 212, pixel by pixel along the generator.
  for (int n = 0; n < 4; ++n) table[8 + n] = 30000;  // node 2 of input 0
  const_cast<uint32_t*>(static_cast<const uint32_t*>(ctx->inputTables[0]))[22] = 300;
  // Must be taken before the second conversion: it starts from the state and line count the first
  // line left, and so yields the same bytes the core is about to use.
  DitherStep gen{ctx->ditherState, ctx->lineCount};
  ASSERT_EQ(PVKMC_DoMatchBitmap(ctx, 1, in.data(), out.data()), MC_OK);
  int seen[2] = {0, 0};
  for (uint32_t t = 0; t < width; ++t) {
    const uint32_t d = gen.Next(t);
    // Node 1 gives 255 and node 2 gives 30128 >> 8 = 117, so each pixel shows which node was
    // picked.
    EXPECT_EQ(out[t], d <= 211 ? 255 : (30000 + 128) >> 8) << t;
    ++seen[d <= 211 ? 0 : 1];
  }
  // Makes sure the line really met both sides of the boundary.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  PVKMC_EndMatchBitmap(ctx);
}
