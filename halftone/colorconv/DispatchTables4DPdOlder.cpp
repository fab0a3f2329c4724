// CMYK pattern-dither tables (plain and under-white) of the older
// generation's 16-colour build: the shapes of the current ones, filled with
// that generation's members.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T4DPdOlder = Pd4D<OptPdOlder>;
using T4DUwPdOlder = UnderWhitePd4D<OptUnderWhitePdOlder>;

constexpr CnvDispatchTable kColor4DPatternDOlder = Describe<T4DPdOlder>("Color4DPatternDFuncTable");
constexpr CnvDispatchTable kColor4DUnderWhitePatternDOlder =
    Describe<T4DUwPdOlder>("Color4DUnderWhitePatternDFuncTable");

}  // namespace cnv::dispatch
