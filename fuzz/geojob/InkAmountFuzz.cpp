// Ink-amount deliveries into a geometric page image: rectangles, plane
// counts, codes and pitches as a misbehaving writer might send them. Every
// plane is long enough for any rectangle that lies inside the image, so the
// only way to read or write out of bounds is a rectangle the callback should
// have refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/geojob/GeometricJobControl.h"
#include "fuzz/common/ByteReader.h"

namespace {

struct Reader : zr::fuzz::ByteReader {
  using ByteReader::ByteReader;
  int Signed(int span) { return static_cast<int8_t>(Byte()) % span; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const int width = 1 + in.Byte() % 48;
  const int height = 1 + in.Byte() % 80;
  const int channels = 1 + in.Byte() % 6;
  std::vector<int32_t> inks;
  for (int c = 0; c < channels; ++c) inks.push_back(201 + c);
  ImgData image;
  if (image.Initialize(360, 360, width, height, channels, inks.data()) != 0) return 0;

  while (in.Left() >= 8) {
    tagZRHR_RECT rect{in.Signed(64), in.Signed(96), in.Signed(64), in.Signed(96)};
    const int num = in.Byte() % 24 - 1;  // -1 .. 22
    const int pitch = in.Signed(2 * width + 1);
    const uint8_t code_seed = in.Byte();
    const uint8_t fill = in.Byte();
    const size_t plane_bytes = static_cast<size_t>(height) * (pitch > 0 ? pitch : 0) + width + 1;
    std::vector<std::vector<signed char>> store;
    std::vector<signed char*> planes;
    std::vector<int> codes;
    for (int i = 0; i < (num > 0 ? num : 0); ++i) {
      store.emplace_back(plane_bytes, static_cast<signed char>(fill + i));
      planes.push_back(store.back().data());
      codes.push_back(199 + (code_seed + i) % 10);  // some held, some not
    }
    SpoolFuncInkAmount_Geometric(&image, planes.empty() ? nullptr : planes.data(), num,
                                 codes.empty() ? nullptr : codes.data(), &rect, 8, pitch, pitch);
  }
  return 0;
}
