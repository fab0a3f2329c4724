/*
 * Runs the in-memory PNM parser on arbitrary bytes, ignoring its result.
 */
#include <cstddef>
#include <cstdint>

#include "tools/zrhr-render/PageImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PageImage img;
  ParsePnm(data, size, img);
  return 0;
}
