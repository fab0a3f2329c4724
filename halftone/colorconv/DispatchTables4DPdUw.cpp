// CMYK tables of the pattern-dither and under-white families.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T4DPd = Pd4D<OptPd>;
using T4DUw = TableFor<Dim4D, Ink8, OptUnderWhite, E_, N_, Dummy, kNo, Inks4To12>::type;
using T4DUwPd = UnderWhitePd4D<OptUnderWhitePd>;

// The older generation's table is described under this same name string, so the name alone doesn't
// tell the two tables apart.
constexpr CnvDispatchTable kColor4DPatternD = Describe<T4DPd>("Color4DPatternDFuncTable");
constexpr CnvDispatchTable kColor4DUnderWhite = Describe<T4DUw>("Color4DUnderWhiteFuncTable");
constexpr CnvDispatchTable kColor4DUnderWhitePatternD = Describe<T4DUwPd>("Color4DUnderWhitePatternDFuncTable");

// Inks 4 to 12 make nine rows; the end row isn't counted.
static_assert(T4DUw::kRows == 9);

}  // namespace cnv::dispatch
