// A print mode in the in-memory parameter store that accepts small RGB,
// CMYK and ink-plane pages: six inks, four of them colour inks.
#pragma once
#include <vector>

#include "testkit/params/FakePrtInfoSet.h"

namespace zr::testkit {

inline const std::vector<int32_t> kFullSet = {201, 202, 203, 204, 218, 219};
inline const std::vector<int32_t> kColorSet = {201, 202, 203, 204};

// Internal identifier the custom per-ink parameters map to in the fake store.
constexpr PARAM_ID kCustomInternal = 1555;

inline void SetupPrintMode(FakePrtInfoSet& p) {
  p.SetInts(786, kFullSet);
  p.SetInts(787, kColorSet);
  p.Declare(789, PRT_KIND_INT_ARRAY);
  p.SetInts(518, kFullSet);
  p.SetInts(519, kColorSet);
  p.Declare(1595, PRT_KIND_INT_ARRAY);
  p.Declare(1596, PRT_KIND_INT_ARRAY);
  p.SetInt(280, 3);
  p.SetInts(284, {100, 101, 102, 201, 202, 203, 204, 218, 219, 220});
  p.SetInt(278, 4);
  p.SetInt(281, 2);
  p.SetInt(279, 4);
  p.SetInt(282, 4);
  p.SetInts(285, {1, -1, 2, -2, 3, -3, 4, -4, 8});
  p.Declare(298, PRT_KIND_INT_ARRAY);
  std::vector<int32_t> counts;
  for (int n = 1; n <= 20; ++n) counts.push_back(n);
  p.SetInts(286, counts);
  p.SetInts(287, {17, 50, 51, 52, 100, 101, 102, 201, 202, 203, 204, 218, 219, 220, 230, 231, 232, 233, 234, 235, 236,
                  237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247});
  p.SetInt(1299, 0);
  p.SetInt(770, 360);
  p.SetInt(791, 1);
  p.SetInt(512, 360);
  p.SetInt(513, 360);
  p.SetIntents({0, 1});
  for (ZRHR_PARAM_ID pub : {624, 625, 626, 627, 700}) p.SetPublic(pub, kCustomInternal);
  p.SetInts(kCustomInternal, {0});
}

}  // namespace zr::testkit
