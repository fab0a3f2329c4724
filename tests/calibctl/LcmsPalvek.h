// The calibration front's module calls over Little CMS (a yardstick for the
// suites and benchmarks, never the calibration's own road).
#pragma once
#include "halftone/ycalib/PalvekModule.h"

namespace calibtest {

const PalvekModuleOps* LcmsPalvekModule();

}  // namespace calibtest
