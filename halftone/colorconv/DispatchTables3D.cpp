// RGB tables of the plain families, 8- and 16-bit levels.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T3D = Plain<Dim3D, Ink8, OptPlain, kNo, Inks1And4To16>;
using T16B3D = Plain<Dim3D, Ink16, OptPlain, kNo, Inks1And4To16>;

constexpr CnvDispatchTable kColor3D = Describe<T3D>("Color3DFuncTable");
constexpr CnvDispatchTable kColor16B3D = Describe<T16B3D>("Color16B3DFuncTable");

static_assert(T3D::kRows == 14);
static_assert(T3D::kRowData[T3D::kRows].inkCount == kCnvTableEnd);

}  // namespace cnv::dispatch
