// Test and benchmark fixtures of the colour-conversion code: engine memory
// over the C heap, LUT pairs, bands of RGB input with intents, and the fake
// colour manager and LUT controller the converter talks to.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "halftone/colorconv/CnvEnginePorts.h"
#include "halftone/colorconv/ColorCvtKernel.h"

namespace cnvfix {

// Zero-filled blocks released together, as the engine memory manager does.
// failFrom: the allocation number (0-based) from which allocations fail.
class Heap {
 public:
  explicit Heap(std::size_t failFrom = SIZE_MAX) : failFrom_(failFrom) {}
  ~Heap() {
    for (void* p : blocks_) std::free(p);
  }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  const CnvMemoryPort* port() const { return &port_; }
  std::size_t count() const { return calls_; }
  // The last block handed out of exactly `bytes` (an intermediate data's
  // line buffer, when its size is known), found from the heap's own records.
  void* LastBlockOf(std::size_t bytes) const {
    for (std::size_t i = blocks_.size(); i-- > 0;)
      if (sizes_[i] == bytes) return blocks_[i];
    return nullptr;
  }

 private:
  static void* Alloc(void* context, std::size_t bytes) {
    auto* self = static_cast<Heap*>(context);
    if (self->calls_++ >= self->failFrom_) return nullptr;
    void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p != nullptr) {
      self->blocks_.push_back(p);
      self->sizes_.push_back(bytes);
    }
    return p;
  }
  std::size_t failFrom_;
  std::size_t calls_ = 0;
  std::vector<void*> blocks_;
  std::vector<std::size_t> sizes_;
  CnvMemoryPort port_{this, &Heap::Alloc};
};

// The grid table of a LUT with `points` per axis: increasing, 0 to (points - 1) << 8.
inline void FillGrid(std::uint32_t* grid, std::uint32_t points) {
  for (std::uint32_t v = 0; v < 256; ++v) grid[v] = v * (points - 1) * 256u / 255u;
}
inline void FillGrid64(std::uint32_t* grid) { FillGrid(grid, 64); }
// The same with 16 fraction bits, as 16-bit LUTs carry it: 0 to (points - 1) << 16.
inline void FillGrid16(std::uint32_t* grid, std::uint32_t points) {
  for (std::uint32_t v = 0; v < 256; ++v)
    grid[v] = static_cast<std::uint32_t>(std::uint64_t{v} * (points - 1) * 65536u / 255u);
}

// Packs 8-bit ink values into an entry: ink k in word k/4 at shift 0, 16, 8, 24.
inline void PackEntry(std::uint32_t* entry, const std::uint8_t* inks, std::uint32_t n) {
  static const std::uint32_t kShift[4] = {0, 16, 8, 24};
  for (std::uint32_t w = 0; w < (n + 3) / 4; ++w) entry[w] = 0;
  for (std::uint32_t k = 0; k < n; ++k) entry[k / 4] |= static_cast<std::uint32_t>(inks[k]) << kShift[k % 4];
}

// LUT 0 and LUT 1 of an RGB (64 points per axis) or CMYK (32 points) job with
// n inks; LUT info table entries 2..63 repeat entry 0 as the converter leaves them.
struct Luts {
  std::uint32_t inks = 0;
  std::uint32_t entries = 0;
  std::vector<std::uint32_t> data[2];
  std::unique_ptr<ColorCvtLutInfo> info[2];
  const ColorCvtLutInfo* table[kCnvLutInfoCount] = {};

  static constexpr std::uint32_t kEntries = 64u * 64u * 64u;
  static constexpr std::uint32_t kEntries4D = 32u * 32u * 32u * 32u;

  // The pair's frame: `words` words an entry, fill(lut, entry, words out)
  // writing every entry; grid tables with 8 fraction bits, or 16 for a
  // 16-bit LUT (precision 2).
  template <class F>
  static Luts Build(std::uint32_t n, int dimension, std::uint32_t words, std::uint32_t precision, F fill) {
    Luts l;
    l.inks = n;
    const std::uint32_t points = dimension == 4 ? 32 : 64;
    l.entries = dimension == 4 ? kEntries4D : kEntries;
    for (int t = 0; t < 2; ++t) {
      l.data[t].assign(static_cast<std::size_t>(l.entries) * words, 0);
      for (std::uint32_t e = 0; e < l.entries; ++e) fill(t, e, &l.data[t][static_cast<std::size_t>(e) * words]);
      l.info[t] = std::make_unique<ColorCvtLutInfo>();
      std::memset(l.info[t].get(), 0, sizeof(ColorCvtLutInfo));
      l.info[t]->lut = l.data[t].data();
      l.info[t]->gridCount = points;
      l.info[t]->unitSize = words;
      if (precision == 2) {
        l.info[t]->precision = 2;
        FillGrid16(l.info[t]->gridTable, points);
      } else {
        FillGrid(l.info[t]->gridTable, points);
      }
    }
    l.table[0] = l.info[0].get();
    l.table[1] = l.info[1].get();
    for (std::uint32_t i = 2; i < kCnvLutInfoCount; ++i) l.table[i] = l.info[0].get();
    return l;
  }

  // value(lut, entry, ink) gives every ink value.
  template <class F>
  static Luts Make(std::uint32_t n, F value, int dimension = 3) {
    std::vector<std::uint8_t> inks(n);
    return Build(n, dimension, (n + 3) / 4, 1, [&](int t, std::uint32_t e, std::uint32_t* entry) {
      for (std::uint32_t k = 0; k < n; ++k) inks[k] = value(t, e, k);
      PackEntry(entry, inks.data(), n);
    });
  }

  // Decode and encode tables of both LUTs. Neutral: decode v -> v x 256,
  // encode i -> 32 i (entry 256 repeating 255), so an amount comes back as the
  // code it was. Otherwise each class gets a curve of its own.
  void SetGammaTables(bool neutral) {
    for (int t = 0; t < 2; ++t) {
      ColorCvtLutInfo& info = *this->info[t];
      for (std::uint32_t v = 0; v < 256; ++v)
        info.decodeTable[v] = neutral ? v * 256 : (t == 0 ? v * v + (v > 0 ? 255 - v : 0) : v * 200 + v / 3);
      for (std::uint32_t i = 0; i < 256; ++i)
        info.encodeTable[i] = neutral ? 32 * i : (t == 0 ? (i * i) / 8 : i * 24 + (i * i) / 64);
      info.encodeTable[256] = info.encodeTable[255];
    }
  }

  // A 16-bit LUT pair: W = ceil(n / 2) words an entry, two inks a word,
  // word(lut, entry, w) giving every word (for odd n the spare half included,
  // which no kernel may store).
  template <class F>
  static Luts MakeWords16(std::uint32_t n, F word, int dimension = 3) {
    const std::uint32_t words = (n + 1) / 2;
    return Build(n, dimension, words, 2, [&](int t, std::uint32_t e, std::uint32_t* entry) {
      for (std::uint32_t w = 0; w < words; ++w) entry[w] = word(t, e, w);
    });
  }

  // A hash of (LUT, entry, ink or word) under a seed.
  static std::uint32_t Mix(int t, std::uint32_t e, std::uint32_t i, std::uint32_t seed) {
    std::uint32_t h = (e * 2654435761u) ^ (i * 0x9E3779B9u) ^ (static_cast<std::uint32_t>(t) * 0x85EBCA6Bu) ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
  }

  // Pseudo-random 16-bit inks, never the value `avoid` in either half.
  static Luts Random16(std::uint32_t n, std::uint32_t seed, int dimension = 3, std::uint16_t avoid = 0xA5A5) {
    return MakeWords16(
        n,
        [seed, avoid](int t, std::uint32_t e, std::uint32_t w) {
          std::uint32_t h = Mix(t, e, w, seed) * 0x297A2D39u;
          h ^= h >> 15;
          if ((h & 0xFFFF) == avoid) ++h;
          if ((h >> 16) == avoid) h += 0x10000;
          return h;
        },
        dimension);
  }

  // Pseudo-random inks that never take the value `avoid` (a guard pattern).
  static Luts Random(std::uint32_t n, std::uint32_t seed, std::uint8_t avoid = 0xA5, int dimension = 3) {
    return Make(
        n,
        [seed, avoid](int t, std::uint32_t e, std::uint32_t k) {
          const auto v = static_cast<std::uint8_t>(Mix(t, e, k, seed));
          return v == avoid ? static_cast<std::uint8_t>(v + 1) : v;
        },
        dimension);
  }
};

enum class Content { Flat, Gradient, Noise, Mixed, Steps, Colourless };
// KeepBits: intents with bits 0x04 and 0x10 in every mix, both classes.
enum class Intents { None, Classes, WithUser, KeepBits };

// Two lines of RGB or CMYK input (and intents) for `columns` pixels with the
// given sample layout. Line 1 may share line 0's planes (same picture).
struct Band {
  std::int32_t columns = 0;
  std::int32_t pixelStep = 3;
  std::int32_t bytesPerSample = 1;
  std::int32_t intentStep = 0;
  std::vector<std::uint8_t> planeData[2];
  std::vector<std::uint8_t> intentData[2];
  int channels = 3;
  const std::uint8_t* planes[8] = {};
  const std::uint8_t* intents[2] = {};
  std::uint16_t zero = 0;

  // Channel value of pixel p, line l, channel ch before layout.
  static std::uint8_t Value(Content content, int line, std::int32_t p, int ch, std::mt19937& rng) {
    switch (content) {
      case Content::Flat:
        return static_cast<std::uint8_t>(100 + 30 * ch + line);
      case Content::Gradient:
        return static_cast<std::uint8_t>((p * (ch + 1) + line * 3) & 0xFF);
      case Content::Noise:
        return static_cast<std::uint8_t>(rng());
      case Content::Steps: {
        // Pairs of equal pixels whose colour steps by the smoothing limits and
        // one beyond them, so both sides of every limit occur.
        static const int kR[4] = {100, 108, 100, 109};
        static const int kG[8] = {100, 100, 108, 108, 100, 100, 109, 109};
        static const int kB[5] = {100, 120, 141, 121, 100};
        static const int kK[6] = {100, 100, 100, 108, 100, 109};
        // Within a pair, and between the lines, differences of 24 to 26 in
        // one channel at a time straddle the flat limit.
        static const int kPair[6] = {0, 25, 0, 26, 0, 24};
        static const int kLine[7] = {0, 1, 0, 26, 0, 25, 0};
        const std::int32_t j = p / 2;
        int v = ch == 0 ? kR[j % 4] : ch == 1 ? kG[j % 8] : ch == 2 ? kB[j % 5] : kK[j % 6];
        if (p % 2 == 1 && ch == (j / 6) % 4) v += kPair[j % 6];
        if (ch == (j / 7) % 4) v += line * kLine[j % 7];
        return static_cast<std::uint8_t>(v);
      }
      case Content::Colourless: {
        // Runs of pixels of all zeros, pixels just off zero in one channel, and others.
        const std::int32_t run = (p / 4) % 4;
        if (run == 0 || run == 2) return 0;
        if (run == 1) return static_cast<std::uint8_t>(ch == (p % 4) && line == (p / 16) % 2 ? 1 : 0);
        return static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
      }
      case Content::Mixed:
      default:
        // Runs of close colours broken by jumps, so flat, smoothed and
        // non-flat blocks all occur.
        return static_cast<std::uint8_t>(((p / 7) * 53 + ch * 40 + (p % 7) * 3 + line * 5 + (rng() % 4)) & 0xFF);
    }
  }

  // wideIntents: with 16-bit samples, 16-bit intents intentStep elements
  // apart (as the 16-bit kernels read them), some with a high byte set.
  static Band Make(std::int32_t columns, Content content, Intents intents, std::int32_t pixelStep = 3,
                   std::int32_t bytesPerSample = 1, bool sameLines = false, std::uint32_t seed = 1,
                   int channels = 3, bool wideIntents = false) {
    Band b;
    b.channels = channels;
    b.columns = columns;
    b.pixelStep = pixelStep;
    b.bytesPerSample = bytesPerSample;
    std::mt19937 rng(seed);
    const int lines = sameLines ? 1 : 2;
    for (int line = 0; line < lines; ++line) {
      // Interleaved channels: channel ch of pixel p at sample p * pixelStep + ch.
      const std::size_t samples = static_cast<std::size_t>(columns) * pixelStep + 4;
      b.planeData[line].assign(samples * bytesPerSample, 0);
      for (std::int32_t p = 0; p < columns; ++p)
        for (int ch = 0; ch < channels; ++ch) {
          const std::uint8_t v = Value(content, line, p, ch, rng);
          const std::size_t s = static_cast<std::size_t>(p) * pixelStep + ch;
          if (bytesPerSample == 2) {
            b.planeData[line][s * 2] = static_cast<std::uint8_t>(rng());  // low byte: ignored
            b.planeData[line][s * 2 + 1] = v;
          } else {
            b.planeData[line][s] = v;
          }
        }
      if (intents != Intents::None) {
        b.intentStep = 2;
        const std::size_t width = wideIntents && bytesPerSample == 2 ? 2 : 1;
        b.intentData[line].assign((static_cast<std::size_t>(columns) * 2 + 2) * width, 0);
        for (std::int32_t p = 0; p < columns; ++p) {
          std::uint8_t it = static_cast<std::uint8_t>((p / 5) % 4 == 1 ? 1 : ((p / 11) % 3 == 2 ? 5 : 0));
          if (p % 13 == 7) it = 3;
          if (intents == Intents::WithUser && p % 9 == 4) it = static_cast<std::uint8_t>(it | 4);
          if (intents == Intents::KeepBits) {
            static const std::uint8_t kKeep[8] = {0, 0x04, 0x10, 0x14, 0, 0x11, 1, 0};
            it = kKeep[(p / 3 + line) % 8];
          }
          b.intentData[line][static_cast<std::size_t>(p) * 2 * width] = it;
          if (width == 2 && p % 3 == 0) b.intentData[line][static_cast<std::size_t>(p) * 4 + 1] = 1;
        }
      }
    }
    for (int line = 0; line < 2; ++line) {
      const int src = sameLines ? 0 : line;
      for (int ch = 0; ch < channels; ++ch)
        b.planes[line * channels + ch] = b.planeData[src].data() + static_cast<std::size_t>(ch) * bytesPerSample;
      b.intents[line] = intents == Intents::None ? reinterpret_cast<const std::uint8_t*>(&b.zero)
                                                 : b.intentData[src].data();
    }
    return b;
  }
};

// The colour manager as the converter asks it.
struct Colours {
  std::uint32_t outputs = 4;
  std::int32_t whiteOrder = -1;
  CnvColourPort port{this, &Colours::Outputs, &Colours::Order, nullptr};

  static std::uint32_t Outputs(const void* c) { return static_cast<const Colours*>(c)->outputs; }
  static std::int32_t Order(const void* c, std::uint32_t code) {
    return code == 16 ? static_cast<const Colours*>(c)->whiteOrder : -1;
  }
};

// A LUT controller with up to two areas.
struct LutController {
  const ColorCvtLutInfo* area[2] = {};
  CnvLutDataPort port{this, &LutController::Get, &LutController::Get, nullptr, nullptr, nullptr};

  static const ColorCvtLutInfo* Get(const void* c, std::uint32_t index) {
    return index < 2 ? static_cast<const LutController*>(c)->area[index] : nullptr;
  }
};

}  // namespace cnvfix
