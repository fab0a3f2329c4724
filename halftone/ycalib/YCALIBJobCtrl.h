// The instance behind a YCALIB handle: one LUT resource, an optional
// calibration resource and one optional ink value function per output
// channel; on request it builds a result LUT resource (apply calibration,
// recalculate ink values, write back, wrapped in the compressed container
// unless plain output is asked for). Stored resources keep the form in which
// they were set and are unwrapped each time they are read.
#pragma once
#include <cstdint>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/ycalib/YCALIBReCalcInk.h"

// Value identifiers.
enum : std::int32_t {
  YCALIB_VALUE_LUT = 0x1000000,
  YCALIB_VALUE_OUTPUT_FORM = 0x1000001,
  YCALIB_VALUE_CALIB = 0x1000002,
  YCALIB_VALUE_INK_FUNC = 0x1000003,
  YCALIB_VALUE_RESULT = 0x1000004,
};

// Result codes.
enum : std::uint32_t {
  YCALIB_OK = 0,
  YCALIB_ERR_MEMORY = 0x10001,
  YCALIB_ERR_NULL = 0x20001,
  YCALIB_ERR_LUT = 0x20002,
  YCALIB_ERR_SIZE = 0x20003,
  YCALIB_ERR_INK = 0x20004,
  YCALIB_ERR_ID = 0x20005,
  YCALIB_ERR_CALIB = 0x20006,
  YCALIB_ERR_FORM = 0x20007,
  YCALIB_ERR_MISSING = 0x30001,
  YCALIB_ERR_UNEXPECTED = 0x7FFFFFFF,
};

class CYCALIBJobCtrl {
 public:
  CYCALIBJobCtrl() = default;
  ~CYCALIBJobCtrl() { Finalize(); }
  CYCALIBJobCtrl(const CYCALIBJobCtrl&) = delete;
  CYCALIBJobCtrl& operator=(const CYCALIBJobCtrl&) = delete;

  std::uint32_t Initailize(const std::uint8_t* lut, std::uint32_t size, void* context);
  std::uint32_t Finalize();
  // Null buffer: the size query.
  std::uint32_t GetValue(std::int32_t id, std::int32_t* size, void* buffer) const;
  std::uint32_t SetValue(std::int32_t id, std::int32_t ink, std::int32_t size, const void* data);
  // Bit 0: apply the calibration resource; bit 1: recalculate ink values.
  std::uint32_t Create(std::int32_t mode);

  std::uint32_t OutputChannels() const { return outputs_; }
  std::uint32_t InputChannels() const { return inputs_; }
  // 1 for an 8-bit colour table, 2 for a 16-bit one (0 before a LUT is set).
  std::uint32_t TableWidth() const { return width_; }

 private:
  static std::uint32_t ReadLUTResource(const std::uint8_t* data, std::uint32_t size, CYRIPLUTResource& lut);
  std::uint32_t ReadLUTResource(CYRIPLUTResource& lut) const;
  std::uint32_t UpdateLUTResource(const std::uint8_t* data, std::uint32_t size);
  std::uint32_t UpdateCalibResource(const std::uint8_t* data, std::uint32_t size);
  std::uint32_t UpdateInkValueFunc(std::int32_t ink, const void* function);
  std::uint32_t ApplyCalibResource(CYRIPLUTResource& lut);
  std::uint32_t ReCalcInkValue(CYRIPLUTResource& lut);
  std::uint32_t CreateResultLUTResource(CYRIPLUTResource& lut);
  std::uint32_t CompressLUTResource();

  std::vector<std::uint8_t> lut_;
  std::vector<std::uint8_t> result_;
  std::vector<std::uint8_t> calib_;
  std::uint32_t outputs_ = 0;
  std::uint32_t inputs_ = 0;
  std::uint32_t width_ = 0;
  std::uint8_t outputForm_ = 0;
  std::vector<_SYCALIB_INKVALUE_FUNC_INFO> inkFuncs_;
  bool initialised_ = false;
  void* context_ = nullptr;
};

// The C-style interface over an instance. Every failure comes back as a code.
std::uint32_t YCALIB_CreateInstance(void** handle, unsigned int size, unsigned char* lut, void* context);
std::uint32_t YCALIB_DeleteInstance(void** handle);
std::uint32_t YCALIB_SetValue(void* handle, int id, int ink, unsigned int size, const void* data);
std::uint32_t YCALIB_GetValue(void* handle, int id, int* size, void* buffer);
std::uint32_t YCALIB_Create(void* handle, int mode);
