#include "halftone/colorconv/reference/ReferenceKernels.h"

#include <cstdlib>
#include <vector>

#include "halftone/colorconv/IntermediateData.h"

namespace {

// Ink k of a LUT entry with 8-bit inks.
int InkOf(const std::uint32_t* entry, std::uint32_t k) {
  static const int kShift[4] = {0, 16, 8, 24};
  return static_cast<int>((entry[k / 4] >> kShift[k % 4]) & 0xFF);
}

struct Pixel {
  int rgb[3];
  int intent;
};

int ClassOf(int intent) { return (intent & 3) == 1 ? 1 : 0; }

}  // namespace

void CnvRef_Normal3D(std::uint32_t inkCount, CnvRefOption option, const ColorCvtLutInfo* const* lutInfo,
                     const void* userTable, IntIntermediateData* interm, std::uint32_t seed, std::int32_t pixelStep,
                     std::int32_t bytesPerSample, std::uint32_t scaleRatio, const ColorCvtInputLines* inputLines,
                     const std::uint8_t* const* intentLines, std::int32_t intentStep, std::int32_t firstColumn,
                     std::int32_t endColumn) {
  const std::uint32_t words = (inkCount + 3) / 4;
  std::vector<std::uint8_t*> ink[2];
  for (std::uint32_t k = 0; k < inkCount; ++k)
    for (int line = 0; line < 2; ++line)
      ink[line].push_back(Int_GetInkQuantityBuf8(interm, static_cast<std::int32_t>(k), line));
  std::uint8_t* intentOut[2] = {Int_GetIntentBuf8(interm, 0), Int_GetIntentBuf8(interm, 1)};
  const std::int64_t S = scaleRatio;
  const std::int64_t xFirst = static_cast<std::int64_t>(firstColumn) * S;
  const std::int64_t xEnd = static_cast<std::int64_t>(endColumn) * S;
  Int_SetWritingArea(interm, static_cast<std::int32_t>(xFirst), static_cast<std::int32_t>(xEnd));
  if (xFirst >= xEnd) return;

  // Input pixel p of a line, read straight from its planes.
  auto pixel = [&](int line, std::int64_t p) {
    Pixel px{};
    for (int ch = 0; ch < 3; ++ch) {
      const std::uint8_t* plane = inputLines->planes[line * 3 + ch];
      const std::int64_t sample = p * pixelStep;
      px.rgb[ch] = bytesPerSample == 2 ? plane[sample * 2 + 1] : plane[sample];
    }
    px.intent = intentLines[line][p * intentStep];
    return px;
  };
  // Output column x shows input pixel firstColumn + (x - xFirst) / S.
  auto source = [&](std::int64_t x) { return firstColumn + (x - xFirst) / S; };
  const std::uint32_t* grid = lutInfo[0]->gridTable;
  auto lookup = [&](int cls, const int rgb[3], std::uint32_t offset) {
    const std::uint32_t r = (grid[rgb[0]] + offset) >> 8;
    const std::uint32_t g = (grid[rgb[1]] + offset) >> 8;
    const std::uint32_t b = (grid[rgb[2]] + offset) >> 8;
    return lutInfo[cls]->lut + ((r << 12) | (g << 6) | b) * words;
  };
  auto isUser = [&](const Pixel& p) { return option == CnvRefOption::UserColour && (p.intent & 4) != 0; };

  std::uint32_t remembered = (seed >> 24) & 0xFE;
  bool prevValid = false;
  int prevClass = -1;
  int prevRgb[3] = {};
  std::vector<int> prevInk(inkCount, 0);

  for (std::int64_t x = xFirst; x < xEnd; x += 2) {
    // A fresh offset every other block, then the same with its top bit flipped.
    if ((x & 2) == 0) remembered = (seed >> 24) & 0xFE;
    const std::uint32_t d = (x & 2) == 0 ? remembered : remembered ^ 0x80;
    const bool onePixel = x == xEnd - 1 || source(x) == source(x + 1);
    const Pixel a = pixel(0, source(x));
    const Pixel c = pixel(1, source(x));
    const Pixel b = onePixel ? a : pixel(0, source(x) + 1);
    const Pixel e = onePixel ? c : pixel(1, source(x) + 1);
    const Pixel* block[4] = {&a, &b, &c, &e};

    bool flat = ClassOf(a.intent) == ClassOf(b.intent) && ClassOf(a.intent) == ClassOf(c.intent) &&
                ClassOf(a.intent) == ClassOf(e.intent);
    for (int ch = 0; ch < 3; ++ch) {
      if (onePixel) {
        flat = flat && std::abs(a.rgb[ch] - c.rgb[ch]) <= 25;
      } else {
        flat = flat && std::abs(a.rgb[ch] - e.rgb[ch]) <= 25 && std::abs(b.rgb[ch] - a.rgb[ch]) <= 25 &&
               std::abs(b.rgb[ch] - c.rgb[ch]) <= 25;
      }
    }
    for (const Pixel* p : block) flat = flat && !isUser(*p);

    if (!flat) {
      for (std::uint32_t k = 0; k < inkCount; ++k) {
        int value[4];
        for (int i = 0; i < 4; ++i) {
          const Pixel& p = *block[i];
          const std::uint32_t* entry =
              isUser(p) ? static_cast<const std::uint32_t*>(userTable) + static_cast<std::uint32_t>(p.rgb[2]) * words
                        : lookup(ClassOf(p.intent), p.rgb, d);
          value[i] = InkOf(entry, k);
        }
        ink[0][k][x] = static_cast<std::uint8_t>(value[0]);
        ink[0][k][x + 1] = static_cast<std::uint8_t>(value[1]);
        ink[1][k][x] = static_cast<std::uint8_t>(value[2]);
        ink[1][k][x + 1] = static_cast<std::uint8_t>(value[3]);
      }
      prevValid = false;
      prevClass = -1;
    } else {
      const int r1 = static_cast<int>((seed >> 23) & 3);
      int mean[3];
      for (int ch = 0; ch < 3; ++ch) mean[ch] = (a.rgb[ch] + b.rgb[ch] + c.rgb[ch] + e.rgb[ch] + r1) >> 2;
      const int cls = ClassOf(a.intent);
      const std::uint32_t h = d >> 1;
      const std::uint32_t* p = lookup(cls, mean, h);
      const std::uint32_t* q = lookup(cls, mean, h + 128);
      const int r2 = static_cast<int>((seed >> 22) & 1);
      const int r3 = static_cast<int>((seed >> 20) & 1);
      const bool smooth = prevValid && prevClass == cls && std::abs(a.rgb[0] - prevRgb[0]) <= 8 &&
                          std::abs(a.rgb[1] - prevRgb[1]) <= 8 && std::abs(a.rgb[2] - prevRgb[2]) <= 20;
      for (std::uint32_t k = 0; k < inkCount; ++k) {
        int v = (InkOf(p, k) + InkOf(q, k) + r2) >> 1;
        if (smooth) v = (v + prevInk[k] + r3) >> 1;
        prevInk[k] = v;
        ink[0][k][x] = static_cast<std::uint8_t>(v);
        ink[0][k][x + 1] = static_cast<std::uint8_t>(v);
        ink[1][k][x] = static_cast<std::uint8_t>(v);
        ink[1][k][x + 1] = static_cast<std::uint8_t>(v);
      }
      prevValid = true;
      prevClass = cls;
      for (int ch = 0; ch < 3; ++ch) prevRgb[ch] = a.rgb[ch];
    }
    if (intentOut[0] != nullptr && intentOut[1] != nullptr) {
      intentOut[0][x] = static_cast<std::uint8_t>(a.intent);
      intentOut[0][x + 1] = static_cast<std::uint8_t>(b.intent);
      intentOut[1][x] = static_cast<std::uint8_t>(c.intent);
      intentOut[1][x + 1] = static_cast<std::uint8_t>(e.intent);
    }
    seed = seed * 69069u + 62003u;
  }
}
