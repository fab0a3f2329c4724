#include "halftone/ycalib/YCALIBApplyCtrl.h"

#include <new>

#include "halftone/ycalib/PalvekCtrl.h"
#include "halftone/ycalib/YCALIBGuard.h"
#include "halftone/ycalib/YRIPInterpolation.h"

namespace {

template <typename F>
std::uint32_t Guard(F&& f) {
  return YCALIBGuard(CYCALIBApplyCtrl::kErrMemory, CYCALIBApplyCtrl::kErrUnexpected, [&] {
    f();
    return std::uint32_t{CYCALIBApplyCtrl::kOk};
  });
}

void Check(std::uint32_t code) {
  if (code != CYCALIBApplyCtrl::kOk) throw YCALIBFail{code};
}

}  // namespace

std::uint32_t CYCALIBApplyCtrl::Initialize(const std::uint8_t* calibration, std::uint32_t size) {
  if (calibration == nullptr) return kErrData;
  calibration_ = calibration;
  calibrationSize_ = size;
  return kOk;
}

std::uint32_t CYCALIBApplyCtrl::Finalize() {
  FinalizeGridInfo();
  FinalizeDataInfo();
  calibration_ = nullptr;
  calibrationSize_ = 0;
  return kOk;
}

void CYCALIBApplyCtrl::FinalizeGridInfo() {
  std::vector<std::vector<double>>().swap(gridPoints_);
  std::vector<std::uint32_t>().swap(gridCounts_);
}

void CYCALIBApplyCtrl::FinalizeDataInfo() {
  lutValues_ = nullptr;
  inputValues_.reset();
  outputValues_.reset();
  inputValueCount_ = outputValueCount_ = gridPointCount_ = 0;
}

std::uint32_t CYCALIBApplyCtrl::Apply(CYRIPLUTResource& lut) {
  const std::uint32_t r = CalcOutputValue(lut);
  return r != kOk ? r : ApplyResultToLUT(lut);
}

std::uint32_t CYCALIBApplyCtrl::CalcOutputValue(CYRIPLUTResource& lut) {
  return Guard([&] {
    Check(InitGridInfo(lut));
    Check(SetInputValue(lut));
    if (inputs_ == 4)
      Check(CalcOutputValue4D());
    else if (inputs_ == 3)
      Check(CalcOutputValue3D());
    else
      Check(kErrInputs);
  });
}

std::uint32_t CYCALIBApplyCtrl::SetGridInfo(CYRIPLUTResource& lut) {
  FinalizeGridInfo();
  const int inputs = lut.GetColorLUT_InputChan();
  const int outputs = lut.GetColorLUT_OutputChan();
  if (inputs < 0 || outputs <= 0) return kErrData;
  inputs_ = static_cast<std::uint32_t>(inputs);
  outputs_ = static_cast<std::uint32_t>(outputs);
  gridCounts_.assign(inputs_, 0);
  gridPoints_.assign(inputs_, {});
  for (std::uint32_t c = 0; c < inputs_; ++c) {
    const int g = lut.GetColorLUT_GridCount(static_cast<int>(c));
    if (g < 1) return kErrData;
    gridCounts_[c] = static_cast<std::uint32_t>(g);
    gridPoints_[c].resize(gridCounts_[c]);
    for (std::uint32_t i = 0; i < gridCounts_[c]; ++i)
      gridPoints_[c][i] = lut.GetColorLUT_GridPoint(static_cast<int>(c), static_cast<int>(i));
  }
  return kOk;
}

std::uint32_t CYCALIBApplyCtrl::InitGridInfo(CYRIPLUTResource& lut) {
  const std::uint32_t r = SetGridInfo(lut);
  if (r != kOk) return r;
  FinalizeDataInfo();
  std::uint64_t points = 1;
  for (std::uint32_t g : gridCounts_) {
    points *= g;
    if (points * outputs_ > kMaxValues || points * inputs_ > kMaxValues) return kErrMemory;
  }
  gridPointCount_ = points;
  inputValueCount_ = inputs_ * points;
  outputValueCount_ = outputs_ * points;
  // Every element is written before it is read: SetInputValueND fills the
  // coordinates, the resampling every output.
  inputValues_.reset(new std::uint32_t[inputValueCount_]);
  outputValues_.reset(new std::uint32_t[outputValueCount_]);
  return kOk;
}

std::uint32_t CYCALIBApplyCtrl::SetInputValue(CYRIPLUTResource& lut) {
  if (inputs_ != 3 && inputs_ != 4) return kErrInputs;
  const std::uint32_t r = SetInputValueND(lut);
  return r != kOk ? r : ApplyCalibToInputValue(lut.Width());
}

// Visits the grid with the first channel outermost: grid point g's
// coordinates are the grid values of its index combination.
std::uint32_t CYCALIBApplyCtrl::SetInputValueND(CYRIPLUTResource& lut) {
  if (!inputValues_ || gridPoints_.size() != inputs_) return kErrData;
  std::uint32_t idx[4] = {0, 0, 0, 0};
  // Grid point g's values are those GetColorLUT_clut(g) gives: the table's,
  // which the LUT keeps until its table is set, so the resampling reads
  // them there.
  const std::int32_t* all = lut.GetColorLUT_clut();
  if (all == nullptr || lut.ColorLUTValueCount() / outputs_ < gridPointCount_) return kErrData;
  lutValues_ = all;
  for (std::uint64_t g = 0; g < gridPointCount_; ++g) {
    for (std::uint32_t k = 0; k < inputs_; ++k)
      inputValues_[g * inputs_ + k] = static_cast<std::uint32_t>(static_cast<std::int32_t>(gridPoints_[k][idx[k]]));
    for (std::uint32_t k = inputs_; k-- > 0;) {
      if (++idx[k] < gridCounts_[k]) break;
      idx[k] = 0;
    }
  }
  return kOk;
}

std::uint32_t CYCALIBApplyCtrl::ApplyCalibToInputValue(std::uint32_t width) {
  CPalvekCtrl palvek;
  if (palvek.Initialize(calibration_, calibrationSize_) != 0) return kErrData;
  if (palvek.SetColorSpace(inputs_ == 3 ? 1 : 0, static_cast<int>(width)) != 0) return kErrData;
  // Converted in place: the front class reads every coordinate before it
  // writes one, and leaves them alone on failure.
  if (palvek.GetValue(inputValues_.get(), inputValues_.get(), static_cast<int>(gridPointCount_)) != 0)
    return kErrData;
  return kOk;
}

namespace {

// The sampled value rounded half up, truncated toward zero as the table
// stores it.
std::uint32_t Round(double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v + 0.5)); }

template <typename Interp, typename Init>
std::uint32_t Resample(Init&& init, std::uint32_t inputs, std::uint32_t outputs, std::uint64_t points,
                       const std::uint32_t* in, std::uint32_t* out) {
  Interp interp;
  if (init(interp) != 0) return CYCALIBApplyCtrl::kErrMemory;
  // A run of points per call.
  constexpr std::uint64_t kRun = 256;
  std::vector<double> point(kRun * inputs), result(kRun * outputs);
  for (std::uint64_t g0 = 0; g0 < points; g0 += kRun) {
    const std::uint64_t n = points - g0 < kRun ? points - g0 : kRun;
    const std::uint32_t* from = in + g0 * inputs;
    for (std::uint64_t i = 0; i < n * inputs; ++i) point[i] = static_cast<std::int32_t>(from[i]);
    interp.GetValues(point.data(), n, result.data());
    std::uint32_t* to = out + g0 * outputs;
    for (std::uint64_t i = 0; i < n * outputs; ++i) to[i] = Round(result[i]);
  }
  interp.Finalize();
  return CYCALIBApplyCtrl::kOk;
}

std::vector<const double*> AxisRows(const std::vector<std::vector<double>>& axes) {
  std::vector<const double*> rows;
  for (const auto& a : axes) rows.push_back(a.data());
  return rows;
}

}  // namespace

// The interpolators read the LUT's table where it is: grid point after grid
// point with the last axis fastest, outputs side by side, as they number it.
std::uint32_t CYCALIBApplyCtrl::CalcOutputValue3D() {
  const std::vector<const double*> axes = AxisRows(gridPoints_);
  return Resample<CYRIPTetraInterpolation3D>(
      [&](CYRIPTetraInterpolation3D& t) {
        return t.View(outputs_, gridCounts_.data(), axes.data(), lutValues_, outputs_);
      },
      inputs_, outputs_, gridPointCount_, inputValues_.get(), outputValues_.get());
}

std::uint32_t CYCALIBApplyCtrl::CalcOutputValue4D() {
  const std::vector<const double*> axes = AxisRows(gridPoints_);
  return Resample<CYRIPInterpolation4D>(
      [&](CYRIPInterpolation4D& t) { return t.View(outputs_, gridCounts_.data(), axes.data(), lutValues_); },
      inputs_, outputs_, gridPointCount_, inputValues_.get(), outputValues_.get());
}

std::uint32_t CYCALIBApplyCtrl::ApplyResultToLUT(CYRIPLUTResource& lut) {
  if (!outputValues_) return kErrData;
  return Guard([&] {
    // The table's signed view of the same values (an unsigned array may be
    // read through its signed type).
    if (lut.SetColorLUT_clut(reinterpret_cast<const std::int32_t*>(outputValues_.get())) == 0)
      throw YCALIBFail{kErrRefused};
  });
}
