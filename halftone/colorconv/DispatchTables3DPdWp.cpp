// RGB tables of the pattern-dither and white-print families.
#include "halftone/colorconv/DispatchTableBuild.h"

namespace cnv::dispatch {

using T3DPd = Pd3D<OptPd>;
using T3DWp = TableFor<Dim3D, Ink8, OptWp, E_, N_, DummyWp, kNo, Inks1And4To12>::type;

constexpr CnvDispatchTable kColor3DPatternD = Describe<T3DPd>("Color3DPatternDFuncTable");
constexpr CnvDispatchTable kColor3DWprint = Describe<T3DWp>("Color3DWprintFuncTable");

static_assert(T3DPd::kRows == 10 && T3DWp::kRows == 10);

}  // namespace cnv::dispatch
