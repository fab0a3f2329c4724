#include "halftone/rsccoder/RscHuffman.h"

#include <utility>

namespace zr::rsc::detail {
namespace {

constexpr int kN = kSymbols;
// Weight of an exhausted queue; every real weight stays far below (a model
// never holds more than 4096 counts).
constexpr std::uint32_t kNone = 32767;
// Depth counters: a tree of 392 leaves is at most 391 deep.
constexpr int kDepthSlots = kN + 1;

// Descending Shell sort with the gaps n/2, n/4, ... 1. Only strictly smaller
// counts move, and the tie order it leaves decides which symbol gets which
// code, so the exact sequence of moves matters.
void SortCounts(CodeScratch& s) {
  int h = kN;
  int h0;
  do {
    h0 = h;
    h = h0 / 2;
    for (int i = h; i < kN; ++i) {
      for (int j = i; j - h >= 0 && s.sorted[j - h] < s.sorted[j]; j -= h) {
        std::swap(s.sorted[j - h], s.sorted[j]);
        std::swap(s.index[j - h], s.index[j]);
      }
    }
  } while (h0 >= 4);
}

// Two-queue Huffman tree over the sorted counts, then the number of leaves at
// each depth. Returns the deepest length or 0 on an inconsistent tree.
int CountLengths(CodeScratch& s, int* bits) {
  int leaf = kN - 1;
  int oldest = 0;  // oldest internal node not yet taken as a child
  for (int k = 0; k < kN - 1; ++k) {
    std::uint32_t w = 0;
    for (int c = 0; c < 2; ++c) {
      const std::uint32_t nodeW = oldest < k ? s.weight[oldest] : kNone;
      const std::uint32_t leafW = leaf >= 0 ? s.sorted[leaf] : kNone;
      if (nodeW < leafW) {
        s.child[k][c] = kN + oldest++;
        w += nodeW;
      } else {
        if (leaf < 0) return 0;
        s.child[k][c] = leaf--;
        w += leafW;
      }
    }
    s.weight[k] = w;
  }
  // Depth-first walk from the root; a node's children lie at its depth + 1.
  std::uint32_t stackNode[kN];
  int stackDepth[kN];
  int top = 0;
  stackNode[top] = kN - 2;
  stackDepth[top++] = 0;
  int deepest = 0;
  while (top > 0) {
    --top;
    const std::uint32_t node = stackNode[top];
    const int depth = stackDepth[top];
    for (int c = 0; c < 2; ++c) {
      const std::uint32_t ch = s.child[node][c];
      if (ch < static_cast<std::uint32_t>(kN)) {
        const int len = depth + 1;
        if (len >= kDepthSlots) return 0;
        ++bits[len];
        if (len > deepest) deepest = len;
      } else {
        if (top >= kN) return 0;
        stackNode[top] = ch - kN;
        stackDepth[top++] = depth + 1;
      }
    }
  }
  return deepest;
}

}  // namespace

bool MakeCode(std::uint32_t* count, std::uint8_t* length, std::uint16_t* code,
              std::uint32_t& counter, CodeScratch& s) {
  for (int i = 0; i < kN; ++i) {
    s.index[i] = static_cast<std::uint16_t>(i);
    s.sorted[i] = count[i];
  }
  SortCounts(s);

  int bits[kDepthSlots] = {};
  int maxLen = CountLengths(s, bits);
  if (maxLen == 0) return false;

  // Limit the lengths to 12 bits: two codes of the longest length make room
  // by taking one code of the longest shorter length one level down.
  while (maxLen > kMaxCodeLength) {
    if (bits[maxLen] == 0) {
      --maxLen;
      continue;
    }
    int j = maxLen - 2;
    while (j > 0 && bits[j] == 0) --j;
    if (j == 0 || bits[maxLen] < 2) return false;
    bits[maxLen] -= 2;
    bits[maxLen - 1] += 1;
    bits[j + 1] += 2;
    bits[j] -= 1;
  }

  // Canonical codes in sorted order, most frequent first and shortest first.
  int len = 1;
  while (len <= kMaxCodeLength && bits[len] == 0) ++len;
  std::uint32_t c = 0;
  int left = bits[len];
  for (int pos = 0; pos < kN; ++pos) {
    while (left == 0) {
      int next = len + 1;
      while (next <= kMaxCodeLength && bits[next] == 0) ++next;
      if (next > kMaxCodeLength) return false;
      c <<= (next - len);
      len = next;
      left = bits[len];
    }
    const int sym = s.index[pos];
    length[sym] = static_cast<std::uint8_t>(len);
    code[sym] = static_cast<std::uint16_t>(c);
    ++c;
    --left;
  }

  for (int i = 0; i < kN; ++i) count[i] = 1;
  counter = kN;
  return true;
}

}  // namespace zr::rsc::detail
