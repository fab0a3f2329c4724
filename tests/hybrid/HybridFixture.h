// Shared pieces of the hybrid-ED suites: a tiled matrix with an exact-size
// allocation, LUT tables in SML form and the member list of the four tables.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "halftone/hybrid/HybridED.h"
#include "halftone/hybrid/reference/HybridEDReference.h"

namespace hybridfix {

using namespace zr::hte;

struct Matrix {
  std::vector<uint16_t> cells;
  DthMatrix m{};
  // Padding columns of a wide stride hold a value no valid read may see.
  Matrix(uint32_t w, uint32_t h, uint32_t shiftH, uint32_t shiftV, uint32_t stride, std::mt19937& rng)
      : cells(size_t{h} * stride, 0xFFFF) {
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) cells[size_t{r} * stride + c] = static_cast<uint16_t>(rng() % 4096);
    m = DthMatrix{w, h, shiftH, shiftV, cells.data(), stride, 0};
  }
};

struct Lut {
  std::vector<uint32_t> values;
  SmlColorData table{};
  Lut(uint32_t levels, uint32_t dots) : values(size_t{levels} * dots, 0) {
    table.gradNum = levels;
    table.dotNum = dots;
    table.rate = values.data();
  }
};

struct Member {
  const BzhFuncEntry* row;
  ref::HybridMember spec;
};

inline std::vector<Member> AllMembers() {
  struct T {
    const BzhFuncEntry* table;
    int bits;
    bool allEd;
  };
  const T tables[] = {{HybridEDFuncTableOut1bit, 1, false},
                      {HybridEDAllEDOnlyFuncTableOut1bit, 1, true},
                      {HybridEDFuncTableOut2bit, 2, false},
                      {HybridEDAllEDOnlyFuncTableOut2bit, 2, true}};
  std::vector<Member> all;
  for (const T& t : tables)
    for (const BzhFuncEntry* r = t.table; r->layoutKey != 0; ++r)
      all.push_back({r, {t.bits, static_cast<int>(r->dotSet), static_cast<int>(r->layoutKey), t.allEd}});
  return all;
}

// The seeding rule written out: +16 for a set bit, -16 for a clear one, 32
// bits per word, the next word by the linear congruence.
inline std::vector<int32_t> Seeded(uint32_t word, uint32_t entries) {
  std::vector<int32_t> v;
  uint32_t c = word;
  while (v.size() < entries) {
    for (int b = 0; b < 32 && v.size() < entries; ++b) v.push_back((c >> b) & 1 ? 16 : -16);
    c = c * 69069u + 62003u;
  }
  return v;
}

// Table x 256 + level of every entry of a colour's threshold tables that
// differs from the reference's curves. A band seldom meets a level where a
// small change flips a dot, so the engine suites compare the tables whole.
inline std::vector<int> WrongThresholds(const BzhHybridED* h) {
  std::vector<int32_t> ed(512);
  ref::EdThresholds(ed.data());
  std::vector<int> wrong;
  for (int i = 0; h != nullptr && i < 512; ++i)
    if (h->edThresh[i / 256][i % 256] != ed[static_cast<size_t>(i)]) wrong.push_back(i);
  return wrong;
}

}  // namespace hybridfix
