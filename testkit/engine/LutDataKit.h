// Generated LUT resources and the job around them, for the LUT-data tests,
// benchmark and fuzz seeds: a resource written by the engine resource writer,
// parsed by the engine's own parser, with a colour manager of a real output
// type and the job records the builder reads.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/MemMgr.h"
#include "testkit/engine/EngineResWriter.h"

namespace zr::testkit {

// value(point index per axis, ink) on the resource's scale.
using LutValueFn = std::function<uint16_t(const uint32_t* idx, uint32_t ink)>;

struct LutSpec {
  int dim = 3;                   // 3 or 4; ignored for mono
  bool mono = false;             // the monochrome table (beside an empty colour one)
  int elem = 1;                  // 1: 8-bit resource, 2: 16-bit
  std::vector<uint8_t> codes;    // LUT ink codes (mono: its one ink)
  std::vector<uint16_t> axis;    // grid positions on the resource's scale
  LutValueFn value;
  int16_t dbg0 = 100, dbg255 = 100;
  int16_t gamma = 180;
  bool writeDbg = true;
  // Gray table ("egry"): rows on an 8-bit grid, 16-bit values; empty: none.
  std::vector<uint8_t> grayAxis;
  std::vector<uint16_t> grayValues;  // rows x inks
  uint8_t grayMaxCode = 3;           // 2: 255, 3: 65280
  // The resource's own rebuild grid (an area list's); empty: none.
  std::vector<uint32_t> rebuildGrid;
};

// The resource's table in row-major order (last axis fastest), inks innermost.
std::vector<uint16_t> LutSpecTable(const LutSpec& spec);
Bytes MakeLutRes(const LutSpec& spec);

// Smooth separation-like values on a uniform 8-bit scale: every ink a
// different wave over the axes, never steeper than about 60 per 1/16 of the
// range, so that interpolation errors stay below one step.
uint16_t SmoothLutValue(const std::vector<uint16_t>& axis, int elem, const uint32_t* idx, int dim, uint32_t ink);

// Evenly spread positions 0..full.
std::vector<uint16_t> EvenAxis(int count, uint32_t full);

// One parsed LUT resource with its colour manager and job records; owns the
// engine memory manager (every block is released with it).
class LutJobKit {
 public:
  LutJobKit(const LutSpec& spec, int32_t outputType, int32_t inkElement);
  ~LutJobKit();
  LutJobKit(const LutJobKit&) = delete;
  LutJobKit& operator=(const LutJobKit&) = delete;

  hte::DclCreateLutArgs Args();
  // Builds the LUT described by the kit for the given type and rebuild count.
  template <class B>
  ColorCvtLutInfo* Build(uint32_t type, uint32_t rebuildCount, uint32_t clearFlag = 0);

  hte::MgrMemMgr* mem = nullptr;
  hte::RscLutParser* parser = nullptr;
  hte::CgrClrMgr* colours = nullptr;
  _QVS_CPR_HALFTONE_INFO halftone{};
  _QVS_CPR_OPTION_INFO option{};
  _QVS_CPR_JOB_SETTING job{};
  hte::DclLutCreateParam param{};
  hte::RscLutRebGrid reb{};
  std::vector<uint16_t> table;  // the resource's values

 private:
  std::vector<uint8_t> bytes_;
};

// Default option record: no adjustment, gamma -1, duty 1024 everywhere.
_QVS_CPR_OPTION_INFO DefaultOption();

}  // namespace zr::testkit
