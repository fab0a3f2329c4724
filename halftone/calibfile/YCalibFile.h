// Calibration data file: a block of bytes that the host sets as a parameter
// value. It carries the calibration resource either behind a 768-byte header
// that begins with "YECC", or bare in the compressed resource container.
//
// Header form (numbers little-endian):
//   0    "YECC"
//   4    R: the calibration resource begins at R + 8
//   284  E: the end offset of the calibration resource
//   292  copy of the 128-byte header of the media profile the calibration was made for
//   420  that profile's description, zero-terminated, in a 256-byte field
//   768  the calibration resource (normally; it lies at R + 8 .. E)
#pragma once
#include <cstdint>
#include <vector>
#include "halftone/api/ZR_SharedRecords.h"

class CYCalibFile {
 public:
  static constexpr int kHeaderSize = 768;
  static constexpr int kMinDataSize = 769;
  static constexpr int kResourceOffsetPos = 4;
  static constexpr int kResourceEndPos = 284;
  static constexpr int kProfileHeaderPos = 292;
  static constexpr int kProfileHeaderSize = 128;
  static constexpr int kProfileNamePos = 420;
  static constexpr int kProfileNameSize = 256;
  static constexpr int kMessageSize = 2048;

  static constexpr int kOk = 0;
  static constexpr int kErrBufferSize = ZRHR_ERR_BUFFER;
  static constexpr int kErrParam = ZRHR_ERR_PARAM;
  static constexpr int kErrNotCalibData = ZRHR_ERR_INTERNAL;

  CYCalibFile();
  ~CYCalibFile() = default;

  // Borrows the block: the caller keeps the bytes alive. A null pointer or a
  // negative size stores no data.
  void SetCalibDataPtr(const unsigned char* data, int size);
  // 1 when the size bytes at data begin with "YECC" or with the first seven
  // bytes of the compressed-container signature, else 0.
  static int IsYCalibFile(const unsigned char* data, int size);
  // 1 when the stored block is calibration data (at least 769 bytes and one of
  // the two signatures); else 0, with a message when the block was long enough.
  int IsExistCalibData();
  // The calibration resource inside the stored block (not copied). Either
  // output may be null. 0, or kErrNotCalibData when the block is no calibration
  // data or its resource range does not lie within it.
  int GetCalibResource(unsigned char** resource, int* size);

  // Writes a header-form calibration data file: the header of the media
  // profile (its first 128 bytes), its description (at most 255 characters)
  // and the resource (at least one byte). 0, or kErrParam for missing,
  // short or oversized parts.
  static int MakeCalibData(const unsigned char* profile, int profile_size, const char* profile_name,
                           const unsigned char* resource, int resource_size, std::vector<unsigned char>& out);

  // Only the rendering plug-in compares calibration data with the media
  // profile the host gives; these four are built into it with the ICC profile
  // reader (render/iccinfo).
  //
  // 1 when the calibration data may be used with the media profile, else 0
  // with a message.
  int GetEffectiveStatus(const unsigned char* profile, int size);
  // The description stored with the calibration data: 0 with the length + 1
  // in *size (and the text in out when given); 0 with *size unchanged when
  // there is none; kErrBufferSize when *size is not above the length;
  // kErrParam for a null size.
  int GetProfileName(char* out, int* size);
  // 1 when the media profile is a printer profile whose colour space the
  // flags allow ("CMYK" needs cmyk_flag, "RGB " needs rgb_flag), else 0 with a message.
  int IsExistProfileData(const unsigned char* profile, int size, int cmyk_flag, int rgb_flag);
  // Hands over and clears the message: returns its length (0 when empty) and
  // copies it with its terminating zero into out when that fits in size.
  int GetDebugMes(char* out, int size);

 private:
  void SetMessage(const char* text);
  bool IsHeaderForm() const;

  const unsigned char* data_ = nullptr;
  std::uint32_t size_ = 0;
  char message_[kMessageSize];
};
