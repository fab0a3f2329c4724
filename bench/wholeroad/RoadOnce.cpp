// One whole one-page job through the rendering plug-in, as a process of its
// own: the plug-in loaded, an instance made from the instance file, the job
// started, the page's rows handed over in bands straight from the mapped
// binary PNM (P6, 8 bits; the file is in the page cache, so its rows are
// ready in memory), the page and job ended, the instance deleted; the
// instance's own print mode and every ink of it, as the host tool renders
// by default. Command output (spool type 0) goes to a callback that only
// counts it.
//   zr_road_once PLUGIN INI PAGE.ppm BAND_LINES
// Exit status 0 when every call succeeded, else 1 with a line on stderr.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/PluginHost.h"

namespace {

int CountCommands(void* ctx, signed char* data, int size) {
  if (data == nullptr || size < 0) return 0;
  *static_cast<int64_t*>(ctx) += size;
  return 1;
}

int Fail(const char* what) {
  std::fprintf(stderr, "zr_road_once: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: zr_road_once PLUGIN INI PAGE.ppm BAND_LINES");
  const int band = std::atoi(argv[4]);
  const int fd = ::open(argv[3], O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 16) return Fail("cannot open the page");
  const auto size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return Fail("cannot map the page");
  const auto* bytes = static_cast<const uint8_t*>(map);
  // The header as the benchmark writes it: "P6\n<w> <h>\n255\n".
  int width = 0, height = 0, max = 0, used = 0;
  const std::string head(reinterpret_cast<const char*>(bytes), std::min<size_t>(size, 64));
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255 || width < 1 ||
      height < 1 || band < 1)
    return Fail("not a binary 8-bit PNM page");
  const size_t body = static_cast<size_t>(used) + 1;
  if (body + size_t{3} * static_cast<size_t>(width) * static_cast<size_t>(height) > size)
    return Fail("the page is cut short");
  zrbench::PluginApi api(argv[1]);
  if (!api.ok) return Fail("plug-in not loaded");
  int64_t out = 0;
  void* handle = nullptr;
  if (api.create(&handle, argv[2], 0, reinterpret_cast<void*>(&CountCommands), &out) != 0)
    return Fail("instance failed");
  zrbench::RgbPage info(width, height);
  // Every ink of the print mode, as the host tool asks by default.
  int32_t allInks = ZRHR_CH_ALL_INKS;
  info.conv.out_ink_num = 1;
  info.conv.p_out_ink_code = &allInks;
  const std::vector<uint8_t> extra(static_cast<size_t>(width) * 3 * static_cast<size_t>(band), 0);
  const char* error = nullptr;
  if (api.startJob(handle) != 0)
    error = "job start failed";
  else if (api.startPage(handle, &info.base, 1, &info.img, 1, &info.conv) != 0)
    error = "page start failed";
  else if (!zrbench::SendBands(api, handle, bytes + body, width, height, band, extra) || api.endPage(handle, 1) != 0)
    error = "page failed";
  if (api.endJob(handle) != 0 && error == nullptr) error = "job end failed";
  if (api.destroy(handle) != 0 && error == nullptr) error = "instance deletion failed";
  if (error == nullptr && out == 0) error = "no command bytes";
  return error != nullptr ? Fail(error) : 0;
}
