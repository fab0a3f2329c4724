// Records the halftone engine shares with its host in every build.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zr::hte {

// A 32-bit field that a resource leaves out, or a name that matched nothing.
inline constexpr uint32_t kAbsent = 0xFFFFFFFFu;

// Dither areas of an instance: the converters keep 64 LUT slots, the duty
// check 64-bit area masks and the per-area tables 64 rows, so an instance is
// created only for 1 to 64 areas, and for at most 2 with Rastel2 command data
// (mode 1). Area lists of resources are held to the same 64.
inline constexpr int32_t kMaxDitherAreas = 64;
constexpr bool QVS_CPR_AreaNumAccepted(int32_t mode, int32_t areaNum) {
  return areaNum >= 1 && areaNum <= kMaxDitherAreas && (mode != 1 || areaNum <= 2);
}

}  // namespace zr::hte

// The thirteen host services of an engine instance, in the order the host
// fills them. All but the two resource entries behave like the C library
// functions of the same names.
struct _QVS_CALLBACK_FUNC {
  void* (*Calloc)(size_t count, size_t size);
  void (*Free)(void* p);
  // Host buffer holding resource `id` and its byte count in *size, or null.
  void* (*GetResource)(void* context, uint32_t* size, int id, int type);
  void (*FreeResource)(void* context, void* p);
  void* context;
  void* (*Memcpy)(void* dst, const void* src, size_t n);
  void* (*Memset)(void* dst, int value, size_t n);
  int (*Memcmp)(const void* a, const void* b, size_t n);
  char* (*Strcpy)(char* dst, const char* src);
  int (*Strcmp)(const char* a, const char* b);
  int (*Strncmp)(const char* a, const char* b, size_t n);
  size_t (*Strlen)(const char* s);
  int (*Atoi)(const char* s);
};

// The print-mode request of a job (the same fields in every build).
struct _QVS_CPR_HALFTONE_INFO {
  int32_t output_type;
  int32_t media_type;
  int32_t intent_type;
  int32_t cm_sub_type;
  int32_t ht_type;
  int32_t h_resolution;
  int32_t v_resolution;
  int32_t bit_per_color;
  int32_t ht_sub_type;
  int32_t h_expansion;
  int32_t v_expansion;
};
using _QVS_HALFTONE_INFO = _QVS_CPR_HALFTONE_INFO;
