/*
 * Hands out calibration objects through one process-wide atomic factory pointer, which starts at
 * the built-in wrapper and can be swapped while other threads create calibrations.
 */
#include "halftone/htlib/LutCalibration.h"

#include <atomic>
#include <new>

#include "halftone/ycalib/YCALIBWrapper.h"

namespace {

ILutCalibration* NewWrapper() { return new (std::nothrow) YCALIB_Wrapper(); }

std::atomic<LutCalibrationFactory> g_factory{&NewWrapper};

}  // namespace

ILutCalibration* NewLutCalibration() { return g_factory.load()(); }

LutCalibrationFactory SetLutCalibrationFactory(LutCalibrationFactory factory) {
  return g_factory.exchange(factory != nullptr ? factory : &NewWrapper);
}
