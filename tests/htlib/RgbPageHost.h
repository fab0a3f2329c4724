// The host of a library instance for an 8-pixel RGB page printed with four
// inks at 360 dpi: the parameters the library asks for, the image and
// conversion records and the initialisation record bound to them. Suites
// change what their case needs after construction.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "testkit/htlib/FakeHtHost.h"

namespace zr::testkit {

struct RgbPageHost {
  FakeHtHost host;
  std::vector<int32_t> channels{0, 1, 2};
  std::vector<int32_t> out_inks{200, 201, 202, 203};
  ZRHR_IMAGE_INFO image{360, 360, 8, 4, ZRHR_DATA_RGB, 3, nullptr, 3};
  ZRHR_CONVERT_INFO conv{0, 4, nullptr, 0, 0, nullptr};
  HT_INIT_PARAM_ST init{};
  RgbPageHost() {
    image.p_data_ch_code = channels.data();
    conv.p_out_ink_code = out_inks.data();
    host.Ints(786, {200, 201, 202, 203}).Ints(518, {200, 201, 202, 203}).Ints(517, {0, 1, 2});
    host.Int(1575, 3).Int(1569, 0).Int(1559, 1).Int(1536, 1).Int(1566, 360).Int(1567, 360).Int(1568, 1);
    host.Int(258, 1).Text(264, "/nonexistent/ht.tdf").Ints(1555, {1024, 1024, 1024, 1024});
    for (PARAM_ID id : {1543, 1537, 1538, 1539, 1540, 1541, 1542}) host.Int(id, 0);
    host.Slot(1626).Slot(1627);
    host.Bind(init);
    init.image_info_num = 1;
    init.p_image_info = &image;
    init.conv_info_num = 1;
    init.p_conv_info = &conv;
    init.ht_mode = 3;
  }
  RgbPageHost(const RgbPageHost&) = delete;
  RgbPageHost& operator=(const RgbPageHost&) = delete;
};

// The same host for a page of width x rows at 600 dpi in the ordered-dither
// photo mode of the resource file `resources` (gamma 1.0).
struct PhotoPageHost : RgbPageHost {
  PhotoPageHost(int32_t width, int32_t rows, int32_t photo_intent, const std::string& resources) {
    image = ZRHR_IMAGE_INFO{600, 600, width, rows, ZRHR_DATA_RGB, 3, channels.data(), 3};
    conv.color_reproduction = photo_intent;
    host.Int(1569, 1).Int(1559, 100).Int(1536, 3).Int(1566, 600).Int(1567, 600).Int(1543, 100).Text(264, resources);
  }
};

}  // namespace zr::testkit
