// RGB user-colour tables of both builds (the 16-colour ones name a subset of
// the same members); the 16-bit table of the 32-colour build is in
// DispatchTables16B3D.cpp.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T3DUser = User<Dim3D, Ink8, OptUser, kNo, Inks1And4To16>;
using T3DUserPd = UserPd3D<OptUserPd>;
using T3DUser16 = User<Dim3D, Ink8, OptUser, kNo, Inks1And4To12And16>;
using T16B3DUser16 = User<Dim3D, Ink16, OptUser, kNo, NoInks>;

constexpr CnvDispatchTable kColor3DUserSpec = Describe<T3DUser>("Color3DUserSpecFuncTable");
constexpr CnvDispatchTable kColor3DUserSpecPatternD = Describe<T3DUserPd>("Color3DUserSpecPatternDFuncTable");
constexpr CnvDispatchTable kColor3DUserSpec16 = Describe<T3DUser16>("Color3DUserSpecFuncTable");
constexpr CnvDispatchTable kColor16B3DUserSpec16 = Describe<T16B3DUser16>("Color16B3DUserSpecFuncTable");

}  // namespace cnv::dispatch
