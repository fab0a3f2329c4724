// The host stand-in's stream check: a command stream handed over in pieces
// cut anywhere, decoded on the check's own thread into a grid per colour,
// on a stream written by hand whose dots are worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zrhr-render/StreamCheck.h"

namespace {

using zr::host::StreamCheck;

constexpr int kWidth = 8, kHeight = 3;
const std::vector<std::uint8_t> kStream = {
    0x1B, 0x28, 0x76, 4, 0, 1, 0, 0, 0,                  // feed to raster 1
    0x1B, 0x69, 0x41, 0, 1, 1, 0, 2, 0, 0xC0, 0x01,      // 0x41 raw 1 bit: dots 0, 1; next raster dot 7
    0x1B, 0x28, 0x24, 4, 0, 1, 0, 0, 0,                  // head at dot 1
    0x1B, 0x69, 0x41, 1, 2, 1, 0, 1, 0, 0x00, 0x90,      // 0x41 PackBits 2 bits: dot 1 value 2, dot 2 value 1
    0x1B, 0x69, 0x43, 0, 1, 1, 0, 1, 0, 0x40,            // 0x43: dot 2
    0x1B, 0x28, 0x76, 4, 0, 2, 0, 0, 0,                  // feed to raster 3, below the grid
    0x1B, 0x69, 0x42, 0, 1, 1, 0, 1, 0, 0x80,            // 0x42: dot 1 of raster 3
};

// Hands `stream` over in pieces of `piece` bytes (0: whole) and ends it;
// with `taken`, every other piece as a vector the check takes the bytes of
// (which must be left empty), so that pieces of both kinds follow each other.
void HandOver(StreamCheck& check, const std::vector<std::uint8_t>& stream, size_t piece, bool taken = false) {
  ASSERT_TRUE(check.Start());
  const size_t step = piece == 0 ? stream.size() : piece;
  for (size_t at = 0, k = 0; at < stream.size(); at += step, ++k) {
    const size_t n = std::min(step, stream.size() - at);
    if (taken && k % 2 == 0) {
      std::vector<std::uint8_t> bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                      stream.begin() + static_cast<std::ptrdiff_t>(at + n));
      check.Add(bytes);
      EXPECT_TRUE(bytes.empty());
    } else {
      check.Add(stream.data() + at, n);
    }
  }
  check.Finish();
}

std::vector<std::uint8_t> RowOf(const zr::host::ColourGrid& g, int y) {
  std::vector<std::uint8_t> row(kWidth);
  return g.Values(y, row.data()) ? row : std::vector<std::uint8_t>{};
}

TEST(StreamCheck, PiecesCutAnywhereGiveTheGridsOfTheWholeStream) {
  for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{13}})
    for (bool taken : {false, true}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + (taken ? ", every other one taken" : ""));
      StreamCheck check(kWidth, kHeight);
      HandOver(check, kStream, piece, taken);
      EXPECT_TRUE(check.ok) << check.error;
      EXPECT_EQ(check.bytes(), kStream);
      ASSERT_EQ(check.grids.size(), 3u);
      // 0x41: a second value on dot (1, 1) is a dot of its own.
      const auto& c41 = check.grids.at(0x41);
      EXPECT_EQ(c41.count(), 5u);
      EXPECT_FALSE(c41.OnGrid());
      EXPECT_EQ(RowOf(c41, 0), std::vector<std::uint8_t>{});
      EXPECT_EQ(RowOf(c41, 1), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
      EXPECT_EQ(RowOf(c41, 2), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
      // 0x42: its one dot is below the grid.
      const auto& c42 = check.grids.at(0x42);
      EXPECT_EQ(c42.count(), 1u);
      EXPECT_FALSE(c42.OnGrid());
      for (int y = 0; y < kHeight; ++y) EXPECT_EQ(RowOf(c42, y), std::vector<std::uint8_t>{}) << y;
      const auto& c43 = check.grids.at(0x43);
      EXPECT_EQ(c43.count(), 1u);
      EXPECT_TRUE(c43.OnGrid());
      EXPECT_EQ(RowOf(c43, 1), (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 0, 0}));
    }
}

TEST(StreamCheck, AStreamThatEndsInsideACommandFails) {
  for (size_t piece : {size_t{0}, size_t{1}, size_t{5}}) {
    const std::vector<std::uint8_t> cut(kStream.begin(), kStream.end() - 1);
    StreamCheck check(kWidth, kHeight);
    HandOver(check, cut, piece);
    EXPECT_FALSE(check.ok) << "pieces of " << piece;
    EXPECT_EQ(check.error, "raw line cut") << "pieces of " << piece;
    EXPECT_EQ(check.bytes(), cut);
  }
}

}  // namespace
