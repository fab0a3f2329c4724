// Applies a calibration profile to the colour table of a LUT resource: every
// grid point's coordinates go through the profile's transform of the input
// colour space onto itself, and the unchanged table sampled at the
// transformed coordinates becomes the grid point's new output. The table is
// written once, at the end, so a failure leaves it as it was.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"

class CYCALIBApplyCtrl {
 public:
  enum : std::uint32_t {
    kOk = 0,
    kErrData = 0x100001,       // calibration or working data missing, transform failed
    kErrMemory = 0x100003,     // allocation or interpolator set-up failed
    kErrInputs = 0x100004,     // neither 3 nor 4 input channels
    kErrRefused = 0x100005,    // the LUT refused the new table
    kErrUnexpected = 0xFFFFFFF,
  };
  // Tables beyond this many values (grid points times outputs) are refused
  // as a memory failure before any working data is allocated.
  static constexpr std::uint64_t kMaxValues = std::uint64_t{1} << 24;

  CYCALIBApplyCtrl() = default;
  ~CYCALIBApplyCtrl() { Finalize(); }
  CYCALIBApplyCtrl(const CYCALIBApplyCtrl&) = delete;
  CYCALIBApplyCtrl& operator=(const CYCALIBApplyCtrl&) = delete;

  // Borrows the bytes until Finalize.
  std::uint32_t Initialize(const std::uint8_t* calibration, std::uint32_t size);
  std::uint32_t Apply(CYRIPLUTResource& lut);
  std::uint32_t Finalize();

 private:
  std::uint32_t CalcOutputValue(CYRIPLUTResource& lut);
  std::uint32_t InitGridInfo(CYRIPLUTResource& lut);
  std::uint32_t SetGridInfo(CYRIPLUTResource& lut);
  std::uint32_t SetInputValue(CYRIPLUTResource& lut);
  std::uint32_t SetInputValueND(CYRIPLUTResource& lut);
  std::uint32_t ApplyCalibToInputValue(std::uint32_t width);
  std::uint32_t CalcOutputValue3D();
  std::uint32_t CalcOutputValue4D();
  std::uint32_t ApplyResultToLUT(CYRIPLUTResource& lut);
  void FinalizeGridInfo();
  void FinalizeDataInfo();

  const std::uint8_t* calibration_ = nullptr;
  std::uint32_t calibrationSize_ = 0;
  std::vector<std::vector<double>> gridPoints_;
  std::vector<std::uint32_t> gridCounts_;
  const std::int32_t* lutValues_ = nullptr;  // the LUT's table (the LUT's own until it is set)
  std::uint32_t inputs_ = 0;
  std::uint32_t outputs_ = 0;
  std::uint64_t inputValueCount_ = 0;
  std::uint64_t outputValueCount_ = 0;
  std::uint64_t gridPointCount_ = 0;
  std::unique_ptr<std::uint32_t[]> inputValues_;
  std::unique_ptr<std::uint32_t[]> outputValues_;
};
