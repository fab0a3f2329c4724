#include "halftone/colorconv/reference/ReferenceKernels.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "halftone/colorconv/WhitePrint.h"

namespace {

struct Pixel {
  int ch[4];
  int intent;
};

int ClassOf(int intent) { return (intent & 3) == 1 ? 1 : 0; }

// Ink k of a LUT entry with 8-bit inks.
int InkOf(const std::uint32_t* entry, std::uint32_t k) {
  static const int kShift[4] = {0, 16, 8, 24};
  return static_cast<int>((entry[k / 4] >> kShift[k % 4]) & 0xFF);
}

// Ink k of a LUT entry with 16-bit inks: word k / 2, even inks in the low half.
int InkOf16(const std::uint32_t* entry, std::uint32_t k) {
  return static_cast<int>((entry[k / 2] >> (16 * (k % 2))) & 0xFFFF);
}

// An amount brought back to a code: linear interpolation in the encode table,
// amounts taken at most 0xFF00.
int Encode(const std::uint32_t* table, std::uint64_t amount) {
  const std::uint64_t v = std::min<std::uint64_t>(amount, 0xFF00);
  const std::uint64_t i = v / 256, f = v % 256;
  const std::uint32_t lo = table[i], hi = table[i + 1];
  const std::uint32_t step = (hi - lo) * static_cast<std::uint32_t>(f);
  return static_cast<int>(((lo + step / 256 + 16) / 32) & 0xFF);
}

// The decoded mean of two codes: half the sum of the two amounts (sum at most
// 2 x 0xFF00), interpolated in the encode table.
int DecodedMean(int x0, int x1, const std::uint32_t* dec0, const std::uint32_t* dec1, const std::uint32_t* enc) {
  const std::uint64_t sum = std::min<std::uint64_t>(std::uint64_t{dec0[x0]} + dec1[x1], 2 * 0xFF00);
  // sum / 2 in 8.8 becomes index sum / 512 and fraction (sum / 2) mod 256.
  const std::uint64_t i = sum / 512, f = (sum / 2) % 256;
  const std::uint32_t lo = enc[i], hi = enc[i + 1];
  const std::uint32_t step = (hi - lo) * static_cast<std::uint32_t>(f);
  return static_cast<int>(((lo + step / 256 + 16) / 32) & 0xFF);
}

class Model {
 public:
  Model(const CnvRefKernel& k, const ColorCvtLutInfo* const* lutInfo, const void* userTable,
        CnvRefBand* out, std::int32_t pixelStep, std::int32_t bytesPerSample,
        const ColorCvtInputLines* inputLines, const std::uint8_t* const* intentLines, std::int32_t intentStep)
      : k_(k),
        lutInfo_(lutInfo),
        user_(static_cast<const std::uint32_t*>(userTable)),
        wp_(static_cast<const ColorCvtWPrintInfo*>(userTable)),
        out_(out),
        pixelStep_(pixelStep),
        bytesPerSample_(bytesPerSample),
        inputLines_(inputLines),
        intentLines_(intentLines),
        intentStep_(intentStep),
        channels_(static_cast<int>(k.dimension)),
        wide_(k.inkWidth == 2),
        scale_(wide_ ? 256 : 1),
        words_(wide_ ? (k.inkCount + 1) / 2 : (k.inkCount + 3) / 4),
        normalise_(wide_ && bytesPerSample == 2 && out->normalise == 1) {}

  void Normal(std::uint32_t seed, std::uint32_t scale, std::int32_t first, std::int32_t end);
  void Expand(std::uint32_t seed, std::uint32_t scale, std::int32_t first, std::int32_t end);
  void Reduce(std::uint32_t seed, std::uint32_t scale, std::int32_t first, std::int32_t end);

 private:
  // Input pixel p (counted from the first plane position) of a line.
  // 8-bit inks: the high byte of a 16-bit sample. 16-bit inks: every value
  // on the 16-bit scale (an 8-bit v is v x 256; a 16-bit v is v, or
  // v - floor(v / 256) under the normalisation flag 1), intents as wide as
  // the samples, intentStep samples apart.
  Pixel Read(int line, std::int64_t p) const {
    Pixel px{};
    for (int c = 0; c < channels_; ++c) {
      const std::uint8_t* plane = inputLines_->planes[line * channels_ + c];
      const std::int64_t sample = p * pixelStep_;
      if (!wide_) {
        px.ch[c] = bytesPerSample_ == 2 ? plane[sample * 2 + 1] : plane[sample];
      } else if (bytesPerSample_ == 1) {
        px.ch[c] = plane[sample] * 256;
      } else {
        const int v = plane[sample * 2] + 256 * plane[sample * 2 + 1];
        px.ch[c] = normalise_ ? v - v / 256 : v;
      }
    }
    const std::uint8_t* intents = intentLines_[line];
    if (wide_ && bytesPerSample_ == 2)
      px.intent = intents[p * intentStep_ * 2] + 256 * intents[p * intentStep_ * 2 + 1];
    else
      px.intent = intents[p * intentStep_];
    return px;
  }

  // Grid coordinate of a channel value: 8-bit inks the grid table entry (8
  // fraction bits); 16-bit inks linear between T[v / 256] and the next entry
  // (16 fraction bits), T[255] for the top 256 values.
  std::int64_t Coordinate(int v) const {
    const std::uint32_t* grid = lutInfo_[0]->gridTable;
    if (!wide_) return grid[v];
    const int i = v / 256, f = v % 256;
    if (i == 255) return grid[255];
    const std::int64_t lo = grid[i], hi = grid[i + 1];
    std::int64_t step = f * (hi - lo);
    // An arithmetic shift: floor, also for a step down.
    step = step >= 0 ? step / 256 : -((-step + 255) / 256);
    return lo + step;
  }
  int FractionBits() const { return wide_ ? 16 : 8; }
  int Ink(const std::uint32_t* entry, std::uint32_t k) const { return wide_ ? InkOf16(entry, k) : InkOf(entry, k); }
  // The fresh dither offset of a seed, and its partner.
  std::uint32_t FreshOffset(std::uint32_t seed) const {
    return wide_ ? (seed >> 16) & 0xFFFE : (seed >> 24) & 0xFE;
  }
  std::uint32_t Partner(std::uint32_t d) const { return d ^ (wide_ ? 0x8000u : 0x80u); }

  bool IsUser(const Pixel& p) const {
    return (k_.option == CnvRefOption::UserColour || k_.option == CnvRefOption::UserPatternDither) &&
           (p.intent & 4) != 0;
  }
  bool PatternDithers() const {
    return k_.option == CnvRefOption::PatternDither || k_.option == CnvRefOption::UserPatternDither;
  }

  // The pattern-dither memory of one call, and its rule for a flat block of
  // class cls and colour `colour` whose inks (after smoothing) are v.
  struct PdMemory {
    bool valid = false;
    int kept0 = 0, kept2 = 0;
    int offset = 0;
    int prevColour[4] = {-9, -9, -9, -9};
    int prevClass = -1;
    bool prevUniform = false;
  };
  void PdRule(PdMemory& m, int cls, const int* colour, bool uniform, std::vector<int>& v) const {
    const std::uint32_t upper0 = lutInfo_[cls]->patternDitherUpper[0];
    const std::uint32_t upper2 = lutInfo_[cls]->patternDitherUpper[2];
    const bool t0 = v[0] != 0 && static_cast<std::uint32_t>(v[0]) <= upper0;
    const bool t2 = v[2] != 0 && static_cast<std::uint32_t>(v[2]) <= upper2;
    if (!t0 && !t2) {
      m.valid = false;
    } else {
      const bool sameColour = std::equal(colour, colour + channels_, m.prevColour);
      const bool reuse = m.valid && m.prevClass == cls && (k_.pdWithoutUniform || m.prevUniform) && sameColour;
      if (!reuse) {
        // Offsets 96, 48, ... (RGB: two lookups half a step apart) or 16, 4, 1
        // (CMYK: four a quarter step apart), averaged without rounding.
        const int lookups = channels_ == 3 ? 2 : 4;
        m.offset = m.offset / lookups;
        std::vector<int> sum(k_.inkCount, 0);
        for (int i = 0; i < lookups; ++i) {
          const std::vector<int> c = Codes(cls, colour, static_cast<std::uint32_t>(m.offset + i * (256 / lookups)));
          for (std::uint32_t k = 0; k < k_.inkCount; ++k) sum[k] += c[k];
        }
        m.kept0 = sum[0] / lookups;
        m.kept2 = sum[2] / lookups;
        m.valid = true;
      }
      if (t0) v[0] = m.kept0;
      if (t2) v[2] = m.kept2;
    }
    m.prevUniform = uniform;
  }

  const std::uint32_t* Entry(int cls, const int* colour, std::uint32_t offset) const {
    std::uint32_t index = 0;
    for (int c = 0; c < channels_; ++c) {
      const auto g = static_cast<std::uint32_t>((Coordinate(colour[c]) + offset) >> FractionBits());
      index = index * (channels_ == 3 ? 64 : 32) + g;
    }
    return lutInfo_[cls]->lut + static_cast<std::size_t>(index) * words_;
  }

  // The N codes of one entry, through the white-print adjustment when that
  // option is on and its flags ask for it.
  std::vector<int> Codes(int cls, const int* colour, std::uint32_t offset) const {
    const std::uint32_t* e = Entry(cls, colour, offset);
    const std::uint32_t n = k_.inkCount;
    std::vector<int> code(n);
    for (std::uint32_t i = 0; i < n; ++i) code[i] = Ink(e, i);
    if (k_.option != CnvRefOption::WhitePrint || wp_->flags == 0) return code;
    const std::uint32_t* decode = lutInfo_[cls]->decodeTable;
    const std::uint32_t* encode = lutInfo_[cls]->encodeTable;
    std::vector<std::uint32_t> q(n);
    for (std::uint32_t i = 0; i < n; ++i) q[i] = decode[code[i]];
    const std::uint32_t white = static_cast<std::uint32_t>(wp_->white_order);
    if ((wp_->flags & 1) != 0) {
      std::uint32_t load = 0;
      for (std::uint32_t i = 0; i < n; ++i) load += std::min(q[i] * wp_->reduction_rate[i], wp_->reduction_w_min[i]);
      const std::uint32_t p = load < wp_->w_max - wp_->w_min ? wp_->w_max - load : wp_->w_min;
      const std::uint32_t t = p * wp_->rate;
      std::uint32_t clamped;
      if (t > wp_->w_upper)
        clamped = wp_->w_upper;
      else
        clamped = std::max(t, wp_->w_lower);
      q[white] = (clamped + 2048) / 4096;
    }
    if ((wp_->flags & 2) != 0) {
      const int m = std::max({colour[0], colour[1], colour[2]});
      if (m <= wp_->range_max) {
        std::uint32_t fc = 0, fw = 0;
        if (wp_->range_max != 0) {
          const int i = (wp_->range_max / 2 + 255 * m) / wp_->range_max;
          fc = wp_->color_curve[i];
          fw = wp_->white_curve[i];
        }
        for (std::uint32_t i = 0; i < n; ++i) q[i] = (q[i] * (i == white ? fw : fc) + 2048) / 4096;
      }
    }
    for (std::uint32_t i = 0; i < n; ++i) code[i] = Encode(encode, q[i]);
    return code;
  }

  // The mean of 2^log2L lookups at offsets (d >> log2L) + i * step / L, per ink,
  // with the rounding (seed >> (23 - log2L)) & (L - 1); a grid step is 256
  // (8-bit inks) or 65536 (16-bit inks).
  std::vector<int> Looked(int cls, const int* colour, std::uint32_t d, int log2L, std::uint32_t seed) const {
    const int L = 1 << log2L;
    const int r = static_cast<int>((seed >> (23 - log2L)) & static_cast<std::uint32_t>(L - 1));
    const int gridStep = 1 << FractionBits();
    std::vector<int> sum(k_.inkCount, 0);
    for (int i = 0; i < L; ++i) {
      const std::vector<int> c = Codes(cls, colour, (d >> log2L) + static_cast<std::uint32_t>(i * (gridStep / L)));
      for (std::uint32_t k = 0; k < k_.inkCount; ++k) sum[k] += c[k];
    }
    for (int& s : sum) s = (s + r) >> log2L;
    return sum;
  }

  // 8-bit inks: the entry of the user channel's value. 16-bit inks: entries
  // e = v / 256 and e + 1 weighted 256 - f and f (f = v mod 256), floored;
  // entry 255 itself from 0xFF00 on.
  std::vector<int> UserInks(const Pixel& p) const {
    std::vector<int> v(k_.inkCount);
    const int value = p.ch[channels_ == 3 ? 2 : 3];
    auto entry = [&](int e) { return user_ + static_cast<std::size_t>(e) * words_; };
    for (std::uint32_t k = 0; k < k_.inkCount; ++k) {
      if (!wide_) {
        v[k] = InkOf(entry(value), k);
      } else if (value >= 0xFF00) {
        v[k] = InkOf16(entry(255), k);
      } else {
        const int e = value / 256, f = value % 256;
        v[k] = (InkOf16(entry(e), k) * (256 - f) + InkOf16(entry(e + 1), k) * f) / 256;
      }
    }
    return v;
  }

  bool Smooths(const int* now, const int* prev) const {
    static const int kLimit3[3] = {8, 8, 20};
    static const int kLimit4[4] = {8, 8, 20, 8};
    const int* limit = channels_ == 3 ? kLimit3 : kLimit4;
    for (int c = 0; c < channels_; ++c)
      if (std::abs(now[c] - prev[c]) > limit[c] * scale_) return false;
    return true;
  }

  // Two-pixel flat test (a one-pixel block passes b = a, e = c).
  bool Flat(const Pixel& a, const Pixel& b, const Pixel& c, const Pixel& e) const {
    const int cls = ClassOf(a.intent);
    if (ClassOf(b.intent) != cls || ClassOf(c.intent) != cls || ClassOf(e.intent) != cls) return false;
    for (int ch = 0; ch < channels_; ++ch)
      if (std::abs(a.ch[ch] - e.ch[ch]) > 25 * scale_ || std::abs(b.ch[ch] - a.ch[ch]) > 25 * scale_ ||
          std::abs(b.ch[ch] - c.ch[ch]) > 25 * scale_)
        return false;
    return !IsUser(a) && !IsUser(b) && !IsUser(c) && !IsUser(e);
  }

  // Under-white: a colour of all zeros whose intent has neither 0x04 nor 0x10
  // loses the ink at the clear position.
  void UnderWhite(const int* colour, int intent, std::vector<int>& v) const {
    if (!k_.underWhite) return;
    const std::uint32_t clear = out_->clearPosition;
    if (clear >= k_.inkCount || (intent & 0x14) != 0) return;
    for (int ch = 0; ch < channels_; ++ch)
      if (colour[ch] != 0) return;
    v[clear] = 0;
  }

  // Writes value v of ink k at column x of a line, as the output mode allows.
  void Put(int line, std::uint32_t k, std::int64_t x, int v) const {
    if (k_.option == CnvRefOption::WhitePrint) {
      const std::uint32_t type = wp_->type;
      const auto white = static_cast<std::uint32_t>(wp_->white_order);
      if (type > 2) return;
      if (type == 0 && k != white) v = 0;
      if (type == 1 && k == white) v = 0;
    }
    out_->Ink(k, line)[x] = static_cast<std::uint16_t>(wide_ ? v & 0xFFFF : v & 0xFF);
  }
  void PutIntent(int line, std::int64_t x, int intent) const {
    std::uint16_t* row = out_->Intent(line);
    if (row != nullptr) row[x] = static_cast<std::uint16_t>(wide_ ? intent & 0xFFFF : intent & 0xFF);
  }
  bool BothIntentRows() const { return out_->hasIntents; }
  void SetWritingArea(std::int64_t first, std::int64_t end) const {
    out_->writeFirst = static_cast<std::int32_t>(first);
    out_->writeEnd = static_cast<std::int32_t>(end);
  }

  const CnvRefKernel& k_;
  const ColorCvtLutInfo* const* lutInfo_;
  const std::uint32_t* user_;
  const ColorCvtWPrintInfo* wp_;
  CnvRefBand* out_;
  std::int32_t pixelStep_, bytesPerSample_;
  const ColorCvtInputLines* inputLines_;
  const std::uint8_t* const* intentLines_;
  std::int32_t intentStep_;
  int channels_;
  bool wide_;
  int scale_;  // limits of the flat test and smoothing are on the 8-bit scale times this
  std::uint32_t words_;
  bool normalise_;
};

void Model::Normal(std::uint32_t seed, std::uint32_t scale, std::int32_t first, std::int32_t end) {
  const std::int64_t S = scale;
  const std::int64_t xFirst = first * S, xEnd = end * S;
  SetWritingArea(xFirst, xEnd);
  if (xFirst >= xEnd) return;
  const int pixelLog2 = channels_ == 3 ? 0 : 1;
  const int flatLog2 = channels_ == 3 ? 1 : 2;
  // Output column x shows input pixel first + (x - xFirst) / S, read counted from first.
  auto source = [&](std::int64_t x) { return (x - xFirst) / S; };
  const bool intents = BothIntentRows();
  std::uint32_t remembered = FreshOffset(seed);
  bool prevValid = false;
  int prevClass = -1;
  int prevColour[4] = {};
  std::vector<int> prevInk;
  PdMemory pd;
  pd.offset = channels_ == 3 ? 192 : 64;

  for (std::int64_t x = xFirst; x < xEnd; x += 2) {
    // A fresh offset every other block, then the same with its top bit flipped.
    if ((x & 2) == 0) remembered = FreshOffset(seed);
    const std::uint32_t d = (x & 2) == 0 ? remembered : Partner(remembered);
    const bool onePixel = x == xEnd - 1 || source(x) == source(x + 1);
    const Pixel a = Read(0, source(x)), c = Read(1, source(x));
    const Pixel b = onePixel ? a : Read(0, source(x) + 1);
    const Pixel e = onePixel ? c : Read(1, source(x) + 1);
    const Pixel* block[4] = {&a, &b, &c, &e};

    if (!Flat(a, b, c, e)) {
      for (int i = 0; i < 4; ++i) {
        const Pixel& p = *block[i];
        std::vector<int> v = IsUser(p) ? UserInks(p) : Looked(ClassOf(p.intent), p.ch, d, pixelLog2, seed);
        UnderWhite(p.ch, p.intent, v);
        for (std::uint32_t k = 0; k < k_.inkCount; ++k) Put(i / 2, k, x + i % 2, v[k]);
      }
      prevValid = false;
      prevClass = -1;
      pd.valid = false;
      pd.prevClass = -1;
      pd.prevUniform = false;
    } else {
      const int r = static_cast<int>((seed >> 23) & 3);
      int mean[4] = {};
      for (int ch = 0; ch < channels_; ++ch) mean[ch] = (a.ch[ch] + b.ch[ch] + c.ch[ch] + e.ch[ch] + r) >> 2;
      const int cls = ClassOf(a.intent);
      std::vector<int> v = Looked(cls, mean, d, flatLog2, seed);
      if (prevValid && prevClass == cls && Smooths(a.ch, prevColour)) {
        const int r5 = static_cast<int>((seed >> 20) & 1);
        for (std::uint32_t k = 0; k < k_.inkCount; ++k) v[k] = (v[k] + prevInk[k] + r5) >> 1;
      }
      prevInk = v;  // smoothing memory: before the pattern-dither rule
      if (PatternDithers()) {
        bool uniform = true;
        for (int ch = 0; ch < channels_; ++ch)
          uniform = uniform && a.ch[ch] == b.ch[ch] && a.ch[ch] == c.ch[ch] && a.ch[ch] == e.ch[ch];
        PdRule(pd, cls, mean, uniform, v);
        std::copy(a.ch, a.ch + 4, pd.prevColour);
        pd.prevClass = cls;
      }
      UnderWhite(mean, a.intent, v);  // on the rounded means and a's intent
      for (std::uint32_t k = 0; k < k_.inkCount; ++k)
        for (int i = 0; i < 4; ++i) Put(i / 2, k, x + i % 2, v[k]);
      prevValid = true;
      prevClass = cls;
      std::copy(a.ch, a.ch + 4, prevColour);
    }
    if (intents)
      for (int i = 0; i < 4; ++i) PutIntent(i / 2, x + i % 2, block[i]->intent);
    seed = seed * 69069u + 62003u;
  }
}

void Model::Expand(std::uint32_t seed, std::uint32_t scale, std::int32_t first, std::int32_t end) {
  const std::int64_t S = scale;
  SetWritingArea(first * S, end * S);
  if (first >= end) return;
  const int flatLog2 = channels_ == 3 ? 1 : 2;
  std::uint32_t remembered = FreshOffset(seed);
  bool prevValid = false;
  int prevClass = -1;
  int prevColour[4] = {};
  std::vector<int> prevInk;
  PdMemory pd;
  pd.offset = channels_ == 3 ? 192 : 64;
  for (std::int64_t col = first; col < end; ++col) {
    // Only line 0 is read; without an intent plane the intent step is 0.
    const Pixel p = Read(0, col - first);
    const int cls = ClassOf(p.intent);
    for (std::int64_t j = 0; j < S; j += 2) {
      const std::int64_t x = col * S + j;
      if ((x & 2) == 0) remembered = FreshOffset(seed);
      const std::uint32_t d = (x & 2) == 0 ? remembered : Partner(remembered);
      std::vector<int> v = Looked(cls, p.ch, d, flatLog2, seed);
      if (prevValid && prevClass == cls && Smooths(p.ch, prevColour)) {
        const int r = static_cast<int>((seed >> 20) & 1);
        for (std::uint32_t k = 0; k < k_.inkCount; ++k) v[k] = (v[k] + prevInk[k] + r) >> 1;
      }
      prevInk = v;
      if (PatternDithers()) {
        // A block is one pixel: uniform, its colour the pixel's.
        PdRule(pd, cls, p.ch, true, v);
        std::copy(p.ch, p.ch + 4, pd.prevColour);
        pd.prevClass = cls;
      }
      UnderWhite(p.ch, p.intent, v);
      for (std::uint32_t k = 0; k < k_.inkCount; ++k) {
        Put(0, k, x, v[k]);
        Put(0, k, x + 1, v[k]);
      }
      PutIntent(0, x, p.intent);
      PutIntent(0, x + 1, p.intent);
      prevValid = true;
      prevClass = cls;
      std::copy(p.ch, p.ch + 4, prevColour);
      seed = seed * 69069u + 62003u;
    }
  }
}

void Model::Reduce(std::uint32_t seed, std::uint32_t scale, std::int32_t first, std::int32_t end) {
  // 16-bit inks: always the plain truncating mean.
  const std::uint32_t method = wide_ ? 0 : out_->reductionMethod;
  const std::int64_t divisor = static_cast<std::int16_t>(scale >> 16);
  const std::int64_t multiplier = scale & 0xFFFF;
  if (divisor == 0) return;
  const std::int64_t xFirst = first * multiplier / divisor, xEnd = end * multiplier / divisor;
  SetWritingArea(xFirst, xEnd);
  const int pixelLog2 = channels_ == 3 ? 0 : 1;
  const int flatLog2 = channels_ == 3 ? 1 : 2;
  const bool intents = BothIntentRows();
  std::uint32_t remembered = FreshOffset(seed);
  PdMemory pd;
  pd.offset = channels_ == 3 ? 192 : 64;
  for (std::int64_t x = xFirst; x < xEnd; ++x) {
    if ((x & 1) == 0) remembered = FreshOffset(seed);
    const std::uint32_t d = (x & 1) == 0 ? remembered : Partner(remembered);
    // Output column xFirst + j takes input pixels 2j and 2j + 1 of both lines.
    const std::int64_t p = 2 * (x - xFirst);
    const Pixel a = Read(0, p), b = Read(0, p + 1), c = Read(1, p), e = Read(1, p + 1);
    if (!Flat(a, b, c, e)) {
      const Pixel* px[4] = {&a, &b, &c, &e};
      std::vector<int> v[4];
      for (int i = 0; i < 4; ++i) v[i] = Looked(ClassOf(px[i]->intent), px[i]->ch, d, pixelLog2, seed);
      for (std::uint32_t k = 0; k < k_.inkCount; ++k)
        for (int line = 0; line < 2; ++line) {
          const Pixel& left = *px[2 * line];
          const Pixel& right = *px[2 * line + 1];
          const int l = v[2 * line][k], r = v[2 * line + 1][k];
          int value;
          if (method == 0) {
            value = (l + r) / 2;
          } else {
            value = DecodedMean(l, r, lutInfo_[ClassOf(left.intent)]->decodeTable,
                                lutInfo_[ClassOf(right.intent)]->decodeTable,
                                lutInfo_[ClassOf(left.intent)]->encodeTable);
          }
          Put(line, k, x, value);
        }
      pd.valid = false;
      pd.prevClass = -1;
      pd.prevUniform = false;
    } else {
      const int r = static_cast<int>((seed >> 23) & 3);
      int mean[4] = {};
      for (int ch = 0; ch < channels_; ++ch) mean[ch] = (a.ch[ch] + b.ch[ch] + c.ch[ch] + e.ch[ch] + r) >> 2;
      const int cls = ClassOf(a.intent);
      std::vector<int> v = Looked(cls, mean, d, flatLog2, seed);
      if (PatternDithers()) {
        // No smoothing first; the block is remembered by its rounded means.
        bool uniform = true;
        for (int ch = 0; ch < channels_; ++ch)
          uniform = uniform && a.ch[ch] == b.ch[ch] && a.ch[ch] == c.ch[ch] && a.ch[ch] == e.ch[ch];
        PdRule(pd, cls, mean, uniform, v);
        std::copy(mean, mean + 4, pd.prevColour);
        pd.prevClass = cls;
      }
      for (std::uint32_t k = 0; k < k_.inkCount; ++k) {
        Put(0, k, x, v[k]);
        Put(1, k, x, v[k]);
      }
    }
    if (intents) {
      PutIntent(0, x, a.intent);
      PutIntent(1, x, c.intent);
    }
    seed = seed * 69069u + 62003u;
  }
}

}  // namespace

void CnvRef_Convert(const CnvRefKernel& kernel, const ColorCvtLutInfo* const* lutInfo, const void* userTable,
                    CnvRefBand* out, std::uint32_t seed, std::int32_t pixelStep,
                    std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                    const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                    std::int32_t endColumn) {
  // The model reads pixels counted from the first converted column.
  const int channels = static_cast<int>(kernel.dimension);
  const std::uint8_t* planes[8] = {};
  for (int i = 0; i < 2 * channels; ++i)
    planes[i] = inputLines->planes[i] + static_cast<std::int64_t>(firstColumn) * pixelStep * bytesPerSample;
  const ColorCvtInputLines moved{planes};
  // 16-bit inks read intents as wide as the samples.
  const std::int64_t intentBytes = kernel.inkWidth == 2 ? bytesPerSample : 1;
  const std::uint8_t* intents[2] = {intentLines[0] + firstColumn * intentStep * intentBytes,
                                    intentLines[1] + firstColumn * intentStep * intentBytes};
  Model model(kernel, lutInfo, userTable, out, pixelStep, bytesPerSample, &moved, intents, intentStep);
  switch (kernel.walk) {
    case CnvRefWalk::Normal:
      model.Normal(seed, scaleRatio, firstColumn, endColumn);
      break;
    case CnvRefWalk::ExpandH2NxV2:
      model.Expand(seed, scaleRatio, firstColumn, endColumn);
      break;
    case CnvRefWalk::ReduceH:
      model.Reduce(seed, scaleRatio, firstColumn, endColumn);
      break;
  }
}

void CnvRef_Normal3D(std::uint32_t inkCount, CnvRefOption option, const ColorCvtLutInfo* const* lutInfo,
                     const void* userTable, CnvRefBand* out, std::uint32_t seed, std::int32_t pixelStep,
                     std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                     const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                     std::int32_t endColumn) {
  const CnvRefKernel kernel{3, inkCount, CnvRefWalk::Normal, option};
  CnvRef_Convert(kernel, lutInfo, userTable, out, seed, pixelStep, bytesPerSample, scaleRatio, inputLines,
                 intentLines, intentStep, firstColumn, endColumn);
}
