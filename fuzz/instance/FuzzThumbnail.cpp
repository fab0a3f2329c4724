// Thumbnail values as hosts set them: every record taken must lie inside the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/instance/ThumbnailRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (IsJpegThumbnail(data, size)) return 0;
  ThumbnailPart parts[2];
  const int n = SplitThumbnailRecords(data, size, parts);
  if (n < 0 || n > 2) std::abort();
  for (int i = 0; i < n; ++i) {
    if (parts[i].data < data || parts[i].data + parts[i].size > data + size) std::abort();
    // Touch every byte so that the sanitizer sees any overread.
    volatile uint8_t sum = 0;
    for (uint32_t k = 0; k < parts[i].size; ++k) sum = static_cast<uint8_t>(sum + parts[i].data[k]);
    (void)sum;
  }
  return 0;
}
