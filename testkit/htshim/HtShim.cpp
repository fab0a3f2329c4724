// Forwarding halftone library (built with ZR_HTQ3=1, of the Q3 library's 18
// names, HTIF_Remaind for the drain). It exports the HTIF_* names, loads the library
// named by ZR_HTSHIM_LIBRARY, forwards every call to it unchanged, and appends
// what the library hands out to the file named by ZR_HTSHIM_RECORD, one text
// line per ink and page line:
//   P <instance> <ink code> <page line> <hex bytes>   planes of HTIF_DoHalftone
//                                                     and HTIF_RemaindNormal
//   A <instance> <ink code> <page line> <hex bytes>   ink amounts of
//                                                     HTIF_DoConvertColor
// and one line per successful HTIF_Initialize:
//   I <instance> <six reserved words> <z> <c> <address> <conv> <record> <digest> <images>
// where z is 1 when the twelve bytes after ht_mode are zero, c is 1 when the
// record's plug-in pointer (after cmm_subtype_proper) holds a copy of the
// convert info the instance serves lying outside the record's convert-info
// array, address is that pointer, conv the record's conversion index, record
// the record's own address and digest an FNV-1a hash of its bytes with the
// plug-in pointer left out (records copied from one differ only there) and
// images the record's image count.
// Instances are numbered in the order HTIF_Initialize creates them. A line's
// bytes are the whole per-ink line of the output record (the record's line size
// shared among its inks), read where the record says the library put them.
// Without the library every call fails with HTIF_ERR_INTERNAL and one line on
// stderr.
#define HTIF_BUILDING_LIBRARY
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "halftone/api/HTIF_API.h"

// Every export of the library: the name, its parameter list and the call's
// arguments; first the names both generations' libraries export.
#define ZR_HTIF_SHARED(X)                                                                                        \
  X(HTIF_Initialize, (void** h, HT_INIT_PARAM_ST* i), (h, i))                                                    \
  X(HTIF_StartPage, (void* h, int32_t* s), (h, s))                                                               \
  X(HTIF_GetInkBufferSize, (void* h, uint32_t* s, int32_t l, int32_t n), (h, s, l, n))                           \
  X(HTIF_GetOutputBufferSize, (void* h, uint32_t* s, int32_t l, int32_t n), (h, s, l, n))                        \
  X(HTIF_GetProcessLine, (void* h, int32_t* l), (h, l))                                                          \
  X(HTIF_GetInkOrder, (void* h, int32_t* n, int8_t** o), (h, n, o))                                              \
  X(HTIF_GetVPosition, (void* h, int32_t* v), (h, v))                                                            \
  X(HTIF_SetVPosition, (void* h, int32_t v), (h, v))                                                             \
  X(HTIF_GetUnprocessedLineNum, (void* h, int32_t* n), (h, n))                                                   \
  X(HTIF_DoConvertColor, (void* h, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o), (h, p, o))                            \
  X(HTIF_DoHalftone, (void* h, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o), (h, p, o))                                \
  X(HTIF_EndPage, (void* h), (h))                                                                                \
  X(HTIF_Terminate, (void* h, HT_TERM_PARAM_ST* t), (h, t))                                                      \
  X(HTIF_ReInitCheck, (void* h, HT_INIT_PARAM_ST* i, int32_t* n), (h, i, n))                                     \
  X(HTIF_GetDoubleGamma, (void* h, int32_t n, int32_t* a, int32_t* b), (h, n, a, b))                             \
  X(HTIF_GetOutBufSizeInHtBuf, (void* h, int32_t* s, int32_t* l), (h, s, l))                                     \
  X(HTIF_GetMsshtInfo, (void* h, int32_t* m, int32_t* n), (h, m, n))
#if ZR_HTQ3
// The Q3 library's 18 names.
#define ZR_HTIF_NAMES(X) ZR_HTIF_SHARED(X) X(HTIF_Remaind, (void* h, HT_DO_OUTPUT_ST* o), (h, o))
#else
#define ZR_HTIF_NAMES(X)                                                                                         \
  ZR_HTIF_SHARED(X)                                                                                              \
  X(HTIF_GetInputBufferSize, (void* h, uint32_t* s, int32_t l), (h, s, l))                                       \
  X(HTIF_GetIntentBufferSize, (void* h, uint32_t* s, int32_t l), (h, s, l))                                      \
  X(HTIF_GetCCCBufferSize, (void* h, uint32_t* s, int32_t l), (h, s, l))                                         \
  X(HTIF_GetInputBufferExpansion, (void* h, int32_t* e), (h, e))                                                 \
  X(HTIF_RemaindNormal, (void* h, HT_DO_OUTPUT_ST* o), (h, o))                                                   \
  X(HTIF_RemaindStacked, (void* h, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o), (h, p, o))                            \
  X(HTIF_GetDoubleGammaOrg, (void* h, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t n),                \
    (h, a, b, c, d, n))                                                                                          \
  X(HTIF_GetColorConvertData, (void* h, uint8_t* o, const void* i), (h, o, i))                                   \
  X(HTIF_GetSlut, (void* h, int32_t* s, uint8_t** p), (h, s, p))
#endif

namespace {

struct Real {
#define ZR_MEMBER(name, params, args) decltype(&::name) name = nullptr;
  ZR_HTIF_NAMES(ZR_MEMBER)
#undef ZR_MEMBER
  bool ok = false;
};

const Real& Lib() {
  static const Real real = [] {
    Real r;
    const char* path = std::getenv("ZR_HTSHIM_LIBRARY");
    void* lib = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (lib == nullptr) {
      std::fprintf(stderr, "htshim: ZR_HTSHIM_LIBRARY names no loadable library (%s)\n",
                   path != nullptr ? dlerror() : "unset");
      return r;
    }
    r.ok = true;
#define ZR_BIND(name, params, args)                                        \
  r.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));         \
  if (r.name == nullptr) {                                                 \
    std::fprintf(stderr, "htshim: %s lacks %s\n", path, #name);            \
    r.ok = false;                                                          \
  }
    ZR_HTIF_NAMES(ZR_BIND)
#undef ZR_BIND
    return r;
  }();
  return real;
}

std::mutex g_lock;
std::map<const void*, int> g_instances;  // handle -> instance number
int g_created = 0;

// Appends every line of every ink of a record the library filled.
void Record(char kind, const void* handle, const HT_DO_OUTPUT_ST* out) {
  if (out == nullptr || out->outputData == nullptr || out->outputLineNum <= 0 || out->inkNum <= 0 ||
      out->inkNum > HT_MAX_INK)
    return;
  const char* path = std::getenv("ZR_HTSHIM_RECORD");
  if (path == nullptr) return;
  const int per_ink = out->outputLineSize / out->inkNum;
  if (per_ink <= 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  const auto it = g_instances.find(handle);
  const int instance = it != g_instances.end() ? it->second : -1;
  for (int i = 0; i < out->inkNum; ++i)
    for (int l = 0; l < out->outputLineNum; ++l) {
      const uint8_t* line = out->outputData + static_cast<ptrdiff_t>(i) * out->inkOffset + static_cast<ptrdiff_t>(l) * per_ink;
      std::fprintf(f, "%c %d %d %d ", kind, instance, out->inkCode[i], out->vPos + l);
      for (int x = 0; x < per_ink; ++x) std::fprintf(f, "%02x", line[x]);
      std::fputc('\n', f);
    }
  std::fclose(f);
}

// Appends the words of an initialisation record the library accepted (the
// caller holds g_lock).
void RecordInit(int instance, const HT_INIT_PARAM_ST& init) {
  const char* path = std::getenv("ZR_HTSHIM_RECORD");
  if (path == nullptr) return;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  const bool zero = init.ht_stacked == 0 && init.reserved2[0] == 0 && init.reserved2[1] == 0;
  const int c = init.ht_conv_index;
  bool copied = false;
#if ZR_HTQ3
  // Only the older family's records point there at a copy of their convert
  // info; the current families' point at a worker's message buffer, which
  // is no such record.
  const auto* copy = static_cast<const ZRHR_CONVERT_INFO*>(init.reserved_ptr);
  if (copy != nullptr && init.p_conv_info != nullptr && c >= 0 && c < init.conv_info_num) {
    const ZRHR_CONVERT_INFO& own = init.p_conv_info[c];
    const bool inside = copy >= init.p_conv_info && copy < init.p_conv_info + init.conv_info_num;
    copied = !inside && copy->image_index == own.image_index && copy->out_ink_num == own.out_ink_num &&
             copy->p_out_ink_code == own.p_out_ink_code && copy->color_reproduction == own.color_reproduction &&
             copy->custom_param_num == own.custom_param_num && copy->p_custom_param == own.p_custom_param;
  }
#endif
  std::fprintf(f, "I %d", instance);
  for (const int32_t w : init.reserved1) std::fprintf(f, " %d", w);
  HT_INIT_PARAM_ST bare = init;
  bare.reserved_ptr = nullptr;
  uint64_t digest = 1469598103934665603ull;
  const auto* byte = reinterpret_cast<const unsigned char*>(&bare);
  for (size_t i = 0; i < sizeof bare; ++i) digest = (digest ^ byte[i]) * 1099511628211ull;
  std::fprintf(f, " %d %d %p %d %p %016llx %d\n", zero ? 1 : 0, copied ? 1 : 0, init.reserved_ptr, c,
               static_cast<const void*>(&init), static_cast<unsigned long long>(digest), init.image_info_num);
  std::fclose(f);
}

// Forwards a call that fills an output record, and records what it delivered.
template <class Call>
int32_t Recorded(char kind, const void* handle, const HT_DO_OUTPUT_ST* out, Call call) {
  if (!Lib().ok) return HTIF_ERR_INTERNAL;
  const int32_t r = call(Lib());
  if (r == HTIF_OK) Record(kind, handle, out);
  return r;
}

}  // namespace

extern "C" {

HTIF_EXPORT int32_t HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* init) {
  if (!Lib().ok) return HTIF_ERR_INTERNAL;
  const int32_t r = Lib().HTIF_Initialize(handle, init);
  if (r == HTIF_OK && handle != nullptr && init != nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_instances.emplace(*handle, g_created).second) ++g_created;
    RecordInit(g_instances[*handle], *init);
  }
  return r;
}

HTIF_EXPORT int32_t HTIF_DoHalftone(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  return Recorded('P', handle, output, [&](const Real& lib) { return lib.HTIF_DoHalftone(handle, param, output); });
}

#if ZR_HTQ3
HTIF_EXPORT int32_t HTIF_Remaind(void* handle, HT_DO_OUTPUT_ST* output) {
  return Recorded('P', handle, output, [&](const Real& lib) { return lib.HTIF_Remaind(handle, output); });
}
#else
HTIF_EXPORT int32_t HTIF_RemaindNormal(void* handle, HT_DO_OUTPUT_ST* output) {
  return Recorded('P', handle, output, [&](const Real& lib) { return lib.HTIF_RemaindNormal(handle, output); });
}
#endif

HTIF_EXPORT int32_t HTIF_DoConvertColor(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) {
  return Recorded('A', handle, output, [&](const Real& lib) { return lib.HTIF_DoConvertColor(handle, param, output); });
}

HTIF_EXPORT int32_t HTIF_Terminate(void* handle, HT_TERM_PARAM_ST* term) {
  if (!Lib().ok) return HTIF_ERR_INTERNAL;
  {
    // A later instance may be given the same address.
    std::lock_guard<std::mutex> hold(g_lock);
    g_instances.erase(handle);
  }
  return Lib().HTIF_Terminate(handle, term);
}

// The rest pass straight through.
#define ZR_PLAIN(name, params, args) \
  HTIF_EXPORT int32_t name params {  \
    if (!Lib().ok) return HTIF_ERR_INTERNAL; \
    return Lib().name args;          \
  }
ZR_PLAIN(HTIF_StartPage, (void* h, int32_t* s), (h, s))
ZR_PLAIN(HTIF_GetInkBufferSize, (void* h, uint32_t* s, int32_t l, int32_t n), (h, s, l, n))
ZR_PLAIN(HTIF_GetOutputBufferSize, (void* h, uint32_t* s, int32_t l, int32_t n), (h, s, l, n))
ZR_PLAIN(HTIF_GetProcessLine, (void* h, int32_t* l), (h, l))
ZR_PLAIN(HTIF_GetInkOrder, (void* h, int32_t* n, int8_t** o), (h, n, o))
ZR_PLAIN(HTIF_GetVPosition, (void* h, int32_t* v), (h, v))
ZR_PLAIN(HTIF_SetVPosition, (void* h, int32_t v), (h, v))
ZR_PLAIN(HTIF_GetUnprocessedLineNum, (void* h, int32_t* n), (h, n))
ZR_PLAIN(HTIF_EndPage, (void* h), (h))
ZR_PLAIN(HTIF_ReInitCheck, (void* h, HT_INIT_PARAM_ST* i, int32_t* n), (h, i, n))
ZR_PLAIN(HTIF_GetDoubleGamma, (void* h, int32_t n, int32_t* a, int32_t* b), (h, n, a, b))
ZR_PLAIN(HTIF_GetOutBufSizeInHtBuf, (void* h, int32_t* s, int32_t* l), (h, s, l))
ZR_PLAIN(HTIF_GetMsshtInfo, (void* h, int32_t* m, int32_t* n), (h, m, n))
#if !ZR_HTQ3
// The current library's names the Q3 one lacks.
ZR_PLAIN(HTIF_GetInputBufferSize, (void* h, uint32_t* s, int32_t l), (h, s, l))
ZR_PLAIN(HTIF_GetIntentBufferSize, (void* h, uint32_t* s, int32_t l), (h, s, l))
ZR_PLAIN(HTIF_GetCCCBufferSize, (void* h, uint32_t* s, int32_t l), (h, s, l))
ZR_PLAIN(HTIF_GetInputBufferExpansion, (void* h, int32_t* e), (h, e))
ZR_PLAIN(HTIF_RemaindStacked, (void* h, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o), (h, p, o))
ZR_PLAIN(HTIF_GetDoubleGammaOrg, (void* h, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t n), (h, a, b, c, d, n))
ZR_PLAIN(HTIF_GetColorConvertData, (void* h, uint8_t* o, const void* i), (h, o, i))
ZR_PLAIN(HTIF_GetSlut, (void* h, int32_t* s, uint8_t** p), (h, s, p))
#endif
#undef ZR_PLAIN

}  // extern "C"
