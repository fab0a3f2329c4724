// RH data built over a band job kit, shared by the RH suites.
#pragma once
#include <gtest/gtest.h>

#include "halftone/engine/RhData.h"
#include "testkit/engine/BandJobKit.h"

namespace zr::hte {

// Builds the RH data the engine makes for `kit`'s job into `rh`; a kit that
// did not build or no RH data fails the calling test.
inline void BuildRh(testkit::BandJobKit& kit, RhData*& rh) {
  ASSERT_TRUE(kit.ok());
  rh = Rhm_CreateRHData<CprBuild>(&kit.data, kit.htc, &kit.halftone, &kit.job, kit.colours, kit.mem);
  ASSERT_NE(rh, nullptr);
}

}  // namespace zr::hte
