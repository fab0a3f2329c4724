// CMYK user-colour tables of the pattern-dither and under-white families.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T4DUserPd = UserPd4D<OptUserPd>;
using T4DUserUw = User<Dim4D, Ink8, OptUserUnderWhite, kNo, Inks4To12>;
using T4DUserUwPd = UserPd4D<OptUserUnderWhitePd>;

// The older build replaces this table and the under-white one below.
constexpr CnvDispatchTable kColor4DUserSpecPatternD = Describe<T4DUserPd>("Color4DUserSpecPatternDFuncTable");
// One table serves all three builds: its ink list stops at 12, so there are no rows for 13 to 15
// inks to drop.
constexpr CnvDispatchTable kColor4DUserSpecUnderWhite = Describe<T4DUserUw>("Color4DUserSpecUnderWhiteFuncTable");
constexpr CnvDispatchTable kColor4DUserSpecUnderWhitePatternD =
    Describe<T4DUserUwPd>("Color4DUserSpecUnderWhitePatternDFuncTable");

}  // namespace cnv::dispatch
