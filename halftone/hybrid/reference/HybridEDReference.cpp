/*
 * Recomputes what a hybrid kernel call writes, output bytes and error line alike, by the plainest
 * route. HybridED copies the error line, then for each pixel looks up the tile threshold, decides
 * the dot, classes the pixel and spreads its error through rows parsed from text. Only after the
 * last pixel are the separate arrays merged back into the caller's line and the codes packed into
 * bytes. EdThresholds builds the 512 diffusion thresholds that HybridED takes as edThresh.
 */
#include "halftone/hybrid/reference/HybridEDReference.h"

#include <sstream>
#include <string>
#include <vector>

namespace zr::hte::ref {
namespace {

// Rows as the filter tables print them: next-line weights ending at x + 1,
// then "|" and the same-line weights from x + 1. Order: flat, mid-tone,
// majority, minority 1, minority 2, minority 3.
const char* const kRows[5][6] = {
    {  // 1x1
     "4 6 8 0|8 3", "1 2 3 6 2|8 4 3 3", "1 2 3 6 2|8 4 3 3", "1 1 1 1 2 4 4 4|4 4 2 2 1 1",
     "1 1 1 2 2 2 2 4 1|4 3 3 2 2 1 1", "1 1 1 1 1 1 1 1 1 2 2 0|2 2 2 2 2 2 2 2 1 1"},
    {  // 2x1
     "2 2 3 4 4 3|4 3 2 2", "3 3 3 3 4 3|4 3 3 3", "2 2 4 4 4 2|4 4 4 2",
     "1 1 1 1 1 1 2 2 2 2 2 2|2 2 2 2 1 1 1 1 1 1", "1 1 1 1 1 1 1 1 1 1 2 2 2 2|2 2 1 1 1 1 1 1 1 1 1 1",
     "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0|1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"},
    {  // 4x1
     "1 2 4 2|8 4 4 4", "1 1 1 4 7 2|6 4 4 2", "2 2 6 2|8 4 4 4", "1 1 1 1 1 1 1 1 1 2 4 3|4 2 1 1 1 1 1 1 1 1",
     "1 1 1 1 1 1 1 1 1 1 2 3 2|3 2 1 1 1 1 1 1 1 1 1 1",
     "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0|1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"},
    {  // 1x2
     "4 4 8 4|5 4", "1 2 4 8 4|8 4 1", "1 8 8 2|8 4 1", "2 2 4 8 4|8 2 1 1", "1 1 2 2 8 2|8 4 2 1 1",
     "1 1 1 1 1 2 2 3 3 3|3 3 2 1 1 1 1 1"},
    {  // 1x1, all-ED section
     "4 6 8 0|8 3", "1 2 4 8 4|8 4 1", "3 4 8 0|8 4 4 1", "1 1 2 4 6 4|6 5 2 1", "1 1 1 2 2 3 6 2|6 2 2 2 1 1",
     "1 1 1 1 1 2 2 2 2 3 2|3 2 2 1 1 1 1 1 1"},
};

// Offset is relative to the pixel being spread, weight is in 1/32.
struct Term {
  int offset, weight;
};
struct Row {
  std::vector<Term> next, same;
};

// The last next-line weight belongs to x + 1, so the count fixes the first offset: "4 6 8 0" has
// four weights, left is -2, and they land on -2, -1, 0 and 1.
Row Parse(const char* text) {
  const std::string s(text);
  const size_t bar = s.find('|');
  std::vector<int> n, m;
  std::istringstream a(s.substr(0, bar)), b(s.substr(bar + 1));
  for (int v; a >> v;) n.push_back(v);
  for (int v; b >> v;) m.push_back(v);
  Row r;
  const int left = 2 - static_cast<int>(n.size());
  for (size_t i = 0; i < n.size(); ++i) r.next.push_back({left + static_cast<int>(i), n[i]});
  for (size_t j = 0; j < m.size(); ++j) r.same.push_back({1 + static_cast<int>(j), m[j]});
  return r;
}

// w/32 of e, one arithmetic shift per set bit of w.
int32_t Share(int32_t e, int w) {
  // Each shift rounds down by itself, so the sum can fall below e * w / 32: e = 31 with w = 3
  // gives 1 + 0 = 1, while 93 / 32 truncates to 2. A single multiplication would therefore drift
  // from BzhTerm.
  int32_t sum = 0;
  if (w & 8) sum += e >> 2;
  if (w & 4) sum += e >> 3;
  if (w & 2) sum += e >> 4;
  if (w & 1) sum += e >> 5;
  return sum;
}

// The remainder takes the sign of a in C++, so a negative position is lifted back into 0..m - 1:
// Mod(-3, 16) is 13.
int64_t Mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

// Positions in ink, intent and err are absolute pixel indices. err must be readable and writable
// from start - 30 to start + width + 29, and width must not be negative.
void HybridED(const HybridMember& mb, uint8_t* out, const uint8_t* ink, const uint8_t* intent, int32_t* err,
              const uint32_t* const* lut, const DthMatrix* matrix, const DthOffset* offset, const int32_t* edThresh,
              int32_t start, int32_t width, uint32_t nozzle) {
  const int perByte = 8 / mb.bits;
  const int filter = mb.layoutKey == 1 ? (mb.allEdOnly ? 4 : 0) : mb.layoutKey == 2 ? 1 : mb.layoutKey == 3 ? 2 : 3;
  const int32_t end = start + width;
  // First pixel of the byte that holds start: with 8 pixels per byte, start 13 gives 8. The tile
  // position is taken there, as in the kernel.
  const int32_t a = start / perByte * perByte;

  // Tile position of pixel a; later pixels walk along the tiled row.
  const int64_t W = matrix->sizeH, H = matrix->sizeV;
  const int64_t X = int64_t{a} + static_cast<int32_t>(offset->offsetH);
  const int64_t Y = int64_t{static_cast<int32_t>(nozzle)} + static_cast<int32_t>(offset->offsetV);
  // Y / H counts whole tiles down, each moving the column by shiftH; X / W counts tiles across,
  // each moving the row by shiftV.
  const int64_t col0 = Mod((Y / H) * matrix->shiftH + X, W);
  const int64_t row0 = Mod((X / W) * matrix->shiftV + Y, H);

  // Every entry the call may touch, relative to `base`.
  const int32_t base = start - 30;
  const size_t n = static_cast<size_t>(width) + 60;
  // cur collects same-line error on top of the incoming line, next collects next-line error from
  // zero, and far repeats only the same-line shares at offset 3 or more. before keeps the incoming
  // values for the final merge.
  std::vector<int32_t> before(n), cur(n), next(n, 0), far(n, 0);
  for (size_t i = 0; i < n; ++i) before[i] = cur[i] = err[base + static_cast<int32_t>(i)];
  auto at = [&](std::vector<int32_t>& v, int32_t pos) -> int32_t& { return v[static_cast<size_t>(pos - base)]; };

  std::vector<int> codes(static_cast<size_t>(width), 0);
  for (int32_t x = start; x < end; ++x) {
    const int64_t p = col0 + (x - a);
    // With W = 16 and col0 = 14, the pixel at a + 5 has p = 19: one tile crossed, so the row moves
    // by shiftV once and the column is 3.
    const int64_t row = Mod(row0 + int64_t{matrix->shiftV} * (p / W), H);
    const uint32_t t = matrix->thresh[row * matrix->rowStride + p % W];

    const bool second = intent != nullptr && (intent[x] & 0x40) != 0;
    const uint32_t* table = lut[second ? 1 : 0];
    const uint32_t q = ink[x];
    const uint32_t v = mb.bits == 1 ? table[q] : table[3 * q + mb.dotSet];
    // Values below 8 count as no ink. 4080 becomes 16320, exactly the error one dot removes.
    const int32_t amount = v < 8 ? 0 : static_cast<int32_t>(4 * v);
    const int32_t total = at(cur, x) + amount;
    const int level = (amount + 32) / 64;

    int code = 0;
    if (mb.bits == 1) {
      // The kernel reads the same strict comparison from bit 12 of th - v, which agrees while both
      // values stay below 4096.
      const int screen = v > t ? 1 : 0;
      code = edThresh[screen * 256 + level] < total ? 1 : 0;
    } else {
      int votes = 0;
      if (q != 0)
        for (int k = 0; k < 3; ++k) votes += table[3 * q + k] > t ? 1 : 0;
      const int diffused = mb.dotSet + 1;
      // More votes than the diffused dot's code print at once, without a threshold test. With
      // dotSet 0, two votes give code 2, one vote tests against table 1, and none against table 0.
      // With dotSet 2 the three votes can at most equal the diffused code 3.
      if (votes > diffused) {
        code = votes;
      } else {
        const int tab = votes == diffused ? 1 : 0;
        code = edThresh[tab * 256 + level] < total ? diffused : 0;
      }
    }
    const bool placed = code != 0;
    // A dot of whatever size takes the full 16320: a total of 5000 with a dot leaves -11320.
    const int32_t e = placed ? total - 16320 : total;

    const bool darkSide = amount >= 8192;
    // Distance to the nearer end of the range. The order of tests matters: amount 300 without a
    // dot is class 2, since placed equals darkSide, and with a dot it is class 4; from 577 up the
    // dot no longer counts.
    const int32_t distance = darkSide ? 16320 - amount : amount;
    int cls;
    if (distance == 0) cls = 0;
    else if (distance >= 577) cls = 1;
    else if (placed == darkSide) cls = 2;
    else if (distance >= 321) cls = 3;
    else if (distance >= 129) cls = 4;
    else cls = 5;

    static const std::vector<std::vector<Row>> rows = [] {
      std::vector<std::vector<Row>> all(5);
      for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 6; ++c) all[f].push_back(Parse(kRows[f][c]));
      return all;
    }();
    const Row& r = rows[filter][cls];
    for (const Term& k : r.next)
      if (x + k.offset < end) at(next, x + k.offset) += Share(e, k.weight);
    for (const Term& k : r.same) {
      at(cur, x + k.offset) += Share(e, k.weight);
      // The kernel adds these shares straight into the line, so they outlive the call, while
      // offsets 1 and 2 live in its window and are lost past the end.
      if (k.offset >= 3) at(far, x + k.offset) += Share(e, k.weight);
    }
    codes[static_cast<size_t>(x - start)] = code;
  }

  for (size_t i = 0; i < n; ++i) {
    const int32_t y = base + static_cast<int32_t>(i);
    // With start 40 and width 8, entries below 37 gain next-line error, 37 to 47 are replaced by
    // it, and from 48 on the incoming values stay and gain only the far shares.
    if (y < start - 3) err[y] = before[i] + next[i];
    else if (y < end) err[y] = next[i];
    else err[y] = before[i] + far[i];
  }

  // Comes after the merge because an empty run still zeroes the three error entries before start.
  if (width == 0) {
    out[start / perByte] = 0;
    return;
  }
  for (int32_t byte = a / perByte; byte <= (end - 1) / perByte; ++byte) {
    int value = 0;
    for (int j = 0; j < perByte; ++j) {
      const int32_t x = byte * perByte + j;
      // Pixels of the first and last byte outside the run come out as 0, so whole bytes are
      // overwritten. The leftmost pixel ends up in the highest bits.
      const int c = (x >= start && x < end) ? codes[static_cast<size_t>(x - start)] : 0;
      value = (value << mb.bits) | c;
    }
    out[byte] = static_cast<uint8_t>(value);
  }
}

void EdThresholds(int32_t out[512]) {
  // Knot levels, shared by both curves, and each curve's values there.
  static const int kLevel[] = {0, 1, 16, 126, 127, 160, 192, 200, 224, 245, 254, 255};
  static const int kValue[2][12] = {{255, 0, 16, 159, 160, 203, 245, 255, 199, 214, 239, 0},
                                    {-255, -255, -255, -255, -255, -255, -127, -95, 0, 0, 0, 0}};
  for (int t = 0; t < 2; ++t) {
    for (int x = 0; x < 256; ++x) {
      // Starting at 1 keeps k - 1 valid for level 0, and the last knot, 255, stops the search.
      int k = 1;
      while (kLevel[k] < x) ++k;  // first knot at or above x, never the first
      const long lo = kLevel[k - 1], hi = kLevel[k], span = hi - lo;
      const long weighted = kValue[t][k - 1] * (hi - x) + kValue[t][k] * (x - lo);
      // Nearest integer of weighted / span, halves away from zero; C++
      // division truncates toward zero, so move by half a span first.
      const long half = span / 2;
      // Level 212 of table 1 lies midway between knots 200 and 224: weighted is -95 * 12 = -1140,
      // (1140 + 12) / 24 is 48, and the entry becomes -48 * 64 = -3072.
      const long nearest = weighted > 0 ? (weighted + half) / span : -((-weighted + half) / span);
      out[256 * t + x] = static_cast<int32_t>(nearest * 64);
    }
  }
}

}  // namespace zr::hte::ref
