// A generated print mode of the 32-colour engine on a fake host: an index
// naming one colour photo mode (output type 1, 2 bits, ordered dither) and its
// LUT (10), rate (20), SML (30), dither (40) and dither offsets (41), all
// written by the engine resource writers; with the records of a job asking for
// it. Tests and the fuzz target damage the resources and run the interface.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/engine/DataCtrl.h"
#include "halftone/engine/HtController.h"
#include "halftone/engine/QvsCprApi.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/FakeEngineHost.h"

namespace zr::testkit {

// What a generated print mode may vary: its ink-set text (whose number is
// the black ink code), its dot mode, the LUT's inks and the SML colours
// (empty: rising three-dot colours of the LUT's inks).
struct CprModeSpec {
  std::string inkSet = "0_CMYK";
  std::string outBit = "2";
  std::vector<uint8_t> lutCodes = {1, 2, 3, 0};
  int lutDim = 3;  // 4: a CMYK LUT
  std::vector<uint8_t> outputCodes;  // the output colours when they are not the LUT's
  std::vector<SmlColor> sml;
  bool secondSml = false;  // the same SML resource once more as the second kind (32)
};
std::map<int, Bytes> CprModeResources(const CprModeSpec& spec = {});

struct CprModeKit {
  CprModeKit();
  // Over these resources instead of the generated ones.
  explicit CprModeKit(const std::map<int, Bytes>& resources);
  ~CprModeKit();
  CprModeKit(const CprModeKit&) = delete;
  CprModeKit& operator=(const CprModeKit&) = delete;
  void Install(const std::map<int, Bytes>& resources);
  uint32_t Create(uint32_t kind = 1, uint32_t areas = 1);

  FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb;
  _QVS_CPR_IMAGE_INFO image{3, 1, 3, 0, 64, 0};
  _QVS_CPR_HALFTONE_INFO halftone{1, 100, 1, 0, 3, 600, 600, 2, 0, 1, 1};
  _QVS_CPR_OPTION_INFO option{};
  _QVS_CPR_JOB_SETTING job{};
  void* handle = nullptr;
};

// The job-start steps of the interface up to the data controller, kept
// open so that a test can read, or damage, what they built before the
// output kind's own data: set the kit's records and `job`, then Start.
struct CprKeptStart {
  explicit CprKeptStart(const std::map<int, Bytes>& resources);
  ~CprKeptStart();
  CprKeptStart(const CprKeptStart&) = delete;
  CprKeptStart& operator=(const CprKeptStart&) = delete;
  // Read controller, colour manager, halftone controller and the data
  // controller of output kind `kind` with its LUT hooks; true when all stand.
  bool Start(uint32_t kind, const hte::DclFamilyHooks* family);

  CprModeKit kit;  // first: the read controller gives its resources back to the host
  _QVS_CPR_JOB_SETTING job{};
  hte::MgrMemMgr* mem = nullptr;
  uint32_t settings[kCnvSettingsWords] = {};
  uint32_t duty[32] = {};
  hte::DcmAdditionalLut additional[1] = {};
  uint32_t clear[1] = {0};
  hte::DclDutyHolder holder{};
  hte::RscReadController* rc = nullptr;
  hte::CgrClrMgr* colours = nullptr;
  hte::HtController* htc = nullptr;
  hte::DcmController* data = nullptr;
};

// Two lines of 64 interleaved RGB pixels and the six plane pointers into them.
struct CprBand {
  CprBand();
  std::vector<uint8_t> rgb;
  const void* input[6];
};

}  // namespace zr::testkit
