// An engine adapter for module-controller tests: it answers the queries the
// controller makes, records what it was created with and, for every band,
// the staged input lines it was handed; its output is a fixed byte pattern.
// Install with Guard; every adapter created meanwhile is kept in Created().
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/htlib/HTModuleController.h"
#include "halftone/htlib/QvsAccess.h"

namespace zr::testkit {

class ScriptedEngine final : public IQVSAccess {
 public:
  // One record per halftone or colour conversion call, in call order, kept by the adapter that
  // received it.
  struct Band {
    int32_t h_size, h_offset, v_size, v_position;
    std::vector<std::vector<uint8_t>> lines;  // per staged line slot (empty when null)
    std::vector<uint8_t> intent;              // the first intent line (up to line_bytes bytes)
  };
  struct Script {
    // Plain pointers in creation order; clearing the list deletes no adapter.
    std::vector<ScriptedEngine*> created;
    int creates = 0;
    int deletes = 0;
    std::vector<int8_t> order{0, 1, 2, 3};
    int32_t dg_code = 0;
    std::vector<int32_t> sml0{10, 20, 30, 40};
    int32_t band_code = 0;
    uint8_t output_byte = 0xFF;
    // Each staged line that is not null must have at least this many readable bytes.
    int32_t line_bytes = 0;  // bytes recorded per staged line (0: nothing)
    // The input array is read up to this many entries, so it must be at least that long.
    int32_t line_slots = 8;
    int32_t out_bytes = 0;  // bytes written per output line by band calls
    std::vector<std::pair<int32_t, int32_t>> set_values;  // kind, first int of the record
  };
  // One script serves all adapters and has no lock, so adapters must not run on several threads at
  // once.
  static Script& Get() {
    static Script s;
    return s;
  }
  struct Guard {
    CHTModuleController::AccessFactory previous;
    // The script returns to its defaults here, so a test sets its own values after making the
    // guard. The destructor leaves the script alone, and the counters can still be read
    // afterwards.
    Guard() : previous(CHTModuleController::SetAccessFactory(&Make)) { Get() = Script{}; }
    ~Guard() { CHTModuleController::SetAccessFactory(previous); }
  };

  explicit ScriptedEngine(int build) : build_(build) {}
  int build() const { return build_; }
  const _QVS_IMAGE_INFO& image() const { return image_; }
  const _QVS_HALFTONE_INFO& halftone() const { return halftone_; }
  const _QVS_OPTION_INFO& option() const { return option_; }
  const std::vector<Band>& bands() const { return bands_; }

  int32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* o) override {
    *o = _QVS_OPTION_INFO{};
    for (uint32_t& d : o->multi_duty) d = 1024;
    o->intchg_intent_type = -1;
    return 0;
  }
  // Keeps copies of the three records, so a test can inspect them after the caller's own are gone.
  int32_t QVS_CreateInstance(const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                             const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC*, uint32_t) override {
    ++Get().creates;
    image_ = *image;
    halftone_ = *halftone;
    option_ = *option;
    return 0;
  }
  int32_t QVS_DeleteInstance() override {
    ++Get().deletes;
    return 0;
  }
  int32_t QVS_StartJob() override { return 0; }
  int32_t QVS_EndJob() override { return 0; }
  int32_t QVS_ResetSwitchingPos(const int32_t*) override { return 0; }
  int32_t QVS_StartPage(const int32_t*) override { return 0; }
  int32_t QVS_Halftone(uint8_t** output, int32_t*, const void** input, const uint8_t** intent, int32_t h_size,
                       int32_t h_offset, int32_t v_size, int32_t v_position, void*) override {
    // Record must run first: it appends the band that the intent line below is stored in. The band
    // is kept even when band_code reports a failure.
    Record(input, h_size, h_offset, v_size, v_position);
    // An intent line holds one byte per output pixel.
    const int32_t intent_bytes = Get().line_bytes < image_.h_size_max ? Get().line_bytes : image_.h_size_max;
    // Staged lines may be longer than an intent line, hence the smaller of the two sizes:
    // line_bytes 300 with h_size_max 100 copies 100 bytes.
    if (intent != nullptr && intent[0] != nullptr && intent_bytes > 0) {
      bands_.back().intent.assign(intent[0], intent[0] + intent_bytes);
    }
    Fill(output);
    return Get().band_code;
  }
  // Works like QVS_Halftone, except that the intent lines are ignored and the band's intent stays
  // empty.
  int32_t QVS_ConvertColor(uint8_t** ink, int32_t*, int32_t*, const void** input, const uint8_t**, int32_t h_size,
                           int32_t h_offset, int32_t v_size, int32_t v_position, void*) override {
    Record(input, h_size, h_offset, v_size, v_position);
    Fill(ink);
    return Get().band_code;
  }
  int32_t QVS_EndPage() override { return 0; }
  // The caller's array needs room for the whole scripted order, 4 codes by default; the count is
  // returned.
  int32_t QVS_GetOutputColorOrder(int8_t* codes) override {
    std::memcpy(codes, Get().order.data(), Get().order.size());
    return static_cast<int32_t>(Get().order.size());
  }
  int32_t QVS_GetOutputBufferSize(int32_t*, int32_t) override { return 0; }
  int32_t QVS_GetInkBufferSize(int32_t*) override { return 0; }
  int32_t QVS_GetDotCount(uint32_t*, int32_t, int32_t) override { return 0; }
  int32_t QVS_GetDotCount64(uint64_t*, int32_t) override { return 0; }
  // Both sml arrays receive the same scripted values, even when dg_code is an error, and need room
  // for all of them. The other two outputs are left untouched.
  int32_t QVS_GetDoubleGamma(int32_t*, int32_t*, int32_t* sml0, int32_t* sml255, int32_t) override {
    for (size_t i = 0; i < Get().sml0.size(); ++i) sml0[i] = sml255[i] = Get().sml0[i];
    return Get().dg_code;
  }
  int32_t QVS_SetValue(int32_t kind, void* value) override {
    int32_t first = 0;
    // A value that is not null must have 4 readable bytes; null is logged as 0.
    if (value != nullptr) std::memcpy(&first, value, 4);
    // Kind and build share one number: kind 7 on build 2 is logged as 702.
    Get().set_values.push_back({kind * 100 + build_, first});
    return 0;
  }
  int32_t QVS_GetErrorInfo(const char**) override { return 0; }
  int32_t QVS_GetSlut(uint8_t**, int32_t*) override { return 0; }
  int32_t QVS_GetColorConvertData(uint8_t* out, const void*, const _QVS_IMAGE_INFO*) override {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(i + 1);
    return 0;
  }

 private:
  static IQVSAccess* Make(int build) {
    auto* e = new ScriptedEngine(build);
    Get().created.push_back(e);
    return e;
  }
  void Record(const void** input, int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position) {
    Band band{h_size, h_offset, v_size, v_position, {}, {}};
    for (int32_t i = 0; i < Get().line_slots; ++i) {
      const auto* line = input != nullptr ? static_cast<const uint8_t*>(input[i]) : nullptr;
      // A null slot still adds an empty entry, so an index into lines equals the staged slot
      // number.
      band.lines.push_back(line != nullptr && Get().line_bytes > 0
                               ? std::vector<uint8_t>(line, line + Get().line_bytes)
                               : std::vector<uint8_t>{});
    }
    bands_.push_back(band);
  }
  void Fill(uint8_t** output) {
    if (output == nullptr || Get().out_bytes == 0) return;
    // The output array is read to its 40th entry whatever the ink count, so it must be that long,
    // with null in unused places.
    for (int i = 0; i < 40; ++i) {
      if (output[i] != nullptr) std::memset(output[i], Get().output_byte, static_cast<size_t>(Get().out_bytes));
    }
  }

  int build_;
  _QVS_IMAGE_INFO image_{};
  _QVS_HALFTONE_INFO halftone_{};
  _QVS_OPTION_INFO option_{};
  std::vector<Band> bands_;
};

}  // namespace zr::testkit
