// Intermediate buffers and per-line seeds.
#include <gtest/gtest.h>

#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/reference/CnvFixtures.h"

namespace {

using cnvfix::Heap;

// The length is counted in elements: width plus one, rounded up to a multiple of 8 bytes. Width 16
// needs 17 elements, which gives 24 at one byte each and 20 at two bytes each. Width 7 just fits
// in 8, while width 8 already needs 16.
TEST(IntermediateData, LineLengthLeavesASpareColumn) {
  const struct {
    std::int32_t width, elementSize, length;
  } cases[] = {{20, 1, 24}, {16, 1, 24}, {16, 2, 20}, {1, 1, 8}, {7, 1, 8}, {8, 1, 16}, {3, 2, 4}, {4, 2, 8}};
  for (const auto& c : cases) {
    Heap heap;
    IntIntermediateData* d = Int_CreateIntermediateData(2, c.width, c.elementSize, 0, nullptr, 0, 0, heap.port());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Int_Get1Color1LinePixelSize(d), c.length) << c.width << "/" << c.elementSize;
    EXPECT_EQ(Int_GetInkElementSize(d), static_cast<std::uint32_t>(c.elementSize));
  }
}

// Each case spoils one argument. The two huge widths are positive, but the line length no longer
// fits a signed 32-bit integer: 0x7FFFFFFF overflows on adding the spare column, and 0x7FFFFFFD
// only when its 0x7FFFFFFE elements are rounded up to a multiple of 4.
TEST(IntermediateData, CreationRefusesBadArguments) {
  const struct {
    std::int32_t inks, width, elementSize, intent;
  } cases[] = {{0, 10, 1, 0},  {33, 10, 1, 0}, {-1, 10, 1, 0}, {4, 0, 1, 0},         {4, -5, 1, 0},
               {4, 10, 0, 0},  {4, 10, 3, 0},  {4, 10, 1, 2},  {4, 0x7FFFFFFF, 1, 0}, {4, 0x7FFFFFFD, 2, 0}};
  for (const auto& c : cases) {
    Heap heap;
    EXPECT_EQ(Int_CreateIntermediateData(c.inks, c.width, c.elementSize, c.intent, nullptr, 0, 0, heap.port()),
              nullptr)
        << c.inks << " " << c.width << " " << c.elementSize << " " << c.intent;
  }
  Heap failing(1);  // the record is allocated, its buffer is not
  EXPECT_EQ(Int_CreateIntermediateData(4, 10, 1, 0, nullptr, 0, 0, failing.port()), nullptr);
  EXPECT_EQ(Int_CreateIntermediateData(4, 10, 1, 0, nullptr, 0, 0, nullptr), nullptr);
}

TEST(IntermediateData, BuffersAreDistinctZeroedAndSized) {
  Heap heap;
  // The flag at index 3 is set although only three inks are created, so the 0 read back for ink 3
  // below comes from the bound and not from the data.
  const std::uint32_t off[32] = {0, 1, 0, 1};
  IntIntermediateData* d = Int_CreateIntermediateData(3, 20, 1, 1, off, 2, 1, heap.port());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Int_GetInkNum(d), 3);
  EXPECT_EQ(Int_GetIntermClearPos(d), 2u);
  EXPECT_EQ(Int_GetImageNormalizeFlag(d), 1u);
  EXPECT_EQ(Int_GetInkDirectInkOffFlag(d, 1), 1u);
  EXPECT_EQ(Int_GetInkDirectInkOffFlag(d, 3), 0u);  // beyond the ink count
  // Slots 0 to 5 hold ink k, line l at k * 2 + l, and slots 6 and 7 the intent lines. This is also
  // the expected order in memory.
  std::uint8_t* lines[8] = {};
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 2; ++l) lines[k * 2 + l] = Int_GetInkQuantityBuf8(d, k, l);
  lines[6] = Int_GetIntentBuf8(d, 0);
  lines[7] = Int_GetIntentBuf8(d, 1);
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(lines[i], nullptr);
    // Covers all 24 elements of the line, including those beyond the width of 20.
    for (int x = 0; x < 24; ++x) EXPECT_EQ(lines[i][x], 0);
    if (i > 0) {
      // Neighbours lie exactly one line length apart, so the eight lines form one run without
      // overlap.
      EXPECT_EQ(lines[i] - lines[i - 1], 24);
    }
  }
  EXPECT_EQ(Int_GetInkQuantityBuf16(d, 0, 0), nullptr);  // other element size
  EXPECT_EQ(Int_GetInkQuantityBuf8(d, 3, 0), nullptr);
  EXPECT_EQ(Int_GetInkQuantityBuf8(d, -1, 0), nullptr);
  EXPECT_EQ(Int_GetInkQuantityBuf8(d, 0, 2), nullptr);
  EXPECT_EQ(Int_GetIntentBuf8(d, 2), nullptr);
  EXPECT_EQ(Int_GetIntentBuf16(d, 0), nullptr);
  EXPECT_EQ(Int_GetInkQuantityBuf(d, 2, 1), lines[5]);
  EXPECT_EQ(Int_GetIntentBuf(d, 1), lines[7]);
}

TEST(IntermediateData, VerticalExpansionHandsOutLineZero) {
  Heap heap;
  IntIntermediateData* d = Int_CreateIntermediateData(2, 10, 2, 1, nullptr, 0, 0, heap.port());
  // Taken before expansion is switched on, to compare with the address handed out after it is
  // switched off.
  std::uint16_t* line1 = Int_GetInkQuantityBuf16(d, 1, 1);
  EXPECT_EQ(Int_SetVExpansion(d, 2), 1);
  EXPECT_EQ(Int_SetVExpansion(d, 1), 0);
  EXPECT_EQ(Int_GetInkQuantityBuf16(d, 1, 1), Int_GetInkQuantityBuf16(d, 1, 0));
  EXPECT_EQ(Int_GetIntentBuf16(d, 1), Int_GetIntentBuf16(d, 0));
  EXPECT_EQ(Int_SetVExpansion(d, 0), 0);
  // Switching it off brings back the old address, so the mode only redirects the getters.
  EXPECT_EQ(Int_GetInkQuantityBuf16(d, 1, 1), line1);
  EXPECT_EQ(Int_SetVExpansion(nullptr, 0), 1);
}

TEST(IntermediateData, WritingAreaStaysInsideTheLine) {
  Heap heap;
  IntIntermediateData* d = Int_CreateIntermediateData(1, 20, 1, 0, nullptr, 0, 0, heap.port());
  std::int32_t first = -1, count = -1;
  // The end is exclusive and may reach the padded line length of 24, not just the width of 20. The
  // area is read back as a start and a count: 24 - 3 = 21.
  EXPECT_EQ(Int_SetWritingArea(d, 3, 24), 0);
  EXPECT_EQ(Int_GetWrittenArea(d, &first, &count), 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(count, 21);
  EXPECT_EQ(Int_SetWritingArea(d, 3, 25), 1);
  EXPECT_EQ(Int_SetWritingArea(d, -1, 5), 1);
  // An end before the start is refused too.
  EXPECT_EQ(Int_SetWritingArea(d, 6, 5), 1);
  EXPECT_EQ(Int_GetWrittenArea(d, &first, &count), 0);
  EXPECT_EQ(first, 3);  // refusals store nothing
  EXPECT_EQ(Int_GetWrittenArea(d, nullptr, &count), 1);
}

TEST(IntermediateData, ValidInputAndReductionMethod) {
  Heap heap;
  IntIntermediateData* d8 = Int_CreateIntermediateData(2, 10, 1, 0, nullptr, 0, 0, heap.port());
  IntIntermediateData* d16 = Int_CreateIntermediateData(2, 10, 2, 0, nullptr, 0, 0, heap.port());
  const int sample = 0;
  // One entry per ink; the null marks ink 1 as having no input, and its getter then returns null.
  const void* lines[2] = {&sample, nullptr};
  EXPECT_EQ(Int_SetValidInput(d8, lines, 1), 0);
  EXPECT_NE(Int_GetInkQuantityBuf8(d8, 0, 0), nullptr);
  EXPECT_EQ(Int_GetInkQuantityBuf8(d8, 1, 0), nullptr);
  EXPECT_EQ(Int_GetInkQuantityBuf8(d8, 0, 1), nullptr);  // one line: line 1 cleared
  // A record holds two lines per ink, so a count of 3 is refused.
  EXPECT_EQ(Int_SetValidInput(d8, lines, 3), 1);

  EXPECT_EQ(Int_GetReductionMethod(d8), 0u);
  EXPECT_EQ(Int_SetReductionMethod(d8, 0xFFFFFFFFu), 1);
  EXPECT_EQ(Int_SetReductionMethod(d8, 1), 0);
  EXPECT_EQ(Int_GetReductionMethod(d8), 1u);
  EXPECT_EQ(Int_SetReductionMethod(d8, 0), 0);
  EXPECT_EQ(Int_GetReductionMethod(d8), 0u);
  // The call reports success, yet the value read back for 16-bit elements stays 1.
  EXPECT_EQ(Int_SetReductionMethod(d16, 0), 0);
  EXPECT_EQ(Int_GetReductionMethod(d16), 1u);  // 16-bit data always takes the decoded mean
}

TEST(IntermediateData, NullHandleFallbacks) {
  EXPECT_EQ(Int_Get1Color1LinePixelSize(nullptr), 0);
  // This fallback is all ones, unlike the zeros and nulls of the other getters, so a test for zero
  // would miss a null handle.
  EXPECT_EQ(Int_GetInkElementSize(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(Int_GetInkNum(nullptr), 0);
  EXPECT_EQ(Int_GetIntermClearPos(nullptr), 0u);
  EXPECT_EQ(Int_GetReductionMethod(nullptr), 0u);
  EXPECT_EQ(Int_GetImageNormalizeFlag(nullptr), 0u);
  EXPECT_EQ(Int_GetInkQuantityBuf(nullptr, 0, 0), nullptr);
  EXPECT_EQ(Int_GetIntentBuf(nullptr, 0), nullptr);
}

// The seed formula, computed independently in 64-bit arithmetic.
std::uint32_t ExpectedSeed(std::uint64_t n) {
  // Each product is cut back to 32 bits with this mask, which reproduces unsigned 32-bit
  // wrap-around without relying on it.
  const std::uint64_t m = 0xFFFFFFFFull;
  const std::uint64_t q3 = n / 3, q9 = n / 9, a = (n + q3 + 1) & m;
  const std::uint64_t s0 = (a * 0xC02BB292ull) & m;
  const std::uint64_t s2 = ((n + 1) * 0x3A439ADFull) & m;
  const std::uint64_t left = (((s0 >> 31) | (((q9 + q3) * 0xD8417564ull) & m)) + 0xD8417564ull) & m;
  const std::uint64_t right = (s2 >> 31) | ((a * 0x306E5B2Aull) & m);
  return static_cast<std::uint32_t>(left ^ right);
}

TEST(RandomNumber, LineZeroAndTheFormula) {
  Heap heap;
  RdmRandNum* r = Rdm_CreateRandNum(heap.port());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Rdm_GetRandNum(r, 0), 0xE82F2E4Fu);
  EXPECT_EQ(r->word[0], 0xC02BB292u);
  EXPECT_EQ(r->word[1], 0x18372D95u);
  EXPECT_EQ(r->word[2], 0x3A439ADFu);
  // The last word keeps the seed that was just returned.
  EXPECT_EQ(r->word[3], 0xE82F2E4Fu);
  // The values sit on both sides of a step in n / 3 and n / 9, and the last one makes n + 1 wrap
  // to 0 in 32 bits.
  for (std::uint32_t n : {1u, 2u, 3u, 8u, 9u, 1000u, 65535u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    EXPECT_EQ(Rdm_GetRandNum(r, n), ExpectedSeed(n)) << n;
}

TEST(RandomNumber, DependsOnTheLineAlone) {
  Heap heap;
  RdmRandNum* r = Rdm_CreateRandNum(heap.port());
  const std::uint32_t first = Rdm_GetRandNum(r, 77);
  Rdm_GetRandNum(r, 5);
  EXPECT_EQ(Rdm_GetRandNum(r, 77), first);
  EXPECT_EQ(Rdm_GetRandNum(nullptr, 77), 0u);
  EXPECT_EQ(Rdm_CreateRandNum(nullptr), nullptr);
  // No allocation succeeds here, so creation must return null.
  Heap failing(0);
  EXPECT_EQ(Rdm_CreateRandNum(failing.port()), nullptr);
}

}  // namespace
