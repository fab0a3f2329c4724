// The calibration step that rewrites one LUT resource: calibration data, the
// per-ink double-gamma and duty values and the total-ink limit go in, the
// rewritten LUT resource comes out. The resource edit layer drives one
// calibration per LUT, in this order:
//
//   CreateInstance(lut, size, self); [SetupConvertInkCodeTable; SetValue 7, 6,
//   3, 4, 5, [1, 8, 9], [10]]; [SetValue 2]; GetValue(0, &n, null);
//   GetValue(0, &n, buf); DeleteInstance()
//
// Every operation returns 0 or a halftone-library result code. The edit layer
// reaches the calibration only through NewLutCalibration(), so the
// calibration classes plug in by installing their factory.
#pragma once
#include <cstdint>

// Value identifiers of SetValue / GetValue.
enum WYCALIBID : int32_t {
  WYCALIB_LUT = 0,             // GetValue: the rewritten LUT resource
  WYCALIB_OP_RATIO = 1,        // one int32 (the older generation's op step)
  WYCALIB_CALIB_RESOURCE = 2,  // the calibration resource (null is ignored)
  WYCALIB_MDF = 3,             // uint32 per ink
  WYCALIB_DG0 = 4,             // double-gamma value at 0, uint32 per ink
  WYCALIB_DG255 = 5,           // double-gamma value at 255, uint32 per ink
  WYCALIB_INK_ORDER = 6,       // uint32 per ink
  WYCALIB_INK_NUM = 7,         // one uint32
  WYCALIB_OP_VALUE = 8,        // 64 bits per ink: the entry of ink 200 is kept
  WYCALIB_OP_DIVISOR = 9,      // 64 bits per ink: 0.0 at ink 224 sets the divisor 5.0
  WYCALIB_TOTAL_INK_LIMIT = 10 // the CTotalInkLimit object itself (kept)
};

class ILutCalibration {
 public:
  virtual ~ILutCalibration() = default;
  virtual int32_t CreateInstance(void* lut, uint32_t size, void* context) = 0;
  virtual int32_t SetValue(WYCALIBID id, int32_t size, void* data) = 0;
  virtual int32_t GetValue(WYCALIBID id, int32_t* size, void* buffer) = 0;
  virtual int32_t DeleteInstance() = 0;
  virtual int32_t SetupConvertInkCodeTable(int32_t count, const int32_t* ink_codes, const uint8_t* lut_ink_codes) = 0;
};

using LutCalibrationFactory = ILutCalibration* (*)();

// A new calibration (null when it cannot be allocated), from the installed
// factory; the built-in one is the calibration wrapper (YCALIB_Wrapper).
ILutCalibration* NewLutCalibration();
// Installs a factory (null: the built-in one); returns the one it replaces.
LutCalibrationFactory SetLutCalibrationFactory(LutCalibrationFactory factory);
