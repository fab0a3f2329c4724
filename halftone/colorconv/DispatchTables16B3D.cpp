// The 32-colour build's RGB tables of 16-bit ink quantities, plain and user
// colour. Their members exist only here: a library built without 16-bit ink
// quantities (see DispatchTables.cpp) never links this file.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T16B3D = Plain<Dim3D, Ink16, OptPlain, kNo, Inks1And4To16>;
using T16B3DUser = User<Dim3D, Ink16, OptUser, kNo, Inks1And4To16>;

constexpr CnvDispatchTable kColor16B3D = Describe<T16B3D>("Color16B3DFuncTable");
constexpr CnvDispatchTable kColor16B3DUserSpec = Describe<T16B3DUser>("Color16B3DUserSpecFuncTable");

}  // namespace cnv::dispatch
