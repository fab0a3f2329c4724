// A recording stand-in for a rendering plug-in: it accepts the calls of one
// job and spools a text line per call, so host-side tools can be tested
// without the real rendering road.
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#define ZRHR_BUILDING_PLUGIN
#include "render/api/ZRHR_API.h"

namespace {
struct Fake {
  ZRHR_SPOOL_FUNC spool = nullptr;
  void* context = nullptr;
  int width = 0;
  int bpp = 0;
  std::string message;
};

// The callback takes a non-const buffer, so it gets a private copy that lives only until it
// returns. A zero return from the callback counts as failure and becomes the error code.
int Emit(Fake* f, const std::string& text) {
  std::string copy = text;
  return f->spool(f->context, reinterpret_cast<signed char*>(copy.data()), static_cast<int>(copy.size())) ? 0
                                                                                                       : 0x7F200000;
}
}  // namespace

extern "C" {
// The handle is stored before the first line is spooled, so when the callback refuses that line
// the caller gets an error and still holds an instance to delete. The ini text goes into the line
// as it stands and must be null-terminated.
ZRHR_EXPORT int ZRHR_CreateInstance2(void** handle, char* ini, int type, void* func, void* context) {
  if (handle == nullptr || ini == nullptr || func == nullptr) return ZRHR_ERR_ARGUMENT;
  if (type != 0) return ZRHR_ERR_UNSUPPORTED;
  auto* f = new (std::nothrow) Fake;
  if (f == nullptr) return ZRHR_ERR_MEMORY;
  f->spool = reinterpret_cast<ZRHR_SPOOL_FUNC>(func);
  f->context = context;
  *handle = f;
  return Emit(f, std::string("create ") + ini + "\n");
}
// Spools nothing, so the recorded text ends with whatever call came before.
ZRHR_EXPORT int ZRHR_DeleteInstance(void* h) {
  if (h == nullptr) return ZRHR_ERR_ARGUMENT;
  delete static_cast<Fake*>(h);
  return 0;
}
ZRHR_EXPORT int ZRHR_StartJob(void* h) { return h ? Emit(static_cast<Fake*>(h), "job\n") : ZRHR_ERR_ARGUMENT; }
ZRHR_EXPORT int ZRHR_EndJob(void* h) { return h ? Emit(static_cast<Fake*>(h), "endjob\n") : ZRHR_ERR_ARGUMENT; }
ZRHR_EXPORT int ZRHR_StartPage(void* h, ZRHR_BASE_INFO* base, int n_img, ZRHR_IMAGE_INFO* img, int n_conv,
                               ZRHR_CONVERT_INFO* conv) {
  if (h == nullptr || base == nullptr || img == nullptr || conv == nullptr || n_img != 1 || n_conv != 1)
    return ZRHR_ERR_ARGUMENT;
  auto* f = static_cast<Fake*>(h);
  // BandOut2 gets no image record, so the page's width and pixel size are kept here for it; before
  // the first page both are 0 and a band would sum to 0.
  f->width = img->image_size_x;
  f->bpp = img->bytes_for_next_pixel;
  char line[128];
  std::snprintf(line, sizeof line, "page %dx%d type %d ch %d inks %d\n", img->image_size_x, img->image_size_y,
                img->data_type, img->p_data_ch_code[0], conv->p_out_ink_code[0]);
  return Emit(f, line);
}
ZRHR_EXPORT int ZRHR_EndPage(void* h, int terminate) {
  return h ? Emit(static_cast<Fake*>(h), "endpage " + std::to_string(terminate) + "\n") : ZRHR_ERR_ARGUMENT;
}
ZRHR_EXPORT int ZRHR_BandOut2(void* h, int n_area, ZRHR_AREA_INFO* area, int n_bmp, ZRHR_BANDBMP_INFO_2* bmp,
                              unsigned int) {
  if (h == nullptr || area == nullptr || bmp == nullptr || n_area != 1 || n_bmp != 1) return ZRHR_ERR_ARGUMENT;
  auto* f = static_cast<Fake*>(h);
  // Sum of all bytes of the band, read through the first channel pointer.
  uint64_t sum = 0;
  // The bottom row is exclusive: top 16 and bottom 48 give 32 lines.
  const int lines = area->band_rect.bottom - area->band_rect.top;
  // Rows count from the band's own start, not the page's. Padding stays out of the sum: width 100
  // at 4 bytes per pixel reads 400 bytes a line, even when lines lie 512 bytes apart.
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < f->width * f->bpp; ++x) sum += bmp->pp_bits[0][static_cast<size_t>(y) * bmp->bytes_for_next_line + x];
  char line[128];
  std::snprintf(line, sizeof line, "band %d %d %llu\n", area->band_rect.top, area->band_rect.bottom,
                static_cast<unsigned long long>(sum));
  return Emit(f, line);
}
// Each output pointer may be null. The message points into the instance, so it must not be used
// after ZRHR_DeleteInstance.
ZRHR_EXPORT int ZRHR_GetErrDetails(void* h, int* module, int* detail, char** message) {
  if (h == nullptr) return ZRHR_ERR_ARGUMENT;
  if (module) *module = 0;
  if (detail) *detail = 0;
  if (message) *message = static_cast<Fake*>(h)->message.data();
  return 0;
}
}
