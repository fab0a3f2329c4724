// The print-mode values the microweave library reads for the testkit's small
// single-head model at 720 dpi (simple-transform path), one bit a dot.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace zr::testkit::mw {

inline std::vector<std::pair<int, std::vector<std::int32_t>>> SimpleModelValues() {
  std::vector<std::pair<int, std::vector<std::int32_t>>> v = {
      {770, {720}}, {771, {720}}, {512, {720}}, {513, {720}}, {515, {0}}, {528, {0}},
      {774, {0}},   {1568, {1}},  {791, {1}},   {2305, {5}},
  };
  for (int id : {2318, 2319, 2320, 2324, 2325, 2327, 2329, 2330, 2331, 2332, 2333, 2334, 2335, 2336, 2339})
    v.push_back({id, {id == 2318 ? 2880 : 0, 0}});
  return v;
}

}  // namespace zr::testkit::mw
