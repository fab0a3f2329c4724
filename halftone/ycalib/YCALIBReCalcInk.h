// Rewrites the output values of a LUT's colour table through per-ink value
// functions: at every grid point the function of each ink that has one gets
// all the current values of the grid point and gives that ink's new value.
#pragma once
#include <cstdint>

#include "halftone/calib/YRIPLUTResource.h"

// An ink value function: 0 = success (*out is used), anything else fails the
// pass. `out` holds 0 on entry; `values` are the grid point's current values
// in output-channel order, the channels before this one already rewritten.
using YCALIB_INKVALUE_FUNC = std::int32_t (*)(std::uint8_t inkCode, std::uint8_t inkCount,
                                              const std::uint8_t* inkCodes, const std::int32_t* values,
                                              std::int32_t* out, void* context);

struct _SYCALIB_INKVALUE_FUNC_INFO {
  std::uint8_t inkCode;       // the LUT's ink code of this output channel
  std::uint8_t channelIndex;  // the output channel, 0 first
  YCALIB_INKVALUE_FUNC function;
};

class CYCALIBReCalcInkCtrl {
 public:
  enum : std::uint32_t {
    kOk = 0,
    kErrTable = 0x400001,     // no table, no entry, no function, more entries than the LUT has outputs
    kErrLut = 0x400002,       // no ink codes or table, a function failed, the LUT refused the table
    kErrMemory = 0x400003,
    kErrUnexpected = 0xFFFFFFF,
  };

  CYCALIBReCalcInkCtrl() = default;
  ~CYCALIBReCalcInkCtrl() { Finalize(); }
  CYCALIBReCalcInkCtrl(const CYCALIBReCalcInkCtrl&) = delete;
  CYCALIBReCalcInkCtrl& operator=(const CYCALIBReCalcInkCtrl&) = delete;

  // Borrows the table.
  std::uint32_t Initialize(_SYCALIB_INKVALUE_FUNC_INFO* table, std::uint32_t count, void* context);
  std::uint32_t Recalculation(CYRIPLUTResource& lut);
  std::uint32_t Finalize();

 private:
  void* context_ = nullptr;
  _SYCALIB_INKVALUE_FUNC_INFO* table_ = nullptr;
  std::uint32_t count_ = 0;
};
