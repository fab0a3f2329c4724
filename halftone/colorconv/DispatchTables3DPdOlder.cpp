// RGB pattern-dither tables of the older generation's 16-colour build: the
// shapes of the current ones, filled with that generation's members.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T3DPdOlder = Pd3D<OptPdOlder>;
using T3DUserPdOlder = UserPd3D<OptUserPdOlder>;

constexpr CnvDispatchTable kColor3DPatternDOlder = Describe<T3DPdOlder>("Color3DPatternDFuncTable");
constexpr CnvDispatchTable kColor3DUserSpecPatternDOlder =
    Describe<T3DUserPdOlder>("Color3DUserSpecPatternDFuncTable");

}  // namespace cnv::dispatch
