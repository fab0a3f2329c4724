// A calibration for halftone-library tests: it records every call, can be
// told to fail one of them, and "calibrates" a LUT by adding one to every
// byte. Install it with Install(); the destructor of the guard restores the
// built-in calibration.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "halftone/htlib/LutCalibration.h"

namespace zr::testkit {

class ScriptedCalibration final : public ILutCalibration {
 public:
  struct Script {
    std::mutex mutex;
    std::vector<std::string> calls;  // "create", "setup:<n>", "set:<id>:<size>", "get", "get:buf", "delete"
    int creates = 0;
    std::string fail_at;  // call name that returns fail_code
    int32_t fail_code = 0;
    void Reset() {
      std::lock_guard<std::mutex> lock(mutex);
      calls.clear();
      creates = 0;
      fail_at.clear();
    }
  };
  static Script& Get() {
    static Script s;
    return s;
  }

  struct Guard {
    LutCalibrationFactory previous;
    Guard() : previous(SetLutCalibrationFactory(&Make)) { Get().Reset(); }
    ~Guard() { SetLutCalibrationFactory(previous); }
  };

  int32_t CreateInstance(void* lut, uint32_t size, void*) override {
    lut_.assign(static_cast<uint8_t*>(lut), static_cast<uint8_t*>(lut) + size);
    {
      std::lock_guard<std::mutex> lock(Get().mutex);
      ++Get().creates;
    }
    return Record("create");
  }
  int32_t SetValue(WYCALIBID id, int32_t size, void*) override {
    return Record("set:" + std::to_string(id) + ":" + std::to_string(size));
  }
  int32_t GetValue(WYCALIBID, int32_t* size, void* buffer) override {
    const int32_t r = Record(buffer == nullptr ? "get" : "get:buf");
    if (r != 0) return r;
    if (buffer == nullptr) {
      *size = static_cast<int32_t>(lut_.size());
    } else {
      for (size_t i = 0; i < lut_.size(); ++i) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(lut_[i] + 1);
    }
    return 0;
  }
  int32_t DeleteInstance() override { return Record("delete"); }
  int32_t SetupConvertInkCodeTable(int32_t count, const int32_t*, const uint8_t*) override {
    return Record("setup:" + std::to_string(count));
  }

 private:
  static ILutCalibration* Make() { return new ScriptedCalibration(); }
  int32_t Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().calls.push_back(call);
    return call == Get().fail_at ? Get().fail_code : 0;
  }
  std::vector<uint8_t> lut_;
};

}  // namespace zr::testkit
