#include "halftone/htlib/LutCalibration.h"

#include <atomic>
#include <new>

#include "halftone/api/HTIF_Records.h"

namespace {

class CUnavailableLutCalibration final : public ILutCalibration {
 public:
  int32_t CreateInstance(void*, uint32_t, void*) override { return HTIF_ERR_INTERNAL; }
  int32_t SetValue(WYCALIBID, int32_t, void*) override { return HTIF_ERR_INTERNAL; }
  int32_t GetValue(WYCALIBID, int32_t*, void*) override { return HTIF_ERR_INTERNAL; }
  int32_t DeleteInstance() override { return HTIF_OK; }
  int32_t SetupConvertInkCodeTable(int32_t, const int32_t*, const uint8_t*) override { return HTIF_ERR_INTERNAL; }
};

ILutCalibration* NewUnavailable() { return new (std::nothrow) CUnavailableLutCalibration(); }

std::atomic<LutCalibrationFactory> g_factory{&NewUnavailable};

}  // namespace

ILutCalibration* NewLutCalibration() { return g_factory.load()(); }

LutCalibrationFactory SetLutCalibrationFactory(LutCalibrationFactory factory) {
  return g_factory.exchange(factory != nullptr ? factory : &NewUnavailable);
}
