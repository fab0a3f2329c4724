// The host's page reader on any file: PNG or PNM header, then every row in
// bands of 7, into a buffer of exactly the rows asked for. PNGs of the
// reader's own road are cut into pieces of 64 compressed bytes on two
// threads, so that even small inputs are decoded in pieces and joined. A
// page whose rows can be had in place from the file is viewed besides, and
// its rows must be those read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/zrhr-render/PageImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zr_page_reader_fuzz_" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PageReadOptions options;
  options.threads = 2;
  options.piece_bytes = 64;
  PageReader reader(options);
  if (!reader.Open(path).empty()) return 0;
  // Pages the fuzzer makes up may claim huge sides: read a few bands only.
  if (reader.RowBytes() > (1u << 20)) return 0;
  PageReader view;
  const bool viewed = view.Open(path).empty() && view.CanView();
  std::vector<uint8_t> band(reader.RowBytes() * 7);
  for (int top = 0; top < reader.height() && top < 70; top += 7) {
    const int rows = reader.height() - top < 7 ? reader.height() - top : 7;
    if (!reader.ReadRows(rows, band.data()).empty()) break;
    if (!viewed) continue;
    const uint8_t* in_place = view.ViewRows(rows);
    if (in_place == nullptr || std::memcmp(in_place, band.data(), reader.RowBytes() * static_cast<size_t>(rows)) != 0)
      std::abort();
  }
  return 0;
}
