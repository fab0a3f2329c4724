/*
 * The two conversions are inverse factors around one rounding step: 33 gives 337.92 and is
 * returned as 338, which converts back to 33.
 */
#include "render/derived/MdfScale.h"

#include <climits>

namespace {
int TruncateSaturated(double v) {
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}
}  // namespace

int ConvertMdfRatio2Raw(int ratio) { return TruncateSaturated(static_cast<double>(ratio) * 1024.0 / 100.0 + 0.5); }

int ConvertMdfRaw2Ratio(int raw) { return TruncateSaturated(static_cast<double>(raw) * 100.0 / 1024.0 + 0.5); }
