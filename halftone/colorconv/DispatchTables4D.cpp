// CMYK tables of the plain families for both builds: the 16-colour build's
// tables name a subset of the same members, so they are instantiated here
// once. The 16-bit table of the 32-colour build is in DispatchTables16B4D.cpp.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T4D = Plain<Dim4D, Ink8, OptPlain, kNo, Inks4To16>;
using T4D16 = Plain<Dim4D, Ink8, OptPlain, kNo, Inks4To12And16>;
using T16B4D16 = Plain<Dim4D, Ink16, OptPlain, kNo, NoInks>;

constexpr CnvDispatchTable kColor4D = Describe<T4D>("Color4DFuncTable");
constexpr CnvDispatchTable kColor4D16 = Describe<T4D16>("Color4DFuncTable");
constexpr CnvDispatchTable kColor16B4D16 = Describe<T16B4D16>("Color16B4DFuncTable");

static_assert(T4D::kRows == 13);

}  // namespace cnv::dispatch
