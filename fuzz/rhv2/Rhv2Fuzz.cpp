// Fuzzed strips through the RHv2 encoder: every strip must fit its prepared
// size and decode back, with the reader written apart, to the pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/common/ByteReader.h"
#include "render/rhv2/RHv2Encoder.h"
#include "testkit/rhv2/Rhv2Decoder.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kFormats[] = {0, 1, 2, 101, 102, 103, 104, 105, 106, 107, 108, 111, 120};
  zr::fuzz::ByteReader in(data, size);
  const int format = kFormats[in.Byte() % (sizeof kFormats / sizeof kFormats[0])];
  const int width = 1 + in.Byte() % 96;
  const int rows = 1 + in.Byte() % 8;
  const bool alternative = (in.Byte() & 1) != 0;
  const int b = htm2::RasterImage::BytesPerPixelOf(format);
  // Pixels from the input; a byte with the top bit set repeats the previous
  // one a few times, so runs of every length turn up.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * rows * b);
  for (size_t i = 0; i < pixels.size();) {
    const uint8_t v = in.Byte();
    const size_t repeat = (v & 0x80) != 0 ? 1 + (in.Byte() % 40) : 1;
    for (size_t k = 0; k < repeat && i < pixels.size(); ++k) pixels[i++] = v;
  }
  htm2::RasterImage image(pixels.data(), static_cast<int32_t>(pixels.size()), width, rows, width * b, format);
  const int64_t prepared = htm2::RHv2Encoder::GetPrepareMemSize(image);
  std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(prepared)]);
  htm2::RHv2Encoder encoder;
  encoder.SetAlternativeInk(alternative);
  int written = 0;
  Check(encoder.Encode(image, out.get(), 0, written) == 0);
  Check(written > 0 && written <= prepared);
  zr::testkit::Rhv2Strip strip;
  Check(zr::testkit::DecodeRhv2Strip(out.get(), static_cast<size_t>(written), width, &strip).empty());
  Check(strip.bytes == static_cast<size_t>(written));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < b; ++c) {
        const int g = format == 2 ? 0 : c / 4, plane = format == 2 ? 0 : c % 4;
        Check(strip.planes[g][plane][y][x] == pixels[static_cast<size_t>((y * width + x) * b + c)]);
      }
  return 0;
}
