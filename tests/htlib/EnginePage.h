// A page of RGB bands as a built halftone library delivers it and as a
// 16-colour engine instance gives it through its own interface: the suites
// that load a library compare the two line by line.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "halftone/engine/qvs8/Qvs8Api.h"

namespace zr::testkit {

// [ink] plane bytes of one line.
using LinePlanes = std::vector<std::vector<uint8_t>>;

// A page of `rows` lines of `inks` planes that prints some dots, but not
// every dot: a page all blank or all inked shows a broken road.
inline void ExpectSomeDotsNotAll(const std::vector<LinePlanes>& got, size_t rows, size_t inks) {
  ASSERT_EQ(got.size(), rows);
  size_t dots = 0;
  for (const auto& line : got)
    for (const auto& plane : line)
      for (uint8_t b : plane) dots += static_cast<size_t>(__builtin_popcount(b));
  EXPECT_GT(dots, 0u) << "the page printed nothing";
  EXPECT_LT(dots, rows * inks * got[0][0].size() * 8) << "the page printed everything";
}

// Appends the lines an output record delivers, each as its ink planes in
// delivery order (and, with `codes`, the ink codes the record names them by).
inline void CollectLines(const HT_DO_OUTPUT_ST& out, std::vector<LinePlanes>& got,
                         std::vector<std::vector<int32_t>>* codes = nullptr) {
  const int32_t line_size = out.bufferHeight > 0 ? out.inkOffset / out.bufferHeight : 0;
  for (int32_t l = 0; l < out.outputLineNum; ++l) {
    LinePlanes planes;
    for (int32_t k = 0; k < out.inkNum; ++k) {
      const uint8_t* p = out.outputData + static_cast<size_t>(k) * out.inkOffset + static_cast<size_t>(l) * line_size;
      planes.emplace_back(p, p + line_size);
    }
    got.push_back(std::move(planes));
    if (codes != nullptr) codes->emplace_back(out.inkCode, out.inkCode + out.inkNum);
  }
}

// The engine's planes of the pixel-interleaved RGB page, halftoned on the
// started page of `engine` two lines at a time: [line][engine plane].
inline std::vector<LinePlanes> EnginePlanes(void* engine, const std::vector<uint8_t>& rgb, int32_t width,
                                            int32_t rows, int32_t inks, size_t line_size) {
  std::vector<LinePlanes> lines;
  const int32_t bpl = width * 3;
  for (int32_t y = 0; y + 1 < rows; y += 2) {
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(2 * inks), std::vector<uint8_t>(line_size, 0));
    std::vector<unsigned char*> table(static_cast<size_t>(2 * inks));
    const void* input[6];
    for (int l = 0; l < 2; ++l) {
      for (int c = 0; c < 3; ++c) input[l * 3 + c] = rgb.data() + (y + l) * bpl + c;
      for (int k = 0; k < inks; ++k) table[static_cast<size_t>(l * inks + k)] = planes[static_cast<size_t>(l * inks + k)].data();
    }
    EXPECT_EQ(QVS_Halftone(engine, table.data(), nullptr, input, nullptr, width, 0, 2, y), 0u);
    for (int l = 0; l < 2; ++l) lines.emplace_back(planes.begin() + l * inks, planes.begin() + (l + 1) * inks);
  }
  return lines;
}

// Each ink's plane of each line `got` has, named by its code, against the
// engine's plane of that ink: the engine's planes stand in the order of the
// printer's inks (`printer`, parameter 786).
inline void ExpectEnginePlanesOfInks(void* engine, const std::vector<uint8_t>& rgb, int32_t width, int32_t rows,
                                     const std::vector<int32_t>& printer, const std::vector<LinePlanes>& got,
                                     const std::vector<std::vector<int32_t>>& codes) {
  ASSERT_EQ(got.size(), static_cast<size_t>(rows));
  ASSERT_EQ(codes.size(), got.size());
  const std::vector<LinePlanes> want =
      EnginePlanes(engine, rgb, width, rows, static_cast<int32_t>(printer.size()), got[0][0].size());
  ASSERT_EQ(want.size(), got.size());
  for (size_t y = 0; y < got.size(); ++y) {
    ASSERT_EQ(codes[y].size(), got[y].size());
    for (size_t k = 0; k < got[y].size(); ++k) {
      const auto at = std::find(printer.begin(), printer.end(), codes[y][k]);
      ASSERT_NE(at, printer.end()) << "line " << y << " names ink " << codes[y][k];
      EXPECT_EQ(got[y][k], want[y][static_cast<size_t>(at - printer.begin())])
          << "line " << y << ", plane " << k << " (ink " << codes[y][k] << ")";
    }
  }
}

// Halftones the pixel-interleaved RGB page on the started page of `engine`,
// two lines at a time, and expects each line to hold the planes `got` has
// for it. The library hands the planes in its out-ink order, the engine in
// its colour order: the comparison is of the sets.
inline void ExpectEnginePlanes(void* engine, const std::vector<uint8_t>& rgb, int32_t width, int32_t rows,
                               int32_t inks, const std::vector<LinePlanes>& got) {
  ASSERT_EQ(got.size(), static_cast<size_t>(rows));
  const std::vector<LinePlanes> lines = EnginePlanes(engine, rgb, width, rows, inks, got[0][0].size());
  for (size_t y = 0; y < lines.size(); ++y) {
    LinePlanes want = lines[y];
    LinePlanes have = got[y];
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want) << "line " << y;
  }
}

}  // namespace zr::testkit
