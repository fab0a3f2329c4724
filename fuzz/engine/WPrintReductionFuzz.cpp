// A reduction table from a resource, with the record's indices and colours,
// through the check its holder makes and the setter of the 32-colour build.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/engine/ColorCvtCtrl.h"
#include "halftone/engine/WPrintReduction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zr::hte;
  if (size < 8) return 0;
  _QVS_CPR_W_PRINT_REDUCTION_INFO r{};
  r.dimension = data[0] & 3u ? 3 : data[0];
  r.reduction_color_idx = data[1] == 0xFF ? 0xFFFFFFFFu : data[1] & 7u;
  r.reduction_white_idx = data[2] & 7u;
  for (int i = 0; i < 3; ++i) r.target_color[i] = r.range_color[i] = data[3 + i] + (data[6] & (1u << i) ? 256u : 0u);
  // The table in a buffer of its own size, so that any read past it shows.
  std::vector<uint8_t> table(data + 7, data + size);
  if (!Cnv_ReductionTableFits(table.data(), table.size())) return 0;
  r.reduction_table = table.data();
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  uint32_t settings[kCnvSettingsWords] = {};
  Cnv_SetQVSColorCvtWPrintParamDefaultValue(settings);
  if (Cnv_SetColorCvtWPrintReductionInfo(settings, &r, mem) == 1) {
    const uint32_t* c = Cnv_GetWPrintColorCurve(settings);
    const uint32_t* w = Cnv_GetWPrintWhiteCurve(settings);
    if (c == nullptr || w == nullptr) std::abort();
    for (int j = 0; j < 256; ++j)
      if (c[j] > kCnvWpCurveOne || w[j] > kCnvWpCurveOne) std::abort();
  }
  Mgr_DeleteMemMgr(mem);
  return 0;
}
