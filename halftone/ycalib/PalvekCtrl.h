// The small front of the colour-management module through which calibration
// passes a list of device values through one ICC profile held in memory.
// Results are 0 (success) and 1 (any failure); nothing throws.
#pragma once
#include <cstdint>

#include "halftone/ycalib/PalvekModule.h"

class CPalvekCtrl {
 public:
  CPalvekCtrl();
  ~CPalvekCtrl();
  CPalvekCtrl(const CPalvekCtrl&) = delete;
  CPalvekCtrl& operator=(const CPalvekCtrl&) = delete;

  // Keeps a private copy of the profile; null bytes or size 0 keep the
  // object as it is.
  int Initialize(const std::uint8_t* bytes, std::uint32_t size);
  // kind 1: 3 channels, kind 0: 4 channels; precision 1 = 8-bit, 2 = 16-bit.
  int SetColorSpace(int kind, int precision);
  // Converts n pixels of `channels` u32 elements each; only the low 8 or 16
  // bits of an input element are used. in and out may be the same array:
  // every input is read before any output is written, and out is written
  // only on success.
  int GetValue(const std::uint32_t* in, std::uint32_t* out, int n);
  int Finalize();

  std::uint32_t Intent() const { return intent_; }
  std::uint32_t Channels() const { return channels_; }
  std::uint32_t Precision() const { return precision_; }
  std::uint32_t InputFormat() const { return inFormat_; }
  std::uint32_t OutputFormat() const { return outFormat_; }
  bool HoldsProfile() const { return profileCount_ != 0; }

 private:
  int GetProfile(PalvekProfileEntry** entries) const;
  void CloseProfiles(PalvekProfileEntry* entries, std::uint32_t opened) const;
  int GetValue_8bit(PalvekProfileEntry* entries, const std::uint32_t* in, std::uint32_t* out, int n) const;
  int GetValue_16bit(PalvekProfileEntry* entries, const std::uint32_t* in, std::uint32_t* out, int n) const;
  int CreateDeviceLink(PalvekProfileEntry* entries, const void* in, void* out, int n) const;

  // The first eight words are one block of defaults: 2, 4, 1, 1, 11, 11, 0, 0.
  std::uint32_t intent_;
  std::uint32_t channels_;
  std::uint32_t profileKind_;
  std::uint32_t precision_;
  std::uint32_t inFormat_;
  std::uint32_t outFormat_;
  std::uint32_t reserved_;
  std::uint32_t matchOptions_;
  std::uint32_t profileCount_ = 0;
  std::uint8_t* profile_ = nullptr;
  std::uint32_t profileSize_ = 0;
};
