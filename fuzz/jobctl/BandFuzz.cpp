// Band records from the input against a job control of each kind, over the
// recording stage and writer. Every host buffer is as large as the geometry
// it declares (pitch times band lines from each channel pointer), so any
// read outside it is the job control's fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/jobctl/JobControl.h"
#include "testkit/jobctl/RecordingParts.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "testkit/params/PrintModeSetup.h"
#include "fuzz/common/ByteReader.h"

namespace {
class Input : public zr::fuzz::ByteReader {
 public:
  using ByteReader::ByteReader;
  bool More() const { return !Empty(); }
  int32_t Small() { return Byte() - 8; }
  int32_t Int() {
    const int32_t b = Byte();
    if (b == 0xFF) return INT32_MAX - Byte();
    if (b == 0xFE) return INT32_MIN + Byte();
    return b - 16;
  }
};

void SetupStore(zr::testkit::FakePrtInfoSet& p, Input& in) {
  zr::testkit::SetupPrintMode(p);
  p.SetInts(1595, {219, 201, 202, 203, 204, 218});
  p.SetInts(285, {1, -1, 2, -2, 3, -3, 4, -4});
  p.SetInt(1299, in.Byte() % 3);
  p.SetInt(1300, in.Byte() % 5);
  p.SetInt(1566, 720);
  p.SetInt(1567, 720);
  p.SetInt(1610, in.Byte() % 3);
  p.SetInt(836, in.Byte() % 2);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  zr::testkit::Script().Reset();
  zr::testkit::Script().dot_count = in.Byte() % 2;
  zr::testkit::Script().keep_lines = false;
  zr::testkit::FakePrtInfoSet store;
  SetupStore(store, in);

  // One page of one or two images of a fuzzed kind.
  static const int32_t kTypes[] = {1, -1, 2, -2, 3, -3, 4, -4};
  static const int32_t kCodes[] = {50, 51, 100, 101, 220};
  const int n_img = 1 + in.Byte() % 2;
  std::vector<int32_t> codes(n_img);
  std::vector<ZRHR_IMAGE_INFO> images(n_img);
  const int w = 1 + in.Byte() % 40, h = 1 + in.Byte() % 200;
  for (int i = 0; i < n_img; ++i) {
    codes[i] = kCodes[in.Byte() % 5];
    images[i] = {360, 360, w, h, kTypes[in.Byte() % 8], 1, &codes[i], 1 + in.Byte() % 16};
  }
  std::vector<int32_t> conv_inks = {100};
  ZRHR_CONVERT_INFO conv{0, 1, conv_inks.data(), 0, 0, nullptr};
  ZRHR_BASE_INFO base{0, 1, 1, 0, nullptr, 0, nullptr};
  CCorvelStructCTRL holder;
  holder.SetPrtInfoSet(&store);
  const int spool = in.Byte() % 2 == 0 ? 5 : 0;
  holder.SetOutputMode(spool);
  if (holder.CopyAPIStParams(&base, n_img, images.data(), 1, &conv) != 0) return 0;

  int layers = in.Byte() % 2;
  std::unique_ptr<IJobControl> jc(IJobControl::CreateJobControl(spool, &layers));
  if (!jc) return 0;
  jc->SetPRTInfoSet(&store);
  jc->SetCorvelStruct(&holder);
  if (jc->CreateInstance(spool, nullptr, nullptr) != 0 || jc->StartJob() != 0) return 0;
  if (jc->StartPage(&holder) != 0) return 0;

  while (in.More()) {
    const int n_area = 1 + in.Byte() % 3;
    const int n_bmp = in.Byte() % 3;
    std::vector<ZRHR_AREA_INFO> areas(n_area);
    for (auto& a : areas) {
      const int top = in.Byte() % 220;
      a.band_rect = {in.Small(), top, in.Byte() % 48, top + in.Small() + 8};
      a.clip_rect = in.Byte() % 2 ? ZRHR_RECT{-1, -1, -1, -1} : ZRHR_RECT{in.Small(), in.Small(), in.Int(), in.Int()};
    }
    std::vector<std::vector<uint8_t>> buffers(n_bmp);
    std::vector<std::vector<uint8_t*>> planes(n_bmp);
    std::vector<ZRHR_BANDBMP_INFO_2> bmps(n_bmp);
    for (int k = 0; k < n_bmp; ++k) {
      const int index = in.Small() + 8 < 4 ? in.Small() : k % n_area;
      // A positive pitch is backed by memory; the others must be refused.
      int pitch = in.Byte() * 4 + in.Byte() % 4;
      if (in.Byte() % 8 == 0) pitch = in.Byte() % 2 ? -in.Byte() : INT32_MIN + in.Byte();
      // The host's buffer holds the declared lines of its area, from each
      // channel pointer; the pointers lie `sample` bytes apart.
      int lines = 1;
      if (index >= 0 && index < n_area)
        lines = std::clamp(areas[index].band_rect.bottom - areas[index].band_rect.top, 1, 256);
      const int channels = 20, sample = 1 + in.Byte() % 2;
      const size_t bytes = static_cast<size_t>(std::max(pitch, 1)) * lines + channels * sample + 64;
      buffers[k].assign(bytes, static_cast<uint8_t>(k));
      for (int c = 0; c < channels; ++c) planes[k].push_back(buffers[k].data() + c * sample);
      if (in.Byte() % 16 == 0) planes[k][in.Byte() % channels] = nullptr;
      bmps[k] = {planes[k].data(), pitch, index};
    }
    jc->BandOut(n_area, areas.data(), n_bmp, bmps.data(), holder.GetImageNum(), holder.GetImageInfo(),
                holder.GetConvNum(), 0);
  }
  jc->EndPage(1);
  jc->EndJob();
  jc->DeleteInstance();
  return 0;
}
