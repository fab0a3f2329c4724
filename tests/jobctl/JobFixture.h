// A job control over the recording stand-ins, with a page held by a real
// page-record holder and bands built from plain buffers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/jobctl/JobControl.h"
#include "testkit/jobctl/RecordingParts.h"
#include "tests/pagerecords/PageFixture.h"

namespace zr::jobtest {

using zr::testkit::Script;

// One band bitmap: its channel planes interleaved in one buffer.
struct BandImage {
  std::vector<uint8_t> data;
  std::vector<uint8_t*> planes;
  ZRHR_BANDBMP_INFO_2 bmp{};
  // `channels` pointers into lines of `pitch` bytes, `sample` bytes apart.
  BandImage(int channels, int pitch, int lines, int sample = 1, int area = 0)
      : data(static_cast<size_t>(pitch) * lines + 64, 0) {
    for (int c = 0; c < channels; ++c) planes.push_back(data.data() + c * sample);
    bmp = {planes.data(), pitch, area};
  }
};

inline ZRHR_AREA_INFO Area(int left, int top, int right, int bottom, ZRHR_RECT clip = {-1, -1, -1, -1}) {
  return ZRHR_AREA_INFO{{left, top, right, bottom}, clip};
}

class JobFixture : public ::testing::Test {
 public:
  void SetUp() override {
    Script().Reset();
    zr::pagetest::SetupPrintMode(store);
    store.SetInt(1566, 720);
    store.SetInt(1567, 720);
    store.SetInt(777, 1);
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    // A small RGB page with four channel pointers per pixel.
    page.images[0].image_size_x = 16;
    page.images[0].image_size_y = 256;
    page.images[0].bytes_for_next_pixel = 4;
  }

  std::unique_ptr<IJobControl> Open(int spool, int* stacked = nullptr) {
    std::unique_ptr<IJobControl> jc(IJobControl::CreateJobControl(spool, stacked));
    EXPECT_NE(jc, nullptr);
    jc->SetPRTInfoSet(&store);
    jc->SetDebugLog(nullptr);
    jc->SetCorvelStruct(&holder);
    EXPECT_EQ(jc->CreateInstance(spool, nullptr, nullptr), 0);
    EXPECT_EQ(jc->StartJob(), 0);
    return jc;
  }
  int StartPage(IJobControl& jc) {
    int r = page.CopyInto(holder);
    EXPECT_EQ(r, 0) << holder.GetMessage();
    Script().calls.clear();
    return jc.StartPage(&holder);
  }
  // One band of image 0 over lines [top, bottom), the whole width.
  int Band(IJobControl& jc, int top, int bottom, ZRHR_RECT clip = {-1, -1, -1, -1}) {
    BandImage b(4, 64, bottom - top);
    ZRHR_AREA_INFO a = Area(0, top, 16, bottom, clip);
    return jc.BandOut(1, &a, 1, &b.bmp, holder.GetImageNum(), holder.GetImageInfo(), holder.GetConvNum(), 0);
  }

  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
};

using Calls = std::vector<std::string>;

}  // namespace zr::jobtest
