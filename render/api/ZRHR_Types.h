/* Page and band records of the rendering plug-in's C interface.
 * The host fills these; the plug-in checks them and keeps deep copies of the
 * page records for the length of the page. Plain C layout, natural alignment.
 * The page records that the halftone library reads as well (identifiers,
 * image, conversion and colour-convert-channel records) live in the lower
 * header ZR_SharedRecords.h with the result codes (the libraries return
 * them as well); the band records are here. */
#ifndef ZRHR_TYPES_H
#define ZRHR_TYPES_H

#include <stdint.h>

#include "halftone/api/ZR_SharedRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagZRHR_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ZRHR_RECT;

typedef struct tagZRHR_POINT {
  int32_t x;
  int32_t y;
} ZRHR_POINT;

typedef struct tagZRHR_AREA_INFO {
  struct tagZRHR_RECT band_rect;
  struct tagZRHR_RECT clip_rect;
} ZRHR_AREA_INFO;

typedef struct tagZRHR_BANDBMP_INFO {
  uint8_t* p_bits;
  int32_t bytes_for_next_line;
  int32_t area_info_index;
} ZRHR_BANDBMP_INFO;

typedef struct tagZRHR_BANDBMP_INFO_2 {
  uint8_t** pp_bits;
  int32_t bytes_for_next_line;
  int32_t area_info_index;
} ZRHR_BANDBMP_INFO_2;

#ifdef __cplusplus
}
#endif

#endif
