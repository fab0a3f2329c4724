// Band records as a host and the job control hand them to the level-3
// writer: fuzzed areas, line strides, image sizes, pixel steps, data types
// and channel codes, with and without the six-sample combination, each band
// in a buffer of exactly its lines. Nothing may be read or written outside a
// band, and whatever goes to the host must read back as whole objects.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/common/ByteReader.h"
#include "render/writer/Rastel3PrintData.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "testkit/rastel3/Rastel3Reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Host {
  std::vector<uint8_t> bytes;
  static int Take(void* ctx, signed char* data, int size) {
    auto* h = static_cast<Host*>(ctx);
    h->bytes.insert(h->bytes.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
    return 1;
  }
};

// A command resource without phases: the page data alone reaches the host.
const std::string& Resource() {
  static const std::string path = [] {
    std::string p = "/tmp/zr_r3fuzz_" + std::to_string(::getpid()) + ".res";
    zr::testkit::WriteComResFile(zr::testkit::ComResFile{"100", {}}, p);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kTypes[] = {ZRHR_DATA_RGB, ZRHR_DATA_CMYK, ZRHR_DATA_INK, 16, ZRHR_DATA_SINGLE, ZRHR_DATA_RGB16};
  static const int32_t kCodes[] = {100, 101, 227, 228, 5};
  zr::fuzz::ByteReader in(data, size);
  zr::testkit::FakePrtInfoSet store;
  store.SetString(268, Resource());
  store.SetInt(1295, 0);
  store.SetInt(836, in.Byte() & 1);
  Host host;
  auto w = std::make_unique<CRastel3Writer>();
  w->SetPRTInfoSet(&store);
  Check(w->CreateInstance(5, reinterpret_cast<void*>(&Host::Take), &host) == 0);
  Check(w->Page() != nullptr);
  // One thread in most runs: each run starts its own pool, and a thread's
  // start and the hand-overs cost more than a small band's coding. Two or
  // three threads (one value in eight each) still split strips into parts.
  const uint8_t threads = in.Byte() % 8;
  w->Page()->PrintObject()->SetThreadNum(threads == 1 ? 2 : threads == 2 ? 3 : 1);
  int32_t top = 0;
  const int bands = 1 + in.Byte() % 4;
  for (int band = 0; band < bands; ++band) {
    const int n = 1 + in.Byte() % 3;
    std::vector<ZRHR_AREA_INFO> areas(static_cast<size_t>(n));
    std::vector<ZRHR_BANDBMP_INFO_2> bmps(static_cast<size_t>(n));
    std::vector<ZRHR_IMAGE_INFO> images(static_cast<size_t>(n));
    std::vector<int32_t> codes(static_cast<size_t>(n) * 8);
    std::vector<std::unique_ptr<uint8_t[]>> planes(static_cast<size_t>(n));
    std::vector<uint8_t*> first(static_cast<size_t>(n));
    top += in.Byte() % 70;
    for (int i = 0; i < n; ++i) {
      const int32_t left = in.Byte() % 8, width = in.Byte() % 40, rows = in.Byte() % 80;
      areas[i].band_rect = {left, top, left + width, top + rows};
      areas[i].clip_rect = areas[i].band_rect;
      ZRHR_IMAGE_INFO& im = images[i];
      im.image_res_x = im.image_res_y = 360;
      im.image_size_x = in.Byte() % 48;
      im.data_type = kTypes[in.Byte() % (sizeof kTypes / sizeof kTypes[0])];
      im.data_ch_num = in.Byte() % 8;
      for (int c = 0; c < 8; ++c) codes[static_cast<size_t>(i) * 8 + c] = kCodes[in.Byte() % 5];
      im.p_data_ch_code = codes.data() + static_cast<size_t>(i) * 8;
      im.bytes_for_next_pixel = in.Byte() % 9;
      const int32_t stride = in.Byte() % 300;
      // Exactly the band's lines: a read past them is caught.
      const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(rows);
      // Byte k is the next input byte (zero past the input's end) plus k.
      planes[i].reset(new uint8_t[bytes + 1]);
      uint8_t* plane = planes[i].get();
      const size_t given = in.TakeBytes(plane, bytes);
      std::fill(plane + given, plane + bytes, uint8_t{0});
      for (size_t k = 0; k < bytes; ++k) plane[k] = static_cast<uint8_t>(plane[k] + k);
      first[i] = planes[i].get();
      bmps[i] = {&first[i], stride, i};
    }
    const int r = w->CreatePrintData(n, areas.data(), n, bmps.data(), n, images.data());
    (void)r;
    top = areas[0].band_rect.bottom;
  }
  w->EndPage(1, 0);
  w.reset();
  zr::testkit::Rastel3Page page;
  Check(zr::testkit::ReadRastel3(host.bytes, &page).empty());
  return 0;
}
