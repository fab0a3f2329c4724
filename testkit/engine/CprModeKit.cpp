/*
 * Generates the resources of one print mode, installs them in a fake host and starts the engine on
 * them. The index text refers to the other resources by number, so its ids and the map keys have
 * to agree. CprModeKit goes through the public interface, while CprKeptStart performs the start
 * steps itself and keeps the intermediate objects open. Construction relies on member order: the
 * host before its callbacks, the kit before the job copied from it.
 */
#include "testkit/engine/CprModeKit.h"

#include <cstdlib>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ColorCvtCtrl.h"
#include "halftone/engine/ResReadCtrl.h"
#include "halftone/engine/XmtpLut.h"

#include "testkit/engine/IndexTextWriter.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/engine/LutDataKit.h"

namespace zr::testkit {
namespace {

std::string Index(const CprModeSpec& spec) {
  IndexText t;
  t.columns = StandardIndexColumns();
  // The ids 10, 20, 30, 40 and 41 are the map keys used in CprModeResources; 32 is named when the
  // second SML resource is asked for.
  t.modes.push_back(IndexModeLine(
      {{"CMM-ID", "10"}, {"INK-ID", "20"}, {"cSMB-ID", "30"}, {"mSMB-ID", "31"}, {"SMB-ID", "0"},
       {"bSMB-ID", spec.secondSml ? "32" : "0"}, {"ubec_dither", "40"}, {"ubec_vinfo", "41"}, {"ink_set", spec.inkSet}, {"Micro", "M4"},
       {"Halftone", "dither"}, {"media", "plain"}, {"H-RES", "600"}, {"V-RES", "600"}, {"DocType", "photo"},
       {"subType", "0"}, {"OUT_BIT", spec.outBit}, {"cDbG0", "100"}, {"cDbG255", "100"}, {"mDbg0", "90"},
       {"mDbg255", "95"}},
      t.columns));
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text"};
  t.monoDocTypes = {"photo", "graphics"};
  return t.Build();
}

}  // namespace

std::map<int, Bytes> CprModeResources(const CprModeSpec& spec) {
  std::map<int, Bytes> r;
  const std::string index = Index(spec);
  r[0] = Bytes(index.begin(), index.end());
  LutSpec lut;
  lut.codes = spec.lutCodes;
  lut.dim = spec.lutDim;
  lut.axis = EvenAxis(5, 255);
  const auto axis = lut.axis;
  const int dim = spec.lutDim;
  lut.value = [axis, dim](const uint32_t* idx, uint32_t ink) { return SmoothLutValue(axis, 1, idx, dim, ink); };
  r[10] = MakeLutRes(lut);
  RateRes rate;
  rate.columns = 1;
  for (uint8_t code : spec.lutCodes) rate.rows.push_back({code, {{0, 0, 255, 255}}});
  r[20] = WriteRateRes(rate);
  // Dither offsets and generated SML colours follow the output colours, while the LUT and the
  // rates follow the LUT inks.
  const std::vector<uint8_t>& outputs = spec.outputCodes.empty() ? spec.lutCodes : spec.outputCodes;
  SmlRes sml{256, spec.sml};
  if (sml.colors.empty())
    for (uint8_t code : outputs) sml.colors.push_back(RisingSmlColor(code));
  r[30] = WriteSmlRes(sml);
  if (spec.secondSml) r[32] = r[30];
  PlainDither d{16, 16, false, 5, 1, {}};
  for (uint32_t i = 0; i < 256; ++i) d.thresholds.push_back(static_cast<uint16_t>((i * 2399) % 4096));
  r[40] = WritePlainDither(d);
  r[41] = WriteDitherOffset(1, std::vector<DitherOffsetEntry>(outputs.size(), {0, 1, 0, 0, 1, 0}));
  return r;
}

CprModeKit::CprModeKit() : CprModeKit(CprModeResources()) {}

CprModeKit::CprModeKit(const std::map<int, Bytes>& resources) : cb(host.Callbacks()) {
  Install(resources);
  QVS_CPR_GetDefaultValue(&option);
  QVS_CPR_GetDefaultJobSetting(&job);
}

CprModeKit::~CprModeKit() { QVS_CPR_DeleteInstance(handle); }

void CprModeKit::Install(const std::map<int, Bytes>& resources) {
  for (const auto& [id, bytes] : resources) {
    if (id == 0)
      host.SetResourceText(0, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    else
      host.SetResource(id, bytes);
  }
}

uint32_t CprModeKit::Create(uint32_t kind, uint32_t areas) {
  // The handle is cleared before creation, so that a failed attempt does not leave the destructor
  // an instance that is already deleted.
  QVS_CPR_DeleteInstance(handle);
  handle = nullptr;
  return QVS_CPR_CreateInstance(&handle, &image, &halftone, &option, &cb, kind, areas);
}

// The pointers in holder refer to this object's own arrays. The memory manager uses the C library
// directly, so its blocks bypass the host's callbacks.
CprKeptStart::CprKeptStart(const std::map<int, Bytes>& resources) : kit(resources), job(kit.job) {
  mem = hte::Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  hte::Cnv_SetQVSColorCvtWPrintParamDefaultValue(settings);
  for (uint32_t& d : duty) d = 1024;
  holder = {duty, additional, clear};
}

CprKeptStart::~CprKeptStart() {
  // The read controller was created with mem and the kit's callbacks, so it goes first, while both
  // still stand.
  if (rc != nullptr) hte::Rsc_DeleteResReadController<hte::CprBuild>(rc);
  hte::Mgr_DeleteMemMgr(mem);
}

// Stops at the first step that fails and leaves what was built in the members. Call it once per
// object, since a second run would overwrite rc, the pointer the destructor releases.
bool CprKeptStart::Start(uint32_t kind, const hte::DclFamilyHooks* family) {
  using namespace hte;
  rc = Rsc_CreateResReadController<CprBuild>(&kit.cb, mem);
  if (rc == nullptr || Rsc_FindPrintMode<CprBuild>(rc, &kit.halftone) != 0) return false;
  // The black ink code is read after the print mode has been found, and reading the resources in
  // turn needs this colour manager.
  colours = Cgr_CreateClrMgr<CprBuild>(kit.halftone.output_type, static_cast<uint32_t>(kit.halftone.bit_per_color),
                                       Rsc_GetBlackInkCode(rc), mem);
  if (colours == nullptr || Rsc_ReadAllResource<CprBuild>(rc, &kit.halftone, colours) != 0) return false;
  htc = Htc_CreateHtController<CprBuild>(&kit.image, &kit.halftone, &kit.option, settings, &holder, &job, colours,
                                         mem);
  if (htc == nullptr) return false;
  DcmJob dj{rc,     Htc_GetJobInfo(htc), &kit.halftone, &kit.option, &job, &holder, kind, 1, kit.cb.Strncmp,
            colours, mem,                {},            &Dcl_BuildLutXMTP};
  // Kinds from 5 up start without the hooks, which keeps the index within 0 to 4.
  if (kind < 5) dj.families[kind] = family;
  data = Dcm_CreateController<CprBuild>(&dj);
  return data != nullptr;
}

CprBand::CprBand() : rgb(2 * 64 * 3) {
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  for (int l = 0; l < 2; ++l)
    for (int c = 0; c < 3; ++c) input[l * 3 + c] = rgb.data() + l * 192 + c;
}

}  // namespace zr::testkit
