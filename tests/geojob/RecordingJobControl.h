// A recording stand-in of a job control: every call lands, with the object's
// name, in one call list shared by all stand-ins of a test, and answers with
// the result scripted for "name.Call" (0 unless set). Bands handed to it are
// read back the way a halftone stage reads them (channel c of pixel x on line
// y at pp_bits[c] + y * bytes_for_next_line + x * bytes_for_next_pixel).
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/jobctl/JobControl.h"

namespace zr::geotest {

struct ReadBand {
  ZRHR_AREA_INFO area{};
  int area_num = 0, bmp_num = 0, image_num = 0, conv_num = 0;
  const ZRHR_IMAGE_INFO* images = nullptr;
  // Per bitmap: lines x width x channels samples, channels of a pixel together.
  std::vector<std::vector<uint8_t>> samples;
};

struct Recorder {
  std::vector<std::string> calls;
  std::map<std::string, int> results;
  int destroyed = 0;
  int Call(const std::string& name) {
    calls.push_back(name);
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
  }
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

class RecordingJobControl : public IJobControl {
 public:
  using SpoolFunc = int (*)(void*, signed char**, int, int*, tagZRHR_RECT*, int, int, int);

  RecordingJobControl(std::string name, Recorder& rec) : name_(std::move(name)), rec_(rec) {}
  ~RecordingJobControl() override { ++rec_.destroyed; }

  int CreateInstance(int spool_type, void* callback, void* context) override {
    spool_type_ = spool_type;
    callback_ = reinterpret_cast<SpoolFunc>(callback);
    context_ = context;
    return R("CreateInstance");
  }
  int StartJob() override { return R("StartJob"); }
  int StartPage(CCorvelStructCTRL* holder) override {
    page_holder_ = holder;
    return R("StartPage");
  }
  int SetPreInitCommand() override { return R("SetPreInitCommand"); }
  int EndPage(int) override { return R("EndPage"); }
  int EndJob() override { return R("EndJob"); }
  int DeleteInstance() override { return R("DeleteInstance"); }
  int GetColorConvertData(unsigned char*, const void*) override { return R("GetColorConvertData"); }
  int GetDoubleGamma(int*, int*, int*, int*, int) override { return R("GetDoubleGamma"); }
  int StartRepeatMode() override { return R("StartRepeatMode"); }
  int DoRepeat() override { return R("DoRepeat"); }
  int EndRepeatMode() override { return R("EndRepeatMode"); }
  int UpdateParam(int) override { return R("UpdateParam"); }
  int SetDebugLog(CDebugLog*) override { return R("SetDebugLog"); }
  int SetCorvelStruct(CCorvelStructCTRL* holder) override {
    set_holder_ = holder;
    return R("SetCorvelStruct");
  }
  int SetPRTInfoSet(IPrtInfoSet*) override { return R("SetPRTInfoSet"); }
  int SetHalftoneData() override { return R("SetHalftoneData"); }
  int BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
              ZRHR_IMAGE_INFO* images, int conv_num, unsigned int) override {
    ReadBand b;
    b.area_num = area_num;
    b.bmp_num = bmp_num;
    b.image_num = image_num;
    b.conv_num = conv_num;
    b.images = images;
    if (areas != nullptr) b.area = areas[0];
    const int w = b.area.band_rect.right - b.area.band_rect.left;
    const int h = b.area.band_rect.bottom - b.area.band_rect.top;
    for (int k = 0; read_samples && bmps != nullptr && images != nullptr && k < bmp_num && k < image_num; ++k) {
      const ZRHR_IMAGE_INFO& im = images[k];
      std::vector<uint8_t> s;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < im.data_ch_num; ++c)
            s.push_back(bmps[k].pp_bits[c][static_cast<size_t>(y) * bmps[k].bytes_for_next_line +
                                           static_cast<size_t>(x) * im.bytes_for_next_pixel]);
      b.samples.push_back(std::move(s));
    }
    bands.push_back(std::move(b));
    if (on_band) on_band(*this, areas);
    return R("BandOut");
  }

  int spool_type_ = -1;
  SpoolFunc callback_ = nullptr;
  void* context_ = nullptr;
  CCorvelStructCTRL* page_holder_ = nullptr;
  CCorvelStructCTRL* set_holder_ = nullptr;
  std::vector<ReadBand> bands;
  // Off for a stand-in that is handed the host's bands as they are.
  bool read_samples = true;
  // Runs after a band is recorded (the inner stand-in delivers its ink
  // amounts from here, as the ink-amount writer would).
  std::function<void(RecordingJobControl&, ZRHR_AREA_INFO*)> on_band;

 private:
  int R(const std::string& call) { return rec_.Call(name_ + "." + call); }
  std::string name_;
  Recorder& rec_;
};

}  // namespace zr::geotest
