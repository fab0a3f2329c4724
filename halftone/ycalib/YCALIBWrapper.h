// The calibration step that the resource-edit layer drives for one LUT
// resource: calibration first, then the two-pass total-ink reduction of the
// calibrated LUT, with YCALIB codes turned into halftone-library result codes.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "halftone/htlib/LutCalibration.h"
#include "halftone/inkctl/DoubleGammaTable.h"

class CTotalInkLimit;

// The limited ink values of one grid point in the LUT's output-channel
// order; values beyond the LUT's outputs are 0.
struct REDUCTION_INK_TABLE_STR {
  std::int32_t value[16];
};

// Halftone-library code of a YCALIB code (0x7F000000 for codes not in the table).
std::int32_t WYCALIB_ConvErrCode(std::uint32_t code);

class YCALIB_Wrapper final : public ILutCalibration {
 public:
  static constexpr std::int32_t kErrSize = 0x02000000;
  static constexpr std::int32_t kErrInput = 0x04000000;
  static constexpr std::int32_t kErrMemory = 0x09000000;
  static constexpr std::int32_t kErrParam = 0x0A000000;
  static constexpr std::int32_t kErrInternal = 0x7F000000;

  YCALIB_Wrapper() = default;
  // Releases an instance that DeleteInstance did not (a caller that
  // stopped early would otherwise leak it); the limit object is not touched.
  ~YCALIB_Wrapper() override;
  YCALIB_Wrapper(const YCALIB_Wrapper&) = delete;
  YCALIB_Wrapper& operator=(const YCALIB_Wrapper&) = delete;

  int32_t CreateInstance(void* lut, uint32_t size, void* context) override;
  int32_t DeleteInstance() override;
  int32_t SetValue(WYCALIBID id, int32_t size, void* data) override;
  int32_t GetValue(WYCALIBID id, int32_t* size, void* buffer) override;
  int32_t SetupConvertInkCodeTable(int32_t count, const int32_t* inkCodes, const uint8_t* lutInkCodes) override;

  int32_t GetLutCalib(int32_t* size);
  int32_t GetLutTotalInkLimit(int32_t* size);
  int32_t CreateReductionInkTable();
  int32_t CreateReductionLut();
  int32_t ResetValueLUT();
  // The work of the ink value function: 0 on success, 1 on failure.
  int32_t Total_Ink_Limit(uint8_t inkCode, uint8_t inkCount, const uint8_t* inkCodes, const int32_t* values,
                          int32_t* out);

#if ZR_HTQ3
  // The op step of the older generation: the LUT's ink 22 recomputed from
  // the other inks of each grid point (addtion_Optimizer).
  int32_t GetLutOp(int32_t* size);
  // The op ink's new gradation for one grid point: 0 on success, with *out
  // set; 0x0C000000 when an ink code of the point has no conversion entry.
  int32_t addtion_Optimizer(uint8_t inkCount, const uint8_t* inkCodes, const int32_t* gradations, int32_t* out);
  double OpDivisor() const { return opDivisor_; }
  double OpValue() const { return opValue_; }
#endif

  const std::vector<REDUCTION_INK_TABLE_STR>& Records() const { return records_; }
  int32_t RecordCount() const { return recordCount_; }
  void* KeptPointer() const { return kept_; }

 private:
  struct ConvEntry {
    uint32_t libraryInk;
    uint8_t lutInk;
  };
  int32_t CopyData(std::vector<int32_t>& array, const void* data, int32_t size);
  int32_t SetInkFunction(uint8_t lutInk, bool on);

  void* handle_ = nullptr;
  int32_t inkCount_ = 0;
  std::vector<int32_t> inkCodes_, duty_, gammaFirst_, gammaSecond_;
  void* kept_ = nullptr;
  CTotalInkLimit* limit_ = nullptr;
  std::vector<ConvEntry> conv_;
  int32_t mode_ = 0;
  bool wide_ = false;  // the LUT being reduced has a 16-bit colour table
  int32_t recordCount_ = 0;
  std::vector<int32_t> replay_;
  std::vector<REDUCTION_INK_TABLE_STR> records_;
#if ZR_HTQ3
  int32_t BuildOpPositions(uint8_t inkCount, const uint8_t* inkCodes);
  int32_t opRatio_ = 0;
  double opValue_ = 0.0;
  double opDivisor_ = 0.0;
  // One 8-bit double-gamma table per ink (ink-code order), built by GetLutOp.
  std::vector<CDoubleGammaTable> opTables_;
  // For each LUT output channel: the index of its ink in the ink codes;
  // built on the first grid point, and marked built even when an ink code
  // was not found (opPositionsFailed_), since every grid point has the same
  // codes.
  bool opPositionsBuilt_ = false;
  int32_t opPositionsFailed_ = 0;
  std::vector<int32_t> opPositions_;
  int32_t opInk_ = -1;
#endif
};

// The ink value function that the reduction registers; context is the wrapper.
int32_t total_ink_limit(uint8_t inkCode, uint8_t inkCount, const uint8_t* inkCodes, const int32_t* values,
                        int32_t* out, void* context);

#if ZR_HTQ3
// The ink value function of the op step: for ink code 22 with a wrapper as
// context, the op ink's gradation; otherwise 0. Always succeeds.
int32_t addtion_OP(uint8_t inkCode, uint8_t inkCount, const uint8_t* inkCodes, const int32_t* gradations,
                   int32_t* out, void* context);
#endif
