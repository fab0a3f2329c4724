// A small RGB page as a host describes it, and the reference printer model
// with the parameters the instance's page start works on.
#pragma once
#include <cstdint>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "testkit/pmindex/PmIndexModel.h"

namespace zr::test {

// Public identifier of the reference model's numbering.
constexpr int32_t Pub(PARAM_ID id) { return (id >> 8) * 1000 + (id & 0xFF); }

// Replaces the definition of that identifier, or adds it.
using ParamDefinition = decltype(testkit::PmIndexModel::params)::value_type;
inline void Put(testkit::PmIndexModel& m, ParamDefinition spec) {
  for (auto& p : m.params)
    if (p.id == spec.id) {
      p = std::move(spec);
      return;
    }
  m.params.push_back(std::move(spec));
}

inline testkit::PmIndexModel JobModel() {
  using namespace testkit;
  PmIndexModel m = SampleModel();
  Put(m, IntParam(288, "REPEAT_SUPPORTED", 1).Public(Pub(288)));
  for (PARAM_ID id : {1072, 1076, 1077, 1078, 1297})
    Put(m, BytesParam(id, "THUMBNAIL").Counts({{0, 65536}}, true).Public(Pub(id)));
  Put(m, IntArrayParam(1046, "WHITE_USE").Counts({{0, 4}}, true).Public(Pub(1046)));
  Put(m, IntArrayParam(1294, "PLATEN_SIZE").Counts({{0, 4}}, true).Public(Pub(1294)));
  Put(m, IntArrayParam(1325, "PLATEN_LIST").Counts({{0, 8}}, true).Public(Pub(1325)));
  Put(m, IntParam(2357, "USE_WHITE", 2).Public(Pub(2357)));
  // What the page-record checks read.
  Put(m, IntParam(278, "IMAGE_INFO_MAX", 4));
  Put(m, IntParam(279, "CONV_INFO_MAX", 4));
  Put(m, IntParam(280, "OUT_GROUP_MAX", 3));
  Put(m, IntParam(281, "CCC_INFO_MAX", 2));
  Put(m, IntParam(282, "AREA_INFO_MAX", 4).Ranges({{1, 64}}));
  Put(m, IntArrayParam(284, "SUPPORT_INK", {100, 101, 102, 200, 201, 202, 203, 204, 218, 219, 220, 224}));
  Put(m, IntArrayParam(285, "DATA_TYPES", {1, -1, 2, -2, 3, -3, 4, -4, 8}));
  std::vector<int32_t> counts, codes = {17, 50, 51, 52, 100, 101, 102, 200, 201, 202, 203, 204, 218, 219, 220, 224};
  for (int n = 1; n <= 20; ++n) counts.push_back(n);
  Put(m, IntArrayParam(286, "CH_COUNTS", counts));
  Put(m, IntArrayParam(287, "CH_CODES", codes));
  Put(m, IntParam(770, "PRT_RES_X", 720));
  Put(m, IntParam(771, "PRT_RES_Y", 720));
  Put(m, IntArrayParam(1596, "INKSET_ALL_HT_OUT"));
  return m;
}

// The model as the Q7 family's smaller parameter table holds it: definitions
// beyond the table's groups are left out.
inline testkit::PmIndexModel ForFamily(testkit::PmIndexModel m, bool q7) {
  if (!q7) return m;
  static constexpr int kQ7Groups[10] = {0, 60, 20, 91, 69, 37, 130, 25, 11, 61};
  std::vector<PARAM_ID> drop;
  for (const auto& p : m.params) {
    const int g = (p.id >> 8) & 0xFF, i = p.id & 0xFF;
    if (g >= 10 || i >= kQ7Groups[g]) drop.push_back(p.id);
  }
  for (PARAM_ID id : drop) m.RemoveParam(id);
  return m;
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
