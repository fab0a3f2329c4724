/* The ink-consumption library's exported C interface (11 functions). Hosts
 * bind the functions by name at run time; AnStartRepeatMode and
 * AnEndRepeatMode may be absent. No exception leaves the interface: every
 * function returns a result code below. */
#ifndef AN_API_H
#define AN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(AN_BUILDING_LIBRARY)
#define AN_EXPORT __attribute__((visibility("default")))
#else
#define AN_EXPORT
#endif

/* 0xGGTTIIII: group GG (0x01 interface values, 0x02 resource values),
 * element type TT (1 to 3 int32, 4 char, 5 float, 6 double, 7 int64), index. */
typedef uint32_t AnParamId;
typedef void* AnHandle;

enum {
  ANIDS32_AN_VERSION = 0x1010001,
  ANIDS32_AN_PARAM_RESET = 0x1010002,
  ANIDS32_AN_INK_ORDER = 0x1010003,
  ANIDS32_AN_INK_AMOUNT = 0x1010004,
  ANIDS32_AN_PRINT_UNIT = 0x1010005,
  ANIDS32_AN_PRINT_RESOLUTION_X = 0x1010006,
  ANIDS32_AN_PRINT_RESOLUTION_Y = 0x1010007,
  ANIDS32_AN_PRINT_PASS = 0x1010008,
  ANIDS32_AN_PRINT_VSD = 0x1010009,
  ANIDS32_AN_SOURCE_RESOLUTION_X = 0x101000A,
  ANIDS32_AN_SOURCE_RESOLUTION_Y = 0x101000B,
  ANIDS32_AN_IMAGE_SIZE_X = 0x101000C,
  ANIDS32_AN_IMAGE_SIZE_Y = 0x101000D,
  ANIDS32_AN_SPECIAL_PRINT_MODE = 0x101000E,
  ANIDS32_AN_CRS_RATE = 0x101000F,
  ANIDS32_AN_PRINT_BI_DIRECTION = 0x1010010,
  ANIDS32_AN_PRINT_EDGE_QUALITY = 0x1010011,
  ANIDS32_AN_LOWEST_VERSION = 0x1010012,
  ANIDS32_AN_CALCULATOR_TYPE = 0x1010013
};

/* Result codes. */
enum {
  AN_OK = 0,
  AN_ERR_RESOURCE = 1, /* invalid resource file or calculator type */
  AN_ERR_ARGUMENT = 2, /* null handle or bad argument */
  AN_ERR_STATE = 4,    /* call not allowed in the current state */
  AN_ERR_OTHER = -1
};

/* On success stores the new instance in *handle; on failure *handle is left
 * untouched. */
AN_EXPORT int32_t AnCreateInstance(void** handle, char const* resource_path);
/* Null handle: nothing, 0. */
AN_EXPORT int32_t AnDeleteInstance(void* handle);
AN_EXPORT int32_t AnStartJob(void* handle);
AN_EXPORT int32_t AnEndJob(void* handle);
AN_EXPORT int32_t AnStartPage(void* handle);
AN_EXPORT int32_t AnEndPage(void* handle);
/* Null data or a count of 0 removes the stored value. */
AN_EXPORT int32_t AnSetValue(void* handle, AnParamId id, void const* data, int count);
/* *count holds the buffer's capacity on entry and the stored number of values
 * on return; a null buffer asks for the count alone. */
AN_EXPORT int32_t AnGetValue(void* handle, AnParamId id, void* out, int* count);
/* Three dot counts per ink (pixel values 1, 2 and 3). */
/* Three counts per host ink, in the host's ink order: the counts of pixel
 * values 1, 2 and 3 (dot sizes 3, 2 and 1). */
AN_EXPORT int32_t AnAddDotCount(void* handle, int ink_count, unsigned long long const* counts);
AN_EXPORT int32_t AnStartRepeatMode(void* handle);
AN_EXPORT int32_t AnEndRepeatMode(void* handle);

#ifdef __cplusplus
}
#endif

#endif
