/*
 * Extends the reference printer model with the definitions a render job reads, and trims a model
 * to a smaller parameter table. SampleRenderModel starts from SampleModel and sends each
 * definition through PutParam, so an identifier the base model already holds, such as 278, takes
 * the new definition in place of the old one. ForQ7Family works on its own copy of whatever model
 * it is given.
 */
#include "testkit/pmindex/RenderSample.h"

#include <utility>
#include <vector>

namespace zr::testkit {

// A match is overwritten where it stands, which keeps the order of the list.
void PutParam(PmIndexModel& m, ParamDef spec) {
  for (auto& p : m.params)
    if (p.id == spec.id) {
      p = std::move(spec);
      return;
    }
  m.params.push_back(std::move(spec));
}

PmIndexModel SampleRenderModel() {
  PmIndexModel m = SampleModel();
  auto pub = SamplePublicId;
  // The numbering pass of SampleModel has already run, so a replaced definition needs its public
  // identifier set here: 288 is group 1, index 32, hence 1032.
  PutParam(m, IntParam(288, "REPEAT_SUPPORTED", 1).Public(pub(288)));
  for (PARAM_ID id : {1072, 1076, 1077, 1078, 1297})
    PutParam(m, BytesParam(id, "THUMBNAIL").Counts({{0, 65536}}, true).Public(pub(id)));
  PutParam(m, IntArrayParam(1046, "WHITE_USE").Counts({{0, 4}}, true).Public(pub(1046)));
  PutParam(m, IntArrayParam(1294, "PLATEN_SIZE").Counts({{0, 4}}, true).Public(pub(1294)));
  PutParam(m, IntArrayParam(1325, "PLATEN_LIST").Counts({{0, 8}}, true).Public(pub(1325)));
  PutParam(m, IntParam(2357, "USE_WHITE", 2).Public(pub(2357)));
  // What the page-record checks read.
  PutParam(m, IntParam(278, "IMAGE_INFO_MAX", 4));
  PutParam(m, IntParam(279, "CONV_INFO_MAX", 4));
  PutParam(m, IntParam(280, "OUT_GROUP_MAX", 3));
  PutParam(m, IntParam(281, "CCC_INFO_MAX", 2));
  PutParam(m, IntParam(282, "AREA_INFO_MAX", 4).Ranges({{1, 1000}}));
  PutParam(m, IntArrayParam(284, "SUPPORT_INK", {100, 101, 102, 200, 201, 202, 203, 204, 218, 219, 220, 224}));
  PutParam(m, IntArrayParam(285, "DATA_TYPES", {1, -1, 2, -2, 3, -3, 4, -4, 8}));
  std::vector<int32_t> counts, codes = {17, 50, 51, 52, 100, 101, 102, 200, 201, 202, 203, 204, 218, 219, 220, 224};
  // The initialiser above belongs to codes alone; counts starts empty and gets 1 to 20 here.
  for (int n = 1; n <= 20; ++n) counts.push_back(n);
  PutParam(m, IntArrayParam(286, "CH_COUNTS", counts));
  PutParam(m, IntArrayParam(287, "CH_CODES", codes));
  PutParam(m, IntParam(770, "PRT_RES_X", 720));
  PutParam(m, IntParam(771, "PRT_RES_Y", 720));
  PutParam(m, IntArrayParam(1596, "INKSET_ALL_HT_OUT"));
  return m;
}

PmIndexModel ForQ7Family(PmIndexModel m) {
  static constexpr int kQ7Groups[10] = {0, 60, 20, 91, 69, 37, 130, 25, 11, 61};
  std::vector<PARAM_ID> drop;
  for (const auto& p : m.params) {
    const int g = (p.id >> 8) & 0xFF, i = p.id & 0xFF;
    // 530 is group 2, index 18, and stays because 18 < 20; 532 would go. Group 0 has size 0, so
    // any identifier below 256 goes.
    if (g >= 10 || i >= kQ7Groups[g]) drop.push_back(p.id);
  }
  // Removal waits until the loop over m.params has ended, since erasing inside it would invalidate
  // its iterators.
  for (PARAM_ID id : drop) m.RemoveParam(id);
  return m;
}

}  // namespace zr::testkit
