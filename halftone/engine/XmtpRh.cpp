// The monochrome-photo part of the RH LUT data: the level tables the
// printer side reads instead of a colour LUT.
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/RhData.h"
#include "halftone/engine/XmtpLut.h"

namespace zr::hte {
namespace {

uint8_t* Zeroed(MgrMemMgr* mem, uint32_t n) { return static_cast<uint8_t*>(Mgr_AllocMem(mem, n)); }
void Le16At(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint32_t Rhl_CreateRHXmtpLutData(RhLutData* out, const DcmController* data, const _QVS_CPR_JOB_SETTING* job,
                                 const CgrClrMgr* colours, MgrMemMgr* mem) {
  const auto* lut = static_cast<const XMTPLutInfo*>(Dcm_GetLutXMTPData(data, 0));
  const uint32_t n = Cgr_GetOutputColorNum(colours), inks = Cgr_GetLutColorNum(colours);
  if (out == nullptr || job == nullptr || lut == nullptr || lut->lut == nullptr || lut->gridNum != kXmtpLevels ||
      n < 1 || n > 32 || inks < 1 || inks > 32 || (lut->inkElement != 1 && lut->inkElement != 2))
    return 1220011;
  const uint32_t p = lut->inkElement;
  out->dimension = 1;
  out->outputCount = static_cast<uint8_t>(n);
  out->sourceGrid = out->rebuildGrid = static_cast<uint16_t>(kXmtpLevels);
  out->precision = p;
  uint32_t column[32];
  for (uint32_t j = 0; j < 32; ++j) {
    const uint32_t code = j < n ? Cgr_GetOutputColorCode(colours, static_cast<int32_t>(j)) : kAbsent;
    out->codes[j] = static_cast<uint8_t>(code);
    column[j] = j < n ? Cgr_GetLutColorOrder(colours, code) : kAbsent;
  }
  out->xmtpIdentity = Zeroed(mem, kXmtpLevels * p);
  if (out->xmtpIdentity == nullptr) return 1220020;
  for (uint32_t i = 0; i < kXmtpLevels; ++i) {
    if (p == 1) out->xmtpIdentity[i] = static_cast<uint8_t>(i);
    else Le16At(out->xmtpIdentity + 2 * i, i << 8);
  }
  out->xmtpExtra = job->Setting11 == 1 ? 1 : 0;
  if (out->xmtpExtra == 0) return 0;
  // Only the extra table reads output colours from the LUT: each must have
  // a LUT column there (output colours beyond the LUT print without one).
  for (uint32_t j = 0; j < n; ++j)
    if (column[j] >= inks) return 1220021;
  out->xmtpLevels = Zeroed(mem, kXmtpLevels * n * 2);
  if (out->xmtpLevels == nullptr) return 1220021;
  for (uint32_t g = 0; g < kXmtpLevels; ++g)
    for (uint32_t j = 0; j < n; ++j)
      Le16At(out->xmtpLevels + 2 * (g * n + j), lut->lut[g * inks + column[j]] & 0xFFFF);
  out->xmtpIndex = Zeroed(mem, sizeof(lut->indexTable));
  if (out->xmtpIndex == nullptr) return 1220022;
  std::memcpy(out->xmtpIndex, lut->indexTable, sizeof(lut->indexTable));
  return 0;
}

}  // namespace zr::hte
