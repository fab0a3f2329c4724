// Where the ink-control classes of the older halftone generation differ, as
// constants of the build: that generation's library compiles these sources
// with ZR_HTQ3 set to 1 (its own component, zr_inkctl_q3).
#pragma once
#include "halftone/api/HTIF_Records.h"

struct InkCtlGeneration {
  static constexpr bool kOlder = ZR_HTQ3 != 0;
  // The 1/256-scale table pair (Grad2Amount2 / Amount2Grad2) exists in the
  // current generation only; the older one has the 8-bit accessors instead.
  static constexpr bool kFineTables = !kOlder;
  // The older curve inverse searches over integer denominators of the curve
  // rather than the exact curve.
  static constexpr bool kIntegerInverse = kOlder;
  // The limit on the 12-bit scale is a signed 32-bit value.
  static constexpr bool kSignedLimit = kOlder;
  static constexpr const char* kAssertSource = kOlder ? "source/KD/type3/INKCTRL/DoubleGammaTable"
                                                      : "source/KD/type4/INKCTRL/DoubleGammaTable";
};
