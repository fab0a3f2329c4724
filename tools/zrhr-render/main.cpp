// zrhr-render: a small rendering host. It loads a rendering plug-in by path,
// renders one page image through the plug-in's C interface band by band and
// writes every byte the spool callback receives to a file.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/api/ZRHR_API.h"
#include "tools/zrhr-render/PageImage.h"

namespace {

struct Api {
  decltype(&ZRHR_CreateInstance2) CreateInstance2;
  decltype(&ZRHR_DeleteInstance) DeleteInstance;
  decltype(&ZRHR_StartJob) StartJob;
  decltype(&ZRHR_EndJob) EndJob;
  decltype(&ZRHR_StartPage) StartPage;
  decltype(&ZRHR_EndPage) EndPage;
  decltype(&ZRHR_BandOut2) BandOut2;
  decltype(&ZRHR_GetErrDetails) GetErrDetails;
  decltype(&ZRHR_EnumPmIndex) EnumPmIndex;
  decltype(&ZRHR_EnumPmInfoID) EnumPmInfoID;
  decltype(&ZRHR_GetPmInfoValue) GetPmInfoValue;
};

template <typename F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (fn == nullptr) std::fprintf(stderr, "zrhr-render: the plug-in lacks %s\n", name);
  return fn != nullptr;
}

struct Spool {
  FILE* out = nullptr;
  long long bytes = 0;
  bool failed = false;
};

int SpoolBytes(void* context, signed char* data, int size) {
  auto* s = static_cast<Spool*>(context);
  if (size < 0 || (size > 0 && data == nullptr)) return 0;
  if (size > 0 && std::fwrite(data, 1, static_cast<size_t>(size), s->out) != static_cast<size_t>(size)) {
    s->failed = true;
    return 0;
  }
  s->bytes += size;
  return 1;
}

int SpoolBytesPhase(void* context, signed char* data, int size, int /*phase*/, void* /*ctx2*/) {
  return SpoolBytes(context, data, size);
}

void Usage() {
  std::fprintf(stderr,
               "usage: zrhr-render --plugin PLUGIN.so --ini FILE.ini --image PAGE.(png|pnm) --out FILE\n"
               "                   [--spool-type 0|1|5|6|7] [--band-lines N] [--paper-id N]\n"
               "                   [--inks CODE,CODE,...] [--reproduction N] [--resolution DPI] [--quiet]\n"
               "                   [--print-modes]  (first lists every print mode's public values)\n");
}

std::vector<int32_t> ParseList(const char* text) {
  std::vector<int32_t> v;
  const char* p = text;
  while (*p != '\0') {
    char* end = nullptr;
    long x = std::strtol(p, &end, 10);
    if (end == p) break;
    v.push_back(static_cast<int32_t>(x));
    p = (*end == ',') ? end + 1 : end;
  }
  return v;
}

int Report(const Api& api, void* handle, const char* call, int result) {
  int module = 0, detail = 0;
  char* message = nullptr;
  if (handle != nullptr) api.GetErrDetails(handle, &module, &detail, &message);
  std::fprintf(stderr, "zrhr-render: %s failed: class 0x%08X module 0x%08X detail %d%s%s\n", call,
               static_cast<unsigned>(result), static_cast<unsigned>(module), detail,
               message != nullptr && message[0] != '\0' ? "\n  " : "", message != nullptr ? message : "");
  return 1;
}

// Lists every print mode of the instance with each of its public values, as a
// host's print dialogue asks for them; any refusal fails the run.
int ListPrintModes(const Api& api, void* handle) {
  int n = 0;
  int rc = api.EnumPmIndex(handle, nullptr, &n);
  std::vector<int> modes(static_cast<size_t>(std::max(n, 0)));
  if (rc != 0 && n > 0) rc = api.EnumPmIndex(handle, modes.data(), &n);
  if (rc != 0) return Report(api, handle, "ZRHR_EnumPmIndex", rc);
  modes.resize(static_cast<size_t>(std::max(n, 0)));
  int k = 0;
  rc = api.EnumPmInfoID(handle, nullptr, &k);
  std::vector<ZRHR_PARAM_ID> ids(static_cast<size_t>(std::max(k, 0)));
  if (rc != 0 && k > 0) rc = api.EnumPmInfoID(handle, ids.data(), &k);
  if (rc != 0) return Report(api, handle, "ZRHR_EnumPmInfoID", rc);
  ids.resize(static_cast<size_t>(std::max(k, 0)));
  for (int pm : modes) {
    std::printf("print mode %d:", pm);
    for (ZRHR_PARAM_ID id : ids) {
      int count = 0;
      rc = api.GetPmInfoValue(handle, pm, id, nullptr, &count);
      std::vector<int32_t> values(static_cast<size_t>(std::max(count, 1)));
      if (rc != 0 && count > 0) rc = api.GetPmInfoValue(handle, pm, id, values.data(), &count);
      if (rc != 0) {
        std::printf("\n");
        return Report(api, handle, "ZRHR_GetPmInfoValue", rc);
      }
      std::printf(" %d=", id);
      for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i)
        std::printf("%s%d", i > 0 ? "," : "", values[i]);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin, ini, image, out;
  int spool_type = 0, band_lines = 64, paper_id = 0, reproduction = 0, resolution = 600;
  bool quiet = false, print_modes = false;
  std::vector<int32_t> inks = {ZRHR_CH_ALL_INKS};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--plugin") plugin = next();
    else if (a == "--ini") ini = next();
    else if (a == "--image") image = next();
    else if (a == "--out") out = next();
    else if (a == "--spool-type") spool_type = std::atoi(next());
    else if (a == "--band-lines") band_lines = std::atoi(next());
    else if (a == "--paper-id") paper_id = std::atoi(next());
    else if (a == "--reproduction") reproduction = std::atoi(next());
    else if (a == "--resolution") resolution = std::atoi(next());
    else if (a == "--inks") inks = ParseList(next());
    else if (a == "--quiet") quiet = true;
    else if (a == "--print-modes") print_modes = true;
    else {
      Usage();
      return 2;
    }
  }
  if (plugin.empty() || ini.empty() || image.empty() || out.empty() || band_lines < 1 || inks.empty() ||
      (spool_type != 0 && spool_type != 1 && spool_type != 5 && spool_type != 6 && spool_type != 7)) {
    Usage();
    return 2;
  }

  PageImage page;
  std::string err = LoadPageImage(image, page);
  if (!err.empty()) {
    std::fprintf(stderr, "zrhr-render: %s\n", err.c_str());
    return 1;
  }
  if (page.channels == 1) {  // grey becomes RGB
    std::vector<uint8_t> rgb(page.data.size() * 3);
    const int bps = page.bits / 8;
    for (size_t px = 0; px < page.data.size() / bps; ++px)
      for (int c = 0; c < 3; ++c) std::memcpy(&rgb[(px * 3 + c) * bps], &page.data[px * bps], bps);
    page.data.swap(rgb);
    page.channels = 3;
  }
  if (page.bits == 16) {  // the interface takes 16-bit samples in host byte order
    for (size_t i = 0; i + 1 < page.data.size(); i += 2) std::swap(page.data[i], page.data[i + 1]);
  }

  void* lib = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "zrhr-render: cannot load %s: %s\n", plugin.c_str(), dlerror());
    return 1;
  }
  Api api{};
  if (!Bind(lib, "ZRHR_CreateInstance2", api.CreateInstance2) || !Bind(lib, "ZRHR_DeleteInstance", api.DeleteInstance) ||
      !Bind(lib, "ZRHR_StartJob", api.StartJob) || !Bind(lib, "ZRHR_EndJob", api.EndJob) ||
      !Bind(lib, "ZRHR_StartPage", api.StartPage) || !Bind(lib, "ZRHR_EndPage", api.EndPage) ||
      !Bind(lib, "ZRHR_BandOut2", api.BandOut2) || !Bind(lib, "ZRHR_GetErrDetails", api.GetErrDetails)) {
    dlclose(lib);
    return 1;
  }
  if (print_modes && (!Bind(lib, "ZRHR_EnumPmIndex", api.EnumPmIndex) ||
                      !Bind(lib, "ZRHR_EnumPmInfoID", api.EnumPmInfoID) ||
                      !Bind(lib, "ZRHR_GetPmInfoValue", api.GetPmInfoValue))) {
    dlclose(lib);
    return 1;
  }

  Spool spool;
  spool.out = std::fopen(out.c_str(), "wb");
  if (spool.out == nullptr) {
    std::fprintf(stderr, "zrhr-render: cannot create %s\n", out.c_str());
    dlclose(lib);
    return 1;
  }

  int status = 0;
  void* handle = nullptr;
  void* callback = spool_type == 1 ? reinterpret_cast<void*>(&SpoolBytesPhase) : reinterpret_cast<void*>(&SpoolBytes);
  int rc = api.CreateInstance2(&handle, ini.data(), spool_type, callback, &spool);
  if (rc != 0) {
    status = Report(api, nullptr, "ZRHR_CreateInstance2", rc);
  } else if (print_modes && (status = ListPrintModes(api, handle)) != 0) {
    api.DeleteInstance(handle);
  } else {
    int32_t rgb_code = ZRHR_CH_RGB;
    ZRHR_BASE_INFO base{};
    base.paper_size_id = paper_id;
    base.paper_size_x = page.width;
    base.paper_size_y = page.height;
    ZRHR_IMAGE_INFO img{};
    img.image_res_x = img.image_res_y = resolution;
    img.image_size_x = page.width;
    img.image_size_y = page.height;
    img.data_type = page.bits == 16 ? ZRHR_DATA_RGB16 : ZRHR_DATA_RGB;
    img.data_ch_num = 1;
    img.p_data_ch_code = &rgb_code;
    img.bytes_for_next_pixel = page.BytesPerPixel();
    ZRHR_CONVERT_INFO conv{};
    conv.image_index = 0;
    conv.out_ink_num = static_cast<int32_t>(inks.size());
    conv.p_out_ink_code = inks.data();
    conv.color_reproduction = reproduction;

    if ((rc = api.StartJob(handle)) != 0) {
      status = Report(api, handle, "ZRHR_StartJob", rc);
    } else if ((rc = api.StartPage(handle, &base, 1, &img, 1, &conv)) != 0) {
      status = Report(api, handle, "ZRHR_StartPage", rc);
      api.EndJob(handle);
    } else {
      const int bands = (page.height + band_lines - 1) / band_lines;
      const int bps = page.bits / 8;
      for (int b = 0; b < bands && status == 0; ++b) {
        int top = b * band_lines;
        int bottom = std::min(page.height, top + band_lines);
        // The clip rectangle is relative to the band.
        ZRHR_AREA_INFO area{{0, top, page.width, bottom}, {0, 0, page.width, bottom - top}};
        uint8_t* row = page.data.data() + page.RowBytes() * top;
        // Code 50 expands to four channels; the fourth is not read for RGB data.
        uint8_t* channels[4] = {row, row + bps, row + 2 * bps, row};
        ZRHR_BANDBMP_INFO_2 bmp{channels, static_cast<int32_t>(page.RowBytes()), 0};
        rc = api.BandOut2(handle, 1, &area, 1, &bmp, 0);
        if (rc != 0) {
          status = Report(api, handle, "ZRHR_BandOut2", rc);
        } else if (!quiet) {
          std::fprintf(stderr, "band %d/%d lines %d-%d, %lld bytes spooled\n", b + 1, bands, top, bottom - 1,
                       spool.bytes);
        }
      }
      rc = api.EndPage(handle, status != 0 ? 1 : 0);
      if (rc != 0 && status == 0) status = Report(api, handle, "ZRHR_EndPage", rc);
      rc = api.EndJob(handle);
      if (rc != 0 && status == 0) status = Report(api, handle, "ZRHR_EndJob", rc);
    }
    rc = api.DeleteInstance(handle);
    if (rc != 0 && status == 0) status = Report(api, handle, "ZRHR_DeleteInstance", rc);
  }
  if (std::fclose(spool.out) != 0 || spool.failed) {
    std::fprintf(stderr, "zrhr-render: writing %s failed\n", out.c_str());
    status = 1;
  }
  dlclose(lib);
  if (status == 0 && !quiet) std::fprintf(stderr, "done: %lld bytes written to %s\n", spool.bytes, out.c_str());
  return status;
}
