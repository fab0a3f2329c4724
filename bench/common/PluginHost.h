// The host side shared by the benchmarks that drive the rendering plug-in
// through its C interface: the entry points bound from the built library,
// an instance file with the worker count set, the page description of an
// RGB page, and the band loop that hands a page over in bands.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "render/api/ZRHR_API.h"

namespace zrbench {

struct PluginApi {
  decltype(&ZRHR_CreateInstance2) create = nullptr;
  decltype(&ZRHR_DeleteInstance) destroy = nullptr;
  decltype(&ZRHR_SetValue) setValue = nullptr;
  decltype(&ZRHR_StartJob) startJob = nullptr;
  decltype(&ZRHR_EndJob) endJob = nullptr;
  decltype(&ZRHR_StartPage) startPage = nullptr;
  decltype(&ZRHR_EndPage) endPage = nullptr;
  decltype(&ZRHR_BandOut2) band = nullptr;
  decltype(&ZRHR_GetErrDetails) details = nullptr;
  bool ok = false;
  explicit PluginApi(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    const auto bind = [lib](const char* name, auto& fn) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    ok = bind("ZRHR_CreateInstance2", create) && bind("ZRHR_DeleteInstance", destroy) &&
         bind("ZRHR_SetValue", setValue) && bind("ZRHR_StartJob", startJob) && bind("ZRHR_EndJob", endJob) &&
         bind("ZRHR_StartPage", startPage) && bind("ZRHR_EndPage", endPage) && bind("ZRHR_BandOut2", band) &&
         bind("ZRHR_GetErrDetails", details);
  }

  // The plug-in's text for the last failure of the instance.
  std::string Details(void* handle) const {
    int module = 0, detail = 0;
    char* message = nullptr;
    details(handle, &module, &detail, &message);
    return message != nullptr ? message : "";
  }
};

// The sample instance file with the worker count set, beside the original
// (its resources are named relative to it); the caller removes it.
inline std::string IniWithWorkers(const char* sampleIni, const char* tag, int workers) {
  std::ifstream in(sampleIni);
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("HT_ThreadNum=", 0) != 0) text += line + "\n";
  text += "HT_ThreadNum=" + std::to_string(workers) + "\n";
  const std::string path = std::string(sampleIni) + "." + tag + std::to_string(workers) + "." +
                           std::to_string(::getpid()) + ".ini";
  std::ofstream(path) << text;
  return path;
}

// An 8-bit RGB page of width x height pixels at 720 dpi on the sample
// model's four inks, as page start takes it.
struct RgbPage {
  int32_t rgbCode = ZRHR_CH_RGB;
  int32_t inks[4] = {200, 201, 202, 203};  // the sample model's inks
  ZRHR_BASE_INFO base{};
  ZRHR_IMAGE_INFO img{};
  ZRHR_CONVERT_INFO conv{};
  RgbPage(int width, int height) {
    base.paper_size_x = width;
    base.paper_size_y = height;
    img.image_res_x = img.image_res_y = 720;
    img.image_size_x = width;
    img.image_size_y = height;
    img.data_type = ZRHR_DATA_RGB;
    img.data_ch_num = 1;
    img.p_data_ch_code = &rgbCode;
    img.bytes_for_next_pixel = 3;
    conv.out_ink_num = 4;
    conv.p_out_ink_code = inks;
  }
  RgbPage(const RgbPage&) = delete;
  RgbPage& operator=(const RgbPage&) = delete;
};

// Hands interleaved RGB rows over in bands of bandLines lines; false at the
// first band the plug-in refuses. extra (the bitmap's fourth channel
// pointer) holds a band of zero bytes, made before any timing.
inline bool SendBands(const PluginApi& api, void* handle, const uint8_t* rgb, int width, int height, int bandLines,
                      const std::vector<uint8_t>& extra) {
  for (int top = 0; top < height; top += bandLines) {
    const int bottom = std::min(height, top + bandLines);
    ZRHR_AREA_INFO area{{0, top, width, bottom}, {0, 0, width, bottom - top}};
    auto* row = const_cast<uint8_t*>(rgb) + static_cast<size_t>(width) * 3 * static_cast<size_t>(top);
    uint8_t* channels[4] = {row, row + 1, row + 2, const_cast<uint8_t*>(extra.data())};
    ZRHR_BANDBMP_INFO_2 bmp{channels, width * 3, 0};
    if (api.band(handle, 1, &area, 1, &bmp, 0) != 0) return false;
  }
  return true;
}
inline bool SendBands(const PluginApi& api, void* handle, const std::vector<uint8_t>& rgb, int width, int height,
                      int bandLines, const std::vector<uint8_t>& extra) {
  return SendBands(api, handle, rgb.data(), width, height, bandLines, extra);
}

}  // namespace zrbench
