// RGB tables of the plain families for both builds (the 16-colour ones name
// a subset of the same members); the 16-bit table of the 32-colour build is
// in DispatchTables16B3D.cpp.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T3D = Plain<Dim3D, Ink8, OptPlain, kNo, Inks1And4To16>;
using T3D16 = Plain<Dim3D, Ink8, OptPlain, kNo, Inks1And4To12And16>;
using T16B3D16 = Plain<Dim3D, Ink16, OptPlain, kNo, NoInks>;

constexpr CnvDispatchTable kColor3D = Describe<T3D>("Color3DFuncTable");
constexpr CnvDispatchTable kColor3D16 = Describe<T3D16>("Color3DFuncTable");
constexpr CnvDispatchTable kColor16B3D16 = Describe<T16B3D16>("Color16B3DFuncTable");

static_assert(T3D::kRows == 14);
static_assert(T3D::kRowData[T3D::kRows].inkCount == kCnvTableEnd);
static_assert(T16B3D16::kRows == 0 && T16B3D16::kRowData[0].inkCount == kCnvTableEnd);

}  // namespace cnv::dispatch
