// A small RGB page as a host describes it, and the reference printer model
// with the parameters the instance's page start works on.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "testkit/pmindex/PmIndexModel.h"
#include "testkit/pmindex/RenderSample.h"

namespace zr::test {

// The reference model's numbering, definitions and job model live in the
// testkit, where the sample-resource generator uses them too.
constexpr int32_t Pub(PARAM_ID id) { return testkit::SamplePublicId(id); }
using ParamDefinition = testkit::ParamDef;
inline void Put(testkit::PmIndexModel& m, ParamDefinition spec) { testkit::PutParam(m, std::move(spec)); }
inline testkit::PmIndexModel JobModel() { return testkit::SampleRenderModel(); }
inline testkit::PmIndexModel ForFamily(testkit::PmIndexModel m, bool q7) {
  return q7 ? testkit::ForQ7Family(std::move(m)) : m;
}

// One RGB image of width x height, 8 bits, converted to every ink.
struct RgbPage {
  int width, height;
  int32_t channel = ZRHR_CH_RGB;
  int32_t inks[1] = {ZRHR_CH_ALL_INKS};
  ZRHR_BASE_INFO base{};
  ZRHR_IMAGE_INFO image{};
  ZRHR_CONVERT_INFO conv{};
  std::vector<uint8_t> pixels;

  RgbPage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    base.paper_size_x = w;
    base.paper_size_y = h;
    image.image_res_x = image.image_res_y = 720;
    image.image_size_x = w;
    image.image_size_y = h;
    image.data_type = ZRHR_DATA_RGB;
    image.data_ch_num = 1;
    image.p_data_ch_code = &channel;
    image.bytes_for_next_pixel = 3;
    conv.out_ink_num = 1;
    conv.p_out_ink_code = inks;
  }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 3; }
  int Pitch() const { return width * 3; }
};

}  // namespace zr::test
