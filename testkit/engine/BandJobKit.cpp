/*
 * Builds a complete band job in memory and fills repeatable input lines. The constructor goes from
 * the memory and colour managers to the LUT, the job records and the controller, then to SML and
 * dither data, which need the controller's job info, and finally hands the data to the controller.
 * An early return leaves setResource at its initial 1, so ok() reports failure. The job data
 * points into the kit's own arrays, so the kit must stay where it was built.
 */
#include "testkit/engine/BandJobKit.h"

#include <cstdlib>
#include <cstring>

namespace zr::testkit {

BandJobKit::BandJobKit(const BandJobShape& s, hte::MgrAllocFn alloc, hte::MgrFreeFn release) : shape(s) {
  mem = hte::Mgr_CreateMemMgr(alloc != nullptr ? alloc : &std::calloc, release != nullptr ? release : &std::free,
                              &std::memset);
  colours = hte::Cgr_CreateClrMgr<hte::CprBuild>(s.outputType, static_cast<uint32_t>(s.bits), 0, mem);
  const uint32_t n = hte::Cgr_GetLutColorNum(colours);
  LutSpec spec;
  const int dim = s.inputType == 4 ? 4 : 3;  // CMYK input reads a 4D LUT
  spec.dim = dim;
  for (uint32_t k = 0; k < n; ++k) spec.codes.push_back(static_cast<uint8_t>(hte::Cgr_GetLutColorCode(colours, static_cast<int32_t>(k))));
  spec.axis = EvenAxis(s.lutGrid, 255);
  const std::vector<uint16_t> axis = spec.axis;
  spec.value = [axis, dim](const uint32_t* idx, uint32_t ink) { return SmoothLutValue(axis, 1, idx, dim, ink); };
  spec.grayAxis = s.grayAxis;
  spec.grayValues = s.grayValues;
  spec.grayMaxCode = 2;
  lut = std::make_unique<LutJobKit>(spec, s.outputType, s.inkElement);
  lutInfo = lut->Build<hte::CprBuild>(static_cast<uint32_t>(dim), dim == 4 ? 32 : 64);

  image = {s.inputType, s.elementSize, 1, s.withIntent ? 1 : 0, s.width, 0};
  halftone = {s.outputType, 100, 0, 0, s.htType, s.hResolution, s.vResolution, s.bits, 0, s.hExpansion, 1};
  option = DefaultOption();
  job = {s.inkElement, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0};
  hte::Cnv_SetQVSColorCvtWPrintParamDefaultValue(settings);
  // Runs after the defaults, so that it can override them, and before the controller is created
  // with these settings.
  if (s.prepareSettings) s.prepareSettings(settings, mem);
  for (uint32_t& d : dutyBlocks) d = hte::kDutyOne;
  holder = {dutyBlocks, nullptr, clearFlags};

  htc = hte::Htc_CreateHtController<hte::CprBuild>(&image, &halftone, &option, settings, &holder, &job, colours, mem);
  if (htc == nullptr || lutInfo == nullptr) return;
  const hte::HtcJobInfo* info = hte::Htc_GetJobInfo(htc);

  // SML: three rising dots per output colour.
  SmlRes res{256, {}};
  const uint32_t outputs = hte::Cgr_GetOutputColorNum(colours);
  for (uint32_t k = 0; k < outputs; ++k)
    res.colors.push_back(RisingSmlColor(
        static_cast<uint8_t>(hte::Cgr_GetOutputColorCode(colours, static_cast<int32_t>(k))), 100, 100,
        static_cast<int>(hte::Cgr_GetOutputDotNum(colours, static_cast<int32_t>(k)))));
  hte::RscSmlParser* smlParser = MakeSmlParser(keep, res, mem);
  sml = hte::Dcs_CreateSmlData<hte::CprBuild>(smlParser, lut->parser, info, 1, &job, colours, mem);
  crct = hte::Dcs_CreateCrctSmlData(sml, colours, mem);

  // Dither: two matrices, the first shared by all colours but the last.
  std::vector<PlainDither> dithers;
  for (uint16_t m = 0; m < 2; ++m) {
    PlainDither d{16, 16, false, 5, 1, {}};
    // 2399 is odd, so i * 2399 modulo 4096 gives 256 different thresholds: 0, 2399, 702 and so on.
    // The second matrix starts at 977.
    for (uint32_t i = 0; i < 256; ++i) d.thresholds.push_back(static_cast<uint16_t>((i * 2399 + m * 977) % 4096));
    dithers.push_back(d);
  }
  std::vector<int> ditherOf(outputs, 0);
  // Needs at least one output colour. With exactly one, that colour takes the second matrix.
  ditherOf.back() = 1;
  hte::RscDthResMgr* dthRes = MakeDthResMgr(keep, dithers, ditherOf, colours, mem);
  uint32_t distinct = 0;
  hte::DthMatrix** matrices = hte::Dcd_CreateDthData(&distinct, dthRes, info, 1, 0, &job, colours, mem);
  hte::DthOffset* offsets = hte::Dcd_CreateDthOffData<hte::CprBuild>(dthRes, colours, mem);
  if (sml == nullptr || crct == nullptr || matrices == nullptr || offsets == nullptr) return;
  area = static_cast<hte::DthAreaData*>(hte::Mgr_AllocMem(mem, sizeof(hte::DthAreaData)));
  *area = {distinct, matrices, offsets};

  entry_ = {lutInfo, dim == 4 ? hte::kDclLut4D : hte::kDclLut3D};
  entries_[0] = &entry_;
  smlEntry_ = {sml, crct, nullptr};
  smlList_[0] = &smlEntry_;
  areas_[0] = area;
  data.lut = entries_;
  data.sml[0] = smlList_;
  // The second list is present, but its one entry is null.
  data.sml[1] = smlNone_;
  data.dth = areas_;
  data.count = 1;
  data.doubleGamma0 = data.doubleGamma255 = 100;
  data.dutyMode = hte::kDutyStatusMdf;
  setResource = hte::Htc_SetResourceData(htc, nullptr, &data, mem);
}

BandJobKit::~BandJobKit() {
  // Members are destroyed after this body, so lut is reset by hand to go before mem.
  lut.reset();
  hte::Mgr_DeleteMemMgr(mem);
}

// No state is kept between calls, so lines can be filled in any order with the same result.
void FillRgb(std::vector<uint8_t>& plane, int channel, int line, BandContent content) {
  uint32_t h = static_cast<uint32_t>(channel * 7919 + line * 104729 + 1);
  for (size_t x = 0; x < plane.size(); ++x) {
    switch (content) {
      case BandContent::Flat: plane[x] = static_cast<uint8_t>(60 + 50 * channel); break;
      case BandContent::Gradient:
        plane[x] = static_cast<uint8_t>((x * (channel + 1) * 255 / (plane.size() + 1) + line) & 255);
        break;
      case BandContent::Noise:
        h = h * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        plane[x] = static_cast<uint8_t>(h >> 24);
        break;
    }
  }
}

}  // namespace zr::testkit
