// CMYK user-colour tables of both builds (the 16-colour ones name a subset of
// the same members); the 16-bit table of the 32-colour build is in
// DispatchTables16B4D.cpp.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T4DUser = User<Dim4D, Ink8, OptUser, kNo, Inks4To16>;
using T4DUser16 = User<Dim4D, Ink8, OptUser, kNo, Inks4To12And16>;
using T16B4DUser16 = User<Dim4D, Ink16, OptUser, kNo, NoInks>;

constexpr CnvDispatchTable kColor4DUserSpec = Describe<T4DUser>("Color4DUserSpecFuncTable");
constexpr CnvDispatchTable kColor4DUserSpec16 = Describe<T4DUser16>("Color4DUserSpecFuncTable");
constexpr CnvDispatchTable kColor16B4DUserSpec16 = Describe<T16B4DUser16>("Color16B4DUserSpecFuncTable");

}  // namespace cnv::dispatch
