// A whole band job over generated resources: LUT, SML and dither data built
// by the engine's own builders from resources the engine resource writers
// produce, handed to a halftone controller. Tests, benchmark and fuzz seeds
// share it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "halftone/engine/HtController.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/LutDataKit.h"

namespace zr::testkit {

struct BandJobShape {
  int32_t outputType = 1;  // CMYK inks 1 2 3 0
  int32_t bits = 2;        // bits per colour
  int32_t width = 256;     // input columns (h_size_max)
  int32_t inkElement = 1;
  int32_t hExpansion = 1;
  int lutGrid = 9;         // points per RGB axis of the resource LUT
  bool withIntent = false;
  int32_t inputType = 3;   // 3 RGB, or ink planes (101, 104..116)
  int32_t elementSize = 1;  // bytes per input sample
  int32_t htType = 3;       // 3 ordered dither, 5 and 6 hybrid error diffusion
  int32_t hResolution = 600, vResolution = 600;
  // The LUT resource's gray table (8-bit grid, rows x LUT inks); empty: none.
  std::vector<uint8_t> grayAxis;
  std::vector<uint16_t> grayValues;
  // Settings a host stores before the job starts (white print, for one),
  // applied to the defaults with the job's memory manager.
  std::function<void(uint32_t* settings, hte::MgrMemMgr* mem)> prepareSettings;
};

class BandJobKit {
 public:
  explicit BandJobKit(const BandJobShape& shape, hte::MgrAllocFn alloc = nullptr, hte::MgrFreeFn release = nullptr);
  ~BandJobKit();
  BandJobKit(const BandJobKit&) = delete;
  BandJobKit& operator=(const BandJobKit&) = delete;

  bool ok() const { return htc != nullptr && setResource == 0; }

  BandJobShape shape;
  hte::MgrMemMgr* mem = nullptr;
  hte::CgrClrMgr* colours = nullptr;
  std::unique_ptr<LutJobKit> lut;
  ResKeeper keep;
  ColorCvtLutInfo* lutInfo = nullptr;
  hte::SmlData* sml = nullptr;
  hte::DcsCrctSml* crct = nullptr;
  hte::DthAreaData* area = nullptr;
  hte::DcmController data{};
  hte::HtController* htc = nullptr;
  uint32_t setResource = 1;
  _QVS_CPR_IMAGE_INFO image{};
  _QVS_CPR_HALFTONE_INFO halftone{};
  _QVS_CPR_OPTION_INFO option{};
  _QVS_CPR_JOB_SETTING job{};
  uint32_t settings[kCnvSettingsWords] = {};
  uint32_t dutyBlocks[32] = {};
  uint32_t clearFlags[1] = {0};
  hte::DclDutyHolder holder{};

 private:
  hte::DclLutEntry entry_{};
  hte::DclLutEntry* entries_[1] = {};
  hte::DcsSmlEntry smlEntry_{};
  hte::DcsSmlEntry* smlList_[1] = {};
  hte::DcsSmlEntry* smlNone_[1] = {};
  hte::DthAreaData* areas_[1] = {};
};

// Smooth RGB content: flat, gradient or noise.
enum class BandContent { Flat, Gradient, Noise };
void FillRgb(std::vector<uint8_t>& plane, int channel, int line, BandContent content);

}  // namespace zr::testkit
