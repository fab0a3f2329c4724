// A print mode in the in-memory parameter store and a valid page for it, held
// in vectors so that single fields can be broken per test.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "testkit/params/PrintModeSetup.h"

namespace zr::pagetest {

using zr::testkit::kColorSet;
using zr::testkit::kCustomInternal;
using zr::testkit::kFullSet;
using zr::testkit::SetupPrintMode;

// Builds the linked records of a page and hands them to CCorvelStructCTRL::CopyAPIStParams. The
// Add methods store each code list in a vector beside its record but leave the record's pointer
// null, since later additions can move the vectors. Link sets the pointers just before the copy,
// so a test can add or break fields freely until CopyInto. HolderFixture supplies the holder, its
// parameter store and a fresh page for each test.
struct Page {
  ZRHR_BASE_INFO base{0, 100, 100, 0, nullptr, 0, nullptr};
  std::vector<std::vector<int32_t>> ch_codes;
  std::vector<ZRHR_IMAGE_INFO> images;
  std::vector<std::vector<int32_t>> conv_inks;
  std::vector<std::vector<ZRHR_CUSTOM_PARAM>> customs;
  std::vector<ZRHR_CONVERT_INFO> convs;
  std::vector<std::vector<int32_t>> group_inks, group_convs;
  std::vector<ZRHR_OUT_GROUP_INFO> groups;
  std::vector<int32_t> ccc_index, ccc_value;
  std::vector<ZRHR_COLOR_CONVERT_CH_INFO> cccs;

  Page() {
    AddImage(ZRHR_DATA_RGB, {50}, 3);
    AddConv(0, {100});
  }
  void AddImage(int32_t type, std::vector<int32_t> codes, int32_t bpp, int32_t w = 3600, int32_t h = 3600) {
    ch_codes.push_back(std::move(codes));
    // The count is taken from the stored list, because codes has been moved from and is no longer
    // usable.
    images.push_back({360, 360, w, h, type, static_cast<int32_t>(ch_codes.back().size()), nullptr, bpp});
  }
  void AddConv(int32_t image, std::vector<int32_t> inks) {
    conv_inks.push_back(std::move(inks));
    // Adds an empty list even without custom parameters, so that customs[i] still belongs to
    // convs[i].
    customs.emplace_back();
    convs.push_back({image, static_cast<int32_t>(conv_inks.back().size()), nullptr, 0, 0, nullptr});
  }
  void AddGroup(std::vector<int32_t> inks, std::vector<int32_t> conv_index) {
    group_inks.push_back(std::move(inks));
    group_convs.push_back(std::move(conv_index));
    groups.push_back({static_cast<int32_t>(group_inks.back().size()), nullptr,
                      static_cast<int32_t>(group_convs.back().size()), nullptr});
    base.out_group_info_num = static_cast<int32_t>(groups.size());
  }
  // Points the records at the vectors; counts set by hand stay as they are.
  void Link() {
    // Records and lists are matched by index: an image pushed without its entry in ch_codes would
    // read past that vector.
    for (size_t i = 0; i < images.size(); ++i) images[i].p_data_ch_code = ch_codes[i].data();
    for (size_t i = 0; i < convs.size(); ++i) {
      convs[i].p_out_ink_code = conv_inks[i].data();
      convs[i].p_custom_param = customs[i].empty() ? nullptr : customs[i].data();
      // Without custom parameters the pointer is null, but a count set by a test is kept, which
      // allows a count without data.
      if (!customs[i].empty()) convs[i].custom_param_num = static_cast<int32_t>(customs[i].size());
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      groups[g].p_out_ink_code = group_inks[g].data();
      groups[g].p_use_conv_index = group_convs[g].data();
    }
    base.p_out_group_info = groups.empty() ? nullptr : groups.data();
    // All these records share the same two arrays.
    for (auto& c : cccs) {
      c.p_conv_info_index = ccc_index.data();
      c.p_color_conv_ch_value = ccc_value.data();
    }
    base.p_color_conv_ch_info = cccs.empty() ? nullptr : cccs.data();
  }
  // Links anew on each call, so a page can be changed and copied again.
  int CopyInto(CCorvelStructCTRL& holder) {
    Link();
    return holder.CopyAPIStParams(&base, static_cast<int>(images.size()), images.data(),
                                  static_cast<int>(convs.size()), convs.data());
  }
};

inline std::vector<int32_t> Codes(const int32_t* p, int n) { return std::vector<int32_t>(p, p + n); }

// A holder over the print mode above, in output mode 0, and a page for it.
class HolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupPrintMode(store);
    holder.SetPrtInfoSet(&store);
    ASSERT_EQ(holder.SetOutputMode(0), 0);
  }
  // Declared before the holder that is given its address, so it is destroyed after it.
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  Page page;
};

}  // namespace zr::pagetest
