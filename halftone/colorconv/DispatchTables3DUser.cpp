// RGB user-colour tables.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T3DUser = User<Dim3D, Ink8, OptUser, kNo, Inks1And4To16>;
using T16B3DUser = User<Dim3D, Ink16, OptUser, kNo, Inks1And4To16>;
using T3DUserPd = User<Dim3D, Ink8, OptUserPd, kYes, Inks4To12>;

constexpr CnvDispatchTable kColor3DUserSpec = Describe<T3DUser>("Color3DUserSpecFuncTable");
constexpr CnvDispatchTable kColor16B3DUserSpec = Describe<T16B3DUser>("Color16B3DUserSpecFuncTable");
constexpr CnvDispatchTable kColor3DUserSpecPatternD = Describe<T3DUserPd>("Color3DUserSpecPatternDFuncTable");

}  // namespace cnv::dispatch
