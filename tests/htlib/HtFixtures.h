// Records and files shared by the halftone-library frame suites.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "halftone/htlib/HTResourceController.h"
#include "tests/frame/TempDir.h"
#include "testkit/htlib/FakeHtHost.h"

// One page: `images` image records, one conversion per image (conversion i
// reads image i), and the instance's record bound to a fake host.
struct PageRecords {
  std::vector<ZRHR_IMAGE_INFO> images;
  std::vector<ZRHR_CONVERT_INFO> convs;
  std::vector<std::vector<int32_t>> channels;
  std::vector<ZRHR_CUSTOM_PARAM> custom;
  HT_INIT_PARAM_ST init{};

  explicit PageRecords(zr::testkit::FakeHtHost& host, std::vector<int32_t> data_types = {ZRHR_DATA_RGB}) {
    const size_t n = data_types.size();
    images.resize(n);
    convs.resize(n);
    channels.resize(n);
    for (size_t i = 0; i < n; ++i) {
      channels[i] = data_types[i] == ZRHR_DATA_SINGLE ? std::vector<int32_t>{3} : std::vector<int32_t>{0, 1, 2};
      images[i] = ZRHR_IMAGE_INFO{360, 360, 100, 100, data_types[i], static_cast<int32_t>(channels[i].size()),
                                  channels[i].data(), static_cast<int32_t>(channels[i].size())};
      convs[i] = ZRHR_CONVERT_INFO{static_cast<int32_t>(i), 0, nullptr, 0, 0, nullptr};
    }
    host.Bind(init);
    Rebind();
  }
  void Rebind() {
    init.image_info_num = static_cast<int32_t>(images.size());
    init.p_image_info = images.data();
    init.conv_info_num = static_cast<int32_t>(convs.size());
    init.p_conv_info = convs.data();
    if (!custom.empty()) {
      convs[0].custom_param_num = static_cast<int32_t>(custom.size());
      convs[0].p_custom_param = custom.data();
    }
  }
};

// Reads one resource through the engines' callbacks and hands it back.
// *where (when given) receives the buffer the controller served.
inline std::vector<uint8_t> Fetch(CHTResourceController& c, int id, const void** where = nullptr, int type = 0) {
  unsigned int size = 0;
  void* data = ZrhtGetResource(&c, &size, id, type);
  if (where != nullptr) *where = data;
  if (data == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> out(p, p + size);
  ZrhtFreeResource(&c, data);
  return out;
}
