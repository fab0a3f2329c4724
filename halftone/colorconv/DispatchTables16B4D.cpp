// The 32-colour build's CMYK tables of 16-bit ink quantities, plain and user
// colour. Their members exist only here: a library built without 16-bit ink
// quantities (see DispatchTables.cpp) never links this file.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T16B4D = Plain<Dim4D, Ink16, OptPlain, kNo, Inks4To16>;
using T16B4DUser = User<Dim4D, Ink16, OptUser, kNo, Inks4To16>;

constexpr CnvDispatchTable kColor16B4D = Describe<T16B4D>("Color16B4DFuncTable");
constexpr CnvDispatchTable kColor16B4DUserSpec = Describe<T16B4DUser>("Color16B4DUserSpecFuncTable");

}  // namespace cnv::dispatch
