// A platform table that refuses its k-th allocation (and keeps the sizes
// asked for), and the codes that a step answers when each of its allocations
// is refused in turn.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "microweave/platform/ZrfCommon.h"

namespace mwtest {

inline int g_refuse = -1;
inline int g_made = 0;
inline std::vector<std::int32_t> g_sizes;  // of every allocation asked for since Refuse

inline void* RefusingMalloc(std::int32_t n) {
  g_sizes.push_back(n);
  return g_made++ == g_refuse ? nullptr : IRAC_ZRF_malloc(n);
}

// Counts from the next allocation on; the k-th is refused (none for -1).
inline void Refuse(int k) {
  g_refuse = k;
  g_made = 0;
  g_sizes.clear();
}

inline ZRF_COMMON RefusingTable() {
  ZRF_COMMON t = MakeZrfCommon();
  t.Malloc = RefusingMalloc;
  return t;
}

// Runs the step with its first, second, ... allocation through the refusing
// table refused, until a run needs no more; every refusal must answer a code
// and the last run none.
inline std::set<std::int32_t> RefusalCodes(const std::function<std::int32_t()>& step) {
  std::set<std::int32_t> codes;
  for (int k = 0; k < 4000; ++k) {
    Refuse(k);
    const std::int32_t code = step();
    const bool refused = g_made > k;
    Refuse(-1);
    if (!refused) {
      EXPECT_EQ(code, 0) << "run without a refusal";
      return codes;
    }
    EXPECT_NE(code, 0) << "allocation " << k << " refused";
    codes.insert(code);
  }
  ADD_FAILURE() << "no run without a refusal";
  return codes;
}

}  // namespace mwtest
