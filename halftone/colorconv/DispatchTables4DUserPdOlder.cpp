// CMYK user-colour pattern-dither tables (plain and under-white) of the older
// generation's 16-colour build: the shapes of the current ones, filled with
// that generation's members.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T4DUserPdOlder = UserPd4D<OptUserPdOlder>;
using T4DUserUwPdOlder = UserPd4D<OptUserUnderWhitePdOlder>;

constexpr CnvDispatchTable kColor4DUserSpecPatternDOlder =
    Describe<T4DUserPdOlder>("Color4DUserSpecPatternDFuncTable");
constexpr CnvDispatchTable kColor4DUserSpecUnderWhitePatternDOlder =
    Describe<T4DUserUwPdOlder>("Color4DUserSpecUnderWhitePatternDFuncTable");

}  // namespace cnv::dispatch
